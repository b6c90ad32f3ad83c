// What the program keeps of the memory with the 19 MB page open, and what giving
// freed memory back costs the window.
// BM_PageMemory19MB: the proportional set size of the process (smaps_rollup, as a user's
// system monitor counts it) with no page, at its peak while the page is being coloured
// (the colouring threads live), and once settled: the page coloured, nothing done, the
// figure no longer falling (5 s steady, a minute at most). With KELP_BENCH_GEANY=1 and an
// X display, Geany opens the same page in the same run (`geany -i`, a fresh settings
// folder) and its figures are counted beside (geany_*). The colouring pass's own peak is
// bench_ColoringBench's BM_ColorWholePage (peak_MB).
// StartMemoryBench's BM_PageMemoryAtStart19MB opens it as the editor starts, in a process
// of its own.
// Targets: settled at or under Geany's figure, and no more than 30 MB above it while
// colouring.
// BM_IdleGiveBackAfterFold: the body of the page folded and unfolded (what recolours
// it whole), then nothing but the window's own small work (a tick allocating as a
// repaint does) while the freed memory goes back: the longest main-thread step from the
// unfold until the give-back is done. Target: no step over 100 ms.
// Input: KELP_BENCH_INPUT, else /tmp/kelp-pages/page-19MB.html (bench/make-pages).
// Run each alone (--benchmark_filter): what one leaves in the heaps counts in the next.
#include "PageMemorySupport.h"
#include "StepTiming.h"

#include "editor/KELHTMLView.h"
#include "editor/KELLineNumberView.h"
#include "kit/FreedMemory.h"
#include "syntax/DocumentColoringManager.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/KELDocumentStructureItem.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

using benchsupport::application;
using benchsupport::Editor;
using benchsupport::largePage;
using benchsupport::runUntil;

void BM_PageMemory19MB(benchmark::State& state)
{
    pagememory::measurePageMemory(state, false);
}
BENCHMARK(BM_PageMemory19MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);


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
    return benchsupport::runAsTheProgramStarts(argc, argv);
}
