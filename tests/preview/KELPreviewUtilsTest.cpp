/*
 * Tests the preview helpers: preview URLs built for documents and resolved back to them, browser
 * names turned into applications, and files handed to a browser once they exist. The fixture swaps
 * the shared utility's browser opener for a lambda that records each launch and the file's bytes
 * at that moment. The lambda returns openerSucceeds, so a test can make launches fail. The fixture
 * also shortens the file wait interval so polling finishes quickly. TearDown puts back the opener,
 * the interval and the preview file chooser, because the utility outlives each test.
 */
#include "PreviewTestSupport.h"

#include "kit/Resources.h"
#include "preview/KELDocumentPreview.h"
#include "preview/KELDocumentURLProtocol.h"
#include "preview/KELPreviewGenerator.h"
#include "preview/KELPreviewUtils.h"

#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>

namespace {

class KELPreviewUtilsTest : public PreviewTest
{
protected:
    void SetUp() override
    {
        PreviewTest::SetUp();
        auto& utils = KELPreviewUtils::sharedInstance();
        // A 50 ms poll finds a file written at 70 ms after a couple of checks, and turns the 400
        // ms quiet wait into about eight checks.
        utils.setFileWaitIntervalForTesting(50);
        utils.setBrowserOpenerForTesting([this](const QString& application, const QString& file) {
            opened.append({ application, file });
            QFile in(file);
            // The bytes are read while the opener runs because a failed launch removes its
            // temporary file afterwards. An unreadable file records an empty array, so contents
            // stays index-aligned with opened.
            contents.append(in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray());
            return openerSucceeds;
        });
    }
    void TearDown() override
    {
        // The opener lambda captures this fixture and the utility is shared, so it is cleared
        // before the fixture is destroyed; otherwise a later preview would call into a dead
        // object.
        KELPreviewUtils::sharedInstance().setBrowserOpenerForTesting({});
        KELPreviewUtils::sharedInstance().setFileWaitIntervalForTesting(1000);
        // Clears any chooser a test installed, since those lambdas capture the test's locals by
        // reference.
        KELDocumentPreview::setPreviewFileChooserForTesting({});
        PreviewTest::TearDown();
    }
    // One (application, file) entry per opener call, in call order; contents holds that file's
    // bytes at the same index.
    QList<QPair<QString, QString>> opened;
    QList<QByteArray> contents;
    // The opener reads this on each call, so changing it mid-test affects only later launches.
    bool openerSucceeds = true;
};

TEST_F(KELPreviewUtilsTest, PreviewURLsNameTheDocumentAndNeverRepeat)
{
    auto& utils = KELPreviewUtils::sharedInstance();
    // Starting the counter at 0 fixes the hosts: each call takes the next number, so one document
    // gets kelp0 and then kelp1.
    utils.setURLCounterForTesting(0);
    FakePreviewDocument saved(QStringLiteral("/home/user/site/index.html"), QString());
    const QUrl first = utils.previewUrlForDocument(&saved);
    const QUrl second = utils.previewUrlForDocument(&saved);
    EXPECT_EQ(first.toString(), QStringLiteral("keldocumenturl://kelp0/home/user/site/index.html"));
    EXPECT_EQ(second.toString(), QStringLiteral("keldocumenturl://kelp1/home/user/site/index.html"));

    // A path with "?" keeps one URL, so refreshing it reloads from the origin.
    FakePreviewDocument odd(QStringLiteral("/site/what?.html"), QString());
    const QUrl oddUrl = utils.previewUrlForDocument(&odd);
    EXPECT_EQ(oddUrl, utils.previewUrlForDocument(&odd));
    EXPECT_EQ(oddUrl.path(), QStringLiteral("/site/what?.html"));
    // Unlike the saved page above, two calls give equal URLs, and the "?" stays in the path
    // instead of opening a query.
    EXPECT_FALSE(oddUrl.hasQuery());

    // With no path, the URL points at the bundled resources index.html and carries the document's
    // token as a query item; documentForURL turns that token back into the same object.
    FakePreviewDocument untitled(QString(), QStringLiteral("text"));
    const QUrl untitledUrl = utils.previewUrlForDocument(&untitled);
    EXPECT_EQ(untitledUrl.path(), kit::resourcesPath() + QStringLiteral("/index.html"));
    EXPECT_EQ(QUrlQuery(untitledUrl).queryItemValue(KELDocumentPointerParameterName), untitled.previewTokenString());
    EXPECT_EQ(KELDocumentURLProtocol::documentForURL(untitledUrl), &untitled);

    // Spaces, "#" and "%" in a path survive the URL.
    FakePreviewDocument awkward(QStringLiteral("/site/my page #1 100%.html"), QString());
    const QUrl awkwardUrl = utils.previewUrlForDocument(&awkward);
    // The path is compared fully decoded, then re-parsed from the fully encoded string, so the
    // lookup has to decode "%", "#" and spaces back into the path it matches on.
    EXPECT_EQ(awkwardUrl.path(QUrl::FullyDecoded), awkward.path);
    EXPECT_EQ(KELDocumentURLProtocol::documentForURL(QUrl(awkwardUrl.toString(QUrl::FullyEncoded))), &awkward);

    // A style sheet that uses a preview page gets that page's URL, not its own path.
    FakePreviewDocument style(QStringLiteral("/site/style.css"), QString());
    style.usesPreview = true;
    style.previewPage = QStringLiteral("/site/index.php");
    EXPECT_EQ(utils.previewUrlForDocument(&style).path(), QStringLiteral("/site/index.php"));
}

TEST_F(KELPreviewUtilsTest, DocumentOfAURLByTokenElseByPath)
{
    const QString file = makeFile(QStringLiteral("page.html"), "x");
    // A document made and then destroyed leaves a token that names no open document.
    auto other = std::make_unique<FakePreviewDocument>(QString(), QString());
    const QString staleToken = other->previewTokenString();
    other.reset();
    FakePreviewDocument open(file, QString());
    FakePreviewDocument untitled { QString(), QString() };
    struct Case
    {
        const char* name;
        QString url;
        KELPreviewDocument* expected;
    };
    // The first two cases share a path: a live token wins over the path, and a stale token falls
    // through to the document open at that path. The host is ignored, and a path no document holds
    // gives nullptr.
    const Case cases[] = {
        { "token",
            "keldocumenturl://kelp3" + file + "?KELDocumentPointerParameterName=" + untitled.previewTokenString(),
            &untitled },
        { "token of a closed document falls back to the path",
            "keldocumenturl://kelp3" + file + "?KELDocumentPointerParameterName=" + staleToken, &open },
        { "host plays no part", "keldocumenturl://elsewhere" + file, &open },
        { "nothing open there", "keldocumenturl://kelp3/no/such/page.html", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KELDocumentURLProtocol::documentForURL(QUrl(c.url)), c.expected);
    }
}

TEST_F(KELPreviewUtilsTest, BrowserNames)
{
    kit::UserDefaults::standard().setValue(KELDefaultBrowserKey, QStringLiteral("Some Browser"));
    // A bare name found on PATH is expected back as its full executable path; an absolute path and
    // a name found nowhere come back unchanged.
    const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
    struct Case
    {
        QString browser;
        QString expected;
    };
    const Case cases[] = {
        { QString(), QStringLiteral("Some Browser") },
        { QStringLiteral("/opt/browser/bin/browse"), QStringLiteral("/opt/browser/bin/browse") },
        { QStringLiteral("sh"), sh },
        { QStringLiteral("no-such-browser-here"), QStringLiteral("no-such-browser-here") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(KELPreviewUtils::applicationForBrowser(c.browser), c.expected) << c.browser.toStdString();
}

TEST_F(KELPreviewUtilsTest, FileIsHandedOverOnceItExists)
{
    auto& utils = KELPreviewUtils::sharedInstance();
    const QString ready = makeFile(QStringLiteral("ready.html"), "ready");
    // The file already exists, so the opener runs before previewLocation returns, with the
    // application passed through as given.
    utils.previewLocation(ready, QStringLiteral("Preview for ready.html"), QStringLiteral("/usr/bin/browser"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], qMakePair(QStringLiteral("/usr/bin/browser"), ready));

    // Written a moment later: found by a later check.
    const QString late = path(QStringLiteral("late.html"));
    // The file is created at 70 ms, after the first 50 ms check has missed it.
    utils.previewLocation(late, QString(), QString());
    QTimer::singleShot(70, [this] { makeFile(QStringLiteral("late.html"), "late"); });
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }, 60000));
    EXPECT_EQ(opened[1].second, late);

