// Code inside code: PHP and server-side includes anywhere in a page (attribute names
// and values, style sheets, scripts, strings), and quoted ">" and "<" in attribute
// values. Around an island the page's languages read on as they would around a
// neutral stand-in of the same length (letters, which every one of those places
// takes as a word), so the colours and the outline outside the island are those of
// the page with the stand-in; and an edit anywhere leaves what colouring afresh leaves.

#include "ColoringTestSupport.h"

#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"
#include "support/PreferenceController2.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/KELDocumentStructureItem.h"
#include "syntax/SyntaxInfo.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

using namespace syntaxtest;
using kit::Range;

namespace {

// Each test colours pages with the shipped PHP type, whose colouring covers the HTML, CSS and
// JavaScript around the islands in these cases.
class CodeInsideCodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Defaults and the colour cache are reset, so rule colours come from the shipped settings
        // and not from an earlier test.
        kit::UserDefaults::standard().resetForTesting();
        PreferenceController2::resetColorCacheForTesting();
        php = shippedType(QStringLiteral("PHP"));
        // A fatal assertion in SetUp skips the test body when the PHP type cannot be found.
        ASSERT_TRUE(php);
    }
    SyntaxType* php = nullptr;
};

// The places an island may stand ("@"), each in a page that goes on after it.
struct Place
{
    // Printed in failure messages to name the place.
    const char* name;
    // Every "@" becomes an island; the two-island places hold two.
    const char* page;
    bool takesInclude; // an include directive may stand there (not inside an HTML comment)
};

// Each page goes on after the island with more of the same language and a later tag, rule or
// function. Any state the island wrongly leaves open would then show in the colours or the outline
// further on.
const Place places[] = {
    { "quoted value", "<a title=\"a@b\" href=\"x.html\">link</a>\n<p class=\"after\">text</p>\n", true },
    { "quoted value holding >", "<a title=\"a>b@\" href=\"x.html\">link</a>\n<p id=\"next\">text</p>\n", true },
    { "quoted value holding <", "<a title='<b>@' href=\"x.html\">link</a>\n<p id=\"next\">text</p>\n", true },
    { "attribute name", "<div @ id=\"search\" data-label=\"go\">x</div>\n<p id=\"next\">t</p>\n", true },
    { "unquoted value", "<a href=@ class=\"ext\">Dynamic link</a>\n<p id=\"next\">t</p>\n", true },
    { "text", "<p>Text @ more</p>\n<h2 id=\"next\">t</h2>\n", true },
    { "HTML comment", "<!-- a @ b -->\n<p id=\"next\">after</p>\n", false },
    { "CSS value", "<style>\n.a { color: @; margin: 0; }\n.after { top: 0; }\n</style>\n<p id=\"next\">t</p>\n", true },
    { "CSS value, second", "<style>\n.a { border: 1px solid @; margin: 0 }\n.after { top: 0; }\n</style>\n", true },
    { "CSS property name", "<style>\n.a { margin-@: 5px; padding: 0; }\n#dark-mode { top: 0; }\n</style>\n", true },
    { "CSS string", "<style>\n.a { font-family: \"A @ B\"; margin: 0; }\n.after { top: 0; }\n</style>\n", true },
    { "CSS string holding */", "<style>\n.a { content: \"*/\"; color: @; }\n.after { top: 0; }\n</style>\n", true },
    { "CSS selector", "<style>\n.a@ { color: red; }\n.after { top: 0; }\n</style>\n", true },
    { "CSS comment", "<style>\n/* a @ b */\n.after { top: 0; }\n</style>\n", true },
    { "CSS url", "<style>\n.a { background: url(/img/@.png); margin: 0; }\n.after { top: 0; }\n</style>\n", true },
    { "JS string", "<script>\nvar u = \"@\"; var n = 1;\nfunction after() { return 2; }\n</script>\n", true },
    { "JS single-quoted string", "<script>\nvar s = 'x@'; var n = 1;\nfunction after() { return 2; }\n</script>\n",
        true },
    { "JS template literal", "<script>\nvar t = `a@b`; var n = 1;\nfunction after() { return 2; }\n</script>\n", true },
    { "JS code", "<script>\nvar n = @; var m = 2;\nfunction after() { return 2; }\n</script>\n", true },
    { "JS comment", "<script>\n/* @ */ var n = 1;\nfunction after() { return 2; }\n</script>\n", true },
    { "JS string holding -->", "<script>\nvar s = \"-->\"; var u = \"@\"; var n = 1;\n</script>\n<p id=\"next\">t</p>\n",
        true },
    { "JS string holding ?>", "<script>\nvar s = \"?>\"; var u = \"@\"; var n = 1;\n</script>\n<p id=\"next\">t</p>\n",
        true },
    { "two islands in a string", "<script>\nvar u = \"@/@\"; var n = 1;\n</script>\n", true },
    { "two islands in a declaration", "<style>\n.a { margin: @ @; padding: 0; }\n.after { top: 0; }\n</style>\n", true },
};

