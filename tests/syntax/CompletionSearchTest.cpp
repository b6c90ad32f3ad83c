// Completion search over the shipped languages: what the colouring pass offers
// at the cursor, the standards filter, repeated words, missing words and clips.

#include "ColoringTestSupport.h"
#include "SyntaxTestSupport.h"

#include "support/DefaultsKeys.h"
#include "html/KELCodeClipsManager.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "support/PreferenceController2.h"
#include "syntax/KELCodeClipCompletion.h"
#include "syntax/SyntaxWordRange.h"

#include <gtest/gtest.h>

using kit::Range;
using namespace syntaxtest;

namespace {

class CompletionSearchTest : public ::testing::Test
{
protected:
    // Each test starts from reset defaults with the HTML5 and CSS3 completion switches on, a fresh
    // colour cache and a fresh clips store. A switch one test turns off, or a clip one test adds,
    // therefore does not reach the next test.
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        kit::UserDefaults::standard().registerDefaults(
            { { KELShowHTML5Completions, true }, { KELShowCSS3Completions, true } });
        PreferenceController2::resetColorCacheForTesting();
        KELCodeClipsManager::resetSharedInstanceForTesting();
    }
};

// What one request answered: the entries, their names in the same order, and the widest range the
// result reports as replaced. If the pass gives no result, maxRange stays NotFound with length 0.
struct Offered
{
    QStringList names;
    Range maxRange { kit::NotFound, 0 };
    QList<std::shared_ptr<KELCompletion>> entries;
};

// Colours the text (with "|" marking the cursor) in one request and collects the
// completions at the cursor, as the Complete command does.
Offered completionsAt(SyntaxType* type, QString text, bool startCompletions = true)
{
    // The text must hold a "|"; it is removed before colouring, so "<di|" colours "<di" with the
    // cursor at 3.
    const qsizetype cursor = text.indexOf(QLatin1Char('|'));
    text.remove(cursor, 1);
    kit::TextStorage storage(text);
    SyntaxInfo info(Range(0, storage.length()));
    info.setSwitchIndex(storage.length());
    info.setMaxColoringLength(quint64(storage.length()) + 1);
    info.setCursorIndex(cursor);
    Offered out;
    // An empty optional means the pass answered no completions; out then keeps no names and the
    // NotFound range.
    const std::optional<SyntaxCompletionResult> result = type->colorHTMLView(&storage, info, startCompletions, nullptr);
    if (!result)
        return out;
    out.entries = result->completions();
    out.maxRange = result->maxCompletionRange();
    // Names keep the order of the entries, so tests can compare the order the result gives.
    for (const auto& e : result->completions())
        out.names.append(e->name());
    return out;
}

// Each case gives a word that must be offered at the cursor, one that must not, and where the
// replaced word starts. For "<p>x</di|" the word "di" follows "</" and starts at 6; for "<div cl|"
// it starts at 5.
TEST_F(CompletionSearchTest, EachLanguageOffersItsWordsWhereTheyBelong)
{
    const struct {
        const char* type;
        const char* text;
        const char* offered;
        const char* notOffered;
        int rangeStart; // of the replaced text; -1: not checked
    } cases[] = {
        { "HTML", "<di|", "div", "span", 1 },
        { "HTML", "<p>x</di|", "div", "dl", 6 },
        { "HTML", "<div cl|", "class", "id", 5 },
        { "HTML", "<div contenteditable=\"t|\">", "true", "false", 22 },
        { "HTML", "<style>p { col|", "color", "margin", 11 },
        { "HTML", "<style>p { display: fl|", "flex", "block", -1 },
        { "CSS", "p { mar|", "margin", "color", 4 },
        { "HTML", "<script>docu|", "document", "window", 8 },
        { "PHP", "<?php str_re|", "str_replace", "strlen", 6 },
    };
    for (const auto& c : cases) {
        SyntaxType* type = shippedType(QString::fromUtf8(c.type));
        ASSERT_TRUE(type) << c.type;
        const Offered offered = completionsAt(type, QString::fromUtf8(c.text));
        // Attribute names insert with their value: 'class="<#value#>"'.
        auto offers = [&](const char* word) {
            const QString w = QString::fromUtf8(word);
            return std::any_of(offered.names.begin(), offered.names.end(),
                [&](const QString& n) {
                    // A name that continues with "=" or "(" also counts, so 'class="<#value#>"'
                    // matches "class".
                    return n == w || n.startsWith(w + QLatin1Char('=')) || n.startsWith(w + QLatin1Char('('));
                });
        };
        EXPECT_TRUE(offers(c.offered)) << c.text << " offers "
                                       << offered.names.join(QLatin1Char(' ')).left(300).toStdString();
        EXPECT_FALSE(offers(c.notOffered)) << c.text;
        // Every entry must start its range there, not only the expected one.
        if (c.rangeStart >= 0) {
            for (const auto& e : offered.entries)
                EXPECT_EQ(e->range().location, c.rangeStart) << c.text << " " << e->name().toStdString();
        }
    }
}

