#include "editor/OGRegularExpression.h"
#include "kit/Log.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const kit::Range None(kit::NotFound, 0);

std::string show(kit::Range r)
{
    if (r.isNotFound())
        return "none";
    return "{" + std::to_string(r.location) + "," + std::to_string(r.length) + "}";
}

std::string showGroups(const std::optional<OGRegularExpressionMatch>& m)
{
    if (!m)
        return "no match";
    std::string s;
    for (qsizetype i = 0; i < m->count(); ++i)
        s += (i ? " " : "") + show(m->rangeOfSubstringAtIndex(i));
    return s;
}

TEST(OGRegularExpressionTest, PatternsFindTheirMatchesAndGroups)
{
    const struct {
        const char16_t* pattern;
        OgreOption options;
        const char16_t* text;
        const char* expected; // whole match, then each group
    } cases[] = {
        {u"b(c)(d)?", OgreNoneOption, u"abcx", "{1,2} {2,1} none"},
        {u"\\<\\#.*?\\#\\>", OgreNoneOption, u"a <#one#> b <#two#>", "{2,7}"},
        {u"a.*?z", OgreNoneOption, u"a\nz", "no match"},
        {u"a.*?z", OgreMultilineOption, u"a\nz", "{0,3}"},
        {u"html", OgreNoneOption, u"X.HTML", "no match"},
        {u"html", OgreIgnoreCaseOption, u"X.HTML", "{2,4}"},
        {u"\\A((.*?\\.html)|(.*?\\.htm))\\z", OgreIgnoreCaseOption, u"index.HTML", "{0,10} {0,10} {0,10} none"},
        {u"\\A((.*?\\.html)|(.*?\\.htm))\\z", OgreIgnoreCaseOption, u"index.htm", "{0,9} {0,9} none {0,9}"},
        {u"\\A((.*?\\.html)|(.*?\\.htm))\\z", OgreIgnoreCaseOption, u"index.html.bak", "no match"},
        {u"[[:^ascii:]]", OgreNoneOption, u"caf\u00e9!", "{3,1}"},
        // Indexes are UTF-16 units: a character outside the BMP counts two.
        {u".x", OgreNoneOption, u"a\U0001F600x", "{1,3}"},
        {u"^b", OgreNoneOption, u"a\nb", "{2,1}"},
        {u"a$", OgreNoneOption, u"a\nb", "{0,1}"},
        {u"(?<word>\\w+)@", OgreNoneOption, u"mail: kelp@x", "{6,5} {6,4}"},
        {u"", OgreNoneOption, u"abc", "{0,0}"},
        {u"x|(y)", OgreNoneOption, u"x", "{0,1} none"},
    };
    for (const auto& c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern);
        SCOPED_TRACE(pattern.toStdString());
        ASSERT_TRUE(OGRegularExpression::isValidExpressionString(pattern, c.options));
        const auto expression = OGRegularExpression::regularExpressionWithString(pattern, c.options);
        ASSERT_TRUE(expression);
        EXPECT_EQ(showGroups(expression->matchInString(QString::fromUtf16(c.text))), c.expected);
    }
}

TEST(OGRegularExpressionTest, EscapedSpecialCharactersMatchThemselves)
{
    const QString specials = QStringLiteral("|().?*+{}^$[]-&#:=!<>@\\");
    for (const QChar c : specials) {
        const QString pattern = QStringLiteral("\\") + c;
        const auto expression = OGRegularExpression::regularExpressionWithString(pattern);
        ASSERT_TRUE(expression) << pattern.toStdString();
        const auto match = expression->matchInString(QStringLiteral("ab") + c + QStringLiteral("cd"));
        ASSERT_TRUE(match) << pattern.toStdString();
        EXPECT_EQ(match->rangeOfMatchedString(), kit::Range(2, 1)) << pattern.toStdString();
        EXPECT_EQ(match->matchedString(), QString(c));
    }
}

