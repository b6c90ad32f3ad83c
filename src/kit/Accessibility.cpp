#include "kit/Accessibility.h"

#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>

namespace kit {

namespace {
AccessibilityObserver& observer()
{
    static AccessibilityObserver o;
    return o;
}
} // namespace

bool isAccessibilityListening()
{
    return QAccessible::isActive() || bool(observer());
}

void sendAccessibilityEvent(QAccessibleEvent& event)
{
    if (observer())
        observer()(&event);
    QAccessible::updateAccessibility(&event);
}

void enableNamedClearButton(QLineEdit* field)
{
    field->setClearButtonEnabled(true);
    // The button shows the action Qt adds for it.
    for (QAction* action : field->findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
        if (action->objectName() == QLatin1String("_q_qlineeditclearaction")) {
            action->setText(QCoreApplication::translate("kit::LineEdit", "Clear"));
            action->setToolTip(action->text());
        }
    }
}

void setAccessibilityObserverForTesting(AccessibilityObserver o)
{
    observer() = std::move(o);
}

} // namespace kit
