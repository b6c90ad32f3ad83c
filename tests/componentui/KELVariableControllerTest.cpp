/*
 * Tests the variable-controller tree that the support helpers build from small XML descriptions of
 * editors. It covers name lookup, the table that maps model kinds to controller classes,
 * visibility driven by dependencies, restoring saved state, clamping of values, accessible names
 * and Tab order, and indexed repetitions. Each test builds a Tree with makeTree in its own
 * temporary directory, then reads and writes values by dotted key paths on the root controller.
 * Tests that inspect widgets pass true to makeTree and reach single controllers with controllerAt
 * by variable name.
 */
#include "componentui/KELVariableController.h"

#include "ComponentUITestSupport.h"
#include "componentui/KELColorFontVariableControllers.h"
#include "componentui/KELIndexedVariableController.h"
#include "componentui/KELSimpleVariableControllers.h"
#include "componentui/KELVariableViews.h"
#include "kit/Log.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

using namespace componentuitest;

// Lookup by name takes the first match, searching through unnamed groups. The published path list
// instead keeps the later of two editors that share a name.
TEST(KELVariableControllerTest, NamesResolveThroughUnnamedGroupsFirstMatchWins)
{
    QTemporaryDir dir;
    const Tree tree = makeTree(dir, QStringLiteral(
        "<c:varGroup><c:text var=\"title\" name=\"Title\" default=\"a\"/>"
        "<c:group><c:text var=\"color\" name=\"Colour\" default=\"red\"/><c:text var=\"title\" name=\"Second\" default=\"b\"/></c:group>"
        "<c:text var=\"label\" name=\"Label\" default=\"${color.value}\"/></c:varGroup>"));
    ASSERT_TRUE(tree.root);
    // The outer "title" (default "a") is found before the grouped one (default "b"), so the first
    // match is returned.
    EXPECT_EQ(tree.root->valueForKeyPath(QStringLiteral("title.value")).toString(), QStringLiteral("a"));
    EXPECT_EQ(tree.root->valueForKeyPath(QStringLiteral("color.value")).toString(), QStringLiteral("red"));
    // An unknown name yields an invalid QVariant rather than an error.
    EXPECT_FALSE(tree.root->value(QStringLiteral("missing")).isValid());
    // An editor's own expressions reach its siblings, also inside unnamed groups.
    EXPECT_EQ(tree.root->valueForKeyPath(QStringLiteral("label.value")).toString(), QStringLiteral("red"));
    // Published paths: one per value, dotted from the root; the later "title" wins.
    const KELComponentValueMap paths = tree.root->rootKeyPaths();
    EXPECT_TRUE(paths.contains(QStringLiteral("color.value")));
    // The undo name here is "Edit " followed by the second editor's name, which shows which of the
    // two "title" editors the path belongs to.
    EXPECT_EQ(paths.value(QStringLiteral("title.value")).undoActionName, QStringLiteral("Edit Second"));
    // The root lies in no indexed repetition, so its index is -1.
    EXPECT_EQ(tree.root->index(), -1);
}

TEST(KELVariableControllerTest, RegistryNamesAnEditorForEveryModelKind)
{
    // Each row pairs a model class name with the controller class expected for it. An unknown kind
    // must map to an empty string.
    const char* kinds[][2] = {
        { "KELComponentSelectVariable", "KELSelectVariableController" }, { "KELComponentTextVariable", "KELTextVariableController" },
        { "KELComponentCountVariable", "KELCountVariableController" }, { "KELComponentVariableGroup", "KELVariableGroupController" },
        { "KELComponentIndexedVariable", "KELIndexedVariableController" }, { "KELComponentCheckboxVariable", "KELCheckboxVariableController" },
        { "KELComponentSliderVariable", "KELSliderVariableController" },
        { "KELComponentDimensionCountVariable", "KELDimensionCountVariableController" },
        { "KELComponentTableVariable", "KELTableVariableController" }, { "KELComponentNothing", "" },
    };
    for (const auto& kind : kinds)
        EXPECT_EQ(KELVariableController::concreteSubclassForVariableClass(QString::fromLatin1(kind[0])), QString::fromLatin1(kind[1]));
}

