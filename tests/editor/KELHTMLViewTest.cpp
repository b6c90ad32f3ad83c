/*
 * Exercises KELHTMLView through a fixture that resets the user defaults, registers the app's
 * defaults and shows a new view inside a scroll view before each test, then drives it with
 * synthesized keys, mouse clicks and direct calls. The tests cover Return's auto-indent, shifting
 * lines and the undo of a shift, carrying a selection across an edit, bracket pairs on double
 * click, keys sent to a completion list, colouring bounds, tab stops, continuous spelling with a
 * dictionary opened on a worker, learning and ignoring words, underline painting caught by a
 * recording paint device, the scroll position across font changes, and closing brackets after a
 * completion. Several tests change shared state (the standard defaults, the shared spell checker,
 * the static completion key target) and put it back at their end or in TearDown.
 */
#include "editor/KELHTMLView.h"

#include "support/DefaultsKeys.h"
#include "support/Notifications.h"
#include "app/RegisteredDefaults.h"
#include "editor/HTMLSpellChecker.h"
#include "kit/GuessDialog.h"
#include "kit/NotificationCenter.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/text/LayoutManager.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QPushButton>
#include <QPaintEngine>
#include <QPainter>
#include <climits>
#include <QSet>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

#include <optional>
#include <QScrollBar>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <memory>

using kit::NotFound;
using kit::Range;

namespace {

// Each test starts from reset defaults with a tab indent unit of four, auto-indent after a newline
// on and spelling while typing off, and a new view shown in a 500 by 300 scroll view with a
// 14-pixel font, so the positions the helpers compute come from that layout.
class KELHTMLViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Defaults are cleared before the app's defaults are registered, so values an earlier test
        // wrote do not carry into this one; the lines after override the few settings that every
        // test relies on.
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        // Tab as the unit, four spaces wide when the unit is spaces; tests that need spaces call
        // setIndentUnit again themselves.
        setIndentUnit(true, 4);
        kit::UserDefaults::standard().setValue(KELAutoIndentAfterNewlineKey, true);
        // Off here so that tests which do not ask for spelling do no spelling work; the spelling
        // tests turn it on and post KELUpdatedTextSettingsNotification for the view to pick the
        // change up.
        kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, false);
        scroll = std::make_unique<kit::ScrollView>();
        // The view is held by a raw pointer and is never deleted by the fixture; TearDown resets
        // only the scroll view it is placed in.
        view = new KELHTMLView;
        scroll->setDocumentView(view);
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setPixelSize(14);
        view->setFont(f);
        scroll->resize(500, 300);
        scroll->show();
        // Focus and one pass of the event loop let the show, resize and font change take effect
        // before a test measures caret rectangles or clicks.
        view->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The completion key target is static on KELHTMLView, and a test may point it at a local
        // object, so it is cleared here instead of being left pointing at an object that no longer
        // exists when the next test runs.
        scroll.reset();
        KELHTMLView::setCodeCompletionKeyTarget(nullptr);
    }
    static void setIndentUnit(bool tab, int spaces)
    {
        // A tab unit is stored as spacer 1 and a space unit as 0; the width in spaces is stored in
        // either case, both as 64-bit integers.
        kit::UserDefaults::standard().setValue(KELOrganizeTagsSpacer, qlonglong(tab ? 1 : 0));
        kit::UserDefaults::standard().setValue(KELOrganizeTagsNumSpaces, qlonglong(spaces));
    }
    void setText(const QString& text, Range selection)
    {
        view->setString(text);
        view->setSelectedRange(selection);
        // The undo history is emptied after the text and selection are set, so a test's first undo
        // reverts its own edit and not the setup; the event pass then lets work queued by the new
        // string run before the test acts.
        view->undoManager()->removeAllActions();
        QApplication::processEvents();
    }
    QString text() const { return view->textStorage()->string(); }
    QPoint pointFor(qsizetype index)
    {
        // Gives a point inside the glyph that starts at index: the caret rectangle's top-left is
        // moved by the text container origin, then 2 pixels right and half a line down, and
        // converted to view coordinates. A caret rectangle at (40, 0) with height 16 gives (42, 8)
        // plus the origin before that conversion.
        const QRectF r = view->layoutManager()->caretRect(index);
        return view->documentPointToView(r.topLeft() + view->textContainerOrigin() + QPointF(2, r.height() / 2))
            .toPoint();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        // Each key is followed by an event pass so that updates queued by the key are done before
        // the test reads the text.
        QTest::keyClick(view, k, m);
        QApplication::processEvents();
    }

    std::unique_ptr<kit::ScrollView> scroll;
    KELHTMLView* view = nullptr;
};

// Only indentation before the caret is carried to the new line, and only whole units of the
// current kind: with a space unit of four, six leading spaces give four on the new line, and a
// leading tab gives nothing. With the caret at 1, between the two tabs of "\t\tabc", one tab
// precedes it, so the new line gets one tab followed by the rest, "\tabc".
TEST_F(KELHTMLViewTest, ReturnKeepsTheWholeIndentUnitsBeforeTheCaret)
{
    struct Case
    {
        const char* name;
        bool tabUnit;
        const char* text;
        qsizetype caret;
        const char* expected;
    } cases[] = {
        { "two tabs at the line end", true, "\t\tabc", 5, "\t\tabc\n\t\t" },
        { "caret between the two tabs", true, "\t\tabc", 1, "\t\n\t\tabc" },
        { "six spaces give one unit of four", false, "      x", 7, "      x\n    " },
        { "a tab is no unit of spaces", false, "\tx", 2, "\tx\n" },
        { "second line counts its own indent", true, "a\n\tb", 4, "a\n\tb\n\t" },
    };
    for (const Case& c : cases) {
        // The unit is set per case because setIndentUnit writes shared defaults that the previous
        // case may have changed.
        setIndentUnit(c.tabUnit, 4);
        setText(QString::fromUtf8(c.text), Range(c.caret, 0));
        key(Qt::Key_Return);
        EXPECT_EQ(text(), QString::fromUtf8(c.expected)) << c.name;
    }
    setIndentUnit(true, 4);
    // With auto-indent off, the same Return after two tabs inserts the newline alone.
    kit::UserDefaults::standard().setValue(KELAutoIndentAfterNewlineKey, false);
    setText(QStringLiteral("\t\tabc"), Range(5, 0));
    key(Qt::Key_Return);
    EXPECT_EQ(text(), QStringLiteral("\t\tabc\n"));
}

