/*
 * Keeps a list of the live preview documents, each with a random token, so previews find a
 * document's unsaved text by its path or by the token in their URLs. Construction registers a
 * document; destruction unregisters it, then tells its close observers. Lookups installed from
 * outside answer what this list cannot, and change notices go out through the notification center.
 */
#include "preview/KELPreviewDocument.h"

#include "kit/NotificationCenter.h"
#include "preview/KELPreviewSite.h"
#include "support/StringAdditions.h"

#include <QRandomGenerator>

namespace {
// Raw pointers, not owned: each document adds itself when made and removes itself when destroyed,
// so only live ones are listed, oldest first.
QList<KELPreviewDocument*>& liveDocuments()
{
    static QList<KELPreviewDocument*> list;
    return list;
}
// 128 random bits from the system's source, as 32 hexadecimal digits: a page in
// the preview cannot find another document's token by counting or guessing.
QString newToken()
{
    // Four 32-bit words, each padded to 8 hexadecimal digits: always 32 characters, the length
    // documentForToken requires.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    for (quint32 w : words)
        token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return token;
}
KELPreviewDocument::ProjectDirectoryLookup& projectLookup()
{
    static KELPreviewDocument::ProjectDirectoryLookup lookup;
    return lookup;
}
KELPreviewDocument::OpenDocumentLookup& openDocumentLookup()
{
    static KELPreviewDocument::OpenDocumentLookup lookup;
    return lookup;
}
} // namespace

KELPreviewDocument::KELPreviewDocument()
    : m_token(newToken())
{
    liveDocuments().append(this);
}

KELPreviewDocument::~KELPreviewDocument()
{
    liveDocuments().removeAll(this);
    // Runs the close observers if the closing did not already; after an earlier call the list is
    // empty, so none is told twice.
    previewDocumentDidClose();
}

QString KELPreviewDocument::previewTokenString() const { return m_token; }

QList<KELPreviewDocument*> KELPreviewDocument::documents() { return liveDocuments(); }

KELPreviewDocument* KELPreviewDocument::documentForPath(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    const QString wanted = stringByStandardizingPath(path);
    for (KELPreviewDocument* document : liveDocuments()) {
        const QString own = document->previewFilePath();
        if (!own.isEmpty() && stringByStandardizingPath(own) == wanted)
            return document;
    }
    // A document opened through a link names the same file by another path.
    const QString real = KELPreviewSite::realPath(path);
    if (!real.isEmpty()) {
        for (KELPreviewDocument* document : liveDocuments()) {
            const QString own = document->previewFilePath();
            if (!own.isEmpty() && KELPreviewSite::realPath(own) == real)
                return document;
        }
    }
    // An open document that nothing previewed yet.
    if (openDocumentLookup()) {
        if (KELPreviewDocument* document = openDocumentLookup()(path))
            return document;
        // The resolved path is tried only when it differs from the given one, so the lookup is
        // never asked twice for the same name.
        if (!real.isEmpty() && real != path)
            return openDocumentLookup()(real);
    }
    return nullptr;
}

void KELPreviewDocument::setOpenDocumentLookup(OpenDocumentLookup lookup) { openDocumentLookup() = std::move(lookup); }

void KELPreviewDocument::openDocumentDidChange(const QString& path)
{
    if (path.isEmpty())
        return;
    kit::NotificationCenter::defaultCenter().post(
        KELPreviewDocumentDidChangeNotification, nullptr, { { QStringLiteral("path"), path } });
}

KELPreviewDocument* KELPreviewDocument::documentForToken(const QString& token)
{
    // A string of any other length cannot be a token and is refused before the scan.
    if (token.size() != 32)
        return nullptr;
    for (KELPreviewDocument* document : liveDocuments()) {
        if (document->m_token == token)
            return document;
    }
    return nullptr;
}

void KELPreviewDocument::setProjectDirectoryLookup(ProjectDirectoryLookup lookup)
{
    projectLookup() = std::move(lookup);
}

QString KELPreviewDocument::projectDirectoryContainingPath(const QString& path)
{
    return projectLookup() ? projectLookup()(path) : QString();
}

quint64 KELPreviewDocument::addCloseObserver(std::function<void()> observer)
{
    // Ids start at 1 and only grow, so a removed id is never given to another observer.
    const quint64 id = m_nextObserverId++;
    m_closeObservers.append({ id, std::move(observer) });
    return id;
}

void KELPreviewDocument::removeCloseObserver(quint64 id)
{
    // Removes the first entry with the id; an unknown id, or one already told, does nothing.
    for (qsizetype i = 0; i < m_closeObservers.size(); ++i) {
        if (m_closeObservers[i].first == id) {
            m_closeObservers.removeAt(i);
            return;
        }
    }
}

void KELPreviewDocument::previewDocumentDidClose()
{
    // An observer usually removes itself while being told.
    while (!m_closeObservers.isEmpty()) {
        // Taken off before being called, so an observer removing itself finds nothing; the loop
        // also reaches observers added while it runs.
        auto observer = m_closeObservers.takeFirst();
        if (observer.second)
            observer.second();
    }
}

KELPreviewDocumentAdapter::KELPreviewDocumentAdapter(const void* document, Functions functions)
    : m_object(document)
    , m_functions(std::move(functions))
{
}
