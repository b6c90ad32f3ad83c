// The long passes over a large page, measured as the user waits: the time until
// the result is on screen and the longest step of the main thread meanwhile (the
// longest the window could not answer a key or repaint). Target: no step over 100 ms.
//
//   FindNext / FindPrevious   the next or previous match from the caret, near (a
//                             common letter) and far (a word only at the page's other end)
//   ReplaceAll                Replace All of a common word, and its undo
//   BatchReplaceAll           Batch Find's Replace All of a common word, and its undo
//   BatchReplaceAllInProject  the same over a project that holds the page, not open: the
//                             first Replace All opens it, the second replaces in it open
//   BatchReplaceAllOverPages/20, 80  the same over a project of 20 and 80 small pages
//   GiveBackAfterUndo         handing back to the system what Replace All's undo and redo
//                             left free: how long it holds the allocator, and the memory
//   OrganizeTags              Organize Tags over the page, and its undo
//   CheckHTML/15, 17, 19      the HTML check of the page cut to 15, 17 and 19 MB, from the
//                             command until its result shows in the checker window
//   CheckStyleSheet           Check Document of a 2.8 MB style sheet (Bootstrap's, as
//                             bench/make-pages leaves it, ten times over), until the
//                             checker window shows the result
//   ShowManyErrors/200000     the check of a page with 200,000 errors, until the checker
//                             window shows them all; first_key_: the first key typed above
//                             them after the check
//   ImageMapPicture           a 6000 × 4000 photograph chosen in the Image Map window, until
//                             the canvas shows it
//   RunawayTemplate           a user component whose template doubles a value in a loop,
//                             turned on in its window: until the window says it was stopped
//
// Input: the 19 MB page of bench/make-pages (/tmp/kelp-pages/page-19MB.html), or the
// page KELP_BENCH_INPUT names. Counters: longest_step_ms (wall time, which on a busy
// machine includes waiting for a processor), longest_step_cpu_ms (the processor time of
// the longest step, steadier), longest_step_unstalled_ms (the longest step less the time
// the whole machine stalled in it; machine_stall_ms the longest such stall: see
// StepTiming.h), and what each found.
#include "EditorBenchSupport.h"
#include "StepTiming.h"

#include "../tests/components/ComponentTestSupport.h"
#include "app/RegisteredDefaults.h"
#include "kit/SpellChecker.h"
#include "document/DocumentSystem.h"
#include "document/DocumentWindowController.h"
#include "document/KELCheckerServices.h"
#include "document/KELErrorChecker.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocumentCommands.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "componentui/KELComponentController.h"
#include "kit/WebModule.h"
#include "web/KELWebModule.h"
#include "componentui/KELFileVariableControllers.h"
#include "componentui/KELImageMapController.h"
#include "componentui/KELImageMapView.h"
#include "editor/BatchTextFinder.h"
#include "editor/KELHTMLView.h"
#include "editor/TextFinder.h"
#include "kit/FreedMemory.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentController.h"
#include "kit/document/WindowController.h"
#include "kit/text/TextStorage.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectSystem.h"
#include "support/DefaultsKeys.h"
#include "syntax/DocumentColoringManager.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>

#include <malloc.h>

