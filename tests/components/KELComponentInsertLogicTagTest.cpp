/*
 * Tests the component template engine: ${...} expressions, the logic tags a template may use, and
 * the render budget that bounds loops, output and time. renderTemplate wraps a body in a c:insert
 * element, reads a definition from a component written to a temporary folder, and renders the
 * first inserted content through a FakeResolver. Each test fills the resolver's values or stored
 * entries before rendering. Tests that change the default locale, the budget's time bound or its
 * clock set them back at the end, because that state is process-wide and later tests read it.
 */
#include "components/KELComponentInsertLogicTag.h"

#include "ComponentTestSupport.h"
#include "components/KELComponentDefaultImageManager.h"
#include "components/KELComponentExpression.h"
#include "components/KELComponentProblems.h"
#include "kit/Log.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLocale>
#include <QTemporaryDir>
#include <QUrl>

using namespace componenttest;

namespace {

// Renders the first template of a definition made of the given template body.
QString renderTemplate(const QString& body, FakeResolver& resolver, const QString& insertAttributes = QStringLiteral(" removeBlankLines=\"false\""))
{
    // The component and its definition are read from this folder, and the rendering finishes,
    // before the folder is removed at return.
    QTemporaryDir dir;
    // The default attributes turn blank-line removal off so each case compares exact output. An
    // empty string leaves the template's default, which drops blank lines (see the case that
    // passes QString() below).
    auto component = makeComponent(dir.path(), QStringLiteral("T"), QStringLiteral("<c:insert%1>%2</c:insert>").arg(insertAttributes, body));
    auto definition = KELComponentDefinition::definitionWithComponent(component);
    // A definition that cannot be read, or one with nothing to insert, gives a marker no case
    // expects. The comparison then fails visibly instead of calling front() on an empty list.
    if (!definition || definition->insertedContent().empty())
        return QStringLiteral("<unreadable>");
    QString out;
    // appendContentToString appends, so rendering into an empty string yields exactly the
    // template's output.
    definition->insertedContent().front()->appendContentToString(out, resolver);
    return out;
}

} // namespace

// A text made of one ${...} part keeps the value's own type, so a number stays qlonglong and a URL
// stays QUrl. Any text mixing parts with plain text becomes a QString, and names that are missing
// add nothing to it.
TEST(KELComponentInsertLogicTagTest, ExpressionPartsAndRawValues)
{
    FakeResolver resolver;
    resolver.values->setValue(QStringLiteral("a"), qlonglong(2));
    resolver.values->setValue(QStringLiteral("u"), QUrl(QStringLiteral("http://example.com/")));
    struct Case {
        const char* text;
        const char* result;
        const char* type; // of the value: raw numbers and URLs stay what they are
    };
    // A lone empty or rejected part evaluates to an invalid value, whose type is recorded as "".
    // Next to plain text it just adds nothing. "${ 3.0 }" stays a double and is written "3".
    const Case cases[] = {
        { "${a}", "2", "qlonglong" },
        { "${u}", "http://example.com/", "QUrl" },
        { "x${a}", "x2", "QString" },
        { "${missing} and ${a}", " and 2", "QString" },
        { "${}", "", "" },
        { "${} plain", " plain", "QString" },
        { "no parts", "no parts", "QString" },
        { "${a + 1}${a * 2}", "34", "QString" },
        { "${1 +}", "", "" }, // rejected parts add nothing
        { "${a", "${a", "QString" },
        { "${ 3.0 }", "3", "double" },
    };
    for (const Case& c : cases) {
        const KELComponentExpression expression(QString::fromUtf8(c.text));
        const QVariant value = expression.evaluateWithResolver(resolver);
        EXPECT_EQ(KELExpression::stringValue(value), QString::fromUtf8(c.result)) << c.text;
        // typeName() is read only for valid values; an invalid result is compared as the empty
        // type.
        EXPECT_STREQ(value.isValid() ? value.typeName() : "", c.type) << c.text;
    }
    // An expression with no text at all evaluates to an invalid QVariant rather than to an empty
    // string.
    EXPECT_FALSE(KELComponentExpression(std::nullopt).evaluateWithResolver(resolver).isValid());
}