// Style sheets say what their entries are, as pages do for their elements: every
// property, value and at-rule the list offers has a description, from the same
// definitions of the platform the grammar comes from.
TEST_F(CompletionSearchTest, StyleSheetEntriesAreDescribed)
{
    SyntaxType* css = shippedType(QStringLiteral("CSS"));
    ASSERT_TRUE(css);
    const struct {
        const char* text;
        const char* entry;
        const char* says; // part of that entry's description
    } cases[] = {
        { "p { |", "display", "Initial: inline." },
        { "p { |", "azimuth", "azimuth" },
        { "p { display: |", "flex", "display" },
        { "p { color: |", "inherit", "every property" },
        { "@|", "@media", "Syntax: @media" },
    };
    for (const auto& c : cases) {
        const Offered offered = completionsAt(css, QString::fromUtf8(c.text));
        // More than three entries means the description check runs over a list, not over the
        // single entry named.
        ASSERT_GT(offered.entries.size(), 3) << c.text;
        bool found = false;
        for (const auto& e : offered.entries) {
            const QString description = e->displayDescription().string;
            // Every offered entry is checked for a description, and found marks that the named one
            // was among them.
            EXPECT_FALSE(description.trimmed().isEmpty()) << c.text << " " << e->name().toStdString();
            if (e->name() == QLatin1String(c.entry)) {
                found = true;
                EXPECT_TRUE(description.contains(QString::fromUtf8(c.says))) << description.toStdString();
            }
        }
        EXPECT_TRUE(found) << c.text << " offers no " << c.entry;
    }
}

TEST_F(CompletionSearchTest, RightAfterAStartEveryWordIsOfferedOnceAndSorted)
{
    SyntaxType* html = shippedType(QStringLiteral("HTML"));
    // After removing "|" the text is "<p>text <", nine characters. The cursor is right after "<",
    // so the word being completed is empty and maxRange starts at 9.
    const Offered offered = completionsAt(html, QStringLiteral("<p>text <|"));
    EXPECT_GT(offered.names.size(), 100);
    EXPECT_TRUE(offered.names.contains(QStringLiteral("a")));
    EXPECT_TRUE(offered.names.contains(QStringLiteral("wbr")));
    // Start and end tags both offer element names: each word once.
    EXPECT_EQ(offered.names.count(QStringLiteral("div")), 1);
    // A strictly negative compare for each neighbouring pair checks order and the absence of
    // duplicates at once.
    for (qsizetype i = 1; i < offered.entries.size(); ++i)
        EXPECT_LT(offered.entries[i - 1]->compare(*offered.entries[i]), 0) << offered.names[i].toStdString();
    EXPECT_EQ(offered.maxRange.location, 9);
}

TEST_F(CompletionSearchTest, StandardsThatAreSwitchedOffAreNotOffered)
{
    SyntaxType* html = shippedType(QStringLiteral("HTML"));
    // HTML5 is on from SetUp here, so "article" is offered; switching it off then drops it.
    EXPECT_TRUE(completionsAt(html, QStringLiteral("<art|")).names.contains(QStringLiteral("article")));
    kit::UserDefaults::standard().setValue(KELShowHTML5Completions, false);
    const Offered offered = completionsAt(html, QStringLiteral("<a|"));
    EXPECT_FALSE(offered.names.contains(QStringLiteral("article")));
    EXPECT_TRUE(offered.names.contains(QStringLiteral("a"))); // no standard: always
    EXPECT_TRUE(offered.names.contains(QStringLiteral("address")));
}

// A pass with no cursor, even one asked to start completions, searches for none: no
// structure's words are matched, no code clip is looked up, and it answers none. The
// same pass with the cursor does search, so the count would see such work.
TEST_F(CompletionSearchTest, NoCursorNoCompletionWork)
{
    SyntaxType* html = shippedType(QStringLiteral("HTML"));
    const QString text = QStringLiteral("<p class=\"a\"><di");
    // The search count is shared by all passes, so only its change across the pass below is
    // checked.
    const quint64 before = SyntaxType::completionSearches();
    kit::TextStorage storage(text);
    SyntaxInfo info(Range(0, storage.length()));
    info.setSwitchIndex(storage.length());
    info.setMaxColoringLength(quint64(storage.length()) + 1);
    // No cursor index is set on this info; the pass is asked to start completions yet answers an
    // empty optional.
    EXPECT_FALSE(html->colorHTMLView(&storage, info, true, nullptr));
    EXPECT_EQ(SyntaxType::completionSearches(), before);

    // The same text with the cursor at its end does raise the count, which shows the unchanged
    // count above is not just a counter that never moves.
    const Offered offered = completionsAt(html, text + QLatin1Char('|'));
    EXPECT_TRUE(offered.names.contains(QStringLiteral("div")));
    EXPECT_GT(SyntaxType::completionSearches(), before);
}

