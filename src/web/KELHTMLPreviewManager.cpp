#include "web/KELHTMLPreviewManager.h"
#include "web/KELPreviewReader.h"

#include "support/DefaultsKeys.h"
#include "kit/Accessibility.h"
#include "kit/Alert.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "kit/WebViewGraphics.h"
#include "preview/KELDocumentURLProtocol.h"
#include "web/KELDocumentURLSchemeHandler.h"
#include "preview/KELLivePreviewSplitView.h"
#include "preview/KELPreviewDocument.h"
#include "preview/KELPreviewGenerator.h"
#include "preview/KELPreviewSite.h"
#include "preview/KELPreviewUtils.h"
#include "support/KELRemoteFilesSites.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {
const QString kTextDidChange = QStringLiteral("KELTextDidChangeNotification");
const QString kDividerChanged = QStringLiteral("KELLivePreviewDividerChanged");
const QString kShowImagesChanged = QStringLiteral("KELLivePreviewShowImagesChanged");
const QString kAnimateImagesChanged = QStringLiteral("KELLivePreviewAnimateImagesChanged");
const QString kDownloadFilesChanged = QStringLiteral("KELLivePreviewDownloadFilesChanged");
// Longer than a PHP page may run (it is stopped and says so first), with room
// for the pages that wait for their turn; counted from the load's last progress.
constexpr int kLoadTimeoutMilliseconds = 2 * KELPreviewGenerator::DefaultPHPTimeoutMilliseconds + 10000;

// The view made ahead of need (KELHTMLPreviewManager::prepareWebViewAhead) and the
// hidden window it waits in.
QPointer<QWidget>& preparedHost()
{
    static QPointer<QWidget> host;
    return host;
}
QPointer<KELLivePreviewWebView>& prepared()
{
    static QPointer<KELLivePreviewWebView> view;
    return view;
}

// The prepared view, out of its window (which goes), or null.
KELLivePreviewWebView* takePrepared()
{
    KELLivePreviewWebView* view = prepared().data();
    prepared().clear();
    if (view)
        view->setParent(nullptr);
    delete preparedHost().data();
    return view;
}

// The sites whose answer for this run of the program is "Not Now" (the bar no
// longer asks), and whether untitled pages may load from the web (they have no
// site to keep the answer for).
QSet<QString>& sitesAnsweredNotNow()
{
    static QSet<QString> sites;
    return sites;
}
bool& untitledPagesLoadFromTheWeb()
{
    static bool allowed = false;
    return allowed;
}

bool isRemoteScheme(const QString& scheme)
{
    static const QStringList remote { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
        QStringLiteral("ws"), QStringLiteral("wss") };
    return remote.contains(scheme.toLower());
}
} // namespace

// -- Page

KELLivePreviewPage::KELLivePreviewPage(QObject* parent)
    : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent)
{
    KELDocumentURLSchemeHandler::installOnProfile(profile());
    // Previewed pages read no local files but through the document scheme.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // Pages that ask to close their window or rename it are ignored.
}

void KELLivePreviewPage::javaScriptAlert(const QUrl&, const QString& msg)
{
    if (!kit::UserDefaults::standard().boolValue(KELLivePreviewShowAlerts))
        return;
    kit::Alert alert;
    // Over the window of the page's document.
    alert.setWindow(QWebEngineView::forPage(this));
    alert.setMessageText(QStringLiteral("JavaScript Dialog"));
    alert.setInformativeText(msg);
    alert.addButton(QStringLiteral("OK"));
    alert.runModal();
}

bool KELLivePreviewPage::javaScriptConfirm(const QUrl&, const QString& msg)
{
    if (!kit::UserDefaults::standard().boolValue(KELLivePreviewShowAlerts))
        return true;
    kit::Alert alert;
    // Over the window of the page's document.
    alert.setWindow(QWebEngineView::forPage(this));
    alert.setMessageText(QStringLiteral("JavaScript Dialog"));
    alert.setInformativeText(msg);
    alert.addButton(QStringLiteral("OK"));
    alert.addButton(QStringLiteral("Cancel"));
    return alert.runModal() == kit::Alert::FirstButtonReturn;
}

void KELLivePreviewPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&)
{
    // The page's own console is not the user's concern here.
}

// -- Resource loads

KELLivePreviewRequestInterceptor::KELLivePreviewRequestInterceptor(QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

bool KELLivePreviewRequestInterceptor::isLocalAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return KELDocumentURLProtocol::canInitWithURL(url) || scheme == QLatin1String("data")
        || scheme == QLatin1String("blob") || scheme == QLatin1String("about");
}

bool KELLivePreviewRequestInterceptor::mayLoadFromTheWeb(const QUrl& pageUrl) const
{
    // A page no preview gave out (or one long forgotten) has no site to allow.
    if (!m_downloadFiles || !KELDocumentURLProtocol::isPreviewPage(pageUrl))
        return false;
    const QString site = KELDocumentURLProtocol::siteNameForPage(pageUrl);
    return site.isEmpty() ? untitledPagesLoadFromTheWeb() : KELRemoteFilesSites::isAllowed(site);
}

KELLivePreviewRequestInterceptor::Decision KELLivePreviewRequestInterceptor::decide(
    const QUrl& url, const QUrl& pageUrl, QUrl* redirect) const
{
    // Until the user allows its site, a page reaches nothing beyond this computer,
    // whatever asks (markup, a script, a style sheet, a frame).
    if (!isLocalAddress(url) && !mayLoadFromTheWeb(pageUrl))
        return Decision::Block;
    if (url == pageUrl)
        return Decision::Pass;
    if (KELDocumentURLProtocol::canInitWithURL(url)) {
        // "/images/a.png" in a page of a project names a file of the project's folder.
        const QString path = url.path(QUrl::FullyDecoded);
        if (QFileInfo::exists(path) || KELPreviewDocument::documentForPath(path))
            return Decision::Pass;
        const QString pagePath = pageUrl.path(QUrl::FullyDecoded);
        QString project = KELPreviewDocument::projectDirectoryContainingPath(pagePath);
        while (project.endsWith(QLatin1Char('/')))
            project.chop(1);
        if (project.isEmpty() || !QFileInfo::exists(project + path))
            return Decision::Pass;
        if (redirect) {
            QUrl target = url;
            target.setPath(project + path, QUrl::DecodedMode);
            *redirect = target;
        }
        return Decision::Redirect;
    }
    // A previewed page never reads local files except through the scheme above,
    // which serves only its own site.
    if (url.isLocalFile() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        return Decision::Block;
    if (isRemoteScheme(url.scheme()) && !m_downloadFiles)
        return Decision::Block;
    return Decision::Pass;
}

bool KELLivePreviewRequestInterceptor::mayCarryDataOut(const QUrl& url, int resourceType, const QByteArray& method)
{
    if (!isRemoteScheme(url.scheme()))
        return false;
    // What a page shows (images, style sheets, scripts, fonts, media, frames) may
    // come from the network; requests that scripts send (XMLHttpRequest, fetch,
    // WebSockets, beacons, pings, reports, form posts) and navigations of the
    // preview itself could carry what the page read out, and are refused.
    switch (resourceType) {
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
        return method.toUpper() != "GET";
    default:
        return true;
    }
}

void KELLivePreviewRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    const QUrl pageUrl = info.firstPartyUrl();
    if (!isLocalAddress(url) && !mayLoadFromTheWeb(pageUrl)) {
        info.block(true);
        // Counted for the question to the user: what the page would show, not a
        // page it would go to or a file of this computer.
        if (m_downloadFiles && info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame && !url.isLocalFile()
            && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
            Q_EMIT remoteFileHeld(url, pageUrl);
        Q_EMIT requestDecided(url, true);
        return;
    }
    // What the page shows from the web comes only from addresses its author wrote
    // as they stand: an address a script or PHP made could carry what it read.
    if (mayCarryDataOut(url, info.resourceType(), info.requestMethod())
        || (isRemoteScheme(url.scheme()) && !KELDocumentURLProtocol::isAddressWrittenByPage(url, info.firstPartyUrl()))) {
        info.block(true);
        Q_EMIT requestDecided(url, true);
        return;
    }
    QUrl target;
    const Decision decision = decide(info.requestUrl(), info.firstPartyUrl(), &target);
    switch (decision) {
    case Decision::Pass:
        break;
    case Decision::Block:
        info.block(true);
        break;
    case Decision::Redirect:
        info.redirect(target);
        break;
    }
    Q_EMIT requestDecided(url, decision == Decision::Block);
}

// -- Web view

KELLivePreviewWebView::KELLivePreviewWebView(QWidget* parent)
    : QWebEngineView(parent)
{
}

QMenu* KELLivePreviewWebView::contextMenuWithDefaultItems(const QList<QAction*>& defaultItems)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QList<QAction*> kept { pageAction(QWebEnginePage::CopyLinkToClipboard),
        pageAction(QWebEnginePage::CopyImageToClipboard), pageAction(QWebEnginePage::Copy) };
    bool any = false;
    for (QAction* action : defaultItems) {
        if (action && kept.contains(action)) {
            menu->addAction(action);
            any = true;
        }
    }
    if (any)
        menu->addSeparator();
    QAction* refresh = menu->addAction(QStringLiteral("Refresh"));
    connect(refresh, &QAction::triggered, this, &KELLivePreviewWebView::refreshRequested);
    return menu;
}

