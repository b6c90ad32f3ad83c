// The language parsers over whole documents: the outline entries (kind, name,
// range, link) and the fold segments each fixture gives, and their edge cases.

#include "ColoringTestSupport.h"
#include "StructureReporter.h"

#include "kit/text/TextStorage.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/KELDocumentStructureCSSSelectorItem.h"
#include "syntax/KELDocumentStructureHTMLElementItem.h"
#include "syntax/KELDocumentStructureParser.h"
#include "syntax/SyntaxInfo.h"
#include "syntax/SyntaxType.h"

#include <QFile>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <malloc.h>

using kit::Range;

namespace {

// Tests how the per-language structure parsers turn reported structures (tags, comments, braces,
// functions, imports, selectors) into outline items and fold segments. An Outline fills a
// KELDocumentStructure in one of two ways: by colouring the whole text with the shipped grammar,
// or by passing the test reporter's structures to foundSyntaxStructure. The table tests render
// each item and fold as a string and compare them with expectations whose offsets come from
// searching anchor texts in the fixture. The other tests call one parser directly through parse().
// A long typed page checks that recolouring after edits gives the same outline as a fresh parse,
// without any whole-text read.
QString fixtureText(const QString& name)
{
    return syntaxtest::fixture(name);
}

// One expected outline entry. Its expected range starts at the first occurrence of the anchor in
// the fixture and is as long as the anchor, so each anchor must first appear where its item is.
struct ExpectedItem
{
    const char* image;
    const char* name;
    const char* anchor; // the item's text: its range starts and ends with it
    const char* linkedPath; // "" for content
};

// One expected fold, found by two searches in the fixture: the contents start at the end of the
// first "after" and stop at the first "before" from there on.
struct ExpectedSegment
{
    const char* after; // the contents begin right after this text
    const char* before; // and end where this text begins (searched after the start)
};

// A fixture and the language it is read as. Items are listed in outline order, and segments in the
// order structureSegmentsInText returns them, since both lists are compared in order.
struct OutlineCase
{
    const char* file;
    const char* language;
    std::vector<ExpectedItem> items;
    std::vector<ExpectedSegment> segments;
};

// A document reported structure by structure into an outline: by the colouring
// engine with the shipped grammar, or by the small reporter of the tests (which
// keeps the parsers' own behaviour in view whatever the grammars become).
struct Outline
{
    // The members are initialised in declaration order. emptyType therefore exists before type may
    // point at it, and storage exists before structure takes its address. The lambda reads the
    // type member each time the structure asks, so type must stay declared before structure.
    Outline(const QString& language, const QString& text, bool grammar)
        : emptyType(SyntaxType::emptyType(language))
        , type(grammar ? syntaxtest::shippedType(language) : emptyType.get())
        , storage(text)
        , structure(&storage, [this] { return type; })
    {
        // Colouring the whole storage with the structure as observer reports every structure the
        // grammar finds. The reporter path below is then skipped.
        if (grammar) {
            syntaxtest::colorAll(type, &storage, &structure);
            return;
        }
        // Without a grammar, each report is handed straight to the structure together with the
        // whole text and its range, so only the parsers shape the outcome.
        for (const syntaxtest::Report& r : syntaxtest::reportStructures(language, text))
            structure.foundSyntaxStructure(r.name, language, text, r.range);
    }
    // Made for every language, even when the grammar is used, and held as long as the Outline
    // because type may point into it.
    std::unique_ptr<SyntaxType> emptyType;
    // Either the shipped type, which is not owned here, or the empty type above.
    SyntaxType* type;
    kit::TextStorage storage;
    KELDocumentStructure structure;
};

// Each fixture is checked once through the test reporter and once through its grammar, and both
// passes must give the same entries and folds.
TEST(KELDocumentStructureOutline, FixturesGiveTheirEntriesAndFolds)
{
    const OutlineCase cases[] = {
        { "outline.html", "HTML",
            {
                { "NavLink", "Style: style.css", "<link rel=\"stylesheet\" href=\"style.css\">", "style.css" },
                { "NavLink", "Script: https://example.com/app.js", "<script src=\"https://example.com/app.js\">",
                    "https://example.com/app.js" },
                { "NavBookmark", "Main part", "<!--   ! Main part -->", "" },
                { "NavElement", "main", "<div id=\"main\">", "" },
                { "NavLink", "Example", "<a href=\"HTTPS://example.com/\">Example", "HTTPS://example.com/" },
                { "NavLink", "This link text runs on without an end tag for a while",
                    "<a href=\"notes.html\">This link text runs on without an end tag for a while", "notes.html" },
                { "NavLink", "Image: pic.png", "<img src=\"pic.png\" alt=\"\">", "pic.png" },
            },
            {
                { "<html>", "</html>" },
                { "<head>", "</head>" },
                { "<body>", "</body>" },
                { "<div id=\"main\">", "</div>" },
            } },
        { "outline.php", "PHP",
            {
                { "NavBookmark", "Helpers", "// ! Helpers", "" },
                { "NavLink", "lib/db.php", "require_once('lib/db.php')", "lib/db.php" },
                { "NavLink", "it\"s.php", "include ( \"it\\\"s.php\" )", "it\"s.php" },
                { "NavFunction", "Render", "FUNCTION Render", "" },
                { "NavClass", "Page", "class Page", "" },
            },
            {
                { "<?php", "?>" },
                { "Render($x) {", "}\nfunction 9lives" },
                { "if ($x) {", "}\n}\nfunction" },
                { "class Page {", "}\n}\n?>" },
            } },
        { "outline.js", "JavaScript",
            {
                { "NavBookmark", "Setup", "// ! Setup", "" },
                { "NavFunction", "$init", "function $init", "" },
                { "NavBookmark", "Block mark", "/* !   Block mark   */", "" },
                { "NavFunction", "run_2", "function run_2", "" },
            },
            {
                { "$init(a) {", "}\n/* !" },
                { "var o = {", "};\n  return" },
                { "function () {", "};\n}" },
            } },
        { "outline.css", "CSS",
            {
                { "NavLink", "base.css", "@import url(\"base.css\")", "base.css" },
                { "NavLink", "print.css", "@import \"print.css\"", "print.css" },
                { "NavBookmark", "Layout", "/* ! Layout */", "" },
                { "NavSelector", "body, html  \n", "body, html  \n", "" },
                { "NavSelector", "#nav a:hover ", "#nav a:hover ", "" },
            },
            {} },
    };
    for (const bool grammar : { false, true })
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (grammar ? " coloured with its grammar" : " reported by the test"));
        const QString text = fixtureText(QString::fromUtf8(c.file));
        // An empty text means the fixture could not be read, and every anchor search below would
        // then fail.
        ASSERT_FALSE(text.isEmpty());
        Outline outline(QString::fromUtf8(c.language), text, grammar);
        // The shipped type lookup can yield null, and the structure's type callback would then
        // hand out null.
        ASSERT_TRUE(outline.type);
        KELDocumentStructure& s = outline.structure;