// Three PHP forms follow: a full tag, the short echo, and one whose ternary and quoted strings
// hold "?" and ":". The last is a server-side include written like an HTML comment.
const char* const islands[] = {
    "<?php echo $c; ?>",
    "<?= $u ?>",
    "<?php echo is_rtl() ? 'right' : 'left'; ?>",
    "<!--#echo var=\"DATE_LOCAL\" -->",
};

// The page's text with islands written in, and each island's range in that text.
struct Page
{
    QString text;
    QList<Range> islands;
};

// Replaces each "@" with island and records its range in the output text, so later ranges already
// count the length of earlier islands. For "@/@" and the 9-character "<?= $u ?>", the ranges are
// (0,9) and (10,9).
Page pageWith(const QString& page, const QString& island)
{
    Page out;
    for (qsizetype k = 0; k < page.size(); ++k) {
        if (page.at(k) == u'@') {
            // The location is the output length before the island is appended, its position in the
            // new text rather than in page.
            out.islands.append(Range(out.text.size(), island.size()));
            out.text += island;
        } else {
            out.text += page.at(k);
        }
    }
    return out;
}

// Overwrites each island with as many "x" characters as it is long. Every offset outside the
// islands then matches page.text, so colours can be compared index by index.
QString standIn(const Page& page)
{
    QString text = page.text;
    for (const Range& r : page.islands)
        text.replace(r.location, r.length, QString(r.length, u'x'));
    return text;
}

bool inIslands(const QList<Range>& islands, qsizetype at)
{
    // The range is half-open: at equal to r.end() is already outside.
    return std::any_of(islands.begin(), islands.end(), [at](const Range& r) { return at >= r.location && at < r.end(); });
}

// Each character's colour name, and each outline-visible item with its text range and name.
struct Outcome
{
    QStringList colors;
    QList<std::pair<Range, QString>> items;
};

// Colours the text from scratch with a document structure attached, which builds the outline. The
// structure's type callback answers with PHP's root type.
Outcome color(SyntaxType* type, const QString& text)
{
    kit::TextStorage storage(text);
    KELDocumentStructure structure(&storage, [type] { return type->rootType(); });
    colorAll(type, &storage, &structure);
    Outcome out;
    for (qsizetype k = 0; k < storage.length(); ++k)
        out.colors.append(colorAt(&storage, k).name(QColor::HexArgb));
    for (qsizetype k = 0; k < structure.allItems().size(); ++k)
        if (structure.allItems().item(k)->appearsInOutline())
            out.items.append({ structure.textRangeOfItemAtIndex(k), structure.allItems().item(k)->name() });
    return out;
}

