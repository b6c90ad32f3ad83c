/*
 * Checks how help is found and shown. Keys and component names map to pages of the help book under
 * the resources path, and paths are kept inside the book, with the start page as the fallback. The
 * fixture's opener records each address instead of showing it. Later tests clear that opener so
 * the real help window opens. Their URL handlers on QDesktopServices then catch anything sent to
 * the desktop, to prove the book's pages stay in the window and other addresses leave it.
 */
#include "KelpPaths.h"
#include "kit/Alert.h"
#include "kit/Resources.h"
#include "support/HelpUtils.h"
#include "support/KELHelpWindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>

// Stands in for the desktop: records every address handed to it.
class DesktopRecorder : public QObject
{
    Q_OBJECT
public:
    // Every address the desktop was asked to open, in order.
    QList<QUrl> urls;
public Q_SLOTS:
    // Must stay a slot called "open": setUrlHandler names it by that string.
    void open(const QUrl& url) { urls.append(url); }
};

namespace {

// How long a help page may take to show, however busy the machine (a guard only:
// each wait ends as soon as the page is there).
constexpr int PageWait = 60000;

// Each test starts with an opener that records the address and reports success, so nothing reaches
// a window or the desktop unless a test clears it.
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
        // Clearing the opener and the resources path lets the next test see the shipped book and
        // the real opener again.
        HelpUtils::setOpenerForTesting({});
        kit::setResourcesPathForTesting(QString());
    }
    // The opened page relative to the help book, with its fragment.
    QString openedPage() const
    {
        // Anything but exactly one opening gives a text such as "<2 pages opened>", so an extra or
        // a missing opening fails the comparison.
        if (opened.size() != 1)
            return QStringLiteral("<%1 pages opened>").arg(opened.size());
        const QString root = HelpUtils::helpBookPath() + QLatin1Char('/');
        QString page = opened.first().toLocalFile();
        // A file outside the book is marked as such, so it never equals a page path.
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
        // An empty page path stands for the start page, as the empty key in this list shows.
        const QString page = HelpUtils::pagePathForKey(key);
        QFile file(root + QLatin1Char('/') + (page.isEmpty() ? QStringLiteral("index.html") : page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString html = QString::fromUtf8(file.readAll());
        // Each keyed page must begin with the doctype and hold a top heading.
        EXPECT_TRUE(html.startsWith(QLatin1String("<!DOCTYPE html>"))) << file.fileName().toStdString();
        EXPECT_TRUE(html.contains(QLatin1String("<h1>"))) << file.fileName().toStdString();
    }
}

TEST_F(HelpUtilsTest, ComponentPagesDropSpacesAndMissingPagesFallBackToTheStartPage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A book of its own in a temporary folder: the start page, one component page, a page at the
    // top and the library's page.
    QDir(dir.path()).mkpath(QStringLiteral("Help/component"));
    for (const char* name : {"Help/index.html", "Help/component/SimpleTable.html", "Help/secret.html", "Help/component/componentlibrary.html"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE html><h1>x</h1>");
    }
    kit::setResourcesPathForTesting(dir.path());

    // Spaces are dropped from the component's name: "Simple Table" opens SimpleTable.html.
    HelpUtils::showHelpForComponent(QStringLiteral("Simple Table"));
    EXPECT_EQ(openedPage(), "component/SimpleTable.html");

    // A component of the user's own: the library's page, where it says of them.
    opened.clear();
    HelpUtils::showHelpForComponent(QStringLiteral("My Own Banner"));
    // A component with no page opens the library's page at the "own" anchor; the shipped page is
    // then checked to hold that anchor.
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
    // A path may pass through ".." as long as it ends inside the book, here at secret.html.
    HelpUtils::showHelpPagePath(QStringLiteral("component/../../Help/secret.html"));
    EXPECT_EQ(openedPage(), "secret.html");
    opened.clear();
    // A path that leaves the book gives the start page, and its anchor is dropped.
    HelpUtils::showHelpPagePath(QStringLiteral("../outside.html"), QStringLiteral("x"));
    EXPECT_EQ(openedPage(), "index.html");
}

TEST_F(HelpUtilsTest, WithoutAHelpBookNothingOpens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    kit::setResourcesPathForTesting(dir.path());
    // A resources folder with no Help/index.html means no book: every entry point below opens
    // nothing.
    EXPECT_TRUE(HelpUtils::helpBookPath().isEmpty());
    HelpUtils::showHelpForKey(KELFileTypesHelpKey);
    HelpUtils::showHelpForComponent(QStringLiteral("Simple Table"));
    HelpUtils::showHelpPagePath(QString());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HelpUtilsTest, HelpShowsInItsOwnWindowAndTheBrowserIsAChoice)
{
    // Clearing the opener sends help to the real window; the handlers then catch any address the
    // desktop would have opened.
    HelpUtils::setOpenerForTesting({});
    DesktopRecorder desktop;
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
    const QString book = HelpUtils::helpBookPath();
    ASSERT_FALSE(book.isEmpty());

    // The page shows in the step of the key, with no web engine to bring up.
    ASSERT_FALSE(KELHelpWindow::existingHelpWindow());
    HelpUtils::showHelpForKey(KELBatchFindHelpKey);
    KELHelpWindow* window = KELHelpWindow::existingHelpWindow();
    ASSERT_TRUE(window);
    // Gone however the test ends: the next test starts without a help window.
    const std::unique_ptr<KELHelpWindow> owned(window);
    EXPECT_TRUE(window->isVisible());
    const QUrl batch = QUrl::fromLocalFile(book + QStringLiteral("/find/batch.html"));
    EXPECT_EQ(window->currentUrl(), batch);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Finding and replacing in many files – Kelp Studio Help"));
    EXPECT_TRUE(window->browser()->toPlainText().contains(QLatin1String("Finding and replacing in many files"))) << "the page's text is not shown";
    // No widget of the window may be a web engine class.
    for (const QWidget* part : window->findChildren<QWidget*>())
        EXPECT_FALSE(QByteArray(part->metaObject()->className()).startsWith("QWebEngine")) << "help needs the web engine";
    EXPECT_FALSE(window->backAction()->isEnabled());

    // A component window's Help: the component's own page, in the same window.
    HelpUtils::showHelpForComponent(QStringLiteral("Simple Table"));
    // A second request reuses the existing window rather than opening a new one.
    EXPECT_EQ(KELHelpWindow::existingHelpWindow(), window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Simple Table – Kelp Studio Help"));
    EXPECT_EQ(window->currentUrl(), QUrl::fromLocalFile(book + QStringLiteral("/component/SimpleTable.html")));

    // Back returns to the page before, Forward comes back; Contents shows the start page.
    ASSERT_TRUE(window->backAction()->isEnabled());
    window->backAction()->trigger();
    EXPECT_EQ(window->currentUrl(), batch);
    ASSERT_TRUE(window->forwardAction()->isEnabled());
    window->forwardAction()->trigger();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Simple Table – Kelp Studio Help"));
    // Contents goes to the start page as a new step, so Forward is disabled after it.
    window->contentsAction()->trigger();
    EXPECT_EQ(window->currentUrl(), QUrl::fromLocalFile(book + QStringLiteral("/index.html")));
    EXPECT_FALSE(window->forwardAction()->isEnabled());
    EXPECT_TRUE(desktop.urls.isEmpty()) << "help needed the desktop's browser";

    // The browser stays a choice: the page shown goes to the desktop on request.
    window->openInBrowserAction()->trigger();
    // Only an explicit request sends the shown page to the desktop, and only once.
    ASSERT_EQ(desktop.urls.size(), 1);
    EXPECT_EQ(desktop.urls.first(), QUrl::fromLocalFile(book + QStringLiteral("/index.html")));

    window->close();
    // The handlers are removed so no later test routes addresses to the deleted recorder.
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// Every page of the book, as the help window shows it: found, in the book's style, and
// each of its links leading to a page (and anchor) the book has or out of the book.
TEST_F(HelpUtilsTest, EveryPageOfTheBookShowsStyledAndItsLinksLead)
{
    HelpUtils::setOpenerForTesting({});
    const QString book = HelpUtils::helpBookPath();
    ASSERT_FALSE(book.isEmpty());
    QStringList pages;
    // Every HTML file below the book, in all subfolders; at least 20 are required.
    QDirIterator files(book, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        pages << files.next();
    ASSERT_GE(pages.size(), 20);
    HelpUtils::showHelpPagePath(QString());
    KELHelpWindow* window = KELHelpWindow::existingHelpWindow();
    ASSERT_TRUE(window);
    const std::unique_ptr<KELHelpWindow> owned(window);
    bool ok = false;
    // Checking ok right after showPage requires pageLoaded to have fired before showPage returned.
    QObject::connect(window, &KELHelpWindow::pageLoaded, window, [&ok](const QUrl&, bool loaded) { ok = loaded; });
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        ok = false;
        window->showPage(QUrl::fromLocalFile(page));
        ASSERT_TRUE(ok);
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("Kelp Studio Help")));
        QTextDocument* document = window->browser()->document();
        // The style sheet's text colour: the sheet was read.
        bool styled = false;
        QStringList links;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                // Text in the style sheet's colour shows the sheet was applied; each anchor with
                // an href is gathered for the checks below.
                styled = styled || format.foreground().color() == QColor(0x22, 0x22, 0x22);
                if (format.isAnchor() && !format.anchorHref().isEmpty())
                    links << format.anchorHref();
            }
        EXPECT_TRUE(styled) << "the style sheet was not applied";
        for (const QString& href : links) {
            // A link is resolved against its page's own file, so relative links work from
            // subfolders; web and mail links are not local files and are skipped.
            const QUrl target = QUrl::fromLocalFile(page).resolved(QUrl(href));
            if (!target.isLocalFile())
                continue;
            EXPECT_TRUE(QFileInfo(target.toLocalFile()).isFile()) << href.toStdString();
            EXPECT_TRUE(QFileInfo(target.toLocalFile()).absoluteFilePath().startsWith(book + QLatin1Char('/'))) << href.toStdString();
            if (target.hasFragment()) {
                QFile file(target.toLocalFile());
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                // The anchor is checked by finding its id attribute in the target file's raw text.
                EXPECT_TRUE(file.readAll().contains("id=\"" + target.fragment().toUtf8() + '"')) << href.toStdString();
            }
        }
    }
    window->close();
}

// Links clicked in a page: the book's pages and anchors show in the window; an address
// outside the book goes to the desktop; a page the book lacks says so.
TEST_F(HelpUtilsTest, ClickedLinksStayInTheBookAndOtherAddressesGoToTheDesktop)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("Help/find"));
    QString filler;
    // Two hundred filler paragraphs make the start page tall enough to scroll, so the anchor test
    // can see movement.
    for (int i = 0; i < 200; ++i)
        filler += QStringLiteral("<p>Line %1 of a long page.</p>\n").arg(i);
    const struct {
        const char* name;
        QString html;
    } pages[] = {
        {"Help/index.html",
         QStringLiteral("<!DOCTYPE html><html><head><title>Start</title></head><body><h1>Start</h1>"
                        "<p><a href=\"find/batch.html\">BookPage</a></p>"
                        "<p><a href=\"https://example.org/kelp\">WebPage</a></p>"
                        "<p><a href=\"mailto:help@example.org\">MailLink</a></p>"
                        "<p><a href=\"../outside.html\">OutsideFile</a></p>"
                        "<p><a href=\"find/missing.html\">MissingPage</a></p>"
                        "<p><a href=\"#end\">DownHere</a></p>%1<h2 id=\"end\">TheEnd</h2></body></html>")
             .arg(filler)},
        {"Help/find/batch.html",
         QStringLiteral("<!DOCTYPE html><html><head><title>Batch</title></head><body><h1>Batch</h1></body></html>")},
        {"outside.html", QStringLiteral("<!DOCTYPE html><h1>Outside</h1>")},
    };
    for (const auto& page : pages) {
        QFile f(dir.filePath(QString::fromLatin1(page.name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(page.html.toUtf8());
    }
    kit::setResourcesPathForTesting(dir.path());
    const QString book = HelpUtils::helpBookPath();
    HelpUtils::setOpenerForTesting({});
    DesktopRecorder recorder;
    for (const char* scheme : {"file", "http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");

    HelpUtils::showHelpPagePath(QString());
    KELHelpWindow* window = KELHelpWindow::existingHelpWindow();
    ASSERT_TRUE(window);
    const std::unique_ptr<KELHelpWindow> owned(window);
    // A fixed size that is shown on screen, so link positions and the scroll range are real.
    window->resize(600, 400);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Each page shown, and whether its file was there.
    QStringList shown;
    QObject::connect(window, &KELHelpWindow::pageLoaded, window, [&](const QUrl& url, bool ok) {
        shown.append(url.toString() + (ok ? QStringLiteral(" shown") : QStringLiteral(" missing")));
    });
    QTextBrowser* browser = window->browser();
    // Clicks the link whose text is given, where it stands on the screen.
    auto click = [&](const QString& text) {
        const QTextCursor found = browser->document()->find(text);
        ASSERT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor middle(browser->document());
        middle.setPosition(found.selectionStart() + 2);
        browser->ensureCursorVisible();
        browser->setTextCursor(middle);
        browser->ensureCursorVisible();
        const QPoint at = browser->cursorRect(middle).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
    };

    const QUrl start = QUrl::fromLocalFile(book + QStringLiteral("/index.html"));
    struct Case {
        QString link;
        QUrl toDesktop; // empty: it shows in the window
    } outward[] = {
        {QStringLiteral("WebPage"), QUrl(QStringLiteral("https://example.org/kelp"))},
        {QStringLiteral("MailLink"), QUrl(QStringLiteral("mailto:help@example.org"))},
        {QStringLiteral("OutsideFile"), QUrl::fromLocalFile(dir.filePath(QStringLiteral("outside.html")))},
    };
    // Each outward link must reach the desktop exactly once while the window stays on the start
    // page.
    for (const Case& c : outward) {
        recorder.urls.clear();
        click(c.link);
        EXPECT_EQ(recorder.urls, QList<QUrl> {c.toDesktop}) << c.link.toStdString();
        EXPECT_EQ(window->currentUrl(), start) << c.link.toStdString();
    }

    // An anchor of the page scrolls to it.
    EXPECT_EQ(browser->verticalScrollBar()->value(), browser->verticalScrollBar()->minimum());
    browser->verticalScrollBar()->setValue(0);
    click(QStringLiteral("DownHere"));
    // The page starts at the top; after the anchor click it must be scrolled more than halfway
    // down.
    EXPECT_GT(browser->verticalScrollBar()->value(), browser->verticalScrollBar()->maximum() / 2);

    browser->verticalScrollBar()->setValue(0);
    recorder.urls.clear();
    click(QStringLiteral("BookPage"));
    EXPECT_EQ(window->currentUrl(), QUrl::fromLocalFile(book + QStringLiteral("/find/batch.html")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Batch"));
    ASSERT_FALSE(shown.isEmpty());
    // The last pageLoaded must report the book's page as shown.
    EXPECT_EQ(shown.last().toStdString(), (window->currentUrl().toString() + QStringLiteral(" shown")).toStdString());

    window->backAction()->trigger();
    // Back returns to the start page with the anchor's fragment, so the anchor click was kept in
    // the history.
    EXPECT_EQ(window->currentUrl().toString(), start.toString() + QStringLiteral("#end"));
    click(QStringLiteral("MissingPage"));
    EXPECT_EQ(window->currentUrl(), QUrl::fromLocalFile(book + QStringLiteral("/find/missing.html")));
    // A page the book lacks still becomes the current address; the window says so in text, and
    // pageLoaded reports it as missing.
    EXPECT_TRUE(browser->toPlainText().contains(QLatin1String("The help book has no page missing.html."))) << browser->toPlainText().toStdString();
    EXPECT_EQ(shown.last().toStdString(), (window->currentUrl().toString() + QStringLiteral(" missing")).toStdString());
    // Only in-book links were clicked since the recorder was cleared, so none may reach the
    // desktop.
    EXPECT_TRUE(recorder.urls.isEmpty()) << "an address of the book went to the desktop";

    window->close();
    // Unset here too, with mailto included, before the recorder goes out of scope.
    for (const char* scheme : {"file", "http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

} // namespace

#include "HelpUtilsTest.moc"
