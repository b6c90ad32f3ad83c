#pragma once
// Any run of values whose parentheses pair up, ending before a ")" it did not open:
// the contents of a parenthesised condition that the grammar does not look into
// (a declaration inside @supports, a condition of a later standard).

#include "css/KELCSSPropertyValueDefinition.h"
#include "css/KELParsedCSSValue.h"

class KELCSSPropertyBalancedValueDefinition : public KELCSSPropertyValueDefinition {
public:
    void validateParsedValues(const KELParsedCSSValues& values, const KELParsedCSSObject*, qsizetype& index,
        KELSyntaxCheckErrors&) const override
    {
        int depth = 0;
        for (; index < values.size(); ++index) {
            const KELParsedCSSValue* v = values.at(index);
            if (v->type() != KELParsedCSSValue::Delimiter || v->name().size() != 1)
                continue;
            if (v->name().at(0) == u'(')
                ++depth;
            else if (v->name().at(0) == u')' && --depth < 0)
                return;
        }
    }
    using KELCSSPropertyValueDefinition::validateParsedValues;
    QString genericErrorDescription() const override { return QStringLiteral("Expected any values with balanced parentheses."); }
    QString shortGenericErrorDescription() const override { return QStringLiteral("<balanced>"); }
};
