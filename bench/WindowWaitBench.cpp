// What the user waits for on large pages where the other benchmarks do not look, each
// from the event loop as a key or a menu command comes, in the editor as the program
// makes it (document, colouring, gutter, spelling, standalone window):
//  - BM_KeysAtTheEndOfAOneLineScript/N: keys typed at the end of a script of one line of
//    N characters, one array of data as a minified data file is, once it is coloured and
//    has settled (KELP_BENCH_ONE_LINE_INPUT: another file of one line, read as its kind);
//  - BM_KeysAtTheEndOfAOneLineStyleSheet/N: the same in a style sheet of one line of N
//    characters (as bench/make-pathological's long-line.css);
//  - BM_KeysInAStyleSheet: keys in the middle of a style sheet of one line (Bootstrap's with
//    its line ends taken out) and of one of 100,000 nested calc(, and the pause after;
//  - BM_KeysAtTheEndOfAPHPPage: a block of PHP typed at the end of a PHP page of 4.5 MB, and
//    the pause after;
//  - BM_PlaceholderPageCommands/N: on a template of N placeholders, Unfold All, Replace
//    All of a word on every line, its Undo and Redo, each until it shows;
//  - BM_InsertAClip/N: a code clip of N characters (lines of markup) inserted in an
//    indented line of a small page, until it shows;
//  - BM_OpenThenEndAndAKey: a page opened as File > Open does, and at once Ctrl+End and a
//    key (0: one 10 MB line of markup, 1: a million short lines, 2: the 19 MB page); and
//    Ctrl+End and a key once the page is coloured;
//  - BM_OrganizeTags: Organize Tags on the 19 MB page, its Undo, and Organize Tags again;
//  - BM_SaveAfterAKey: Save after a key on the 19 MB page, until the file holds it and the
//    edited mark is gone;
//  - BM_GoToLine: Go to Line 5000 in the 2 MB page, until the line shows;
//  - BM_CloseAPage: closing the 19 MB page after a key and Organize Tags, until it is gone.
// Each reports the longest step of the main thread (longest_step_ms; the same in processor
// time, longest_step_cpu_ms; less the machine's own stalls, longest_step_unstalled_ms: see
// StepTiming.h) and the time until the result is on screen or on disk (result_ms).
// Input: bench/make-pages's pages in /tmp/kelp-pages (KELP_BENCH_INPUT for the 19 MB one,
// KELP_BENCH_SMALL_INPUT for the 2 MB one); the one-line pages are made here.
// Target: no step over 100 ms on a quiet machine, over 200 ms with every core busy.
#include "EditorBenchSupport.h"

#include "app/MainMenu.h"
#include "checker/KELSyntaxCheckTypeHTML.h"
#include "document/MyDocumentCommands.h"
#include "editor/GoToLineNumber.h"
#include "editor/TextFinder.h"
#include "kit/ActionRouter.h"
#include "kit/FreedMemory.h"
#include "kit/UndoManager.h"
#include "kit/WebViewGraphics.h"
#include "kit/text/TextStorage.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>

#include <vector>

using namespace benchsupport;

namespace {

// Figures of one kind of action, the worst over its repetitions.
struct Figures {
    double longest = 0;
    double longestCpu = 0;
    double longestUnstalled = 0;
    double result = 0;
    int timeouts = 0;
    void add(double resultMs)
    {
        longest = std::max(longest, application()->longestStepMilliseconds());
        longestCpu = std::max(longestCpu, application()->longestStepCpuMilliseconds());
        longestUnstalled = std::max(longestUnstalled, application()->longestStepUnstalledMilliseconds());
        if (resultMs < 0)
            ++timeouts;
        result = std::max(result, resultMs);
    }
    void report(benchmark::State& state, const std::string& prefix = std::string()) const
    {
        state.counters[prefix + "longest_step_ms"] = longest;
        state.counters[prefix + "longest_step_cpu_ms"] = longestCpu;
        state.counters[prefix + "longest_step_unstalled_ms"] = longestUnstalled;
        state.counters[prefix + "result_ms"] = result;
        if (timeouts > 0)
            state.SkipWithError("an action did not come to its result within two minutes");
    }
};

// Runs the event loop for a while, as a user pauses.
void idle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() >= ms; });
}

