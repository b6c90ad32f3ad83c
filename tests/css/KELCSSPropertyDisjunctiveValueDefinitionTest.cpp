// What the check says of a word that is none of the keywords a value may begin with is
// the same whether the grammar's nodes keep their worked-out descriptions or work each
// out anew: on random sheets of the grammar's own properties and keywords (misspelt,
// borrowed, invented), on real sheets before and after an edit, and on random grammars
// whose nodes are told of many different words (a single letter is taken where a
// character that is none stands, and the description quotes it), with the number kept
// per node shrunk so that it fills and empties over and over.

#include "CSSTestSupport.h"
#include "KelpPaths.h"
#include "SeededRandom.h"

#include "css/KELCSSPropertyDisjunctiveValueDefinition.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

using namespace csstest;

namespace {

using Node = KELCSSPropertyDisjunctiveValueDefinition;

// Each property of the grammar files with the bare words of its lines (a property
// without any stands with none).
struct Vocabulary {
    QStringList properties;
    QHash<QString, QStringList> words;
    QStringList allWords;
};

const Vocabulary& vocabulary()
{
    static const Vocabulary v = [] {
        Vocabulary v;
        static const QRegularExpression head(QStringLiteral("^(?:extend )?property\\+? ([^:]+): (.*)$"));
        static const QRegularExpression word(QStringLiteral("(?<![<\\w'-])([a-z][a-z0-9-]*)(?![\\w(>-])"));
        QSet<QString> all;
        for (const QString& path : KELCSSSpec::grammarFiles()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
                const QRegularExpressionMatch m = head.match(line);
                if (!m.hasMatch())
                    continue;
                QString grammar = m.captured(2);
                grammar.remove(QRegularExpression(QStringLiteral("<[^>]*>|'[^']*'|\\bsep\\b")));
                QStringList found;
                for (const QRegularExpressionMatch& w : word.globalMatch(grammar))
                    found.append(w.captured(1));
                all.unite(QSet<QString>(found.begin(), found.end()));
                for (const QString& name : m.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                    const QString property = name.trimmed();
                    if (!v.words.contains(property))
                        v.properties.append(property);
                    v.words[property] += found;
                }
            }
        }
        v.allWords = QStringList(all.begin(), all.end());
        v.allWords.sort();
        return v;
    }();
    return v;
}

template<typename T> const T& pick(SeededRandom& random, const QList<T>& list) { return list.at(random(list.size())); }

// A keyword with one letter added, dropped or doubled.
QString misspelt(SeededRandom& random, QString word)
{
    const qsizetype at = random(word.size());
    switch (random(3)) {
    case 0:
        return word.insert(at, QChar(char16_t(u'a' + random(26))));
    case 1:
        return word.size() > 1 ? word.remove(at, 1) : word + QLatin1Char('x');
    default:
        return word.insert(at, word.at(at));
    }
}

// One to four values, mostly words: the property's keywords, misspelt or not, those of
// other properties, invented ones (a few, so that they come again), and the other kinds
// of value between them.
QString randomValue(SeededRandom& random, const QString& property)
{
    const Vocabulary& v = vocabulary();
    const QStringList& own = v.words.value(property).isEmpty() ? v.allWords : v.words.value(property);
    static const QStringList others = { QStringLiteral("3px"), QStringLiteral("1.5em"), QStringLiteral("50%"), QStringLiteral("0"),
        QStringLiteral("2qq"), QStringLiteral("#abc"), QStringLiteral("q"), QStringLiteral("_"), QStringLiteral("calc(1px + 2%)"), QStringLiteral("var(--x)"),
        QStringLiteral("rgb(1, 2, 3)"), QStringLiteral("zork(1)"), QStringLiteral("\"text\""), QStringLiteral(","), QStringLiteral("/") };
    QStringList values;
    const qsizetype count = 1 + random(4);
    for (qsizetype i = 0; i < count; ++i) {
        switch (random(10)) {
        case 0:
        case 1:
        case 2:
            values.append(pick(random, own));
            break;
        case 3:
        case 4:
            values.append(misspelt(random, pick(random, own)));
            break;
        case 5:
            values.append(pick(random, v.allWords));
            break;
        case 6:
            values.append(QStringLiteral("zq%1").arg(random(40)));
            break;
        default:
            values.append(pick(random, others));
            break;
        }
    }
    if (random(8) == 0)
        values.append(QStringLiteral("!important"));
    return values.join(QLatin1Char(' '));
}

