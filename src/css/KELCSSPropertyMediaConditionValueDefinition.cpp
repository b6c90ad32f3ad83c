/*
 * Reads one parenthesised media condition. validateParsedValues first tries every feature's own
 * grammar. Failing that, it finds the matching close parenthesis and tries the range grammar over
 * exactly that span. Failing that too, faultsInParentheses picks the most precise message, which
 * is made non-invalidating so reading resumes after the close parenthesis. featureNamed serves
 * both paths, looking a name up among the features, min-/max- forms included.
 */
#include "css/KELCSSPropertyMediaConditionValueDefinition.h"

#include "css/KELCSSPropertyDisjunctiveValueDefinition.h"

namespace {

// True only for a delimiter token made of exactly the character c.
bool isDelimiter(const KELParsedCSSValue* v, QChar c)
{
    return v->type() == KELParsedCSSValue::Delimiter && v->name().size() == 1 && v->name().at(0) == c;
}

// The feature a message names: "The value "x" is not recognized for the media feature "orientation"".
class MediaFeatureItem : public KELParsedCSSObject {
public:
    // Passed as the declaration object to a feature's value grammar, so its messages name the
    // feature and cover the whole parenthesised span.
    MediaFeatureItem(const QString& name, kit::Range range) : m_name(name), m_range(range) { }
    kit::Range textRange() const override { return m_range; }
    QString itemTypeName() const override { return QStringLiteral("media feature"); }
    QString itemName() const override { return m_name; }

private:
    QString m_name;
    kit::Range m_range;
};

} // namespace

KELCSSPropertyMediaConditionValueDefinition::KELCSSPropertyMediaConditionValueDefinition(
    QList<const KELCSSPropertyMediaFeatureValueDefinition*> features, const KELCSSPropertyValueDefinition* range)
    : KELCSSPropertyComplexValueDefinition(QList<const KELCSSPropertyValueDefinition*>())
    , m_featureList(std::move(features))
    , m_range(range)
{
    // The features are joined into one disjunction, kept as m_features; the range grammar, when
    // given, is the second component of m_components.
    QList<const KELCSSPropertyValueDefinition*> alternatives;
    for (const KELCSSPropertyMediaFeatureValueDefinition* feature : m_featureList)
        alternatives.append(feature);
    m_features = own<KELCSSPropertyDisjunctiveValueDefinition>(alternatives);
    m_components = { m_features };
    if (m_range)
        m_components.append(m_range);
}

const KELCSSPropertyMediaFeatureValueDefinition* KELCSSPropertyMediaConditionValueDefinition::featureNamed(const QString& name) const
{
    // The first feature in list order whose acceptsName answers true; null when none does.
    for (const KELCSSPropertyMediaFeatureValueDefinition* feature : m_featureList)
        if (feature->acceptsName(name))
            return feature;
    return nullptr;
}

