#include "css/KELCSSPropertyDisjunctiveValueDefinition.h"

#include "css/KELCSSPropertyValueDefinition.h"
#include "css/KELParsedCSSObject.h"
#include "kit/Log.h"
#include "kit/Resources.h"
#include "css/KELParsedCSSValue.h"
#include "css/KELCSSPropertyCombinationValueDefinition.h"
#include "css/KELCSSPropertyIdSetValueDefinition.h"
#include "css/KELCSSPropertyIdentifierValueDefinition.h"
#include "css/KELCSSPropertyLetterValueDefinition.h"
#include "css/KELCSSPropertyRepeatValueDefinition.h"
#include "css/KELCSSPropertySequenceValueDefinition.h"
#include "css/KELCSSPropertyValueDefinitionProxy.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <optional>

using namespace KELCSS;

namespace {

// A description may quote the author's text, so no more than a few are kept per node.
std::atomic<qsizetype> descriptionsKept = KELCSSPropertyDisjunctiveValueDefinition::DescriptionsKept;

// Whether a node may match no value at all: an optional part, or a sequence of them.
bool mayBeLeftOut(const KELCSSPropertyValueDefinition* def, int depth = 0)
{
    if (!def || depth > 24)
        return false;
    if (const auto* proxy = dynamic_cast<const KELCSSPropertyValueDefinitionProxy*>(def))
        return mayBeLeftOut(proxy->valueDef(), depth + 1);
    if (const auto* repeat = dynamic_cast<const KELCSSPropertyRepeatValueDefinition*>(def))
        return repeat->minOccurs() == 0 || mayBeLeftOut(repeat->sequencedValueDef(), depth + 1);
    if (const auto* sequence = dynamic_cast<const KELCSSPropertySequenceValueDefinition*>(def)) {
        const auto& parts = sequence->componentValueDefs();
        return std::all_of(parts.begin(), parts.end(), [depth](const KELCSSPropertyValueDefinition* c) { return mayBeLeftOut(c, depth + 1); });
    }
    if (dynamic_cast<const KELCSSPropertyDisjunctiveValueDefinition*>(def)) {
        const auto& parts = static_cast<const KELCSSPropertyComplexValueDefinition*>(def)->componentValueDefs();
        return std::any_of(parts.begin(), parts.end(), [depth](const KELCSSPropertyValueDefinition* c) { return mayBeLeftOut(c, depth + 1); });
    }
    return false;
}

// The keywords that may stand first in a node, found through alternatives, combinations,
// repetitions and the first component of sequences. False when the node takes any identifier there.
bool collectLeadingKeywords(const KELCSSPropertyValueDefinition* def, QSet<QString>& keywords, bool& letter, int depth = 0)
{
    if (!def || depth > 24)
        return true;
    if (const auto* ids = dynamic_cast<const KELCSSPropertyIdSetValueDefinition*>(def)) {
        for (const QString& id : ids->ids())
            keywords.insert(id.toLower());
        return true;
    }
    // A single letter is no keyword, but neither does it take every word.
    if (dynamic_cast<const KELCSSPropertyLetterValueDefinition*>(def)) {
        letter = true;
        return true;
    }
    if (dynamic_cast<const KELCSSPropertyIdentifierValueDefinition*>(def))
        return false;
    if (const auto* proxy = dynamic_cast<const KELCSSPropertyValueDefinitionProxy*>(def))
        return collectLeadingKeywords(proxy->valueDef(), keywords, letter, depth + 1);
    if (const auto* repeat = dynamic_cast<const KELCSSPropertyRepeatValueDefinition*>(def))
        return collectLeadingKeywords(repeat->sequencedValueDef(), keywords, letter, depth + 1);
    if (const auto* sequence = dynamic_cast<const KELCSSPropertySequenceValueDefinition*>(def)) {
        // Past a component that may be left out, the next may stand first too.
        for (const KELCSSPropertyValueDefinition* c : sequence->componentValueDefs()) {
            if (!collectLeadingKeywords(c, keywords, letter, depth + 1))
                return false;
            if (!mayBeLeftOut(c))
                break;
        }
        return true;
    }
    if (dynamic_cast<const KELCSSPropertyDisjunctiveValueDefinition*>(def) || dynamic_cast<const KELCSSPropertyCombinationValueDefinition*>(def)) {
        for (const KELCSSPropertyValueDefinition* c : static_cast<const KELCSSPropertyComplexValueDefinition*>(def)->componentValueDefs())
            if (!collectLeadingKeywords(c, keywords, letter, depth + 1))
                return false;
    }
    return true;
}

bool isImportantMarker(const KELParsedCSSValues& values, qsizetype index)
{
    return index + 2 == values.size() && values.at(index)->type() == KELParsedCSSValue::Delimiter && values.at(index)->name() == QLatin1String("!")
        && values.at(index + 1)->type() == KELParsedCSSValue::Identifier
        && values.at(index + 1)->name().compare(QLatin1String("important"), Qt::CaseInsensitive) == 0;
}

} // namespace