void KELLivePreviewWebView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* standard = createStandardContextMenu();
    QMenu* menu = contextMenuWithDefaultItems(standard ? standard->actions() : QList<QAction*>());
    if (standard)
        standard->deleteLater();
    menu->popup(event->globalPos());
}

// -- Manager

KELHTMLPreviewManager::KELHTMLPreviewManager(
    KELPreviewDocument* document, QWidget* editorView, const QObject* textView, bool inProjectWindow, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_editorView(editorView)
{
    m_timer.setCallback([this] { refresh(); });

    auto& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(
        kDividerChanged, nullptr, [this](const kit::Notification&) { updateDivider(); }, this);
    center.addObserver(
        kShowImagesChanged, nullptr, [this](const kit::Notification&) { applySettings(); }, this);
    center.addObserver(
        kAnimateImagesChanged, nullptr, [this](const kit::Notification&) { applySettings(); }, this);
    center.addObserver(
        kDownloadFilesChanged, nullptr, [this](const kit::Notification&) { applySettings(); }, this);
    if (textView)
        center.addObserver(
            kTextDidChange, textView, [this](const kit::Notification&) { textDidChange(); }, this);
    center.addObserver(
        KELPreviewDocumentDidChangeNotification, nullptr,
        [this](const kit::Notification& note) {
            openDocumentDidChange(note.userInfo.value(QStringLiteral("path")).toString());
        },
        this);
    if (m_document) {
        m_documentCloseObserver = m_document->addCloseObserver([this] {
            m_document = nullptr;
            m_documentCloseObserver = 0;
            m_shouldRefresh = false;
            m_timer.stop();
        });
    }

    const KELLivePreviewSplitView::InContainer split = KELLivePreviewSplitView::makeInContainer();
    m_livePreviewView = split.container;
    m_splitView = split.splitView;
    m_currentContentView = split.firstPane;
    // The page's pane: what was not loaded, and why, above the page.
    auto* pane = new QWidget();
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    m_noticeBar = new QFrame();
    static_cast<QFrame*>(m_noticeBar)->setFrameShape(QFrame::StyledPanel);
    m_noticeBar->setAccessibleName(QStringLiteral("Live Preview notices"));
    auto* noticeLayout = new QHBoxLayout(m_noticeBar);
    noticeLayout->setContentsMargins(6, 3, 3, 3);
    m_notice = new QLabel();
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noticeLayout->addWidget(m_notice, 1);
    auto* dismiss = new QToolButton();
    dismiss->setText(QStringLiteral("\u00d7"));
    dismiss->setAutoRaise(true);
    dismiss->setAccessibleName(QStringLiteral("Hide notices"));
    noticeLayout->addWidget(dismiss, 0, Qt::AlignTop);
    connect(dismiss, &QToolButton::clicked, m_noticeBar, &QWidget::hide);
    m_noticeBar->hide();
    // The question whether the page's site may load files from the web.
    auto* remoteBar = new QFrame();
    remoteBar->setFrameShape(QFrame::StyledPanel);
    remoteBar->setAccessibleName(QStringLiteral("Remote files"));
    m_remoteBar = remoteBar;
    auto* remoteLayout = new QHBoxLayout(m_remoteBar);
    remoteLayout->setContentsMargins(6, 3, 3, 3);
    m_remoteLabel = new QLabel();
    m_remoteLabel->setWordWrap(true);
    m_remoteLabel->setTextFormat(Qt::PlainText);
    m_remoteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    remoteLayout->addWidget(m_remoteLabel, 1);
    m_loadRemote = new QPushButton(QStringLiteral("Load Remote Files for This Site"));
    m_notNow = new QPushButton(QStringLiteral("Not Now"));
    remoteLayout->addWidget(m_loadRemote, 0, Qt::AlignVCenter);
    remoteLayout->addWidget(m_notNow, 0, Qt::AlignVCenter);
    connect(m_loadRemote, &QAbstractButton::clicked, this, [this] { loadRemoteFilesForThisSite(); });
    connect(m_notNow, &QAbstractButton::clicked, this, [this] { notNow(); });
    m_remoteBar->hide();
    paneLayout->addWidget(m_remoteBar);
    paneLayout->addWidget(m_noticeBar);
    kit::prepareWebViewGraphics();
    // A view made ahead of need has its page, its renderer and its drawing ready.
    m_webView = takePrepared();
    m_page = m_webView ? qobject_cast<KELLivePreviewPage*>(m_webView->page()) : nullptr;
    if (!m_page) {
        delete m_webView;
        m_webView = new KELLivePreviewWebView();
        m_page = new KELLivePreviewPage(m_webView);
    }
    m_webView->setAccessibleName(QStringLiteral("Live Preview"));
    // A reader lands on the page itself when the keyboard goes into the preview (F6).
    kit::followFocusIntoContents(m_webView);
    // ... and reads it with a reader's browsing keys.
    new KELPreviewReader(m_webView);
    m_interceptor = new KELLivePreviewRequestInterceptor(m_page);
    m_page->setUrlRequestInterceptor(m_interceptor);
    m_webView->setPage(m_page);
    paneLayout->addWidget(m_webView, 1);
    m_splitView->addWidget(pane);
    connect(m_interceptor, &KELLivePreviewRequestInterceptor::remoteFileHeld, this,
        &KELHTMLPreviewManager::noteHeldRemoteFile);
    // The site allowed from another preview of it: a page that asked loads again.
    // One taken off the list in Preferences loads nothing more from the web.
    connect(&kit::UserDefaults::standard(), &kit::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key != KELSitesLoadingRemoteFilesInLivePreviewKey || !m_requestUrl.isValid())
            return;
        if (!m_heldFiles.isEmpty() && m_interceptor->mayLoadFromTheWeb(m_requestUrl)) {
            m_remoteBar->hide();
            reloadWithCachePolicy(1);
        }
    });
    connect(&KELDocumentURLProtocol::sharedInstance(), &KELDocumentURLProtocol::requestRefused, this,
        &KELHTMLPreviewManager::noteRefusal);
    connect(&KELDocumentURLProtocol::sharedInstance(), &KELDocumentURLProtocol::pageNoted, this,
        &KELHTMLPreviewManager::notePage);
    // The editor keeps the keyboard while the page reloads.
    m_page->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);

    connect(m_page, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF& position) {
        if (m_shouldUpdateRect)
            m_visibleOrigin = position;
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) { mainFrameDidFinishLoad(ok); });
    connect(m_webView, &KELLivePreviewWebView::refreshRequested, this, [this] { refresh(this); });

    m_loadTimeout = std::make_unique<QTimer>();
    m_loadTimeout->setSingleShot(true);
    connect(m_loadTimeout.get(), &QTimer::timeout, this, [this] { m_page->triggerAction(QWebEnginePage::Stop); });
    // A load is stopped when it stands still that long, not when it is slow: a page
    // of many parts on a busy machine keeps loading as long as its parts arrive.
    connect(m_page, &QWebEnginePage::loadProgress, this, [this](int) {
        if (m_loadTimeout->isActive())
            m_loadTimeout->start(kLoadTimeoutMilliseconds);
    });

    updateDivider();
    applySettings();
    m_splitView->setAutosaveName(inProjectWindow
            ? QStringLiteral("KELProjectDocumentLivePreviewSplitterAutosaveName")
            : QStringLiteral("KELStandaloneDocumentLivePreviewSplitterAutosaveName"));
}

