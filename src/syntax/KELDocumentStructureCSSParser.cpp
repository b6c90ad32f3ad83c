/*
 * Turns the structures a CSS colourer reports into outline items. A comment block goes to the
 * shared multi-line comment parsing. An @import rule becomes an item that is hidden unless its
 * target is a string or URI. A selector becomes a selector item named by its own text. Ranges
 * outside the text yield nothing.
 */
#include "syntax/KELDocumentStructureCSSParser.h"

#include "css/KELSyntaxCheckTypeCSS.h"
#include "syntax/KELDocumentStructureCSSSelectorItem.h"

using kit::Range;

std::shared_ptr<KELDocumentStructureParser> KELDocumentStructureCSSParser::parser()
{
    return std::make_shared<KELDocumentStructureCSSParser>();
}

KELDocumentStructureItemRef KELDocumentStructureCSSParser::parseSyntaxStructure(
    const QString& structureName, const QString& text, Range range, Range* actualRange)
{
    if (range.location < 0 || range.end() > text.size())
        return nullptr;
    if (structureName == QLatin1String("commentBlock"))
        return parseMultiLineCommentInText(text, range, actualRange);
    if (structureName == QLatin1String("atRule"))
        return importItem(text, range);
    if (structureName != QLatin1String("selector"))
        return nullptr;
    auto item = makeDocumentStructureItem<KELDocumentStructureCSSSelectorItem>(typeName());
    item->setName(text.mid(range.location, range.length));
    item->setDocStructureLength(range.length);
    item->setImageName(QStringLiteral("NavSelector"));
    // Select the selector without the blanks before its block.
    qsizetype selected = range.length;
    // The loop stops at one character, so a range of blanks keeps a selection of 1. For example,
    // "h1  " with length 4 selects 2.
    while (selected > 1 && text.at(range.location + selected - 1).isSpace())
        --selected;
    item->setSelectionLength(selected);
    return item;
}

KELDocumentStructureItemRef KELDocumentStructureCSSParser::importItem(const QString& text, Range range)
{
    static const QString import = QStringLiteral("@import");
    // Anything but an exact, case-sensitive "@import" at the range start, such as "@media", yields
    // no item.
    if (QStringView(text).mid(range.location, import.size()) != import)
        return nullptr;
    auto item = KELDocumentStructureItem::itemWithTypeName(typeName());
    // The item stays hidden unless a string or URI target is found, but it still covers its text.
    item->setAppearsInOutline(false);
    qsizetype p = range.location + import.size();
    // When "@import" ends the text or a non-blank follows it directly, the item covers only the
    // keyword's 7 characters.
    if (p >= text.size() || !text.at(p).isSpace()) {
        item->setDocStructureLength(import.size());
        return item;
    }
    while (p < text.size() && text.at(p).isSpace())
        ++p;
    if (p < text.size()) {
        const std::unique_ptr<KELParsedCSSValue> value
            = KELSyntaxCheckTypeCSS::sharedInstance().parseAnyValueAtIndex(p, text.size(), text, nullptr);
        if (value && (value->type() == KELParsedCSSValue::String || value->type() == KELParsedCSSValue::URI)
            && !value->name().isEmpty()) {
            item->setImageName(QStringLiteral("NavLink"));
            item->setLinkedPath(value->name());
            item->setName(value->name());
            item->setAppearsInOutline(true);
        }
    }
    // The item ends where the blanks after the keyword end, not after the value. For example,
    // "@import  'a.css'" at 0 gives length 9, whether or not a link was found.
    item->setDocStructureLength(p - range.location);
    return item;
}