        // Only outline items are rendered, as "image 'name' location+length -> 'link'", using the
        // text range the structure reports for each item index.
        QStringList got;
        for (qsizetype i = 0; i < s.allItems().size(); ++i) {
            const KELDocumentStructureItemRef& item = s.allItems()[i];
            if (!item->appearsInOutline())
                continue;
            const Range r = s.textRangeOfItemAtIndex(i);
            got.append(QStringLiteral("%1 '%2' %3+%4 -> '%5'")
                           .arg(item->imageName(), item->name())
                           .arg(r.location)
                           .arg(r.length)
                           .arg(item->linkedPath()));
            // These fixtures contain no nested language, so every outline item must belong to the
            // fixture's own language.
            EXPECT_EQ(item->typeName(), QString::fromUtf8(c.language));
        }
        QStringList want;
        for (const ExpectedItem& e : c.items) {
            const QString anchor = QString::fromUtf8(e.anchor);
            // For example, if "<div id=\"main\">" first occurs at offset 300, the wanted entry
            // reads "NavElement 'main' 300+15 -> ''".
            const qsizetype at = text.indexOf(anchor);
            ASSERT_GE(at, 0) << e.anchor;
            want.append(QStringLiteral("%1 '%2' %3+%4 -> '%5'")
                            .arg(QString::fromUtf8(e.image), QString::fromUtf8(e.name))
                            .arg(at)
                            .arg(anchor.size())
                            .arg(QString::fromUtf8(e.linkedPath)));
        }
        // Both lists are joined into one string so that a mismatch prints the whole outline at
        // once, not just the first differing entry.
        EXPECT_EQ(got.join(QLatin1Char('\n')).toStdString(), want.join(QLatin1Char('\n')).toStdString());