TEST(OGRegularExpressionTest, MatchesStayInsideTheRange)
{
    const QString text = QStringLiteral("ab ab ab");
    const auto ab = OGRegularExpression::regularExpressionWithString(QStringLiteral("ab"));
    EXPECT_EQ(show(ab->matchInString(text, OgreNoneOption, kit::Range(1, 6))->rangeOfMatchedString()), "{3,2}");
    // A match that would run past the range's end is not a match.
    EXPECT_FALSE(ab->matchInString(text, OgreNoneOption, kit::Range(1, 3)));
    // The text ends at the range's end for "\z"; "\A" is still the start of the text,
    // and look-behind sees what lies before the range.
    const auto atEnd = OGRegularExpression::regularExpressionWithString(QStringLiteral("b\\z"));
    EXPECT_EQ(show(atEnd->matchInString(text, OgreNoneOption, kit::Range(0, 5))->rangeOfMatchedString()), "{4,1}");
    const auto atStart = OGRegularExpression::regularExpressionWithString(QStringLiteral("\\Aab"));
    EXPECT_FALSE(atStart->matchInString(text, OgreNoneOption, kit::Range(3, 5)));
    const auto behind = OGRegularExpression::regularExpressionWithString(QStringLiteral("(?<= )ab"));
    EXPECT_EQ(show(behind->matchInString(text, OgreNoneOption, kit::Range(3, 2))->rangeOfMatchedString()), "{3,2}");
    // Ranges beyond the text are clamped rather than read past its end.
    EXPECT_EQ(show(ab->matchInString(text, OgreNoneOption, kit::Range(6, 100))->rangeOfMatchedString()), "{6,2}");
    EXPECT_FALSE(ab->matchInString(text, OgreNoneOption, kit::Range(50, 2)));
    EXPECT_FALSE(ab->matchInString(text, OgreNoneOption, None));
}

