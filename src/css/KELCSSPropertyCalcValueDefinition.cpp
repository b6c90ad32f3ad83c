/*
 * Checks the arguments of calc() and the other math functions, either where a length is wanted or,
 * for nested functions and number operands, where a number is wanted. The flat list of parsed
 * values is split by recursive descent. A sum splits at its rightmost + or -, a product at its
 * rightmost *, / or mod, and a term is either a parenthesised expression or a single value; a
 * nested math function starts again at checkArguments. Every routine takes a half-open range
 * [start, end) and an errors pointer. Passing nullptr probes a range silently, which the product
 * rules use to try one reading before another.
 */
#include "css/KELCSSPropertyCalcValueDefinition.h"

#include "css/KELCSSSpec.h"
#include "css/KELCSSPropertyValueDefinition.h"
#include "css/KELParsedCSSValue.h"
#include "css/KELCSSPropertyAbsoluteLengthValueDefinition.h"
#include "css/KELCSSPropertyFunctionValueDefinition.h"
#include "css/KELCSSPropertyNumberValueDefinition.h"
#include "css/KELCSSPropertyPercentageValueDefinition.h"
#include "css/KELParsedCSSObject.h"

using namespace KELCSS;

std::unique_ptr<KELCSSPropertyCalcValueDefinition> KELCSSPropertyCalcValueDefinition::calcValueDef()
{
    // Returns a fresh definition constructed with the string "calc", owned by the caller.
    return std::make_unique<KELCSSPropertyCalcValueDefinition>(QStringLiteral("calc"));
}

const KELCSSPropertyCalcValueDefinition& KELCSSPropertyCalcValueDefinition::lengthCalc()
{
    // A function-local static: it is built once, on first use, and every caller shares it for the
    // life of the program.
    static const KELCSSPropertyCalcValueDefinition any;
    return any;
}

namespace {

bool isDelimiter(const KELParsedCSSValue* v, char16_t c)
{
    // A value counts as the delimiter only when its name is exactly that one character.
    return v->type() == KELParsedCSSValue::Delimiter && v->name().size() == 1 && v->name().at(0) == QChar(c);
}

bool isMod(const KELParsedCSSValue* v)
{
    return v->type() == KELParsedCSSValue::Identifier && v->name().compare(QLatin1String("mod"), Qt::CaseInsensitive) == 0;
}

// Points an error at the offending values when there are any and their joined range is known;
// otherwise it points at the whole math function.
kit::Range fallbackRange(const KELParsedCSSValues& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc)
{
    if (start < end) {
        const kit::Range r = KELCSSPropertyValueDefinition::joinedTextRange(v.mid(start, end - start));
        if (r.location != kit::NotFound)
            return r;
    }
    return calc->textRange();
}

// A null errors pointer turns any check into a silent probe.
void report(KELSyntaxCheckErrors* errors, const QString& title, const QString& text, kit::Range range)
{
    if (errors)
        errors->append(makeError(title, text, range));
}

} // namespace

void KELCSSPropertyCalcValueDefinition::validateParsedValue(const KELParsedCSSValue* value, const KELParsedCSSObject* declaration, KELSyntaxCheckErrors& errors) const
{
    // Errors are gathered locally so that all of them, including those from the base function
    // check, can be marked non-invalidating before they reach the caller.
    KELSyntaxCheckErrors list;
    KELCSSPropertyFunctionValueDefinition::validateParsedValue(value, declaration, list);
    // The calc grammar runs only when validErrorsArray accepts the base function check. When the
    // grammar fails, the generic error is added after any specific ones checkArguments reported.
    if (validErrorsArray(list) && !checkArguments(value, &list))
        list.append(makeError(QStringLiteral("Invalid Calc Expression"), QStringLiteral("The calc expression is not valid."), value->textRange()));
    for (KELSyntaxCheckError& e : list)
        e.setNonInvalidatingError(true);
    errors.append(list);
}