// Starts the action from the event loop and runs it until done() holds and a paint came
// after; answers the time to that (ms), negative on a timeout. The steps it left for
// the next turns count too.
template <typename Action, typename Done>
double measure(Action action, Done done)
{
    Editor::settle();
    application()->resetLongestStep();
    application()->resetPainted();
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, action);
    if (!runUntil([&] { return done() && application()->painted(); }))
        return -1;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    Editor::settle();
    return ms;
}

void postKey(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
{
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
}

// The document's window as the program shows it: with its menu bar, whose items are kept
// current as keys pause.
void showAsTheProgramDoes(MyDocument* document)
{
    QWidget* window = document->textView()->window();
    KELInstallMenuBar(window);
    window->show();
}

bool endsWith(const kit::TextStorage* storage, const QString& text)
{
    const qsizetype n = storage->length();
    return n >= text.size() && storage->substring(kit::Range(n - text.size(), text.size())) == text;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray page19MB() { return largePage(); }

QByteArray page2MB()
{
    QByteArray path = qgetenv("KELP_BENCH_SMALL_INPUT");
    return readAll(QString::fromLocal8Bit(path.isEmpty() ? QByteArray("/tmp/kelp-pages/page-2MB.html") : path));
}

// A data file as minified scripts hold one: an array of `length` characters on one line.
QByteArray oneArrayScript(qsizetype length)
{
    QByteArray s = "var data=[";
    s.reserve(length + 200);
    for (int i = 0; s.size() < length; ++i) {
        const QByteArray n = QByteArray::number(i);
        s += "{id:" + n + ",name:\"item " + n + "\",tags:[\"a\",'b" + n + "'],v:" + n + ".5,ok:" + (i % 2 ? "true" : "false")
            + "},";
    }
    return s + "{}];";
}

// A minified style sheet of `length` characters on one line.
QByteArray oneLineRules(qsizetype length)
{
    QByteArray s;
    s.reserve(length + 200);
    for (int i = 0; s.size() < length; ++i) {
        const QByteArray n = QByteArray::number(i);
        QByteArray rule = ".c" + n + ">p,.c" + n + ":hover{color:#" + QByteArray::number(i % 4096, 16).rightJustified(3, '0')
            + ";margin:0 auto;padding:" + QByteArray::number(i % 9) + "px 2px}";
        if (i % 50 == 0)
            rule = "@media (max-width:" + QByteArray::number(600 + i % 400) + "px){" + rule + "}";
        s += rule;
    }
    return s;
}

// A minified page: 10 MB of markup on one line.
QByteArray oneLinePage()
{
    QByteArray s = "<!DOCTYPE html><html><head><title>Minified</title></head><body>";
    for (int i = 0; s.size() < 10 * 1000 * 1000; ++i) {
        const QByteArray n = QByteArray::number(i);
        s += "<div class=\"card\" id=\"c" + n + "\"><h2>Item " + n + "</h2><p>Text of item " + n
            + " with <a href=\"/items/" + n + "\">a link</a> &amp; <em>emphasis</em>.</p></div>";
    }
    return s + "</body></html>";
}

// A million short lines.
QByteArray shortLinesPage()
{
    QByteArray s = "<!DOCTYPE html>\n<html>\n<body>\n<pre>\n";
    for (int i = 0; i < 1000000; ++i)
        s += "line " + QByteArray::number(i) + "\n";
    return s + "</pre>\n</body>\n</html>\n";
}

// Keys typed in the file at a typist's pace (every 150 ms), once it is coloured and has
// settled, each to its repaint; then four seconds without a key, and on until the
// colouring has come to the end of the text (coloured_after_keys_s). The longest step
// over both: the keys, and what runs as keys pause (the menus kept current, the side
// file, spelling, the rest of the colouring and the structure).
void typeKeys(benchmark::State& state, Editor& editor, const QString& path, bool atTheEnd,
              const QString& keys = QStringLiteral("typing;"))
{
    MyDocument* document = editor.openColoured(path, state);
    if (!document)
        return;
    KELHTMLView* view = document->textView();
    showAsTheProgramDoes(document);
    // The window the user types in is the active one (its colouring steps are full ones).
    QApplication::setActiveWindow(view->window());
    view->setFocus();
    const qsizetype at = view->textStorage()->length() / 2;
    if (atTheEnd) {
        postKey(view, Qt::Key_End, Qt::ControlModifier);
    } else {
        view->setSelectedRange(kit::Range(at, 0));
        view->scrollRangeToVisible(view->selectedRange());
    }
    idle(3000); // settled: the side file and what else follows the opening
    Figures typing;
    std::vector<double> times;
    int typed = 0;
    for (auto _ : state) {
        const QString key = keys.at(typed++ % keys.size());
        kit::TextStorage* storage = view->textStorage();
        const QString expected = atTheEnd ? storage->substring(kit::Range(storage->length() - typed + 1, typed - 1)) + key
                                          : storage->substring(kit::Range(at, typed - 1)) + key;
        const double ms = measure([view, key] { postKey(view, key.at(0).unicode(), Qt::NoModifier, key); },
                                  [view, &expected, atTheEnd, at] {
                                      kit::TextStorage* s = view->textStorage();
                                      return atTheEnd ? endsWith(s, expected)
                                                      : s->length() >= at + expected.size()
                                              && s->substring(kit::Range(at, expected.size())) == expected;
                                  });
        idle(150);
        typing.add(ms);
        times.push_back(ms);
    }
    application()->resetLongestStep();
    idle(4000);
    // And until the colouring after the keys has come to the end of the text.
    DocumentColoringManager* coloring = document->coloringManager();
    QElapsedTimer clock;
    clock.start();
    const bool coloured = runUntil([coloring] { return coloring->isColoringComplete(); });
    state.counters["coloured_after_keys_s"] = coloured ? double(clock.elapsed()) / 1e3 + 4 : -1;
    typing.add(0);
    typing.report(state);
    std::sort(times.begin(), times.end());
    state.counters["median_key_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["characters_M"] = double(view->textStorage()->length()) / 1e6;
    document->updateChangeCount(kit::ChangeType::Cleared);
    editor.close(document);
}

// Keys at the end of a script of one line: an array of N characters. Its sizes lie 4x
// apart, so that a cost growing with the line shows in the ratio of their figures (the
// `work` counter, which scripts/bench --compare reads).
void BM_KeysAtTheEndOfAOneLineScript(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = QSize(1000, 800)});
    const QString input = qEnvironmentVariable("KELP_BENCH_ONE_LINE_INPUT");
    const QByteArray bytes = input.isEmpty() ? oneArrayScript(state.range(0)) : readAll(input);
    const QString path = editor.write(input.isEmpty() ? QStringLiteral("data.min.js") : QFileInfo(input).fileName(), bytes);
    typeKeys(state, editor, path, true);
    state.counters["work"] = double(bytes.size());
}
BENCHMARK(BM_KeysAtTheEndOfAOneLineScript)->Arg(2500000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(8);

// Keys at the end of a style sheet of one line of N characters.
void BM_KeysAtTheEndOfAOneLineStyleSheet(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = QSize(1000, 800)});
    const QByteArray bytes = oneLineRules(state.range(0));
    typeKeys(state, editor, editor.write(QStringLiteral("site.min.css"), bytes), true);
    state.counters["work"] = double(bytes.size());
}
BENCHMARK(BM_KeysAtTheEndOfAOneLineStyleSheet)->Arg(2500000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(8);

// A minified style sheet: Bootstrap's (as bench/make-pages leaves it, or the file
// KELP_BENCH_STYLE_SHEET names) with its line ends taken out, about 280 KB on one line.
QByteArray oneLineStyleSheet()
{
    QString path = qEnvironmentVariable("KELP_BENCH_STYLE_SHEET");
    if (path.isEmpty())
        path = QStringLiteral("/tmp/kelp-pages/bootstrap.css");
    QByteArray bytes = readAll(path);
    bytes.replace('\n', QByteArray()).replace('\r', QByteArray());
    return bytes;
}

// A style sheet of one declaration whose value nests calc( `depth` deep.
QByteArray nestedCalcStyleSheet(int depth)
{
    QByteArray s = ".box {\n  width: ";
    s.reserve(depth * 12 + 64);
    for (int i = 0; i < depth; ++i)
        s += "calc(";
    s += "1px";
    for (int i = 0; i < depth; ++i)
        s += " + 1px)";
    return s + ";\n}\n";
}

// Keys in the middle of a style sheet: 0, Bootstrap on one line; 1, a value of 100,000
// nested calc( (the key goes in the deepest one).
void BM_KeysInAStyleSheet(benchmark::State& state)
{
    const char* names[] = {"one_line_bootstrap", "nested_calc_100000"};
    state.SetLabel(names[state.range(0)]);
    Editor editor({.spelling = true, .windowSize = QSize(1000, 800)});
    const QByteArray bytes = state.range(0) == 0 ? oneLineStyleSheet() : nestedCalcStyleSheet(100000);
    if (bytes.isEmpty()) {
        state.SkipWithError("no bootstrap.css: run bench/make-pages or set KELP_BENCH_STYLE_SHEET");
        return;
    }
    typeKeys(state, editor, editor.write(QStringLiteral("sheet.css"), bytes), false);
}
BENCHMARK(BM_KeysInAStyleSheet)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(8);

// A page of N nested <div>s, one tag a line (as bench/make-pathological's nested-divs.html).
QByteArray nestedDivsPage(int depth)
{
    QByteArray s = "<!DOCTYPE html>\n<html>\n<body>\n";
    s.reserve(depth * 14 + 64);
    for (int i = 0; i < depth; ++i)
        s += "<div>\n";
    s += "Deep inside.\n";
    for (int i = 0; i < depth; ++i)
        s += "</div>\n";
    return s + "</body>\n</html>\n";
}

// Keys in the middle of a page of N nested <div>s (the deepest one), and the pause after.
void BM_KeysInNestedDivs(benchmark::State& state)
{
    Editor editor({.navigator = true, .spelling = true, .windowSize = QSize(1000, 800)});
    const QByteArray bytes = nestedDivsPage(int(state.range(0)));
    typeKeys(state, editor, editor.write(QStringLiteral("nested.html"), bytes), false, QStringLiteral("<div>x</"));
    state.counters["work"] = double(state.range(0));
}
BENCHMARK(BM_KeysInNestedDivs)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(8);

// A template of N placeholders, two a line: Unfold All, Replace All of the word each line
// holds, Undo and Redo, each from the event loop until it shows (their figures prefixed
// unfold_, replace_, undo_, redo_); its sizes lie 4x apart (the `work` counter).
void BM_PlaceholderPageCommands(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = QSize(1000, 800)});
    QByteArray page = "<!DOCTYPE html>\n<html>\n<body>\n";
    for (qsizetype i = 0; i < state.range(0) / 2; ++i)
        page += "<p>item <#name" + QByteArray::number(i) + "#> and <#v" + QByteArray::number(i) + "#></p>\n";
    page += "</body>\n</html>\n";
    MyDocument* document = editor.openColoured(editor.write(QStringLiteral("template.html"), page), state);
    if (!document)
        return;
    KELHTMLView* view = document->textView();
    showAsTheProgramDoes(document);
    QApplication::setActiveWindow(view->window());
    view->setFocus();
    TextFinder& finder = TextFinder::sharedInstance();
    finder.setTextViewProviderForTesting([view] { return view; });
    finder.findTextField()->setText(QStringLiteral("item"));
    finder.replaceTextField()->setText(QStringLiteral("entry"));
    finder.replaceAllScopeMatrix()->button(TextFinder::ReplaceAllScopeEntireText)->setChecked(true);
    kit::UndoManager* undo = view->undoManager();
    auto holds = [view](const QString& word) {
        return view->textStorage()->string().contains(QStringLiteral("<p>") + word);
    };
    idle(1000);
    Figures unfold, replace, undone, redone;
    for (auto _ : state) {
        unfold.add(measure([view] { view->unfoldAll(); }, [] { return true; }));
        replace.add(measure([&finder] { finder.replaceAll(); },
                            [&] { return !finder.isSearching() && !holds(QStringLiteral("item")); }));
        undone.add(measure([undo] { undo->undo(); }, [&] { return !holds(QStringLiteral("entry")); }));
        redone.add(measure([undo] { undo->redo(); }, [&] { return !holds(QStringLiteral("item")); }));
        undo->undo();
        idle(500);
    }
    unfold.report(state, "unfold_");
    replace.report(state, "replace_");
    undone.report(state, "undo_");
    redone.report(state, "redo_");
    state.counters["work"] = double(state.range(0));
    finder.setTextViewProviderForTesting(nullptr);
    document->updateChangeCount(kit::ChangeType::Cleared);
    editor.close(document);
}
BENCHMARK(BM_PlaceholderPageCommands)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A code clip of N characters inserted where a line is indented, as the Clips menu does,
// until it shows; its sizes lie 4x apart (the `work` counter).
void BM_InsertAClip(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = QSize(1000, 800)});
    QByteArray page = "<!DOCTYPE html>\n<html>\n<body>\n";
    for (int i = 0; i < 200; ++i)
        page += "  <div class=\"row\">\n    <p>Row " + QByteArray::number(i) + "</p>\n  </div>\n";
    page += "</body>\n</html>\n";
    MyDocument* document = editor.openColoured(editor.write(QStringLiteral("clip.html"), page), state);
    if (!document)
        return;
    KELHTMLView* view = document->textView();
    showAsTheProgramDoes(document);
    QApplication::setActiveWindow(view->window());
    view->setFocus();
    QString clip;
    clip.reserve(state.range(0) + 100);
    for (int i = 0; clip.size() < state.range(0); ++i)
        clip += QStringLiteral("<li class=\"item\"><a href=\"/p/%1\">Item %1</a></li>\n").arg(i);
    const qsizetype at = view->textStorage()->string().indexOf(QStringLiteral("<p>Row 100"));
    idle(1000);
    Figures inserting;
    for (auto _ : state) {
        view->setSelectedRange(kit::Range(at, 0));
        const qsizetype before = view->textStorage()->length();
        const double ms = measure([view, &clip] { view->insertCodeClipContent(clip, false); },
                                  [view, before, &clip] { return view->textStorage()->length() >= before + clip.size(); });
        inserting.add(ms);
        if (kit::UndoManager* undo = view->undoManager())
            undo->undo();
        idle(500);
    }
    inserting.report(state);
    state.counters["work"] = double(clip.size());
    document->updateChangeCount(kit::ChangeType::Cleared);
    editor.close(document);
}
BENCHMARK(BM_InsertAClip)->Arg(15000000)->Arg(60000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A PHP page of 4.5 MB: markup with a block of PHP in each section (a class with its
// methods, comments, strings, arrays and markup it echoes).
QByteArray phpPage()
{
    QByteArray s = "<!DOCTYPE html>\n<html>\n<head><title>Orders</title></head>\n<body>\n";
    s.reserve(4600 * 1000);
    for (int i = 0; s.size() < 4500 * 1000; ++i) {
        const QByteArray n = QByteArray::number(i);
        s += "<section id=\"s" + n + "\">\n<h2>Section " + n + "</h2>\n<?php\n"
             "/**\n * Orders of part " + n + ".\n */\n"
             "class Orders" + n + " extends Base\n{\n"
             "    private $items = array('a' => 1, 'b' => \"two\", 'c' => [3, 4]);\n\n"
             "    public function total($rate)\n    {\n"
             "        $sum = 0; // running total\n"
             "        foreach ($this->items as $key => $value) {\n"
             "            if (is_numeric($value)) {\n                $sum += $value * $rate;\n            }\n"
             "        }\n        return $sum;\n    }\n\n"
             "    function render()\n    {\n"
             "        echo \"<p class='total'>\" . htmlspecialchars($this->total(1.5)) . \"</p>\";\n"
             "        # done\n    }\n}\n"
             "$o" + n + " = new Orders" + n + "();\n$o" + n + "->render();\n?>\n"
             "<p>Text of section " + n + " with <a href=\"/orders/" + n + "\">a link</a>.</p>\n</section>\n";
    }
    return s + "</body>\n</html>\n";
}

// Keys at the end of a PHP page of 4.5 MB: a block of PHP typed there, from its "<?php"
// to its "?>".
void BM_KeysAtTheEndOfAPHPPage(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = QSize(1000, 800)});
    typeKeys(state, editor, editor.write(QStringLiteral("orders.php"), phpPage()), true,
             QStringLiteral("<?php echo 'a'; ?>"));
}
BENCHMARK(BM_KeysAtTheEndOfAPHPPage)->Unit(benchmark::kMillisecond)->Iterations(18);

