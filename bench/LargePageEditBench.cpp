// What a user waits for when editing a large page in the editor (document, colouring
// and editor window as the program makes them), each from a page just opened and
// coloured: the first keystroke, the first fold of a large block, Shift Right over the
// whole page with its undo and redo and then Shift Left; and typing in a minified page
// of one 10 MB line. Each reports the longest step of the main thread (longest_step_ms:
// the longest the window could not answer a key or repaint; longest_step_cpu_ms the same
// in processor time; longest_step_unstalled_ms the same less the time the whole machine
// stalled, machine_stall_ms the longest such stall, see StepTiming.h) and the time until
// the result is on screen (result_ms). And the editor's memory with
// the page open and coloured, by structure (BM_MemoryByStructure); and what keeping the
// menus and toolbar current costs while typing on the page (BM_ValidateMenus).
// Input: KELP_BENCH_INPUT (an HTML page; bench/make-pages makes the real one of 19 MB)
// when set, else a generated page of 19 MB. Target: no step over 100 ms.
#include "EditorBenchSupport.h"
#include "StepTiming.h"

#include "app/Application.h"
#include "app/MainMenu.h"
#include "app/RegisteredDefaults.h"
#include "document/DocumentSystem.h"
#include "document/DocumentWindowController.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "editor/KELLineNumberView.h"
#include "editor/KELTokenParser.h"
#include "kit/ActionRouter.h"
#include "kit/FreedMemory.h"
#include "kit/SpellChecker.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentController.h"
#include "kit/document/WindowController.h"
#include "kit/text/LayoutManager.h"
#include "kit/text/TextStorage.h"
#include "kit/WebViewGraphics.h"
#include "support/DefaultsKeys.h"
#include "syntax/DocumentColoringManager.h"
#include "syntax/KELCodeNavigatorViewController.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/KELDocumentStructureItem.h"
#include "syntax/KELHTMLViewColoringManager.h"

#include <QAccessible>
#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QClipboard>
#include <QGuiApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

StepTimingApplication* application() { return StepTimingApplication::instance(); }

QByteArray largePage()
{
    const QByteArray path = qgetenv("KELP_BENCH_INPUT");
    if (!path.isEmpty()) {
        QFile f(QString::fromLocal8Bit(path));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    QByteArray s = "<!DOCTYPE html>\n<html>\n<head><title>Benchmark</title></head>\n<body>\n<main>\n";
    for (int i = 0; s.size() < 19 * 1000 * 1000; ++i)
        s += QStringLiteral(
                 "<div id=\"section-%1\" class=\"intro box\">\n"
                 "  <h2>Section %1</h2>\n"
                 "  <p>Some text with <a href=\"https://example.com/%1\">a link</a> &amp; <em>emphasis</em>.</p>\n"
                 "  <style>\n    #section-%1 > p { color: #336699; margin: 0 auto; }\n  </style>\n"
                 "  <script>\n    function half(x) { return x / 2; }\n  </script>\n"
                 "  <ul>\n    <li>One</li>\n    <li>Two <strong>and</strong> three</li>\n  </ul>\n"
                 "</div>\n")
                 .arg(i)
                 .toUtf8();
    return s + "</main>\n</body>\n</html>\n";
}

// A minified page: 10 MB of markup on one line.
QByteArray oneLinePage()
{
    QByteArray s = "<!DOCTYPE html><html><head><title>Minified</title></head><body>";
    for (int i = 0; s.size() < 10 * 1000 * 1000; ++i)
        s += QStringLiteral("<div class=\"card\" id=\"c%1\"><h2>Item %1</h2><p>Text of item %1 with "
                            "<a href=\"/items/%1\">a link</a> &amp; <em>emphasis</em>.</p></div>")
                 .arg(i)
                 .toUtf8();
    return s + "</body></html>";
}

using benchsupport::Editor;
using benchsupport::rollupMegabytes;
using benchsupport::runUntil;

// Figures of one measured action.
struct Figures {
    double longest = 0;
    double longestCpu = 0;
    double longestUnstalled = 0;
    double longestStall = 0;
    double result = 0;
    void add(double resultMs)
    {
        longest = std::max(longest, application()->longestStepMilliseconds());
        longestCpu = std::max(longestCpu, application()->longestStepCpuMilliseconds());
        longestUnstalled = std::max(longestUnstalled, application()->longestStepUnstalledMilliseconds());
        longestStall = std::max(longestStall, application()->longestMachineStallMilliseconds());
        result = std::max(result, resultMs);
    }
    void report(benchmark::State& state, const std::string& prefix = std::string()) const
    {
        state.counters[prefix + "longest_step_ms"] = longest;
        state.counters[prefix + "longest_step_cpu_ms"] = longestCpu;
        state.counters[prefix + "longest_step_unstalled_ms"] = longestUnstalled;
        state.counters[prefix + "machine_stall_ms"] = longestStall;
        state.counters[prefix + "result_ms"] = result;
    }
};

// Runs the action from the event loop, as a key or a menu command comes, and then the
// loop until done() holds; answers the time to that (ms), or a negative time on a timeout.
template <typename Action, typename Done>
double measure(Action action, Done done)
{
    Editor::settle();
    application()->resetLongestStep();
    application()->resetPainted();
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, action);
    if (!runUntil([&] { return done(); }))
        return -1;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    // What the action left for the next turns (the rest of its repaint) counts too.
    Editor::settle();
    return ms;
}

