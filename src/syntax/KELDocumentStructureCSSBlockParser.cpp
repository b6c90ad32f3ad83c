/*
 * Turns the "typeStart" and "typeEnd" structures of a CSS declaration block into hidden subtype
 * items that open or close a segment. parseSyntaxStructure makes these items, and itemClosesItem
 * tells the outline whether such an end closes an open item.
 */
#include "syntax/KELDocumentStructureCSSBlockParser.h"

#include "syntax/KELDocumentStructureCodeParsing.h"
#include "syntax/KELDocumentStructureSubtypeItem.h"

using kit::Range;

std::shared_ptr<KELDocumentStructureParser> KELDocumentStructureCSSBlockParser::parser()
{
    return std::make_shared<KELDocumentStructureCSSBlockParser>();
}

KELDocumentStructureItemRef KELDocumentStructureCSSBlockParser::parseSyntaxStructure(
    const QString& structureName, const QString& text, Range range, Range*)
{
    // A range that starts before the text or runs past its end yields no item.
    if (range.location < 0 || range.end() > text.size())
        return nullptr;
    if (structureName == QLatin1String("typeStart") || structureName == QLatin1String("typeEnd"))
        return structureparsing::subtypeItem(typeName(), structureName, range);
    return nullptr;
}

bool KELDocumentStructureCSSBlockParser::itemClosesItem(
    const KELDocumentStructureItem& closingItem, const KELDocumentStructureItem& openItem, bool* matched)
{
    // Blocks nest (the rules of an @media block): a block's end closes the
    // innermost block still open, never the blocks around it.
    const bool closes = documentStructureItemCast<const KELDocumentStructureSubtypeItem>(&closingItem) != nullptr;
    // The answer depends only on the closing item being a subtype item. The match also needs the
    // open item to be one, so a block end met with an open brace item gives true with matched
    // false.
    if (matched)
        *matched = closes && documentStructureItemCast<const KELDocumentStructureSubtypeItem>(&openItem) != nullptr;
    return closes;
}
