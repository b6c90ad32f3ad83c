#pragma once
// A media feature in parentheses, in any of its forms: the bare name, the name and
// a value, or a range (width > 600px). A parenthesised feature whose name is not
// known, or whose value is wrong, is reported at that name or value, and the query
// reads on after its closing parenthesis: the fault is named where it stands, not
// at the "and" that follows it.

#include "css/KELCSSPropertyComplexValueDefinition.h"
#include "css/KELCSSPropertyMediaFeatureValueDefinition.h"

class KELCSSPropertyMediaConditionValueDefinition : public KELCSSPropertyComplexValueDefinition {
public:
    /// `range`, when given, reads the range forms.
    KELCSSPropertyMediaConditionValueDefinition(QList<const KELCSSPropertyMediaFeatureValueDefinition*> features,
        const KELCSSPropertyValueDefinition* range);
    void validateParsedValues(const KELParsedCSSValues& values, const KELParsedCSSObject* declaration,
        qsizetype& index, KELSyntaxCheckErrors& errors) const override;
    using KELCSSPropertyValueDefinition::validateParsedValues;
    QString genericErrorDescription() const override { return m_features->genericErrorDescription(); }
    QString shortGenericErrorDescription() const override { return QStringLiteral("<media-feature>"); }

private:
    const KELCSSPropertyMediaFeatureValueDefinition* featureNamed(const QString& name) const;
    /// What is wrong inside the parentheses from `open` to `close`.
    KELSyntaxCheckErrors faultsInParentheses(const KELParsedCSSValues& values, qsizetype open, qsizetype close,
        const KELSyntaxCheckErrors& grammarErrors) const;

    QList<const KELCSSPropertyMediaFeatureValueDefinition*> m_featureList;
    const KELCSSPropertyValueDefinition* m_features;
    const KELCSSPropertyValueDefinition* m_range;
};
