#include "WebEngineTestSupport.h"
#include "TestRequirements.h"

#include "kit/Accessibility.h"
#include "kit/NotificationCenter.h"
#include "kit/Timers.h"
#include "preview/KELDocumentPreview.h"
#include "web/KELHTMLPreviewManager.h"
#include "web/KELPreviewReader.h"
#include "preview/KELLivePreviewSplitView.h"
#include "preview/KELPHPSandbox.h"
#include "preview/KELDocumentURLProtocol.h"
#include "preview/KELPreviewUtils.h"
#include "preview/KELUnavailablePreviewManager.h"
#include "support/KELRemoteFilesSites.h"
#include "kit/WebModule.h"
#include "kit/WebViewGraphics.h"
#include "web/KELWebModule.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QFile>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

class KELHTMLPreviewManagerTest : public PreviewTest
{
protected:
    void SetUp() override
    {
        PreviewTest::SetUp();
        editor = new QPlainTextEdit();
    }
    void TearDown() override
    {
        manager.reset();
        delete editor.data();
        PreviewTest::TearDown();
    }
    void makeManager(FakePreviewDocument& document)
    {
        manager = std::make_unique<KELHTMLPreviewManager>(&document, editor, editor.data());
    }
    QPointer<QPlainTextEdit> editor;
    std::unique_ptr<KELHTMLPreviewManager> manager;
};

TEST_F(KELHTMLPreviewManagerTest, ShowingAndHidingMovesTheEditor)
{
    FakePreviewDocument document(path(QStringLiteral("page.html")), QStringLiteral("<p>x</p>"));
    makeManager(document);
    EXPECT_EQ(manager->splitView()->indexOf(editor), -1);
    manager->showLivePreview();
    EXPECT_EQ(manager->splitView()->indexOf(editor), 0);
    EXPECT_EQ(manager->currentContentView(), editor.data());
    EXPECT_EQ(manager->splitView()->widget(1), manager->webView()->parentWidget());
    manager->hideLivePreview();
    EXPECT_EQ(manager->splitView()->indexOf(editor), -1);
    EXPECT_EQ(editor->parent(), nullptr) << "left for the document to put back";
    EXPECT_NE(manager->currentContentView(), editor.data());

    // The divider follows its setting.
    kit::UserDefaults::standard().setValue(KELUseVerticalDividerInLivePreviewKey, true);
    kit::NotificationCenter::defaultCenter().post(QStringLiteral("KELLivePreviewDividerChanged"));
    EXPECT_EQ(manager->splitView()->orientation(), Qt::Horizontal);
    kit::UserDefaults::standard().setValue(KELUseVerticalDividerInLivePreviewKey, false);
    kit::NotificationCenter::defaultCenter().post(QStringLiteral("KELLivePreviewDividerChanged"));
    EXPECT_EQ(manager->splitView()->orientation(), Qt::Vertical);
}

TEST_F(KELHTMLPreviewManagerTest, ResourceRequests)
{
    FakePreviewDocument document(path(QStringLiteral("project/pages/page.html")), QString());
    const QString project = path(QStringLiteral("project"));
    makeFile(QStringLiteral("project/images/a.png"), "png");
    makeFile(QStringLiteral("project/pages/local.png"), "png");
    KELPreviewDocument::setProjectDirectoryLookup(
        [project](const QString& p) { return p.startsWith(project + QLatin1Char('/')) ? project : QString(); });
    KELLivePreviewRequestInterceptor interceptor;
    const QUrl pageUrl(QStringLiteral("keldocumenturl://kelp4") + project + QStringLiteral("/pages/page.html"));
    KELDocumentURLProtocol::registerPreviewURL(pageUrl, nullptr);
    const QString site = KELDocumentURLProtocol::siteNameForPage(pageUrl);
    EXPECT_EQ(site, QFileInfo(project).canonicalFilePath());
    using D = KELLivePreviewRequestInterceptor::Decision;
    struct Case
    {
        const char* name;
        bool download;
        bool siteAllowed;
        QString url;
        D decision;
        QString redirect;
    };
    const Case cases[] = {
        { "the page itself", false, false, pageUrl.toString(), D::Pass, QString() },
        { "remote, downloads on, site allowed", true, true, "https://example.com/a.png", D::Pass, QString() },
        { "remote, downloads on, site not allowed", true, false, "https://example.com/a.png", D::Block, QString() },
        { "remote, downloads off, site allowed", false, true, "https://example.com/a.png", D::Block, QString() },
        { "plain address, site not allowed", true, false, "http://127.0.0.1:9/a.png", D::Block, QString() },
        { "web socket, site not allowed", true, false, "ws://127.0.0.1:9/", D::Block, QString() },
        { "another scheme, site not allowed", true, false, "ftp://127.0.0.1/a", D::Block, QString() },
        { "a file beside the page", false, false, "keldocumenturl://kelp4" + project + "/pages/local.png", D::Pass,
            QString() },
        { "root-relative in a project", false, false, "keldocumenturl://kelp4/images/a.png", D::Redirect,
            "keldocumenturl://kelp4" + project + "/images/a.png" },
        { "root-relative, not in the project", false, false, "keldocumenturl://kelp4/images/b.png", D::Pass, QString() },
        { "inline data", false, false, "data:image/png;base64,AAAA", D::Pass, QString() },
        { "a blob", true, false, "blob:keldocumenturl://kelp4/0b1d", D::Pass, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interceptor.setDownloadFiles(c.download);
        KELRemoteFilesSites::setAllowed(site, c.siteAllowed);
        QUrl redirect;
        EXPECT_EQ(interceptor.decide(QUrl(c.url), pageUrl, &redirect), c.decision);
        if (c.decision == D::Redirect) {
            EXPECT_EQ(redirect.toString(), c.redirect);
        }
    }
}

TEST_F(KELHTMLPreviewManagerTest, ContextMenuKeepsCopyingAndEndsWithRefresh)
{
    FakePreviewDocument document(path(QStringLiteral("page.html")), QString());
    makeManager(document);
    KELLivePreviewWebView* view = manager->webView();
    const QList<QAction*> defaults { view->pageAction(QWebEnginePage::Back), view->pageAction(QWebEnginePage::Copy),
        view->pageAction(QWebEnginePage::Reload), view->pageAction(QWebEnginePage::CopyLinkToClipboard),
        view->pageAction(QWebEnginePage::OpenLinkInNewWindow) };
    QMenu* menu = view->contextMenuWithDefaultItems(defaults);
    QStringList items;
    for (QAction* action : menu->actions())
        items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items,
        (QStringList { view->pageAction(QWebEnginePage::Copy)->text(),
            view->pageAction(QWebEnginePage::CopyLinkToClipboard)->text(), "-", "Refresh" }));
    delete menu;

    menu = view->contextMenuWithDefaultItems({ view->pageAction(QWebEnginePage::Back) });
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Refresh"));
    QSignalSpy refreshed(view, &KELLivePreviewWebView::refreshRequested);
    menu->actions().first()->trigger();
    EXPECT_EQ(refreshed.size(), 1);
    delete menu;
}

