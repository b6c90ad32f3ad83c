#pragma once
// A grammar of the table widened by forms of today (the hand-written additions and
// those taken from the platform's definitions). Any form may accept a value; the
// longest valid one wins and, of equally long ones, the one with the fewest errors,
// so that an older form's complaints about a function of today do not win. A value
// no form accepts is reported as the table's own grammar reports it, once: the forms
// of today only widen what is accepted, and add to a fault only their keywords to the
// list of those allowed.

#include "css/KELCSSPropertyDisjunctiveValueDefinition.h"

class KELCSSPropertyExtendedValueDefinition : public KELCSSPropertyDisjunctiveValueDefinition {
public:
    /// `forms` holds `given` at `givenIndex`; the others are tried in their order.
    KELCSSPropertyExtendedValueDefinition(QList<const KELCSSPropertyValueDefinition*> forms, qsizetype givenIndex);
    void validateParsedValues(const KELParsedCSSValues& values, const KELParsedCSSObject* declaration,
        qsizetype& index, KELSyntaxCheckErrors& errors) const override;
    using KELCSSPropertyValueDefinition::validateParsedValues;
    const KELCSSPropertyValueDefinition* givenValueDef() const { return m_components.at(m_givenIndex); }

    QString displayDescription() const override { return givenValueDef()->displayDescription(); }
    QString displayExpectedValuesDescription() const override { return givenValueDef()->displayExpectedValuesDescription(); }
    QString genericErrorDescription() const override { return givenValueDef()->genericErrorDescription(); }
    QString shortGenericErrorDescription() const override { return givenValueDef()->shortGenericErrorDescription(); }
    QString expectedValuesDescription() const override { return givenValueDef()->expectedValuesDescription(); }

private:
    qsizetype m_givenIndex;
};
