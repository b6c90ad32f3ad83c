/*
 * Tests server-side include expansion in the SHTML preview generator. Each include comment is
 * replaced by the text of the file it names. Error text takes its place when the file is missing,
 * hidden, outside the site, or past the include limit. The fixture's preview helper runs
 * generatePreview with StringResult and waits for the callback, because a PHP include finishes
 * asynchronously. The helper counts callbacks, so tests can check whether one came once or not at
 * all. Later tests build site folders under the test directory, optionally set a project lookup,
 * and use LogCapture to check what each refusal logs.
 */
#include "PreviewTestSupport.h"

#include "html/TagInstance.h"
#include "kit/Log.h"
#include "preview/KELSHTMLPreviewGenerator.h"

namespace {

class KELSHTMLPreviewGeneratorTest : public PreviewTest
{
protected:
    // calls counts every callback; success and text keep the values from the last call, and text
    // stays empty when no result comes.
    struct Answer
    {
        int calls = 0;
        bool success = false;
        QString text;
    };
    /// Previews the page as a string; waits when PHP is involved.
    Answer preview(KELPreviewGenerator& generator, int options = 0)
    {
        Answer answer;
        generator.generatePreview(
            [&answer](
                KELPreviewGenerator*, bool success, const std::optional<KELPreviewGeneratorResult>& result, void*) {
                ++answer.calls;
                answer.success = success;
                if (result)
                    answer.text = result->previewFileContents();
            },
            nullptr, KELPreviewGenerator::StringResult, options);
        // The helper uses EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions
        // returning void. On timeout it still returns an answer with calls at 0.
        EXPECT_TRUE(waitUntil([&] { return answer.calls > 0; }));
        return answer;
    }
};

TEST_F(KELSHTMLPreviewGeneratorTest, IncludesAreExpandedInPlace)
{
    makeFile(QStringLiteral("site/header.html"), "HEADER");
    makeFile(QStringLiteral("site/my header.html"), "SPACED");
    makeFile(QStringLiteral("site/a%20b.html"), "LITERAL");
    makeFile(QStringLiteral("site/parts/nested.shtml"), "[<!--#include file=\"../header.html\" -->]");
    const QString missing = path(QStringLiteral("site/missing.html"));
    const QString missingPage = path(QStringLiteral("site/missing.shtml"));
    struct Case
    {
        const char* name;
        QString page;
        QString expected;
    };
    // virtual decodes percent escapes but file is taken literally. A virtual with an undecodable
    // escape falls back to file, and with no file gives the no-attribute error. Missing files are
    // reported by absolute path, resolved from the page's folder.
    const Case cases[] = {
        { "no includes", "<p>plain</p>", "<p>plain</p>" },
        { "virtual, in the middle", "a<!--#include virtual=\"header.html\" -->b", "aHEADERb" },
        { "capitals over two lines", "a<!--#INCLUDE\n  VIRTUAL=\"header.html\"\n-->b", "aHEADERb" },
        { "percent escape in virtual", "<!--#include virtual=\"my%20header.html\" -->", "SPACED" },
        { "file is taken as written", "<!--#include file=\"a%20b.html\" -->", "LITERAL" },
        { "malformed escape falls back to file", "<!--#include virtual=\"x%zz.html\" file=\"header.html\" -->",
            "HEADER" },
        { "malformed escape and no file", "<!--#include virtual=\"x%2\" -->",
            "[Error: No file or virtual attribute found in include]" },
        { "no attribute", "a<!--#include -->b", "a[Error: No file or virtual attribute found in include]b" },
        { "missing file", "<!--#include virtual=\"missing.html\" -->",
            "[Error: Preview generation failed for " + missing + " (not found)]" },
        { "missing include page", "<!--#include virtual=\"missing.shtml\" -->",
            "[Error: Preview generation failed for " + missingPage + " (not found)]" },
        { "nested include resolved from its own folder", "<!--#include virtual=\"parts/nested.shtml\" -->",
            "[HEADER]" },
        { "two includes, text after the last",
            "<!--#include virtual=\"header.html\" --><!--#include file=\"header.html\" -->!", "HEADERHEADER!" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh document at site/page.shtml, so relative includes resolve against
        // site.
        FakePreviewDocument document(path(QStringLiteral("site/page.shtml")), c.page);
        auto generator = KELPreviewGenerator::generatorWithDocument(&document);
        // The .shtml document has to get the SHTML generator, or the cases would exercise another
        // generator.
        ASSERT_TRUE(qobject_cast<KELSHTMLPreviewGenerator*>(generator.get()));
        const Answer answer = preview(*generator);
        EXPECT_TRUE(answer.success);
        EXPECT_EQ(answer.text, c.expected);
    }
}

TEST_F(KELSHTMLPreviewGeneratorTest, IncludesStopAtTheLimitAcrossTheWholeTree)
{
    const QString self = copyFixture(QStringLiteral("self.shtml"));
    // The generator is built from the file name, so the page is read from the fixture copy on
    // disk.
    auto generator = KELPreviewGenerator::generatorWithFileName(self);
    const Answer answer = preview(*generator);
    EXPECT_TRUE(answer.success);
    // The page and its 100 nested copies, then the limit text in place of the 101st include.
    EXPECT_EQ(answer.text, QString(101, QLatin1Char('x')) + "[Error: Total number of includes exceeds maximum (100)]");

    // The counter starts again for the next generation.
    EXPECT_EQ(preview(*generator).text, answer.text);
}

TEST_F(KELSHTMLPreviewGeneratorTest, UntitledPageCannotIncludeRelativePaths)
{
    makeFile(QStringLiteral("header.html"), "HEADER");
    // With SHTML as the default type, the untitled document still gets the SHTML generator.
    kit::UserDefaults::standard().setValue(KELDefaultFileTypeKey, QStringLiteral("SHTML"));
    FakePreviewDocument document(QString(), "<!--#include virtual=\"header.html\" -->");
    // An untitled page has no folder, whatever the working folder holds.
    const QString cwd = QDir::currentPath();
    // The working folder is moved to the test folder, which holds header.html, to show the include
    // is not resolved against it.
    QDir::setCurrent(dir.path());
    auto generator = KELPreviewGenerator::generatorWithDocument(&document);
    ASSERT_TRUE(qobject_cast<KELSHTMLPreviewGenerator*>(generator.get()));
    const Answer answer = preview(*generator);
    // The folder is restored straight after the preview, before the expectations run.
    QDir::setCurrent(cwd);
    EXPECT_TRUE(answer.success);
    // Unlike a titled page, the error names the path as written, with no folder and no "not found"
    // note.
    EXPECT_EQ(answer.text, QStringLiteral("[Error: Preview generation failed for header.html]"));
}

TEST_F(KELSHTMLPreviewGeneratorTest, PHPIncludeMakesThePageWaitAndGetsNoOptions)
{
    copyFixture(QStringLiteral("notice.php"), QStringLiteral("site/notice.php"));
    FakePreviewDocument document(
        path(QStringLiteral("site/page.shtml")), "<div><!--#include virtual=\"notice.php\" --></div>");
    auto generator = KELPreviewGenerator::generatorWithDocument(&document);
    Answer answer;
    generator->generatePreview(
        [&answer](KELPreviewGenerator*, bool success, const std::optional<KELPreviewGeneratorResult>& result, void*) {
            ++answer.calls;
            answer.success = success;
            answer.text = result ? result->previewFileContents() : QString();
        },
        nullptr, KELPreviewGenerator::StringResult, KELPreviewGenerator::PHPErrorMarkersOption);
    // No callback arrives before generatePreview returns, because the PHP include completes later
    // through the event loop.
    EXPECT_EQ(answer.calls, 0);
    ASSERT_TRUE(waitUntil([&] { return answer.calls > 0; }));
    EXPECT_TRUE(answer.success);
    EXPECT_TRUE(answer.text.startsWith(QStringLiteral("<div>")));
    EXPECT_TRUE(answer.text.endsWith(QStringLiteral("after</div>")));
    EXPECT_FALSE(answer.text.contains(QStringLiteral("<kelphperror>")));

    // Terminated while the PHP include runs: failure, and nothing more later.
    Answer stopped;
    generator->generatePreview(
        [&stopped](KELPreviewGenerator*, bool success, const std::optional<KELPreviewGeneratorResult>&, void*) {
            ++stopped.calls;
            stopped.success = success;
        },
        nullptr, KELPreviewGenerator::StringResult);
    // Terminating calls the callback at once with failure; the 1.5 s wait then shows that no
    // second call comes from the PHP run.
    generator->terminatePreview();
    EXPECT_EQ(stopped.calls, 1);
    EXPECT_FALSE(stopped.success);
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(stopped.calls, 1);

    // Released while the PHP include runs: the caller is not called at all.
    Answer released;
    generator->generatePreview([&released](KELPreviewGenerator*, bool, const std::optional<KELPreviewGeneratorResult>&,
                                   void*) { ++released.calls; },
        nullptr, KELPreviewGenerator::StringResult);
    // The generator is destroyed while PHP runs; the wait shows the callback is dropped rather
    // than called late.
    generator.reset();
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(released.calls, 0);
}

TEST_F(KELSHTMLPreviewGeneratorTest, IncludeCommentIsReadAsOneTag)
{
    // The comment is parsed as one tag named "#include". Attribute lookup ignores case, and both
    // single-quoted and unquoted values are read.
    const auto tag = KELSHTMLPreviewGenerator::tagForIncludeComment(
        QStringLiteral("<!--#include virtual='a b.html' file=c.html -->"));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->name(), QStringLiteral("#include"));
    EXPECT_EQ(tag->valueForAttribute(QStringLiteral("VIRTUAL")), QStringLiteral("a b.html"));
    EXPECT_EQ(tag->valueForAttribute(QStringLiteral("file")), QStringLiteral("c.html"));

    EXPECT_EQ(
        KELSHTMLPreviewGenerator::decodePercentEscapes(QStringLiteral("caf%C3%A9%20x")), QStringLiteral("caf\u00e9 x"));
    // Bad input gives an empty optional: %FF is not valid UTF-8, and 50% has no hex digits after
    // its percent sign.
    EXPECT_FALSE(KELSHTMLPreviewGenerator::decodePercentEscapes(QStringLiteral("%FF")));
    EXPECT_FALSE(KELSHTMLPreviewGenerator::decodePercentEscapes(QStringLiteral("50%")));
}

} // namespace

