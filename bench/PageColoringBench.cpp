// What a user waits for when a large page opens in the editor (document,
// colouring manager and editor view, as the program makes them): the time until
// the whole page is coloured and its outline complete, and the longest single
// step of the main thread meanwhile, that is the longest the window could not
// answer a key or repaint; and, on a page just opened, the time until the
// completion list has its entries at the end of the page; and File > Open on the
// page: the time until its window is usable (shown, its text painted) and the longest
// main-thread step on the way.
// Input: KELP_BENCH_INPUT (an HTML page; bench/make-pages makes real ones of 2 and
// 19 MB) when set, else generated pages of 2 and 19 MB.
// Targets: no step over 100 ms; a 2 MB page fully coloured within 1 s of opening; the
// 19 MB page coloured whole with its outline (navigator hidden and shown), and the
// completion at its end, in at most half the time a command-line highlighter needs to
// colour it (BM_Yardstick19MB, in the same run: set KELP_BENCH_YARDSTICK).
// The counters: longest_step_ms, the longest step after the file was read and shown
// (opening it is one step of its own, open_ms); longest_step_cpu_ms and
// main_thread_cpu_ms, the processor time of that step and of the whole, steadier
// than the clock on a machine busy with other work; other_threads_cpu_ms, the processor
// time of the other threads meanwhile (the colouring threads, mostly).
#include "EditorBenchSupport.h"
#include "StepTiming.h"
#include "Yardstick.h"
#include "app/AppController.h"
#include "app/RegisteredDefaults.h"
#include "document/DocumentSystem.h"
#include "document/DocumentWindowController.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/UserDefaults.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectOutlineView.h"
#include "project/ProjectSystem.h"
#include "kit/document/DocumentController.h"
#include "kit/document/WindowController.h"
#include "kit/text/TextStorage.h"
#include "support/DefaultsKeys.h"
#include "syntax/DocumentColoringManager.h"
#include "syntax/KELCodeNavigatorViewController.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

StepTimingApplication* application() { return static_cast<StepTimingApplication*>(QCoreApplication::instance()); }

KELCodeNavigatorViewController* navigatorOf(MyDocument* document)
{
    QWidget* window = document && document->textView() ? document->textView()->window() : nullptr;
    return window ? window->findChild<KELCodeNavigatorViewController*>() : nullptr;
}

// One stretch of page with a style sheet, a script and markup; about 1,500 characters.
QString pageBlock(int n)
{
    return QStringLiteral(
        "<div id=\"section-%1\" class=\"intro box\">\n"
        "  <h2>Section %1</h2>\n"
        "  <p>Some text with <a href=\"https://example.com/%1\">a link</a> &amp; <em>emphasis</em>.</p>\n"
        "  <!-- a comment about section %1 -->\n"
        "  <img src=\"images/pic-%1.png\" alt='Picture %1'/>\n"
        "  <style>\n"
        "    #section-%1 > p { color: #336699; margin: 0 auto; font-size: 1.2em !important; }\n"
        "    @media screen and (max-width: 600px) { .box { width: calc(100% - 20px); } }\n"
        "  </style>\n"
        "  <script>\n"
        "    var count%1 = 10 / 2 / 5;\n"
        "    function half(x) { return x / 2; }\n"
        "    if (count%1 > 1) { document.title = 'Count: ' + count%1; }\n"
        "  </script>\n"
        "  <ul>\n"
        "    <li>One</li>\n"
        "    <li>Two <strong>and</strong> three</li>\n"
        "  </ul>\n"
        "</div>\n")
        .arg(n);
}