// A library file of PHP alone, one block from its "<?php" on and no "?>" (as such files
// are written), of about N characters: a statement typed at its end, where what PHP
// reads as text or code depends on everything before it.
QByteArray phpLibrary(qsizetype size)
{
    QByteArray s = "<?php\n";
    s.reserve(size + 1000);
    for (int i = 0; s.size() < size; ++i) {
        const QByteArray n = QByteArray::number(i);
        s += "/**\n * Part " + n + " ?> of the orders.\n */\nclass Orders" + n + " extends Base\n{\n"
             "    private $items = array('a' => '?>', 'b' => \"two {$x['?>']}\", 'c' => [3, 4]);\n"
             "    public function total($rate)\n    {\n        $sum = 0; // running total\n"
             "        foreach ($this->items as $key => $value) {\n            $sum += $value * $rate;\n        }\n"
             "        return $sum;\n    }\n}\n";
    }
    return s;
}

void BM_KeysAtTheEndOfAPHPLibrary(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = QSize(1000, 800)});
    typeKeys(state, editor, editor.write(QStringLiteral("orders.php"), phpLibrary(state.range(0))), true,
             QStringLiteral("$a = 'b'; echo \"c\";"));
    state.counters["work"] = double(state.range(0));
}
BENCHMARK(BM_KeysAtTheEndOfAPHPLibrary)->Arg(1125000)->Arg(4500000)->Unit(benchmark::kMillisecond)->Iterations(6);