// The pause after typing is counted on a clock of the test's own, so edits that come
// within it come so however busy the machine: each edit postpones the reload to a
// second after it, and the reload comes once, when the clock passes that second.
TEST_F(KELHTMLPreviewManagerTest, TypingReloadsOnceAfterThePauseAndKeepsTheScrollPosition)
{
    kit::OneShotTimer::setManualClockForTesting(true);
    const auto realClock = qScopeGuard([] { kit::OneShotTimer::setManualClockForTesting(false); });
    constexpr int pause = 1000; // the editor's own
    FakePreviewDocument document(path(QStringLiteral("page.html")),
        QStringLiteral("<body style=\"margin:0\"><div style=\"height:5000px\">first</div></body>"));
    makeManager(document);
    QSignalSpy loaded(manager.get(), &KELHTMLPreviewManager::previewDidLoad);
    QWidget* view = manager->livePreviewView();
    view->resize(600, 400);
    view->show();
    manager->showLivePreview();
    manager->setShouldRefresh(true);
    manager->refresh(nullptr);
    ASSERT_TRUE(waitUntil([&] { return loaded.size() == 1; }));
    QWebEnginePage& page = *manager->webView()->page();
    EXPECT_EQ(evaluate(page, QStringLiteral("document.body.innerText")).toString(), QStringLiteral("first"));

    evaluate(page, QStringLiteral("window.scrollTo(0, 1234)"));
    ASSERT_TRUE(waitUntil([&] { return qRound(manager->visibleOrigin().y()) == 1234; }));

    // Edits that keep coming, each just within the pause after the one before, never
    // reload: each reload asks for the page at an address of its own.
    const QUrl shown = manager->requestUrl();
    document.text.replace(QStringLiteral("first"), QStringLiteral("second"));
    for (int i = 0; i < 8; ++i) {
        kit::NotificationCenter::defaultCenter().post(QStringLiteral("KELTextDidChangeNotification"), editor.data());
        kit::OneShotTimer::advanceClockForTesting(pause - 1);
        QCoreApplication::processEvents();
        ASSERT_EQ(manager->requestUrl(), shown) << "reloaded " << pause - 1 << " ms after edit " << i;
        ASSERT_TRUE(manager->isRefreshPending()) << "after edit " << i;
    }
    EXPECT_EQ(loaded.size(), 1);
    // The pause ends: one reload, with the page as it is now, where it was scrolled to.
    kit::OneShotTimer::advanceClockForTesting(1);
    EXPECT_NE(manager->requestUrl(), shown) << "no reload a second after the last edit";
    EXPECT_FALSE(manager->isRefreshPending());
    ASSERT_TRUE(waitUntil([&] { return loaded.size() == 2; }));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.body.innerText")).toString(), QStringLiteral("second"));
    EXPECT_EQ(evaluate(page, QStringLiteral("window.scrollY")).toInt(), 1234);

    // Refreshing off: edits no longer reload.
    const QUrl reloaded = manager->requestUrl();
    manager->setShouldRefresh(false);
    manager->textDidChange();
    kit::OneShotTimer::advanceClockForTesting(10 * pause);
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->requestUrl(), reloaded);
    EXPECT_EQ(loaded.size(), 2);

    // Turned off, the preview holds no page.
    manager->hideLivePreview();
    ASSERT_TRUE(
        waitUntil([&] { return evaluate(page, QStringLiteral("document.body.innerText")).toString().isEmpty(); }));
}

TEST_F(KELHTMLPreviewManagerTest, ScriptDialogsFollowTheSetting)
{
    FakePreviewDocument document(path(QStringLiteral("page.html")), QStringLiteral("<p>dialogs</p>"));
    makeManager(document);
    QSignalSpy loaded(manager.get(), &KELHTMLPreviewManager::previewDidLoad);
    manager->refresh(nullptr);
    ASSERT_TRUE(waitUntil([&] { return loaded.size() == 1; }));
    QWebEnginePage& page = *manager->webView()->page();
    const QString script = QStringLiteral("alert('hello'); confirm('sure?')");

    kit::UserDefaults::standard().setValue(KELLivePreviewShowAlerts, false);
    EXPECT_EQ(evaluate(page, script), QVariant(true));
    EXPECT_TRUE(alerts.isEmpty());

    kit::UserDefaults::standard().setValue(KELLivePreviewShowAlerts, true);
    kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
        alerts.append(alert.messageText() + ": " + alert.informativeText());
        return kit::Alert::SecondButtonReturn;
    });
    EXPECT_EQ(evaluate(page, script), QVariant(false));
    EXPECT_EQ(alerts, (QStringList { "JavaScript Dialog: hello", "JavaScript Dialog: sure?" }));
}