QByteArray page(qsizetype size)
{
    const QByteArray path = qgetenv("KELP_BENCH_INPUT");
    if (!path.isEmpty()) {
        QFile f(QString::fromLocal8Bit(path));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    QString s = QStringLiteral("<!DOCTYPE html>\n<html>\n<head><title>Benchmark</title></head>\n<body>\n<main>\n");
    for (int i = 0; s.size() < size; ++i)
        s += pageBlock(i);
    s += QStringLiteral("</main>\n</body>\n</html>\n");
    return s.toUtf8();
}

using benchsupport::Editor;
using benchsupport::runUntil;

void openUntilColored(benchmark::State& state, qsizetype size, bool navigator = false)
{
    Editor editor({.navigator = navigator, .spelling = false, .windowSize = {}});
    const QByteArray bytes = page(size);
    const QString path = editor.write(QStringLiteral("page.html"), bytes);
    double longest = 0;
    double longestCpu = 0;
    double openMs = 0;
    double cpuMs = 0;
    double workersCpuMs = 0;
    qsizetype items = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = StepTimingApplication::threadCpuMilliseconds();
        const double processCpu = StepTimingApplication::processCpuMilliseconds();
        MyDocument* document = editor.open(path);
        const qint64 opened = clock.nsecsElapsed();
        // Reading, decoding and laying out the file is one step of its own, before
        // any background colouring: it is reported apart.
        application()->resetLongestStep();
        DocumentColoringManager* coloring = document ? document->coloringManager() : nullptr;
        if (!coloring) {
            state.SkipWithError("the page did not open");
            return;
        }
        KELCodeNavigatorViewController* list = navigator ? navigatorOf(document) : nullptr;
        if (navigator && !list) {
            state.SkipWithError("the page's window shows no navigator");
            return;
        }
        if (!runUntil([&] { return coloring->isColoringComplete() && (!list || !list->isUpdatePending()); })) {
            state.SkipWithError("the page was not coloured within a minute");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, application()->longestStepMilliseconds());
        longestCpu = std::max(longestCpu, application()->longestStepCpuMilliseconds());
        openMs = std::max(openMs, double(opened) / 1e6);
        cpuMs = std::max(cpuMs, StepTimingApplication::threadCpuMilliseconds() - cpu);
        workersCpuMs = std::max(workersCpuMs,
            StepTimingApplication::processCpuMilliseconds() - processCpu - (StepTimingApplication::threadCpuMilliseconds() - cpu));
        items = coloring->structure()->allItems().size();
        editor.close(document);
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["longest_step_cpu_ms"] = longestCpu;
    state.counters["open_ms"] = openMs;
    state.counters["main_thread_cpu_ms"] = cpuMs;
    state.counters["other_threads_cpu_ms"] = workersCpuMs;
    state.counters["outline_items"] = double(items);
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

void BM_OpenPageUntilColored2MB(benchmark::State& state) { openUntilColored(state, 2 * 1000 * 1000); }
BENCHMARK(BM_OpenPageUntilColored2MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// With the code navigator hidden (0) and showing (1): with it, until it lists the
// whole outline.
void BM_OpenPageUntilColored19MB(benchmark::State& state)
{
    state.SetLabel(state.range(0) ? "navigator shown" : "navigator hidden");
    openUntilColored(state, 19 * 1000 * 1000, state.range(0) != 0);
}
BENCHMARK(BM_OpenPageUntilColored19MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// A command-line highlighter colouring the same page, as the yardstick of the figures
// above in the same run (Yardstick.h). cpu_ms is its processor time.
void BM_Yardstick19MB(benchmark::State& state)
{
    if (benchsupport::yardstickCommand().isEmpty()) {
        state.SkipWithError("KELP_BENCH_YARDSTICK names no command");
        return;
    }
    Editor editor;
    const QString path = editor.write(QStringLiteral("page.html"), page(19 * 1000 * 1000));
    double cpuMs = 0;
    for (auto _ : state) {
        const benchsupport::YardstickRun run = benchsupport::runYardstick(path);
        if (!run.ran) {
            state.SkipWithError("the yardstick did not run");
            return;
        }
        state.SetIterationTime(run.wallMs / 1e3);
        cpuMs = std::max(cpuMs, run.cpuMs);
    }
    state.counters["cpu_ms"] = cpuMs;
}
BENCHMARK(BM_Yardstick19MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// File > Open on a page, as the user does it: the Open dialog answers with the page
// and the command runs from the event loop, as a click on the menu would. The time
// until the page's window stands with its text painted and the view ready for keys
// (usable_ms), and the longest step of the main thread from the command on: reading,
// decoding, the first layout and paint included.
// The same for the other ways a page is opened by name (Open Recent, a file named
// on the command line or by a second start), which all go through the application's
// background open, and for a double click on it in a project's tree.
enum class OpenWay { FileMenu, ByName, ProjectTree };

void openPage(benchmark::State& state, qsizetype size, OpenWay way)
{
    Editor editor;
    // As a user has it: spelling is checked while typing.
    kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, true);
    const QByteArray bytes = page(size);
    const QString path = editor.write(QStringLiteral("page.html"), bytes);
    const QUrl url = QUrl::fromLocalFile(path);
    kit::DocumentController::setOpenPanelResponderForTesting([url] { return QList<QUrl>{url}; });
    ProjectDocumentController* project = nullptr;
    if (way == OpenWay::ProjectTree) {
        KELInstallProjectServices();
        project = ProjectDocumentController::openProject(QFileInfo(path).absolutePath(), true);
        if (!runUntil([&] { return project->itemForPath(path) != nullptr; })) {
            state.SkipWithError("the project's tree did not list the page");
            return;
        }
    }
    double longest = 0;
    double longestCpu = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        application()->resetLongestStep();
        application()->resetPainted();
        QElapsedTimer clock;
        clock.start();
        const double cpu = StepTimingApplication::threadCpuMilliseconds();
        if (way == OpenWay::FileMenu)
            QTimer::singleShot(0, [] { kit::DocumentController::sharedDocumentController().openDocument(); });
        else if (way == OpenWay::ByName)
            QTimer::singleShot(0, [path] { AppController::sharedInstance().openFileInBackground(path); });
        else
            QTimer::singleShot(0, [project, path] { project->outlineViewShowItem(project->fileOutlineView(), project->itemForPath(path), 1); });
        MyDocument* document = nullptr;
        const bool usable = runUntil([&] {
            document = qobject_cast<MyDocument*>(kit::DocumentController::sharedDocumentController().documentForURL(url));
            KELHTMLView* view = document ? document->textView() : nullptr;
            return view && view->isVisible() && application()->painted();
        });
        if (!usable) {
            state.SkipWithError("the page's window did not show within a minute");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // The steps right after the window showed (the rest of the first paint) count too.
        Editor::settle();
        longest = std::max(longest, application()->longestStepMilliseconds());
        longestCpu = std::max(longestCpu, application()->longestStepCpuMilliseconds());
        cpuMs = std::max(cpuMs, StepTimingApplication::threadCpuMilliseconds() - cpu);
        if (document->textStorage()->length() < bytes.size() / 2) {
            state.SkipWithError("the page's text is not all there");
            return;
        }
        if (project) // the tree's document closes with its tab, the window stays
            document->close();
        else
            editor.close(document);
        Editor::settle();
    }
    if (project)
        project->closeWindowNow();
    kit::DocumentController::setOpenPanelResponderForTesting({});
    state.counters["longest_step_ms"] = longest;
    state.counters["longest_step_cpu_ms"] = longestCpu;
    state.counters["main_thread_cpu_ms"] = cpuMs;
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

void BM_OpenPageFromFileMenu2MB(benchmark::State& state) { openPage(state, 2 * 1000 * 1000, OpenWay::FileMenu); }
BENCHMARK(BM_OpenPageFromFileMenu2MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_OpenPageFromFileMenu19MB(benchmark::State& state) { openPage(state, 19 * 1000 * 1000, OpenWay::FileMenu); }
BENCHMARK(BM_OpenPageFromFileMenu19MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_OpenPageByName19MB(benchmark::State& state) { openPage(state, 19 * 1000 * 1000, OpenWay::ByName); }
BENCHMARK(BM_OpenPageByName19MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_OpenPageFromProjectTree19MB(benchmark::State& state) { openPage(state, 19 * 1000 * 1000, OpenWay::ProjectTree); }
BENCHMARK(BM_OpenPageFromProjectTree19MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Ctrl+End and the Complete command at once, on a page just opened: the time until
// the list has its entries (the page ends in "<d", so it offers elements).
void completeAtEnd(benchmark::State& state, qsizetype size)
{
    Editor editor;
    const QByteArray bytes = page(size) + "\n<d";
    const QString path = editor.write(QStringLiteral("page.html"), bytes);
    double longest = 0;
    double longestCpu = 0;
    double cpuMs = 0;
    qsizetype entries = 0;
    for (auto _ : state) {
        MyDocument* document = editor.open(path);
        DocumentColoringManager* coloring = document ? document->coloringManager() : nullptr;
        KELHTMLView* view = document ? document->textView() : nullptr;
        if (!coloring || !view) {
            state.SkipWithError("the page did not open");
            return;
        }
        application()->resetLongestStep();
        QElapsedTimer clock;
        clock.start();
        const double cpu = StepTimingApplication::threadCpuMilliseconds();
        view->setSelectedRange(kit::Range(view->textStorage()->length(), 0));
        coloring->suggestCompletion(view);
        application()->noteStep(clock.nsecsElapsed(), StepTimingApplication::threadCpuMilliseconds() - cpu);
        if (!runUntil([coloring] { return !coloring->hasPendingCompletion(); })) {
            state.SkipWithError("no completions within a minute");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, application()->longestStepMilliseconds());
        longestCpu = std::max(longestCpu, application()->longestStepCpuMilliseconds());
        cpuMs = std::max(cpuMs, StepTimingApplication::threadCpuMilliseconds() - cpu);
        entries = coloring->numberOfCompletions();
        editor.close(document);
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["longest_step_cpu_ms"] = longestCpu;
    state.counters["main_thread_cpu_ms"] = cpuMs;
    state.counters["entries"] = double(entries);
}

void BM_CompleteAtEndOfJustOpenedPage2MB(benchmark::State& state) { completeAtEnd(state, 2 * 1000 * 1000); }
BENCHMARK(BM_CompleteAtEndOfJustOpenedPage2MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_CompleteAtEndOfJustOpenedPage19MB(benchmark::State& state) { completeAtEnd(state, 19 * 1000 * 1000); }
BENCHMARK(BM_CompleteAtEndOfJustOpenedPage19MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    StepTimingApplication app(argc, argv);
    app.watchPaintsOf("KELHTMLView"); // the page's text on screen, not the window's chrome
    return benchsupport::runBenchmarks(argc, argv);
}
