// A message that names the keywords allowed names exactly those the check takes in
// that place, each once, and says nothing the check does not hold.

#include "CSSTestSupport.h"
#include "KelpPaths.h"
#include "css/KELCSSPropertyExtendedValueDefinition.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

using namespace csstest;

namespace {

const QString Unknown = QStringLiteral("zqxkeyword");

// The list the message about the word gives ("" when there is none), its last item
// "or a single letter" when one is named.
QString keywordList(const KELSyntaxCheckErrors& errors, const QString& word, QString* whole = nullptr)
{
    const QString sentence = QStringLiteral("\"%1\" is not one of the keywords allowed here: ").arg(word);
    for (const KELSyntaxCheckError& e : errors) {
        const qsizetype at = e.description().indexOf(sentence);
        if (at < 0)
            continue;
        if (whole)
            *whole = e.description();
        const qsizetype from = at + sentence.size();
        const qsizetype end = e.description().indexOf(QStringLiteral(".\n"), from);
        return e.description().mid(from, (end < 0 ? e.description().size() - 1 : end) - from);
    }
    return QString();
}

// Whether the check takes the word as the value's first: nothing it says about the
// word itself disqualifies the value.
bool takesFirst(const QString& property, const QString& word)
{
    const QString sheet = QStringLiteral("a { %1: %2 }").arg(property, word);
    const kit::Range at(sheet.indexOf(word, 4 + property.size()), word.size());
    for (const KELSyntaxCheckError& e : checkSheet(sheet)) {
        if (e.level() == 1 && !e.nonInvalidatingError() && e.textRange() == at)
            return false;
        if (e.description().contains(QStringLiteral("\"%1\" is not one of the keywords").arg(word)))
            return false;
    }
    return true;
}

// The bare words of the grammar lines that define the property (its own and those
// that widen it), references to named nodes left out.
QSet<QString> grammarWords(const QString& property)
{
    QSet<QString> words;
    static const QStringList lines = [] {
        QStringList all;
        for (const QString& path : KELCSSSpec::grammarFiles()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        }
        return all;
    }();
    static const QRegularExpression head(QStringLiteral("^(?:extend )?property ([^:]+): (.*)$"));
    static const QRegularExpression word(QStringLiteral("(?<![<\\w'-])([a-z][a-z0-9-]*)(?![\\w(>-])"));
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = head.match(line);
        if (!m.hasMatch())
            continue;
        const QStringList names = m.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!std::any_of(names.begin(), names.end(), [&](const QString& n) { return n.trimmed() == property; }))
            continue;
        QString grammar = m.captured(2);
        grammar.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        grammar.remove(QRegularExpression(QStringLiteral("'[^']*'")));
        grammar.remove(QRegularExpression(QStringLiteral("\\bsep\\b")));
        for (const QRegularExpressionMatch& w : word.globalMatch(grammar))
            words.insert(w.captured(1));
    }
    return words;
}

// The keywords of the set that the lines after the first of a message name again,
// however deep in the grammar's structure (numbered parts, repetitions) they stand.
QString keywordsNamedAgain(const QString& message, const QSet<QString>& named)
{
    static const QRegularExpression expected(QStringLiteral("(?:One of the following values was expected|is not one of the keywords allowed here): (.*)\\.$"));
    QStringList again;
    const QStringList lines = message.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = expected.match(lines.at(i));
        if (!m.hasMatch())
            continue;
        for (const QString& keyword : m.captured(1).split(QStringLiteral(", ")))
            if (named.contains(keyword))
                again << keyword;
    }
    return again.join(QStringLiteral(", "));
}

} // namespace

