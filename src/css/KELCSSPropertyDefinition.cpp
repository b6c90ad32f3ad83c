/*
 * Checks a property's whole list of values against its grammar. validateParsedValues calls
 * validate with substituted false. validate lets a CSS-wide keyword standing alone pass, and skips
 * the grammar when a substitution function appears anywhere in the values. Otherwise it runs
 * m_valueDef from index 0, skips a following "!important", and reports any values left over. If no
 * invalidating error was found, it checks once more the values returned by
 * parsedValuesWithAttrValueSubstitutions.
 */
#include "css/KELCSSPropertyDefinition.h"

#include "css/KELCSSPropertyValueDefinition.h"
#include "css/KELCSSSpec.h"
#include "css/KELParsedCSSDeclaration.h"
#include "css/KELParsedCSSValue.h"

using namespace KELCSS;

namespace {

bool isDelimiter(const KELParsedCSSValue* v, QChar c)
{
    return v->type() == KELParsedCSSValue::Delimiter && v->name().size() == 1 && v->name().at(0) == c;
}

// Functions such as var() whose value is only known when the page is shown.
void collectSubstitutions(const KELParsedCSSValues& values, const KELCSSSpec& grammar, KELParsedCSSValues& found, int depth = 0)
{
    // Recursion stops past 64 nested functions or blocks, so a substitution nested deeper is not
    // found.
    if (depth > 64)
        return;
    for (const KELParsedCSSValue* v : values) {
        if (v->type() == KELParsedCSSValue::Function && grammar.substitutionFunction(v->name()))
            found.append(v);
        else if (v->type() == KELParsedCSSValue::Function || v->type() == KELParsedCSSValue::Block)
            collectSubstitutions(v->subvalues(), grammar, found, depth + 1);
    }
}

} // namespace

KELSyntaxCheckErrors KELCSSPropertyDefinition::validateParsedValues(const KELParsedCSSValues& values, const KELParsedCSSDeclaration* declaration) const
{
    return validate(values, declaration, false);
}

KELSyntaxCheckErrors KELCSSPropertyDefinition::validate(const KELParsedCSSValues& values, const KELParsedCSSDeclaration* declaration, bool substituted) const
{
    const KELCSSSpec& grammar = KELCSSSpec::sharedInstance();
    // "inherit" and its kin stand alone, "!important" after them included.
    qsizetype own = values.size();
    // Example: "inherit ! important" is 3 values; own drops to 1, so the keyword check below
    // passes. A lone "! important" has only 2 values and is not trimmed.
    if (own >= 3 && isDelimiter(values.at(own - 2), QLatin1Char('!')) && values.at(own - 1)->type() == KELParsedCSSValue::Identifier
        && values.at(own - 1)->name().compare(QLatin1String("important"), Qt::CaseInsensitive) == 0)
        own -= 2;
    if (m_allowsInherit && own == 1 && values.at(0)->type() == KELParsedCSSValue::Identifier && grammar.isCSSWideKeyword(values.at(0)->name()))
        return {};

    KELSyntaxCheckErrors errors;
    KELParsedCSSValues substitutions;
    collectSubstitutions(values, grammar, substitutions);
    if (!substitutions.isEmpty()) {
        // The grammar cannot be applied before the substitution is known; check the functions themselves.
        for (const KELParsedCSSValue* function : substitutions) {
            qsizetype index = 0;
            // Each substitution function is checked alone as a one-element list; index is local,
            // so nothing after it is reported as unexpected.
            grammar.substitutionFunction(function->name())->validateParsedValues(KELParsedCSSValues { function }, declaration, index, errors);
        }
        return errors;
    }

    qsizetype index = 0;
    if (m_valueDef)
        m_valueDef->validateParsedValues(values, declaration, index, errors);
    // A "!important" right after what the grammar consumed is stepped over, so it is not reported
    // as an unexpected value.
    if (values.size() - index >= 2 && isDelimiter(values.at(index), QLatin1Char('!')) && values.at(index + 1)->type() == KELParsedCSSValue::Identifier
        && values.at(index + 1)->name().compare(QLatin1String("important"), Qt::CaseInsensitive) == 0)
        index += 2;
    const bool valid = KELCSSPropertyValueDefinition::validErrorsArray(errors);
    // Leftover values are reported only when no invalidating error was found yet, so a value that
    // already failed gets no second complaint.
    if (m_valueDef && index < values.size() && valid) {
        errors.append(makeError(QStringLiteral("Unexpected Values"),
            QStringLiteral("There are too many values or unexpected values for the property \"%1,\" beginning with \"%2\".\n%3")
                .arg(declaration ? declaration->propertyName() : m_propertyName, values.at(index)->description(), m_valueDef->displayDescriptionOfReading(values, declaration)),
            KELCSSPropertyValueDefinition::joinedTextRange(values.mid(index))));
    }
    // The substituted flag limits this to one extra pass: the recursive call passes true, so it
    // never substitutes again.
    if (!substituted && KELCSSPropertyValueDefinition::validErrorsArray(errors)) {
        if (const auto withFallbacks = KELCSSPropertyValueDefinition::parsedValuesWithAttrValueSubstitutions(values))
            errors.append(validate(*withFallbacks, declaration, true));
    }
    return errors;
}
