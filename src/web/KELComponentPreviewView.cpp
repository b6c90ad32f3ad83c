#include "web/KELComponentPreviewView.h"

#include "kit/WebViewGraphics.h"
#include "web/KELDocumentURLSchemeHandler.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QWebEngineProfile>

KELComponentPreviewPage::KELComponentPreviewPage(
    std::function<bool(const QUrl&, bool, bool)> acceptNavigation, QObject* parent)
    : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent)
    , m_acceptNavigation(std::move(acceptNavigation))
{
    KELDocumentURLSchemeHandler::installOnProfile(profile());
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
    setPage(new KELComponentPreviewPage(options.acceptNavigation, this));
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
