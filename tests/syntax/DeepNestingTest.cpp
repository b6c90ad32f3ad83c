// Text that nests without end (a style sheet of a hundred thousand blocks, as
// many <div>s, parentheses in a script): colouring and the outline keep a
// bounded parse state, the text after the nest is coloured as usual, and
// nothing recurses with the depth of the text.

#include "ColoringTestSupport.h"

#include "kit/UserDefaults.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/SyntaxStructureStack.h"

#include <gtest/gtest.h>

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
