/*
 * Exercises the accordion view and the variable views through their public calls, real key events
 * and the accessibility interface. The accordion tests check the static frame layout and easing,
 * an animation driven by a clock the test steps by hand, and the bars exposed to a screen reader
 * as tabs. The variable view tests cover section collapse heights, combo-box completion, a
 * formatter length limit, stripes that skip hidden rows, and Ctrl+Z reaching a window-level undo
 * action. Widgets are shown and given focus before keys are sent, since the key clicks only act
 * through the focused widget.
 */
#include "componentui/KELAccordionView.h"
#include "componentui/KELVariableViews.h"

#include "ComponentUITestSupport.h"
#include "components/KELFormatter.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

TEST(KELAccordionViewTest, BarsSlideToTheirPlacesAndEmptyAccordionsAreSafe)
{
    // Four items, 300 high, item 2 open: bars at 0, 20, 40 and 280; the open one 240 high.
    EXPECT_EQ(KELAccordionView::targetFrames(4, 2, 300), (QList<QPair<int, int>> { { 0, 20 }, { 20, 20 }, { 40, 240 }, { 280, 20 } }));

    // One row of the easing table: t is the elapsed time passed to progress, p the expected
    // fraction of the way done.
    struct Ease {
        double t;
        double p;
    };
    // The expected values are those of sin(π·t) up to t = 0.5, for example about 0.707 at 0.25;
    // the t = 2 row checks that progress stays at 1 past the end.
    for (const Ease& e : { Ease { 0, 0 }, Ease { 0.25, std::sin(M_PI * 0.25) }, Ease { 0.5, 1 }, Ease { 2, 1 } })
        EXPECT_DOUBLE_EQ(KELAccordionSubviewAnimation::progress(e.t), e.p) << e.t;

    // With no items, selecting index 3, laying out with animation and stepping it must not fail;
    // nothing moves, so continueAnimation returns false and the selection stays at 0.
    KELAccordionView empty;
    empty.resize(200, 300);
    empty.setSelectedIndex(3);
    empty.layoutSubviews(true);
    EXPECT_FALSE(empty.continueAnimation(1.0));
    EXPECT_EQ(empty.selectedIndex(), 0);

    // now is captured by reference, so the test steps time itself instead of waiting on a real
    // clock.
    double now = 0;
    KELAccordionView accordion;
    accordion.setClock([&now] { return now; });
    for (int i = 0; i < 4; ++i)
        accordion.addItem(KELAccordionItem(new QWidget, QStringLiteral("Item %1").arg(i)));
    accordion.resize(200, 300);
    // Choosing another item starts a slide rather than jumping, which isAnimating shows.
    accordion.setSelectedIndex(2);
    EXPECT_TRUE(accordion.isAnimating());
    now = 0.25;
    // Halfway through, continueAnimation returns true because more frames remain.
    EXPECT_TRUE(accordion.continueAnimation(now));
    now = 0.5;
    // At 0.5 the slide ends, and the bars stand on the frames targetFrames gives, stretched to the
    // 200 width.
    EXPECT_FALSE(accordion.continueAnimation(now));
    EXPECT_EQ(accordion.bar(2)->geometry(), QRect(0, 40, 200, 240));
    EXPECT_EQ(accordion.bar(3)->geometry(), QRect(0, 280, 200, 20));
    // Out of range and the open item itself change nothing.
    accordion.setSelectedIndex(9);
    accordion.setSelectedIndex(-1);
    EXPECT_EQ(accordion.selectedIndex(), 2);
}

