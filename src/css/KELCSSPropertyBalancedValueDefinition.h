#pragma once
// Any run of values whose parentheses pair up, ending before a ")" it did not open:
// the contents of a parenthesised condition that the grammar does not look into
// (a declaration inside @supports, a condition of a later standard). As one argument
// of a function it also ends before a "," outside parentheses, and holds at least one
// value: an expression the grammar does not look into (the sum of calc-size()).

#include "css/KELCSSPropertyValueDefinition.h"
#include "css/KELParsedCSSValue.h"

class KELCSSPropertyBalancedValueDefinition : public KELCSSPropertyValueDefinition {
public:
    enum Extent { UpToClosingParenthesis, OneArgument };
    explicit KELCSSPropertyBalancedValueDefinition(Extent extent = UpToClosingParenthesis) : m_extent(extent) { }

    void validateParsedValues(const KELParsedCSSValues& values, const KELParsedCSSObject* declaration, qsizetype& index,
        KELSyntaxCheckErrors& errors) const override
    {
        const qsizetype start = index;
        int depth = 0;
        for (; index < values.size(); ++index) {
            const KELParsedCSSValue* v = values.at(index);
            if (v->type() != KELParsedCSSValue::Delimiter || v->name().size() != 1)
                continue;
            const QChar c = v->name().at(0);
            if (c == u'(')
                ++depth;
            else if (c == u')' && --depth < 0)
                break;
            else if (c == u',' && depth == 0 && m_extent == OneArgument)
                break;
        }
        if (m_extent == OneArgument && index == start)
            errors.append(missingValueErrorForValues(values.mid(start), declaration));
    }
    using KELCSSPropertyValueDefinition::validateParsedValues;
    QString genericErrorDescription() const override
    {
        return m_extent == OneArgument ? QStringLiteral("Expected any values up to the next \",\".")
                                       : QStringLiteral("Expected any values with balanced parentheses.");
    }
    QString shortGenericErrorDescription() const override
    {
        return m_extent == OneArgument ? QStringLiteral("<argument>") : QStringLiteral("<balanced>");
    }

private:
    Extent m_extent;
};
