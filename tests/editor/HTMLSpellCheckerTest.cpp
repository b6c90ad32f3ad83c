/*
 * Checks that the HTML spell checker reports only words in text and skips element and attribute
 * names, attribute values, entity names and PHP blocks. The table cases drive
 * checkSpellingOfString from a start index, with and without wrapping. Other tests run checkString
 * over a whole range to collect every misspelling. The fixture replaces the word checker in SetUp,
 * so results come from a fixed word set. The last test opens its own counting dictionary through
 * setDictionaryOpenerForTesting.
 */
#include "editor/HTMLSpellChecker.h"

#include "SeededRandom.h"

#include <QSet>
#include <memory>
#include <gtest/gtest.h>

using kit::NotFound;
using kit::Range;

namespace {

// One row of the table: text is searched from start, and wrap lets the search go round to the
// beginning; expected is Range(NotFound, 0) when no misspelling should be found.
struct Case
{
    const char* name;
    const char* text;
    qsizetype start;
    bool wrap;
    Range expected;
};

class HTMLSpellCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Words the test checker calls wrong; several of them also appear as element names,
        // attribute names, entity names or PHP code in the cases, so reporting one of those
        // positions would show that markup was not skipped.
        static const QSet<QString> bad
            = { QStringLiteral("teh"), QStringLiteral("wrold"), QStringLiteral("nbsp"), QStringLiteral("clas"),
                  QStringLiteral("pp"), QStringLiteral("echoo"), QStringLiteral("dont"), QStringLiteral("abcdefghij") };
        // Every word outside the set counts as correct, so only the words above can be reported.
        checker.setWordCheckerForTesting([](const QString& w) { return !bad.contains(w); });
    }
    HTMLSpellChecker checker;
};

TEST_F(HTMLSpellCheckerTest, SkipsMarkupEntitiesAndPHP)
{
    // Worked positions: in the first text "teh" begins at 17, after the 17 characters of the start
    // tag, and from start 20 the next misspelling is "wrold" at 21. A start inside a word (4 in
    // "ab teh") still reports the whole word from 3.
    const Case cases[] = {
        { "element, attribute and value never reported", "<pp clas=\"wrold\">teh wrold</pp>", 0, false, Range(17, 3) },
        { "the next call after the first word", "<pp clas=\"wrold\">teh wrold</pp>", 20, false, Range(21, 5) },
        { "entity name skipped", "a&nbsp;b", 0, false, Range(NotFound, 0) },
        { "letters after the entity are a word", "&nbsp;teh", 0, false, Range(6, 3) },
        { "php block skipped", "<?php echoo teh ?>ok", 0, false, Range(NotFound, 0) },
        { "unterminated php block skips to the end", "x <?php teh", 0, false, Range(NotFound, 0) },
        { "a second < before > resumes after the first", "x < teh <b>", 0, false, Range(4, 3) },
        { "the second < opens the tag", "a << teh > b", 0, false, Range(NotFound, 0) },
        { "inner apostrophe keeps the word whole", "dont don't", 0, false, Range(0, 4) },
        { "trailing apostrophe is not part of the word", "x dont' y", 0, false, Range(2, 4) },
        { "a start inside a word checks it whole", "ab teh", 4, false, Range(3, 3) },
        { "long entity-like words are still words", "&abcdefghij;", 0, false, Range(NotFound, 0) },
        { "wrapping finds a word before the start", "teh <b>ok</b>", 5, true, Range(0, 3) },
        { "wrapping from past the end terminates", "fine words", 500, true, Range(NotFound, 0) },
        { "wrapping with nothing wrong terminates", "<a href=x>ok</a> fine", 3, true, Range(NotFound, 0) },
        { "empty text", "", 0, true, Range(NotFound, 0) },
    };
    // The case name is printed with any failing row.
    for (const Case& c : cases)
        EXPECT_EQ(checker.checkSpellingOfString(QString::fromUtf8(c.text), c.start, {}, c.wrap, 0, nullptr), c.expected)
            << c.name;
}