// A line in the first half of the page (an edit there moves the text before it).
qsizetype middleLine(kit::TextStorage* storage)
{
    return storage->lineRange(kit::Range(storage->length() / 4, 0)).location;
}

void BM_FirstKeystroke(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = {}});
    const QString path = editor.write(QStringLiteral("page.html"), largePage());
    Figures figures;
    for (auto _ : state) {
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        KELHTMLView* view = document->textView();
        view->setSelectedRange(kit::Range(middleLine(view->textStorage()), 0));
        view->scrollRangeToVisible(view->selectedRange());
        const double ms = measure([view] { view->insertText(QStringLiteral("x")); },
                                  [] { return application()->painted(); });
        figures.add(ms);
        document->updateChangeCount(kit::ChangeType::Cleared);
        editor.close(document);
    }
    figures.report(state);
}
BENCHMARK(BM_FirstKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstFoldOfALargeBlock(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = {}});
    const QString path = editor.write(QStringLiteral("page.html"), largePage());
    Figures figures;
    qsizetype folded = 0;
    for (auto _ : state) {
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        KELHTMLView* view = document->textView();
        kit::TextStorage* storage = view->textStorage();
        // About a tenth of the page from a line in its first half, whole lines.
        const qsizetype from = storage->lineRange(kit::Range(storage->length() / 3, 0)).location;
        const qsizetype to = storage->lineRange(kit::Range(from + storage->length() / 10, 0)).location;
        folded = to - from;
        view->setSelectedRange(kit::Range(from, 0));
        view->scrollRangeToVisible(view->selectedRange());
        Editor::settle();
        view->setSelectedRange(kit::Range(from, to - from));
        const double ms = measure([view] { view->performAction(QStringLiteral("foldSelection:"), nullptr); },
                                  [] { return application()->painted(); });
        figures.add(ms);
        editor.close(document);
    }
    figures.report(state);
    state.counters["folded_characters"] = double(folded);
}
BENCHMARK(BM_FirstFoldOfALargeBlock)->Unit(benchmark::kMillisecond)->Iterations(3);

// Where the page's <body> tag starts (-1: it has none).
qsizetype bodyLocation(KELDocumentStructure* structure)
{
    for (qsizetype i = 0; i < structure->allItems().size(); ++i) {
        const KELDocumentStructureItem* item = structure->allItems().item(i);
        if (item->opensSegment() && item->typeName() == QLatin1String("HTML") && item->name() == QLatin1String("body"))
            return structure->absoluteLocationOfItemAtIndex(i);
    }
    return -1;
}

