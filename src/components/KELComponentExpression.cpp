/*
 * Splits a text into literal pieces and "${…}" pieces, each parsed once by the shared expression
 * evaluator, and evaluates them later against a resolver or any key-value data source. A text that
 * is one expression and nothing else evaluates to that expression's value with its own type; any
 * other mix is joined into a string. Unclosed or unparsable pieces are noted as component problems
 * and handled so the rest of the text still works.
 */
#include "components/KELComponentExpression.h"

#include "components/KELComponentProblems.h"
#include "components/KELExpressionEvaluator.h"
#include "kit/Log.h"
#include "support/KELXMLNode.h"

KELComponentExpression::KELComponentExpression(const std::optional<QString>& text)
{
    // No text leaves the parts empty, and evaluation then gives a null QVariant.
    if (!text)
        return;
    m_expressionString = *text;
    const QString& s = m_expressionString;
    // A part runs from "${" to the first "}" after it; a text has no way to put a
    // "}" inside a part.
    qsizetype position = 0;
    // Example "a${x}b${y": "a" and the expression x are taken, position moves to 5, no "}" follows
    // the next "${", so the loop stops and "b${y" is kept as literal text.
    while (position < s.size()) {
        const qsizetype open = s.indexOf(QStringLiteral("${"), position);
        const qsizetype close = open < 0 ? -1 : s.indexOf(QLatin1Char('}'), open + 2);
        if (close < 0) {
            // The rest is copied as it stands; the author hears why it was not replaced.
            if (open >= 0)
                KELNoteComponentProblem(QStringLiteral("Expression is not closed with \"}\": %1").arg(s.mid(open)));
            break;
        }
        if (open > position)
            m_parts.emplace_back(s.mid(position, open - position));
        const QString inside = s.mid(open + 2, close - open - 2);
        // An empty "${}" gives no part at all: "a${}b" evaluates to "ab".
        if (!inside.isEmpty()) {
            // An expression that fails to parse is left out, with its problem noted; the literal
            // text around it is kept.
            if (std::shared_ptr<KELExpression> expression = KELExpressionEvaluator::sharedInstance().parse(inside))
                m_parts.emplace_back(std::move(expression));
            else
                KELNoteComponentProblem(QStringLiteral("Expression could not be parsed: %1").arg(inside));
        }
        position = close + 1;
    }
    if (position < s.size())
        m_parts.emplace_back(s.mid(position));
}

// Null only when the attribute is absent; an empty attribute gives an expression with no parts.
std::unique_ptr<KELComponentExpression> KELComponentExpression::fromAttribute(const KELXMLNode& node, const QString& name)
{
    const std::optional<QString> text = node.valueForAttribute(name);
    if (!text)
        return nullptr;
    return std::make_unique<KELComponentExpression>(text);
}

QVariant KELComponentExpression::evaluateWithResolver(KELComponentResolver& resolver) const
{
    KELComponentExpressionDataSource dataSource(resolver);
    return evaluateWithDataSource(dataSource);
}

QVariant KELComponentExpression::evaluateWithDataSource(kit::KeyValueObject& dataSource) const
{
    if (m_parts.empty())
        return QVariant();
    // "${count}" alone returns count's value as it is (a number, a colour); "${count} items" goes
    // through the join below and becomes a string.
    if (m_parts.size() == 1) {
        if (const auto* expression = std::get_if<std::shared_ptr<KELExpression>>(&m_parts.front()))
            return (*expression)->evaluateWithDataSource(dataSource);
    }
    QString joined;
    for (const Part& part : m_parts) {
        if (const auto* text = std::get_if<QString>(&part))
            joined += *text;
        else
            joined += KELExpression::stringValue(std::get<std::shared_ptr<KELExpression>>(part)->evaluateWithDataSource(dataSource));
        // Checked after each piece; a join that grows past the limit gives a null QVariant, never
        // a cut-off string.
        if (joined.size() > KELExpression::MaximumStringLength)
            return QVariant();
    }
    return joined;
}
