// The code navigator driven by real events: the outline listed, typing in the
// search field narrows it, choosing an entry selects its text, the view options,
// linked entries opened by scheme, and the pane's layout.

#include "StructureReporter.h"

#include "editor/KELTextView.h"
#include "kit/Alert.h"
#include "kit/text/ScrollView.h"
#include "syntax/DocumentColoringManager.h"
#include "syntax/SyntaxManager.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"
#include "syntax/KELCodeNavigatorSearchFieldCell.h"
#include "syntax/KELCodeNavigatorTableView.h"
#include "syntax/KELCodeNavigatorTextValueTransformer.h"
#include "syntax/KELCodeNavigatorView.h"
#include "syntax/KELCodeNavigatorViewController.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/SyntaxType.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include "KelpPaths.h"

using kit::Range;

namespace {

template <typename F>
bool spinUntil(F condition)
{
    QDeadlineTimer limit(20000);
    while (!condition()) {
        if (limit.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QString fixtureText(const QString& name)
{
    QFile f(QStringLiteral(KELP_TEST_FIXTURES "/syntax/") + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class KELCodeNavigatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        kit::UserDefaults::standard().registerDefaults({ { QStringLiteral("KELNavigatorSelectedViewOption"), 0 } });
    }
    void TearDown() override
    {
        KELCodeNavigatorViewController::setListingSliceForTesting(0);
        kit::Alert::setResponderForTesting(nullptr);
        kit::UserDefaults::standard().resetForTesting();
    }

    void open(const QString& language, const QString& text)
    {
        type = SyntaxType::emptyType(language);
        storage = std::make_unique<kit::TextStorage>(text);
        textView = std::make_unique<KELTextView>();
        textView->setTextStorage(storage.get());
        structure = std::make_unique<KELDocumentStructure>(storage.get(), [this] { return type.get(); });
        for (const syntaxtest::Report& r : syntaxtest::reportStructures(language, text))
            structure->foundSyntaxStructure(r.name, language, text, r.range);
        controller = std::make_unique<KELCodeNavigatorViewController>();
        view = controller->navigatorView();
        view->resize(260, 400);
        view->show();
        controller->setCurrentDocument(structure.get(), textView.get(), [this] { return fileURL; });
    }
    QStringList names() const
    {
        QStringList out;
        for (const KELDocumentStructureItemRef& item : controller->arrangedObjects())
            out.append(item->name());
        return out;
    }
    bool showsNames(const QStringList& expected)
    {
        return spinUntil([&] { return names() == expected; });
    }
    void clickRowNamed(const QString& name)
    {
        const QStringList list = names();
        const int row = int(list.indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        KELCodeNavigatorTableView* table = view->itemsTableView();
        const QRect rect = table->visualRect(table->model()->index(row, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    }
    void clickIconOfRowNamed(const QString& name)
    {
        const int row = int(names().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        KELCodeNavigatorTableView* table = view->itemsTableView();
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    }

    std::unique_ptr<SyntaxType> type;
    std::unique_ptr<kit::TextStorage> storage;
    std::unique_ptr<KELTextView> textView;
    std::unique_ptr<KELDocumentStructure> structure;
    std::unique_ptr<KELCodeNavigatorViewController> controller;
    KELCodeNavigatorView* view = nullptr;
    QUrl fileURL;
};

const QStringList htmlOutline { QStringLiteral("Style: style.css"), QStringLiteral("Script: https://example.com/app.js"),
    QStringLiteral("Main part"), QStringLiteral("main"), QStringLiteral("Example"),
    QStringLiteral("This link text runs on without an end tag for a while"), QStringLiteral("Image: pic.png") };

TEST_F(KELCodeNavigatorTest, TypingInTheSearchFieldNarrowsTheList)
{
    open(QStringLiteral("HTML"), fixtureText(QStringLiteral("outline.html")));
    ASSERT_TRUE(showsNames(htmlOutline));

    QTest::keyClicks(view->searchField(), QStringLiteral("EXA"));
    EXPECT_TRUE(showsNames({ QStringLiteral("Script: https://example.com/app.js"), QStringLiteral("Example") }));
    QTest::keyClicks(view->searchField(), QStringLiteral("mple.c"));
    EXPECT_TRUE(showsNames({ QStringLiteral("Script: https://example.com/app.js") }));
    QTest::keyClick(view->searchField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view->searchField(), Qt::Key_Backspace);
    EXPECT_TRUE(showsNames(htmlOutline));
}

// The list is reached from the keyboard every way there is to it: Tab from the search
// field, Shift+Tab from what follows the pane, Down in the field. Each way lands on the
// first row, chosen, and the next Down goes to the second.
TEST_F(KELCodeNavigatorTest, EveryWayIntoTheListFromTheKeyboardLandsOnTheFirstRow)
{
    open(QStringLiteral("HTML"), fixtureText(QStringLiteral("outline.html")));
    ASSERT_TRUE(showsNames(htmlOutline));
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(view);
    auto* after = new QLineEdit(&window); // the editor beside the pane
    layout->addWidget(after);
    window.resize(600, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    KELCodeNavigatorTableView* table = view->itemsTableView();
    const struct {
        const char* way;
        QWidget* from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } ways[] = {
        { "Tab from the search field", view->searchField(), Qt::Key_Tab, Qt::NoModifier },
        { "Shift+Tab from the editor", after, Qt::Key_Backtab, Qt::ShiftModifier },
        { "Down in the search field", view->searchField(), Qt::Key_Down, Qt::NoModifier },
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        table->clearSelection();
        table->selectionModel()->clearCurrentIndex();
        w.from->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.from->hasFocus(); }));
        QTest::keyClick(w.from, w.key, w.modifiers);
        if (!QTest::qWaitFor([&] { return table->hasFocus(); })) {
            ADD_FAILURE() << "the keyboard went to "
                          << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
            continue;
        }
        EXPECT_EQ(table->currentIndex().row(), 0);
        EXPECT_TRUE(table->selectionModel()->isRowSelected(0, QModelIndex()));
        QTest::keyClick(table, Qt::Key_Down);
        EXPECT_EQ(table->currentIndex().row(), 1);
    }
    layout->removeWidget(view);
    view->setParent(nullptr);
}

TEST_F(KELCodeNavigatorTest, ChoosingAnEntrySelectsItsTextEvenWhenChosenAgain)
{
    const QString text = fixtureText(QStringLiteral("outline.html"));
    open(QStringLiteral("HTML"), text);
    ASSERT_TRUE(showsNames(htmlOutline));
    QList<Range> chosen;
    QObject::connect(controller.get(), &KELCodeNavigatorViewController::didSelectRange,
        [&chosen](Range r) { chosen.append(r); });

    clickRowNamed(QStringLiteral("main"));
    const Range div(text.indexOf(QStringLiteral("<div id=\"main\">")), 15);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0), div);
    EXPECT_EQ(textView->selectedRange(), div);

    textView->setSelectedRange(Range(0, 0));
    clickRowNamed(QStringLiteral("main"));
    ASSERT_EQ(chosen.size(), 2) << "the selected entry chosen again goes to it again";
    EXPECT_EQ(textView->selectedRange(), div);

    // The outline may lag behind an edit: an entry beyond the text moves nothing.
    storage->replaceCharacters(Range(10, storage->length() - 10), QString());
    const Range before = textView->selectedRange();
    clickRowNamed(QStringLiteral("Image: pic.png"));
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_EQ(textView->selectedRange(), before);
}

TEST_F(KELCodeNavigatorTest, ViewOptionsShowContentOrReferences)
{
    open(QStringLiteral("HTML"), fixtureText(QStringLiteral("outline.html")));
    ASSERT_TRUE(showsNames(htmlOutline));
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Navigator"));

    controller->selectViewOption(1);
    EXPECT_TRUE(showsNames({ QStringLiteral("Main part"), QStringLiteral("main") }));
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Showing Content Only"));

    // The option follows the default, whoever changes it.
    kit::UserDefaults::standard().setValue(QStringLiteral("KELNavigatorSelectedViewOption"), 2);
    EXPECT_TRUE(showsNames({ QStringLiteral("Style: style.css"), QStringLiteral("Script: https://example.com/app.js"),
        QStringLiteral("Example"), QStringLiteral("This link text runs on without an end tag for a while"),
        QStringLiteral("Image: pic.png") }));
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Showing References Only"));
    int checked = -1;
    for (QAction* action : controller->viewOptionMenu()->actions())
        if (action->isChecked())
            checked = action->data().toInt();
    EXPECT_EQ(checked, 2);

    controller->selectViewOption(7);
    EXPECT_EQ(KELCodeNavigatorViewController::viewOption(), 2);

    // The options open from the keyboard too (Alt+Down in the field).
    view->window()->show();
    view->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view->window()));
    view->searchField()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->searchField()->hasFocus(); }));
    QTest::keyClick(view->searchField(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->viewOptionMenu()->isVisible(); }));
    controller->viewOptionMenu()->hide();
}

