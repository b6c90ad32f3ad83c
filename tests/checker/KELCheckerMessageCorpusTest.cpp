// Every kind of message the checks give, each from one planted fault in an otherwise
// clean style sheet or page, checked with the grammar as shipped (the hand-written
// table and the one generated from the platform's definitions): the fault gets its
// title and description once, at its line and column, and nothing else is said. A
// regenerated grammar that words a message differently, says it twice or says it
// somewhere else fails here.
#include "CheckerTestSupport.h"

#include "checker/KELSyntaxCheckResult.h"
#include "checker/KELSyntaxCheckType.h"
#include "checker/KELSyntaxCheckTypeHTML.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// One case: a text holding a single fault, the one message it must give, and where that message
// points.
struct Planted {
    const char* kind; // what the case stands for
    const char* text; // a style sheet, or a page when it begins with "<"
    quint64 line;
    // Counted from the start of the error's line, as check() works it out from the error's text
    // range.
    qsizetype column; // 1-based, of the start of the error's range
    const char* title;
    const char* description;
};

// The length units the shipped grammar knows, as the dimension message lists them.
#define LENGTH_UNITS                                                                                                      \
    "cap, ch, cm, cqb, cqh, cqi, cqmax, cqmin, cqw, dvh, dvmax, dvmin, dvw, em, ex, gr, ic, in, lh, lvh, lvmax, lvmin, lvw, " \
    "mm, pc, pt, px, q, rem, rlh, svh, svmax, svmin, svw, vb, vh, vi, vmax, vmin, vw"

const Planted cssFaults[] = {
    { "property", "body {\n  margin: 0;\n  colr: red;\n}\n", 3, 3, "Unknown Property", "\"colr\" is not a valid CSS property name." },
    { "keyword value", "p {\n  text-align: middle;\n}\n", 2, 15, "Invalid Property Value",
        "\"middle\" is not one of the keywords allowed here: center, end, justify, justify-all, left, match-parent, right, start.\n"
        "OR\nValue type <string> was expected." },
    { "colour value", "a {\n  color: bluee;\n}\n", 2, 10, "Invalid Property Value", "Expected a CSS color value." },
    { "dimension", "a {\n  outline-offset: 3qq;\n}\n", 2, 19, "Unrecognized Dimension",
        "The dimension \"qq\" is not recognized for length values. One of the following was expected: " LENGTH_UNITS "." },
    { "dimension among alternatives", "div {\n  width: 10pz;\n}\n", 2, 10, "Unrecognized Dimension",
        "The dimension \"pz\" is not recognized for length values. One of the following was expected: " LENGTH_UNITS "." },
    { "values left over", "a {\n  color: red blue;\n}\n", 2, 14, "Unexpected Values",
        "There are too many values or unexpected values for the property \"color,\" beginning with \"blue\".\nExpected a CSS color value." },
    { "missing value", "a {\n  color: ;\n}\n", 2, 3, "Missing Value", "The property \"color\" is missing a value." },
    { "function parameters", "a {\n  transform: rotate(10deg 20deg);\n}\n", 2, 27, "Invalid Function Parameters",
        "There are too many values or unexpected values for the function \"rotate\", beginning with \"20deg\".\nValue type <dimension> was "
        "expected for angle values, with one of the following dimensions: deg, grad, rad, turn.\nOR\nValue type <number> was expected." },
    { "at-rule", "@medai screen {\n  a { color: red; }\n}\n", 1, 1, "Unknown At-Rule", "\"medai\" is not a valid CSS at-rule name." },
    { "at-rule prelude", "@supports not (display: grid) and (gap: 1px) {\n  a { color: red; }\n}\n", 1, 31, "Unexpected Values",
        "There are too many values or unexpected values following the at-rule identifier, beginning with \"and\".\nExpected: not "
        "<supports-in-parens> | <supports-in-parens> [ and <supports-in-parens> ]* | <supports-in-parens> [ or <supports-in-parens> ]*" },
    { "media feature", "@media screen and (min-widht: 10px) {\n  a { color: red; }\n}\n", 1, 20, "Unknown Media Feature",
        "\"min-widht\" is not a valid media feature name." },
    { "media feature in a range", "@media (widht > 10px) {\n  a { color: red; }\n}\n", 1, 9, "Unknown Media Feature",
        "\"widht\" is not a media feature that takes a range of values." },
    { "media feature value", "@media (orientation: sideways) {\n  a { color: red; }\n}\n", 1, 22, "Unrecognized Value",
        "The value \"sideways\" is not recognized for the media feature \"orientation\". One of the following was expected: landscape, portrait." },
    { "media feature dimension", "@media screen and (min-width: 10qq) {\n  a { color: red; }\n}\n", 1, 31, "Unrecognized Dimension",
        "The dimension \"qq\" is not recognized for length values. One of the following was expected: " LENGTH_UNITS "." },
    { "pseudo-class", "a:hoover {\n  color: red;\n}\n", 1, 2, "Pseudo-Class Selector Error", "Pseudo-Class name \"hoover\" is not recognized as a valid name." },
    { "pseudo-element", "p::befor {\n  content: \"x\";\n}\n", 1, 2, "Pseudo-Element Error", "Pseudo-Element name \"befor\" is not recognized as a valid name." },
    { "selector", "a >  {\n  color: red;\n}\n", 1, 6, "Selector Error", "Expected the beginning of a simple selector sequence." },
    { "declaration block", "h1 {\n  font-size: 2em\n  color: blue;\n}\n", 3, 3, "Declaration Error",
        "A semicolon \";\" should appear between declarations." },
    { "unclosed block", "h1 {\n  color: blue;\n", 1, 4, "Declaration Block Error", "The declaration block should be closed with a '}' character." },
};