// Flipping bold.value both ways shows that note's visibility is recomputed on every change, not
// only once.
TEST(KELVariableControllerTest, HiddenExpressionFollowsItsDependency)
{
    QTemporaryDir dir;
    const Tree tree = makeTree(dir, FixtureVariables, true);
    ASSERT_TRUE(tree.root);
    auto* note = controllerAt<KELTextVariableController>(tree.root, QStringLiteral("note"));
    ASSERT_TRUE(note && note->view());
    EXPECT_FALSE(note->view()->isHidden());
    tree.root->setValueForKeyPath(QStringLiteral("bold.value"), false);
    EXPECT_TRUE(note->view()->isHidden());
    tree.root->setValueForKeyPath(QStringLiteral("bold.value"), true);
    EXPECT_FALSE(note->view()->isHidden());
}

// State saved from the full fixture is restored into a one-editor group and into a copy of the
// fixture. Both keep the saved values they have room for.
TEST(KELVariableControllerTest, RestoringIntoAGroupWithFewerChildrenRestoresTheFirstOnes)
{
    QTemporaryDir dir;
    const Tree tree = makeTree(dir, FixtureVariables);
    ASSERT_TRUE(tree.root);
    tree.root->setValueForKeyPath(QStringLiteral("title.value"), QStringLiteral("Saved"));
    tree.root->setValueForKeyPath(QStringLiteral("size.value"), 40);
    QVariantMap state;
    // encodeRestorableState fills the given map in place; the map is then reused for both
    // restores.
    tree.root->encodeRestorableState(state);

    QTemporaryDir other;
    const Tree smaller = makeTree(other, QStringLiteral("<c:varGroup><c:text var=\"title\" name=\"Title\" default=\"x\"/></c:varGroup>"));
    // The smaller group has only "title", so it takes the saved title and the other saved values
    // have nowhere to go.
    smaller.root->restoreState(state);
    EXPECT_EQ(smaller.root->valueForKeyPath(QStringLiteral("title.value")).toString(), QStringLiteral("Saved"));

    QTemporaryDir same;
    const Tree again = makeTree(same, FixtureVariables);
    again.root->restoreState(state);
    EXPECT_EQ(again.root->valueForKeyPath(QStringLiteral("size.value")).toDouble(), 40.0);
}

// Each case writes one key path and reads another. For example, "25" typed into items is held at
// its maximum count 9, and "abc" or "0" falls back to 1. A width unit index of 1 clears both value
// and hasValue. An align index of 7 is past the options, so the value becomes invalid.
TEST(KELVariableControllerTest, SimpleEditorsHoldTheirValuesWithinBounds)
{
    struct Case {
        const char* keyPath;
        QVariant set;
        const char* readPath;
        QVariant expected;
    };
    const Case cases[] = {
        { "size.value", 13.7, "size.value", 10.0 },
        { "items.textValue", QStringLiteral("0"), "items.count", 1LL },
        { "items.textValue", QStringLiteral("abc"), "items.count", 1LL },
        { "items.textValue", QStringLiteral("25"), "items.count", 9LL },
        { "width.textValue", QStringLiteral("50"), "width.value", QStringLiteral("50px") },
        { "width.selectedIndex", 1LL, "width.value", QVariant() },
        { "width.selectedIndex", 1LL, "width.hasValue", false },
        { "align.selectedIndex", 0LL, "align.value", QStringLiteral("left") },
        { "align.selectedIndex", 7LL, "align.value", QVariant() },
        { "bold.value", false, "bold.value", false },
    };
    for (const Case& c : cases) {
        // A fresh tree per case keeps one case's writes from leaking into the next.
        QTemporaryDir dir;
        const Tree tree = makeTree(dir, FixtureVariables);
        ASSERT_TRUE(tree.root);
        tree.root->setValueForKeyPath(QString::fromLatin1(c.keyPath), c.set);
        // Streaming both paths names the failing case in the test output.
        EXPECT_EQ(tree.root->valueForKeyPath(QString::fromLatin1(c.readPath)), c.expected) << c.keyPath << " " << c.readPath;
    }
}

