#pragma once
// Matches the number 0 written without a unit, where otherwise a dimension such as an
// angle must stand (rotate(0), skew(0, 10deg)).

#include "support/KELSyntaxCheckError.h"
#include "css/KELCSSPropertyNumberValueDefinition.h"
#include "css/KELCSSPropertyValueDefinition.h"
#include "css/KELParsedCSSValue.h"

class KELCSSPropertyZeroValueDefinition : public KELCSSPropertyNumberValueDefinition {
public:
    bool acceptsMathFunctions() const override { return false; }
    void validateParsedValue(const KELParsedCSSValue* value, const KELParsedCSSObject*, KELSyntaxCheckErrors& errors) const override
    {
        if (!checkType(value, errors) || value->value() == 0)
            return;
        errors.append(KELCSS::makeError(QStringLiteral("Invalid Number Value"),
            QStringLiteral("The number \"%1\" needs a unit here (an angle in deg, rad, grad or turn); only 0 may stand without one.").arg(value->description()),
            value->textRange()));
    }
};