        QStringList gotSegments;
        // Every fold in the whole text is listed, including collapsed ones if the third argument
        // asks for that; only the fixture language's folds are kept below.
        for (const KELDocumentStructureSegmentRef& segment :
            s.structureSegmentsInText(text, Range(0, text.size()), false)) {
            // Folds of nested languages (the declaration blocks of a style sheet) are not this table's concern.
            if (segment->openItem()->typeName() != QString::fromUtf8(c.language))
                continue;
            const Range r = segment->knownContentsRange();
            gotSegments.append(QStringLiteral("%1+%2").arg(r.location).arg(r.length));
        }
        QStringList wantSegments;
        for (const ExpectedSegment& e : c.segments) {
            const QString after = QString::fromUtf8(e.after);
            // If "after" is missing, indexOf gives -1 and the start falls below after.size(). For
            // example, "<head>" at offset 10 gives a start of 16, and "</head>" found at 40 gives
            // "16+24".
            const qsizetype start = text.indexOf(after) + after.size();
            const qsizetype end = text.indexOf(QString::fromUtf8(e.before), start);
            // The first check catches a missing "after"; the second catches a missing "before",
            // whose indexOf of -1 is less than the start.
            ASSERT_TRUE(start >= after.size() && end >= start) << e.after;
            wantSegments.append(QStringLiteral("%1+%2").arg(start).arg(end - start));
        }
        // Compared as ordered lists, so folds must come back in the same order as the table.
        EXPECT_EQ(gotSegments, wantSegments);
    }
}

// Nested languages report into one outline under their own names; their braces
// and regions fold inside the page.
TEST(KELDocumentStructureOutline, NestedLanguagesShareTheOutline)
{
    const QString text = fixtureText(QStringLiteral("outline-mixed.html"));
    ASSERT_FALSE(text.isEmpty());
    // Coloured with the shipped HTML grammar, which hands the embedded style, script and PHP parts
    // to their own languages.
    Outline outline(QStringLiteral("HTML"), text, true);
    KELDocumentStructure& s = outline.structure;
    QStringList entries;
    // Entries keep the order of allItems, each prefixed with its language so that entries from
    // different languages can be told apart.
    for (const KELDocumentStructureItemRef& item : s.allItems())
        if (item->appearsInOutline())
            entries.append(item->typeName() + QLatin1Char(':') + item->name());
    EXPECT_EQ(entries,
        (QStringList { QStringLiteral("CSS:Styles"), QStringLiteral("CSS:h1 "), QStringLiteral("JavaScript:$go"),
            QStringLiteral("HTML:top"), QStringLiteral("PHP:page_title") }));

    QStringList folds;
    // Each fold is rendered with the text it covers, so the checks below can look for contents
    // without knowing offsets.
    for (const KELDocumentStructureSegmentRef& segment :
        s.structureSegmentsInText(text, Range(0, text.size()), false)) {
        const Range r = segment->knownContentsRange();
        folds.append(QStringLiteral("%1:%2").arg(segment->openItem()->typeName(), text.mid(r.location, r.length)));
    }
    // "<?php" is five characters long, so the PHP region's contents run from php + 5 up to the
    // first "?>".
    const qsizetype php = text.indexOf(QStringLiteral("<?php"));
    EXPECT_TRUE(folds.contains(QStringLiteral("JavaScript: return 1; "))) << folds.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(folds.contains(QStringLiteral("PHP: return 'x'; "))) << folds.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(folds.contains(QStringLiteral("PHP:")
        + text.mid(php + 5, text.indexOf(QStringLiteral("?>")) - php - 5)))
        << folds.join(QLatin1Char('|')).toStdString();
    // "<head>" is six characters long, so the page's head fold must cover exactly the text between
    // the tags.
    EXPECT_TRUE(folds.contains(QStringLiteral("HTML:")
        + text.mid(text.indexOf(QStringLiteral("<head>")) + 6,
            text.indexOf(QStringLiteral("</head>")) - text.indexOf(QStringLiteral("<head>")) - 6)));
}