// snapped moves a value down to a multiple of a positive increment. 13.7 with increment 5 gives 2
// steps of 5, so 10. With increment 1 it gives 13.
TEST(KELVariableControllerTest, SliderSnapsOnlyToAPositiveIncrement)
{
    EXPECT_EQ(KELSliderVariableController::snapped(13.7, 5), 10.0);
    EXPECT_EQ(KELSliderVariableController::snapped(13.7, 1), 13.0);
    // No increment, or a zero one, stores the value as it is instead of dividing by zero.
    EXPECT_EQ(KELSliderVariableController::snapped(13.7, std::nullopt), 13.7);
    EXPECT_EQ(KELSliderVariableController::snapped(13.7, 0), 13.7);
    // A negative increment is treated like a missing one, so the value is kept.
    EXPECT_EQ(KELSliderVariableController::snapped(13.7, -5), 13.7);
}

TEST(KELVariableControllerTest, ViewsShowDefaultsAndEditValues)
{
    QTemporaryDir dir;
    const Tree tree = makeTree(dir, FixtureVariables, true);
    ASSERT_TRUE(tree.root);
    // Of two options marked default, the last one is where the view starts.
    auto* align = controllerAt<KELSelectVariableController>(tree.root, QStringLiteral("align"));
    ASSERT_TRUE(align && align->selectPopUpButton());
    // The popup shows the option's title "Right" while the stored value is "right".
    EXPECT_EQ(align->selectPopUpButton()->currentText(), QStringLiteral("Right"));
    EXPECT_EQ(tree.root->valueForKeyPath(QStringLiteral("align.value")).toString(), QStringLiteral("right"));

    auto* bold = controllerAt<KELCheckboxVariableController>(tree.root, QStringLiteral("bold"));
    ASSERT_TRUE(bold && bold->checkbox());
    EXPECT_TRUE(bold->checkbox()->isChecked());
    EXPECT_EQ(bold->checkbox()->text(), QStringLiteral("Bold"));
    // The form is shown before clicking. The click lands near the checkbox's left edge at half its
    // height.
    tree.root->view()->show();
    QTest::mouseClick(bold->checkbox(), Qt::LeftButton, {}, QPoint(6, bold->checkbox()->height() / 2));
    EXPECT_EQ(tree.root->valueForKeyPath(QStringLiteral("bold.value")), QVariant(false));

    // A unit without a value disables the count.
    auto* width = controllerAt<KELDimensionCountVariableController>(tree.root, QStringLiteral("width"));
    ASSERT_TRUE(width && width->valueTextField());
    // Index 1 is the unit with no value, as in the bounds table above, so both the text field and
    // the stepper turn off.
    tree.root->setValueForKeyPath(QStringLiteral("width.selectedIndex"), 1);
    EXPECT_FALSE(width->valueTextField()->isEnabled());
    EXPECT_FALSE(width->stepper()->isEnabled());
    tree.root->setValueForKeyPath(QStringLiteral("width.selectedIndex"), 0);
    EXPECT_TRUE(width->valueTextField()->isEnabled());

    auto* items = controllerAt<KELCountVariableController>(tree.root, QStringLiteral("items"));
    ASSERT_TRUE(items && items->stepper());
    // The stepper bounds match the 1 and 9 that typed counts are clamped to.
    EXPECT_EQ(items->stepper()->minimum(), 1);
    EXPECT_EQ(items->stepper()->maximum(), 9);
}

