// The colouring panes and the completion table: the controls each type gets,
// and settings that take effect (and reach open documents) at once.

#include "support/DefaultsKeys.h"
#include "app/RegisteredDefaults.h"
#include "app/TypeColoringPreferences.h"
#include "kit/Alert.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "support/PreferenceController2.h"
#include "syntax/ColoringGroup.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxType.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each test starts from an emptied defaults store with the application's defaults registered
// again, and counts every coloring-settings notification posted while it runs, so a test can check
// how many times open documents were told of a change.
class TypeColoringPreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset comes before the registration, so each test sees the registered defaults and
        // nothing a previous test stored.
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        notices = 0;
        // The block captures this, so TearDown must remove it by the returned token before the
        // fixture is destroyed; the notification centre is shared and outlives each test.
        observer = kit::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("KELColoringSettingsChangedNotification"), nullptr,
            [this](const kit::Notification&) { ++notices; });
    }
    void TearDown() override { kit::NotificationCenter::defaultCenter().removeObserver(observer); }
    int notices = 0;
    quint64 observer = 0;
};

// For every root type, a pane exists only when the type has coloring styles; the style buttons
// exist only with two or more styles (one style leaves nothing to choose); the table has one row
// per coloring group of the current style.
TEST_F(TypeColoringPreferencesTest, PanesFollowTheStylesOfTheirType)
{
    SyntaxManager& manager = SyntaxManager::sharedInstance();
    for (SyntaxType* root : manager.rootTypes()) {
        auto pane = TypeColoringPreferences::create(root);
        if (root->coloringStyles().empty()) {
            EXPECT_FALSE(pane) << root->typeName().toStdString();
            continue;
        }
        ASSERT_TRUE(pane);
        EXPECT_EQ(bool(pane->coloringStyleMatrix()), root->coloringStyles().size() >= 2);
        EXPECT_EQ(pane->enableColoring()->text(), QStringLiteral("Enable %1 Coloring").arg(root->typeName()));
        const QList<ColoringGroup*> groups = manager.sortedColoringGroupsForStyle(root->currentStyle(), root);
        EXPECT_EQ(pane->colorSelectionTableView()->rowCount(), groups.size());
        for (int row = 0; row < int(groups.size()); ++row)
            EXPECT_NE(pane->colorSelectionTableView()->item(row, 0)->text(), QStringLiteral("Text"));
        // On a fresh profile nothing is stored, yet the style in use (the default) shows as chosen.
        if (QButtonGroup* styles = pane->coloringStyleMatrix()) {
            // The checked button must be the default style even though no style name is stored, so
            // the pane has to fall back to the default rather than to an empty name.
            ASSERT_TRUE(root->currentStyleName().isEmpty()) << root->typeName().toStdString();
            QAbstractButton* checked = styles->checkedButton();
            ASSERT_TRUE(checked) << root->typeName().toStdString();
            EXPECT_EQ(checked->text(), root->defaultStyle()->name());
        }
    }
}

