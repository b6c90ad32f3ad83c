/*
 * Holds keys typed during a question and hands them back later. The constructor installs an event
 * filter on the application, so it sees every key event before its receiver. While holds() answers
 * true, key presses and input-method events are cloned into m_held and swallowed, and releases and
 * shortcut overrides are swallowed too. whenQuiet() runs an action once typing pauses. giveBack()
 * ends holding and, now or after the target's window is activated or a 500 ms wait, has deliver()
 * replay the held events to the target, once, before the object deletes itself.
 */
#include "kit/TypingHold.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWindow>

namespace kit {

namespace {
// How long given-back keys wait for the target's window to be active again (a
// window manager gives it back after a modal window closes).
constexpr int ActivationWaitMilliseconds = 500;
} // namespace

TypingHold::TypingHold(QWidget* target, QObject* parent)
    : QObject(parent)
    , m_target(target)
{
    m_quiet.setSingleShot(true);
    connect(&m_quiet, &QTimer::timeout, this, [this] {
        // The action is taken out before it runs, so it may call whenQuiet() or giveBack() without
        // its new state being wiped, and it runs only once.
        std::function<void()> action = std::move(m_action);
        m_action = nullptr;
        if (action)
            action();
    });
    m_activationWait.setSingleShot(true);
    connect(&m_activationWait, &QTimer::timeout, this, &TypingHold::deliver);
    qApp->installEventFilter(this);
}

TypingHold::~TypingHold()
{
    // The hold may outlive the application object; removing the filter then is skipped.
    if (qApp)
        qApp->removeEventFilter(this);
}

void TypingHold::whenQuiet(int quietMilliseconds, std::function<void()> action, int maximumMilliseconds)
{
    m_action = std::move(action);
    m_maximum = maximumMilliseconds;
    m_quietInterval = qMax(0, quietMilliseconds);
    // The maximum counts from this call only; held keys restart the quiet wait but not m_since.
    m_since.start();
    m_quiet.start(m_quietInterval);
}

void TypingHold::stopHolding()
{
    m_holding = false;
    m_passing = false;
    m_passWindow = nullptr;
}

void TypingHold::passOnlyTo(QWidget* window)
{
    m_holding = false;
    m_passing = true;
    m_passWindow = window;
}

bool TypingHold::holds(QObject* receiver) const
{
    // While fully holding, every receiver is held, whatever window it is in.
    if (m_holding)
        return true;
    if (!m_passing)
        return false;
    // Only the window the keys may go to (gone: none) receives them.
    if (!m_passWindow)
        return true;
    // A widget passes only when its top-level window is the pass window; a QWindow is compared
    // with that window's handle. Any other receiver is held.
    if (receiver && receiver->isWidgetType())
        return static_cast<QWidget*>(receiver)->window() != m_passWindow;
    if (auto* window = qobject_cast<QWindow*>(receiver))
        return window != m_passWindow->windowHandle();
    return true;
}

void TypingHold::giveBack()
{
    stopHolding();
    m_quiet.stop();
    m_action = nullptr;
    if (m_delivered)
        return;
    QWidget* window = m_target ? m_target->window() : nullptr;
    // Delivery goes to the next turn when there is no window, nothing is held, the window is
    // already active or it is hidden and would not be activated. Otherwise the wait runs; a
    // WindowActivate cuts it short, and its timeout delivers anyway. Without a target the loop in
    // deliver() stops at once and the keys are dropped.
    if (!window || m_held.empty() || window->isActiveWindow() || !window->isVisible()) {
        QTimer::singleShot(0, this, &TypingHold::deliver);
        return;
    }
    m_activationWait.start(ActivationWaitMilliseconds);
}

void TypingHold::deliver()
{
    if (m_delivered)
        return;
    // Marked first, so the second of the timeout and the queued call returns at once.
    m_delivered = true;
    m_activationWait.stop();
    QPointer<TypingHold> self(this);
    // Moved out, so sending cannot touch the list being walked; with holding off, keys typed
    // meanwhile are not held.
    std::vector<std::unique_ptr<QEvent>> held = std::move(m_held);
    m_held.clear();
    for (const std::unique_ptr<QEvent>& event : held) {
        // A key given back may close the target (Ctrl+W) or even this hold's owner.
        if (!self || !m_target)
            break;
        if (event->type() == QEvent::KeyPress) {
            // Sent anew (not as from the system), so shortcuts among them still act.
            const auto* key = static_cast<const QKeyEvent*>(event.get());
            // Each release is rebuilt from its press, since held releases were swallowed, not
            // kept.
            QKeyEvent press(QEvent::KeyPress, key->key(), key->modifiers(), key->nativeScanCode(),
                key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
            QCoreApplication::sendEvent(m_target, &press);
            if (!self || !m_target)
                break;
            QKeyEvent release(QEvent::KeyRelease, key->key(), key->modifiers(), key->nativeScanCode(),
                key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
            QCoreApplication::sendEvent(m_target, &release);
        } else {
            // Other held events (input-method text) are cloned again because held still owns the
            // stored one.
            std::unique_ptr<QEvent> copy(event->clone());
            QCoreApplication::sendEvent(m_target, copy.get());
        }
    }
    // Even when the loop stopped early for a lost target, the hold removes itself; if a key
    // deleted it already, nothing more is done.
    if (self)
        deleteLater();
}

bool TypingHold::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        // Only the waiting state after giveBack() reacts, and delivery is queued rather than run
        // inside the activation event.
        if (!m_holding && !m_passing && !m_delivered && m_activationWait.isActive() && m_target && watched == m_target->window())
            QTimer::singleShot(0, this, &TypingHold::deliver);
        return false;
    case QEvent::ShortcutOverride:
        if (!holds(watched))
            return false;
        // Claimed, so no shortcut acts on it; the key press itself is held below.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::InputMethod:
        if (!holds(watched))
            return false;
        m_held.emplace_back(event->clone());
        event->accept();
        // Once the action has fired or none is set, keys are still held but no timer restarts.
        if (m_quiet.isActive()) {
            // Still typing: wait on, but not beyond the maximum.
            int wait = m_quietInterval;
            if (m_maximum > 0)
                wait = int(qBound<qint64>(0, qint64(m_maximum) - m_since.elapsed(), qint64(wait)));
            m_quiet.start(wait);
        }
        return true;
    case QEvent::KeyRelease:
        // Releases are swallowed, not stored; deliver() makes one after each press.
        if (!holds(watched))
            return false;
        event->accept();
        return true;
    default:
        return false;
    }
}

} // namespace kit
