/*
 * Reads components in order, optionally separated by one delimiter character, and components from
 * the optional index on may be missing. A missing optional component ends the sequence
 * successfully and gives back its delimiter; a missing required one fails it. The two description
 * methods list the components with their optional marks.
 */
#include "css/KELCSSPropertySequenceValueDefinition.h"

#include "css/KELCSSPropertyDelimiterValueDefinition.h"
#include "css/KELParsedCSSObject.h"
#include "kit/Log.h"
#include "kit/Resources.h"
#include "css/KELCSSPropertyValueDefinition.h"
#include "css/KELParsedCSSValue.h"

void KELCSSPropertySequenceValueDefinition::validateParsedValues(const KELParsedCSSValues& values,
    const KELParsedCSSObject* declaration, qsizetype& index, KELSyntaxCheckErrors& errors) const
{
    const qsizetype start = index;
    // Built on each call from the stored character; with no character set, components follow each
    // other directly.
    std::unique_ptr<KELCSSPropertyDelimiterValueDefinition> delimiterDef;
    if (!m_delimiter.isNull())
        delimiterDef = std::make_unique<KELCSSPropertyDelimiterValueDefinition>(m_delimiter);
    bool consumedSinceDelimiter = false;
    bool emptyMatchSeen = false;
    for (qsizetype p = 0; p < m_components.size(); ++p) {
        // A delimiter belongs to the component it introduces: an optional component that
        // is not there leaves its delimiter to whatever follows ("16 /" is no ratio).
        const qsizetype beforeDelimiter = index;
        const qsizetype errorsBeforeDelimiter = errors.size();
        // A delimiter is read only after a component that took values, so none is expected before
        // the first component or after one that matched nothing.
        if (delimiterDef && consumedSinceDelimiter) {
            qsizetype after = index;
            KELSyntaxCheckErrors list = delimiterDef->validateParsedValues(values, declaration, after);
            // A missing delimiter before a required component is a failure carrying the
            // delimiter's errors. Before an optional one, the sequence simply ends with the index
            // after the last component.
            if (!validErrorsArray(list)) {
                if (p < m_optionalIndex)
                    errors.append(list);
                return;
            }
            index = after;
            errors.append(list);
            consumedSinceDelimiter = false;
        }
        qsizetype after = index;
        KELSyntaxCheckErrors list = m_components.at(p)->validateParsedValues(values, declaration, after);
        if (validErrorsArray(list)) {
            if (after == index)
                emptyMatchSeen = true;
            else
                consumedSinceDelimiter = true;
            index = after;
            errors.append(list);
            continue;
        }
        // A failing optional component ends the sequence, and the index and error list go back to
        // before its delimiter. Example: delimiter ',', optional index 2, values x , y , 5, and
        // the third component rejects 5. Reading ends after y, and the second , is left for the
        // caller.
        if (p >= m_optionalIndex) {
            index = beforeDelimiter;
            errors.erase(errors.begin() + errorsBeforeDelimiter, errors.end());
            return;
        }
        // When an earlier component matched nothing, the failing component's errors are replaced
        // by one invalid-value error placed where the sequence started.
        if (!emptyMatchSeen)
            errors.append(list);
        else
            errors.append(invalidValueError(declaration, rangeAtIndex(values, start, declaration)));
        return;
    }
}

QString KELCSSPropertySequenceValueDefinition::genericErrorDescription() const
{
    QString text = QStringLiteral("Expected the following in order%1:\n")
                       .arg(m_delimiter.isNull() ? QString() : QStringLiteral(", delimited by '%1'").arg(m_delimiter));
    // Components are lettered A, B, C and so on, starting over at A after Z.
    for (qsizetype i = 0; i < m_components.size(); ++i)
        text += QStringLiteral("%1. %2%3\n").arg(QChar(u'A' + int(i % 26)), m_components.at(i)->displayDescription(),
            i >= m_optionalIndex ? QStringLiteral(" (Optional)") : QString());
    return text;
}

QString KELCSSPropertySequenceValueDefinition::shortGenericErrorDescription() const
{
    QString text = QStringLiteral("[");
    // An optional index at or past the count makes the last component the last required one. For
    // example, components a and b, none optional and no delimiter, give [a b].
    const qsizetype lastRequired = std::min(m_optionalIndex, m_components.size()) - 1;
    for (qsizetype i = 0; i < m_components.size(); ++i) {
        text += m_components.at(i)->displayExpectedValuesDescription();
        if (i >= m_optionalIndex)
            text += m_delimiter.isNull() ? QStringLiteral("? ") : QStringLiteral("'%1'? ").arg(m_delimiter);
        else if (i != lastRequired)
            text += m_delimiter.isNull() ? QStringLiteral(" ") : QStringLiteral("'%1' ").arg(m_delimiter);
    }
    return text + QStringLiteral("]");
}
