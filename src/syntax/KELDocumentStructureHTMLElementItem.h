#pragma once
// An outline item made from an HTML tag.

#include "syntax/KELDocumentStructureItem.h"

class KELDocumentStructureHTMLElementItem : public KELDocumentStructureItem
{
public:
    using KELDocumentStructureItem::KELDocumentStructureItem;
    const QString& elementName() const { return elementNameOfItem(); }
    void setElementName(const QString& n) { setElementNameOfItem(n); }
};
