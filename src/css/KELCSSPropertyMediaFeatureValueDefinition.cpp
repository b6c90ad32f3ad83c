/*
 * Builds, for one feature name, the grammar '(' [ name | name-or-prefixed ':' value ] ')' and
 * delegates validation to it. acceptsName answers the same naming question by hand, for callers
 * that look features up by name.
 */
#include "css/KELCSSPropertyMediaFeatureValueDefinition.h"

#include "css/KELCSSPropertyComplexValueDefinition.h"
#include "css/KELCSSPropertyDelimiterValueDefinition.h"
#include "css/KELCSSPropertyDisjunctiveValueDefinition.h"
#include "css/KELCSSPropertyIdSetValueDefinition.h"
#include "css/KELCSSPropertySequenceValueDefinition.h"
#include "css/KELCSSPropertyValueDefinition.h"
#include "css/KELParsedCSSObject.h"
#include "kit/Log.h"
#include "kit/Resources.h"
#include "css/KELParsedCSSValue.h"

KELCSSPropertyMediaFeatureValueDefinition::KELCSSPropertyMediaFeatureValueDefinition(const QString& name, bool allowsMinMax,
    const KELCSSPropertyValueDefinition* value)
    : KELCSSPropertyComplexValueDefinition(QList<const KELCSSPropertyValueDefinition*>()), m_featureName(name), m_allowsMinMax(allowsMinMax)
    , m_value(value)
{
    // Only the name-and-value branch takes the min- and max- forms: for width with allowsMinMax,
    // (min-width: 10px) reads but a bare (min-width) does not.
    QStringList names { name };
    if (allowsMinMax)
        names << QStringLiteral("min-%1").arg(name) << QStringLiteral("max-%1").arg(name);
    auto* bare = own<KELCSSPropertyIdSetValueDefinition>(QStringList { name });
    auto* prefixed = own<KELCSSPropertyIdSetValueDefinition>(names);
    auto* colon = own<KELCSSPropertyDelimiterValueDefinition>(QChar(u':'));
    auto* withValue = own<KELCSSPropertySequenceValueDefinition>(QList<const KELCSSPropertyValueDefinition*> { prefixed, colon, value });
    auto* either = own<KELCSSPropertyDisjunctiveValueDefinition>(QList<const KELCSSPropertyValueDefinition*> { bare, withValue });
    auto* open = own<KELCSSPropertyDelimiterValueDefinition>(QChar(u'('));
    auto* close = own<KELCSSPropertyDelimiterValueDefinition>(QChar(u')'));
    m_grammar = own<KELCSSPropertySequenceValueDefinition>(QList<const KELCSSPropertyValueDefinition*> { open, either, close });
}

void KELCSSPropertyMediaFeatureValueDefinition::validateParsedValues(const KELParsedCSSValues& values,
    const KELParsedCSSObject* declaration, qsizetype& index, KELSyntaxCheckErrors& errors) const
{
    m_grammar->validateParsedValues(values, declaration, index, errors);
}

bool KELCSSPropertyMediaFeatureValueDefinition::acceptsName(const QString& name) const
{
    // The given name is lowercased and compared with the stored name as it is. MAX-Width becomes
    // max-width, whose part after the four-character prefix is width, so it matches a min-/max-
    // feature named width.
    const QString lower = name.toLower();
    if (lower == m_featureName)
        return true;
    return m_allowsMinMax && (lower.startsWith(QLatin1String("min-")) || lower.startsWith(QLatin1String("max-"))) && lower.mid(4) == m_featureName;
}
