#include "kit/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace kit {

namespace {
AccessibilityObserver& observer()
{
    static AccessibilityObserver o;
    return o;
}
// What a reader is told of a status change: a notification of the window, named by
// the status, that shows each time the status is announced. It stands outside the
// window's children, as a passing message does, and under the application: a reader
// says the message alone, not the name and text of a dialog around it once more (a
// dialog's opening words are said as it comes). Each window has its own, on the
// window's screen window, so that a reader never places one window's message in
// another.
class StatusAnnouncement : public QAccessibleInterface {
public:
    explicit StatusAnnouncement(QWidget* window) : m_window(window) {}
    bool isValid() const override { return m_window; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_window ? m_window->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_text : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return m_window ? m_window->frameGeometry() : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return QAccessible::State(); }

    QPointer<QWidget> m_window;
    QString m_text;
};

// Keeps a window's announcement while the window lives.
class StatusAnnouncementHolder : public QObject {
public:
    explicit StatusAnnouncementHolder(QWidget* window)
        : QObject(window), m_id(QAccessible::registerAccessibleInterface(new StatusAnnouncement(window)))
    {
        setObjectName(QStringLiteral("kit_statusAnnouncement"));
    }
    ~StatusAnnouncementHolder() override { QAccessible::deleteAccessibleInterface(m_id); }
    StatusAnnouncement* announcement() const { return static_cast<StatusAnnouncement*>(QAccessible::accessibleInterface(m_id)); }

private:
    QAccessible::Id m_id;
};

// A window of ours as a reader meets it: while it is not on screen nothing in it is
// within reach (a window kept ready unseen, as the live preview's, would otherwise offer
// a reader its page, which tells itself focused).
class OwnWindowAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    bool onScreen() const { return widget()->isVisible() && !widget()->testAttribute(Qt::WA_DontShowOnScreen); }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = s.invisible || !onScreen();
        return s;
    }
    int childCount() const override { return onScreen() ? QAccessibleWidget::childCount() : 0; }
    QAccessibleInterface* child(int index) const override { return onScreen() ? QAccessibleWidget::child(index) : nullptr; }
    int indexOfChild(const QAccessibleInterface* child) const override { return onScreen() ? QAccessibleWidget::indexOfChild(child) : -1; }
};

QAccessibleInterface* windowFactory(const QString& className, QObject* object)
{
    // Only a plain widget: every class below it that Qt or we describe comes first.
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->isWindow() || (widget->windowFlags() & Qt::FramelessWindowHint))
        return nullptr;
    switch (widget->windowType()) {
    case Qt::Window:
        return new OwnWindowAccessible(widget, QAccessible::Window);
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return new OwnWindowAccessible(widget, QAccessible::Dialog);
    default:
        return nullptr;
    }
}

// The widget the caption stands before in its layout: the next cell of its row of a
// grid, the next item of a row of boxes, the field of its row of a form.
QWidget* captionedWidget(QLabel* caption)
{
    const auto widgetOf = [](QLayoutItem* item) -> QWidget* {
        if (!item)
            return nullptr;
        if (item->widget())
            return item->widget();
        for (QLayout* layout = item->layout(); layout;) {
            QLayoutItem* first = layout->count() > 0 ? layout->itemAt(0) : nullptr;
            if (!first)
                return nullptr;
            if (first->widget())
                return first->widget();
            layout = first->layout();
        }
        return nullptr;
    };
    std::function<QWidget*(QLayout*)> search = [&](QLayout* layout) -> QWidget* {
        if (!layout)
            return nullptr;
        const int at = layout->indexOf(caption);
        if (at >= 0) {
            if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
                int row = 0, column = 0, rows = 0, columns = 0;
                grid->getItemPosition(at, &row, &column, &rows, &columns);
                return widgetOf(grid->itemAtPosition(row, column + columns));
            }
            if (auto* form = qobject_cast<QFormLayout*>(layout)) {
                int row = 0;
                QFormLayout::ItemRole role = QFormLayout::LabelRole;
                form->getItemPosition(at, &row, &role);
                return role == QFormLayout::LabelRole ? widgetOf(form->itemAt(row, QFormLayout::FieldRole)) : nullptr;
            }
            // In a row the widget after it; in a column the control below it.
            auto* box = qobject_cast<QBoxLayout*>(layout);
            const bool row = box && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft);
            for (int next = at + 1; box && next < box->count(); ++next)
                if (QWidget* w = widgetOf(box->itemAt(next)))
                    return row || !qobject_cast<QLabel*>(w) ? w : nullptr;
            return nullptr;
        }
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* found = search(layout->itemAt(i)->layout()))
                return found;
        return nullptr;
    };
    return caption->parentWidget() ? search(caption->parentWidget()->layout()) : nullptr;
}

