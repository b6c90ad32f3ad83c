#include "KelpPaths.h"
#include "kit/Alert.h"
#include "kit/Resources.h"
#include "kit/WebModule.h"
#include "support/HelpUtils.h"
#include "web/KELHelpWindow.h"
#include "web/KELWebModule.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <memory>

// Stands in for the desktop: records every address handed to it.
class DesktopRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

namespace {

// How long a help page may take to show, however busy the machine (a guard only:
// each wait ends as soon as the page is there).
constexpr int PageWait = 60000;

class HelpUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HelpUtils::setOpenerForTesting([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        HelpUtils::setOpenerForTesting({});
        kit::setResourcesPathForTesting(QString());
    }
    // The opened page relative to the help book, with its fragment.
    QString openedPage() const
    {
        if (opened.size() != 1)
            return QStringLiteral("<%1 pages opened>").arg(opened.size());
        const QString root = HelpUtils::helpBookPath() + QLatin1Char('/');
        QString page = opened.first().toLocalFile();
        page = page.startsWith(root) ? page.mid(root.size()) : QStringLiteral("<outside: %1>").arg(page);
        if (opened.first().hasFragment())
            page += QLatin1Char('#') + opened.first().fragment();
        return page;
    }
    QList<QUrl> opened;
};

TEST_F(HelpUtilsTest, KeysOpenTheirPagesAndUnknownKeysTheStartPage)
{
    const struct {
        QString key;
        QString page;
    } cases[] = {
        {KELOpenQuicklyHelpKey, "basics/documents.html"},
        {KELSupportHelpKey, "basics/support.html"},
        {KELInsertColorHelpKey, "editing/insert.html"},
        {KELInsertImageMapHelpKey, "editing/insert.html"},
        {KELInsertMetaTagHelpKey, "editing/insert.html"},
        {KELAdvancedInsertHelpKey, "editing/insert.html"},
        {KELBatchFindHelpKey, "find/batch.html"},
        {KELRegexHelpKey, "find/regex.html"},
        {KELColoringHelpKey, "prefs/coloring.html"},
        {KELFileTypesHelpKey, "prefs/filetypes.html"},
        {KELComponentLibraryHelpKey, "component/componentlibrary.html"},
        {KELCodeClipsHelpKey, "editing/codeclips.html"},
        {KELTextEncodingsHelpKey, "editing/textencodings.html"},
        // Keys are the constants' own names, compared exactly.
        {"KELFileTypesHelpKey", "prefs/filetypes.html"},
        {"kelfiletypeshelpkey", "index.html"},
        {"NoSuchHelpKey", "index.html"},
        {QString(), "index.html"},
    };
    ASSERT_FALSE(HelpUtils::helpBookPath().isEmpty()) << "resources/Help/index.html is missing";
    for (const auto& c : cases) {
        opened.clear();
        HelpUtils::showHelpForKey(c.key);
        EXPECT_EQ(openedPage(), c.page) << c.key.toStdString();
    }
}

TEST_F(HelpUtilsTest, EveryKeyedPageExistsAndIsAnHtmlPage)
{
    const QString root = HelpUtils::helpBookPath();
    for (const QString& key : {KELOpenQuicklyHelpKey, KELSupportHelpKey, KELInsertColorHelpKey, KELBatchFindHelpKey,
                               KELRegexHelpKey, KELColoringHelpKey, KELFileTypesHelpKey, KELComponentLibraryHelpKey,
                               KELCodeClipsHelpKey, KELTextEncodingsHelpKey, QString()}) {
        const QString page = HelpUtils::pagePathForKey(key);
        QFile file(root + QLatin1Char('/') + (page.isEmpty() ? QStringLiteral("index.html") : page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString html = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(html.startsWith(QLatin1String("<!DOCTYPE html>"))) << file.fileName().toStdString();
        EXPECT_TRUE(html.contains(QLatin1String("<h1>"))) << file.fileName().toStdString();
    }
}

TEST_F(HelpUtilsTest, ComponentPagesDropSpacesAndMissingPagesFallBackToTheStartPage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("Help/component"));
    for (const char* name : {"Help/index.html", "Help/component/SimpleTable.html", "Help/secret.html", "Help/component/componentlibrary.html"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE html><h1>x</h1>");
    }
    kit::setResourcesPathForTesting(dir.path());

    HelpUtils::showHelpForComponent(QStringLiteral("Simple Table"));
    EXPECT_EQ(openedPage(), "component/SimpleTable.html");

    // A component of the user's own: the library's page, where it says of them.
    opened.clear();
    HelpUtils::showHelpForComponent(QStringLiteral("My Own Banner"));
    EXPECT_EQ(openedPage(), "component/componentlibrary.html#own");
    // The book's own page of components says so where the link leads.
    QFile shipped(QStringLiteral(KELP_SOURCE_RESOURCES "/Help/component/componentlibrary.html"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_TRUE(shipped.readAll().contains("id=\"own\">Your own components"));

    // Without the library's page either, the start page.
    QFile::remove(dir.filePath(QStringLiteral("Help/component/componentlibrary.html")));
    opened.clear();
    HelpUtils::showHelpForComponent(QStringLiteral("No Such Component"));
    EXPECT_EQ(openedPage(), "index.html");

    // Anchors go on real pages only; a page path never leaves the book.
    opened.clear();
    HelpUtils::showHelpPagePath(QStringLiteral("component/SimpleTable.html"), QStringLiteral("rows"));
    EXPECT_EQ(openedPage(), "component/SimpleTable.html#rows");
    opened.clear();
    HelpUtils::showHelpPagePath(QStringLiteral("component/../../Help/secret.html"));
    EXPECT_EQ(openedPage(), "secret.html");
    opened.clear();
    HelpUtils::showHelpPagePath(QStringLiteral("../outside.html"), QStringLiteral("x"));
    EXPECT_EQ(openedPage(), "index.html");
}

TEST_F(HelpUtilsTest, WithoutAHelpBookNothingOpens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    kit::setResourcesPathForTesting(dir.path());
    EXPECT_TRUE(HelpUtils::helpBookPath().isEmpty());
    HelpUtils::showHelpForKey(KELFileTypesHelpKey);
    HelpUtils::showHelpForComponent(QStringLiteral("Simple Table"));
    HelpUtils::showHelpPagePath(QString());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HelpUtilsTest, HelpShowsInItsOwnWindowAndTheBrowserIsAChoice)
{
    HelpUtils::setOpenerForTesting({});
    DesktopRecorder desktop;
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
    const QString book = HelpUtils::helpBookPath();
    ASSERT_FALSE(book.isEmpty());

    HelpUtils::showHelpForKey(KELBatchFindHelpKey);
    ASSERT_TRUE(QTest::qWaitFor([] { return KELHelpWindow::existingHelpWindow() && KELHelpWindow::existingHelpWindow()->isVisible(); }, PageWait));
    KELHelpWindow* window = KELHelpWindow::existingHelpWindow();
    ASSERT_TRUE(window);
    // Gone however the test ends: the next test starts without a help window.
    const std::unique_ptr<KELHelpWindow> owned(window);
    const QUrl batch = QUrl::fromLocalFile(book + QStringLiteral("/find/batch.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->webView()->url() == batch; }, PageWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowTitle() == QStringLiteral("Finding and replacing in many files – Kelp Studio Help"); }, PageWait));

    // A component window's Help: the component's own page, in the same window.
    HelpUtils::showHelpForComponent(QStringLiteral("Simple Table"));
    EXPECT_EQ(KELHelpWindow::existingHelpWindow(), window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowTitle() == QStringLiteral("Simple Table – Kelp Studio Help"); }, PageWait));
    EXPECT_EQ(window->webView()->url(), QUrl::fromLocalFile(book + QStringLiteral("/component/SimpleTable.html")));

    // Back returns to the page before; Contents shows the start page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->backAction()->isEnabled(); }, PageWait));
    window->backAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->webView()->url() == batch; }, PageWait));
    window->contentsAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->webView()->url() == QUrl::fromLocalFile(book + QStringLiteral("/index.html")); }, PageWait));
    EXPECT_TRUE(desktop.urls.isEmpty()) << "help needed the desktop's browser";

    // The browser stays a choice: the page shown goes to the desktop on request.
    window->openInBrowserAction()->trigger();
    ASSERT_EQ(desktop.urls.size(), 1);
    EXPECT_EQ(desktop.urls.first(), QUrl::fromLocalFile(book + QStringLiteral("/index.html")));

    window->close();
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// The first help window is made in one turn and shows its page in a later one (each
// holds the window a while); a page asked for in between is the one that shows, and
// the one before it is never loaded.
TEST_F(HelpUtilsTest, TheFirstHelpWindowIsMadeInATurnOfItsOwnAndShowsTheLatestPage)
{
    HelpUtils::setOpenerForTesting({});
    ASSERT_FALSE(KELHelpWindow::existingHelpWindow());
    bool up = false;
    kit::loadWebModuleInBackground([&] { up = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return up && kit::isWebModuleReady(); }, PageWait));
    const QString book = HelpUtils::helpBookPath();

    HelpUtils::showHelpForKey(KELBatchFindHelpKey);
    KELHelpWindow* window = KELHelpWindow::existingHelpWindow();
    ASSERT_TRUE(window);
    const std::unique_ptr<KELHelpWindow> owned(window);
    EXPECT_FALSE(window->isVisible()) << "the window was shown in the turn that made it";
    EXPECT_TRUE(window->webView()->url().isEmpty());
    QList<QUrl> loaded;
    QObject::connect(window->webView(), &QWebEngineView::loadFinished, window,
        [&loaded, window](bool) { loaded << window->webView()->url(); });
    HelpUtils::showHelpForKey(KELRegexHelpKey);
    const QUrl regex = QUrl::fromLocalFile(book + QStringLiteral("/find/regex.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible() && loaded.contains(regex); }, PageWait));
    EXPECT_EQ(loaded, QList<QUrl> {regex}) << "an earlier page was loaded first";
    EXPECT_FALSE(window->backAction()->isEnabled());
    window->close();
}

// A user who has read help gets the web views made ready ahead of need, each step held
// until the user pauses: help asked for meanwhile goes on at once, and asked twice it
// shows the latest page, loaded once.
TEST_F(HelpUtilsTest, HelpAskedWhileTheViewsComeUpAheadShowsTheLatestPage)
{
    HelpUtils::setOpenerForTesting({});
    ASSERT_FALSE(KELHelpWindow::existingHelpWindow());
    struct Restore {
        ~Restore() { kit::setWebViewsAheadPauseForTesting(1500); }
    } restore;
    // The views made ready anew, for a user who never pauses.
    kit::setWebModuleLoaderForTesting(&kelpRegisterWebViews);
    kit::setWebViewsAheadPauseForTesting(10 * 60 * 1000);
    kit::prepareWebViewsAhead();
    QCoreApplication::processEvents();
    ASSERT_FALSE(kit::isWebModuleReady());
    const QString book = HelpUtils::helpBookPath();

    HelpUtils::showHelpForKey(KELBatchFindHelpKey);
    HelpUtils::showHelpForKey(KELRegexHelpKey);
    EXPECT_FALSE(KELHelpWindow::existingHelpWindow()) << "the window was made before the views were ready";
    ASSERT_TRUE(QTest::qWaitFor([] { return KELHelpWindow::existingHelpWindow() != nullptr; }, PageWait))
        << "help waited for a pause that never came";
    KELHelpWindow* window = KELHelpWindow::existingHelpWindow();
    const std::unique_ptr<KELHelpWindow> owned(window);
    QList<QUrl> loaded;
    QObject::connect(window->webView(), &QWebEngineView::loadFinished, window,
        [&loaded, window](bool) { loaded << window->webView()->url(); });
    const QUrl regex = QUrl::fromLocalFile(book + QStringLiteral("/find/regex.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible() && loaded.contains(regex); }, PageWait));
    EXPECT_EQ(loaded, QList<QUrl> {regex}) << "an earlier page was loaded first";
    EXPECT_TRUE(kit::isWebModuleReady());
    window->close();
}

// Without the web views' module help says why, and the desktop's browser shows the
// page when the user asks for it.
TEST_F(HelpUtilsTest, WithoutWebViewsHelpOffersTheBrowser)
{
    HelpUtils::setOpenerForTesting({});
    const QString why = QStringLiteral("The web view module was not found (looked for /nowhere/kelp-web.so).");
    kit::setWebModuleLoaderForTesting([why](QString* error) {
        *error = why;
        return false;
    });
    DesktopRecorder desktop;
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
    QStringList alerts;
    int answer = kit::Alert::SecondButtonReturn;
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        alerts << alert.messageText() + QLatin1Char('\n') + alert.informativeText();
        return answer;
    });
    const QUrl batch = QUrl::fromLocalFile(HelpUtils::helpBookPath() + QStringLiteral("/find/batch.html"));

    HelpUtils::showHelpForKey(KELBatchFindHelpKey); // Cancel
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 20000));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("The help window is not available."))) << alerts.first().toStdString();
    EXPECT_TRUE(alerts.first().contains(why)) << alerts.first().toStdString();
    EXPECT_TRUE(desktop.urls.isEmpty());
    answer = kit::Alert::FirstButtonReturn; // Open in Browser
    HelpUtils::showHelpForKey(KELBatchFindHelpKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.urls.isEmpty(); }, 20000));
    EXPECT_EQ(desktop.urls, QList<QUrl> { batch });
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_EQ(KELHelpWindow::existingHelpWindow(), nullptr);

    kit::Alert::setResponderForTesting({});
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    kit::setWebModuleLoaderForTesting(&kelpRegisterWebViews);
    kit::loadWebModule();
}