// Parts closed before an unclosed one are still evaluated. The unclosed remainder is copied as
// written, and one problem quotes it. A "$" not followed by "{" is plain text and raises nothing.
TEST(KELComponentInsertLogicTagTest, AnUnclosedPartIsCopiedWithANotice)
{
    FakeResolver resolver;
    resolver.values->setValue(QStringLiteral("a"), qlonglong(2));
    const struct {
        const char* text;
        const char* result;
        const char* problem; // none: nothing to say
    } cases[] = {
        { "x ${a", "x ${a", "Expression is not closed with \"}\": ${a" },
        { "${a} and ${a + 1", "2 and ${a + 1", "Expression is not closed with \"}\": ${a + 1" },
        { "${a} closed", "2 closed", nullptr },
        { "price: $5 {sale}", "price: $5 {sale}", nullptr },
    };
    for (const auto& c : cases) {
        // A fresh scope for each case, so one case's problems are not compared in the next.
        KELComponentProblemScope scope;
        const KELComponentExpression expression(QString::fromUtf8(c.text));
        EXPECT_EQ(KELExpression::stringValue(expression.evaluateWithResolver(resolver)), QString::fromUtf8(c.result)) << c.text;
        if (c.problem)
            EXPECT_EQ(scope.problems(), QStringList { QString::fromUtf8(c.problem) }) << c.text;
        else
            EXPECT_TRUE(scope.problems().isEmpty()) << c.text << ": " << scope.problems().join(QLatin1Char('|')).toStdString();
    }
}