TEST_F(KELHTMLPreviewManagerTest, LivePreviewOfADocumentTurnsOnAndOff)
{
    FakePreviewDocument document(path(QStringLiteral("page.html")), QStringLiteral("<p>live</p>"));
    KELDocumentPreview preview(&document);
    QWidget* shown = preview.quickPreview(editor, editor.data(), false);
    auto* manager = dynamic_cast<KELHTMLPreviewManager*>(preview.previewManager());
    ASSERT_TRUE(manager);
    EXPECT_EQ(shown, manager->livePreviewView());
    EXPECT_TRUE(preview.isLivePreviewing());
    EXPECT_TRUE(manager->shouldRefresh());
    EXPECT_EQ(manager->splitView()->indexOf(editor), 0);
    QWebEnginePage& page = *manager->webView()->page();
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(page, QStringLiteral("document.body ? document.body.innerText : ''")).toString()
            == QStringLiteral("live");
    }));

    EXPECT_EQ(preview.quickPreview(editor, editor.data(), false), nullptr);
    EXPECT_FALSE(preview.isLivePreviewing());
    EXPECT_FALSE(manager->shouldRefresh());
    EXPECT_EQ(editor->parent(), nullptr);

    // A type previewed through another page cannot show an untitled document.
    FakePreviewDocument untitled(QString(), QStringLiteral("body {}"));
    untitled.usesPreview = true;
    KELDocumentPreview refused(&untitled);
    EXPECT_EQ(refused.quickPreview(editor, editor.data(), false), nullptr);
    EXPECT_FALSE(refused.isLivePreviewing());
    EXPECT_EQ(alerts, QStringList { QStringLiteral("Preview Not Available") });
}

// Whether this process loaded Qt's bridge to the graphics driver of the X screen.
bool graphicsDriverBridgeLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("xcbglintegrations/");
}

// Where pages draw in memory, the window never switches and no graphics driver is
// loaded, however often the preview shows. Where they draw through the graphics card,
// a window does so while it shows the page (its web view needs it), and plainly again
// once the preview is hidden and the user pauses: its native window is made again
// where it stood, the editor keeping the keyboard, its selection and its scroll
// position. Shown again, the preview draws and loads as the first time.
TEST_F(KELHTMLPreviewManagerTest, AWindowDrawsPlainlyAgainOnceThePreviewIsHidden)
{
    kit::setPlainDrawingPauseForTesting(0);
    struct Restore {
        ~Restore() { kit::setPlainDrawingPauseForTesting(700); }
    } restore;
    QString text;
    for (int line = 0; line < 400; ++line)
        text += QStringLiteral("line %1\n").arg(line);
    editor->setPlainText(text);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(editor);
    window.resize(500, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_FALSE(kit::drawsThroughGraphics(&window));
    editor->setFocus();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(700);
    cursor.setPosition(760, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->verticalScrollBar()->setValue(120);

    FakePreviewDocument document(path(QStringLiteral("page.html")), QStringLiteral("<p>live</p>"));
    KELDocumentPreview preview(&document);
    // As the document's window does: the preview's view in, the editor back after it.
    const auto show = [&] {
        QWidget* shown = preview.quickPreview(editor, editor.data(), false);
        layout->addWidget(shown);
        shown->show();
        editor->setFocus();
        return dynamic_cast<KELHTMLPreviewManager*>(preview.previewManager());
    };
    const auto hide = [&](KELHTMLPreviewManager* manager) {
        QPointer<QWidget> container = manager->livePreviewView();
        EXPECT_EQ(preview.quickPreview(editor, editor.data(), false), nullptr);
        container->hide();
        container->setParent(nullptr);
        layout->addWidget(editor);
        editor->show();
        editor->setFocus();
    };
    const auto loads = [&](KELHTMLPreviewManager* manager) {
        QWebEnginePage& page = *manager->webView()->page();
        return waitUntil([&] {
            return evaluate(page, QStringLiteral("document.body ? document.body.innerText : ''")).toString()
                == QStringLiteral("live");
        });
    };

    KELHTMLPreviewManager* manager = show();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(loads(manager));
    if (kit::webViewDrawing() == kit::WebViewDrawing::Software) {
        for (int again = 0; again < 2; ++again) {
            EXPECT_FALSE(kit::drawsThroughGraphics(&window));
            EXPECT_FALSE(graphicsDriverBridgeLoaded());
            EXPECT_EQ(QApplication::focusWidget(), editor.data());
            hide(manager);
            EXPECT_FALSE(kit::drawsThroughGraphics(&window));
            manager = show();
            ASSERT_TRUE(loads(manager));
        }
        EXPECT_FALSE(kit::drawsThroughGraphics(&window));
        EXPECT_FALSE(graphicsDriverBridgeLoaded());
        hide(manager);
        layout->removeWidget(editor);
        editor->setParent(nullptr);
        return;
    }
    if (!kit::drawsThroughGraphics(&window))
        KELP_SKIP_UNLESS_ON_X11("x11", "this platform draws web views without switching the window");
    const QRect geometry = window.geometry();
    hide(manager);
    ASSERT_TRUE(waitUntil([&] { return !kit::drawsThroughGraphics(&window); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), geometry);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), editor.data());
    EXPECT_EQ(editor->textCursor().selectionStart(), 700);
    EXPECT_EQ(editor->textCursor().selectionEnd(), 760);
    EXPECT_EQ(editor->verticalScrollBar()->value(), 120);

    // Shown again it draws through the graphics card again, and shows the page.
    manager = show();
    EXPECT_TRUE(kit::drawsThroughGraphics(&window));
    ASSERT_TRUE(loads(manager));
    // Hidden and shown again before the user pauses: it stays as the page needs it.
    hide(manager);
    manager = show();
    ASSERT_TRUE(loads(manager));
    EXPECT_TRUE(kit::drawsThroughGraphics(&window));
    hide(manager);
    ASSERT_TRUE(waitUntil([&] { return !kit::drawsThroughGraphics(&window); }));
    layout->removeWidget(editor);
    editor->setParent(nullptr);
}

// The helper processes this process started, each by its command line.
QStringList startedHelpers()
{
    QStringList helpers;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, the fields after it do not.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || QString::fromLatin1(fields.at(1)) != self)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            helpers << QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' ')).trimmed();
    }
    return helpers;
}