bool KELCSSPropertyCalcValueDefinition::checkArguments(const KELParsedCSSValue* function, KELSyntaxCheckErrors* errors, bool number) const
{
    const KELParsedCSSValues& args = function->subvalues();
    // The spec supplies, for the function's name, the result kind, the bounds on the argument
    // count, and any leading keywords.
    const KELCSSSpec::MathFunction arity = KELCSSSpec::sharedInstance().mathFunction(function->name());
    // sign(), sin(), pow() ... give a number and asin(), atan2() ... an angle whatever their
    // arguments are: such a function is no length, and its arguments are only counted.
    const bool typed = arity.result == KELCSSSpec::MathFunction::SameType;
    // In a length context only SameType functions fit; in a number context a Number function fits
    // as well. Any other result is rejected and named "a number" if it is Number, otherwise "an
    // angle".
    if (!typed && !(number && arity.result == KELCSSSpec::MathFunction::Number)) {
        report(errors, QStringLiteral("Invalid Calc Expression"),
            QStringLiteral("%1() gives %2, which cannot stand here.")
                .arg(function->name(), arity.result == KELCSSSpec::MathFunction::Number ? QStringLiteral("a number") : QStringLiteral("an angle")),
            function->textRange());
        return false;
    }
    // A typed single-argument function takes its whole argument list as one expression, so a comma
    // in it fails inside the expression grammar.
    if (arity.maxArguments == 1 && typed)
        return number ? isNumberAdditiveExpression(args, 0, args.size(), function, errors) : isLengthExpression(args, 0, args.size(), function, errors);
    // Comma-separated arguments, each a length expression.
    qsizetype count = 0, start = 0, depth = 0;
    bool ok = true;
    // The loop runs one step past the end, so the last argument is closed as if by a comma.
    // Example: min(1px, 2px + 3px) has the values [1px , 2px + 3px]; the comma at index 1 closes
    // [0,1), the end at index 5 closes [2,5), and count becomes 2. An empty list still closes one
    // empty argument, which isNotEmpty reports.
    for (qsizetype i = 0; i <= args.size(); ++i) {
        if (i < args.size()) {
            if (isDelimiter(args.at(i), u'('))
                ++depth;
            else if (isDelimiter(args.at(i), u')'))
                --depth;
            // Only commas at depth 0 separate arguments; a comma inside parentheses stays part of
            // its argument.
            if (!(depth == 0 && isDelimiter(args.at(i), u',')))
                continue;
        }
        ++count;
        // round() may begin with its rounding strategy.
        if (count == 1 && i - start == 1 && args.at(start)->type() == KELParsedCSSValue::Identifier
            && arity.keywords.contains(args.at(start)->name().toLower())) {
            // A leading keyword must be alone in the first argument and appear in arity.keywords
            // after lowercasing. It is neither counted nor checked, so round(k, 1px, 2px) with a
            // listed keyword k counts 2 arguments.
            --count;
            start = i + 1;
            continue;
        }
        // Functions of another result kind only need non-empty arguments, which are reported as
        // missing numbers. Typed functions check each argument in the current context. ok
        // accumulates, so every argument gets checked and reported, not just the first failure.
        if (!typed)
            ok = isNotEmpty(args, start, i, function, errors, true) && ok;
        else if (number)
            ok = isNumberAdditiveExpression(args, start, i, function, errors) && ok;
        else
            ok = isLengthExpression(args, start, i, function, errors) && ok;
        start = i + 1;
    }
    // A maxArguments of 0 means there is no upper bound. A count outside the bounds returns false
    // without a report of its own; at the top level, validateParsedValue then adds the generic
    // error.
    if (count < arity.minArguments || (arity.maxArguments > 0 && count > arity.maxArguments))
        return false;
    return ok;
}

bool KELCSSPropertyCalcValueDefinition::isNotEmpty(const Values& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc,
    KELSyntaxCheckErrors* errors, bool number) const
{
    if (start < end)
        return true;
    // The title and message say number or length according to the flag.
    report(errors, QStringLiteral("Expected %1 Expression").arg(number ? QStringLiteral("Number") : QStringLiteral("Length")),
        QStringLiteral("No value was found where a %1 value was expected").arg(number ? QStringLiteral("number") : QStringLiteral("length")),
        fallbackRange(v, start, end, calc));
    return false;
}

