#include "css/KELCSSPropertyExtendedValueDefinition.h"

#include <algorithm>

namespace {

qsizetype errorCount(const KELSyntaxCheckErrors& errors)
{
    return std::count_if(errors.begin(), errors.end(), [](const KELSyntaxCheckError& e) { return e.level() == KELSyntaxCheckError::Error; });
}

// Whether every error lies inside the arguments of a function among the values read:
// an older grammar's complaints about the arguments of a function of today.
bool onlyInsideFunctions(const KELSyntaxCheckErrors& errors, const KELParsedCSSValues& values, qsizetype from, qsizetype to)
{
    for (const KELSyntaxCheckError& e : errors) {
        if (e.level() != KELSyntaxCheckError::Error)
            continue;
        bool inside = false;
        for (qsizetype i = from; i < to && !inside; ++i) {
            const KELParsedCSSValue* v = values.at(i);
            const kit::Range r = v->textRange();
            inside = v->type() == KELParsedCSSValue::Function && !e.textRange().isNotFound() && e.textRange() != r
                && e.textRange().location >= r.location && e.textRange().end() <= r.end();
        }
        if (!inside)
            return false;
    }
    return true;
}

} // namespace

KELCSSPropertyExtendedValueDefinition::KELCSSPropertyExtendedValueDefinition(QList<const KELCSSPropertyValueDefinition*> forms, qsizetype givenIndex)
    : KELCSSPropertyDisjunctiveValueDefinition(std::move(forms))
    , m_givenIndex(givenIndex)
{
}

KELCSSPropertyExtendedValueDefinition::Reading KELCSSPropertyExtendedValueDefinition::read(
    const KELParsedCSSValues& values, const KELParsedCSSObject* declaration, qsizetype index) const
{
    Reading best;
    best.end = index;
    qsizetype bestCount = 0;
    KELSyntaxCheckErrors givenErrors;
    for (qsizetype i = 0; i < m_components.size(); ++i) {
        qsizetype end = index;
        KELSyntaxCheckErrors list = m_components.at(i)->validateParsedValues(values, declaration, end);
        if (!validErrorsArray(list)) {
            if (i == m_givenIndex)
                givenErrors = std::move(list);
            continue;
        }
        // Of equally long readings the first stands (the given grammar's say on a value it
        // reads, such as a number out of range), unless all it says is about the arguments
        // of a function that a later form reads with less to say.
        const qsizetype count = errorCount(list);
        if (best.form < 0 || end > best.end
            || (end == best.end && count < bestCount && onlyInsideFunctions(best.errors, values, index, best.end))) {
            best.form = i;
            best.end = end;
            bestCount = count;
            best.errors = std::move(list);
            // Nothing reads further or says less than a clean reading of every value.
            if (end >= values.size() && count == 0)
                break;
        }
    }
    if (best.form < 0)
        best.errors = std::move(givenErrors);
    return best;
}

void KELCSSPropertyExtendedValueDefinition::collectWaysOfReading(
    const KELParsedCSSValues& values, const KELParsedCSSObject* declaration, QStringList& ways) const
{
    const Reading best = read(values, declaration, 0);
    if (best.form < 0) {
        if (const QString way = displayDescription(); !way.isEmpty() && !ways.contains(way))
            ways << way;
        return;
    }
    // Every form that reads as far takes its own words next: each is said, once.
    for (qsizetype i = 0; i < m_components.size(); ++i) {
        const KELCSSPropertyValueDefinition* form = m_components.at(i);
        qsizetype end = 0;
        const KELSyntaxCheckErrors list = form->validateParsedValues(values, declaration, end);
        if (i != best.form && (!validErrorsArray(list) || end != best.end))
            continue;
        if (const auto* widened = dynamic_cast<const KELCSSPropertyExtendedValueDefinition*>(form)) {
            widened->collectWaysOfReading(values, declaration, ways);
            continue;
        }
        if (const QString way = form->displayDescriptionOfReading(values, declaration); !way.isEmpty() && !ways.contains(way))
            ways << way;
    }
}

QString KELCSSPropertyExtendedValueDefinition::displayDescriptionOfReading(const KELParsedCSSValues& values, const KELParsedCSSObject* declaration) const
{
    QStringList ways;
    collectWaysOfReading(values, declaration, ways);
    return ways.join(QStringLiteral("\nOR\n"));
}

void KELCSSPropertyExtendedValueDefinition::validateParsedValues(const KELParsedCSSValues& values,
    const KELParsedCSSObject* declaration, qsizetype& index, KELSyntaxCheckErrors& errors) const
{
    Reading best = read(values, declaration, index);
    const bool haveBest = best.form >= 0;
    // A word that is no keyword of any form: the keywords named are those of every form.
    const KELParsedCSSValue* word = index < values.size() ? values.at(index) : nullptr;
    KELSyntaxCheckErrors& said = best.errors;
    if (word && word->type() == KELParsedCSSValue::Identifier && !said.isEmpty()) {
        const bool saidOfTheWord = std::any_of(said.begin(), said.end(), [&](const KELSyntaxCheckError& e) { return e.textRange() == word->textRange(); });
        const QString inner = QStringLiteral("\"%1\" is not one of the keywords allowed here: ").arg(word->name());
        if (!haveBest && saidOfTheWord && isLeadingKeyword(word->name())) {
            // A form of today takes the word first: the value fails after it, not at it.
            said = {invalidValueError(declaration, declaration ? declaration->textRange() : word->textRange())};
        } else if (!haveBest && saidOfTheWord && !isLeadingKeyword(word->name()) && !leadingKeywords().isEmpty()
            && !said.first().description().startsWith(inner)) {
            // The table's own list of its keywords leaves out those of today: every form's are named.
            KELSyntaxCheckError& error = said.first();
            if (error.title() == QLatin1String("Unrecognized Value"))
                error.setDescription(keywordSentence(word->name(), leadingKeywords()));
            else
                sayWordIsNoKeyword(word->name(), said);
        } else if (said.first().description().startsWith(inner)) {
            if (leadingKeywords().isEmpty()) {
                // Too many keywords across the forms to name: a list of the table's alone
                // would leave out those of today, so none is given.
                KELSyntaxCheckError& error = said.first();
                const qsizetype end = error.description().indexOf(QLatin1Char('\n'));
                error.setDescription(end < 0 ? genericErrorDescription() : error.description().mid(end + 1));
            } else {
                sayWordIsNoKeyword(word->name(), said);
            }
        }
    }
    // No form read the values: said as the table's own grammar says it.
    if (haveBest)
        index = best.end;
    errors.append(said);
}