// Descriptions are compared exactly, so the trailing space most of these end with is part of what
// the checker must say. In "closed implicitly" the <span> follows the five characters of "<div>",
// which gives column 6. In "closing what is not open" the eight characters of "<p>x</p>" put
// </span> at column 9.
const Planted htmlFaults[] = {
    { "tag", "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n<blink>x</blink>\n</body></html>\n", 3, 1, "Unrecognized Tag",
        "The <blink> tag is not recognized as part of the HTML specification. " },
    { "attribute", "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n<div foo=\"1\">x</div>\n</body></html>\n", 3, 1, "Unrecognized Attribute",
        "The \"foo\" attribute is not recognized as a valid attribute for the <div> tag." },
    { "attribute value", "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n<form method=\"put\" action=\"/x\"></form>\n</body></html>\n", 3, 1,
        "Invalid Attribute Value", "The value of the \"method\" attribute must be \"get\", \"post\", or \"dialog\". " },
    { "button's form method", "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n<form action=\"/x\">\n<button formmethod=\"delete\">Go</button></form>\n</body></html>\n",
        4, 1, "Invalid Attribute Value", "The value of the \"formmethod\" attribute must be \"get\", \"post\", or \"dialog\". " },
    { "nesting", "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n<td>x</td>\n</body></html>\n", 3, 1, "Invalid Tag Nesting",
        "The tag \"<td>\" must be contained within the scope of a \"<tr>\" or \"<template>\" tag. " },
    { "closed implicitly", "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n<div><span>x</div>\n</body></html>\n", 3, 6, "Unmatched Tag",
        "The <span> tag is closed implicitly by the </div> tag. " },
    { "closing what is not open", "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n<p>x</p></span>\n</body></html>\n", 3, 9, "Unmatched Tag",
        "The </span> tag attempts to close an element that is not open. " },
    { "not closed", "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n<div>x\n", 3, 1, "Unmatched Tag", "The <div> tag is not closed. " },
    { "style of a tag", "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n<p style=\"colr: red\">x</p>\n</body></html>\n", 3, 11,
        "Unknown Property", "\"colr\" is not a valid CSS property name." },
    { "PHP error", "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n<kelphperror>Warning: Undefined variable $x in page.php on line 3</kelphperror>\n</body></html>\n",
        3, 1, "PHP Error", "Warning: Undefined variable $x in page.php on line 3" },
};

// One message as the check reports it, cut down to what the cases compare and print.
struct Found {
    QString language;
    QString title;
    QString description;
    quint64 line = 0;
    qsizetype column = 0;
};

// Runs the HTML checker on text that begins with "<" and the checker registered for "CSS" on
// anything else. It then fills in line numbers and flattens every error of every language, in the
// order the result gives.
std::vector<Found> check(const QString& text)
{
    KELSyntaxCheckResult result;
    if (text.startsWith(QLatin1Char('<')))
        KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, text, false);
    else
        KELSyntaxCheckType::typeCheckerForType(QStringLiteral("CSS"))->checkForErrors(result, text, false);
    // Line numbers come from here; columns are worked out below from each error's range.
    result.populateLocations(text);
    std::vector<Found> found;
    for (const KELSyntaxCheckTypeResult& typeResult : result.orderedTypeResults())
        for (const KELSyntaxCheckError& e : typeResult.errors()) {
            // An error with no range counts as starting at offset 0, so it reports column 1.
            const qsizetype location = e.textRange().isNotFound() ? 0 : e.textRange().location;
            // Offset 0 is kept out of lastIndexOf, because a negative start there would search
            // from the end of the text. In the "missing value" sheet, "color" starts at offset 6
            // and the newline before it is at 3, so the line starts at 4 and the column is 6 - 4 +
            // 1 = 3. With no newline before the offset, lastIndexOf gives -1 and the line starts
            // at 0.
            const qsizetype lineStart = location == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), location - 1) + 1;
            found.push_back({ typeResult.typeName(), e.title(), e.description(), e.lineNumber(), location - lineStart + 1 });
        }
    return found;
}