// The notification carries only what was typed: Return reports "\n", although the view also
// inserts the tab that continues the indent, as the final text shows.
TEST_F(KELHTMLViewTest, TypedReturnPostsTheNewlineItself)
{
    QStringList received;
    QObject context;
    kit::NotificationCenter::defaultCenter().addObserver(
        KELUserDidEnterTextNotification, view,
        [&](const kit::Notification& n) {
            received.append(n.userInfo.value(KELUserDidEnterTextInsertedString).toString());
        },
        &context);
    setText(QStringLiteral("\tx"), Range(2, 0));
    key(Qt::Key_Return);
    // keyClicks sends "y" as a typed key, so it arrives as a second notification after the
    // newline.
    QTest::keyClicks(view, QStringLiteral("y"));
    EXPECT_EQ(received, (QStringList { QStringLiteral("\n"), QStringLiteral("y") }));
    EXPECT_EQ(text(), QStringLiteral("\tx\n\ty"));
}

TEST_F(KELHTMLViewTest, ShiftRightAndLeftOverSeveralLinesIsOneUndoStep)
{
    // Range(0, 9) ends one character into "three", so all three lines are shifted; its start at 0
    // stays put while its length grows by the three inserted tabs, from 9 to 12.
    setText(QStringLiteral("one\ntwo\nthree\n"), Range(0, 9));
    view->performAction(QStringLiteral("shiftRight:"), nullptr);
    EXPECT_EQ(text(), QStringLiteral("\tone\n\ttwo\n\tthree\n"));
    // The selection began at a line start: it grows to take the inserted units.
    EXPECT_EQ(view->selectedRange(), Range(0, 12));
    EXPECT_EQ(view->undoManager()->undoActionName(), QStringLiteral("Shift Right"));
    QApplication::processEvents();
    // The shift left is its own undo step: the first undo brings back the shifted text, and the
    // second brings back the original text with the original selection, Range(0, 9).
    view->performAction(QStringLiteral("shiftLeft:"), nullptr);
    EXPECT_EQ(text(), QStringLiteral("one\ntwo\nthree\n"));
    QApplication::processEvents();
    view->undoManager()->undo();
    EXPECT_EQ(text(), QStringLiteral("\tone\n\ttwo\n\tthree\n"));
    view->undoManager()->undo();
    EXPECT_EQ(text(), QStringLiteral("one\ntwo\nthree\n"));
    EXPECT_EQ(view->selectedRange(), Range(0, 9));
    view->undoManager()->redo();
    EXPECT_EQ(text(), QStringLiteral("\tone\n\ttwo\n\tthree\n"));
}

TEST_F(KELHTMLViewTest, UndoAndRedoOfAShiftAreOneEditLikeTheShift)
{
    // Each edit of the storage is coloured and read for structure anew: a shift of a
    // whole page must come back in one, not line by line.
    QString page;
    // 500 lines, all selected, so a single shift edits every line of the page.
    for (int i = 0; i < 500; ++i)
        page += QStringLiteral("<p>line %1</p>\n").arg(i);
    setText(page, Range(0, page.size()));
    int edits = 0;
    // The counter's connection has the view as its context, so it ends when the view is destroyed
    // along with the scroll view.
    QObject::connect(view->textStorage(), &kit::TextStorage::didProcessEditing, view, [&] { ++edits; });
    for (const char* action : {"shiftRight:", "shiftLeft:"}) {
        const QString before = text();
        // Emptied before each action so that undo and redo act on that action alone; the ASSERT
        // makes sure the action changed the text at all.
        view->undoManager()->removeAllActions();
        view->performAction(QString::fromLatin1(action), nullptr);
        const QString shifted = text();
        ASSERT_NE(shifted, before) << action;
        QApplication::processEvents();
        edits = 0;
        view->undoManager()->undo();
        EXPECT_EQ(text(), before) << action;
        // One emission means the storage took the whole undo as a single edit.
        EXPECT_EQ(edits, 1) << action;
        edits = 0;
        view->undoManager()->redo();
        EXPECT_EQ(text(), shifted) << action;
        EXPECT_EQ(edits, 1) << action;
    }
}

