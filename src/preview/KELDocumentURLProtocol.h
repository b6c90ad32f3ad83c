#pragma once
// Serves "keldocumenturl" URLs to the web views: every page, style sheet, script
// or image is answered with its preview (an open document's unsaved text, the PHP
// output, the page with its includes expanded), else what is on disk. The web views'
// module hands each request of the scheme over (KELDocumentURLSchemeHandler).

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

class KELPreviewDocument;
class KELPreviewGenerator;
class KELPreviewGeneratorResult;

inline const QString KELDocumentURLScheme = QStringLiteral("keldocumenturl");
inline const QString KELDocumentPointerParameterName = QStringLiteral("KELDocumentPointerParameterName");

/// One request of a web view for a URL of the scheme. It goes away when the view
/// cancels the load.
class KELDocumentURLRequest : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QUrl requestUrl() const = 0;
    /// The origin of the page that asked (empty for the page itself).
    virtual QUrl initiator() const = 0;
    enum class Failure { NotFound, Denied };
    virtual void fail(Failure failure) = 0;
    virtual void reply(const QByteArray& contentType, const QByteArray& data) = 0;
};

class KELDocumentURLProtocol : public QObject
{
    Q_OBJECT
public:
    static KELDocumentURLProtocol& sharedInstance();

    /// Whether this handler answers the URL.
    static bool canInitWithURL(const QUrl& url);
    /// The open document a URL names: by its token when it carries one that names a
    /// live document, else the document open at the URL's path.
    static KELPreviewDocument* documentForURL(const QUrl& url);
    /// What a previewed page may load through the scheme: the page itself (and,
    /// by its token, its document's unsaved text), and files in its site's folders
    /// (the open project's folder, else the site its markers show, and always the
    /// page's own folder). Every other path is refused, so a script in the page
    /// cannot read the user's other files or documents.
    struct Site
    {
        QString pagePath;
        QString token;
        QStringList folders;
        /// The site's name, by which the user's answers about it are kept
        /// (KELPreviewSite::siteName).
        QString name;
        /// The addresses of the web its author wrote to be loaded in what the page
        /// was served (normalizedAddress, addAddressesWrittenIn): its markup, its
        /// style sheets, a PHP page's source and the site's files it included;
        /// never what a script or PHP made, nor what a comment or script names.
        QSet<QString> writtenAddresses;
        /// The files served to the page (resolved paths): a change of one of them
        /// changes what the page shows.
        QSet<QString> servedPaths;
    };
    /// Notes the site of a preview URL about to be loaded (its host names it).
    static void registerPreviewURL(const QUrl& url, const KELPreviewDocument* document);
    /// The same for a page without a document that may also read the given folders
    /// (a component's test page reads the library's pictures and the user's chosen files).
    static void registerPreviewURL(const QUrl& url, const KELPreviewDocument* document, const QStringList& extraFolders);
    /// The site a request belongs to: the one of the page that asked for it, else
    /// the one of the URL's own host; none for a URL no preview gave out.
    static std::optional<Site> siteForRequest(const QUrl& url, const QUrl& initiator);
    /// The name of the site of the page at pageUrl (a URL a preview gave out);
    /// empty for any other page, and for an untitled one (isPreviewPage tells).
    static QString siteNameForPage(const QUrl& pageUrl);
    /// Whether the URL is that of a page a preview gave out (and still knows).
    static bool isPreviewPage(const QUrl& pageUrl);
    /// The file a request may be answered with: its path resolved as the system
    /// resolves it (links followed), inside the site of the page that asked.
    /// None when refused; the log says why.
    static std::optional<QString> allowedPathForRequest(const QUrl& url, const QUrl& initiator);
    /// Whether the request may be answered; says why not in the log.
    static bool isRequestAllowed(const QUrl& url, const QUrl& initiator);
    /// Whether the author of the page at pageUrl wrote exactly that address of the
    /// web in what the page was served: only such addresses may give it what it
    /// shows, so nothing a page read can ride out in an address a script or PHP
    /// made.
    static bool isAddressWrittenByPage(const QUrl& url, const QUrl& pageUrl);
    /// An http(s) address as the engine asks for it and as written compare:
    /// fragment gone, default port dropped, path segments resolved, encoded as
    /// QUrl encodes; empty for anything else.
    static QString normalizedAddress(const QUrl& url);
    /// What a text is: markup (a page, a PHP page's source, an SVG picture) or a style sheet.
    enum class WrittenIn { Markup, StyleSheet };
    /// Adds the http(s) addresses the text loads as written, at most limit in all: in
    /// markup those of the attributes that load (src, srcset, poster, data,
    /// background, the href of a style sheet's or an icon's link and of an SVG
    /// picture) and of its style sheets (style elements and attributes); in a style
    /// sheet those of url() and @import. Comments, scripts, processing instructions,
    /// other attributes, strings and text name none.
    static void addAddressesWrittenIn(QStringView text, WrittenIn kind, QSet<QString>& into, qsizetype limit);
    static void addAddressesWrittenIn(QByteArrayView text, WrittenIn kind, QSet<QString>& into, qsizetype limit);
    /// The most addresses a page's author may have written that it fetches.
    static constexpr qsizetype MaximumWrittenAddresses = 20000;
    /// Whether what the page at pageUrl shows depends on the file: it was served
    /// to the page, or the page runs PHP or includes files and the file lies in
    /// its site.
    static bool doesPageUseFile(const QUrl& pageUrl, const QString& path);
    /// Whether the path lies inside one of the folders, symbolic links resolved.
    static bool isPathInsideFolders(const QString& path, const QStringList& folders);

    /// The MIME type of an answer for a page of that type name and path.
    static QByteArray mimeTypeForFileType(const QString& typeName, const QString& path);

    /// Answers the request (later, when its preview is made), or refuses it.
    void requestStarted(KELDocumentURLRequest* request);

    /// Loads being answered now (tests).
    int activeLoadCount() const { return int(m_loads.size()); }

    /// What a page whose preview failed shows: why, in a page of its own.
    static QByteArray failurePage(const QString& why);

    /// The script every page of a served profile gets before its own: fetch() of
    /// the scheme goes through XMLHttpRequest, which the engine allows for it.
    static QString fetchScriptSource();

Q_SIGNALS:
    /// A request of the page at host was refused, or its preview failed: what it
    /// asked for and why.
    void requestRefused(const QString& host, const QString& path, const QString& why);
    /// What was served to the page at host comes with a word for the user (a PHP
    /// page's output was cut).
    void pageNoted(const QString& host, const QString& path, const QString& note);

private:
    explicit KELDocumentURLProtocol(QObject* parent = nullptr);
    struct Load;
    /// Answers the request with the preview of exactly that (checked) path.
    void startLoading(KELDocumentURLRequest* request, const QString& path);
    void stopLoading(Load* load);
    void didCompletePreviewGeneration(Load* load, bool success, const std::optional<KELPreviewGeneratorResult>& result);
    /// Answers the load once the addresses its author wrote are noted.
    void serveWithWrittenAddresses(Load* load, quint64 serial, const QString& host, const QByteArray& contentType,
        const QByteArray& data, const QSet<QString>& addresses);

    QHash<Load*, std::shared_ptr<Load>> m_loads;
};
