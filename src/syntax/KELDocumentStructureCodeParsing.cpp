/*
 * Helpers shared by parsers to build outline items. One makes a declaration named by the word
 * after its keyword. One makes a hidden brace item, and one makes a hidden subtype item for a
 * region's start or end. The brace and subtype items only mark where a segment opens or closes.
 */
#include "syntax/KELDocumentStructureCodeParsing.h"

#include "syntax/KELDocumentStructureBraceItem.h"
#include "syntax/KELDocumentStructureSubtypeItem.h"

namespace structureparsing {

KELDocumentStructureItemRef namedDeclarationItem(const QString& typeName, const QString& text, kit::Range keyword,
    bool dollarInNames, const QString& imageName)
{
    const qsizetype nameStart = skipWhitespace(text, keyword.end(), text.size());
    // When the blanks run to the end of the text, or the next character cannot start a name, there
    // is no item.
    if (nameStart >= text.size() || !isNameStart(text.at(nameStart), dollarInNames))
        return nullptr;
    qsizetype nameEnd = nameStart + 1;
    while (nameEnd < text.size() && isNameCharacter(text.at(nameEnd), dollarInNames))
        ++nameEnd;
    auto item = KELDocumentStructureItem::itemWithTypeName(typeName);
    item->setName(text.mid(nameStart, nameEnd - nameStart));
    // The item spans from the keyword's start to the name's end. For example, "class" at 10 with
    // one blank and then "Foo" gives a length of 9 (10 to 19).
    item->setDocStructureLength(nameEnd - keyword.location);
    item->setImageName(imageName);
    return item;
}

KELDocumentStructureItemRef braceItem(const QString& typeName, const QString& text, kit::Range range)
{
    auto item = makeDocumentStructureItem<KELDocumentStructureBraceItem>(typeName);
    item->setName(QStringLiteral("brace"));
    item->setDocStructureLength(range.length);
    item->setAppearsInOutline(false);
    // Only a range that is exactly "{" opens a segment; any other text, "}" included, closes one.
    const bool opens = QStringView(text).mid(range.location, range.length) == QLatin1String("{");
    item->setSegmentType(opens ? KELDocumentStructureItem::OpensSegment : KELDocumentStructureItem::ClosesSegment);
    return item;
}

KELDocumentStructureItemRef subtypeItem(const QString& typeName, const QString& structureName, kit::Range range)
{
    auto item = makeDocumentStructureItem<KELDocumentStructureSubtypeItem>(typeName);
    item->setName(structureName);
    item->setDocStructureLength(range.length);
    item->setAppearsInOutline(false);
    // Any structure name other than "typeStart" closes a segment.
    item->setSegmentType(structureName == QLatin1String("typeStart") ? KELDocumentStructureItem::OpensSegment
                                                                      : KELDocumentStructureItem::ClosesSegment);
    return item;
}

} // namespace structureparsing