TEST_F(HTMLSpellCheckerTest, TagAndPHPEnds)
{
    // The result is the index of the '>' (2 here); a second '<' before any '>' gives that '<'
    // instead (1), and a tag that never closes gives the text length (4).
    EXPECT_EQ(HTMLSpellChecker::locationOfTagEndContainingIndex(0, QStringLiteral("<b>x")), 2);
    EXPECT_EQ(HTMLSpellChecker::locationOfTagEndContainingIndex(0, QStringLiteral("<<b>")), 1);
    EXPECT_EQ(HTMLSpellChecker::locationOfTagEndContainingIndex(0, QStringLiteral("<abc")), 4);
    EXPECT_EQ(HTMLSpellChecker::locationOfTagEndContainingIndex(3, QStringLiteral("abc<")), 4);
    // The PHP variant returns the index just past "?>" (5), or the text length when the block
    // never closes.
    EXPECT_EQ(HTMLSpellChecker::locationOfPHPTagEndContainingIndex(0, QStringLiteral("<?x?>y")), 5);
    EXPECT_EQ(HTMLSpellChecker::locationOfPHPTagEndContainingIndex(0, QStringLiteral("<?x")), 3);
    EXPECT_EQ(HTMLSpellChecker::locationOfPHPTagEndContainingIndex(0, QStringLiteral("<?")), 2);
}

TEST_F(HTMLSpellCheckerTest, CombinedCheckingOverMarkup)
{
    // Traced positions: the start tag takes indexes 0 to 14, so the text word "teh" starts at 15;
    // the entity takes 19 to 24, so "wrold" starts at 26. The "teh" in the class value must not be
    // among the results.
    const QString s = QStringLiteral("<p class=\"teh\">teh &nbsp; wrold</p>");
    const QList<kit::TextCheckingResult> r
        = checker.checkString(s, Range(0, s.size()), kit::TextCheckingTypeSpelling, 1, nullptr);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].range, Range(15, 3));
    EXPECT_EQ(r[1].range, Range(26, 5));
}

// However long a word is, and whatever markup is around it, the speller is never asked
// about a word longer than any dictionary word (one of a few hundred thousand letters
// held the window for seconds): such a word is marked all the same, unless the user
// ignored it, and every shorter word is asked about as before. What the
// user sees of the mark, the underline of what shows, is held by KELHTMLViewTest.
TEST_F(HTMLSpellCheckerTest, AWordLongerThanAnyDictionaryWordIsMarkedWithoutAskingTheSpeller)
{
    // Longest word the speller was asked about, reset before each round.
    qsizetype longestAsked = 0;
    checker.setWordCheckerForTesting([&](const QString& w) {
        longestAsked = std::max(longestAsked, w.size());
        return w != QStringLiteral("teh");
    });
    SeededRandom random(262000);
    // Lengths around the limit: a word of exactly LongestWord letters must still be asked about
    // and pass, while LongestWord + 1 and the larger lengths must be marked whole without being
    // asked.
    const qsizetype lengths[] = { 1, 3, HTMLSpellChecker::LongestWord, HTMLSpellChecker::LongestWord + 1, 300,
        5000, 262000 };
    for (int round = 0; round < 40; ++round) {
        // Words of every length in markup, with the misspellings each should give.
        QString text;
        QList<Range> expected;
        for (int w = 0; w < 6; ++w) {
            // Each word follows one of four lead-ins (a tag, an entity, a PHP block or a space)
            // and is closed by an end tag or ". ", so every word sits in text.
            switch (random(4)) {
            case 0:
                text += QStringLiteral("<p class=\"a\">");
                break;
            case 1:
                text += QStringLiteral("&amp;");
                break;
            case 2:
                text += QStringLiteral("<?php echo 1; ?>");
                break;
            default:
                text += QStringLiteral(" ");
            }
            // One word in three is the misspelling. The others repeat one random letter, which the
            // checker accepts, so they are expected only when they exceed LongestWord.
            if (random(3) == 0) {
                expected.append(Range(text.size(), 3));
                text += QStringLiteral("teh");
            } else {
                const qsizetype length = lengths[random(std::size(lengths))];
                if (length > HTMLSpellChecker::LongestWord)
                    expected.append(Range(text.size(), length));
                text += QString(length, QChar(u'a' + char16_t(random(26))));
            }
            text += random(2) ? QStringLiteral("</p>") : QStringLiteral(". ");
        }
        longestAsked = 0;
        QList<Range> found;
        for (const kit::TextCheckingResult& r :
            checker.checkString(text, Range(0, text.size()), kit::TextCheckingTypeSpelling, 7, nullptr))
            found.append(r.range);
        EXPECT_EQ(found, expected) << "round " << round;
        // Words over the limit are found, yet the speller must never have been asked about them.
        EXPECT_LE(longestAsked, HTMLSpellChecker::LongestWord) << "round " << round;
    }
    // Ignored, a long word is not marked in its document; it cannot be learned (no
    // personal list keeps it), so it stays marked in the others.
    const QString longWord(262000, QLatin1Char('z'));
    // The document tag scopes ignoreWord: the word ignored under 3 is still marked under 4.
    // Because learnWord refuses the word, it stays marked there.
    const QString page = QStringLiteral("<p>") + longWord + QStringLiteral("</p>");
    EXPECT_EQ(checker.checkSpellingOfString(page, 0, {}, false, 3, nullptr), Range(3, longWord.size()));
    checker.ignoreWord(longWord, 3);
    EXPECT_EQ(checker.checkSpellingOfString(page, 0, {}, false, 3, nullptr), Range(NotFound, 0));
    EXPECT_EQ(checker.checkSpellingOfString(page, 0, {}, false, 4, nullptr), Range(3, longWord.size()));
    EXPECT_FALSE(checker.learnWord(longWord));
    EXPECT_EQ(checker.checkSpellingOfString(page, 0, {}, false, 4, nullptr), Range(3, longWord.size()));
    EXPECT_LE(longestAsked, HTMLSpellChecker::LongestWord);
}

