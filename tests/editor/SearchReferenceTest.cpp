// The search engine against the plain model of SearchReference.h, on random texts and
// patterns and on real pages, with the stretches a long search is cut into made a few
// characters long: every boundary, every start and every length of match crosses one.
#include "SearchReference.h"

#include "editor/FindParameters.h"
#include "editor/TextFinder.h"

#include <QFile>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Sets the stretch length for a scope.
struct Stretches {
    // Sets the stretch length for every search made while this object lives; the destructor puts
    // it back to 0, so a later test does not inherit a few-character stretch.
    explicit Stretches(qsizetype length) { OGRegularExpression::setStretchLengthForTesting(length); }
    ~Stretches() { OGRegularExpression::setStretchLengthForTesting(0); }
};

std::string quoted(const QString& s)
{
    QString out;
    // Line ends are written as \n and \r, so a failure message shows the text on one line.
    for (const QChar c : s)
        out += c == u'\n' ? QStringLiteral("\\n") : c == u'\r' ? QStringLiteral("\\r") : QString(c);
    return "\"" + out.toStdString() + "\"";
}

// Joins each engine match, shown as SearchReference::show shows it, in brackets, so a whole list
// compares as one string with the model's list.
std::string showAll(const QList<OGRegularExpressionMatch>& matches)
{
    std::string s;
    for (const OGRegularExpressionMatch& m : matches)
        s += "[" + SearchReference::show(std::optional<OGRegularExpressionMatch>(m)) + "]";
    return s;
}

// The same for the model's matches. Both overloads must bracket alike, or equal lists would
// compare unequal.
std::string showAll(const QList<SearchReference::Match>& matches)
{
    std::string s;
    for (const SearchReference::Match& m : matches)
        s += "[" + SearchReference::show(std::optional<SearchReference::Match>(m)) + "]";
    return s;
}

// The starts of the characters of a text, and its end.
QList<qsizetype> boundaries(const QString& text)
{
    QList<qsizetype> at;
    // Steps by SearchReference::nextStart, so only the places it reports are tried; the loop keeps
    // text.size() when it reaches it, so a search from the very end is checked too.
    for (qsizetype i = 0; i <= text.size(); i = SearchReference::nextStart(text, i))
        at << i;
    return at;
}

// Counts differences across the cases of one test. failedCases is raised by compare's scope guard,
// not here.
struct Tally {
    int cases = 0;
    int failedCases = 0;
    int failures = 0;
    std::string firstFailure;
    // Keyed by the kind given to check ("first", "next"…); std::map keeps the summary in name
    // order.
    std::map<std::string, int> byKind;
    void check(bool ok, const char* kind, const std::string& what)
    {
        if (ok)
            return;
        ++byKind[kind];
        // The post-increment makes this true only for the first difference, so one full
        // description is kept however many follow.
        if (failures++ == 0)
            firstFailure = what;
    }
    std::string summary() const
    {
        std::string s = std::to_string(failures) + " differences in " + std::to_string(failedCases) + " of "
            + std::to_string(cases) + " cases (";
        // Each kind leaves a trailing ", " before the closing bracket; the text is only read by
        // people.
        for (const auto& [kind, count] : byKind)
            s += kind + " " + std::to_string(count) + ", ";
        return s + "); the first:\n" + firstFailure;
    }
};

// What the model finds from one place: the first match from it, the match starting
// last before it and after it, all matches from it, and what the Find panel's Next
// and Previous select from a caret there (with wrap: forwards the first match after
// it, else the first from the top; backwards the last of the matches before it, else
// the last of those after it).
struct Expected {
    qsizetype at = 0;
    // Results kept as shown strings, so a mismatch can be reported in the same form as the
    // engine's.
    std::string first, lastBefore, lastAfter, all;
    kit::Range next, previous;
};

std::string showRange(kit::Range r)
{
    // Shows a range as location+length, e.g. 4+2.
    return std::to_string(r.location) + "+" + std::to_string(r.length);
}

// startStep thins the starts: 1 tries every boundary, 97 every 97th.
QList<Expected> expectations(const SearchReference& model, const QString& text, int startStep)
{
    const QList<qsizetype> at = boundaries(text);
    const qsizetype n = text.size();
    QList<Expected> out;
    for (qsizetype i = 0; i < at.size(); i += startStep) {
        Expected e;
        e.at = at[i];
        // All model searches run up to n, the end of the text.
        const auto first = model.first(text, e.at, n);
        e.first = SearchReference::show(first);
        e.lastBefore = SearchReference::show(model.last(text, 0, e.at));
        e.lastAfter = SearchReference::show(model.last(text, e.at, n));
        const QList<SearchReference::Match> after = model.all(text, e.at, n);
        e.all = showAll(after);
        // Next with wrap: the first match from the caret, else the first one in [0, at). In "xax"
        // with pattern "a" and the caret at 2, nothing lies after it, so the search from the top
        // gives 1+1.
        std::optional<SearchReference::Match> next = first ? first : model.first(text, 0, e.at);
        // No match anywhere: an empty range at 0 is what the engine is expected to return.
        e.next = next ? next->first() : kit::Range(0, 0);
        QList<SearchReference::Match> before = model.all(text, 0, e.at);
        // Previous wraps: with nothing before the caret, the last match after it is taken instead.
        if (before.isEmpty())
            before = after;
        e.previous = before.isEmpty() ? kit::Range(0, 0) : before.last().first();
        out << e;
    }
    return out;
}