TEST(KELAccordionViewTest, AReaderFindsTheBarsAsTabsAndOpensOneByKeyOrPress)
{
    KELAccordionView accordion;
    for (const char* title : {"Colours", "Sizes", "Links"}) {
        auto* field = new QLineEdit;
        field->setAccessibleName(QString::fromLatin1(title) + QStringLiteral(" field"));
        accordion.addItem(KELAccordionItem(field, QString::fromLatin1(title)));
    }
    accordion.resize(200, 300);
    accordion.show();
    // The accordion itself answers as the tab list, with no separate accessible wrapper asked for.
    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(&accordion);
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->role(), QAccessible::PageTabList);
    // The three bars come first, each a tab; the open one is selected.
    ASSERT_GE(tabs->childCount(), 3);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tabs->child(i)->role(), QAccessible::PageTab);
        names << tabs->child(i)->text(QAccessible::Name);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Colours"), QStringLiteral("Sizes"), QStringLiteral("Links")}));
    // No item was chosen, so the first is open and its tab is selected.
    EXPECT_TRUE(tabs->child(0)->state().selected);
    const QRect sizes = tabs->child(1)->rect();
    EXPECT_EQ(sizes.height(), KELAccordionView::TitleBarHeight);
    // Hit testing at the middle of the second bar returns that bar's tab, so the accessible
    // rectangles follow the bars' geometry.
    EXPECT_EQ(tabs->childAt(sizes.center().x(), sizes.center().y()), tabs->child(1));

    // A press opens the bar; so does Down with the keyboard in the accordion.
    tabs->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(accordion.selectedIndex(), 2);
    EXPECT_TRUE(tabs->child(2)->state().selected);
    // Key clicks only act once the window is active and the accordion holds focus, so the test
    // waits for both before pressing a key.
    accordion.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&accordion));
    accordion.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accordion.hasFocus(); }));
    // Up moves the open item from 2 to 1, and the tab of the newly opened item takes the
    // accessible focus.
    QTest::keyClick(&accordion, Qt::Key_Up);
    EXPECT_EQ(accordion.selectedIndex(), 1);
    EXPECT_TRUE(tabs->child(1)->state().focused);
}

TEST(KELVariableViewsTest, CollapsingCompletingAndFormatting)
{
    KELVariableCollapsibleView section;
    auto* content = new QWidget;
    content->setFixedHeight(100);
    section.setContentView(content);
    section.setCollapsed(true);
    // Collapsed, only the 28-high header remains.
    EXPECT_EQ(section.height(), 28);
    section.setCollapsed(false);
    // Open, the height is the header plus the content's fixed height: 28 + 100 = 128.
    EXPECT_EQ(section.height(), 128);

    const QStringList items { QStringLiteral("Arial"), QStringLiteral("arial black"), QStringLiteral("Arimo") };
    // All three items start with "ar" when case is ignored; the result keeps the typed "ar" and
    // adds "ial" from the shortest match, "Arial". "x" matches none, so nothing is offered.
    EXPECT_EQ(KELComponentComboBox::completedString(QStringLiteral("ar"), items), std::optional<QString>(QStringLiteral("arial")));
    EXPECT_EQ(KELComponentComboBox::completedString(QStringLiteral("x"), items), std::nullopt);

    // A length limit rejected while typing puts back the text from the start of the edit.
    KELStringFormatter three;
    three.maxLength = 3;
    KELComponentTextField field;
    field.setKelpFormatter(&three);
    field.setText(QStringLiteral("ab"));
    field.show();
    field.setFocus();
    // Processing events lets the show and focus take effect before the cursor is placed and keys
    // are sent.
    QCoreApplication::processEvents();
    // With the cursor at the end, "c" makes "abc", which is allowed; "d" would make "abcd", over
    // the limit of 3, so the text goes back to "abc".
    field.setCursorPosition(2);
    QTest::keyClicks(&field, QStringLiteral("cd"));
    EXPECT_EQ(field.text(), QStringLiteral("abc"));
}

