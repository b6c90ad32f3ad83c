#include "syntax/KELDocumentStructureItem.h"

#include "syntax/InternedStrings.h"

#include <array>

#include <QFileInfo>

namespace {
KELDocumentStructureItem::ProjectDirectoryResolver& projectResolver()
{
    static KELDocumentStructureItem::ProjectDirectoryResolver resolver;
    return resolver;
}
} // namespace

namespace {

// Names of a few characters (element names, short ids) are shared; longer ones are
// mostly unique and stay with their item.
constexpr qsizetype SharedNameLength = 16;

InternedStrings& sharedNames()
{
    static InternedStrings* names = new InternedStrings(16384);
    return *names;
}

// Languages and icons: a handful each.
InternedStrings& kinds()
{
    static InternedStrings* kinds = new InternedStrings(255);
    return *kinds;
}

const QString& noString()
{
    static const QString none;
    return none;
}

} // namespace

KELDocumentStructureItem::KELDocumentStructureItem(const QString& typeName)
{
    setTypeName(typeName);
}

KELDocumentStructureItem::~KELDocumentStructureItem() = default;

KELDocumentStructureItem::Own& KELDocumentStructureItem::own()
{
    if (!m_own)
        m_own = std::make_unique<Own>();
    return *m_own;
}

namespace {
// Tag names come again and again: the answers for recent names, by a cheap mix of
// their length and ends, are compared rather than looked up.
int sharedNameId(const QString& name)
{
    const qsizetype n = name.size();
    if (n > SharedNameLength || n == 0)
        return 0;
    thread_local std::array<int, 64> recent {};
    const size_t slot = (size_t(n) * 31 + name.front().unicode() * 7 + name.back().unicode()) & 63;
    const int cached = recent[slot];
    if (cached && sharedNames().at(cached) == name)
        return cached;
    const int id = sharedNames().idOf(name);
    recent[slot] = id;
    return id;
}
} // namespace

const QString& KELDocumentStructureItem::name() const
{
    if (m_nameId)
        return sharedNames().at(m_nameId);
    return m_own ? m_own->name : noString();
}

void KELDocumentStructureItem::setName(const QString& n)
{
    m_nameId = quint16(sharedNameId(n));
    if (m_nameId || n.isEmpty()) {
        if (m_own)
            m_own->name = QString();
        return;
    }
    own().name = n;
}

const QString& KELDocumentStructureItem::elementNameOfItem() const
{
    if (m_elementNameId)
        return sharedNames().at(m_elementNameId);
    return m_own ? m_own->elementName : noString();
}

void KELDocumentStructureItem::setElementNameOfItem(const QString& n)
{
    // Element names are few and come again and again: shared, unless unusually long.
    m_elementNameId = quint16(sharedNameId(n));
    if (m_elementNameId || n.isEmpty()) {
        if (m_own)
            m_own->elementName = QString();
        return;
    }
    own().elementName = n;
}

const QString& KELDocumentStructureItem::typeName() const { return kinds().at(m_typeId); }

namespace {
// Parsers name their language and icons with the same few strings, item after
// item: a comparison with the last few answers saves hashing them.
int kindId(const QString& n)
{
    thread_local std::array<int, 4> recent {};
    thread_local size_t next = 0;
    for (const int id : recent)
        if (id && kinds().at(id) == n)
            return id;
    const int id = kinds().idOf(n);
    recent[next++ % recent.size()] = id;
    return id;
}
} // namespace

void KELDocumentStructureItem::setTypeName(const QString& n) { m_typeId = quint8(kindId(n)); }

const QString& KELDocumentStructureItem::imageName() const { return kinds().at(m_imageId); }

void KELDocumentStructureItem::setImageName(const QString& n) { m_imageId = quint8(kindId(n)); }

const QString& KELDocumentStructureItem::linkedPath() const { return m_own ? m_own->linkedPath : noString(); }

void KELDocumentStructureItem::setLinkedPath(const QString& p)
{
    if (p.isEmpty() && !m_own)
        return;
    own().linkedPath = p;
}

qsizetype KELDocumentStructureItem::allocationBytes(size_t objectSize)
{
    // The object and its shared count in one block of the allocator (a word of
    // its own, rounded to 16 bytes), and the list's entry.
    const size_t block = objectSize + 2 * sizeof(void*) + sizeof(void*);
    return qsizetype((block + 15) / 16 * 16 + sizeof(std::shared_ptr<KELDocumentStructureItem>));
}

qsizetype KELDocumentStructureItem::memoryBytes() const
{
    qsizetype bytes = allocationBytes(sizeof(*this));
    if (m_own) {
        bytes += qsizetype(sizeof(Own)) + 16;
        for (const QString* s : { &m_own->name, &m_own->linkedPath, &m_own->elementName })
            if (!s->isEmpty())
                bytes += 32 + s->capacity() * 2;
    }
    return bytes;
}

void KELDocumentStructureItem::setProjectDirectoryResolver(ProjectDirectoryResolver resolver)
{
    projectResolver() = std::move(resolver);
}

QUrl KELDocumentStructureItem::linkedURLWithBase(const QUrl& base) const
{
    const QUrl relative(linkedPath());
    const QUrl url = base.isEmpty() ? relative : base.resolved(relative);
    if (linkedPath().startsWith(QLatin1Char('/')) && url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())
        && projectResolver()) {
        const QString directory = projectResolver()(base.isLocalFile() ? base.toLocalFile() : base.path());
        if (!directory.isEmpty()) {
            const QString candidate = directory + linkedPath();
            if (QFileInfo::exists(candidate))
                return QUrl::fromLocalFile(candidate);
        }
    }
    return url;
}
