// Saving a large page: the longest step Save takes on the main thread (longest_save_ms)
// and the time until the file holds the text (result_ms), with everything a safe save
// does (the bytes made, a note of the save in progress, a temporary beside the file
// given the file's owner, permissions and attributes, written to the disk, then renamed
// into place). Input: KELP_BENCH_INPUT when set, else a
// generated page of about 19 MB. Target: under 100 ms on a local disk. The same for
// Save As, Save To, the Save of the question at quitting, and a Save whose page
// declares another encoding than the one saved in (the declaration updated).
#include "LargePageBenchSupport.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/Alert.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>
#include <QDialog>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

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

// Keys typed at once after Save and on through the save of a large page, one each turn
// of the event loop, as a user types on: the longest key (longest_key_ms) and the longest
// step of the window meanwhile (longest_step_ms); each save then ends before the next.
void BM_KeysDuringSaveLargePage(benchmark::State& state)
{
    benchsupport::OpenedLargePage opened;
    if (!benchsupport::openLargePage(opened, state))
        return;
    MyDocument* document = opened.document;
    KELHTMLView* view = document->textView();
    for (QElapsedTimer settle; settle.start(), QCoreApplication::processEvents(), settle.elapsed() > 5;) { }
    view->setSelectedRange(kit::Range(0, 0));
    const qsizetype lengthBefore = document->textStorage()->length();
    qint64 longestKeyNs = 0;
    qint64 longestStepNs = 0;
    int keys = 0;
    auto type = [&] {
        QElapsedTimer key;
        key.start();
        const QString text(QChar(u'a' + keys++ % 26));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QCoreApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
        QCoreApplication::sendEvent(view, &release);
        longestKeyNs = std::max(longestKeyNs, key.nsecsElapsed());
    };
    for (auto _ : state) {
        bool ended = false;
        QElapsedTimer whole;
        whole.start();
        document->saveDocumentWithDelegate([&](kit::Document*, bool) { ended = true; });
        while (!ended && whole.elapsed() < 60000) {
            type();
            QElapsedTimer step;
            step.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longestStepNs = std::max(longestStepNs, step.nsecsElapsed());
        }
        if (!ended)
            state.SkipWithError("the save did not end");
    }
    if (document->textStorage()->length() != lengthBefore + keys)
        state.SkipWithError("the keys did not reach the text");
    state.counters["longest_key_ms"] = double(longestKeyNs) / 1e6;
    state.counters["longest_step_ms"] = double(longestStepNs) / 1e6;
    state.counters["keys"] = keys;
    document->close();
    delete opened.controller;
}
BENCHMARK(BM_KeysDuringSaveLargePage)->Unit(benchmark::kMillisecond)->Iterations(6);

// How a save is started: with the function to call once it ended.
using SaveCommand = std::function<void(MyDocument*, int iteration, std::function<void(kit::Document*, bool)> done)>;

// Each iteration types a key, then saves with `command`; the longest step on the main
// thread from the command until the save ended, and the time until then.
void timeSaves(benchmark::State& state, const SaveCommand& command, const std::function<void(MyDocument*)>& prepare = {})
{
    benchsupport::OpenedLargePage opened;
    if (!benchsupport::openLargePage(opened, state))
        return;
    MyDocument* document = opened.document;
    if (prepare)
        prepare(document);
    for (QElapsedTimer settle; settle.start(), QCoreApplication::processEvents(), settle.elapsed() > 5;) { }
    kit::TextStorage* storage = document->textStorage();
    qint64 longestNs = 0;
    qint64 resultNs = 0;
    int iteration = 0;
    for (auto _ : state) {
        state.PauseTiming();
        storage->replaceCharacters(kit::Range(storage->length(), 0), QString(QChar(u'a' + iteration % 26)));
        document->undoManager()->registerUndo([] {});
        QCoreApplication::processEvents();
        state.ResumeTiming();
        bool ended = false;
        bool saved = false;
        QElapsedTimer whole;
        whole.start();
        QElapsedTimer step;
        step.start();
        command(document, iteration++, [&](kit::Document*, bool ok) {
            ended = true;
            saved = ok;
        });
        longestNs = std::max(longestNs, step.nsecsElapsed());
        while (!ended && whole.elapsed() < 60000) {
            step.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longestNs = std::max(longestNs, step.nsecsElapsed());
        }
        resultNs = std::max(resultNs, whole.nsecsElapsed());
        if (!saved)
            state.SkipWithError("the save failed");
    }
    state.counters["longest_save_ms"] = double(longestNs) / 1e6;
    state.counters["result_ms"] = double(resultNs) / 1e6;
    state.counters["page_mb"] = double(QFile(opened.page).size()) / (1024.0 * 1024.0);
    kit::Alert::setResponderForTesting({});
    kit::Document::setSavePanelResponderForTesting({});
    document->close();
    delete opened.controller;
}

