// Text matchers, structure stacks and character sets.

#include "syntax/SyntaxStructureText.h"
#include "syntax/StructureTreeNode.h"
#include "syntax/SyntaxStructure.h"
#include "syntax/SyntaxStructureMatch.h"
#include "syntax/SyntaxStructureStack.h"
#include "kit/text/TextStorage.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// One row of the table: how to build the matcher, the text and range to search, and the expected
// result of longestMatchInString, a match length in characters or kit::NotFound.
struct MatchCase
{
    const char* what;
    QStringList values; // empty: no values
    QString characters; // empty: no character set
    QStringList excludes; // empty: no exclusions
    // Lower bound on the length of a character-set run; the "minimum 0" rows show that 0 lets a
    // run of nothing count as a match.
    quint64 minLength;
    // Upper bound on a run's length; U, that is SyntaxUnlimited, leaves the run unbounded.
    quint64 maxLength;
    // Rows that give {} pass the null character's code, 0, to setEscapeChar.
    QChar escape;
    // When set, the match may lie past the range end (looking forward) or before its start
    // (looking back), as the "outside" rows show.
    bool matchOutside;
    QString string;
    kit::Range range;
    // True anchors the match at the range's end and reads backwards, so "-->" in "<!-- x -->"
    // yields 3 but fails when other text follows it.
    bool atEnd;
    qsizetype expected;
};

// Builds the matcher from a row and calls each list setter only for a non-empty list, which keeps
// the "empty: none" convention of the struct; the "<empty>" marker stands for a list holding one
// empty value, which the table cannot write as an empty list.
SyntaxStructureText makeText(const MatchCase& c)
{
    SyntaxStructureText t;
    if (!c.values.isEmpty())
        t.setValues(c.values == QStringList { QStringLiteral("<empty>") } ? QStringList { QString(QLatin1String("")) }
                                                                          : c.values);
    if (!c.characters.isEmpty())
        t.setCharacters(SyntaxCharacterSet::fromString(c.characters));
    if (!c.excludes.isEmpty())
        t.setExcludeValues(c.excludes);
    // Lengths and the escape are always set, so a row that gives no characters still carries its
    // minimum, as the "neither values nor set, minimum 0" row needs.
    t.setMinCharLength(c.minLength);
    t.setMaxCharLength(c.maxLength);
    t.setEscapeChar(c.escape.unicode());
    t.setMatchOutsideRange(c.matchOutside);
    return t;
}

