/*
 * Checks the keyboard helpers in kit against real widgets. It covers moving between panes with F6,
 * marking a list's current item only while the list has focus, telling key input from mouse input,
 * pressing buttons with Return, and choosing a menu's first item when it opens. Each test shows
 * its window and waits for it to become active before moving focus, because focus only settles
 * inside an active window. The first test shares the Window fixture; the others build their own
 * widgets.
 */
#include "kit/KeyboardPanes.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Five named line edits serve as the panes, in layout order, plus a button that is not in the pane
// list. With the third pane hidden and the fourth disabled, only tree, list and text can take the
// keyboard.
struct Window {
    Window()
    {
        auto* layout = new QVBoxLayout(&window);
        for (const char* name : {"tree", "list", "hidden", "off", "text"}) {
            auto* pane = new QLineEdit(&window);
            pane->setObjectName(QString::fromLatin1(name));
            layout->addWidget(pane);
            panes << pane;
        }
        outside = new QPushButton(QStringLiteral("elsewhere"), &window);
        layout->addWidget(outside);
        panes[2]->hide();
        panes[3]->setEnabled(false);
        window.show();
        window.activateWindow();
    }
    // Gives the focus widget's object name, or an empty string when nothing has focus, so the
    // checks can compare names.
    QString focused() const { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); }
    QWidget window;
    QList<QWidget*> panes;
    QPushButton* outside = nullptr;
};

} // namespace

// F6 goes round the panes shown (Shift+F6 the other way), passing hidden and
// disabled ones; from outside every pane it starts at the first (or the last).
TEST(KeyboardPanesTest, GoesRoundThePanesShownInEitherDirection)
{
    Window w;
    // Without an active window, setFocus would not move the keyboard, and every expectation below
    // would see no focus widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.outside->setFocus();
    struct Step {
        bool backwards;
        const char* lands;
    } steps[] = {{false, "tree"}, {false, "list"}, {false, "text"}, {false, "tree"}, {true, "text"}, {true, "list"}};
    for (const Step& step : steps) {
        QWidget* took = kit::focusNextPane(w.panes, step.backwards);
        EXPECT_EQ(w.focused(), QString::fromLatin1(step.lands));
        // The widget returned must be the one that now holds focus.
        EXPECT_EQ(took, QApplication::focusWidget());
    }
    w.outside->setFocus();
    kit::focusNextPane(w.panes, true);
    EXPECT_EQ(w.focused(), QStringLiteral("text"));
    // With no panes there is nothing to focus, and the result is null.
    EXPECT_EQ(kit::focusNextPane({}, false), nullptr);
}

// A list without the keyboard does not claim a focused item (a reader would take it
// for where the keys go); the item the list stood on comes back with the keyboard.
TEST(KeyboardPanesTest, AListMarksItsCurrentItemOnlyWhileItHasTheKeyboard)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QStringListModel model({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    auto* list = new QListView(&window);
    list->setModel(&model);
    auto* text = new QLineEdit(&window);
    layout->addWidget(list);
    layout->addWidget(text);
    // Installed before the window shows, so the marking applies from the list's first focus.
    kit::markCurrentItemOnlyWithKeyboard(list);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    list->setFocus();
    list->setCurrentIndex(model.index(2, 0));
    QAccessibleInterface* items = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(items);
    // Walks the list's accessible children and collects those reported as focused. Each name's
    // first letter is turned into its row, so "c" minus 'a' gives 2.
    auto focusedRows = [&] {
        QList<int> rows;
        for (int i = 0; i < items->childCount(); ++i)
            if (QAccessibleInterface* item = items->child(i); item && item->state().focused)
                rows << item->text(QAccessible::Name).at(0).unicode() - 'a';
        return rows;
    };
    EXPECT_EQ(focusedRows(), QList<int>{2});

    text->setFocus();
    EXPECT_TRUE(focusedRows().isEmpty());
    // Losing the keyboard drops only the focused mark; row 2 stays selected.
    EXPECT_TRUE(list->selectionModel()->isRowSelected(2, QModelIndex()));
    list->setFocus();
    EXPECT_EQ(list->currentIndex().row(), 2);
    EXPECT_EQ(focusedRows(), QList<int>{2});
    // The current row survived the loss of focus, so Up moves from 2 to 1 rather than starting
    // over.
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentIndex().row(), 1);
}

TEST(KeyboardPanesTest, TellsWhetherTheLastInputWasAKeyOrTheMouse)
{
    // Called before any input, so the key and mouse clicks below are the ones it tracks.
    kit::followInputDevice();
    QPushButton button(QStringLiteral("Show"));
    button.show();
    button.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&button));
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_TRUE(kit::lastInputWasKeyboard());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(kit::lastInputWasKeyboard());
    // A key with no action on the button still counts as keyboard input.
    QTest::keyClick(&button, Qt::Key_F6);
    EXPECT_TRUE(kit::lastInputWasKeyboard());
}