// A reader reaching a value by Tab hears what it sets, and reaches each value once:
// the count's field steps with Up and Down as the stepper beside it does, which the
// keyboard passes by; the font's button says which font it selects and what it is now.
TEST(KELVariableControllerTest, EachValueIsNamedForReadersAndReachedOnce)
{
    QTemporaryDir dir;
    // The font and colour editors are spliced in before the closing tag, so they become children
    // of the root group.
    QString variables = FixtureVariables;
    variables.replace(QStringLiteral("</c:varGroup>"),
        QStringLiteral("<c:font var=\"face\" name=\"Face\" defaultFontName=\"Georgia\" defaultFontSize=\"18\"/>"
                       "<c:color var=\"tint\" name=\"Tint\" defaultValue=\"#000000\" opacity=\"true\"/></c:varGroup>"));
    const Tree tree = makeTree(dir, variables, true);
    ASSERT_TRUE(tree.root);
    auto* size = controllerAt<KELSliderVariableController>(tree.root, QStringLiteral("size"));
    auto* tint = controllerAt<KELColorVariableController>(tree.root, QStringLiteral("tint"));
    auto* items = controllerAt<KELCountVariableController>(tree.root, QStringLiteral("items"));
    auto* width = controllerAt<KELDimensionCountVariableController>(tree.root, QStringLiteral("width"));
    auto* face = controllerAt<KELFontVariableController>(tree.root, QStringLiteral("face"));
    ASSERT_TRUE(size && tint && items && width && face);
    QPushButton* selectFont = nullptr;
    // The font button is found by its label, which ends in a single ellipsis character.
    for (QPushButton* button : face->view()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Select\u2026"))
            selectFont = button;
    ASSERT_TRUE(selectFont);

    // Expected accessible names come from the variable's name. The opacity slider adds " Opacity",
    // and the font button reads "Select Face…".
    const struct {
        QWidget* control;
        const char* name;
    } named[] = {
        {size->slider(), "Size"},
        {tint->opacitySlider(), "Tint Opacity"},
        {items->valueTextField(), "Items"},
        {width->valueTextField(), "Width"},
        {selectFont, "Select Face\u2026"},
    };
    for (const auto& c : named) {
        ASSERT_TRUE(c.control) << c.name;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_TRUE(iface) << c.name;
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(c.name));
    }
    QAccessibleInterface* fontButton = QAccessible::queryAccessibleInterface(selectFont);
    // Before a font is chosen, the description says the inherited font is used. After
    // selectedSystemFont is set from QFont::toString, it reads the family and one-decimal point
    // size, e.g. "Serif, 12.0pt".
    EXPECT_EQ(fontButton->text(QAccessible::Description), QStringLiteral("(Use Inherited Font)"));
    QFont chosen(QStringLiteral("Serif"));
    chosen.setPointSizeF(12);
    tree.root->setValueForKeyPath(QStringLiteral("face.selectedSystemFont"), chosen.toString());
    EXPECT_EQ(fontButton->text(QAccessible::Description), QStringLiteral("%1, 12.0pt").arg(chosen.family()));

    QWidget* form = tree.root->view();
    // The window must be active so that focus and Tab reach the widgets.
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // For both count editors, Tab from the field must land outside the field, its stepper and
    // anything inside the stepper.
    for (KELCountVariableController* count : {static_cast<KELCountVariableController*>(items), static_cast<KELCountVariableController*>(width)}) {
        QLineEdit* field = count->valueTextField();
        field->setFocus();
        // Focus can arrive late, so the test waits up to ten seconds for it.
        ASSERT_TRUE(QTest::qWaitFor([field] { return field->hasFocus(); }, 10000));
        QTest::keyClick(field, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        EXPECT_TRUE(next && next != field && next != count->stepper() && !count->stepper()->isAncestorOf(next))
            << field->accessibleName().toStdString();
    }

    // Typed, then stepped: the field shows the stepped count, which the variable holds.
    const struct {
        const char* typed;
        Qt::Key key;
        const char* shown;
        qlonglong count;
    } steps[] = {
        {"2", Qt::Key_Up, "3", 3},
        {"7", Qt::Key_Down, "6", 6},
        {"9", Qt::Key_Up, "9", 9},
        {"1", Qt::Key_Down, "1", 1},
    };
    QLineEdit* field = items->valueTextField();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([field] { return field->hasFocus(); }, 10000));
    for (const auto& step : steps) {
        // Selecting all first makes the typed digit replace the field's previous text.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(step.typed));
        QTest::keyClick(field, step.key);
        EXPECT_EQ(field->text(), QString::fromLatin1(step.shown)) << step.typed;
        EXPECT_EQ(tree.root->valueForKeyPath(QStringLiteral("items.count")), QVariant(step.count)) << step.typed;
    }
    form->hide();
}

