// The colouring engine over the shipped languages: what colours and parse
// state a pass leaves, nested languages, and incremental passes after edits
// that agree with colouring the text from scratch.

#include "ColoringTestSupport.h"
#include "SyntaxTestSupport.h"

#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "support/PreferenceController2.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/SyntaxStructureObserver.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using kit::Range;
using namespace syntaxtest;

namespace {

class SyntaxTypeColoringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Resets defaults and the colour cache so each test sees the shipped colours, whatever
        // earlier tests changed.
        kit::UserDefaults::standard().resetForTesting();
        PreferenceController2::resetColorCacheForTesting();
        html = shippedType(QStringLiteral("HTML"));
        ASSERT_TRUE(html);
    }
    SyntaxType* html = nullptr;
};

// Observer that logs each found structure as "type/name:text", for example "HTML/startTag:<p>";
// notices of cleared structures are ignored.
struct Recorder : SyntaxStructureObserver
{
    QStringList found;
    void clearedSyntaxStructuresOfType(const QString&, const SyntaxText&, Range) override { }
    void foundSyntaxStructure(const QString& name, const QString& type, const SyntaxText& text, Range r) override
    {
        found.append(QStringLiteral("%1/%2:%3").arg(type, name, text.mid(r.location, r.length)));
    }
};

TEST_F(SyntaxTypeColoringTest, PageWithStyleScriptAndPhpRegions)
{
    const QString text = fixture(QStringLiteral("page.html"));
    ASSERT_FALSE(text.isEmpty());
    kit::TextStorage storage(text);
    colorAll(html, &storage);

    SyntaxType* css = shippedType(QStringLiteral("CSS"));
    SyntaxType* js = shippedType(QStringLiteral("JavaScript"));
    SyntaxType* php = shippedType(QStringLiteral("PHP"));
    ASSERT_TRUE(css && js && php);
    // Cases with no rule expect this Text colour.
    const QColor plain = ruleColor(html, QStringLiteral("Text"));
    struct Case
    {
        const char* needle;
        int offset;
        SyntaxType* type;
        const char* rule; // null: plain text
    };
    // The offset moves into the token the needle begins: "<div id=" plus 1 lands on the 'd' of the
    // tag name, and "10 / 2 / 5" plus 3 lands on a slash that must stay plain text, being
    // division.
    const Case cases[] = {
        { "<div id=", 1, html, "Tag" },
        { "\"main\"", 1, html, "Attribute Value" },
        { "class=\"intro\"", 0, html, "Attribute" },
        { "Hello &amp;", 0, html, nullptr },
        { "! Main content", 2, html, "Comment" },
        { "/* page colours */", 3, css, "Comment" },
        { "// counters", 3, js, "Comment" },
        { "/ab+c/gi", 1, js, "Regular Expression" },
        { "10 / 2 / 5", 3, js, nullptr },
        { "x / 2; }", 2, js, nullptr },
        { "'Count: '", 1, js, "String" },
        { "/* a block", 5, js, "Comment" },
        { "\"Today is \"", 2, php, "String" },
        { "// a note", 3, php, "Comment" },
        { "/* each item */", 3, php, "Comment" },
    };
    for (const Case& c : cases) {
        // indexOf finds the first occurrence, so each needle must occur first where the case means
        // it.
        const qsizetype at = text.indexOf(QString::fromUtf8(c.needle));
        ASSERT_GE(at, 0) << c.needle;
        const QColor expected = c.rule ? ruleColor(c.type, QString::fromUtf8(c.rule)) : plain;
        ASSERT_TRUE(expected.isValid()) << c.rule;
        // Comparing ARGB names makes alpha count too and prints readable values on failure.
        EXPECT_EQ(colorAt(&storage, at + c.offset).name(QColor::HexArgb), expected.name(QColor::HexArgb))
            << c.needle << " expected " << (c.rule ? c.rule : "plain text");
    }
    // Rules of one colour could hide a mix-up: the page uses at least these distinct colours.
    EXPECT_NE(ruleColor(html, QStringLiteral("Tag")), ruleColor(html, QStringLiteral("Attribute Value")));

    // Parse state: nested regions carry the parent's state and their own.
    const qsizetype inCss = text.indexOf(QStringLiteral("body {"));
    // Inside the style element, HTML's state names the region ("style") while CSS keeps a state of
    // its own.
    EXPECT_EQ(stateAt(&storage, QStringLiteral("HTML"), inCss), QStringLiteral("style"));
    EXPECT_FALSE(stateAt(&storage, QStringLiteral("CSS"), inCss).isEmpty());
    const qsizetype inText = text.indexOf(QStringLiteral("Hello"));
    EXPECT_TRUE(stateAt(&storage, QStringLiteral("HTML"), inText).isEmpty());
    // The five characters of "Hello" are text; the range starting three characters earlier takes
    // in characters that are not text.
    EXPECT_TRUE(html->htmlViewIsTextInRange(&storage, Range(inText, 5)));
    EXPECT_FALSE(html->htmlViewIsTextInRange(&storage, Range(inText - 3, 5)));
}

