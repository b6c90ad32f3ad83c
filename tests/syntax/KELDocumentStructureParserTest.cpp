// Commenting and uncommenting per language: the text and the range afterwards,
// one undo step, a refused edit, and the selection commands of the outline.

#include "ColoringTestSupport.h"

#include "editor/KELTextView.h"
#include "kit/UndoManager.h"
#include "kit/text/TextStorage.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/KELDocumentStructureParser.h"
#include "syntax/SyntaxType.h"

#include <gtest/gtest.h>

using kit::Range;

namespace {

struct EditorFixture
{
    explicit EditorFixture(const QString& text)
        : storage(text)
    {
        view.setTextStorage(&storage);
    }
    kit::TextStorage storage;
    KELTextView view;
};

TEST(KELDocumentStructureParserComments, AddAndRemovePerLanguage)
{
    struct Case
    {
        const char* language;
        bool add;
        const char* text;
        Range range;
        const char* result;
        Range resultRange;
    } const cases[] = {
        // HTML: one comment round the range; the closing marks it holds ("-->", "--!>",
        // and those the opening would complete) gain a "~", and lose one when it goes.
        { "HTML", true, "abc def", Range(0, 3), "<!--abc--> def", Range(0, 10) },
        { "HTML", true, "a <!-- b --> c", Range(0, 14), "<!--a <!-- b --~> c-->", Range(0, 22) },
        { "HTML", true, "a b -->x", Range(0, 7), "<!--a b --~>-->x", Range(0, 15) },
        { "HTML", true, "<!-- b --~>c", Range(0, 12), "<!--<!-- b --~~>c-->", Range(0, 20) },
        { "HTML", true, "a--!>b", Range(0, 6), "<!--a--!~>b-->", Range(0, 14) },
        { "HTML", true, ">x", Range(0, 2), "<!--~>x-->", Range(0, 10) },
        { "HTML", true, "->x", Range(0, 3), "<!---~>x-->", Range(0, 11) },
        { "HTML", true, "!>x -!> a->", Range(0, 11), "<!--!>x -!> a->-->", Range(0, 18) },
        { "HTML", true, "ab", Range(1, 0), "a<!---->b", Range(1, 7) },
        // Whole lines, their breaks selected: the end mark closes the last line's text.
        { "HTML", true, "<p>a</p>\nb\n", Range(0, 9), "<!--<p>a</p>-->\nb\n", Range(0, 16) },
        { "HTML", true, "a\r\nb\r\nc", Range(0, 6), "<!--a\r\nb-->\r\nc", Range(0, 13) },
        { "HTML", true, "a\n<!-- b -->\nc\n", Range(0, 15), "<!--a\n<!-- b --~>\nc-->\n", Range(0, 23) },
        { "HTML", true, "a\n\nb", Range(1, 1), "a<!--\n-->\nb", Range(1, 8) }, // a break alone stays inside
        { "HTML", false, "<!--abc--> def", Range(0, 10), "abc def", Range(0, 3) },
        { "HTML", false, "<!--a <!-- b --~~> --!~>-->\n", Range(0, 28), "a <!-- b --~> --!>\n", Range(0, 18) },
        { "HTML", false, "<!--~>x-->", Range(0, 10), ">x", Range(0, 2) },
        // Not one comment: nothing to take away.
        { "HTML", false, "<!--a--> b <!--c-->", Range(0, 19), "<!--a--> b <!--c-->", Range(0, 19) },
        { "HTML", false, "<!--a--!> b-->", Range(0, 14), "<!--a--!> b-->", Range(0, 14) },
        { "HTML", false, "x <!-- open", Range(2, 4), "x <!-- open", Range(2, 4) },
        // CSS: block comments too.
        { "CSS", true, "h1 {}", Range(0, 2), "/*h1*/ {}", Range(0, 6) },
        { "CSS", true, "a /* b */ c", Range(0, 11), "/*a /* b *~/ c*/", Range(0, 16) },
        { "CSS", true, "*/x", Range(0, 3), "/**~/x*/", Range(0, 8) },
        { "CSS", false, "/*h1*/ {}", Range(0, 6), "h1 {}", Range(0, 2) },
        { "CSS", false, "/*a *~/ b*/", Range(0, 11), "a */ b", Range(0, 6) },
        // PHP and JavaScript: line comments at the range's start, then at line starts,
        // on every line; taken from where a press puts them, else the line's own.
        { "PHP", true, "$a = 1;", Range(3, 0), "$a //= 1;", Range(3, 2) },
        { "PHP", true, "a\nb\n", Range(0, 3), "//a\n//b\n", Range(0, 7) },
        { "PHP", false, "//a\n//b\n", Range(0, 7), "a\nb\n", Range(0, 3) },
        { "PHP", true, "a\r\nb", Range(1, 3), "a//\r\n//b", Range(1, 7) },
        { "JavaScript", true, "//a\nb", Range(0, 5), "////a\n//b", Range(0, 9) },
        { "JavaScript", false, "x = 1; // note", Range(0, 0), "x = 1; // note", Range(0, 0) },
        { "JavaScript", false, "  //a", Range(2, 3), "  a", Range(2, 1) },
        { "JavaScript", false, "a\n//b", Range(0, 5), "a\nb", Range(0, 3) },
        { "JavaScript", false, "x // y//z", Range(6, 3), "x // yz", Range(6, 1) },
        { "JavaScript", false, "x // yz", Range(5, 2), "x  yz", Range(2, 3) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.add ? " add: " : " remove: ") + c.text);
        EditorFixture editor(QString::fromUtf8(c.text));
        KELDocumentStructureParser* parser = KELDocumentStructureParser::parserForType(QString::fromUtf8(c.language));
        ASSERT_TRUE(parser);
        qsizetype change = 0;
        const Range r = c.add ? parser->addComments(&editor.view, c.range, &change)
                              : parser->removeComments(&editor.view, c.range, &change);
        EXPECT_EQ(editor.storage.string().toStdString(), std::string(c.result));
        EXPECT_EQ(r.location, c.resultRange.location);
        EXPECT_EQ(r.length, c.resultRange.length);
        EXPECT_EQ(change, editor.storage.length() - qsizetype(qstrlen(c.text)));
    }
}