// A page opened as File > Open does, and Ctrl+End and a key at once (as soon as its window
// shows): the longest step from the open on, and the time until the key shows at the end.
// Then, once the page is coloured, Ctrl+End from the top and a key again.
void BM_OpenThenEndAndAKey(benchmark::State& state)
{
    const char* names[] = {"one_line_10MB", "short_lines_1M", "page_19MB"};
    state.SetLabel(names[state.range(0)]);
    Editor editor({.spelling = true, .windowSize = QSize(1000, 800)});
    QByteArray bytes = state.range(0) == 0 ? oneLinePage() : state.range(0) == 1 ? shortLinesPage() : page19MB();
    if (bytes.isEmpty()) {
        state.SkipWithError("no page: run bench/make-pages or set KELP_BENCH_INPUT");
        return;
    }
    const QString path = editor.write(QStringLiteral("page.html"), bytes);
    bytes.clear();
    Figures open;
    Figures later;
    for (auto _ : state) {
        MyDocument* document = nullptr;
        Editor::settle();
        application()->resetLongestStep();
        application()->resetPainted();
        QElapsedTimer clock;
        clock.start();
        kit::DocumentController::sharedDocumentController().openDocumentWithContentsOfURL(
            QUrl::fromLocalFile(path), true, [&document](kit::Document* opened, const kit::Error&) {
                document = qobject_cast<MyDocument*>(opened);
                if (KELHTMLView* view = document ? document->textView() : nullptr) {
                    showAsTheProgramDoes(document);
                    QApplication::setActiveWindow(view->window());
                    view->setFocus();
                    postKey(view, Qt::Key_End, Qt::ControlModifier);
                    postKey(view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
                }
            });
        const bool typed = runUntil([&] {
            return document && document->textView() && endsWith(document->textStorage(), QStringLiteral("x"))
                && application()->painted();
        });
        open.add(typed ? double(clock.nsecsElapsed()) / 1e6 : -1);
        if (!document)
            return;
        Editor::settle();
        open.add(0);
        // Once coloured: from the top, Ctrl+End and a key.
        KELHTMLView* view = document->textView();
        DocumentColoringManager* coloring = document->coloringManager();
        runUntil([coloring] { return coloring->isColoringComplete(); });
        view->setSelectedRange(kit::Range(0, 0));
        view->scrollRangeToVisible(kit::Range(0, 0));
        idle(1500);
        later.add(measure(
            [view] {
                postKey(view, Qt::Key_End, Qt::ControlModifier);
                postKey(view, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
            },
            [view] { return endsWith(view->textStorage(), QStringLiteral("xy")); }));
        document->updateChangeCount(kit::ChangeType::Cleared);
        editor.close(document);
    }
    open.report(state);
    later.report(state, "coloured_");
}
BENCHMARK(BM_OpenThenEndAndAKey)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);

// Organize Tags on the 19 MB page, its Undo, and Organize Tags once more: each until the
// page is whole again and painted.
void BM_OrganizeTags(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = QSize(1000, 800)});
    const QByteArray page = page19MB();
    if (page.isEmpty()) {
        state.SkipWithError("no page: run bench/make-pages or set KELP_BENCH_INPUT");
        return;
    }
    const QString path = editor.write(QStringLiteral("page.html"), page);
    Figures organize;
    Figures undo;
    Figures again;
    for (auto _ : state) {
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        KELHTMLView* view = document->textView();
        showAsTheProgramDoes(document);
        kit::TextStorage* storage = view->textStorage();
        view->setSelectedRange(kit::Range(storage->length() / 3, 0));
        view->scrollRangeToVisible(view->selectedRange());
        idle(1000);
        auto changedFrom = [storage](quint64 version) {
            return [storage, version] { return storage->charactersVersion() != version && !storage->hasPendingReplacements(); };
        };
        auto command = [document] { document->commands()->performAction(QStringLiteral("organizeTags:"), nullptr); };
        organize.add(measure(command, changedFrom(storage->charactersVersion())));
        idle(1000);
        undo.add(measure([view] { view->undoManager()->undo(); }, changedFrom(storage->charactersVersion())));
        idle(1000);
        again.add(measure(command, changedFrom(storage->charactersVersion())));
        document->updateChangeCount(kit::ChangeType::Cleared);
        editor.close(document);
    }
    organize.report(state);
    undo.report(state, "undo_");
    again.report(state, "again_");
}
BENCHMARK(BM_OrganizeTags)->Unit(benchmark::kMillisecond)->Iterations(2);