KELHTMLPreviewManager::~KELHTMLPreviewManager()
{
    kit::NotificationCenter::defaultCenter().removeObservers(this);
    if (m_document && m_documentCloseObserver)
        m_document->removeCloseObserver(m_documentCloseObserver);
    m_timer.stop();
    if (m_loadTimeout)
        m_loadTimeout->stop();
    // The editor belongs to the document: hand it back before the views go.
    if (m_editorView && m_editorView == m_currentContentView)
        m_editorView->setParent(nullptr);
    delete m_livePreviewView.data();
}

void KELHTMLPreviewManager::prepareWebViewAhead(bool show)
{
    if (!preparedHost()) {
        kit::prepareWebViewGraphics();
        // Never on screen, and no window the user could count or quit by.
        auto* host = new QWidget(nullptr, Qt::Tool | Qt::WindowDoesNotAcceptFocus);
        host->setAttribute(Qt::WA_DontShowOnScreen);
        host->setAttribute(Qt::WA_QuitOnClose, false);
        host->setObjectName(QStringLiteral("KELPreparedLivePreviewHost"));
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new KELLivePreviewWebView();
        auto* page = new KELLivePreviewPage(view);
        page->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        view->setPage(page);
        layout->addWidget(view);
        host->resize(640, 480);
        // The page starts without a load: its view's drawing (made below) then serves
        // the first page it shows, where a load here would be replaced at the first
        // load of another site.
        page->runJavaScript(QString());
        preparedHost() = host;
        prepared() = view;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, host, [] { delete preparedHost().data(); });
    }
    // Shown (not on screen), the view makes its graphics context, surface and first
    // frame; only once the page has its drawing widget, whose arrival in a window
    // already made would make that window again, on screen.
    KELLivePreviewWebView* view = prepared().data();
    if (show && view && !preparedHost()->isVisible() && !view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty())
        preparedHost()->show();
}

