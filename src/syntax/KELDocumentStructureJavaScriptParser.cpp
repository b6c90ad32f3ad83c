/*
 * Maps the structure names a colouring pass reports for JavaScript to outline items. Comments go
 * to the shared bookmark parsers and braces become brace items. A "variable" structure whose text
 * is exactly "function" becomes a named function item. itemClosesItem pairs any two brace items,
 * so folds run from brace to brace.
 */
#include "syntax/KELDocumentStructureJavaScriptParser.h"

#include "syntax/KELDocumentStructureBraceItem.h"
#include "syntax/KELDocumentStructureCodeParsing.h"

using kit::Range;
using namespace structureparsing;

std::shared_ptr<KELDocumentStructureParser> KELDocumentStructureJavaScriptParser::parser()
{
    return std::make_shared<KELDocumentStructureJavaScriptParser>();
}

KELDocumentStructureItemRef KELDocumentStructureJavaScriptParser::parseSyntaxStructure(
    const QString& structureName, const QString& text, Range range, Range* actualRange)
{
    // Checked before any name test, because every branch reads the text at the range.
    if (range.location < 0 || range.end() > text.size())
        return nullptr;
    if (structureName == QLatin1String("commentLine"))
        return parseLineCommentInText(text, range, actualRange);
    if (structureName == QLatin1String("commentBlock"))
        return parseMultiLineCommentInText(text, range, actualRange);
    if (structureName == QLatin1String("brace"))
        return braceItem(typeName(), text, range);
    // Only the keyword itself qualifies: a variable named "functionName" has other text and gives
    // nothing.
    if (structureName == QLatin1String("variable")
        && QStringView(text).mid(range.location, range.length) == QLatin1String("function"))
        return namedDeclarationItem(typeName(), text, range, true, QStringLiteral("NavFunction"));
    return nullptr;
}

bool KELDocumentStructureJavaScriptParser::itemClosesItem(
    const KELDocumentStructureItem& closingItem, const KELDocumentStructureItem& openItem, bool* matched)
{
    // Both items must be braces. The one answer says both whether they pair and whether the scan
    // goes on, so nothing other than a brace ever closes a brace.
    const bool braces = documentStructureItemCast<const KELDocumentStructureBraceItem>(&closingItem)
        && documentStructureItemCast<const KELDocumentStructureBraceItem>(&openItem);
    if (matched)
        *matched = braces;
    return braces;
}
