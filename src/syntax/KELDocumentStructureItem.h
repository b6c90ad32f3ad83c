#pragma once
// One entry of a document's outline: a tag, a function, a selector, a bookmark
// comment. Where an item stands in the text is kept by the outline's list, beside
// its entry, so an edit shifts the numbers of one block of entries and a start per
// block, not every later item.
//
// A page has an item for every tag (hundreds of thousands on a large one), so an
// item is small: 12 bytes in slots of a pool, named by the list with a 32-bit number
// of its slot, with its extent as a 16-bit number (its reported length mostly the
// same, else kept apart), its language, icon and a short name (a tag's element name)
// as ids of strings the whole process shares, and only what few items have (a long
// or unique name, a link, a length past 16 bits) in a table apart. Items count their
// references themselves (a reference is one pointer) and are told apart by a kind,
// not by virtual functions, so an item carries no table pointer.

#include "kit/Types.h"

#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <utility>

template <typename T> class KELDocumentStructureItemPointer;
class KELDocumentStructureItem;
using KELDocumentStructureItemRef = KELDocumentStructureItemPointer<KELDocumentStructureItem>;

class KELDocumentStructureItem
{
public:
    /// Flags of segmentType().
    enum SegmentFlag : qint32 { OpensSegment = 1, ClosesSegment = 2 };
    /// What made the item; each subclass has its own.
    enum class Kind : quint8 { Plain, HTMLElement, Brace, Subtype, CSSSelector };
    static constexpr Kind ItemKind = Kind::Plain;

    explicit KELDocumentStructureItem(const QString& typeName = QString())
        : KELDocumentStructureItem(typeName, Kind::Plain)
    {
    }
    ~KELDocumentStructureItem();
    KELDocumentStructureItem(const KELDocumentStructureItem&) = delete;
    KELDocumentStructureItem& operator=(const KELDocumentStructureItem&) = delete;

    static KELDocumentStructureItemRef itemWithTypeName(const QString& typeName);

    Kind kind() const { return Kind(m_ownAndFlags >> KindShift); }

    qint32 segmentType() const { return qint32(flags() & SegmentMask); }
    void setSegmentType(qint32 t) { setFlags((flags() & ~quint32(SegmentMask)) | (quint32(t) & SegmentMask)); }
    bool opensSegment() const { return flags() & OpensSegment; }
    bool closesSegment() const { return flags() & ClosesSegment; }

    /// The name the outline shows, made anew from what the item keeps (a name or link
    /// of its own is kept in a third of a string's bytes).
    QString name() const;
    void setName(const QString& n);
    /// Whether the item's name is the string, or the other's name and link are its
    /// own (without making either name).
    bool hasName(QStringView n) const;
    bool hasSameNameAndLinkAs(const KELDocumentStructureItem& other) const;
    const QString& typeName() const;
    void setTypeName(const QString& n);
    /// Path or URL the item refers to; empty for content items.
    QString linkedPath() const;
    bool hasLinkedPath() const;
    void setLinkedPath(const QString& p);
    /// Name of the navigator icon ("NavElement", "NavLink", ...); empty for none.
    const QString& imageName() const;
    void setImageName(const QString& n);

    /// Length of the text range reported for the item (0 until set). Mostly the
    /// item's own extent: then nothing is kept for it.
    qsizetype length() const { return !m_lengthSet ? 0 : m_lengthIsApart ? lengthApart(false) : docStructureLength(); }
    void setLength(qsizetype l);
    /// The item's own extent (a tag, a function header, a comment).
    qsizetype docStructureLength() const
    {
        return m_docStructureLength != LengthApart ? m_docStructureLength : lengthApart(true);
    }
    void setDocStructureLength(qsizetype l);
    bool appearsInOutline() const { return !(flags() & HiddenFlag); }
    void setAppearsInOutline(bool v) { setFlags(v ? flags() & ~quint32(HiddenFlag) : flags() | HiddenFlag); }