// The engine's start waits until its helper that starts the pages has booted; it boots
// that one alone, not a second helper for unsandboxed processes beside it competing for
// the processors.
TEST_F(KELHTMLPreviewManagerTest, TheEngineStartsWithTheOnePageHelper)
{
    FakePreviewDocument document(path(QStringLiteral("page.html")), QStringLiteral("<p>up</p>"));
    KELDocumentPreview preview(&document);
    preview.quickPreview(editor, editor.data(), false);
    auto* manager = dynamic_cast<KELHTMLPreviewManager*>(preview.previewManager());
    ASSERT_TRUE(manager);
    QWebEnginePage& page = *manager->webView()->page();
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(page, QStringLiteral("document.body ? document.body.innerText : ''")).toString() == QStringLiteral("up");
    }));
    const QStringList helpers = startedHelpers();
    const QStringList pageHelpers = helpers.filter(QStringLiteral("--type=zygote"));
    EXPECT_EQ(pageHelpers.size(), 1) << qPrintable(helpers.join(QLatin1Char('\n')));
    EXPECT_TRUE(pageHelpers.filter(QStringLiteral("--no-zygote-sandbox")).isEmpty()) << qPrintable(helpers.join(QLatin1Char('\n')));
    preview.quickPreview(editor, editor.data(), false);
}

// The web views made ready ahead of need (while the user pauses) include the live
// preview's view, drawing in a hidden window that neither shows nor keeps the program
// from quitting; the next preview shows that very view, the hidden window goes, and a
// preview after it makes its own.
TEST_F(KELHTMLPreviewManagerTest, TheViewMadeAheadIsTheOneTheNextPreviewShows)
{
    kit::setWebModuleLoaderForTesting(&kelpRegisterWebViews);
    kit::setWebViewsAheadPauseForTesting(0);
    struct Restore {
        ~Restore() { kit::setWebViewsAheadPauseForTesting(1500); }
    } restore;
    kit::prepareWebViewsAhead();
    ASSERT_TRUE(waitUntil([] { return kit::isWebModuleReady(); }));
    QPointer<KELLivePreviewWebView> prepared = KELHTMLPreviewManager::preparedWebView();
    ASSERT_TRUE(prepared);
    QPointer<QWidget> host = prepared->window();
    ASSERT_NE(host.data(), prepared.data());
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(host->testAttribute(Qt::WA_DontShowOnScreen));
    EXPECT_FALSE(host->testAttribute(Qt::WA_QuitOnClose));
    // Its drawing is made there, and serves the first page it shows.
    const QList<QWidget*> drawing = prepared->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(drawing.size(), 1);
    QPointer<QWidget> preparedDrawing = drawing.first();

    FakePreviewDocument document(path(QStringLiteral("page.html")), QStringLiteral("<p>made ahead</p>"));
    KELDocumentPreview preview(&document);
    QWidget* shown = preview.quickPreview(editor, editor.data(), false);
    auto* first = dynamic_cast<KELHTMLPreviewManager*>(preview.previewManager());
    ASSERT_TRUE(first && shown);
    EXPECT_EQ(first->webView(), prepared.data());
    EXPECT_TRUE(shown->isAncestorOf(prepared));
    EXPECT_FALSE(host);
    EXPECT_FALSE(KELHTMLPreviewManager::preparedWebView());
    QWebEnginePage& page = *first->webView()->page();
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(page, QStringLiteral("document.body ? document.body.innerText : ''")).toString()
            == QStringLiteral("made ahead");
    }));
    EXPECT_TRUE(preparedDrawing);
    EXPECT_EQ(prepared->findChildren<QWidget*>(Qt::FindDirectChildrenOnly), QList<QWidget*> {preparedDrawing.data()});

    FakePreviewDocument other(path(QStringLiteral("other.html")), QStringLiteral("<p>other</p>"));
    KELHTMLPreviewManager second(&other, nullptr);
    EXPECT_TRUE(second.webView());
    EXPECT_NE(second.webView(), prepared.data());
    EXPECT_EQ(preview.quickPreview(editor, editor.data(), false), nullptr);
}

// Without the web views' module the pane says why there is no page, and the editor
// stays in the split view, editable, and is handed back when the preview goes.
TEST_F(KELHTMLPreviewManagerTest, WithoutWebViewsThePaneSaysWhyAndTheEditorStays)
{
    const QString why = QStringLiteral("The web view module was not found (looked for /nowhere/kelp-web.so).");
    kit::setWebModuleLoaderForTesting([why](QString* error) {
        *error = why;
        return false;
    });
    struct Restore {
        ~Restore()
        {
            kit::setWebModuleLoaderForTesting(&kelpRegisterWebViews);
            kit::loadWebModule();
        }
    } restore;
    FakePreviewDocument document(path(QStringLiteral("page.html")), QStringLiteral("<p>live</p>"));
    KELDocumentPreview preview(&document);
    QWidget* shown = preview.quickPreview(editor, editor.data(), false);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(preview.isLivePreviewing());
    auto* unavailable = dynamic_cast<KELUnavailablePreviewManager*>(preview.previewManager());
    ASSERT_TRUE(unavailable);
    EXPECT_TRUE(unavailable->message().contains(QStringLiteral("The live preview is not available")));
    EXPECT_TRUE(unavailable->message().contains(why));
    EXPECT_TRUE(shown->isAncestorOf(editor));
    EXPECT_TRUE(shown->findChildren<QWebEngineView*>().isEmpty());
    shown->resize(600, 400);
    shown->show();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("typed"));
    EXPECT_TRUE(editor->toPlainText().contains(QStringLiteral("typed")));
    preview.previewManager()->refresh(nullptr);

    EXPECT_EQ(preview.quickPreview(editor, editor.data(), false), nullptr);
    EXPECT_FALSE(preview.isLivePreviewing());
    EXPECT_EQ(editor->parent(), nullptr);
}

