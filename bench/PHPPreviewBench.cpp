// A PHP page in the preview: the time from the start of a generation to the
// page's output, under bubblewrap and with PHP's own limits (the fallback), and
// the longest the main thread is held meanwhile; what stopping a running page
// costs the main thread (a new keystroke stops the last run); and a page of
// large output (8 MB, 31 MB, and 40 MB cut at the 32 MB limit) served to the
// live preview, from the request to the answer. Input: KELP_BENCH_INPUT when
// set (a PHP page), else a small page with a loop.
// Target: no main-thread step over 100 ms.
#include "KelpPaths.h"
#include "StepTiming.h"

#include "app/RegisteredDefaults.h"
#include "kit/StringEncodings.h"
#include "kit/UserDefaults.h"
#include "preview/KELDocumentURLProtocol.h"
#include "preview/KELPHPSandbox.h"
#include "preview/KELPreviewDocument.h"
#include "preview/KELPreviewGenerator.h"
#include "support/DefaultsKeys.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

namespace {

QString pageText()
{
    const QByteArray path = qgetenv("KELP_BENCH_INPUT");
    if (!path.isEmpty()) {
        QFile f(QString::fromLocal8Bit(path));
        if (f.open(QIODevice::ReadOnly))
            return QString::fromUtf8(f.readAll());
    }
    return QStringLiteral("<?php for ($i = 0; $i < 200; ++$i) { echo \"<p>Row $i</p>\\n\"; } ?>");
}

class Page : public KELPreviewDocument
{
public:
    Page(const QString& path, const QString& text)
        : m_text(text)
        , m_path(path)
    {
    }
    QString previewText() const override { return m_text; }
    kit::StringEncoding previewEncoding() const override { return kit::UTF8StringEncoding; }
    QString previewFilePath() const override { return m_path; }
    QString previewDisplayName() const override { return QStringLiteral("page.php"); }
    QString m_text;

private:
    QString m_path;
};

// Runs the event loop until done, noting the longest step.
void runUntil(const std::function<bool()>& done, qint64& longestStepNs)
{
    QElapsedTimer step;
    while (!done()) {
        step.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestStepNs = std::max(longestStepNs, step.nsecsElapsed());
        QThread::usleep(200); // the interpreter runs meanwhile
    }
}

void usePHP(bool sandboxed, const QTemporaryDir& dir)
{
    kit::UserDefaults::standard().resetForTesting();
    KELRegisterDefaults();
    kit::UserDefaults::standard().setValue(KELPHPLocationKey, QStringLiteral("/usr/bin/php"));
    KELPHPSandbox::setBubblewrapForTesting(sandboxed ? QString() : dir.filePath(QStringLiteral("no-bubblewrap")));
}

void BM_PHPPageToOutput(benchmark::State& state)
{
    const bool sandboxed = state.range(0) != 0;
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("site")));
    QFile(dir.filePath(QStringLiteral("site/index.html"))).open(QIODevice::WriteOnly);
    usePHP(sandboxed, dir);
    Page page(dir.filePath(QStringLiteral("site/page.php")), pageText());
    auto generator = KELPreviewGenerator::generatorWithDocument(&page);
    qint64 longestStepNs = 0;
    qint64 firstNs = -1;
    for (auto _ : state) {
        bool done = false;
        QElapsedTimer run;
        run.start();
        generator->generatePreview(
            [&](auto*, bool success, const auto& result, void*) {
                done = true;
                if (!success || !result || result->previewFileContents().isEmpty())
                    state.SkipWithError("the page gave no output");
            },
            nullptr, KELPreviewGenerator::StringResult);
        runUntil([&] { return done; }, longestStepNs);
        if (firstNs < 0)
            firstNs = run.nsecsElapsed(); // with the one look at whether bubblewrap runs here
    }
    const QString interpreter = kit::UserDefaults::standard().stringValue(KELPHPLocationKey);
    if (sandboxed && !KELPHPSandbox::sharedInstance().isSandboxed(interpreter))
        state.SkipWithError("bubblewrap cannot run here");
    state.counters["first_run_ms"] = double(firstNs) / 1e6;
    state.counters["longest_main_thread_ms"] = double(longestStepNs) / 1e6;
}
BENCHMARK(BM_PHPPageToOutput)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_StopRunningPHPPage(benchmark::State& state)
{
    const bool sandboxed = state.range(0) != 0;
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("site")));
    usePHP(sandboxed, dir);
    Page page(dir.filePath(QStringLiteral("site/endless.php")), QStringLiteral("<?php while (true) { usleep(1000); }"));
    auto generator = KELPreviewGenerator::generatorWithDocument(&page);
    qint64 longestStopNs = 0;
    qint64 longestStepNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        generator->generatePreview([](auto*, bool, const auto&, void*) {}, nullptr, KELPreviewGenerator::StringResult);
        // Until the interpreter runs: its temporary file is written first, the
        // process started after.
        QElapsedTimer wait;
        wait.start();
        runUntil([&] { return wait.elapsed() > 150; }, longestStepNs);
        state.ResumeTiming();
        QElapsedTimer stop;
        stop.start();
        generator->terminatePreview();
        longestStopNs = std::max(longestStopNs, stop.nsecsElapsed());
    }
    state.counters["longest_stop_ms"] = double(longestStopNs) / 1e6;
}
BENCHMARK(BM_StopRunningPHPPage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);