class CaptionLabeller : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* caption = qobject_cast<QLabel*>(watched);
            if (caption && !caption->buddy() && caption->text().trimmed().endsWith(QLatin1Char(':')))
                if (QWidget* captioned = captionedWidget(caption); captioned && captioned != caption)
                    caption->setBuddy(captioned);
            // A reader reads a window's widgets in the order they were made: a caption
            // made after what it labels comes first.
            QWidget* labelled = caption ? caption->buddy() : nullptr;
            QWidget* parent = caption ? caption->parentWidget() : nullptr;
            if (labelled && parent && labelled->parentWidget() == parent
                && parent->children().indexOf(caption) > parent->children().indexOf(labelled))
                caption->stackUnder(labelled);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void labelControlsByTheirCaptions()
{
    static QPointer<CaptionLabeller> labeller;
    if (labeller || !qApp)
        return;
    labeller = new CaptionLabeller(qApp);
    qApp->installEventFilter(labeller);
}

void installWindowAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(windowFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void announceStatus(QWidget* window, const QString& text)
{
    if (text.isEmpty() || !window || !isAccessibilityListening())
        return;
    QWidget* top = window->window();
    auto* holder = static_cast<StatusAnnouncementHolder*>(top->findChild<QObject*>(QStringLiteral("kit_statusAnnouncement"), Qt::FindDirectChildrenOnly));
    if (!holder)
        holder = new StatusAnnouncementHolder(top);
    StatusAnnouncement* announcement = holder->announcement();
    if (!announcement)
        return;
    announcement->m_text = text;
    QAccessibleEvent shown(announcement, QAccessible::ObjectShow);
    sendAccessibilityEvent(shown);
}

void followFocusIntoContents(QWidget* view)
{
    if (!view || !qApp)
        return;
    QPointer<QWidget> guard(view);
    QObject::connect(qApp, &QApplication::focusChanged, view, [guard](QWidget*, QWidget* now) {
        if (!guard || !now || !(now == guard || guard->isAncestorOf(now)) || !isAccessibilityListening())
            return;
        // After the widget's own focus event, which names only the holder.
        QPointer<QWidget> focused(now);
        QTimer::singleShot(0, guard, [focused] {
            if (!focused || !focused->hasFocus())
                return;
            // Down the contents' focus to the object that holds it; a page without
            // one is itself what has the keyboard.
            QAccessibleInterface* widget = QAccessible::queryAccessibleInterface(focused);
            QAccessibleInterface* at = widget;
            for (int depth = 0; at && depth < 64; ++depth) {
                QAccessibleInterface* inner = at->focusChild();
                if (inner == at)
                    inner = nullptr;
                if (!inner && at->object() && at->childCount() == 1 && at->child(0) && !at->child(0)->object())
                    inner = at->child(0);
                if (!inner)
                    break;
                at = inner;
            }
            if (!at || at == widget)
                return;
            QAccessibleEvent focus(at, QAccessible::Focus);
            sendAccessibilityEvent(focus);
        });
    });
}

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

AccessibilityQuietScope::AccessibilityQuietScope()
    : m_before(QAccessible::installUpdateHandler([](QAccessibleEvent*) { }))
{
}

AccessibilityQuietScope::~AccessibilityQuietScope()
{
    QAccessible::installUpdateHandler(m_before);
}

void setAccessibilityObserverForTesting(AccessibilityObserver o)
{
    observer() = std::move(o);
}

} // namespace kit
