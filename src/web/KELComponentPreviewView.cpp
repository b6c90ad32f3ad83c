#include "web/KELComponentPreviewView.h"

#include "kit/WebViewGraphics.h"
#include "web/KELDocumentURLSchemeHandler.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

namespace {
// Asks before the preview takes a picture, style sheet, script or font from the
// network: the web view keeps each whole as it arrives. Called on the main thread.
class RemoteResourceInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    RemoteResourceInterceptor(std::function<bool(const QUrl&)> admit, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_admit(std::move(admit))
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return;
        switch (info.resourceType()) {
        case QWebEngineUrlRequestInfo::ResourceTypeImage:
        case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
        case QWebEngineUrlRequestInfo::ResourceTypeScript:
        case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
        case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
            if (!m_admit(url))
                info.block(true);
            break;
        default:
            break; // pages and media arrive as they are shown, not kept whole
        }
    }

private:
    std::function<bool(const QUrl&)> m_admit;
};
} // namespace

KELComponentPreviewPage::KELComponentPreviewPage(std::function<bool(const QUrl&, bool, bool)> acceptNavigation,
    std::function<bool(const QUrl&)> admitRemoteResource, QObject* parent)
    : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent)
    , m_acceptNavigation(std::move(acceptNavigation))
{
    KELDocumentURLSchemeHandler::installOnProfile(profile());
    if (admitRemoteResource)
        setUrlRequestInterceptor(new RemoteResourceInterceptor(std::move(admitRemoteResource), this));
}

bool KELComponentPreviewPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    return !m_acceptNavigation || m_acceptNavigation(url, type == NavigationTypeLinkClicked, isMainFrame);
}

namespace {
QWidget* prepared(QWidget* parent)
{
    // The shared graphics context exists before the first view does.
    kit::prepareWebViewGraphics();
    return parent;
}
} // namespace

KELComponentWebView::KELComponentWebView(const KELPageView::Options& options, QWidget* parent)
    : QWebEngineView(prepared(parent))
    , m_refresh(options.refresh)
{
    setPage(new KELComponentPreviewPage(options.acceptNavigation, options.admitRemoteResource, this));
    // A component window left open at quit outlives the application object, and its page
    // would outlive the engine's profile, which then shuts down under it: the page goes
    // as the application is about to quit.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { delete page(); });
}

void KELComponentWebView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* standard = createStandardContextMenu();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QList<QAction*> kept { page()->action(QWebEnginePage::CopyLinkToClipboard),
        page()->action(QWebEnginePage::CopyImageToClipboard), page()->action(QWebEnginePage::Copy) };
    bool any = false;
    for (QAction* action : standard->actions()) {
        if (kept.contains(action)) {
            menu->addAction(action);
            any = true;
        }
    }
    if (any)
        menu->addSeparator();
    const std::function<void()> refresh = m_refresh;
    menu->addAction(QStringLiteral("Refresh"), menu, [refresh] {
        if (refresh)
            refresh();
    });
    standard->deleteLater();
    menu->popup(event->globalPos());
}
