/*
 * Registers under "PHP". "$" counts as a word character, so $name stays one word for comment
 * marks. "?>" ends the language, so a line comment stops at the region's end. Each instance holds
 * its own set of include keywords, read by the dispatch and exposed read-only.
 */
#pragma once
// Outline items of PHP: functions, classes, included files, bookmark comments;
// braces and the ends of PHP regions fold.

#include "syntax/KELDocumentStructureParser.h"

#include <QSet>

class KELDocumentStructurePHPParser : public KELDocumentStructureParser
{
public:
    static QString staticTypeName() { return QStringLiteral("PHP"); }
    static std::shared_ptr<KELDocumentStructureParser> parser();

    QString typeName() const override { return staticTypeName(); }
    KELDocumentStructureItemRef parseSyntaxStructure(
        const QString& structureName, const QString& text, kit::Range range, kit::Range* actualRange) override;
    bool supportsComments() const override { return true; }
    QString wordCharacters() const override { return QStringLiteral("_$"); }
    bool endsLanguageAt(const QString& text, qsizetype index) const override
    {
        return QStringView(text).mid(index).startsWith(u"?>");
    }
    bool itemClosesItem(const KELDocumentStructureItem& closingItem, const KELDocumentStructureItem& openItem,
        bool* matched) override;

    const QSet<QString>& includeFunctionNames() const { return m_includeFunctionNames; }

private:
    KELDocumentStructureItemRef includeItem(const QString& text, kit::Range range);

    // Entries are lowercase because the keyword is lowered before the lookup.
    QSet<QString> m_includeFunctionNames { QStringLiteral("require"), QStringLiteral("include"),
        QStringLiteral("require_once"), QStringLiteral("include_once") };
};