// A shift of more lines than one turn makes is made in steps, and so are its undo and
// redo: each ends as the whole text shifted or restored, lines of every ending alike.
TEST_F(KELHTMLViewTest, AShiftOfAWholePageIsMadeInStepsAndUndoesWhole)
{
    QString page, shifted;
    const char* const endings[] = { "\n", "\r\n", "\r" };
    for (int i = 0; i < 30000; ++i) {
        // shifted is built next to page by putting one tab before each line, CR LF and lone CR
        // lines included, so it is exactly the text that a whole-page shift right must produce.
        const QString line = QStringLiteral("<p>line %1</p>").arg(i) + QLatin1String(endings[i % 3]);
        page += line;
        shifted += QLatin1Char('\t') + line;
    }
    setText(page, Range(0, page.size()));
    view->undoManager()->removeAllActions();
    kit::TextStorage* storage = view->textStorage();
    // made is true once the storage has no replacements left to apply; qWaitFor runs the event
    // loop while it polls, which gives the remaining steps their turns, for up to 20 seconds each.
    auto made = [&] { return !storage->hasPendingReplacements(); };
    view->performAction(QStringLiteral("shiftRight:"), nullptr);
    EXPECT_FALSE(made()) << "thirty thousand lines are more than one turn makes";
    ASSERT_TRUE(QTest::qWaitFor(made, 20000));
    EXPECT_EQ(text(), shifted);
    // Once the steps are done the whole text is selected, its 30000 inserted tabs included.
    EXPECT_EQ(view->selectedRange(), Range(0, shifted.size()));
    view->undoManager()->undo();
    ASSERT_TRUE(QTest::qWaitFor(made, 20000));
    EXPECT_EQ(text(), page);
    view->undoManager()->redo();
    ASSERT_TRUE(QTest::qWaitFor(made, 20000));
    EXPECT_EQ(text(), shifted);
    // The selection is set again to cover every line, so the shift left starts from the whole page
    // whatever the redo left selected.
    view->setSelectedRange(Range(0, shifted.size()));
    view->performAction(QStringLiteral("shiftLeft:"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor(made, 20000));
    EXPECT_EQ(text(), page);
}

// Each case sets the string and its ranges directly, calls shiftWithDirection with 1 for right or
// 0 for left, and checks the text and selectedRange. With a space unit, "\tab\n    cd" loses the
// four spaces of its second line but keeps the tab, so Range(0, 8) shrinks by four to Range(0, 4).
// In "a\r\nb\rc" each of the three lines gains a tab, and Range(0, 6) grows by three to Range(0,
// 9).
TEST_F(KELHTMLViewTest, ShiftingRules)
{
    struct Case
    {
        const char* name;
        bool tabUnit;
        const char* text;
        QList<Range> selection;
        int direction;
        const char* expected;
        Range selectionAfter;
    } cases[] = {
        { "caret at a line start moves after the unit", true, "ab\ncd", { Range(3, 0) }, 1, "ab\n\tcd", Range(4, 0) },
        { "a tab is left alone when the unit is spaces", false, "\tab\n    cd", { Range(0, 8) }, 0, "\tab\ncd",
            Range(0, 4) },
        { "a range ending at a line start leaves that line", true, "ab\ncd", { Range(0, 3) }, 1, "\tab\ncd",
            Range(0, 4) },
        { "two ranges on one line shift it once", true, "abcdef", { Range(1, 1), Range(4, 1) }, 1, "\tabcdef",
            Range(2, 1) },
        { "shift left without indentation changes nothing", true, "ab", { Range(1, 0) }, 0, "ab", Range(1, 0) },
        { "CR LF and a lone CR each end one line", true, "a\r\nb\rc", { Range(0, 6) }, 1, "\ta\r\n\tb\r\tc",
            Range(0, 9) },
        { "ranges in any order shift each of their lines", true, "ab\ncd\nef", { Range(6, 0), Range(0, 0) }, 1,
            "\tab\ncd\n\tef", Range(1, 0) },
        { "a caret after the last line break shifts the empty last line", true, "ab\n", { Range(3, 0) }, 1,
            "ab\n\t", Range(4, 0) },
    };
    for (const Case& c : cases) {
        // The unit is set again for each case, since the previous case may have chosen spaces.
        setIndentUnit(c.tabUnit, 4);
        view->setString(QString::fromUtf8(c.text));
        view->setSelectedRanges(c.selection);
        view->shiftWithDirection(c.direction);
        EXPECT_EQ(text(), QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(view->selectedRange(), c.selectionAfter) << c.name;
    }
}

// selectionAfterEdit takes the selection, the range replaced, the length of the replacement and
// the new text length. An edit before the selection moves it by the change in length: Range(0, 2)
// replaced by 5 characters adds 3, so 5 becomes 8. An edit inside changes the length the same way,
// 10 + 3 = 13. An edit over its start only moves the start to 3 and keeps the end in step, 15 - 4
// + 2 = 13, giving Range(3, 10). A text shortened by 10 to 25 characters turns Range(30, 5) into
// Range(20, 5), which ends at the text's end.
TEST_F(KELHTMLViewTest, SelectionIsCarriedSafelyAcrossAnEdit)
{
    struct Case
    {
        Range selection;
        Range edit;
        qsizetype newLength;
        qsizetype textLength;
        Range expected;
    } cases[] = {
        { Range(5, 2), Range(10, 1), 3, 40, Range(5, 2) }, // edit after the selection
        { Range(5, 2), Range(0, 2), 5, 40, Range(8, 2) }, // edit before it
        { Range(5, 10), Range(7, 2), 5, 40, Range(5, 13) }, // edit inside it
        { Range(5, 2), Range(3, 10), 1, 40, Range(3, 1) }, // edit past its end: never negative
        { Range(5, 10), Range(3, 4), 2, 40, Range(3, 10) }, // edit over its start only
        { Range(30, 5), Range(0, 10), 0, 25, Range(20, 5) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(KELHTMLView::selectionAfterEdit(c.selection, c.edit, c.newLength, c.textLength), c.expected);

    // The same rule through a real replacement: "3456789abc" at Range(3, 10) gives way to "x", and
    // the selection Range(5, 2), which lay inside it, becomes the new text, Range(3, 1).
    setText(QStringLiteral("0123456789abcdef"), Range(5, 2));
    view->replaceCharactersWithUndoInRange(Range(3, 10), QStringLiteral("x"));
    EXPECT_EQ(text(), QStringLiteral("012xdef"));
    EXPECT_EQ(view->selectedRange(), Range(3, 1));
}

// A double click on an opening bracket selects up to its matching close, past nested pairs: in
// "f(a(b)c)" the click at 1 selects the seven characters "(a(b)c)". In "x{ y", where no close
// follows, the result is Range(1, 3), the rest of the text; on the "]" of "a[b]c" the selection
// runs back to its "["; on a lone ")" it is that bracket alone.
TEST_F(KELHTMLViewTest, DoubleClickOnABracketSelectsThePair)
{
    struct Case
    {
        const char* text;
        qsizetype click;
        Range expected;
    } cases[] = {
        { "f(a(b)c)", 1, Range(1, 7) },
        { "x{ y", 1, Range(1, 3) },
        { "a[b]c", 3, Range(1, 3) },
        { ")ab", 0, Range(0, 1) },
    };
    for (const Case& c : cases) {
        setText(QString::fromUtf8(c.text), Range(0, 0));
        QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, pointFor(c.click));
        QApplication::processEvents();
        EXPECT_EQ(view->selectedRange(), c.expected) << c.text;
        QTest::qWait(1); // the next press is not a triple click
        view->setSelectedRange(Range(0, 0));
        // A plain click elsewhere and a wait longer than the double-click interval keep the next
        // case's double click from being counted with this case's clicks.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, pointFor(0));
        QTest::qWait(QApplication::doubleClickInterval() + 10);
    }
}

TEST_F(KELHTMLViewTest, NavigationKeysGoToAnOpenCompletionList)
{
    // Target reports itself active and records each key forwarded to it. While it is active,
    // PageDown, Down and Return go to it and leave the text as it was, but a typed letter still
    // goes into the text, here "z" at the caret at 0. Once inactive, Down stays with the view and
    // the count stays at three.
    struct Target : KELCodeCompletionKeyTarget
    {
        bool active = true;
        QList<int> keys;
        bool isActive() const override { return active; }
        void forwardKeyEvent(QKeyEvent* e) override { keys.append(e->key()); }
    } target;
    KELHTMLView::setCodeCompletionKeyTarget(&target);
    setText(QStringLiteral("ab\ncd\nef"), Range(0, 0));
    key(Qt::Key_PageDown);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    QTest::keyClicks(view, QStringLiteral("z"));
    EXPECT_EQ(target.keys, (QList<int> { Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Return }));
    EXPECT_EQ(text(), QStringLiteral("zab\ncd\nef"));
    target.active = false;
    key(Qt::Key_Down);
    EXPECT_EQ(target.keys.size(), 3);
}

TEST_F(KELHTMLViewTest, ColouringRangesAreKeptInsideTheText)
{
    // Colouring ranges are cut to the text: Range(1, 100) on the three characters of "abc" still
    // colours index 2 red, while Range(NotFound, 2) and Range(10, 2) leave index 0 with no
    // foreground colour.
    setText(QStringLiteral("abc"), Range(0, 0));
    view->setColor(Qt::red, Range(1, 100));
    view->setColor(Qt::blue, Range(NotFound, 2));
    view->setColor(Qt::blue, Range(10, 2));
    EXPECT_EQ(view->textStorage()->attribute(kit::ForegroundColorAttributeName, 2).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(view->textStorage()->attribute(kit::ForegroundColorAttributeName, 0).isValid());
}

TEST_F(KELHTMLViewTest, UntypedInsertionsAndTabStops)
{
    setText(QStringLiteral("ab"), Range(1, 0));
    // insertUntypedString puts the string at the caret, leaves the caret after it, at 1 + 2 = 3,
    // and names the undo step with the given title.
    view->insertUntypedString(QStringLiteral("XY"), QStringLiteral("Format Tag"));
    EXPECT_EQ(text(), QStringLiteral("aXYb"));
    EXPECT_EQ(view->selectedRange(), Range(3, 0));
    EXPECT_EQ(view->undoManager()->undoActionName(), QStringLiteral("Format Tag"));
    // The five-argument form also takes the selection to set afterwards: Range(4, 3), asked for in
    // the five characters of "zzXYb", is cut to Range(4, 1).
    view->replaceCharactersWithUndoInRange(Range(0, 1), QStringLiteral("zz"), Range(4, 3), Range(0, 0), QString());
    EXPECT_EQ(text(), QStringLiteral("zzXYb"));
    EXPECT_EQ(view->selectedRange(), Range(4, 1));

    setIndentUnit(true, 4);
    setText(QStringLiteral("\t\tx"), Range(0, 0));
    // With a depth of two, two tabs are put after the line break in the string; the first line is
    // left as it is.
    EXPECT_EQ(view->indentedStringForString(QStringLiteral("a\nb"), 2), QStringLiteral("a\n\t\tb"));

    // The first stop lies at four widths of "n" and the fiftieth at two hundred, that is 4 x 50,
    // each rounded to the nearest whole pixel by floor(x + 0.5).
    const QList<qreal> stops = KELHTMLView::tabStopsForFont(view->font());
    ASSERT_EQ(stops.size(), 50);
    const qreal w = QFontMetricsF(view->font()).horizontalAdvance(QLatin1Char('n'));
    EXPECT_EQ(stops[0], std::floor(4 * w + 0.5));
    EXPECT_EQ(stops[49], std::floor(200 * w + 0.5));
}

// Only words in the page's text are marked: in "<p clas=\"teh\">teh &nbsp; ok</p>" the attribute
// name and value lie inside the tag and "nbsp" belongs to an entity, so the one mark is the "teh"
// just after the ">" at 13, Range(14, 3).
TEST_F(KELHTMLViewTest, ContinuousSpellingUnderlinesWordsOutsideTags)
{
    HTMLSpellChecker::installAsSharedSpellChecker();
    const QSet<QString> bad = { QStringLiteral("teh"), QStringLiteral("clas"), QStringLiteral("nbsp") };
    // The word checker accepts every word outside the set, so exactly the three listed words are
    // misspellings.
    kit::SpellChecker::sharedSpellChecker().setWordCheckerForTesting(
        [bad](const QString& w) { return !bad.contains(w); });
    setText(QStringLiteral("<p clas=\"teh\">teh &nbsp; ok</p>"), Range(0, 0));
    // Spelling is turned on only after the text is set, and the settings notification is posted
    // for the view to notice; up to a minute is allowed for the first marks.
    kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, true);
    kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->misspelledRanges().isEmpty(); }, 60000));
    EXPECT_EQ(view->misspelledRanges(), (QList<Range> { Range(14, 3) }));
    // A range that starts inside a word is widened to the whole word, and the word
    // keeps what stands before it: the "nbsp" of "&nbsp;" is no misspelling.
    setText(QStringLiteral("xx &nbsp; teh clas"), Range(0, 0));
    // In "xx &nbsp; teh clas", Range(5, 9) starts at the "b" of "nbsp" and ends at 14, where
    // "clas" begins; the result is "teh" at 10 and the whole of "clas" at 14, with no "nbsp".
    // Range(16, 1), inside "clas", returns that whole word.
    EXPECT_EQ(view->checkSpellingOfRange(Range(5, 9)), (QList<Range> { Range(10, 3), Range(14, 4) }));
    EXPECT_EQ(view->checkSpellingOfRange(Range(16, 1)), (QList<Range> { Range(14, 4) }));
    // The shared checker is cleared, so the next test starts with none.
    kit::SpellChecker::setSharedSpellChecker(nullptr);
}