namespace {

StepTimingApplication* application() { return StepTimingApplication::instance(); }

QString pagePath()
{
    const QString path = qEnvironmentVariable("KELP_BENCH_INPUT");
    return path.isEmpty() ? QStringLiteral("/tmp/kelp-pages/page-19MB.html") : path;
}

using benchsupport::Editor;
using benchsupport::rollupMegabytes;
using benchsupport::runUntil;
constexpr auto settle = &Editor::settle;

/// A copy of the page (its first `size` bytes, cut at a line's end, when given) opened
/// as the File menu opens it and coloured; null (and the state told) when it fails.
MyDocument* openPage(Editor& editor, benchmark::State& state, qsizetype size = 0)
{
    QFile page(pagePath());
    if (!page.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no page: run bench/make-pages or set KELP_BENCH_INPUT");
        return nullptr;
    }
    QByteArray bytes = page.readAll();
    if (size > 0) {
        if (bytes.size() < size) {
            state.SkipWithError("the page is shorter than the size asked for");
            return nullptr;
        }
        bytes.truncate(bytes.lastIndexOf('\n', size) + 1);
    }
    const QString path = editor.write(QStringLiteral("page.html"), bytes);
    if (QFileInfo(path).size() != bytes.size()) {
        state.SkipWithError("the page could not be copied");
        return nullptr;
    }
    MyDocument* document = editor.openColoured(path);
    if (!document) {
        state.SkipWithError("the page did not open, or was not coloured within two minutes");
        return nullptr;
    }
    TextFinder::sharedInstance().setTextViewProviderForTesting([document] { return document->textView(); });
    return document;
}

// Runs a command from the event loop, as a menu item or key would, and waits until
// the condition says its result is on screen; answers false after two minutes.
bool runCommand(const std::function<void()>& command, const std::function<bool()>& done)
{
    QTimer::singleShot(0, command);
    QCoreApplication::processEvents(); // the command has started
    return runUntil(done);
}

struct Measure {
    double longest = 0;
    double longestCpu = 0;
    double longestUnstalled = 0;
    double longestStall = 0;
    void take()
    {
        longest = std::max(longest, application()->longestStepMilliseconds());
        longestCpu = std::max(longestCpu, application()->longestStepCpuMilliseconds());
        longestUnstalled = std::max(longestUnstalled, application()->longestStepUnstalledMilliseconds());
        longestStall = std::max(longestStall, application()->longestMachineStallMilliseconds());
    }
    void report(benchmark::State& state, const char* prefix = "") const
    {
        state.counters[std::string(prefix) + "longest_step_ms"] = longest;
        state.counters[std::string(prefix) + "longest_step_cpu_ms"] = longestCpu;
        state.counters[std::string(prefix) + "longest_step_unstalled_ms"] = longestUnstalled;
        state.counters[std::string(prefix) + "machine_stall_ms"] = longestStall;
    }
};

// Undo (or Redo) from the Edit menu: the time until the text has changed, and the
// longest step until then and until what follows the change is done too (the colouring,
// the spelling check, when `settled` is given); answers false (and tells the state)
// when it did not end or did not give the text expected.
bool undoOrRedo(benchmark::State& state, KELHTMLView* view, bool redo, const QString& expected, Measure& measure,
                double& milliseconds, const std::function<bool()>& settled = {})
{
    kit::TextStorage* storage = view->textStorage();
    application()->resetLongestStep();
    QElapsedTimer clock;
    clock.start();
    const quint64 version = storage->charactersVersion();
    if (!runCommand([view, redo] { redo ? view->editorUndoManager()->redo() : view->editorUndoManager()->undo(); },
            [&] { return storage->charactersVersion() != version && !storage->hasPendingReplacements(); })) {
        state.SkipWithError(redo ? "the redo did not end within two minutes" : "the undo did not end within two minutes");
        return false;
    }
    milliseconds = std::max(milliseconds, double(clock.nsecsElapsed()) / 1e6);
    if (settled && !runUntil(settled)) {
        state.SkipWithError("the colouring or spelling check after the change did not end within two minutes");
        return false;
    }
    settle();
    measure.take();
    if (storage->string() != expected) {
        state.SkipWithError(redo ? "the redo did not make the edit again" : "the undo did not restore the page");
        return false;
    }
    return true;
}

// One search of the panel from a caret: near (a common letter next to the caret)
// or far (a word that stands only at the other end of the page, so the search
// crosses all of it).
void find(benchmark::State& state, bool forwards, bool far)
{
    Editor editor;
    MyDocument* document = openPage(editor, state);
    if (!document)
        return;
    KELHTMLView* view = document->textView();
    TextFinder& finder = TextFinder::sharedInstance();
    kit::UserDefaults::standard().setValue(KELFindRegexTypeKey, qlonglong(0));
    finder.ignoreCaseButton()->setChecked(false);
    const QString text = view->textStorage()->string();
    QString word = QStringLiteral("e");
    if (far) {
        // A piece of text that occurs once, near the end the search comes to last.
        word.clear();
        for (qsizetype k = 0; k < 200 && word.isEmpty(); ++k) {
            const qsizetype at = forwards ? text.size() - 2000 + k * 8 : 1000 + k * 8;
            const QString candidate = text.mid(at, 24);
            if (!candidate.contains(QLatin1Char('\n')) && text.count(candidate) == 1)
                word = candidate;
        }
        if (word.isEmpty()) {
            state.SkipWithError("the page lacks a piece of text that occurs once at its end");
            return;
        }
    }
    // The caret at the other end: the search crosses the page (far) or finds at once (near).
    const qsizetype caret = forwards ? 0 : text.size();
    Measure measure;
    kit::Range found;
    for (auto _ : state) {
        view->setSelectedRange(kit::Range(caret, 0));
        finder.findTextField()->setText(word);
        settle();
        application()->resetLongestStep();
        QElapsedTimer clock;
        clock.start();
        if (!runCommand([&finder, forwards] { forwards ? finder.findNext() : finder.findPrevious(); },
                [&finder] { return !finder.isSearching(); })) {
            state.SkipWithError("the search did not end within two minutes");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        settle();
        measure.take();
        found = view->selectedRange();
        if (!finder.lastFindWasSuccessful() || view->textStorage()->substring(found) != word) {
            state.SkipWithError("the search did not find the word");
            return;
        }
    }
    measure.report(state);
    state.counters["found_at"] = double(found.location);
    state.counters["MB"] = double(text.size()) / 1e6;
}

void BM_FindNextNear(benchmark::State& state) { find(state, true, false); }
BENCHMARK(BM_FindNextNear)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
void BM_FindNextFar(benchmark::State& state) { find(state, true, true); }
BENCHMARK(BM_FindNextFar)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
void BM_FindPreviousNear(benchmark::State& state) { find(state, false, false); }
BENCHMARK(BM_FindPreviousNear)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
void BM_FindPreviousFar(benchmark::State& state) { find(state, false, true); }
BENCHMARK(BM_FindPreviousFar)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Replace All of "the" from the Find panel, as its button does: the time until the
// replaced text stands (ms), or a negative time (and the state told) when it does not
// end within two minutes.
double replaceAllOfThe(benchmark::State& state, TextFinder& finder, kit::TextStorage* storage, const QString& replacement)
{
    finder.findTextField()->setText(QStringLiteral("the"));
    finder.replaceTextField()->setText(replacement);
    settle();
    const quint64 version = storage->charactersVersion();
    application()->resetLongestStep();
    QElapsedTimer clock;
    clock.start();
    if (!runCommand([&finder] { finder.replaceAll(); },
            [&] { return !finder.isSearching() && storage->charactersVersion() != version && !storage->hasPendingReplacements(); })) {
        state.SkipWithError("Replace All did not end within two minutes");
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// The page open for Replace All over the whole text, plain (not a pattern), and when
// the colouring and the spelling check that follow an edit are done.
struct PageToReplaceIn
{
    KELHTMLView* view = nullptr;
    kit::TextStorage* storage = nullptr;
    QString original; // the text as opened
    std::function<bool()> settled;
};

std::optional<PageToReplaceIn> openPageToReplaceIn(Editor& editor, benchmark::State& state, bool ignoreCase)
{
    MyDocument* document = openPage(editor, state);
    if (!document)
        return std::nullopt;
    KELHTMLView* view = document->textView();
    DocumentColoringManager* coloring = document->coloringManager();
    TextFinder& finder = TextFinder::sharedInstance();
    kit::UserDefaults::standard().setValue(KELFindRegexTypeKey, qlonglong(0));
    finder.ignoreCaseButton()->setChecked(ignoreCase);
    finder.replaceAllScopeMatrix()->button(TextFinder::ReplaceAllScopeEntireText)->setChecked(true);
    return PageToReplaceIn { view, view->textStorage(), view->textStorage()->string(),
        [view, coloring] { return !view->isSpellingScheduled() && coloring->isColoringComplete(); } };
}

// Replace All of a common word (case ignored) over the whole page: the time until the
// replaced text stands, and the longest step; then one Undo, which takes it all back,
// and one Redo, which makes it again, each with the colouring and the spelling check
// that follow (spelling is checked as the user types, as it is by default).
void BM_ReplaceAll(benchmark::State& state)
{
    Editor editor(benchsupport::EditorSettings{.spelling = true, .windowSize = {}});
    const std::optional<PageToReplaceIn> page = openPageToReplaceIn(editor, state, true);
    if (!page)
        return;
    const auto& [view, storage, original, settled] = *page;
    TextFinder& finder = TextFinder::sharedInstance();
    Measure replace;
    Measure undo, redo; // undo: both undos, of the edit and of its redo
    double undoMs = 0, redoMs = 0;
    double replaced = 0;
    for (auto _ : state) {
        const double ms = replaceAllOfThe(state, finder, storage, QStringLiteral("a"));
        if (ms < 0)
            return;
        state.SetIterationTime(ms / 1e3);
        settle();
        replace.take();
        replaced = finder.statusField()->text().section(QLatin1Char(' '), 0, 0).toDouble();

        state.PauseTiming();
        const QString replacedText = storage->string();
        if (!undoOrRedo(state, view, false, original, undo, undoMs, settled)
            || !undoOrRedo(state, view, true, replacedText, redo, redoMs, settled)
            || !undoOrRedo(state, view, false, original, undo, undoMs, settled))
            return;
        state.ResumeTiming();
    }
    replace.report(state);
    undo.report(state, "undo_");
    state.counters["undo_ms"] = undoMs;
    redo.report(state, "redo_");
    state.counters["redo_ms"] = redoMs;
    state.counters["replaced"] = replaced;
    state.counters["MB"] = double(original.size()) / 1e6;
}
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// What Replace All of a common word, its undo and its redo left free for the allocator to
// hand back: the time handing it back takes (trim_ms: meanwhile it holds each heap's
// lock in turn, and a window that allocates in the heap held waits), and the process's
// anonymous memory before and after (anon_before_MB, anon_after_MB). With
// KELP_BENCH_MALLOC_INFO set to a file, the allocator's state before is written there
// (and after, to that name with ".after").
void BM_GiveBackAfterUndo(benchmark::State& state)
{
    Editor editor(benchsupport::EditorSettings{.spelling = true, .windowSize = {}});
    const std::optional<PageToReplaceIn> page = openPageToReplaceIn(editor, state, false);
    if (!page)
        return;
    const auto& [view, storage, original, settled] = *page;
    TextFinder& finder = TextFinder::sharedInstance();
    if (replaceAllOfThe(state, finder, storage, QStringLiteral("THE")) < 0)
        return;
    if (!runUntil(settled)) {
        state.SkipWithError("the colouring or spelling check after Replace All did not end within two minutes");
        return;
    }
    settle();
    const QString replacedText = storage->string();
    Measure undo, redo;
    double undoMs = 0, redoMs = 0;
    double trimMs = 0, before = 0, after = 0;
    for (auto _ : state) {
        if (!undoOrRedo(state, view, false, original, undo, undoMs, settled)
            || !undoOrRedo(state, view, true, replacedText, redo, redoMs, settled))
            return;
        before = rollupMegabytes("Pss_Anon:");
        if (const QByteArray info = qgetenv("KELP_BENCH_MALLOC_INFO"); !info.isEmpty()) {
            if (FILE* out = std::fopen(info.constData(), "w")) {
                malloc_info(0, out);
                std::fclose(out);
            }
        }
        QElapsedTimer clock;
        clock.start();
        kit::giveBackFreedMemoryNow();
        trimMs = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(trimMs / 1e3);
        after = rollupMegabytes("Pss_Anon:");
        if (const QByteArray info = qgetenv("KELP_BENCH_MALLOC_INFO"); !info.isEmpty()) {
            if (FILE* out = std::fopen((info + ".after").constData(), "w")) {
                malloc_info(0, out);
                std::fclose(out);
            }
        }
    }
    state.counters["trim_ms"] = trimMs;
    state.counters["anon_before_MB"] = before;
    state.counters["anon_after_MB"] = after;
    undo.report(state, "undo_");
    state.counters["undo_ms"] = undoMs;
    redo.report(state, "redo_");
    state.counters["redo_ms"] = redoMs;
}
BENCHMARK(BM_GiveBackAfterUndo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Batch Find's Replace All of a common word (case kept) over the open page: the time
// from the command until the replaced text stands, and the longest step; then one
// Undo, which takes it all back. The count replaced is the count a plain search finds.

// Batch Find of "the", to be replaced by "THE", run to its end; false (the run
// skipped) when it does not end.
bool findTheToReplace(benchmark::State& state, BatchTextFinder& batch)
{
    batch.resetValues();
    batch.ignoreCaseButton()->setChecked(false);
    batch.findComboBox()->setEditText(QStringLiteral("the"));
    batch.replaceField()->setText(QStringLiteral("THE"));
    bool found = false;
    const auto onFind = QObject::connect(&batch, &BatchTextFinder::findFinished, [&found] { found = true; });
    batch.find();
    const bool searched = runUntil([&found] { return found; });
    QObject::disconnect(onFind);
    if (!searched) {
        state.SkipWithError("Batch Find did not end within two minutes");
        return false;
    }
    settle();
    return true;
}

void BM_BatchReplaceAll(benchmark::State& state)
{
    Editor editor;
    MyDocument* document = openPage(editor, state);
    if (!document)
        return;
    KELHTMLView* view = document->textView();
    kit::TextStorage* storage = view->textStorage();
    BatchTextFinder& batch = BatchTextFinder::shared();
    kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(0));
    const QString original = storage->string();
    const qsizetype plain = original.count(QStringLiteral("the"));
    Measure replace, undo;
    double undoMs = 0;
    double replaced = 0;
    for (auto _ : state) {
        if (!findTheToReplace(state, batch))
            return;
        bool done = false;
        const auto onReplace = QObject::connect(&batch, &BatchTextFinder::replaceFinished, [&done] { done = true; });
        application()->resetLongestStep();
        QElapsedTimer clock;
        clock.start();
        const bool ended = runCommand([&batch] { batch.replaceAll(); },
            [&] { return done && !storage->hasPendingReplacements(); });
        QObject::disconnect(onReplace);
        if (!ended) {
            state.SkipWithError("Batch Replace All did not end within two minutes");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        settle();
        replace.take();
        replaced = double(batch.lastReplacedCount());
        if (batch.lastReplacedCount() != plain) {
            state.SkipWithError("Batch Replace All did not replace every match");
            return;
        }
        state.PauseTiming();
        if (!undoOrRedo(state, view, false, original, undo, undoMs))
            return;
        state.ResumeTiming();
    }
    replace.report(state);
    undo.report(state, "undo_");
    state.counters["undo_ms"] = undoMs;
    state.counters["replaced"] = replaced;
    state.counters["plain_count"] = double(plain);
    state.counters["MB"] = double(original.size()) / 1e6;
    batch.resetValues();
}
BENCHMARK(BM_BatchReplaceAll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Batch Find's Replace All of a common word (case kept) over a project whose one file is
// the page, not open: the first Replace All opens the page (unseen, left open and
// unsaved, as Replace All leaves it) and replaces in it (opening_), the second replaces
// in the page it left open (open_). An Undo in the page after each takes it all back.
void BM_BatchReplaceAllInProject(benchmark::State& state)
{
    Editor editor;
    QFile page(pagePath());
    if (!page.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no page: run bench/make-pages or set KELP_BENCH_INPUT");
        return;
    }
    const QByteArray bytes = page.readAll();
    const QString original = QString::fromUtf8(bytes);
    const QString folder = editor.write(QStringLiteral("site"), QByteArray());
    QFile::remove(folder);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/page.html");
    {
        QFile copy(path);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size()) {
            state.SkipWithError("the page could not be copied");
            return;
        }
    }
    KELInstallProjectServices();
    ProjectDocumentController* project = ProjectDocumentController::openProject(folder, true);
    if (!project || !runUntil([&] { return project->itemForPath(path) != nullptr; })) {
        state.SkipWithError("the project's tree did not list the page");
        return;
    }
    settle();
    const QUrl url = QUrl::fromLocalFile(path);
    BatchTextFinder& batch = BatchTextFinder::shared();
    kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(0));
    const qsizetype plain = original.count(QStringLiteral("the"));
    Measure opening, open, undo;
    double undoMs = 0;
    double openingMs = 0;
    double openMs = 0;
    int iteration = 0;
    for (auto _ : state) {
        if (!findTheToReplace(state, batch))
            return;
        bool done = false;
        const auto onReplace = QObject::connect(&batch, &BatchTextFinder::replaceFinished, [&done] { done = true; });
        application()->resetLongestStep();
        QElapsedTimer clock;
        clock.start();
        MyDocument* document = nullptr;
        const bool ended = runCommand([&batch] { batch.replaceAll(); }, [&] {
            document = qobject_cast<MyDocument*>(kit::DocumentController::sharedDocumentController().documentForURL(url));
            return done && document && !document->textStorage()->hasPendingReplacements();
        });
        QObject::disconnect(onReplace);
        if (!ended) {
            state.SkipWithError("Batch Replace All did not end within two minutes");
            return;
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1e3);
        settle();
        (iteration == 0 ? opening : open).take();
        (iteration == 0 ? openingMs : openMs) = ms;
        if (batch.lastReplacedCount() != plain) {
            state.SkipWithError("Batch Replace All did not replace every match");
            return;
        }
        state.PauseTiming();
        if (!document->textView() || !undoOrRedo(state, document->textView(), false, original, undo, undoMs))
            return;
        state.ResumeTiming();
        ++iteration;
    }
    opening.report(state, "opening_");
    open.report(state, "open_");
    state.counters["opening_ms"] = openingMs;
    state.counters["open_ms"] = openMs;
    undo.report(state, "undo_");
    state.counters["undo_ms"] = undoMs;
    state.counters["plain_count"] = double(plain);
    state.counters["MB"] = double(bytes.size()) / 1e6;
    batch.resetValues();
    project->closeWindowNow();
    settle();
}
BENCHMARK(BM_BatchReplaceAllInProject)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Batch Find's Replace All over a project of many small pages, none open: the click
// opens each unseen, with a text view whose speller checks its words. Run at two
// numbers of pages: the window's longest step must not grow with them.
void BM_BatchReplaceAllOverPages(benchmark::State& state)
{
    benchsupport::EditorSettings settings;
    settings.spelling = true; // as the program starts
    Editor editor(settings);
    const int pages = int(state.range(0));
    const QString folder = editor.write(QStringLiteral("pages"), QByteArray());
    QFile::remove(folder);
    QDir().mkpath(folder);
    QByteArray page("<html><body>\n");
    for (int i = 0; i < 60; ++i)
        page += "<p>The author wrote the words of the page in the morning, and the reader read them at night.</p>\n";
    page += "</body></html>\n";
    for (int i = 0; i < pages; ++i) {
        QFile file(folder + QStringLiteral("/page%1.html").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size()) {
            state.SkipWithError("a page could not be written");
            return;
        }
    }
    KELInstallProjectServices();
    ProjectDocumentController* project = ProjectDocumentController::openProject(folder, true);
    if (!project || !runUntil([&] { return project->itemForPath(folder + QStringLiteral("/page0.html")) != nullptr; })) {
        state.SkipWithError("the project's tree did not list the pages");
        return;
    }
    // A session that has checked some words already: the dictionary is open.
    kit::SpellChecker::sharedSpellChecker().isWordCorrect(QStringLiteral("open"), 0);
    settle();
    BatchTextFinder& batch = BatchTextFinder::shared();
    kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(0));
    const qsizetype plain = qsizetype(QString::fromUtf8(page).count(QStringLiteral("the"))) * pages;
    Measure click;
    double ms = 0;
    for (auto _ : state) {
        if (!findTheToReplace(state, batch))
            return;
        bool done = false;
        const auto onReplace = QObject::connect(&batch, &BatchTextFinder::replaceFinished, [&done] { done = true; });
        application()->resetLongestStep();
        QElapsedTimer clock;
        clock.start();
        const bool ended = runCommand([&batch] { batch.replaceAll(); }, [&done] { return done; });
        QObject::disconnect(onReplace);
        if (!ended) {
            state.SkipWithError("Batch Replace All did not end within two minutes");
            return;
        }
        ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1e3);
        settle();
        click.take();
        if (batch.lastReplacedCount() != plain) {
            state.SkipWithError("Batch Replace All did not replace every match");
            return;
        }
    }
    click.report(state);
    state.counters["replace_ms"] = ms;
    state.counters["pages"] = pages;
    batch.resetValues();
    for (kit::Document* document : kit::DocumentController::sharedDocumentController().documents())
        document->close();
    project->closeWindowNow();
    settle();
}
BENCHMARK(BM_BatchReplaceAllOverPages)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Organize Tags over the whole page, from the command until the page stands
// re-indented; then one Undo and one Redo.
void BM_OrganizeTags(benchmark::State& state)
{
    Editor editor;
    MyDocument* document = openPage(editor, state);
    if (!document)
        return;
    KELHTMLView* view = document->textView();
    kit::TextStorage* storage = view->textStorage();
    const QString original = storage->string();
    Measure organize;
    Measure undo, redo; // undo: both undos, of the edit and of its redo
    double undoMs = 0, redoMs = 0;
    for (auto _ : state) {
        settle();
        const quint64 version = storage->charactersVersion();
        application()->resetLongestStep();
        QElapsedTimer clock;
        clock.start();
        if (!runCommand([document] { document->commands()->performAction(QStringLiteral("organizeTags:"), nullptr); },
                [&] { return storage->charactersVersion() != version && !storage->hasPendingReplacements(); })) {
            state.SkipWithError("Organize Tags did not end within two minutes");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        settle();
        organize.take();

        state.PauseTiming();
        const QString organizedText = storage->string();
        if (!undoOrRedo(state, view, false, original, undo, undoMs) || !undoOrRedo(state, view, true, organizedText, redo, redoMs)
            || !undoOrRedo(state, view, false, original, undo, undoMs))
            return;
        state.ResumeTiming();
    }
    organize.report(state);
    undo.report(state, "undo_");
    state.counters["undo_ms"] = undoMs;
    redo.report(state, "redo_");
    state.counters["redo_ms"] = redoMs;
    state.counters["MB"] = double(original.size()) / 1e6;
}
BENCHMARK(BM_OrganizeTags)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Check Document on the page cut to the size in MB: from the command until the checker
// window shows the result.
void BM_CheckHTML(benchmark::State& state)
{
    Editor editor;
    KELInstallCheckerServices();
    MyDocument* document = openPage(editor, state, state.range(0) * 1000 * 1000);
    if (!document)
        return;
    Measure measure, firstKey;
    qsizetype errors = 0;
    for (auto _ : state) {
        settle();
        application()->resetLongestStep();
        bool shown = false;
        QMetaObject::Connection connection;
        QElapsedTimer clock;
        clock.start();
        const bool done = runCommand([document, &connection, &shown] {
            document->commands()->performAction(QStringLiteral("showErrorChecker:"), nullptr);
            KELErrorChecker* checker = KELErrorChecker::existingErrorCheckerWithDocument(KELSyntaxCheckDocumentForDocument(document));
            if (checker)
                connection = QObject::connect(checker, &KELErrorChecker::resultShown, [&shown] { shown = true; });
        }, [&shown] { return shown; });
        QObject::disconnect(connection);
        if (!done) {
            state.SkipWithError("the check did not end within two minutes");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        settle();
        measure.take();
        errors = document->documentErrors().size();
    }
    measure.report(state);
    state.counters["errors_in_page"] = double(errors);
    state.counters["MB"] = double(document->textView()->textStorage()->length()) / 1e6;
}
BENCHMARK(BM_CheckHTML)->Arg(15)->Arg(17)->Arg(19)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Check Document on a style sheet of 2.8 MB: from the command until the checker window
// shows the result.
void BM_CheckStyleSheet(benchmark::State& state)
{
    QFile sheet(QFileInfo(pagePath()).dir().filePath(QStringLiteral("bootstrap.css")));
    if (!sheet.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no bootstrap.css beside the page: run bench/make-pages");
        return;
    }
    const QByteArray one = sheet.readAll();
    QByteArray bytes;
    for (int i = 0; i < 10; ++i)
        bytes += one;
    Editor editor;
    KELInstallCheckerServices();
    MyDocument* document = editor.openColoured(editor.write(QStringLiteral("sheet.css"), bytes));
    if (!document) {
        state.SkipWithError("the style sheet did not open, or was not coloured within two minutes");
        return;
    }
    Measure measure;
    qsizetype errors = 0;
    for (auto _ : state) {
        settle();
        application()->resetLongestStep();
        bool shown = false;
        QMetaObject::Connection connection;
        QElapsedTimer clock;
        clock.start();
        const bool done = runCommand([document, &connection, &shown] {
            document->commands()->performAction(QStringLiteral("showErrorChecker:"), nullptr);
            KELErrorChecker* checker = KELErrorChecker::existingErrorCheckerWithDocument(KELSyntaxCheckDocumentForDocument(document));
            if (checker)
                connection = QObject::connect(checker, &KELErrorChecker::resultShown, [&shown] { shown = true; });
        }, [&shown] { return shown; });
        QObject::disconnect(connection);
        if (!done) {
            state.SkipWithError("the check did not end within two minutes");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        settle();
        measure.take();
        errors = document->documentErrors().size();
    }
    measure.report(state);
    state.counters["errors_in_sheet"] = double(errors);
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_CheckStyleSheet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Check Document on a page with 200,000 errors (a stray closing tag on each line):
// from the command until the result is in the window, its list laid out. The longest
// step is what showing that many errors costs the window.
void BM_ShowManyErrors(benchmark::State& state)
{
    Editor editor;
    KELInstallCheckerServices();
    const int count = int(state.range(0));
    QByteArray bytes = "<!DOCTYPE html>\n<html><head><title>Errors</title></head><body>\n";
    for (int i = 0; i < count; ++i)
        bytes += "<p>text</p></span>\n";
    bytes += "</body></html>\n";
    MyDocument* document = editor.openColoured(editor.write(QStringLiteral("errors.html"), bytes));
    if (!document) {
        state.SkipWithError("the page did not open");
        return;
    }
    Measure measure, firstKey;
    qsizetype errors = 0;
    for (auto _ : state) {
        settle();
        application()->resetLongestStep();
        bool shown = false;
        QMetaObject::Connection connection;
        QElapsedTimer clock;
        clock.start();
        const bool done = runCommand([document, &connection, &shown] {
            document->commands()->performAction(QStringLiteral("showErrorChecker:"), nullptr);
            KELErrorChecker* checker = KELErrorChecker::existingErrorCheckerWithDocument(KELSyntaxCheckDocumentForDocument(document));
            if (checker)
                connection = QObject::connect(checker, &KELErrorChecker::resultShown, [&shown] { shown = true; });
        }, [&shown] { return shown; });
        QObject::disconnect(connection);
        if (!done) {
            state.SkipWithError("the check did not end within two minutes");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        settle(); // the list lays itself out
        measure.take();
        errors = document->documentErrors().size();
        // The first key typed above the errors after the check.
        application()->resetLongestStep();
        KELHTMLView* view = document->textView();
        runCommand([view] {
            view->setSelectedRange(kit::Range(0, 0));
            view->insertText(QStringLiteral(" "));
        }, [] { return true; });
        settle();
        firstKey.take();
    }
    measure.report(state);
    firstKey.report(state, "first_key_");
    state.counters["errors"] = double(errors);
}
BENCHMARK(BM_ShowManyErrors)->Arg(200000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A photograph of 6000 × 4000 pixels chosen for the Image Map: from the choice until
// the canvas has the picture (it is read away from the window).
void BM_ImageMapPicture(benchmark::State& state)
{
    // Written once and kept: a picture with detail, so that reading it is real work.
    const QString path = QDir::tempPath() + QStringLiteral("/kelp-bench-6000x4000.jpg");
    if (!QFileInfo::exists(path)) {
        QImage picture(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = qRgb((x * 7 + y) & 255, (y * 5 + (x ^ y)) & 255, ((x * y) >> 6) & 255);
        }
        if (!picture.save(path, "JPG", 90)) {
            state.SkipWithError("the picture could not be written");
            return;
        }
    }
    KELImageMapController::registerImageMapWindow();
    auto* controller = qobject_cast<KELImageMapController*>(KELOpenComponentWindowNamed(KELImageMapController::ImageMapComponentName));
    auto* image = controller ? dynamic_cast<KELFileVariableController*>(
                                   kit::KeyValueObject::toObject(controller->rootController()->value(QStringLiteral("image"))).get())
                             : nullptr;
    if (!image) {
        state.SkipWithError("the Image Map window did not open");
        return;
    }
    settle();
    KELImageMapView* canvas = controller->imageMapView();
    Measure measure;
    for (auto _ : state) {
        // Back to the component's own picture first.
        image->setFileUrl(QUrl());
        if (!runUntil([canvas, path] { return canvas->imageURL() != QUrl::fromLocalFile(path) && !canvas->isFetchingImage(); })) {
            state.SkipWithError("the canvas did not let go of the picture");
            return;
        }
        settle();
        application()->resetLongestStep();
        QElapsedTimer clock;
        clock.start();
        if (!runCommand([image, path] { image->setFileUrl(QUrl::fromLocalFile(path)); },
                [canvas] { return canvas->image().width() == 6000; })) {
            state.SkipWithError("the canvas did not show the picture within two minutes");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        settle();
        measure.take();
    }
    measure.report(state);
    if (QWidget* window = controller->window()) {
        window->setWindowModified(false);
        delete window;
    }
    settle();
}
BENCHMARK(BM_ImageMapPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A user component whose template doubles a value in a loop as long as the form says
// so: from the edit that turns the loop on until the window says the template stopped.
void BM_RunawayTemplate(benchmark::State& state)
{
    QTemporaryDir folder;
    const auto component = componenttest::makeComponent(folder.path(), QStringLiteral("Runaway"),
        QStringLiteral("<c:varGroup><c:count var=\"rounds\" name=\"Rounds\" defaultCount=\"0\" minCount=\"0\" maxCount=\"9\"/></c:varGroup>"
                       "<c:insert><p>before</p><c:set var=\"x\">ab</c:set>"
                       "<c:for init=\"${i = 0}\" test=\"${i &lt; rounds.count * 40}\" count=\"${i = i + 1}\">"
                       "<c:set var=\"x\"><c:print value=\"${x}\"/><c:print value=\"${x}\"/></c:set></c:for><p>after</p></c:insert>"));
    KELComponentController* controller = KELOpenComponentWindow(component);
    if (!controller || !controller->problemsLabel()) {
        state.SkipWithError("the component window did not open");
        return;
    }
    QLabel* problem = controller->problemsLabel();
    // The window shows before the web engine is up, and the engine's start is the
    // window's opening, not the template's: the preview's web view comes first.
    if (!runUntil([controller] { return controller->webView() != nullptr; })) {
        state.SkipWithError("the preview's web view did not come up within two minutes");
        return;
    }
    settle();
    Measure measure;
    for (auto _ : state) {
        controller->rootController()->setValueForKeyPath(QStringLiteral("rounds.count"), 0);
        if (!runUntil([&] { return !controller->isPreviewPending() && problem->isHidden(); })) {
            state.SkipWithError("the harmless template did not regenerate");
            return;
        }
        settle();
        application()->resetLongestStep();
        QElapsedTimer clock;
        clock.start();
        if (!runCommand([controller] { controller->rootController()->setValueForKeyPath(QStringLiteral("rounds.count"), 1); },
                [&] { return !controller->isPreviewPending() && !problem->isHidden(); })) {
            state.SkipWithError("the window did not say the template stopped within two minutes");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        settle();
        measure.take();
    }
    measure.report(state);
    if (QWidget* window = controller->window()) {
        window->setWindowModified(false);
        delete window;
    }
    settle();
}
BENCHMARK(BM_RunawayTemplate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The component window's preview is a web view, whose sandbox refuses to start as root.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QStandardPaths::setTestModeEnabled(true);
    StepTimingApplication app(argc, argv);
    kit::setWebModuleLoaderForTesting(&kelpRegisterWebViews); // the web views are linked in
    return benchsupport::runBenchmarks(argc, argv);
}