// Save (the menu command) after a key on the 19 MB page: until the file holds the key and
// the edited mark is gone.
void BM_SaveAfterAKey(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = QSize(1000, 800)});
    const QByteArray page = page19MB();
    if (page.isEmpty()) {
        state.SkipWithError("no page: run bench/make-pages or set KELP_BENCH_INPUT");
        return;
    }
    const QString path = editor.write(QStringLiteral("page.html"), page);
    MyDocument* document = editor.openColoured(path, state);
    if (!document)
        return;
    KELHTMLView* view = document->textView();
        showAsTheProgramDoes(document);
    Figures save;
    int round = 0;
    for (auto _ : state) {
        // Each key at the start of the page, where the file is then read for it.
        const char key = char('a' + round++ % 26);
        view->setSelectedRange(kit::Range(0, 0));
        view->insertText(QString(QLatin1Char(key)));
        idle(500);
        QFile file(path);
        save.add(measure([view] { kit::ActionRouter::shared().sendAction(QStringLiteral("saveDocument:"), nullptr, view); },
                         [document, &file, key] {
                             if (document->isDocumentEdited() || !file.open(QIODevice::ReadOnly))
                                 return false;
                             const QByteArray start = file.read(1);
                             file.close();
                             return start == QByteArray(1, key);
                         }));
    }
    save.report(state);
    state.counters["page_MB"] = double(page.size()) / 1e6;
    editor.close(document);
}
BENCHMARK(BM_SaveAfterAKey)->Unit(benchmark::kMillisecond)->Iterations(4);

