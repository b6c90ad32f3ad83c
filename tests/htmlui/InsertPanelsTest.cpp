// The insert panels driven as a user drives them: fields typed into, buttons
// clicked, and the text of the editor in front checked afterwards.
#include "htmlui/AdvancedInsertController.h"
#include "htmlui/ColorController.h"
#include "htmlui/MetaController.h"

#include "../editor/EditorTestSupport.h"
#include "support/KELSyntaxCheckError.h"
#include "checker/KELSyntaxCheckResult.h"
#include "checker/KELSyntaxCheckTypeHTML.h"
#include "html/AttributeTableManager.h"
#include "html/TagChecker.h"
#include "kit/ColorPanel.h"
#include "kit/UndoManager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QStyle>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QScrollBar>
#include <QTest>

using kit::Range;

namespace {

// The messages of our HTML check for the snippet placed in a page's head or body.
QStringList htmlErrors(const QString& head, const QString& body)
{
    // The snippet is set inside a whole page with a doctype, a language and a title, so the check
    // always sees a complete document. An empty head or body snippet leaves only that page.
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>t</title>\n") + head
        + QStringLiteral("\n</head>\n<body>\n") + body + QStringLiteral("\n</body>\n</html>\n");
    KELSyntaxCheckResult result;
    KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, page, false);
    QStringList messages;
    // If the check reports no HTML results at all, the list stays empty, which the tests read as
    // no errors. Each message is the error's title and description joined by a colon.
    if (const KELSyntaxCheckTypeResult* html = result.typeResultForType(QStringLiteral("HTML")))
        for (const KELSyntaxCheckError& error : html->errors())
            messages << error.title() + QStringLiteral(": ") + error.description();
    return messages;
}

