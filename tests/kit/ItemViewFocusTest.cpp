#include "kit/ItemViewFocus.h"

#include "AccessibleEventLog.h"
#include "kit/AccessibleItems.h"
#include "kit/KeyboardPanes.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QStringListModel>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// What a reader was told has the keyboard in the view: the names of its items that focus
// news named, in order, as they were when told.
QString itemsSaid(const AccessibleEventLog& log, QAbstractItemView* view)
{
    QStringList said;
    for (const AccessibleEventRecord& e : log.ofType(QAccessible::Focus, view))
        said << (e.child >= 0 ? e.childName : QStringLiteral("<the view>"));
    return said.join(QLatin1Char('|'));
}

// The names of the items of every view that a reader is told are focused.
QStringList focusedItems(const QList<QAbstractItemView*>& views)
{
    QStringList focused;
    for (QAbstractItemView* view : views) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
        for (int i = 0; iface && i < iface->childCount(); ++i)
            if (QAccessibleInterface* item = iface->child(i); item && item->state().focused)
                focused << item->text(QAccessible::Name);
    }
    return focused;
}

} // namespace

// A list, table or tree that gets the keyboard stands on a row and tells a reader that
// row: the one it stood on, else the first selected, else the first it shows; a list
// filled (or filled anew) while it has the keyboard is entered as its rows come. A list
// with no row says none.
TEST(ItemViewFocusTest, AViewGettingTheKeyboardStandsOnARowAndSaysIt)
{
    kit::installItemViewFocus();
    struct Case {
        const char* name;
        std::function<QAbstractItemView*()> make;
        std::function<void(QAbstractItemView*)> afterEntry; // rows that come once it has the keyboard
        QString said;                                       // empty: nothing to say
        QString current;                                    // the row it then stands on
        bool hadKeyboard = false;                           // left once before, the field taking the keyboard
    };
    const auto list = [](QStringList rows) {
        auto* w = new QListWidget;
        w->addItems(rows);
        return w;
    };
    const QList<Case> cases = {
        {"a list that never stood on a row", [&] { return list({"one", "two", "three"}); }, {}, "one", "one"},
        {"a list standing on its third row", [&] {
             QListWidget* w = list({"one", "two", "three"});
             w->setCurrentRow(2);
             return w;
         }, {}, "three", "three"},
        {"a list with a row chosen and none current", [&] {
             QListWidget* w = list({"one", "two", "three"});
             w->setCurrentRow(0);
             w->selectionModel()->select(w->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
             w->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
             return w;
         }, {}, "two", "two"},
        {"a list filled anew after it stood on a row", [&] {
             QListWidget* w = list({"old"});
             w->setCurrentRow(0);
             w->clear();
             w->addItems({"new one", "new two"});
             return w;
         }, {}, "new one", "new one"},
        {"a list whose first row is hidden", [&] {
             QListWidget* w = list({"hidden", "shown"});
             w->setRowHidden(0, true);
             return w;
         }, {}, "shown", "shown"},
        {"a table", [] {
             auto* t = new QTableWidget(2, 2);
             for (int r = 0; r < 2; ++r)
                 for (int c = 0; c < 2; ++c)
                     t->setItem(r, c, new QTableWidgetItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
             t->setColumnHidden(0, true);
             return t;
         }, {}, "r0c1", "r0c1"},
        {"a tree standing on a row of an open folder", [] {
             auto* t = new QTreeWidget;
             t->setHeaderHidden(true);
             auto* first = new QTreeWidgetItem(t, {QStringLiteral("folder")});
             new QTreeWidgetItem(first, {QStringLiteral("inside")});
             auto* second = new QTreeWidgetItem(t, {QStringLiteral("second folder")});
             auto* deep = new QTreeWidgetItem(second, {QStringLiteral("deep")});
             t->expandAll();
             t->setCurrentItem(deep);
             return t;
         }, {}, "deep", "deep"},
        {"an empty list", [&] { return list({}); }, {}, "", ""},
        {"a list that hides its row while without the keyboard, back", [&] {
             QListWidget* w = list({"one", "two", "three"});
             w->setCurrentRow(2);
             w->selectionModel()->select(w->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
             kit::markCurrentItemOnlyWithKeyboard(w);
             return w;
         }, {}, "three", "three", true},
        {"a list filled once it has the keyboard", [] {
             auto* v = new QListView;
             v->setModel(new QStringListModel(v));
             return v;
         }, [](QAbstractItemView* v) {
             static_cast<QStringListModel*>(v->model())->setStringList({QStringLiteral("came"), QStringLiteral("later")});
         }, "came", "came"},
        {"a list filled anew once it has the keyboard", [] {
             auto* v = new QListView;
             v->setModel(new QStringListModel({QStringLiteral("first")}, v));
             return v;
         }, [](QAbstractItemView* v) {
             static_cast<QStringListModel*>(v->model())->setStringList({QStringLiteral("refilled")});
         }, "first|refilled", "refilled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit(&window);
        QAbstractItemView* view = c.make();
        layout->addWidget(field);
        layout->addWidget(view);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (c.hadKeyboard) {
            view->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents(); // what the entry says, said before the log
        }
        field->setFocus();
        AccessibleEventLog log;
        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), view);
        if (c.afterEntry) {
            // Once what the entry says is said.
            EXPECT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount() == 0 || !itemsSaid(log, view).isEmpty(); }, 2000));
            c.afterEntry(view);
        }
        const QString expected = c.said;
        if (!expected.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return itemsSaid(log, view) == expected; }, 2000)) << itemsSaid(log, view).toStdString();
        } else {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(); // the news the entry would send
            QCoreApplication::processEvents();
            EXPECT_EQ(itemsSaid(log, view).toStdString(), "");
        }
        EXPECT_EQ(view->currentIndex().data().toString().toStdString(), c.current.toStdString());
    }
}

