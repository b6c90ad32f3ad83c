#include "editor/KELTokenParser.h"
#include "kit/text/TextStorage.h"
#include "../SeededRandom.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using kit::Range;
using kit::TextStorage;

namespace {
// A storage whose edits are tokenized, as the editor view does.
struct Tokenizing : kit::TextStorageDelegate {
    TextStorage ts;
    Tokenizing() { ts.setDelegate(this); }
    ~Tokenizing() override { ts.setDelegate(nullptr); }
    void textStorageDidProcessEditing(TextStorage* s) override { KELTokenParser::sharedTokenParser().textStorageDidProcessEditing(s); }
};

QList<Range> tokens(const TextStorage& ts, int type)
{
    QList<Range> out;
    for (qsizetype i = 0; i < ts.length();) {
        Range run;
        const KELTokenIdRef id = KELTokenParser::tokenIdAt(&ts, i, &run);
        if (id && KELTokenParser::tokenTypeAt(&ts, i) == type)
            out.append(run);
        i = std::max(run.end(), i + 1);
    }
    return out;
}
} // namespace

TEST(KELTokenParserTest, TokenizeTable)
{
    struct Case {
        const char16_t* text;
        QList<Range> expected;
    } cases[] = {
        {u"<#name#>", {Range(0, 8)}},
        {u"<##>", {Range(0, 4)}},
        {u"a <# my name #> b", {Range(2, 13)}},
        {u"<#a:b#>", {}},
        {u"<#a\nb#>", {}},
        {u"<#<#a#>", {Range(2, 5)}},
        {u"x <#a#", {}},
        {u"<#a#><#b#>", {Range(0, 5), Range(5, 5)}},
        {u"<#_-. ()*&$!@%^{}[]=+\\|/?#>", {Range(0, 27)}},
        {u"<#\U0001F600#>", {}},
    };
    for (const Case& c : cases) {
        Tokenizing t;
        t.ts.replaceCharacters(Range(0, 0), QString::fromUtf16(c.text));
        EXPECT_EQ(tokens(t.ts, 1), c.expected) << QString::fromUtf16(c.text).toStdString();
    }
    Tokenizing t;
    t.ts.replaceCharacters(Range(0, 0), QStringLiteral("<#name#> x"));
    const KELTokenIdRef id = KELTokenParser::tokenIdAt(&t.ts, 0);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->length(), 8u);
    EXPECT_EQ(id->newLines(), 0u);
    EXPECT_EQ(t.ts.attribute(kit::CursorAttributeName, 0).toInt(), int(Qt::ArrowCursor));
    EXPECT_FALSE(t.ts.attribute(kit::CursorAttributeName, 1).isValid());
    // Adjacent placeholders are two identities, each starting a token.
    Tokenizing two;
    two.ts.replaceCharacters(Range(0, 0), QStringLiteral("<#a#><#b#>"));
    EXPECT_NE(KELTokenParser::tokenIdAt(&two.ts, 0), KELTokenParser::tokenIdAt(&two.ts, 5));
    EXPECT_TRUE(KELTokenParser::sharedTokenParser().textStorageHasTokenStartingAtIndex(&two.ts, 5));
    EXPECT_FALSE(KELTokenParser::sharedTokenParser().textStorageHasTokenStartingAtIndex(&two.ts, 4));
}

