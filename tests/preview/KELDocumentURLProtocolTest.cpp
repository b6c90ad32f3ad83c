/*
 * Tests the keldocumenturl scheme that serves previewed pages. It covers the MIME type chosen per
 * file type, serving a document's unsaved text with its encoding, and loads that fail or are
 * stopped, including a PHP run ended early. It also checks which requested paths are allowed
 * through folder links, how a page without a project finds its site from marker files, and which
 * addresses a page's markup or style sheet counts as written to be loaded. Several tests check
 * counters on shared instances after loads finish, such as active loads, PHP runs and temporary
 * files.
 */
#include "WebEngineTestSupport.h"

#include "kit/Log.h"
#include "preview/KELDocumentURLProtocol.h"
#include "preview/KELPHPSandbox.h"
#include "preview/KELPreviewGenerator.h"
#include "web/KELDocumentURLSchemeHandler.h"
#include "preview/KELPreviewUtils.h"

#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWebEngineProfile>

namespace {

// Fixture whose pages all use the default web engine profile. Each test starts with the scheme
// handler installed on that profile.
class KELDocumentURLProtocolTest : public PreviewTest
{
protected:
    void SetUp() override
    {
        PreviewTest::SetUp();
        // Installed after the base setup, so the default profile that every QWebEnginePage here
        // uses can resolve keldocumenturl URLs.
        KELDocumentURLSchemeHandler::installOnProfile(QWebEngineProfile::defaultProfile());
    }
    /// A URL of the scheme for a file, as the preview would give it out.
    static QUrl givenOut(const QString& host, const QString& file)
    {
        const QUrl url(QStringLiteral("keldocumenturl://") + host + file);
        // Registers the URL as the preview would when giving it out, with no document attached.
        KELDocumentURLProtocol::registerPreviewURL(url, nullptr);
        return url;
    }
    /// Loads the URL in a fresh page; false when the load failed.
    bool load(QWebEnginePage& page, const QUrl& url)
    {
        // The spy is created before load() so that a quick loadFinished is not missed.
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(url);
        // Uses EXPECT rather than ASSERT, because this helper returns a value. A timeout then
        // makes it return false.
        EXPECT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
        // The first argument of the first loadFinished emission is the engine's success flag.
        return !finished.isEmpty() && finished.first().first().toBool();
    }
};

TEST_F(KELDocumentURLProtocolTest, AnswersTypesAndCharsets)
{
    struct Case
    {
        QString type;
        QString path;
        QByteArray mime;
    };
    // Plain Text is answered as text/html, not text/plain. A file type that no case here matches
    // falls back to application/octet-stream.
    const Case cases[] = {
        { "HTML", "/a/page.html", "text/html" },
        { "PHP", "/a/page.php", "text/html" },
        { "SHTML", "/a/page.shtml", "text/html" },
        { "Plain Text", "/a/notes.txt", "text/html" },
        { "SVG", "/a/logo.svg", "image/svg+xml" },
        { "CSS", "/a/style.css", "text/css" },
        { "JavaScript", "/a/app.js", "application/javascript" },
        { "Image", "/a/photo.png", "image/png" },
        { "Binary", "/a/blob", "application/octet-stream" },
    };
    // The path is streamed into any failure message, so the failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(KELDocumentURLProtocol::mimeTypeForFileType(c.type, c.path), c.mime) << c.path.toStdString();
}

TEST_F(KELDocumentURLProtocolTest, ServesUnsavedTextWithItsStyleSheetsAndImages)
{
    // A 7x5 image. Its width, 7, is what the page script later reads back as naturalWidth.
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The first save fails when site/img does not exist yet. The folder is then made and the save
    // is tried again.
    ASSERT_TRUE(image.save(path(QStringLiteral("site/img/dot.png")))
        || (QDir().mkpath(path("site/img")) && image.save(path("site/img/dot.png"))));
    // The saved files on disk differ from the documents' text. The test expects the unsaved text
    // and rgb(1, 2, 3) to win over the saved rgb(9, 9, 9).
    const QString pagePath = makeFile(QStringLiteral("site/page.html"), "<p>saved</p>");
    const QString cssPath = makeFile(QStringLiteral("site/style.css"), "p { color: rgb(9, 9, 9); }");
    // No charset in the page itself: the answer's charset must carry the encoding.
    FakePreviewDocument page(pagePath,
        QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"style.css\"></head>"
                       "<body><p id=\"t\">caf\u00e9 unsaved</p><img id=\"i\" src=\"img/dot.png\"></body></html>"));
    FakePreviewDocument css(cssPath, QStringLiteral("p { color: rgb(1, 2, 3); }"));