// "" when the two pages colour and outline alike outside the islands; else the first difference.
std::string compareOutside(const Page& page, const Outcome& got, const Outcome& want)
{
    // Island characters are skipped. value(k) gives an empty string past the end of a list, so a
    // shorter colour list shows up as a difference instead of reading out of bounds. The report
    // quotes 12 characters from the difference on.
    for (qsizetype k = 0; k < page.text.size(); ++k)
        if (!inIslands(page.islands, k) && got.colors.value(k) != want.colors.value(k))
            return QStringLiteral("colour at %1 (\"%2\"): %3, with a stand-in %4")
                .arg(k)
                .arg(page.text.mid(k, 12))
                .arg(got.colors.value(k), want.colors.value(k))
                .toStdString();
    auto kept = [&](const QList<std::pair<Range, QString>>& items) {
        QStringList out;
        for (const auto& [range, name] : items) {
            // An item that holds or touches the island keeps its place; its extent and
            // name may take in the island's text (a link named by its text).
            bool inside = false, touches = false;
            for (const Range& r : page.islands) {
                inside = inside || (range.location >= r.location && range.end() <= r.end());
                // Touching includes meeting at an edge: an item at (5,5) ends at 10 and touches an
                // island starting at 10.
                touches = touches || (range.location <= r.end() && range.end() >= r.location);
            }
            if (!inside)
                out.append(touches ? QString::number(range.location)
                                   : QStringLiteral("%1+%2 %3").arg(range.location).arg(range.length).arg(name));
        }
        return out;
    };
    const QStringList a = kept(got.items);
    const QStringList b = kept(want.items);
    // The lists are compared whole and in order, so an item that is missing, extra or moved is
    // reported.
    if (a != b)
        return QStringLiteral("outline:\n%1\nwith a stand-in:\n%2").arg(a.join(u'\n'), b.join(u'\n')).toStdString();
    return std::string();
}

} // namespace

// The page with islands colours and outlines, outside them, as the page with stand-ins.
TEST_F(CodeInsideCodeTest, AroundAnIslandThePageReadsAsAroundAStandIn)
{
    // Failures are collected over every place and island pair and checked once at the end, so one
    // run lists every failing pair.
    QStringList failed;
    for (const Place& place : places) {
        for (const char* island : islands) {
            const QString islandText = QString::fromUtf8(island);
            // Places marked as not taking an include skip the "<!--#" island; the PHP islands are
            // still tried there.
            if (!place.takesInclude && islandText.startsWith(QLatin1String("<!--#")))
                continue;
            const Page page = pageWith(QString::fromUtf8(place.page), islandText);
            const std::string difference = compareOutside(page, color(php, page.text), color(php, standIn(page)));
            if (!difference.empty())
                failed.append(QStringLiteral("%1 / %2: %3").arg(QString::fromUtf8(place.name), islandText,
                    QString::fromStdString(difference)));
        }
    }
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " failed:\n" << failed.join(u'\n').toStdString();
}

// The project's own templates: each island in turn against a stand-in.
TEST_F(CodeInsideCodeTest, EachIslandOfTheTemplatesReadsAsAStandIn)
{
    // The non-greedy match ends each island at the first "?>" or "-->" after it, and
    // DotMatchesEverythingOption lets an island span lines.
    const QRegularExpression island(QStringLiteral("<\\?(?:php|=).*?\\?>|<!--#.*?-->"),
        QRegularExpression::DotMatchesEverythingOption);
    QStringList failed;
    int count = 0;
    for (const char* name : { "theme-header.php", "outline.php", "code.php" }) {
        const QString text = fixture(QString::fromUtf8(name));
        ASSERT_FALSE(text.isEmpty()) << name;
        // The real page is coloured once. Each comparison replaces only one island, so the
        // fixture's other islands stay real code on both sides.
        const Outcome whole = color(php, text);
        for (auto it = island.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            Page page { text, { Range(m.capturedStart(), m.capturedLength()) } };
            ++count;
            const std::string difference = compareOutside(page, whole, color(php, standIn(page)));
            if (!difference.empty())
                failed.append(QStringLiteral("%1 at %2: %3").arg(QString::fromUtf8(name)).arg(m.capturedStart())
                        .arg(QString::fromStdString(difference)));
        }
    }
    // Requires more than ten islands, so fixtures or a pattern that matched almost nothing could
    // not pass without testing anything.
    EXPECT_GT(count, 10);
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << count << " failed:\n" << failed.join(u'\n').toStdString();
}