// The HTML pane is shown so its wells paint and grab() returns real pixels.
TEST_F(TypeColoringPreferencesTest, SwitchingColouringOffDisablesTheWellsAndRecolours)
{
    SyntaxType* html = SyntaxManager::sharedInstance().typeForName(QStringLiteral("HTML"));
    auto pane = TypeColoringPreferences::create(html);
    ASSERT_TRUE(pane);
    QTableWidget* table = pane->colorSelectionTableView();
    ASSERT_GT(table->rowCount(), 0);
    pane->show();
    // What a well shows: the colour at its middle.
    auto shown = [](QWidget* well) {
        const QImage image = well->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // Before anything changes, each well shows exactly its group's colour (compared as #rrggbb)
    // and each name cell is enabled.
    for (int row = 0; row < table->rowCount(); ++row) {
        EXPECT_EQ(shown(table->cellWidget(row, 1)).name(), pane->coloringGroups()[row]->color().name()) << row;
        EXPECT_TRUE(table->item(row, 0)->flags() & Qt::ItemIsEnabled) << row;
    }
    // One click switches coloring off, and exactly one notification must follow.
    pane->enableColoring()->click();
    EXPECT_FALSE(html->coloringEnabled());
    EXPECT_EQ(notices, 1);
    // Off, the rows and their wells look disabled: names greyed, colours faded into the window.
    for (int row = 0; row < table->rowCount(); ++row) {
        QWidget* well = table->cellWidget(row, 1);
        EXPECT_FALSE(well->isEnabled());
        EXPECT_FALSE(table->item(row, 0)->flags() & Qt::ItemIsEnabled) << row;
        const QColor color = pane->coloringGroups()[row]->color();
        // The well's own palette takes its style sheet's colour: the window's is the table's.
        const QColor window = table->palette().color(QPalette::Window);
        // Only colours more than 30 away from the window are checked, since a colour already close
        // to the background cannot visibly fade. A colour at distance 200 must show within 100 of
        // the window.
        if (distance(color, window) > 30) {
            EXPECT_LT(distance(shown(well), window), distance(color, window) / 2) << row;
        }
    }
    // A second click switches coloring back on; the first row must show its own colour again, not
    // the faded one.
    pane->enableColoring()->click();
    EXPECT_TRUE(html->coloringEnabled());
    EXPECT_TRUE(table->cellWidget(0, 1)->isEnabled());
    EXPECT_EQ(shown(table->cellWidget(0, 1)).name(), pane->coloringGroups()[0]->color().name());
    EXPECT_TRUE(table->item(0, 0)->flags() & Qt::ItemIsEnabled);

    // A new colour is stored and documents are told at once.
    const int before = notices;
    pane->setColor(0, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(pane->coloringGroups().first()->color(), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(notices, before + 1);
    // After a reset, the first group must be back at its defaultColor, whatever setColor stored.
    pane->resetToDefaults();
    EXPECT_EQ(pane->coloringGroups().first()->color(), pane->coloringGroups().first()->defaultColor());
}

// The preferences window resizes to the sub-pane chosen in the language combo, keeping its top
// edge, and returns to its old height when the first page comes back.
TEST_F(TypeColoringPreferencesTest, TheWindowFitsTheLanguageSubPaneShown)
{
    KELInstallSyntaxPreferencePanes();
    PreferenceController2& prefs = PreferenceController2::sharedInstance();
    prefs.resetWindowForTesting();
    prefs.showWindow();
    prefs.showPreferencesPane(QStringLiteral("KELColorsPreferencesToolbarIdentifier"));
    QWidget* window = prefs.window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
    auto* languages = window->findChild<QComboBox*>(QStringLiteral("colorLanguage"));
    ASSERT_TRUE(languages);
    const int html = languages->findText(QStringLiteral("HTML"));
    // Index 0 is the general page, so HTML must lie beyond it; the combo index is also used as the
    // stack index.
    ASSERT_GT(html, 0);
    auto* stack = qobject_cast<QStackedWidget*>(languages->parentWidget()->findChild<QStackedWidget*>());
    ASSERT_TRUE(stack);
    const int generalHeight = stack->widget(0)->sizeHint().height();
    const int htmlHeight = stack->widget(html)->sizeHint().height();
    ASSERT_NE(generalHeight, htmlHeight);
    // The tallest inner height the window can take: the screen's available height minus the
    // frame's decoration (frame height minus inner height).
    const int available = window->screen()->availableGeometry().height() - (window->frameGeometry().height() - window->height());

    const QRect before = window->geometry();
    languages->setCurrentIndex(html);
    EXPECT_EQ(stack->currentIndex(), html);
    // The window grows or shrinks by the difference of the sub-panes, its top edge kept.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->height() == std::min(before.height() + htmlHeight - generalHeight, available); }, 5000));
    EXPECT_EQ(window->geometry().top(), before.top());
    languages->setCurrentIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->height() == before.height(); }, 5000));
    EXPECT_EQ(window->geometry().top(), before.top());
    // The window is reset so later tests build a fresh one.
    prefs.resetWindowForTesting();
}

