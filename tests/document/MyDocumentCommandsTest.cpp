#include "document/MyDocumentCommands.h"
#include "TestRequirements.h"

#include "support/DefaultsKeys.h"
#include "support/Notifications.h"
#include "app/RegisteredDefaults.h"
#include "document/MyDocument.h"
#include "editor/KELHTMLView.h"
#include "kit/NotificationCenter.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"

#include <QApplication>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPrinter>
#include <QScreen>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QAccessible>
#include <gtest/gtest.h>
#include <memory>

using kit::NotFound;
using kit::Range;

namespace {

// The page type is a plain field that tests can change between calls. Each query is counted so a
// test can check how often spelling asks for it; the counter is mutable because the override is
// const.
class TypedDocument : public MyDocument
{
public:
    QString type = QStringLiteral("HTML");
    mutable int typeAsked = 0;
    QString syntaxTypeName() const override
    {
        ++typeAsked;
        return type;
    }
};

class MyDocumentCommandsTest : public ::testing::Test
{
protected:
    // Defaults are reset before they are registered so each test sees registered values and
    // nothing left by an earlier test. With spelling as you type off, no background pass runs
    // unless a test turns it on.
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, false);
        MyDocumentCommands::services() = {};
        document = std::make_unique<TypedDocument>();
        scroll = std::make_unique<kit::ScrollView>();
        view = new KELHTMLView;
        scroll->setDocumentView(view);
        scroll->resize(500, 300);
        commands = std::make_unique<MyDocumentCommands>(document.get(), view);
    }
    // The commands object goes first because it was built with pointers to both the document and
    // the view. The services table is emptied again so hooks capturing a finished test's locals
    // are not left behind.
    void TearDown() override
    {
        commands.reset();
        scroll.reset();
        document.reset();
        MyDocumentCommands::services() = {};
    }
    // The string is set before the selection so the range is checked against the new text.
    void setText(const QString& s, Range selection)
    {
        view->setString(s);
        view->setSelectedRange(selection);
    }
    QString text() const { return view->textStorage()->string(); }

    std::unique_ptr<TypedDocument> document;
    std::unique_ptr<kit::ScrollView> scroll;
    KELHTMLView* view = nullptr;
    std::unique_ptr<MyDocumentCommands> commands;
};

// Each case starts from "a word b" with "word" (Range(2, 4)) selected. With the wrap default 0,
// "Bold" wraps it into "a <B>word</B> b", capitalised by the first flag; with 1, the pair replaces
// the selection. A title the commands do not know leaves the text unchanged.
TEST_F(MyDocumentCommandsTest, FormatTagsWrapsOrReplacesTheSelection)
{
    struct Case
    {
        const char* title;
        bool capitalize;
        qlonglong wrapDefault;
        const char* expected;
    } cases[] = {
        { "Bold", true, 0, "a <B>word</B> b" },
        { "Bold", false, 1, "a <b></b> b" },
        { "Paragraph", false, 0, "a <p>word</p> b" },
        { "Horizontal Rule", false, 0, "a <hr>word b" },
        { "Line Break", true, 1, "a <BR> b" },
        { "Nothing Known", false, 0, "a word b" },
    };
    for (const Case& c : cases) {
        kit::UserDefaults::standard().setValue(KELShouldCapitalizeTagsKey, c.capitalize);
        kit::UserDefaults::standard().setValue(KELShouldWrapInsertedTagsAroundSelectedTextKey, c.wrapDefault);
        setText(QStringLiteral("a word b"), Range(2, 4));
        commands->formatTags(QString::fromUtf8(c.title));
        EXPECT_EQ(text(), QString::fromUtf8(c.expected)) << c.title;
    }
    // Only the undo action's name is checked here, after the loop; the text of each case was
    // checked inside it.
    EXPECT_EQ(view->undoManager()->undoActionName(), QStringLiteral("Format Tag"));
}