namespace {

// Includes stay inside the site, as its web server would keep them: the page's
// folder tree and the open project's folder. A PHP file outside is never run,
// and a nested page hands the site down to its own includes.
TEST_F(KELSHTMLPreviewGeneratorTest, IncludesOutsideTheSiteAreRefused)
{
    const QString project = path(QStringLiteral("project"));
    // The lookup matches the project path plus "/", so a sibling folder such as project-old would
    // not count as inside.
    KELPreviewDocument::setProjectDirectoryLookup(
        [project](const QString& p) { return p.startsWith(project + QLatin1Char('/')) ? project : QString(); });
    makeFile(QStringLiteral("secret.txt"), "TOPSECRET");
    makeFile(QStringLiteral("outside.php"), "<?php file_put_contents(__DIR__ . '/ran.txt', 'ran'); echo 'RAN'; ?>");
    makeFile(QStringLiteral("project/shared/footer.html"), "FOOTER");
    makeFile(QStringLiteral("project/pages/nested.shtml"), "[<!--#include virtual=\"../shared/footer.html\" -->]");
    const QString page = makeFile(QStringLiteral("project/pages/page.shtml"),
        "<!--#include virtual=\"../../secret.txt\" -->|<!--#include file=\"../../outside.php\" -->|"
        "<!--#include virtual=\"/shared/footer.html\" -->|<!--#include virtual=\"nested.shtml\" -->|"
        "<!--#include virtual=\"" + path(QStringLiteral("secret.txt")).toUtf8() + "\" -->|"
        // Outside the site a missing file is answered as one that is there: the page
        // learns nothing of which paths exist.
        "<!--#include virtual=\"../../no-such.txt\" -->|<!--#include virtual=\"" + path(QStringLiteral("no-such.txt")).toUtf8()
            + "\" -->");
    auto generator = KELPreviewGenerator::generatorWithFileName(page);
    const Answer answer = preview(*generator);
    EXPECT_TRUE(answer.success);
    EXPECT_FALSE(answer.text.contains(QStringLiteral("TOPSECRET")));
    EXPECT_FALSE(answer.text.contains(QStringLiteral("RAN")));
    EXPECT_EQ(answer.text,
        QStringLiteral("[Error: ../../secret.txt lies outside the site's folders]|"
                       "[Error: ../../outside.php lies outside the site's folders]|FOOTER|[FOOTER]|"
                       "[Error: %1 lies outside the site's folders]|[Error: ../../no-such.txt lies outside the site's folders]|"
                       "[Error: %2 lies outside the site's folders]")
            .arg(path(QStringLiteral("secret.txt")), path(QStringLiteral("no-such.txt"))));
    // Had outside.php run, it would have written ran.txt beside itself.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("ran.txt"))));
}

} // namespace

