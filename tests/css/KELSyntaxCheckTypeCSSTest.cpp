// The CSS reader: recovery after errors, selectors, style attributes, whole
// style sheets with known errors, a large sheet of today's web, and bad input.
#include "CSSTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include "KelpPaths.h"

using csstest::checkSheet;
using csstest::checkStyleAttribute;
using csstest::dump;
using csstest::titles;

namespace {

// Reads a sheet from the css fixtures directory as UTF-8 and returns an empty string when the file
// cannot be opened, which the callers catch by asserting the text is not empty or long enough.
QString fixture(const char* name)
{
    QFile file(QStringLiteral(KELP_TEST_FIXTURES "/css/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// A sheet with only whitespace and a comment must give no errors and no rule sets or at-rules. A
// rule wrapped in the HTML comment markers must be accepted without error.
TEST(KELSyntaxCheckTypeCSSTest, EmptySheetsAndCommentWrappers)
{
    KELSyntaxCheckTypeCSS parser;
    KELSyntaxCheckErrors errors;
    const QString text = QStringLiteral("  /* only a comment */ \n\t");
    // The range picks the part of the text to read; here it covers the whole text, and the parsed
    // document is returned even when nothing is in it.
    auto document = parser.parseText(text, kit::Range(0, text.size()), &errors);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(document->ruleSets().isEmpty());
    EXPECT_TRUE(document->atRules().isEmpty());
    EXPECT_TRUE(checkSheet(QStringLiteral("<!-- a { color: red } -->")).isEmpty());
}

// Only the given range of a larger page is read, yet ranges of errors are measured from the start
// of the page.
TEST(KELSyntaxCheckTypeCSSTest, RangesStayInsideTheText)
{
    KELSyntaxCheckTypeCSS parser;
    const QString page = QStringLiteral("<style>a { colr: red }</style>");
    KELSyntaxCheckErrors errors;
    // The range starts after "<style>" (7 characters) and spans the 15 characters of "a { colr:
    // red }".
    parser.parseText(page, kit::Range(7, 15), &errors);
    ASSERT_EQ(errors.size(), 1) << dump(errors);
    // 11 is 7 for "<style>" plus 4 for "a { ", where the unknown property name begins.
    EXPECT_EQ(errors[0].textRange(), kit::Range(11, 10)); // measured in the whole page
    // A location of NotFound, a negative location, a length past the end and a location past the
    // end. Nothing is asserted on these: both readers only have to return without crashing.
    for (const kit::Range range : { kit::Range(kit::NotFound, 5), kit::Range(-3, 10), kit::Range(20, 1000), kit::Range(1000, 5) }) {
        KELSyntaxCheckErrors none;
        parser.parseText(page, range, &none);
        parser.checkForStyleAttributeErrors(page, range, &none);
    }
}

// After a faulty declaration the reader goes on to the next one instead of dropping the rest of
// the block.
TEST(KELSyntaxCheckTypeCSSTest, DeclarationRecovery)
{
    const KELSyntaxCheckErrors colon = checkSheet(QStringLiteral("a { color red; }"));
    ASSERT_FALSE(colon.isEmpty());
    EXPECT_EQ(colon[0].description(), QStringLiteral("\":\" was expected after the property name."));
    // Empty declarations between semicolons are not errors.
    EXPECT_TRUE(checkSheet(QStringLiteral("a { color: red;; ; }")).isEmpty());

    // An unclosed function ends at the declaration's end: the next declaration is still checked.
    const KELSyntaxCheckErrors unclosed = checkSheet(QStringLiteral("a { color: rgb(1, 2, 3; colr: red }"));
    EXPECT_EQ(titles(unclosed), QStringList({ "Function Parse Error", "Unknown Property" })) << dump(unclosed);

    // The name read as a value begins the next declaration: the fault is said once, there.
    const KELSyntaxCheckErrors missingSemicolon = checkStyleAttribute(QStringLiteral("color:red background:blue"));
    // Only one error is expected, so "background:blue" must not be reported a second time as a bad
    // value of color.
    ASSERT_EQ(titles(missingSemicolon), QStringList({ "Declaration Error" })) << dump(missingSemicolon);
    EXPECT_EQ(missingSemicolon[0].description(), QStringLiteral("A semicolon \";\" should appear between declarations."));
    // 10 is the length of "color:red ", so the error stands where "background" begins.
    EXPECT_EQ(missingSemicolon[0].textRange().location, 10);

    KELSyntaxCheckTypeCSS parser;
    const QString text = QStringLiteral("color:red background:blue");
    // A null error list is accepted here. The block still holds two declarations, which shows the
    // second name was recovered as a property.
    auto block = parser.checkForStyleAttributeErrors(text, kit::Range(0, text.size()), nullptr);
    ASSERT_EQ(block->declarations().size(), 2);
    EXPECT_EQ(block->declarations()[1]->propertyName(), QStringLiteral("background"));
}

// Each case checks only the title and description of the first error, so later follow-on errors do
// not matter.
TEST(KELSyntaxCheckTypeCSSTest, SelectorErrors)
{
    const struct {
        const char* css;
        const char* title;
        const char* description;
    } cases[] = {
        { "p::before:first-child {}", "Selector Error", "A pseudo-element can appear only at the end of the last sequence of simple selectors in a selector." },
        { "p > {}", "Selector Error", "Expected the beginning of a simple selector sequence." },
        { "a[href", "Attribute Selector Error", "The attribute selector is not closed with \"]\"." },
        // Left open, the selector ends where the declaration block begins.
        { "a[href {}", "Attribute Selector Error", "The attribute selector is not closed with \"]\"." },
        { "a[=x] {}", "Attribute Selector Error", "Expected an attribute identifier." },
        { "a[href x] {}", "Attribute Selector Error", "Expected one of the following attribute selector operators: $=, *=, =, ^=, |=, ~=." },
        { "a[href=] {}", "Attribute Selector Error", "Expected an attribute value identifier or string." },
        { "a[href=x y] {}", "Attribute Selector Error", "Expected the attribute selector to be closed with \"]\"." },
        { ". {}", "Class Selector Error", "Expected a class identifier." },
        { "p::foo {}", "Pseudo-Element Error", "Pseudo-Element name \"foo\" is not recognized as a valid name." },
        { "p:foo {}", "Pseudo-Class Selector Error", "Pseudo-Class name \"foo\" is not recognized as a valid name." },
        { "p:nth-child(2 {}", "Pseudo-Class Selector Error", "Pseudo-Class Parentheses are not closed." },
        { "p q! {}", "Selector Group Error", "Expected beginning of declaration block with \"{\" after selector group." },
    };
    for (const auto& c : cases) {
        const KELSyntaxCheckErrors errors = checkSheet(QString::fromUtf8(c.css));
        ASSERT_FALSE(errors.isEmpty()) << c.css;
        EXPECT_EQ(errors[0].title(), QString::fromUtf8(c.title)) << c.css << "\n" << dump(errors);
        EXPECT_EQ(errors[0].description(), QString::fromUtf8(c.description)) << c.css << "\n" << dump(errors);
    }
    // Valid selectors must give no errors, among them pseudo-classes before and after a
    // pseudo-element, the case flag "i" in an attribute selector, and namespace prefixes with "|".
    for (const char* css : { "p:hover::before {}", "p::before:hover {}", "a[href^='http' i] {}", "svg|rect, *|*, |p {}", "ul > li + li ~ li a {}", "#id.class[x|=y]:first-child {}" })
        EXPECT_TRUE(checkSheet(QString::fromUtf8(css)).isEmpty()) << css << "\n" << dump(checkSheet(QString::fromUtf8(css)));
}

// An unknown at-rule keeps its prelude and block as two subvalues, the second of Block type.
// "@media" instead gets a sub-document holding its rule set, and its range spans the whole rule.
TEST(KELSyntaxCheckTypeCSSTest, AtRuleBodies)
{
    KELSyntaxCheckTypeCSS parser;
    QString text = QStringLiteral("@foo x { a: b }");
    auto unknown = parser.parseText(text, kit::Range(0, text.size()), nullptr);
    ASSERT_EQ(unknown->atRules().size(), 1);
    const KELParsedCSSAtRule* foo = unknown->atRules()[0];
    ASSERT_EQ(foo->subvalues().size(), 2);
    EXPECT_EQ(foo->subvalues()[1]->type(), KELParsedCSSValue::Block);

    text = QStringLiteral("@media screen { a { color: red } }");
    auto media = parser.parseText(text, kit::Range(0, text.size()), nullptr);
    ASSERT_TRUE(media->atRules()[0]->subDocument());
    EXPECT_EQ(media->atRules()[0]->subDocument()->ruleSets().size(), 1);
    EXPECT_EQ(media->atRules()[0]->textRange(), kit::Range(0, text.size()));
}

// In the first text the string runs to the end of the line; the rule on the next line follows it.
TEST(KELSyntaxCheckTypeCSSTest, UnterminatedStringsAndComments)
{
    const QString text = QStringLiteral("a { content: \"abc\n; color: red }\nb { color: blue }");
    const KELSyntaxCheckErrors errors = checkSheet(text);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors[0].title(), QStringLiteral("String Parse Error"));
    // Location 17 is the newline that ends the unclosed string: "a { content: " is 13 characters,
    // then the quote and "abc" take 13 to 16.
    EXPECT_EQ(errors[0].textRange(), kit::Range(17, 1));

    // A comment left open at the end of the sheet gives a single error.
    const KELSyntaxCheckErrors comment = checkSheet(QStringLiteral("a { color: red } /* open"));
    ASSERT_EQ(comment.size(), 1);
    EXPECT_EQ(comment[0].title(), QStringLiteral("Unterminated Comment"));
    EXPECT_EQ(comment[0].textRange(), kit::Range(17, 7));

    // A string left open at the very end gives both a string error and an error for the block that
    // is never closed.
    const KELSyntaxCheckErrors string = checkSheet(QStringLiteral("a { content: 'open"));
    EXPECT_TRUE(titles(string).contains(QStringLiteral("String Parse Error"))) << dump(string);
    EXPECT_TRUE(titles(string).contains(QStringLiteral("Declaration Block Error"))) << dump(string);
}

// The fixture has known errors on known lines. Each error is matched by line and title, and only
// errors of level 1 are compared.
TEST(KELSyntaxCheckTypeCSSTest, KnownErrorsWithTheirLines)
{
    const QString text = fixture("known-errors.css");
    ASSERT_FALSE(text.isEmpty());
    KELSyntaxCheckErrors errors = checkSheet(text);
    // Line numbers are filled in from the text here; lineNumber is read only after this call.
    KELSyntaxCheckError::populateLocationsOfErrors(errors, text);
    QStringList found;
    for (const KELSyntaxCheckError& e : errors)
        if (e.level() == 1)
            found.append(QStringLiteral("%1 %2").arg(e.lineNumber()).arg(e.title()));
    // Both lists are sorted, so the order the reader reports errors in does not matter, but each
    // duplicate line and title must appear as often as expected.
    found.sort();
    QStringList expected {
        "4 Unknown Property",
        "9 Unexpected Values",
        "11 Unrecognized Dimension",
        "14 Declaration Error",
        "17 Invalid Property Value",
        "20 Pseudo-Class Selector Error",
        "22 Selector Error",
        "24 URL Parse Error",
        "26 Pseudo-Class Selector Error",
        "28 String Parse Error",
        "29 Declaration Error",
        "31 @import Error",
        "33 Unexpected Values",
    };
    expected.sort();
    EXPECT_EQ(found, expected) << dump(errors);
}

// A large real-world sheet must give no errors at all. On failure each error is listed with its
// line, so the message points straight at the offending declarations.
TEST(KELSyntaxCheckTypeCSSTest, LargeSheetOfTodaysWebIsClean)
{
    const QString text = fixture("modern-site.css");
    // More than 500 lines proves the fixture was found and is the large one, not an empty or cut
    // file.
    ASSERT_GT(text.count(QLatin1Char('\n')), 500);
    KELSyntaxCheckErrors errors = checkSheet(text);
    KELSyntaxCheckError::populateLocationsOfErrors(errors, text);
    QStringList found;
    for (const KELSyntaxCheckError& e : errors)
        found.append(QStringLiteral("line %1: %2").arg(e.lineNumber()).arg(csstest::describe(e)));
    EXPECT_TRUE(errors.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// Each declaration is checked alone as a style attribute, and each whole sheet is checked with its
// at-rules, so both entry points accept current CSS.
TEST(KELSyntaxCheckTypeCSSTest, TodaysDeclarationsAreAccepted)
{
    const char* declarations[] = {
        "display: flex", "display: inline-grid", "display: contents", "display: block flow", "flex: 1 1 0%", "flex: none", "flex: 0 0 auto",
        "order: -1", "gap: 1rem 2rem", "row-gap: 10%", "grid-template-columns: [full-start] minmax(1rem, 1fr) [content] 60ch [full-end]",
        "grid-template-columns: repeat(3, 1fr)", "grid-area: 1 / 2 / 3 / 4", "grid-column: span 2", "grid-row: 2 / -1", "place-items: center",
        "justify-content: space-between", "align-items: safe center", "width: 50vw", "height: 100dvh", "width: fit-content", "inset: 0 auto auto 0",
        "aspect-ratio: 4 / 3", "object-fit: scale-down", "position: sticky", "font-size: clamp(1rem, 0.5rem + 2vw, 2rem)", "width: calc(100% - var(--gutter))",
        "color: var(--fg, #000)", "margin: var(--space) auto", "--any-thing: 1px solid [ x ] 'y' !important", "transform: translate(-50%, -50%) rotate(45deg)",
        "translate: 10px 20px", "rotate: 45deg", "scale: 1.1", "transition: all .3s cubic-bezier(.4, 0, .2, 1)", "animation: bounce 2s ease-in-out infinite alternate both",
        "animation-fill-mode: forwards", "box-shadow: inset 0 0 0 1px rgb(0 0 0 / .1)", "text-shadow: 0 1px 0 #fff", "filter: grayscale(100%) blur(2px)",
        "backdrop-filter: blur(10px)", "clip-path: circle(50% at 50% 50%)", "mix-blend-mode: multiply", "background: conic-gradient(from 90deg, red, blue)",
        "background-image: radial-gradient(circle at top left, #fff, transparent 70%)", "background: image-set(url(a.png) 1x, url(a@2x.png) 2x)",
        "color: hwb(120 10% 20%)", "color: oklch(70% 0.1 200)", "color: color-mix(in oklab, red 40%, blue)", "accent-color: hotpink",
        "scroll-snap-type: y mandatory", "overscroll-behavior: none", "touch-action: pan-y", "user-select: none", "pointer-events: none",
        "will-change: opacity, transform", "content-visibility: auto", "text-wrap: balance", "font-variation-settings: 'wght' 650",
        "font-feature-settings: 'liga' 1, 'kern'", "hyphens: auto", "overflow: clip", "overflow-wrap: anywhere", "white-space: break-spaces",
        "word-break: break-word", "text-decoration: underline dotted red 2px", "text-underline-offset: 3px", "list-style: '- ' inside",
        "cursor: grab", "appearance: none", "outline: 2px solid", "border-inline-start: 2px solid red", "margin-block: 1em", "padding-inline: 1rem 2rem",
        "border-start-end-radius: 8px", "opacity: 50%", "line-height: calc(1em + 4px)", "fill: currentColor", "stroke-dasharray: 4 2",
        "container-type: inline-size", "text-decoration-skip-ink: none", "all: unset", "zoom: 1.5", "color-scheme: light dark", "scrollbar-gutter: stable both-edges", "width: env(safe-area-inset-left, 0px)",
        // The sum after the basis is read up to its closing parenthesis, commas inside nested functions too.
        "height: calc-size(auto, size)", "width: calc-size(fit-content, size + 2rem)", "height: calc-size(calc-size(max-content, size), round(up, size, 50px))",
    };
    for (const char* declaration : declarations) {
        const KELSyntaxCheckErrors errors = checkStyleAttribute(QString::fromUtf8(declaration));
        EXPECT_TRUE(errors.isEmpty()) << declaration << "\n" << dump(errors);
    }
    const char* sheets[] = {
        "@keyframes pulse { 0%, 100% { opacity: 1 } 50% { opacity: .5 } }",
        "@supports (display: grid) and (not (display: inline-grid)) { a { color: red } }",
        "@media (prefers-reduced-motion: reduce) { @supports (scroll-behavior: smooth) { html { scroll-behavior: auto } } }",
        "@media (min-resolution: 2dppx), (orientation: landscape) and (hover: none) {}",
        "@font-face { font-family: X; src: url(x.woff2) format('woff2'); font-display: optional; font-weight: 300 700; font-style: oblique 10deg; size-adjust: 90% }",
        "@media (width >= 600px) and (400px < height <= 900px), (aspect-ratio > 16/9) {}",
        "@container sidebar (min-width: 400px) { .card { display: grid } }",
        "@layer reset, base; @layer base { html { color: black } } @layer { a { color: red } }",
        "@property --angle { syntax: '<angle>'; inherits: false; initial-value: 0deg; }",
        "input::placeholder, ::selection, li::marker, dialog::backdrop, a:focus-visible, p:focus-within, :is(a, b):where(.c) {}",
    };
    for (const char* sheet : sheets) {
        const KELSyntaxCheckErrors errors = checkSheet(QString::fromUtf8(sheet));
        EXPECT_TRUE(errors.isEmpty()) << sheet << "\n" << dump(errors);
    }
    // A bad keyframe selector is reported, and the declaration in the next keyframe is still
    // checked: the unknown property after it is found too.
    const KELSyntaxCheckErrors keyframes = checkSheet(QStringLiteral("@keyframes x { sideways { opacity: 1 } 50% { colr: red } }"));
    EXPECT_EQ(titles(keyframes), QStringList({ "Invalid Keyframe Selector Value", "Unknown Property" })) << dump(keyframes);
}

// Rules nested in rules (and conditional rules in conditional rules) deeper than
// the check follows: one error says so, and what lies deeper is passed over whole,
// not read as declarations gone wrong.
TEST(KELSyntaxCheckTypeCSSTest, NestingTooDeepIsReportedOnce)
{
    // Two kinds of nest: rules inside rules, and @media rules inside @media rules with one rule at
    // the centre.
    const struct {
        const char* open;
        const char* middle;
        const char* close;
    } nests[] = { { "div {\n", "color: red;\n", "}\n" }, { "@media screen {\n", "p { color: red; }\n", "}\n" } };
    for (const auto& nest : nests) {
        // Depth 10 is within what the check follows. 1000 and 100000 are beyond it and must each
        // give exactly one nesting error, however deep they go.
        for (const int depth : { 10, 1000, 100000 }) {
            // The sheet opens the nest depth times, puts the middle once, closes it depth times,
            // then adds a rule with the unknown property "colr".
            const QString sheet = QString::fromLatin1(nest.open).repeated(depth) + QString::fromLatin1(nest.middle)
                + QString::fromLatin1(nest.close).repeated(depth) + QStringLiteral("p { colr: red; }\n");
            const KELSyntaxCheckErrors errors = checkSheet(sheet);
            // The rule after the nest is checked as usual.
            const QStringList expected = depth == 10 ? QStringList { "Unknown Property" }
                                                     : QStringList { "Nesting Too Deep", "Unknown Property" };
            EXPECT_EQ(titles(errors), expected) << nest.open << depth << "\n" << dump(errors);
        }
    }
}

// Deeply nested or cut-off input must be read to the end and always give at least one error.
TEST(KELSyntaxCheckTypeCSSTest, BadInputNeverHangsOrCrashes)
{
    // Tens of thousands of unclosed functions, :not( selectors, blocks, @media rules and calc(
    // expressions test deep nesting in each part of the grammar.
    const QString deepFunctions = QStringLiteral("a { width: ") + QStringLiteral("f(").repeated(50000) + QStringLiteral(" }");
    const QString deepNot = QStringLiteral(":not(").repeated(50000) + QStringLiteral("a {}");
    const QString deepBlocks = QStringLiteral("@foo ") + QStringLiteral("{").repeated(50000);
    const QString deepMedia = QStringLiteral("@media print {").repeated(20000);
    const QString deepCalc = QStringLiteral("a { width: ") + QStringLiteral("calc(").repeated(50000) + QStringLiteral("}");
    // The length 11 is given so that the NUL byte at the start is kept in the array; repeated 2000
    // times this gives 22000 characters.
    const QString binary = QString::fromLatin1(QByteArray("\x00\x01\xff{}:;@\"'\\", 11).repeated(2000));
    // Lone high and low surrogates in a selector and a property name, then a valid surrogate pair
    // as the value.
    const QString surrogates = QStringLiteral("a\xd800 { b\xdc00: \xd83d\xde00 }");
    const QString inputs[] = {
        deepFunctions, deepNot, deepBlocks, deepMedia, deepCalc, binary, surrogates, QStringLiteral("@"), QStringLiteral("{"), QStringLiteral("}"),
        QStringLiteral("a{b:url("), QStringLiteral("a{b:\\"), QStringLiteral("u+"), QStringLiteral("a[b|"), QStringLiteral("a:nth-child("),
        QStringLiteral("@page{@"), QStringLiteral("@keyframes x {"), QStringLiteral("a { b: attr(x|"), QStringLiteral("/*"), QStringLiteral("'"),
    };
    for (const QString& input : inputs) {
        QElapsedTimer timer;
        timer.start();
        const KELSyntaxCheckErrors errors = checkSheet(input);
        // The style attribute reader gets the same input; its errors are not checked, it only has
        // to return.
        checkStyleAttribute(input);
        EXPECT_FALSE(errors.isEmpty()) << input.left(40).toStdString();
    }
}