// The first fold the page offers in the range (null: none).
KELCodeFoldOpportunityRef firstFoldAt(MyDocument* document, kit::Range range)
{
    const auto offered = document->foldOpportunitiesInRange(range);
    return offered.isEmpty() ? KELCodeFoldOpportunityRef() : offered.front();
}

// A click on the fold's triangle in the gutter.
void pressFold(MyDocument* document, const KELCodeFoldOpportunityRef& opportunity)
{
    KELGutterMarker marker;
    marker.type = KELGutterMarker::FoldControl;
    marker.foldOpp = opportunity;
    document->gutter()->pressMarker(marker);
}

// The fold of the page's body, as a click on the triangle at <body> makes it, and Unfold
// All of it: the longest step of each, and the time until the page is on screen again.
void BM_FoldAndUnfoldAllOfThePage(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = {}});
    const QString path = editor.write(QStringLiteral("page.html"), largePage());
    Figures fold;
    Figures unfold;
    qsizetype folded = 0;
    for (auto _ : state) {
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        KELHTMLView* view = document->textView();
        kit::TextStorage* storage = view->textStorage();
        KELDocumentStructure* structure = document->coloringManager()->structure();
        const qsizetype body = bodyLocation(structure);
        const KELCodeFoldOpportunityRef opportunity = body < 0 ? KELCodeFoldOpportunityRef() : firstFoldAt(document, kit::Range(body, 1));
        if (!opportunity) {
            state.SkipWithError("the page offers no fold at <body>");
            return;
        }
        view->setSelectedRange(kit::Range(body, 0));
        view->scrollRangeToVisible(view->selectedRange());
        Editor::settle();
        fold.add(measure([document, opportunity] { pressFold(document, opportunity); },
                         [] { return application()->painted(); }));
        const qsizetype inside = opportunity->contentsLocation();
        kit::Range token;
        storage->attribute(KELTokenIdAttributeName, inside, &token, kit::Range(0, storage->length()));
        if (storage->attribute(KELTokenTypeAttributeName, inside).toInt() != 2) {
            state.SkipWithError("the click folded nothing");
            return;
        }
        folded = token.length;
        unfold.add(measure([view] { view->performAction(QStringLiteral("unfoldAll:"), nullptr); },
                           [] { return application()->painted(); }));
        if (storage->attribute(KELTokenTypeAttributeName, inside).toInt() == 2) {
            state.SkipWithError("Unfold All left the fold");
            return;
        }
        editor.close(document);
    }
    fold.report(state, "fold_");
    unfold.report(state, "unfold_");
    state.counters["folded_characters"] = double(folded);
}
BENCHMARK(BM_FoldAndUnfoldAllOfThePage)->Unit(benchmark::kMillisecond)->Iterations(3);

