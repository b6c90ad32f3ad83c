/*
 * Registers under "JavaScript" and toggles comments with the base class's marks. "$" counts as a
 * word character, so a comment mark never splits an identifier such as $el.
 */
#pragma once
// Outline items of JavaScript: named functions and bookmark comments; braces fold.

#include "syntax/KELDocumentStructureParser.h"

class KELDocumentStructureJavaScriptParser : public KELDocumentStructureParser
{
public:
    static QString staticTypeName() { return QStringLiteral("JavaScript"); }
    static std::shared_ptr<KELDocumentStructureParser> parser();

    QString typeName() const override { return staticTypeName(); }
    KELDocumentStructureItemRef parseSyntaxStructure(
        const QString& structureName, const QString& text, kit::Range range, kit::Range* actualRange) override;
    bool supportsComments() const override { return true; }
    QString wordCharacters() const override { return QStringLiteral("_$"); }
    bool endsLanguageAt(const QString& text, qsizetype index) const override
    {
        // The comparison ignores case, so "</SCRIPT>" also ends the region and stops a line
        // comment before the tag.
        return QStringView(text).mid(index).startsWith(u"</script", Qt::CaseInsensitive);
    }
    bool itemClosesItem(const KELDocumentStructureItem& closingItem, const KELDocumentStructureItem& openItem,
        bool* matched) override;
};
