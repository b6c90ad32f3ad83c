#include "editor/TextFinder.h"

#include "AccessibleEventLog.h"

#include "EditorTestSupport.h"
#include "SearchReference.h"
#include "../html/Printers.h"
#include "kit/Alert.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "support/Notifications.h"
#include "kit/UndoManager.h"
#include "kit/text/TextStorage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>
#include <limits>

using kit::NotFound;
using kit::Range;

namespace {

class TextFinderTest : public EditorViewTest
{
protected:
    void SetUp() override
    {
        EditorViewTest::SetUp();
        finder().setTextViewProviderForTesting([this] { return view; });
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            alerts << alert.informativeText();
            return kit::Alert::FirstButtonReturn;
        });
        finder().ignoreCaseButton()->setChecked(false);
        finder().replaceAllScopeMatrix()->button(TextFinder::ReplaceAllScopeEntireText)->setChecked(true);
        finder().replaceTextField()->clear();
        view->setString(fixture(QStringLiteral("find.html")));
        view->setSelectedRange(Range(0, 0));
    }
    void TearDown() override
    {
        finder().setTextViewProviderForTesting({});
        finder().setEntityLookupForTesting({});
        kit::Alert::setResponderForTesting({});
        EditorViewTest::TearDown();
    }
    static TextFinder& finder() { return TextFinder::sharedInstance(); }
    void setKind(qint64 kind) { kit::UserDefaults::standard().setValue(KELFindRegexTypeKey, kind); }
    void typeFind(const QString& text)
    {
        finder().findTextField()->clear();
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(finder().findTextField(), text);
        else
            finder().findTextField()->insert(text); // typed through an input method
    }
    QString selection() const { return view->string().mid(view->selectedRange().location, view->selectedRange().length); }
    // Searches run on a worker: the result is in when the finder says the search ended.
    // A large Replace All is then made in steps: it is in when none is left.
    void settle()
    {
        const auto busy = [this] { return finder().isSearching() || view->textStorage()->hasPendingReplacements(); };
        QElapsedTimer clock;
        clock.start();
        while (busy() && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        ASSERT_FALSE(busy()) << "the search did not end within a minute";
    }

    QStringList alerts;
};

TEST_F(TextFinderTest, FindsWithEachPatternKindAndWrapsAround)
{
    setKind(0);
    typeFind(QStringLiteral("f(x)"));
    QTest::mouseClick(finder().findPanel()->findChild<QPushButton*>(QStringLiteral("findNext")), Qt::LeftButton);
    settle();
    EXPECT_EQ(selection(), QStringLiteral("f(x)"));

    setKind(1);
    typeFind(QStringLiteral("a*b"));
    view->setSelectedRange(Range(view->string().indexOf(QStringLiteral("<p>ab")), 0));
    finder().findNext();
    settle();
    EXPECT_EQ(selection(), QStringLiteral("ab")); // the shortest run
    finder().findNext();
    settle();
    EXPECT_EQ(selection(), QStringLiteral("a*b"));
    typeFind(QStringLiteral("a?b"));
    finder().findNext();
    settle();
    EXPECT_EQ(selection(), QStringLiteral("a?b"));

    setKind(2);
    typeFind(QStringLiteral("caf[eé]"));
    finder().ignoreCaseButton()->setChecked(true);
    view->setSelectedRange(Range(0, 0));
    QStringList found;
    for (int i = 0; i < 4; ++i) {
        finder().findNext();
        settle();
        ASSERT_TRUE(finder().lastFindWasSuccessful());
        found << selection();
    }
    EXPECT_EQ(found, (QStringList {"Café", "cafe", "CAFE", "Café"})); // the fourth wrapped
    finder().findPrevious();
    settle();
    EXPECT_EQ(selection(), QStringLiteral("CAFE"));
    EXPECT_TRUE(finder().lastFindWasSuccessful());
    EXPECT_EQ(view->findIndicatorRange().location, view->selectedRange().location);
}