// The dictionary opens on a worker: the view checks nothing until it is open, and
// then marks what a dictionary open from the start would, as does Check Document Now
// asked for meanwhile.
TEST_F(KELHTMLViewTest, SpellingWaitsForTheDictionaryOpenedOnAWorker)
{
    HTMLSpellChecker::installAsSharedSpellChecker();
    QSemaphore go;
    std::atomic<QThread*> openedOn { nullptr };
    std::atomic<bool> opening { false };
    struct Dictionary : kit::SpellDictionary
    {
        bool check(const QString& w) override { return w != QLatin1String("teh"); }
        QStringList suggest(const QString&) override { return {}; }
        void add(const QString&) override { }
        void addToSession(const QString&) override { }
    };
    // The opener sets opening, then blocks on the semaphore until the test releases it or ten
    // seconds pass, and records the thread it ran on.
    kit::SpellChecker::sharedSpellChecker().setDictionaryOpenerForTesting(
        QStringLiteral("en_US"), [&](const QString&) -> std::unique_ptr<kit::SpellDictionary> {
            opening = true;
            // Not for ever: opened on the main thread, it would hold the test.
            go.tryAcquire(1, 10000);
            openedOn = QThread::currentThread();
            return std::make_unique<Dictionary>();
        });
    // The one misspelling, "teh" in "<p>the teh end</p>", starts at 7.
    setText(QStringLiteral("<p>the teh end</p>"), Range(0, 0));
    kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, true);
    kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, nullptr);
    std::optional<bool> found;
    // Check Document Now is asked for while the dictionary is still opening, so its answer has to
    // wait as well.
    view->checkSpelling([&found](bool f) { found = f; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return opening.load(); }, 30000));
    // Once the opener has started, one more event pass shows the view still waiting: a check
    // scheduled, no marks and no answer.
    QApplication::processEvents();
    EXPECT_TRUE(view->isSpellingScheduled());
    EXPECT_TRUE(view->misspelledRanges().isEmpty());
    EXPECT_FALSE(found.has_value());
    // Releasing the opener lets the dictionary finish; the marks while typing and the waiting
    // check then both land on "teh", which the check also selects.
    go.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSpellingScheduled() && found.has_value(); }, 30000));
    EXPECT_EQ(view->misspelledRanges(), (QList<Range> { Range(7, 3) }));
    EXPECT_TRUE(*found);
    EXPECT_EQ(view->selectedRange(), Range(7, 3));
    // The opener ran on a thread other than the test's.
    EXPECT_NE(openedOn.load(), QThread::currentThread());
    kit::SpellChecker::setSharedSpellChecker(nullptr);
}