// A letter (0) or a line break tag (1) typed at the end of the line before <body>, and at once (before the pause
// after which the fold pairing is carried on in the background) a click on the triangle
// at <body>: the longest step of the click, and the time until the fold is on screen.
void BM_FoldRightAfterTypingBeforeIt(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = {}});
    const QString path = editor.write(QStringLiteral("page.html"), largePage());
    Figures fold;
    for (auto _ : state) {
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        KELHTMLView* view = document->textView();
        kit::TextStorage* storage = view->textStorage();
        KELDocumentStructure* structure = document->coloringManager()->structure();
        const qsizetype body = bodyLocation(structure);
        if (body <= 0 || document->foldOpportunitiesInRange(kit::Range(body, 1)).isEmpty()) {
            state.SkipWithError("the page offers no fold at <body>");
            return;
        }
        // The page open a while: the pairing is kept to its end.
        if (!runUntil([structure] { return structure->isPairingKeptToTheEnd(); })) {
            state.SkipWithError("the fold pairing was not carried to the end");
            return;
        }
        const kit::Range lineBefore = storage->lineRange(kit::Range(body - 1, 0));
        view->setSelectedRange(kit::Range(lineBefore.end() - 1, 0));
        view->scrollRangeToVisible(view->selectedRange());
        Editor::settle();
        const QString typed = state.range(0) == 1 ? QStringLiteral("<br>") : QStringLiteral("x");
        view->insertText(typed);
        const KELCodeFoldOpportunityRef opportunity = firstFoldAt(document, kit::Range(body + typed.size(), 1));
        if (!opportunity) {
            state.SkipWithError("the page offers no fold at <body> after the letter");
            return;
        }
        fold.add(measure([document, opportunity] { pressFold(document, opportunity); },
                         [] { return application()->painted(); }));
        if (storage->attribute(KELTokenTypeAttributeName, opportunity->contentsLocation()).toInt() != 2) {
            state.SkipWithError("the click folded nothing");
            return;
        }
        document->updateChangeCount(kit::ChangeType::Cleared);
        editor.close(document);
    }
    fold.report(state, "fold_");
}
BENCHMARK(BM_FoldRightAfterTypingBeforeIt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Whether the page is coloured and painted again after an action: no part of a batch
// is left, the colouring has reached the end, and the window has painted.
std::function<bool()> colouredAgain(MyDocument* document)
{
    KELHTMLView* view = document->textView();
    DocumentColoringManager* coloring = document->coloringManager();
    return [coloring, view] {
        return !view->textStorage()->hasPendingReplacements() && coloring->isColoringComplete() && application()->painted();
    };
}

void BM_UndoShiftOfTheWholePage(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = {}});
    const QString path = editor.write(QStringLiteral("page.html"), largePage());
    Figures figures;
    Figures shift;
    Figures redo;
    Figures shiftLeft;
    for (auto _ : state) {
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        KELHTMLView* view = document->textView();
        const auto coloured = colouredAgain(document);
        view->setSelectedRange(kit::Range(0, view->textStorage()->length()));
        const QString before = view->textStorage()->string();
        const double shifted = measure([view] { view->performAction(QStringLiteral("shiftRight:"), nullptr); }, coloured);
        shift.add(shifted);
        const QString after = view->textStorage()->string();
        const double ms = measure([view] { view->undoManager()->undo(); }, coloured);
        if (ms < 0 || view->textStorage()->string() != before) {
            state.SkipWithError("the undo did not bring the page back");
            return;
        }
        figures.add(ms);
        const double again = measure([view] { view->undoManager()->redo(); }, coloured);
        if (again < 0 || view->textStorage()->string() != after) {
            state.SkipWithError("the redo did not shift the page again");
            return;
        }
        redo.add(again);
        // Every line of the shifted page begins with the unit: Shift Left takes it off again.
        view->setSelectedRange(kit::Range(0, view->textStorage()->length()));
        const double left = measure([view] { view->performAction(QStringLiteral("shiftLeft:"), nullptr); }, coloured);
        if (left < 0 || view->textStorage()->string() != before) {
            state.SkipWithError("Shift Left did not bring the page back");
            return;
        }
        shiftLeft.add(left);
        document->updateChangeCount(kit::ChangeType::Cleared);
        editor.close(document);
    }
    figures.report(state);
    shift.report(state, "shift_");
    redo.report(state, "redo_");
    shiftLeft.report(state, "shift_left_");
}
BENCHMARK(BM_UndoShiftOfTheWholePage)->Unit(benchmark::kMillisecond)->Iterations(2);