TEST_F(TextFinderTest, SearchPrimitiveWrapsOnlyWhenAsked)
{
    const QString text = QStringLiteral("one two one two");
    EXPECT_EQ(finder().findString("one", text, Range(8, 3), true, 0, false, 0).length, 0);
    EXPECT_EQ(finder().findString("one", text, Range(8, 3), true, 0, true, 0).location, 0);
    EXPECT_EQ(finder().findString("two", text, Range(4, 0), false, 0, false, 0).length, 0);
    EXPECT_EQ(finder().findString("two", text, Range(4, 0), false, 0, true, 0).location, 12);
    EXPECT_EQ(finder().findString("<#*#>", QStringLiteral("a <#name#> b"), Range(0, 0), true, 0, true, 1),
        Range(2, 8));
    // Backwards, the match is the last of those following one another on its line, as
    // Find Next from the line's start would meet them: the number, not its last digit.
    EXPECT_EQ(finder().findString("\\d+", QStringLiteral("x 1 22\n333"), Range(10, 0), false, 0, false, 2), Range(7, 3));
    EXPECT_EQ(finder().findString("\\d+", QStringLiteral("x 1 22\n333"), Range(7, 0), false, 0, false, 2), Range(4, 2));
    EXPECT_EQ(finder().findString("aa", QStringLiteral("aaa"), Range(3, 0), false, 0, false, 0), Range(0, 2));
    // An invalid pattern is reported and finds nothing.
    EXPECT_EQ(finder().findString("(", text, Range(0, 0), true, 0, true, 2), Range(0, 0));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("find expression is invalid")));
}

TEST_F(TextFinderTest, ReturnFindsOnceAndPutsThePanelAway)
{
    setKind(0);
    finder().orderFrontFindPanel();
    typeFind(QStringLiteral("cafe"));
    QTest::keyClick(finder().findTextField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(view->selectedRange().location, view->string().indexOf(QStringLiteral("cafe")));
    EXPECT_FALSE(finder().findPanel()->isVisible());
}

TEST_F(TextFinderTest, NothingFoundBeepsAndSaysSo)
{
    setKind(0);
    typeFind(QStringLiteral("absent words"));
    AccessibleEventLog log;
    finder().findNext();
    settle();
    EXPECT_FALSE(finder().lastFindWasSuccessful());
    EXPECT_EQ(finder().statusField()->text(), QStringLiteral("Not found"));
    // A reader hears it too, without leaving the text.
    EXPECT_EQ(log.announcements(), QStringList{QStringLiteral("Not found")});
}

TEST_F(TextFinderTest, ReplaceAllIsOneUndoStepAndLiteral)
{
    setKind(2);
    const QString original = view->string();
    typeFind(QStringLiteral("(c)af[eé]"));
    finder().ignoreCaseButton()->setChecked(true);
    QTest::keyClicks(finder().replaceTextField(), QStringLiteral("$1tea"));
    AccessibleEventLog log;
    finder().replaceAll();
    settle();
    EXPECT_EQ(finder().statusField()->text(), QStringLiteral("3 replaced"));
    EXPECT_EQ(log.announcements(), QStringList{QStringLiteral("3 replaced")});
    EXPECT_TRUE(view->string().contains(QStringLiteral("<p>$1tea au lait, $1tea noir, $1tea crème.</p>")));
    // Nothing stays selected: the caret is after the last replacement, and a key
    // typed then adds to the text instead of replacing the span.
    const qsizetype afterLast = view->string().lastIndexOf(QStringLiteral("$1tea")) + 5;
    EXPECT_EQ(view->selectedRange(), Range(afterLast, 0));
    const QString replaced = view->string();
    QCoreApplication::processEvents(); // the key comes as an event of its own
    QTest::keyClick(view, Qt::Key_X);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->string(), QString(replaced).insert(afterLast, QLatin1Char('x')));
    view->editorUndoManager()->undo();
    EXPECT_EQ(view->editorUndoManager()->undoActionName(), QStringLiteral("Replace All"));
    view->editorUndoManager()->undo();
    EXPECT_EQ(view->string(), original);
}