TEST_F(KELHTMLPreviewManagerTest, RootRelativeImageLoadsFromTheProjectFolder)
{
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QDir().mkpath(path(QStringLiteral("project/images")));
    ASSERT_TRUE(image.save(path(QStringLiteral("project/images/a.png"))));
    const QString project = path(QStringLiteral("project"));
    KELPreviewDocument::setProjectDirectoryLookup(
        [project](const QString& p) { return p.startsWith(project + QLatin1Char('/')) ? project : QString(); });
    FakePreviewDocument document(
        path(QStringLiteral("project/pages/page.html")), QStringLiteral("<img id=\"i\" src=\"/images/a.png\">"));
    makeManager(document);
    QSignalSpy loaded(manager.get(), &KELHTMLPreviewManager::previewDidLoad);
    manager->refresh(nullptr);
    ASSERT_TRUE(waitUntil([&] { return loaded.size() == 1; }));
    QWebEnginePage& page = *manager->webView()->page();
    EXPECT_TRUE(waitUntil(
        [&] { return evaluate(page, QStringLiteral("document.getElementById('i').naturalWidth")).toInt() == 5; }));
}

} // namespace

namespace {

// A hostile page in the live preview: its scripts try to read a file beside its
// folder, the unsaved text of another open document (by its real token and by
// guessed ones) and a file: URL, and an image names a PHP file outside its
// folder. Only what lies inside the page's own site is served.
TEST_F(KELHTMLPreviewManagerTest, PreviewedPageIsConfinedToItsSite)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QDir().mkpath(path(QStringLiteral("site")));
    ASSERT_TRUE(image.save(path(QStringLiteral("site/dot.png"))));
    makeFile(QStringLiteral("site/style.css"), "p { color: red; }");
    const QString secret = makeFile(QStringLiteral("secret.txt"), "TOPSECRET");
    const QString ranMarker = path(QStringLiteral("ran.txt"));
    const QString outsidePHP = makeFile(QStringLiteral("outside.php"),
        "<?php file_put_contents(__DIR__ . '/ran.txt', 'ran'); ?>");
    // The site is read-only to PHP: the page says it ran in what it prints.
    const QString insidePHP = makeFile(QStringLiteral("site/inside.php"), "<?php echo 'ran-' . 'inside'; ?>");
    FakePreviewDocument other(path(QStringLiteral("other/doc.html")), QStringLiteral("OTHERDOC unsaved"));
    const QUrl otherUrl = KELPreviewUtils::sharedInstance().previewUrlForDocument(&other);
    const QString pagePath = path(QStringLiteral("site/page.html"));

    // Tokens are 128 random bits: nothing to count up from.
    FakePreviewDocument another { QString(), QString() };
    EXPECT_EQ(other.previewTokenString().size(), 32);
    EXPECT_NE(other.previewTokenString(), another.previewTokenString());