    /// The heap an item takes: its slot, its entry in a list and its part apart.
    qsizetype memoryBytes() const;
    /// The bytes of an item's entry in its outline's list (its location, and a share
    /// of its block's runs of slots): mostly 2.
    static constexpr qsizetype ListEntryBytes = 2;
    /// The bytes of the pool the items of the whole process live in (whole chunks).
    static qsizetype poolBytes();
    /// The bytes of the table the rare parts of the whole process's items live in.
    static qsizetype rarePartBytes();
    /// The bytes of the names and links the rare parts keep (a block each, shared).
    static qsizetype rareTextBytes();
    /// Lets go of the names and links the calling thread kept to share with the next
    /// items it makes (a colouring thread whose piece is done).
    static void forgetRecentTextsOnThisThread();
    /// Leaves the chunk of slots the calling thread makes its items in to the threads
    /// that make items next (a colouring thread whose piece is done). Held on to, it
    /// would leave the window's next items, after a pass, no room but a chunk of their
    /// own, whose mapping waits on every return of pages made meanwhile.
    static void letGoOfChunkOnThisThread();

    /// What the navigator selects.
    qsizetype selectionLength() const;
    /// Where a fold's contents begin, counted from the item's location.
    qsizetype preFoldLength() const { return docStructureLength(); }

    /// linkedPath resolved against the base. A site-root path ("/...") that names no
    /// existing file is looked up in the folder of the project holding the base.
    QUrl linkedURLWithBase(const QUrl& base) const;
    /// How linkedURLWithBase() finds the project folder for a path (empty: none).
    using ProjectDirectoryResolver = std::function<QString(const QString& path)>;
    static void setProjectDirectoryResolver(ProjectDirectoryResolver resolver);

    // Items live in the pool's slots; every subclass has the size of this class.
    static void* operator new(size_t size);
    static void operator delete(void* pointer, size_t size);
    /// The number of the slot a pool item lives in (never 0), and back: a list keeps
    /// the number, half a pointer. The item must be one made with new.
    static quint32 slotNumberOf(const KELDocumentStructureItem* item);
    static KELDocumentStructureItem* itemInSlot(quint32 number);

    /// An item's rare part (its own name, link, ...), in a table apart.
    struct Own;

    void retainItem() const
    {
        // A count that reached its top stays there: the item is kept for good.
        quint16 count = m_references.load(std::memory_order_relaxed);
        while (count != MostReferences
            && !m_references.compare_exchange_weak(count, quint16(count + 1), std::memory_order_relaxed))
            ;
    }
    /// Drops a reference; the last one frees the item.
    void releaseItem() const;

protected:
    KELDocumentStructureItem(const QString& typeName, Kind kind);
    // An element's name (for the subclass that has one): kept here, where it fits.
    const QString& elementNameOfItem() const;
    void setElementNameOfItem(const QString& n);
    // A selection shorter than the item (for the subclass that has one).
    void setOwnSelectionLength(qsizetype l);

private:
    // The flags, above the index of the rare part (24 bits: the table's size) and
    // below the kind (3 bits).
    enum : quint32 {
        SegmentMask = 3,
        HiddenFlag = 4,
        OwnSelectionFlag = 8,
        // A tag's name is its element name (most are): the name is not kept apart.
        NameIsElementNameFlag = 16,
        OwnBits = 24,
        OwnMask = (quint32(1) << OwnBits) - 1,
        KindShift = 29,
    };
    // A length that does not fit 16 bits is in the rare part.
    static constexpr quint16 LengthApart = 0xFFFF;
    static constexpr quint16 MostReferences = 0xFFFF;
    quint32 flags() const { return (m_ownAndFlags & ~OwnMask) >> OwnBits & 31; }
    void setFlags(quint32 f)
    {
        m_ownAndFlags = (m_ownAndFlags & (OwnMask | ~quint32(0) << KindShift)) | (f & 31) << OwnBits;
    }
    quint32 ownIndex() const { return m_ownAndFlags & OwnMask; }
    qsizetype lengthApart(bool docStructure) const;
    void setLengthApart(bool docStructure, qsizetype l);
    // Gives back the rare part when nothing is left in it (while the item is made).
    void releaseOwnIfEmpty();
    Own& own();
    const Own* ownIfAny() const;
    const QString* elementNameApart() const;
    // Where the name is kept: a string (shared or the element's), else the rare part.
    const QString* nameString() const;
    bool namesItsElement() const { return kind() == Kind::HTMLElement; }