bool KELCSSPropertyCalcValueDefinition::isLengthExpression(const Values& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc, KELSyntaxCheckErrors* errors) const
{
    return isLengthAdditiveExpression(v, start, end, calc, errors);
}

bool KELCSSPropertyCalcValueDefinition::isLengthAdditiveExpression(const Values& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc, KELSyntaxCheckErrors* errors) const
{
    return isAdditive(v, start, end, calc, errors, false);
}

bool KELCSSPropertyCalcValueDefinition::isNumberAdditiveExpression(const Values& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc, KELSyntaxCheckErrors* errors) const
{
    return isAdditive(v, start, end, calc, errors, true);
}

bool KELCSSPropertyCalcValueDefinition::findRightmostOperator(const Values& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc,
    KELSyntaxCheckErrors* errors, const std::function<bool(const KELParsedCSSValue*)>& isOperator, qsizetype* split) const
{
    qsizetype depth = 0;
    *split = -1;
    // The scan runs right to left, so a ")" opens a nested group and a "(" closes it; a "(" with
    // nothing open has no partner and fails. The first operator met at depth 0 is the rightmost
    // one, which makes the operators left-associative: in a - b - c the split falls before c.
    for (qsizetype i = end - 1; i >= start; --i) {
        const KELParsedCSSValue* t = v.at(i);
        if (isDelimiter(t, u')')) {
            ++depth;
        } else if (isDelimiter(t, u'(')) {
            if (depth == 0) {
                report(errors, QStringLiteral("Unmatched Parentheses"), QStringLiteral("There are unmatched parentheses in the expression."),
                    fallbackRange(v, start, end, calc));
                return false;
            }
            --depth;
        } else if (depth == 0 && isOperator(t)) {
            *split = i;
            return true;
        }
    }
    // No operator lies outside parentheses, so split stays -1 and the range is one operand.
    return true;
}

bool KELCSSPropertyCalcValueDefinition::isAdditive(const Values& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc,
    KELSyntaxCheckErrors* errors, bool number) const
{
    // The rightmost "+" or "-" outside parentheses splits the range: the part after it is
    // a product, the part before it again a sum (checked in a loop, not by recursion).
    while (true) {
        // Each pass also catches an operator with nothing to its left: with "+ 1px", the split is
        // at 0 and the next pass finds [0,0) empty.
        if (!isNotEmpty(v, start, end, calc, errors, number))
            return false;
        qsizetype split = -1;
        if (!findRightmostOperator(v, start, end, calc, errors,
                [](const KELParsedCSSValue* t) { return isDelimiter(t, u'+') || isDelimiter(t, u'-'); }, &split))
            return false;
        // Example: [1px + 2px * 3] splits at index 1. [2px * 3] must be a product; the range then
        // shrinks to [1px], which has no operator and is checked as a product on its own.
        if (split < 0)
            return number ? isNumberMultiplicativeExpression(v, start, end, calc, errors) : isLengthMultiplicativeExpression(v, start, end, calc, errors);
        const bool right = number ? isNumberMultiplicativeExpression(v, split + 1, end, calc, errors)
                                  : isLengthMultiplicativeExpression(v, split + 1, end, calc, errors);
        if (!right)
            return false;
        // Carry on with everything left of the operator, keeping the same context.
        end = split;
    }
}

bool KELCSSPropertyCalcValueDefinition::isLengthMultiplicativeExpression(const Values& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc, KELSyntaxCheckErrors* errors) const
{
    return isMultiplicative(v, start, end, calc, errors, false);
}

bool KELCSSPropertyCalcValueDefinition::isNumberMultiplicativeExpression(const Values& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc, KELSyntaxCheckErrors* errors) const
{
    return isMultiplicative(v, start, end, calc, errors, true);
}