// The completion table lists root types only, sorted without regard to case, with CSS once and CSS
// Block left out.
TEST_F(TypeColoringPreferencesTest, CompletionModesListEachRootOnce)
{
    CodeCompletionPreferences prefs;
    QStringList names;
    for (SyntaxType* t : prefs.codeCompletionSyntaxTypes())
        names.append(t->typeName());
    // "CSS Block" offers completions under its root "CSS".
    EXPECT_EQ(names.count(QStringLiteral("CSS")), 1);
    EXPECT_FALSE(names.contains(QStringLiteral("CSS Block")));
    EXPECT_TRUE(names.contains(QStringLiteral("HTML")));
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(names, sorted);

    const int row = int(names.indexOf(QStringLiteral("CSS")));
    auto* mode = qobject_cast<QComboBox*>(prefs.codeCompletionTableView()->cellWidget(row, 1));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->currentText(), QStringLiteral("Manual"));
    // Mode 0 stores "Auto" under the CSS root's key, and CSS Block, whose root is CSS, then uses
    // auto completion.
    prefs.setCompletionMode(row, 0);
    EXPECT_EQ(kit::UserDefaults::standard().stringValue(QStringLiteral("CompletionType:CSS")), QStringLiteral("Auto"));
    EXPECT_TRUE(SyntaxManager::sharedInstance().typeForName(QStringLiteral("CSS Block"))->usesAutoCompletion());
    // Mode 1 (Manual, the value shown at first) removes the stored key instead of storing it.
    prefs.setCompletionMode(row, 1);
    EXPECT_FALSE(kit::UserDefaults::standard().hasPersistentValue(QStringLiteral("CompletionType:CSS")));
}

} // namespace

// Reset to Default Colors resets the languages too: colouring switched off comes
// back on, with each language's own colours and style.
TEST_F(TypeColoringPreferencesTest, ResetToDefaultColorsResetsEveryLanguage)
{
    KELInstallSyntaxPreferencePanes();
    PreferenceController2& prefs = PreferenceController2::sharedInstance();
    prefs.resetWindowForTesting();
    // Called only to build the window, so its TypeColoringPreferences panes exist before
    // findChildren searches them.
    prefs.window();
    SyntaxType* html = SyntaxManager::sharedInstance().typeForName(QStringLiteral("HTML"));
    SyntaxType* css = SyntaxManager::sharedInstance().typeForName(QStringLiteral("CSS"));
    ASSERT_TRUE(html && css);
    QList<TypeColoringPreferences*> panes = prefs.window()->findChildren<TypeColoringPreferences*>();
    TypeColoringPreferences* htmlPane = nullptr;
    for (TypeColoringPreferences* pane : panes)
        if (pane->typeName() == QStringLiteral("HTML"))
            htmlPane = pane;
    ASSERT_TRUE(htmlPane);
    // HTML coloring is switched off through its pane, CSS directly on the type, then an HTML
    // colour and the text colour are changed, so the reset has each kind of change to undo.
    htmlPane->enableColoring()->click();
    ASSERT_FALSE(html->coloringEnabled());
    css->setColoringEnabled(false);
    ColoringGroup* group = htmlPane->coloringGroups().first();
    group->setColor(QColor(0x12, 0x34, 0x56));
    prefs.setColorForKey(QColor(Qt::darkGreen), KELTextColorKey);

    QStringList asked;
    // Each alert's message is recorded and answered with the first button, which accepts the reset
    // without a dialog.
    kit::Alert::setResponderForTesting([&asked](const kit::Alert& alert) {
        asked << alert.messageText();
        return kit::Alert::FirstButtonReturn;
    });
    const int before = notices;
    prefs.resetColoringToDefault();
    // The responder is cleared at once so no later alert is answered by this test's block.
    kit::Alert::setResponderForTesting({});
    EXPECT_EQ(asked, QStringList{QStringLiteral("Reset to Default Colors")});
    EXPECT_TRUE(html->coloringEnabled());
    EXPECT_TRUE(css->coloringEnabled());
    EXPECT_TRUE(htmlPane->enableColoring()->isChecked());
    EXPECT_EQ(htmlPane->coloringGroups().first()->color(), htmlPane->coloringGroups().first()->defaultColor());
    // The text colour key is expected back at black after the reset.
    EXPECT_EQ(PreferenceController2::colorForKey(KELTextColorKey), QColor(Qt::black));
    // Documents hear of it once, after everything is reset.
    EXPECT_EQ(notices, before + 1);
    // The shared window is reset so the next test does not find this test's panes and settings.
    prefs.resetWindowForTesting();
}
