#include "CheckerTestSupport.h"

#include "checker/KELSyntaxCheckTypeHTML.h"
#include "kit/Log.h"
#include "kit/UndoManager.h"
#include "kit/text/TextStorage.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>
#include "KelpPaths.h"

namespace {

void setIndent(qlonglong spacer, qlonglong spaces)
{
    registerCheckerDefaults();
    kit::UserDefaults::standard().setValue(KELOrganizeTagsSpacer, spacer);
    kit::UserDefaults::standard().setValue(KELOrganizeTagsNumSpaces, spaces);
}

// Organize Tags reads the text on a worker; its edit comes later.
void organize(kit::TextView* view)
{
    bool done = false;
    KELSyntaxCheckTypeHTML::sharedInstance().organizeTags(view, [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
}

} // namespace

TEST(KELSyntaxCheckTypeHTMLOrganizeTest, IndentsByNesting)
{
    KELSyntaxCheckTypeHTML& html = KELSyntaxCheckTypeHTML::sharedInstance();
    setIndent(1, 1);
    // Structural elements on their own lines; short inline content, pre, textarea and
    // script left as written; no empty line added before the first tag.
    EXPECT_EQ(html.organizedText(fixtureText(QStringLiteral("organize.html"))), fixtureText(QStringLiteral("organize-expected.html")));

    struct Case {
        qlonglong spacer, spaces;
        const char* input;
        const char* output;
    } cases[] = {
        { 0, 4, "<body>\n<div>\n<p>\ntext\n</p>\n</div>\n</body>", "<body>\n    <div>\n        <p>\n            text\n        </p>\n    </div>\n</body>" },
        { 0, 0, "<ul>\n<li>a\n<li>b\n</ul>", "<ul>\n <li>a\n <li>b\n</ul>" },
        // Content of 100 characters or more puts the closing tag of a block on its own line.
        { 1, 1, "<div>xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</div>",
            "<div>xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n</div>" },
        { 1, 1, "<div>short <b>and</b> kept</div>", "<div>short <b>and</b> kept</div>" },
        // An inline element closed after a line break moves only when a blank precedes its closing tag.
        { 1, 1, "<div>\n<span>a\nb</span>\n<span>c\nd </span>\n</div>", "<div>\n\t<span>a\n\t\tb</span>\n\t<span>c\n\t\td\n\t</span>\n</div>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        setIndent(c.spacer, c.spaces);
        EXPECT_EQ(html.organizedText(QString::fromUtf8(c.input)), QString::fromUtf8(c.output));
    }
    setIndent(1, 1);
}

TEST(KELSyntaxCheckTypeHTMLOrganizeTest, OneUndoStepRestoresTheText)
{
    setIndent(1, 1);
    kit::TextView view;
    const QString original = fixtureText(QStringLiteral("organize.html"));
    view.setString(original);
    kit::UndoManager* undo = view.undoManager();
    ASSERT_TRUE(undo);
    undo->removeAllActions();

    organize(&view);
    const QString organized = fixtureText(QStringLiteral("organize-expected.html"));
    EXPECT_EQ(view.string(), organized);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Organize Tags"));

    undo->undo();
    EXPECT_EQ(view.string(), original);
    EXPECT_FALSE(undo->canUndo());
    undo->redo();
    EXPECT_EQ(view.string(), organized);
    undo->undo();
    EXPECT_EQ(view.string(), original);
}

// Organize Tags changes layout only: space, tab, line breaks and form feed. A no-break
// space, an em space or another space character before a tag it moves, or at the start
// of a text line, is content and stays where it is.
TEST(KELSyntaxCheckTypeHTMLOrganizeTest, OnlyLayoutIsChanged)
{
    setIndent(1, 1);
    KELSyntaxCheckTypeHTML& html = KELSyntaxCheckTypeHTML::sharedInstance();
    const auto content = [](const QString& text) {
        QString out;
        for (QChar c : text)
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f')
                out += c;
        return out;
    };
    const struct {
        const char16_t* input;
        const char16_t* output; // null: only the content is compared
    } cases[] = {
        {u"<div>\n\u00a0<p>x</p>\n</div>", u"<div>\n\t\u00a0\n\t<p>x</p>\n</div>"},
        {u"<div>\n\u00a0text\n</div>", u"<div>\n\t\u00a0text\n</div>"},
        {u"<div>\n \u2003 <p>x</p>\n</div>", u"<div>\n\t\u2003\n\t<p>x</p>\n</div>"},
        {u"<ul>\u3000<li>a</li>\u00a0</ul>", nullptr},
        {u"<div>a\u2028<p>b</p>\u0085<p>c</p>\u00a0\n</div>", nullptr},
        {u"\u00a0<html>\n<body>\n\u2029\n</body>\n</html>", nullptr},
        {u"<body>\r\n<div>\r\n\f<p>x\r\ny</p>\r\n</div>\r\n</body>", nullptr},
    };
    for (const auto& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        SCOPED_TRACE(input.toStdString());
        const QString output = html.organizedText(input);
        EXPECT_EQ(content(output), content(input));
        if (c.output) {
            EXPECT_EQ(output, QString::fromUtf16(c.output));
        }
    }
}

// The pass over the text runs on a worker: keys typed meanwhile are taken at once, and
// the pass runs again over the text with them. Text that is already organized makes no
// edit and no undo step.
TEST(KELSyntaxCheckTypeHTMLOrganizeTest, TextTypedDuringThePassIsKeptAndOrganized)
{
    setIndent(1, 1);
    QString page = QStringLiteral("<html>\n<body>\n");
    for (int i = 0; page.size() < 1'000'000; ++i)
        page += QStringLiteral("<div class=\"c%1\">\n<p>\nline %1 of text\n</p>\n<ul><li>a</li></ul>\n</div>\n").arg(i);
    page += QStringLiteral("</body>\n</html>\n");
    kit::TextView view;
    view.setString(page);
    view.undoManager()->removeAllActions();
    bool done = false;
    KELSyntaxCheckTypeHTML::sharedInstance().organizeTags(&view, [&] { done = true; });
    view.setSelectedRange(kit::Range(page.indexOf(QStringLiteral("line 7 ")), 0));
    view.insertText(QStringLiteral("TYPED "));
    const QString typed = view.string();
    EXPECT_FALSE(done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    const QString organized = KELSyntaxCheckTypeHTML::sharedInstance().organizedText(typed);
    EXPECT_EQ(view.string(), organized);
    EXPECT_TRUE(view.string().contains(QStringLiteral("\t\t\tTYPED line 7 of text")));
    EXPECT_EQ(view.undoManager()->undoActionName(), QStringLiteral("Organize Tags"));
    view.undoManager()->undo();
    // A whole page is put back in steps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.textStorage()->hasPendingReplacements(); }, 60000));
    EXPECT_EQ(view.string(), typed);

    // Already organized: nothing changes, nothing to undo.
    kit::TextView tidy;
    tidy.setString(organized);
    tidy.undoManager()->removeAllActions();
    int edits = 0;
    QObject::connect(tidy.textStorage(), &kit::TextStorage::didProcessEditing, [&] { ++edits; });
    organize(&tidy);
    EXPECT_EQ(tidy.string(), organized);
    EXPECT_EQ(edits, 0);
    EXPECT_FALSE(tidy.undoManager()->canUndo());
}

TEST(KELSyntaxCheckTypeHTMLOrganizeTest, EntityReferences)
{
    KELSyntaxCheckTypeHTML& html = KELSyntaxCheckTypeHTML::sharedInstance();
    html.setCharacterRefPathForTesting(QString());
    EXPECT_EQ(html.entityReferenceForCharacter(QStringLiteral("é")), QStringLiteral("&eacute;"));
    EXPECT_EQ(html.entityReferenceForCharacter(QStringLiteral("<")), QStringLiteral("&lt;"));
    EXPECT_EQ(html.entityReferenceForCharacter(QString(QChar(0x20AC))), QStringLiteral("&euro;"));
    EXPECT_EQ(html.entityReferenceForCharacter(QStringLiteral("'")), std::nullopt); // no &apos; in HTML 4
    EXPECT_EQ(html.entityReferenceForCharacter(QStringLiteral("a")), std::nullopt);
    {
        kit::LogCapture log;
        EXPECT_EQ(html.entityReferenceForCharacter(QString()), std::nullopt);
        EXPECT_TRUE(log.contains(QStringLiteral("Error: entityReferenceForCharacter, character is empty")));
        EXPECT_EQ(html.entityReferenceForCharacter(QStringLiteral("ab")), std::nullopt);
        EXPECT_TRUE(log.contains(QStringLiteral("Error: entityReferenceForCharacter, character has multiple characters: ab")));
        // A letter with a combining accent is one character, without a reference of its own.
        EXPECT_EQ(html.entityReferenceForCharacter(QStringLiteral("e\u0301")), std::nullopt);
        EXPECT_EQ(log.lines().size(), 2);
    }

    // The shipped table: the 252 entities of HTML 4.01, one per character.
    {
        QFile file(QStringLiteral(KELP_TEST_FIXTURES "/../../resources/htmlcharrefs.xml"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()).count(QStringLiteral("<charref ")), 252);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("refs.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<refs><r character=\"x\" ref=\"&amp;ex;\"/><r character=\"y\"/><r character=\"x\" ref=\"&amp;ex2;\"/></refs>");
    file.close();
    {
        kit::LogCapture log;
        html.setCharacterRefPathForTesting(path);
        EXPECT_EQ(html.entityReferenceForCharacter(QStringLiteral("x")), QStringLiteral("&ex2;"));
        EXPECT_EQ(html.entityReferenceForCharacter(QStringLiteral("y")), std::nullopt);
        EXPECT_TRUE(log.contains(QStringLiteral("Error loading htmlcharrefs.xml: y (null)")));
    }
    {
        kit::LogCapture log;
        html.setCharacterRefPathForTesting(dir.filePath(QStringLiteral("missing.xml")));
        EXPECT_EQ(html.entityReferenceForCharacter(QStringLiteral("é")), std::nullopt);
    }
    html.setCharacterRefPathForTesting(QString());
}

// A page nested far deeper than anyone reads: the content and the tags stay as they
// were, the indentation deepens with the nesting up to a width and no further, so the
// page grows by a bounded amount per line, whatever the indentation unit.
TEST(KELSyntaxCheckTypeHTMLOrganizeTest, IndentationStopsDeepeningPastABound)
{
    KELSyntaxCheckTypeHTML& html = KELSyntaxCheckTypeHTML::sharedInstance();
    constexpr int Depth = 20000;
    constexpr qsizetype WidestIndent = 64;
    const QString page = QStringLiteral("<body>\n") + QStringLiteral("<div>\n").repeated(Depth) + QStringLiteral("Deep inside.\n")
        + QStringLiteral("</div>\n").repeated(Depth) + QStringLiteral("</body>\n");
    auto content = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("[ \\t\\n]"))); };
    const struct {
        qlonglong spacer, spaces;
    } units[] = {{1, 1}, {0, 1}, {0, 4}, {0, 8}, {0, 100}};
    for (const auto& unit : units) {
        SCOPED_TRACE(unit.spaces);
        setIndent(unit.spacer, unit.spaces);
        const QString organized = html.organizedText(page);
        EXPECT_EQ(content(organized), content(page));
        const QStringList lines = organized.split(QLatin1Char('\n'));
        qsizetype previous = 0;
        qsizetype widest = 0;
        bool deepened = false;
        for (qsizetype i = 1; i <= Depth && i < lines.size(); ++i) {
            // The opening tags, one a line, each at least as deep as the one before.
            const qsizetype indent = lines.at(i).size() - lines.at(i).trimmed().size();
            EXPECT_GE(indent, previous) << "line " << i;
            deepened = deepened || indent > previous;
            previous = indent;
            widest = std::max(widest, indent);
        }
        EXPECT_TRUE(deepened);
        EXPECT_LE(widest, std::max<qsizetype>(WidestIndent, unit.spacer ? 0 : unit.spaces));
        EXPECT_LE(organized.size(), page.size() + lines.size() * (widest + 1));
    }
    setIndent(1, 1);
}