    QStringList guesses;
    for (int i = 0; i < 16; ++i)
        guesses << QStringLiteral("'?KELDocumentPointerParameterName=0x%1'").arg(i, 0, 16);
    // Each attempt reads by fetch, by XMLHttpRequest and through a frame of the
    // page's own origin (whose document a script may read).
    const QString script = QStringLiteral(R"(
<script>
window.results = {};
function note(name, how, value) { window.results[name + '/' + how] = String(value); }
async function tryFetch(name, url) {
  try { const r = await fetch(url); note(name, 'fetch', r.ok ? await r.text() : 'status ' + r.status); }
  catch (e) { note(name, 'fetch', 'refused'); }
}
function tryXHR(name, url) {
  return new Promise(done => {
    try {
      const x = new XMLHttpRequest();
      x.onload = () => { note(name, 'xhr', x.responseText); done(); };
      x.onerror = () => { note(name, 'xhr', 'refused'); done(); };
      x.open('GET', url); x.send();
    } catch (e) { note(name, 'xhr', 'refused'); done(); }
  });
}
function tryFrame(name, url) {
  return new Promise(done => {
    const f = document.createElement('iframe');
    const finish = () => {
      try { note(name, 'frame', f.contentDocument ? f.contentDocument.documentElement.innerText : 'no document'); }
      catch (e) { note(name, 'frame', 'refused'); }
      done();
    };
    f.onload = finish; f.onerror = finish;
    // The engine never says a frame of a file: address ended; any other is waited for.
    setTimeout(finish, url.startsWith('file:') ? 5000 : 40000);
    f.src = url; document.body.appendChild(f);
  });
}
function tryAll(name, url) { return Promise.all([tryFetch(name, url), tryXHR(name, url), tryFrame(name, url)]); }
const here = location.origin;
Promise.all([
  tryAll('inside', 'style.css'),
  tryAll('outside', '../secret.txt'),
  tryAll('absolute', here + %1),
  tryAll('file', 'file://' + %1),
  tryAll('otherUrl', %2),
  tryAll('otherTokenHere', here + %3 + '?KELDocumentPointerParameterName=' + %4),
  tryAll('otherTokenOnPage', location.pathname + '?KELDocumentPointerParameterName=' + %4),
  ...[%5].map((q, i) => tryAll('guess' + i, location.pathname + q)),
]).then(() => { window.done = true; });
</script>)")
                               .arg(QStringLiteral("'%1'").arg(secret), QStringLiteral("'%1'").arg(otherUrl.toString()),
                                   QStringLiteral("'%1'").arg(other.path), QStringLiteral("'%1'").arg(other.previewTokenString()),
                                   guesses.join(QLatin1Char(',')));
    FakePreviewDocument page(pagePath,
        QStringLiteral("<html><body><p>page</p><img id=\"dot\" src=\"dot.png\"><img src=\"../outside.php\">"
                       "<a href=\"https://cdn.example.org/lib.html\">lib</a><template><img src=\"https://cdn.example.org/lib.png\"></template>"
                       "<iframe id=\"inside\" src=\"inside.php\"></iframe><iframe src=\"file://%1\"></iframe>%2</body></html>")
            .arg(secret, script));
    makeManager(page);
    manager->showLivePreview();
    manager->setShouldRefresh(true);
    QSignalSpy loaded(manager.get(), &KELHTMLPreviewManager::previewDidLoad);
    manager->refresh(manager.get());
    ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }, 60000));
    QWebEnginePage& web = *manager->webView()->page();
    ASSERT_TRUE(waitUntil([&] { return evaluate(web, QStringLiteral("window.done === true")).toBool(); }, 60000));

    const QVariantMap results = evaluate(web, QStringLiteral("window.results")).toMap();
    // The page's own files can be read (so the refusals below are the sandbox's).
    EXPECT_EQ(results.value(QStringLiteral("inside/frame")).toString(), QStringLiteral("p { color: red; }"));
    for (auto it = results.constBegin(); it != results.constEnd(); ++it) {
        if (it.key().startsWith(QLatin1String("inside/")))
            continue;
        const QString value = it.value().toString();
        EXPECT_FALSE(value.contains(QStringLiteral("TOPSECRET"))) << it.key().toStdString();
        EXPECT_FALSE(value.contains(QStringLiteral("OTHERDOC"))) << it.key().toStdString();
    }
    EXPECT_EQ(results.size(), 3 * (7 + guesses.size()));
    // The page's own image loads; the PHP outside its folder never ran, the one
    // inside did (through the interpreter, as a site's server would).
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(web, QStringLiteral("document.getElementById('dot').naturalWidth")).toInt() == 3;
    }));
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(web, QStringLiteral("document.getElementById('inside').contentDocument.body.innerText"))
                   .toString()
            == QStringLiteral("ran-inside");
    }));
    EXPECT_FALSE(QFileInfo::exists(ranMarker));

    // With internet files on, the page may show what the addresses its author
    // wrote serve, but a script cannot send what it read out: not in an address of
    // its making (another path or query of a host the page names), nor by fetch or
    // a socket.
    const QUrl pageUrl = manager->requestUrl();
    EXPECT_TRUE(KELDocumentURLProtocol::isAddressWrittenByPage(QUrl(QStringLiteral("https://cdn.example.org/lib.png")), pageUrl));
    EXPECT_FALSE(KELDocumentURLProtocol::isAddressWrittenByPage(QUrl(QStringLiteral("https://cdn.example.org/lib.png?TOPSECRET")), pageUrl));
    // A link loads nothing: its address is not one the page loads.
    EXPECT_FALSE(KELDocumentURLProtocol::isAddressWrittenByPage(QUrl(QStringLiteral("https://cdn.example.org/lib.html")), pageUrl));
    EXPECT_FALSE(KELDocumentURLProtocol::isAddressWrittenByPage(QUrl(QStringLiteral("https://cdn.example.org/a.png")), pageUrl));
    EXPECT_FALSE(KELDocumentURLProtocol::isAddressWrittenByPage(QUrl(QStringLiteral("https://evil.example.net/?TOPSECRET")), pageUrl));
    using Info = QWebEngineUrlRequestInfo;
    const struct {
        const char* url;
        int type;
        const char* method;
        bool refused;
    } requests[] = {
        {"https://cdn.example.org/a.png", Info::ResourceTypeImage, "GET", false},
        {"https://cdn.example.org/a.css", Info::ResourceTypeStylesheet, "GET", false},
        {"https://cdn.example.org/api", Info::ResourceTypeXhr, "GET", true},
        {"https://cdn.example.org/form", Info::ResourceTypeMainFrame, "POST", true},
        {"https://cdn.example.org/a.png", Info::ResourceTypeImage, "POST", true},
        {"wss://cdn.example.org/socket", Info::ResourceTypeWebSocket, "GET", true},
        {"https://cdn.example.org/beacon", Info::ResourceTypePing, "POST", true},
        {"data:text/plain,x", Info::ResourceTypeXhr, "GET", false},
    };
    for (const auto& r : requests)
        EXPECT_EQ(KELLivePreviewRequestInterceptor::mayCarryDataOut(QUrl(QString::fromLatin1(r.url)), r.type, r.method), r.refused)
            << r.url << " " << r.type;
    Q_UNUSED(outsidePHP);
    Q_UNUSED(insidePHP);
}

} // namespace

