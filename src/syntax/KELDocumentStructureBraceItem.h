#pragma once
// An outline item made from a brace of a C-like language; marks braces that fold.

#include "syntax/KELDocumentStructureItem.h"

class KELDocumentStructureBraceItem : public KELDocumentStructureItem
{
public:
    static constexpr Kind ItemKind = Kind::Brace;
    explicit KELDocumentStructureBraceItem(const QString& typeName = QString())
        : KELDocumentStructureItem(typeName, ItemKind)
    {
    }
};

static_assert(sizeof(KELDocumentStructureBraceItem) == sizeof(KELDocumentStructureItem));