// What each character is, stated: a quoted ">" or "<" stays in its value, and after
// PHP a script's string and a style sheet's block go on.
TEST_F(CodeInsideCodeTest, WhatTheGrammarsSayEachPartIs)
{
    // Each case names a needle, an offset into it, and the shipped type and rule whose colour must
    // be found at that character.
    const struct {
        const char* page;
        const char* needle; // its last occurrence
        // Counted from the needle's start: "x.html" with 2 checks the "h", and "\">link" with 1
        // checks the ">" that closes the tag.
        int offset;
        const char* type;
        const char* rule;
    } cases[] = {
        { "<a title=\"a>b\" href=\"x.html\">link</a>", "href", 0, "HTML", "Attribute" },
        { "<a title=\"a>b\" href=\"x.html\">link</a>", "x.html", 2, "HTML", "Attribute Value" },
        { "<a title=\"a>b\" href=\"x.html\">link</a>", "\">link", 1, "HTML", "Tag" },
        { "<a title=\"a>b\" href=\"x.html\">link</a>", "b\" href", 0, "HTML", "Attribute Value" },
        { "<a title='a<b' href=\"x.html\">link</a>", "href", 0, "HTML", "Attribute" },
        { "<a title=\"<!--\" href=\"x.html\">link</a>", "href", 0, "HTML", "Attribute" },
        { "<a href=\"<?php echo $url; ?>\" class=\"ext\">Dynamic link</a>", "class", 0, "HTML", "Attribute" },
        { "<script>var u = \"<?php echo $u; ?>\"; var n = 1;</script>", "\"; var", 0, "JavaScript", "String" },
        { "<script>var u = \"<?php echo $u; ?>\"; var n = 1;</script>", "var n", 0, "JavaScript", "Keyword" },
        { "<script>var u = \"<?php echo $u; ?>\"; var n = 1;</script>", "1;", 0, "JavaScript", "Number" },
        { "<script>var t = `a<?= $u ?>b`; var n = 1;</script>", "b`", 0, "JavaScript", "String" },
        { "<script>var t = `a<?= $u ?>b`; var n = 1;</script>", "var n", 0, "JavaScript", "Keyword" },
        { "<style>.a { color: <?php echo $c; ?>; margin: 0; }\n.after { top: 0; }</style>", "margin", 0, "CSS Block",
            "Property" },
        { "<style>.a { color: <?php echo $c; ?>; margin: 0; }\n.after { top: 0; }</style>", ".after", 1, "CSS", "Selector" },
        { "<style>.a { margin-<?php echo is_rtl() ? 'right' : 'left'; ?>: 5px; }</style>", "5px", 0, "CSS Block", "Number" },
        { "<style>.a { margin-<?php echo is_rtl() ? 'right' : 'left'; ?>: 5px; }</style>", "margin-", 0, "CSS Block",
            "Property" },
    };
    for (const auto& c : cases) {
        const QString page = QString::fromUtf8(c.page);
        SCOPED_TRACE(c.page);
        kit::TextStorage storage(page);
        colorAll(php, &storage);
        // The last occurrence is taken, so a needle that could also match before the island picks
        // the one after it.
        const qsizetype at = page.lastIndexOf(QString::fromUtf8(c.needle));
        ASSERT_GE(at, 0) << c.needle;
        // The colour comes from the named rule of the named shipped type. An invalid colour means
        // the rule was not found, and the comparison below would be meaningless.
        const QColor expected = ruleColor(shippedType(QString::fromUtf8(c.type)), QString::fromUtf8(c.rule));
        ASSERT_TRUE(expected.isValid()) << c.rule;
        EXPECT_EQ(colorAt(&storage, at + c.offset).name(QColor::HexArgb), expected.name(QColor::HexArgb))
            << "\"" << c.needle << "\"+" << c.offset << " expected " << c.type << " " << c.rule;
    }
    // The navigator lists the rule after the block, not the block's rest as a selector.
    const QString page = QStringLiteral("<style>\n.a { color: <?php echo $c; ?>;\n margin: 0; }\n.after { top: 0; }\n</style>\n");
    // The page is coloured with the outline attached to collect the navigator's item names.
    const Outcome outcome = color(php, page);
    QStringList names;
    for (const auto& item : outcome.items)
        names.append(item.second.trimmed());
    // ".after" must be listed, and no item may contain "margin". The declaration after the island
    // must stay part of the block rather than start a selector.
    EXPECT_TRUE(names.contains(QStringLiteral(".after"))) << names.join(u'\n').toStdString();
    for (const QString& name : names)
        EXPECT_FALSE(name.contains(QLatin1String("margin"))) << name.toStdString();
}