// Compares the engine with what the model found.
void compare(const OGRegularExpression& engine, const QList<Expected>& expected, const QString& text, OgreOption options,
    Tally& tally, const std::string& label)
{
    const int failuresBefore = tally.failures;
    // Runs on every way out of compare, so a case counts once as failed however many of its checks
    // differ.
    const auto countCase = qScopeGuard([&] {
        if (tally.failures > failuresBefore)
            ++tally.failedCases;
    });
    const qsizetype n = text.size();
    for (const Expected& e : expected) {
        const qsizetype s = e.at;
        const std::string where = label + " from " + std::to_string(s);
        // Each engine call covers [s, n) or [0, s), the same spans the model was given in
        // expectations.
        const std::string first = SearchReference::show(engine.matchInString(text, options, kit::Range(s, n - s)));
        tally.check(first == e.first, "first", where + ": first " + first + ", expected " + e.first);
        const std::string lastBefore = SearchReference::show(engine.lastMatchInString(text, options, kit::Range(0, s)));
        tally.check(lastBefore == e.lastBefore, "last before", where + ": last before " + lastBefore + ", expected " + e.lastBefore);
        const std::string lastAfter = SearchReference::show(engine.lastMatchInString(text, options, kit::Range(s, n - s)));
        tally.check(lastAfter == e.lastAfter, "last after", where + ": last after " + lastAfter + ", expected " + e.lastAfter);
        const std::string all = showAll(engine.allMatchesInString(text, options, kit::Range(s, n - s)));
        tally.check(all == e.all, "all", where + ": all " + all + ", expected " + e.all);
        // A caret at s is an empty selection there; the Next and Previous results are compared
        // with the wrapping choices expectations made.
        const kit::Range next = findMatchInText(engine, text, kit::Range(s, 0), true, options, true);
        tally.check(next == e.next, "next", where + ": next " + showRange(next) + ", expected " + showRange(e.next));
        const kit::Range previous = findMatchInText(engine, text, kit::Range(s, 0), false, options, true);
        tally.check(previous == e.previous, "previous", where + ": previous " + showRange(previous) + ", expected " + showRange(e.previous));
    }
}

TEST(SearchReferenceTest, RandomTextsAndPatternsFindWhatATryAtEveryPlaceFinds)
{
    // A fixed seed, so every run tries the same patterns and texts and a failure repeats.
    SearchRandom random(20240611);
    Tally tally;
    const qsizetype stretches[] = {1, 2, 3, 4, 7, 16, 61, 200};
    for (int round = 0; round < 3000; ++round) {
        const auto [search, kind] = random.search();
        OgreOption options = OgreNoneOption;
        if (random.chance(3))
            options |= OgreIgnoreCaseOption;
        if (random.chance(2))
            options |= OgreMultilineOption;
        // The search string is turned into a pattern the way the Find panel does it, for the kind
        // the random search came with.
        const QString pattern = FindParameters::getRegexForSearchString(search, kind, false);
        const auto engine = OGRegularExpression::regularExpressionWithString(pattern, options);
        const SearchReference model(pattern, options);
        // Engine and model must agree on whether the pattern is valid before anything is compared.
        ASSERT_EQ(engine.has_value(), model.isValid()) << quoted(pattern);
        if (!engine)
            continue;
        const QString text = random.text(random.chance(4) ? 120 : 40);
        // One stretch length per round, picked from the list; a length of 1 makes every match
        // cross a boundary.
        const qsizetype stretch = stretches[random.below(int(std::size(stretches)))];
        const Stretches scope(stretch);
        // The model does not depend on the stretch length, but it is run under the scope here as
        // in the other tests.
        const QList<Expected> expected = expectations(model, text, 1);
        // Read after expectations, since the model only knows it gave up once it has searched.
        if (model.gaveUp())
            continue; // a pattern that backtracks without end: its limits are tested elsewhere
        ++tally.cases;
        // The label holds pattern, options, text and stretch, so the first difference reported can
        // be reproduced by hand.
        compare(*engine, expected, text, options, tally,
            "pattern " + quoted(pattern) + " options " + std::to_string(options) + " in " + quoted(text) + " stretch "
                + std::to_string(stretch));
    }
    EXPECT_EQ(tally.failures, 0) << tally.summary();
}

