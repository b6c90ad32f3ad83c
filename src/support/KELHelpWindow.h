#pragma once
// The help book's own window: the pages of resources/Help in a text browser, with Back,
// Forward, Contents and a way out to the desktop's browser for those who prefer it.
// The book is plain pages of our own, so the window needs neither a browser installed
// nor the web engine started: it comes up at once, the first time too.

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QAction;
class QTextBrowser;

class KELHelpWindow : public QWidget
{
    Q_OBJECT
public:
    /// The one help window, made on first use.
    static KELHelpWindow& sharedHelpWindow();
    /// The help window when one was made, else null (it is never made for asking).
    static KELHelpWindow* existingHelpWindow();

    /// Shows the page (a file of the help book, with an anchor to scroll to when the
    /// address has a fragment) and brings the window to the front.
    void showPage(const QUrl& url);
    /// The page shown.
    QUrl currentUrl() const;
    QTextBrowser* browser() const { return m_browser; }

    QAction* backAction() const { return m_back; }
    QAction* forwardAction() const { return m_forward; }
    QAction* contentsAction() const { return m_contents; }
    QAction* openInBrowserAction() const { return m_openInBrowser; }

Q_SIGNALS:
    /// A page was shown (ok: its file was there to read).
    void pageLoaded(const QUrl& url, bool ok);

private:
    explicit KELHelpWindow(QWidget* parent = nullptr);
    /// A link followed in a page: pages of the book show here, the rest on the desktop.
    void followLink(const QUrl& link);
    void pageShown(const QUrl& url);
    /// The caret at the top of the page, or at the place the address names.
    void placeCaret(const QUrl& url);
    void updateActions();

    QTextBrowser* m_browser = nullptr;
    QAction* m_back = nullptr;
    QAction* m_forward = nullptr;
    QAction* m_contents = nullptr;
    QAction* m_openInBrowser = nullptr;
};