TEST_F(KELCodeNavigatorTest, LinkedEntriesOpenByScheme)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile lib(folder.filePath(QStringLiteral("lib.php")));
    ASSERT_TRUE(lib.open(QIODevice::WriteOnly));
    lib.close();
    fileURL = QUrl::fromLocalFile(folder.filePath(QStringLiteral("page.php")));
    open(QStringLiteral("PHP"),
        QStringLiteral("<?php include 'lib.php'; include 'missing.php'; include 'https://example.com/a.php';\n"
                       "include 'smb://host/share/x.php'; include 'page.php'; ?>"));
    const QStringList entries { QStringLiteral("lib.php"), QStringLiteral("missing.php"),
        QStringLiteral("https://example.com/a.php"), QStringLiteral("smb://host/share/x.php"),
        QStringLiteral("page.php") };
    ASSERT_TRUE(showsNames(entries));

    QStringList opened;
    QList<QUrl> handedOver;
    QStringList alerts;
    controller->setOpenFileHandler([&](const QString& path) {
        opened.append(path);
        return true;
    });
    controller->setOpenURLHandler([&](const QUrl& url) { handedOver.append(url); });
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        alerts.append(alert.messageText());
        return 1000;
    });

    clickIconOfRowNamed(QStringLiteral("lib.php"));
    EXPECT_EQ(opened, QStringList { folder.filePath(QStringLiteral("lib.php")) });
    clickIconOfRowNamed(QStringLiteral("missing.php"));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.at(0),
        QStringLiteral("No file exists at \"%1\"").arg(folder.filePath(QStringLiteral("missing.php"))));
    clickIconOfRowNamed(QStringLiteral("https://example.com/a.php"));
    EXPECT_EQ(handedOver, QList<QUrl> { QUrl(QStringLiteral("https://example.com/a.php")) });
    // Another scheme from the document's text is never handed to the desktop.
    clickIconOfRowNamed(QStringLiteral("smb://host/share/x.php"));
    EXPECT_EQ(handedOver.size(), 1);
    EXPECT_EQ(alerts.size(), 2);
    // A link to the document itself does nothing.
    clickIconOfRowNamed(QStringLiteral("page.php"));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(alerts.size(), 2);
    // The name column does not open anything.
    clickRowNamed(QStringLiteral("lib.php"));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(KELCodeNavigatorTest, NamesOnOneLineAndANarrowPane)
{
    open(QStringLiteral("CSS"), fixtureText(QStringLiteral("outline.css")));
    ASSERT_TRUE(spinUntil([&] { return names().contains(QStringLiteral("body, html  \n")); }));
    const int row = int(names().indexOf(QStringLiteral("body, html  \n")));
    EXPECT_EQ(view->itemsTableView()->model()->index(row, 1).data().toString(), QStringLiteral("body, html   "));
    EXPECT_EQ(KELCodeNavigatorTextValueTransformer::transformedValue(QStringLiteral("a\tb\r\nc")),
        QStringLiteral("a b  c"));
    EXPECT_EQ(KELCodeNavigatorTextValueTransformer::transformedValue(42), QString());

    view->resize(20, 300);
    EXPECT_EQ(view->searchField()->width(), 0);
    EXPECT_EQ(view->itemsTableView()->geometry(), QRect(0, KELCodeNavigatorView::BarHeight, 20, 300 - 23));
    view->resize(233, 300);
    EXPECT_EQ(view->searchField()->width(), 200);
}

