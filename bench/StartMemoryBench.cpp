// The memory the program keeps when it starts with the 19 MB page, as a user opens a page
// from the file manager or the command line: while the page is opened and coloured, what
// reading the definitions and resources at start left waits for the user to pause.
// BM_PageMemoryAtStart19MB: the proportional set size of the process with no page, at its
// peak while the page is coloured, and once settled, as ProgramMemoryBench's
// BM_PageMemory19MB counts them (Geany's beside with KELP_BENCH_GEANY=1). A program of
// its own, so that nothing opened before counts in it.
// Targets: settled at or under Geany's figure, and no more than 30 MB above it while
// colouring.
// Input: KELP_BENCH_INPUT, else /tmp/kelp-pages/page-19MB.html (bench/make-pages).
#include "PageMemorySupport.h"

namespace {

void BM_PageMemoryAtStart19MB(benchmark::State& state)
{
    pagememory::measurePageMemory(state, true);
}
BENCHMARK(BM_PageMemoryAtStart19MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runAsTheProgramStarts(argc, argv);
}
