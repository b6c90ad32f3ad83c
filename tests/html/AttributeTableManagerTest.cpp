/*
 * Tests drive an AttributeTableManager's table view as a user would: opening value cells and
 * typing key by key, or clicking and pressing Space in the include column. They then check the row
 * states, the accessible cells a screen reader gets, and the tag text that insertString composes.
 * typeIntoValue works through the view's own cell editor, and rowNamed finds rows by attribute
 * name rather than assuming an order. The fixture turns the capitalise-tags default off before and
 * after each test, because one test turns it on and the composed tag name follows it.
 */
#include "html/AttributeTableManager.h"

#include "AccessibleEventLog.h"

#include "support/DefaultsKeys.h"
#include "html/TagChecker.h"
#include "kit/UserDefaults.h"

#include <QAccessible>
#include <QApplication>
#include <QVBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>

namespace {

// Opens the row's value cell and types into it key by key, as a user does.
QWidget* typeIntoValue(AttributeTableManager& manager, int row, const QString& text, bool clear = true)
{
    // The value cell is made current and opened, so the editor is the one the view itself creates
    // for that row.
    AttributeTableView* view = manager.tableView();
    const QModelIndex index = manager.index(row, AttributeTableManager::ValueColumn);
    view->setCurrentIndex(index);
    view->edit(index);
    // The open editor is found through indexWidget; for a row that offers a list it is a combo
    // box, and its line edit is the widget that takes the keys.
    QWidget* editor = view->indexWidget(index);
    if (auto* box = qobject_cast<QComboBox*>(editor))
        editor = box->lineEdit();
    if (auto* field = qobject_cast<QLineEdit*>(editor)) {
        // selectAll makes the typed text replace the current value; with clear false nothing is
        // selected and the old text stays in the field.
        if (clear)
            field->selectAll();
        // An empty text becomes a single Backspace, which after selectAll erases the whole value.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }
    // The widget is looked up again instead of returning editor, so a combo box comes back as
    // itself rather than as its line edit, and callers such as ShowsNamesAndOffersValues can check
    // the editor's kind.
    return view->indexWidget(index);
}

// A linear search over the manager's rows by attribute name; -1 when no row has that name, which
// callers guard with ASSERT_GE where it matters.
int rowNamed(const AttributeTableManager& manager, const QString& name)
{
    for (int row = 0; row < manager.rowCount(); ++row)
        if (manager.attributes().at(row).name() == name)
            return row;
    return -1;
}

class AttributeTableManagerTest : public ::testing::Test {
protected:
    // Each test starts with tag names left in lower case. ComposesValuesWithTheRightQuotes turns
    // capitalising on, and TearDown restores it so the shared defaults do not carry into later
    // tests.
    void SetUp() override { kit::UserDefaults::standard().setValue(KELShouldCapitalizeTagsKey, false); }
    void TearDown() override { kit::UserDefaults::standard().setValue(KELShouldCapitalizeTagsKey, false); }
};

TEST_F(AttributeTableManagerTest, IncludeBoxFollowsTheTyping)
{
    Tag tag;
    tag.addAttribute(QStringLiteral("alt"), TagAttribute::FreeText);
    tag.addAttribute(QStringLiteral("src"), TagAttribute::FreeText);
    AttributeTableManager manager(tag, QStringLiteral("img"));
    manager.tableView()->resize(500, 300);
    manager.tableView()->show();

    // A new element: every row unticked and empty.
    for (int row = 0; row < manager.rowCount(); ++row) {
        EXPECT_FALSE(manager.shouldInclude(row));
        EXPECT_TRUE(manager.value(row).isEmpty());
    }
    // Rows are looked up by name because the manager decides their order.
    const int src = rowNamed(manager, QStringLiteral("src"));
    typeIntoValue(manager, src, QStringLiteral("a.png"));
    EXPECT_TRUE(manager.shouldInclude(src)) << "typing ticks the box at once";
    typeIntoValue(manager, src, QString());
    EXPECT_FALSE(manager.shouldInclude(src)) << "clearing the value puts the box back";

    // A box ticked by hand stays ticked when its typed value is cleared again.
    const int alt = rowNamed(manager, QStringLiteral("alt"));
    // Ticked by hand first, the row no longer follows its value: typing and then clearing leave it
    // ticked.
    manager.changeShouldIncludeAtRow(alt);
    typeIntoValue(manager, alt, QStringLiteral("x"));
    typeIntoValue(manager, alt, QString());
    EXPECT_TRUE(manager.shouldInclude(alt));
    manager.changeShouldIncludeAtRow(99); // ignored

    // A click in the include column flips the box and opens no editor.
    const QRect cell = manager.tableView()->visualRect(manager.index(src, AttributeTableManager::IncludeColumn));
    QTest::mouseClick(manager.tableView()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(manager.shouldInclude(src));
    // Both rows are now ticked with empty values and each is written as name="", alt before src in
    // row order.
    EXPECT_EQ(manager.insertString(), QStringLiteral("<img alt=\"\" src=\"\">"));
}

// The include box of a row is a checkable cell named by its attribute, checked as it is
// ticked, and a box ticked or cleared by hand (Space, a click) is said with its new
// state. A value typed ticks the box without a word over the typing.
TEST_F(AttributeTableManagerTest, AReaderHearsWhetherEachBoxIsTicked)
{
    Tag tag;
    tag.addAttribute(QStringLiteral("href"), TagAttribute::FreeText);
    tag.addAttribute(QStringLiteral("title"), TagAttribute::FreeText);
    AttributeTableManager manager(tag, QStringLiteral("a"));
    AttributeTableView* view = manager.tableView();
    view->resize(500, 300);
    view->show();
    const int href = rowNamed(manager, QStringLiteral("href"));
    const int title = rowNamed(manager, QStringLiteral("title"));
    ASSERT_GE(href, 0);
    ASSERT_GE(title, 0);
    // The cell's name and state as a reader gets them: "NAME, checkable, checked".
    const auto cellName = [view](int row) {
        // The table's accessible interface gives the include cell by row and column. "no cell"
        // makes a missing interface show up as a failed comparison instead of a null dereference.
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
        QAccessibleInterface* cell = table && table->tableInterface() ? table->tableInterface()->cellAt(row, AttributeTableManager::IncludeColumn) : nullptr;
        if (!cell)
            return QStringLiteral("no cell");
        return cell->text(QAccessible::Name) + (cell->state().checkable ? QStringLiteral(", checkable") : QString())
            + (cell->state().checked ? QStringLiteral(", checked") : QString());
    };
    // Space is pressed with the current index in the attribute column; the steps expect it to flip
    // that row's include box all the same.
    const auto space = [view, &manager](int row) {
        view->setCurrentIndex(manager.index(row, AttributeTableManager::AttributeColumn));
        QTest::keyClick(view, Qt::Key_Space);
    };
    const auto click = [view, &manager](int row) {
        const QRect box = view->visualRect(manager.index(row, AttributeTableManager::IncludeColumn));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        int row;
        bool ticked;
        const char* said; // announced, or nothing
    } steps[] = {
        {"Space ticks", [&] { space(href); }, href, true, "Include href, checked"},
        {"Space clears", [&] { space(href); }, href, false, "Include href, not checked"},
        {"a click ticks", [&] { click(title); }, title, true, "Include title, checked"},
        {"a click clears", [&] { click(title); }, title, false, "Include title, not checked"},
        {"typing ticks", [&] { typeIntoValue(manager, href, QStringLiteral("x.html")); }, href, true, ""},
    };
    // Before any step the cell is checkable and unchecked, and its name is built from the
    // attribute.
    EXPECT_EQ(cellName(href).toStdString(), "Include href, checkable");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A fresh log for each step, so only what that step causes is compared.
        AccessibleEventLog reader;
        step.act();
        EXPECT_EQ(manager.shouldInclude(step.row), step.ticked);
        EXPECT_EQ(cellName(step.row).toStdString(),
            QStringLiteral("Include %1, checkable%2").arg(manager.attributes().at(step.row).name(), step.ticked ? QStringLiteral(", checked") : QString()).toStdString());
        // Announcements are joined with | so that several in one step show up as a single string;
        // the typing step expects none at all.
        EXPECT_EQ(reader.announcements().join(QLatin1Char('|')).toStdString(), step.said);
    }
}

// Tab into the table says the row the keyboard lands on, not only the table: the
// first Down would otherwise go on from a row the reader never heard.
TEST_F(AttributeTableManagerTest, TabIntoTheTableSaysItsRow)
{
    Tag tag;
    tag.addAttribute(QStringLiteral("href"), TagAttribute::FreeText);
    tag.addAttribute(QStringLiteral("title"), TagAttribute::FreeText);
    AttributeTableManager manager(tag, QStringLiteral("a"));
    // The table sits after a line edit in an active window, so a real Tab key moves focus from one
    // into the other.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(manager.tableView());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    // Two rounds: first with no row made current (-1), then with title made current, so both the
    // row Tab lands on by default and a row chosen earlier are checked.
    for (const int row : {-1, rowNamed(manager, QStringLiteral("title"))}) {
        SCOPED_TRACE(row);
        if (row >= 0)
            manager.tableView()->setCurrentIndex(manager.index(row, AttributeTableManager::AttributeColumn));
        // Focus returns to the line edit each round and pending events are flushed, so the log
        // opened next hears only what the Tab causes.
        before->setFocus();
        QCoreApplication::processEvents();
        AccessibleEventLog reader;
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), manager.tableView());
        const int landed = manager.tableView()->currentIndex().row();
        ASSERT_GE(landed, 0);
        const QString name = manager.attributes().at(landed).name();
        // A focus event counts when its name, or its child's name if it names a child, holds the
        // landed row's attribute; the wait allows up to 5000 ms because the event may follow the
        // key.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (const AccessibleEventRecord& e : reader.ofType(QAccessible::Focus))
                if ((e.child >= 0 ? e.childName : e.name).contains(name))
                    return true;
            return false;
        }, 5000)) << "the row of " << name.toStdString() << " was not said";
    }
}

