/*
 * Exercises the HTML syntax check through its shared instance in three ways: a whole check of a
 * document via runCheck, direct calls to checkForErrors, and the tree-building parseText and
 * tagInRange calls. Most tests call registerCheckerDefaults first, because the vocabulary setting
 * it takes decides which tags and attributes count as recognized. Errors come back grouped by type
 * name ("HTML", "CSS", "JavaScript", "PHP"), so tests read a type result and compare each error's
 * title, description, line number and text range. Several tests also pin how text handed on to CSS
 * and JavaScript maps back to offsets in the page, and the limits on very deep or very long input.
 */
#include "CheckerTestSupport.h"

#include "checker/KELSyntaxCheckTypeHTML.h"

#include <gtest/gtest.h>

namespace {

// One error a fixture must produce, given in the order the result reports it. That order is type
// by type, then the order each type result holds, not line order.
struct Expected {
    const char* type;
    const char* title;
    quint64 line;
    const char* description; // start of the description; empty: not compared
};

// A fixture file name paired with every error its check must give; an empty list means the page
// must be free of errors.
struct PageCase {
    const char* fixture;
    std::vector<Expected> errors;
};


} // namespace

TEST(KELSyntaxCheckTypeHTMLTest, FixturePagesGiveTheirMessagesAndLines)
{
    // Sets the checker's defaults, including the tag and attribute vocabulary, before any expected
    // message is compared.
    registerCheckerDefaults();
    const PageCase cases[] = {
        { "clean.html", {} },
        { "unclosed.html",
            {
                { "HTML", "Unmatched Tag", 6, "The <span> tag is closed implicitly by the </div> tag. " },
                { "HTML", "Unmatched Tag", 5, "The <section> tag is closed implicitly by the </div> tag. " },
                { "HTML", "Unmatched Tag", 8, "The </section> tag attempts to close an element that is not open. " },
                { "HTML", "Unmatched Tag", 9, "The <div> tag is closed implicitly by the </body> tag. " },
            } },
        { "misplaced.html",
            {
                { "HTML", "Invalid Tag Nesting", 3, "The tag \"<td>\" must be contained" },
                { "HTML", "Unmatched Tag", 5, "The </span> tag attempts to close an element that is not open. " },
                { "HTML", "Invalid Tag Nesting", 6, "The tag \"<li>\" must be contained" },
                { "HTML", "Unrecognized Tag", 7, "The <blink> tag is not recognized as part of the HTML specification. " },
                { "HTML", "Unrecognized Tag", 8, "The <> tag is not recognized as part of the HTML specification. " },
            } },
        { "attributes.html",
            {
                { "HTML", "Unrecognized Attribute", 3, "The \"foo\" attribute is not recognized as a valid attribute for the <div> tag." },
                { "HTML", "Invalid Attribute Value", 4, "The value of the \"width\" attribute" },
                { "HTML", "Invalid Attribute Value", 5, "The value of the \"colspan\" attribute" },
                { "HTML", "Invalid Attribute Value", 5, "The value of the \"valign\" attribute" },
                { "CSS", "Invalid Property Value", 6, "" },
            } },
        { "scripts.html",
            {
                { "JavaScript", "JavaScript Error", 5, "SyntaxError" },
                { "JavaScript", "JavaScript Error", 13, "SyntaxError" },
            } },
    };
    // Each case checks the whole document, so this path runs the same way an open HTML document
    // would.
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        // An empty text means the fixture could not be read, and the assertion stops the case
        // before it is mistaken for a clean page.
        const QString text = fixtureText(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(text.isEmpty());
        // The document's type name "HTML" is what makes runCheck use the HTML check.
        FakeDocument document(text, QStringLiteral("HTML"));
        const std::shared_ptr<KELSyntaxCheckResult> result = runCheck(document);
        ASSERT_TRUE(result);
        // Every checked HTML page must have an HTML type result, even a clean one with no errors.
        ASSERT_TRUE(result->typeResultForType(QStringLiteral("HTML")));
        std::vector<std::tuple<QString, QString, quint64, QString>> actual;
        for (const KELSyntaxCheckTypeResult& typeResult : result->orderedTypeResults())
            for (const KELSyntaxCheckError& e : typeResult.errors())
                actual.emplace_back(typeResult.typeName(), e.title(), e.lineNumber(), e.description());
        // The counts must match before indexing, or the element-wise loop below would read past
        // the shorter list.
        ASSERT_EQ(actual.size(), c.errors.size());
        for (size_t i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::get<0>(actual[i]), QString::fromUtf8(c.errors[i].type));
            EXPECT_EQ(std::get<1>(actual[i]), QString::fromUtf8(c.errors[i].title));
            EXPECT_EQ(std::get<2>(actual[i]), c.errors[i].line);
            // Only a prefix of the description is compared, so the wording that follows the first
            // sentence can change without breaking the test.
            EXPECT_TRUE(std::get<3>(actual[i]).startsWith(QString::fromUtf8(c.errors[i].description))) << qPrintable(std::get<3>(actual[i]));
        }
        // HTML positions refer to the page checked; for an HTML document that is its own text.
        EXPECT_FALSE(result->typeResultForType(QStringLiteral("HTML"))->usesGeneratedSourceText());
    }
}

