#include "kit/KeyboardPanes.h"

#include "kit/Accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstdint>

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
            // (The item is said to a reader as every list's is: installItemViewFocus.)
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

// Escape for a window that is no dialog: the key reaches the window only when nothing
// in it took it.
class EscapeCloser : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier)) {
                static_cast<QWidget*>(watched)->close();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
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

// Return for whichever button has the keyboard, in any window.
class FocusedButtonPresser : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)))
            return QObject::eventFilter(watched, event);
        // Check boxes and radio buttons leave Return to the window's default button.
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))
            || button != QApplication::focusWidget() || !button->isEnabled() || !button->isVisible())
            return QObject::eventFilter(watched, event);
        // A held key presses once, as Space does.
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

// Brings the toolkit's active window in line with the window that has the keyboard.
class ActivationFollower : public QObject {
public:
    using QObject::QObject;

    static void follow()
    {
        QWindow* keyboard = QGuiApplication::focusWindow();
        if (!keyboard || QApplication::activePopupWidget() || QApplication::activeModalWidget())
            return;
        QWidget* holder = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowHandle() == keyboard) {
                holder = w;
                break;
            }
        }
        if (!holder || !holder->isVisible() || QApplication::activeWindow() == holder)
            return;
        QApplication::setActiveWindow(holder);
    }

    /// After the events being delivered: the toolkit has taken or passed over the change.
    void followSoon()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            follow();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A window gone (a pop-up among them) settles where the keyboard is.
        if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            followSoon();
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_pending = false;
};

// Gives a field's caret its place as the field is first shown.
class FieldCaretPlacer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* field = qobject_cast<QLineEdit*>(watched);
            if (field && !field->hasSelectedText())
                field->setCursorPosition(field->cursorPosition());
        }
        return QObject::eventFilter(watched, event);
    }
};

// Shift+F10 opens the context menu of the widget with the keyboard, where the Menu
// key opens it (at the caret or the current item), and a menu opened from the
// keyboard (a context menu, a button's menu) comes up with its first item chosen,
// so that a reader tells of it at once.
class ContextMenuKey : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyRelease:
            if (opensMenu(watched))
                menuFromKeyboard();
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (opensMenu(watched))
                menuFromKeyboard(); // a button's menu opened with a key
            QWidget* focus = QApplication::focusWidget();
            if (key->key() != Qt::Key_F10 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier
                || !focus || watched != focus || QApplication::activePopupWidget())
                break;
            if (!key->isAutoRepeat()) {
                const QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
                QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at), key->modifiers());
                QApplication::sendEvent(focus, &menu);
            }
            return true;
        }
        case QEvent::ContextMenu:
            if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
                menuFromKeyboard();
            break;
        case QEvent::Show:
            if (auto* menu = qobject_cast<QMenu*>(watched); menu && m_fromKeyboard && menu->isWindow()) {
                chooseFirstItemOnceShown(menu);
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A menu shown while the event is handled comes from the keyboard.
    void menuFromKeyboard()
    {
        if (m_fromKeyboard)
            return;
        m_fromKeyboard = true;
        QTimer::singleShot(0, this, [this] { m_fromKeyboard = false; });
    }
    static bool opensMenu(QObject* watched)
    {
        if (auto* tool = qobject_cast<QToolButton*>(watched))
            return tool->menu() || (tool->defaultAction() && tool->defaultAction()->menu());
        if (auto* push = qobject_cast<QPushButton*>(watched))
            return push->menu();
        return false;
    }

    bool m_fromKeyboard = false;
};

// The window system moves the keyboard to a pop-up as it opens; the toolkit hands the
// window it left the loss of focus, and tells a reader of it as a change of the window's
// activity, which a reader reads as the window (still active) activated once more: it
// announces the window after the pop-up's first item. Nothing else of the toolkit acts
// on that event, so it stops here while a pop-up holds the keyboard over its window.
class WindowFocusUnderPopups : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::FocusOut || !watched->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        QWidget* popup = QApplication::activePopupWidget();
        QWidget* active = QApplication::activeWindow();
        return popup && popup->windowHandle() != window && active && active->windowHandle() == window;
    }
};

// While a pop-up of ours holds the X keyboard grab, every key the user presses comes to
// it wherever the server's focus is; another program (the window manager falling back
// after a window of its own closed, say) may still move that focus meanwhile. The toolkit
// takes such a move for the application losing the keyboard and closes every pop-up: a
// menu the user is reading or choosing from vanishes under their keys. Those moves are
// the ones the server sends "while grabbed"; they are kept from the toolkit while our
// grab lasts. Once the pop-up closes and lets the keyboard go, the server reports where
// the focus really is ("ungrab"), and the toolkit follows that.
class PopupGrabFocus : public QObject, public QAbstractNativeEventFilter {
public:
    using QObject::QObject;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const std::optional<XFocusChange> change = xFocusChange(type, message);
        if (!change)
            return false;
        // The server tells only the grabbing program's windows of its grab and of its end.
        if (change->mode == XFocusChange::Grab && change->in)
            m_grabbing = true;
        else if (change->mode == XFocusChange::Ungrab)
            m_grabbing = false;
        return change->mode == XFocusChange::WhileGrabbed && m_grabbing && QApplication::activePopupWidget();
    }

