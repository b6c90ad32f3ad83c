#pragma once
// The live preview: the document's page in a web view beside the editor, reloaded
// one second after the last edit, keeping the reader's scroll position.

#include "kit/Timers.h"
#include "preview/KELPreviewManager.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <memory>

class KELLivePreviewSplitView;
class KELPreviewDocument;
class QAbstractButton;
class QLabel;
class QMenu;
class QTimer;

/// The page of the live preview: script dialogs follow "KELLivePreviewShowAlerts".
class KELLivePreviewPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit KELLivePreviewPage(QObject* parent = nullptr);

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber, const QString& sourceID) override;
};

/// Decides the loads of the page's resources.
class KELLivePreviewRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    explicit KELLivePreviewRequestInterceptor(QObject* parent = nullptr);
    void setDownloadFiles(bool download) { m_downloadFiles = download; }
    bool downloadFiles() const { return m_downloadFiles; }
    /// Whether the page at pageUrl may load anything from the web: files are
    /// downloaded, and the user allowed its site (KELRemoteFilesSites). Until then
    /// every request but of the page's own site (the document scheme, data, blobs)
    /// is refused, whatever its kind.
    bool mayLoadFromTheWeb(const QUrl& pageUrl) const;
    /// Whether a request for url stays on this computer, inside what the page may
    /// read: the document scheme, data, blobs and empty pages.
    static bool isLocalAddress(const QUrl& url);

    enum class Decision { Pass, Block, Redirect };
    /// What happens to a request for url made by the page at pageUrl; a redirect
    /// target is written to redirect.
    Decision decide(const QUrl& url, const QUrl& pageUrl, QUrl* redirect) const;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    /// Whether a request could send what the page read to the network: anything
    /// remote but a GET of something the page shows.
    static bool mayCarryDataOut(const QUrl& url, int resourceType, const QByteArray& method);

Q_SIGNALS:
    /// A request of the page was let through, redirected or refused.
    void requestDecided(const QUrl& url, bool refused);
    /// A request for a file of the web was refused because the page's site may
    /// not load any (files are downloaded, but its site was not allowed).
    void remoteFileHeld(const QUrl& url, const QUrl& pageUrl);

private:
    bool m_downloadFiles = true;
};

/// The web view: its context menu offers copying and "Refresh" only.
class KELLivePreviewWebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit KELLivePreviewWebView(QWidget* parent = nullptr);
    /// The menu for the engine's own items: copy link, copy image and copy are kept,
    /// then a separator (when any was kept) and "Refresh".
    QMenu* contextMenuWithDefaultItems(const QList<QAction*>& defaultItems);

