// Text that nests without end (a style sheet of a hundred thousand blocks, as
// many <div>s, parentheses in a script): colouring and the outline keep a
// bounded parse state, the text after the nest is coloured as usual, and
// nothing recurses with the depth of the text.

#include "ColoringTestSupport.h"

#include "kit/UserDefaults.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/SyntaxStructureStack.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using kit::Range;
using namespace syntaxtest;

namespace {

struct Nest {
    const char* what;
    const char* language;
    const char* before; // once
    const char* open; // n times
    const char* middle; // once
    const char* close; // n times
    const char* after; // once, with a comment of the language in it
    const char* commentRule; // the rule that colours that comment
    const char* commentText; // where that comment is
};

const Nest nests[] = {
    { "CSS blocks", "CSS", "", "div {", "color: red;", "}", "\n/* after */\np { color: blue; }\n", "Comment",
        "/* after */" },
    { "CSS functions", "CSS", "a { width: ", "calc(", "1px", ")", "; }\n/* after */\n", "Comment", "/* after */" },
    { "HTML elements", "HTML", "<body>", "<div class=\"d\">", "text", "</div>", "\n<!-- after -->\n</body>\n",
        "Comment", "<!-- after -->" },
    { "script parentheses", "JavaScript", "var x = ", "(", "1", ")", ";\n/* after */\n", "Comment", "/* after */" },
    { "script brackets and braces", "JavaScript", "var x = ", "[{a: ", "1", "}]", ";\n// after\n", "Comment",
        "// after" },
    { "PHP blocks", "PHP", "<?php\n", "if ($a) {", "echo 1;", "}", "\n/* after */\n?>\n", "Comment",
        "/* after */" },
};

QString nestedText(const Nest& nest, int depth)
{
    QString text = QString::fromLatin1(nest.before);
    const QString open = QString::fromLatin1(nest.open);
    const QString close = QString::fromLatin1(nest.close);
    text.reserve(text.size() + depth * (open.size() + close.size()) + 200);
    for (int i = 0; i < depth; ++i)
        text += open;
    text += QString::fromLatin1(nest.middle);
    for (int i = 0; i < depth; ++i)
        text += close;
    text += QString::fromLatin1(nest.after);
    return text;
}

// The deepest parse state any language left in the text.
int deepestStoredState(const kit::TextStorage* storage)
{
    int deepest = 0;
    for (const QString& key : storage->attributeKeys()) {
        if (!key.startsWith(QLatin1String("SyntaxType:")))
            continue;
        for (const kit::AttributeRun& run : storage->valueRuns(key, Range(0, storage->length()))) {
            EXPECT_TRUE(run.value.canConvert<SyntaxStructureStack>()) << key.toStdString();
            deepest = std::max(deepest, run.value.value<SyntaxStructureStack>().depth());
        }
    }
    return deepest;
}

TEST(DeepNesting, ColouringAndOutlineStayBoundedAtAnyDepth)
{
    kit::UserDefaults::standard().resetForTesting();
    for (const Nest& nest : nests) {
        SyntaxType* type = shippedType(QString::fromLatin1(nest.language));
        ASSERT_TRUE(type) << nest.language;
        for (const int depth : { 10, 1000, 100000 }) {
            SCOPED_TRACE(QStringLiteral("%1, %2 deep").arg(QLatin1String(nest.what)).arg(depth).toStdString());
            const QString text = nestedText(nest, depth);
            kit::TextStorage storage(text);
            KELDocumentStructure structure(&storage, [type] { return type; });
            const qsizetype stacksBefore = SyntaxStructureStack::stackCount();
            colorAll(type, &storage, &structure);

            // One parse state per level at most, and never more levels than the bound.
            EXPECT_LE(SyntaxStructureStack::stackCount() - stacksBefore, SyntaxType::MaxNestingDepth + 64);
            const int deepest = deepestStoredState(&storage);
            EXPECT_LE(deepest, SyntaxType::MaxNestingDepth);
            if (depth == 10 && QLatin1String(nest.language) == QLatin1String("CSS")
                && QLatin1String(nest.what) == QLatin1String("CSS blocks")) {
                EXPECT_GE(deepest, 10) << "shallow nests are followed whole";
            }

            // What follows the nest is read as usual.
            const qsizetype comment = text.lastIndexOf(QLatin1String(nest.commentText));
            ASSERT_GE(comment, 0);
            EXPECT_EQ(colorAt(&storage, comment + 1), ruleColor(type, QLatin1String(nest.commentRule)));

            // The outline holds an item or two per level, and its folds can be listed.
            EXPECT_LE(structure.allItems().size(), 2 * qsizetype(depth) + 16);
            const QList<KELDocumentStructureSegmentRef> folds
                = structure.structureSegmentsInRange(Range(0, std::min<qsizetype>(text.size(), 4000)), false);
            EXPECT_LE(folds.size(), 2 * qsizetype(depth) + 16);

            // Asking for completions deep inside the nest finishes too.
            SyntaxInfo info(Range(text.size() / 2, 1));
            info.setCursorIndex(text.size() / 2);
            info.setMaxColoringLength(3000);
            qsizetype correct = storage.length();
            EXPECT_TRUE(type->colorHTMLView(&storage, info, true, &correct).has_value());
        }
    }
}

// A value that nests calc( in itself, however deep it goes (a million levels): a structure's match tries a
// bounded number of structures, so that colouring the whole sheet and a key deep inside
// cost about the same at any depth, the stack never runs out and what follows the value
// is coloured as usual.
TEST(DeepNesting, NestedFunctionsCostTheGrammarBoundedWorkAtAnyDepth)
{
    kit::UserDefaults::standard().resetForTesting();
    SyntaxType* css = shippedType(QStringLiteral("CSS"));
    ASSERT_TRUE(css);
    const Nest& nest = nests[1];
    ASSERT_STREQ(nest.what, "CSS functions");
    for (const int depth : { 10, 1000000 }) {
        SCOPED_TRACE(depth);
        const QString text = nestedText(nest, depth);
        kit::TextStorage storage(text);
        const quint64 before = SyntaxType::structuresTriedForTesting();
        colorAll(css, &storage);
        const quint64 whole = SyntaxType::structuresTriedForTesting() - before;
        EXPECT_LE(whole, 400000u);
        const qsizetype comment = text.lastIndexOf(QLatin1String(nest.commentText));
        EXPECT_EQ(colorAt(&storage, comment + 1), ruleColor(css, QStringLiteral("Comment")));
        // The declaration is matched from its start: its property is coloured as one.
        EXPECT_EQ(colorAt(&storage, text.indexOf(QLatin1String("width"))),
            ruleColor(shippedType(QStringLiteral("CSS Block")), QStringLiteral("Property")));

        // A key in the deepest calc(, coloured as a key is: from the edit, a screen on.
        const qsizetype middle = text.indexOf(QLatin1String("1px"));
        storage.replaceCharacters(Range(middle, 0), QStringLiteral("x"));
        SyntaxInfo info(Range(middle, 1));
        info.setSwitchIndex(quint64(middle + 5000));
        info.setMaxColoringLength(5000);
        qsizetype correct = middle;
        const quint64 beforeKey = SyntaxType::structuresTriedForTesting();
        css->colorHTMLView(&storage, info, false, &correct);
        EXPECT_LE(SyntaxType::structuresTriedForTesting() - beforeKey, 400000u);
    }
}

namespace {

QString cssSheetFixture(const QString& name)
{
    QFile f(QStringLiteral(KELP_TEST_FIXTURES "/css/") + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A value nesting functions `depth` deep, with a few kinds of operands on the way.
QString nestedValue(QRandomGenerator& random, int depth)
{
    static const char* const functions[] = { "calc(", "min(", "max(", "rgb(", "var(", "translate(" };
    static const char* const atoms[] = { "1px", "10%", "#336699", "red", "'a b'", "\"c\"", "url(x.png)",
        "var(--gap)", "1.5em", "-2", "/* c */ 3rem" };
    QString open, close;
    for (int level = 0; level < depth; ++level) {
        open += QLatin1String(functions[random.bounded(int(std::size(functions)))]);
        if (random.bounded(3) == 0)
            open += QLatin1String(atoms[random.bounded(int(std::size(atoms)))]) + QLatin1String(random.bounded(2) ? " + " : ", ");
        close += QLatin1Char(')');
    }
    return open + QLatin1String(atoms[random.bounded(int(std::size(atoms)))]) + close;
}

struct Sheet {
    QString text;
    QList<Range> values; // the values in it, with what follows them in the declaration (to its ";")
};

// Rules with declarations, some of them in @media blocks, some values nesting.
Sheet randomSheet(QRandomGenerator& random, const std::vector<int>& depths)
{
    static const char* const selectors[] = { "a", ".box", "#main > p", "ul li:hover", "input[type=\"text\"]" };
    static const char* const properties[] = { "width", "color", "margin", "font-family", "background" };
    Sheet sheet;
    const int rules = 2 + random.bounded(4);
    for (int r = 0; r < rules; ++r) {
        const bool media = random.bounded(4) == 0;
        if (media)
            sheet.text += QStringLiteral("@media screen and (max-width: 600px) {\n");
        sheet.text += QLatin1String(selectors[random.bounded(int(std::size(selectors)))]) + QStringLiteral(" {\n");
        const int declarations = 1 + random.bounded(3);
        for (int d = 0; d < declarations; ++d) {
            sheet.text += QStringLiteral("  ") + QLatin1String(properties[random.bounded(int(std::size(properties)))])
                + QStringLiteral(": ");
            const qsizetype at = sheet.text.size();
            sheet.text += nestedValue(random, depths[size_t(random.bounded(int(depths.size())))]);
            sheet.text += random.bounded(4) == 0 ? QStringLiteral(" !important;") : QStringLiteral(";");
            sheet.values.append(Range(at, sheet.text.size() - at));
            sheet.text += QLatin1Char('\n');
        }
        sheet.text += media ? QStringLiteral("}\n}\n") : QStringLiteral("}\n");
        if (random.bounded(3) == 0)
            sheet.text += QStringLiteral("/* between */\n");
    }
    return sheet;
}

// The most structures one match tried colouring the text whole with no limit, and
// what that colouring left in it.
quint64 colourUnlimited(SyntaxType* css, kit::TextStorage* storage)
{
    SyntaxType::setMaxStructuresTriedForTesting(std::numeric_limits<quint64>::max());
    SyntaxType::mostStructuresTriedForTesting();
    colorAll(css, storage);
    return SyntaxType::mostStructuresTriedForTesting();
}

} // namespace

// A structure's match gives up past a number of structures tried. Below it the colours
// and parse states are those of matching with no limit at all; above it only the
// declarations whose own match goes past it may be coloured otherwise from their value
// to their ";" (the rest of such a match fails as a cut does, the colours found so far
// stay), and everything around them (their property, the next declarations and rules)
// is as without a limit.
TEST(DeepNesting, LimitedMatchingEqualsUnlimitedBelowTheLimitAndStaysLocalAbove)
{
    kit::UserDefaults::standard().resetForTesting();
    struct Seam {
        ~Seam() { SyntaxType::setMaxStructuresTriedForTesting(0); }
    } seam;
    SyntaxType* css = shippedType(QStringLiteral("CSS"));
    ASSERT_TRUE(css);
    const quint64 limit = 1000;
    const quint32 seed = 20261216;
    QRandomGenerator random(seed);

    std::vector<Sheet> sheets;
    for (int k = 0; k < 24; ++k)
        sheets.push_back(k % 2 ? randomSheet(random, { 0, 1, 2, 3, 4, 6 })
                               : randomSheet(random, { 0, 1, 2, 4, 8, 12, 16, 24, 40, 80 }));
    // Real sheets, and real sheets with a deep value put in their first rule.
    for (const char* name : { "bootstrap-reboot.css", "normalize.css", "planted-faults.css" }) {
        Sheet real { cssSheetFixture(QString::fromLatin1(name)), {} };
        ASSERT_FALSE(real.text.isEmpty()) << name;
        sheets.push_back(real);
        for (const int depth : { 3, 30, 300 }) {
            Sheet planted = real;
            const qsizetype brace = planted.text.indexOf(QLatin1Char('{'));
            const QString value = nestedValue(random, depth);
            const QString declaration = QStringLiteral(" width: ") + value + QStringLiteral("; ");
            planted.text.insert(brace + 1, declaration);
            planted.values.append(Range(brace + 1 + 8, value.size() + 1));
            sheets.push_back(planted);
        }
    }

    int below = 0, above = 0;
    for (size_t k = 0; k < sheets.size(); ++k) {
        const Sheet& sheet = sheets[k];
        SCOPED_TRACE(QStringLiteral("sheet %1 of seed %2").arg(k).arg(seed).toStdString());
        kit::TextStorage unlimited(sheet.text);
        const quint64 most = colourUnlimited(css, &unlimited);
        SyntaxType::setMaxStructuresTriedForTesting(limit);
        kit::TextStorage limited(sheet.text);
        colorAll(css, &limited);
        if (most <= limit) {
            ++below;
            EXPECT_EQ(firstDifference(snapshot(&limited), snapshot(&unlimited)), "");
            continue;
        }
        ++above;
        // The values whose own match goes past the limit, found by matching each alone.
        QList<Range> over;
        for (const Range& value : sheet.values) {
            kit::TextStorage alone(QStringLiteral("a { width: ") + sheet.text.mid(value.location, value.length)
                + QStringLiteral(" }"));
            if (colourUnlimited(css, &alone) > limit)
                over.append(value);
        }
        ASSERT_FALSE(over.isEmpty()) << "past the limit, yet no value is";
        qsizetype differing = 0;
        for (qsizetype i = 0; i < sheet.text.size(); ++i) {
            if (colorAt(&limited, i) == colorAt(&unlimited, i))
                continue;
            ++differing;
            const bool inside = std::any_of(over.cbegin(), over.cend(), [i](const Range& r) { return r.contains(i); });
            ASSERT_TRUE(inside) << "colours differ at " << i << " outside every value past the limit: \""
                                << sheet.text.mid(std::max<qsizetype>(0, i - 20), 40).toStdString() << "\"";
        }
        // The parse states after the last such value agree again.
        const qsizetype after = std::max_element(over.cbegin(), over.cend(), [](const Range& a, const Range& b) {
            return a.end() < b.end();
        })->end() + 2;
        for (const QString& type : { QStringLiteral("CSS"), QStringLiteral("CSS Block") })
            for (qsizetype i = after; i < sheet.text.size(); i += 7)
                ASSERT_EQ(stateAt(&limited, type, i), stateAt(&unlimited, type, i)) << type.toStdString() << " at " << i;
    }
    // Both sides of the limit were met.
    EXPECT_GE(below, 8);
    EXPECT_GE(above, 8);
}

// A pass resumes where the one before stopped, or where a key was typed, often deep
// inside a value longer than it looks back over (100,000 nested calc( on one line). Colour
// in steps as the background chain does, and after random edits as the editor does: the
// sheet ends with the colours and parse states colouring it whole in one pass leaves,
// with the look-back as shipped and shrunk so that nearly every pass resumes beyond it.
TEST(DeepNesting, PassesResumingDeepInsideALongValueColourAsOnePass)
{
    kit::UserDefaults::standard().resetForTesting();
    struct Seam {
        ~Seam() { SyntaxType::setResumeLookBackForTesting(0); }
    } seam;
    SyntaxType* css = shippedType(QStringLiteral("CSS"));
    ASSERT_TRUE(css);
    const quint32 seed = 20261217;
    QRandomGenerator random(seed);

    std::vector<Sheet> sheets;
    sheets.push_back({ nestedText(nests[1], 700), {} });
    sheets.push_back({ QStringLiteral("a{width:") + nestedText({ "", "", "", "calc(1px + ", "1px", ")", "", "", "" }, 300)
            + QStringLiteral("}"),
        {} });
    for (int k = 0; k < 4; ++k)
        sheets.push_back(randomSheet(random, { 0, 1, 3, 60, 250, 400 }));
    for (const char* name : { "normalize.css", "bootstrap-reboot.css" }) {
        Sheet planted { cssSheetFixture(QString::fromLatin1(name)), {} };
        ASSERT_FALSE(planted.text.isEmpty()) << name;
        const qsizetype brace = planted.text.indexOf(QLatin1Char('{'), planted.text.size() / 3);
        planted.text.insert(brace + 1, QStringLiteral(" width: ") + nestedValue(random, 300) + QStringLiteral("; "));
        sheets.push_back(planted);
    }
    // What an edit puts in a value: ends of it and of its block, openings, comments, quotes.
    const QStringList pieces { QStringLiteral(";"), QStringLiteral("}"), QStringLiteral("{"), QStringLiteral("calc("),
        QStringLiteral(")"), QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("\""), QStringLiteral("x"),
        QStringLiteral(" "), QStringLiteral(":"), QStringLiteral("\n") };

    for (const qsizetype lookBack : { qsizetype(0), qsizetype(40) }) {
        SyntaxType::setResumeLookBackForTesting(lookBack);
        for (size_t k = 0; k < sheets.size(); ++k) {
            SCOPED_TRACE(QStringLiteral("sheet %1 of seed %2, look-back %3").arg(k).arg(seed).arg(lookBack).toStdString());
            QString model = sheets[k].text;
            kit::TextStorage whole(model);
            colorAll(css, &whole);
            // The background steps, each from the index the one before left.
            kit::TextStorage storage(model);
            auto colourInSteps = [&](qsizetype index, qsizetype passLength) {
                for (int passes = 0; index < storage.length() - 1; ++passes) {
                    ASSERT_LT(passes, 2000);
                    SyntaxInfo info(Range::intersection(Range(index, passLength), Range(0, storage.length())));
                    info.setMaxColoringLength(quint64(passLength));
                    const qsizetype from = index;
                    css->colorHTMLView(&storage, info, false, &index);
                    if (index <= from)
                        index = std::min(from + passLength, storage.length());
                }
            };
            colourInSteps(0, 1000 + random.bounded(2000));
            ASSERT_EQ(firstDifference(snapshot(&storage), snapshot(&whole)), "") << "in steps";

            // Edits, each coloured as a key is (from the edit, a bounded stretch on),
            // then the rest in steps.
            for (int edit = 0; edit < 8; ++edit) {
                const qsizetype length = storage.length();
                const qsizetype at = random.bounded(length + 1);
                Range replaced(at, 0);
                QString inserted;
                if (random.bounded(4) == 0 && length > 0)
                    replaced.length = std::min<qsizetype>(1 + random.bounded(3), length - at);
                else
                    inserted = pieces.at(random.bounded(pieces.size()));
                storage.replaceCharacters(replaced, inserted);
                model.replace(replaced.location, replaced.length, inserted);
                SyntaxInfo info(Range(at, inserted.size()));
                info.setSwitchIndex(at + 200 + random.bounded(3000));
                qsizetype index = at;
                css->colorHTMLView(&storage, info, false, &index);
                colourInSteps(std::min(index, at), 500 + random.bounded(3000));

                kit::TextStorage fresh(model);
                colorAll(css, &fresh);
                ASSERT_EQ(firstDifference(snapshot(&storage), snapshot(&fresh)), "")
                    << "edit " << edit << ": " << replaced.location << "+" << replaced.length << " replaced with '"
                    << inserted.toStdString() << "'";
            }
        }
    }
}

// A stack is one id however deep it is: a level costs one node, shared by every
// stack that passes through it, and the stored value reads as the names joined by ".".
TEST(DeepNesting, StacksShareTheirLevels)
{
    const int depth = 100000;
    const qsizetype before = SyntaxStructureStack::stackCount();
    SyntaxStructureStack deep;
    for (int i = 0; i < depth; ++i)
        deep.pushStructureName(i % 2 ? QStringLiteral("deepOdd") : QStringLiteral("deepEven"));
    EXPECT_EQ(SyntaxStructureStack::stackCount() - before, depth);
    EXPECT_EQ(deep.depth(), depth);
    EXPECT_EQ(deep.currentStructureName(), QStringLiteral("deepOdd"));
    EXPECT_TRUE(deep.contains(QStringLiteral("deepEven")));
    EXPECT_FALSE(deep.contains(QStringLiteral("deepNone")));

    // The same stack again, built anew or popped back to: the same id, no new node.
    SyntaxStructureStack again;
    for (int i = 0; i < depth; ++i)
        again.pushStructureName(i % 2 ? QStringLiteral("deepOdd") : QStringLiteral("deepEven"));
    EXPECT_EQ(again, deep);
    SyntaxStructureStack shallower = deep;
    for (int i = 0; i < depth - 3; ++i)
        shallower.pop();
    EXPECT_EQ(shallower.stackString(), QStringLiteral("deepEven.deepOdd.deepEven"));
    EXPECT_TRUE(deep.startsWith(shallower));
    EXPECT_FALSE(shallower.startsWith(deep));
    EXPECT_TRUE(shallower.startsWith(SyntaxStructureStack()));
    EXPECT_EQ(SyntaxStructureStack::stackCount() - before, depth);

    // As an attribute value: equal by id, read as the string form.
    SyntaxStructureStack::registerMetaType();
    const QVariant value = QVariant::fromValue(shallower);
    EXPECT_EQ(value.toString(), QStringLiteral("deepEven.deepOdd.deepEven"));
    EXPECT_EQ(value, QVariant::fromValue(SyntaxStructureStack(QStringLiteral("deepEven.deepOdd.deepEven"))));
    EXPECT_NE(value, QVariant::fromValue(deep));
}

// What readers of the parse state get back: the stack a pass stored, also after
// the text went through an attributed copy (undo), and a string form written by
// hand reads as the same stack.
TEST(DeepNesting, StoredStatesReadBackAsStacks)
{
    SyntaxType* css = shippedType(QStringLiteral("CSS"));
    ASSERT_TRUE(css);
    const QString text = QStringLiteral("a { b { /* c */ } }");
    kit::TextStorage storage(text);
    colorAll(css, &storage);
    const qsizetype comment = text.indexOf(QLatin1String("/*")) + 1;
    const SyntaxStructureStack stored = css->storedStackAt(&storage, comment);
    EXPECT_EQ(stored.stackString(), QStringLiteral("block.innerBlock.commentBlock"));
    EXPECT_EQ(stateAt(&storage, QStringLiteral("CSS"), comment), stored.stackString());
    EXPECT_TRUE(css->textViewHasStructure(&storage, QStringLiteral("innerBlock"), comment));

    kit::TextStorage copy;
    copy.replaceCharacters(Range(0, 0), storage.attributedSubstring(Range(0, storage.length())));
    EXPECT_EQ(css->storedStackAt(&copy, comment), stored);

    kit::TextStorage written(text);
    written.addAttribute(css->typeAttribute(), QStringLiteral("block.innerBlock.commentBlock"), Range(comment, 2));
    EXPECT_EQ(css->storedStackAt(&written, comment), stored);
}

} // namespace