void KELCSSPropertyMediaConditionValueDefinition::validateParsedValues(const KELParsedCSSValues& values,
    const KELParsedCSSObject* declaration, qsizetype& index, KELSyntaxCheckErrors& errors) const
{
    // Works on a copy of the index, so a failed try leaves the caller's index unmoved.
    qsizetype end = index;
    KELSyntaxCheckErrors list = m_features->validateParsedValues(values, declaration, end);
    if (validErrorsArray(list)) {
        index = end;
        errors.append(list);
        return;
    }
    // Without an opening parenthesis there is no span to examine, so the disjunction's errors
    // stand.
    if (index >= values.size() || !isDelimiter(values.at(index), QLatin1Char('('))) {
        errors.append(list);
        return;
    }
    // Depth counting finds the parenthesis matching the one at index: in ( a ( b ) ) the inner
    // close brings depth to 1, and only the outer one brings it to 0.
    qsizetype close = -1;
    int depth = 0;
    for (qsizetype i = index; i < values.size() && close < 0; ++i) {
        if (isDelimiter(values.at(i), QLatin1Char('(')))
            ++depth;
        else if (isDelimiter(values.at(i), QLatin1Char(')')) && --depth == 0)
            close = i;
    }
    if (close < 0) {
        errors.append(list);
        return;
    }
    if (m_range) {
        qsizetype rangeEnd = index;
        KELSyntaxCheckErrors rangeErrors = m_range->validateParsedValues(values, declaration, rangeEnd);
        // The range form counts only when it ends exactly after the close parenthesis.
        if (validErrorsArray(rangeErrors) && rangeEnd == close + 1) {
            // The range forms take any name: only a feature that has a range may stand there.
            for (qsizetype i = index + 1; i < close; ++i) {
                const KELParsedCSSValue* v = values.at(i);
                if (v->type() != KELParsedCSSValue::Identifier)
                    continue;
                const KELCSSPropertyMediaFeatureValueDefinition* feature = featureNamed(v->name());
                // Only the first identifier inside is checked, and it must be the plain name of a
                // min-/max- feature. Say width takes min-/max-: then (width > 600px) passes, but
                // (min-width > 600px) is flagged, because featureName is width. The flag is
                // non-invalidating, so the range reading stands.
                if (!feature || !feature->allowsMinMax() || feature->featureName() != v->name().toLower())
                    rangeErrors.append(KELCSS::makeError(QStringLiteral("Unknown Media Feature"),
                        QStringLiteral("\"%1\" is not a media feature that takes a range of values.").arg(v->name()), v->textRange(), true));
                break;
            }
            index = rangeEnd;
            errors.append(rangeErrors);
            return;
        }
    }
    // Every fault is made non-invalidating and the index moves past the close parenthesis. So in
    // (widht: 600px) and (color) the fault is reported at widht, and reading goes on at and.
    KELSyntaxCheckErrors faults = faultsInParentheses(values, index, close, list);
    for (KELSyntaxCheckError& e : faults)
        e.setNonInvalidatingError(true);
    errors.append(faults);
    index = close + 1;
}

KELSyntaxCheckErrors KELCSSPropertyMediaConditionValueDefinition::faultsInParentheses(const KELParsedCSSValues& values, qsizetype open,
    qsizetype close, const KELSyntaxCheckErrors& grammarErrors) const
{
    // An empty span, or one not starting with a name, allows no better message than the grammar's
    // own.
    const KELParsedCSSValues inner = values.mid(open + 1, close - open - 1);
    if (inner.isEmpty() || inner.first()->type() != KELParsedCSSValue::Identifier)
        return grammarErrors;
    const KELParsedCSSValue* name = inner.first();
    const KELCSSPropertyMediaFeatureValueDefinition* feature = featureNamed(name->name());
    if (!feature)
        return { KELCSS::makeError(QStringLiteral("Unknown Media Feature"), QStringLiteral("\"%1\" is not a valid media feature name.").arg(name->name()),
            name->textRange()) };
    // Only the name-colon-value form is examined further; a name followed straight by a value
    // keeps the grammar's errors.
    if (inner.size() < 2 || !isDelimiter(inner.at(1), QLatin1Char(':')))
        return grammarErrors;
    const MediaFeatureItem item(name->name(), KELCSSPropertyValueDefinition::joinedTextRange(values.mid(open, close - open + 1)));
    const KELParsedCSSValues value = inner.mid(2);
    qsizetype end = 0;
    KELSyntaxCheckErrors valueErrors = feature->mediaFeatureValueDef()->validateParsedValues(value, &item, end);
    if (!validErrorsArray(valueErrors))
        return valueErrors;
    // A value that reads but leaves tokens over is reported from the first leftover token to the
    // end, together with what the feature takes.
    if (end < value.size())
        return { KELCSS::makeError(QStringLiteral("Invalid Media Feature Value"),
            QStringLiteral("There are too many values or unexpected values for the media feature \"%1\", beginning with \"%2\".\n%3")
                .arg(name->name(), value.at(end)->description(), feature->mediaFeatureValueDef()->displayDescription()),
            KELCSSPropertyValueDefinition::joinedTextRange(value.mid(end))) };
    // The value reads completely, so nothing more precise is known than the grammar's errors.
    return grammarErrors;
}
