#pragma once
// One entry of a document's outline: a tag, a function, a selector, a bookmark
// comment. Items store their distance from the previous item rather than an
// absolute location, so an edit shifts one number instead of every later item.
//
// A page has an item for every tag (hundreds of thousands on a large one), so an
// item is small: positions as 32-bit numbers, its language, icon and a short name
// as ids of strings the whole process shares, and only what few items have (a
// long or unique name, a link) in a part of its own.

#include "kit/Types.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class KELDocumentStructureItem
{
public:
    /// Flags of segmentType().
    enum SegmentFlag : qint32 { OpensSegment = 1, ClosesSegment = 2 };

    explicit KELDocumentStructureItem(const QString& typeName = QString());
    virtual ~KELDocumentStructureItem();
    KELDocumentStructureItem(const KELDocumentStructureItem&) = delete;
    KELDocumentStructureItem& operator=(const KELDocumentStructureItem&) = delete;

    static std::shared_ptr<KELDocumentStructureItem> itemWithTypeName(const QString& typeName)
    {
        return std::make_shared<KELDocumentStructureItem>(typeName);
    }

    qint32 segmentType() const { return m_segmentType; }
    void setSegmentType(qint32 t) { m_segmentType = qint8(t); }
    bool opensSegment() const { return m_segmentType & OpensSegment; }
    bool closesSegment() const { return m_segmentType & ClosesSegment; }

    const QString& name() const;
    void setName(const QString& n);
    const QString& typeName() const;
    void setTypeName(const QString& n);
    /// Path or URL the item refers to; empty for content items.
    const QString& linkedPath() const;
    void setLinkedPath(const QString& p);
    /// Name of the navigator icon ("NavElement", "NavLink", ...); empty for none.
    const QString& imageName() const;
    void setImageName(const QString& n);

    qsizetype offsetFromPreviousItem() const { return m_offsetFromPreviousItem; }
    void setOffsetFromPreviousItem(qsizetype o) { m_offsetFromPreviousItem = qint32(o); }
    /// Length of the text range reported for the item.
    qsizetype length() const { return m_length; }
    void setLength(qsizetype l) { m_length = qint32(l); }
    /// The item's own extent (a tag, a function header, a comment).
    qsizetype docStructureLength() const { return m_docStructureLength; }
    void setDocStructureLength(qsizetype l) { m_docStructureLength = qint32(l); }
    /// Cached location; valid only through the structure's correct index.
    qsizetype absoluteLocation() const { return m_absoluteLocation; }
    void setAbsoluteLocation(qsizetype l) { m_absoluteLocation = qint32(l); }
    bool appearsInOutline() const { return m_appearsInOutline; }
    void setAppearsInOutline(bool v) { m_appearsInOutline = v; }

    /// The heap an item takes, its shared ownership and its own part included.
    virtual qsizetype memoryBytes() const;

    /// What the navigator selects.
    virtual qsizetype selectionLength() const { return m_docStructureLength; }
    /// Where a fold's contents begin, counted from the item's location.
    virtual qsizetype preFoldLength() const { return m_docStructureLength; }

    /// linkedPath resolved against the base. A site-root path ("/...") that names no
    /// existing file is looked up in the folder of the project holding the base.
    QUrl linkedURLWithBase(const QUrl& base) const;
    /// How linkedURLWithBase() finds the project folder for a path (empty: none).
    using ProjectDirectoryResolver = std::function<QString(const QString& path)>;
    static void setProjectDirectoryResolver(ProjectDirectoryResolver resolver);

protected:
    /// What an item of this class takes of the heap, its strings apart.
    static qsizetype allocationBytes(size_t objectSize);
    // An element's name (for the subclass that has one): kept here, where it fits.
    const QString& elementNameOfItem() const;
    void setElementNameOfItem(const QString& n);

private:
    // What few items have: a name not shared with others, a link, an unusually
    // long element name.
    struct Own {
        QString name;
        QString linkedPath;
        QString elementName;
    };
    Own& own();

    std::unique_ptr<Own> m_own;
    qint32 m_offsetFromPreviousItem = 0;
    qint32 m_length = 0;
    qint32 m_docStructureLength = 0;
    qint32 m_absoluteLocation = 0;
    quint16 m_nameId = 0;
    quint8 m_typeId = 0;
    quint8 m_imageId = 0;
    qint8 m_segmentType = 0;
    bool m_appearsInOutline = true;
    quint16 m_elementNameId = 0;
};

using KELDocumentStructureItemRef = std::shared_ptr<KELDocumentStructureItem>;
