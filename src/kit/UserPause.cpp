/*
 * An InputWatch, as an application-wide event filter, restarts its timer on each key,
 * mouse-button, wheel, touch or input-method event; a steady-clock timestamp, readable from any
 * thread, marks the window's last step. The QCoreApplication must exist before construction.
 */
#include "kit/UserPause.h"

#include <QCoreApplication>
#include <QEvent>

#include <atomic>
#include <chrono>

namespace kit {

InputWatch::InputWatch()
{
    m_since.start();
    QCoreApplication::instance()->installEventFilter(this);
}

bool InputWatch::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
        m_since.start();
        break;
    default:
        break;
    }
    // False lets every event reach its target unchanged.
    return false;
}

namespace {
qint64 nowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// Zero until the first noteWindowStep, so the answer is then the clock's whole count.
std::atomic<qint64> g_lastWindowStep {0};
} // namespace

void noteWindowStep() { g_lastWindowStep.store(nowMilliseconds(), std::memory_order_relaxed); }

qint64 millisecondsSinceWindowStep() { return nowMilliseconds() - g_lastWindowStep.load(std::memory_order_relaxed); }

} // namespace kit