TEST_F(KELCodeNavigatorTest, FollowsTheDocumentAndItsOutline)
{
    open(QStringLiteral("JavaScript"), fixtureText(QStringLiteral("outline.js")));
    ASSERT_TRUE(showsNames({ QStringLiteral("Setup"), QStringLiteral("$init"), QStringLiteral("Block mark"),
        QStringLiteral("run_2") }));
    // An edit drops the entries it touched.
    structure->clearItemsInRange(Range(0, 5));
    EXPECT_TRUE(showsNames({ QStringLiteral("$init"), QStringLiteral("Block mark"), QStringLiteral("run_2") }));
    controller->setCurrentDocument(nullptr, nullptr);
    EXPECT_TRUE(showsNames({}));
}

TEST_F(KELCodeNavigatorTest, AControllerHandedToItsPaneGoesWithIt)
{
    open(QStringLiteral("JavaScript"), fixtureText(QStringLiteral("outline.js")));
    ASSERT_TRUE(showsNames({ QStringLiteral("Setup"), QStringLiteral("$init"), QStringLiteral("Block mark"),
        QStringLiteral("run_2") }));
    // As a window hosts it: the pane owns the controller.
    KELCodeNavigatorViewController* hosted = controller.release();
    hosted->setParent(view);
    QPointer<KELCodeNavigatorViewController> watch(hosted);
    delete view;
    view = nullptr;
    EXPECT_TRUE(watch.isNull());
    structure->clearItemsInRange(Range(0, 5));
    QCoreApplication::processEvents();
}