void KELCSSPropertyDisjunctiveValueDefinition::validateParsedValues(const KELParsedCSSValues& values,
    const KELParsedCSSObject* declaration, qsizetype& index, KELSyntaxCheckErrors& errors) const
{
    if (index >= values.size()) {
        errors.append(missingValueErrorForValues(values, declaration));
        return;
    }
    bool haveBest = false;
    qsizetype bestEnd = index;
    KELSyntaxCheckErrors bestErrors;
    kit::Range failedRange(kit::NotFound, 0);
    // A unit none of the alternatives knows, said in the words of the dimension.
    std::optional<KELSyntaxCheckError> unitError;
    bool unitErrorsAgree = true;
    const KELParsedCSSValue* first = values.at(index);
    for (const KELCSSPropertyValueDefinition* alternative : m_components) {
        qsizetype end = index;
        KELSyntaxCheckErrors list = alternative->validateParsedValues(values, declaration, end);
        if (validErrorsArray(list) && (!haveBest || end > bestEnd)) {
            haveBest = true;
            bestEnd = end;
            bestErrors = list;
            // Nothing longer can be read when all is read but a closing "!important".
            if (end >= values.size() || isImportantMarker(values, end))
                break;
            continue;
        }
        for (const KELSyntaxCheckError& e : list) {
            if (first->type() == KELParsedCSSValue::Dimension && e.textRange() == first->textRange()
                && e.title() == QLatin1String("Unrecognized Dimension") && !e.nonInvalidatingError()) {
                if (unitError && unitError->description() != e.description())
                    unitErrorsAgree = false;
                unitError = e;
            }
            const kit::Range r = e.textRange();
            if (r.location == kit::NotFound)
                continue;
            failedRange = failedRange.location == kit::NotFound ? r : kit::Range::unionOf(failedRange, r);
        }
    }
    // A word that no alternative reads without complaint, where the grammar knows the
    // keywords that may stand: name them before what the alternatives said of the word.
    const KELParsedCSSValue* word = values.at(index);
    const bool failedAtWord = haveBest ? (bestEnd == index + 1 && !bestErrors.isEmpty()
                                             && std::none_of(bestErrors.begin(), bestErrors.end(), [&](const KELSyntaxCheckError& e) {
                                                    return e.textRange() != word->textRange() || e.level() != 1;
                                                }))
                                       : failedRange == word->textRange();
    if (word->type() == KELParsedCSSValue::Identifier && failedAtWord && isLeadingKeyword(word->name())) {
        // The word may stand here: what fails is what follows it (or is missing), so the
        // value as a whole is at fault, not the word.
        if (!haveBest) {
            errors.append(invalidValueError(declaration, declaration ? declaration->textRange() : failedRange));
            return;
        }
    } else if (word->type() == KELParsedCSSValue::Identifier && failedAtWord && !leadingKeywords().isEmpty()) {
        if (haveBest) {
            sayWordIsNoKeyword(word->name(), bestErrors);
        } else {
            KELSyntaxCheckErrors list { invalidValueError(declaration, failedRange) };
            sayWordIsNoKeyword(word->name(), list);
            errors.append(list);
            return;
        }
    }
    if (haveBest) {
        index = bestEnd;
        errors.append(bestErrors);
        return;
    }
    if (unitError && unitErrorsAgree) {
        errors.append(*unitError);
        return;
    }
    if (failedRange.location == kit::NotFound && declaration)
        failedRange = declaration->textRange();
    errors.append(invalidValueError(declaration, failedRange));
}