    QWebEnginePage web;
    // The URL comes from the preview utilities for the open document, not from givenOut, so it is
    // served from the document's text.
    ASSERT_TRUE(load(web, KELPreviewUtils::sharedInstance().previewUrlForDocument(&page)));
    const QString script = QStringLiteral(
        "[document.getElementById('t').textContent, getComputedStyle(document.getElementById('t')).color,"
        " document.getElementById('i').naturalWidth].join('|')");
    // Images may finish after the page.
    ASSERT_TRUE(waitUntil([&] { return evaluate(web, script).toString().endsWith(QStringLiteral("|7")); }));
    EXPECT_EQ(evaluate(web, script).toString(), QStringLiteral("caf\u00e9 unsaved|rgb(1, 2, 3)|7"));
    // Once the page and its resources have been served, no load may stay counted as active.
    EXPECT_EQ(KELDocumentURLProtocol::sharedInstance().activeLoadCount(), 0);

    // The encoding reaches the engine whichever it is.
    for (kit::StringEncoding encoding : { kit::ISOLatin1StringEncoding, kit::UTF8StringEncoding }) {
        SCOPED_TRACE(encoding);
        FakePreviewDocument text(path(QStringLiteral("site/text.html")), QStringLiteral("<p>caf\u00e9</p>"), encoding);
        ASSERT_TRUE(load(web, KELPreviewUtils::sharedInstance().previewUrlForDocument(&text)));
        EXPECT_EQ(evaluate(web, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("caf\u00e9"));
    }
}

// A registered URL whose file does not exist must fail to load. A document whose text is empty
// must still load.
TEST_F(KELDocumentURLProtocolTest, MissingPageFailsAndEmptyPageLoads)
{
    QWebEnginePage web;
    EXPECT_FALSE(load(web, givenOut(QStringLiteral("kelp9"), path(QStringLiteral("missing.html")))));

    FakePreviewDocument empty(path(QStringLiteral("empty.html")), QString());
    EXPECT_TRUE(load(web, KELPreviewUtils::sharedInstance().previewUrlForDocument(&empty)));
    // An empty document may leave document.body null, so the script falls back to an empty string.
    EXPECT_EQ(evaluate(web, QStringLiteral("document.body ? document.body.innerHTML : ''")).toString(), QString());
}

TEST_F(KELDocumentURLProtocolTest, PHPPageRunsThroughTheInterpreterAndStoppedLoadsStopIt)
{
    const QString php = copyFixture(QStringLiteral("hello.php"));
    QWebEnginePage web;
    // The fixture runs through the PHP interpreter. Only its output's start is checked, not the
    // whole page.
    ASSERT_TRUE(load(web, givenOut(QStringLiteral("kelp1"), php)));
    EXPECT_TRUE(
        evaluate(web, QStringLiteral("document.body.innerText")).toString().startsWith(QStringLiteral("Hello 3")));

    // A page that never ends: leaving it stops the interpreter and its script,
    // long before the run's own time limit would.
    KELPreviewGenerator::setPHPTimeoutForTesting(10 * 60 * 1000);
    // The scope guard puts the default time limit back even when an ASSERT below ends the test
    // early.
    const auto restore = qScopeGuard(
        [] { KELPreviewGenerator::setPHPTimeoutForTesting(KELPreviewGenerator::DefaultPHPTimeoutMilliseconds); });
    const QString endless = copyFixture(QStringLiteral("endless.php"));
    // An open document for the endless file, whose text loops forever.
    FakePreviewDocument open(endless, QStringLiteral("<?php while (true) { usleep(10000); } ?>"));
    web.load(givenOut(QStringLiteral("kelp2"), endless));
    // Waits until the interpreter has actually started before stopping. Otherwise the stop could
    // come before any run and prove nothing.
    ASSERT_TRUE(waitUntil([&] { return KELPHPSandbox::sharedInstance().runsInProgress() > 0; }));
    web.triggerAction(QWebEnginePage::Stop);
    // Navigating away after Stop makes the page leave the keldocumenturl load altogether.
    web.setHtml(QStringLiteral("<p>elsewhere</p>"));
    // After leaving, three things must all settle: no PHP run is still going, no KelpStudioTemp_
    // file is left in the test folder, and no load is counted as active.
    EXPECT_TRUE(waitUntil([&] {
        return KELPHPSandbox::sharedInstance().runsInProgress() == 0
            && filesNamed(dir.path(), "KelpStudioTemp_").isEmpty()
            && KELDocumentURLProtocol::sharedInstance().activeLoadCount() == 0;
    }));
}

// A request through a folder link is checked where it leads: with "inner" a
// link to a folder outside the site, "inner/..%2Fsecret.txt" is the file beside
// the link's target, whatever the cleaned text says; and exactly what was
// checked is opened.
TEST_F(KELDocumentURLProtocolTest, RequestsThroughAFolderLinkAreCheckedWhereTheyLead)
{
    QDir().mkpath(path(QStringLiteral("outside/deep")));
    QDir().mkpath(path(QStringLiteral("site/sub")));
    makeFile(QStringLiteral("outside/secret.txt"), "TOPSECRET");
    makeFile(QStringLiteral("site/style.css"), "p { color: rgb(1, 2, 3); }");
    // site/inner links to outside/deep. So "inner/..%2Fsecret.txt" reached through the link lands
    // on outside/secret.txt, even though the text alone reads as site/secret.txt.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/deep")), path(QStringLiteral("site/inner"))));
    // site/etc links to the system's /etc, a folder outside the site.
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), path(QStringLiteral("site/etc"))));
    const QString page = makeFile(QStringLiteral("site/page.html"), R"(<html><body><p id="t">page</p><script>
window.results = {};
// Read through frames of the page's own origin (the scheme answers no fetch).
function read(u) {
  return new Promise(done => {
    const f = document.createElement('iframe');
    const finish = () => {
      try { window.results[u] = f.contentDocument ? f.contentDocument.documentElement.innerText : 'none'; }
      catch (e) { window.results[u] = 'refused'; }
      done();
    };
    // Every frame here ends with a load or an error: waited for, however busy the machine.
    f.onload = finish; f.onerror = finish; setTimeout(finish, 40000);
    f.src = u; document.body.appendChild(f);
  });
}
Promise.all(['style.css', 'sub/..%2Fstyle.css', 'inner/..%2Fsecret.txt', 'etc/..%2Fetc%2Fpasswd', 'etc/passwd'].map(read))
  .then(() => { window.done = true; });
</script></body></html>)");
    const QUrl pageUrl = givenOut(QStringLiteral("kelp40"), page);
    // Percent-encodes the test folder's path while keeping its slashes, so each request below is
    // the base followed by the case's path.
    const QString base = QStringLiteral("keldocumenturl://kelp40") + QString::fromUtf8(QUrl::toPercentEncoding(dir.path(), "/"));
    struct Case
    {
        const char* request;
        const char* opens; // empty: refused
        const char* why;
    };
    // The second case passes because "sub/.." still ends inside the site. The last fails earlier,
    // because site/nowhere does not exist, so the log gives "names no file" rather than a
    // site-boundary reason.
    const Case cases[] = {
        { "/site/style.css", "site/style.css", nullptr },
        { "/site/sub/..%2Fstyle.css", "site/style.css", nullptr },
        { "/site/inner/..%2Fsecret.txt", nullptr, "(it leads to " },
        { "/site/etc/..%2Fetc%2Fpasswd", nullptr, "outside the previewed site" },
        { "/site/etc/passwd", nullptr, "outside the previewed site" },
        { "/site/nowhere/..%2F..%2Foutside%2Fsecret.txt", nullptr, "names no file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // A fresh log capture for each case, so a refusal is matched only against the reason
        // logged for that request.
        kit::LogCapture log;
        const QUrl url(base + QString::fromLatin1(c.request));
        const std::optional<QString> opens = KELDocumentURLProtocol::allowedPathForRequest(url, pageUrl);
        if (c.opens) {
            ASSERT_TRUE(opens.has_value());
            // Compared with the canonical path, since the allowed path is the resolved file that
            // will be opened, not the request's text.
            EXPECT_EQ(*opens, QFileInfo(path(QString::fromLatin1(c.opens))).canonicalFilePath());
        } else {
            EXPECT_FALSE(opens.has_value());
            EXPECT_TRUE(log.contains(QLatin1String(c.why))) << log.lines().join(QLatin1Char('\n')).toStdString();
        }
    }

    // The page itself, loaded: its scripts read its own style sheet, nothing beyond the link.
    QWebEnginePage web;
    ASSERT_TRUE(load(web, pageUrl));
    // Waits for the page's script to finish all five frame reads, giving up after 30000 ms.
    ASSERT_TRUE(waitUntil([&] { return evaluate(web, QStringLiteral("window.done === true")).toBool(); }, 30000));
    const QVariantMap results = evaluate(web, QStringLiteral("window.results")).toMap();
    EXPECT_EQ(results.value(QStringLiteral("style.css")).toString(), QStringLiteral("p { color: rgb(1, 2, 3); }"));
    EXPECT_EQ(results.value(QStringLiteral("sub/..%2Fstyle.css")).toString(), QStringLiteral("p { color: rgb(1, 2, 3); }"));
    for (const QString& key : { QStringLiteral("inner/..%2Fsecret.txt"), QStringLiteral("etc/..%2Fetc%2Fpasswd"),
             QStringLiteral("etc/passwd") }) {
        // Whatever a refused frame shows, it must never contain the outside file's text or a line
        // of /etc/passwd.
        EXPECT_FALSE(results.value(key).toString().contains(QStringLiteral("TOPSECRET"))) << key.toStdString();
        EXPECT_FALSE(results.value(key).toString().contains(QStringLiteral("root:"))) << key.toStdString();
    }
}