// Closing the 19 MB page after a key and Organize Tags (an undo record of the whole page):
// from the window's close until the document is gone, and the turns after it.
void BM_CloseAPage(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = QSize(1000, 800)});
    const QByteArray page = page19MB();
    if (page.isEmpty()) {
        state.SkipWithError("no page: run bench/make-pages or set KELP_BENCH_INPUT");
        return;
    }
    const QString path = editor.write(QStringLiteral("page.html"), page);
    Figures close;
    for (auto _ : state) {
        MyDocument* document = editor.openColoured(path, state);
        if (!document)
            return;
        KELHTMLView* view = document->textView();
        showAsTheProgramDoes(document);
        kit::TextStorage* storage = view->textStorage();
        view->setSelectedRange(kit::Range(storage->length() / 3, 0));
        view->insertText(QStringLiteral("x"));
        const quint64 version = storage->charactersVersion();
        document->commands()->performAction(QStringLiteral("organizeTags:"), nullptr);
        runUntil([storage, version] { return storage->charactersVersion() != version && !storage->hasPendingReplacements(); });
        idle(1000);
        document->updateChangeCount(kit::ChangeType::Cleared);
        QPointer<MyDocument> open(document);
        DocumentWindowController* window = document->windowController();
        Editor::settle();
        application()->resetLongestStep();
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, window, [window] { window->closeWindowNow(); });
        const bool gone = runUntil([&open] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return open.isNull();
        });
        const double ms = gone ? double(clock.nsecsElapsed()) / 1e6 : -1;
        idle(1500); // what goes after it
        close.add(ms);
    }
    close.report(state);
}
BENCHMARK(BM_CloseAPage)->Unit(benchmark::kMillisecond)->Iterations(2);