TEST(SyntaxStructureText, MatchesAsTheTableSays)
{
    // Short names that keep the table rows on one line each.
    const qsizetype NF = kit::NotFound;
    const quint64 U = SyntaxUnlimited;
    // Reading a row: "longest value wins" offers "a" and "ab" at "abc", range 0+3, and expects 2;
    // in the escape rows the text "a\" ends in a quote after one backslash, which is escaped and
    // gives NotFound, while "a\\" ends in a quote after two, an even count, so the quote ends the
    // string and gives 1.
    const MatchCase cases[] = {
        { "longest value wins", { "a", "ab" }, {}, {}, 1, U, {}, false, "abc", { 0, 3 }, false, 2 },
        { "same length: first listed", { "ab", "AB" }, {}, {}, 1, U, {}, false, "abc", { 0, 3 }, false, 2 },
        { "case is ignored", { "<SCRIPT" }, {}, {}, 1, U, {}, false, "<script>", { 0, 8 }, false, 7 },
        { "value must fit in the range", { "abc" }, {}, {}, 1, U, {}, false, "abc", { 0, 2 }, false, NF },
        { "empty value matches with 0", { "<empty>" }, {}, {}, 1, U, {}, false, "xyz", { 0, 3 }, false, 0 },
        { "at end: ends at the range end", { "-->" }, {}, {}, 1, U, {}, false, "<!-- x -->", { 0, 10 }, true, 3 },
        { "at end: not at the end", { "-->" }, {}, {}, 1, U, {}, false, "<!-- --> x", { 0, 10 }, true, NF },
        { "values fall back to characters", { "if" }, "abcdefghijklmnopqrstuvwxyz", {}, 1, U, {}, false, "word",
            { 0, 4 }, false, 4 },
        { "exclusion vetoes values and run", { "x" }, "xyz", { "xy" }, 1, U, {}, false, "xyz", { 0, 3 }, false, NF },
        { "character run up to a stranger", {}, "0123456789", {}, 1, U, {}, false, "123px", { 0, 5 }, false, 3 },
        { "run below the minimum", {}, "0123456789", {}, 4, U, {}, false, "123px", { 0, 5 }, false, NF },
        { "run stops at the maximum", {}, "0123456789", {}, 1, 2, {}, false, "12345", { 0, 5 }, false, 2 },
        { "run backwards", {}, " ", {}, 1, U, {}, false, "ab   ", { 0, 5 }, true, 3 },
        { "neither values nor set, minimum 0", {}, {}, {}, 0, U, {}, false, "abc", { 0, 3 }, false, 0 },
        { "neither values nor set", {}, {}, {}, 1, U, {}, false, "abc", { 0, 3 }, false, NF },
        { "quote after one escape is no end", { "\"" }, {}, {}, 1, U, '\\', false, "\"a\\\"", { 0, 4 }, true, NF },
        { "quote after two escapes is an end", { "\"" }, {}, {}, 1, U, '\\', false, "\"a\\\\\"", { 0, 5 }, true, 1 },
        { "quote without escape is an end", { "\"" }, {}, {}, 1, U, '\\', false, "\"ab\"", { 0, 4 }, true, 1 },
        // Escapes are counted before where the match begins, also for matches
        // anchored at the range's start (not before the range's end).
        { "forward: escape before the start", { "\"" }, {}, {}, 1, U, '\\', false, "a\\\"bc", { 2, 3 }, false, NF },
        { "forward: escape near the range end", { "\"" }, {}, {}, 1, U, '\\', false, "\"a\\x", { 0, 4 }, false, 1 },
        { "outside, at end: looks forward", { "</style" }, {}, {}, 1, U, {}, true, "a{}</style>", { 0, 3 }, true, 7 },
        { "outside, at end: nothing there", { "</style" }, {}, {}, 1, U, {}, true, "a{} </style>", { 0, 3 }, true, NF },
        { "outside, at start: looks back", { "=" }, {}, {}, 1, U, {}, true, "a=b", { 2, 1 }, false, 1 },
        // The quick test of the first or last character must not turn away a match.
        { "outside ASCII, lower-cases into a value", { "k" }, {}, {}, 1, U, {}, false, QString(QChar(0x212A)),
            { 0, 1 }, false, 1 },
        { "upper case at the end", { "end" }, {}, {}, 1, U, {}, false, "BEGIN x END", { 0, 11 }, true, 3 },
        { "empty range", { "a" }, "a", {}, 1, U, {}, false, "abc", { 1, 0 }, false, NF },
        { "run of minimum 0 at a stranger", {}, "0123456789", {}, 0, U, {}, false, "px", { 0, 2 }, false, 0 },
        { "values, then run of minimum 0", { "if" }, "abc", {}, 0, U, {}, false, "123", { 0, 3 }, false, 0 },
        { "first character in neither", { "if" }, "0123456789", {}, 1, U, {}, false, "x1", { 0, 2 }, false, NF },
        // Longer lists are looked up by their edge character: the same answers.
        { "long list: longest of one letter", { "do", "d", "if", "div", "dl" }, {}, {}, 1, U, {}, false, "DIVx",
            { 0, 4 }, false, 3 },
        { "long list: a value past the range is skipped", { "abc", "x", "ab", "y" }, {}, {}, 1, U, {}, false, "abc",
            { 0, 2 }, false, 2 },
        { "long list: outside ASCII into a value", { "a", "b", "c", "k" }, {}, {}, 1, U, {}, false,
            QString(QChar(0x212A)), { 0, 1 }, false, 1 },
        { "long list: outside ASCII both sides", { "a", "b", "c", QString(QChar(0xE9)) + "t" }, {}, {}, 1, U, {}, false,
            QString(QChar(0xC9)) + "T!", { 0, 3 }, false, 2 },
        { "long list: an empty value matches anywhere", { "a", "", "b", "c" }, {}, {}, 1, U, {}, false, "xyz",
            { 0, 3 }, false, 0 },
        { "long list: at end, by the last letter", { "-->", "->", "ab", "b>", "x" }, {}, {}, 1, U, {}, false, "a -->",
            { 0, 5 }, true, 3 },
        { "long list: exclusion by its first letter", {}, "abcdefghijklmnopqrstuvwxyz", { "for", "if", "in", "do" },
            1, U, {}, false, "IFx", { 0, 3 }, false, NF },
    };
    for (const MatchCase& c : cases) {
        const SyntaxStructureText t = makeText(c);
        // First the plain QString path, then the same row through storage at every gap position.
        EXPECT_EQ(t.longestMatchInString(c.string, c.range, c.atEnd), c.expected) << c.what;
        // The same through a text storage whose typing gap sits at each place in the text.
        for (qsizetype gap = 0; gap <= c.string.size(); ++gap) {
            kit::TextStorage storage;
            // Inserting the tail and then the head, both at 0, rebuilds the whole string in order:
            // "abc" with gap 1 inserts "bc", then "a" before it.
            storage.replaceCharacters(kit::Range(0, 0), c.string.mid(gap));
            storage.replaceCharacters(kit::Range(0, 0), c.string.left(gap));
            EXPECT_EQ(t.longestMatchInString(SyntaxText(&storage), c.range, c.atEnd), c.expected)
                << c.what << ", gap at " << gap;
        }
    }
}

