// Speed of completion: the list for a prefix at the cursor, over the full HTML,
// CSS and PHP vocabularies and a store of 1,000 code clips, as one completion
// request makes it. Target: under 2 ms each.
// And the Complete command at the end of the 19 MB page (KELP_BENCH_INPUT when
// set) in the editor, the code navigator showing or not: the time until the list
// has its entries (time_to_list_ms) and the longest main-thread step meanwhile.
// Target: no step over 100 ms; immediate on a page already coloured.
#include "EditorBenchSupport.h"

#include "html/KELCodeClipsManager.h"
#include "kit/text/TextStorage.h"
#include "syntax/SyntaxInfo.h"
#include "syntax/SyntaxManager.h"
#include "syntax/DocumentColoringManager.h"
#include "syntax/SyntaxType.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void fillStore()
{
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    KELCodeClipsManager::resetSharedInstanceForTesting();
    KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    const qint64 group = store.defaultGroup().id();
    for (int i = 0; i < 1000; ++i) {
        const qint64 id = store.newClipInGroup(group).id();
        // Names over the alphabet, so a prefix matches some of them.
        store.setClipName(id, QStringLiteral("%1 clip %2").arg(QChar(u'a' + i % 26)).arg(i));
        store.setClipContent(id, QStringLiteral("<div class=\"c%1\"><##></div>").arg(i));
    }
}

// A coloured text with the cursor where "|" stood, and one completion request
// (the one the Complete command makes) per iteration.
void completeAt(benchmark::State& state, const QString& typeName, QString text)
{
    fillStore();
    const qsizetype cursor = text.indexOf(QLatin1Char('|'));
    text.remove(cursor, 1);
    SyntaxType* type = SyntaxManager::sharedInstance().typeForName(typeName);
    kit::TextStorage storage(text);
    SyntaxInfo all(kit::Range(0, storage.length()));
    all.setSwitchIndex(storage.length());
    all.setMaxColoringLength(quint64(storage.length()) + 1);
    type->colorHTMLView(&storage, all, false, nullptr);
    qsizetype entries = 0;
    auto request = [&] {
        qsizetype correct = storage.length();
        SyntaxInfo info(kit::Range::intersection(kit::Range(cursor, 1), kit::Range(0, storage.length())));
        info.setCursorIndex(cursor);
        info.setMaxColoringLength(3000);
        std::optional<SyntaxCompletionResult> result = type->colorHTMLView(&storage, info, true, &correct);
        entries = result ? result->completions().size() : 0;
    };
    request(); // reads the vocabulary once
    for (auto _ : state)
        request();
    state.counters["entries"] = double(entries);
}

void BM_HTMLElementPrefix(benchmark::State& state)
{
    completeAt(state, QStringLiteral("HTML"), QStringLiteral("<body>\n<p>Some text</p>\n<d|\n</body>\n"));
}
BENCHMARK(BM_HTMLElementPrefix)->Unit(benchmark::kMicrosecond);

void BM_HTMLAttributePrefix(benchmark::State& state)
{
    completeAt(state, QStringLiteral("HTML"), QStringLiteral("<body>\n<input ty| name=\"q\">\n</body>\n"));
}
BENCHMARK(BM_HTMLAttributePrefix)->Unit(benchmark::kMicrosecond);

void BM_CSSPropertyPrefix(benchmark::State& state)
{
    completeAt(state, QStringLiteral("CSS"), QStringLiteral("body { margin: 0; }\np { b|\n"));
}
BENCHMARK(BM_CSSPropertyPrefix)->Unit(benchmark::kMicrosecond);

void BM_PHPFunctionPrefix(benchmark::State& state)
{
    completeAt(state, QStringLiteral("PHP"), QStringLiteral("<?php\n$a = 1;\ns|\n?>\n"));
}
BENCHMARK(BM_PHPFunctionPrefix)->Unit(benchmark::kMicrosecond);

// Ctrl+End and the Complete command on the 19 MB page (ending in "<d", so the
// list offers elements), with the navigator showing (first argument 1) or not, on
// the page just opened (second argument 0) or once it is wholly coloured (1).
void BM_CompleteAtEndOfPage19MB(benchmark::State& state)
{
    using namespace benchsupport;
    const bool navigator = state.range(0) != 0;
    const bool coloredFirst = state.range(1) != 0;
    QByteArray page = largePage();
    if (page.isEmpty()) {
        state.SkipWithError("no page: run bench/make-pages or set KELP_BENCH_INPUT");
        return;
    }
    Editor editor({.navigator = navigator, .windowSize = QSize(1000, 800)});
    const QString path = editor.write(QStringLiteral("page.html"), page + "\n<d");
    double longest = 0, longestCpu = 0;
    qsizetype entries = 0;
    for (auto _ : state) {
        MyDocument* document = editor.open(path);
        DocumentColoringManager* coloring = document ? document->coloringManager() : nullptr;
        KELHTMLView* view = document ? document->textView() : nullptr;
        if (!coloring || !view || Editor::showsNavigator(document) != navigator) {
            state.SkipWithError("the page did not open as asked");
            return;
        }
        if (coloredFirst && !runUntil([coloring] { return coloring->isColoringComplete(); })) {
            state.SkipWithError("the page was not coloured within two minutes");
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
            state.SkipWithError("no completions within two minutes");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, application()->longestStepMilliseconds());
        longestCpu = std::max(longestCpu, application()->longestStepCpuMilliseconds());
        entries = coloring->numberOfCompletions();
        editor.close(document);
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["longest_step_cpu_ms"] = longestCpu;
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_CompleteAtEndOfPage19MB)
    ->Args({ 0, 0 })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    benchsupport::StepTimingApplication app(argc, argv);
    return benchsupport::runBenchmarks(argc, argv);
}