TEST(KELVariableControllerTest, IndexedEditorsKeepTheirChildrenAndClampTheCount)
{
    QTemporaryDir dir;
    kit::LogCapture capture;
    // The pages count follows n.count through its expression and the declared dependency. Each
    // page holds a title whose default uses ${displayIndex} and a nested repetition of three
    // parts.
    const Tree tree = makeTree(dir, QStringLiteral(
        "<c:varGroup><c:count var=\"n\" name=\"N\" defaultCount=\"3\"/>"
        "<c:indexedVar var=\"pages\" name=\"Page\" count=\"${n.count}\" type=\"collapsible\"><c:dependency keyPath=\"n.count\"/>"
        "<c:group><c:text var=\"title\" name=\"Title\" default=\"Page ${displayIndex}\"/>"
        "<c:indexedVar var=\"parts\" name=\"Part\" count=\"3\"><c:text var=\"t\" name=\"T\" default=\"${displayIndex}\"/></c:indexedVar>"
        "</c:group></c:indexedVar></c:varGroup>"), true);
    ASSERT_TRUE(tree.root);
    auto* pages = controllerAt<KELIndexedVariableController>(tree.root, QStringLiteral("pages"));
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count(), 3);
    EXPECT_EQ(tree.root->valueForKeyPath(QStringLiteral("pages.count")).toLongLong(), 3);
    auto second = kit::KeyValueObject::toObject(pages->objectAtIndex(1));
    ASSERT_TRUE(second);
    // displayIndex counts from 1, so the page at index 1 shows "Page 2".
    EXPECT_EQ(second->valueForKeyPath(QStringLiteral("title.value")).toString(), QStringLiteral("Page 2"));
    second->setValueForKeyPath(QStringLiteral("title.value"), QStringLiteral("Kept"));

    // Shrinking n to 1 drops pages. Growing back to 3 hands back the same object at index 1 with
    // its edited title, so children are kept rather than rebuilt.
    tree.root->setValueForKeyPath(QStringLiteral("n.textValue"), QStringLiteral("1"));
    EXPECT_EQ(pages->count(), 1);
    EXPECT_FALSE(pages->objectAtIndex(1).isValid());
    tree.root->setValueForKeyPath(QStringLiteral("n.textValue"), QStringLiteral("3"));
    EXPECT_EQ(kit::KeyValueObject::toObject(pages->objectAtIndex(1)), second);
    EXPECT_EQ(second->valueForKeyPath(QStringLiteral("title.value")).toString(), QStringLiteral("Kept"));

    // Nested repetitions: second outer, third inner.
    auto* parts = dynamic_cast<KELIndexedVariableController*>(kit::KeyValueObject::toObject(second->value(QStringLiteral("parts"))).get());
    ASSERT_TRUE(parts);
    auto third = std::dynamic_pointer_cast<KELVariableController>(kit::KeyValueObject::toObject(parts->objectAtIndex(2)));
    ASSERT_TRUE(third);
    // A nested displayIndex joins the 1-based positions with a dash. Outer index 1 and inner index
    // 2 give "2-3", while indexPath keeps the 0-based {1, 2}. The inner text's default
    // ${displayIndex} therefore reads "2-3".
    EXPECT_EQ(third->displayIndex(), QStringLiteral("2-3"));
    EXPECT_EQ(third->indexPath(), (QList<qsizetype> { 1, 2 }));
    EXPECT_EQ(third->valueForKeyPath(QStringLiteral("value")).toString(), QStringLiteral("2-3"));

    // A count beyond reason is held at the maximum; a negative one is none.
    struct Case {
        QVariant value;
        qsizetype count;
    };
    // clampedCount turns a negative number, a non-numeric string or an invalid value into 0. It
    // holds a huge count at MaximumCount and passes 4 through unchanged.
    for (const Case& c : { Case { -5LL, 0 }, Case { 99999999999LL, KELIndexedVariableController::MaximumCount },
             Case { QStringLiteral("abc"), 0 }, Case { QVariant(), 0 }, Case { 4LL, 4 } })
        EXPECT_EQ(KELIndexedVariableController::clampedCount(c.value), c.count) << c.value.toString().toStdString();
    // Writing a negative count through setValue is clamped the same way, leaving no repetitions.
    pages->setValue(QStringLiteral("count"), -3);
    EXPECT_EQ(pages->count(), 0);
}
