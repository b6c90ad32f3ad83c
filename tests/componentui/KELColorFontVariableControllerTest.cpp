/*
 * Tests for the colour and font variable controllers and the CSS rule type they build. Colour text
 * is read through `colorForValue` and checked as lowercase hex, and opacity is checked through
 * `rgbaText` and the key paths of a tree made from a varGroup. Font family text is checked as the
 * CSS it becomes, and a font controller's `css()` rule follows its settings until nothing is left
 * to declare. The last test clicks a colour swatch and inspects the modal colour dialog from a
 * timer that fires inside the dialog's own loop.
 */
#include "componentui/KELColorFontVariableControllers.h"

#include "ComponentUITestSupport.h"
#include "support/ColorAdditions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

TEST(KELColorFontVariableControllerTest, ColoursReadAsNamesOrHexadecimal)
{
    struct Case {
        QString value;
        QString hex;
    };
    // Each value goes through colorForValue and then htmlHexValue, compared in lowercase. "#abc"
    // doubles each digit to aabbcc, while four digits, empty text and bad digits all give white. "
    // navy " still reads as a name despite its spaces.
    for (const Case& c : { Case { QStringLiteral("#abc"), QStringLiteral("aabbcc") }, Case { QStringLiteral("#abcd"), QStringLiteral("ffffff") },
             Case { QString(), QStringLiteral("ffffff") }, Case { QStringLiteral("#1F4E79"), QStringLiteral("1f4e79") },
             // Text that is neither a name nor three or six hexadecimal digits is white.
             Case { QStringLiteral("zzz"), QStringLiteral("ffffff") }, Case { QStringLiteral("#12345g"), QStringLiteral("ffffff") },
             Case { QStringLiteral("1234567"), QStringLiteral("ffffff") }, Case { QStringLiteral(" navy "), QStringLiteral("000080") } })
        EXPECT_EQ(htmlHexValue(KELColorVariableController::colorForValue(c.value)).toLower(), c.hex) << c.value.toStdString();
    // Opacity is a percentage: 75 becomes the alpha 0.75, written with two decimals.
    EXPECT_EQ(KELColorVariableController::rgbaText(QColor(255, 128, 0), 75), QStringLiteral("rgba(255, 128, 0, 0.75)"));

    QTemporaryDir dir;
    // The default "Red" is read as a colour name, so the hexValue key path gives ff0000.
    const auto tree = componentuitest::makeTree(dir, QStringLiteral("<c:varGroup><c:color var=\"c\" name=\"C\" defaultValue=\"Red\" opacity=\"true\"/></c:varGroup>"));
    ASSERT_TRUE(tree.root);
    EXPECT_EQ(tree.root->valueForKeyPath(QStringLiteral("c.hexValue")).toString(), QStringLiteral("ff0000"));
    // The fraction of 50.7 is dropped: the opacity reads back as 50, which rgbaValue shows as
    // alpha 0.50.
    tree.root->setValueForKeyPath(QStringLiteral("c.opacity"), 50.7);
    EXPECT_EQ(tree.root->valueForKeyPath(QStringLiteral("c.opacity")).toLongLong(), 50);
    EXPECT_EQ(tree.root->valueForKeyPath(QStringLiteral("c.rgbaValue")).toString(), QStringLiteral("rgba(255, 0, 0, 0.50)"));
}