TEST(KELSyntaxCheckTypeHTMLTest, RangesOfUnmatchedTags)
{
    registerCheckerDefaults();
    // The span is never closed, so the closing div ends it implicitly and produces the single
    // error.
    const QString text = QStringLiteral("<div><span>text</div>");
    KELSyntaxCheckResult result;
    KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, text, false);
    const QList<KELSyntaxCheckError> errors = result.typeResultForType(QStringLiteral("HTML"))->errors();
    ASSERT_EQ(errors.size(), 1);
    // From the start of the open tag to the end of the closing tag that closed it.
    EXPECT_EQ(errors[0].textRange(), kit::Range(5, text.size() - 5));
}

TEST(KELSyntaxCheckTypeHTMLTest, TreeShapes)
{
    registerCheckerDefaults();
    KELSyntaxCheckTypeHTML& html = KELSyntaxCheckTypeHTML::sharedInstance();

    // A void element's children move up after it when its parent closes.
    {
        KELSyntaxCheckResult result;
        // The range (0, 23) covers the whole 23-character string. The result pointer lets the
        // parse record errors, and a clean parse leaves the result with no type result at all.
        const auto root = html.parseText(QStringLiteral("<div><br><b>x</b></div>"), kit::Range(0, 23), &result, false, false);
        ASSERT_EQ(root->enclosed().size(), 1u);
        const TagEnclosure& div = *root->enclosed()[0];
        ASSERT_EQ(div.enclosed().size(), 2u);
        EXPECT_EQ(div.enclosed()[0]->tag()->name(), QStringLiteral("br"));
        // The void element br ends up with no children even though b follows it inside the div.
        EXPECT_TRUE(div.enclosed()[0]->enclosed().empty());
        EXPECT_EQ(div.enclosed()[1]->tag()->name(), QStringLiteral("b"));
        ASSERT_TRUE(div.closeTag());
        // The close tag keeps a pointer to the open tag it matched, namely the div's own tag
        // object.
        EXPECT_EQ(div.closeTag()->matchingTag(), div.tag().get());
        EXPECT_TRUE(result.typeResults().isEmpty());
    }
    // Names are matched without case; quotes and PHP blocks do not end a tag.
    {
        // The PHP block inside the single-quoted value contains a single quote of its own. The
        // value must still run on to the quote after "?>", and the ">" inside title must not end
        // the tag.
        const QString text = QStringLiteral("<DIV title=\"a > b < c\" data-x='<?php echo \"'\"; ?>'>x</div>");
        const auto root = html.parseText(text);
        ASSERT_EQ(root->enclosed().size(), 1u);
        const TagEnclosure& div = *root->enclosed()[0];
        EXPECT_EQ(div.tag()->name(), QStringLiteral("div"));
        EXPECT_EQ(div.tag()->valueForAttribute(QStringLiteral("title")), QStringLiteral("a > b < c"));
        ASSERT_TRUE(div.closeTag());
        // The name is stored in lower case, but its range still points at the three characters
        // "DIV" as written.
        EXPECT_EQ(div.tag()->nameRange(), kit::Range(1, 3));
    }
    // Comments, declarations and PHP blocks make no tags.
    {
        // Of the four constructs, only the doctype declaration becomes a tag, and its name is
        // lower-cased to "!doctype".
        const auto root = html.parseText(QStringLiteral("<!-- <div> --><?php if ($a < 1) { ?><!DOCTYPE html><?xml version=\"1.0\"?>"));
        ASSERT_EQ(root->enclosed().size(), 1u);
        EXPECT_EQ(root->enclosed()[0]->tag()->name(), QStringLiteral("!doctype"));
    }
    // A "<" inside a script body is not a tag.
    {
        // If "<b" inside the script were read as a tag, the script would gain a child and would
        // lose its close tag.
        const auto root = html.parseText(QStringLiteral("<script>if (a <b) x();</script><p>"));
        ASSERT_EQ(root->enclosed().size(), 2u);
        EXPECT_TRUE(root->enclosed()[0]->enclosed().empty());
        EXPECT_TRUE(root->enclosed()[0]->closeTag());
    }
}

