/*
 * Declares the parser for style sheets. It states which structure names it takes and that its
 * comments are multi-line ones reported as "commentBlock". It also adds hyphen and underscore as
 * word characters.
 */
#pragma once
// Outline items of style sheets: selectors, imported style sheets, bookmark comments.

#include "syntax/KELDocumentStructureParser.h"

class KELDocumentStructureCSSParser : public KELDocumentStructureParser
{
public:
    static QString staticTypeName() { return QStringLiteral("CSS"); }
    static std::shared_ptr<KELDocumentStructureParser> parser();

    QString typeName() const override { return staticTypeName(); }
    KELDocumentStructureItemRef parseSyntaxStructure(
        const QString& structureName, const QString& text, kit::Range range, kit::Range* actualRange) override;
    // Lists the same three names that parseSyntaxStructure handles; any other name gets no item
    // there.
    bool mayParseStructure(const QString& structureName) const override
    {
        return structureName == QLatin1String("commentBlock") || structureName == QLatin1String("atRule")
            || structureName == QLatin1String("selector");
    }
    bool supportsComments() const override { return true; }
    bool usesMultiLineComments() const override { return true; }
    // Hyphen and underscore join words, so "font-size" counts as one word.
    QString wordCharacters() const override { return QStringLiteral("_-"); }
    QString commentStructureName() const override { return QStringLiteral("commentBlock"); }

private:
    KELDocumentStructureItemRef importItem(const QString& text, kit::Range range);
};