private:
    bool m_grabbing = false;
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

void closeWithEscape(QWidget* window)
{
    if (window)
        window->installEventFilter(new EscapeCloser(window));
}

void pressFocusedButtonsWithReturn()
{
    static QPointer<FocusedButtonPresser> presser;
    if (presser || !qApp)
        return;
    presser = new FocusedButtonPresser(qApp);
    qApp->installEventFilter(presser);
}

void followKeyboardAfterWindowsClose()
{
    static QPointer<ActivationFollower> follower;
    if (follower || !qApp)
        return;
    follower = new ActivationFollower(qApp);
    qApp->installEventFilter(follower);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, follower, [] { follower->followSoon(); });
}

void placeFieldCaretsWhenShown()
{
    static QPointer<FieldCaretPlacer> placer;
    if (placer || !qApp)
        return;
    placer = new FieldCaretPlacer(qApp);
    qApp->installEventFilter(placer);
}

void openContextMenusWithShiftF10()
{
    static QPointer<ContextMenuKey> key;
    if (key || !qApp)
        return;
    key = new ContextMenuKey(qApp);
    qApp->installEventFilter(key);
}

void keepWindowsQuietUnderPopups()
{
    static QPointer<WindowFocusUnderPopups> keeper;
    if (keeper || !qApp)
        return;
    keeper = new WindowFocusUnderPopups(qApp);
    qApp->installEventFilter(keeper);
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        qApp->installNativeEventFilter(new PopupGrabFocus(keeper));
}

void markCurrentItemOnlyWithKeyboard(QAbstractItemView* view)
{
    if (!view || view->findChild<QObject*>(QStringLiteral("kit_currentItemKeeper"), Qt::FindDirectChildrenOnly))
        return;
    auto* keeper = new CurrentItemKeeper(view);
    keeper->setObjectName(QStringLiteral("kit_currentItemKeeper"));
    view->installEventFilter(keeper);
}

std::optional<XFocusChange> xFocusChange(const QByteArray& type, const void* message)
{
    if (type != "xcb_generic_event_t" || !message)
        return std::nullopt;
    // FocusIn and FocusOut as the X protocol lays them out: the kind (its top bit marks
    // an event another program sent), the detail, the sequence number, the window, then
    // the mode.
    struct FocusEvent {
        std::uint8_t kind;
        std::uint8_t detail;
        std::uint16_t sequence;
        std::uint32_t window;
        std::uint8_t mode;
    };
    enum : std::uint8_t { FocusIn = 9, FocusOut = 10 };
    const auto* event = static_cast<const FocusEvent*>(message);
    const std::uint8_t kind = event->kind & 0x7f;
    if (kind != FocusIn && kind != FocusOut)
        return std::nullopt;
    XFocusChange change;
    change.in = kind == FocusIn;
    change.window = event->window;
    change.detail = event->detail;
    change.mode = event->mode <= XFocusChange::WhileGrabbed ? XFocusChange::Mode(event->mode) : XFocusChange::Normal;
    return change;
}

void chooseFirstItemOnceShown(QMenu* menu)
{
    QPointer<QMenu> shown(menu);
    QTimer::singleShot(0, menu, [shown] {
        if (!shown || !shown->isVisible() || shown->activeAction())
            return;
        QAction* first = nullptr;
        for (QAction* action : shown->actions()) {
            if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
                first = action;
                break;
            }
        }
        if (!first)
            return;
        if (!first->menu()) {
            shown->setActiveAction(first);
            return;
        }
        // Choosing a submenu's item directly opens the submenu at once, which then holds
        // the keyboard (and Escape closes only it). Down chooses it as the user would,
        // leaving the submenu closed until Right or Return; it starts from the top and
        // may first stop at items the style lets the keyboard rest on.
        for (qsizetype step = 0; shown && step < shown->actions().size() && shown->activeAction() != first; ++step) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(shown, &down);
        }
    });
}

bool focusPastView(QWidget* view, bool forward)
{
    QWidget* to = view;
    do {
        to = forward ? to->nextInFocusChain() : to->previousInFocusChain();
    } while (to != view && (view->isAncestorOf(to) || to->window() != view->window() || !to->isVisible() || !to->isEnabled()
                            || !(to->focusPolicy() & Qt::TabFocus) || to->focusProxy()));
    if (to == view)
        return false;
    to->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace kit
