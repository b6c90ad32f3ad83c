// Crash recovery on a large page: after each keystroke, how long until the side
// file holds it, and the longest the main thread is kept from the next key while
// that happens (taking the copy of the text; the bytes are made and written on a
// worker); and one key followed by a modal window, which only hands the text over. Input: KELP_BENCH_INPUT when set, else a generated page of about 19 MB.
// Target: no main-thread step over 100 ms; the side file within the delays plus
// the time of one write.
#include "LargePageBenchSupport.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/document/FileRecovery.h"
#include "kit/text/TextStorage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

namespace {

// The last byte of the text a side file holds (the record of what it holds follows it).
QByteArray lastTextByte(const QString& path)
{
    const std::optional<kit::FileRecovery::SideFileRecord> record = kit::FileRecovery::readSideFileRecord(path);
    QFile f(path);
    if (!record || record->textSize <= 0 || !f.open(QIODevice::ReadOnly))
        return {};
    f.seek(record->textSize - 1);
    return f.read(1);
}

// A keystroke at the end: the character, and its undo group closing.
QString typeAtTheEnd(MyDocument* document, int key)
{
    const QString typed = QString(QChar(u'a' + key % 26));
    kit::TextStorage* storage = document->textStorage();
    storage->replaceCharacters(kit::Range(storage->length(), 0), typed);
    document->undoManager()->registerUndo([] {});
    return typed;
}

// Turns of the window until the side file ends with `typed`, the longest of them kept.
void waitForSideFileEnding(MyDocument* document, const QString& typed, qint64& longestStepNs)
{
    const QByteArray expected = typed.toUtf8();
    QElapsedTimer step;
    for (;;) {
        step.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestStepNs = std::max(longestStepNs, step.nsecsElapsed());
        const QString side = document->autosavedContentsFileURL().toLocalFile();
        if (!side.isEmpty() && !document->hasUnautosavedChanges() && lastTextByte(side) == expected)
            return;
        QThread::msleep(1); // the worker writes meanwhile
    }
}

void BM_KeystrokeToSideFile(benchmark::State& state)
{
    benchsupport::OpenedLargePage opened;
    if (!benchsupport::openLargePage(opened, state))
        return;
    MyDocumentController* controller = opened.controller;
    MyDocument* document = opened.document;
    // What opening left for later (colouring, the outline) is not the side file's.
    for (QElapsedTimer settle; settle.start(), QCoreApplication::processEvents(), settle.elapsed() > 5;) { }
    kit::Document::setSideFileDelays(0, 0); // the write itself, not the wait before it
    // The first copy of a page takes fresh memory (a page fault per page); later
    // ones reuse it.
    QElapsedTimer copy;
    copy.start();
    benchmark::DoNotOptimize(document->sideFileContents());
    const qint64 firstCopyNs = copy.nsecsElapsed();
    qint64 longestCopyNs = 0;
    for (int i = 0; i < 5; ++i) {
        copy.start();
        benchmark::DoNotOptimize(document->sideFileContents());
        longestCopyNs = std::max(longestCopyNs, copy.nsecsElapsed());
    }
    kit::TextStorage* storage = document->textStorage();
    qint64 longestStepNs = 0;
    int key = 0;
    for (auto _ : state) {
        const QString typed = typeAtTheEnd(document, key++);
        waitForSideFileEnding(document, typed, longestStepNs);
    }
    state.counters["longest_main_thread_ms"] = double(longestStepNs) / 1e6;
    state.counters["first_text_copy_ms"] = double(firstCopyNs) / 1e6;
    state.counters["text_copy_ms"] = double(longestCopyNs) / 1e6;
    state.counters["page_mb"] = double(storage->length()) / (1024.0 * 1024.0);
    document->close();
    delete controller;
    kit::Document::setSideFileDelays(1000, 3000);
}
BENCHMARK(BM_KeystrokeToSideFile)->Unit(benchmark::kMillisecond)->Iterations(20);

// One key, then a modal window (the close question, the Save As panel): what the window
// does for the side file before the modal window shows (the blocked-window filter's
// call), and the time until the side file holds the key. Edits alone wait a minute here.
void BM_KeyThenModalWindow(benchmark::State& state)
{
    benchsupport::OpenedLargePage opened;
    if (!benchsupport::openLargePage(opened, state))
        return;
    MyDocumentController* controller = opened.controller;
    MyDocument* document = opened.document;
    for (QElapsedTimer settle; settle.start(), QCoreApplication::processEvents(), settle.elapsed() > 5;) { }
    kit::Document::setSideFileDelays(60000, 60000);
    kit::TextStorage* storage = document->textStorage();
    qint64 longestBeforeModalNs = 0;
    qint64 longestStepNs = 0;
    qint64 longestToSideFileNs = 0;
    int key = 0;
    for (auto _ : state) {
        const QString typed = typeAtTheEnd(document, key++);
        QCoreApplication::processEvents(); // the key's undo group closes
        QElapsedTimer toSideFile;
        toSideFile.start();
        QElapsedTimer beforeModal;
        beforeModal.start();
        controller->writeSideFilesNow();
        longestBeforeModalNs = std::max(longestBeforeModalNs, beforeModal.nsecsElapsed());
        waitForSideFileEnding(document, typed, longestStepNs);
        longestToSideFileNs = std::max(longestToSideFileNs, toSideFile.nsecsElapsed());
    }
    state.counters["before_modal_window_ms"] = double(longestBeforeModalNs) / 1e6;
    state.counters["longest_main_thread_ms"] = double(std::max(longestStepNs, longestBeforeModalNs)) / 1e6;
    state.counters["to_side_file_ms"] = double(longestToSideFileNs) / 1e6;
    state.counters["page_mb"] = double(storage->length()) / (1024.0 * 1024.0);
    document->close();
    delete controller;
    kit::Document::setSideFileDelays(1000, 3000);
}
BENCHMARK(BM_KeyThenModalWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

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