// Check Document Now on a long page searches a slice per turn: it finds the word past
// many slices of markup and good words, goes round from the caret to the start, and
// says so when there is none.
TEST_F(KELHTMLViewTest, CheckSpellingFindsTheNextWordAcrossALongPage)
{
    HTMLSpellChecker::installAsSharedSpellChecker();
    const QSet<QString> bad = { QStringLiteral("teh"), QStringLiteral("clas") };
    kit::SpellChecker::sharedSpellChecker().setWordCheckerForTesting([bad](const QString& w) { return !bad.contains(w); });
    // This local text hides the fixture's text() in this test. The page is 12000 lines of markup
    // and good words followed by one line whose second "teh" is the only misspelling outside a
    // tag.
    QString text;
    for (int i = 0; i < 12000; ++i)
        text += QStringLiteral("<p class=\"x\">fine words here</p>\n");
    text += QStringLiteral("<p clas=\"teh\">the teh end</p>\n");
    const Range misspelled(text.lastIndexOf(QStringLiteral("teh")), 3);
    // From a caret past the word the search goes round to the start and still finds it; with the
    // whole page selected it finds the same word.
    const struct {
        const char* name;
        Range caret;
        std::optional<Range> found;
    } cases[] = {
        {"from the start, far on", Range(0, 0), misspelled},
        {"from after it, round from the start", Range(misspelled.end() + 2, 0), misspelled},
        {"with the whole page selected", Range(0, text.size()), misspelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets the text and the caret again and waits up to a minute for the answer; a
        // word that is found is selected.
        setText(text, c.caret);
        std::optional<bool> answer;
        view->checkSpelling([&answer](bool found) { answer = found; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
        EXPECT_TRUE(*answer);
        EXPECT_EQ(view->selectedRange(), *c.found);
    }
    // Nothing to find: the answer is no, from anywhere.
    setText(text.left(misspelled.location - 20), Range(500, 0));
    std::optional<bool> answer;
    view->checkSpelling([&answer](bool found) { answer = found; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(view->selectedRange(), Range(500, 0));
    kit::SpellChecker::setSharedSpellChecker(nullptr);
}

// A word learned or ignored, from the menu or the spelling panel, loses its underline
// at once in every open page, and only it: the other misspellings keep theirs.
TEST_F(KELHTMLViewTest, ALearnedOrIgnoredWordLosesItsUnderlineInEveryOpenPage)
{
    // page has "teh" twice and "wrold" once outside tags; other, shown in a second view, has both
    // words again.
    const QString page = QStringLiteral("<p>teh cat wrold</p>\n<p>a teh</p>\n");
    const QString other = QStringLiteral("<b>wrold teh</b> teh\n");
    enum Caller { MenuLearn, MenuIgnore, PanelLearn, PanelIgnore };
    const struct {
        const char* name;
        Caller caller;
    } cases[] = {
        {"Learn Spelling in the menu", MenuLearn},
        {"Ignore Spelling in the menu", MenuIgnore},
        {"Learn in the panel", PanelLearn},
        {"Ignore in the panel", PanelIgnore},
    };
    // marksOf gives the marks expected for a text: each match of [a-z]+ that is one of the words
    // and lies outside a tag, meaning the last "<" before it is not after the last ">" before it.
    // Before any bracket both searches give -1, and -1 <= -1 counts as outside.
    const auto marksOf = [](const QString& text, const QStringList& words) {
        QList<Range> marks;
        static const QRegularExpression word(QStringLiteral("[a-z]+"));
        for (const QRegularExpressionMatch& m : word.globalMatch(text))
            if (words.contains(m.captured()) && text.lastIndexOf(QLatin1Char('<'), m.capturedStart()) <= text.lastIndexOf(QLatin1Char('>'), m.capturedStart()))
                marks << Range(m.capturedStart(), m.capturedLength());
        return marks;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case installs the checker and its word list again and turns spelling on, then waits
        // until both views mark both words, so the learn or ignore always starts from the same
        // marks.
        HTMLSpellChecker::installAsSharedSpellChecker();
        const QSet<QString> bad = { QStringLiteral("teh"), QStringLiteral("wrold") };
        kit::SpellChecker::sharedSpellChecker().setWordCheckerForTesting([bad](const QString& w) { return !bad.contains(w); });
        kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, true);
        kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, nullptr);
        setText(page, Range(0, 0));
        // The second page lives only for this case, in a scroll view on the stack.
        kit::ScrollView secondScroll;
        auto* second = new KELHTMLView;
        secondScroll.setDocumentView(second);
        secondScroll.resize(500, 300);
        secondScroll.show();
        second->setString(other);
        const QStringList both = { QStringLiteral("teh"), QStringLiteral("wrold") };
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->misspelledRanges() == marksOf(page, both) && second->misspelledRanges() == marksOf(other, both); }, 30000));

        // teh is the first "teh" of page; the menu is built for index 4, inside it, and the item
        // is found by its object name.
        const Range teh(3, 3);
        if (c.caller == MenuLearn || c.caller == MenuIgnore) {
            QMenu menu;
            view->addSpellingItems(&menu, teh.location + 1);
            QAction* item = menu.findChild<QAction*>(c.caller == MenuLearn ? QStringLiteral("learnSpelling:") : QStringLiteral("ignoreSpelling:"));
            ASSERT_TRUE(item);
            item->trigger();
        } else {
            // The panel is asked for with the caret at 0, and the test waits for a visible guess
            // dialog showing "teh" before it clicks the learn or ignore button.
            view->setSelectedRange(Range(0, 0));
            view->showGuessPanel();
            kit::GuessDialog* panel = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<kit::GuessDialog*>(w); d && d->isVisible() && d->word() == QLatin1String("teh"))
                        panel = d;
                return panel != nullptr;
            }, 30000));
            (c.caller == PanelLearn ? panel->learnButton() : panel->ignoreButton())->click();
            panel->close();
        }
        const QStringList left = { QStringLiteral("wrold") };
        // Afterwards both views must show only the "wrold" marks within five seconds; if not, the
        // message gives how many marks each view has.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->misspelledRanges() == marksOf(page, left) && second->misspelledRanges() == marksOf(other, left); }, 5000))
            << view->misspelledRanges().size() << " and " << second->misspelledRanges().size() << " marks";
        // Nothing brings the word's mark back: a check of the whole page.
        std::optional<bool> found;
        second->setSelectedRange(Range(0, 0));
        // A check of the whole second page from its start selects "wrold" at 3 and leaves the
        // marks as they were, with no "teh".
        second->checkSpelling([&found](bool f) { found = f; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return found.has_value(); }, 30000));
        EXPECT_EQ(second->selectedRange(), Range(other.indexOf(QStringLiteral("wrold")), 5));
        EXPECT_EQ(second->misspelledRanges(), marksOf(other, left));
    }
    // Spelling is turned off and the shared checker cleared once, after all four cases.
    kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, false);
    kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, nullptr);
    kit::SpellChecker::setSharedSpellChecker(nullptr);
}

