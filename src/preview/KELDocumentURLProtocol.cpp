#include "preview/KELDocumentURLProtocol.h"

#include "kit/Log.h"
#include "kit/StringEncodings.h"
#include "preview/KELPreviewDocument.h"
#include "preview/KELPreviewGenerator.h"
#include "preview/KELPreviewSite.h"
#include "support/KELEncodingManager.h"
#include "support/KELFileTypeManager.h"
#include "support/StringAdditions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QUrlQuery>

struct KELDocumentURLProtocol::Load
{
    QPointer<KELDocumentURLRequest> job;
    std::unique_ptr<KELPreviewGenerator> previewGenerator;
    QString path;
    QMetaObject::Connection destroyedConnection;
};

KELDocumentURLProtocol::KELDocumentURLProtocol(QObject* parent)
    : QObject(parent)
{
}

KELDocumentURLProtocol& KELDocumentURLProtocol::sharedInstance()
{
    // Lives as long as the application; a profile forgets a handler that goes away.
    static KELDocumentURLProtocol* instance = new KELDocumentURLProtocol(QCoreApplication::instance());
    return *instance;
}

QString KELDocumentURLProtocol::fetchScriptSource()
{
    return QStringLiteral(R"JS((() => {
  const nativeFetch = window.fetch;
  if (typeof nativeFetch !== 'function' || nativeFetch.kelpDocumentScheme) return;
  const scheme = '%1:';
  const NativeRequest = Request, NativeResponse = Response, NativeHeaders = Headers, NativeXHR = XMLHttpRequest;
  const aborted = signal => (signal && signal.reason !== undefined) ? signal.reason
      : new DOMException('The operation was aborted.', 'AbortError');
  const fetch = function fetch(input, init) {
    let request;
    try { request = new NativeRequest(input, init); } catch (e) { return Promise.reject(e); }
    if (!request.url.toLowerCase().startsWith(scheme)) return nativeFetch.call(window, input, init);
    return new Promise((resolve, reject) => {
      const signal = request.signal;
      if (signal && signal.aborted) { reject(aborted(signal)); return; }
      const send = body => {
        const xhr = new NativeXHR();
        xhr.open(request.method, request.url, true);
        xhr.responseType = 'arraybuffer';
        request.headers.forEach((value, name) => { try { xhr.setRequestHeader(name, value); } catch (e) {} });
        xhr.onerror = () => reject(new TypeError('Failed to fetch'));
        xhr.ontimeout = xhr.onerror;
        xhr.onabort = () => reject(aborted(signal));
        if (signal) signal.addEventListener('abort', () => xhr.abort(), { once: true });
        xhr.onload = () => {
          const headers = new NativeHeaders();
          for (const line of xhr.getAllResponseHeaders().split(/\r?\n/)) {
            const colon = line.indexOf(':');
            if (colon > 0) { try { headers.append(line.slice(0, colon).trim(), line.slice(colon + 1).trim()); } catch (e) {} }
          }
          const status = xhr.status >= 200 && xhr.status <= 599 ? xhr.status : 200;
          const empty = request.method === 'HEAD' || status === 204 || status === 205 || status === 304;
          const response = new NativeResponse(empty ? null : xhr.response, { status, statusText: xhr.statusText, headers });
          Object.defineProperty(response, 'url', { value: xhr.responseURL || request.url });
          resolve(response);
        };
        xhr.send(body);
      };
      if (request.method === 'GET' || request.method === 'HEAD') send(null);
      else request.arrayBuffer().then(body => send(body.byteLength ? body : null), reject);
    });
  };
  Object.defineProperty(fetch, 'kelpDocumentScheme', { value: true });
  window.fetch = fetch;
})();)JS")
        .arg(KELDocumentURLScheme);
}

bool KELDocumentURLProtocol::canInitWithURL(const QUrl& url)
{
    return url.scheme().compare(KELDocumentURLScheme, Qt::CaseInsensitive) == 0;
}

KELPreviewDocument* KELDocumentURLProtocol::documentForURL(const QUrl& url)
{
    if (url.hasQuery()) {
        const QHash<QString, QString> query
            = queryDictionaryUsingEncoding(url.query(QUrl::FullyEncoded), kit::UTF8StringEncoding);
        const auto it = query.constFind(KELDocumentPointerParameterName);
        if (it != query.constEnd()) {
            // The token is only compared with the live documents' own.
            if (KELPreviewDocument* document = KELPreviewDocument::documentForToken(*it))
                return document;
        }
    }
    return KELPreviewDocument::documentForPath(url.path(QUrl::FullyDecoded));
}