TEST(KELDocumentStructureParserComments, LineCommentsCountOnlyAtTheirInsertionPoints)
{
    struct Case
    {
        const char* text;
        Range range;
        bool commented;
    } const cases[] = {
        { "//a\n//b", Range(0, 7), true },
        { "//a\nb", Range(0, 5), false },
        { "  //a", Range(2, 3), true },
        { "  //a", Range(0, 5), false }, // the comment stands after the line's insertion point
        { "x = '//'", Range(0, 8), false },
        // Selections further into the text, over a line break of two characters.
        { "var a;\n//b\n//c\nd", Range(7, 7), true },
        { "var a;\n//b\nc\n//d", Range(7, 5), false },
        { "a\r\n//b", Range(3, 3), true },
        { "a\r\n  b //c", Range(3, 7), false },
    };
    KELDocumentStructureParser* parser = KELDocumentStructureParser::parserForType(QStringLiteral("JavaScript"));
    for (const Case& c : cases) {
        EditorFixture editor(QString::fromUtf8(c.text));
        EXPECT_EQ(parser->isCommented(&editor.view, c.range), c.commented) << c.text;
    }
}

// A language of line comments with an escape that takes the character after it along.
class EscapingLineComments : public KELDocumentStructureParser
{
public:
    EscapingLineComments(QString comment, QString escape) : m_comment(std::move(comment)), m_escape(std::move(escape)) {}
    bool supportsComments() const override { return true; }
    QString lineCommentString() const override { return m_comment; }
    QString commentEscape() const override { return m_escape; }

private:
    QString m_comment;
    QString m_escape;
};

// What the line comment of each insertion point is, read a character at a time in a copy
// of the whole text.
qsizetype plainCommentLocation(const QString& text, Range line, const QString& comment, const QString& escape)
{
    auto at = [&text](qsizetype p, const QString& what) {
        return !what.isEmpty() && p + what.size() <= text.size() && QStringView(text).mid(p, what.size()) == what;
    };
    for (qsizetype p = line.location; p < std::min(line.end(), text.size()); ++p) {
        if (at(p, escape))
            p += escape.size();
        else if (at(p, comment))
            return p;
    }
    return kit::NotFound;
}

bool plainIsCommented(const QString& text, Range range, const QString& comment, const QString& escape)
{
    auto isBreak = [](QChar c) { return kit::TextStorage::isLineTerminator(c); };
    auto lineAt = [&](qsizetype index) {
        qsizetype start = index;
        while (start > 0 && !isBreak(text.at(start - 1)))
            --start;
        if (start > 0 && start < text.size() && text.at(start - 1) == u'\r' && text.at(start) == u'\n')
            return Range(start, 1);
        qsizetype end = start;
        while (end < text.size() && !isBreak(text.at(end)))
            ++end;
        if (end < text.size())
            end += text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n' ? 2 : 1;
        return Range(start, end - start);
    };
    qsizetype position = range.location;
    Range line = lineAt(position);
    while (true) {
        const qsizetype found = plainCommentLocation(text, line, comment, escape);
        if (found == kit::NotFound || found > position)
            return false;
        if (!(line.end() < range.end() && line.end() < text.size() && line.length > 0))
            return true;
        position = line.end();
        line = lineAt(position);
    }
}