TEST(KELVariableViewsTest, HiddenRowsTakeNoStripe)
{
    KELVariableGroupView group;
    QList<KELVariableView*> rows;
    for (int i = 0; i < 3; ++i) {
        // Each row has the same fixed height, so only visibility changes where the stripes fall.
        rows << new KELVariableView;
        rows.last()->setFixedHeight(20);
        group.addVariableView(rows.last());
    }
    group.show();
    const QList<QColor> stripes = KELVariableView::alternatingColors();
    // All rows are visible: row 2 is the third visible row and takes the first stripe colour.
    EXPECT_EQ(rows.at(2)->backgroundColor(), stripes.at(0));
    rows.at(1)->setViewHidden(true);
    // With row 1 hidden, row 2 becomes the second visible row and takes the second colour.
    EXPECT_EQ(rows.at(2)->backgroundColor(), stripes.at(1));
    rows.at(1)->setViewHidden(false);
    EXPECT_EQ(rows.at(2)->backgroundColor(), stripes.at(0));
}

TEST(KELVariableViewsTest, ComboBoxesCompleteTheShortestItemAsTheUserTypes)
{
    KELComponentComboBox box;
    box.addItems({ QStringLiteral("Arial"), QStringLiteral("arial black"), QStringLiteral("Arimo"), QStringLiteral("Georgia") });
    box.show();
    box.lineEdit()->setFocus();
    // The wait allows up to 60 seconds for focus, because the key clicks only reach a focused line
    // edit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(box.lineEdit()->hasFocus()); }, 60000)) << "box.lineEdit()->hasFocus()";
    // The field is cleared so the typed letters start from empty text.
    box.lineEdit()->clear();
    QStringList edited;
    // Every textEdited signal is recorded, and the last one must carry the completed text.
    QObject::connect(&box, &KELComponentComboBox::textEdited, &box, [&edited](const QString& text) { edited << text; });
    QTest::keyClicks(box.lineEdit(), QStringLiteral("ar"));
    // The typed text keeps its case; the rest of the shortest match is selected.
    EXPECT_EQ(box.currentText(), QStringLiteral("arial"));
    EXPECT_EQ(box.lineEdit()->selectedText(), QStringLiteral("ial"));
    EXPECT_EQ(edited.value(edited.size() - 1), QStringLiteral("arial"));
    // Typing on replaces the completed part; deleting does not complete again.
    QTest::keyClicks(box.lineEdit(), QStringLiteral("im"));
    EXPECT_EQ(box.currentText(), QStringLiteral("arimo"));
    // Backspace removes only the selected "o", and no new completion is offered.
    QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(box.currentText(), QStringLiteral("arim"));
    // No item starts with "arimx", so nothing is added or selected.
    QTest::keyClicks(box.lineEdit(), QStringLiteral("x"));
    EXPECT_EQ(box.currentText(), QStringLiteral("arimx"));
    EXPECT_FALSE(box.lineEdit()->hasSelectedText());
}

TEST(KELVariableViewsTest, UndoKeysInTextFieldsGoToTheWindow)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new KELComponentTextField(&window);
    auto* area = new KELComponentTextArea(3, &window);
    layout->addWidget(field);
    layout->addWidget(area);
    int undos = 0;
    auto* undo = new QAction(&window);
    undo->setShortcut(QKeySequence::Undo);
    // As a window shortcut, Ctrl+Z triggers the action from any focused child, unless that child
    // takes the key itself.
    undo->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(undo, &QAction::triggered, &window, [&undos] { ++undos; });
    window.addAction(undo);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(window.isVisible()); }, 60000)) << "window.isVisible()";
    for (QWidget* control : { static_cast<QWidget*>(field), static_cast<QWidget*>(area) }) {
        control->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(control->hasFocus()); }, 60000)) << "control->hasFocus()";
        QTest::keyClicks(control, QStringLiteral("typed"));
        const int before = undos;
        QTest::keyClick(control, Qt::Key_Z, Qt::ControlModifier);
        // The window's undo ran; the control kept its text.
        EXPECT_EQ(undos, before + 1) << control->metaObject()->className();
        // The single-line field is read through its text property; a control without that property
        // is taken to be the text area and read through text().
        EXPECT_EQ(control->property("text").isValid() ? control->property("text").toString() : static_cast<KELComponentTextArea*>(control)->text(),
            QStringLiteral("typed"));
    }
}