// The status line speaks of the document it was said of: another document in front
// finds it clear, whatever it said ("3 replaced", "Not found").
TEST_F(TextFinderTest, AnotherDocumentInFrontFindsTheStatusLineClear)
{
    setKind(0);
    const struct {
        const char* find;
        bool replace;
        const char* said;
    } cases[] = {{"cafe", true, "2 replaced"}, {"absent words", false, "Not found"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        view->setString(QStringLiteral("cafe and cafe\n"));
        typeFind(QString::fromLatin1(c.find));
        finder().replaceTextField()->setText(QStringLiteral("tea"));
        if (c.replace)
            finder().replaceAll();
        else
            finder().findNext();
        settle();
        ASSERT_EQ(finder().statusField()->text(), QString::fromLatin1(c.said));
        kit::NotificationCenter::defaultCenter().post(KELActiveDocumentDidChangeNotification, this);
        EXPECT_EQ(finder().statusField()->text(), QString());
    }
}

// Replace All changes the text in one edit (coloured and read once), whatever the
// number of matches; the text between the matches keeps its attributes.
TEST_F(TextFinderTest, ReplaceAllIsOneEditThatKeepsTheTextBetweenMatches)
{
    setKind(0);
    QString page;
    for (int i = 0; i < 2000; ++i)
        page += QStringLiteral("<li>item %1 of the list</li>\n").arg(i);
    view->setString(page);
    kit::TextStorage* storage = view->textStorage();
    const qsizetype marked = page.indexOf(QStringLiteral("item 1000"));
    storage->addAttribute(QStringLiteral("TestMark"), 7, Range(marked, 9));
    view->editorUndoManager()->removeAllActions();
    int edits = 0;
    QObject::connect(storage, &kit::TextStorage::didProcessEditing, view, [&] { ++edits; });
    typeFind(QStringLiteral("list"));
    finder().replaceTextField()->setText(QStringLiteral("menu"));
    finder().replaceAll();
    settle();
    EXPECT_EQ(finder().statusField()->text(), QStringLiteral("2000 replaced"));
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(view->string(), QString(page).replace(QStringLiteral("list"), QStringLiteral("menu")));
    Range mark;
    EXPECT_EQ(storage->attribute(QStringLiteral("TestMark"), marked, &mark).toInt(), 7);
    EXPECT_EQ(mark, Range(marked, 9));
    EXPECT_EQ(view->editorUndoManager()->undoActionName(), QStringLiteral("Replace All"));
    view->editorUndoManager()->undo();
    EXPECT_EQ(view->string(), page);
    EXPECT_FALSE(view->editorUndoManager()->canUndo());
}

// A key typed while Replace All searches is taken at once; the search then runs again
// over the text with it, and replaces what that text holds, once each.
TEST_F(TextFinderTest, ReplaceAllOfATextTypedIntoMeanwhileReplacesWhatItHoldsNow)
{
    setKind(0);
    QString page;
    for (int i = 0; i < 40000; ++i)
        page += QStringLiteral("<li>item %1 of the list</li>\n").arg(i);
    view->setString(page);
    view->setSelectedRange(Range(0, 0));
    typeFind(QStringLiteral("list"));
    finder().replaceTextField()->setText(QStringLiteral("menu"));
    finder().replaceAll();
    ASSERT_TRUE(finder().isSearching());
    view->setFocus();
    view->insertText(QStringLiteral("a list "));
    settle();
    EXPECT_EQ(finder().statusField()->text(), QStringLiteral("40001 replaced"));
    QString expected = QStringLiteral("a list ") + page;
    EXPECT_EQ(view->string(), expected.replace(QStringLiteral("list"), QStringLiteral("menu")));
}

TEST_F(TextFinderTest, ReplaceAllInSelectionAndOfEmptyMatches)
{
    setKind(0);
    const QString text = view->string();
    const qsizetype line = text.indexOf(QStringLiteral("ab a*b"));
    view->setSelectedRange(Range(line, 6));
    finder().replaceAllScopeMatrix()->button(TextFinder::ReplaceAllScopeSelection)->setChecked(true);
    typeFind(QStringLiteral("b"));
    QTest::keyClicks(finder().replaceTextField(), QStringLiteral("B"));
    finder().replaceAll();
    settle();
    EXPECT_EQ(finder().statusField()->text(), QStringLiteral("2 replaced"));
    EXPECT_TRUE(view->string().contains(QStringLiteral("aB a*B axxb a?b aqb")));
    EXPECT_EQ(view->selectedRange(), Range(line + 6, 0));

    // A pattern that can match the empty string replaces each of its matches as the
    // engine goes through them, the empty ones too (the replacement goes in where they
    // stand): after an empty match the next is looked for a character further on, and
    // one may begin where a longer one ended.
    setKind(2);
    finder().replaceTextField()->setText(QStringLiteral("X"));
    const struct {
        const char* text;
        const char* search;
        Range selection; // {NotFound, 0}: the whole text
        const char* replaced;
        int count;
    } cases[] = {
        {"baa", "a*", Range(NotFound, 0), "XbXX", 3},
        {"aab", "a*", Range(NotFound, 0), "XXbX", 3},
        {"abc", "x*", Range(NotFound, 0), "XaXbXcX", 4},
        {"one two", "\\b", Range(NotFound, 0), "XoneX XtwoX", 4},
        {"<p>a</p>", "(?=<)", Range(NotFound, 0), "X<p>aX</p>", 2},
        {"a\nb\n", "^", Range(NotFound, 0), "Xa\nXb\n", 2}, // no line begins after the last line end
        {"baab", "a*", Range(1, 2), "bXXb", 2},
        {"abc", "x*", Range(1, 1), "aXbXc", 2},
        {"\U0001F600\U0001F600", "", Range(NotFound, 0), "", 0}, // nothing to find: "Not found"
        {"\U0001F600\U0001F600", "(?=\\p{So})|\\z", Range(NotFound, 0), "X\U0001F600X\U0001F600X", 3},
    };
    for (const auto& c : cases) {
        const QString original = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.search + std::string(" in ") + c.text);
        view->setString(original);
        const bool whole = c.selection.isNotFound();
        finder().replaceAllScopeMatrix()->button(whole ? TextFinder::ReplaceAllScopeEntireText : TextFinder::ReplaceAllScopeSelection)->setChecked(true);
        view->setSelectedRange(whole ? Range(0, 0) : c.selection);
        finder().findTextField()->setText(QString::fromUtf8(c.search));
        finder().replaceAll();
        settle();
        if (c.count == 0) {
            EXPECT_EQ(view->string(), original);
            EXPECT_EQ(finder().statusField()->text(), QStringLiteral("Not found"));
            continue;
        }
        EXPECT_EQ(view->string(), QString::fromUtf8(c.replaced));
        EXPECT_EQ(finder().statusField()->text(), QStringLiteral("%1 replaced").arg(c.count));
        EXPECT_EQ(view->editorUndoManager()->undoActionName(), QStringLiteral("Replace All"));
        view->editorUndoManager()->undo();
        EXPECT_EQ(view->string(), original);
    }
    finder().replaceAllScopeMatrix()->button(TextFinder::ReplaceAllScopeEntireText)->setChecked(true);
}