// The quick test of the edge character (inside the range, or just beyond it for
// matches outside) only ever turns away what the full test turns away: random
// matchers over a small alphabet, at every range of random strings, both ways.
TEST(SyntaxStructureText, EdgeTestAgreesWithTheFullTest)
{
    // The alphabet mixes the characters the matcher treats specially: angle brackets, slash,
    // quote, the backslash used as escape, space, upper and lower case, and two characters outside
    // ASCII.
    const QString alphabet = QStringLiteral("ab<>/\"\\ K") + QChar(0x212A) + QChar(0xE9);
    // A fixed seed makes every failing matcher and string repeat from run to run.
    std::mt19937 random(7);
    // Modulo of the generator's output gives a value from 0 to n-1.
    auto pick = [&](quint32 n) { return random() % n; };
    // Word lengths run from 0 to longest, so empty words, and with them empty values and empty
    // sets, occur too.
    auto word = [&](int longest) {
        QString w;
        for (int k = int(pick(quint32(longest + 1))); k > 0; --k)
            w += alphabet.at(pick(quint32(alphabet.size())));
        return w;
    };
    int compared = 0;
    for (int m = 0; m < 600; ++m) {
        SyntaxStructureText t;
        // Two matchers in three get a value list, and that list may itself be empty when pick(7)
        // gives 0.
        if (pick(3) != 0) {
            QStringList values;
            for (int k = int(pick(7)); k > 0; --k)
                values.append(word(3));
            t.setValues(values);
        }
        if (pick(2) == 0)
            t.setCharacters(SyntaxCharacterSet::fromString(word(4)));
        if (pick(4) == 0)
            t.setExcludeValues(QStringList { word(2), word(2) });
        // The minimum is 0 to 2 and the maximum 1 to 3 or unlimited, so a minimum above the
        // maximum also comes up.
        t.setMinCharLength(pick(3));
        t.setMaxCharLength(pick(3) == 0 ? SyntaxUnlimited : 1 + pick(3));
        if (pick(3) == 0)
            t.setEscapeChar(u'\\');
        t.setMatchOutsideRange(pick(2) == 0);
        // Four random strings of up to 8 characters per matcher.
        for (int k = 0; k < 4; ++k) {
            const QString string = word(8);
            // Every location and every length, including empty ranges and the empty range at the
            // string's end, in both directions.
            for (qsizetype location = 0; location <= string.size(); ++location)
                for (qsizetype length = 0; location + length <= string.size(); ++length)
                    for (const bool atEnd : { false, true }) {
                        const kit::Range range(location, length);
                        // ASSERT stops at the first disagreement, so the message shows the one
                        // matcher and range to reproduce.
                        ASSERT_EQ(t.longestMatchInString(string, range, atEnd), t.fullMatchForTesting(string, range, atEnd))
                            << "matcher " << m << " in \"" << string.toStdString() << "\" at " << location << "+"
                            << length << (atEnd ? " at end" : "");
                        ++compared;
                    }
        }
    }
    // Guards the coverage: if the loops ran far fewer comparisons, the agreement above would prove
    // little.
    EXPECT_GT(compared, 10000);

    // Lists of values only, each of two characters or more, sharing their first: the
    // second character is tested before the full test too, in either case.
    const QString letters = QStringLiteral("<aAkK!") + QChar(0x212A) + QChar(0xE9) + QChar(0xC9);
    int listsCompared = 0;
    for (int m = 0; m < 300; ++m) {
        QStringList values;
        // Every value is "<" followed by one to three letters, so each is at least two characters
        // long and all share the first one, and only the second character can tell them apart.
        for (int k = 1 + int(pick(5)); k > 0; --k) {
            QString v = QStringLiteral("<");
            for (int n = 1 + int(pick(3)); n > 0; --n)
                v += letters.at(pick(quint32(letters.size())));
            values.append(v);
        }
        SyntaxStructureText t;
        t.setValues(values);
        if (pick(3) == 0)
            t.setEscapeChar(u'!');
        for (int k = 0; k < 4; ++k) {
            QString string;
            for (int n = int(pick(9)); n > 0; --n)
                string += pick(3) == 0 ? QChar(u'<') : letters.at(pick(quint32(letters.size())));
            for (qsizetype location = 0; location <= string.size(); ++location)
                for (qsizetype length = 0; location + length <= string.size(); ++length) {
                    const kit::Range range(location, length);
                    // Only forward matches are checked in this half.
                    ASSERT_EQ(t.longestMatchInString(string, range, false), t.fullMatchForTesting(string, range, false))
                        << "values " << values.join(QLatin1Char(' ')).toStdString() << " in \"" << string.toStdString()
                        << "\" at " << location << "+" << length;
                    // Only ranges where something matches are counted, so the threshold below
                    // shows the check ran on hits and not only on NotFound.
                    if (t.fullMatchForTesting(string, range, false) != kit::NotFound)
                        ++listsCompared;
                }
        }
    }
    EXPECT_GT(listsCompared, 500);
}