TEST(KELSyntaxCheckTypeHTMLTest, TagInRange)
{
    KELSyntaxCheckTypeHTML& html = KELSyntaxCheckTypeHTML::sharedInstance();
    const QString text = QStringLiteral("x <a href=page.html target='_top' hidden> y");
    // Runs from the "<" at index 2 through the ">" inclusive, so the length is indexOf('>') - 2 +
    // 1.
    const kit::Range range(2, text.indexOf(u'>') - 1);
    const auto tag = html.tagInRange(range, text);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->name(), QStringLiteral("a"));
    // A bare attribute such as hidden is listed, and its value below is the empty string.
    EXPECT_EQ(tag->attributes(), QStringList({ "href", "target", "hidden" }));
    EXPECT_EQ(tag->values(), QStringList({ "page.html", "_top", "" }));
    EXPECT_EQ(tag->location(), range);
    // A range that starts before the "<" is not a tag, and neither is one that stops short of the
    // closing ">".
    EXPECT_FALSE(html.tagInRange(kit::Range(0, 5), text));
    EXPECT_FALSE(html.tagInRange(kit::Range(2, 10), text));

    // "/>" closes the tag itself and is part of neither the name nor a value.
    for (const QString& written : { QStringLiteral("<br/>"), QStringLiteral("<img alt=\"a/b\" />") }) {
        const auto tag = html.tagInRange(kit::Range(0, written.size()), written);
        ASSERT_TRUE(tag);
        EXPECT_TRUE(tag->isXHTMLCloseTag());
        EXPECT_FALSE(tag->name().contains(u'/'));
        // In "<img alt=\"a/b\" />" the slash inside the quoted value stays in the value. Only the
        // final "/>" marks the tag as self-closing.
        EXPECT_EQ(tag->values().join(QString()), written.contains(u'=') ? QStringLiteral("a/b") : QString());
    }
}

TEST(KELSyntaxCheckTypeHTMLTest, StyleAndScriptHandOff)
{
    registerCheckerDefaults();
    // One bad inline style value, followed by an empty style element and an empty script element.
    const QString text = QStringLiteral("<p style=\"color: nocolour\">a</p>\n<style></style><script></script>");
    // The generated flag passed to checkForErrors must reach the CSS type result unchanged, for
    // both values.
    for (bool generated : { false, true }) {
        KELSyntaxCheckResult result;
        KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, text, generated);
        const KELSyntaxCheckTypeResult* css = result.typeResultForType(QStringLiteral("CSS"));
        ASSERT_TRUE(css);
        EXPECT_EQ(css->usesGeneratedSourceText(), generated);
        ASSERT_EQ(css->errors().size(), 1);
        // The attribute value, quotes excluded, measured in the checked text.
        EXPECT_EQ(css->errors()[0].textRange().location, text.indexOf(QStringLiteral("nocolour")));
        // An empty script is not handed on; the empty style element is.
        EXPECT_FALSE(result.typeResultForType(QStringLiteral("JavaScript")));
    }
}

