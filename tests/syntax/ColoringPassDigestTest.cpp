// What one whole colouring pass leaves behind, held to the result the engine gave
// when this test was written: every run of colour and of parse state, and every
// outline item with its place, extent, name, link, icon and fold marks. The pages
// are the fixtures, slices of a large real documentation page (style sheet,
// scripts and body), and pages put together at random from pieces of HTML, CSS,
// JavaScript and PHP cut at random places, so tags, comments, strings and
// languages open and end anywhere. A faster engine must give the same digests.
//
// docs-page-slices.html is cut from Python 3.11's library reference (os.html, with
// its theme's style sheet and scripts inlined, as Debian's python3-doc ships it):
// Copyright 2001-2023 Python Software Foundation, Python Software Foundation License
// Version 2 (what the documentation ships of its theme keeps its own licence). It is
// kept byte for byte as cut, since the digests are of its exact text.

#include "ColoringTestSupport.h"

#include "kit/UserDefaults.h"
#include "support/PreferenceController2.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/KELDocumentStructureItem.h"

#include <gtest/gtest.h>

#include <random>

using namespace syntaxtest;

namespace {

struct PassDigest
{
    quint64 hash = 14695981039346656037ull;
    qsizetype runs = 0;
    qsizetype items = 0;

    void mix(const QString& line)
    {
        for (const QChar c : line)
            hash = (hash ^ c.unicode()) * 1099511628211ull;
        hash = (hash ^ '\n') * 1099511628211ull;
    }
};

// Colours the text from scratch as a document window does, its outline listening.
// `typed`: the storage keeps its typing gap in the middle while it is coloured.
PassDigest colourAndDigest(const QString& language, const QString& text, bool typed)
{
    kit::TextStorage storage;
    fillStorage(&storage, text, typed);
    SyntaxType* type = shippedType(language);
    KELDocumentStructure outline(&storage, [type] { return type; });
    colorAll(type, &storage, &outline);

    PassDigest digest;
    const QStringList runs = snapshot(&storage);
    for (const QString& run : runs)
        digest.mix(run);
    digest.runs = runs.size();
    const KELDocumentStructureItemList& items = outline.allItems();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const KELDocumentStructureItemRef item = items.at(i);
        digest.mix(QStringLiteral("%1+%2/%3 %4 %5 [%6] <%7> %8 %9")
                       .arg(items.locationAt(i))
                       .arg(item->length())
                       .arg(item->docStructureLength())
                       .arg(item->typeName(), item->imageName(), item->name(), item->linkedPath())
                       .arg(item->segmentType())
                       .arg(item->appearsInOutline() ? 1 : 0));
    }
    digest.items = items.size();
    return digest;
}

// Pieces of the languages a page holds; a random page strings some together and
// cuts some short, anywhere in them.
const char* const Pieces[] = {
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>A &amp; B</title></head>\n",
    "<div id=\"main\" class=\"box wide\" data-x='1'>\n  <p>Text with <a href=\"page.html#top\">a link</a> and "
    "<em>stress</em>.</p>\n</div>\n",
    "<!-- a comment <b>not a tag</b> -- still -->\n",
    "<img src=\"images/pic.png\" alt='A picture'/>\n<br>\n<input type=checkbox checked>\n",
    "<style>\n  #main > p { color: #336699; margin: 0 auto; font-size: 1.2em !important; }\n"
    "  @media screen and (max-width: 600px) { .box { width: calc(100% - 20px); } }\n"
    "  /* a note */ a:hover::after { content: \"\\201C\"; background: url(bg.png) no-repeat; }\n</style>\n",
    "<script>\n  // behaviour\n  var count = 10 / 2 / 5;\n  var pattern = /ab+c\\/d/gi;\n"
    "  function half(x) { return x / 2; }\n  if (count > 1) { document.title = 'Count: ' + count + \"!\"; }\n"
    "  /* block\n     comment */ const s = `tmpl ${count}`;\n</script>\n",
    "<?php\n  $items = array(1, 2, 3);\n  foreach ($items as $item) {\n    /* each */ echo \"<li>$item</li>\";\n"
    "  }\n  // done ?> still php\n  $h = <<<EOT\nheredoc $items\nEOT;\n?>\n",
    "<p class=\"<?php echo $cls; ?>\">inline <?= $name ?> text</p>\n",
    "<table><tr><td>1</td><td colspan=\"2\">two</td></tr></table>\n",
    "<ul>\n  <li>One</li>\n  <li>Two <strong>and</strong> three</li>\n</ul>\n",
    "<script type=\"text/javascript\">\n  $(document).ready(function() { $('a').on('click', e => e.preventDefault()); });\n"
    "</script>\n",
    "<style type=\"text/css\">\n  .a{color:red}.b{color:blue}\n  @import url(\"x.css\");\n</style>\n",
    "<pre>&lt;code&gt; x < y && y > z </pre>\n",
    "<svg width=\"10\"><circle cx=\"5\" cy=\"5\" r=\"4\"/></svg>\n",
    "text outside tags < not a tag > & loose ampersand\n",
    "<a href='javascript:void(0)' onclick=\"go('x'); return false;\">go</a>\n",
    "</div></body>\n</html>\n",
};