TEST_F(SyntaxTypeColoringTest, InnermostTypeAndItsRegion)
{
    const QString text = fixture(QStringLiteral("page.html"));
    kit::TextStorage storage(text);
    colorAll(html, &storage);
    struct Case
    {
        const char* needle;
        const char* type;
    };
    const Case cases[] = { { "body { color", "CSS" }, { "color: #333", "CSS Block" }, { "var total", "JavaScript" },
        { "echo \"Today", "PHP" }, { "Hello &amp;", "HTML" }, { "<ul>", "HTML" } };
    for (const Case& c : cases) {
        const qsizetype at = text.indexOf(QString::fromUtf8(c.needle));
        // The region starts as NotFound, so the contains check below shows the call filled it in.
        Range region(kit::NotFound, 0);
        // Returns the innermost type at the index and writes the range of that type's region.
        SyntaxType* inner = html->nestedSyntaxTypeForKELHTMLView(&storage, at, &region);
        ASSERT_TRUE(inner) << c.needle;
        EXPECT_EQ(inner->typeName(), QString::fromUtf8(c.type)) << c.needle;
        EXPECT_TRUE(region.contains(at)) << c.needle;
        // When the innermost type is HTML itself, its region is the whole text.
        if (inner == html) {
            EXPECT_EQ(region, Range(0, text.size()));
        }
    }
    const qsizetype css = text.indexOf(QStringLiteral("/* page colours"));
    Range region;
    html->nestedSyntaxTypeForKELHTMLView(&storage, css, &region);
    // The CSS region found from inside the comment begins, after leading whitespace, with that
    // comment, so it starts at the style element's content.
    EXPECT_EQ(text.mid(region.location, region.length).trimmed().left(18), QStringLiteral("/* page colours */"));
}

TEST_F(SyntaxTypeColoringTest, ReportsNestedRegionsAndStructures)
{
    const QString text = QStringLiteral("<p>a</p><?php $x = 1; ?><style>p { }</style>");
    kit::TextStorage storage(text);
    Recorder recorder;
    colorAll(html, &storage, &recorder);
    EXPECT_TRUE(recorder.found.contains(QStringLiteral("HTML/startTag:<p>")))
        << recorder.found.join('\n').toStdString();
    EXPECT_TRUE(recorder.found.contains(QStringLiteral("HTML/endTag:</p>")));
    EXPECT_TRUE(recorder.found.contains(QStringLiteral("PHP/typeStart:<?php")));
    EXPECT_TRUE(recorder.found.contains(QStringLiteral("PHP/typeEnd:?>")));
    // HTML records the whole PHP region with its delimiters under the name php, while PHP reports
    // its own start and end markers as separate structures.
    EXPECT_TRUE(recorder.found.contains(QStringLiteral("HTML/php:<?php $x = 1; ?>")));
}