// Keystrokes in the middle of a page of one 10 MB line, each to its repaint; the file
// from KELP_BENCH_ONE_LINE_INPUT when set (a minified style sheet or script of
// bench/make-pathological), under its own name so that it is read as its kind.
void BM_TypeInAOneLinePage(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = {}});
    const QString input = qEnvironmentVariable("KELP_BENCH_ONE_LINE_INPUT");
    QByteArray bytes;
    if (!input.isEmpty()) {
        QFile f(input);
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("KELP_BENCH_ONE_LINE_INPUT could not be read");
            return;
        }
        bytes = f.readAll();
    }
    const QString path = input.isEmpty() ? editor.write(QStringLiteral("minified.html"), oneLinePage())
                                         : editor.write(QFileInfo(input).fileName(), bytes);
    MyDocument* document = editor.openColoured(path, state);
    if (!document)
        return;
    KELHTMLView* view = document->textView();
    view->setSelectedRange(kit::Range(view->textStorage()->length() / 2, 0));
    view->scrollRangeToVisible(view->selectedRange());
    Figures figures;
    std::vector<double> times;
    int typed = 0;
    for (auto _ : state) {
        const QString key = QString(QLatin1Char("typing in a line "[typed++ % 17]));
        const double ms = measure([view, key] { view->insertText(key); }, [] { return application()->painted(); });
        figures.add(ms);
        times.push_back(ms);
    }
    figures.report(state);
    std::sort(times.begin(), times.end());
    state.counters["median_key_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    document->updateChangeCount(kit::ChangeType::Cleared);
    editor.close(document);
}
BENCHMARK(BM_TypeInAOneLinePage)->Unit(benchmark::kMillisecond)->Iterations(50);

// One edit of the whole page: Delete with everything selected, its Undo, and a paste
// of the whole page at the caret and its Undo (the longest step and time until
// coloured of each).
void BM_EditOfTheWholePage(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = {}});
    const QString path = editor.write(QStringLiteral("page.html"), largePage());
    Figures erase;
    Figures undoErase;
    Figures paste;
    Figures undoPaste;
    for (auto _ : state) {
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        KELHTMLView* view = document->textView();
        const auto coloured = colouredAgain(document);
        const QString before = view->textStorage()->string();
        view->setSelectedRange(kit::Range(0, before.size()));
        erase.add(measure([view] { view->performAction(QStringLiteral("delete:"), nullptr); }, coloured));
        undoErase.add(measure([view] { view->undoManager()->undo(); }, coloured));
        view->setSelectedRange(kit::Range(middleLine(view->textStorage()), 0));
        paste.add(measure([view, &before] { view->insertText(before); }, coloured));
        undoPaste.add(measure([view] { view->undoManager()->undo(); }, coloured));
        if (view->textStorage()->string() != before) {
            state.SkipWithError("the undo did not bring the page back");
            return;
        }
        document->updateChangeCount(kit::ChangeType::Cleared);
        editor.close(document);
    }
    erase.report(state);
    undoErase.report(state, "undo_delete_");
    paste.report(state, "paste_");
    undoPaste.report(state, "undo_paste_");
}
BENCHMARK(BM_EditOfTheWholePage)->Unit(benchmark::kMillisecond)->Iterations(2);

// A command of the menus with the whole page selected, and its undo: Format > Bold and
// > Line Break (a tag round the page, a tag before it), Insert Symbol (the page goes,
// and its undo puts it back), Paste of another page as large, Comment Selection. Each to
// the page coloured again; the undo must give the page back as it was. (Shift Left of
// the whole page is measured with the shift above.)
struct WholePageCommand {
    const char* name;
    const char* action;
    const char* title; // the item's title or symbol
};
const WholePageCommand wholePageCommands[] = {
    {"format_bold", "formatTags:", "Bold"},
    {"format_line_break", "formatTags:", "Line Break"},
    {"insert_symbol", "quickInsert:", "\u00e9"},
    {"paste_over_all", "paste:", ""},
    {"comment_selection", "toggleComments:", ""},
};