// A style attribute is HTML text: its character references are read as the
// characters they stand for, and an error still points at the page's own text.
TEST(KELSyntaxCheckTypeHTMLTest, StyleAttributesReadTheirCharacterReferences)
{
    registerCheckerDefaults();
    // errorAt names text in the page that the CSS error's range must cover.
    struct Case {
        const char* page;
        const char* errorAt; // null: no error
    } cases[] = {
        { "<p style=\"font-family: &#39;Times New Roman&#39;, serif\">a</p>", nullptr },
        { "<p style=\"font-family: &quot;Noto Sans&quot;; color: #fff\">a</p>", nullptr },
        { "<p style=\"font-family: &#x27;A &amp; B&#x27;\">a</p>", nullptr },
        { "<p style=\"content: &apos;&#8594;&apos;; color: nocolour\">a</p>", "nocolour" },
        { "<p style=\"font-family: &#39;A&#39;; colr: red\">a</p>", "colr" },
        { "<p style=\"color: &unknown;\">a</p>", "&unknown;" },
    };
    // The first three cases use numeric, hexadecimal and named references that decode to quotes
    // and an ampersand, so valid CSS must give no error. The last three must give an error at the
    // named text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const QString text = QString::fromUtf8(c.page);
        KELSyntaxCheckResult result;
        KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, text, false);
        const KELSyntaxCheckTypeResult* css = result.typeResultForType(QStringLiteral("CSS"));
        ASSERT_TRUE(css);
        if (!c.errorAt) {
            // On failure, prints the title of the first unexpected CSS error.
            EXPECT_TRUE(css->errors().isEmpty()) << qPrintable(css->errors().isEmpty() ? QString() : css->errors().first().title());
            continue;
        }
        ASSERT_FALSE(css->errors().isEmpty());
        const kit::Range range = css->errors()[0].textRange();
        // The range must start at or before the faulty text and reach at least its first
        // character. This holds even where references before it are longer in the page than the
        // characters they decode to.
        EXPECT_LE(range.location, text.indexOf(QString::fromUtf8(c.errorAt)));
        EXPECT_GE(range.location + range.length, text.indexOf(QString::fromUtf8(c.errorAt)) + 1);
        // The range must end no later than the closing quote, so it stays inside the attribute
        // value.
        EXPECT_LT(range.location + range.length, text.indexOf(QStringLiteral("\">a")) + 1);
    }
}

TEST(KELSyntaxCheckTypeHTMLTest, ScriptTypes)
{
    registerCheckerDefaults();
    // jsError says whether the page must give at least one JavaScript error.
    struct Case {
        const char* page;
        bool jsError;
    } cases[] = {
        { "<script>var a = ;</script>", true },
        { "<script type=\"text/javascript; charset=utf-8\">var a = ;</script>", true },
        { "<script type=\"application/ld+json\">{ \"a\": }</script>", false },
        { "<script type=\"text/x-handlebars\">{{#if}}<b>{{/if}}</script>", false },
        { "<script type=\"module\">import x from './x.js'; export { x };</script>", false },
        { "<script type=\"module\">import x from;</script>", true },
        { "<script>\n\nvar a = 1;\nvar b = ;\n</script>", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const QString text = QString::fromUtf8(c.page);
        KELSyntaxCheckResult result;
        KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, text, false);
        const KELSyntaxCheckTypeResult* js = result.typeResultForType(QStringLiteral("JavaScript"));
        // When a script is not handed on, the JavaScript type result may be missing entirely,
        // which counts the same as having no error.
        EXPECT_EQ(js && !js->errors().isEmpty(), c.jsError);
    }
    // The error's range is its whole line of the script, measured in the page.
    const QString text = QString::fromUtf8(cases[6].page);
    KELSyntaxCheckResult result;
    KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, text, false);
    ASSERT_EQ(result.typeResultForType(QStringLiteral("JavaScript"))->errors().size(), 1);
    const KELSyntaxCheckError e = result.typeResultForType(QStringLiteral("JavaScript"))->errors()[0];
    EXPECT_EQ(e.title(), QStringLiteral("JavaScript Error"));
    // The length 10 is the nine characters of "var b = ;" plus the line break that ends that line.
    EXPECT_EQ(e.textRange(), kit::Range(text.indexOf(QStringLiteral("var b")), 10));
}

TEST(KELSyntaxCheckTypeHTMLTest, VocabularySettings)
{
    struct Case {
        bool html5;
        const char* page;
        // With the HTML5 vocabulary, data- and aria- attributes (in any case) and hyphenated
        // custom element names are accepted. Without it they are reported.
        const char* title; // null: no error
    } cases[] = {
        { true, "<div data-Role=\"x\" aria-hidden=\"true\"></div>", nullptr },
        { false, "<div data-role=\"x\"></div>", "Unrecognized Attribute" },
        { true, "<my-card></my-card>", nullptr },
        { false, "<my-card></my-card>", "Unrecognized Tag" },
        { true, "<kelphperror></kelphperror>", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // The vocabulary is switched per case, so each case's expectation depends on this call
        // coming before the check.
        registerCheckerDefaults(c.html5);
        KELSyntaxCheckResult result;
        KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, QString::fromUtf8(c.page), false);
        const QList<KELSyntaxCheckError> errors = result.typeResultForType(QStringLiteral("HTML"))->errors();
        if (!c.title) {
            EXPECT_TRUE(errors.isEmpty()) << (errors.isEmpty() ? std::string() : errors[0].description().toStdString());
        } else {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors[0].title(), QString::fromUtf8(c.title));
        }
    }
    // Restores the HTML5 vocabulary so that tests run after this one see the usual setting.
    registerCheckerDefaults(true);
}