// An edit anywhere in a page with islands (before one, inside, after) leaves what
// colouring the new text afresh leaves.
TEST_F(CodeInsideCodeTest, EditsAroundIslandsEqualColouringAfresh)
{
    // The fixed seed makes every inserted string and position the same on each run, so a failure
    // can be reproduced.
    QRandomGenerator random(122);
    // Each string can open or close a quote, comment, block, tag or PHP section in one of the
    // languages.
    const QStringList typed { QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("`"), QStringLiteral(";"),
        QStringLiteral("{"), QStringLiteral("}"), QStringLiteral("x"), QStringLiteral(">"), QStringLiteral("<"),
        QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("?>"), QStringLiteral(" ") };
    QStringList failed;
    for (const Place& place : places) {
        // Sixteen rounds per place cycle the four islands four times each. Even rounds, which edit
        // next to an island, therefore use only the first and third islands.
        for (int round = 0; round < 16; ++round) {
            const QString islandText = QString::fromUtf8(islands[round % std::size(islands)]);
            // At the HTML comment place the include rounds are skipped, leaving twelve.
            if (!place.takesInclude && islandText.startsWith(QLatin1String("<!--#")))
                continue;
            const Page page = pageWith(QString::fromUtf8(place.page), islandText);
            // A plain string that receives the same edit, as the expected text for the fresh pass.
            QString model = page.text;
            kit::TextStorage storage(model);
            colorAll(php, &storage);
            // Half the edits go right before an island, where its language's state changes.
            const qsizetype at = round % 2 == 0 && !page.islands.isEmpty()
                ? page.islands.first().location - qsizetype(random.bounded(3))
                : qsizetype(random.bounded(int(model.size())));
            const QString inserted = typed.at(random.bounded(int(typed.size())));
            storage.replaceCharacters(Range(at, 0), inserted);
            model.insert(at, inserted);
            // The range covers the inserted text, and colorHTMLView recolours the storage from
            // that edit, as typing would.
            SyntaxInfo info(Range(at, inserted.size()));
            php->colorHTMLView(&storage, info, false, nullptr);
            // A new storage holding the edited text is coloured from scratch, and its snapshot
            // must match the incrementally coloured one.
            kit::TextStorage fresh(model);
            colorAll(php, &fresh);
            const std::string difference = firstDifference(snapshot(&storage), snapshot(&fresh));
            if (!difference.empty())
                failed.append(QStringLiteral("%1, \"%2\" at %3: %4")
                        .arg(QString::fromUtf8(place.name), inserted)
                        .arg(at)
                        .arg(QString::fromStdString(difference)));
        }
    }
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " failed:\n" << failed.join(u'\n').toStdString();
}