// A request of the live preview's web view, answered once.
class Request : public KELDocumentURLRequest
{
public:
    explicit Request(const QUrl& url)
        : m_url(url)
    {
    }
    QUrl requestUrl() const override { return m_url; }
    QUrl initiator() const override { return QUrl(); }
    void fail(Failure) override { answered = true; }
    void reply(const QByteArray&, const QByteArray& data) override
    {
        answered = true;
        bytes = data.size();
    }
    bool answered = false;
    qsizetype bytes = 0;

private:
    QUrl m_url;
};

void BM_LargePHPOutputToThePreview(benchmark::State& state)
{
    const qint64 megabytes = state.range(0);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("site")));
    QFile(dir.filePath(QStringLiteral("site/index.html"))).open(QIODevice::WriteOnly);
    usePHP(true, dir);
    // Rows of markup with addresses in them, as a long listing would have.
    Page page(dir.filePath(QStringLiteral("site/listing.php")),
        QStringLiteral("<?php $row = '<p><a href=\"https://example.org/item\">item</a> of the listing, with words</p>' . \"\\n\";"
                       " $n = intdiv(%1 * 1048576, strlen($row)); for ($i = 0; $i < $n; ++$i) { echo $row; }")
            .arg(megabytes));
    auto* app = StepTimingApplication::instance();
    double longest = 0;
    double longestUnstalled = 0;
    double longestCpu = 0;
    qint64 served = 0;
    static int counter = 0;
    for (auto _ : state) {
        const QUrl url(QStringLiteral("keldocumenturl://kelpbench%1%2").arg(++counter).arg(page.previewFilePath()));
        KELDocumentURLProtocol::registerPreviewURL(url, &page);
        Request request(url);
        app->resetLongestStep();
        KELDocumentURLProtocol::sharedInstance().requestStarted(&request);
        while (!request.answered)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        longest = std::max(longest, app->longestStepMilliseconds());
        longestUnstalled = std::max(longestUnstalled, app->longestStepUnstalledMilliseconds());
        longestCpu = std::max(longestCpu, app->longestStepCpuMilliseconds());
        served = request.bytes;
        // The run's process and files go before the next.
        state.PauseTiming();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        state.ResumeTiming();
    }
    const QString interpreter = kit::UserDefaults::standard().stringValue(KELPHPLocationKey);
    if (!KELPHPSandbox::sharedInstance().isSandboxed(interpreter))
        state.SkipWithError("bubblewrap cannot run here");
    if (served == 0)
        state.SkipWithError("the page gave no output");
    state.counters["served_mb"] = double(served) / (1 << 20);
    state.counters["longest_main_thread_ms"] = longest;
    state.counters["longest_unstalled_ms"] = longestUnstalled;
    // The processor time of the longest step: what a busy machine adds is not in it.
    state.counters["longest_main_thread_cpu_ms"] = longestCpu;
}
// 8 MB, 31 MB, and 40 MB cut at the limit.
BENCHMARK(BM_LargePHPOutputToThePreview)->Arg(8)->Arg(31)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    StepTimingApplication app(argc, argv);
    // The helper that starts PHP in the sandbox lies in the build folder, not beside the benchmark.
    KELPHPSandbox::setRunnerForTesting(QStringLiteral(KELP_BUILD_PROGRAMS "/kelp-php-run"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
