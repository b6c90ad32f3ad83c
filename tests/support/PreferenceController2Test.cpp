/*
 * Tests for PreferenceController2: the colour cache over user defaults, the default font, regex
 * type names, keyboard movement across the preference pane buttons, and the indentation pop-up.
 * The fixture clears user defaults and the colour cache before and after each test, because a
 * cached colour would otherwise carry over into the next test. The window tests use the shared
 * instance and reset its window so that focus and the shown pane start the same each time.
 */
#include "kit/UserDefaults.h"
#include "support/PreferenceController2.h"
#include "support/DefaultsKeys.h"
#include "support/UtilityFunctions.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

class PreferenceController2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        PreferenceController2::resetColorCacheForTesting();
    }
    // Clearing again after the test leaves empty defaults and an empty cache for whatever runs
    // next.
    void TearDown() override { SetUp(); }
};

TEST_F(PreferenceController2Test, ColourCacheKeepsTheFirstReadColour)
{
    auto& defaults = kit::UserDefaults::standard();
    defaults.setColor(QStringLiteral("Text Color"), QColor(Qt::red));
    // This first read fills the cache for the key.
    EXPECT_EQ(PreferenceController2::colorForKey(QStringLiteral("Text Color")), QColor(Qt::red));
    // Changed behind the cache's back: the cached colour still answers.
    defaults.setColor(QStringLiteral("Text Color"), QColor(Qt::blue));
    EXPECT_EQ(PreferenceController2::colorForKey(QStringLiteral("Text Color")), QColor(Qt::red));
    // The preferences' own setter updates both.
    PreferenceController2::setColor(QColor(Qt::green), QStringLiteral("Text Color"));
    EXPECT_EQ(PreferenceController2::colorForKey(QStringLiteral("Text Color")), QColor(Qt::green));
    EXPECT_EQ(defaults.colorValue(QStringLiteral("Text Color")), QColor(Qt::green));
}

TEST_F(PreferenceController2Test, MissingColourIsNotCached)
{
    // A missing key gives an invalid colour, and unlike the first test nothing is cached, so the
    // value written afterwards is seen.
    EXPECT_FALSE(PreferenceController2::colorForKey(QStringLiteral("Background Color")).isValid());
    kit::UserDefaults::standard().setColor(QStringLiteral("Background Color"), QColor(Qt::yellow));
    EXPECT_EQ(PreferenceController2::colorForKey(QStringLiteral("Background Color")), QColor(Qt::yellow));
}

TEST_F(PreferenceController2Test, DefaultFontIsFixedPitch)
{
    const QFont font = PreferenceController2::defaultFont();
    EXPECT_EQ(font.pointSize(), 11);
    // QFontInfo checks the font that was actually resolved, not only the one requested.
    EXPECT_TRUE(QFontInfo(font).fixedPitch());
}

TEST_F(PreferenceController2Test, RegexTypeNames)
{
    // Only 0 and 1 have their own names; 2, 7 and -1 all give "Advanced".
    const std::pair<qint64, const char*> cases[] = {{0, "None"}, {1, "Simple"}, {2, "Advanced"}, {7, "Advanced"},
                                                    {-1, "Advanced"}};
    for (const auto& [type, name] : cases)
        EXPECT_EQ(PreferenceController2::nameForRegexType(type), QString::fromLatin1(name)) << type;
}