TEST(SyntaxStructureText, MaxLength)
{
    SyntaxStructureText run;
    run.setCharacters(SyntaxCharacterSet::fromString(QStringLiteral("ab")));
    // A run with no maximum reports 500 as its longest length.
    EXPECT_EQ(run.maxLength(), 500); // unlimited run
    run.setMaxCharLength(7);
    EXPECT_EQ(run.maxLength(), 7);
    SyntaxStructureText values;
    values.setValues(QStringList { QStringLiteral("<!--"), QStringLiteral("<") });
    // For values, the longest one counts: "<!--" gives 4.
    EXPECT_EQ(values.maxLength(), 4);
    values.setValues(QStringList {});
    EXPECT_EQ(values.maxLength(), 0);

    SyntaxStructure bare;
    // A structure with nothing set still reports 1.
    EXPECT_EQ(bare.maxStartEndLength(), 1);
}

TEST(SyntaxStructureStack, StringFormRoundTrips)
{
    struct Case
    {
        QString string;
        QStringList names;
    } const cases[] = {
        { QString(), {} },
        { QStringLiteral(""), {} },
        { QStringLiteral("comment"), { QStringLiteral("comment") } },
        { QStringLiteral("block.innerBlock"), { QStringLiteral("block"), QStringLiteral("innerBlock") } },
    };
    for (const Case& c : cases) {
        const SyntaxStructureStack s(c.string);
        EXPECT_EQ(s.structures(), c.names) << c.string.toStdString();
        if (c.names.isEmpty())
            EXPECT_TRUE(s.stackString().isNull()); // none, not the empty string
        else
            EXPECT_EQ(s.stackString(), c.string);
    }

    SyntaxStructureStack s;
    // Popping an empty stack gives a null name and leaves the stack empty.
    EXPECT_TRUE(s.popStructureName().isNull());
    EXPECT_TRUE(s.isEmpty());
    // The pushed name is kept as one entry, but its string form splits at the dot, so dotted names
    // do not round-trip exactly.
    s.pushStructureName(QStringLiteral("a.b")); // a dotted name reads back as two
    EXPECT_EQ(SyntaxStructureStack(s.stackString()).structures().size(), 2);
    // Equality compares the names, so two stacks built from the same string are equal and a
    // shorter stack is not.
    EXPECT_TRUE(SyntaxStructureStack(QStringLiteral("x.y")) == SyntaxStructureStack(QStringLiteral("x.y")));
    EXPECT_FALSE(SyntaxStructureStack(QStringLiteral("x.y")) == SyntaxStructureStack(QStringLiteral("x")));

    // Ids follow the names through pushes and pops, whatever way the stack was built.
    SyntaxStructureStack built;
    built.pushStructureName(QStringLiteral("x"));
    built.pushStructureName(QStringLiteral("y"));
    // The id depends only on the names and their order: pushing x then y equals parsing "x.y",
    // while "y.x" differs.
    EXPECT_EQ(built.id(), SyntaxStructureStack(QStringLiteral("x.y")).id());
    EXPECT_NE(built.id(), SyntaxStructureStack(QStringLiteral("y.x")).id());
    built.popStructureName();
    EXPECT_EQ(built.id(), SyntaxStructureStack(QStringLiteral("x")).id());
    built.clearStack();
    // After clearStack the id equals that of a default-constructed stack.
    EXPECT_EQ(built.id(), SyntaxStructureStack().id());
}