QByteArray KELDocumentURLProtocol::mimeTypeForFileType(const QString& typeName, const QString& path)
{
    if (typeName == KELHTMLTypeName || typeName == KELPHPTypeName || typeName == KELSHTMLTypeName
        || typeName == KELPlainTextTypeName)
        return QByteArrayLiteral("text/html");
    if (typeName == KELSVGTypeName)
        return QByteArrayLiteral("image/svg+xml");
    // The engine refuses style sheets and scripts without their type.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QByteArrayLiteral("application/octet-stream");
    return type.name().toLatin1();
}

namespace {
// Sites of the preview URLs given out lately, by host; older ones are forgotten.
constexpr qsizetype MaximumSites = 256;
QHash<QString, KELDocumentURLProtocol::Site>& sites()
{
    static QHash<QString, KELDocumentURLProtocol::Site> table;
    return table;
}
QStringList& siteOrder()
{
    static QStringList order;
    return order;
}

QString tokenOfURL(const QUrl& url)
{
    if (!url.hasQuery())
        return {};
    return queryDictionaryUsingEncoding(url.query(QUrl::FullyEncoded), kit::UTF8StringEncoding)
        .value(KELDocumentPointerParameterName);
}
} // namespace

void KELDocumentURLProtocol::registerPreviewURL(const QUrl& url, const KELPreviewDocument* document)
{
    registerPreviewURL(url, document, {});
}

void KELDocumentURLProtocol::registerPreviewURL(const QUrl& url, const KELPreviewDocument* document, const QStringList& extraFolders)
{
    if (!canInitWithURL(url) || url.host().isEmpty())
        return;
    Site site;
    site.pagePath = QDir::cleanPath(url.path(QUrl::FullyDecoded));
    site.token = tokenOfURL(url);
    QStringList pages;
    if (document) {
        if (!document->previewFilePath().isEmpty())
            pages << document->previewFilePath();
        if (document->usesPreviewFile() && !document->previewFile().isEmpty())
            pages << document->previewFile();
    } else if (site.token.isEmpty()) {
        pages << site.pagePath;
    }
    for (const QString& page : std::as_const(pages))
        site.folders << KELPreviewSite::siteFoldersForPage(page);
    for (const QString& folder : extraFolders) {
        if (!folder.isEmpty())
            site.folders << QDir::cleanPath(folder);
    }
    site.folders.removeDuplicates();
    const QString host = url.host();
    if (!sites().contains(host))
        siteOrder().append(host);
    sites().insert(host, site);
    while (siteOrder().size() > MaximumSites)
        sites().remove(siteOrder().takeFirst());
}

std::optional<KELDocumentURLProtocol::Site> KELDocumentURLProtocol::siteForRequest(
    const QUrl& url, const QUrl& initiator)
{
    // A page's requests carry its origin: they get that page's site, whatever
    // host they name.
    const QString host = canInitWithURL(initiator) && !initiator.host().isEmpty() ? initiator.host() : url.host();
    const auto it = sites().constFind(host);
    if (it == sites().constEnd())
        return std::nullopt;
    return *it;
}

namespace {
// The hosts written as "//host" in served text (URLs of http, https, ws and the like).
void noteReferencedHosts(KELDocumentURLProtocol::Site& site, const QByteArray& data)
{
    constexpr qsizetype MaximumHosts = 512;
    qsizetype at = 0;
    while ((at = data.indexOf("//", at)) >= 0 && site.referencedHosts.size() < MaximumHosts) {
        at += 2;
        qsizetype end = at;
        while (end < data.size() && (QChar::isLetterOrNumber(uchar(data[end])) || data[end] == '.' || data[end] == '-'))
            ++end;
        if (end > at) {
            const QString host = QString::fromLatin1(data.mid(at, end - at)).toLower();
            if (host.contains(QLatin1Char('.')) && !site.referencedHosts.contains(host))
                site.referencedHosts << host;
        }
        at = end;
    }
}
} // namespace

bool KELDocumentURLProtocol::isHostReferencedByPage(const QUrl& url, const QUrl& pageUrl)
{
    const auto it = sites().constFind(pageUrl.host());
    if (it == sites().constEnd() || !canInitWithURL(pageUrl))
        return false;
    return it->referencedHosts.contains(url.host().toLower());
}