TEST_F(SyntaxTypeColoringTest, JavaScriptSlashIsRegexOnlyWhereAnExpressionMayStand)
{
    SyntaxType* js = shippedType(QStringLiteral("JavaScript"));
    const QColor regex = ruleColor(js, QStringLiteral("Regular Expression"));
    struct Case
    {
        QString text;
        bool isRegex;
    };
    // A slash is a regex after '=', after return and after a comment; after a name, a number or
    // this it is division.
    const Case cases[] = {
        { QStringLiteral("a = /x/;"), true },
        { QStringLiteral("return /x/;"), true },
        { QStringLiteral("a = /* c */ /x/;"), true },
        { QStringLiteral("a = b /x/ 2;"), false },
        { QStringLiteral("a = 4 /x/ 2;"), false },
        { QStringLiteral("this /x/ 2;"), false },
        { QStringLiteral("a =") + QString(4000, QLatin1Char(' ')) + QStringLiteral("/x/;"), false },
    };
    for (const Case& c : cases) {
        kit::TextStorage storage(c.text);
        colorAll(js, &storage);
        // The +1 lands on the 'x', inside the would-be regex.
        const qsizetype at = c.text.indexOf(QStringLiteral("/x/")) + 1;
        EXPECT_EQ(colorAt(&storage, at) == regex, c.isRegex) << c.text.left(20).toStdString();
    }
}

TEST_F(SyntaxTypeColoringTest, SwitchIndexStopsThePassEarly)
{
    const QString text = QStringLiteral("<p>one</p> <p>two</p> <p>three</p>");
    kit::TextStorage storage(text);
    SyntaxInfo info(Range(0, text.size()));
    // The pass is told to stop at 12, within the second paragraph.
    info.setSwitchIndex(12);
    qsizetype index = 0;
    html->colorHTMLView(&storage, info, false, &index);
    EXPECT_TRUE(info.brokeEarly());
    EXPECT_EQ(info.finalColoringIndex(), 12u);
    // The index written back is where the stopped pass ended, ready for a following pass to start
    // from.
    EXPECT_EQ(index, 12);
    // Text past the stop has no colour, so colorAt gives an invalid QColor.
    EXPECT_TRUE(colorAt(&storage, 30).isValid() == false);
}

TEST_F(SyntaxTypeColoringTest, EmptyTextAndTextWithoutGrammar)
{
    kit::TextStorage empty;
    // Colouring an empty storage must neither fail nor change its length.
    colorAll(html, &empty);
    EXPECT_EQ(empty.length(), 0);
    SyntaxType* plain = shippedType(QStringLiteral("Plain Text"));
    ASSERT_TRUE(plain);
    const QString text = fixture(QStringLiteral("notes.txt"));
    kit::TextStorage storage(text);
    colorAll(plain, &storage);
    // Sampling every 7th character is enough to show that Plain Text gives everything the Text
    // colour.
    for (qsizetype i = 0; i < text.size(); i += 7)
        EXPECT_EQ(colorAt(&storage, i).name(), ruleColor(plain, QStringLiteral("Text")).name());
}