// The fixture supplies the editor view from EditorViewTest. Every panel under test takes its
// target editor from the provider set here, so insertions land in this view and not in some window
// in front.
class InsertPanelsTest : public EditorViewTest {
protected:
    void SetUp() override
    {
        EditorViewTest::SetUp();
        InsertController::setEditorProviderForTesting([this] { return view; });
    }
    // The three panels are shared instances that live on between tests. Closing them here keeps a
    // window left open by one test from carrying into the next. The provider is cleared before the
    // base teardown, while the view it returns still exists.
    void TearDown() override
    {
        MetaController::sharedInstance().close();
        ColorController::sharedInstance().close();
        AdvancedInsertController::sharedInstance().close();
        InsertController::setEditorProviderForTesting({});
        EditorViewTest::TearDown();
    }
    // Widgets are found by object name anywhere under the controller's window. A missing one is
    // reported with its name, but null is still returned to the caller.
    template <typename T> static T* child(InsertController& controller, const char* name)
    {
        T* widget = controller.window()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    // QTest clicks at the widget's centre when no position is given, as a user would.
    static void click(InsertController& controller, const char* name)
    {
        QTest::mouseClick(child<QAbstractButton>(controller, name), Qt::LeftButton);
    }
    // Combo boxes and spin boxes are typed into through their inner line edits. The old text is
    // removed by select-all and Backspace, not by setText, so validators and text-change handlers
    // see the same keystrokes a user makes.
    static void typeInto(QWidget* field, const QString& text)
    {
        if (auto* box = qobject_cast<QComboBox*>(field))
            field = box->lineEdit();
        if (auto* spin = qobject_cast<QSpinBox*>(field))
            field = spin->findChild<QLineEdit*>();
        auto* edit = qobject_cast<QLineEdit*>(field);
        ASSERT_TRUE(edit);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
};

TEST_F(InsertPanelsTest, MetaTagComposition)
{
    // Each case picks the name or http-equiv radio and its matching box. A refresh case fills the
    // timer with 5 and puts the URL in the timer field. `wrap` is the raw value stored in the
    // defaults, and `expected` is the whole editor text afterwards.
    struct Case {
        bool httpEquiv;
        const char* key;
        bool refresh;
        const char* content;
        bool capitalize;
        qint64 wrap;
        const char* expected;
    };
    const Case cases[] = {
        {false, "keywords", false, "html editor", false, 1, "a <meta name=\"keywords\" content=\"html editor\"> b"},
        {false, "keywords", false, "html editor", false, 0,
         "a <meta name=\"keywords\" content=\"html editor\">Home b"},
        {true, "refresh", true, "http://example.org/", true, 1,
         "a <META http-equiv=\"refresh\" content=\"5;URL='http://example.org/'\"> b"},
        // A double quote typed into a value does not end the attribute.
        {false, "description", false, "the \"best\"", false, 1,
         "a <meta name=\"description\" content=\"the &quot;best&quot;\"> b"},
    };
    MetaController& meta = MetaController::sharedInstance();
    for (const Case& c : cases) {
        kit::UserDefaults::standard().setValue(KELShouldCapitalizeTagsKey, c.capitalize);
        kit::UserDefaults::standard().setValue(KELShouldWrapInsertedTagsAroundSelectedTextKey, c.wrap);
        view->setString(QStringLiteral("a Home b"));
        // Range(2, 4) selects "Home" in "a Home b". With wrap 1 the tag replaces it, and with wrap
        // 0 it follows the tag.
        view->setSelectedRange(Range(2, 4));
        meta.showWindow();
        click(meta, c.httpEquiv ? "httpEquivRadio" : "nameRadio");
        typeInto(child<QComboBox>(meta, c.httpEquiv ? "HTTPBox" : "nameBox"), QString::fromUtf8(c.key));
        if (c.refresh) {
            click(meta, "refreshRadio");
            typeInto(child<QSpinBox>(meta, "timerField"), QStringLiteral("5"));
            typeInto(child<QLineEdit>(meta, "timerURLField"), QString::fromUtf8(c.content));
        } else {
            typeInto(child<QLineEdit>(meta, "contentTextField"), QString::fromUtf8(c.content));
        }
        click(meta, "insertButton");
        EXPECT_EQ(view->string(), QString::fromUtf8(c.expected));
        EXPECT_EQ(view->editorUndoManager()->undoActionName(), QStringLiteral("Insert Meta Tag"));
        // The tag starts at index 2. The length indexOf('>') - 1 reaches exactly the first '>'.
        // For example, with '>' at 45 the length is 44, covering indices 2 through 45.
        const QString inserted = view->string().mid(2, view->string().indexOf(QLatin1Char('>')) - 1);
        // A meta tag belongs in the head, so it is checked there.
        EXPECT_EQ(htmlErrors(inserted, QString()), QStringList()) << inserted.toStdString();
        EXPECT_FALSE(meta.window()->isVisible());
        // The panel starts the next showing afresh.
        EXPECT_TRUE(child<QLineEdit>(meta, "contentTextField")->text().isEmpty());
        EXPECT_EQ(child<QLineEdit>(meta, "timerURLField")->text(), QStringLiteral("http://"));
    }
    kit::UserDefaults::standard().setValue(KELShouldCapitalizeTagsKey, false);

    // One insertion is one undo step.
    view->setString(QStringLiteral("a Home b"));
    view->setSelectedRange(Range(2, 4));
    // Pending events are handled before the panel opens and after the insertion. A single undo
    // must then bring back the original text, which shows that the insertion and any follow-up
    // edits form one undo step.
    QApplication::processEvents();
    meta.showWindow();
    // Only the name is typed; the content field stays empty.
    typeInto(child<QComboBox>(meta, "nameBox"), QStringLiteral("author"));
    click(meta, "insertButton");
    QApplication::processEvents();
    view->editorUndoManager()->undo();
    EXPECT_EQ(view->string(), QStringLiteral("a Home b"));
}

TEST_F(InsertPanelsTest, MetaTimerIsClampedAsTyped)
{
    MetaController& meta = MetaController::sharedInstance();
    meta.showWindow();
    auto* timer = child<QSpinBox>(meta, "timerField");
    const struct {
        const char* typed;
        int value;
    } cases[] = {{"2000", 1000}, {"-5", 0}, {"42", 42}, {"99999999999999999999", 1000}};
    for (const auto& c : cases) {
        typeInto(timer, QString::fromLatin1(c.typed));
        EXPECT_EQ(timer->value(), c.value) << c.typed;
        EXPECT_EQ(timer->text(), QString::number(c.value)) << c.typed;
    }
}

TEST_F(InsertPanelsTest, ColorFieldWellAndInsertion)
{
    ColorController& color = ColorController::sharedInstance();
    const struct {
        const char* typed;
        const char* inserted;
    } cases[] = {{"", "#"}, {"#FF0000", "#FF0000"}, {"abc", "#abc"}, {"red", "#red"}};
    for (const auto& c : cases) {
        view->setString(QStringLiteral("x"));
        // With the caret after "x", the colour text is appended to it.
        view->setSelectedRange(Range(1, 0));
        color.showWindow();
        typeInto(child<QLineEdit>(color, "colorField"), QString::fromUtf8(c.typed));
        click(color, "insertButton");
        EXPECT_EQ(view->string(), QStringLiteral("x") + QString::fromUtf8(c.inserted)) << c.typed;
        EXPECT_EQ(view->editorUndoManager()->undoActionName(), QStringLiteral("Insert Color"));
    }

    // The field recolours the well; a pick in the shared panel comes back as
    // six lower-case digits, once, on the next turn.
    color.showWindow();
    auto* field = child<QLineEdit>(color, "colorField");
    typeInto(field, QStringLiteral("#00ff00"));
    EXPECT_EQ(child<KELColorWell>(color, "colorWell")->color(), QColor(0, 255, 0));
    click(color, "colorWell");
    kit::ColorPanel& panel = kit::ColorPanel::sharedColorPanel();
    EXPECT_TRUE(panel.isVisible());
    // The shared panel's list offers 148 named colours.
    EXPECT_EQ(panel.namedColorCount(), 148);
    // Typing in the field while the panel is open closes the panel.
    typeInto(field, QStringLiteral("1"));
    EXPECT_FALSE(panel.isVisible()) << "typing closes the shared panel";
    click(color, "colorWell");
    int updates = 0;
    // The counter shows that two picks in one turn give one field update. That update appears only
    // after the event loop runs, and it carries the later colour.
    QObject::connect(field, &QLineEdit::textChanged, field, [&] { ++updates; });
    color.setColor(QColor(0x12, 0xAB, 0xEF));
    color.setColor(QColor(0x12, 0xAB, 0xEE));
    EXPECT_EQ(updates, 0);
    QApplication::processEvents();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(field->text(), QStringLiteral("12abee"));
    // A named colour picked in the panel reaches the field.
    auto* names = panel.findChild<QListWidget*>(QStringLiteral("colorNames"));
    ASSERT_TRUE(names);
    // MatchFixedString matches names without regard to case.
    const QList<QListWidgetItem*> found = names->findItems(QStringLiteral("rebeccapurple"), Qt::MatchFixedString);
    ASSERT_EQ(found.size(), 1);
    const QRect rect = names->visualItemRect(found.first());
    names->scrollToItem(found.first());
    // The item's rectangle is taken again after scrolling, so the click lands inside the viewport.
    QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, names->visualItemRect(found.first()).center());
    Q_UNUSED(rect);
    QApplication::processEvents();
    EXPECT_EQ(field->text(), QStringLiteral("663399"));
    // Cancelling closes the shared panel as well and clears the field.
    color.cancelInsertColor();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(InsertPanelsTest, AdvancedInsertInTwoSteps)
{
    AdvancedInsertController& advanced = AdvancedInsertController::sharedInstance();
    advanced.showWindow();
    // Step 1 chooses an element from this list, and step 2 edits its attributes. Next becomes
    // Insert in step 2.
    QTableWidget* list = advanced.tagSelectTableView();
    ASSERT_TRUE(list);
    EXPECT_EQ(advanced.step(), 1);
    EXPECT_FALSE(child<QPushButton>(advanced, "backButton")->isEnabled());

    // `selection` is the editor's selection after insertion. With wrap 0 "Hello" stays selected
    // between the tags at (7, 5). With wrap 1 the selection is replaced and the caret sits at 11,
    // after "</P>". Without a closing tag the caret sits at 7, after "<p>".
    struct Case {
        bool capitalize;
        qint64 wrap;
        bool closeTag;
        const char* expected;
        Range selection;
    };
    const Case cases[] = {
        {true, 0, true, "say <P>Hello</P> now", Range(7, 5)},
        {true, 1, true, "say <P></P> now", Range(11, 0)},
        {false, 1, false, "say <p> now", Range(7, 0)},
    };
    for (const Case& c : cases) {
        kit::UserDefaults::standard().setValue(KELShouldCapitalizeTagsKey, c.capitalize);
        kit::UserDefaults::standard().setValue(KELShouldWrapInsertedTagsAroundSelectedTextKey, c.wrap);
        view->setString(QStringLiteral("say Hello now"));
        view->setSelectedRange(Range(4, 5));
        const QList<QTableWidgetItem*> p = list->findItems(QStringLiteral("p"), Qt::MatchExactly);
        ASSERT_EQ(p.size(), 1);
        list->scrollToItem(p.first());
        const QPoint at = list->visualItemRect(p.first()).center();
        // The single click selects the row; the double click then moves the panel to step 2.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        ASSERT_EQ(advanced.step(), 2);
        EXPECT_EQ(child<QPushButton>(advanced, "nextButton")->text(), QStringLiteral("Insert"));
        auto* closeTag = child<QCheckBox>(advanced, "closeTagButton");
        // The checkbox is clicked only when its state differs from the case, near its left edge at
        // mid-height.
        if (closeTag->isChecked() != c.closeTag)
            QTest::mouseClick(closeTag, Qt::LeftButton, {}, QPoint(8, closeTag->height() / 2));
        click(advanced, "nextButton");
        EXPECT_EQ(view->string(), QString::fromUtf8(c.expected));
        EXPECT_EQ(view->selectedRange(), c.selection);
        EXPECT_EQ(view->editorUndoManager()->undoActionName(), QStringLiteral("Advanced Insert"));
        EXPECT_EQ(advanced.step(), 1);
    }
    kit::UserDefaults::standard().setValue(KELShouldCapitalizeTagsKey, false);

    // Attributes typed in step 2; the markup passes the HTML check.
    view->setString(QString());
    const QList<QTableWidgetItem*> img = list->findItems(QStringLiteral("img"), Qt::MatchExactly);
    ASSERT_EQ(img.size(), 1);
    list->setCurrentItem(img.first());
    click(advanced, "nextButton");
    AttributeTableManager* manager = advanced.manager();
    ASSERT_TRUE(manager);
    // Only src and alt get values, each typed into the line edit that editing a value cell opens.
    for (int row = 0; row < manager->rowCount(); ++row) {
        const QString name = manager->attributes().at(row).name();
        if (name != QLatin1String("src") && name != QLatin1String("alt"))
            continue;
        const QModelIndex index = manager->index(row, AttributeTableManager::ValueColumn);
        manager->tableView()->setCurrentIndex(index);
        manager->tableView()->edit(index);
        auto* field = qobject_cast<QLineEdit*>(manager->tableView()->indexWidget(index));
        ASSERT_TRUE(field);
        QTest::keyClicks(field, name == QLatin1String("src") ? QStringLiteral("sea.png") : QStringLiteral("The \"sea\""));
    }
    click(advanced, "nextButton");
    // The alt value, which holds double quotes, is written inside single quotes, unlike the meta
    // panel, which writes &quot;.
    EXPECT_EQ(view->string(), QStringLiteral("<img alt='The \"sea\"' src=\"sea.png\">"));
    EXPECT_EQ(htmlErrors(QString(), view->string()), QStringList());

    // Without a selected element Next beeps and stays; without an editor Insert stays in step 2.
    list->clearSelection();
    // With no row selected, Next leaves the panel in step 1. With row 0 selected it moves to step
    // 2. The empty provider set next is undone by TearDown.
    click(advanced, "nextButton");
    EXPECT_EQ(advanced.step(), 1);
    list->selectRow(0);
    click(advanced, "nextButton");
    ASSERT_EQ(advanced.step(), 2);
    InsertController::setEditorProviderForTesting([] { return nullptr; });
    click(advanced, "nextButton");
    EXPECT_EQ(advanced.step(), 2);
    click(advanced, "backButton");
    EXPECT_EQ(advanced.step(), 1);
}

// Every attribute name and the column's header show whole, and beside them a value
// field and a combo box with its arrow fit inside the table; nothing scrolls sideways.
// The panel, narrow as it opens, grows to hold them. Tried on the elements with the
// longest attribute names, the longest element name and the shortest of both, of the
// vocabulary in use.
TEST_F(InsertPanelsTest, AdvancedInsertShowsNamesHeaderAndValuesWhole)
{
    AdvancedInsertController& advanced = AdvancedInsertController::sharedInstance();
    advanced.showWindow();
    QTableWidget* list = advanced.tagSelectTableView();
    ASSERT_TRUE(list);
    // The elements to try, from the vocabulary.
    auto longestName = [](const Tag& tag) {
        qsizetype longest = 0;
        for (const TagAttribute& a : tag.attributes())
            longest = std::max(longest, a.name().size());
        return longest;
    };
    QStringList names;
    for (int row = 0; row < list->rowCount(); ++row)
        names << list->item(row, 0)->text();
    // The guard keeps the sorts below from running over a near-empty vocabulary.
    ASSERT_GT(names.size(), 50);
    const TagChecker& vocabulary = TagChecker::currentTagChecker();
    QStringList byAttribute = names;
    // Elements are sorted by their longest attribute name, from longest to shortest. Stable
    // sorting keeps list order among ties. Sorting by name length puts the longest element name
    // first and the shortest last.
    std::stable_sort(byAttribute.begin(), byAttribute.end(), [&](const QString& a, const QString& b) {
        return longestName(*vocabulary.tag(a)) > longestName(*vocabulary.tag(b));
    });
    QStringList byName = names;
    std::stable_sort(byName.begin(), byName.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QStringList tried = byAttribute.mid(0, 3);
    tried << byName.first() << byName.last() << QStringLiteral("input");
    // Dropping duplicates leaves at most six elements to try.
    tried.removeDuplicates();

    for (const QString& name : std::as_const(tried)) {
        SCOPED_TRACE(name.toStdString());
        const QList<QTableWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.first());
        click(advanced, "nextButton");
        AttributeTableManager* manager = advanced.manager();
        ASSERT_TRUE(manager);
        AttributeTableView* table = manager->tableView();
        // The layout gives the table (and the panel) its size on the next turns, and
        // the values' column its room once the list's scroll bar has come.
        EXPECT_TRUE(QTest::qWaitFor([table] {
            return table->horizontalHeader()->length() <= table->viewport()->width() && table->horizontalScrollBar()->maximum() == 0;
        }, 2000)) << table->horizontalHeader()->length() << " > " << table->viewport()->width();
        const int viewport = table->viewport()->width();
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
        // Names: the text with the item's margins on both sides.
        const int margin = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
        const int nameWidth = table->columnWidth(AttributeTableManager::AttributeColumn);
        for (const TagAttribute& attribute : manager->attributes())
            EXPECT_LE(table->fontMetrics().horizontalAdvance(attribute.name()) + margin, nameWidth) << attribute.name().toStdString();
        // The header: "<name> Attributes".
        QHeaderView* header = table->horizontalHeader();
        const QString title = manager->headerData(AttributeTableManager::AttributeColumn, Qt::Horizontal).toString();
        EXPECT_EQ(title, QLatin1Char('<') + name + QStringLiteral("> Attributes"));
        // The header's preferred width must fit in the names' column, so the title is not cut off.
        EXPECT_LE(header->sectionSizeHint(AttributeTableManager::AttributeColumn), nameWidth) << title.toStdString();
        const int valueLeft = table->columnViewportPosition(AttributeTableManager::ValueColumn);
        const int valueWidth = table->columnWidth(AttributeTableManager::ValueColumn);
        // The value column's right edge must lie inside the viewport.
        EXPECT_LE(valueLeft + valueWidth, viewport);
        // A combo box with its arrow and room for a value, where the element offers one.
        int offered = -1;
        for (int row = 0; row < manager->rowCount() && offered < 0; ++row)
            if (ValueTableColumn::offersValues(manager->attributes().at(row).type()))
                offered = row;
        if (offered >= 0) {
            const QModelIndex index = manager->index(offered, AttributeTableManager::ValueColumn);
            table->setCurrentIndex(index);
            table->edit(index);
            auto* box = qobject_cast<QComboBox*>(table->indexWidget(index));
            ASSERT_TRUE(box);
            const QRect shown = QRect(box->mapTo(table->viewport(), QPoint(0, 0)), box->size());
            EXPECT_TRUE(table->viewport()->rect().contains(shown)) << shown.right() << " > " << viewport;
            // The combo box must be wide enough for about eight average characters, beyond its
            // arrow.
            EXPECT_GE(box->width(), box->fontMetrics().averageCharWidth() * 8);
        }
        // Back returns to step 1, ready for the next element.
        click(advanced, "backButton");
    }
}

TEST_F(InsertPanelsTest, ElementListFollowsTheVocabularyChoice)
{
    AdvancedInsertController& advanced = AdvancedInsertController::sharedInstance();
    advanced.showWindow();
    QTableWidget* list = advanced.tagSelectTableView();
    // The list is rebuilt when this setting changes. "section" is shown with the setting on and
    // hidden with it off, and the setting is turned back on at the end.
    kit::UserDefaults::standard().setValue(KELShowHTML5Completions, true);
    EXPECT_FALSE(list->findItems(QStringLiteral("section"), Qt::MatchExactly).isEmpty());
    kit::UserDefaults::standard().setValue(KELShowHTML5Completions, false);
    EXPECT_TRUE(list->findItems(QStringLiteral("section"), Qt::MatchExactly).isEmpty());
    kit::UserDefaults::standard().setValue(KELShowHTML5Completions, true);
}

TEST_F(InsertPanelsTest, NoEditorBeepsAndStillCloses)
{
    // With no editor, Insert still closes each panel, and the meta panel clears its field for the
    // next showing.
    InsertController::setEditorProviderForTesting([] { return nullptr; });
    MetaController& meta = MetaController::sharedInstance();
    meta.showWindow();
    typeInto(child<QLineEdit>(meta, "contentTextField"), QStringLiteral("x"));
    click(meta, "insertButton");
    EXPECT_FALSE(meta.window()->isVisible());
    EXPECT_TRUE(child<QLineEdit>(meta, "contentTextField")->text().isEmpty());
    ColorController& color = ColorController::sharedInstance();
    color.showWindow();
    click(color, "insertButton");
    EXPECT_FALSE(color.window()->isVisible());
}

} // namespace