KELLivePreviewWebView* KELHTMLPreviewManager::preparedWebView() { return prepared().data(); }

QWidget* KELHTMLPreviewManager::livePreviewView() { return m_livePreviewView; }

void KELHTMLPreviewManager::updateDivider()
{
    const bool vertical = kit::UserDefaults::standard().boolValue(KELUseVerticalDividerInLivePreviewKey);
    // A vertical divider puts editor and page side by side.
    m_splitView->setOrientation(vertical ? Qt::Horizontal : Qt::Vertical);
    m_splitView->adjustSubviews();
}

void KELHTMLPreviewManager::applySettings()
{
    auto& defaults = kit::UserDefaults::standard();
    m_page->settings()->setAttribute(
        QWebEngineSettings::AutoLoadImages, defaults.boolValue(KELDisplayImagesInLivePreviewKey));
    m_interceptor->setDownloadFiles(defaults.boolValue(KELDownloadInternetFilesInLivePreviewKey));
}

void KELHTMLPreviewManager::showLivePreview()
{
    if (!m_editorView || m_currentContentView == m_editorView)
        return;
    m_splitView->replacePane(m_currentContentView, m_editorView, m_editorView);
    m_editorView->show();
    m_currentContentView = m_editorView;
}

void KELHTMLPreviewManager::hideLivePreview()
{
    // The page's view leaves the window with the editor's return; the window then
    // draws plainly again, as fast as before the preview (once the user pauses).
    if (m_livePreviewView)
        kit::drawPlainlyOncePaused(m_livePreviewView->window());
    auto* empty = new QWidget();
    m_splitView->replacePane(m_currentContentView, empty, m_editorView);
    m_currentContentView = empty;
    clearPreview();
}