// A page opened without a project reads the site its markers show: a page in
// site/pages/ gets ../css/s.css when the site has a repository, a package file or
// an index page; without any, its own folder alone, and the log says why.
TEST_F(KELDocumentURLProtocolTest, APageWithoutAProjectReadsTheSiteItsMarkersShow)
{
    // Each site gets a different marker, or none. The page sits in site/pages/ and links
    // ../css/s.css, one folder above its own.
    struct Case
    {
        const char* site;
        const char* marker; // ends in "/" for a folder; empty: none
        bool styled;
    };
    const Case cases[] = {
        { "repository", ".git/", true },
        { "package", "package.json", true },
        { "indexed", "index.html", true },
        { "bare", "", false },
    };
    QWebEnginePage web;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        const QString site = QString::fromLatin1(c.site);
        const QString marker = site + QLatin1Char('/') + QLatin1String(c.marker);
        // A folder marker ends in "/" and a file marker gets "{}". For "bare", the marker string
        // is "bare/", but the empty c.marker makes both branches skip, so nothing is made.
        if (marker.endsWith(QLatin1Char('/')) && *c.marker)
            QDir().mkpath(path(marker));
        else if (*c.marker)
            makeFile(marker, "{}");
        makeFile(site + QStringLiteral("/css/s.css"), "p { color: rgb(1, 2, 3); }");
        FakePreviewDocument page(path(site + QStringLiteral("/pages/a.html")),
            QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"../css/s.css\"></head>"
                           "<body><p id=\"t\">unsaved</p></body></html>"));
        kit::LogCapture log;
        ASSERT_TRUE(load(web, KELPreviewUtils::sharedInstance().previewUrlForDocument(&page)));
        const QString color = QStringLiteral("getComputedStyle(document.getElementById('t')).color");
        if (c.styled) {
            EXPECT_TRUE(waitUntil([&] { return evaluate(web, color).toString() == QStringLiteral("rgb(1, 2, 3)"); }));
        } else {
            // For the unmarked site the style sheet is refused, and the log names the reason for
            // s.css.
            EXPECT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("s.css: it lies outside the previewed site")); }))
                << log.lines().join(QLatin1Char('\n')).toStdString();
            // With the sheet refused, the paragraph keeps the engine's default colour, rgb(0, 0,
            // 0).
            EXPECT_EQ(evaluate(web, color).toString(), QStringLiteral("rgb(0, 0, 0)"));
        }
    }
}