// The pane buttons are one stop of Tab, as a tab bar: only the shown pane's button takes
// Tab, from where Tab enters the pane; the arrows choose the pane before or after (not
// past the ends), Home and End the first and last, the keyboard following to its button.
TEST_F(PreferenceController2Test, ThePaneButtonsAreOneStopOfTabWithTheArrowsBetweenThem)
{
    PreferenceController2& preferences = PreferenceController2::sharedInstance();
    preferences.resetWindowForTesting();
    // The guard resets the window again even when an ASSERT leaves the test early.
    const auto reset = qScopeGuard([&preferences] { preferences.resetWindowForTesting(); });
    preferences.showWindow();
    QWidget* window = preferences.window();
    // Key clicks and focus checks need an active window, so the test waits for activation before
    // going on.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* toolbar = window->findChild<QToolBar*>();
    ASSERT_TRUE(toolbar);
    QList<QToolButton*> buttons;
    // Only checkable actions are pane buttons; at least three are needed so that Down from the
    // second button has a third to reach.
    for (QAction* action : toolbar->actions())
        if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action)); button && action->isCheckable())
            buttons << button;
    ASSERT_GE(buttons.size(), 3);
    const auto shownButton = [&] {
        QToolButton* shown = nullptr;
        for (QToolButton* b : buttons)
            if (b->defaultAction()->isChecked())
                shown = b;
        return shown;
    };
    // Lists the text of every button that accepts Tab focus; each step expects exactly one, the
    // shown pane's button.
    const auto tabStops = [&] {
        QStringList stops;
        for (QToolButton* b : buttons)
            if (b->focusPolicy() & Qt::TabFocus)
                stops << b->text();
        return stops.join(QStringLiteral(", "));
    };
    const qsizetype last = buttons.size() - 1;
    struct Step {
        qsizetype from;
        Qt::Key key;
        qsizetype to;
    };
    // Right and Down move forward, Left and Up move back, and nothing wraps: Left at 0 stays at 0,
    // and Right at the last button stays there.
    const Step steps[] = {{0, Qt::Key_Right, 1}, {1, Qt::Key_Down, 2}, {2, Qt::Key_Up, 1}, {1, Qt::Key_Left, 0},
                          {0, Qt::Key_Left, 0},  {0, Qt::Key_End, last}, {last, Qt::Key_Right, last}, {last, Qt::Key_Home, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(QStringLiteral("%1 from %2").arg(QKeySequence(step.key).toString(), buttons[step.from]->text()).toStdString());
        // Triggering the start button first makes each step independent of where the step before
        // it ended.
        buttons[step.from]->defaultAction()->trigger();
        buttons[step.from]->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), buttons[step.from]);
        QTest::keyClick(buttons[step.from], step.key);
        EXPECT_EQ(shownButton(), buttons[step.to]);
        EXPECT_EQ(QApplication::focusWidget(), buttons[step.to]);
        EXPECT_EQ(window->windowTitle(), buttons[step.to]->text());
        EXPECT_EQ(tabStops().toStdString(), buttons[step.to]->text().toStdString());
        // Tab goes on into the pane shown (one with a control), Shift+Tab back to its button.
        QWidget* pane = preferences.paneView(preferences.shownIdentifier());
        ASSERT_TRUE(pane);
        bool hasControl = false;
        for (QWidget* w : pane->findChildren<QWidget*>())
            hasControl = hasControl || ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled());
        if (!hasControl)
            continue;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* inPane = QApplication::focusWidget();
        EXPECT_TRUE(inPane && pane->isAncestorOf(inPane))
            << (inPane ? inPane->metaObject()->className() : "nothing");
        if (inPane) {
            // Shift+Tab from the first control in the pane must go back to the pane's button, not
            // to another toolbar button.
            QTest::keyClick(inPane, Qt::Key_Tab, Qt::ShiftModifier);
            EXPECT_EQ(QApplication::focusWidget(), buttons[step.to]);
        }
    }
}

} // namespace

// The indentation pop-up writes the integer the indentation unit is read from.
TEST_F(PreferenceController2Test, IndentWithTabsOrSpacesSetsTheIndentUnit)
{
    auto& defaults = kit::UserDefaults::standard();
    // The width is set to 2 so that choosing "Spaces" gives a two-space unit.
    defaults.setValue(KELOrganizeTagsSpacer, qlonglong(1));
    defaults.setValue(KELOrganizeTagsNumSpaces, qlonglong(2));
    // The pop-up is found by its object name, which is the defaults key itself.
    auto* spacer = PreferenceController2::sharedInstance().window()->findChild<QComboBox*>(KELOrganizeTagsSpacer);
    ASSERT_TRUE(spacer);
    spacer->setCurrentIndex(spacer->findText(QStringLiteral("Spaces")));
    EXPECT_EQ(UtilityFunctions::indentSpacerSpring(), QStringLiteral("  "));
    spacer->setCurrentIndex(spacer->findText(QStringLiteral("Tabs")));
    // With "Tabs" chosen, the unit is one tab whatever the stored width.
    EXPECT_EQ(UtilityFunctions::indentSpacerSpring(), QStringLiteral("\t"));
}