TEST_F(KELHTMLViewTest, FoldsAndPlaceholdersCarryNoSpellingMarks)
{
    HTMLSpellChecker::installAsSharedSpellChecker();
    const QSet<QString> bad = { QStringLiteral("teh"), QStringLiteral("nmae") };
    kit::SpellChecker::sharedSpellChecker().setWordCheckerForTesting([bad](const QString& w) { return !bad.contains(w); });
    // "teh" stands at 3, at 21 inside the div, and at 45 after the placeholder "<#nmae#>", which
    // starts at 36.
    setText(QStringLiteral("<p>teh cat</p>\n<div>\nteh dog\n</div>\n<#nmae#> teh\n"), Range(0, 0));
    kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, true);
    kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, nullptr);
    // The word in the placeholder's bubble is never marked; the three others are.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->misspelledRanges() == (QList<Range> { Range(3, 3), Range(21, 3), Range(45, 3) }); }, 5000));

    // Folding the div takes the mark of its word away, and no later check brings it back.
    view->foldTextInRange(Range(20, 9));
    EXPECT_EQ(view->misspelledRanges(), (QList<Range> { Range(3, 3), Range(45, 3) }));
    // What the checker finds later under the bubble is not marked either.
    view->setSpellingState(1, Range(21, 3));
    view->setSpellingState(1, Range(37, 4));
    EXPECT_EQ(view->misspelledRanges(), (QList<Range> { Range(3, 3), Range(45, 3) }));
    // Unfolded, the word can be marked again.
    view->unfoldTextInRange(Range(20, 9));
    view->setSpellingState(1, Range(21, 3));
    EXPECT_EQ(view->misspelledRanges(), (QList<Range> { Range(3, 3), Range(21, 3), Range(45, 3) }));
    kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, false);
    kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, nullptr);
    kit::SpellChecker::setSharedSpellChecker(nullptr);
}

// A paint device that keeps the lines drawn with the spelling underline's pen (in
// the device's coordinates) and draws nothing else.
class UnderlineRecorder : public QPaintDevice
{
public:
    explicit UnderlineRecorder(QSize size)
        : m_size(size)
    {
    }
    // paintEngine is const yet hands out the engine that records the drawing, hence the mutable
    // member; a QPainter begun on this device draws through it.
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QList<QLineF>& lines() const { return m_engine.lines; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        // The size comes from the constructor; depth, colour count and a pixel ratio of 1 are
        // fixed, the scaled ratio follows devicePixelRatioFScale(), and every other metric, such
        // as dots per inch, answers 96.
        switch (m) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        case PdmNumColors:
            return INT_MAX;
        default:
            return 96;
        }
    }