    mutable std::atomic<quint16> m_references { 0 };
    quint8 m_typeId = 0;
    quint8 m_imageId = 0;
    quint32 m_ownAndFlags = 0;
    quint16 m_docStructureLength = 0;
    // A tag's element name; for other kinds, the name (0: none or kept apart). The
    // table of shared names holds 16,384.
    quint16 m_nameId : 14 = 0;
    // Whether a length was given, and whether it is other than the extent (then it is
    // in the rare part).
    quint16 m_lengthSet : 1 = 0;
    quint16 m_lengthIsApart : 1 = 0;
};

static_assert(sizeof(KELDocumentStructureItem) == 12);

/// The item, when it is of class T (by its kind); null otherwise.
template <typename T> T* documentStructureItemCast(KELDocumentStructureItem* item)
{
    return item && (T::ItemKind == KELDocumentStructureItem::Kind::Plain || item->kind() == T::ItemKind)
        ? static_cast<T*>(item)
        : nullptr;
}
template <typename T> const T* documentStructureItemCast(const KELDocumentStructureItem* item)
{
    return documentStructureItemCast<T>(const_cast<KELDocumentStructureItem*>(item));
}

/// A counted reference to an item (one pointer): the item lives while one is held,
/// on any thread.
template <typename T> class KELDocumentStructureItemPointer
{
public:
    KELDocumentStructureItemPointer() = default;
    KELDocumentStructureItemPointer(std::nullptr_t) { }
    /// Takes a reference to the item.
    explicit KELDocumentStructureItemPointer(T* item)
        : m_item(item)
    {
        if (m_item)
            m_item->retainItem();
    }
    KELDocumentStructureItemPointer(const KELDocumentStructureItemPointer& other)
        : KELDocumentStructureItemPointer(other.m_item)
    {
    }
    KELDocumentStructureItemPointer(KELDocumentStructureItemPointer&& other) noexcept
        : m_item(std::exchange(other.m_item, nullptr))
    {
    }
    template <typename U>
    KELDocumentStructureItemPointer(const KELDocumentStructureItemPointer<U>& other)
        : KELDocumentStructureItemPointer(static_cast<T*>(other.get()))
    {
    }
    template <typename U>
    KELDocumentStructureItemPointer(KELDocumentStructureItemPointer<U>&& other) noexcept
        : m_item(static_cast<T*>(other.take()))
    {
    }
    ~KELDocumentStructureItemPointer()
    {
        if (m_item)
            m_item->releaseItem();
    }
    KELDocumentStructureItemPointer& operator=(KELDocumentStructureItemPointer other) noexcept
    {
        std::swap(m_item, other.m_item);
        return *this;
    }

    T* get() const { return m_item; }
    T& operator*() const { return *m_item; }
    T* operator->() const { return m_item; }
    explicit operator bool() const { return m_item != nullptr; }
    void reset() { *this = KELDocumentStructureItemPointer(); }
    /// Hands over the reference held.
    T* take() { return std::exchange(m_item, nullptr); }

    template <typename U> bool operator==(const KELDocumentStructureItemPointer<U>& other) const
    {
        return static_cast<const KELDocumentStructureItem*>(m_item)
            == static_cast<const KELDocumentStructureItem*>(other.get());
    }
    bool operator==(std::nullptr_t) const { return m_item == nullptr; }

private:
    T* m_item = nullptr;
};

/// A new item of class T.
template <typename T> KELDocumentStructureItemPointer<T> makeDocumentStructureItem(const QString& typeName)
{
    return KELDocumentStructureItemPointer<T>(new T(typeName));
}

inline KELDocumentStructureItemRef KELDocumentStructureItem::itemWithTypeName(const QString& typeName)
{
    return makeDocumentStructureItem<KELDocumentStructureItem>(typeName);
}