// Of all the lists, shown or hidden, only the current item of the one with the keyboard
// is focused to a reader; the way from each item back to its list holds, and the same
// item is the same object each time it is asked for.
TEST(ItemViewFocusTest, OnlyTheListWithTheKeyboardHasAFocusedItem)
{
    kit::installItemViewFocus();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* list = new QListWidget(&window);
    list->addItems({QStringLiteral("one"), QStringLiteral("two")});
    list->setCurrentRow(1);
    auto* table = new QTableWidget(1, 2, &window);
    table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("cell")));
    table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("next")));
    table->setCurrentCell(0, 1);
    auto* tree = new QTreeWidget(&window);
    auto* folder = new QTreeWidgetItem(tree, {QStringLiteral("folder")});
    tree->setCurrentItem(new QTreeWidgetItem(folder, {QStringLiteral("inside")}));
    tree->expandAll();
    for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(list), static_cast<QWidget*>(table), static_cast<QWidget*>(tree)})
        layout->addWidget(w);
    QWidget hidden; // a window closed again, its list standing on a row
    auto* gone = new QListWidget(&hidden);
    gone->addItems({QStringLiteral("gone")});
    gone->setCurrentRow(0);
    hidden.show();
    hidden.hide();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QList<QAbstractItemView*> views = {list, table, tree, gone};
    struct Case {
        const char* keyboardIn;
        QWidget* widget;
        const char* focused;
    };
    const Case cases[] = {
        {"the field", field, ""},
        {"the list", list, "two"},
        {"the table", table, "next"},
        {"the tree", tree, "inside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyboardIn);
        c.widget->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), c.widget);
        EXPECT_EQ(focusedItems(views).join(QLatin1Char('|')).toStdString(), c.focused);
    }
    for (QAbstractItemView* view : views) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
        ASSERT_TRUE(iface && iface->tableInterface());
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* item = iface->child(i);
            ASSERT_TRUE(item);
            EXPECT_EQ(item, iface->child(i));
            EXPECT_EQ(item->parent(), iface);
            EXPECT_EQ(iface->indexOfChild(item), i);
            if (QAccessibleTableCellInterface* cell = item->tableCellInterface()) {
                EXPECT_EQ(cell->table(), iface);
                EXPECT_EQ(iface->tableInterface()->cellAt(cell->rowIndex(), cell->columnIndex()), item);
            }
        }
    }
}

namespace {
// A list that draws and describes its own items, standing on none at first.
class DrawnList : public QWidget {
    Q_OBJECT
public:
    DrawnList()
    {
        setFocusPolicy(Qt::StrongFocus);
        kit::AccessibleItemsDescription d;
        d.role = QAccessible::List;
        d.items = [](QWidget* w) {
            QList<kit::AccessibleItem> items;
            for (const QString& name : static_cast<DrawnList*>(w)->names) {
                kit::AccessibleItem item;
                item.name = name;
                items.append(item);
            }
            return items;
        };
        d.current = [](QWidget* w) { return static_cast<DrawnList*>(w)->chosen; };
        d.standOn = [](QWidget* w, int index) { static_cast<DrawnList*>(w)->chosen = index; };
        kit::registerAccessibleItems(staticMetaObject.className(), std::move(d));
    }
    QStringList names;
    int chosen = -1;
};
} // namespace

// A list of drawn items enters the same way: on the item it stands on, else the first.
TEST(ItemViewFocusTest, AListOfDrawnItemsGettingTheKeyboardStandsOnOneAndSaysIt)
{
    kit::installItemViewFocus();
    struct Case {
        const char* name;
        QStringList names;
        int chosen;
        int said; // -1: nothing
    };
    const Case cases[] = {
        {"standing on none", {QStringLiteral("Tabs"), QStringLiteral("Table")}, -1, 0},
        {"standing on the second", {QStringLiteral("Tabs"), QStringLiteral("Table")}, 1, 1},
        {"empty", {}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit(&window);
        auto* list = new DrawnList;
        list->names = c.names;
        list->chosen = c.chosen;
        layout->addWidget(field);
        layout->addWidget(list);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        AccessibleEventLog log;
        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), list);
        if (c.said >= 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !log.ofType(QAccessible::Focus, list).isEmpty(); }, 2000));
            const QList<AccessibleEventRecord> said = log.ofType(QAccessible::Focus, list);
            ASSERT_EQ(said.size(), 1);
            EXPECT_EQ(said.first().child, c.said);
            EXPECT_EQ(said.first().childName, c.names.at(c.said));
        } else {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_TRUE(log.ofType(QAccessible::Focus, list).isEmpty());
        }
        EXPECT_EQ(list->chosen, c.said);
    }
}

#include "ItemViewFocusTest.moc"
