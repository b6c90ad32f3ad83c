#pragma once
// An outline item made from a CSS selector; selects only the selector text.

#include "syntax/KELDocumentStructureItem.h"

class KELDocumentStructureCSSSelectorItem : public KELDocumentStructureItem
{
public:
    static constexpr Kind ItemKind = Kind::CSSSelector;
    explicit KELDocumentStructureCSSSelectorItem(const QString& typeName = QString())
        : KELDocumentStructureItem(typeName, ItemKind)
    {
    }
    void setSelectionLength(qsizetype l) { setOwnSelectionLength(l); }
};

static_assert(sizeof(KELDocumentStructureCSSSelectorItem) == sizeof(KELDocumentStructureItem));