// An entity table of two: é and <.
static std::optional<QString> twoEntities(const QString& c)
{
    if (c == QStringLiteral("é"))
        return QStringLiteral("&eacute;");
    if (c == QStringLiteral("<"))
        return QStringLiteral("&lt;");
    return std::nullopt;
}

TEST_F(TextFinderTest, ReplaceThenFindAndReplaceWithHTMLCode)
{
    setKind(0);
    typeFind(QStringLiteral("ten"));
    finder().findNext();
    settle();
    QTest::keyClicks(finder().replaceTextField(), QStringLiteral("eleven"));
    finder().replaceAndFind();
    settle();
    EXPECT_TRUE(view->string().contains(QStringLiteral("(eleven)")));
    EXPECT_EQ(view->editorUndoManager()->undoActionName(), QStringLiteral("Replace"));

    finder().setEntityLookupForTesting(twoEntities);
    // é, <, ü, and e + combining acute (two code points, no entity): nothing is lost.
    view->setString(QStringLiteral("xé<üe\u0301y"));
    view->setSelectedRange(Range(1, 5));
    finder().replaceWithHTMLCode();
    EXPECT_EQ(view->string(), QStringLiteral("x&eacute;&lt;&#xfc;&#x65;&#x301;y"));
    EXPECT_EQ(view->editorUndoManager()->undoActionName(), QStringLiteral("Replace with HTML Code"));
}

// A selection of a whole large page is coded on a worker and put in place as one edit:
// the same text as a small one gets, every sequence kept, and one Undo takes it back.
TEST_F(TextFinderTest, ReplaceWithHTMLCodeOfALargeSelection)
{
    finder().setEntityLookupForTesting(twoEntities);
    const QString unit = QStringLiteral("é<a\r\ne\u0301 ");
    const QString coded = QStringLiteral("&eacute;&lt;&#x61;&#xd;&#xa;&#x65;&#x301;&#x20;");
    const QString page = QStringLiteral("[") + unit.repeated(20000) + QStringLiteral("]");
    view->setString(page);
    view->setSelectedRange(Range(1, page.size() - 2));
    finder().replaceWithHTMLCode();
    ASSERT_TRUE(QTest::qWaitFor([this, &page] { return view->string() != page; }, 60000));
    EXPECT_TRUE(view->string() == QStringLiteral("[") + coded.repeated(20000) + QStringLiteral("]"));
    EXPECT_EQ(view->selectedRange(), Range(1, coded.size() * 20000));
    EXPECT_EQ(view->editorUndoManager()->undoActionName(), QStringLiteral("Replace with HTML Code"));
    view->editorUndoManager()->undo();
    EXPECT_TRUE(view->string() == page);
}