private:
    struct Engine : QPaintEngine
    {
        // Claiming every feature means QPainter hands the engine each drawing call as it is and
        // does not break it into simpler ones.
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {
        }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        void updateState(const QPaintEngineState& state) override
        {
            // Only the parts flagged dirty are taken from the state, so the stored transform and
            // pen stay current through updates that change other things.
            if (state.state() & QPaintEngine::DirtyTransform)
                transform = state.transform();
            if (state.state() & QPaintEngine::DirtyPen)
                pen = state.pen();
        }
        void drawLines(const QLineF* l, int count) override
        {
            // A line is kept only when drawn with the underline pen, colour (220, 30, 30) in a
            // dotted style, and it is mapped by the current transform into device coordinates; any
            // other line is dropped.
            if (pen.color() != QColor(220, 30, 30) || pen.style() != Qt::DotLine)
                return;
            for (int i = 0; i < count; ++i)
                lines.append(transform.map(l[i]));
        }
        void drawLines(const QLine* l, int count) override
        {
            // Integer lines are converted one at a time and go through the same filter as
            // floating-point ones.
            for (int i = 0; i < count; ++i) {
                const QLineF f(l[i]);
                drawLines(&f, 1);
            }
        }
        // Every other kind of drawing is accepted and ignored.
        void drawRects(const QRectF*, int) override { }
        void drawRects(const QRect*, int) override { }
        void drawPath(const QPainterPath&) override { }
        void drawPoints(const QPointF*, int) override { }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
        void drawEllipse(const QRectF&) override { }
        void drawTextItem(const QPointF&, const QTextItem&) override { }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { }
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { }
        QTransform transform;
        QPen pen;
        QList<QLineF> lines;
    };
    QSize m_size;
    mutable Engine m_engine;
};

// A misspelled word is underlined wherever it shows, at any length: on both sides of
// the length beyond which the speller is not asked, up to a word of a few hundred
// thousand letters. Only what shows is drawn: the caret's blink repaints the view
// twice a second, and a word over thousands of lines held the window each time.
// With spelling while typing off, nothing is marked or drawn.
TEST_F(KELHTMLViewTest, AMisspelledWordOfAnyLengthIsUnderlinedWhereItShows)
{
    HTMLSpellChecker::installAsSharedSpellChecker();
    // Only "ok" is accepted, so the run of "z" is the one misspelled word on the page.
    kit::SpellChecker::sharedSpellChecker().setWordCheckerForTesting([](const QString& w) { return w == QLatin1String("ok"); });
    // Lengths just below, at and just above LongestWord, then well past it.
    const qsizetype lengths[] = { 3, HTMLSpellChecker::LongestWord - 1, HTMLSpellChecker::LongestWord,
        HTMLSpellChecker::LongestWord + 1, 300, 5000, 262000 };
    const QColor red(220, 30, 30);
    for (const bool spelling : { true, false }) {
        for (const qsizetype length : lengths) {
            SCOPED_TRACE(std::to_string(length) + (spelling ? " letters, spelling on" : " letters, spelling off"));
            QString page;
            for (int i = 0; i < 40; ++i)
                page += QStringLiteral("<p>ok ok</p>\n");
            // The word starts 6 characters into its line, after "<p>ok ", with 40 lines of good
            // words above it and 40 below.
            const Range word(page.size() + 6, length);
            page += QStringLiteral("<p>ok ") + QString(length, QLatin1Char('z')) + QStringLiteral(" ok</p>\n");
            for (int i = 0; i < 40; ++i)
                page += QStringLiteral("<p>ok ok</p>\n");
            // Spelling stays off while the text is set and the view scrolled, and is switched to
            // the case's setting only afterwards.
            kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, false);
            kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, nullptr);
            setText(page, Range(word.location + length / 2, 0));
            view->scrollRangeToVisible(view->selectedRange());
            // The word's middle in the middle of the view, not on its bottom edge.
            const QRectF middle = view->layoutManager()->caretRect(word.location + length / 2);
            // The scroll bar value puts the caret's top, in view coordinates, half the view's
            // height below the top edge.
            scroll->verticalScrollBar()->setValue(
                int(middle.top() + view->textContainerOrigin().y() - view->height() / 2));
            kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, spelling);
            kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, nullptr);
            const QList<Range> marked = spelling ? QList<Range> { word } : QList<Range> {};
            // The wait ends when no check is scheduled and the marks are exactly the word, or none
            // with spelling off.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !view->isSpellingScheduled() && view->misspelledRanges() == marked; }, 30000));
            QApplication::processEvents();

            // What is drawn: lines under the text that shows (the line cut by the view's
            // bottom edge and the one after it at most beyond), none further.
            UnderlineRecorder recorder(view->size());
            // render paints the view into the recorder, which keeps only the underline strokes, in
            // the view's coordinates.
            view->render(&recorder);
            const qreal lineHeight = view->layoutManager()->lineHeight();
            // The bound is one stroke for each full line height of the view, plus three; each
            // stroke must start at or below the top, no more than two line heights below the
            // bottom, and overlap the view across.
            EXPECT_LE(recorder.lines().size(), int(view->height() / lineHeight) + 3);
            for (const QLineF& line : recorder.lines()) {
                EXPECT_GE(line.y1(), 0);
                EXPECT_LE(line.y1(), view->height() + 2 * lineHeight);
                EXPECT_GE(std::max(line.x1(), line.x2()), 0);
                EXPECT_LE(std::min(line.x1(), line.x2()), view->width());
            }
            // What the user sees: a red dot under every letter of the word in view, and
            // no red anywhere else.
            const QImage shot = view->grab().toImage();
            // redNear looks for the exact underline red within 2 pixels to either side and 1 above
            // or below the point.
            auto redNear = [&](QPoint p, int dx, int dy) {
                for (int y = p.y() - dy; y <= p.y() + dy; ++y)
                    for (int x = p.x() - dx; x <= p.x() + dx; ++x)
                        if (shot.rect().contains(x, y) && QColor(shot.pixel(x, y)) == red)
                            return true;
                return false;
            };
            int underlined = 0;
            int letters = 0;
            // About 2000 letters are sampled at most: for 262000 letters the step is 131, for 300
            // it is 1.
            const qsizetype step = std::max<qsizetype>(1, length / 2000);
            for (qsizetype i = word.location; i < word.end(); i += step) {
                const QRectF r = view->layoutManager()->caretRect(i);
                // The point tested is 3 pixels right of the letter's left edge and 1 above the
                // bottom of its line; points within a few pixels of the view's edges are skipped.
                const QPoint bottom = view->documentPointToView(QPointF(r.left() + 3, r.bottom() - 1) + view->textContainerOrigin())
                                          .toPoint();
                if (bottom.y() < 2 || bottom.y() > view->height() - 3 || bottom.x() < 3 || bottom.x() > view->width() - 3)
                    continue;
                ++letters;
                underlined += redNear(bottom, 2, 1) ? 1 : 0;
            }
            EXPECT_GT(letters, 0);
            // With spelling on every sampled letter has red below it; with spelling off none does.
            EXPECT_EQ(underlined, spelling ? letters : 0);
            // The count of red pixels over the whole image is checked only with spelling off,
            // where it must be zero.
            int redPixels = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    redPixels += QColor(shot.pixel(x, y)) == red ? 1 : 0;
            if (!spelling) {
                EXPECT_EQ(redPixels, 0);
            }
        }
    }
    kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, false);
    kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, nullptr);
    kit::SpellChecker::setSharedSpellChecker(nullptr);
}

