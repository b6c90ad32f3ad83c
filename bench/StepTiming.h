#pragma once
// The longest step of the main thread: each event the event loop hands out is timed
// (nested ones count with the event that sent them), so the longest is the longest the
// window could not answer a key or repaint. Benchmarks make this their application.

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>

class StepTimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        // Paints come inside the step that asked for them.
        if (event->type() == QEvent::Paint && receiver->isWidgetType()
            && (!m_paintsOf || receiver->inherits(m_paintsOf)))
            m_painted = true;
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMilliseconds();
        const bool result = QApplication::notify(receiver, event);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        m_longest = std::max(m_longest, ms);
        if (m_slowStep > 0 && ms > m_slowStep)
            fprintf(stderr, "slow step %.1f ms: event %d to %s \"%s\" (of %s)\n", ms, int(event->type()),
                    receiver->metaObject()->className(), qPrintable(receiver->objectName()),
                    receiver->parent() ? receiver->parent()->metaObject()->className() : "none");
        m_longestCpu = std::max(m_longestCpu, threadCpuMilliseconds() - cpu);
        --m_depth;
        return result;
    }
    static StepTimingApplication* instance() { return static_cast<StepTimingApplication*>(QCoreApplication::instance()); }
    void resetLongestStep()
    {
        m_longest = 0;
        m_longestCpu = 0;
    }
    double longestStepMilliseconds() const { return m_longest; }
    // The same in processor time: what the step cost, without the time other work on a
    // busy machine took from it.
    double longestStepCpuMilliseconds() const { return m_longestCpu; }
    // Whether a widget (of the class watchPaintsOf() named, if any) painted since the
    // last reset.
    bool painted() const { return m_painted; }
    void watchPaintsOf(const char* className) { m_paintsOf = className; }
    // Counts a step run outside the event loop (a command called directly).
    void noteStep(qint64 nanoseconds, double cpuMilliseconds)
    {
        m_longest = std::max(m_longest, double(nanoseconds) / 1e6);
        m_longestCpu = std::max(m_longestCpu, cpuMilliseconds);
    }
    void resetPainted() { m_painted = false; }
    static double threadCpuMilliseconds()
    {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

private:
    int m_depth = 0;
    bool m_painted = false;
    const char* m_paintsOf = nullptr;
    double m_longest = 0;
    double m_longestCpu = 0;
    // KELP_BENCH_SLOW_STEP_MS: each step longer than this is named on the error output.
    const double m_slowStep = qEnvironmentVariableIntValue("KELP_BENCH_SLOW_STEP_MS");
};