    // Never written: nothing opens and nothing is said.
    utils.previewLocation(path(QStringLiteral("never.html")), QString(), QString());
    // The predicate never holds, so this only runs the event loop for 400 ms; a file that never
    // appears may yield no launch and no alert.
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_TRUE(alerts.isEmpty());

    // An existing file with a failing opener gives one "Cannot Preview" alert, checked without
    // waiting.
    openerSucceeds = false;
    utils.previewLocation(ready, QString(), QStringLiteral("broken"));
    EXPECT_EQ(alerts, QStringList { QStringLiteral("Cannot Preview") });
}

TEST_F(KELPreviewUtilsTest, PreviewInBrowserOpensTheUnsavedPageBesideTheFile)
{
    // The file on disk holds "saved" and the editor holds "unsaved"; the browser must be given the
    // unsaved text.
    FakePreviewDocument document(makeFile(QStringLiteral("site/page.html"), "saved"), QStringLiteral("unsaved"));
    KELDocumentPreview preview(&document);
    preview.previewInBrowser(QStringLiteral("/usr/bin/browser"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, QStringLiteral("/usr/bin/browser"));
    EXPECT_EQ(QFileInfo(opened[0].second).absolutePath(), path(QStringLiteral("site")));
    EXPECT_TRUE(QFileInfo(opened[0].second).fileName().startsWith(QStringLiteral("KelpStudioTemp_")));
    EXPECT_EQ(contents[0], QByteArray("unsaved"));

    // The next preview replaces the temporary file of the last one.
    const QString firstFile = opened[0].second;
    // The second preview uses an empty browser name; the first temporary file must then be gone
    // and the new one present.
    preview.previewInBrowser(QString());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(firstFile));
    EXPECT_TRUE(QFileInfo::exists(opened[1].second));
}