QString randomSheet(SeededRandom& random, int rules)
{
    static const QStringList selectors = { QStringLiteral("a"), QStringLiteral(".c"), QStringLiteral("#i"), QStringLiteral("div > p"),
        QStringLiteral("ul li:hover") };
    const QStringList& properties = vocabulary().properties;
    QString sheet;
    for (int r = 0; r < rules; ++r) {
        const bool media = random(6) == 0;
        if (media)
            sheet += QStringLiteral("@media screen {\n");
        sheet += pick(random, selectors) + QStringLiteral(" {\n");
        for (qsizetype d = 1 + random(5); d > 0; --d) {
            const QString& property = pick(random, properties);
            sheet += QStringLiteral("  %1: %2;\n").arg(property, randomValue(random, property));
        }
        sheet += media ? QStringLiteral("}\n}\n") : QStringLiteral("}\n");
    }
    return sheet;
}

// A real sheet with the first word of some values misspelt, as an author's edit does.
QString edited(SeededRandom& random, const QString& sheet)
{
    static const QRegularExpression value(QStringLiteral("(:\\s*)([a-z][a-z-]+)(?=[\\s;}])"));
    QString result;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& m : value.globalMatch(sheet)) {
        result += sheet.mid(from, m.capturedStart(2) - from);
        result += random(3) == 0 ? misspelt(random, m.captured(2)) : m.captured(2);
        from = m.capturedEnd(2);
    }
    return result + sheet.mid(from);
}

struct KeptCount {
    explicit KeptCount(qsizetype count) { Node::setDescriptionsKeptForTesting(count); }
    ~KeptCount() { Node::setDescriptionsKeptForTesting(Node::DescriptionsKept); }
};

const QString NoKeyword = QStringLiteral(" is not one of the keywords allowed here: ");

// The first error where two lists part, with the line of the sheet it stands on.
std::string firstDifference(const QString& sheet, const KELSyntaxCheckErrors& expected, const KELSyntaxCheckErrors& actual)
{
    const auto said = [](const KELSyntaxCheckErrors& errors, qsizetype i) {
        return i < errors.size() ? dump({ errors.at(i) }) : std::string("(none)");
    };
    qsizetype i = 0;
    while (i < expected.size() && i < actual.size() && said(expected, i) == said(actual, i))
        ++i;
    const qsizetype errorAt = i < expected.size() ? expected.at(i).textRange().location : (i < actual.size() ? actual.at(i).textRange().location : 0);
    const qsizetype lineStart = sheet.lastIndexOf(QLatin1Char('\n'), std::max<qsizetype>(errorAt - 1, 0)) + 1;
    const QString line = sheet.mid(lineStart, sheet.indexOf(QLatin1Char('\n'), lineStart) - lineStart);
    return "at error " + std::to_string(i) + " of the line \"" + line.toStdString() + "\"\n  worked out anew: " + said(expected, i)
        + "\n  kept: " + said(actual, i);
}

// The sheets in turn, each checked with every node working its descriptions out anew,
// then with each number kept (the nodes keep what earlier sheets left them). Returns
// the messages about words that are no keywords met, for the caller to see the path
// was taken.
QSet<QString> compareKeptWithAnew(const QStringList& sheets, const QString& name)
{
    QSet<QString> messages;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const QString& sheet = sheets.at(i);
        KELSyntaxCheckErrors anew;
        {
            const KeptCount plain(0);
            anew = checkSheet(sheet);
        }
        for (const KELSyntaxCheckError& e : anew)
            if (e.description().contains(NoKeyword))
                messages.insert(e.description());
        for (const qsizetype kept : { qsizetype(1), qsizetype(2), qsizetype(5), Node::DescriptionsKept }) {
            const KeptCount count(kept);
            const KELSyntaxCheckErrors errors = checkSheet(sheet);
            if (dump(errors) != dump(anew)) {
                ADD_FAILURE() << name.toStdString() << ", sheet " << i << ", " << kept << " kept per node: "
                              << firstDifference(sheet, anew, errors);
                return messages;
            }
        }
    }
    return messages;
}

// A random grammar of alternatives: keywords of a small pool, a single letter, a length,
// and groups of the same inside.
QString randomNotation(SeededRandom& random, int depth = 0)
{
    static const QStringList keywords = { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"), QStringLiteral("delta"),
        QStringLiteral("epsilon"), QStringLiteral("zeta") };
    QStringList alternatives;
    for (qsizetype n = 2 + random(4); n > 0; --n) {
        switch (depth < 2 ? random(6) : random(4)) {
        case 0:
        case 1:
            alternatives.append(pick(random, keywords));
            break;
        case 2:
            alternatives.append(QStringLiteral("<letter>"));
            break;
        case 3:
            alternatives.append(QStringLiteral("<length>"));
            break;
        case 4:
            alternatives.append(QStringLiteral("[ ") + randomNotation(random, depth + 1) + QStringLiteral(" ]"));
            break;
        default:
            alternatives.append(pick(random, keywords) + QStringLiteral(" <length>?"));
            break;
        }
    }
    alternatives.removeDuplicates();
    if (alternatives.size() < 2)
        alternatives.append(QStringLiteral("none"));
    return alternatives.join(QStringLiteral(" | "));
}