// The first help of a session maps the web views on a worker, as the live preview
// does: asking returns before the module is looked for, the window answers meanwhile,
// and help asked for again before the views are there shows the latest page, once.
TEST_F(HelpUtilsTest, FirstHelpLoadsTheWebViewsOffTheWindowAndShowsTheLatestPage)
{
    HelpUtils::setOpenerForTesting({});
    QTemporaryDir empty; // no module there: mapping it fails, on the worker
    ASSERT_TRUE(empty.isValid());
    kit::setWebModuleLoaderForTesting({});
    kit::setWebModuleFoldersForTesting({ empty.path() });
    std::function<void()> heldStart;
    kit::setWebViewsStartGateForTesting([&](std::function<void()> start) { heldStart = std::move(start); });
    DesktopRecorder desktop;
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
    QStringList alerts;
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        alerts << alert.informativeText();
        return kit::Alert::FirstButtonReturn; // Open in Browser
    });

    HelpUtils::showHelpForKey(KELBatchFindHelpKey);
    EXPECT_FALSE(kit::isWebModuleSettled()) << "the module was looked for in the step of the key";
    EXPECT_TRUE(alerts.isEmpty());
    HelpUtils::showHelpForKey(KELRegexHelpKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(heldStart); }, 20000)) << "the worker never finished looking";
    EXPECT_TRUE(alerts.isEmpty());
    std::exchange(heldStart, nullptr)();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 20000));
    QCoreApplication::processEvents(); // a second answer would be queued by now
    ASSERT_EQ(alerts.size(), 1) << alerts.join(u'|').toStdString();
    EXPECT_TRUE(alerts.first().contains(empty.path())) << alerts.first().toStdString();
    EXPECT_EQ(desktop.urls, QList<QUrl> { QUrl::fromLocalFile(HelpUtils::helpBookPath() + QStringLiteral("/find/regex.html")) });

    kit::Alert::setResponderForTesting({});
    kit::setWebViewsStartGateForTesting({});
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    kit::setWebModuleFoldersForTesting({});
    kit::setWebModuleLoaderForTesting(&kelpRegisterWebViews);
    kit::loadWebModule();
}

} // namespace

#include "HelpUtilsTest.moc"
