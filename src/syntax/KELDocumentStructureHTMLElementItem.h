/*
 * An outline item for an HTML tag that also keeps the element's name, which the HTML parser
 * compares to pair end tags with start tags.
 */
#pragma once
// An outline item made from an HTML tag.

#include "syntax/KELDocumentStructureItem.h"

class KELDocumentStructureHTMLElementItem : public KELDocumentStructureItem
{
public:
    static constexpr Kind ItemKind = Kind::HTMLElement;
    explicit KELDocumentStructureHTMLElementItem(const QString& typeName = QString())
        : KELDocumentStructureItem(typeName, ItemKind)
    {
    }
    const QString& elementName() const { return elementNameOfItem(); }
    void setElementName(const QString& n) { setElementNameOfItem(n); }
};

// The subclass adds no data, because items are destroyed and freed as the base type.
static_assert(sizeof(KELDocumentStructureHTMLElementItem) == sizeof(KELDocumentStructureItem));