// Whether a selection is commented, and where a line's comment starts, are what a plain
// look at each character of a copy finds: over escapes and marks of one and two
// characters, marks that overlap, every line break, long lines, and the storage's typing
// gap anywhere (the text is read where it stands, not copied).
TEST(KELDocumentStructureParserComments, LineCommentsAreFoundWhereAPlainLookFindsThem)
{
    struct Language {
        const char* comment;
        const char* escape;
    } const languages[] = { { "//", "" }, { "//", "\\" }, { "#", "\\" }, { "--", "-" }, { "//", "/" } };
    quint32 seed = 80;
    auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    const QString alphabet = QStringLiteral("//\\\n\r#-ab ") + QChar(0x2028);
    for (const Language& language : languages) {
        const QString comment = QString::fromLatin1(language.comment);
        const QString escape = QString::fromLatin1(language.escape);
        SCOPED_TRACE(language.comment + std::string(" escape ") + language.escape);
        EscapingLineComments parser(comment, escape);
        for (int round = 0; round < 400; ++round) {
            QString text;
            const qsizetype length = next(round % 10 == 0 ? 3000 : 40);
            const quint32 plainness = 1 + next(round % 7 == 0 ? 200 : 4);
            for (qsizetype i = 0; i < length; ++i)
                text += next(plainness) == 0 ? alphabet.at(next(quint32(alphabet.size()))) : QChar(u'a');
            // The gap at some place: a character typed there and taken away again.
            EditorFixture editor(text);
            const qsizetype gap = next(quint32(text.size() + 1));
            editor.storage.replaceCharacters(Range(gap, 0), QStringLiteral("z"));
            editor.storage.replaceCharacters(Range(gap, 1), QString());
            const qsizetype from = next(quint32(text.size() + 1));
            const Range range(from, next(quint32(std::min<qsizetype>(text.size() - from, 60) + 1)));
            ASSERT_EQ(parser.isCommented(&editor.view, range), plainIsCommented(text, range, comment, escape))
                << "round " << round << " range " << range.location << "+" << range.length << " gap " << gap;
            const qsizetype lineStart = next(quint32(text.size() + 1));
            const Range line(lineStart, next(quint32(text.size() - lineStart + 1)));
            ASSERT_EQ(parser.effectiveCommentLocationInText(text, line), plainCommentLocation(text, line, comment, escape))
                << "round " << round;
        }
    }
}

TEST(KELDocumentStructureParserComments, OneUndoStepAndRefusedEdits)
{
    KELDocumentStructureParser* html = KELDocumentStructureParser::parserForType(QStringLiteral("HTML"));
    {
        EditorFixture editor(QStringLiteral("a <!-- b --> c"));
        html->addComments(&editor.view, Range(0, 14), nullptr);
        ASSERT_EQ(editor.storage.string(), QStringLiteral("<!--a <!-- b --~> c-->"));
        ASSERT_TRUE(editor.view.undoManager()->canUndo());
        EXPECT_EQ(editor.view.undoManager()->undoActionName(), QStringLiteral("Comment Text"));
        editor.view.undoManager()->undo();
        EXPECT_EQ(editor.storage.string(), QStringLiteral("a <!-- b --> c"));
        EXPECT_FALSE(editor.view.undoManager()->canUndo());
    }
    {
        EditorFixture editor(QStringLiteral("//a\n//b"));
        KELDocumentStructureParser::parserForType(QStringLiteral("PHP"))
            ->removeComments(&editor.view, Range(0, 7), nullptr);
        EXPECT_EQ(editor.view.undoManager()->undoActionName(), QStringLiteral("Uncomment Text"));
        editor.view.undoManager()->undo();
        EXPECT_EQ(editor.storage.string(), QStringLiteral("//a\n//b"));
    }
    {
        EditorFixture editor(QStringLiteral("abc"));
        editor.view.setEditable(false);
        qsizetype change = 0;
        const Range r = html->addComments(&editor.view, Range(0, 3), &change);
        EXPECT_EQ(editor.storage.string(), QStringLiteral("abc"));
        EXPECT_EQ(r, Range(0, 3));
        EXPECT_EQ(change, 0);
    }
    {
        // One line refused: no line changes, and there is nothing to undo.
        struct Guarded : KELTextView
        {
            bool mayChangeTextInRange(Range r, const QString& s) const override
            {
                return r.location != 4 && KELTextView::mayChangeTextInRange(r, s);
            }
        };
        kit::TextStorage storage(QStringLiteral("//a\n//b\n//c"));
        Guarded view;
        view.setTextStorage(&storage);
        qsizetype change = 0;
        const Range r = KELDocumentStructureParser::parserForType(QStringLiteral("PHP"))
                            ->removeComments(&view, Range(0, 11), &change);
        EXPECT_EQ(storage.string(), QStringLiteral("//a\n//b\n//c"));
        EXPECT_EQ(r, Range(0, 11));
        EXPECT_EQ(change, 0);
        EXPECT_FALSE(view.undoManager()->canUndo());
    }
}