// Renders every item, including those not in the outline, with the location range from
// locationRangeOfItemAtIndex. Two structures can thus be compared as a whole, folds' items
// included.
QStringList entriesOf(KELDocumentStructure& s)
{
    QStringList out;
    for (qsizetype i = 0; i < s.allItems().size(); ++i) {
        const KELDocumentStructureItemRef& item = s.allItems()[i];
        const Range r = s.locationRangeOfItemAtIndex(i);
        out.append(QStringLiteral("%1 %2 %3 %4+%5 %6")
                       .arg(item->typeName(), item->imageName(), item->name())
                       .arg(r.location)
                       .arg(r.length)
                       .arg(item->linkedPath()));
    }
    return out;
}

// A long page, typed rather than opened, so its passes read through the storage's
// typing gap and the outline's parsers get pieces of the text: the outline is the one
// the whole page gives, also after edits far into the page.
TEST(KELDocumentStructureOutline, PiecesOfALongTypedPageGiveTheWholePagesOutline)
{
    // The two fixtures are joined and repeated until the model holds at least 200,000 characters.
    const QString part = fixtureText(QStringLiteral("outline-mixed.html")) + fixtureText(QStringLiteral("outline.html"));
    ASSERT_FALSE(part.isEmpty());
    QString model;
    while (model.size() < 200 * 1000)
        model += part;
    SyntaxType* html = syntaxtest::shippedType(QStringLiteral("HTML"));
    kit::TextStorage storage;
    // Inserting the later half first and then the earlier half at offset 0 makes two inserts at
    // the front of the storage. This is the typed state the test is about, unlike the single load
    // an Outline performs.
    storage.replaceCharacters(Range(0, 0), model.mid(model.size() / 2));
    storage.replaceCharacters(Range(0, 0), model.left(model.size() / 2));
    KELDocumentStructure structure(&storage, [html] { return html; });
    syntaxtest::colorAll(html, &storage, &structure);
    // Counted after the first full colouring; the final check requires that no edit adds another
    // whole-text read.
    const quint64 reads = storage.wholeTextReads();
    {
        // Scoped so that this reference copy of the page is freed before the edits begin.
        Outline whole(QStringLiteral("HTML"), model, true);
        ASSERT_EQ(entriesOf(structure), entriesOf(whole.structure));
    }
    struct Edit
    {
        const char* after; // the edit goes right after the first of these past the middle
        const char* inserted;
    } const edits[] = {
        { "<a href=", "\"moved.html\" title=\"x\"><b>New</b></a><a href=" },
        { "<!--", " ! Added mark -->\n<!--" },
        { "<?php", "\n// ! Helper mark\nfunction added_fn() { return 1; }\n" },
        { "<body>", "<div id=\"added\"><p>text</p></div>" },
    };
    for (const Edit& e : edits) {
        // The first occurrence of the anchor past the middle, plus its length. If it were missing,
        // indexOf would give -1 and the position would fall far below the middle, which the
        // assertion catches.
        const qsizetype at = model.indexOf(QString::fromUtf8(e.after), model.size() / 2) + qstrlen(e.after);
        ASSERT_GT(at, model.size() / 2);
        const QString inserted = QString::fromUtf8(e.inserted);
        // The storage and the model get the same insertion so that the reference outline is built
        // from identical text.
        storage.replaceCharacters(Range(at, 0), inserted);
        model.insert(at, inserted);
        // Only an insertion happens here, so the change in length equals the inserted length. The
        // structure is invalidated first, and then only the inserted range is recoloured with the
        // structure as observer.
        structure.invalidateStructureForEditInRange(Range(at, inserted.size()), inserted.size());
        SyntaxInfo info(Range(at, inserted.size()));
        info.setObserver(&structure);
        html->colorHTMLView(&storage, info, false, nullptr);
        // A fresh outline of the edited model is the reference the incrementally updated structure
        // must match.
        Outline whole(QStringLiteral("HTML"), model, true);
        ASSERT_EQ(entriesOf(structure), entriesOf(whole.structure)) << e.inserted;
    }
    EXPECT_EQ(storage.wholeTextReads(), reads);
}

// Looks up the parser registered for the language; if none exists, the lookup is a test failure
// and the function returns null. The given range goes in both as the reported range and as the
// starting value of the out range, and the parser's out range is copied to actual when one is
// asked for.
KELDocumentStructureItemRef parse(const QString& language, const QString& structureName, const QString& text,
    qsizetype location, qsizetype length, Range* actual = nullptr)
{
    KELDocumentStructureParser* parser = KELDocumentStructureParser::parserForType(language);
    EXPECT_TRUE(parser) << language.toStdString();
    if (!parser)
        return nullptr;
    Range r(location, length);
    Range out = r;
    KELDocumentStructureItemRef item = parser->parseSyntaxStructure(structureName, text, r, &out);
    if (actual)
        *actual = out;
    return item;
}