// Every property of the grammar whose values start with keywords: its message for a
// word that is none of them lists each keyword once, every keyword listed is taken,
// and every bare word of its grammar lines that is taken is listed.
TEST(KELCSSKeywordMessageTest, TheKeywordsNamedAreThoseTheCheckTakes)
{
    const KELCSSSpec& grammar = KELCSSSpec::sharedInstance();
    QStringList properties = grammar.givenPropertyNames() + grammar.addedPropertyNames();
    properties.removeDuplicates();
    int listed = 0;
    QStringList wrong;
    for (const QString& property : properties) {
        QString whole;
        const QString list = keywordList(checkSheet(QStringLiteral("a { %1: %2 }").arg(property, Unknown)), Unknown, &whole);
        if (list.isEmpty())
            continue;
        ++listed;
        QStringList keywords = list.split(QStringLiteral(", "));
        const bool letter = keywords.last() == QStringLiteral("or a single letter");
        if (letter)
            keywords.removeLast();
        const QSet<QString> named(keywords.begin(), keywords.end());
        if (named.size() != keywords.size())
            wrong << property + QStringLiteral(": a keyword named twice: ") + list;
        for (const QString& keyword : keywords) {
            if (!takesFirst(property, keyword))
                wrong << property + QStringLiteral(": named but not taken: ") + keyword;
        }
        for (const QString& word : grammarWords(property)) {
            if (!named.contains(word) && !grammar.isCSSWideKeyword(word) && takesFirst(property, word))
                wrong << property + QStringLiteral(": taken but not named: ") + word;
        }
        if (letter != takesFirst(property, QStringLiteral("q")))
            wrong << property + QStringLiteral(": a single letter ") + (letter ? QStringLiteral("named but not taken") : QStringLiteral("taken but not named"));
        // Nothing after the list says the word should have been a letter alone.
        if (whole.contains(QStringLiteral("Expected a single letter character")))
            wrong << property + QStringLiteral(": ") + whole;
        // Nor names a listed keyword again.
        if (const QString again = keywordsNamedAgain(whole, named); !again.isEmpty())
            wrong << property + QStringLiteral(": named again: ") + again + QStringLiteral("\n  in: ") + QString(whole).replace(QLatin1Char('\n'), QStringLiteral("\n      "));
    }
    EXPECT_GT(listed, 100);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

// The cases met by users: a misspelt keyword of a widened property, a wide keyword
// where a descriptor does not take it, and a selector nested past the bound, all closed.
TEST(KELCSSKeywordMessageTest, MessagesSayWhatIsSo)
{
    {
        const QString list = keywordList(checkSheet(QStringLiteral("a { position: stickyy }")), QStringLiteral("stickyy"));
        const QStringList keywords = list.split(QStringLiteral(", "));
        EXPECT_TRUE(keywords.contains(QStringLiteral("sticky"))) << list.toStdString();
        EXPECT_EQ(QSet<QString>(keywords.begin(), keywords.end()).size(), keywords.size()) << list.toStdString();
        // No position of today is "same", a letter or "@": neither listed nor taken.
        for (const char* unreal : {"same", "or a single letter", "@"})
            EXPECT_FALSE(keywords.contains(QString::fromLatin1(unreal))) << list.toStdString();
        for (const char* unreal : {"same", "q"})
            EXPECT_FALSE(takesFirst(QStringLiteral("position"), QString::fromLatin1(unreal))) << unreal;
    }
    // A keyword that may begin a value which goes on: the value is at fault, never the
    // word said to be none of the keywords it is among.
    for (const char* sheet : {"a { font: condensed }", "a { font-size-adjust: ex-height }", "a { justify-content: safe }", "a { grid: auto-flow }"}) {
        const KELSyntaxCheckErrors errors = checkSheet(QString::fromLatin1(sheet));
        EXPECT_FALSE(errors.isEmpty()) << sheet;
        for (const KELSyntaxCheckError& e : errors)
            EXPECT_FALSE(e.description().contains(QStringLiteral("is not one of the keywords"))) << sheet << ": " << dump(errors);
    }
    {
        QString whole;
        const QString list = keywordList(checkSheet(QStringLiteral("@font-face { font-family: x; font-weight: inherit }")), QStringLiteral("inherit"), &whole);
        ASSERT_FALSE(list.isEmpty());
        const QStringList keywords = list.split(QStringLiteral(", "));
        EXPECT_EQ(QSet<QString>(keywords.begin(), keywords.end()).size(), keywords.size()) << list.toStdString();
        EXPECT_EQ(keywordsNamedAgain(whole, QSet<QString>(keywords.begin(), keywords.end())), QString()) << whole.toStdString();
        // What else the descriptor takes is still said, as another way.
        EXPECT_EQ(whole.toStdString(), "\"inherit\" is not one of the keywords allowed here: bold, normal.\nOR\nValue type <number> was expected.");
    }
    for (const int depth : {10, 1000, 100000}) {
        SCOPED_TRACE(depth);
        const QString sheet = QStringLiteral("a") + QStringLiteral(":not(").repeated(depth) + QStringLiteral(".b") + QStringLiteral(")").repeated(depth)
            + QStringLiteral(" { color: red }");
        const KELSyntaxCheckErrors errors = checkSheet(sheet);
        // Nothing is wrong with it but its depth, said once past the bound.
        for (const KELSyntaxCheckError& e : errors)
            EXPECT_EQ(e.title().toStdString(), "Nesting Too Deep") << dump(errors);
        EXPECT_EQ(errors.size(), depth > 200 ? 1 : 0) << dump(errors);
        // Left open, it is said to be.
        const QString open = QStringLiteral("a") + QStringLiteral(":not(").repeated(depth) + QStringLiteral(".b") + QStringLiteral(")").repeated(depth - 1)
            + QStringLiteral(" { color: red }");
        const KELSyntaxCheckErrors openErrors = checkSheet(open);
        EXPECT_TRUE(std::any_of(openErrors.begin(), openErrors.end(), [](const KELSyntaxCheckError& e) { return e.description().contains(QStringLiteral("not closed")); }))
            << dump(openErrors);
    }
}

namespace {

// Every keyword a message lists as expected in place of the word, from either sentence
// the check uses and from each way of the value it describes. `typeNamed`: whether it
// also names a type of value (a length, a page float...) or quotes a grammar, either of
// which may take keywords it does not list.
QSet<QString> keywordsExpected(const KELSyntaxCheckErrors& errors, const QString& word, bool* typeNamed = nullptr)
{
    QSet<QString> named;
    static const QRegularExpression quoted(QStringLiteral("^Expected: (.*)$"), QRegularExpression::MultilineOption);
    static const QRegularExpression type(QStringLiteral("^(?:\\d+\\. |[A-Z]\\. )?(?:Expected an? [^\\n]* value|Value type <|Expected a function)"), QRegularExpression::MultilineOption);
    if (typeNamed)
        *typeNamed = false;
    for (const KELSyntaxCheckError& e : errors) {
        if (typeNamed && (type.match(e.description()).hasMatch() || quoted.match(e.description()).hasMatch()))
            *typeNamed = true;
    }
    const QString list = keywordList(errors, word);
    for (const QString& k : list.split(QStringLiteral(", "), Qt::SkipEmptyParts))
        named.insert(k);
    static const QRegularExpression expected(QStringLiteral("One of the following values was expected: ([^\n]*)\\."));
    for (const KELSyntaxCheckError& e : errors)
        for (const QRegularExpressionMatch& m : expected.globalMatch(e.description()))
            for (const QString& k : m.captured(1).split(QStringLiteral(", ")))
                named.insert(k);
    named.remove(QStringLiteral("or a single letter"));
    return named;
}

bool clean(const QString& sheet)
{
    for (const KELSyntaxCheckError& e : checkSheet(sheet))
        if (e.level() == 1)
            return false;
    return true;
}

} // namespace

// A value of two words whose second is none of the keywords, in every property whose
// table grammar a grammar of today widens: the keywords named are those allowed after
// the first word by the grammar that took it, whichever it was.
TEST(KELCSSKeywordMessageTest, ASecondWordIsToldTheKeywordsAllowedAfterTheFirst)
{
    // Stated: the keywords of today's grammar after "clip", which only it takes.
    const QSet<QString> afterClip = keywordsExpected(checkSheet(QStringLiteral("a { overflow: clip hiddn }")), QStringLiteral("hiddn"));
    QStringList sorted(afterClip.begin(), afterClip.end());
    sorted.sort();
    EXPECT_EQ(sorted.join(QStringLiteral(", ")), QStringLiteral("auto, clip, hidden, scroll, visible"));

    const KELCSSSpec& grammar = KELCSSSpec::sharedInstance();
    QStringList properties = grammar.givenPropertyNames() + grammar.addedPropertyNames();
    properties.removeDuplicates();
    int pairs = 0;
    QStringList wrong;
    for (const QString& property : properties) {
        if (!dynamic_cast<const KELCSSPropertyExtendedValueDefinition*>(grammar.propertyValueDef(property)))
            continue;
        const QStringList firsts = keywordList(checkSheet(QStringLiteral("a { %1: %2 }").arg(property, Unknown)), Unknown).split(QStringLiteral(", "));
        for (const QString& first : firsts) {
            if (first.isEmpty() || first == QStringLiteral("or a single letter") || !clean(QStringLiteral("a { %1: %2 }").arg(property, first)))
                continue;
            QStringList takenSecond;
            for (const QString& second : firsts)
                if (!second.isEmpty() && clean(QStringLiteral("a { %1: %2 %3 }").arg(property, first, second)))
                    takenSecond << second;
            if (takenSecond.isEmpty())
                continue;
            ++pairs;
            bool typeNamed = false;
            const QSet<QString> named = keywordsExpected(checkSheet(QStringLiteral("a { %1: %2 %3 }").arg(property, first, Unknown)), Unknown, &typeNamed);
            if (named.isEmpty())
                continue; // too many to name, or said otherwise: nothing wrong is named
            // What is named is taken, first or after the first word.
            for (const QString& keyword : named)
                if (!firsts.contains(keyword) && !clean(QStringLiteral("a { %1: %2 %3 }").arg(property, first, keyword)))
                    wrong << QStringLiteral("%1: %2 ...: named but not taken: %3").arg(property, first, keyword);
            // And no keyword taken there is left out (a type named may be what takes it).
            for (const QString& keyword : std::as_const(takenSecond))
                if (!typeNamed && !named.contains(keyword))
                    wrong << QStringLiteral("%1: %2 ...: taken second but not named: %3").arg(property, first, keyword);
        }
    }
    EXPECT_GT(pairs, 50);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " wrong:\n" << wrong.join(QLatin1Char('\n')).toStdString();
}
