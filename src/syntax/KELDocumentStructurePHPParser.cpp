/*
 * Maps the structures a colouring pass reports for PHP to outline items: bookmark comments,
 * braces, and the start and end of PHP regions as subtype items. Under "function", a keyword
 * compared without case picks a function, class or include item. An include item looks ahead for a
 * quoted file name and becomes an outline link when it finds one. itemClosesItem pairs braces and
 * lets a region's end close whatever is still open.
 */
#include "syntax/KELDocumentStructurePHPParser.h"

#include "syntax/KELDocumentStructureBraceItem.h"
#include "syntax/KELDocumentStructureCodeParsing.h"
#include "syntax/KELDocumentStructureSubtypeItem.h"

using kit::Range;
using namespace structureparsing;

namespace {
// How far after the keyword an included file's name is looked for.
constexpr qsizetype IncludeReach = 1000;
} // namespace

std::shared_ptr<KELDocumentStructureParser> KELDocumentStructurePHPParser::parser()
{
    return std::make_shared<KELDocumentStructurePHPParser>();
}

KELDocumentStructureItemRef KELDocumentStructurePHPParser::parseSyntaxStructure(
    const QString& structureName, const QString& text, Range range, Range* actualRange)
{
    if (range.location < 0 || range.end() > text.size())
        return nullptr;
    if (structureName == QLatin1String("commentLine"))
        return parseLineCommentInText(text, range, actualRange);
    if (structureName == QLatin1String("commentBlock"))
        return parseMultiLineCommentInText(text, range, actualRange);
    if (structureName == QLatin1String("brace"))
        return braceItem(typeName(), text, range);
    if (structureName == QLatin1String("typeStart") || structureName == QLatin1String("typeEnd"))
        return subtypeItem(typeName(), structureName, range);
    if (structureName != QLatin1String("function"))
        return nullptr;
    // Lowered so that "Function", "CLASS" or "Require_Once" match the same as their lowercase
    // forms.
    const QString word = text.mid(range.location, range.length).toLower();
    if (word == QLatin1String("function"))
        return namedDeclarationItem(typeName(), text, range, false, QStringLiteral("NavFunction"));
    if (word == QLatin1String("class"))
        return namedDeclarationItem(typeName(), text, range, false, QStringLiteral("NavClass"));
    if (m_includeFunctionNames.contains(word))
        return includeItem(text, range);
    return nullptr;
}

KELDocumentStructureItemRef KELDocumentStructurePHPParser::includeItem(const QString& text, Range range)
{
    // Starts hidden from the outline and shows only once a closed, non-empty path is read. Its
    // length is set either way, so the scanned text belongs to it.
    auto item = KELDocumentStructureItem::itemWithTypeName(typeName());
    item->setAppearsInOutline(false);
    const qsizetype m = std::min<qsizetype>(range.end() + IncludeReach, text.size());
    qsizetype p = skipWhitespace(text, range.end(), m);
    // Both forms are accepted: `require "a.php"` and `require("a.php")`, with whitespace allowed
    // on either side of the parenthesis.
    const bool parenthesis = p < m && text.at(p) == u'(';
    if (parenthesis)
        ++p;
    p = skipWhitespace(text, p, m);
    QString path;
    bool closed = false;
    if (p < m && (text.at(p) == u'"' || text.at(p) == u'\'')) {
        const QChar quote = text.at(p++);
        while (p < m) {
            const QChar c = text.at(p);
            // A backslash takes the next character literally, so 'it\'s.php' gives the path
            // it's.php. A backslash standing at the limit falls through to the plain branch.
            if (c == u'\\' && p + 1 < m) {
                path.append(text.at(p + 1));
                p += 2;
            } else if (c == quote) {
                ++p;
                closed = true;
                break;
            } else {
                path.append(c);
                ++p;
            }
        }
        // The closing parenthesis is consumed only when one opened the call and the string closed,
        // so the item spans `require ( 'x' )` whole.
        if (closed && parenthesis) {
            p = skipWhitespace(text, p, m);
            if (p < m && text.at(p) == u')')
                ++p;
        }
    }
    // An unclosed string or empty quotes leave the item hidden and unnamed.
    if (closed && !path.isEmpty()) {
        item->setImageName(QStringLiteral("NavLink"));
        item->setLinkedPath(path);
        item->setName(path);
        item->setAppearsInOutline(true);
    }
    // Counts from the keyword to where scanning stopped. For example, `include 'a.php';` at 0
    // gives 15, which leaves the semicolon outside.
    item->setDocStructureLength(p - range.location);
    return item;
}

bool KELDocumentStructurePHPParser::itemClosesItem(
    const KELDocumentStructureItem& closingItem, const KELDocumentStructureItem& openItem, bool* matched)
{
    // Starts false, because only a pair of braces matches.
    if (matched)
        *matched = false;
    if (documentStructureItemCast<const KELDocumentStructureBraceItem>(&closingItem)
        && documentStructureItemCast<const KELDocumentStructureBraceItem>(&openItem)) {
        if (matched)
            *matched = true;
        return true;
    }
    // The end of a PHP region closes everything still open inside it.
    return documentStructureItemCast<const KELDocumentStructureSubtypeItem>(&closingItem) != nullptr;
}