TEST_F(AttributeTableManagerTest, EndEditingIncludesTheRowBeingEdited)
{
    Tag tag;
    tag.addAttribute(QStringLiteral("title"), TagAttribute::FreeText);
    AttributeTableManager manager(tag, QStringLiteral("p"));
    manager.tableView()->show();
    typeIntoValue(manager, 0, QStringLiteral("Hi"));
    manager.changeShouldIncludeAtRow(0); // unticked while the cell is still open
    // Composing ends the open edit, and the edited row is written with its typed value even though
    // it was unticked meanwhile.
    EXPECT_EQ(manager.insertString(), QStringLiteral("<p title=\"Hi\">"));
    // No row is left marked as being edited afterwards.
    EXPECT_EQ(manager.editingRow(), -1);
}

TEST_F(AttributeTableManagerTest, ComposesValuesWithTheRightQuotes)
{
    struct Case {
        const char* name;
        qint64 type;
        const char* value;
        const char* expected;
    };
    // Each case builds a one-row manager from an attribute that already holds a value, and such a
    // row starts ticked. As the cases show, double quotes are used by default, single quotes when
    // the value holds only double quotes, and &quot; inside double quotes when it holds both. A
    // KELNoValue Boolean is written bare, while a NotDefined one gets an empty value.
    const Case cases[] = {
        {"title", TagAttribute::FreeText, "plain", "<x title=\"plain\">"},
        {"title", TagAttribute::FreeText, "say \"hi\"", "<x title='say \"hi\"'>"},
        {"title", TagAttribute::FreeText, "it's", "<x title=\"it's\">"},
        // Both quotes: double quotes, the inner ones escaped so the tag stays whole.
        {"title", TagAttribute::FreeText, "it's \"x\"", "<x title=\"it's &quot;x&quot;\">"},
        {"disabled", TagAttribute::Boolean, "KELNoValue", "<x disabled>"},
        {"disabled", TagAttribute::Boolean, "disabled", "<x disabled=\"disabled\">"},
        {"data-on", TagAttribute::NotDefined, "KELNoValue", "<x data-on=\"\">"},
    };
    for (const Case& c : cases) {
        const TagAttribute attribute(QString::fromUtf8(c.name), c.type, QString::fromUtf8(c.value));
        AttributeTableManager manager(Tag(), QStringLiteral("x"), {attribute});
        EXPECT_TRUE(manager.shouldInclude(0)) << c.value;
        EXPECT_EQ(manager.insertString(), QString::fromUtf8(c.expected)) << c.value;
    }

    // Self-closing, capitalised, and an attribute left out.
    kit::UserDefaults::standard().setValue(KELShouldCapitalizeTagsKey, true);
    // insertString(true) closes the tag with "/>". The setting raises the tag name to BR but
    // leaves attribute names as they are, and id, built without a value, starts unticked and is
    // left out.
    AttributeTableManager br(Tag(), QStringLiteral("br"),
                             {TagAttribute(QStringLiteral("class"), TagAttribute::FreeText, QStringLiteral("a")),
                              TagAttribute(QStringLiteral("id"), TagAttribute::FreeText)});
    EXPECT_EQ(br.insertString(true), QStringLiteral("<BR class=\"a\"/>"));
}

