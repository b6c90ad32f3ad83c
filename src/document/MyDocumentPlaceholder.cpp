/*
 * Stands for a file that is not open as a document, known only by an optional path. Its text is
 * read from disk on every request, and the encoding of the last successful read is kept. Equality
 * and the hash both go by file identity, so two placeholders for one file match even when their
 * paths are spelled differently.
 */
#include "document/MyDocumentPlaceholder.h"

#include "document/KELFilePrefsManager.h"
#include "kit/document/FileIdentity.h"
#include "support/UtilityFunctions.h"

#include <QHashFunctions>

MyDocumentPlaceholder::MyDocumentPlaceholder(const std::optional<QString>& fileName) : m_fileName(fileName)
{
    // Reads go through the per-file encodings even before any document opened.
    static const bool lookupInstalled = [] {
        KELFilePrefsManager::installFileEncodingLookup();
        return true;
    }();
    Q_UNUSED(lookupInstalled);
}

QUrl MyDocumentPlaceholder::fileURL() const
{
    if (!m_fileName || m_fileName->isEmpty())
        return QUrl();
    return QUrl::fromLocalFile(*m_fileName);
}

// Each call reads the file again. An empty or missing path gives nullopt without touching the
// disk, and a failed read leaves the stored encoding unchanged.
std::optional<QString> MyDocumentPlaceholder::docContents()
{
    const QUrl url = fileURL();
    if (url.isEmpty())
        return std::nullopt;
    UtilityFunctions::TextReading reading = UtilityFunctions::readTextFile(url.toLocalFile());
    if (reading.text)
        m_encoding = reading.encoding;
    return std::move(reading.text);
}

kit::StringEncoding MyDocumentPlaceholder::encoding()
{
    // A zero encoding triggers a read. If that read fails, the encoding stays zero and every later
    // call reads the file again.
    if (m_encoding == 0)
        docContents();
    return m_encoding;
}

bool MyDocumentPlaceholder::isEqualToContents(const DocumentContents& other) const
{
    const auto* placeholder = dynamic_cast<const MyDocumentPlaceholder*>(&other);
    if (!placeholder)
        return false;
    if (placeholder == this)
        return true;
    // One file under any spelling of its path.
    return !fileURL().isEmpty() && !placeholder->fileURL().isEmpty()
        && kit::fileIdentity(*m_fileName) == kit::fileIdentity(*placeholder->m_fileName);
}

size_t MyDocumentPlaceholder::contentsHash() const
{
    const QUrl url = fileURL();
    // Keeps the hash consistent with isEqualToContents: the same file identity gives the same
    // hash. A placeholder without a path falls back to the base hash.
    return url.isEmpty() ? DocumentContents::contentsHash() : size_t(qHash(kit::fileIdentity(*m_fileName)));
}
