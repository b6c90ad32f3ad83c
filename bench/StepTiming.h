#pragma once
// The longest step of the main thread: each event the event loop hands out is timed
// (nested ones count with the event that sent them), so the longest is the longest the
// window could not answer a key or repaint. Benchmarks make this their application.

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

// Stalls of the machine: a virtual machine whose host takes its processors away (about
// every half second, for up to 200 ms, on a busy shared host) stretches any step that
// runs then, and the lost time counts as the thread's processor time too. A real-time
// thread on each processor sleeps a millisecond at a time and wakes late by as much as
// its processor was gone; those late wake-ups are the stalls. A step's time less the
// stalls of the processor it ran on is what our own work cost.
class MachineStallWatch {
public:
    MachineStallWatch()
    {
        const int processors = std::max(1, int(std::thread::hardware_concurrency()));
        for (int cpu = 0; cpu < processors; ++cpu)
            m_watches.push_back(std::make_unique<Watch>());
        for (int cpu = 0; cpu < processors; ++cpu)
            m_watches[size_t(cpu)]->thread = std::thread([this, cpu] { run(cpu); });
    }
    ~MachineStallWatch()
    {
        m_stop = true;
        for (auto& w : m_watches)
            w->thread.join();
    }
    /// The stalled part of [from, to) (monotonic nanoseconds) on a processor; none where
    /// that processor's watch could not run ahead of other threads (its late wake-ups
    /// might be our own load).
    qint64 stalledWithin(int cpu, qint64 from, qint64 to, qint64* longest = nullptr)
    {
        if (cpu < 0 || size_t(cpu) >= m_watches.size() || !m_watches[size_t(cpu)]->realTime)
            return 0;
        Watch& w = *m_watches[size_t(cpu)];
        std::lock_guard<std::mutex> lock(w.mutex);
        qint64 sum = 0;
        for (auto it = w.stalls.rbegin(); it != w.stalls.rend() && it->second > from; ++it) {
            const qint64 overlap = std::max<qint64>(0, std::min(to, it->second) - std::max(from, it->first));
            sum += overlap;
            if (longest)
                *longest = std::max(*longest, overlap);
        }
        return sum;
    }
    static qint64 now()
    {
        timespec t {};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

private:
    static constexpr qint64 Nap = 1000000;    // 1 ms
    static constexpr qint64 LateBy = 3 * Nap; // a wake-up this late is a stall
    struct Watch {
        std::thread thread;
        std::atomic<bool> realTime { false };
        std::mutex mutex;
        std::vector<std::pair<qint64, qint64>> stalls; // [from, to), in order
    };
    void run(int cpu)
    {
        Watch& w = *m_watches[size_t(cpu)];
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_param param {};
        param.sched_priority = 1;
        w.realTime = pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0
            && pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        if (!w.realTime)
            return;
        while (!m_stop) {
            const qint64 before = now();
            const timespec nap { 0, long(Nap) };
            nanosleep(&nap, nullptr);
            const qint64 after = now();
            if (after - before > LateBy) {
                std::lock_guard<std::mutex> lock(w.mutex);
                w.stalls.emplace_back(before + Nap, after);
                if (w.stalls.size() > 20000)
                    w.stalls.erase(w.stalls.begin(), w.stalls.begin() + 10000);
            }
        }
    }
    std::atomic<bool> m_stop { false };
    std::vector<std::unique_ptr<Watch>> m_watches;
};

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
        // Named before the event: a single-shot timer deletes itself in its own event.
        const char* className = nullptr;
        const char* parentClassName = nullptr;
        QString objectName;
        if (m_slowStep > 0) {
            className = receiver->metaObject()->className();
            parentClassName = receiver->parent() ? receiver->parent()->metaObject()->className() : "none";
            objectName = receiver->objectName();
        }
        const int cpuAtStart = sched_getcpu();
        const qint64 start = MachineStallWatch::now();
        const double cpu = threadCpuMilliseconds();
        const bool result = QApplication::notify(receiver, event);
        const qint64 end = MachineStallWatch::now();
        const double ms = double(end - start) / 1e6;
        m_longest = std::max(m_longest, ms);
        double unstalled = ms;
        if (ms > UnstalledFrom) {
            // Only slow steps are looked into. A step that moved between processors
            // is taken off only what both its processors lost.
            const int cpuAtEnd = sched_getcpu();
            qint64 longest = 0;
            qint64 stalled = m_stallWatch.stalledWithin(cpuAtEnd, start, end, &longest);
            if (cpuAtStart != cpuAtEnd)
                stalled = std::min(stalled, m_stallWatch.stalledWithin(cpuAtStart, start, end));
            unstalled = ms - double(stalled) / 1e6;
            m_longestStall = std::max(m_longestStall, double(longest) / 1e6);
        }
        m_longestUnstalled = std::max(m_longestUnstalled, unstalled);
        if (m_slowStep > 0 && ms > m_slowStep)
            fprintf(stderr, "slow step %.1f ms (%.1f ms without machine stalls, %.1f ms processor): event %d to %s \"%s\" (of %s) at %.6f s\n",
                    ms, unstalled, threadCpuMilliseconds() - cpu, int(event->type()), className, qPrintable(objectName), parentClassName,
                    double(start) / 1e9);
        m_longestCpu = std::max(m_longestCpu, threadCpuMilliseconds() - cpu);
        --m_depth;
        return result;
    }
    static StepTimingApplication* instance() { return static_cast<StepTimingApplication*>(QCoreApplication::instance()); }
    void resetLongestStep()
    {
        m_longest = 0;
        m_longestCpu = 0;
        m_longestUnstalled = 0;
        m_longestStall = 0;
    }
    double longestStepMilliseconds() const { return m_longest; }
    /// The same less the time the machine stalled during the step (see
    /// MachineStallWatch): the step's own cost on a shared virtual machine. Equal to
    /// the wall time where the watch cannot run ahead of other threads.
    double longestStepUnstalledMilliseconds() const { return m_longestUnstalled; }
    /// The longest machine stall inside a step since the reset.
    double longestMachineStallMilliseconds() const { return m_longestStall; }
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
        m_longestUnstalled = std::max(m_longestUnstalled, double(nanoseconds) / 1e6);
        m_longestCpu = std::max(m_longestCpu, cpuMilliseconds);
    }
    void resetPainted() { m_painted = false; }
    static double threadCpuMilliseconds() { return cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID); }
    /// The processor time of the whole process, all threads.
    static double processCpuMilliseconds() { return cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID); }
    static double cpuMilliseconds(clockid_t clock)
    {
        timespec t {};
        clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

private:
    int m_depth = 0;
    bool m_painted = false;
    const char* m_paintsOf = nullptr;
    double m_longest = 0;
    double m_longestCpu = 0;
    double m_longestUnstalled = 0;
    double m_longestStall = 0;
    static constexpr double UnstalledFrom = 20; // ms
    MachineStallWatch m_stallWatch;
    // KELP_BENCH_SLOW_STEP_MS: each step longer than this is named on the error output.
    const double m_slowStep = qEnvironmentVariableIntValue("KELP_BENCH_SLOW_STEP_MS");
};