// What a page's author wrote to be loaded, as the engine asks for it: the
// attributes that load and a style sheet's url() and @import, in markup, style
// elements and attributes. Everything else that names an address (comments,
// scripts, links, other attributes, a style sheet's comments, selectors and
// strings, a PHP page's code, text) names none.
TEST(KELDocumentURLProtocolAddressesTest, OnlyWhatLoadsCountsAsWritten)
{
    using WrittenIn = KELDocumentURLProtocol::WrittenIn;
    // Each case pairs a text and how it is written with the addresses expected from it. An empty
    // expected list means nothing in the text counts.
    const struct Case {
        const char* name;
        WrittenIn kind;
        const char* text;
        QStringList expected;
    } cases[] = {
        { "loading attributes", WrittenIn::Markup,
            "<img src=\"http://a.example/src\"><IMG SRC='http://a.example/upper'><video poster=http://a.example/poster>"
            "<object data=\"http://a.example/data\"></object><body background=\"http://a.example/background\">"
            "<img srcset=\"http://a.example/1.png 1x, http://a.example/2.png 2x,http://a.example/3.png\">"
            "<link href=\"http://a.example/sheet\" rel=\"stylesheet\"><link rel=\"shortcut icon\" href=\"http://a.example/icon\">"
            "<svg><image href=\"http://a.example/svg\"/><use xlink:href=\"http://a.example/use\"/></svg>",
            { "http://a.example/src", "http://a.example/upper", "http://a.example/poster", "http://a.example/data",
                "http://a.example/background", "http://a.example/1.png", "http://a.example/2.png", "http://a.example/3.png",
                "http://a.example/sheet", "http://a.example/icon", "http://a.example/svg", "http://a.example/use" } },
        { "character references resolved", WrittenIn::Markup,
            "<img src=\"http://a.example/p?a=1&amp;b=2&#38;c=&#x33;\">", { "http://a.example/p?a=1&b=2&c=3" } },
        { "style elements and attributes", WrittenIn::Markup,
            "<style>@import \"http://a.example/import\"; /* url(http://a.example/comment) */ p { background: url( 'http://a.example/bg' ) }"
            " q::after { content: 'url(http://a.example/content)' }</style>"
            "<div style=\"background-image:url(http://a.example/inline)\"></div>",
            { "http://a.example/import", "http://a.example/bg", "http://a.example/inline" } },
        { "named but not loaded", WrittenIn::Markup,
            "<!-- <img src=\"http://a.example/comment\"> http://a.example/bare -->"
            "<script>new Image().src = 'http://a.example/script'; // <img src=\"http://a.example/in-script\"></script>"
            "<a href=\"http://a.example/link\">http://a.example/text</a><link rel=\"next\" href=\"http://a.example/next\">"
            "<span title=\"http://a.example/title\" data-src=\"http://a.example/data-src\"></span>"
            "<textarea><img src=\"http://a.example/textarea\"></textarea><?php echo '<img src=\"http://a.example/php\">'; ?>"
            "<img src=\"file:///etc/passwd\"><img src=\"relative.png\">",
            {} },
        { "a style sheet", WrittenIn::StyleSheet,
            "@import url(http://a.example/import-url); @IMPORT 'http://a.example/import';"
            ".p0[data-c=\"url(http://a.example/selector)\"] { background-image: URL(\"http://a.example/rule\") }"
            "/* @import 'http://a.example/comment'; url(http://a.example/comment2) */ p { x: myurl(http://a.example/other) }"
            "<img src=\"http://a.example/markup\">",
            { "http://a.example/import-url", "http://a.example/import", "http://a.example/rule" } },
        { "unfinished", WrittenIn::Markup, "<img src=\"http://a.example/ok\"><!-- <img src=\"http://a.example/no\"", { "http://a.example/ok" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSet<QString> found;
        // Each text is scanned twice, once as a QStringView and once as raw bytes. The two
        // overloads must find the same set.
        KELDocumentURLProtocol::addAddressesWrittenIn(QStringView(QString::fromUtf8(c.text)), c.kind, found, 1000);
        QSet<QString> bytesFound;
        KELDocumentURLProtocol::addAddressesWrittenIn(QByteArrayView(c.text), c.kind, bytesFound, 1000);
        QStringList expected;
        for (const QString& address : c.expected)
            expected << KELDocumentURLProtocol::normalizedAddress(QUrl(address));
        QStringList got = found.values();
        // The found set has no order, so both lists are sorted before comparing.
        got.sort();
        expected.sort();
        EXPECT_EQ(got, expected);
        EXPECT_EQ(bytesFound, found);
    }
    // The limit holds.
    QSet<QString> few;
    // Three loading images with a limit of 2 must leave exactly two addresses in the set.
    KELDocumentURLProtocol::addAddressesWrittenIn(
        QStringView(u"<img src=\"http://a.example/1\"><img src=\"http://a.example/2\"><img src=\"http://a.example/3\">"),
        WrittenIn::Markup, few, 2);
    EXPECT_EQ(few.size(), 2);
}

} // namespace