// The outline changes item by item as colouring passes go (items dropped over a
// stretch and made anew): the list follows by those rows, never by listing the
// whole outline again, and always shows what a fresh filter of it would.
TEST_F(KELCodeNavigatorTest, TheListFollowsTheOutlineByTheRowsThatChange)
{
    const QString text = fixtureText(QStringLiteral("outline.html")).repeated(40);
    open(QStringLiteral("HTML"), text);
    const QList<syntaxtest::Report> reports = syntaxtest::reportStructures(QStringLiteral("HTML"), text);
    QString search;
    auto expected = [&] {
        QStringList out;
        for (const KELDocumentStructureItemRef& item : structure->allItems())
            if (item->appearsInOutline() && item->name().contains(search, Qt::CaseInsensitive))
                out.append(item->name());
        return out;
    };
    ASSERT_TRUE(showsNames(expected()));
    QAbstractItemModel* model = view->itemsTableView()->model();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);

    QRandomGenerator random(50);
    qsizetype movedByRepeats = 0;
    int searches = 0;
    QStringList before = expected();
    qsizetype rowsMoved = 0;
    for (int round = 0; round < 60; ++round) {
        // A pass over a stretch: what it covers goes, and comes again (all of it, or,
        // as after an edit, some of it).
        const qsizetype from = random.bounded(int(text.size()));
        const qsizetype length = random.bounded(1, 2000);
        const bool some = random.bounded(3) == 0;
        if (random.bounded(6) == 0) {
            // A search typed while the outline changes: the filter's job runs over
            // the list as it was, and what changed meanwhile is followed after it.
            const QStringList texts { QString(), QStringLiteral("a"), QStringLiteral("main"), QStringLiteral("ex") };
            search = texts.at(random.bounded(int(texts.size())));
            view->searchField()->setText(search);
            QCoreApplication::processEvents();
            rowsMoved = -1;
            ++searches;
        }
        structure->clearItemsInRange(Range(from, length));
        for (const syntaxtest::Report& r : reports)
            if (r.range.end() > from && r.range.location < from + length && (!some || random.bounded(2)))
                structure->foundSyntaxStructure(r.name, QStringLiteral("HTML"), text, r.range);
        if (random.bounded(4) == 0)
            continue; // several passes in one turn
        ASSERT_TRUE(showsNames(expected())) << "round " << round;
        // Passes that made the same entries anew moved no row: they read the same.
        if (expected() == before && rowsMoved >= 0)
            movedByRepeats += inserted.count() + removed.count() - rowsMoved;
        rowsMoved = inserted.count() + removed.count();
        before = expected();
    }
    ASSERT_TRUE(showsNames(expected()));
    EXPECT_EQ(movedByRepeats, 0);
    // The list is listed anew only for a new search, never for a pass.
    EXPECT_LE(resets.count(), searches);
}