TEST(KELDocumentStructureOutline, NamesLinksAndBookmarksAtTheirLimits)
{
    struct Case
    {
        const char* language;
        const char* structure;
        QString text;
        qsizetype location;
        qsizetype length; // -1: to the end of the text
        bool item; // any item at all
        bool inOutline;
        QString name;
        // The length the item claims from its location. It can reach past the reported range, as
        // with a link whose text follows its tag.
        qsizetype docStructureLength;
    } const cases[] = {
        // Bookmarks: blanks after "!" name nothing; long titles are cut to 100.
        { "JavaScript", "commentLine", QStringLiteral("//  !   \n"), 0, 8, false, false, {}, 0 },
        { "JavaScript", "commentLine", QStringLiteral("// !") + QString(120, u'x') + QStringLiteral("\n"), 0, 124,
            true, true, QString(100, u'x'), 124 },
        { "HTML", "comment", QStringLiteral("<!-- no bookmark -->"), 0, -1, false, false, {}, 0 },
        { "CSS", "commentBlock", QStringLiteral("/*\n! Colours\n*/ a"), 0, 16, true, true, QStringLiteral("Colours"),
            15 },
        { "PHP", "commentBlock", QStringLiteral("/* !unterminated"), 0, -1, true, true,
            QStringLiteral("unterminated"), 16 },
        // Links of HTML.
        { "HTML", "startTag", QStringLiteral("<a href=\"MAILTO:x@y\">x</a>"), 0, 21, true, false, QStringLiteral("a"),
            21 },
        { "HTML", "startTag", QStringLiteral("<a href=\"x.html\">") + QString(120, u'y'), 0, 17, true, true,
            QString(100, u'y'), 117 },
        { "HTML", "startTag", QStringLiteral("<a href=\"x.html\">short<b>"), 0, 17, true, true,
            QStringLiteral("x.html"), 17 },
        { "HTML", "startTag", QStringLiteral("<A HREF=\"x.html\">Hi</A>"), 0, 17, true, true, QStringLiteral("Hi"),
            19 },
        // A link's name is its words, without the breaks and indentation around them;
        // with none (a link round an image) it is the address.
        { "HTML", "startTag", QStringLiteral("<a href=\"print.html\">\n                            <img src=\"p.png\">"),
            0, 21, true, true, QStringLiteral("print.html"), 21 },
        { "HTML", "startTag",
            QStringLiteral("<a href=\"https://github.com/python/os.rst\"\n            rel=\"nofollow\">Show Source\n        </a>"),
            0, 70, true, true, QStringLiteral("Show Source"), 81 },
        { "HTML", "startTag", QStringLiteral("<a href=\"x.html\">\n   Index of modules\n</a>"), 0, 17, true, true,
            QStringLiteral("Index of modules"), 37 },
        { "HTML", "startTag", QStringLiteral("<a href=\"x.html\">   ab        <b>"), 0, 17, true, true,
            QStringLiteral("x.html"), 17 },
        { "HTML", "endTag", QStringLiteral("</div id=\"x\">"), 0, -1, true, false, QStringLiteral("div"), 13 },
        { "HTML", "startTag", QStringLiteral("div>"), 0, -1, false, false, {}, 0 },
        { "HTML", "doctype", QStringLiteral("<!DOCTYPE html>"), 0, -1, false, false, {}, 0 },
        // Functions and classes.
        { "PHP", "function", QStringLiteral("Function  \n draw_2()"), 0, 8, true, true, QStringLiteral("draw_2"),
            18 },
        { "PHP", "function", QStringLiteral("function 2x()"), 0, 8, false, false, {}, 0 },
        { "PHP", "function", QStringLiteral("function $x()"), 0, 8, false, false, {}, 0 },
        { "PHP", "function", QStringLiteral("function"), 0, 8, false, false, {}, 0 },
        { "PHP", "function", QStringLiteral("strlen($x)"), 0, 6, false, false, {}, 0 },
        { "JavaScript", "variable", QStringLiteral("function $el()"), 0, 8, true, true, QStringLiteral("$el"), 12 },
        { "JavaScript", "variable", QStringLiteral("Function x()"), 0, 8, false, false, {}, 0 },
        // Includes: a variable or an unclosed string gives an unnamed entry outside the outline.
        { "PHP", "function", QStringLiteral("include $file;"), 0, 7, true, false, {}, 8 },
        { "PHP", "function", QStringLiteral("include '") + QString(1200, u'a'), 0, 7, true, false, {}, 1007 },
        { "PHP", "function", QStringLiteral("include 'a\\'b.php';"), 0, 7, true, true, QStringLiteral("a'b.php"),
            18 },
        // Imports.
        { "CSS", "atRule", QStringLiteral("@importx;"), 0, 8, true, false, {}, 7 },
        { "CSS", "atRule", QStringLiteral("@import"), 0, 7, true, false, {}, 7 },
        { "CSS", "atRule", QStringLiteral("@import url(a.css);"), 0, 18, true, true, QStringLiteral("a.css"), 18 },
        { "CSS", "atRule", QStringLiteral("@import 12px;"), 0, 12, true, false, {}, 12 },
        { "CSS", "atRule", QStringLiteral("@media print"), 0, 12, false, false, {}, 0 },
        { "CSS Block", "declaration", QStringLiteral("color: red;"), 0, 11, false, false, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        // A length of -1 becomes the rest of the text from the location. For example, "<!-- no
        // bookmark -->" becomes 0+20.
        const qsizetype length = c.length < 0 ? c.text.size() - c.location : c.length;
        const KELDocumentStructureItemRef item = parse(QString::fromUtf8(c.language), QString::fromUtf8(c.structure),
            c.text, c.location, length);
        // Whether an item exists is checked first, because the other fields only apply to an item.
        ASSERT_EQ(bool(item), c.item);
        if (!item)
            continue;
        EXPECT_EQ(item->appearsInOutline(), c.inOutline);
        // Cases whose name is left as {} hold a null QString, so their name is not checked.
        if (!c.name.isNull()) {
            EXPECT_EQ(item->name().toStdString(), c.name.toStdString());
        }
        // For example, "// !" followed by 120 x's and a newline is reported as 124 characters. The
        // name is cut to 100 x's, while the length stays 124.
        EXPECT_EQ(item->docStructureLength(), c.docStructureLength);
    }
}

// A page names the same addresses again and again (a menu on every section): the
// items of one address share its characters instead of each keeping a copy.
TEST(KELDocumentStructureOutline, LinksToOneAddressShareItsCharacters)
{
    // The tags are 39, 18, 53 and 21 characters long. They therefore start at 0, 57 and 110, which
    // are the offsets parsed below, and the closing markup from 39 to 57 is skipped.
    const QString text = QStringLiteral("<a href=\"../library/os.html#os.getcwd\"><code>x</code></a>"
                                        "<link rel=\"next\" href=\"../library/os.html#os.getcwd\">"
                                        "<a href=\"other.html\">");
    const KELDocumentStructureItemRef first = parse(QStringLiteral("HTML"), QStringLiteral("startTag"), text, 0, 39);
    const KELDocumentStructureItemRef second = parse(QStringLiteral("HTML"), QStringLiteral("startTag"), text, 57, 53);
    const KELDocumentStructureItemRef other = parse(QStringLiteral("HTML"), QStringLiteral("startTag"), text, 110, 21);
    ASSERT_TRUE(first && second && other);
    EXPECT_EQ(first->linkedPath(), QStringLiteral("../library/os.html#os.getcwd"));
    EXPECT_EQ(second->linkedPath(), first->linkedPath());
    // The link tag is named as a style sheet even though its rel is "next", so the naming follows
    // the tag rather than that attribute.
    EXPECT_EQ(second->name(), QStringLiteral("Style: ../library/os.html#os.getcwd"));
    EXPECT_EQ(other->linkedPath(), QStringLiteral("other.html"));

    // Many links to one long address, each named by it: one copy of its characters,
    // not one per item (the heap grows by far less than the copies would take).
    const QString address = QStringLiteral("https://example.com/") + QString(600, QLatin1Char('x'));
    const QString tag = QStringLiteral("<a href=\"%1\">").arg(address);
    constexpr int Count = 2000;
    std::vector<KELDocumentStructureItemRef> links;
    links.reserve(Count);
    // (The heap's figure is the process's: work that earlier tests left to pool threads
    // ends first, and what such a thread frees meanwhile only lowers it.)
    QThreadPool::globalInstance()->waitForDone();
    // mallinfo2's uordblks is glibc's count of heap bytes in use by the process, so the difference
    // measures what the parses keep alive.
    const qint64 heapBefore = qint64(mallinfo2().uordblks);
    for (int i = 0; i < Count; ++i)
        links.push_back(parse(QStringLiteral("HTML"), QStringLiteral("startTag"), tag, 0, tag.size()));
    const qint64 grown = qint64(mallinfo2().uordblks) - heapBefore;
    ASSERT_TRUE(links.back());
    EXPECT_EQ(links.back()->name(), address);
    EXPECT_EQ(links.back()->linkedPath(), address);
    // The links vector keeps every item alive, so whatever memory their names and paths hold is
    // counted.
    EXPECT_LT(grown, qint64(Count) * address.size() / 2) << "one copy of the address";
}

// In this text, "<br/>" spans 0 to 5, "<br>" spans 5 to 9, "<div>" 9 to 14, "</div>" 14 to 20, "{"
// sits at 20 and "}" at 21.
TEST(KELDocumentStructureOutline, WhatOpensAndClosesFolds)
{
    const QString text = QStringLiteral("<br/><br><div></div>{}");
    struct Case
    {
        const char* language;
        const char* structure;
        Range range;
        qint32 segmentType;
        bool suggested;
    } const cases[] = {
        { "HTML", "startTag", Range(0, 5), 0, false },
        { "HTML", "startTag", Range(5, 4), KELDocumentStructureItem::OpensSegment, false },
        { "HTML", "startTag", Range(9, 5), KELDocumentStructureItem::OpensSegment, true },
        { "HTML", "endTag", Range(14, 6), KELDocumentStructureItem::ClosesSegment, true },
        { "JavaScript", "brace", Range(20, 1), KELDocumentStructureItem::OpensSegment, true },
        { "PHP", "brace", Range(21, 1), KELDocumentStructureItem::ClosesSegment, true },
        { "PHP", "typeStart", Range(0, 2), KELDocumentStructureItem::OpensSegment, true },
        { "CSS Block", "typeEnd", Range(0, 2), KELDocumentStructureItem::ClosesSegment, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.structure);
        const KELDocumentStructureItemRef item = parse(QString::fromUtf8(c.language), QString::fromUtf8(c.structure),
            text, c.range.location, c.range.length);
        ASSERT_TRUE(item);
        // None of these structure items shows in the outline; they only open or close folds.
        EXPECT_EQ(item->segmentType(), c.segmentType);
        EXPECT_FALSE(item->appearsInOutline());
        EXPECT_EQ(KELDocumentStructureParser::parserForType(QString::fromUtf8(c.language))
                      ->itemIsSuggestedCodeFold(*item),
            c.suggested);
    }
}

TEST(KELDocumentStructureOutline, PairingOfClosingAndOpenItems)
{
    // The offsets used are "{" at 0, "}" at 1, "<?php" from 2 to 7, "?>" from 7 to 9, "<div>" from
    // 9 to 14, "</div>" from 14 to 20 and "</p>" from 20 to 24.
    const QString text = QStringLiteral("{}<?php?><div></div></p>");
    auto item = [&](const char* language, const char* structure, qsizetype at, qsizetype length) {
        return parse(QString::fromUtf8(language), QString::fromUtf8(structure), text, at, length);
    };
    const auto jsOpen = item("JavaScript", "brace", 0, 1), jsClose = item("JavaScript", "brace", 1, 1);
    const auto phpOpen = item("PHP", "brace", 0, 1), phpClose = item("PHP", "brace", 1, 1);
    const auto phpStart = item("PHP", "typeStart", 2, 5), phpEnd = item("PHP", "typeEnd", 7, 2);
    const auto div = item("HTML", "startTag", 9, 5), endDiv = item("HTML", "endTag", 14, 6);
    const auto endP = item("HTML", "endTag", 20, 4);
    // Parsed over the same "?>" as the PHP end, but as the CSS Block language, so that both
    // parsers' answers to one closing item can be checked.
    const auto cssEnd = item("CSS Block", "typeEnd", 7, 2);
    const auto comment = parse(QStringLiteral("HTML"), QStringLiteral("comment"),
        QStringLiteral("<!-- !x -->"), 0, 11);
    struct Case
    {
        const char* language;
        KELDocumentStructureItemRef closing;
        KELDocumentStructureItemRef open;
        bool goOn;
        bool matched;
    } const cases[] = {
        { "JavaScript", jsClose, jsOpen, true, true },
        { "PHP", phpClose, phpOpen, true, true },
        { "PHP", phpClose, phpStart, false, false }, // a stray brace closes nothing
        { "PHP", phpEnd, phpOpen, true, false }, // the region's end closes all inside it
        { "HTML", endDiv, div, true, true },
        { "HTML", endP, div, true, false },
        { "HTML", endDiv, comment, false, false },
        { "CSS Block", cssEnd, phpOpen, true, false },
        { "CSS", cssEnd, phpOpen, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(c.closing && c.open);
        // Starts as the opposite of the expected flag, so a call that never writes it fails the
        // check below.
        bool matched = !c.matched;
        // The return value and the written flag are checked separately: a closing item can yield
        // one without the other, as the rows for the region end and the "</p>" show.
        EXPECT_EQ(KELDocumentStructureParser::parserForType(QString::fromUtf8(c.language))
                      ->itemClosesItem(*c.closing, *c.open, &matched),
            c.goOn);
        EXPECT_EQ(matched, c.matched);
    }
}

TEST(KELDocumentStructureOutline, SelectorSelectsItsTextWithoutTrailingBlanks)
{
    // The first 13 characters are "h1 , h2" (7 characters) followed by two spaces, a tab, a
    // newline and two more spaces.
    const QString text = QStringLiteral("h1 , h2  \t\n  {}");
    const KELDocumentStructureItemRef item = parse(QStringLiteral("CSS"), QStringLiteral("selector"), text, 0, 13);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->docStructureLength(), 13);
    // Trailing blanks are dropped from the selection, leaving the 7 characters "h1 , h2", while
    // the item still covers all 13.
    EXPECT_EQ(item->selectionLength(), 7);
    // Offsets 9 to 13 hold only a tab, a newline and two spaces, so trimming would leave nothing
    // without the kept first character.
    const KELDocumentStructureItemRef blank = parse(QStringLiteral("CSS"), QStringLiteral("selector"), text, 9, 4);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->selectionLength(), 1) << "the first character always stays";
}