TEST(KELSyntaxCheckTypeHTMLTest, PHPErrorsGiveTheLinePHPNames)
{
    registerCheckerDefaults();
    struct Case {
        const char* message;
        // The line PHP names in its message; 0 when the message names none.
        quint64 line;
    } cases[] = {
        { "Parse error: syntax error in /var/www/page.php on line 12", 12 },
        // An earlier "line" in a path or a name does not hide the real one.
        { "Warning: inline_x() failed in /srv/online/page.php on line 7", 7 },
        { "Fatal error: out of memory", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The message is wrapped in line breaks and blanks inside the kelphperror element, and the
        // check must report it without that padding.
        const QString text = QStringLiteral("<p>a\n<kelphperror>\n  ") + QString::fromUtf8(c.message) + QStringLiteral("  \n</kelphperror>");
        KELSyntaxCheckResult result;
        KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, text, true);
        const KELSyntaxCheckTypeResult* php = result.typeResultForType(QStringLiteral("PHP"));
        ASSERT_TRUE(php);
        ASSERT_EQ(php->errors().size(), 1);
        EXPECT_EQ(php->errors()[0].title(), QStringLiteral("PHP Error"));
        // The description is the message alone, with the surrounding blanks and line breaks
        // removed.
        EXPECT_EQ(php->errors()[0].description(), QString::fromUtf8(c.message));
        EXPECT_EQ(php->errors()[0].lineNumber(), c.line);
        // A PHP error carries only a line number and has no range in the page.
        EXPECT_TRUE(php->errors()[0].textRange().isNotFound());
    }
}

TEST(KELSyntaxCheckTypeHTMLTest, BadInputEndsTheWalkCleanly)
{
    registerCheckerDefaults();
    KELSyntaxCheckTypeHTML& html = KELSyntaxCheckTypeHTML::sharedInstance();
    QString binary;
    // Builds 4096 assorted UTF-16 code units, all below 0xD7FF and so never surrogates, as text
    // with no markup structure.
    for (int i = 0; i < 4096; ++i)
        binary += QChar(char16_t((i * 7919) % 0xD7FF));
    // Each case ends inside an open construct: a comment, a quoted value, a PHP block, a bare "<",
    // a script, a kelphperror element, or tags with empty or blank names.
    const QString cases[] = {
        QStringLiteral("<p>text <!-- comment never closed <div>"),
        QStringLiteral("<a href=\"never closed><div>"),
        QStringLiteral("<div><?php echo 1;"),
        QStringLiteral("<div><"),
        QStringLiteral("<script>never closed <div>"),
        QStringLiteral("<kelphperror>never closed"),
        QStringLiteral("</>< ></ x>"),
        binary,
    };
    for (const QString& text : cases) {
        KELSyntaxCheckResult result;
        html.checkForErrors(result, text, false);
        // Even on such input the check must end with an HTML type result. organizedText must also
        // return.
        EXPECT_TRUE(result.typeResultForType(QStringLiteral("HTML")));
        html.organizedText(text);
    }

    // Nesting far deeper than the call stack: the walk, the release of its tree and
    // Organize Tags keep to their own stacks, and stray closing tags stay cheap.
    const int depth = 250000;
    // Each "<div>\n" is 6 characters, and none of the 250000 divs is closed. Every "</span>" after
    // them has no open span to close.
    const QString deep = QStringLiteral("<div>\n").repeated(depth) + QStringLiteral("</span>").repeated(depth);
    KELSyntaxCheckResult result;
    html.checkForErrors(result, deep, false);
    // Each element not closed and each stray closing tag, and once that the page
    // nests deeper than browsers follow.
    const QList<KELSyntaxCheckError> errors = result.typeResultForType(QStringLiteral("HTML"))->errors();
    // 250000 unclosed divs plus 250000 stray closing tags, plus the one "Nesting Too Deep" error.
    EXPECT_EQ(errors.size(), 2 * depth + 1);
    qsizetype tooDeep = 0;
    for (const KELSyntaxCheckError& error : errors)
        if (error.title() == QStringLiteral("Nesting Too Deep")) {
            ++tooDeep;
            // Elements up to depth 512 are allowed. The 513th "<div>\n" starts at 512 * 6, and the
            // length 5 covers just "<div>".
            EXPECT_EQ(error.textRange(), kit::Range(512 * 6, 5)) << "at the first element too deep";
        }
    EXPECT_EQ(tooDeep, 1);
    const QString organized = html.organizedText(deep);
    // Indentation stops deepening at a bounded depth.
    EXPECT_LT(organized.size(), deep.size() + qsizetype(depth) * 300);
    // Builds and releases the full deep tree as well, since the plain check above does not build
    // one.
    KELSyntaxCheckTypeHTML::releaseTree(html.parseText(deep));
}