TEST_F(TextFinderTest, FindNonAsciiAndUseSelection)
{
    view->setSelectedRange(Range(0, 0));
    finder().findNonAscii();
    settle();
    EXPECT_EQ(selection(), QStringLiteral("é"));
    view->setSelectedRange(Range(view->string().indexOf(QStringLiteral("noir")), 4));
    finder().performFindPanelAction(7);
    EXPECT_EQ(finder().findString(), QStringLiteral("noir"));
    EXPECT_EQ(finder().findTextField()->text(), QStringLiteral("noir"));
}

} // namespace

namespace {

// A pattern that backtracks without end is stopped by the engine's limits with a
// message, in the panel and in Replace All, and the text stays as it was.
TEST_F(TextFinderTest, RunawayPatternStopsWithAMessage)
{
    setKind(2);
    const QString text = QString(20000, QLatin1Char('a')) + QStringLiteral("!b");
    view->setString(text);
    view->setSelectedRange(Range(0, 0));
    finder().orderFrontFindPanel();
    typeFind(QStringLiteral("(a|a|aa)*b"));
    finder().findNext();
    settle();
    EXPECT_FALSE(finder().lastFindWasSuccessful());
    EXPECT_EQ(finder().statusField()->text(), QStringLiteral("Search took too long"));
    EXPECT_EQ(view->selectedRange().location, 0);

    finder().replaceTextField()->setText(QStringLiteral("x"));
    finder().replaceAll();
    settle();
    EXPECT_EQ(finder().statusField()->text(), QStringLiteral("Search took too long"));
    EXPECT_EQ(view->string(), text);

    // Without the panel the message comes as an alert.
    finder().findPanel()->hide();
    alerts.clear();
    finder().findNext();
    settle();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("Try a simpler regular expression")));

    // Ordinary searches go on as before.
    typeFind(QStringLiteral("a!b"));
    finder().findNext();
    settle();
    EXPECT_TRUE(finder().lastFindWasSuccessful());
    EXPECT_EQ(view->selectedRange().location, text.size() - 3);
}

// While a long search runs the editor takes keys at once (the search, of a text that
// changed, runs again on the new one); a search whose every step is long, which the
// engine cannot stop, is given up at the time limit with the message; Escape in the
// panel stops a search.
TEST_F(TextFinderTest, TheEditorAnswersWhileALongSearchRuns)
{
    setKind(2);
    // A back-reference compared again and again over a run of letters: about a second
    // of work for the engine, most of it in steps its limits do not count.
    const QString text = QStringLiteral("<p>") + QString(4000, QLatin1Char('a')) + QStringLiteral("!b</p>");
    view->setString(text);
    view->setSelectedRange(Range(0, 0));
    finder().orderFrontFindPanel();
    typeFind(QStringLiteral("(a*)\\1b"));
    finder().setSearchTimeLimitForTesting(60000);
    finder().findNext();
    ASSERT_TRUE(finder().isSearching());
    view->setFocus();
    QTest::keyClick(view, Qt::Key_X);
    EXPECT_TRUE(view->string().startsWith(QLatin1Char('x')));
    EXPECT_TRUE(finder().isSearching());

    // Escape in the panel stops it; the text is as typed.
    QTest::keyClick(finder().findTextField(), Qt::Key_Escape);
    EXPECT_FALSE(finder().isSearching());
    EXPECT_TRUE(finder().findPanel()->isVisible());
    EXPECT_EQ(view->string(), QLatin1Char('x') + text);

    kit::LogCapture log;
    finder().setSearchTimeLimitForTesting(100);
    finder().findNext();
    settle();
    EXPECT_EQ(finder().statusField()->text(), QStringLiteral("Search took too long"));
    EXPECT_FALSE(finder().lastFindWasSuccessful());
    EXPECT_TRUE(log.contains(QStringLiteral("Regular expression search stopped after 100 ms")));
    finder().setSearchTimeLimitForTesting(TextFinder::DefaultSearchTimeLimitMilliseconds);
}

