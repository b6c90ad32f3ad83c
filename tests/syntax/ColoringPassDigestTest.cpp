// What one whole colouring pass leaves behind with its speed-ups on (the table of
// structures by first characters, the memo of structures' colourings, the colour
// pieces written in one write, a typing gap in the text), held character by character
// to a pass with them all off: every character's colour and parse state, and every
// outline item with its place, extent, name, link, icon and fold marks. A difference
// is reported at its first character, with the colours each pass gave it. The pages
// are the fixtures, slices of a large real documentation page (style sheet, scripts
// and body), and pages put together at random from pieces of HTML, CSS, JavaScript
// and PHP cut at random places, so tags, comments, strings and languages open and end
// anywhere.
//
// docs-page-slices.html is cut from Python 3.11's library reference (os.html, with
// its theme's style sheet and scripts inlined, as Debian's python3-doc ships it):
// Copyright 2001-2023 Python Software Foundation, Python Software Foundation License
// Version 2 (what the documentation ships of its theme keeps its own licence).

#include "ColoringTestSupport.h"

#include "kit/UserDefaults.h"
#include "support/PreferenceController2.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/KELDocumentStructureItem.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

using namespace syntaxtest;

namespace {

// What a pass leaves: each attribute of colour and parse state as its value at each
// character (an index into `values`), and the outline items.
struct PassResult
{
    QString text;
    std::map<QString, std::vector<int>> byKey;
    QStringList values;
    QStringList items;

    QString valueAt(const QString& key, qsizetype i) const
    {
        const auto it = byKey.find(key);
        return it == byKey.end() ? QStringLiteral("none") : values.at(it->second[size_t(i)]);
    }
};

// Colours the text from scratch as a document window does, its outline listening.
// `typed`: the storage keeps its typing gap in the middle while it is coloured.
PassResult colourPass(const QString& language, const QString& text, bool typed)
{
    kit::TextStorage storage;
    fillStorage(&storage, text, typed);
    SyntaxType* type = shippedType(language);
    KELDocumentStructure outline(&storage, [type] { return type; });
    colorAll(type, &storage, &outline);

    PassResult result;
    result.text = text;
    result.values << QStringLiteral("none");
    QHash<QString, int> ids;
    for (const QString& key : storage.attributeKeys()) {
        if (key != kit::ForegroundColorAttributeName && !key.startsWith(QLatin1String("SyntaxType:")))
            continue;
        std::vector<int>& at = result.byKey[key];
        at.assign(size_t(text.size()), 0);
        for (const kit::AttributeRun& run : storage.valueRuns(key, kit::Range(0, storage.length()))) {
            if (!run.value.isValid())
                continue;
            const QString value = key == kit::ForegroundColorAttributeName ? run.value.value<QColor>().name(QColor::HexArgb)
                                                                          : run.value.toString();
            int& id = ids[value];
            if (id == 0) {
                id = int(result.values.size());
                result.values << value;
            }
            const qsizetype from = qBound<qsizetype>(0, run.start, text.size());
            const qsizetype to = qBound<qsizetype>(from, run.start + run.length, text.size());
            std::fill(at.begin() + from, at.begin() + to, id);
        }
    }
    const KELDocumentStructureItemList& items = outline.allItems();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const KELDocumentStructureItemRef item = items.at(i);
        result.items << QStringLiteral("%1+%2/%3 %4 %5 [%6] <%7> %8 %9")
                            .arg(items.locationAt(i))
                            .arg(item->length())
                            .arg(item->docStructureLength())
                            .arg(item->typeName(), item->imageName(), item->name(), item->linkedPath())
                            .arg(item->segmentType())
                            .arg(item->appearsInOutline() ? 1 : 0);
    }
    return result;
}

// Where a character stands, for a reader of the page.
std::string place(const QString& text, qsizetype i)
{
    const qsizetype lineStart = i > 0 ? text.lastIndexOf(QLatin1Char('\n'), i - 1) + 1 : 0;
    const qsizetype line = text.left(lineStart).count(QLatin1Char('\n')) + 1;
    QString context = text.mid(qMax<qsizetype>(lineStart, i - 30), qMin<qsizetype>(i, 30) + 30);
    context.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    const qsizetype mark = i - qMax<qsizetype>(lineStart, i - 30);
    context.insert(mark + 1, QStringLiteral("\u2e23")).insert(mark, QStringLiteral("\u2e22"));
    return QStringLiteral("character %1 (line %2, column %3, in \u201c%4\u201d)")
        .arg(i)
        .arg(line)
        .arg(i - lineStart + 1)
        .arg(context)
        .toStdString();
}

