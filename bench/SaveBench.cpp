// Saving a large page: the longest step Save takes on the main thread (longest_save_ms)
// and the time until the file holds the text (result_ms), with everything a safe save
// does (the bytes made, a note of the save in progress, a temporary beside the file
// given the file's owner, permissions and attributes, written to the disk, then renamed
// into place). Input: KELP_BENCH_INPUT when set, else a
// generated page of about 19 MB. Target: under 100 ms on a local disk.
#include "LargePageBenchSupport.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

namespace {

void BM_SaveLargePage(benchmark::State& state)
{
    benchsupport::OpenedLargePage opened;
    if (!benchsupport::openLargePage(opened, state))
        return;
    const QString& page = opened.page;
    MyDocumentController* controller = opened.controller;
    MyDocument* document = opened.document;
    for (QElapsedTimer settle; settle.start(), QCoreApplication::processEvents(), settle.elapsed() > 5;) { }
    kit::TextStorage* storage = document->textStorage();
    qint64 longestNs = 0;
    qint64 resultNs = 0;
    int key = 0;
    for (auto _ : state) {
        state.PauseTiming();
        storage->replaceCharacters(kit::Range(0, 0), QString(QChar(u'a' + key++ % 26)));
        document->undoManager()->registerUndo([] {});
        QCoreApplication::processEvents();
        state.ResumeTiming();
        // The save's steps on the main thread: the command, then each turn until the
        // file holds the text (written on a worker for a page this long).
        QElapsedTimer whole;
        whole.start();
        QElapsedTimer step;
        step.start();
        document->saveDocument();
        longestNs = std::max(longestNs, step.nsecsElapsed());
        while (document->isDocumentEdited() && whole.elapsed() < 60000) {
            step.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longestNs = std::max(longestNs, step.nsecsElapsed());
        }
        resultNs = std::max(resultNs, whole.nsecsElapsed());
        if (document->isDocumentEdited())
            state.SkipWithError("the save failed");
    }
    state.counters["longest_save_ms"] = double(longestNs) / 1e6;
    state.counters["result_ms"] = double(resultNs) / 1e6;
    state.counters["page_mb"] = double(QFile(page).size()) / (1024.0 * 1024.0);
    document->close();
    delete controller;
}
BENCHMARK(BM_SaveLargePage)->Unit(benchmark::kMillisecond)->Iterations(10);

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