TEST(KELDocumentStructureOutline, RegistryAndCommentSettings)
{
    struct Case
    {
        const char* type;
        bool comments;
        bool multiLine;
        const char* start;
        const char* end;
        const char* structure;
        qsizetype minimumFold;
    } const cases[] = {
        { "HTML", true, true, "<!--", "-->", "comment", 80 },
        { "PHP", true, false, "/*", "*/", "", 1 },
        { "JavaScript", true, false, "/*", "*/", "", 1 },
        { "CSS", true, true, "/*", "*/", "commentBlock", 1 },
        { "CSS Block", false, false, "/*", "*/", "", 1 },
    };
    // Each parser reports the same type name it was looked up by. All of them use "//" as the line
    // comment, and only HTML asks for folds of at least 80 characters.
    for (const Case& c : cases) {
        KELDocumentStructureParser* p = KELDocumentStructureParser::parserForType(QString::fromUtf8(c.type));
        ASSERT_TRUE(p) << c.type;
        EXPECT_EQ(p->typeName(), QString::fromUtf8(c.type));
        EXPECT_EQ(p->supportsComments(), c.comments) << c.type;
        EXPECT_EQ(p->usesMultiLineComments(), c.multiLine) << c.type;
        EXPECT_EQ(p->lineCommentString(), QStringLiteral("//"));
        EXPECT_EQ(p->multiLineCommentStartString(), QString::fromUtf8(c.start));
        EXPECT_EQ(p->multiLineCommentEndString(), QString::fromUtf8(c.end));
        EXPECT_EQ(p->commentStructureName(), QString::fromUtf8(c.structure));
        EXPECT_EQ(p->minimumFoldLength(), c.minimumFold);
    }
    // Types with no registered parser give null, and callers such as parse() must check for that.
    EXPECT_EQ(KELDocumentStructureParser::parserForType(QStringLiteral("SHTML")), nullptr);
    EXPECT_EQ(KELDocumentStructureParser::parserForType(QStringLiteral("Plain Text")), nullptr);
}

} // namespace
