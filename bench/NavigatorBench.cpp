// What a user waits for with the code navigator beside the text, and on style
// sheets and pages that nest without end: the time until a page opened in the
// editor is wholly coloured (its outline complete and listed), the longest step
// of the main thread meanwhile, and the memory the outline and the process hold.
// And the navigator shown (View > Code Navigator) beside the 19 MB page opened and
// coloured without it: the longest main-thread step from the command until the pane
// stands at its width and lists the whole outline, and the time to that.
// Input: KELP_BENCH_INPUT (an HTML page) when set, else bench/make-pages's 19 MB
// page; the nested inputs are made here.
// Targets: no step over 100 ms; colouring with the navigator showing takes about
// as long as without it; a style sheet of 100,000 nested blocks stays far below 1 GB.
// Counters: longest_step_ms (and its processor time, longest_step_cpu_ms),
// outline_items, navigator_rows (entries the list shows), structure_bytes (the
// outline's items and list), rss_mb (the process), parse_states (stacks made).

#include "EditorBenchSupport.h"

#include "syntax/DocumentColoringManager.h"
#include "syntax/KELCodeNavigatorView.h"
#include "syntax/KELCodeNavigatorViewController.h"
#include "syntax/SyntaxStructureStack.h"

#include <QStandardPaths>
#include <benchmark/benchmark.h>

using namespace benchsupport;

