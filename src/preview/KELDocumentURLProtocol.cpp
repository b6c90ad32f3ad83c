/*
 * Serves the preview URL scheme. Each preview page's URL is registered as a site, holding its
 * page, its token, the folders it may read and a name, in a table keyed by host. requestStarted
 * checks each request against the site of the page that made it (allowedPathForRequest) before
 * startLoading keeps a Load in m_loads while a preview generator makes the answer.
 * didCompletePreviewGeneration then replies with the data, with a small failure page, or with a
 * failure. For markup, style sheets and SVG, the http and https addresses written in them are
 * first gathered on a pool thread and stored in the site, so isAddressWrittenByPage can later tell
 * which web addresses the page itself names.
 */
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
#include <algorithm>
#include <cctype>

// One request being answered: kept in m_loads under its own address from startLoading until
// stopLoading, which also runs when the request object is destroyed.
struct KELDocumentURLProtocol::Load
{
    // Guarded pointer: it becomes null when the request object is destroyed, so the completion
    // handlers test it before replying.
    QPointer<KELDocumentURLRequest> job;
    // Owned here until stopLoading hands it to deleteLater; null when no generator could be made
    // for the path.
    std::unique_ptr<KELPreviewGenerator> previewGenerator;
    // The checked real path from allowedPathForRequest, compared with the site's page to tell the
    // page itself from what it loads.
    QString path;
    // The link to the request's destroyed signal, cut in stopLoading so the signal no longer
    // reaches a load that is already gone.
    QMetaObject::Connection destroyedConnection;
    // Tells this load from a later one made at the same address.
    quint64 serial = 0;
};

KELDocumentURLProtocol::KELDocumentURLProtocol(QObject* parent)
    : QObject(parent)
{
}

// Made once, on the first call; the static pointer then always answers the same object, which the
// application object owns as its child.
KELDocumentURLProtocol& KELDocumentURLProtocol::sharedInstance()
{
    // Lives as long as the application; a profile forgets a handler that goes away.
    static KELDocumentURLProtocol* instance = new KELDocumentURLProtocol(QCoreApplication::instance());
    return *instance;
}

// Script for a page that installs a replacement window.fetch: requests whose URL starts with the
// preview scheme go through XMLHttpRequest, and every other request goes to the original fetch.
// The %1 is filled with the scheme name. A marker property on the replacement makes a second run
// return at once, so it never wraps itself. Statuses outside 200 to 599, such as 0, become 200.
// HEAD, 204, 205 and 304 answers get no body, since a Response with such a status may not have
// one. GET and HEAD send no body, and an empty body of another method is sent as none.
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

// Compares only the scheme, ignoring case; host, path and query are not looked at.
bool KELDocumentURLProtocol::canInitWithURL(const QUrl& url)
{
    return url.scheme().compare(KELDocumentURLScheme, Qt::CaseInsensitive) == 0;
}

// The document a preview URL names. A token in its query that matches a live document wins;
// otherwise it is the document open at the URL's decoded path, so a stale or unknown token falls
// back to the path.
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

// Content type for a served file. HTML, PHP, SHTML and plain text documents are all sent as
// text/html, so these four show as pages, and SVG gets its own type. Other files are typed by
// their extension alone: "site.css" gives text/css, and an extension the database does not know
// gives application/octet-stream.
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
// Sites by the host of the URL they were registered with; a function-local static made on first
// use.
QHash<QString, KELDocumentURLProtocol::Site>& sites()
{
    static QHash<QString, KELDocumentURLProtocol::Site> table;
    return table;
}
// Hosts in the order they were first registered, used to drop the oldest once the table holds more
// than MaximumSites. Registering a known host again replaces its site without moving it in this
// order.
QStringList& siteOrder()
{
    static QStringList order;
    return order;
}

// The value of the token parameter in a URL's query, or an empty string when there is no query or
// no such parameter.
QString tokenOfURL(const QUrl& url)
{
    if (!url.hasQuery())
        return {};
    return queryDictionaryUsingEncoding(url.query(QUrl::FullyEncoded), kit::UTF8StringEncoding)
        .value(KELDocumentPointerParameterName);
}
} // namespace