// The HTML walk hands the speller one word at a time: the dictionary still looks at
// its word lists once per text checked, not once per word.
TEST(HTMLSpellCheckerPass, LooksAtTheWordListsOncePerText)
{
    // Counts beginCheck calls through a shared counter, which outlives the dictionary once the
    // opener hands it to the checker.
    struct Dictionary : kit::SpellDictionary
    {
        std::shared_ptr<int> looks;
        bool check(const QString& w) override { return w != QLatin1String("teh"); }
        QStringList suggest(const QString&) override { return {}; }
        void add(const QString&) override { }
        void addToSession(const QString&) override { }
        void beginCheck() override { ++*looks; }
    };
    auto looks = std::make_shared<int>(0);
    HTMLSpellChecker checker;
    checker.setDictionaryOpenerForTesting(QStringLiteral("en_US"), [looks](const QString&) {
        auto dictionary = std::make_unique<Dictionary>();
        dictionary->looks = looks;
        return std::unique_ptr<kit::SpellDictionary>(std::move(dictionary));
    });
    // The first check opens the dictionary through the opener above. The counter is reset
    // afterwards, so only the two calls below are counted.
    ASSERT_TRUE(checker.isWordCorrect(QStringLiteral("open"), 0)); // opens the dictionary
    QString text;
    // 300 lines of markup and correct words come before the one misspelling, so the walk passes
    // many words before finding it.
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("<p class=\"x\">one two &amp; three</p>\n");
    text += QStringLiteral("<p>teh</p>");
    const Range bad(text.lastIndexOf(QStringLiteral("teh")), 3);
    *looks = 0;
    EXPECT_EQ(checker.checkSpellingOfString(text, 0, checker.language(), false, 0, nullptr), bad);
    EXPECT_EQ(*looks, 1);
    *looks = 0;
    const QList<kit::TextCheckingResult> found
        = checker.checkString(text, Range(0, text.size()), kit::TextCheckingTypeSpelling, 0, nullptr);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().range, bad);
    EXPECT_EQ(*looks, 1);
}

} // namespace