void BM_CommandOverTheWholePage(benchmark::State& state)
{
    const WholePageCommand& command = wholePageCommands[state.range(0)];
    state.SetLabel(command.name);
    Editor editor({.spelling = true, .windowSize = {}});
    const QString path = editor.write(QStringLiteral("page.html"), largePage());
    Figures forward;
    Figures back;
    for (auto _ : state) {
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        KELHTMLView* view = document->textView();
        const auto coloured = colouredAgain(document);
        // A copy of its own: a copy shared with the storage would make the storage copy
        // its text at the first edit, which a user's editor does not.
        const QString& text = view->textStorage()->string();
        const QString before(text.constData(), text.size());
        if (QLatin1String(command.action) == QLatin1String("paste:")) {
            // Another page as large: this one's halves the other way round.
            const qsizetype half = view->textStorage()->lineRange(kit::Range(before.size() / 2, 0)).location;
            QGuiApplication::clipboard()->setText(before.mid(half) + before.left(half));
        }
        view->setSelectedRange(kit::Range(0, before.size()));
        QAction item(QString::fromUtf8(command.title));
        item.setData(QString::fromUtf8(command.title));
        // Sent as its menu item sends it, through the window's chain of responders.
        forward.add(measure(
            [view, &command, &item] { kit::ActionRouter::shared().sendAction(QString::fromLatin1(command.action), &item, view); },
            coloured));
        if (view->textStorage()->string() == before) {
            state.SkipWithError("the command changed nothing");
            return;
        }
        back.add(measure([view] { view->undoManager()->undo(); }, coloured));
        if (view->textStorage()->string() != before) {
            state.SkipWithError("the undo did not bring the page back");
            return;
        }
        document->updateChangeCount(kit::ChangeType::Cleared);
        editor.close(document);
    }
    forward.report(state);
    back.report(state, "undo_");
}
BENCHMARK(BM_CommandOverTheWholePage)
    ->DenseRange(0, int(std::size(wholePageCommands)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Bytes the heap holds in use.
double heapMegabytes()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1 << 20);
}