// "" when the passes agree; else the first character whose colour or parse state
// differs (with what each pass gave it), or else the first outline item that does.
std::string firstDifferentCharacter(const PassResult& got, const PassResult& plain)
{
    QStringList keys;
    for (const auto& [key, values] : got.byKey)
        keys << key;
    for (const auto& [key, values] : plain.byKey)
        if (!keys.contains(key))
            keys << key;
    // The values of one pass by their index in the other's (-1: the other has none such).
    std::vector<int> inPlain;
    for (const QString& value : got.values)
        inPlain.push_back(int(plain.values.indexOf(value)));
    qsizetype first = got.text.size();
    for (const QString& key : std::as_const(keys)) {
        const auto g = got.byKey.find(key);
        const auto p = plain.byKey.find(key);
        for (qsizetype i = 0; i < first; ++i) {
            const int gotValue = g == got.byKey.end() ? 0 : inPlain[size_t(g->second[size_t(i)])];
            const int plainValue = p == plain.byKey.end() ? 0 : p->second[size_t(i)];
            if (gotValue != plainValue) {
                first = i;
                break;
            }
        }
    }
    if (first < got.text.size()) {
        std::string what = place(got.text, first) + ":";
        for (const QString& key : std::as_const(keys)) {
            const QString name = key == kit::ForegroundColorAttributeName ? QStringLiteral("colour") : key;
            const QString mine = got.valueAt(key, first), theirs = plain.valueAt(key, first);
            what += "\n  " + name.toStdString() + " " + mine.toStdString() + ", the plain pass " + theirs.toStdString()
                + (mine != theirs ? "  <- differs" : "");
        }
        return what;
    }
    for (qsizetype i = 0; i < qMax(got.items.size(), plain.items.size()); ++i) {
        if (got.items.value(i) != plain.items.value(i))
            return QStringLiteral("outline item %1: \u201c%2\u201d, the plain pass \u201c%3\u201d")
                .arg(i)
                .arg(got.items.value(i, QStringLiteral("none")), plain.items.value(i, QStringLiteral("none")))
                .toStdString();
    }
    return std::string();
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

TEST_P(ColoringPassDigestTest, EverySpeedUpGivesThePlainPassesColoursAndOutline)
{
    const DigestCase& c = GetParam();
    const QString text = pageOf(c);
    ASSERT_FALSE(text.isEmpty()) << c.name;
    const QString language = QString::fromUtf8(c.language);
    const auto defaults = qScopeGuard([] {
        SyntaxType::setStartTableSizeForTesting(-1);
        SyntaxType::setGrammarMemoSizeForTesting(-1);
        SyntaxType::setColorPiecesForTesting(true);
    });
    // The plain pass: every structure tried at every character, no memo, each colour
    // laid over the one before it in a write of its own.
    SyntaxType::setStartTableSizeForTesting(0);
    SyntaxType::setGrammarMemoSizeForTesting(0);
    SyntaxType::setColorPiecesForTesting(false);
    const PassResult plain = colourPass(language, text, false);
    SyntaxType::setColorPiecesForTesting(true);
    // The plain pass coloured the page: more than one colour, and an outline.
    ASSERT_GE(plain.values.size(), 4) << plain.values.join(' ').toStdString();
    ASSERT_FALSE(plain.items.isEmpty());

    // The table of structures by first character at its full size, at none, and
    // cut short below and amid the letters and signs the grammars start with. The
    // memo of structures' colourings by text at its full size, off, and at one and
    // three slots, so texts take each other's places all the time.
    for (const int tableSize : { -1, 0, 47, 98 }) {
        SyntaxType::setStartTableSizeForTesting(tableSize);
        for (const int memoSize : { -1, 0, 1, 3 }) {
            SyntaxType::setGrammarMemoSizeForTesting(memoSize);
            for (const bool typed : { false, true }) {
                const std::string difference = firstDifferentCharacter(colourPass(language, text, typed), plain);
                EXPECT_EQ(difference, "") << c.name << (typed ? ", typed" : ", opened") << ", table size " << tableSize
                                          << ", memo size " << memoSize;
            }
        }
    }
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
    { "page.html", "HTML" },
    { "outline.html", "HTML" },
    { "outline-mixed.html", "HTML" },
    { "oniguruma-home.html", "HTML" },
    { "python-os.html", "HTML" },
    { "docs-page-slices.html", "HTML" },
    { "theme-header.php", "PHP" },
    { "code.php", "PHP" },
    { "outline.php", "PHP" },
    { "style.css", "CSS" },
    { "outline.css", "CSS" },
    { "script.js", "JavaScript" },
    { "outline.js", "JavaScript" },
    { "random-1", "HTML" },
    { "random-2", "HTML" },
    { "random-3", "HTML" },
    { "random-4", "HTML" },
    { "random-5", "HTML" },
    { "random-6", "HTML" },
    { "random-7", "HTML" },
    { "random-8", "HTML" },
    { "random-9", "HTML" },
    { "random-10", "HTML" },
    { "random-11", "HTML" },
    { "random-12", "HTML" },
    { "random-13", "HTML" },
    { "random-14", "HTML" },
    { "random-15", "HTML" },
    { "random-16", "HTML" },
    { "random-17", "HTML" },
    { "random-18", "HTML" },
    { "random-19", "HTML" },
    { "random-20", "HTML" },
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