bool KELCSSPropertyCalcValueDefinition::isMultiplicative(const Values& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc,
    KELSyntaxCheckErrors* errors, bool number) const
{
    // The rightmost "*", "/" or "mod" outside parentheses splits the range; what stands
    // after it decides whether the part before it must be a length or a number product.
    while (true) {
        if (!isNotEmpty(v, start, end, calc, errors, number))
            return false;
        qsizetype split = -1;
        if (!findRightmostOperator(v, start, end, calc, errors,
                [](const KELParsedCSSValue* t) { return isDelimiter(t, u'*') || isDelimiter(t, u'/') || isMod(t); }, &split))
            return false;
        if (split < 0)
            return number ? isNumberTerm(v, start, end, calc, errors) : isLengthTerm(v, start, end, calc, errors);
        const KELParsedCSSValue* op = v.at(split);
        const qsizetype after = split + 1;
        // number says what the current range must give. Once the right operand is read, it is
        // reset to what the part left of the operator must give.
        if (!number) {
            if (isDelimiter(op, u'*')) {
                // Both readings are probed silently. "2px * 3" has a number on the right, so the
                // left must be a length; "3 * 2px" has a length on the right, so the left must be
                // a number.
                if (isNumberTerm(v, after, end, calc, nullptr)) {
                    number = false;
                } else if (isLengthTerm(v, after, end, calc, nullptr)) {
                    number = true;
                } else {
                    report(errors, QStringLiteral("Invalid Operand"), QStringLiteral("Expected a length or a number as the second operand of multiplication."),
                        fallbackRange(v, after, end, calc));
                    return false;
                }
            } else {
                // In a length context, / and mod need a number on the right and leave the left a
                // length, as in 10px / 2.
                if (!isNumberTerm(v, after, end, calc, errors))
                    return false;
                number = false;
            }
        } else if (isDelimiter(op, u'*')) {
            // In a number context, a product needs numbers on both sides.
            if (!isNumberTerm(v, after, end, calc, errors))
                return false;
            number = true;
        } else if (isDelimiter(op, u'/')) {
            // Dividing by a number keeps the left a number. Dividing by a length makes the left a
            // length, so 10px / 2px gives a number.
            if (isNumberTerm(v, after, end, calc, nullptr)) {
                number = true;
            } else {
                if (!isLengthTerm(v, after, end, calc, errors))
                    return false;
                number = false;
            }
        } else {
            // mod takes a number on the right with a number before it, or a length on the right
            // with a length before it.
            if (isNumberTerm(v, after, end, calc, errors)) {
                number = true;
            } else {
                if (!isLengthTerm(v, after, end, calc, errors))
                    return false;
                number = false;
            }
        }
        // The part left of the operator is checked next, under the context chosen above.
        end = split;
    }
}

namespace {
// Parentheses nest through recursion; beyond this depth the expression is not followed.
constexpr int MaxCalcNesting = 64;
// Counts the current nesting depth per thread. Each guard raises it for the lifetime of one nested
// check and lowers it again on every return path.
thread_local int calcNesting = 0;
struct NestingGuard {
    NestingGuard() { ++calcNesting; }
    ~NestingGuard() { --calcNesting; }
};
} // namespace

bool KELCSSPropertyCalcValueDefinition::isLengthTerm(const Values& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc, KELSyntaxCheckErrors* errors) const
{
    if (!isNotEmpty(v, start, end, calc, errors, false))
        return false;
    // By the time a term is reached, the sum and product rules have already split off every
    // operator outside parentheses. Outer parentheses are stripped and their content is checked
    // again as a full length sum.
    if (end - start >= 2 && isDelimiter(v.at(start), u'(') && isDelimiter(v.at(end - 1), u')')) {
        NestingGuard guard;
        // Beyond MaxCalcNesting levels, the check stops with the generic error instead of
        // recursing further.
        if (calcNesting > MaxCalcNesting) {
            report(errors, QStringLiteral("Invalid Calc Expression"), QStringLiteral("The calc expression is not valid."), fallbackRange(v, start, end, calc));
            return false;
        }
        return isLengthExpression(v, start + 1, end - 1, calc, errors);
    }
    return isAtomicLength(v, start, end, calc, errors);
}