// Elements closed as they should be but nested deeper than browsers follow: one
// error says so, however deep, and nothing else is reported.
TEST(KELSyntaxCheckTypeHTMLTest, NestingDeeperThanBrowsersFollowIsReportedOnce)
{
    registerCheckerDefaults();
    KELSyntaxCheckTypeHTML& html = KELSyntaxCheckTypeHTML::sharedInstance();
    const struct {
        int depth;
        qsizetype errors;
    } cases[] = { { 10, 0 }, { 512, 0 }, { 513, 1 }, { 1000, 1 }, { 100000, 1 } };
    for (const auto& c : cases) {
        const QString text = QStringLiteral("<div>").repeated(c.depth) + QStringLiteral("x")
            + QStringLiteral("</div>").repeated(c.depth);
        KELSyntaxCheckResult result;
        html.checkForErrors(result, text, false);
        const KELSyntaxCheckTypeResult* errors = result.typeResultForType(QStringLiteral("HTML"));
        ASSERT_TRUE(errors) << c.depth;
        ASSERT_EQ(errors->errors().size(), c.errors) << c.depth;
        if (c.errors) {
            EXPECT_EQ(errors->errors().first().title(), QStringLiteral("Nesting Too Deep")) << c.depth;
        }
    }
}

TEST(KELSyntaxCheckTypeHTMLTest, BlanksAroundEqualsSign)
{
    registerCheckerDefaults();
    KELSyntaxCheckTypeHTML& html = KELSyntaxCheckTypeHTML::sharedInstance();
    // Blanks and line breaks may stand on either side of "=". The two bare names at the end take
    // empty values.
    const QString text = QStringLiteral("<a href = \"page.html\" target= '_top' title =t\n  rel\n=\nnext hidden download>");
    const auto tag = html.tagInRange(kit::Range(0, text.size()), text);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->attributes(), QStringList({ "href", "target", "title", "rel", "hidden", "download" }));
    EXPECT_EQ(tag->values(), QStringList({ "page.html", "_top", "t", "next", "", "" }));

    // Blanks around "=" must not break attribute values: a value like "10" must still parse as a
    // width and be accepted.
    for (const char* page : { "<a href = \"x.html\">x</a>", "<img src =\"a.png\" alt= \"\" width = 10>", "<p style = \"color: red\">x</p>" }) {
        KELSyntaxCheckResult result;
        html.checkForErrors(result, QString::fromUtf8(page), false);
        for (const KELSyntaxCheckTypeResult& typeResult : result.orderedTypeResults())
            EXPECT_TRUE(typeResult.errors().isEmpty()) << page << ": " << qPrintable(typeResult.errors().first().description());
    }
    // The value of a style attribute written with blanks still reaches the CSS check.
    KELSyntaxCheckResult result;
    // The misspelled property name gives exactly one CSS error, which can only happen if the value
    // was handed on.
    html.checkForErrors(result, QStringLiteral("<p style = \"colr: red\">x</p>"), false);
    ASSERT_TRUE(result.typeResultForType(QStringLiteral("CSS")));
    EXPECT_EQ(result.typeResultForType(QStringLiteral("CSS"))->errors().size(), 1);
}

