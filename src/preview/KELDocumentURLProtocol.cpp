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
#include <QThreadPool>
#include <QUrlQuery>

struct KELDocumentURLProtocol::Load
{
    QPointer<KELDocumentURLRequest> job;
    std::unique_ptr<KELPreviewGenerator> previewGenerator;
    QString path;
    QMetaObject::Connection destroyedConnection;
    // Tells this load from a later one made at the same address.
    quint64 serial = 0;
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

QString KELDocumentURLProtocol::normalizedAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    QUrl normal = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    if ((scheme == QLatin1String("http") && normal.port() == 80) || (scheme == QLatin1String("https") && normal.port() == 443))
        normal.setPort(-1);
    if (normal.path().isEmpty())
        normal.setPath(QStringLiteral("/"));
    return normal.toString(QUrl::FullyEncoded);
}

namespace {
// Where an address ends as markup, style sheets and scripts write one.
template<typename Char> bool endsAddress(Char c)
{
    const char16_t u = char16_t(c);
    return u <= 0x20 || u == '"' || u == '\'' || u == '<' || u == '>' || u == '`' || u == '\\' || u == '{' || u == '}'
        || u == 0x7f;
}

QString withEntitiesDecoded(QString text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const std::pair<const char*, const char*> entities[] = { { "&amp;", "&" }, { "&#38;", "&" },
        { "&#x26;", "&" }, { "&#X26;", "&" }, { "&quot;", "\"" }, { "&apos;", "'" }, { "&#39;", "'" }, { "&lt;", "<" },
        { "&gt;", ">" } };
    for (const auto& [entity, character] : entities)
        text.replace(QLatin1String(entity), QLatin1String(character), Qt::CaseInsensitive);
    return text;
}

void addCandidate(const QString& written, QSet<QString>& into, qsizetype limit)
{
    for (const QString& each : { written, withEntitiesDecoded(written) }) {
        if (into.size() >= limit)
            return;
        const QString normal = KELDocumentURLProtocol::normalizedAddress(QUrl(each, QUrl::TolerantMode));
        if (!normal.isEmpty())
            into.insert(normal);
    }
}

template<typename Char> void addAddresses(const Char* text, qsizetype size, QSet<QString>& into, qsizetype limit)
{
    auto lower = [](Char c) { return char16_t(c) >= 'A' && char16_t(c) <= 'Z' ? char16_t(c) + 32 : char16_t(c); };
    for (qsizetype at = 0; at + 3 <= size && into.size() < limit; ++at) {
        if (text[at] != ':' || text[at + 1] != '/' || text[at + 2] != '/')
            continue;
        // "http://" or "https://", in any case.
        qsizetype start = -1;
        if (at >= 4 && lower(text[at - 4]) == 'h' && lower(text[at - 3]) == 't' && lower(text[at - 2]) == 't'
            && lower(text[at - 1]) == 'p')
            start = at - 4;
        else if (at >= 5 && lower(text[at - 5]) == 'h' && lower(text[at - 4]) == 't' && lower(text[at - 3]) == 't'
            && lower(text[at - 2]) == 'p' && lower(text[at - 1]) == 's')
            start = at - 5;
        if (start < 0)
            continue;
        qsizetype end = at + 3;
        while (end < size && end - start < 8192 && !endsAddress(text[end]))
            ++end;
        QString written;
        written.reserve(end - start);
        for (qsizetype i = start; i < end; ++i)
            written.append(QChar(char16_t(std::make_unsigned_t<Char>(text[i]))));
        // As written, and as it ends in a style sheet's url(...) or before the
        // punctuation of a list (srcset) or of prose.
        addCandidate(written, into, limit);
        if (const qsizetype parenthesis = written.indexOf(QLatin1Char(')')); parenthesis > 0)
            addCandidate(written.left(parenthesis), into, limit);
        QString trimmed = written;
        while (!trimmed.isEmpty() && QStringLiteral(",;.:!?)").contains(trimmed.back()))
            trimmed.chop(1);
        if (trimmed.size() != written.size())
            addCandidate(trimmed, into, limit);
        at = end - 1;
    }
}
} // namespace

