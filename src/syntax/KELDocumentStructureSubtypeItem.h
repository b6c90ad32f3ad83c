#pragma once
// Marks where the text of a nested language starts or ends.

#include "syntax/KELDocumentStructureItem.h"

class KELDocumentStructureSubtypeItem : public KELDocumentStructureItem
{
public:
    static constexpr Kind ItemKind = Kind::Subtype;
    explicit KELDocumentStructureSubtypeItem(const QString& typeName = QString())
        : KELDocumentStructureItem(typeName, ItemKind)
    {
    }
};

static_assert(sizeof(KELDocumentStructureSubtypeItem) == sizeof(KELDocumentStructureItem));