TEST(SyntaxCharacterSet, CategoriesPerUnit)
{
    struct Case
    {
        char16_t c;
        bool whitespace, newline, letter, alphanumeric;
    } const cases[] = {
        { u' ', true, false, false, false },
        { u'\t', true, false, false, false },
        { u'\n', true, true, false, false },
        { u'\u2028', true, true, false, false },
        { u'\u00a0', true, false, false, false },
        { u'a', false, false, true, true },
        { u'\u00e9', false, false, true, true },
        { u'\u0301', false, false, true, true }, // a combining mark
        { u'7', false, false, false, true },
        { u'_', false, false, false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyntaxCharacterSet::isWhitespaceOrNewline(c.c), c.whitespace) << int(c.c);
        EXPECT_EQ(SyntaxCharacterSet::isNewline(c.c), c.newline) << int(c.c);
        EXPECT_EQ(SyntaxCharacterSet::isLetter(c.c), c.letter) << int(c.c);
        EXPECT_EQ(SyntaxCharacterSet::isAlphanumeric(c.c), c.alphanumeric) << int(c.c);
    }
}

TEST(SyntaxStructureMatch, PathPatternOverATree)
{
    // startTag > tagName("script")
    std::vector<std::unique_ptr<SyntaxStructure>> pattern;
    // The pattern is a path of two structures, startTag then tagName, and the last one carries the
    // text that must match.
    pattern.push_back(std::make_unique<SyntaxStructure>());
    pattern.back()->setName(QStringLiteral("startTag"));
    pattern.push_back(std::make_unique<SyntaxStructure>());
    pattern.back()->setName(QStringLiteral("tagName"));
    auto text = std::make_unique<SyntaxStructureText>();
    text->setValues(QStringList { QStringLiteral("script") });
    pattern.back()->setText(std::move(text));
    SyntaxStructureMatch match;
    // The match takes ownership of the pattern structures through the move.
    match.setMatchStructures(std::move(pattern));

    // Tree nodes point at these stack objects, so the trees built below must not outlive them.
    SyntaxStructure startTag, tagName, attribute;
    startTag.setName(QStringLiteral("startTag"));
    tagName.setName(QStringLiteral("tagName"));
    attribute.setName(QStringLiteral("attribute"));

    // Builds a startTag root over the whole string with two children, an attribute first and the
    // tagName second, so the pattern's child is found even when it is not the first sub-structure.
    auto tree = [&](const QString& string, kit::Range nameRange) {
        auto root = StructureTreeNode::structureTreeNode();
        root->structure = &startTag;
        root->range = kit::Range(0, string.size());
        auto attr = StructureTreeNode::structureTreeNode();
        attr->structure = &attribute;
        attr->range = kit::Range(0, 1);
        root->subStructures.push_back(std::move(attr));
        auto name = StructureTreeNode::structureTreeNode();
        name->structure = &tagName;
        name->range = nameRange;
        root->subStructures.push_back(std::move(name));
        return root;
    };
    const QString doc = QStringLiteral("<SCRIPT src=x>");
    // "SCRIPT" at 1+6 matches the value "script" although the case differs.
    EXPECT_TRUE(match.matches(tree(doc, kit::Range(1, 6)).get(), doc));
    const QString other = QStringLiteral("<scripts>");
    EXPECT_FALSE(match.matches(tree(other, kit::Range(1, 7)).get(), other)); // the whole text must match
    SyntaxStructureMatch empty;
    // A match with no pattern structures accepts the tree.
    EXPECT_TRUE(empty.matches(tree(doc, kit::Range(1, 6)).get(), doc));
}

} // namespace