bool KELDocumentURLProtocol::isPathInsideFolders(const QString& path, const QStringList& folders)
{
    return KELPreviewSite::isPathInsideFolders(path, folders);
}

std::optional<QString> KELDocumentURLProtocol::allowedPathForRequest(const QUrl& url, const QUrl& initiator)
{
    const QString written = url.path(QUrl::FullyDecoded);
    auto refuse = [&](const QString& why) -> std::optional<QString> {
        kit::log(QStringLiteral("Preview refused %1: %2").arg(url.toDisplayString(), why));
        return std::nullopt;
    };
    const std::optional<Site> site = siteForRequest(url, initiator);
    if (!site)
        return refuse(QStringLiteral("no preview gave out this address"));
    const QString host = canInitWithURL(initiator) && !initiator.host().isEmpty() ? initiator.host() : url.host();
    auto refuseToPage = [&](const QString& why) -> std::optional<QString> {
        kit::log(QStringLiteral("Preview refused %1: %2").arg(url.toDisplayString(), why));
        Q_EMIT sharedInstance().requestRefused(host, written, why);
        return std::nullopt;
    };
    const QString token = tokenOfURL(url);
    // A token other than the page's own names a document it may not read.
    if (!token.isEmpty() && token != site->token)
        return refuseToPage(QStringLiteral("it names another document"));
    // Links are followed before the check, and what is checked is what is opened:
    // "link/..%2Fx" is the file beside the link's target, not "x" beside the link.
    const QString real = KELPreviewSite::realPath(written);
    if (real.isEmpty())
        return refuseToPage(QStringLiteral("its path %1 names no file the system could open").arg(written));
    if (real == KELPreviewSite::realPath(site->pagePath))
        return real;
    const QString leadsTo = real == QDir::cleanPath(written) ? QString() : QStringLiteral(" (it leads to %1)").arg(real);
    // Keys, settings and repositories live in hidden files, in a site too.
    if (KELPreviewSite::hasHiddenComponentBelow(written, site->folders)
        || KELPreviewSite::hasHiddenComponentBelow(real, site->folders))
        return refuseToPage(QStringLiteral("it is a hidden file or lies in a hidden folder%1").arg(leadsTo));
    if (KELPreviewSite::isPathInsideFolders(real, site->folders))
        return real;
    const QString alone = KELPreviewSite::whyPageIsAlone(site->pagePath);
    if (!alone.isEmpty() && site->folders.size() <= 1) {
        return refuseToPage(QStringLiteral("it lies outside the previewed site, which is the page alone: %1%2")
                                .arg(alone, leadsTo));
    }
    return refuseToPage(QStringLiteral("it lies outside the previewed site %1%2")
                            .arg(site->folders.join(QStringLiteral(", ")), leadsTo));
}

bool KELDocumentURLProtocol::doesPageUseFile(const QUrl& pageUrl, const QString& path)
{
    const auto it = sites().constFind(pageUrl.host());
    if (it == sites().constEnd() || !canInitWithURL(pageUrl))
        return false;
    const QString real = KELPreviewSite::realPath(path);
    if (real.isEmpty() || real == KELPreviewSite::realPath(it->pagePath))
        return false;
    if (it->servedPaths.contains(real))
        return true;
    // What PHP reads and what an include names is never asked for by the page.
    const QString type = KELFileTypeManager::sharedInstance().typeNameForPath(it->pagePath);
    return (type == KELPHPTypeName || type == KELSHTMLTypeName) && !KELPreviewSite::hasHiddenComponent(real)
        && KELPreviewSite::isPathInsideFolders(real, it->folders);
}

bool KELDocumentURLProtocol::isRequestAllowed(const QUrl& url, const QUrl& initiator)
{
    return allowedPathForRequest(url, initiator).has_value();
}

void KELDocumentURLProtocol::requestStarted(KELDocumentURLRequest* job)
{
    const std::optional<QString> path = allowedPathForRequest(job->requestUrl(), job->initiator());
    if (!path) {
        job->fail(KELDocumentURLRequest::Failure::Denied);
        return;
    }
    startLoading(job, *path);
}

void KELDocumentURLProtocol::noteServed(const QUrl& url, const QUrl& initiator, const QByteArray& data)
{
    const QString host = canInitWithURL(initiator) && !initiator.host().isEmpty() ? initiator.host() : url.host();
    const auto it = sites().find(host);
    if (it != sites().end())
        noteReferencedHosts(*it, data);
}