TEST(OGRegularExpressionTest, AllMatchesAndTheEnumeratorGoInTextOrder)
{
    const struct {
        const char* pattern;
        const char* text;
        kit::Range range;
        const char* expected;
    } cases[] = {
        {"x*", "axxb", {0, 4}, "{0,0} {1,2} {3,0} {4,0}"},
        {"\\d+", "1 22 333 4444", {0, 13}, "{0,1} {2,2} {5,3} {9,4}"},
        // The range cuts "4444": inside it, "4" is the whole number.
        {"\\d+", "1 22 333 4444", {3, 7}, "{3,1} {5,3} {9,1}"},
        {"q", "abc", {0, 3}, ""},
        {"", "", {0, 0}, "{0,0}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto expression = OGRegularExpression::regularExpressionWithString(QString::fromLatin1(c.pattern));
        const QString text = QString::fromLatin1(c.text);
        std::string all;
        for (const auto& m : expression->allMatchesInString(text, OgreNoneOption, c.range))
            all += (all.empty() ? "" : " ") + show(m.rangeOfMatchedString());
        EXPECT_EQ(all, c.expected);

        auto matches = expression->matchEnumeratorInString(text, OgreNoneOption, c.range);
        std::string enumerated;
        while (const auto m = matches.nextObject())
            enumerated += (enumerated.empty() ? "" : " ") + show(m->rangeOfMatchedString());
        EXPECT_EQ(enumerated, c.expected);
        EXPECT_FALSE(matches.nextObject()); // stays finished
    }
    // Surrogate pairs are stepped over whole after an empty match.
    const auto empty = OGRegularExpression::regularExpressionWithString(QString());
    EXPECT_EQ(empty->allMatchesInString(QString::fromUtf16(u"\U0001F600")).size(), 2);
}

TEST(OGRegularExpressionTest, SplitGivesThePiecesBetweenMatches)
{
    const auto comma = OGRegularExpression::regularExpressionWithString(QStringLiteral(","));
    EXPECT_EQ(comma->splitString(QStringLiteral("*.html, *.htm")), QStringList({"*.html", " *.htm"}));
    EXPECT_EQ(comma->splitString(QStringLiteral("a,b,,c")), QStringList({"a", "b", "", "c"}));
    EXPECT_EQ(comma->splitString(QStringLiteral("a,")), QStringList({"a", ""}));
    EXPECT_EQ(comma->splitString(QStringLiteral("abc")), QStringList({"abc"}));
    EXPECT_TRUE(comma->splitString(QString()).isEmpty());
    const auto nothing = OGRegularExpression::regularExpressionWithString(QString());
    EXPECT_EQ(nothing->splitString(QStringLiteral("abc")), QStringList({"a", "b", "c"}));
}

TEST(OGRegularExpressionTest, InvalidPatternsAreRefusedWithAnError)
{
    for (const char* pattern : {"(", "a)", "[a", "*a", "(?<n>a)\\k<m>", "\\", "[b-a]"}) {
        SCOPED_TRACE(pattern);
        EXPECT_FALSE(OGRegularExpression::isValidExpressionString(QString::fromLatin1(pattern), OgreMultilineOption));
        kit::Error error;
        EXPECT_FALSE(OGRegularExpression::regularExpressionWithString(QString::fromLatin1(pattern), OgreNoneOption, &error));
        EXPECT_EQ(error.domain(), OgreErrorDomain);
        EXPECT_LT(error.code(), 0);
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
}

TEST(OGRegularExpressionTest, CatastrophicPatternsGiveUpInsteadOfRunningOn)
{
    kit::LogCapture log;
    // Nested repetition against a near miss: exponential backtracking at one place...
    const auto nested = OGRegularExpression::regularExpressionWithString(QStringLiteral("^(a+)+$"));
    kit::Error error;
    EXPECT_FALSE(nested->matchInString(QString(40, QLatin1Char('a')) + QLatin1Char('!'), OgreNoneOption,
        kit::Range(0, 41), &error));
    EXPECT_EQ(error.domain(), OgreErrorDomain);
    EXPECT_LT(error.code(), 0);

    // ...and moderate backtracking at every one of very many places.
    QString text;
    for (int i = 0; i < 100000; ++i)
        text += QStringLiteral("xxxxxxxxxxxxxxx-");
    text += QLatin1Char('z');
    const auto everywhere = OGRegularExpression::regularExpressionWithString(QStringLiteral("(?:x+x+)+z"));
    auto matches = everywhere->matchEnumeratorInString(text);
    EXPECT_FALSE(matches.nextObject());
    EXPECT_LT(matches.error().code(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Regular expression search stopped")));

    // The limits do not get in the way of ordinary searches over long texts.
    const auto ordinary = OGRegularExpression::regularExpressionWithString(QStringLiteral("<a [^>]*?href=\"(.*?)\""));
    QString page;
    for (int i = 0; i < 20000; ++i)
        page += QStringLiteral("<p>text <a class=\"c\" href=\"page%1.html\">link</a></p>\n").arg(i);
    kit::Error pageError;
    EXPECT_EQ(ordinary->allMatchesInString(page, OgreNoneOption, kit::Range(0, page.size()), &pageError).size(), 20000);
    EXPECT_TRUE(pageError.isNull());
}

TEST(OGRegularExpressionTest, OneExpressionSearchesFromSeveralThreadsAtOnce)
{
    // Batch find shares a compiled expression between its workers.
    const auto expression = OGRegularExpression::regularExpressionWithString(QStringLiteral("<(\\w+)[^>]*>"),
        OgreIgnoreCaseOption | OgreMultilineOption);
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("<P class=x>text</p>\n");
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                const auto matches = expression->allMatchesInString(text);
                if (matches.size() != 2000 || matches.last().substringAtIndex(1) != QStringLiteral("P"))
                    ++wrong;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace

namespace {

// A high surrogate with no low one after it, and low ones with none before them,
// are single code units the engine must not pair with their neighbours.
TEST(OGRegularExpressionTest, LoneSurrogatesDoNotHideMatchesOrReachPastTheText)
{
    const QChar high(0xD800), low(0xDC00);
    const struct
    {
        QString text;
        QString pattern;
        kit::Range expected;
    } cases[] = {
        { QString(high) + QStringLiteral("abc"), QStringLiteral("a"), { 1, 1 } },
        { QStringLiteral("x") + high + QStringLiteral("ab"), QStringLiteral("ab"), { 2, 2 } },
        { QString(low) + QStringLiteral("a"), QStringLiteral("a"), { 1, 1 } },
        { QStringLiteral("ab") + high, QStringLiteral("b.?$"), { 1, 2 } },
        // A real pair is still one character.
        { QStringLiteral("a\U0001F600b"), QStringLiteral("a.b"), { 0, 4 } },
    };
    for (const auto& c : cases) {
        const auto expression = OGRegularExpression::regularExpressionWithString(c.pattern);
        ASSERT_TRUE(expression);
        const auto match = expression->matchInString(c.text);
        ASSERT_TRUE(match) << c.pattern.toStdString();
        EXPECT_EQ(show(match->rangeOfMatchedString()), show(c.expected)) << c.pattern.toStdString();
        // The match reports the text as it is, lone halves included.
        EXPECT_EQ(match->targetString(), c.text);
        EXPECT_EQ(expression->allMatchesInString(c.text).size(), 1);
        const auto backwards = expression->lastMatchInString(c.text, OgreNoneOption, kit::Range(0, c.text.size()));
        ASSERT_TRUE(backwards) << c.pattern.toStdString();
        EXPECT_EQ(show(backwards->rangeOfMatchedString()), show(c.expected)) << c.pattern.toStdString();
    }
}

// A range that begins or ends inside a pair (a selection made in a text where a
// pair was typed in two halves, say) holds a lone half there: both directions
// find the same matches, none of them outside the range.
TEST(OGRegularExpressionTest, ARangeThatCutsAPairSeesALoneHalf)
{
    const QString text = QStringLiteral("x\U0001F600y\U0001F600z");
    const struct {
        const char* pattern;
        kit::Range range;
        kit::Range expected;
    } cases[] = {
        {".y", {2, 4}, {2, 2}},          // begins at the first pair's second half
        {"y.", {0, 5}, {3, 2}},          // ends after the second pair's first half
        {"\\x{FFFD}y", {2, 4}, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto expression = OGRegularExpression::regularExpressionWithString(QString::fromUtf8(c.pattern));
        ASSERT_TRUE(expression);
        const auto forward = expression->matchInString(text, OgreNoneOption, c.range);
        const auto backward = expression->lastMatchInString(text, OgreNoneOption, c.range);
        const auto all = expression->allMatchesInString(text, OgreNoneOption, c.range);
        ASSERT_TRUE(forward && backward);
        ASSERT_EQ(all.size(), 1);
        EXPECT_EQ(show(forward->rangeOfMatchedString()), show(c.expected));
        EXPECT_EQ(show(backward->rangeOfMatchedString()), show(c.expected));
        EXPECT_EQ(show(all.first().rangeOfMatchedString()), show(c.expected));
    }
}

// Searching backwards finds the match that starts last before the range's end,
// without looking at the matches before it; the text ends at the range's end.
TEST(OGRegularExpressionTest, TheLastMatchIsTheOneStartingNearestTheEnd)
{
    const struct {
        const char* pattern;
        QString text;
        kit::Range range;
        const char* expected;
    } cases[] = {
        {"ab", QStringLiteral("ab ab ab"), {0, 8}, "{6,2}"},
        {"ab", QStringLiteral("ab ab ab"), {0, 7}, "{3,2}"}, // the last one runs past the range
        {"ab", QStringLiteral("ab ab ab"), {4, 3}, "none"},
        {"aa", QStringLiteral("aaa"), {0, 3}, "{1,2}"},
        {"ab|b", QStringLiteral("aab"), {0, 3}, "{2,1}"},
        {"\\Aab", QStringLiteral("ab ab"), {1, 4}, "none"}, // \A is still the text's start
        {"(?<= )ab", QStringLiteral("ab ab"), {3, 2}, "{3,2}"}, // look-behind sees before the range
        {"b\\z", QStringLiteral("abab"), {0, 2}, "{1,1}"},
        {"x*", QStringLiteral("ab"), {0, 2}, "{2,0}"},
        {"q", QStringLiteral("abc"), {0, 3}, "none"},
        // A pair of surrogates is one character, also at the edges of a stretch.
        {".b", QString::fromUtf16(u"a\U0001F600b"), {0, 4}, "{1,3}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto expression = OGRegularExpression::regularExpressionWithString(QString::fromLatin1(c.pattern));
        ASSERT_TRUE(expression);
        const auto match = expression->lastMatchInString(c.text, OgreNoneOption, c.range);
        EXPECT_EQ(match ? show(match->rangeOfMatchedString()) : "none", c.expected);
    }

    // Over a text of many stretches the result is the same as one search from each place.
    QString text;
    for (int i = 0; i < 60000; ++i)
        text += QStringLiteral("word%1 ").arg(i % 97);
    text += QString::fromUtf16(u"\U0001F600needle\U0001F600 tail");
    const auto needle = OGRegularExpression::regularExpressionWithString(QStringLiteral("[^ ]needle.|word9\\d "));
    const auto far = needle->lastMatchInString(text, OgreNoneOption, kit::Range(0, text.size()));
    ASSERT_TRUE(far);
    EXPECT_EQ(far->rangeOfMatchedString(), kit::Range(text.indexOf(QStringLiteral("needle")) - 2, 10));
    const kit::Range beforeNeedle(0, text.indexOf(QStringLiteral("needle")) - 2);
    const auto earlier = needle->lastMatchInString(text, OgreNoneOption, beforeNeedle);
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->rangeOfMatchedString(),
        needle->allMatchesInString(text, OgreNoneOption, beforeNeedle).last().rangeOfMatchedString());
}

// A long search can be stopped from outside between its stretches, forwards,
// backwards and match by match; a search of a long text is not cut short for its
// length, and a pattern that backtracks without end stops by the engine's limits.
// (Those limits count backtracking steps, not time: a step that compares a long
// back-reference can take long, which is why the find panel also has a time guard.)
TEST(OGRegularExpressionTest, LongSearchesStopWhenAskedAndRunawayPatternsByTheirLimits)
{
    const QString text = QString(3'000'000, QLatin1Char('x')) + QStringLiteral("end");
    const auto end = OGRegularExpression::regularExpressionWithString(QStringLiteral("e(n)d"));
    kit::Error error;
    const auto found = end->matchInString(text, OgreNoneOption, kit::Range(0, text.size()), &error);
    ASSERT_TRUE(found) << error.localizedDescription().toStdString();
    EXPECT_EQ(found->rangeOfSubstringAtIndex(1), kit::Range(text.size() - 2, 1));

    // Tried at every place (a pattern whose first character never occurs is passed over
    // by the engine's own scan at once, with nothing to stop).
    const auto missing = OGRegularExpression::regularExpressionWithString(QStringLiteral("x(?=y)"));
    int asked = 0;
    const OgreShouldStop stopAtThird = [&] { return ++asked >= 3; };
    kit::Error forward;
    EXPECT_FALSE(missing->matchInString(text, OgreNoneOption, kit::Range(0, text.size()), &forward, stopAtThird));
    EXPECT_TRUE(isSearchCancelledError(forward));
    EXPECT_EQ(asked, 3);
    asked = 0;
    kit::Error backward;
    EXPECT_FALSE(missing->lastMatchInString(text, OgreNoneOption, kit::Range(0, text.size()), &backward, stopAtThird));
    EXPECT_TRUE(isSearchCancelledError(backward));
    EXPECT_EQ(asked, 3);
    asked = 0;
    auto matches = missing->matchEnumeratorInString(text, OgreNoneOption, kit::Range(0, text.size()), stopAtThird);
    EXPECT_FALSE(matches.nextObject());
    EXPECT_TRUE(isSearchCancelledError(matches.error()));

    kit::LogCapture log;
    const QString as = QString(20000, QLatin1Char('a')) + QStringLiteral("!b");
    for (const char* pattern : {"(a|a|aa)*b", "(a*)*b", "(a+)+b", "((a{0,100}){0,100}){0,100}b", "(.*a){20}b"}) {
        SCOPED_TRACE(pattern);
        const auto slow = OGRegularExpression::regularExpressionWithString(QString::fromLatin1(pattern));
        ASSERT_TRUE(slow);
        kit::Error slowError;
        QElapsedTimer clock;
        clock.start();
        const auto result = slow->matchInString(as, OgreNoneOption, kit::Range(0, as.size()), &slowError);
        // A guard against running on for minutes, not a speed target.
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_FALSE(result);
        EXPECT_TRUE(isSearchTookTooLongError(slowError));
        EXPECT_EQ(slowError.localizedDescription(), QStringLiteral("The search took too long."));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Regular expression search stopped")));
}

} // namespace
