#pragma once
// What the memory benchmarks share: the process's proportional set size sampled beside
// the event loop, and a page opened and coloured with its figures counted, Geany's
// beside it when asked for (see ProgramMemoryBench.cpp).
#include "EditorBenchSupport.h"

#include "document/MyDocument.h"
#include "kit/FreedMemory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace pagememory {

using benchsupport::Editor;
using benchsupport::largePage;
using benchsupport::runUntil;

// A "Field:   123 kB" line of a /proc file, in MB; -1 when the file or field is missing.
inline double procMegabytes(const QString& file, const char* field)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

inline int threadCount(const QString& pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return 0;
}

// Samples a process's PSS and threads on a thread of its own (reading smaps_rollup of a
// large process takes a while: not in the window's steps).
class Sampler
{
public:
    explicit Sampler(QString pid) : m_pid(std::move(pid)), m_thread([this] { run(); }) {}
    ~Sampler()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // The peak since the last call, and the figure now.
    double takePeak()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_peak, m_last);
    }
    int takeThreadPeak()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_threadPeak, 0);
    }
    double last()
    {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            lock.unlock();
            const double pss = procMegabytes(QStringLiteral("/proc/%1/smaps_rollup").arg(m_pid), "Pss:");
            const int threads = threadCount(m_pid);
            lock.lock();
            if (pss >= 0) {
                m_last = pss;
                m_peak = std::max(m_peak, pss);
            }
            m_threadPeak = std::max(m_threadPeak, threads);
            m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stop; });
        }
    }

    QString m_pid;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    double m_peak = 0;
    double m_last = 0;
    int m_threadPeak = 0;
    std::thread m_thread;
};

// How a figure counts as settled: it no longer falls (ours, once the page is open), or
// it no longer moves either way (another program, which may still be reading the page).
enum class Settled { NoLongerFalling, NoLongerMoving };

// Runs the event loop until the sampled figure has not fallen (or moved) by more than a
// megabyte for five seconds (a minute at most); answers the seconds that took.
inline double waitUntilSteady(Sampler& sampler, Settled settled = Settled::NoLongerFalling)
{
    QElapsedTimer clock;
    clock.start();
    double at = sampler.last();
    qint64 since = 0;
    runUntil([&] {
        const double now = sampler.last();
        if (now < at - 1 || (settled == Settled::NoLongerMoving && now > at + 1)) {
            at = now;
            since = clock.elapsed();
        }
        return clock.elapsed() - since >= 5000 || clock.elapsed() > 60000;
    });
    return double(since) / 1000;
}

// Opens the page in the editor and counts the process's memory as the benchmarks of
// this program and of StartMemoryBench say.
inline void measurePageMemory(benchmark::State& state, bool atStart)
{
    Editor editor({.spelling = true, .windowSize = {}});
    QString path;
    {
        // The benchmark's own copy of the page goes before anything is counted: the
        // program reads the file itself.
        const QByteArray bytes = largePage();
        if (bytes.isEmpty()) {
            state.SkipWithError("no input page (KELP_BENCH_INPUT or /tmp/kelp-pages/page-19MB.html)");
            return;
        }
        path = editor.write(QStringLiteral("page.html"), bytes);
    }
    kit::giveBackFreedMemoryNow();
    Sampler self(QStringLiteral("self"));
    // Geany beside, on the same page, in the same run.
    QTemporaryDir geanySettings;
    QProcess geany;
    std::unique_ptr<Sampler> geanySampler;
    if (qEnvironmentVariable("KELP_BENCH_GEANY") == QLatin1String("1") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        geany.setProcessEnvironment(environment);
        geany.start(QStringLiteral("geany"), {QStringLiteral("-i"), QStringLiteral("-c"), geanySettings.path(), path});
        if (geany.waitForStarted())
            geanySampler = std::make_unique<Sampler>(QString::number(geany.processId()));
    }
    for (auto _ : state) {
        Editor::settle();
        runUntil([&] { return self.last() > 0; });
        state.counters["pss_no_page_MB"] = self.last();
        self.takePeak();
        self.takeThreadPeak();
        // The resident set's high-water mark from here: a peak between two samples too.
        {
            QFile reset(QStringLiteral("/proc/self/clear_refs"));
            if (reset.open(QIODevice::WriteOnly))
                reset.write("5");
        }
        const double residentBefore = procMegabytes(QStringLiteral("/proc/self/status"), "VmRSS:");
        if (atStart)
            kit::giveBackFreedMemorySoon(kit::FreedInWindowHeap::Little);
        QElapsedTimer clock;
        clock.start();
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        const double colouredSeconds = double(clock.elapsed()) / 1000;
        // The threads' last work (the outline's hand-over) ends a moment after.
        const double peak = std::max(self.takePeak(), self.last());
        state.counters["pss_colouring_peak_MB"] = peak;
        state.counters["rss_colouring_rise_MB"] = procMegabytes(QStringLiteral("/proc/self/status"), "VmHWM:") - residentBefore;
        state.counters["threads_colouring_peak"] = self.takeThreadPeak();
        state.counters["coloured_s"] = colouredSeconds;
        state.counters["settled_after_s"] = waitUntilSteady(self);
        state.counters["pss_settled_MB"] = self.last();
        state.counters["threads_settled"] = threadCount(QStringLiteral("self"));
        state.SetIterationTime(colouredSeconds);
        if (geanySampler) {
            // Geany's own figure once it has settled too, not wherever it stands when
            // ours has (a slow start of it would be read mid-load).
            waitUntilSteady(*geanySampler, Settled::NoLongerMoving);
            state.counters["geany_pss_peak_MB"] = geanySampler->takePeak();
            state.counters["geany_pss_settled_MB"] = geanySampler->last();
        }
        editor.close(document);
    }
    if (geany.state() != QProcess::NotRunning) {
        geany.terminate();
        if (!geany.waitForFinished(5000))
            geany.kill();
    }
}

} // namespace pagememory