// In a window that is no dialog, Return presses the button with the keyboard, and the
// default button from a field; a list keeps Return for its items.
TEST(KeyboardPanesTest, ReturnPressesTheFocusedButtonOrTheDefaultOne)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    QStringListModel model({QStringLiteral("a")});
    auto* list = new QListView(&window);
    list->setModel(&model);
    auto* other = new QPushButton(QStringLiteral("Other"), &window);
    auto* insert = new QPushButton(QStringLiteral("Insert"), &window);
    for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(list), static_cast<QWidget*>(other), static_cast<QWidget*>(insert)})
        layout->addWidget(w);
    // Makes insert the default button even though the window is not a dialog; this is checked
    // before the window shows.
    kit::pressButtonsWithReturn(&window, insert);
    EXPECT_TRUE(insert->isDefault());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int inserts = 0, others = 0;
    QObject::connect(insert, &QPushButton::clicked, [&] { ++inserts; });
    QObject::connect(other, &QPushButton::clicked, [&] { ++others; });
    struct Case {
        QWidget* focus;
        Qt::Key key;
        bool insertEnabled;
        int inserts, others;
    } cases[] = {
        {field, Qt::Key_Return, true, 1, 0},  {field, Qt::Key_Enter, true, 1, 0}, {other, Qt::Key_Return, true, 0, 1},
        {insert, Qt::Key_Return, true, 1, 0}, {list, Qt::Key_Return, true, 0, 0}, {field, Qt::Key_Return, false, 0, 0},
        {other, Qt::Key_Space, true, 0, 1},
    };
    for (const Case& c : cases) {
        // The counters are reset so each case counts only its own key press.
        inserts = others = 0;
        insert->setEnabled(c.insertEnabled);
        c.focus->setFocus();
        QTest::keyClick(c.focus, c.key);
        // The class name and key code identify which case failed.
        EXPECT_EQ(inserts, c.inserts) << c.focus->metaObject()->className() << ' ' << c.key;
        EXPECT_EQ(others, c.others) << c.focus->metaObject()->className() << ' ' << c.key;
    }
}

// A menu opened from the keyboard shows with its first item chosen, whatever that item
// is, and nothing else opens: a submenu's item stays closed (else the submenu would take
// the keyboard, and Escape would close only it). Escape then closes the menu.
TEST(KeyboardPanesTest, AMenuShowsWithItsFirstItemChosenAndNoSubmenuOpen)
{
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    struct Case {
        const char* name;
        QStringList items; // "-" a separator, "(x)" disabled, "x>" a submenu
        const char* chosen;
    };
    // Disabled items and separators cannot be chosen, so the choice passes over them. A submenu
    // item can be the choice, as in "Arrows", but its submenu must stay closed.
    const Case cases[] = {
        {"a plain item first", {QStringLiteral("Cut"), QStringLiteral("Copy")}, "Cut"},
        {"a submenu first", {QStringLiteral("Arrows>"), QStringLiteral("Math>")}, "Arrows"},
        {"a title, then submenus", {QStringLiteral("(Symbols)"), QStringLiteral("Arrows>"), QStringLiteral("Math>")}, "Arrows"},
        {"a separator, a title, a submenu", {QStringLiteral("-"), QStringLiteral("(Symbols)"), QStringLiteral("Math>"), QStringLiteral("Cut")}, "Math"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMenu menu;
        for (const QString& item : c.items) {
            if (item == QLatin1String("-")) {
                menu.addSeparator();
            } else if (item.endsWith(QLatin1Char('>'))) {
                // chopped(1) drops the trailing ">". Each submenu gets one action, so it has
                // something that could open.
                QMenu* sub = menu.addMenu(item.chopped(1));
                sub->addAction(QStringLiteral("inside ") + item.chopped(1));
            } else if (item.startsWith(QLatin1Char('('))) {
                // Strips the parentheses, for example "(Symbols)" of size 9 gives mid(1, 7), which
                // is "Symbols". The item is added disabled, acting as a title.
                menu.addAction(item.mid(1, item.size() - 2))->setEnabled(false);
            } else {
                menu.addAction(item);
            }
        }
        menu.popup(window.mapToGlobal(QPoint(10, 10)));
        // Called after popup; the choice appears only once the menu shows, hence the wait that
        // follows.
        kit::chooseFirstItemOnceShown(&menu);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.activeAction() != nullptr; }));
        EXPECT_EQ(menu.activeAction()->text().toStdString(), c.chosen);
        // Nothing opened beside it.
        EXPECT_EQ(QApplication::activePopupWidget(), &menu);
        for (QMenu* sub : menu.findChildren<QMenu*>())
            EXPECT_FALSE(sub->isVisible()) << sub->title().toStdString();
        // Escape goes to the active popup, which is the menu, so the menu closes.
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible() && !QApplication::activePopupWidget(); }));
    }
}