// Registers without extra folders: the site's folders come from the document's pages alone.
void KELDocumentURLProtocol::registerPreviewURL(const QUrl& url, const KELPreviewDocument* document)
{
    registerPreviewURL(url, document, {});
}

// Records what a preview page at url may load, replacing any site already kept for its host; URLs
// of another scheme or with no host are ignored. The folders come from the pages the document
// previews: its preview file path, plus the chosen preview file when it uses one. With no document
// and no token they come from the URL's own page, and a document-less URL with a token gets only
// the extra folders. Empty extra folders are skipped, the others are cleaned, and duplicates are
// dropped.
void KELDocumentURLProtocol::registerPreviewURL(const QUrl& url, const KELPreviewDocument* document, const QStringList& extraFolders)
{
    if (!canInitWithURL(url) || url.host().isEmpty())
        return;
    Site site;
    // Cleaned, so "/a/./b//c.html" is stored as "/a/b/c.html".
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
    // An untitled document has no site to name.
    site.name = KELPreviewSite::siteName(site.folders, document ? pages.value(0) : site.pagePath);
    const QString host = url.host();
    // A new host goes to the end of the order; a known one keeps its place.
    if (!sites().contains(host))
        siteOrder().append(host);
    sites().insert(host, site);
    // Evicts from the front: with 257 hosts the first one registered is dropped, and requests from
    // its page are then refused as given out by no preview.
    while (siteOrder().size() > MaximumSites)
        sites().remove(siteOrder().takeFirst());
}

// The site a request falls under, or none when its host was never registered or has been evicted.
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
// The blanks between words in markup and style sheets: space, tab, line feed, carriage return and
// form feed.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f');
}

// Adds one written address in normal form, after trimming and a tolerant parse. Anything that is
// not an http or https address adds nothing, and once the set holds limit entries further
// addresses are dropped.
void addAddress(QStringView written, QSet<QString>& into, qsizetype limit)
{
    if (into.size() >= limit)
        return;
    const QString normal
        = KELDocumentURLProtocol::normalizedAddress(QUrl(written.trimmed().toString(), QUrl::TolerantMode));
    if (!normal.isEmpty())
        into.insert(normal);
}

// An attribute's value as the page's parser gives it: character references resolved.
QString withEntitiesDecoded(QStringView text)
{
    // No ampersand means nothing to decode.
    if (!text.contains(QLatin1Char('&')))
        return text.toString();
    // The named references decoded. Names are matched without case and each includes its
    // semicolon, so "&amp" without one is left as written.
    static const std::pair<QLatin1StringView, QChar> named[] = { { QLatin1StringView("amp;"), QLatin1Char('&') },
        { QLatin1StringView("quot;"), QLatin1Char('"') }, { QLatin1StringView("apos;"), QLatin1Char('\'') },
        { QLatin1StringView("lt;"), QLatin1Char('<') }, { QLatin1StringView("gt;"), QLatin1Char('>') },
        { QLatin1StringView("colon;"), QLatin1Char(':') }, { QLatin1StringView("sol;"), QLatin1Char('/') },
        { QLatin1StringView("quest;"), QLatin1Char('?') }, { QLatin1StringView("equals;"), QLatin1Char('=') },
        { QLatin1StringView("num;"), QLatin1Char('#') }, { QLatin1StringView("period;"), QLatin1Char('.') } };
    QString decoded;
    decoded.reserve(text.size());
    // Copies each character, replacing a reference wherever an ampersand starts one.
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] != QLatin1Char('&')) {
            decoded.append(text[at]);
            continue;
        }
        const QStringView rest = text.mid(at + 1);
        // A numeric reference: decimal, or hexadecimal after "x" or "X". The digits end at the
        // first non-digit or once end reaches 10, so at most 8 hex or 9 decimal digits are read.
        if (rest.startsWith(QLatin1Char('#'))) {
            const bool hex = rest.size() > 1 && (rest[1] == QLatin1Char('x') || rest[1] == QLatin1Char('X'));
            qsizetype end = hex ? 2 : 1;
            while (end < rest.size() && end < 10 && (hex ? isxdigit(rest[end].unicode()) : rest[end].isDigit()))
                ++end;
            bool ok = false;
            const uint code = rest.mid(hex ? 2 : 1, end - (hex ? 2 : 1)).toUInt(&ok, hex ? 16 : 10);
            // Only code points from 1 up to 0x10FFFF are written. Zero, a larger value or no
            // digits at all fall through to the named references, none of which starts with '#',
            // so the ampersand stays as written.
            if (ok && code > 0 && code < 0x110000) {
                decoded.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1));
                // Moves past the digits and an optional semicolon, and the loop's increment then
                // steps past the last one. For "&#x41;b" with at 0: end is 4 and a ';' follows, so
                // at becomes 5, "A" is appended and the next character read is the "b" at 6.
                at += end + (end < rest.size() && rest[end] == QLatin1Char(';') ? 1 : 0);
                continue;
            }
        }
        bool replaced = false;
        for (const auto& [name, character] : named) {
            if (rest.startsWith(name, Qt::CaseInsensitive)) {
                decoded.append(character);
                // at now points at the name's semicolon, and the loop's increment moves past it:
                // "&lt;p" gives "<" and continues at the "p" at 4.
                at += name.size();
                replaced = true;
                break;
            }
        }
        // An unknown or broken reference keeps its ampersand, and what follows is copied as plain
        // text.
        if (!replaced)
            decoded.append(QLatin1Char('&'));
    }
    return decoded;
}