TEST_F(AttributeTableManagerTest, ShowsNamesAndOffersValues)
{
    Tag tag;
    tag.addAttribute(QStringLiteral("dir"), TagAttribute::TextDirection);
    tag.addCustomAttribute(QStringLiteral("many"),
                           {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                            QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("h"),
                            QStringLiteral("i"), QStringLiteral("j"), QStringLiteral("k"), QStringLiteral("l")});
    tag.addCustomAttribute(QStringLiteral("few"), {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    QList<TagAttribute> rows = tag.attributes();
    // Two rows the tag does not define are added: bogus with a value, and a bare slash.
    rows << TagAttribute(QStringLiteral("bogus"), TagAttribute::NotDefined, QStringLiteral("1"))
         << TagAttribute(QStringLiteral("/"), TagAttribute::NotDefined);
    AttributeTableManager manager(tag, QStringLiteral("div"), rows);
    manager.tableView()->show();

    // The attribute column's header names the element in angle brackets.
    EXPECT_EQ(manager.headerData(AttributeTableManager::AttributeColumn, Qt::Horizontal).toString(),
              QStringLiteral("<div> Attributes"));
    const auto colour = [&](const QString& name) {
        return manager.index(rowNamed(manager, name), AttributeTableManager::AttributeColumn).data(Qt::ForegroundRole);
    };
    EXPECT_FALSE(colour(QStringLiteral("dir")).isValid());
    // Only bogus is painted red; the tag's own dir and the slash have no foreground colour at all.
    EXPECT_EQ(colour(QStringLiteral("bogus")).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(colour(QStringLiteral("/")).isValid());

    // A list's popup shows at most five items: many has twelve values and shows five, few has
    // three and shows three, and dir shows two.
    const struct {
        const char* name;
        int visible;
    } lists[] = {{"many", 5}, {"few", 3}, {"dir", 2}};
    for (const auto& list : lists) {
        const int row = rowNamed(manager, QString::fromUtf8(list.name));
        auto* box = qobject_cast<QComboBox*>(typeIntoValue(manager, row, QString(), false));
        ASSERT_TRUE(box) << list.name;
        EXPECT_EQ(box->maxVisibleItems(), list.visible) << list.name;
        // The open combo box is committed and closed before the next row's editor is opened.
        manager.tableView()->commitOpenEditor();
    }
    // Free text gets a plain field.
    EXPECT_TRUE(qobject_cast<QLineEdit*>(typeIntoValue(manager, rowNamed(manager, QStringLiteral("bogus")), QString(), false)));
}

TEST_F(AttributeTableManagerTest, FillsFromTheVocabulary)
{
    // Rows come from the current checker's definition of <a>, one row for each of its attributes.
    const Tag* a = TagChecker::currentTagChecker().tag(QStringLiteral("a"));
    ASSERT_TRUE(a);
    AttributeTableManager manager(*a, QStringLiteral("a"));
    EXPECT_EQ(manager.rowCount(), a->attributes().size());
    const int href = rowNamed(manager, QStringLiteral("href"));
    ASSERT_GE(href, 0);
    manager.tableView()->show();
    // The value holds no quotes, so it is written in double quotes.
    typeIntoValue(manager, href, QStringLiteral("https://example.org/"));
    EXPECT_EQ(manager.insertString(), QStringLiteral("<a href=\"https://example.org/\">"));
}

} // namespace