// A browser that cannot be started leaves nothing in the site: the file made for it
// goes before the user is told, at every try and from whichever browser; a page of
// the site opened as it stands is never removed.
TEST_F(KELPreviewUtilsTest, AFailedBrowserLaunchLeavesNoFileInTheSite)
{
    const QString site = path(QStringLiteral("site"));
    FakePreviewDocument document(makeFile(QStringLiteral("site/page.html"), "saved"), QStringLiteral("unsaved"));
    KELDocumentPreview preview(&document);
    openerSucceeds = false;
    // An explicit path, an empty name, an unknown name and the first path again cover each way a
    // browser is named, plus a repeat try.
    const QStringList browsers{QStringLiteral("/usr/bin/browser"), QString(), QStringLiteral("no-such-browser"),
                               QStringLiteral("/usr/bin/browser")};
    for (qsizetype i = 0; i < browsers.size(); ++i) {
        SCOPED_TRACE(browsers[i].toStdString());
        preview.previewInBrowser(browsers[i]);
        ASSERT_EQ(opened.size(), i + 1);
        // Content is checked from the opener's copy, since the file itself is gone once the launch
        // fails.
        EXPECT_EQ(contents.constLast(), QByteArray("unsaved")) << "handed over whole";
        EXPECT_FALSE(QFileInfo::exists(opened.constLast().second));
        // Hidden files are listed too, so page.html is shown to be the only file left after each
        // failure.
        EXPECT_EQ(QDir(site).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("page.html")});
        EXPECT_EQ(alerts.size(), i + 1);
        EXPECT_EQ(alerts.constLast(), QStringLiteral("Cannot Preview"));
    }
    // A browser that starts keeps its file until the next preview.
    openerSucceeds = true;
    preview.previewInBrowser(QString());
    ASSERT_EQ(opened.size(), browsers.size() + 1);
    EXPECT_TRUE(QFileInfo::exists(opened.constLast().second));

    // A style sheet previewed through a page of the site hands that page over as it is.
    const QString page = makeFile(QStringLiteral("styled/index.html"), "<link rel=stylesheet href=style.css>");
    // The chooser picks the site's own page and the store makes it the sheet's preview page; the
    // failing opener must leave that page in place.
    KELDocumentPreview::setPreviewFileChooserForTesting([&](const QString&) { return page; });
    FakePreviewDocument style(makeFile(QStringLiteral("styled/style.css"), "body {}"), QStringLiteral("body {}"));
    style.usesPreview = true;
    KELDocumentPreview stylePreview(&style);
    stylePreview.setPreviewFileStore([&](const QString& file) { style.previewPage = file; });
    openerSucceeds = false;
    stylePreview.previewInBrowser(QString());
    ASSERT_EQ(opened.constLast().second, page);
    EXPECT_TRUE(QFileInfo::exists(page));
}

TEST_F(KELPreviewUtilsTest, FilesPreviewedThroughAnotherPageNeedThatPage)
{
    // stored collects each page given to the preview file store, and offeredFolder records the
    // chooser's folder; the chooser's empty answer acts as a cancel.
    QStringList stored;
    QString offeredFolder;
    KELDocumentPreview::setPreviewFileChooserForTesting([&](const QString& folder) {
        offeredFolder = folder;
        return QString();
    });

    // An untitled CSS document has no folder to offer, so assertCanPreview fails with an alert
    // without asking the chooser.
    FakePreviewDocument untitled(QString(), QStringLiteral("body {}"));
    untitled.usesPreview = true;
    KELDocumentPreview untitledPreview(&untitled);
    untitledPreview.setSyntaxTypeName(QStringLiteral("CSS"));
    EXPECT_FALSE(untitledPreview.assertCanPreview());
    EXPECT_EQ(alerts, QStringList { QStringLiteral("Preview Not Available") });
    EXPECT_TRUE(offeredFolder.isEmpty());

    const QString page = makeFile(QStringLiteral("site/index.html"), "<link rel=stylesheet href=style.css>");
    FakePreviewDocument style(makeFile(QStringLiteral("site/style.css"), "body {}"), QStringLiteral("body {}"));
    style.usesPreview = true;
    KELDocumentPreview stylePreview(&style);
    stylePreview.setPreviewFileStore([&](const QString& file) {
        stored.append(file);
        style.previewPage = file;
    });
    // Cancelled: no preview.
    stylePreview.previewInBrowser(QString());
    // The chooser is offered the style sheet's own folder, and its cancel means the opener is not
    // called.
    EXPECT_EQ(offeredFolder, path(QStringLiteral("site")));
    EXPECT_TRUE(opened.isEmpty());

    // Once the chooser returns the page, that page is stored once and opened as it is.
    KELDocumentPreview::setPreviewFileChooserForTesting([&](const QString&) { return page; });
    stylePreview.previewInBrowser(QString());
    EXPECT_EQ(stored, QStringList { page });
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].second, page);
}

} // namespace