// Words the grammars above meet: their keywords, misspelt, letters and characters that are no letter.
QString randomWord(SeededRandom& random)
{
    static const QStringList words = { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"), QStringLiteral("delta"),
        QStringLiteral("epsilon"), QStringLiteral("zeta"), QStringLiteral("none"), QStringLiteral("q"), QStringLiteral("Z") };
    static const QStringList noLetters = { QStringLiteral("_"), QString(QChar(0x20AC)), QString(QChar(0xA9)), QString(QChar(0xB7)),
        QString(QChar(0xB6)), QString(QChar(0x2116)) };
    switch (random(4)) {
    case 0:
        return pick(random, words);
    case 1:
        return misspelt(random, pick(random, words));
    default:
        return pick(random, noLetters);
    }
}

} // namespace

TEST(KELCSSPropertyDisjunctiveValueDefinitionTest, KeptDescriptionsHoldForNodesToldOfManyWords)
{
    const quint32 seed = 4242;
    SeededRandom random(seed);
    QSet<QString> messages;
    for (int g = 0; g < 40; ++g) {
        const QString notation = randomNotation(random);
        QString error;
        const KELCSSPropertyValueDefinition* def = KELCSSSpec::sharedInstance().compileForTesting(notation, &error);
        ASSERT_TRUE(def) << notation.toStdString() << ": " << error.toStdString();
        // One node told of every value in turn, as a sheet tells a property's node.
        for (int v = 0; v < 30; ++v) {
            const QString value = randomWord(random) + (random(3) == 0 ? QStringLiteral(" 2px") : QString());
            std::unique_ptr<KELParsedCSSDeclaration> holder;
            const KELParsedCSSValues values = parseValues(value, holder);
            const auto check = [&](qsizetype kept) {
                const KeptCount count(kept);
                KELSyntaxCheckErrors errors;
                qsizetype index = 0;
                def->validateParsedValues(values, holder.get(), index, errors);
                return dump(errors) + " read to " + std::to_string(index);
            };
            const std::string anew = check(0);
            if (anew.find(NoKeyword.toStdString()) != std::string::npos)
                messages.insert(QString::fromStdString(anew));
            for (const qsizetype kept : { qsizetype(1), qsizetype(2), Node::DescriptionsKept })
                ASSERT_EQ(check(kept), anew) << "seed " << seed << ", grammar " << notation.toStdString() << ", value \""
                                             << value.toStdString() << "\", " << kept << " kept per node";
        }
    }
    EXPECT_GT(messages.size(), 2 * Node::DescriptionsKept);
}

TEST(KELCSSPropertyDisjunctiveValueDefinitionTest, KeptDescriptionsSayWhatWorkingThemOutAnewSays)
{
    for (const quint32 seed : { 1u, 20261216u }) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SeededRandom random(seed);
        QStringList sheets;
        for (int i = 0; i < 6; ++i)
            sheets.append(randomSheet(random, 25));
        const QSet<QString> messages = compareKeptWithAnew(sheets, QStringLiteral("random sheets of seed %1").arg(seed));
        // The words met the path often enough, with more different messages than a node
        // keeps, so that every number kept is filled and emptied.
        EXPECT_GT(messages.size(), 2 * Node::DescriptionsKept);
    }
}

TEST(KELCSSPropertyDisjunctiveValueDefinitionTest, KeptDescriptionsHoldAcrossAnEditOfARealSheet)
{
    const QDir fixtures(QStringLiteral(KELP_TEST_FIXTURES "/css"));
    const QStringList names = fixtures.entryList({ QStringLiteral("*.css") }, QDir::Files, QDir::Name);
    ASSERT_GT(names.size(), 5);
    SeededRandom random(7);
    QSet<QString> messages;
    for (const QString& name : names) {
        QFile file(fixtures.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString sheet = QString::fromUtf8(file.readAll());
        // As it is, after the edit, and as it was again.
        messages.unite(compareKeptWithAnew({ sheet, edited(random, sheet), sheet }, name));
    }
    EXPECT_GT(messages.size(), 2 * Node::DescriptionsKept);
}