// A long selection is wrapped by inserting the marks alone: the text, the caret after
// it and the undo (text and selection back) are those of a short one.
TEST_F(MyDocumentCommandsTest, FormatTagsRoundALongSelectionUndoExactly)
{
    kit::UserDefaults::standard().setValue(KELShouldCapitalizeTagsKey, false);
    kit::UserDefaults::standard().setValue(KELShouldWrapInsertedTagsAroundSelectedTextKey, 0);
    QString body;
    // The body grows until it is at least three times LongStretch, so the selection counts as
    // long.
    for (int i = 0; body.size() < 3 * kit::TextView::LongStretch; ++i)
        body += QStringLiteral("<p>line %1</p>\n").arg(i);
    const QString page = QStringLiteral("<body>\n") + body + QStringLiteral("</body>\n");
    // "<body>\n" is 7 characters, so the selection covers exactly the body.
    const Range selection(7, body.size());
    const struct {
        const char* title;
        const char* opening;
        const char* closing;
        Range selectionAfter;
    } cases[] = {
        {"Bold", "<b>", "</b>", Range(selection.end() + 7, 0)},
        {"Line Break", "<br>", "", Range(selection.end() + 4, 0)},
        {"Horizontal Rule", "<hr>", "", Range(selection.end() + 4, 0)},
        {"Link to URL", "<a href=\"http://\">", "</a>", Range(selection.location + 9, 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        setText(page, selection);
        // Clearing the undo stack before each case lets the last check prove that the edit and its
        // selection change undo as a single step.
        view->undoManager()->removeAllActions();
        commands->formatTags(QString::fromLatin1(c.title));
        const QString expected = page.left(selection.location) + QString::fromLatin1(c.opening) + body
            + QString::fromLatin1(c.closing) + page.mid(selection.end());
        // The size is compared first, and the strings are compared as a bool, so a mismatch does
        // not print two very long strings.
        ASSERT_EQ(text().size(), expected.size());
        EXPECT_TRUE(text() == expected);
        EXPECT_EQ(view->selectedRange(), c.selectionAfter);
        view->undoManager()->undo();
        EXPECT_TRUE(text() == page);
        EXPECT_EQ(view->selectedRange(), selection);
        EXPECT_FALSE(view->undoManager()->canUndo()) << "one step";
    }
}

TEST_F(MyDocumentCommandsTest, LinkSelectsTheAddressToType)
{
    // With an empty selection there is no text to link, so the <#text#> placeholder fills the tag
    // and the address is selected for typing.
    setText(QStringLiteral("xy"), Range(1, 0));
    commands->formatTags(QStringLiteral("Link to URL"));
    EXPECT_EQ(text(), QStringLiteral("x<a href=\"http://\"><#text#></a>y"));
    EXPECT_EQ(text().mid(view->selectedRange().location, view->selectedRange().length), QStringLiteral("http://"));
    setText(QStringLiteral("go here"), Range(3, 4));
    commands->linkSelectionToUrl();
    EXPECT_EQ(text(), QStringLiteral("go <a href=\"http://\">here</a>"));
    EXPECT_TRUE(commands->validateAction(QStringLiteral("linkSelectionToUrl:"), nullptr));
    document->type = QStringLiteral("CSS");
    EXPECT_FALSE(commands->validateAction(QStringLiteral("linkSelectionToUrl:"), nullptr));
}

TEST_F(MyDocumentCommandsTest, GoToLineAndPlaceholders)
{
    struct Case
    {
        const char* text;
        qint64 line;
        bool ok;
        Range selection;
    } cases[] = {
        { "a\nbb\nc", 2, true, Range(2, 3) },
        { "a\nbb\nc", 3, true, Range(5, 1) },
        { "a\nbb\nc", 4, false, Range(0, 0) },
        { "a\nbb\n", 3, true, Range(5, 0) },
        { "a\nbb\n", 4, false, Range(0, 0) },
        { "", 1, false, Range(0, 0) },
        { "a", 0, false, Range(0, 0) },
    };
    for (const Case& c : cases) {
        setText(QString::fromUtf8(c.text), Range(0, 0));
        EXPECT_EQ(commands->showLineNumber(c.line), c.ok) << c.text << c.line;
        EXPECT_EQ(view->selectedRange(), c.selection) << c.text << c.line;
        // The caret at the line's start, where a screen reader reads the line gone to
        // (at its end it would read the next one).
        if (c.ok) {
            EXPECT_EQ(QAccessible::queryAccessibleInterface(view)->textInterface()->cursorPosition(), c.selection.location)
                << c.text << c.line;
        }
    }

    // Each "<#…#>" here is 7 characters long. The third call finds no placeholder after the
    // second, wraps round and takes the first again.
    setText(QStringLiteral("<#one#> and <#two#>"), Range(0, 0));
    EXPECT_TRUE(commands->selectNextPlaceholder());
    EXPECT_EQ(view->selectedRange(), Range(0, 7));
    EXPECT_TRUE(commands->selectNextPlaceholder());
    EXPECT_EQ(view->selectedRange(), Range(12, 7));
    EXPECT_TRUE(commands->selectNextPlaceholder());
    EXPECT_EQ(view->selectedRange(), Range(0, 7));
    setText(QStringLiteral("none here"), Range(0, 0));
    EXPECT_FALSE(commands->selectNextPlaceholder());
}

TEST_F(MyDocumentCommandsTest, SpellingMarksStayOffEntityNamesAndMarkup)
{
    setText(QStringLiteral("a &amp; b &abcdefghij; <p>"), Range(0, 0));
    // Within "&amp;", the name "amp" (3, 3) gets no mark, while the name at (11, 10) keeps its
    // mark. A request to clear a mark (state 0) is passed on as 0.
    EXPECT_EQ(commands->textViewShouldSetSpellingState(view, 1, Range(3, 3)), 0);
    EXPECT_EQ(commands->textViewShouldSetSpellingState(view, 1, Range(11, 10)), 1);
    EXPECT_EQ(commands->textViewShouldSetSpellingState(view, 0, Range(0, 1)), 0);
    // The hook marks everything before index 23 as text, so index 24, inside "<p>", counts as
    // markup and gets no mark.
    MyDocumentCommands::services().isTextInRange = [](KELHTMLView*, Range r) { return r.location < 23; };
    EXPECT_EQ(commands->textViewShouldSetSpellingState(view, 1, Range(24, 1)), 0);
    EXPECT_EQ(commands->textViewShouldSetSpellingState(view, 1, Range(0, 1)), 1);
    document->type = QStringLiteral("CSS");
    EXPECT_EQ(commands->textViewShouldSetSpellingState(view, 1, Range(0, 1)), 0);

    // A double click in markup takes whole names such as data-foo_bar.
    document->type = QStringLiteral("HTML");
    setText(QStringLiteral("<div data-foo_bar=1> data-x"), Range(0, 0));
    // Only index 20 on is text, so Range(10, 3) lies in the tag and widens to the whole name
    // "data-foo_bar" at (5, 12). In text, the answer Range(NotFound, 0) leaves the proposed range
    // unchanged.
    MyDocumentCommands::services().isTextInRange = [](KELHTMLView*, Range r) { return r.location >= 20; };
    EXPECT_EQ(commands->textViewSelectionRangeForProposedRange(view, Range(10, 3), kit::SelectionGranularity::Word),
        Range(5, 12));
    EXPECT_EQ(commands->textViewSelectionRangeForProposedRange(view, Range(22, 4), kit::SelectionGranularity::Word),
        Range(NotFound, 0));
}

// A pass of the spelling check as one types asks the page's type once, not once for
// each unknown word it finds (finding the type looks at the file on disk); the next pass
// asks again.
TEST_F(MyDocumentCommandsTest, SpellingAsksThePageTypeOncePerPass)
{
    QString words;
    for (int i = 0; i < 40; ++i)
        words += QStringLiteral("xqzvt ");
    setText(words, Range(0, 0));
    // Forty copies of the same unknown word; when the dictionary marks none of them, no dictionary
    // is present and the test is skipped.
    if (view->checkSpellingOfRange(Range(0, words.size())).isEmpty())
        KELP_REQUIRE_OR_SKIP("dictionary", "no spelling dictionary");
    // The text is cleared before checking is switched on, so turning it on starts no pass over the
    // words. The pass counted below is then the one caused by setText.
    setText(QString(), Range(0, 0));
    view->setContinuousSpellCheckingEnabled(true);
    scroll->show();
    document->typeAsked = 0;
    setText(words, Range(0, 0));
    // All 40 marks appearing shows that the pass is complete before the query count is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->misspelledRanges().size() == 40; }, 10000));
    EXPECT_EQ(document->typeAsked, 1);
    document->type = QStringLiteral("CSS");
    // Typing starts a new pass, which sees CSS and removes every mark; this proves the type is
    // asked again rather than kept from the earlier pass.
    view->insertText(QStringLiteral("xqzvt "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->misspelledRanges().isEmpty(); }, 10000))
        << "the next pass sees the new type";
}

TEST_F(MyDocumentCommandsTest, ShiftAndCommentCommandsGoThroughTheEditor)
{
    // All three characters are selected, so both lines get a leading tab.
    setText(QStringLiteral("a\nb"), Range(0, 3));
    commands->performAction(QStringLiteral("shiftRight:"), nullptr);
    EXPECT_EQ(text(), QStringLiteral("\ta\n\tb"));

    // With no comment hooks installed, commenting is not offered.
    EXPECT_FALSE(commands->validateAction(QStringLiteral("toggleComments:"), nullptr));
    bool commented = false;
    // The four hooks share one bool that stands for whether the selection is commented. Validation
    // then sets the menu item's title from it, and toggling flips it.
    MyDocumentCommands::services().canAddOrRemoveCommentsForSelection = [&](MyDocumentCommands&, bool* c) {
        *c = commented;
        return true;
    };
    MyDocumentCommands::services().isSelectionCommented = [&](MyDocumentCommands&) { return commented; };
    MyDocumentCommands::services().addCommentsForSelection = [&](MyDocumentCommands&) { commented = true; };
    MyDocumentCommands::services().removeCommentsForSelection = [&](MyDocumentCommands&) { commented = false; };
    QAction item(QStringLiteral("x"));
    EXPECT_TRUE(commands->validateAction(QStringLiteral("toggleComments:"), &item));
    EXPECT_EQ(item.text(), QStringLiteral("Comment Selection"));
    commands->toggleComments();
    EXPECT_TRUE(commented);
    commands->validateAction(QStringLiteral("toggleComments:"), &item);
    EXPECT_EQ(item.text(), QStringLiteral("Uncomment Selection"));
}

TEST_F(MyDocumentCommandsTest, PrintsToPdfWithAndWithoutLineNumbers)
{
    QString source;
    // 150 lines with no digits, so any digit found in the PDF must be a line number, and the text
    // runs past one page.
    for (int i = 0; i < 150; ++i)
        source += i ? QStringLiteral("\nalpha beta gamma") : QStringLiteral("alpha beta gamma");
    setText(source, Range(0, 0));
    QTemporaryDir dir;
    for (bool numbers : { false, true }) {
        kit::UserDefaults::standard().setValue(KELPrintDocumentEnableLineNumbering, numbers);
        const QString path = dir.filePath(numbers ? QStringLiteral("numbers.pdf") : QStringLiteral("plain.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        // The same printer setup is run once without line numbering and once with it, each writing
        // its own file.
        ASSERT_TRUE(commands->printToPrinter(&printer));
        QPdfDocument pdf;
        ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
        EXPECT_GT(pdf.pageCount(), 1);
        // Glyphs may come back one per line: compare without white space.
        auto pageText = [&pdf](int page) {
            // White space is removed before searching because the extracted text may break between
            // glyphs.
            return pdf.getAllText(page).text().remove(QRegularExpression(QStringLiteral("\\s")));
        };
        const QString first = pageText(0);
        EXPECT_TRUE(first.contains(QStringLiteral("alphabetagamma")));
        const QString last = pageText(pdf.pageCount() - 1);
        EXPECT_TRUE(last.contains(QStringLiteral("gamma")));
        // The numbers stand left of the text.
        const qsizetype firstDigit = first.indexOf(QRegularExpression(QStringLiteral("[0-9]")));
        EXPECT_EQ(firstDigit >= 0, numbers);
        if (numbers) {
            EXPECT_LT(firstDigit, first.indexOf(QStringLiteral("alpha")));
        }
    }
    // The print copy is dropped afterwards.
    EXPECT_EQ(commands->printTextView(), nullptr);
}

// Text prints at the size chosen for it: 11 points on paper, whatever the screen's
// resolution (the layout is made in the screen's pixels).
TEST_F(MyDocumentCommandsTest, TextPrintsAtItsChosenPointSize)
{
    // An 11-point font with no line numbers, so the first 20 characters extracted from the page
    // are exactly the Ms.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(11.0);
    kit::UserDefaults::standard().setFont(KELFontKey, font);
    kit::UserDefaults::standard().setValue(KELPrintDocumentEnableLineNumbering, false);
    setText(QStringLiteral("MMMMMMMMMMMMMMMMMMMM\nsecond line"), Range(0, 0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("size.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    ASSERT_TRUE(commands->printToPrinter(&printer));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    const QRectF printed = pdf.getSelectionAtIndex(0, 0, 20).boundingRectangle(); // in points of the page
    // Twenty M of the font at 11 points, measured where a pixel is a point.
    QFont points(font);
    // With the pixel size set to 11, the metrics give the width in units that equal points on the
    // PDF page; 4% is allowed for rendering differences. A height under 1.5 × 11 means the box
    // covers a single line.
    points.setPixelSize(11);
    const qreal expected = QFontMetricsF(points).horizontalAdvance(QStringLiteral("MMMMMMMMMMMMMMMMMMMM"));
    EXPECT_NEAR(printed.width(), expected, expected * 0.04) << "screen at " << QGuiApplication::primaryScreen()->logicalDotsPerInchY() << " dpi";
    EXPECT_LT(printed.height(), 11.0 * 1.5);
}

} // namespace

namespace {

TEST_F(MyDocumentCommandsTest, EditorFollowsTheFontAndWrappingBroadcasts)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(21);
    // The font arrives only through the broadcast, and the view takes its pixel size.
    kit::NotificationCenter::defaultCenter().post(
        KELSetFontNotification, nullptr, { { QStringLiteral("font"), font } });
    EXPECT_EQ(view->font().pixelSize(), 21);
    // Each wrapping broadcast comes with the default set to the same value, and the view follows
    // both changes.
    kit::UserDefaults::standard().setValue(KELWordWrap, false);
    kit::NotificationCenter::defaultCenter().post(
        KELWordWrapNotification, nullptr, { { QStringLiteral("value"), false } });
    EXPECT_FALSE(view->wrapsLines());
    kit::UserDefaults::standard().setValue(KELWordWrap, true);
    kit::NotificationCenter::defaultCenter().post(
        KELWordWrapNotification, nullptr, { { QStringLiteral("value"), true } });
    EXPECT_TRUE(view->wrapsLines());

    int coloured = 0;
    // The hook checks that colouring is asked for with this test's view and counts that the
    // broadcast caused exactly one call.
    MyDocumentCommands::services().colorViewableTags = [&](MyDocument*, KELHTMLView* v) {
        EXPECT_EQ(v, view);
        ++coloured;
    };
    kit::NotificationCenter::defaultCenter().post(QStringLiteral("KELColorTags"));
    EXPECT_EQ(coloured, 1);
    EXPECT_TRUE(commands->validateAction(QStringLiteral("colorViewableTags:"), nullptr));
    EXPECT_FALSE(commands->validateAction(QStringLiteral("suggestCompletion:"), nullptr));
}

} // namespace

namespace {

TEST_F(MyDocumentCommandsTest, SpellingSkipsTagsScriptsAndStylesOnceColoured)
{
    // The real services are used here, because the spelling filter needs the colouring to know
    // which parts are tags, script or style.
    MyDocumentCommands::services() = MyDocumentCommands::defaultServices();
    const QString source
        = QStringLiteral("<p class=\"x\">teh</p><script>var teh = 1;</script><style>p { teh: 1 }</style>");
    setText(source, Range(0, 0));
    MyDocumentCommands::services().colorWholeText(document.get(), view);
    struct Case
    {
        const char* where;
        qsizetype from;
    } cases[] = { { "paragraph text", source.indexOf(QStringLiteral("teh<")) },
        { "script", source.indexOf(QStringLiteral("teh =")) }, { "style", source.indexOf(QStringLiteral("teh:")) },
        { "attribute name", source.indexOf(QStringLiteral("class")) } };
    // Only "teh" in paragraph text keeps its mark; the copies in the script and the style, and the
    // attribute name, get none.
    const int expected[] = { 1, 0, 0, 0 };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(commands->textViewShouldSetSpellingState(view, 1, Range(cases[i].from, 3)), expected[i])
            << cases[i].where;

    // The checker's answers are there too.
    document->type = QStringLiteral("PHP");
    EXPECT_TRUE(commands->validateAction(QStringLiteral("showErrorChecker:"), nullptr));
    EXPECT_TRUE(commands->validateAction(QStringLiteral("organizeTags:"), nullptr));
}

} // namespace