// From a quote at `at`: the string up to its closing quote, and where it ends.
std::pair<QStringView, qsizetype> quotedString(QStringView text, qsizetype at)
{
    // Returns the text between the quotes and the index just past the closing quote. A backslash
    // skips the character after it, and a line feed or the end of the text also ends the string,
    // so an unclosed quote stops at its line. For "'a\'b' x" from 0, the string is "a\'b" and the
    // next index is 6.
    const QChar quote = text[at];
    qsizetype end = at + 1;
    while (end < text.size() && text[end] != quote && text[end] != QLatin1Char('\n')) {
        if (text[end] == QLatin1Char('\\'))
            ++end;
        ++end;
    }
    end = std::min(end, text.size());
    return { text.mid(at + 1, end - at - 1), std::min(end + 1, text.size()) };
}

// Characters that continue a CSS name; the backslash counts because it starts an escape. Used so
// that "@imports" or "myurl(" are not taken for the keywords.
bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('\\');
}

// What a style sheet loads: its url() and @import addresses. Comments and other
// strings (a selector's, a content's) name nothing.
void addStyleSheetAddresses(QStringView css, QSet<QString>& into, qsizetype limit)
{
    // Scans once from left to right, stopping at the end or once the set reaches limit. Comments
    // are jumped over, and an unclosed one ends the scan. Quoted strings outside url() and @import
    // are skipped whole, and a backslash skips the escaped character.
    const qsizetype size = css.size();
    qsizetype at = 0;
    auto skipBlanks = [&] {
        while (at < size && isBlank(css[at]))
            ++at;
    };
    while (at < size && into.size() < limit) {
        const QChar c = css[at];
        if (c == QLatin1Char('/') && at + 1 < size && css[at + 1] == QLatin1Char('*')) {
            const qsizetype end = css.indexOf(QLatin1String("*/"), at + 2);
            if (end < 0)
                return;
            at = end + 2;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            at = quotedString(css, at).second;
        } else if (c == QLatin1Char('\\')) {
            // at may pass size here; the loop condition then ends the scan.
            at += 2;
        } else if (c == QLatin1Char('@') && css.mid(at + 1, 6).compare(QLatin1String("import"), Qt::CaseInsensitive) == 0
            && (at + 7 >= size || !isNameCharacter(css[at + 7]))) {
            // Only the quoted form is taken here. In "@import url(a.css)" nothing is quoted, so
            // the scan goes on from "url(" and the url branch below takes the address.
            at += 7;
            skipBlanks();
            if (at < size && (css[at] == QLatin1Char('"') || css[at] == QLatin1Char('\''))) {
                const auto [written, end] = quotedString(css, at);
                addAddress(written, into, limit);
                at = end;
            }
        } else if ((c == QLatin1Char('u') || c == QLatin1Char('U'))
            && css.mid(at, 4).compare(QLatin1String("url("), Qt::CaseInsensitive) == 0
            && (at == 0 || !isNameCharacter(css[at - 1]))) {
            // Inside url( the address is either quoted or runs up to ")" or a blank: in "url(
            // b.png )" it is "b.png".
            at += 4;
            skipBlanks();
            if (at < size && (css[at] == QLatin1Char('"') || css[at] == QLatin1Char('\''))) {
                const auto [written, end] = quotedString(css, at);
                addAddress(written, into, limit);
                at = end;
            } else {
                const qsizetype start = at;
                while (at < size && css[at] != QLatin1Char(')') && !isBlank(css[at]))
                    ++at;
                addAddress(css.mid(start, at - start), into, limit);
            }
        } else {
            ++at;
        }
    }
}