TEST_F(TextFinderTest, LoneSurrogateBeforeAMatchDoesNotHideIt)
{
    setKind(0);
    view->setString(QStringLiteral("x") + QChar(0xD800) + QStringLiteral("word word"));
    view->setSelectedRange(Range(0, 0));
    typeFind(QStringLiteral("word"));
    finder().findNext();
    settle();
    ASSERT_TRUE(finder().lastFindWasSuccessful());
    EXPECT_EQ(view->selectedRange().location, 2);
    finder().findNext();
    settle();
    EXPECT_EQ(view->selectedRange().location, 7);
}

// Where the Replace All over a selection starts in the page below.
constexpr qsizetype SelectionStart = 1000;

// A real page longer than the first stretch of a search, with a match across the end of
// the first stretch of a search from the top, one across that of a search from
// SelectionStart, one after them and one near the page's end. Each is put in before
// those after it, so that it stays where it was put.
QString pageLongerThanAStretch(const QString& needle)
{
    QString page = realPageLongerThanAStretch();
    const qsizetype stretch = OGRegularExpression::stretchLength();
    EXPECT_LT(stretch + 20000, page.size() - 2000);
    page.insert(stretch - 3, needle);
    page.insert(SelectionStart + stretch - 2, needle);
    page.insert(stretch + 20000, needle);
    page.insert(page.size() - 2000, needle.toLower());
    return page;
}

// On a page longer than a stretch of the search, Next round the page and Previous back
// round it, Replace All over the whole text and over a selection that holds a
// stretch's end select and change what the plain model of SearchReference.h finds,
// and one Undo takes a Replace All back.
TEST_F(TextFinderTest, OnAPageLongerThanAStretchEveryMatchIsFoundAndReplaced)
{
    const QString page = pageLongerThanAStretch(QStringLiteral("NEEDLE"));
    const qsizetype n = page.size();
    view->setString(page);
    const struct {
        const char* search;
        qint64 kind;
        bool ignoreCase;
    } searches[] = {
        {"NEEDLE", FindRegexTypeNone, true},
        {"<h2*>", FindRegexTypeSimple, false},
        {"need(le)|Usage and", FindRegexTypeAdvanced, false},
    };
    for (const auto& search : searches) {
        SCOPED_TRACE(search.search);
        setKind(search.kind);
        typeFind(QString::fromUtf8(search.search));
        finder().ignoreCaseButton()->setChecked(search.ignoreCase);
        const OgreOption options = OgreMultilineOption | (search.ignoreCase ? OgreIgnoreCaseOption : OgreNoneOption);
        const SearchReference model(FindParameters::getRegexForSearchString(QString::fromUtf8(search.search), search.kind, false), options);
        QList<Range> expected;
        for (const SearchReference::Match& m : model.all(page, 0, n))
            expected << m.first();
        ASSERT_GE(expected.size(), 3);

        QList<Range> forwards;
        view->setSelectedRange(Range(0, 0));
        for (qsizetype i = 0; i <= expected.size(); ++i) {
            finder().findNext();
            settle();
            forwards << view->selectedRange();
        }
        EXPECT_EQ(forwards, expected + QList<Range> {expected.first()}); // the last one wrapped

        QList<Range> backwards;
        view->setSelectedRange(Range(n, 0));
        for (qsizetype i = 0; i <= expected.size(); ++i) {
            finder().findPrevious();
            settle();
            backwards.prepend(view->selectedRange());
        }
        EXPECT_EQ(backwards, QList<Range> {expected.last()} + expected);

        finder().replaceTextField()->setText(QStringLiteral("[x]"));
        for (const Range scope : {Range(0, n), Range(SelectionStart, n - 2000)}) {
            const bool whole = scope.length == n;
            finder().replaceAllScopeMatrix()->button(whole ? TextFinder::ReplaceAllScopeEntireText : TextFinder::ReplaceAllScopeSelection)->setChecked(true);
            view->setSelectedRange(scope);
            finder().replaceAll();
            settle();
            const auto [replaced, count] = model.replaceAll(page, scope, QStringLiteral("[x]"));
            EXPECT_TRUE(view->string() == replaced) << (whole ? "whole text" : "selection");
            EXPECT_EQ(finder().statusField()->text(), QStringLiteral("%1 replaced").arg(count));
            view->editorUndoManager()->undo();
            EXPECT_TRUE(view->string() == page);
            // The records of the edit and of its undo go to and fro.
            view->editorUndoManager()->redo();
            EXPECT_TRUE(view->string() == replaced) << (whole ? "whole text, redone" : "selection, redone");
            view->editorUndoManager()->undo();
            EXPECT_TRUE(view->string() == page);
        }
        finder().replaceAllScopeMatrix()->button(TextFinder::ReplaceAllScopeEntireText)->setChecked(true);
        finder().replaceTextField()->clear();
    }
}