QString randomPage(quint32 seed)
{
    std::mt19937 random(seed);
    const quint32 pieceCount = quint32(std::size(Pieces));
    QString page;
    const int parts = 6 + int(random() % 20);
    for (int p = 0; p < parts; ++p) {
        const QString piece = QString::fromUtf8(Pieces[random() % pieceCount]);
        // A third of the pieces are cut short, so what they open stays open.
        const bool cut = random() % 3 == 0;
        page += cut ? piece.left(qsizetype(random() % quint32(piece.size()))) : piece;
    }
    return page;
}

struct DigestCase
{
    const char* name; // a fixture of tests/fixtures/syntax, or "random-<seed>"
    const char* language;
    quint64 hash;
    qsizetype runs;
    qsizetype items;
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

class ColoringPassDigestTest : public ::testing::TestWithParam<DigestCase>
{
protected:
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        PreferenceController2::resetColorCacheForTesting();
    }
};

QString pageOf(const DigestCase& c)
{
    const QString name = QString::fromUtf8(c.name);
    if (name.startsWith(QLatin1String("random-")))
        return randomPage(name.mid(7).toUInt());
    return fixture(name);
}

TEST_P(ColoringPassDigestTest, WholePassGivesTheSameRunsAndOutline)
{
    const DigestCase& c = GetParam();
    const QString text = pageOf(c);
    ASSERT_FALSE(text.isEmpty()) << c.name;
    // The table of structures by first character at its full size, at none, and
    // cut short below and amid the letters and signs the grammars start with. The
    // memo of structures' colourings by text at its full size, off, and at one and
    // three slots, so texts take each other's places all the time.
    for (const int tableSize : { -1, 0, 47, 98 }) {
        SyntaxType::setStartTableSizeForTesting(tableSize);
        for (const int memoSize : { -1, 0, 1, 3 }) {
            SyntaxType::setGrammarMemoSizeForTesting(memoSize);
            for (const bool typed : { false, true }) {
                SCOPED_TRACE(QStringLiteral("%1, table size %2, memo size %3")
                                 .arg(typed ? "typed" : "opened")
                                 .arg(tableSize)
                                 .arg(memoSize)
                                 .toStdString());
                const PassDigest got = colourAndDigest(QString::fromUtf8(c.language), text, typed);
                EXPECT_EQ(got.runs, c.runs);
                EXPECT_EQ(got.items, c.items);
                EXPECT_EQ(got.hash, c.hash) << "{ \"" << c.name << "\", \"" << c.language << "\", 0x" << std::hex
                                            << got.hash << "ull, " << std::dec << got.runs << ", " << got.items
                                            << " },";
            }
        }
    }
    SyntaxType::setStartTableSizeForTesting(-1);
    SyntaxType::setGrammarMemoSizeForTesting(-1);
}