const QString& KELCSSPropertyDisjunctiveValueDefinition::leadingKeywords() const
{
    std::call_once(m_keywordsOnce, [this] {
        QSet<QString> keywords;
        bool letter = false;
        if (!collectLeadingKeywords(this, keywords, letter) || keywords.isEmpty())
            return;
        m_leadingKeywordSet = keywords;
        // A list longer than this (the colour names) helps nobody: the node's own
        // description says what is expected.
        if (keywords.size() > 40)
            return;
        QStringList sorted(keywords.begin(), keywords.end());
        sorted.sort();
        m_leadingKeywords = sorted.join(QStringLiteral(", "));
        if (letter)
            m_leadingKeywords += QStringLiteral(", or a single letter");
    });
    return m_leadingKeywords;
}

bool KELCSSPropertyDisjunctiveValueDefinition::isLeadingKeyword(const QString& word) const
{
    leadingKeywords();
    return m_leadingKeywordSet.contains(word.toLower());
}

QString KELCSSPropertyDisjunctiveValueDefinition::keywordSentence(const QString& word, const QString& keywords)
{
    return QStringLiteral("\"%1\" is not one of the keywords allowed here: %2.").arg(word, keywords);
}

void KELCSSPropertyDisjunctiveValueDefinition::sayWordIsNoKeyword(const QString& word, KELSyntaxCheckErrors& errors) const
{
    if (errors.isEmpty() || leadingKeywords().isEmpty())
        return;
    KELSyntaxCheckError& error = errors.first();
    QString rest = error.description();
    const QString inner = QStringLiteral("\"%1\" is not one of the keywords allowed here: ").arg(word);
    if (rest.startsWith(inner)) {
        const qsizetype end = rest.indexOf(QLatin1Char('\n'));
        rest = end < 0 ? QString() : rest.mid(end + 1);
    }
    if (KELCSSPropertyLetterValueDefinition::isComplaintAboutALongerWord(rest))
        rest.clear();
    rest = withoutKeywordsNamed(rest);
    const QString sentence = keywordSentence(word, leadingKeywords());
    error.setDescription(rest.isEmpty() ? sentence : sentence + QLatin1Char('\n') + rest);
}

QString KELCSSPropertyDisjunctiveValueDefinition::withoutKeywordsNamed(const QString& description) const
{
    // A style sheet full of words that are none of the keywords says the same few
    // descriptions of this node over and over: each is worked out once.
    const qsizetype mostKept = descriptionsKept.load(std::memory_order_relaxed);
    if (mostKept <= 0)
        return workOutWithoutKeywordsNamed(description);
    {
        const std::lock_guard lock(m_withoutKeywordsMutex);
        const auto found = m_withoutKeywords.constFind(description);
        if (found != m_withoutKeywords.constEnd())
            return *found;
    }
    QString result = workOutWithoutKeywordsNamed(description);
    const std::lock_guard lock(m_withoutKeywordsMutex);
    if (m_withoutKeywords.size() >= mostKept)
        m_withoutKeywords.clear();
    m_withoutKeywords.insert(description, result);
    return result;
}

void KELCSSPropertyDisjunctiveValueDefinition::setDescriptionsKeptForTesting(qsizetype count)
{
    descriptionsKept.store(count, std::memory_order_relaxed);
}

QString KELCSSPropertyDisjunctiveValueDefinition::workOutWithoutKeywordsNamed(const QString& description) const
{
    // The sentence before names the keywords: an alternative that is only some of them
    // is not named again, and the others stay joined by "OR".
    static const QString expected = QStringLiteral("One of the following values was expected: ");
    // A description in parts ("...:" then numbered lines) keeps its shape, less the
    // parts that are only keywords named before.
    static const QRegularExpression parts(QStringLiteral(":$|^\\d+\\. "), QRegularExpression::MultilineOption);
    if (description.contains(parts))
        return withoutKeywordParts(description);
    QStringList kept;
    // An inner node's list already gave way to the sentence: what follows stays an "OR".
    bool dropped = description.startsWith(QLatin1String("OR\n"));
    for (const QString& line : description.split(QLatin1Char('\n'))) {
        if (line.startsWith(expected) && line.endsWith(QLatin1Char('.'))) {
            const QStringList words = line.mid(expected.size(), line.size() - expected.size() - 1).split(QStringLiteral(", "));
            if (std::all_of(words.begin(), words.end(), [this](const QString& w) { return isLeadingKeyword(w); })) {
                dropped = true;
                continue;
            }
        }
        if (line == QLatin1String("OR") && (kept.isEmpty() || kept.last() == QLatin1String("OR")))
            continue;
        kept.append(line);
    }
    while (!kept.isEmpty() && (kept.last() == QLatin1String("OR") || kept.last().isEmpty()))
        kept.removeLast();
    // What is left after the keywords is another way the value may be.
    if (dropped && !kept.isEmpty())
        kept.prepend(QStringLiteral("OR"));
    return kept.join(QLatin1Char('\n'));
}