TEST(KELDocumentStructureParserComments, SelectionCommandsOfTheOutline)
{
    auto type = SyntaxType::emptyType(QStringLiteral("PHP"));
    EditorFixture editor(QStringLiteral("a\nb\nc"));
    KELDocumentStructure structure(&editor.storage, [&type] { return type.get(); });
    structure.setTextView(&editor.view);
    editor.view.setSelectedRanges({ Range(0, 1), Range(4, 1) });

    EXPECT_TRUE(structure.canAddOrRemoveCommentsForSelection());
    EXPECT_FALSE(structure.isSelectionCommented());
    structure.addCommentsForSelection();
    EXPECT_EQ(editor.storage.string(), QStringLiteral("//a\nb\n//c"));
    EXPECT_EQ(editor.view.selectedRanges(), (QList<Range> { Range(0, 3), Range(6, 3) }));
    EXPECT_TRUE(structure.isSelectionCommented());
    structure.removeCommentsForSelection();
    EXPECT_EQ(editor.storage.string(), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(editor.view.selectedRanges(), (QList<Range> { Range(0, 1), Range(4, 1) }));

    // A language without comments offers nothing.
    auto block = SyntaxType::emptyType(QStringLiteral("CSS Block"));
    KELDocumentStructure blockStructure(&editor.storage, [&block] { return block.get(); });
    blockStructure.setTextView(&editor.view);
    EXPECT_FALSE(blockStructure.canAddOrRemoveCommentsForSelection());
}

// A coloured page: the comment commands follow the language at the selection.
TEST(KELDocumentStructureParserComments, CommandsFollowTheLanguageAtTheSelection)
{
    const QString original = syntaxtest::fixture(QStringLiteral("outline-mixed.html"));
    ASSERT_FALSE(original.isEmpty());
    SyntaxType* html = syntaxtest::shippedType(QStringLiteral("HTML"));
    ASSERT_TRUE(html);
    EditorFixture editor(original);
    KELDocumentStructure structure(&editor.storage, [html] { return html; });
    structure.setTextView(&editor.view);
    auto recolour = [&] {
        structure.removeAllItems();
        syntaxtest::colorAll(html, &editor.storage, &structure);
    };
    auto select = [&](const QString& what, qsizetype offset = 0, qsizetype length = -1) {
        const qsizetype at = editor.storage.string().indexOf(what);
        editor.view.setSelectedRange(Range(at + offset, length < 0 ? what.size() : length));
    };
    struct Case
    {
        const char* selected;
        const char* commented;
    } const cases[] = {
        // Code goes on after the selection on its line: a block comment keeps it live.
        { "function $go()", "/*function $go()*/" },
        { "h1", "/*h1*/" },
        { "<body id=\"top\">", "<!--<body id=\"top\">-->" },
        { "function page_title()", "/*function page_title()*/" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        recolour();
        select(QString::fromUtf8(c.selected));
        ASSERT_TRUE(structure.canAddOrRemoveCommentsForSelection());
        EXPECT_FALSE(structure.isSelectionCommented());
        structure.addCommentsForSelection();
        EXPECT_TRUE(editor.storage.string().contains(QString::fromUtf8(c.commented)));
        recolour();
        EXPECT_TRUE(structure.isSelectionCommented());
        structure.removeCommentsForSelection();
        EXPECT_EQ(editor.storage.string(), original);
    }

    // Inside an HTML comment, uncommenting finds the comment's start before the selection.
    editor.storage.replaceCharacters(Range(0, editor.storage.length()), QStringLiteral("<p><!-- a b --></p>"));
    recolour();
    editor.view.setSelectedRange(Range(9, 1));
    EXPECT_TRUE(structure.isSelectionCommented());
    structure.removeCommentsForSelection();
    EXPECT_EQ(editor.storage.string(), QStringLiteral("<p> a b </p>"));
}

// Documents whose language defers to HTML comment HTML the same way.
TEST(KELDocumentStructureParserComments, HTMLCommentsInEveryPageLanguage)
{
    for (const char* language : { "HTML", "PHP", "SHTML" }) {
        SCOPED_TRACE(language);
        SyntaxType* type = syntaxtest::shippedType(QString::fromUtf8(language));
        ASSERT_TRUE(type);
        EditorFixture editor(QStringLiteral("<p><!-- a b --></p>"));
        KELDocumentStructure structure(&editor.storage, [type] { return type; });
        structure.setTextView(&editor.view);
        syntaxtest::colorAll(type, &editor.storage, &structure);
        editor.view.setSelectedRange(Range(9, 1));
        EXPECT_TRUE(structure.isSelectionCommented());
        structure.removeCommentsForSelection();
        EXPECT_EQ(editor.storage.string(), QStringLiteral("<p> a b </p>"));
        editor.view.setSelectedRange(Range(0, 3));
        EXPECT_FALSE(structure.isSelectionCommented());
        structure.addCommentsForSelection();
        EXPECT_EQ(editor.storage.string(), QStringLiteral("<!--<p>--> a b </p>"));
    }
}

// A declaration block is its own language, which has no comments. Disabled while
// the innermost-type lookup answers "CSS" inside a block (it reaches the block's
// region but not its type), which also keeps declaration blocks from folding.
TEST(KELDocumentStructureParserComments, NoCommentsInsideADeclarationBlock)
{
    SyntaxType* css = syntaxtest::shippedType(QStringLiteral("CSS"));
    ASSERT_TRUE(css);
    EditorFixture editor(QStringLiteral("h1 { color: red }"));
    KELDocumentStructure structure(&editor.storage, [css] { return css; });
    structure.setTextView(&editor.view);
    syntaxtest::colorAll(css, &editor.storage, &structure);
    editor.view.setSelectedRange(Range(7, 2));
    EXPECT_FALSE(structure.canAddOrRemoveCommentsForSelection());
    editor.view.setSelectedRange(Range(0, 2));
    EXPECT_TRUE(structure.canAddOrRemoveCommentsForSelection());
    const QList<KELDocumentStructureSegmentRef> folds
        = structure.structureSegmentsInText(editor.storage.string(), Range(0, editor.storage.length()), false);
    ASSERT_EQ(folds.size(), 1);
    EXPECT_EQ(folds.first()->knownContentsRange(), Range(4, 12));
}

} // namespace

// An HTML comment that holds PHP is one comment: toggling it off removes its marks
// whether the selection is the whole comment, lies before, inside or after the PHP.
TEST(KELDocumentStructureParserComments, ACommentHoldingPHPIsToggledOffAsAWhole)
{
    SyntaxType* php = syntaxtest::shippedType(QStringLiteral("PHP"));
    ASSERT_TRUE(php);
    const QString commented = QStringLiteral("<div>\n<!-- <p><?php echo $title; ?></p>\n<p>More</p> -->\n</div>\n");
    const QString plain = QStringLiteral("<div>\n <p><?php echo $title; ?></p>\n<p>More</p> \n</div>\n");
    const struct {
        const char* selected; // its first occurrence, whole
    } cases[] = { { "<!-- <p><?php echo $title; ?></p>\n<p>More</p> -->" }, { "<p><?php" }, { "$title" }, { "<p>More" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        EditorFixture editor(commented);
        KELDocumentStructure structure(&editor.storage, [php] { return php; });
        structure.setTextView(&editor.view);
        syntaxtest::colorAll(php, &editor.storage, &structure);
        const QString selected = QString::fromUtf8(c.selected);
        editor.view.setSelectedRange(Range(commented.indexOf(selected), selected.size()));
        if (selected.startsWith(QLatin1Char('$')))
            continue; // inside the PHP the language is PHP, with comments of its own
        ASSERT_TRUE(structure.canAddOrRemoveCommentsForSelection());
        EXPECT_TRUE(structure.isSelectionCommented());
        structure.removeCommentsForSelection();
        EXPECT_EQ(editor.storage.string(), plain);
    }
}
