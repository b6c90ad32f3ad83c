// The first live preview after the editor starts: the user opens a page and chooses
// Live Preview (Ctrl+Alt+P) for the first time, which brings up the web engine. The
// longest main-thread step from the choice until the page is shown beside the text,
// and the time that takes; then the same for a second page, whose preview finds the
// engine up. BM_FirstLivePreviewAfterAPause: the same when the engine was brought up
// ahead of need while the user paused, as it is for a user who has shown a preview
// before (run it alone: only a process's first preview meets a cold engine). Input: KELP_BENCH_INPUT (an HTML page), else a small page with a style
// sheet.
//
// Target: no step over 100 ms.
#include "EditorBenchSupport.h"

#include "document/MyDocumentCommands.h"
#include "kit/WebModule.h"
#include "support/HelpUtils.h"
#include "support/KELHelpWindow.h"
#include "kit/WebViewGraphics.h"
#include "web/KELWebModule.h"

#include <QStandardPaths>
#include <QKeyEvent>
#include <QTimer>
#include <QWebEngineView>
#include <unistd.h>

namespace {

QByteArray pageBytes()
{
    const QByteArray input = qgetenv("KELP_BENCH_INPUT");
    if (!input.isEmpty()) {
        QFile f(QString::fromLocal8Bit(input));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    return "<!DOCTYPE html>\n<html><head><title>Live</title><link rel=\"stylesheet\" href=\"style.css\"></head>\n"
           "<body><h1>Live preview</h1><p>A paragraph with <a href=\"#\">a link</a>.</p></body></html>\n";
}

// The web view that shows the document's page, once it has shown one.
bool previewShown(MyDocument* document, bool* loaded)
{
    if (!document->isLivePreviewing() || !document->textView())
        return false;
    for (QWebEngineView* view : document->textView()->window()->findChildren<QWebEngineView*>()) {
        if (!view->property("benchWatched").toBool()) {
            view->setProperty("benchWatched", true);
            QObject::connect(view, &QWebEngineView::loadFinished, view, [loaded](bool) { *loaded = true; });
        }
    }
    return *loaded;
}

// What one measured act cost: the longest main-thread step (and the same less the
// machine's stalls) and the time the act took, reported under its name.
struct Act {
    double longest = 0, unstalled = 0, taken = 0;
    // Marks the end of the act started when `clock` was.
    void end(const QElapsedTimer& clock)
    {
        taken = double(clock.nsecsElapsed()) / 1e6;
        longest = benchsupport::application()->longestStepMilliseconds();
        unstalled = benchsupport::application()->longestStepUnstalledMilliseconds();
    }
    // NAME_longest_step_ms, NAME_longest_step_unstalled_ms and NAME_TAKEN_ms (NAME_ms with no TAKEN).
    void report(benchmark::State& state, const std::string& name, const std::string& takenName = "shown") const
    {
        state.counters[name + "_longest_step_ms"] = longest;
        state.counters[name + "_longest_step_unstalled_ms"] = unstalled;
        state.counters[name + (takenName.empty() ? "" : "_" + takenName) + "_ms"] = taken;
    }
};

void measure(benchmark::State& state, benchsupport::Editor& editor, const QString& name, Act* act)
{
    const QString path = editor.write(name, pageBytes());
    editor.write(QStringLiteral("style.css"), "body { font-family: sans-serif; color: #234; }\n");
    MyDocument* document = editor.openColoured(path, state);
    if (!document)
        return;
    benchsupport::Editor::settle();
    benchsupport::application()->resetLongestStep();
    QElapsedTimer clock;
    clock.start();
    // As the menu item does: one event of the event loop.
    QTimer::singleShot(0, document, [document] { MyDocumentCommands::services().toggleLivePreview(document); });
    bool loaded = false;
    if (!benchsupport::runUntil([&] { return previewShown(document, &loaded); })) {
        state.SkipWithError("the live preview did not show the page");
        return;
    }
    act->end(clock);
    MyDocumentCommands::services().toggleLivePreview(document);
    editor.close(document);
}

// Whether a benchmark of this process has brought the engine up.
bool engineStarted = false;

void BM_FirstLivePreview(benchmark::State& state)
{
    benchsupport::Editor editor;
    engineStarted = true;
    Act first, second;
    for (auto _ : state) {
        measure(state, editor, QStringLiteral("first.html"), &first);
        measure(state, editor, QStringLiteral("second.html"), &second);
    }
    first.report(state, "first");
    second.report(state, "second");
}
// Once: only the first preview of a process brings the engine up.
BENCHMARK(BM_FirstLivePreview)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The engine brought up ahead of need as in a pause of the user's, who paused at once
// (the steps run one per turn, as soon as they may): the longest step meanwhile, and the
// time it took. False when it did not come up ahead of `what`.
bool bringEngineUpAhead(benchmark::State& state, const char* what, Act* ahead)
{
    kit::setWebViewsAheadPauseForTesting(0);
    benchsupport::Editor::settle();
    benchsupport::application()->resetLongestStep();
    QElapsedTimer clock;
    clock.start();
    kit::prepareWebViewsAhead();
    if (!benchsupport::runUntil([] { return kit::isWebModuleReady(); })) {
        state.SkipWithError(("the engine did not come up ahead of " + std::string(what)).c_str());
        return false;
    }
    ahead->end(clock);
    return true;
}

void BM_FirstLivePreviewAfterAPause(benchmark::State& state)
{
    benchsupport::Editor editor;
    if (std::exchange(engineStarted, true)) {
        state.SkipWithError("run alone (--benchmark_filter=AfterAPause): the engine is up already");
        return;
    }
    Act ahead, first;
    for (auto _ : state) {
        if (!bringEngineUpAhead(state, "the preview", &ahead))
            return;
        measure(state, editor, QStringLiteral("first.html"), &first);
    }
    ahead.report(state, "ahead", "");
    first.report(state, "first");
}
BENCHMARK(BM_FirstLivePreviewAfterAPause)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Typing with the live preview shown: keys at the end of the body of a large page
// (0: bench/make-pages's 2 MB page, KELP_BENCH_SMALL_INPUT; 1: its 19 MB page,
// KELP_BENCH_INPUT), each followed by the preview's reload. The longest main-thread step
// from the first key until the last reload has shown, and the time from a key until the
// page it changed has loaded (the longest of the keys).
void BM_TypingWithLivePreview(benchmark::State& state)
{
    QByteArray path = qgetenv(state.range(0) == 0 ? "KELP_BENCH_SMALL_INPUT" : "KELP_BENCH_INPUT");
    if (path.isEmpty())
        path = state.range(0) == 0 ? "/tmp/kelp-pages/page-2MB.html" : "/tmp/kelp-pages/page-19MB.html";
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no input page (run bench/make-pages)");
        return;
    }
    benchsupport::Editor editor;
    engineStarted = true;
    const QString pagePath = editor.write(QStringLiteral("typed.html"), file.readAll());
    MyDocument* document = editor.openColoured(pagePath, state);
    if (!document)
        return;
    MyDocumentCommands::services().toggleLivePreview(document);
    bool loaded = false;
    if (!benchsupport::runUntil([&] { return previewShown(document, &loaded); })) {
        state.SkipWithError("the live preview did not show the page");
        return;
    }
    int loads = 0;
    for (QWebEngineView* view : document->textView()->window()->findChildren<QWebEngineView*>())
        QObject::connect(view, &QWebEngineView::loadFinished, view, [&loads](bool) { ++loads; });
    kit::TextView* text = document->textView();
    const QString body = QStringLiteral("</body>");
    const qsizetype at = text->string().lastIndexOf(body);
    text->setSelectedRange(kit::Range(at < 0 ? text->string().size() : at, 0));
    text->setFocus();
    benchsupport::Editor::settle();
    double longest = 0, unstalled = 0, slowestReload = 0;
    const QString keys = QStringLiteral("typed");
    for (auto _ : state) {
        benchsupport::application()->resetLongestStep();
        for (QChar key : keys) {
            const int before = loads;
            QElapsedTimer clock;
            clock.start();
            QCoreApplication::postEvent(text, new QKeyEvent(QEvent::KeyPress, key.unicode(), Qt::NoModifier, QString(key)));
            QCoreApplication::postEvent(text, new QKeyEvent(QEvent::KeyRelease, key.unicode(), Qt::NoModifier, QString(key)));
            if (!benchsupport::runUntil([&] { return loads > before; })) {
                state.SkipWithError("the preview did not reload after a key");
                return;
            }
            slowestReload = std::max(slowestReload, double(clock.nsecsElapsed()) / 1e6);
            benchsupport::Editor::settle();
        }
        longest = benchsupport::application()->longestStepMilliseconds();
        unstalled = benchsupport::application()->longestStepUnstalledMilliseconds();
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["longest_step_unstalled_ms"] = unstalled;
    state.counters["key_to_reloaded_ms"] = slowestReload;
    MyDocumentCommands::services().toggleLivePreview(document);
    editor.close(document);
}
BENCHMARK(BM_TypingWithLivePreview)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// F1 for a help page, until the help window shows it: the longest step and the time
// it took. False (the benchmark skipped) when the page did not show.
bool pressHelp(benchmark::State& state, const QString& key, Act* act)
{
    benchsupport::Editor::settle();
    benchsupport::application()->resetLongestStep();
    QElapsedTimer clock;
    clock.start();
    const QUrl url = QUrl::fromLocalFile(HelpUtils::helpBookPath() + QLatin1Char('/') + HelpUtils::pagePathForKey(key));
    QTimer::singleShot(0, [key] { HelpUtils::showHelpForKey(key); });
    if (!benchsupport::runUntil([&] {
            KELHelpWindow* window = KELHelpWindow::existingHelpWindow();
            return window && window->isVisible() && window->currentUrl() == url;
        })) {
        state.SkipWithError("the help window did not show its page");
        return false;
    }
    act->end(clock);
    return true;
}

// The first F1 of a session, until the help window (made then) shows its page; then a
// second F1 (run it alone, --benchmark_filter=FirstHelp: only a process's first help
// makes the window).
void BM_FirstHelp(benchmark::State& state)
{
    if (KELHelpWindow::existingHelpWindow()) {
        state.SkipWithError("run alone (--benchmark_filter=FirstHelp): the help window was made already");
        return;
    }
    Act first, second;
    for (auto _ : state) {
        if (!pressHelp(state, KELBatchFindHelpKey, &first) || !pressHelp(state, KELRegexHelpKey, &second))
            return;
    }
    first.report(state, "first");
    second.report(state, "second");
}
BENCHMARK(BM_FirstHelp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    // As the program does for root, whom the engine's sandbox refuses.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    kit::deferWebViewGraphics(); // starts as the program does
    StepTimingApplication app(argc, argv);
    // The views are linked into this program: they register as the module's would.
    kit::setWebModuleLoaderForTesting(&kelpRegisterWebViews);
    return benchsupport::runBenchmarks(argc, argv);
}