// The editor's memory with the page open and coloured, as a user has it (spelling
// checked while typing), by structure: the text, the attribute runs of each key, the
// layout's paragraph index and kept layouts, the spelling marks, what a screen reader
// is given, the navigator's list beside the page, the document's structure items (and
// of them: the pool of item slots, the list of entries, the table of rare parts), the
// undo of a whole-page shift, the spelling dictionary, the window's pixels; the rest of
// the heap; and the whole process (PSS and
// RSS) with no page open, with the page, with the navigator beside it, and once the
// page has closed; with the process's own part of it (anon: its heaps, which other
// processes do not share, unlike the libraries counted in PSS).
void BM_MemoryByStructure(benchmark::State& state)
{
    // 1: the page coloured by the main thread alone, what the worker threads' share of
    // the memory is measured against (run each alone: the threads' heaps stay).
    KELHTMLViewColoringManager::setParallelColoringForTesting(
        state.range(0) ? std::numeric_limits<qsizetype>::max() : 0, 0);
    const std::unique_ptr<void, void (*)(void*)> restore(
        &state, [](void*) { KELHTMLViewColoringManager::setParallelColoringForTesting(0, 0); });
    Editor editor({.spelling = true, .windowSize = {}});
    KELInstallCodeNavigator();
    const QString path = editor.write(QStringLiteral("page.html"), largePage());
    for (auto _ : state) {
        malloc_trim(0);
        state.counters["pss_no_page_MB"] = rollupMegabytes("Pss:");
        state.counters["anon_no_page_MB"] = rollupMegabytes("Pss_Anon:");
        const double before = heapMegabytes();
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        KELHTMLView* view = document->textView();
        kit::TextStorage* storage = view->textStorage();
        kit::LayoutManager* layout = view->layoutManager();
        malloc_trim(0);
        state.counters["pss_MB"] = rollupMegabytes("Pss:");
        state.counters["rss_MB"] = rollupMegabytes("Rss:");
        state.counters["anon_MB"] = rollupMegabytes("Pss_Anon:");
        const double heap = heapMegabytes() - before;
        state.counters["heap_MB"] = heap;
        const double text = double(storage->textBytes()) / (1 << 20);
        state.counters["text_MB"] = text;
        state.counters["text_characters_M"] = double(storage->length()) / 1e6;
        double runs = 0;
        qsizetype runCount = 0;
        for (const QString& key : storage->attributeKeys()) {
            qsizetype count = 0;
            const double bytes = double(storage->attributeBytes(key, &count)) / (1 << 20);
            runs += bytes;
            runCount += count;
            state.counters[("runs_" + key + "_MB").toStdString()] = bytes;
        }
        state.counters["runs_MB"] = runs;
        state.counters["runs_M"] = double(runCount) / 1e6;
        const double index = double(layout->indexBytes()) / (1 << 20);
        state.counters["layout_index_MB"] = index;
        // The layouts kept: what dropping them gives back.
        const double withLayouts = heapMegabytes();
        layout->invalidateAllLayout();
        const double layouts = withLayouts - heapMegabytes();
        state.counters["layout_kept_MB"] = layouts;
        layout->ensureLayoutForRect(view->visibleContainerRect());
        const double spelling
            = double(view->misspelledRanges().capacity() * qsizetype(sizeof(kit::Range))) / (1 << 20);
        state.counters["spelling_MB"] = spelling;
        // What a screen reader is given: the view's accessible text, made when first asked.
        const double withoutReader = heapMegabytes();
        if (QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(view))
            if (QAccessibleTextInterface* readable = reader->textInterface())
                benchmark::DoNotOptimize(readable->text(0, std::min(readable->characterCount(), 1000)));
        const double readerBytes = heapMegabytes() - withoutReader;
        state.counters["reader_MB"] = readerBytes;
        // The navigator beside the page: what showing it adds until it lists the outline.
        DocumentWindowController* window = document->windowController();
        const double withoutNavigator = heapMegabytes();
        window->showCodeNavigator(true, false);
        KELCodeNavigatorViewController* navigator
            = view->window()->findChild<KELCodeNavigatorViewController*>();
        runUntil([navigator] { return navigator && !navigator->isUpdatePending(); });
        Editor::settle();
        const double navigatorBytes = heapMegabytes() - withoutNavigator;
        state.counters["navigator_MB"] = navigatorBytes;
        state.counters["navigator_rows"] = navigator ? double(navigator->arrangedObjects().size()) : 0.0;
        malloc_trim(0);
        state.counters["pss_navigator_MB"] = rollupMegabytes("Pss:");
        state.counters["anon_navigator_MB"] = rollupMegabytes("Pss_Anon:");
        window->showCodeNavigator(false, false);
        if (navigator)
            navigator->setCurrentDocument(nullptr, nullptr); // lets go of its entries
        Editor::settle();
        // The document's structure items (the outline): what removing them gives back.
        KELDocumentStructure* structure = document->coloringManager()->structure();
        state.counters["structure_items"] = structure ? double(structure->allItems().size()) : 0.0;
        if (structure) {
            // Where the outline's bytes are: the items' slots (whole chunks), the list
            // holding them, the rare parts (names, links) and their strings.
            state.counters["structure_pool_MB"] = double(KELDocumentStructureItem::poolBytes()) / (1 << 20);
            state.counters["structure_list_MB"] = double(structure->allItems().memoryBytes()) / (1 << 20);
            state.counters["structure_rare_MB"] = double(KELDocumentStructureItem::rarePartBytes()) / (1 << 20);
            state.counters["structure_rare_text_MB"] = double(KELDocumentStructureItem::rareTextBytes()) / (1 << 20);
            state.counters["structure_estimate_MB"] = double(structure->memoryBytes()) / (1 << 20);
        }
        const double withItems = heapMegabytes();
        if (structure)
            structure->removeAllItems();
        const double items = withItems - heapMegabytes();
        state.counters["structure_MB"] = items;
        // The spelling dictionary, opened by the first words checked: what a second
        // copy of it takes (none when nothing was checked yet).
        double dictionary = 0;
        if (kit::SpellChecker::sharedSpellCheckerExists()) {
            kit::SpellChecker& shared = kit::SpellChecker::sharedSpellChecker();
            const double unchecked = heapMegabytes();
            shared.isWordCorrect(QStringLiteral("house"), 0);
            if (heapMegabytes() - unchecked < 0.5) {
                kit::SpellChecker copy;
                copy.setLanguage(shared.language());
                const double closed = heapMegabytes();
                copy.isWordCorrect(QStringLiteral("house"), 0);
                dictionary = heapMegabytes() - closed;
            }
        }
        state.counters["spelling_dictionary_MB"] = dictionary;
        // The window's pixels, kept to repaint it.
        const QWidget* shown = view->window();
        const double pixels = double(shown->width()) * shown->height() * shown->devicePixelRatioF()
            * shown->devicePixelRatioF() * 4 / (1 << 20);
        state.counters["window_pixels_MB"] = pixels;
        state.counters["other_MB"] = heap - text - runs - index - layouts - spelling - items - dictionary - pixels;
        // The undo of Shift Right over the whole page: what forgetting it gives back.
        view->setSelectedRange(kit::Range(0, storage->length()));
        view->performAction(QStringLiteral("shiftRight:"), nullptr);
        DocumentColoringManager* coloring = document->coloringManager();
        runUntil([coloring] { return coloring->isColoringComplete(); });
        Editor::settle();
        const double withUndo = heapMegabytes();
        view->undoManager()->removeAllActions();
        state.counters["undo_of_shift_MB"] = withUndo - heapMegabytes();
        document->updateChangeCount(kit::ChangeType::Cleared);
        const int returned = kit::freedMemoryReturns();
        editor.close(document);
        // What the process keeps once the page has closed and its pages went back.
        runUntil([returned] { return kit::freedMemoryReturns() > returned; });
        state.counters["pss_closed_MB"] = rollupMegabytes("Pss:");
        state.counters["anon_closed_MB"] = rollupMegabytes("Pss_Anon:");
    }
}
BENCHMARK(BM_MemoryByStructure)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The menus and toolbar kept current while the user types on the large page: once the
// keys pause every item is validated, and each menu's items as it opens; with a few
// characters selected (0) or the whole page (1). validate_all_ms: the longest validation
// of every item after a key; open_menu_ms: the longest validation of one menu of the bar
// as it opens; slowest_item_ms: the slowest single item (named in the label); whole_text_reads: the
// reads of the whole text they made (each moves the text after the typing gap).
void BM_ValidateMenus(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = {}});
    const QString path = editor.write(QStringLiteral("page.html"), largePage());
    MyDocument* document = editor.openColoured(path, state);
    if (!document)
        return;
    KELHTMLView* view = document->textView();
    QWidget* window = view->window();
    KELInstallMenuBar(window);
    window->show();
    Editor::settle();
    kit::TextStorage* storage = view->textStorage();
    kit::ActionRouter& router = kit::ActionRouter::shared();
    const qsizetype line = middleLine(storage);
    double all = 0, menu = 0, slowest = 0;
    QString slowestItem;
    quint64 reads = 0;
    auto ms = [](const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; };
    for (auto _ : state) {
        // A key typed, then what is selected: a few characters, or the whole page (copy,
        // cut, comment and fold follow the selection).
        view->setSelectedRange(kit::Range(line, 0));
        view->insertText(QStringLiteral("x"));
        view->setSelectedRange(state.range(0) ? kit::Range(0, storage->length()) : kit::Range(line, 5));
        const quint64 readsBefore = storage->wholeTextReads();
        QElapsedTimer clock;
        clock.start();
        router.validateAllActions();
        all = std::max(all, ms(clock));
        for (QMenu* m : window->findChildren<QMenu*>()) {
            clock.restart();
            router.validateMenu(m);
            menu = std::max(menu, ms(clock));
        }
        for (QAction* a : window->findChildren<QAction*>()) {
            clock.restart();
            router.validateAction(a);
            if (ms(clock) > slowest) {
                slowest = ms(clock);
                slowestItem = kit::ActionRouter::actionOf(a);
            }
        }
        reads += storage->wholeTextReads() - readsBefore;
        Editor::settle();
    }
    state.counters["validate_all_ms"] = all;
    state.counters["open_menu_ms"] = menu;
    state.counters["slowest_item_ms"] = slowest;
    state.counters["whole_text_reads"] = double(reads);
    state.SetLabel(slowestItem.toStdString());
    document->updateChangeCount(kit::ChangeType::Cleared);
}
BENCHMARK(BM_ValidateMenus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runAsTheProgramStarts(argc, argv);
}