TEST(KELColorFontVariableControllerTest, FontRulesAreSafeCss)
{
    struct Family {
        QString typed;
        QString css;
    };
    // A single name or a comma list passes unchanged, and a name with spaces is put in single
    // quotes. Inside the quotes a double quote becomes a CSS hex escape and an apostrophe is
    // escaped with a backslash, so typed text cannot close the declaration and start a new rule.
    for (const Family& f : { Family { QStringLiteral("Georgia"), QStringLiteral("Georgia") },
             Family { QStringLiteral("Georgia, serif"), QStringLiteral("Georgia, serif") },
             Family { QStringLiteral("Times New Roman"), QStringLiteral("'Times New Roman'") },
             Family { QStringLiteral("Evil\"; } body { x"), QStringLiteral("'Evil\\22 ; } body { x'") },
             Family { QStringLiteral("It's"), QStringLiteral("'It\\'s'") } })
        EXPECT_EQ(KELFontVariableController::cssFamily(f.typed), f.css) << f.typed.toStdString();

    QTemporaryDir dir;
    const auto tree = componentuitest::makeTree(dir,
        QStringLiteral("<c:varGroup><c:font var=\"f\" name=\"F\" defaultFontName=\"Times New Roman\" defaultFontSize=\"12\"/></c:varGroup>"), true);
    ASSERT_TRUE(tree.root);
    auto* font = componentuitest::controllerAt<KELFontVariableController>(tree.root, QStringLiteral("f"));
    ASSERT_TRUE(font);
    font->setValue(QStringLiteral("italic"), true);
    ASSERT_TRUE(font->css());
    // The declarations come in a fixed order: family, size in pixels with one decimal, then style.
    EXPECT_EQ(font->css()->shortText(), QStringLiteral("font-family: 'Times New Roman'; font-size: 12.0px; font-style: italic;"));
    // The key path f.css gives an object whose description is the same text as the rule's
    // shortText.
    EXPECT_EQ(tree.root->valueForKeyPath(QStringLiteral("f.css")).value<kit::KeyValueObjectPtr>()->description(), font->css()->shortText());
    font->setValue(QStringLiteral("sizeType"), 1);
    // With sizeType 1 the same size of 12 is given as 16 pixels.
    EXPECT_EQ(font->selectedFontSizeInPixels().toLongLong(), 16);
    font->setValue(QStringLiteral("size"), -4);
    font->setValue(QStringLiteral("family"), QString());
    font->setValue(QStringLiteral("italic"), false);
    // A negative size, an empty family and no italic leave nothing to declare, so css() is null
    // rather than an empty rule.
    EXPECT_EQ(font->css(), nullptr);

    KELCSSRule rule;
    rule.declarations = { { QStringLiteral("font-family"), QStringLiteral("Georgia") }, { QStringLiteral("font-weight"), QStringLiteral("bold") } };
    // Without selectors a rule is its declarations alone; fullText puts each declaration after the
    // first on its own tab-indented line.
    EXPECT_EQ(rule.shortText(), QStringLiteral("font-family: Georgia; font-weight: bold;"));
    EXPECT_EQ(rule.fullText(), QStringLiteral("font-family: Georgia;\n\tfont-weight: bold;"));
    rule.selectors = { QStringLiteral("p") };
    // Once a selector is added, the declarations are wrapped in braces after it, on one line or on
    // tab-indented lines.
    EXPECT_EQ(rule.shortText(), QStringLiteral("p { font-family: Georgia; font-weight: bold; }"));
    EXPECT_EQ(rule.fullText(), QStringLiteral("p {\n\tfont-family: Georgia;\n\tfont-weight: bold;\n}"));
}

// The swatch shows the colour; the colour dialog it opens keeps its own look, so
// its buttons stay readable with any colour (black included).
TEST(KELColorFontVariableControllerTest, TheColourDialogIsNotPaintedInTheSwatchsColour)
{
    QTemporaryDir dir;
    const auto tree = componentuitest::makeTree(dir,
        QStringLiteral("<c:varGroup><c:color var=\"c\" name=\"C\" defaultValue=\"#000000\"/></c:varGroup>"), true);
    ASSERT_TRUE(tree.root);
    auto* colour = componentuitest::controllerAt<KELColorVariableController>(tree.root, QStringLiteral("c"));
    ASSERT_TRUE(colour);
    QWidget* view = colour->view();
    ASSERT_TRUE(view);
    view->show();
    QPushButton* swatch = nullptr;
    // The swatch is found by its accessible name, which is "Choose " followed by the variable's
    // name attribute.
    for (QPushButton* button : view->findChildren<QPushButton*>())
        if (button->accessibleName() == QStringLiteral("Choose C"))
            swatch = button;
    ASSERT_TRUE(swatch);
    // The centre pixel of the swatch shows the colour value, here black.
    EXPECT_EQ(swatch->grab().toImage().pixelColor(swatch->width() / 2, swatch->height() / 2), QColor(Qt::black));

    int blackButtons = -1;
    bool seen = false;
    // The zero-delay timer is queued before the click. Clicking opens the dialog modally, so the
    // timer fires inside the dialog's loop while it is visible.
    QTimer::singleShot(0, [&] {
        // The dialog runs its own loop: look at it from there, then leave it.
        QColorDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QColorDialog*>(w); d && d->isVisible())
                dialog = d;
        seen = dialog != nullptr;
        if (!dialog)
            return;
        blackButtons = 0;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (!button->isVisible())
                continue;
            const QImage image = button->grab().toImage();
            // The pixel sampled is at the middle of the button, two rows from its top, which would
            // be black if the dialog took on the swatch's colour.
            if (image.pixelColor(image.width() / 2, 2) == QColor(Qt::black))
                ++blackButtons;
        }
        // Rejecting ends the dialog's loop so mouseClick returns, and it leaves the value at
        // #000000.
        dialog->reject();
    });
    QTest::mouseClick(swatch, Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_EQ(blackButtons, 0);
    EXPECT_EQ(colour->valueForKeyPath(QStringLiteral("value")).toString(), QStringLiteral("#000000"));
}