// A Replace All too large for one turn is made in steps: an Undo asked for while it is
// still being made, or while its redo is, takes back the whole of it, and the text is
// always what the plain model makes of it.
TEST_F(TextFinderTest, AReplaceAllMadeInStepsUndoesAndRedoesWhileBeingMade)
{
    // Steps of the size asked for, however busy the machine.
    kit::TextStorage::setStepTimeForTesting(std::numeric_limits<qint64>::max() / 8);
    const auto stepTime = qScopeGuard([] { kit::TextStorage::setStepTimeForTesting(0); });
    QString page;
    const qsizetype pieces = qsizetype(kit::TextView::PiecesPerStep) * 2 + 100;
    for (qsizetype k = 0; k < pieces; ++k)
        page += k % 7 == 0 ? QStringLiteral("<b>Tea</b> ") : QStringLiteral("tea, ");
    view->setString(page);
    view->editorUndoManager()->removeAllActions();
    setKind(FindRegexTypeNone);
    typeFind(QStringLiteral("tea"));
    finder().ignoreCaseButton()->setChecked(true);
    finder().replaceTextField()->setText(QStringLiteral("coffee"));
    finder().replaceAllScopeMatrix()->button(TextFinder::ReplaceAllScopeEntireText)->setChecked(true);
    const SearchReference model(QStringLiteral("tea"), OgreMultilineOption | OgreIgnoreCaseOption);
    const auto [replaced, count] = model.replaceAll(page, Range(0, page.size()), QStringLiteral("coffee"));
    ASSERT_EQ(count, pieces);
    kit::TextStorage* storage = view->textStorage();
    kit::UndoManager* undo = view->editorUndoManager();

    finder().replaceAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finder().isSearching(); }, 60000));
    EXPECT_TRUE(storage->hasPendingReplacements());
    undo->undo();
    settle();
    EXPECT_TRUE(view->string() == page);
    undo->redo();
    EXPECT_TRUE(storage->hasPendingReplacements());
    undo->undo();
    settle();
    EXPECT_TRUE(view->string() == page);
    undo->redo();
    settle();
    EXPECT_TRUE(view->string() == replaced);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Replace All"));
    undo->undo();
    settle();
    EXPECT_TRUE(view->string() == page);
    finder().replaceTextField()->clear();
}

} // namespace

