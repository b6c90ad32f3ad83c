#include "kit/KeyboardPanes.h"

#include "kit/Accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>

namespace kit {

namespace {

bool canTakeKeyboard(const QWidget* pane)
{
    return pane && pane->isVisible() && pane->isEnabled() && pane->width() > 0 && pane->height() > 0;
}

class InputFollower : public QObject {
public:
    using QObject::QObject;
    bool keyboard = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            keyboard = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            keyboard = false;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

InputFollower*& follower()
{
    static InputFollower* f = nullptr;
    return f;
}

// Hides the current item while its list is without the keyboard.
class CurrentItemKeeper : public QObject {
public:
    explicit CurrentItemKeeper(QAbstractItemView* view) : QObject(view), m_view(view) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_view || !m_view->selectionModel())
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::FocusIn) {
            if (m_kept.isValid() && !m_view->currentIndex().isValid())
                m_view->selectionModel()->setCurrentIndex(m_kept, QItemSelectionModel::NoUpdate);
            m_kept = QPersistentModelIndex();
            // A reader hears the item the list stands on, once the list's own focus is
            // told (the list tells only of later moves).
            if (isAccessibilityListening()) {
                QPointer<QAbstractItemView> view(m_view);
                QTimer::singleShot(0, m_view, [view] {
                    if (!view || !view->hasFocus() || !view->currentIndex().isValid())
                        return;
                    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
                    if (QAccessibleInterface* item = list ? list->focusChild() : nullptr; item && item != list) {
                        QAccessibleEvent focus(item, QAccessible::Focus);
                        sendAccessibilityEvent(focus);
                    }
                });
            }
        } else if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            QWidget* next = QApplication::focusWidget();
            // A menu of the list, or its own editor, leaves it the list's.
            if (reason != Qt::PopupFocusReason && !(next && m_view->isAncestorOf(next)) && m_view->currentIndex().isValid()) {
                m_kept = m_view->currentIndex();
                m_view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractItemView* m_view;
    QPersistentModelIndex m_kept;
};

// Return for the buttons of a window that is no dialog.
class ReturnPresser : public QObject {
public:
    ReturnPresser(QWidget* window, QPushButton* defaultButton) : QObject(window), m_window(window), m_default(defaultButton) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)))
            return QObject::eventFilter(watched, event);
        // The key reached the window: the widget with the keyboard left it alone.
        QWidget* focus = QApplication::focusWidget();
        if (auto* button = qobject_cast<QPushButton*>(focus); button && m_window->isAncestorOf(button)) {
            if (button->isEnabled())
                button->click();
            return true;
        }
        if (qobject_cast<QAbstractItemView*>(focus))
            return QObject::eventFilter(watched, event);
        if (m_default && m_default->isEnabled() && m_default->isVisible()) {
            m_default->click();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_window;
    QPointer<QPushButton> m_default;
};

} // namespace

QWidget* focusNextPane(const QList<QWidget*>& panes, bool backwards)
{
    const qsizetype n = panes.size();
    if (n == 0)
        return nullptr;
    QWidget* focus = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < n && at < 0; ++i) {
        if (panes[i] && focus && (panes[i] == focus || panes[i]->isAncestorOf(focus)))
            at = i;
    }
    for (qsizetype step = 1; step <= n; ++step) {
        qsizetype i = at < 0 ? (backwards ? n - step : step - 1) : (backwards ? at - step : at + step);
        i = ((i % n) + n) % n;
        QWidget* pane = panes[i];
        if (i == at || !canTakeKeyboard(pane))
            continue;
        pane->setFocus(Qt::OtherFocusReason);
        return pane;
    }
    return nullptr;
}

bool lastInputWasKeyboard()
{
    return follower() && follower()->keyboard;
}

void followInputDevice()
{
    if (follower() || !qApp)
        return;
    follower() = new InputFollower(qApp);
    qApp->installEventFilter(follower());
}

void pressButtonsWithReturn(QWidget* window, QPushButton* defaultButton)
{
    if (!window)
        return;
    if (defaultButton)
        defaultButton->setDefault(true);
    window->installEventFilter(new ReturnPresser(window, defaultButton));
}

void markCurrentItemOnlyWithKeyboard(QAbstractItemView* view)
{
    if (!view || view->findChild<QObject*>(QStringLiteral("kit_currentItemKeeper"), Qt::FindDirectChildrenOnly))
        return;
    auto* keeper = new CurrentItemKeeper(view);
    keeper->setObjectName(QStringLiteral("kit_currentItemKeeper"));
    view->installEventFilter(keeper);
}

} // namespace kit
