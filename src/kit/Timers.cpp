/*
 * Runs work later on the event loop in two ways: performOnNextTurn posts a function through a
 * zero-delay single-shot QTimer, and OneShotTimer wraps a QTimer it owns and runs its callback
 * when the countdown ends. While the test clock is on, start() does not run the QTimer; it records
 * an end time and adds the timer to a list of the shared ManualClock. advanceClockForTesting()
 * then fires the listed timers in order of their ends. stop(), which the destructor also calls,
 * takes a timer off that list.
 */
#include "kit/Timers.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace kit {

void performOnNextTurn(QObject* context, std::function<void()> f)
{
    // An empty function, or no context and no application object, drops the request silently.
    if (!f)
        return;
    QObject* target = context ? context : QCoreApplication::instance();
    if (!target)
        return;
    QTimer::singleShot(0, target, std::move(f));
}

namespace {

// The manual clock of the tests, and the timers that count it.
struct ManualClock {
    bool on = false;
    qint64 now = 0;
    std::vector<OneShotTimer*> timers;
};

ManualClock& manualClock()
{
    static ManualClock clock;
    return clock;
}

} // namespace

OneShotTimer::OneShotTimer(QObject* parent) : m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
    // The QTimer has no QObject parent (the unique_ptr owns it); the parent only picks the thread
    // whose event loop runs it.
    if (parent)
        m_timer->moveToThread(parent->thread());
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { fire(); });
}

OneShotTimer::OneShotTimer(std::function<void()> callback, QObject* parent) : OneShotTimer(parent)
{
    m_callback = std::move(callback);
}

OneShotTimer::~OneShotTimer() { stop(); }

void OneShotTimer::setCallback(std::function<void()> callback) { m_callback = std::move(callback); }

void OneShotTimer::fire()
{
    // A copy: the callback may replace itself or restart the timer.
    auto callback = m_callback;
    if (callback)
        callback();
}

void OneShotTimer::start(int milliseconds)
{
    stop();
    ManualClock& clock = manualClock();
    if (clock.on) {
        // Only the interval is set, so interval() reports the same value as in real mode while the
        // QTimer itself never runs.
        m_timer->setInterval(qMax(0, milliseconds));
        // For example, now 1000 and start(250) end at 1250; a negative time ends at now and fires
        // on the next advance, even advanceClockForTesting(0).
        m_manualEnd = clock.now + qMax(0, milliseconds);
        clock.timers.push_back(this);
    } else {
        m_timer->start(qMax(0, milliseconds));
    }
}

void OneShotTimer::stop()
{
    m_timer->stop();
    // A non-negative end means the timer is in the manual list, so only then is the list searched.
    if (m_manualEnd >= 0) {
        m_manualEnd = -1;
        std::vector<OneShotTimer*>& timers = manualClock().timers;
        timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
    }
}

bool OneShotTimer::isActive() const { return m_manualEnd >= 0 || m_timer->isActive(); }

int OneShotTimer::interval() const { return m_timer->interval(); }

void OneShotTimer::setManualClockForTesting(bool manual)
{
    ManualClock& clock = manualClock();
    clock.on = manual;
    // The loop below walks a copy because each stop() erases its own timer from clock.timers.
    if (!manual) {
        // Timers still counting the test's clock are dropped: it stands still now.
        for (OneShotTimer* timer : std::vector<OneShotTimer*>(clock.timers))
            timer->stop();
    }
}

void OneShotTimer::advanceClockForTesting(int milliseconds)
{
    ManualClock& clock = manualClock();
    // The target is fixed first, so timers that callbacks start within the span also fire in this
    // call. For example, from 0 with advance(100) and ends 30 and 80: the clock goes to 30 and
    // fires; a restart there of 10 ms fires at 40, then 80 fires, and the clock ends at 100.
    const qint64 until = clock.now + qMax(0, milliseconds);
    for (;;) {
        // The timer that ends first (of those ending together, the one started first).
        auto next = std::min_element(clock.timers.begin(), clock.timers.end(),
            [](const OneShotTimer* a, const OneShotTimer* b) { return a->m_manualEnd < b->m_manualEnd; });
        if (next == clock.timers.end() || (*next)->m_manualEnd > until)
            break;
        OneShotTimer* timer = *next;
        clock.now = timer->m_manualEnd;
        // The timer leaves the list and is marked idle before its callback, so isActive() is false
        // inside it and a start() from it registers afresh.
        clock.timers.erase(next);
        timer->m_manualEnd = -1;
        timer->fire();
    }
    clock.now = until;
}

} // namespace kit