Q_SIGNALS:
    void refreshRequested();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class KELHTMLPreviewManager : public QObject, public KELPreviewManager
{
    Q_OBJECT
public:
    /// editorView: the editor's scroll view, moved into the split view while shown;
    /// textView: the editor whose "KELTextDidChangeNotification" restarts the timer.
    KELHTMLPreviewManager(KELPreviewDocument* document, QWidget* editorView, const QObject* textView = nullptr,
        bool inProjectWindow = false, QObject* parent = nullptr);
    ~KELHTMLPreviewManager() override;

    /// Makes the next preview's web view and page ahead of need, in a hidden window of
    /// their own: the page started (with no load) now, and with show, the view's drawing
    /// (its graphics context, surface and first frame). The next manager takes them; the
    /// document's window stays drawn as before until then. Gone when the application quits.
    static void prepareWebViewAhead(bool show);
    /// The view prepared and not yet taken, if any.
    static KELLivePreviewWebView* preparedWebView();

    // KELPreviewManager
    QWidget* livePreviewView() override;
    void showLivePreview() override;
    void hideLivePreview() override;
    void clearPreview() override;
    void refresh(QObject* sender) override;
    void setShouldRefresh(bool shouldRefresh) override { m_shouldRefresh = shouldRefresh; }

    /// The timer's work: reload (using what is cached) while refreshing is on.
    void refresh();
    /// After each change of the text: the reload comes one second after the last one.
    void textDidChange();
    /// Cache policy 1 reloads everything, 2 uses what is cached.
    void reloadWithCachePolicy(int policy);

    bool shouldRefresh() const { return m_shouldRefresh; }
    QString webViewDocumentPath() const { return m_webViewDocumentPath; }
    QUrl requestUrl() const { return m_requestUrl; }
    QPointF visibleOrigin() const { return m_visibleOrigin; }
    KELLivePreviewWebView* webView() const { return m_webView; }
    KELLivePreviewSplitView* splitView() const { return m_splitView; }
    QWidget* currentContentView() const { return m_currentContentView; }
    KELLivePreviewRequestInterceptor* interceptor() const { return m_interceptor; }
    /// The bar above the page that says what the preview did not load and why;
    /// hidden while there is nothing to say.
    QLabel* noticeLabel() const { return m_notice; }
    QWidget* noticeBar() const { return m_noticeBar; }
    /// The bar above the page that says the page asks for files from the web its
    /// site may not load, with "Load Remote Files for This Site" and "Not Now";
    /// hidden while there is nothing to ask.
    QWidget* remoteFilesBar() const { return m_remoteBar; }
    QLabel* remoteFilesLabel() const { return m_remoteLabel; }
    QAbstractButton* loadRemoteFilesButton() const { return m_loadRemote; }
    QAbstractButton* notNowButton() const { return m_notNow; }
    /// The files of the web the page asked for since it last loaded, and refused.
    QStringList heldRemoteFiles() const { return m_heldFiles; }
    /// Tests: the delay after the last edit (1000 ms).
    void setRefreshDelayForTesting(int milliseconds) { m_refreshDelay = milliseconds; }
    bool isRefreshPending() const { return m_timer.isActive(); }

Q_SIGNALS:
    /// The main frame finished loading and the scroll position was put back.
    void previewDidLoad(bool ok);

private:
    void applySettings();
    void updateDivider();
    void mainFrameDidFinishLoad(bool ok);
    /// Another open document changed or was saved: the page reloads after the
    /// same quiet time as for the document's own typing when it uses that file.
    void openDocumentDidChange(const QString& path);
    void noteRefusal(const QString& host, const QString& path, const QString& why);
    void notePage(const QString& host, const QString& path, const QString& note);
    void showNotices();
    void clearNotices();
    void noteHeldRemoteFile(const QUrl& url, const QUrl& pageUrl);
    void showRemoteFilesBar();
    /// The answers of the remote-files bar.
    void loadRemoteFilesForThisSite();
    void notNow();

    KELPreviewDocument* m_document;
    quint64 m_documentCloseObserver = 0;
    QPointer<QWidget> m_editorView;
    QPointer<QWidget> m_livePreviewView;
    KELLivePreviewSplitView* m_splitView = nullptr;
    KELLivePreviewWebView* m_webView = nullptr;
    KELLivePreviewPage* m_page = nullptr;
    KELLivePreviewRequestInterceptor* m_interceptor = nullptr;
    QWidget* m_noticeBar = nullptr;
    QLabel* m_notice = nullptr;
    QStringList m_notices;
    QWidget* m_remoteBar = nullptr;
    QLabel* m_remoteLabel = nullptr;
    QAbstractButton* m_loadRemote = nullptr;
    QAbstractButton* m_notNow = nullptr;
    QStringList m_heldFiles;
    QStringList m_heldHosts;
    // What was shown comes with (a page's output cut short).
    QStringList m_pageNotices;
    QPointer<QWidget> m_currentContentView;
    kit::OneShotTimer m_timer;
    std::unique_ptr<QTimer> m_loadTimeout;
    int m_refreshDelay = 1000;
    bool m_shouldRefresh = false;
    bool m_shouldUpdateRect = true;
    QPointF m_visibleOrigin;
    int m_requestPolicy = 2;
    QString m_webViewDocumentPath;
    QUrl m_requestUrl;
};