// Go to Line 5000 in the 2 MB page opened (coloured as far as the opening got), through the
// panel's Go button: until the line is selected and painted.
void BM_GoToLine(benchmark::State& state)
{
    Editor editor({.spelling = true, .windowSize = QSize(1000, 800)});
    const QByteArray page = page2MB();
    if (page.isEmpty()) {
        state.SkipWithError("no 2 MB page: run bench/make-pages or set KELP_BENCH_SMALL_INPUT");
        return;
    }
    const QString path = editor.write(QStringLiteral("page.html"), page);
    Figures go;
    Figures coloured;
    for (auto _ : state) {
        MyDocument* document = editor.open(path);
        if (!document || !document->textView()) {
            state.SkipWithError("the page did not open");
            return;
        }
        KELHTMLView* view = document->textView();
        showAsTheProgramDoes(document);
        view->setFocus();
        idle(1000);
        const kit::Range line = view->textStorage()->lineRange(kit::Range([&] {
            qsizetype p = 0;
            for (int k = 1; k < 5000; ++k)
                p = view->textStorage()->lineRange(kit::Range(p, 0)).end();
            return p;
        }(), 0));
        GoToLineNumber& panel = GoToLineNumber::shared();
        auto goThere = [&panel] {
            panel.lineNumberField()->setText(QStringLiteral("5000"));
            panel.select();
        };
        go.add(measure(goThere, [view, line] { return view->selectedRange().location == line.location; }));
        // The same once the page is coloured, from the top.
        runUntil([document] { return document->coloringManager()->isColoringComplete(); });
        view->setSelectedRange(kit::Range(0, 0));
        view->scrollRangeToVisible(kit::Range(0, 0));
        idle(500);
        coloured.add(measure(goThere, [view, line] { return view->selectedRange().location == line.location; }));
        editor.close(document);
    }
    go.report(state);
    coloured.report(state, "coloured_");
}
BENCHMARK(BM_GoToLine)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runAsTheProgramStarts(argc, argv);
}