// Edits of all kinds, each followed by the pass the editor runs for it, must
// leave exactly what colouring the new text from scratch leaves. Nothing reads the
// whole text between edits, as in the editor: the passes read through the storage's
// typing gap, wherever the edits leave it.
TEST_F(SyntaxTypeColoringTest, IncrementalColouringAfterRandomEditsEqualsColouringFromScratch)
{
    struct Fixture
    {
        const char* file;
        const char* type;
    };
    const Fixture fixtures[] = { { "page.html", "HTML" }, { "style.css", "CSS" }, { "script.js", "JavaScript" },
        { "code.php", "PHP" }, { "theme-header.php", "PHP" }, { "notes.txt", "Plain Text" } };
    const QStringList pieces { QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("/"), QStringLiteral("*"),
        QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("<!--"), QStringLiteral("-->"), QStringLiteral("/*"),
        QStringLiteral("*/"), QStringLiteral("<?php "), QStringLiteral("?>"), QStringLiteral("{"), QStringLiteral("}"),
        QStringLiteral("\n"), QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("<style>"),
        QStringLiteral("</style>"), QStringLiteral("<script>"), QStringLiteral("</script>"), QStringLiteral("//"),
        QStringLiteral("x = /y/;"), QStringLiteral("$v"), QStringLiteral("\\"), QStringLiteral("<b class=\"c\">"),
        QStringLiteral("@media x {") };
    // Two seeds for two independent edit sequences over every fixture.
    for (const quint32 seed : { 20261210u, 2u }) {
        for (const Fixture& f : fixtures) {
            SyntaxType* type = shippedType(QString::fromUtf8(f.type));
            ASSERT_TRUE(type) << f.type;
            QString model = fixture(QString::fromUtf8(f.file));
            kit::TextStorage storage(model);
            colorAll(type, &storage);
            QRandomGenerator random(seed);
            for (int step = 0; step < 600; ++step) {
                const qsizetype length = storage.length();
                const qsizetype at = random.bounded(length + 1);
                Range replaced(at, 0);
                QString inserted;
                // One edit in three deletes 1 to 6 characters, cut off at the text end; at the
                // very end that leaves an empty replacement, an edit that changes nothing, which
                // must also keep the colours right.
                if (random.bounded(3) == 0 && length > 0)
                    replaced.length = std::min<qsizetype>(1 + random.bounded(6), length - at);
                else
                    inserted = pieces.at(random.bounded(pieces.size()));
                storage.replaceCharacters(replaced, inserted);
                // The model is a plain QString kept in step with the storage, so the reference
                // never reads the edited storage.
                model.replace(replaced.location, replaced.length, inserted);
                // The pass range covers the inserted text at the edit point; for a deletion it is
                // empty at that point.
                SyntaxInfo info(Range(at, inserted.size()));
                type->colorHTMLView(&storage, info, false, nullptr);

                // A fresh storage coloured from scratch is the reference for this step.
                kit::TextStorage fresh(model);
                colorAll(type, &fresh);
                const QStringList got = snapshot(&storage);
                const QStringList want = snapshot(&fresh);
                // On a mismatch, find the first differing snapshot line and report it with the
                // edit and the whole text, since that is where the fault shows.
                if (got != want) {
                    qsizetype first = 0;
                    while (first < got.size() && first < want.size() && got[first] == want[first])
                        ++first;
                    FAIL() << f.file << " seed " << seed << " step " << step << " replaced " << replaced.location << "+"
                           << replaced.length << " with '" << inserted.toStdString() << "'\nfirst difference: got '"
                           << got.value(first).toStdString() << "' want '" << want.value(first).toStdString()
                           << "'\ntext:\n"
                           << model.toStdString();
                }
            }
            // After all edits the storage text must still equal the model, which rules out edit
            // bookkeeping as the cause of any colour difference.
            ASSERT_EQ(storage.string(), model) << f.file;
        }
    }
}