namespace {

// Sets the length of the stretches a search is cut into for a scope.
struct SearchStretches {
    explicit SearchStretches(qsizetype length) { OGRegularExpression::setStretchLengthForTesting(length); }
    ~SearchStretches() { OGRegularExpression::setStretchLengthForTesting(0); }
};

// Replace All of random searches, a good share of them able to match the empty string,
// over random texts, in the whole text and in a selection, with the stretches a search
// is cut into a few characters long, changes the text as the plain model of
// SearchReference.h does: every match of the scope replaced, empty ones included.
TEST_F(TextFinderTest, ReplaceAllOfRandomSearchesChangesWhatTheModelChanges)
{
    SearchRandom random(20261214);
    const QString replacement = QStringLiteral("[x]");
    finder().replaceTextField()->setText(replacement);
    const qsizetype stretches[] = {1, 2, 3, 7, 64};
    int cases = 0, failures = 0, emptyMatches = 0;
    std::string first;
    for (int round = 0; round < 400; ++round) {
        const auto [search, kind] = random.chance(2) ? std::pair<QString, qint64>(random.expressionMatchingEmpty(), FindRegexTypeAdvanced)
                                                     : random.search();
        const bool ignoreCase = random.chance(3);
        const OgreOption options = OgreMultilineOption | (ignoreCase ? OgreIgnoreCaseOption : OgreNoneOption);
        const SearchReference model(FindParameters::getRegexForSearchString(search, kind, false), options);
        if (!model.isValid())
            continue;
        const QString text = random.text(random.chance(4) ? 80 : 20);
        QList<qsizetype> starts; // where a selection may begin and end: between characters
        for (qsizetype i = 0; i <= text.size(); i = SearchReference::nextStart(text, i))
            starts << i;
        Range scope(0, text.size());
        const bool whole = random.chance(2);
        if (!whole) {
            qsizetype a = starts.at(random.below(int(starts.size()))), b = starts.at(random.below(int(starts.size())));
            scope = Range(qMin(a, b), qAbs(a - b));
        }
        const auto [replaced, count] = model.replaceAll(text, scope, replacement);
        if (model.gaveUp())
            continue; // a pattern that backtracks without end: its limits are tested elsewhere
        for (const SearchReference::Match& m : model.all(text, scope.location, scope.end()))
            emptyMatches += m.first().length == 0;
        const SearchStretches stretch(stretches[random.below(int(std::size(stretches)))]);
        setKind(kind);
        finder().ignoreCaseButton()->setChecked(ignoreCase);
        finder().findTextField()->setText(search);
        finder().replaceAllScopeMatrix()->button(whole ? TextFinder::ReplaceAllScopeEntireText : TextFinder::ReplaceAllScopeSelection)->setChecked(true);
        view->setString(text);
        view->setSelectedRange(whole ? Range(0, 0) : scope);
        finder().replaceAll();
        settle();
        ++cases;
        const QString status = finder().statusField()->text();
        const QString wantStatus = count > 0 ? QStringLiteral("%1 replaced").arg(count) : QStringLiteral("Not found");
        if (view->string() != replaced || status != wantStatus) {
            if (failures++ == 0)
                first = "\"" + search.toStdString() + "\" (kind " + std::to_string(kind) + (ignoreCase ? ", ignoring case" : "")
                    + ") in \"" + text.toStdString() + "\" over " + std::to_string(scope.location) + "+"
                    + std::to_string(scope.length) + ": \"" + view->string().toStdString() + "\", " + status.toStdString()
                    + "; the model: \"" + replaced.toStdString() + "\", " + wantStatus.toStdString();
        }
    }
    EXPECT_GT(cases, 300);
    EXPECT_GT(emptyMatches, 500); // the empty matches were there to be replaced
    EXPECT_EQ(failures, 0) << failures << " of " << cases << " differ; the first: " << first;
    finder().replaceAllScopeMatrix()->button(TextFinder::ReplaceAllScopeEntireText)->setChecked(true);
    finder().replaceTextField()->clear();
}

// On a page longer than a stretch, Replace All of searches that match only the empty
// string, or it too, puts the replacement in where the model finds them.
TEST_F(TextFinderTest, OnAPageLongerThanAStretchEmptyMatchesAreReplacedToo)
{
    const QString page = pageLongerThanAStretch(QStringLiteral("NEEDLE"));
    const qsizetype n = page.size();
    setKind(FindRegexTypeAdvanced);
    finder().replaceTextField()->setText(QStringLiteral("[x]"));
    for (const char* search : {"(?=needle)", "(?<=<h2)\\s*", "\\b(?=Usage)|$"}) {
        SCOPED_TRACE(search);
        finder().findTextField()->setText(QString::fromUtf8(search));
        finder().ignoreCaseButton()->setChecked(true);
        const SearchReference model(QString::fromUtf8(search), OgreMultilineOption | OgreIgnoreCaseOption);
        for (const Range scope : {Range(0, n), Range(SelectionStart, n - 2000)}) {
            const bool whole = scope.length == n;
            const auto [replaced, count] = model.replaceAll(page, scope, QStringLiteral("[x]"));
            ASSERT_GE(count, 3);
            view->setString(page);
            finder().replaceAllScopeMatrix()->button(whole ? TextFinder::ReplaceAllScopeEntireText : TextFinder::ReplaceAllScopeSelection)->setChecked(true);
            view->setSelectedRange(scope);
            finder().replaceAll();
            settle();
            EXPECT_TRUE(view->string() == replaced) << (whole ? "whole text" : "selection");
            EXPECT_EQ(finder().statusField()->text(), QStringLiteral("%1 replaced").arg(count));
        }
    }
    finder().replaceAllScopeMatrix()->button(TextFinder::ReplaceAllScopeEntireText)->setChecked(true);
    finder().replaceTextField()->clear();
}

} // namespace