// A picture set: addresses, each followed by its descriptors, separated by commas.
void addPictureSetAddresses(QStringView set, QSet<QString>& into, qsizetype limit)
{
    // Each pass takes one candidate: leading blanks and commas are skipped, then the address runs
    // up to the next blank.
    qsizetype at = 0;
    while (at < set.size()) {
        while (at < set.size() && (isBlank(set[at]) || set[at] == QLatin1Char(',')))
            ++at;
        const qsizetype start = at;
        while (at < set.size() && !isBlank(set[at]))
            ++at;
        QStringView address = set.mid(start, at - start);
        // A comma glued to the address ends the candidate, which then has no descriptors: in
        // "a.png, b.png 2x" the first word "a.png," gives "a.png" and the scan goes straight on to
        // "b.png".
        const bool endsCandidate = address.endsWith(QLatin1Char(','));
        while (address.endsWith(QLatin1Char(',')))
            address.chop(1);
        addAddress(address, into, limit);
        if (endsCandidate)
            continue;
        // The descriptors, up to the comma that ends the candidate.
        int depth = 0;
        // Parentheses are counted so that a comma inside them does not end the candidate.
        while (at < set.size() && (depth > 0 || set[at] != QLatin1Char(','))) {
            if (set[at] == QLatin1Char('('))
                ++depth;
            else if (set[at] == QLatin1Char(')') && depth > 0)
                --depth;
            ++at;
        }
    }
}