namespace {
// The files a PHP page included, as far as they are its author's: inside its
// site, and unchanged since the run began (a page without the sandbox could
// write one).
void addAddressesWrittenInIncludedFiles(
    const KELPreviewGenerator::AddressSources& sources, const QStringList& folders, QSet<QString>& into)
{
    constexpr qint64 MaximumFileBytes = qint64(8) << 20;
    QSet<QString> read;
    for (const QString& name : sources.files) {
        const QString real = KELPreviewSite::realPath(name);
        if (real.isEmpty() || read.contains(real) || !KELPreviewSite::isPathInsideFolders(real, folders))
            continue;
        read.insert(real);
        const QFileInfo info(real);
        if (!info.isFile() || info.size() > MaximumFileBytes
            || info.metadataChangeTime().toMSecsSinceEpoch() >= sources.filesChangedBefore
            || info.lastModified().toMSecsSinceEpoch() >= sources.filesChangedBefore)
            continue;
        QFile file(real);
        if (file.open(QIODevice::ReadOnly))
            KELDocumentURLProtocol::addAddressesWrittenIn(
                QByteArrayView(file.read(MaximumFileBytes)), into, KELDocumentURLProtocol::MaximumWrittenAddresses);
    }
}
} // namespace

void KELDocumentURLProtocol::addAddressesWrittenIn(QStringView text, QSet<QString>& into, qsizetype limit)
{
    addAddresses(text.utf16(), text.size(), into, limit);
}

void KELDocumentURLProtocol::addAddressesWrittenIn(QByteArrayView text, QSet<QString>& into, qsizetype limit)
{
    addAddresses(text.data(), text.size(), into, limit);
}

bool KELDocumentURLProtocol::isAddressWrittenByPage(const QUrl& url, const QUrl& pageUrl)
{
    const auto it = sites().constFind(pageUrl.host());
    if (it == sites().constEnd() || !canInitWithURL(pageUrl))
        return false;
    const QString address = normalizedAddress(url);
    return !address.isEmpty() && it->writtenAddresses.contains(address);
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

void KELDocumentURLProtocol::startLoading(KELDocumentURLRequest* job, const QString& path)
{
    auto load = std::make_shared<Load>();
    Load* key = load.get();
    static quint64 loads = 0;
    load->serial = ++loads;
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
            if (const QString note = load->previewGenerator->pageNotice(); !note.isEmpty())
                Q_EMIT pageNoted(host, url.path(QUrl::FullyDecoded), note);
            const QByteArray data = result->previewFileData();
            // Markup and style sheets name what the page may fetch from the web:
            // the addresses their author wrote are noted first, off the main thread
            // (a page may be tens of megabytes), then the page gets its answer.
            if (site != sites().constEnd()
                && (contentType.startsWith("text/html") || contentType.startsWith("text/css")
                    || contentType.startsWith("image/svg+xml"))) {
                const KELPreviewGenerator::AddressSources sources = load->previewGenerator->addressSources();
                const QStringList folders = site->folders;
                QPointer<KELDocumentURLProtocol> self(this);
                const quint64 serial = load->serial;
                QThreadPool::globalInstance()->start([self, key, serial, host, contentType, data, sources, folders] {
                    QSet<QString> addresses;
                    for (const QByteArray& bytes : sources.bytes)
                        addAddressesWrittenIn(QByteArrayView(bytes), addresses, MaximumWrittenAddresses);
                    for (const QString& text : sources.texts)
                        addAddressesWrittenIn(QStringView(text), addresses, MaximumWrittenAddresses);
                    addAddressesWrittenInIncludedFiles(sources, folders, addresses);
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [self, key, serial, host, contentType, data, addresses] {
                            if (self)
                                self->serveWithWrittenAddresses(key, serial, host, contentType, data, addresses);
                        },
                        Qt::QueuedConnection);
                });
                return;
            }
            load->job->reply(contentType, data);
        }
    }
    stopLoading(key);
}

void KELDocumentURLProtocol::serveWithWrittenAddresses(Load* key, quint64 serial, const QString& host,
    const QByteArray& contentType, const QByteArray& data, const QSet<QString>& addresses)
{
    const auto it = m_loads.constFind(key);
    if (it == m_loads.constEnd() || (*it)->serial != serial)
        return;
    std::shared_ptr<Load> load = *it;
    const auto site = sites().find(host);
    if (site != sites().end()) {
        for (const QString& address : addresses) {
            if (site->writtenAddresses.size() >= MaximumWrittenAddresses)
                break;
            site->writtenAddresses.insert(address);
        }
    }
    if (load->job)
        load->job->reply(contentType, data);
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