// Passes of a few thousand characters, each from where the one before ended, as the
// background steps colour a page: one that stops inside a start tag longer than a pass
// looks back (a data URL), or inside PHP left open in one, is followed by one that reads
// the tag again from its start. The page ends coloured and outlined as one pass leaves it.
TEST_F(SyntaxTypeColoringTest, PassesStoppingInsideALongStartTagEndAsOnePass)
{
    // Repeats one fixed chunk until it passes 20000 characters, far longer than either pass
    // length.
    QString data;
    while (data.size() < 20000)
        data += QStringLiteral("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwAD");
    const struct
    {
        const char* name;
        QString tag;
    } cases[] = {
        { "long PHP right after a tag's <", QStringLiteral("<<?php\n") + data },
        { "a long data URL", QStringLiteral("<img src=\"data:image/png;base64,") + data + QStringLiteral("\" alt=\"x\">") },
        { "PHP, then a long value", QStringLiteral("<div title=\"<?php echo 1; ?>") + data + QStringLiteral("\">") },
        { "a long value, then PHP", QStringLiteral("<div title=\"") + data + QStringLiteral("<?php echo 1; ?>\">") },
        { "long PHP as an attribute", QStringLiteral("<div <?php ") + data + QStringLiteral(" ?> title=\"x\">") },
        { "long PHP between long values",
            QStringLiteral("<div title=\"<?php echo 1; ?>") + data + QStringLiteral("<?php ") + data + QStringLiteral(" ?>")
                + data + QStringLiteral("\">") },
        { "PHP left open in a second value",
            QStringLiteral("<a href=\"<?php echo 1; ?>\" title=\"<?php ") + data + QStringLiteral("\n") },
        { "long server-side includes",
            QStringLiteral("<div title=\"<!--# x -->") + data + QStringLiteral("<!--#") + data + QStringLiteral(" -->\">") },
    };
    QString page;
    // The page is at least 30000 characters, so passes of 1500 or 4000 take many steps.
    while (page.size() < 30000)
        page += fixture(QStringLiteral("page.html"));
    // Lists each outline item as "type name location+length", so two outlines compare as lists of
    // strings.
    auto outline = [](KELDocumentStructure& structure) {
        QStringList out;
        for (qsizetype i = 0; i < structure.allItems().size(); ++i) {
            const Range r = structure.locationRangeOfItemAtIndex(i);
            out.append(QStringLiteral("%1 %2 %3+%4")
                           .arg(structure.allItems()[i]->typeName(), structure.allItems()[i]->name())
                           .arg(r.location)
                           .arg(r.length));
        }
        return out;
    };
    for (const auto& c : cases) {
        QString text = page;
        // The tag goes at the start of the first line opening with '<' after index 3000 (+1 skips
        // the newline), so earlier passes end before it.
        text.insert(page.indexOf(QStringLiteral("\n<"), 3000) + 1, c.tag);
        kit::TextStorage whole(text);
        // Reference: the whole text coloured and outlined in one pass.
        KELDocumentStructure wholeOutline(&whole, [this] { return html; });
        colorAll(html, &whole, &wholeOutline);
        for (const qsizetype passLength : { 1500, 4000 }) {
            SCOPED_TRACE(std::string(c.name) + ", passes of " + std::to_string(passLength));
            kit::TextStorage storage(text);
            KELDocumentStructure structure(&storage, [this] { return html; });
            // As the background steps go: each pass from the index the one before left.
            qsizetype index = 0;
            // Passes run until the index reaches the last character; the assertion above guards
            // against a loop that never ends.
            for (int passes = 0; index < storage.length() - 1; ++passes) {
                ASSERT_LT(passes, 1000);
                // The pass range is clipped to the text, so the last pass may be shorter.
                SyntaxInfo info(Range::intersection(Range(index, passLength), Range(0, storage.length())));
                info.setMaxColoringLength(quint64(passLength));
                info.setObserver(&structure);
                const qsizetype from = index;
                // The true argument and &index make the pass write back where the next one should
                // start.
                html->colorHTMLView(&storage, info, true, &index);
                // If a pass makes no progress, skip ahead by one pass length so the loop still
                // ends.
                if (index <= from)
                    index = std::min(from + passLength, storage.length());
            }
            // firstDifference gives an empty string when the two lists agree, and otherwise shows
            // the first difference.
            EXPECT_EQ(firstDifference(snapshot(&storage), snapshot(&whole)), "");
            EXPECT_EQ(firstDifference(outline(structure), outline(wholeOutline)), "");
        }
    }
}

} // namespace