// A small language is built: "call" starts at "@" and may be followed by a "word" of letters. Two
// completion blocks apply to that word, and one refers to "w.gone", which no word defines.
TEST_F(CompletionSearchTest, AMissingWordIsLoggedAndTheOthersOffered)
{
    QTemporaryDir dir;
    const QString structures
        = QStringLiteral("<structure name=\"word\"><text><characterSet><letters/></characterSet></text></structure>");
    const QString grammar
        = QStringLiteral("<structure name=\"call\"><start><text><values><value>@</value></values></text></start>"
                         "<sequence><structure ref=\"word\" minOccurs=\"0\"/></sequence></structure>");
    const QString completions = QStringLiteral(
        "<completion><root><structure name=\"call\"/></root><apply><structure name=\"word\"/></apply>"
        "<words><word ref=\"w.alpha\"/><word ref=\"w.gone\"/><word ref=\"w.beta\"/><word ref=\"w.alps\"/></words>"
        "</completion>"
        "<completion><root><structure name=\"call\"/></root><apply><structure name=\"word\"/></apply>"
        "<words><word ref=\"w.alpha\"/></words></completion>");
    const QString words = QStringLiteral("<words><word id=\"w.alpha\"><value>alpha</value></word>"
                                         "<word id=\"w.beta\"><value>beta</value></word>"
                                         "<word id=\"w.alps\"><value>Alps</value></word></words>");
    const QString path = dir.filePath(QStringLiteral("Probe.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(definition(QStringLiteral("name=\"Probe\""), {}, structures,
        grammar, QStringLiteral("<style name=\"Plain\"/>"), completions, words)
                .toUtf8());
    f.close();
    QString problem;
    // On failure this returns null and fills problem, which the assertion prints.
    std::unique_ptr<SyntaxType> probe = SyntaxType::typeWithPath(path, &problem);
    ASSERT_TRUE(probe) << problem.toStdString();
    probe->setManager(&SyntaxManager::sharedInstance());

    // The capture collects log messages while it lives, so the message about the unknown id can be
    // checked.
    kit::LogCapture log;
    const Offered offered = completionsAt(probe.get(), QStringLiteral("x @al|"));
    // For "al": "beta" does not match, "Alps" matches despite its capital, and "alpha" is listed
    // in both blocks yet appears once.
    EXPECT_EQ(offered.names, (QStringList { QStringLiteral("alpha"), QStringLiteral("Alps") }));
    EXPECT_TRUE(log.contains(QStringLiteral("no completion word with id: w.gone")));
    // In "x @al" the word "al" starts at 3 and is 2 characters long.
    EXPECT_EQ(offered.maxRange, Range(3, 2));
}

// Two clips are added to the default group: "div wrapper" with content, and "footer" with only a
// name.
TEST_F(CompletionSearchTest, ClipsAreOfferedByCompletionNameAfterTheWords)
{
    KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    const qint64 group = store.defaultGroup().id();
    const qint64 id = store.newClipInGroup(group).id();
    store.setClipName(id, QStringLiteral("div wrapper"));
    store.setClipContent(id, QStringLiteral("<div class=\"wrap\"><##></div>"));
    store.setClipName(store.newClipInGroup(group).id(), QStringLiteral("footer"));

    SyntaxType* html = shippedType(QStringLiteral("HTML"));
    const Offered offered = completionsAt(html, QStringLiteral("<p>x</p>\n<di|"));
    ASSERT_FALSE(offered.entries.isEmpty());
    // The clip comes after the grammar's words, so it is the last entry.
    const auto* clip = dynamic_cast<const KELCodeClipCompletion*>(offered.entries.last().get());
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->displayName().string, QStringLiteral("DivWrapper (Code Clip)"));
    // "<p>x</p>\n" is nine characters and "<" is the tenth, so "di" starts at 10 with length 2.
    // "footer" does not match "di" and is not offered.
    EXPECT_EQ(clip->range(), Range(10, 2));
    EXPECT_EQ(clip->value(), QStringLiteral("<div class=\"wrap\"><##></div>"));
    EXPECT_FALSE(offered.names.contains(QStringLiteral("footer")));

    // In plain text the grammar offers nothing; asking still finds the clips.
    const Offered plain = completionsAt(html, QStringLiteral("some fo|"), true);
    // Here only the clip matching "fo" is offered, and only when the pass is asked to start
    // completions.
    EXPECT_EQ(plain.names, QStringList { QStringLiteral("footer") });
    EXPECT_TRUE(completionsAt(html, QStringLiteral("some fo|"), false).names.isEmpty());
}

} // namespace