// A page coloured over what another page's colouring left in the storage (its
// text replaced in pieces, so parse state of the other languages stays around)
// ends with exactly the runs of colouring it from scratch.
TEST(ColoringOverOldState, GivesTheRunsOfAFreshPass)
{
    kit::UserDefaults::standard().resetForTesting();
    PreferenceController2::resetColorCacheForTesting();
    SyntaxType* html = shippedType(QStringLiteral("HTML"));
    for (quint32 seed = 1; seed <= 20; ++seed) {
        const QString before = randomPage(seed + 100);
        const QString after = randomPage(seed);
        kit::TextStorage fresh(after);
        colorAll(html, &fresh);
        kit::TextStorage reused(before);
        colorAll(html, &reused);
        // Replaced a third at a time, from the end, so old runs are kept around each edit.
        const qsizetype third = before.size() / 3;
        reused.replaceCharacters(kit::Range(2 * third, before.size() - 2 * third), after.mid(2 * (after.size() / 3)));
        reused.replaceCharacters(kit::Range(third, third), after.mid(after.size() / 3, after.size() / 3));
        reused.replaceCharacters(kit::Range(0, third), after.left(after.size() / 3));
        ASSERT_EQ(reused.string(), after);
        colorAll(html, &reused);
        EXPECT_EQ(firstDifference(snapshot(&reused), snapshot(&fresh)), "") << "seed " << seed;
    }
}

const DigestCase Cases[] = {
    { "page.html", "HTML", 0xa80453b8c3265de5ull, 323, 51 },
    { "outline.html", "HTML", 0x9b393d946eb090f7ull, 149, 30 },
    { "outline-mixed.html", "HTML", 0x2825600756b80d2full, 81, 22 },
    { "oniguruma-home.html", "HTML", 0x8f54a7d05d3a0d7dull, 308, 94 },
    { "python-os.html", "HTML", 0xec4157a6d5a6a8f6ull, 5217, 1136 },
    { "docs-page-slices.html", "HTML", 0x6d06c8ebfefebe28ull, 6383, 944 },
    { "theme-header.php", "PHP", 0x859119af150d81ull, 532, 73 },
    { "code.php", "PHP", 0x62d073d96d32abadull, 110, 16 },
    { "outline.php", "PHP", 0xc1f44d05f4b669f6ull, 72, 19 },
    { "style.css", "CSS", 0x6a16f5bb3807a63eull, 212, 34 },
    { "outline.css", "CSS", 0x12ba4bad93ab4edull, 38, 12 },
    { "script.js", "JavaScript", 0x3edeed684db88bbaull, 114, 9 },
    { "outline.js", "JavaScript", 0xae1aee8c22591f3eull, 50, 12 },
    { "random-1", "HTML", 0xebfd496aa0f3f48dull, 219, 20 },
    { "random-2", "HTML", 0x4197d9dcb392ef6cull, 333, 57 },
    { "random-3", "HTML", 0x521167441a47c410ull, 301, 35 },
    { "random-4", "HTML", 0x7787a3978de23c75ull, 332, 76 },
    { "random-5", "HTML", 0xb953772ab6e3b378ull, 356, 59 },
    { "random-6", "HTML", 0x7c20dbaa56060da3ull, 209, 21 },
    { "random-7", "HTML", 0x90b03e21060e7d02ull, 504, 73 },
    { "random-8", "HTML", 0xd0ba72f45f08513eull, 289, 52 },
    { "random-9", "HTML", 0x34845363191307c0ull, 117, 19 },
    { "random-10", "HTML", 0xbc15029cf4be1fb0ull, 210, 34 },
    { "random-11", "HTML", 0xebef5f65a86b6457ull, 92, 22 },
    { "random-12", "HTML", 0xa15e4048bf6a1986ull, 177, 27 },
    { "random-13", "HTML", 0xd794f73117f22284ull, 68, 15 },
    { "random-14", "HTML", 0xe3d5c25023a1ca91ull, 468, 51 },
    { "random-15", "HTML", 0x4dc0a4bc09ed19ebull, 432, 82 },
    { "random-16", "HTML", 0xe5db881c2e7f8be7ull, 257, 36 },
    { "random-17", "HTML", 0xf3bc8636a72b4f8aull, 344, 55 },
    { "random-18", "HTML", 0xf4eb6c184854b9d3ull, 220, 37 },
    { "random-19", "HTML", 0x28234c33d617c3a1ull, 194, 32 },
    { "random-20", "HTML", 0x950cbd5c1a04accbull, 333, 54 },
};

INSTANTIATE_TEST_SUITE_P(Pages, ColoringPassDigestTest, ::testing::ValuesIn(Cases),
    [](const ::testing::TestParamInfo<DigestCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

} // namespace