bool KELCSSPropertyCalcValueDefinition::isNumberTerm(const Values& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc, KELSyntaxCheckErrors* errors) const
{
    if (!isNotEmpty(v, start, end, calc, errors, true))
        return false;
    // The content of parentheses in a number term is checked as a number sum.
    if (end - start >= 2 && isDelimiter(v.at(start), u'(') && isDelimiter(v.at(end - 1), u')')) {
        NestingGuard guard;
        if (calcNesting > MaxCalcNesting) {
            report(errors, QStringLiteral("Invalid Calc Expression"), QStringLiteral("The calc expression is not valid."), fallbackRange(v, start, end, calc));
            return false;
        }
        return isNumberAdditiveExpression(v, start + 1, end - 1, calc, errors);
    }
    return isNumber(v, start, end, calc, errors);
}

bool KELCSSPropertyCalcValueDefinition::isAtomicLength(const Values& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc, KELSyntaxCheckErrors* errors) const
{
    if (!isNotEmpty(v, start, end, calc, errors, false))
        return false;
    // Only a single value can be atomic. A run of values with no operator between them falls
    // through to the error below.
    if (end - start == 1) {
        const KELParsedCSSValue* t = v.at(start);
        // A nested math function stands for a length of its own.
        if (t->type() == KELParsedCSSValue::Function && KELCSSSpec::sharedInstance().isMathFunction(t->name())) {
            NestingGuard guard;
            // Too deep a nesting returns false without a report of its own.
            if (calcNesting > MaxCalcNesting)
                return false;
            return checkArguments(t, errors);
        }
        // The value is tried first as an absolute length, then as a percentage. Whatever the first
        // accepted reading reported is passed on; the errors of a rejected reading are dropped in
        // favour of the single generic report below.
        KELCSSPropertyAbsoluteLengthValueDefinition length;
        KELSyntaxCheckErrors list;
        length.validateParsedValue(t, nullptr, list);
        if (validErrorsArray(list)) {
            if (errors)
                errors->append(list);
            return true;
        }
        KELCSSPropertyPercentageValueDefinition percentage;
        list.clear();
        percentage.validateParsedValue(t, nullptr, list);
        if (validErrorsArray(list)) {
            if (errors)
                errors->append(list);
            return true;
        }
    }
    report(errors, QStringLiteral("Invalid Length Value"), QStringLiteral("A length or percentage value was expected."), fallbackRange(v, start, end, calc));
    return false;
}

bool KELCSSPropertyCalcValueDefinition::isNumber(const Values& v, qsizetype start, qsizetype end, const KELParsedCSSValue* calc, KELSyntaxCheckErrors* errors) const
{
    if (!isNotEmpty(v, start, end, calc, errors, true))
        return false;
    if (end - start == 1) {
        const KELParsedCSSValue* t = v.at(start);
        // A nested math function that gives a number (sign(), sin(), min(1, 2) ...).
        if (t->type() == KELParsedCSSValue::Function && KELCSSSpec::sharedInstance().isMathFunction(t->name())) {
            NestingGuard guard;
            if (calcNesting > MaxCalcNesting)
                return false;
            // A nested function here is checked with the number flag set, so a Number result is
            // accepted as well as a same-type one.
            return checkArguments(t, errors, true);
        }
        KELCSSPropertyNumberValueDefinition number;
        KELSyntaxCheckErrors list;
        // The number definition's errors are passed on whether or not they are accepted, so a
        // failed number names its own problem instead of getting a generic one.
        number.validateParsedValue(t, nullptr, list);
        if (errors)
            errors->append(list);
        return validErrorsArray(list);
    }
    // A range of several values with no operator between them cannot be a number.
    report(errors, QStringLiteral("Invalid Number Value"), QStringLiteral("A number value was expected."), fallbackRange(v, start, end, calc));
    return false;
}