// Saved to one of two other files in turn: a new place each time.
QUrl otherPlace(const MyDocument* document, int iteration)
{
    const QFileInfo page(document->filePath());
    return QUrl::fromLocalFile(page.absolutePath() + QStringLiteral("/copy-%1.html").arg(iteration % 2));
}

void BM_SaveAsLargePage(benchmark::State& state)
{
    timeSaves(state, [](MyDocument* document, int iteration, std::function<void(kit::Document*, bool)> done) {
        kit::Document::setSavePanelResponderForTesting(
            [url = otherPlace(document, iteration)](kit::Document&, kit::SaveOperation) { return url; });
        document->runModalSavePanel(kit::SaveOperation::SaveAs, std::move(done));
    });
}
BENCHMARK(BM_SaveAsLargePage)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SaveToLargePage(benchmark::State& state)
{
    timeSaves(state, [](MyDocument* document, int iteration, std::function<void(kit::Document*, bool)> done) {
        kit::Document::setSavePanelResponderForTesting(
            [url = otherPlace(document, iteration)](kit::Document&, kit::SaveOperation) { return url; });
        document->runModalSavePanel(kit::SaveOperation::SaveTo, std::move(done));
    });
}
BENCHMARK(BM_SaveToLargePage)->Unit(benchmark::kMillisecond)->Iterations(10);

// Quitting with the page edited: the question's Save.
void BM_QuitReviewSaveLargePage(benchmark::State& state)
{
    kit::Alert::setResponderForTesting([](const kit::Alert&) { return int(kit::Document::SaveChangesSave); });
    timeSaves(state, [](MyDocument* document, int, std::function<void(kit::Document*, bool)> done) {
        document->canCloseDocument([document, done](bool mayClose) { done(document, mayClose); });
    });
}
BENCHMARK(BM_QuitReviewSaveLargePage)->Unit(benchmark::kMillisecond)->Iterations(10);

// The page declares one encoding and is saved in the other, in turn: each Save asks,
// and the declaration is updated.
void BM_SaveUpdatingDeclarationLargePage(benchmark::State& state)
{
    kit::Alert::setResponderForTesting([](const kit::Alert&) { return int(kit::Alert::FirstButtonReturn); });
    timeSaves(state, [](MyDocument* document, int iteration, std::function<void(kit::Document*, bool)> done) {
        document->setEncodingForSaving(iteration % 2 ? kit::UTF8StringEncoding : kit::ISOLatin1StringEncoding);
        document->saveDocumentWithDelegate(std::move(done));
    }, [](MyDocument* document) {
        document->textStorage()->replaceCharacters(kit::Range(0, 0), QStringLiteral("<meta charset=\"utf-8\"><p>caf\u00e9</p>\n"));
    });
}
BENCHMARK(BM_SaveUpdatingDeclarationLargePage)->Unit(benchmark::kMillisecond)->Iterations(10);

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