namespace {

// "line title" of every error of a whole check of the page, in line order.
QStringList checkedLines(const QString& text)
{
    // Runs the whole check as a document would, so CSS, JavaScript and PHP errors are included
    // along with HTML ones.
    FakeDocument document(text, QStringLiteral("HTML"));
    const std::shared_ptr<KELSyntaxCheckResult> result = runCheck(document);
    QStringList found;
    if (!result)
        return { QStringLiteral("no result") };
    for (const KELSyntaxCheckTypeResult& typeResult : result->orderedTypeResults())
        for (const KELSyntaxCheckError& e : typeResult.errors())
            found.append(QStringLiteral("%1 %2").arg(e.lineNumber()).arg(e.title()));
    // Compares only the number before the first space, so the sort orders the entries by line
    // alone.
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return a.section(u' ', 0, 0).toInt() < b.section(u' ', 0, 0).toInt(); });
    return found;
}

} // namespace

TEST(KELSyntaxCheckTypeHTMLTest, RealPagesOfTodayAndYesterdayAreClean)
{
    registerCheckerDefaults();
    // A page of today (ARIA, inline SVG, scripts, details) and one of HTML 4 days that
    // leaves out the end tags of paragraphs and list items.
    for (const char* name : { "node-synopsis.html", "fpc-faq.html" }) {
        SCOPED_TRACE(name);
        const QString text = fixtureText(QString::fromUtf8(name));
        ASSERT_FALSE(text.isEmpty());
        // Any error is printed one per line, as "line title", to show what a clean page wrongly
        // reported.
        const QStringList found = checkedLines(text);
        EXPECT_TRUE(found.isEmpty()) << qPrintable(found.join(u'\n'));
    }
}

TEST(KELSyntaxCheckTypeHTMLTest, PlantedErrorsInARealPageAreFoundAtTheirLines)
{
    registerCheckerDefaults();
    // The fixture marks each planted fault with a comment holding "planted: " followed by the
    // expected title.
    const QString text = fixtureText(QStringLiteral("node-synopsis-planted.html"));
    ASSERT_FALSE(text.isEmpty());
    QStringList expected;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype at = lines[i].indexOf(QLatin1String("planted: "));
        // Nine is the length of "planted: ". The title runs up to " -->", and i + 1 turns the
        // index into a 1-based line number.
        if (at >= 0)
            expected.append(QStringLiteral("%1 %2").arg(i + 1).arg(lines[i].mid(at + 9).section(QLatin1String(" -->"), 0, 0)));
    }
    // Guards against the fixture losing markers, which would quietly shrink the comparison.
    ASSERT_EQ(expected.size(), 7);
    EXPECT_EQ(checkedLines(text), expected);
}

TEST(KELSyntaxCheckTypeHTMLTest, CheckAloneReportsWhatTheTreeWalkReports)
{
    // The check walks without building a tree; its messages must be those of the walk
    // that builds one.
    QStringList pages;
    for (const char* fixture : { "unclosed.html", "misplaced.html", "attributes.html", "scripts.html", "node-synopsis-planted.html",
             "fuzz-unclosed-list-items.html", "fpc-faq.html" })
        pages << fixtureText(QString::fromLatin1(fixture));
    // Inline pages mix upper- and lower-case names, implied end tags, stray closers, an
    // unrecognized value and a PHP error message.
    pages << QStringLiteral("<UL><LI>a<li>b<P>c<BR>d</ul></Div><td>e<kelphperror>Parse error on line 4</kelphperror>")
          << QStringLiteral("<table><tr><td>a<td>b<tr><td>c</table><p>x<p><img src=a.png WIDTH=wide>y</section>")
          << QStringLiteral("<div data-X=1 ARIA-label=y Foo=z><span STYLE=\"color: nocolour\"><b><i>t</div><br/><hr>");
    // Both vocabularies are compared, because they change which tags and attributes are reported.
    for (bool html5 : { true, false }) {
        registerCheckerDefaults(html5);
        for (const QString& text : pages) {
            SCOPED_TRACE(text.left(60).toStdString());
            ASSERT_FALSE(text.isEmpty());
            KELSyntaxCheckResult alone;
            KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(alone, text, false);
            KELSyntaxCheckResult withTree;
            // checkForErrors always leaves an HTML type result. Establishing it here keeps the two
            // sets of keys equal even for a page without errors.
            withTree.establishType(QStringLiteral("HTML"), false);
            KELSyntaxCheckTypeHTML::releaseTree(
                KELSyntaxCheckTypeHTML::sharedInstance().parseText(text, kit::Range(0, text.size()), &withTree, false, false));
            // Both runs must produce the same set of types and, for each type, the same errors in
            // the same order.
            ASSERT_EQ(alone.typeResults().keys(), withTree.typeResults().keys());
            for (const QString& type : alone.typeResults().keys())
                EXPECT_EQ(alone.typeResultForType(type)->errors(), withTree.typeResultForType(type)->errors()) << qPrintable(type);
        }
    }
    // Returns to the defaults after the loop ends with the HTML5 vocabulary turned off.
    registerCheckerDefaults();
}

