// The CSS browsers ship today, as the grammar generated from the platform's own
// definitions and the hand-written table read it together: rules of current
// standards give no error, real faults are still found and named clearly.
#include "CSSTestSupport.h"

#include "support/KELSyntaxCheckError.h"

#include <gtest/gtest.h>

#include <QFile>
#include "KelpPaths.h"

using csstest::checkSheet;
using csstest::dump;

namespace {

// Keeps only the entries whose level is 1, in their original order; entries of any other level go
// unchecked by these tests.
KELSyntaxCheckErrors errorsOf(const KELSyntaxCheckErrors& all)
{
    KELSyntaxCheckErrors out;
    for (const KELSyntaxCheckError& e : all)
        if (e.level() == 1)
            out.append(e);
    return out;
}

// Reads the named sheet from the css fixtures folder as UTF-8. A missing or unreadable file gives
// an empty string, which the framework test rejects, so a lost fixture fails instead of passing
// with no errors.
QString fixture(const QString& name)
{
    QFile file(QStringLiteral(KELP_TEST_FIXTURES "/css/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(KELCSSGrammarOfTodayTest, ModernRulesGiveNoError)
{
    // The unitless zero angles in rotate(0), skew(0, …) and hue-rotate(0) must pass, while
    // PlantedErrorsAreFoundAndNamed expects the same functions with 45 to fail. The @namespace
    // after @layer and @import statements must also pass.
    const char* sheets[] = {
        // At-rules and their order.
        "@import url(a.css) layer(base) supports(display: grid) screen;",
        "@import 'theme.css' layer;\n@import url(b.css) layer(x.y) (min-width: 40em);",
        "@layer reset, base;\n@import url(a.css);\n@namespace svg url(http://www.w3.org/2000/svg);",
        "@layer base { a { color: red } }\n@layer base.links;",
        "@scope (.card) to (.content) { img { border: 1px solid } }",
        "@scope { :scope { color: red } }",
        "@starting-style { .dialog { opacity: 0 } }",
        "@font-feature-values Font One, \"Font Two\" { font-display: swap; @styleset { nice-style: 12; fancy: 1 2 } @swash { flowing: 1 } }",
        "@font-palette-values --identity { font-family: Bixa; base-palette: 1; override-colors: 0 red, 1 #00f }",
        "@view-transition { navigation: auto }",
        "@position-try --top { inset: auto; bottom: anchor(top); margin: 0 }",
        "@container sidebar (min-width: 400px) { .card { display: grid } }",
        "@media all and (-ms-high-contrast: none), (-ms-high-contrast: active) { a { display: block } }",
        "@media (prefers-color-scheme: dark) and (400px <= width <= 700px) { a { color: white } }",
        "@supports (container-type: inline-size) { a { color: red } }",
        "@property --angle { syntax: '<angle>'; inherits: false; initial-value: 0deg }",
        // Properties and values.
        "a { container: sidebar / inline-size }",
        "a { container: card }",
        "a { mask: url(m.svg) center / contain no-repeat }",
        "a { mask: linear-gradient(black, transparent), url(b.svg) 10px 20px / 50% auto repeat-x }",
        "a { color: light-dark(#333, #eee); background-color: light-dark(white, black) }",
        "a { color-scheme: light dark; accent-color: light-dark(red, blue) }",
        "a { width: round(up, 101px, 10px); height: round(10.5px, 1px) }",
        "a { margin: mod(18px, 5px) rem(-18px, 5px); padding: abs(-2px) }",
        "a { transform: rotate(atan2(1, 1)) rotate(acos(0.5)); opacity: sign(-3); z-index: calc(sign(2) * 3) }",
        "a { width: calc(100px * sin(30deg)); height: calc(10px * cos(0.5turn) + 1px * tan(45deg)) }",
        "a { line-height: exp(1); flex-grow: pow(2, 3); order: sqrt(16); font-size: hypot(3px, 4px); opacity: log(8, 2) }",
        "a { rotate: asin(1); scale: min(1, 2) max(1, 0.5); gap: clamp(1rem, 2vw, 3rem) }",
        "a { transform: rotate(0) skew(0, 10deg) rotate(45deg); filter: hue-rotate(0) hue-rotate(90deg) }",
        "a { text-wrap: balance; text-box: trim-both cap alphabetic }",
        "a { anchor-name: --a; position-anchor: --a; position-area: top center }",
        "a { view-transition-name: hero; view-transition-class: card }",
        "a { interpolate-size: allow-keywords }",
        "a { field-sizing: content; scrollbar-gutter: stable both-edges }",
        "a { content-visibility: auto; contain-intrinsic-size: auto 500px }",
        "a { translate: 10px 20% 3px; inset-inline: 0 auto }",
        "a { animation-timeline: scroll(); animation-range: entry 10% exit 90% }",
        "a { font-palette: --identity; font-variant-emoji: emoji }",
        "a { position: sticky; top: 0 }",
        "li::marker, ::view-transition-old(root), :popover-open, :has(> img) { color: red }",
    };
    for (const char* sheet : sheets) {
        // Each sheet is checked alone, so a failure message names exactly the sheet at fault along
        // with its dumped errors.
        const KELSyntaxCheckErrors errors = errorsOf(checkSheet(QString::fromUtf8(sheet)));
        EXPECT_TRUE(errors.isEmpty()) << sheet << "\n" << dump(errors);
    }
}

TEST(KELCSSGrammarOfTodayTest, PlantedErrorsAreFoundAndNamed)
{
    // A case matches an error whose title starts with the given title and whose description
    // contains the given part. An empty part matches any description, because every string
    // contains the empty string.
    const struct {
        const char* sheet;
        const char* title;
        const char* description; // a part of it
    } cases[] = {
        // An angle needs its unit; only 0 may stand alone.
        { "a { transform: rotate(45) }", "Invalid", "" },
        { "a { filter: hue-rotate(45) }", "Invalid", "" },
        { "a { transform: skewX(10) }", "Invalid", "" },
        { "a { rotate: 45 }", "Invalid", "" },
        { "a { background: linear-gradient(45, red, blue) }", "Invalid", "" },
        // An unknown keyword names the keywords allowed.
        { "a { position: stickyy }", "Unrecognized Value", "\"stickyy\" is not one of the keywords allowed here: absolute, fixed, relative, static, sticky." },
        { "a { display: flexx }", "Invalid Property Value", "\"flexx\" is not one of the keywords allowed here" },
        { "a { container-type: inline }", "Unrecognized Value", "\"inline\" is not one of the keywords allowed here: inline-size, normal, scroll-state, size." },
        // Wrong forms of today's at-rules and values.
        { "@import url(a.css) layer(base) screen supports(display: grid);", "Unexpected Values", "" },
        { "@font-palette-values --x { color: red }", "Unknown Property", "" },
        { "@font-feature-values Font { @stylistic { nice: x } }", "Invalid", "" },
        { "a { mask: url(m.svg) centre / contain }", "Unexpected Values", "beginning with \"centre\"" },
        { "a { width: round(up, 1px, 2px, 3px) }", "Invalid", "" },
        { "a { color: light-dark(red) }", "Missing Value", "light-dark()" },
        { "a { height: calc-size(auto, ) }", "Missing Value", "calc-size()" },
        { "a { height: calc-size(auto) }", "Missing Value", "calc-size()" },
        { "a { height: calc-size(auto, size, size) }", "Invalid", "" },
        { "a { container: / size }", "Invalid", "" },
        { "a { frobnicate: 1 }", "Unknown Property", "" },
    };
    for (const auto& c : cases) {
        const KELSyntaxCheckErrors errors = errorsOf(checkSheet(QString::fromUtf8(c.sheet)));
        // ASSERT_FALSE stops the whole test at the first sheet that yields no error.
        ASSERT_FALSE(errors.isEmpty()) << c.sheet;
        bool found = false;
        for (const KELSyntaxCheckError& e : errors)
            found = found || (e.title().startsWith(QString::fromUtf8(c.title)) && e.description().contains(QString::fromUtf8(c.description)));
        EXPECT_TRUE(found) << c.sheet << "\n" << dump(errors);
    }
}

TEST(KELCSSGrammarOfTodayTest, ImportAndNamespaceMayFollowLayerStatementsOnly)
{
    // Statement-form @layer rules, however many, may come before @import and @namespace without an
    // error.
    EXPECT_TRUE(errorsOf(checkSheet(QStringLiteral("@layer a, b;\n@layer c;\n@import url(x.css);\n@namespace url(y);"))).isEmpty());
    // A layer with a block is a rule like any other: an import after it is out of place.
    const KELSyntaxCheckErrors block = errorsOf(checkSheet(QStringLiteral("@layer a { p { color: red } }\n@import url(x.css);")));
    // Exactly one error is expected, titled "@import Error"; the layer block itself raises
    // nothing.
    EXPECT_EQ(csstest::titles(block), QStringList { QStringLiteral("@import Error") }) << dump(block);
    // An @media block between the @layer statement and @namespace makes the namespace the single
    // fault.
    const KELSyntaxCheckErrors media = errorsOf(checkSheet(QStringLiteral("@layer a;\n@media print { p { color: red } }\n@namespace url(y);")));
    EXPECT_EQ(csstest::titles(media), QStringList { QStringLiteral("@namespace Error") }) << dump(media);
}

// Trimmed sheets of the six widely used frameworks: nothing is reported that is not
// a real fault of the sheet (those are listed in the fixtures' headers).
TEST(KELCSSGrammarOfTodayTest, FrameworkSheetsGiveOnlyTheirRealFaults)
{
    // Each fault is written as "line: title", for example "10: Invalid Property Value". The lists
    // are compared in order, and an empty list means the sheet must yield no error at all.
    const struct {
        const char* file;
        QStringList faults; // "line: title" of each real fault
    } sheets[] = {
        { "bootstrap-5.3.css", {} },
        { "bulma-1.0.css", { "10: Invalid Property Value", "14: Invalid Property Value" } },
        { "foundation-6.9.css", { "5: Unrecognized Dimension" } },
        { "normalize.css", {} },
        { "animate.css", {} },
        { "fontawesome-7.css", {} },
    };
    for (const auto& s : sheets) {
        SCOPED_TRACE(s.file);
        const QString text = fixture(QString::fromUtf8(s.file));
        ASSERT_FALSE(text.isEmpty());
        KELSyntaxCheckErrors errors = errorsOf(checkSheet(text));
        // Line numbers are filled in from the sheet's text before they are read into the list of
        // found faults.
        KELSyntaxCheckError::populateLocationsOfErrors(errors, text);
        QStringList found;
        for (const KELSyntaxCheckError& e : errors)
            found.append(QStringLiteral("%1: %2").arg(e.lineNumber()).arg(e.title()));
        EXPECT_EQ(found, s.faults) << dump(errors);
    }
}
