// What the program keeps of the memory with the 19 MB page open, and what giving
// freed memory back costs the window.
// BM_PageMemory19MB: the proportional set size of the process (smaps_rollup, as a user's
// system monitor counts it) with no page, at its peak while the page is being coloured
// (the colouring threads live), and once settled: the page coloured, nothing done, the
// figure no longer falling (5 s steady, a minute at most). With KELP_BENCH_GEANY=1 and an
// X display, Geany opens the same page in the same run (`geany -i`, a fresh settings
// folder) and its figures are counted beside (geany_*). The colouring pass's own peak is
// bench_ColoringBench's BM_ColorWholePage (peak_MB).
// /0 opens the page in an editor that has settled; /1 as the editor starts with it, while
// what reading the definitions at start left waits for the user to pause.
// Targets: settled at or under Geany's figure, and no more than 30 MB above it while
// colouring.
// BM_IdleGiveBackAfterFold: the body of the page folded and unfolded (what recolours
// it whole), then nothing but the window's own small work (a tick allocating as a
// repaint does) while the freed memory goes back: the longest main-thread step from the
// unfold until the give-back is done. Target: no step over 100 ms.
// Input: KELP_BENCH_INPUT, else /tmp/kelp-pages/page-19MB.html (bench/make-pages).
// Run each alone (--benchmark_filter): what one leaves in the heaps counts in the next.
#include "EditorBenchSupport.h"
#include "StepTiming.h"

#include "document/MyDocument.h"
#include "editor/KELHTMLView.h"
#include "editor/KELLineNumberView.h"
#include "editor/KELTokenParser.h"
#include "kit/FreedMemory.h"
#include "kit/WebViewGraphics.h"
#include "kit/text/TextStorage.h"
#include "syntax/DocumentColoringManager.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/KELDocumentStructureItem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using benchsupport::application;
using benchsupport::Editor;
using benchsupport::largePage;
using benchsupport::runUntil;

// A "Field:   123 kB" line of a /proc file, in MB; -1 when the file or field is missing.
double procMegabytes(const QString& file, const char* field)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

int threadCount(const QString& pid)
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

// Runs the event loop until the sampled figure has not fallen by more than a megabyte
// for five seconds (a minute at most); answers the seconds that took.
double waitUntilSteady(Sampler& sampler)
{
    QElapsedTimer clock;
    clock.start();
    double low = sampler.last();
    qint64 lowSince = 0;
    runUntil([&] {
        const double now = sampler.last();
        if (now < low - 1) {
            low = now;
            lowSince = clock.elapsed();
        }
        return clock.elapsed() - lowSince >= 5000 || clock.elapsed() > 60000;
    });
    return double(lowSince) / 1000;
}

void BM_PageMemory19MB(benchmark::State& state)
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
        if (state.range(0) == 1)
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
BENCHMARK(BM_PageMemory19MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The offset of the <body> fold opportunity's marker, or none.
KELCodeFoldOpportunityRef bodyFold(MyDocument* document, qsizetype* body)
{
    KELDocumentStructure* structure = document->coloringManager()->structure();
    *body = -1;
    for (qsizetype i = 0; structure && i < structure->allItems().size() && *body < 0; ++i) {
        const KELDocumentStructureItem* item = structure->allItems().item(i);
        if (item->opensSegment() && item->typeName() == QLatin1String("HTML") && item->name() == QLatin1String("body"))
            *body = structure->absoluteLocationOfItemAtIndex(i);
    }
    if (*body < 0)
        return {};
    const auto opportunities = document->foldOpportunitiesInRange(kit::Range(*body, 1));
    return opportunities.empty() ? KELCodeFoldOpportunityRef() : opportunities.front();
}

void BM_IdleGiveBackAfterFold(benchmark::State& state)
{
    const QByteArray bytes = largePage();
    if (bytes.isEmpty()) {
        state.SkipWithError("no input page (KELP_BENCH_INPUT or /tmp/kelp-pages/page-19MB.html)");
        return;
    }
    Editor editor({.spelling = true, .windowSize = {}});
    const QString path = editor.write(QStringLiteral("page.html"), bytes);
    double longest = 0;
    double longestCpu = 0;
    double giveBackMs = 0;
    for (auto _ : state) {
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        KELHTMLView* view = document->textView();
        DocumentColoringManager* coloring = document->coloringManager();
        qsizetype body = -1;
        const KELCodeFoldOpportunityRef opportunity = bodyFold(document, &body);
        if (!opportunity) {
            state.SkipWithError("the page offers no fold at <body>");
            return;
        }
        view->setSelectedRange(kit::Range(body, 0));
        view->scrollRangeToVisible(view->selectedRange());
        Editor::settle();
        KELGutterMarker marker;
        marker.type = KELGutterMarker::FoldControl;
        marker.foldOpp = opportunity;
        document->gutter()->pressMarker(marker);
        Editor::settle();
        view->performAction(QStringLiteral("unfoldAll:"), nullptr);
        if (!runUntil([coloring] { return coloring->isColoringComplete(); })) {
            state.SkipWithError("the unfolded page was not coloured again");
            return;
        }
        // From here the user does nothing; the window does its small work (the caret's
        // blink, a repaint), each an allocation or two, while the freed memory goes back.
        const int returnsBefore = kit::freedMemoryReturns();
        application()->resetLongestStep();
        QElapsedTimer clock;
        clock.start();
        QTimer tick;
        // Blocks of a few sizes, from a kilobyte (a line's layout) to a few hundred (a
        // strip of pixels): beyond what a thread keeps at hand, so each goes to the heap.
        QObject::connect(&tick, &QTimer::timeout, [] {
            std::vector<QByteArray> blocks;
            for (qsizetype size = 1500; size < 400 * 1024; size *= 3)
                blocks.emplace_back(size, 'x');
            benchmark::DoNotOptimize(blocks.data());
        });
        tick.start(2);
        qint64 returnedAt = -1;
        const bool returned = runUntil([&] {
            if (returnedAt < 0 && kit::freedMemoryReturns() > returnsBefore)
                returnedAt = clock.elapsed();
            // A moment past the return, for what follows it.
            return (returnedAt >= 0 && clock.elapsed() - returnedAt > 1000) || clock.elapsed() > 30000;
        });
        tick.stop();
        if (!returned || returnedAt < 0) {
            state.SkipWithError("no memory went back within 30 s of the unfold");
            return;
        }
        longest = std::max(longest, application()->longestStepMilliseconds());
        longestCpu = std::max(longestCpu, application()->longestStepCpuMilliseconds());
        giveBackMs = std::max(giveBackMs, double(returnedAt));
        state.SetIterationTime(double(returnedAt) / 1000);
        editor.close(document);
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["longest_step_cpu_ms"] = longestCpu;
    state.counters["given_back_after_ms"] = giveBackMs;
}
BENCHMARK(BM_IdleGiveBackAfterFold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    // Starts as the program does, with its allocator settings.
    kit::giveLargeBlocksBackWhenFreed();
    kit::deferWebViewGraphics();
    StepTimingApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelp Studio"));
    QApplication::setOrganizationName(QStringLiteral("Kelp Studio"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
