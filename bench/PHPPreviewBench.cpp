// A PHP page in the preview: the time from the start of a generation to the
// page's output, under bubblewrap and with PHP's own limits (the fallback), and
// the longest the main thread is held meanwhile; and what stopping a running
// page costs the main thread (a new keystroke stops the last run). Input:
// KELP_BENCH_INPUT when set (a PHP page), else a small page with a loop.
// Target: no main-thread step over 100 ms.
#include "app/RegisteredDefaults.h"
#include "kit/StringEncodings.h"
#include "kit/UserDefaults.h"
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
