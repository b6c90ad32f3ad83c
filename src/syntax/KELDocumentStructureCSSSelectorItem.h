#pragma once
// An outline item made from a CSS selector; selects only the selector text.

#include "syntax/KELDocumentStructureItem.h"

class KELDocumentStructureCSSSelectorItem : public KELDocumentStructureItem
{
public:
    using KELDocumentStructureItem::KELDocumentStructureItem;
    qsizetype selectionLength() const override { return m_selectionLength; }
    void setSelectionLength(qsizetype l) { m_selectionLength = qint32(l); }
    qsizetype memoryBytes() const override
    {
        return KELDocumentStructureItem::memoryBytes() - allocationBytes(sizeof(KELDocumentStructureItem))
            + allocationBytes(sizeof(*this));
    }

private:
    qint32 m_selectionLength = 0;
};