// A page past 2^24 characters is read as a small one: a block of faults of every
// language, repeated with plain text between so that one copy straddles the 2^24th
// character, gives every copy the errors of the first, moved by the copy's place.
TEST(KELSyntaxCheckTypeHTMLTest, EveryCopyOfABlockGivesItsErrorsAtItsPlacePastSixteenMillionCharacters)
{
    registerCheckerDefaults();
    // The block holds an unrecognized tag, an unrecognized attribute, a bad inline style, a bad
    // style sheet rule, a script syntax error, a stray closing tag and a misplaced td.
    const QString block = QStringLiteral("<section><blink>a</blink><div foo=\"1\" style=\"color: nocolour\">b</span>\n"
                                         "<style>p { colr: red }</style>\n<script>var = 1;</script>\n<td>c</td></div></section>\n");
    constexpr qsizetype Threshold = qsizetype(1) << 24;
    constexpr int Copies = 20;
    // The 2^24th character falls inside the 17th block.
    const qsizetype copyLength = (Threshold - block.size() / 2) / 16;
    const qsizetype fillerLength = copyLength - block.size();
    ASSERT_GT(fillerLength, 10);
    // The filler is "<p>" (3 characters) plus the x run plus "</p>\n\n" (6 characters), so the run
    // is 9 shorter than fillerLength.
    QString filler = QStringLiteral("<p>") + QString(fillerLength - 9, u'x') + QStringLiteral("</p>\n\n");
    ASSERT_EQ(filler.size(), fillerLength);
    QString text;
    text.reserve(copyLength * Copies);
    for (int c = 0; c < Copies; ++c)
        text += block + filler;
    ASSERT_LT(16 * copyLength, Threshold);
    ASSERT_GT(16 * copyLength + block.size(), Threshold);
    // The block has 4 line breaks and the filler has 2, so each copy moves line numbers on by 6.
    const quint64 linesPerCopy = quint64(block.count(u'\n') + filler.count(u'\n'));

    KELSyntaxCheckResult result;
    KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, text, false);
    // Locations are filled in from the text and the result is prepared before the errors are read,
    // sorted by location.
    result.populateLocations(text);
    result.prepareForDisplay();
    const QList<KELSyntaxCheckError> errors = result.documentErrorsByLocation();
    // A count that is not a multiple of 20 would mean some copy gave more or fewer errors than the
    // first.
    ASSERT_EQ(errors.size() % Copies, 0);
    const qsizetype perCopy = errors.size() / Copies;
    ASSERT_GE(perCopy, 6); // tag, attribute, style attribute, style sheet, script, nesting, end tag
    for (int c = 1; c < Copies; ++c) {
        for (qsizetype k = 0; k < perCopy; ++k) {
            SCOPED_TRACE(testing::Message() << "copy " << c << ", error " << k);
            const KELSyntaxCheckError& first = errors.at(k);
            const KELSyntaxCheckError& copy = errors.at(c * perCopy + k);
            EXPECT_EQ(copy.title().toStdString(), first.title().toStdString());
            EXPECT_EQ(copy.description().toStdString(), first.description().toStdString());
            // Each copy's offsets must equal the first copy's plus c whole copies, including the
            // copy that straddles 2^24 and those after it.
            EXPECT_EQ(copy.textRange().location, first.textRange().location + c * copyLength);
            EXPECT_EQ(copy.textRange().length, first.textRange().length);
            EXPECT_EQ(copy.lineNumber(), first.lineNumber() + c * linesPerCopy);
        }
        // Stops after the first copy that fails, since later copies would only repeat the same
        // differences.
        if (HasFailure())
            break; // one copy's account is enough
    }
}