// Text put in before any view tokenized it: the whole text is scanned once, with the
// same rule as an edit, and the tokens already there stay as they are.
TEST(KELTokenParserTest, UntokenizedTextGetsTheTokensOfOneWholeEdit)
{
    struct Case {
        const char16_t* text;
        QList<Range> expected;
    } cases[] = {
        {u"<#name#>", {Range(0, 8)}},
        {u"<##>", {Range(0, 4)}},
        {u"<p><#name#></p>", {Range(3, 8)}},
        {u"a <# my name #> b # c <", {Range(2, 13)}},
        {u"<#a:b#> <#a\nb#> x <#a#", {}},
        {u"<#<#a#>", {Range(2, 5)}},
        {u"<#a#><#b#>", {Range(0, 5), Range(5, 5)}},
        {u"color: #fff; <a href=\"#top\"><#link text#></a>", {Range(28, 13)}},
        {u"<#\U0001F600#>", {}},
        {u"##<<##>>", {Range(3, 4)}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        TextStorage plain;
        plain.replaceCharacters(Range(0, 0), text);
        KELTokenParser::sharedTokenParser().tokenizeUntokenizedText(&plain);
        EXPECT_EQ(tokens(plain, 1), c.expected);
        // The same tokens as the text pasted in one edit.
        Tokenizing pasted;
        pasted.ts.replaceCharacters(Range(0, 0), text);
        EXPECT_EQ(tokens(pasted.ts, 1), tokens(plain, 1));
    }

    // A saved fold over a placeholder stays one fold; a placeholder beside it becomes a token.
    for (bool foundAhead : {false, true}) {
        SCOPED_TRACE(foundAhead ? "found ahead" : "looked for");
        TextStorage folded;
        folded.replaceCharacters(Range(0, 0), QStringLiteral("<div><#in#></div>\n<#out#>"));
        KELTokenParser::sharedTokenParser().setTokenType(KELTokenTypeFold, &folded, Range(5, 6));
        const KELTokenIdRef fold = KELTokenParser::tokenIdAt(&folded, 5);
        if (foundAhead)
            KELTokenParser::sharedTokenParser().tokenizeUntokenizedText(&folded, KELTokenParser::placeholderOpenings(folded.string()));
        else
            KELTokenParser::sharedTokenParser().tokenizeUntokenizedText(&folded);
        EXPECT_EQ(tokens(folded, KELTokenTypeFold), QList<Range> { Range(5, 6) });
        EXPECT_EQ(KELTokenParser::tokenIdAt(&folded, 5), fold);
        EXPECT_EQ(tokens(folded, KELTokenTypePlaceholder), QList<Range> { Range(18, 7) });
    }
}

TEST(KELTokenParserTest, EditsKeepOrDissolveTokens)
{
    KELTokenParser& parser = KELTokenParser::sharedTokenParser();
    Tokenizing t;
    // Typed key by key: plain.
    for (QChar c : QStringLiteral("<#ab#>"))
        t.ts.replaceCharacters(Range(t.ts.length(), 0), QString(c));
    EXPECT_TRUE(tokens(t.ts, 1).isEmpty());
    // Pasted: a token; cut in the middle: gone, the rest plain.
    t.ts.replaceCharacters(Range(0, t.ts.length()), QStringLiteral("x<#ab#>y"));
    EXPECT_EQ(tokens(t.ts, 1), QList<Range>{Range(1, 6)});
    t.ts.replaceCharacters(Range(3, 1), QString());
    EXPECT_EQ(tokens(t.ts, 1), QList<Range>{Range(1, 5)}); // "<#a#>" still forms a placeholder
    t.ts.replaceCharacters(Range(4, 1), QString());
    EXPECT_TRUE(tokens(t.ts, 1).isEmpty());
    // An edit inside a fold unfolds it and brings back the placeholders inside.
    t.ts.replaceCharacters(Range(0, t.ts.length()), QStringLiteral("aa <#p#> bb cc"));
    parser.setTokenType(2, &t.ts, Range(0, 11));
    EXPECT_EQ(tokens(t.ts, 2), QList<Range>{Range(0, 11)});
    EXPECT_TRUE(tokens(t.ts, 1).isEmpty());
    t.ts.replaceCharacters(Range(1, 1), QStringLiteral("A"));
    EXPECT_TRUE(tokens(t.ts, 2).isEmpty());
    EXPECT_EQ(tokens(t.ts, 1), QList<Range>{Range(3, 5)});
    // Text typed just after a fold leaves the fold as it was and stays plain itself.
    parser.setTokenType(2, &t.ts, Range(0, 2));
    t.ts.replaceCharacters(Range(2, 0), QStringLiteral("zz"));
    EXPECT_EQ(tokens(t.ts, 2), QList<Range>{Range(0, 2)});
    EXPECT_FALSE(KELTokenParser::tokenIdAt(&t.ts, 2));
    // Folding over part of a placeholder dissolves the placeholder first.
    t.ts.replaceCharacters(Range(0, t.ts.length()), QStringLiteral("ab<#name#>cd"));
    parser.setTokenType(2, &t.ts, Range(4, 7));
    EXPECT_TRUE(tokens(t.ts, 1).isEmpty());
    EXPECT_EQ(tokens(t.ts, 2), QList<Range>{Range(4, 7)});
}

TEST(KELTokenParserTest, NewLinesCountLineEnds)
{
    KELTokenParser& parser = KELTokenParser::sharedTokenParser();
    struct Case {
        Range fold;
        quint64 newLines;
    } cases[] = {{Range(0, 4), 2}, {Range(0, 3), 1}, {Range(1, 1), 1}, {Range(4, 1), 1}};
    for (const Case& c : cases) {
        TextStorage ts(QStringLiteral("a\nb\nc"));
        parser.setTokenType(2, &ts, c.fold);
        ASSERT_TRUE(KELTokenParser::tokenIdAt(&ts, c.fold.location));
        EXPECT_EQ(KELTokenParser::tokenIdAt(&ts, c.fold.location)->newLines(), c.newLines) << c.fold.location << "," << c.fold.length;
    }
}

// A fold's line count, over every kind of line end and any range (the ends falling
// inside a CR LF, on the text's end, across the storage's typing gap), equals the
// lines a walk from line to line finds.
TEST(KELTokenParserTest, NewLinesEqualALineWalk)
{
    auto walked = [](const TextStorage& ts, Range range) {
        qsizetype count = 0;
        for (qsizetype pos = range.location; pos < range.end();) {
            const qsizetype lineEnd = ts.lineRange(Range(pos, 0)).end();
            if (lineEnd <= pos || lineEnd > range.end())
                break;
            ++count;
            pos = lineEnd;
        }
        return count;
    };
    const QString pieces[] = {QStringLiteral("a"), QStringLiteral("bc"), QStringLiteral("\n"), QStringLiteral("\r"),
                              QStringLiteral("\r\n"), QString(QChar(0x2028)), QString(QChar(0x2029)), QString(QChar(0x85))};
    for (quint32 seed = 1; seed <= 300; ++seed) {
        SeededRandom random(seed);
        QString text;
        for (qsizetype i = 0, n = 1 + random(40); i < n; ++i)
            text += pieces[random(std::size(pieces))];
        TextStorage ts(text);
        // An edit leaves the typing gap somewhere inside.
        const qsizetype at = random(ts.length() + 1);
        ts.replaceCharacters(Range(at, 0), pieces[random(std::size(pieces))]);
        for (int r = 0; r < 20; ++r) {
            const qsizetype location = random(ts.length());
            const Range range(location, 1 + random(ts.length() - location));
            EXPECT_EQ(KELTokenParser::countNewLines(&ts, range), walked(ts, range))
                << "seed " << seed << ", range " << range.location << "+" << range.length;
        }
    }
}

// Placeholders found in any text, typed or opened, are those a plain pattern finds,
// wherever they fall among the blocks the search reads at once.
TEST(KELTokenParserTest, PlaceholdersEqualAPlainPattern)
{
    const QRegularExpression pattern(QStringLiteral("<#[A-Za-z0-9_\\-. ()*&$!@%^{}\\[\\]=+\\\\|/?]*#>"));
    const QString pieces[] = {QStringLiteral("<"), QStringLiteral("#"), QStringLiteral(">"), QStringLiteral("a"),
                              QStringLiteral(" "), QStringLiteral(":"), QStringLiteral("\n"), QStringLiteral("<#"),
                              QStringLiteral("#>"), QStringLiteral("<#x#>"), QStringLiteral("abcdefg")};
    for (quint32 seed = 1; seed <= 400; ++seed) {
        SeededRandom random(seed);
        QString text;
        for (qsizetype i = 0, n = random(60); i < n; ++i)
            text += pieces[random(std::size(pieces))];
        QList<Range> expected;
        for (auto it = pattern.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            expected.append(Range(m.capturedStart(), m.capturedLength()));
        }
        Tokenizing typed;
        typed.ts.replaceCharacters(Range(0, 0), text);
        EXPECT_EQ(tokens(typed.ts, 1), expected) << "seed " << seed << ": " << text.toStdString();
        TextStorage opened(text);
        KELTokenParser::sharedTokenParser().tokenizeUntokenizedText(&opened);
        EXPECT_EQ(tokens(opened, 1), expected) << "seed " << seed << ": " << text.toStdString();
        // Opened with the places of "<#" found ahead, on the worker that read the page.
        TextStorage ahead(text);
        KELTokenParser::sharedTokenParser().tokenizeUntokenizedText(&ahead, KELTokenParser::placeholderOpenings(text));
        EXPECT_EQ(tokens(ahead, 1), expected) << "seed " << seed << ": " << text.toStdString();
    }
}

TEST(KELTokenParserTest, DetokenizeAndNames)
{
    KELTokenParser& parser = KELTokenParser::sharedTokenParser();
    struct Case {
        Range range;
        bool dissolves;
    } cases[] = {{Range(4, 0), true}, {Range(2, 0), false}, {Range(10, 0), false}, {Range(4, 3), true}, {Range(2, 8), false}, {Range(0, 5), true}};
    for (const Case& c : cases) {
        TextStorage ts(QStringLiteral("xx<#name#>yy"));
        parser.tokenizeTextStorage(&ts, Range(0, ts.length()));
        parser.detokenizePartialTokens(&ts, c.range);
        EXPECT_EQ(!KELTokenParser::tokenIdAt(&ts, 2), c.dissolves) << c.range.location << "," << c.range.length;
    }
    TextStorage ts(QStringLiteral("<#ab#> <##> x"));
    EXPECT_EQ(parser.tokenNameInTextStorage(&ts, 0), QStringLiteral("ab"));
    EXPECT_EQ(parser.tokenNameInTextStorage(&ts, 7), QString());
    EXPECT_FALSE(parser.tokenNameInTextStorage(&ts, 12).has_value());
    // Removing a fold by a range that touches it removes it whole.
    parser.setTokenType(2, &ts, Range(0, 11));
    parser.removeTokenType(2, &ts, Range(5, 1));
    EXPECT_FALSE(KELTokenParser::tokenIdAt(&ts, 0));
}