void KELHTMLPreviewManager::clearPreview()
{
    clearNotices();
    m_heldFiles.clear();
    m_heldHosts.clear();
    m_remoteBar->hide();
    // The page emptied is no page the user went to.
    m_requestUrl = QUrl();
    m_page->setHtml(QString(), QUrl::fromLocalFile(QStringLiteral("/")));
}

void KELHTMLPreviewManager::textDidChange() { m_timer.start(m_refreshDelay); }

void KELHTMLPreviewManager::openDocumentDidChange(const QString& path)
{
    if (!m_document || !m_requestUrl.isValid() || path.isEmpty())
        return;
    const QString real = KELPreviewSite::realPath(path);
    const QString own = m_document->previewFilePath();
    if (!own.isEmpty() && KELPreviewSite::realPath(own) == real)
        return; // its own typing restarts the timer already
    // The page a style sheet or script is previewed through, or a file the page uses.
    const bool isPage = real == KELPreviewSite::realPath(m_webViewDocumentPath);
    if (isPage || KELDocumentURLProtocol::doesPageUseFile(m_requestUrl, path))
        m_timer.start(m_refreshDelay);
}

void KELHTMLPreviewManager::noteRefusal(const QString& host, const QString& path, const QString& why)
{
    if (host.isEmpty() || host != m_requestUrl.host())
        return;
    const QString line = QStringLiteral("%1: %2").arg(path, why);
    if (m_notices.contains(line))
        return;
    m_notices << line;
    showNotices();
}

void KELHTMLPreviewManager::notePage(const QString& host, const QString& path, const QString& note)
{
    if (host.isEmpty() || host != m_requestUrl.host())
        return;
    const QString line = path == m_webViewDocumentPath ? note : QStringLiteral("%1: %2").arg(path, note);
    if (m_pageNotices.contains(line))
        return;
    m_pageNotices << line;
    showNotices();
}

void KELHTMLPreviewManager::noteHeldRemoteFile(const QUrl& url, const QUrl& pageUrl)
{
    if (!m_requestUrl.isValid() || pageUrl.host() != m_requestUrl.host())
        return;
    constexpr qsizetype MaximumHeldFiles = 10000;
    const QString address = url.toString(QUrl::RemoveUserInfo);
    if (m_heldFiles.contains(address) || m_heldFiles.size() >= MaximumHeldFiles)
        return;
    m_heldFiles << address;
    const QString host = url.host().isEmpty() ? url.scheme() : url.host();
    if (!m_heldHosts.contains(host))
        m_heldHosts << host;
    showRemoteFilesBar();
}

void KELHTMLPreviewManager::showRemoteFilesBar()
{
    const QString site = KELDocumentURLProtocol::siteNameForPage(m_requestUrl);
    if (m_heldFiles.isEmpty() || sitesAnsweredNotNow().contains(site))
        return;
    constexpr qsizetype MaximumHostsNamed = 3;
    QString hosts = m_heldHosts.mid(0, MaximumHostsNamed).join(QStringLiteral(", "));
    if (m_heldHosts.size() > MaximumHostsNamed)
        hosts += QStringLiteral(" and %1 more").arg(m_heldHosts.size() - MaximumHostsNamed);
    const QString files = m_heldFiles.size() == 1 ? QStringLiteral("1 file")
                                                  : QStringLiteral("%1 files").arg(m_heldFiles.size());
    m_remoteLabel->setText(QStringLiteral("This page asks for %1 from the web (%2). The preview of this site loads "
                                          "nothing from the web until you allow it.")
                               .arg(files, hosts));
    m_remoteBar->show();
}