namespace {

KELCodeNavigatorViewController* navigatorOf(MyDocument* document)
{
    QWidget* window = document && document->textView() ? document->textView()->window() : nullptr;
    return window ? window->findChild<KELCodeNavigatorViewController*>() : nullptr;
}

// Opens the file and waits until it is wholly coloured and, with the navigator
// showing, until the navigator lists the whole outline.
void openUntilColored(benchmark::State& state, Editor& editor, const QString& path, bool navigator)
{
    double longest = 0, longestCpu = 0, rss = 0;
    qsizetype items = 0, rows = 0, bytes = 0, stacks = 0;
    for (auto _ : state) {
        const qsizetype stacksBefore = SyntaxStructureStack::stackCount();
        QElapsedTimer clock;
        clock.start();
        MyDocument* document = editor.open(path);
        DocumentColoringManager* coloring = document ? document->coloringManager() : nullptr;
        if (!coloring || Editor::showsNavigator(document) != navigator) {
            state.SkipWithError("the page did not open as asked");
            return;
        }
        // Reading the file is a step of its own, measured by the opening benchmarks.
        application()->resetLongestStep();
        KELCodeNavigatorViewController* list = navigator ? navigatorOf(document) : nullptr;
        if (!runUntil([&] {
                return coloring->isColoringComplete() && (!list || !list->isUpdatePending());
            })) {
            state.SkipWithError("the page was not coloured within two minutes");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, application()->longestStepMilliseconds());
        longestCpu = std::max(longestCpu, application()->longestStepCpuMilliseconds());
        rss = std::max(rss, residentMegabytes());
        items = coloring->structure()->allItems().size();
        bytes = coloring->structure()->memoryBytes();
        rows = list ? list->arrangedObjects().size() : 0;
        stacks = SyntaxStructureStack::stackCount() - stacksBefore;
        editor.close(document);
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["longest_step_cpu_ms"] = longestCpu;
    state.counters["outline_items"] = double(items);
    state.counters["navigator_rows"] = double(rows);
    state.counters["structure_bytes"] = double(bytes);
    state.counters["rss_mb"] = rss;
    state.counters["parse_states"] = double(stacks);
}

// The 19 MB page opened and coloured whole, with the navigator showing (1) or not (0).
void BM_ColorPage19MB(benchmark::State& state)
{
    const bool navigator = state.range(0) != 0;
    Editor editor({.navigator = navigator, .windowSize = QSize(1000, 800)});
    const QByteArray page = largePage();
    if (page.isEmpty()) {
        state.SkipWithError("no page: run bench/make-pages or set KELP_BENCH_INPUT");
        return;
    }
    openUntilColored(state, editor, editor.write(QStringLiteral("page.html"), page), navigator);
    state.counters["MB"] = double(page.size()) / 1e6;
}
BENCHMARK(BM_ColorPage19MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// The 19 MB page opened and coloured without the navigator; then the navigator shown
// from its menu command, until the pane has slid to its width and lists the outline.
void BM_ShowNavigator19MB(benchmark::State& state)
{
    Editor editor({.navigator = false, .windowSize = QSize(1000, 800)});
    const QByteArray page = largePage();
    if (page.isEmpty()) {
        state.SkipWithError("no page: run bench/make-pages or set KELP_BENCH_INPUT");
        return;
    }
    const QString path = editor.write(QStringLiteral("page.html"), page);
    double longest = 0, longestUnstalled = 0, longestCpu = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        // Shown, the navigator is shown in the next window too.
        kit::UserDefaults::standard().setValue(KELStandaloneShowCodeNavigatorKey, false);
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        auto* window = qobject_cast<DocumentWindowController*>(document->windowController());
        if (!window || Editor::showsNavigator(document)) {
            state.SkipWithError("the page did not open without the navigator");
            return;
        }
        Editor::settle();
        application()->resetLongestStep();
        QElapsedTimer clock;
        clock.start();
        // As the menu item does it, in an event of its own.
        QTimer::singleShot(0, window, [window] { window->toggleCodeNavigator(); });
        KELCodeNavigatorViewController* list = nullptr;
        if (!runUntil([&] {
                if (!Editor::showsNavigator(document))
                    return false;
                list = navigatorOf(document);
                return list && !list->isUpdatePending() && !list->arrangedObjects().isEmpty();
            })) {
            state.SkipWithError("the navigator did not list the outline within two minutes");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, application()->longestStepMilliseconds());
        longestUnstalled = std::max(longestUnstalled, application()->longestStepUnstalledMilliseconds());
        longestCpu = std::max(longestCpu, application()->longestStepCpuMilliseconds());
        rows = list->arrangedObjects().size();
        editor.close(document);
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["longest_step_unstalled_ms"] = longestUnstalled;
    state.counters["longest_step_cpu_ms"] = longestCpu;
    state.counters["navigator_rows"] = double(rows);
}
BENCHMARK(BM_ShowNavigator19MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

QByteArray nested(const char* open, const char* middle, const char* close, int depth)
{
    QByteArray text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += middle;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// A style sheet of 100,000 nested blocks, and a page of as many nested <div>s,
// opened with the navigator showing.
void BM_OpenNestedStyleSheet(benchmark::State& state)
{
    Editor editor({.navigator = true, .windowSize = QSize(1000, 800)});
    const QByteArray text = nested("div {\n", "color: red;\n", "}\n", int(state.range(0))) + "/* end */\n";
    openUntilColored(state, editor, editor.write(QStringLiteral("nested.css"), text), true);
}
BENCHMARK(BM_OpenNestedStyleSheet)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// A style sheet of one line whose only value nests calc( 100,000 deep, opened as the
// user opens it: the background colouring's steps over the nest.
void BM_OpenNestedFunctions(benchmark::State& state)
{
    Editor editor({.navigator = true, .windowSize = QSize(1000, 800)});
    const QByteArray text = "a{width:" + nested("calc(", "1px", ")", int(state.range(0))) + "}\n";
    openUntilColored(state, editor, editor.write(QStringLiteral("calc.css"), text), true);
}
BENCHMARK(BM_OpenNestedFunctions)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_OpenNestedDivs(benchmark::State& state)
{
    Editor editor({.navigator = true, .windowSize = QSize(1000, 800)});
    const QByteArray text = "<!DOCTYPE html>\n<html><body>\n"
        + nested("<div class=\"level\">\n", "<p>Deep</p>\n", "</div>\n", int(state.range(0))) + "</body></html>\n";
    openUntilColored(state, editor, editor.write(QStringLiteral("nested.html"), text), true);
}
BENCHMARK(BM_OpenNestedDivs)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    StepTimingApplication app(argc, argv);
    return benchsupport::runBenchmarks(argc, argv);
}