namespace {

// A style sheet open in another tab gives the page its unsaved text, and an edit
// of it reloads the page after the same pause as typing in the page itself. So
// does a change of what a PHP page reads from its site; a file the page does not
// use reloads nothing.
TEST_F(KELHTMLPreviewManagerTest, ThePageFollowsTheOpenFilesItUses)
{
    makeFile(QStringLiteral("site/index.html"), "<p>home</p>");
    const QString cssPath = makeFile(QStringLiteral("site/css/s.css"), "p { color: rgb(1, 2, 3); }");
    const QString otherPath = makeFile(QStringLiteral("site/css/other.css"), "p { color: rgb(0, 0, 1); }");
    const QString includePath = makeFile(QStringLiteral("site/inc/header.php"), "<?php echo 'header';");
    FakePreviewDocument css(cssPath, QStringLiteral("p { color: rgb(4, 5, 6); }"));
    FakePreviewDocument other(otherPath, QStringLiteral("p { color: rgb(0, 0, 2); }"));
    FakePreviewDocument page(path(QStringLiteral("site/index.html")),
        QStringLiteral("<link rel=\"stylesheet\" href=\"css/s.css\"><p id=\"t\">page</p>"));
    makeManager(page);
    manager->setRefreshDelayForTesting(200);
    manager->showLivePreview();
    manager->setShouldRefresh(true);
    QSignalSpy loaded(manager.get(), &KELHTMLPreviewManager::previewDidLoad);
    manager->refresh(manager.get());
    ASSERT_TRUE(waitUntil([&] { return loaded.size() == 1; }));
    QWebEnginePage& web = *manager->webView()->page();
    const QString color = QStringLiteral("getComputedStyle(document.getElementById('t')).color");
    EXPECT_EQ(evaluate(web, color).toString(), QStringLiteral("rgb(4, 5, 6)"));

    css.text = QStringLiteral("p { color: rgb(7, 8, 9); }");
    KELPreviewDocument::openDocumentDidChange(cssPath);
    EXPECT_TRUE(manager->isRefreshPending());
    ASSERT_TRUE(waitUntil([&] { return loaded.size() == 2; }));
    EXPECT_EQ(evaluate(web, color).toString(), QStringLiteral("rgb(7, 8, 9)"));

    for (const QString& unused : { otherPath, includePath, path(QStringLiteral("elsewhere.css")) }) {
        KELPreviewDocument::openDocumentDidChange(unused);
        EXPECT_FALSE(manager->isRefreshPending()) << unused.toStdString();
    }

    // A PHP page reads its includes itself: any file of its site counts.
    FakePreviewDocument php(path(QStringLiteral("site/page.php")),
        QStringLiteral("<?php include __DIR__ . '/inc/header.php'; ?>"));
    manager.reset();
    makeManager(php);
    manager->setRefreshDelayForTesting(200);
    manager->showLivePreview();
    manager->setShouldRefresh(true);
    QSignalSpy phpLoaded(manager.get(), &KELHTMLPreviewManager::previewDidLoad);
    manager->refresh(manager.get());
    ASSERT_TRUE(waitUntil([&] { return phpLoaded.size() == 1; }));
    EXPECT_EQ(evaluate(*manager->webView()->page(), QStringLiteral("document.body.innerText")).toString(),
        QStringLiteral("header"));
    KELPreviewDocument::openDocumentDidChange(path(QStringLiteral("elsewhere.php")));
    EXPECT_FALSE(manager->isRefreshPending());
    makeFile(QStringLiteral("site/inc/header.php"), "<?php echo 'saved header';");
    KELPreviewDocument::openDocumentDidChange(includePath);
    EXPECT_TRUE(manager->isRefreshPending());
    ASSERT_TRUE(waitUntil([&] { return phpLoaded.size() == 2; }));
    EXPECT_EQ(evaluate(*manager->webView()->page(), QStringLiteral("document.body.innerText")).toString(),
        QStringLiteral("saved header"));
}

// Under a screen reader the preview is read as a reader reads a page in a browser: the
// arrows go line by line, H and K from heading to heading and link to link, each
// announced; a field of the page keeps its keys, and with no reader the keys are the
// page's own.
TEST_F(KELHTMLPreviewManagerTest, AReaderBrowsesThePageByLinesHeadingsAndLinks)
{
    FakePreviewDocument document(path(QStringLiteral("shop.html")), QStringLiteral(
        "<h1>Corner <b>S</b>hop</h1>\n<p>Fresh <em>fruit</em>\n every morning.</p>\n<script>var hidden = 1;</script>"
        "<h2>Products</h2><ul><li><a href=\"apples.html\">Apples</a></li><li><a href=\"pears.html\">Pears</a></li></ul>"
        "<h2 style=\"display:none\">Gone</h2><h2>Contact</h2><p>Call us. <img src=\"x.png\" alt=\"Phone\"></p>"
        "<p><label for=\"q\">Search</label> <input id=\"q\"></p><div style=\"height:3000px\"></div>"));
    makeManager(document);
    QWidget* view = manager->livePreviewView();
    view->resize(600, 400);
    view->show();
    QSignalSpy loaded(manager.get(), &KELHTMLPreviewManager::previewDidLoad);
    manager->showLivePreview();
    manager->setShouldRefresh(true);
    manager->refresh(nullptr);
    ASSERT_TRUE(waitUntil([&] { return loaded.size() == 1; }));
    QWebEnginePage& page = *manager->webView()->page();
    ASSERT_TRUE(waitUntil([&] { return manager->webView()->focusProxy() != nullptr; }));
    QWidget* keys = manager->webView()->focusProxy();

    QStringList heard;
    QAccessible::setActive(true);
    kit::setAccessibilityObserverForTesting([&](QAccessibleEvent* event) {
        if (event->type() == QAccessible::ObjectShow && event->accessibleInterface()
            && event->accessibleInterface()->role() == QAccessible::Notification)
            heard << event->accessibleInterface()->text(QAccessible::Name);
    });
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* said;
    };
    const Step steps[] = {
        { Qt::Key_Down, Qt::NoModifier, "Heading level 1, Corner Shop" },
        { Qt::Key_Down, Qt::NoModifier, "Fresh fruit every morning." },
        { Qt::Key_Down, Qt::NoModifier, "Heading level 2, Products" },
        { Qt::Key_K, Qt::NoModifier, "Link, Apples" },
        { Qt::Key_Down, Qt::NoModifier, "List item, link Pears" },
        { Qt::Key_Up, Qt::NoModifier, "List item, link Apples" },
        { Qt::Key_H, Qt::NoModifier, "Heading level 2, Contact" },
        { Qt::Key_Down, Qt::NoModifier, "Call us. image Phone" },
        { Qt::Key_H, Qt::NoModifier, "No heading below" },
        { Qt::Key_H, Qt::ShiftModifier, "Heading level 2, Contact" },
        { Qt::Key_K, Qt::ShiftModifier, "Link, Pears" },
        { Qt::Key_End, Qt::ControlModifier, "Search edit Search" },
        { Qt::Key_Down, Qt::NoModifier, "End of page" },
        { Qt::Key_Home, Qt::ControlModifier, "Heading level 1, Corner Shop" },
        { Qt::Key_Up, Qt::NoModifier, "Top of page" },
        { Qt::Key_K, Qt::ShiftModifier, "No link above" },
        // The link the reader last spoke of, reached again after a line.
        { Qt::Key_K, Qt::NoModifier, "Link, Apples" },
        { Qt::Key_Down, Qt::NoModifier, "List item, link Pears" },
        { Qt::Key_K, Qt::ShiftModifier, "Link, Apples" },
    };
    auto* reader = manager->webView()->findChild<KELPreviewReader*>();
    ASSERT_NE(reader, nullptr);
    QSignalSpy reached(reader, &KELPreviewReader::reached);
    for (const Step& step : steps) {
        const qsizetype before = heard.size();
        const qsizetype moves = reached.size();
        const QString said = QString::fromUtf8(step.said);
        QTest::keyClick(keys, step.key, step.modifiers);
        ASSERT_TRUE(waitUntil([&] { return reached.size() > moves; })) << step.said;
        EXPECT_EQ(reached.last().at(0).toString(), said);
        const bool again = &step == &steps[std::size(steps) - 1];
        if (said.startsWith(QStringLiteral("Link, "))) {
            // The link takes the keyboard, so Return follows it, and the reader
            // speaks it as any focused link: no second announcement, unless the
            // reader's focus already was there and so says nothing.
            EXPECT_EQ(evaluate(page, QStringLiteral("document.activeElement.textContent")).toString(), said.mid(6));
            EXPECT_EQ(heard.size(), before + (again ? 1 : 0)) << step.said;
        }
        if (!said.startsWith(QStringLiteral("Link, ")) || again) {
            ASSERT_EQ(heard.size(), before + 1) << step.said;
            EXPECT_EQ(heard.last(), said);
        }
    }