// Text searched as it stands whose matches overlap one another ("aa" in a run of a's):
// which of them Previous selects depends on where the run begins, however far back,
// so going back a stretch at a time must find where no match reaches across.
TEST(SearchReferenceTest, OverlappingLiteralsGoingBackFindWhatTheWalkFromTheTopFinds)
{
    const struct {
        const char* search;
        QString text;
        OgreOption options;
    } cases[] = {
        {"aa", QString(41, QLatin1Char('a')), OgreNoneOption},
        {"aa", QStringLiteral("b") + QString(40, QLatin1Char('a')) + QStringLiteral("b"), OgreNoneOption},
        {"aba", QStringLiteral("ab").repeated(30), OgreNoneOption},
        {"AbA", QStringLiteral("xaBaBabaBAbA").repeated(6), OgreIgnoreCaseOption},
        {"\u00dfs", QStringLiteral("ss\u00df").repeated(12), OgreIgnoreCaseOption},
    };
    Tally tally;
    for (const auto& c : cases) {
        const QString pattern = FindParameters::getRegexForSearchString(QString::fromUtf8(c.search), FindRegexTypeNone, false);
        const auto engine = OGRegularExpression::regularExpressionWithString(pattern, c.options);
        ASSERT_TRUE(engine) << c.search;
        const SearchReference model(pattern, c.options);
        // Worked out once per case: the same expectations hold for every stretch length tried
        // below.
        const QList<Expected> expected = expectations(model, c.text, 1);
        // Lengths below and above the pattern's length, so a run of overlapping matches is cut at
        // every offset.
        for (const qsizetype stretch : {1, 2, 3, 5, 8}) {
            const Stretches scope(stretch);
            ++tally.cases;
            compare(*engine, expected, c.text, c.options, tally,
                std::string(c.search) + " in " + quoted(c.text) + " stretch " + std::to_string(stretch));
        }
    }
    EXPECT_EQ(tally.failures, 0) << tally.summary();
}

// Real pages and style sheets, with the searches people make in them.
TEST(SearchReferenceTest, RealPagesFindWhatATryAtEveryPlaceFinds)
{
    const struct {
        const char* file;
        // Only every startStep-th boundary is tried, which bounds the work on a whole page.
        int startStep;
    } inputs[] = {
        {"checker/node-synopsis.html", 97},
        {"checker/fpc-faq.html", 53},
        {"css/normalize.css", 71},
    };
    const struct {
        const char* search;
        qint64 kind;
        OgreOption options;
    } searches[] = {
        {"the", FindRegexTypeNone, OgreMultilineOption | OgreIgnoreCaseOption},
        {"</a>", FindRegexTypeNone, OgreMultilineOption},
        {"<*>", FindRegexTypeSimple, OgreMultilineOption},
        {"href=\"*\"", FindRegexTypeSimple, OgreMultilineOption | OgreIgnoreCaseOption},
        {"<(\\w+)[^>]*>", FindRegexTypeAdvanced, OgreMultilineOption},
        {"^\\s*<li", FindRegexTypeAdvanced, OgreMultilineOption},
        {"\\b\\w+ing\\b", FindRegexTypeAdvanced, OgreMultilineOption | OgreIgnoreCaseOption},
        {"<!--.*?-->", FindRegexTypeAdvanced, OgreMultilineOption},
        {"(?<=\\n)\\s+\\K<", FindRegexTypeAdvanced, OgreMultilineOption},
        {"\\{[^}]*\\}", FindRegexTypeAdvanced, OgreMultilineOption},
    };
    Tally tally;
    for (const auto& input : inputs) {
        // KELP_TEST_FIXTURES is the folder the fixture files are read from.
        QFile file(QStringLiteral(KELP_TEST_FIXTURES "/") + QLatin1String(input.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << input.file;
        // Read as UTF-8, so non-ASCII characters and surrogate pairs reach the search as they
        // would in the editor.
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto& search : searches) {
            const QString pattern = FindParameters::getRegexForSearchString(QString::fromUtf8(search.search), search.kind, false);
            const auto engine = OGRegularExpression::regularExpressionWithString(pattern, search.options);
            ASSERT_TRUE(engine) << search.search;
            const SearchReference model(pattern, search.options);
            const QList<Expected> expected = expectations(model, text, input.startStep);
            // A real-page search must finish in the model; a give-up here fails the test instead
            // of being skipped as in the random one.
            ASSERT_FALSE(model.gaveUp()) << search.search;
            // 5 cuts the page into many stretches, 1000 into few; 64 lies between them.
            for (const qsizetype stretch : {5, 64, 1000}) {
                const Stretches scope(stretch);
                ++tally.cases;
                compare(*engine, expected, text, search.options, tally,
                    std::string(input.file) + ": " + search.search + " stretch " + std::to_string(stretch));
            }
        }
    }
    // The summary names the first difference and counts them by kind.
    EXPECT_EQ(tally.failures, 0) << tally.summary();
}

} // namespace