// Lists every message found, one per line as language, line:column, title / description, for
// failure output.
std::string describe(const std::vector<Found>& found)
{
    std::string out;
    for (const Found& f : found)
        out += QStringLiteral("  %1 %2:%3 %4 / %5\n").arg(f.language).arg(f.line).arg(f.column).arg(f.title, f.description).toStdString();
    return out;
}

// Checks one planted case: its message appears exactly once, nothing else is reported, and the
// matching message sits at the planted line and column.
void expectOneMessage(const Planted& c)
{
    // Names the case in every failure below, since each test loops over many cases in one body.
    SCOPED_TRACE(c.kind);
    const std::vector<Found> found = check(QString::fromUtf8(c.text));
    const QString title = QString::fromUtf8(c.title);
    const QString description = QString::fromUtf8(c.description);
    // A match needs both title and description equal, character for character.
    const auto same = std::count_if(found.begin(), found.end(), [&](const Found& f) { return f.title == title && f.description == description; });
    EXPECT_EQ(same, 1) << "expected once: " << c.title << " / " << c.description << "\nfound:\n" << describe(found);
    // Checked apart from the count above, so an extra message fails even when the expected one
    // appears once.
    EXPECT_EQ(found.size(), 1u) << "one fault, one message; found:\n" << describe(found);
    // Position is checked only on matching messages; when none matches, the two counts above carry
    // the failure.
    for (const Found& f : found) {
        if (f.title != title || f.description != description)
            continue;
        EXPECT_EQ(f.line, c.line) << c.title;
        EXPECT_EQ(f.column, c.column) << c.title;
    }
}

} // namespace

TEST(KELCheckerMessageCorpusTest, EachStyleSheetFaultIsSaidOnceWhereItIs)
{
    // Each test registers the checker settings itself, with the HTML5 setting on, before any check
    // runs.
    registerCheckerDefaults();
    for (const Planted& c : cssFaults)
        expectOneMessage(c);
}

TEST(KELCheckerMessageCorpusTest, EachPageFaultIsSaidOnceWhereItIs)
{
    registerCheckerDefaults();
    for (const Planted& c : htmlFaults)
        expectOneMessage(c);
}

// The clean sheets and pages the faults were planted in say nothing at all.
TEST(KELCheckerMessageCorpusTest, TheSheetsAndPagesWithoutTheirFaultsAreClean)
{
    // Same settings as the fault tests, so a clean text here is clean under the same grammar those
    // messages came from.
    registerCheckerDefaults();
    // The fault texts with their faults put right, plus valid forms close to them: range media
    // queries, supports with selector(), grid spans and ratios, and the allowed form and button
    // methods.
    const char* clean[] = {
        "body {\n  margin: 0;\n  color: red;\n}\n",
        "p {\n  text-align: center;\n  outline-offset: 3px;\n  width: 10px;\n  transform: rotate(10deg);\n}\n",
        "@media screen and (min-width: 10px) and (orientation: portrait) {\n  a { color: red; }\n}\n",
        "@media (width > 10px) and (10px <= height < 20em) {\n  a { color: red; }\n}\n",
        "@supports not (display: grid) {\n  a { color: red; }\n}\n",
        "@supports (display: grid) and (gap: 1px) and selector(a > b) {\n  a { color: red; }\n}\n",
        "a:hover, p::before {\n  content: \"x\";\n}\n",
        "a { aspect-ratio: 16 / 9; grid-column: span 2; grid-row: 1 / span 3; }\n",
        "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n<form method=\"dialog\"><button formmethod=\"post\">Go</button></form>\n</body></html>\n",
    };
    for (const char* text : clean) {
        const std::vector<Found> found = check(QString::fromUtf8(text));
        // Any message at all, in either language, fails and is listed with the text.
        EXPECT_TRUE(found.empty()) << text << "\n" << describe(found);
    }
}
