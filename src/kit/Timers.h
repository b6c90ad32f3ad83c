#pragma once
// Deferred work on the main event loop.

#include <QObject>
#include <functional>
#include <memory>

class QTimer;

namespace kit {

/// Runs f once the event loop next turns; dropped when context is destroyed first
/// (a null context means the application).
void performOnNextTurn(QObject* context, std::function<void()> f);

/// A restartable single-shot timer: start() again postpones the callback.
class OneShotTimer {
public:
    explicit OneShotTimer(QObject* parent = nullptr);
    explicit OneShotTimer(std::function<void()> callback, QObject* parent = nullptr);
    ~OneShotTimer();
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    void setCallback(std::function<void()> callback);
    /// (Re)starts the countdown.
    void start(int milliseconds);
    void stop();
    bool isActive() const;
    int interval() const;

    /// Tests: while on, the timers started meanwhile count a clock of the test's own
    /// instead of the real one: each fires when advanceClockForTesting() takes that
    /// clock to its end, never of itself, however busy the machine.
    static void setManualClockForTesting(bool manual);
    /// Tests: moves the manual clock on, firing the timers it passes in the order of
    /// their ends.
    static void advanceClockForTesting(int milliseconds);

private:
    void fire();

    std::unique_ptr<QTimer> m_timer;
    std::function<void()> m_callback;
    // Under the manual clock: when it fires (-1: not counting).
    qint64 m_manualEnd = -1;
};

} // namespace kit
