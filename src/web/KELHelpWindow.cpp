/*
 * Keeps one help window for the application, made on first request through a guarded static
 * pointer and deleted when the application quits. Its web page opens local files, data and about
 * addresses in the view and sends clicked links to other places to the desktop browser. The
 * constructor builds the toolbar actions and connects them to the view. After that, the view's
 * title, address and load signals keep the window title, the enabled state of Back, Forward and
 * Open in Browser, and the pageLoaded signal up to date.
 */
#include "web/KELHelpWindow.h"

#include "support/HelpUtils.h"

#include "kit/ActionRouter.h"
#include "kit/WebViewGraphics.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// The QPointer turns null once the window is deleted, so existingHelpWindow then answers null and
// sharedHelpWindow makes a new window.
QPointer<KELHelpWindow>& sharedWindow()
{
    static QPointer<KELHelpWindow> window;
    return window;
}

// Pages of the book open in the window; addresses outside it (a project's web site,
// mail) go to the desktop, which knows what to do with them.
class HelpPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Only local files, data and about addresses load in the view. Every other address is refused,
    // and it goes to the desktop browser only when a link was clicked, so redirects and scripted
    // navigations outside the book lead nowhere.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (url.isLocalFile() || url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("about"))
            return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
        if (type == NavigationTypeLinkClicked)
            HelpUtils::openInBrowser(url);
        return false;
    }
    QWebEnginePage* createWindow(WebWindowType) override
    {
        // A link meant for a new window opens here as well: the book has one window.
        return this;
    }
};

} // namespace

KELHelpWindow& KELHelpWindow::sharedHelpWindow()
{
    QPointer<KELHelpWindow>& window = sharedWindow();
    if (!window) {
        // The window has no parent, so the quit connection is what deletes it. The window is the
        // connection's context, so if the window goes first the connection goes with it.
        window = new KELHelpWindow;
        // Its web page must go before the web engine does at quit.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [w = window.data()] { delete w; });
    }
    return *window;
}

KELHelpWindow* KELHelpWindow::existingHelpWindow() { return sharedWindow().data(); }

KELHelpWindow::KELHelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("KELHelpWindow"));
    // Closing only hides the window, so the shared pointer stays set and the page and its history
    // are still there at the next showPage.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Kelp Studio Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("helpToolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(toolbar);
    kit::prepareWebViewGraphics();
    m_view = new QWebEngineView(this);
    m_view->setPage(new HelpPage(m_view));
    layout->addWidget(m_view, 1);

    QStyle* style = QApplication::style();
    m_back = toolbar->addAction(style->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"));
    m_back->setShortcut(QKeySequence::Back);
    m_forward = toolbar->addAction(style->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Forward"));
    m_forward->setShortcut(QKeySequence::Forward);
    m_contents = toolbar->addAction(style->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Contents"));
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_openInBrowser = toolbar->addAction(QStringLiteral("Open in Browser"));
    m_openInBrowser->setToolTip(QStringLiteral("Show this page in the desktop's web browser"));
    // Window context lets these shortcuts fire wherever the focus is inside this window, the web
    // view included.
    for (QAction* action : {m_back, m_forward, m_contents, m_openInBrowser})
        action->setShortcutContext(Qt::WindowShortcut);
    auto* close = new QAction(this);
    close->setShortcut(QKeySequence::Close);
    // It is the menus' Close Window: a menu bar given to the window takes the key
    // instead (the same key twice would block both).
    close->setProperty(kit::ActionRouter::ActionProperty, QStringLiteral("performClose:"));
    addAction(close);
    connect(close, &QAction::triggered, this, &QWidget::close);

    connect(m_back, &QAction::triggered, m_view, &QWebEngineView::back);
    connect(m_forward, &QAction::triggered, m_view, &QWebEngineView::forward);
    connect(m_contents, &QAction::triggered, this, [this] { showPage(HelpUtils::urlForPagePath(QString())); });
    connect(m_openInBrowser, &QAction::triggered, this, [this] {
        const QUrl url = currentUrl();
        if (!url.isEmpty())
            HelpUtils::openInBrowser(url);
    });
    connect(m_view, &QWebEngineView::titleChanged, this, [this](const QString& title) {
        setWindowTitle(title.isEmpty() ? QStringLiteral("Kelp Studio Help") : title);
    });
    connect(m_view, &QWebEngineView::urlChanged, this, [this] { updateActions(); });
    // The actions are updated before pageLoaded is emitted, so a listener already finds Back and
    // Forward matching the new history.
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        updateActions();
        Q_EMIT pageLoaded(m_view->url(), ok);
    });
    updateActions();

    // A readable column of text, placed in the middle of the screen the first time.
    resize(820, 640);
    // The default 820 by 640 is cut down to the screen's available area and centred there. With no
    // primary screen the window keeps that size and the platform decides where it goes.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        resize(std::min(820, available.width()), std::min(640, available.height()));
        move(available.center() - rect().center());
    }
}

void KELHelpWindow::showPage(const QUrl& url)
{
    if (url.isEmpty())
        return;
    // Asking for the page already shown does not reload it, yet the window is still shown and
    // brought forward.
    if (m_view->url() != url)
        m_view->setUrl(url);
    show();
    // show() does not restore a minimized window, so the minimized flag is cleared before raising
    // and activating it.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

QUrl KELHelpWindow::currentUrl() const
{
    const QUrl url = m_view->url();
    // While a first load is still under way url() can be empty, so the requested address is
    // answered instead, and Open in Browser works before the load finishes.
    return url.isEmpty() ? m_view->page()->requestedUrl() : url;
}

void KELHelpWindow::updateActions()
{
    // Runs at construction, on each address change and after each load, because navigation changes
    // the history.
    m_back->setEnabled(m_view->history()->canGoBack());
    m_forward->setEnabled(m_view->history()->canGoForward());
    m_openInBrowser->setEnabled(!currentUrl().isEmpty());
}