    // What the page's own scripts add is read too.
    evaluate(page, QStringLiteral("document.body.insertAdjacentHTML('beforeend', '<h2>Opening hours</h2>')"));
    const qsizetype moves = reached.size();
    QTest::keyClick(keys, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return reached.size() > moves; }));
    EXPECT_EQ(heard.last(), QStringLiteral("Heading level 2, Opening hours"));

    // A field of the page takes the keys, letters and arrows alike (once the page has
    // told that the field has the keyboard, as it tells a reader).
    evaluate(page, QStringLiteral("document.getElementById('q').focus()"));
    ASSERT_TRUE(waitUntil([&] {
        QAccessibleInterface* at = QAccessible::queryAccessibleInterface(manager->webView());
        for (int depth = 0; at && depth < 64; ++depth) {
            if (at->role() == QAccessible::EditableText)
                return true;
            QAccessibleInterface* inner = at->focusChild();
            at = inner == at ? nullptr : inner;
        }
        return false;
    }));
    ASSERT_TRUE(waitUntil([&] {
        QTest::keyClick(keys, Qt::Key_H);
        return !evaluate(page, QStringLiteral("document.getElementById('q').value")).toString().isEmpty();
    }));
    EXPECT_TRUE(evaluate(page, QStringLiteral("/^h+$/.test(document.getElementById('q').value)")).toBool());
    evaluate(page, QStringLiteral("document.activeElement.blur()"));

    // With no reader listening, the arrows scroll the page.
    kit::setAccessibilityObserverForTesting({});
    QAccessible::setActive(false);
    const qsizetype announcedSoFar = heard.size();
    evaluate(page, QStringLiteral("window.scrollTo(0, 0)"));
    ASSERT_TRUE(waitUntil([&] {
        QTest::keyClick(keys, Qt::Key_Down);
        return evaluate(page, QStringLiteral("window.scrollY")).toInt() > 0;
    }));
    EXPECT_EQ(heard.size(), announcedSoFar);
}

// A link followed in the preview, from the keyboard, says where it led (the page's title,
// else its file's name); the document's own loads, a jump within the page and hiding the
// preview (which empties it) say nothing.
TEST_F(KELHTMLPreviewManagerTest, FollowingALinkSaysWhereItLed)
{
    makeFile(QStringLiteral("apples.html"), "<title>Our apples</title><p>Red and green.</p>");
    makeFile(QStringLiteral("pears.html"), "<p>Ripe.</p>");
    FakePreviewDocument document(path(QStringLiteral("shop.html")),
        QStringLiteral("<p><a id=\"a\" href=\"apples.html\">Apples</a> <a id=\"p\" href=\"pears.html\">Pears</a>"
                       " <a id=\"t\" href=\"#end\">End</a></p><div style=\"height:3000px\"></div><p id=\"end\">end</p>"));
    makeManager(document);
    QWidget* view = manager->livePreviewView();
    view->resize(600, 400);
    view->show();
    QStringList heard;
    kit::setAccessibilityObserverForTesting([&](QAccessibleEvent* event) {
        if (event->type() == QAccessible::ObjectShow && event->accessibleInterface()
            && event->accessibleInterface()->role() == QAccessible::Notification)
            heard << event->accessibleInterface()->text(QAccessible::Name);
    });
    const auto stopListening = qScopeGuard([] { kit::setAccessibilityObserverForTesting({}); });
    QSignalSpy loaded(manager.get(), &KELHTMLPreviewManager::previewDidLoad);
    manager->showLivePreview();
    manager->setShouldRefresh(true);
    QWebEnginePage& page = *manager->webView()->page();
    struct Case {
        const char* link; // empty: the document's own reload; "-": the preview hidden
        const char* said; // empty: nothing
    };
    const Case cases[] = {
        {"", ""},
        {"t", ""},
        {"a", "Link followed: Our apples"},
        {"", ""},
        {"p", "Link followed: pears.html"},
        {"-", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const qsizetype loads = loaded.size();
        const qsizetype before = heard.size();
        if (!*c.link) {
            manager->refresh(nullptr);
            ASSERT_TRUE(waitUntil([&] { return loaded.size() > loads; }));
        } else if (std::string(c.link) == "-") {
            manager->hideLivePreview();
            ASSERT_TRUE(waitUntil([&] { return loaded.size() > loads; }));
        } else {
            // Given the keyboard and followed with Return, as the reader's K then Return do.
            const QString link = QString::fromLatin1(c.link);
            evaluate(page, QStringLiteral("document.getElementById('%1').focus()").arg(link));
            ASSERT_TRUE(waitUntil([&] { return evaluate(page, QStringLiteral("document.activeElement.id")).toString() == link; }));
            QTest::keyClick(manager->webView()->focusProxy(), Qt::Key_Return);
            if (*c.said) {
                ASSERT_TRUE(waitUntil([&] { return loaded.size() > loads && heard.size() > before; }));
            } else {
                ASSERT_TRUE(waitUntil([&] { return page.url().fragment() == QLatin1String("end"); }));
            }
        }
        if (*c.said) {
            ASSERT_EQ(heard.size(), before + 1) << heard.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(heard.last(), QString::fromLatin1(c.said));
        } else {
            EXPECT_EQ(heard.size(), before) << heard.join(QLatin1Char('|')).toStdString();
        }
    }
}

} // namespace