void KELHTMLPreviewManager::loadRemoteFilesForThisSite()
{
    const QString site = KELDocumentURLProtocol::siteNameForPage(m_requestUrl);
    m_remoteBar->hide();
    sitesAnsweredNotNow().remove(site);
    if (site.isEmpty())
        untitledPagesLoadFromTheWeb() = true;
    else
        KELRemoteFilesSites::setAllowed(site, true);
    // Every preview of the site that asked loads again (the setting's change);
    // this one at least.
    if (!m_heldFiles.isEmpty() && m_interceptor->mayLoadFromTheWeb(m_requestUrl))
        reloadWithCachePolicy(1);
}

void KELHTMLPreviewManager::notNow()
{
    sitesAnsweredNotNow().insert(KELDocumentURLProtocol::siteNameForPage(m_requestUrl));
    m_remoteBar->hide();
}

void KELHTMLPreviewManager::showNotices()
{
    constexpr qsizetype MaximumNotices = 6;
    QStringList lines = m_pageNotices.mid(0, MaximumNotices);
    if (!m_notices.isEmpty()) {
        lines << QStringLiteral("The preview did not load:");
        lines << m_notices.mid(0, MaximumNotices);
        if (m_notices.size() > MaximumNotices)
            lines << QStringLiteral("and %1 more").arg(m_notices.size() - MaximumNotices);
    }
    m_notice->setText(lines.join(QLatin1Char('\n')));
    m_noticeBar->show();
}

void KELHTMLPreviewManager::clearNotices()
{
    m_notices.clear();
    m_pageNotices.clear();
    m_notice->clear();
    m_noticeBar->hide();
}

void KELHTMLPreviewManager::refresh()
{
    if (m_shouldRefresh)
        reloadWithCachePolicy(2);
}

void KELHTMLPreviewManager::refresh(QObject*) { reloadWithCachePolicy(1); }

void KELHTMLPreviewManager::reloadWithCachePolicy(int policy)
{
    if (!m_document)
        return;
    m_page->triggerAction(QWebEnginePage::Stop);
    m_shouldUpdateRect = false;
    m_requestPolicy = policy;
    const QUrl url = KELPreviewUtils::sharedInstance().previewUrlForDocument(m_document);
    const bool sameUrl = url == m_requestUrl;
    // What the last load refused is said again by this one if it still holds; the
    // bar goes when the page loads without a refusal.
    m_notices.clear();
    m_pageNotices.clear();
    // What the page asks of the web is counted again; the bar stays until the
    // page has loaded without asking.
    m_heldFiles.clear();
    m_heldHosts.clear();
    m_webViewDocumentPath = url.path(QUrl::FullyDecoded);
    m_requestUrl = url;
    if (policy == 1 && sameUrl)
        m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
    else
        m_page->load(url);
    m_loadTimeout->start(kLoadTimeoutMilliseconds);
}

void KELHTMLPreviewManager::mainFrameDidFinishLoad(bool ok)
{
    m_loadTimeout->stop();
    if (m_notices.isEmpty() && m_pageNotices.isEmpty())
        clearNotices();
    if (m_heldFiles.isEmpty())
        m_remoteBar->hide();
    // A page other than the document's came in place of it (a link followed, a form
    // sent): a reader hears where it led, as the pane shows nothing else of it.
    const auto place = [](const QUrl& url) { return url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments); };
    const QUrl shown = m_page->url();
    if (ok && m_requestUrl.isValid() && shown.isValid() && place(shown) != place(m_requestUrl)) {
        const QString title = m_page->title().trimmed();
        const bool titled = !title.isEmpty() && title != shown.toString() && title != shown.toString(QUrl::RemoveScheme);
        kit::announceStatus(m_webView, tr("Link followed: %1").arg(titled ? title : shown.fileName(QUrl::FullyDecoded)));
    }
    m_page->runJavaScript(QStringLiteral("window.scrollTo(%1, %2);").arg(m_visibleOrigin.x()).arg(m_visibleOrigin.y()),
        [self = QPointer<KELHTMLPreviewManager>(this), ok](const QVariant&) {
            if (!self)
                return;
            self->m_shouldUpdateRect = true;
            self->m_requestPolicy = 2;
            Q_EMIT self->previewDidLoad(ok);
        });
    m_page->history()->clear();
}