namespace {

// Without a project, includes reach the whole site its markers show (a sibling
// folder's footer), never further; and a path through a folder link is checked
// where the link leads, not where its text points.
TEST_F(KELSHTMLPreviewGeneratorTest, IncludesReachTheSiteTheirMarkersShowAndNoFurther)
{
    makeFile(QStringLiteral("outside/secret.txt"), "TOPSECRET");
    QDir().mkpath(path(QStringLiteral("outside/deep")));
    struct Case
    {
        const char* name;
        const char* marker; // empty: none
        QString expected;
    };
    const Case cases[] = {
        { "marked", "index.html", "[FOOTER]" },
        { "unmarked", "", "[[Error: ../footer.html lies outside the site's folders]]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own folder named after it, so one case's marker cannot reach the
        // other.
        const QString site = QString::fromLatin1(c.name);
        if (*c.marker)
            makeFile(site + QLatin1Char('/') + QLatin1String(c.marker), "<p>home</p>");
        makeFile(site + QStringLiteral("/footer.html"), "FOOTER");
        const QString page = makeFile(site + QStringLiteral("/pages/a.shtml"), "[<!--#include virtual=\"../footer.html\" -->]");
        // A fresh capture per case, so the refusal has to be logged by this case's own generation.
        kit::LogCapture log;
        auto generator = KELPreviewGenerator::generatorWithFileName(page);
        const Answer answer = preview(*generator);
        EXPECT_TRUE(answer.success);
        EXPECT_EQ(answer.text, c.expected);
        if (!*c.marker) {
            EXPECT_TRUE(log.contains(QStringLiteral("lies outside the site's folders")));
        }
    }

    // marked/inner links to outside/deep. By its text, inner/../secret.txt is marked/secret.txt,
    // but on disk it leads to outside/secret.txt, so both virtual and file are refused.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/deep")), path(QStringLiteral("marked/inner"))));
    const QString page = makeFile(QStringLiteral("marked/links.shtml"),
        "<!--#include virtual=\"inner/../secret.txt\" -->|<!--#include file=\"inner/../secret.txt\" -->");
    auto generator = KELPreviewGenerator::generatorWithFileName(page);
    const Answer answer = preview(*generator);
    EXPECT_FALSE(answer.text.contains(QStringLiteral("TOPSECRET")));
    EXPECT_EQ(answer.text,
        QStringLiteral("[Error: inner/../secret.txt lies outside the site's folders]|"
                       "[Error: inner/../secret.txt lies outside the site's folders]"));
}

} // namespace

namespace {

// What an include names is missing, hidden, outside the site, or open in the
// editor; each says which. Outside the site the answer is the same whether the
// file is there or not (a page learns nothing of what exists beyond it), and an
// open document's unsaved text is what is included.
TEST_F(KELSHTMLPreviewGeneratorTest, IncludesSayWhetherTheirFileIsMissingHiddenOrOutside)
{
    makeFile(QStringLiteral("secret.txt"), "TOPSECRET");
    makeFile(QStringLiteral("site/index.html"), "<p>home</p>");
    makeFile(QStringLiteral("site/.env"), "SITE-ENV");
    makeFile(QStringLiteral("site/.git/config"), "GIT-CONFIG");
    makeFile(QStringLiteral("site/inc/footer.html"), "SAVED FOOTER");
    // An open document's unsaved text wins over the saved file, and new.html exists only as an
    // open document.
    FakePreviewDocument footer(path(QStringLiteral("site/inc/footer.html")), QStringLiteral("UNSAVED FOOTER"));
    FakePreviewDocument unsavedOnly(path(QStringLiteral("site/inc/new.html")), QStringLiteral("NEW"));
    struct Case
    {
        const char* include;
        QString expected;
        const char* logged;
    };
    // Here a leading slash does not reach site/inc, and a missing file beyond the site is reported
    // as outside, like an existing one. Hidden names are caught even after inc/.. is resolved.
    const Case cases[] = {
        { "virtual=\"/inc/missing.html\"", "[Error: /inc/missing.html lies outside the site's folders]", "outside" },
        { "virtual=\"inc/missing.html\"",
            "[Error: Preview generation failed for " + path(QStringLiteral("site/inc/missing.html")) + " (not found)]",
            "not found" },
        { "virtual=\"../missing.txt\"", "[Error: ../missing.txt lies outside the site's folders]", "outside" },
        { "virtual=\"../secret.txt\"", "[Error: ../secret.txt lies outside the site's folders]", "outside" },
        { "virtual=\".env\"", "[Error: .env is a hidden file or lies in a hidden folder]", "hidden" },
        { "file=\"inc/../.git/config\"", "[Error: inc/../.git/config is a hidden file or lies in a hidden folder]",
            "hidden" },
        { "virtual=\"inc/footer.html\"", "UNSAVED FOOTER", nullptr },
        { "virtual=\"inc/new.html\"", "NEW", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.include);
        kit::LogCapture log;
        // The page is an open document in site, beside the index.html marker, with one include per
        // case.
        FakePreviewDocument page(path(QStringLiteral("site/page.shtml")),
            QStringLiteral("<!--#include %1 -->").arg(QString::fromLatin1(c.include)));
        auto generator = KELPreviewGenerator::generatorWithDocument(&page);
        const Answer answer = preview(*generator);
        EXPECT_TRUE(answer.success);
        EXPECT_EQ(answer.text.toStdString(), c.expected.toStdString());
        if (c.logged) {
            // On failure the captured log is printed, to show what was logged instead.
            EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << log.lines().join(QLatin1Char('\n')).toStdString();
        }
    }
}

} // namespace