// n is 3. "on" holds the text "false", which as a condition is true because it is non-empty.
TEST(KELComponentInsertLogicTagTest, ConditionsChoicesAndLoops)
{
    FakeResolver resolver;
    resolver.values->setValue(QStringLiteral("n"), qlonglong(3));
    resolver.values->setValue(QStringLiteral("on"), QStringLiteral("false")); // a non-empty text is true
    struct Case {
        const char* body;
        const char* result;
    };
    // In choose, otherwise is taken as soon as it is reached, even ahead of a later when that
    // matches. The space between choose and its first when is not put out. A for with no test
    // renders nothing, and the test may be written with &lt; or a raw "<". set stores its rendered
    // body in a variable. evaluate runs its value and hides its body. An unknown tag is dropped
    // with its content.
    const Case cases[] = {
        { "<c:if condition=\"${n > 2}\">big</c:if><c:if condition=\"${n > 5}\">huge</c:if>", "big" },
        { "<c:if condition=\"${on}\">yes</c:if>", "yes" },
        { "<c:isSet var=\"on\">set</c:isSet><c:isSet var=\"off\">unset</c:isSet>", "set" },
        { "<c:choose> <c:when condition=\"${n == 1}\">one</c:when><c:otherwise>other</c:otherwise><c:when condition=\"${n == 3}\">three</c:when></c:choose>",
            "other" },
        { "<c:choose><c:when condition=\"${n == 3}\">three</c:when><c:otherwise>other</c:otherwise></c:choose>", "three" },
        { "<c:choose><c:when condition=\"${false}\">x</c:when></c:choose>", "" },
        { "<c:for init=\"${i = 0}\" test=\"${i &lt; n}\" count=\"${i = i + 1}\">[<c:print value=\"${i}\"/>]</c:for>", "[0][1][2]" },
        { "<c:for init=\"${i = 0}\" test=\"${i < n}\" count=\"${i++}\"><c:print value=\"${i}\"/></c:for>", "012" },
        { "<c:for init=\"${i = 0}\">never</c:for>", "" },
        { "<c:set var=\"greeting\">Hello <c:print value=\"${n}\"/></c:set><c:print value=\"${greeting}!\"/>", "Hello 3!" },
        { "<c:evaluate value=\"${x = n * 2}\">hidden</c:evaluate><c:print value=\"${x}\"/>", "6" },
        { "<c:unknownTag>dropped</c:unknownTag>after", "after" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(renderTemplate(QString::fromUtf8(c.body), resolver), QString::fromUtf8(c.result)) << c.body;
}

TEST(KELComponentInsertLogicTagTest, EndlessLoopsStopWithALogLine)
{
    // The loops' own bounds, whatever the time a slow build takes to reach them.
    KELComponentRenderBudget::setMaximumMillisecondsForTesting(600000);
    FakeResolver resolver;
    kit::LogCapture log;
    // The count is written as the locale groups numbers.
    const QLocale before;
    // German groups thousands with ".", which the log line below expects. Each round puts out one
    // "x", so the output's size is the number of rounds run.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString out = renderTemplate(QStringLiteral("<c:for init=\"${i = 0}\" test=\"${true}\" count=\"${i = i + 1}\">x</c:for>"), resolver);
    // Set back right after rendering, so later tests get the earlier default even if an
    // expectation below fails.
    QLocale::setDefault(before);
    EXPECT_EQ(out.size(), KELComponentInsertLogicTag::MaximumLoopRounds);
    EXPECT_TRUE(log.contains(QStringLiteral("Template loop stopped after 10.000 rounds")));

    // Nested loops share one budget for the whole rendering.
    log.clear();
    // Each inner loop runs 1,000 rounds, well under the per-loop bound, but the pair asks for
    // 1,000,000. Only the bound shared by the whole rendering, MaximumRenderRounds, can stop it.
    const QString nested = renderTemplate(
        QStringLiteral("<c:for init=\"${i = 0}\" test=\"${i < 1000}\" count=\"${i++}\"><c:for init=\"${j = 0}\" test=\"${j < 1000}\" count=\"${j++}\">y</c:for></c:for>"),
        resolver);
    EXPECT_LE(nested.size(), KELComponentInsertLogicTag::MaximumRenderRounds);
    EXPECT_TRUE(log.contains(QStringLiteral("Template loop stopped")));
    // 0 puts back the usual time bound.
    KELComponentRenderBudget::setMaximumMillisecondsForTesting(0);
}

// A rendering is bounded in what it puts out (a value doubled in a loop once reached
// 67 million characters in 26 rounds and 5.9 GB at 40) and in the processor time it
// takes; past a bound it stops where it is, keeps what it made, and says why.
TEST(KELComponentInsertLogicTagTest, RunawayTemplatesStopAtTheBoundsOfTheRendering)
{
    FakeResolver resolver;
    const struct {
        const char* name;
        const char* body;
        int milliseconds; // 0: the usual bound
        const char* reason;
        bool slowClock = false; // every read of the clock finds a millisecond gone
    } cases[] = {
        { "a value doubled in a loop",
            "start<c:set var=\"x\">ab</c:set><c:for init=\"${i = 0}\" test=\"${i &lt; 60}\" count=\"${i = i + 1}\">"
            "<c:set var=\"x\"><c:print value=\"${x}\"/><c:print value=\"${x}\"/></c:set></c:for>end",
            0, "it put out more than 4,194,304 characters" },
        { "text doubled without print",
            "start<c:set var=\"x\">ab</c:set><c:for init=\"${i = 0}\" test=\"${i &lt; 60}\" count=\"${i = i + 1}\">"
            "<c:set var=\"x\"><c:print value=\"${x + x}\"/></c:set></c:for>",
            0, nullptr }, // stopped by one bound or another
        { "loops within loops",
            "start<c:for init=\"${i = 0}\" test=\"${true}\" count=\"${i++}\">"
            "<c:for init=\"${j = 0}\" test=\"${true}\" count=\"${j++}\">y</c:for></c:for>",
            20, "it took longer than 20 ms", true },
    };
    // Numbers are grouped as the locale writes them.
    const QLocale before;
    // US English groups with ",", as in the reason "4,194,304" below.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::LogCapture log;
        // Each case sets its own time bound; 0 is the usual one.
        KELComponentRenderBudget::setMaximumMillisecondsForTesting(c.milliseconds);
        // The time bound is reached on a machine of any speed: the rounds' bound alone
        // would end these loops first on a fast one.
        static double ticks = 0;
        // ticks is static so the lambda below can reach it without a capture. Only a capture-free
        // lambda converts, through the unary +, to a plain function pointer. It is reset so each
        // case's clock starts from zero.
        ticks = 0;
        // With slowClock every read adds one, so the 20 ms bound is crossed after about 20 reads
        // on any machine. nullptr puts back the real clock.
        KELComponentRenderBudget::setClockForTesting(c.slowClock ? +[] { return ++ticks; } : nullptr);
        QElapsedTimer clock;
        clock.start();
        QString out;
        QString reason;
        {
            // The budget covers only this block. Its stop reason is read before it goes out of
            // scope at the closing brace.
            const KELComponentRenderBudget budget;
            out = renderTemplate(QString::fromUtf8(c.body), resolver);
            reason = budget.stopReason();
        }
        // A guard against running on, not a speed target.
        EXPECT_LT(clock.elapsed(), 30000);
        // Whichever bound stops it, the output never exceeds MaximumOutputLength.
        EXPECT_LE(out.size(), KELComponentInsertLogicTag::MaximumOutputLength);
        // The second case has no fixed reason, because whichever bound trips first ends it.
        if (c.reason) {
            EXPECT_EQ(reason, QString::fromUtf8(c.reason));
            EXPECT_TRUE(log.contains(QStringLiteral("Template stopped: ") + QString::fromUtf8(c.reason)));
        }
        // What was made before the stop stays; nothing after it is made.
        EXPECT_TRUE(out.startsWith(QStringLiteral("start"))) << out.left(60).toStdString() << " size " << out.size();
        // "end" follows the loop only in the first case, so its absence shows the rendering
        // stopped inside the loop and did not carry on past it.
        EXPECT_FALSE(out.endsWith(QStringLiteral("end")));
    }
    // Locale, time bound and clock are set back for the tests that follow.
    QLocale::setDefault(before);
    KELComponentRenderBudget::setMaximumMillisecondsForTesting(0);
    KELComponentRenderBudget::setClockForTesting(nullptr);
}

TEST(KELComponentInsertLogicTagTest, PrintEncodingAndBlankLines)
{
    struct Case {
        const char* text;
        KELComponentPrintTag::NewLineEncoding newLines;
        const char* escape;
        const char* result;
    };
    // With no escape set, the characters <, >, &, ' and " become HTML entities. With an escape
    // set, only those characters get a backslash and no entities are made. The newline choices
    // give <br/>, a space, a backslash-n for scripts, or the newline unchanged.
    const Case cases[] = {
        { "a<b & 'c'", KELComponentPrintTag::NewLineSpace, nullptr, "a&lt;b &amp; &#39;c&#39;" },
        { "a<b & 'c'", KELComponentPrintTag::NewLineSpace, "'", "a<b & \\'c\\'" },
        { "say \"x\" > y", KELComponentPrintTag::NewLineSpace, nullptr, "say &quot;x&quot; &gt; y" },
        { "a\nb", KELComponentPrintTag::NewLineHTML, nullptr, "a<br/>b" },
        { "a\nb", KELComponentPrintTag::NewLineSpace, nullptr, "a b" },
        { "a\nb", KELComponentPrintTag::NewLineScript, "\"", "a\\nb" },
        { "a\nb", KELComponentPrintTag::NewLineNone, nullptr, "a\nb" },
    };
    for (const Case& c : cases) {
        // nullopt chooses the default HTML entity encoding.
        std::optional<QSet<QChar>> escape;
        if (c.escape)
            escape = QSet<QChar> { QChar::fromLatin1(c.escape[0]) };
        EXPECT_EQ(KELComponentPrintTag::encodeString(QString::fromUtf8(c.text), c.newLines, escape), QString::fromUtf8(c.result)) << c.text;
    }

    // Lines holding only whitespace are removed, leading ones too. A whitespace-only last line
    // with no newline after it is kept: "a\n\n\n  b\n   " becomes "a\n  b\n   ".
    QString text = QStringLiteral("\n  \n<p>\n\t\n</p>");
    KELComponentInsertLogicTag::removeBlankLinesFromString(text);
    EXPECT_EQ(text, QStringLiteral("<p>\n</p>"));
    text = QStringLiteral("a\n\n\n  b\n   ");
    KELComponentInsertLogicTag::removeBlankLinesFromString(text);
    EXPECT_EQ(text, QStringLiteral("a\n  b\n   "));

    // Through templates: attributes choose the encoding; a template drops blank lines by default.
    FakeResolver resolver;
    resolver.values->setValue(QStringLiteral("t"), QStringLiteral("1 < 2\nok"));
    // HTML newline encoding still escapes "<"; encode="no" passes the text through untouched,
    // newline and all.
    EXPECT_EQ(renderTemplate(QStringLiteral("<c:print value=\"${t}\" newLineEncoding=\"HTML\"/>|<c:print value=\"${t}\" encode=\"no\"/>"), resolver),
        QStringLiteral("1 &lt; 2<br/>ok|1 < 2\nok"));
    EXPECT_EQ(renderTemplate(QStringLiteral("\n  <p>\n\n  </p>\n"), resolver, QString()), QStringLiteral("  <p>\n  </p>\n"));
    kit::LogCapture log;
    // A value that resolves to nothing puts out no text of its own. The print's body "after" is
    // what comes out, and a log line names the expression.
    EXPECT_EQ(renderTemplate(QStringLiteral("<c:print value=\"${nothing}\">after</c:print>"), resolver), QStringLiteral("after"));
    EXPECT_TRUE(log.contains(QStringLiteral("nil expression value: ${nothing}")));
}

// The document sits at /site/pages/index.html. A file at /site/images/a b.png is linked as
// ../images/a%20b.png, and the plain path /site/pages/sub/c.css as sub/c.css. A web address keeps
// its form with "&" written as &amp;. A rel attribute replaces the document as the base.
TEST(KELComponentInsertLogicTagTest, URLsAreRelativeToTheDocument)
{
    FakeResolver resolver;
    resolver.stored.insert(QStringLiteral("DOCPATH"), QStringLiteral("/site/pages/index.html"));
    resolver.values->setValue(QStringLiteral("img"), QUrl::fromLocalFile(QStringLiteral("/site/images/a b.png")));
    resolver.values->setValue(QStringLiteral("web"), QStringLiteral("https://example.com/x?y=1&z=2"));
    resolver.values->setValue(QStringLiteral("abs"), QStringLiteral("/site/pages/sub/c.css"));
    resolver.values->setValue(QStringLiteral("base"), QUrl::fromLocalFile(QStringLiteral("/site/index.html")));
    EXPECT_EQ(renderTemplate(QStringLiteral("<c:url value=\"${img}\"/>|<c:url value=\"${abs}\"/>|<c:url value=\"${web}\"/>|<c:url value=\"${img}\" rel=\"${base}\"/>"), resolver),
        QStringLiteral("../images/a%20b.png|sub/c.css|https://example.com/x?y=1&amp;z=2|images/a%20b.png"));
    // Without a document location a file is linked by its absolute URL.
    resolver.stored.remove(QStringLiteral("DOCPATH"));
    // Without DOCPATH there is nothing to be relative to, so the file's own absolute URL is put
    // out, space encoded.
    EXPECT_EQ(renderTemplate(QStringLiteral("<c:url value=\"${img}\"/>"), resolver), QStringLiteral("file:///site/images/a%20b.png"));
}

TEST(KELComponentInsertLogicTagTest, PreviewSelectionUniqueAndStockPictures)
{
    FakeResolver resolver;
    resolver.stored.insert(QStringLiteral("SELECTION"), QStringLiteral("<b>sel</b>"));
    resolver.values->setValue(QStringLiteral("menuId"), QStringLiteral("menu"));
    // selection puts out the stored SELECTION in place of its body "x". unique here gives the
    // variable's value as it is. Without PREVIEW, centerPreview puts out only its body.
    EXPECT_EQ(renderTemplate(QStringLiteral("<c:selection>x</c:selection>-<c:unique var=\"menuId\"/>-<c:centerPreview>c</c:centerPreview>"), resolver),
        QStringLiteral("<b>sel</b>-menu-c"));
    // With PREVIEW set, centerPreview wraps its body in the centring divs checked next.
    resolver.stored.insert(QStringLiteral("PREVIEW"), true);
    const QString centred = renderTemplate(QStringLiteral("<c:centerPreview>c</c:centerPreview>"), resolver);
    EXPECT_TRUE(centred.startsWith(QStringLiteral("\n\t\t <div style=\"top: 0; left: 0; width: 100%; height: 100%; position: absolute; display: table\">")));
    EXPECT_TRUE(centred.endsWith(QStringLiteral("padding: 10px; text-align: left;\">c</div>\n</div>\n</div>\n")));

    auto& images = KELComponentDefaultImageManager::sharedInstance();
    EXPECT_TRUE(images.defaultImageForIndex(5).path().endsWith(QStringLiteral("/DefaultImages/Mountain2.jpg")));
    EXPECT_TRUE(images.defaultImageForIndex(0).path().endsWith(QStringLiteral("/Sunset1.jpg")));
    EXPECT_TRUE(images.defaultImageForIndices({ 3, 6 }).path().endsWith(QStringLiteral("/London3.jpg")));
    // An empty list of indices picks the same picture as index 0.
    EXPECT_TRUE(images.defaultImageForIndices({}).path().endsWith(QStringLiteral("/Sunset1.jpg")));
    struct Scale {
        QSizeF size, limit, result;
    };
    // A limit of -1 leaves that side free, and a size already within the limits is not enlarged.
    // With both limits, the tighter one rules: 400/800 = 0.5 and 100/600 = 1/6, so 800 × 600
    // becomes 133.3 × 100. A zero height stays zero.
    for (const Scale& s : { Scale { { 800, 600 }, { 400, -1 }, { 400, 300 } }, Scale { { 800, 600 }, { -1, 300 }, { 400, 300 } },
             Scale { { 100, 50 }, { 400, 400 }, { 100, 50 } }, Scale { { 800, 600 }, { 400, 100 }, { 400.0 / 3.0, 100 } },
             Scale { { 800, 0 }, { 400, -1 }, { 400, 0 } } })
        EXPECT_EQ(KELComponentDefaultImageManager::scaleDownSize(s.size, s.limit), s.result);

    // The stock pictures ship at 800 × 600.
    const QString picture = renderTemplate(QStringLiteral("<c:randomImage index=\"${5}\" maxWidth=\"400\"/>"), resolver);
    // With maxWidth 400, the 800 × 600 picture is written at 400 × 300, keeping its aspect.
    EXPECT_TRUE(picture.contains(QStringLiteral("Mountain2.jpg\" width=\"400\" height=\"300\" border=\"0\"/>"))) << picture.toStdString();
}