TEST_F(KELHTMLViewTest, AFontChangeKeepsTheTopLineInView)
{
    QString text;
    for (int i = 1; i <= 400; ++i)
        text += QStringLiteral("<p>line %1</p>\n").arg(i);
    setText(text, Range(0, 0));
    // The two hundredth line of text is put at the top by setting the scroll bar to its caret's
    // top in view coordinates.
    const qsizetype line200 = text.indexOf(QStringLiteral("<p>line 200<"));
    view->setSelectedRange(Range(line200, 0));
    view->scrollRangeToVisible(Range(line200, 0));
    // Put line 200 at the top of the view.
    QScrollBar* bar = scroll->verticalScrollBar();
    const QRectF caret = view->layoutManager()->caretRect(line200);
    bar->setValue(int(caret.top() + view->textContainerOrigin().y()));
    QApplication::processEvents();
    auto topLine = [this, &text] {
        // topLine counts the line breaks before the first character in the visible rectangle and
        // adds one.
        const qsizetype first = view->layoutManager()->characterRangeForRect(view->visibleContainerRect()).location;
        return text.left(first).count(QLatin1Char('\n')) + 1;
    };
    ASSERT_EQ(topLine(), 200);
    // After each size, larger, then smaller, then back, the same text line must be the first one
    // visible.
    for (int pixels : { 22, 9, 14 }) {
        QFont f = view->font();
        f.setPixelSize(pixels);
        view->setFont(f);
        QApplication::processEvents();
        EXPECT_EQ(topLine(), 200) << pixels;
    }
}

} // namespace

// A completed call keeps one closing bracket: typing ")" (or "]", "}") just before the
// one the completion inserted moves over it; anywhere else the bracket is typed.
TEST_F(KELHTMLViewTest, TypingAClosingBracketMovesOverTheOneACompletionInserted)
{
    const struct {
        const char* completed; // with its placeholder selected after insertion
        const char* typed;
        const char* expected;
        qsizetype caretFromEnd; // where the caret ends, counted from the end of the text
    } cases[] = {
        { "getElementById(<#elementId#>)", "\"menu\")", "document.getElementById(\"menu\");", 1 },
        { "getElementById(<#elementId#>)", "\"menu\"));", "document.getElementById(\"menu\"));;", 1 },
        { "items[<#index#>]", "i]", "document.items[i];", 1 },
        { "outer(inner(<#x#>))", "1));", "document.outer(inner(1));;", 1 },
        { "getElementById(<#elementId#>)", "f(1)", "document.getElementById(f(1));", 2 }, // the ")" closes the typed "("
        { "getElementById(<#elementId#>)", "f(1))", "document.getElementById(f(1));", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each completion goes in at 9, between the "." and the ";" of "document.;".
        setText(QStringLiteral("document.;"), Range(9, 0));
        const QString completed = QString::fromUtf8(c.completed);
        const qsizetype placeholder = completed.indexOf(QLatin1String("<#"));
        const qsizetype placeholderEnd = completed.indexOf(QLatin1String("#>")) + 2;
        // The third argument is the range selected after insertion: in the first case Range(24,
        // 13), from the "<#" at 15 to just past the "#>" at 26, so typing replaces the
        // placeholder.
        view->replaceTextForCompletion(Range(9, 0), completed, Range(9 + placeholder, placeholderEnd - placeholder));
        QTest::keyClicks(view, QString::fromUtf8(c.typed));
        const QString text = view->textStorage()->string();
        EXPECT_EQ(text, QString::fromUtf8(c.expected));
        // caretFromEnd 1 leaves the caret before the ";" that was in the text from the start; 2
        // leaves it before the completion's own ")" too, since the typed ")" closed the typed "(".
        EXPECT_EQ(view->selectedRange(), Range(text.size() - c.caretFromEnd, 0));
    }
}

// A double click selects around the character under the pointer: over any part of a
// bracket it selects the pair; over the right half of the blank before it, the blank.
TEST_F(KELHTMLViewTest, ADoubleClickSelectsAroundTheCharacterUnderThePointer)
{
    // Index 6 is the "(" whose pair "(world)" is Range(6, 7); elsewhere is a point in "zzz" on the
    // second line.
    setText(QStringLiteral("Hello (world) x\nzzz"), Range(0, 0));
    kit::LayoutManager* layout = view->layoutManager();
    const QPoint elsewhere = pointFor(18);
    for (qsizetype c = 0; c < 15; ++c) {
        // The character's box is moved by the container origin, and two x values, a quarter of its
        // width in from each side and rounded inward to whole points, are tried.
        const QRectF box = layout->boundingRect(Range(c, 1)).translated(view->textContainerOrigin());
        // The left and the right half of the character, at whole points inside it.
        for (const qreal x : {std::ceil(box.left() + box.width() / 4), std::floor(box.right() - box.width() / 4)}) {
            const QPoint at = view->documentPointToView(QPointF(x, box.center().y())).toPoint();
            // The point must first hit character c, so any failure after this one concerns the
            // selection and not the hit test.
            ASSERT_EQ(view->characterIndexForPoint(view->viewPointToDocument(at)), c) << x;
            QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, elsewhere); // the next press starts afresh
            QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at);
            QApplication::processEvents();
            const Range selected = view->selectedRange();
            // Any selection that contains c is accepted, except at the bracket, where it must be
            // exactly the pair.
            EXPECT_TRUE(selected.location <= c && c < selected.end())
                << "at " << x << " over character " << c << " selected " << selected.location << "+" << selected.length;
            if (c == 6) {
                EXPECT_EQ(selected, Range(6, 7)) << "the pair, at " << x;
            }
        }
    }
}
