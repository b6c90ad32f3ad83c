/*
 * Gives a colouring group its name, colour and stored setting. color() takes a fixed colour when
 * one is set; for the group named "Text" it takes the preferences' text colour; otherwise it reads
 * the user defaults once and caches the result. setColor() writes under the same key that color()
 * reads.
 */
#include "syntax/ColoringGroup.h"

#include "kit/UserDefaults.h"
#include "support/PreferenceController2.h"
#include "syntax/SyntaxColoringRule.h"
#include "syntax/SyntaxType.h"

namespace {
const QString TextGroupName = QStringLiteral("Text");
} // namespace

ColoringGroup::ColoringGroup(const SyntaxColoringRule* rule, SyntaxType* type)
    : m_name(rule ? rule->name() : QString())
    , m_type(type)
    , m_primaryRule(rule)
{
    if (rule)
        m_rules.insert(rule);
}

QColor ColoringGroup::defaultColor() const { return m_primaryRule ? m_primaryRule->defaultColor() : QColor(Qt::black); }

QString ColoringGroup::userDefaultsKey() const
{
    if (m_name == TextGroupName)
        return QStringLiteral("Text Color");
    const SyntaxType* root = m_type ? m_type->ancestorType() : nullptr;
    // For example, a group "Comment" whose type's ancestor is named "HTML" gives "Color for
    // HTML:Comment"; with no type, the part before the colon is empty.
    return QStringLiteral("Color for %1:%2").arg(root ? root->typeName() : QString(), m_name);
}

QColor ColoringGroup::color() const
{
    if (m_fixedColor)
        return *m_fixedColor;
    if (m_name == TextGroupName)
        return textColor();
    if (m_color)
        return *m_color;
    // A stored value that is not a colour counts as absent.
    QColor stored;
    const QVariant v = kit::UserDefaults::standard().value(userDefaultsKey());
    // Only a string is parsed, so any other stored type leaves stored invalid and the rule's
    // default is used.
    if (v.typeId() == QMetaType::QString)
        stored = kit::UserDefaults::colorFromString(v.toString());
    // Cached: later calls return m_color without reading the defaults, and setColor() updates it.
    m_color = stored.isValid() ? stored : defaultColor();
    return *m_color;
}

void ColoringGroup::setColor(const QColor& color)
{
    if (m_name == TextGroupName) {
        // The editor's text colour: stored where the preferences keep it.
        PreferenceController2::setColor(color, userDefaultsKey());
        // The Text group keeps no cache, so color() asks the preferences each time.
        return;
    }
    m_color = color;
    kit::UserDefaults::standard().setColor(userDefaultsKey(), color);
}

int ColoringGroup::compare(const ColoringGroup& other) const
{
    const int c = m_name.compare(other.m_name, Qt::CaseInsensitive);
    // Folds the result to -1, 0 or 1; names that differ only in case compare equal.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QColor ColoringGroup::textColor()
{
    const QColor c = PreferenceController2::colorForKey(QStringLiteral("Text Color"));
    return c.isValid() ? c : QColor(Qt::black);
}