// Listed anew (a new search or view option, another document), the list takes its copy
// of the outline a few items per turn while colouring passes change the outline between
// the turns, before and after the part already taken, and while the filter runs: it
// shows exactly what a plain filter of the outline shows once it is done.
TEST_F(KELCodeNavigatorTest, AListingTakenInSlicesShowsWhatAPlainFilterWould)
{
    const QString text = fixtureText(QStringLiteral("outline.html")).repeated(30);
    open(QStringLiteral("HTML"), text);
    const QList<syntaxtest::Report> reports = syntaxtest::reportStructures(QStringLiteral("HTML"), text);
    QString search;
    int option = 0;
    auto expected = [&] {
        QStringList out;
        for (const KELDocumentStructureItemRef& item : structure->allItems())
            if (item->appearsInOutline() && (option != 1 || !item->hasLinkedPath())
                && (option != 2 || item->hasLinkedPath()) && item->name().contains(search, Qt::CaseInsensitive))
                out.append(item->name());
        return out;
    };
    ASSERT_TRUE(showsNames(expected()));
    KELCodeNavigatorViewController::setListingSliceForTesting(7);
    const quint32 seed = 1216;
    QRandomGenerator random(seed);
    int changesWhileListing = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", round " << round);
        // Listed anew by a search or a view option.
        if (random.bounded(2) == 0) {
            const QStringList texts { QString(), QStringLiteral("a"), QStringLiteral("main"), QStringLiteral("ex") };
            search = texts.at(random.bounded(int(texts.size())));
            view->searchField()->setText(search);
        } else {
            option = random.bounded(3);
            controller->selectViewOption(option);
        }
        // Passes over stretches of the text between the turns: what they cover goes and
        // comes again (all of it, or some of it, as after an edit).
        do {
            if (random.bounded(3) != 0) {
                const qsizetype from = random.bounded(int(text.size()));
                const qsizetype length = random.bounded(1, 1500);
                const bool some = random.bounded(3) == 0;
                structure->clearItemsInRange(Range(from, length));
                for (const syntaxtest::Report& r : reports)
                    if (r.range.end() > from && r.range.location < from + length && (!some || random.bounded(2)))
                        structure->foundSyntaxStructure(r.name, QStringLiteral("HTML"), text, r.range);
                ++changesWhileListing;
            }
            QCoreApplication::processEvents();
        } while (controller->isUpdatePending());
        ASSERT_TRUE(showsNames(expected()));
    }
    // The outline did change while the lists were taken.
    EXPECT_GT(changesWhileListing, 24 * 10);
}

// After a jump the editor scrolls and colours what it shows anew, which makes the
// outline's items there anew: the chosen entry stays chosen, and the arrow keys
// walk the list from it.
TEST(KELCodeNavigatorSelection, AJumpKeepsTheChosenEntryAndTheArrowKeysWalkOn)
{
    kit::UserDefaults::standard().resetForTesting();
    kit::UserDefaults::standard().registerDefaults({ { QStringLiteral("KELNavigatorSelectedViewOption"), 0 } });
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("<div id=\"s%1\">Section %1</div>\n").arg(i);
    SyntaxType* html = SyntaxManager::sharedInstance().typeForName(QStringLiteral("HTML"));
    ASSERT_TRUE(html);
    kit::ScrollView scroll;
    auto* textView = new KELTextView; // the scroll view owns it
    scroll.setDocumentView(textView);
    scroll.resize(500, 300);
    textView->setString(text);
    DocumentColoringManager coloring(textView, [html] { return html; });
    ASSERT_TRUE(coloring.colorThroughIndex(text.size()));
    scroll.show();
    KELCodeNavigatorViewController controller;
    KELCodeNavigatorView* view = controller.navigatorView();
    view->resize(260, 400);
    view->show();
    controller.setCurrentDocument(coloring.structure(), textView);
    auto rowNamed = [&](const QString& name) {
        const QList<KELDocumentStructureItemRef> rows = controller.arrangedObjects();
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i]->name() == name)
                return int(i);
        return -1;
    };
    ASSERT_TRUE(spinUntil([&] { return controller.arrangedObjects().size() == 3000; }));

    KELCodeNavigatorTableView* table = view->itemsTableView();
    const int row = rowNamed(QStringLiteral("s1500"));
    ASSERT_GE(row, 0);
    table->scrollTo(table->model()->index(row, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 1)).center());
    const qsizetype at = text.indexOf(QStringLiteral("<div id=\"s1500\">"));
    const qsizetype tag = QStringLiteral("<div id=\"s1500\">").size();
    ASSERT_EQ(textView->selectedRange(), Range(at, tag));
    const KELDocumentStructureItemRef chosen = controller.arrangedObjects().at(row);

    // The editor colours the text it scrolled to: the items there are made anew.
    ASSERT_TRUE(spinUntil([&] { return !coloring.structure()->allItems().contains(chosen); }));
    ASSERT_TRUE(spinUntil([&] {
        return controller.arrangedObjects().size() == 3000 && controller.arrangedObjects().at(row) != chosen;
    }));
    QCoreApplication::processEvents();
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().at(0).row(), row);
    EXPECT_EQ(table->currentIndex().row(), row);

    table->setFocus();
    QTest::keyClick(table, Qt::Key_Down);
    const qsizetype next = text.indexOf(QStringLiteral("<div id=\"s1501\">"));
    EXPECT_EQ(textView->selectedRange(), Range(next, tag));
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(textView->selectedRange(), Range(text.indexOf(QStringLiteral("<div id=\"s1502\">")), tag));
}

} // namespace