// Whether a link's relations make the engine load its address: a style sheet or an icon.
bool linkLoads(QStringView relations)
{
    // The list is split on spaces. "stylesheet" in any case, or any token ending in "icon" (such
    // as the "icon" of "shortcut icon"), is enough.
    for (const QStringView relation : relations.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringView trimmed = relation.trimmed();
        if (trimmed.compare(QLatin1String("stylesheet"), Qt::CaseInsensitive) == 0
            || trimmed.endsWith(QLatin1String("icon"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Elements whose content is text, never markup: a tag inside them is no tag.
bool hasTextContent(QStringView name)
{
    static const QLatin1StringView names[] = { QLatin1StringView("script"), QLatin1StringView("style"),
        QLatin1StringView("textarea"), QLatin1StringView("title"), QLatin1StringView("xmp"),
        QLatin1StringView("iframe"), QLatin1StringView("noembed"), QLatin1StringView("noframes") };
    // Names are compared exactly, so the caller lowers the tag name first.
    return std::any_of(std::begin(names), std::end(names), [&](QLatin1StringView each) { return name == each; });
}

// What markup loads: the attributes that load of its tags, and its style sheets
// (style elements and attributes). Comments, scripts, processing instructions (a
// PHP page's code), other attributes and text name nothing.
void addMarkupAddresses(QStringView html, QSet<QString>& into, qsizetype limit)
{
    // Finds each "<" in turn. Comments skip to "-->", processing instructions to "?>", and
    // declarations and end tags to ">". A "<" not followed by a letter is text, and a missing end
    // skips the rest. For a start tag, the name and attributes are read and the values decoded,
    // then the loading attributes are scanned.
    const qsizetype size = html.size();
    qsizetype at = 0;
    auto skipPast = [&](QLatin1StringView end, qsizetype from) {
        const qsizetype found = html.indexOf(end, from, Qt::CaseInsensitive);
        return found < 0 ? size : found + end.size();
    };
    // Stops once the set holds limit addresses, when no "<" is left, or when the "<" is the last
    // character.
    while (at < size && into.size() < limit) {
        const qsizetype open = html.indexOf(QLatin1Char('<'), at);
        if (open < 0 || open + 1 >= size)
            return;
        const QChar next = html[open + 1];
        if (html.mid(open, 4) == QLatin1String("<!--")) {
            at = skipPast(QLatin1StringView("-->"), open + 4);
            continue;
        }
        if (next == QLatin1Char('?')) {
            at = skipPast(QLatin1StringView("?>"), open + 2);
            continue;
        }
        if (next == QLatin1Char('!') || next == QLatin1Char('/')) {
            at = skipPast(QLatin1StringView(">"), open + 2);
            continue;
        }
        if (!next.isLetter()) {
            at = open + 1;
            continue;
        }
        // The tag name runs to a blank, ">" or "/", and is lowered for the comparisons below.
        qsizetype i = open + 1;
        while (i < size && !isBlank(html[i]) && html[i] != QLatin1Char('>') && html[i] != QLatin1Char('/'))
            ++i;
        const QString name = html.mid(open + 1, i - open - 1).toString().toLower();
        QList<std::pair<QString, QString>> attributes;
        // Reads attributes until ">" or the end of the text; a "/" between them, as in "<img
        // src="a.png"/>", is skipped like a blank.
        while (i < size) {
            while (i < size && (isBlank(html[i]) || html[i] == QLatin1Char('/')))
                ++i;
            if (i >= size)
                break;
            if (html[i] == QLatin1Char('>')) {
                ++i;
                break;
            }
            // Code of a processing instruction inside a tag, such as PHP writing attributes, is
            // skipped and names nothing.
            if (html.mid(i, 2) == QLatin1String("<?")) {
                i = skipPast(QLatin1StringView("?>"), i + 2);
                continue;
            }
            const qsizetype nameStart = i;
            while (i < size && !isBlank(html[i]) && html[i] != QLatin1Char('=') && html[i] != QLatin1Char('>')
                && html[i] != QLatin1Char('/'))
                ++i;
            const QString attribute = html.mid(nameStart, i - nameStart).toString().toLower();
            while (i < size && isBlank(html[i]))
                ++i;
            QStringView value;
            if (i < size && html[i] == QLatin1Char('=')) {
                ++i;
                while (i < size && isBlank(html[i]))
                    ++i;
                // A quoted value runs to the same quote, across lines, or to the end of the text
                // when it is unclosed; an unquoted value runs to a blank or ">".
                if (i < size && (html[i] == QLatin1Char('"') || html[i] == QLatin1Char('\''))) {
                    const qsizetype close = html.indexOf(html[i], i + 1);
                    const qsizetype end = close < 0 ? size : close;
                    value = html.mid(i + 1, end - i - 1);
                    i = std::min(end + 1, size);
                } else {
                    const qsizetype start = i;
                    while (i < size && !isBlank(html[i]) && html[i] != QLatin1Char('>'))
                        ++i;
                    value = html.mid(start, i - start);
                }
            }
            // Makes sure every pass moves on by at least one character.
            if (i == nameStart)
                ++i;
            // An attribute without a value is kept with an empty one; values are decoded, so
            // "a?x=1&amp;y=2" is stored as "a?x=1&y=2".
            attributes.append({ attribute, withEntitiesDecoded(value) });
        }
        at = i;
        // The relations are found first, since rel may come after href in the tag.
        QString relations;
        for (const auto& [attribute, value] : std::as_const(attributes)) {
            if (attribute == QLatin1String("rel")) {
                relations = value;
                break;
            }
        }
        // src, poster, data and background load on any element, srcset is read as a picture set
        // and style as a style sheet. An href loads only on a link whose relations load, or on the
        // SVG elements image, use and feImage (compared lowered).
        for (const auto& [attribute, value] : std::as_const(attributes)) {
            if (attribute == QLatin1String("src") || attribute == QLatin1String("poster")
                || attribute == QLatin1String("data") || attribute == QLatin1String("background")) {
                addAddress(value, into, limit);
            } else if (attribute == QLatin1String("srcset")) {
                addPictureSetAddresses(value, into, limit);
            } else if (attribute == QLatin1String("style")) {
                addStyleSheetAddresses(value, into, limit);
            } else if (attribute == QLatin1String("href") || attribute == QLatin1String("xlink:href")) {
                // A style sheet's or an icon's link; an SVG picture and what it uses.
                if ((name == QLatin1String("link") && linkLoads(relations))
                    || name == QLatin1String("image") || name == QLatin1String("use")
                    || name == QLatin1String("feimage"))
                    addAddress(value, into, limit);
            }
        }
        // In script, style, textarea and the like the scan jumps to the closing tag, so their text
        // is not read as tags; only a style element's text is scanned, as a style sheet. Without a
        // closing tag the rest of the text is skipped.
        if (hasTextContent(name)) {
            const qsizetype close = html.indexOf(QLatin1String("</") + name, at, Qt::CaseInsensitive);
            const qsizetype end = close < 0 ? size : close;
            if (name == QLatin1String("style"))
                addStyleSheetAddresses(html.mid(at, end - at), into, limit);
            at = end;
        }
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
    // 8 MiB: larger files are skipped, and no more than that is read from any file.
    constexpr qint64 MaximumFileBytes = qint64(8) << 20;
    QSet<QString> read;
    // Each file counts once, by its real path, and only when it lies inside the site's folders.
    for (const QString& name : sources.files) {
        const QString real = KELPreviewSite::realPath(name);
        if (real.isEmpty() || read.contains(real) || !KELPreviewSite::isPathInsideFolders(real, folders))
            continue;
        read.insert(real);
        const QFileInfo info(real);
        // Only regular files whose contents and metadata both changed before filesChangedBefore
        // (milliseconds since the epoch) are read; a file touched at or after that moment is
        // skipped.
        if (!info.isFile() || info.size() > MaximumFileBytes
            || info.metadataChangeTime().toMSecsSinceEpoch() >= sources.filesChangedBefore
            || info.lastModified().toMSecsSinceEpoch() >= sources.filesChangedBefore)
            continue;
        QFile file(real);
        // A file that cannot be opened is skipped; the others are scanned as markup, under the
        // class-wide address limit.
        if (file.open(QIODevice::ReadOnly))
            KELDocumentURLProtocol::addAddressesWrittenIn(QByteArrayView(file.read(MaximumFileBytes)),
                KELDocumentURLProtocol::WrittenIn::Markup, into, KELDocumentURLProtocol::MaximumWrittenAddresses);
    }
}
} // namespace

// Picks the scanner by kind: the style sheet scanner for StyleSheet, the markup scanner for
// anything else, SVG included.
void KELDocumentURLProtocol::addAddressesWrittenIn(
    QStringView text, WrittenIn kind, QSet<QString>& into, qsizetype limit)
{
    if (kind == WrittenIn::StyleSheet)
        addStyleSheetAddresses(text, into, limit);
    else
        addMarkupAddresses(text, into, limit);
}

void KELDocumentURLProtocol::addAddressesWrittenIn(
    QByteArrayView text, WrittenIn kind, QSet<QString>& into, qsizetype limit)
{
    // Addresses are written in ASCII, whatever the page's encoding: each byte one character.
    addAddressesWrittenIn(QStringView(QString::fromLatin1(text)), kind, into, limit);
}

// Whether the page at pageUrl wrote url in its markup or style sheets. The page must be a preview
// URL with a registered host, and url is compared in normal form, so any address that is not http
// or https gives false.
bool KELDocumentURLProtocol::isAddressWrittenByPage(const QUrl& url, const QUrl& pageUrl)
{
    const auto it = sites().constFind(pageUrl.host());
    if (it == sites().constEnd() || !canInitWithURL(pageUrl))
        return false;
    const QString address = normalizedAddress(url);
    return !address.isEmpty() && it->writtenAddresses.contains(address);
}

// The registered site's name for a preview page, or an empty string for another scheme or an
// unknown host.
QString KELDocumentURLProtocol::siteNameForPage(const QUrl& pageUrl)
{
    if (!canInitWithURL(pageUrl))
        return QString();
    const auto it = sites().constFind(pageUrl.host());
    return it == sites().constEnd() ? QString() : it->name;
}

// True only for the preview scheme with a host still in the site table.
bool KELDocumentURLProtocol::isPreviewPage(const QUrl& pageUrl)
{
    return canInitWithURL(pageUrl) && sites().contains(pageUrl.host());
}

bool KELDocumentURLProtocol::isPathInsideFolders(const QString& path, const QStringList& folders)
{
    return KELPreviewSite::isPathInsideFolders(path, folders);
}

// Decides whether a request may be answered, and with which file: the real path, with links
// followed. The site comes from the initiating page's host when that is a preview URL, else from
// the URL's own host. A refusal before any site is found is only logged. Later refusals are also
// emitted as requestRefused with the host, the decoded path and the reason.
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
    // The same host choice as siteForRequest, for the refusal signal.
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
    // The previewed page itself is served before the hidden and folder checks, so a page inside a
    // hidden folder can still be previewed.
    if (real == KELPreviewSite::realPath(site->pagePath))
        return real;
    // Added to the messages only when following links made the real path differ from the written
    // one.
    const QString leadsTo = real == QDir::cleanPath(written) ? QString() : QStringLiteral(" (it leads to %1)").arg(real);
    // Keys, settings and repositories live in hidden files, in a site too.
    if (KELPreviewSite::hasHiddenComponentBelow(written, site->folders)
        || KELPreviewSite::hasHiddenComponentBelow(real, site->folders))
        return refuseToPage(QStringLiteral("it is a hidden file or lies in a hidden folder%1").arg(leadsTo));
    if (KELPreviewSite::isPathInsideFolders(real, site->folders))
        return real;
    const QString alone = KELPreviewSite::whyPageIsAlone(site->pagePath);
    // With at most one folder and a reason why the page stands alone, the message gives that
    // reason instead of the folder list.
    if (!alone.isEmpty() && site->folders.size() <= 1) {
        return refuseToPage(QStringLiteral("it lies outside the previewed site, which is the page alone: %1%2")
                                .arg(alone, leadsTo));
    }
    return refuseToPage(QStringLiteral("it lies outside the previewed site %1%2")
                            .arg(site->folders.join(QStringLiteral(", ")), leadsTo));
}

// True for a file already served to this page, or, for a PHP or SHTML page, for any unhidden file
// inside its site's folders. The page itself, a path that does not resolve, another scheme or an
// unknown host give false.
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

// The same check requestStarted makes, answering only yes or no; a refusal is still logged and may
// be signalled.
bool KELDocumentURLProtocol::isRequestAllowed(const QUrl& url, const QUrl& initiator)
{
    return allowedPathForRequest(url, initiator).has_value();
}

// The entry for each request on the scheme: a refused one fails as Denied and loads nothing.
void KELDocumentURLProtocol::requestStarted(KELDocumentURLRequest* job)
{
    const std::optional<QString> path = allowedPathForRequest(job->requestUrl(), job->initiator());
    if (!path) {
        job->fail(KELDocumentURLRequest::Failure::Denied);
        return;
    }
    startLoading(job, *path);
}

// Starts answering a request whose path has been checked. The Load is filed under its own address
// before anything can fail, so the stopLoading calls below find it. The path joins the site's
// served paths for doesPageUseFile.
void KELDocumentURLProtocol::startLoading(KELDocumentURLRequest* job, const QString& path)
{
    auto load = std::make_shared<Load>();
    Load* key = load.get();
    // Counts every load made, so each one gets a serial never used before.
    static quint64 loads = 0;
    load->serial = ++loads;
    load->job = job;
    const QUrl url = job->requestUrl();
    load->path = path;
    m_loads.insert(key, load);
    const QUrl initiator = job->initiator();
    const auto site = sites().find(canInitWithURL(initiator) && !initiator.host().isEmpty() ? initiator.host() : url.host());
    constexpr qsizetype MaximumServedPaths = 4096;
    // Past 4096 paths new ones are no longer noted, though they are still served.
    if (site != sites().end() && site->servedPaths.size() < MaximumServedPaths)
        site->servedPaths.insert(path);
    // The request goes when the load is cancelled: that stops the generator.
    load->destroyedConnection = connect(job, &QObject::destroyed, this, [this, key] { stopLoading(key); });

    // The page's own document by its token, else the document open at exactly the checked path.
    KELPreviewDocument* document = KELPreviewDocument::documentForToken(tokenOfURL(url));
    if (!document)
        document = KELPreviewDocument::documentForPath(path);
    // With an open document the generator is made from it, else from the file name; if none can be
    // made, the request fails as NotFound and the load is dropped.
    load->previewGenerator = document ? KELPreviewGenerator::generatorWithDocument(document)
                                      : KELPreviewGenerator::generatorWithFileName(load->path);
    if (!load->previewGenerator) {
        job->fail(KELDocumentURLRequest::Failure::NotFound);
        stopLoading(key);
        return;
    }
    // The result is asked for as data. The callback finds the load again by its key, so a load
    // stopped meanwhile is ignored.
    load->previewGenerator->generatePreview(
        [this, key](KELPreviewGenerator*, bool success, const std::optional<KELPreviewGeneratorResult>& result, void*) {
            didCompletePreviewGeneration(key, success, result);
        },
        nullptr, KELPreviewGenerator::DataResult, 0);
}

// Answers the request once the generator is done. A load no longer in m_loads is ignored, and one
// whose request is gone is only stopped. A failure without a reason fails as NotFound. With a
// reason, the page itself gets a small page saying why, and anything else is refused through
// requestRefused.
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
        // Compared by real paths, so the page is recognised even when it is reached through a
        // link.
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
            // When the result's encoding has an IANA name, "; charset=" and that name are appended
            // to the type.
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
                // The pool thread gets copies of what it needs: the sources, the folders, the data
                // and the key. It scans the sources' bytes and texts and the included files, up to
                // MaximumWrittenAddresses, then queues serveWithWrittenAddresses on the
                // application object's thread. The load stays in m_loads meanwhile, and is
                // answered and stopped only then.
                const KELPreviewGenerator::AddressSources sources = load->previewGenerator->addressSources();
                const WrittenIn kind = contentType.startsWith("text/css") ? WrittenIn::StyleSheet : WrittenIn::Markup;
                const QStringList folders = site->folders;
                // Guarded pointer: if this object is gone when the queued call runs, nothing
                // happens.
                QPointer<KELDocumentURLProtocol> self(this);
                // The key alone could match a later load made at the same address after this one
                // was stopped; the serial tells them apart.
                const quint64 serial = load->serial;
                QThreadPool::globalInstance()->start([self, key, serial, host, contentType, data, sources, folders, kind] {
                    QSet<QString> addresses;
                    for (const QByteArray& bytes : sources.bytes)
                        addAddressesWrittenIn(QByteArrayView(bytes), kind, addresses, MaximumWrittenAddresses);
                    for (const QString& text : sources.texts)
                        addAddressesWrittenIn(QStringView(text), kind, addresses, MaximumWrittenAddresses);
                    addAddressesWrittenInIncludedFiles(sources, folders, addresses);
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [self, key, serial, host, contentType, data, addresses] {
                            if (self)
                                self->serveWithWrittenAddresses(key, serial, host, contentType, data, addresses);
                        },
                        Qt::QueuedConnection);
                });
                // Not stopped here: serveWithWrittenAddresses replies and stops the load.
                return;
            }
            load->job->reply(contentType, data);
        }
    }
    // Also reached when the request was destroyed during generation.
    stopLoading(key);
}

// The second half of a scanned answer. A load stopped meanwhile, or replaced by another at the
// same address, gets nothing. The addresses are added to the site, if it is still registered, up
// to MaximumWrittenAddresses in all, before the reply. That way the web requests the page makes
// next can be checked against them.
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

// A minimal page whose title and text are the reason, escaped so that a reason such as "a<b" shows
// as text and is not read as a tag.
QByteArray KELDocumentURLProtocol::failurePage(const QString& why)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body><p style=\"font: menu; color: GrayText; margin: 2em;\">%1</p></body></html>\n")
        .arg(why.toHtmlEscaped())
        .toUtf8();
}

// Forgets a load. It is removed from m_loads first, so a second call or a late completion or scan
// finds nothing. The link to the destroyed signal is cut, and the generator, if any, is told to
// stop and is deleted from the event loop.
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
