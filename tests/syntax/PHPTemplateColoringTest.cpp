// A PHP template as themes write them: PHP (and server-side includes) inside
// attribute values and in place of whole attributes. The PHP is coloured as PHP,
// the tag around it keeps its colours and attributes, and the outline keeps its
// items; edits anywhere leave what colouring the new text afresh leaves.

#include "ColoringTestSupport.h"

#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"
#include "support/PreferenceController2.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/KELDocumentStructureItem.h"
#include "syntax/SyntaxInfo.h"

#include <gtest/gtest.h>

using namespace syntaxtest;
using kit::Range;

namespace {

class PHPTemplateColoringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        PreferenceController2::resetColorCacheForTesting();
        text = fixture(QStringLiteral("theme-header.php"));
        ASSERT_FALSE(text.isEmpty());
        php = shippedType(QStringLiteral("PHP"));
        ASSERT_TRUE(php);
    }

    QString text;
    SyntaxType* php = nullptr;
};

struct Expectation
{
    const char* needle; // found in the text (its first occurrence)
    int offset; // the character looked at, from the needle's start
    const char* type; // the type whose rule colours it
    const char* rule;
};

} // namespace

TEST_F(PHPTemplateColoringTest, PHPInsideATagIsColouredAsPHPAndTheTagKeepsItsColours)
{
    kit::TextStorage storage(text);
    colorAll(php, &storage);
    const Expectation cases[] = {
        // <img src="/images/logo.png" alt="<?php echo esc_attr( $logo_alt ); ?>" ...>
        { "<img src", 1, "HTML", "Tag" },
        { "src=\"/images", 0, "HTML", "Attribute" },
        { "\"/images/logo.png\"", 1, "HTML", "Attribute Value" },
        { "alt=\"<?php", 0, "HTML", "Attribute" },
        { "<?php echo esc_attr( $logo_alt", 0, "PHP", "Delimiter" },
        { "echo esc_attr( $logo_alt", 0, "PHP", "Keyword" },
        { "$logo_alt );", 0, "PHP", "Variable" },
        { "\" width=\"120\"", 0, "HTML", "Attribute Value" },
        { "width=\"120\"", 0, "HTML", "Attribute" },
        { "height=\"40\">", 11, "HTML", "Tag" },
        // <a class="logo" href="<?php echo esc_url( home_url( '/' ) ); ?>" rel="home">
        { "rel=\"home\"", 0, "HTML", "Attribute" },
        { "rel=\"home\">", 10, "HTML", "Tag" },
        // <a href="<?= $item->url ?>"> inside a list item whose class is made by PHP
        { "$item->url", 0, "PHP", "Variable" },
        { "<?= $item->url ?>\">", 18, "HTML", "Tag" },
        { "<li class=", 1, "HTML", "Tag" },
        // A whole attribute made by PHP: the attributes after it keep their colours.
        { "<div <?php", 1, "HTML", "Tag" },
        { "$attrs;", 0, "PHP", "Variable" },
        { "id=\"search\"", 0, "HTML", "Attribute" },
        { "\"search\" data", 1, "HTML", "Attribute Value" },
        { "data-label", 0, "HTML", "Attribute" },
        { "<body <?php", 1, "HTML", "Tag" },
        { "body_class(", 0, "PHP", "Text" },
        { "'theme-light'", 1, "PHP", "String" },
        // A server-side include inside an attribute value.
        { "<!--#echo var=\"LAST", 0, "HTML", "Server-Side Include" },
        { "\">Updated", 1, "HTML", "Tag" },
        { "<p class=\"updated\"", 3, "HTML", "Attribute" },
    };
    for (const Expectation& c : cases) {
        const qsizetype at = text.indexOf(QString::fromUtf8(c.needle));
        ASSERT_GE(at, 0) << c.needle;
        const QColor expected = ruleColor(shippedType(QString::fromUtf8(c.type)), QString::fromUtf8(c.rule));
        ASSERT_TRUE(expected.isValid()) << c.rule;
        EXPECT_EQ(colorAt(&storage, at + c.offset).name(QColor::HexArgb), expected.name(QColor::HexArgb))
            << "\"" << c.needle << "\"+" << c.offset << " expected " << c.type << " " << c.rule;
    }
    // The PHP keeps its own parse state, inside the tag's.
    const qsizetype echo = text.indexOf(QStringLiteral("echo esc_attr( $logo_alt"));
    EXPECT_TRUE(stateAt(&storage, QStringLiteral("HTML"), echo).endsWith(QStringLiteral("php"))) << stateAt(&storage, QStringLiteral("HTML"), echo).toStdString();
    EXPECT_FALSE(stateAt(&storage, QStringLiteral("PHP"), echo).isNull());
}

TEST_F(PHPTemplateColoringTest, TagsMadeWithPHPKeepTheirOutlineItems)
{
    kit::TextStorage storage(text);
    KELDocumentStructure structure(&storage, [this] { return php->rootType(); });
    colorAll(php, &storage, &structure);
    QStringList names;
    for (const auto& item : structure.allItems())
        if (item->appearsInOutline())
            names.append(item->name());
    for (const char* expected : { "masthead", "Image: /images/logo.png", "site-navigation", "primary-menu", "search" })
        EXPECT_TRUE(names.contains(QString::fromUtf8(expected))) << expected << " in\n" << names.join(QLatin1Char('\n')).toStdString();
    // The element items pair: the header's fold runs from its start tag to "</header>".
    bool headerFold = false;
    for (const auto& segment : structure.structureSegmentsInText(text, Range(0, text.size()), false)) {
        const Range r = segment->contentsRange();
        if (r.location != kit::NotFound && text.mid(r.location - 16, 16).endsWith(QStringLiteral("role=\"banner\">")))
            headerFold = text.mid(r.end(), 9) == QLatin1String("</header>");
    }
    EXPECT_TRUE(headerFold);
}

TEST_F(PHPTemplateColoringTest, EditsAroundPHPInTagsEqualColouringAfresh)
{
    const struct {
        const char* after; // the edit goes right after this text
        const char* inserted;
        int removed;
    } edits[] = {
        { "alt=\"<?php echo esc_attr( $logo", "_text", 0 }, // inside the PHP
        { "?>\" width=\"12", "5", 0 }, // after the PHP, inside the same tag
        { "<div <?php echo $attrs; ?> id=\"sea", "", 3 }, // a deletion after a whole-attribute PHP
        { "<img src=\"/images/logo.png\" alt=\"<?php echo esc_attr( $logo_alt ); ?", "", 1 }, // the PHP loses its end
        { "<li class=\"menu-item", "\"", 0 }, // a quote that ends the value early
        { "<a class=\"logo\" href=\"", "<?php echo 1; ?>", 0 },
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.after);
        QString model = text;
        kit::TextStorage storage(model);
        colorAll(php, &storage);
        const qsizetype at = model.indexOf(QString::fromUtf8(e.after));
        ASSERT_GE(at, 0);
        const Range replaced(at + qsizetype(strlen(e.after)), e.removed);
        const QString inserted = QString::fromUtf8(e.inserted);
        storage.replaceCharacters(replaced, inserted);
        model.replace(replaced.location, replaced.length, inserted);
        SyntaxInfo info(Range(replaced.location, inserted.size()));
        php->colorHTMLView(&storage, info, false, nullptr);
        kit::TextStorage fresh(model);
        colorAll(php, &fresh);
        EXPECT_EQ(firstDifference(snapshot(&storage), snapshot(&fresh)), std::string());
    }
}