void KELDocumentURLProtocol::startLoading(KELDocumentURLRequest* job, const QString& path)
{
    auto load = std::make_shared<Load>();
    Load* key = load.get();
    load->job = job;
    const QUrl url = job->requestUrl();
    load->path = path;
    m_loads.insert(key, load);
    const QUrl initiator = job->initiator();
    const auto site = sites().find(canInitWithURL(initiator) && !initiator.host().isEmpty() ? initiator.host() : url.host());
    constexpr qsizetype MaximumServedPaths = 4096;
    if (site != sites().end() && site->servedPaths.size() < MaximumServedPaths)
        site->servedPaths.insert(path);
    // The request goes when the load is cancelled: that stops the generator.
    load->destroyedConnection = connect(job, &QObject::destroyed, this, [this, key] { stopLoading(key); });

    // The page's own document by its token, else the document open at exactly the checked path.
    KELPreviewDocument* document = KELPreviewDocument::documentForToken(tokenOfURL(url));
    if (!document)
        document = KELPreviewDocument::documentForPath(path);
    load->previewGenerator = document ? KELPreviewGenerator::generatorWithDocument(document)
                                      : KELPreviewGenerator::generatorWithFileName(load->path);
    if (!load->previewGenerator) {
        job->fail(KELDocumentURLRequest::Failure::NotFound);
        stopLoading(key);
        return;
    }
    load->previewGenerator->generatePreview(
        [this, key](KELPreviewGenerator*, bool success, const std::optional<KELPreviewGeneratorResult>& result, void*) {
            didCompletePreviewGeneration(key, success, result);
        },
        nullptr, KELPreviewGenerator::DataResult, 0);
}

void KELDocumentURLProtocol::didCompletePreviewGeneration(
    Load* key, bool success, const std::optional<KELPreviewGeneratorResult>& result)
{
    const auto it = m_loads.constFind(key);
    if (it == m_loads.constEnd())
        return;
    std::shared_ptr<Load> load = *it;
    if (load->job) {
        const QUrl url = load->job->requestUrl();
        const QUrl initiator = load->job->initiator();
        const QString host = canInitWithURL(initiator) && !initiator.host().isEmpty() ? initiator.host() : url.host();
        const auto site = sites().constFind(host);
        const bool isPage = site != sites().constEnd()
            && KELPreviewSite::realPath(site->pagePath) == KELPreviewSite::realPath(load->path);
        // An empty page is still a page: only a missing result is a failure.
        if (!success || !result) {
            const QString why = load->previewGenerator->failureReason();
            if (why.isEmpty()) {
                load->job->fail(KELDocumentURLRequest::Failure::NotFound);
            } else if (isPage) {
                // The page itself says why it is not there, instead of an empty pane.
                load->job->reply("text/html; charset=utf-8", failurePage(why));
            } else {
                Q_EMIT requestRefused(host, url.path(QUrl::FullyDecoded), why);
                load->job->fail(KELDocumentURLRequest::Failure::NotFound);
            }
        } else {
            QByteArray contentType = mimeTypeForFileType(load->previewGenerator->fileType(), load->path);
            if (const auto charset = KELEncodingManager::IANANameForEncoding(result->textEncoding()))
                contentType += "; charset=" + charset->toLatin1();
            noteServed(url, initiator, result->previewFileData());
            if (const QString note = load->previewGenerator->pageNotice(); !note.isEmpty())
                Q_EMIT pageNoted(host, url.path(QUrl::FullyDecoded), note);
            load->job->reply(contentType, result->previewFileData());
        }
    }
    stopLoading(key);
}

QByteArray KELDocumentURLProtocol::failurePage(const QString& why)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body><p style=\"font: menu; color: GrayText; margin: 2em;\">%1</p></body></html>\n")
        .arg(why.toHtmlEscaped())
        .toUtf8();
}

void KELDocumentURLProtocol::stopLoading(Load* key)
{
    const auto it = m_loads.find(key);
    if (it == m_loads.end())
        return;
    std::shared_ptr<Load> load = *it;
    m_loads.erase(it);
    disconnect(load->destroyedConnection);
    if (load->previewGenerator) {
        // Possibly inside the generator's own callback: terminate now, delete later.
        KELPreviewGenerator* generator = load->previewGenerator.release();
        generator->terminatePreview();
        generator->deleteLater();
    }
}