QString KELCSSPropertyDisjunctiveValueDefinition::withoutKeywordParts(const QString& description) const
{
    static const QString expected = QStringLiteral("One of the following values was expected: ");
    static const QRegularExpression item(QStringLiteral("^(?:\\d+|[A-Z])\\. "));
    static const QString notKeyword = QStringLiteral(" is not one of the keywords allowed here: ");
    auto namedBefore = [this](QStringView line) {
        if (line.startsWith(u'"') && line.contains(notKeyword))
            return true; // an inner node's saying so, with its own list
        if (!line.startsWith(expected) || !line.endsWith(u'.'))
            return false;
        // A list sharing a keyword with the sentence is an older grammar's list of the
        // same place: the sentence names what is taken there.
        const QStringList words = line.mid(expected.size(), line.size() - expected.size() - 1).toString().split(QStringLiteral(", "));
        return std::any_of(words.begin(), words.end(), [this](const QString& w) { return isLeadingKeyword(w); });
    };
    QStringList lines;
    for (const QString& line : description.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = item.match(line);
        if (!namedBefore(QStringView(line).mid(m.hasMatch() ? m.capturedLength() : 0)))
            lines.append(line);
    }
    if (lines.size() == description.count(QLatin1Char('\n')) + 1)
        return description;
    // A heading left with nothing under it goes too (inner ones first).
    auto isHeading = [](const QString& line) { return line.endsWith(QLatin1Char(':')); };
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const bool empty = i + 1 >= lines.size() || lines.at(i + 1).trimmed().isEmpty() || lines.at(i + 1) == QLatin1String("OR");
        if (isHeading(lines.at(i)) && empty)
            lines.removeAt(i);
    }
    // "OR" only between two ways, and the parts numbered again in order.
    QStringList kept;
    int number = 0;
    int letter = 0;
    for (const QString& line : std::as_const(lines)) {
        if (line == QLatin1String("OR") && (kept.isEmpty() || kept.last() == QLatin1String("OR")))
            continue;
        if (isHeading(line)) {
            if (line.contains(QLatin1String("in any order")))
                number = 0;
            else if (line.contains(QLatin1String("in order")))
                letter = 0;
        }
        const QRegularExpressionMatch m = item.match(line);
        if (m.hasMatch()) {
            const bool digits = m.captured(0).at(0).isDigit();
            const QString label = digits ? QString::number(++number) : QString(QChar(u'A' + (letter++ % 26)));
            kept.append(label + QStringLiteral(". ") + line.mid(m.capturedLength()));
            continue;
        }
        kept.append(line);
    }
    while (!kept.isEmpty() && (kept.last() == QLatin1String("OR") || kept.last().trimmed().isEmpty()))
        kept.removeLast();
    // Nothing but headings: nothing to add to the keywords.
    if (std::all_of(kept.begin(), kept.end(), [&](const QString& l) { return isHeading(l) || l.trimmed().isEmpty() || l == QLatin1String("OR"); }))
        return QString();
    // What is left with no heading over it is another way the value may be.
    if (!isHeading(kept.first()))
        kept.prepend(QStringLiteral("OR"));
    return kept.join(QLatin1Char('\n'));
}

QString KELCSSPropertyDisjunctiveValueDefinition::genericErrorDescription() const
{
    QString text;
    bool first = true;
    for (const KELCSSPropertyValueDefinition* c : m_components) {
        if (!first) {
            if (!text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
            text += QStringLiteral("OR\n");
        }
        first = false;
        text += c->displayDescription();
    }
    return text;
}

QString KELCSSPropertyDisjunctiveValueDefinition::shortGenericErrorDescription() const
{
    QStringList parts;
    for (const KELCSSPropertyValueDefinition* c : m_components)
        parts.append(c->displayExpectedValuesDescription());
    return QStringLiteral("[") + parts.join(QStringLiteral(" | ")) + QStringLiteral("]");
}
