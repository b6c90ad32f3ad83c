#pragma once
// A grammar of the table widened by forms of today (the hand-written additions and
// those taken from the platform's definitions). Any form may accept a value; the
// longest valid one wins and, of equally long ones, the one with the fewest errors,
// so that an older form's complaints about a function of today do not win. A value
// no form accepts is reported as the table's own grammar reports it, once: the forms
// of today only widen what is accepted, and add to a fault only their keywords to the
// list of those allowed. What the grammar expects is said of every form, and values
// left over after a reading are told what the forms that read as far take next.

#include "css/KELCSSPropertyDisjunctiveValueDefinition.h"

class KELCSSPropertyExtendedValueDefinition : public KELCSSPropertyDisjunctiveValueDefinition {
public:
    /// `forms` holds `given` at `givenIndex`; the others are tried in their order.
    KELCSSPropertyExtendedValueDefinition(QList<const KELCSSPropertyValueDefinition*> forms, qsizetype givenIndex);
    void validateParsedValues(const KELParsedCSSValues& values, const KELParsedCSSObject* declaration,
        qsizetype& index, KELSyntaxCheckErrors& errors) const override;
    using KELCSSPropertyValueDefinition::validateParsedValues;
    const KELCSSPropertyValueDefinition* givenValueDef() const { return m_components.at(m_givenIndex); }

    /// Each form's, once: one of the table's alone would leave out the words of today.
    QString displayDescription() const override
    {
        QStringList ways;
        for (const KELCSSPropertyValueDefinition* form : m_components)
            if (const QString way = form->displayDescription(); !way.isEmpty() && !ways.contains(way))
                ways << way;
        return ways.join(QStringLiteral("\nOR\n"));
    }
    /// The descriptions of the forms whose valid reading goes furthest: values past it are
    /// told what those forms take, not what the table's grammar would after a word it lacks.
    QString displayDescriptionOfReading(const KELParsedCSSValues& values, const KELParsedCSSObject* declaration) const override;
    QString displayExpectedValuesDescription() const override { return givenValueDef()->displayExpectedValuesDescription(); }
    QString genericErrorDescription() const override { return givenValueDef()->genericErrorDescription(); }
    QString shortGenericErrorDescription() const override { return givenValueDef()->shortGenericErrorDescription(); }
    QString expectedValuesDescription() const override { return givenValueDef()->expectedValuesDescription(); }

private:
    struct Reading {
        qsizetype form = -1; // the form whose reading stands; -1 when none reads the values
        qsizetype end = 0;
        KELSyntaxCheckErrors errors; // its errors, or the given grammar's when none reads
    };
    Reading read(const KELParsedCSSValues& values, const KELParsedCSSObject* declaration, qsizetype index) const;
    void collectWaysOfReading(const KELParsedCSSValues& values, const KELParsedCSSObject* declaration, QStringList& ways) const;

    qsizetype m_givenIndex;
};