// Definitions from outside the bundle may loop: types that embed each other and
// structures that refer to themselves. Colouring them ends, says why in the log,
// and still colours the text around the loop.
TEST_F(SyntaxTypeColoringTest, CyclicDefinitionsColourWithoutEndlessRecursion)
{
    QTemporaryDir dir;
    // Two rules: Text for all text, and Word, which colours the "w" structure with a red that
    // differs from Text, so coloured words can be told apart.
    const QString style = QStringLiteral(
        "<style name=\"S\" default=\"true\"><rule name=\"Text\"><apply/><match/></rule>"
        "<rule name=\"Word\" defaultRed=\"1\"><apply><structure name=\"w\"/></apply><match/></rule></style>");
    const QString word = QStringLiteral(
        "<structure name=\"w\"><start><text><values><value>w</value></values></text></start></structure>");
    // Ping embeds Pong at "<" and Pong embeds Ping the same way.
    auto embedding = [&](const char* other) {
        // A region from "<" to ">" that embeds the other type; used in both files, this makes Ping
        // and Pong embed each other.
        return QStringLiteral("<structure name=\"region\"><start><text><values><value>&lt;</value></values></text>"
                              "</start><end><text><values><value>&gt;</value></values></text></end>"
                              "<type ref=\"%1\"/></structure>")
                   .arg(QLatin1String(other))
            + word;
    };
    // "loop" refers to itself before consuming anything; "deep" consumes one "d"
    // per level, so a long run of them nests far.
    const QString selfStructures = QStringLiteral(
        "<structure name=\"loop\"><option><structure ref=\"loop\"/><structure ref=\"w\"/></option></structure>"
        "<structure name=\"deep\"><sequence><structure name=\"d\"><text><values><value>d</value></values></text>"
        "</structure><structure ref=\"deep\" minOccurs=\"0\"/></sequence></structure>");
    // "block" repeats "loop" between braces, and "chain" starts the "deep" recursion between
    // brackets.
    const QString selfGrammar = QStringLiteral(
        "<structure name=\"block\"><start><text><values><value>{</value></values></text></start>"
        "<end><text><values><value>}</value></values></text></end>"
        "<sequence><structure ref=\"loop\" maxOccurs=\"unlimited\"/></sequence></structure>"
        "<structure name=\"chain\"><start><text><values><value>[</value></values></text></start>"
        "<end><text><values><value>]</value></values></text></end>"
        "<sequence><structure ref=\"deep\"/></sequence></structure>")
        + word;
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Ping.xml")),
        definition(QStringLiteral("name=\"Ping\""), {}, {}, embedding("Pong"), style)));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Pong.xml")),
        definition(QStringLiteral("name=\"Pong\""), {}, {}, embedding("Ping"), style)));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Self.xml")),
        definition(QStringLiteral("name=\"Self\""), {}, selfStructures, selfGrammar, style)));

    kit::LogCapture log;
    // The manager reads the definitions from the temporary directory.
    SyntaxManager manager(dir.path());
    SyntaxType* ping = manager.typeForName(QStringLiteral("Ping"));
    SyntaxType* self = manager.typeForName(QStringLiteral("Self"));
    ASSERT_TRUE(ping && self);

    // "<a w <b> w>" nests a Pong region inside a Ping region, and so on, so the embedding loop is
    // met.
    const QString pingText = QStringLiteral("w <a w <b> w> w");
    kit::TextStorage pingStorage(pingText);
    colorAll(ping, &pingStorage);
    EXPECT_TRUE(log.contains(QStringLiteral("Error: syntax types embed each other (Ping -> Pong -> Ping)")));
    // Outside the loop the words are still coloured by their rule.
    EXPECT_NE(colorAt(&pingStorage, 0), colorAt(&pingStorage, 1));
    // Asking which language stands somewhere inside the loop ends too.
    for (qsizetype i = 0; i < pingText.size(); ++i) {
        // A null region pointer is accepted, and the answer is always one of the two looping
        // types.
        const QString inner = ping->nestedSyntaxTypeForKELHTMLView(&pingStorage, i, nullptr)->typeName();
        EXPECT_TRUE(inner == QLatin1String("Ping") || inner == QLatin1String("Pong")) << i;
    }

    // 5000 'd' characters would need one nesting level each, far more than the 64 the log reports
    // as a limit.
    const QString selfText = QStringLiteral("w {w w} [") + QString(5000, QLatin1Char('d')) + QStringLiteral("] w");
    kit::TextStorage selfStorage(selfText);
    colorAll(self, &selfStorage);
    EXPECT_TRUE(log.contains(
        QStringLiteral("Error: structure loop of syntax type Self refers to itself without consuming text")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error: structures of syntax type Self nest deeper than 64 levels")));
    // The last 'w', after the deep chain, gets the same colour as the first, so colouring goes on
    // past the cut loop.
    EXPECT_EQ(colorAt(&selfStorage, selfText.size() - 1), colorAt(&selfStorage, 0));
    // Each loop is reported once, not once per pass.
    const qsizetype lines = log.lines().size();
    colorAll(self, &selfStorage);
    colorAll(ping, &pingStorage);
    EXPECT_EQ(log.lines().size(), lines);
}

// A broken definition is said once in the log, however many colouring threads meet
// it: each page is coloured in pieces on several threads, each reading the languages
// again into a registry of its own.
TEST_F(SyntaxTypeColoringTest, ABrokenDefinitionIsLoggedOnceWhateverThreadColoursIt)
{
    QTemporaryDir dir;
    const QString style = QStringLiteral(
        "<style name=\"S\" default=\"true\"><rule name=\"Text\"><apply/><match/></rule></style>");
    auto embedding = [](const char* other) {
        return QStringLiteral("<structure name=\"region\"><start><text><values><value>&lt;</value></values></text>"
                              "</start><end><text><values><value>&gt;</value></values></text></end>"
                              "<type ref=\"%1\"/></structure>")
            .arg(QLatin1String(other));
    };
    // Two structures named "w" trigger the duplicate-name error, alongside the self-referring and
    // deep structures seen above.
    const QString knotStructures = QStringLiteral(
        "<structure name=\"w\"><start><text><values><value>w</value></values></text></start></structure>"
        "<structure name=\"w\"><start><text><values><value>v</value></values></text></start></structure>"
        "<structure name=\"loop\"><option><structure ref=\"loop\"/><structure ref=\"w\"/></option></structure>"
        "<structure name=\"deep\"><sequence><structure name=\"d\"><text><values><value>d</value></values></text>"
        "</structure><structure ref=\"deep\" minOccurs=\"0\"/></sequence></structure>");
    const QString knotGrammar = QStringLiteral(
        "<structure name=\"block\"><start><text><values><value>{</value></values></text></start>"
        "<end><text><values><value>}</value></values></text></end>"
        "<sequence><structure ref=\"loop\" maxOccurs=\"unlimited\"/></sequence></structure>"
        "<structure name=\"chain\"><start><text><values><value>[</value></values></text></start>"
        "<end><text><values><value>]</value></values></text></end>"
        "<sequence><structure ref=\"deep\"/></sequence></structure>");
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Tick.xml")),
        definition(QStringLiteral("name=\"Tick\""), {}, {}, embedding("Tock"), style)));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Tock.xml")),
        definition(QStringLiteral("name=\"Tock\""), {}, {}, embedding("Tick"), style)));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Knot.xml")),
        definition(QStringLiteral("name=\"Knot\""), {}, knotStructures, knotGrammar, style)));

    kit::LogCapture log;
    SyntaxManager manager(dir.path());
    SyntaxType* tick = manager.typeForName(QStringLiteral("Tick"));
    SyntaxType* knot = manager.typeForName(QStringLiteral("Knot"));
    ASSERT_TRUE(tick && knot);
    const QString tickText = QStringLiteral("w <a w <b> w> w");
    // 3000 'd' characters still exceed the 64-level limit.
    const QString knotText = QStringLiteral("w {w w} [") + QString(3000, QLatin1Char('d')) + QStringLiteral("] w");
    // Colours each text in fresh storage with the given types, as a colouring thread would.
    auto colourBoth = [&](SyntaxType* tickType, SyntaxType* knotType) {
        kit::TextStorage tickStorage(tickText);
        colorAll(tickType, &tickStorage);
        kit::TextStorage knotStorage(knotText);
        colorAll(knotType, &knotStorage);
    };
    // The main thread colours first, so every error is logged once before the threads start.
    colourBoth(tick, knot);
    // The threads get the same settings, so each builds a manager equal to this one.
    const SyntaxManager::Settings settings = manager.currentSettings();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // As a colouring thread does: the languages read again, its own.
            SyntaxManager own(dir.path(), settings);
            colourBoth(own.typeForName(QStringLiteral("Tick")), own.typeForName(QStringLiteral("Knot")));
        });
    for (std::thread& t : threads)
        t.join();
    const QString messages[] = {
        QStringLiteral("Error: structure with name w already exists"),
        QStringLiteral("Error: syntax types embed each other (Tick -> Tock -> Tick)"),
        QStringLiteral("Error: structure loop of syntax type Knot refers to itself without consuming text"),
        QStringLiteral("Error: structures of syntax type Knot nest deeper than 64 levels"),
    };
    // startsWith allows each message to carry further text, but each must appear on exactly one
    // line across all threads.
    for (const QString& message : messages) {
        const auto times = std::count_if(
            log.lines().cbegin(), log.lines().cend(), [&](const QString& line) { return line.startsWith(message); });
        EXPECT_EQ(times, 1) << message.toStdString() << "\n" << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}
