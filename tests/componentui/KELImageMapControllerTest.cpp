/*
 * Drives the image map component window end to end: each test opens a fresh window through the
 * registered image map component, then works its canvas, regions table and undo manager with
 * simulated mouse, keyboard and accessibility input. The fixture's helpers read region values back
 * through the root controller's "regions" indexed controller and turn them into plain strings,
 * "x1,y1,x2,y2" for a rectangle and space-separated "x,y" pairs for vertices, so each expectation
 * is a string comparison. endOfEvent() follows each input so queued work settles before the next
 * check. TearDown clears the modified flag before deleting the window, so no window is torn down
 * with unsaved edits flagged.
 */
#include "ComponentUITestSupport.h"
#include "AccessibleWalk.h"
#include "componentui/KELVariableViews.h"
#include "componentui/KELImageMapController.h"
#include "componentui/KELImageMapRectangle.h"
#include "componentui/KELIndexedVariableController.h"
#include "componentui/KELSimpleVariableControllers.h"
#include "componentui/KELTableVariableController.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using componentuitest::endOfEvent;

namespace {

class KELImageMapControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration has to come before the open-by-name call that looks the window up;
        // qobject_cast gives null if the opened window's controller is some other type, and
        // ASSERT_TRUE then stops the test.
        KELImageMapController::registerImageMapWindow();
        controller = qobject_cast<KELImageMapController*>(KELOpenComponentWindowNamed(KELImageMapController::ImageMapComponentName));
        ASSERT_TRUE(controller);
        // Held in a QPointer, so TearDown finds null instead of a dangling pointer if a test
        // destroyed the window itself.
        window = controller->window();
        endOfEvent();
    }
    void TearDown() override
    {
        if (window) {
            // Cleared first so the window is deleted with no pending edits flagged as unsaved.
            window->setWindowModified(false);
            delete window.data();
        }
    }

    // Returns null when there is no "regions" controller; text(), rect() and vertices()
    // dereference the result unchecked, so every caller relies on the default region being
    // present.
    kit::KeyValueObjectPtr region(qsizetype index) const
    {
        auto* regions = componentuitest::controllerAt<KELIndexedVariableController>(controller->rootController(), QStringLiteral("regions"));
        return regions ? kit::KeyValueObject::toObject(regions->objectAtIndex(index)) : nullptr;
    }
    QString text(const kit::KeyValueObjectPtr& object, const char* keyPath) const
    {
        // The key path names a sub-controller and its value, e.g. "rectX1.value"; stringValue
        // turns whatever expression is stored there into text.
        return KELExpression::stringValue(object->valueForKeyPath(QString::fromLatin1(keyPath)));
    }
    QString rect(qsizetype index) const
    {
        const auto r = region(index);
        // Corners in x1,y1,x2,y2 order, e.g. "20,20,140,120" for the default rectangle.
        return QStringList { text(r, "rectX1.value"), text(r, "rectY1.value"), text(r, "rectX2.value"), text(r, "rectY2.value") }.join(QLatin1Char(','));
    }
    QString vertices(qsizetype index) const
    {
        const auto r = region(index);
        // If "vertices" is not an indexed controller the cast gives null and the loop runs zero
        // times, so the result is an empty string rather than a crash.
        auto* list = dynamic_cast<KELIndexedVariableController*>(kit::KeyValueObject::toObject(r->value(QStringLiteral("vertices"))).get());
        QStringList points;
        for (qsizetype i = 0; list && i < list->count(); ++i) {
            const auto vertex = kit::KeyValueObject::toObject(list->objectAtIndex(i));
            points.append(text(vertex, "x.value") + QLatin1Char(',') + text(vertex, "y.value"));
        }
        return points.join(QLatin1Char(' '));
    }
    // Converts canvas coordinates into widget pixels through the view's own mapping, so simulated
    // clicks land on the shapes wherever the canvas origin sits inside the widget.
    QPoint at(qreal x, qreal y) const { return controller->imageMapView()->widgetPointForCanvasPoint(QPointF(x, y)).toPoint(); }

    KELImageMapController* controller = nullptr;
    QPointer<KELComponentWindow> window;
};

} // namespace

TEST_F(KELImageMapControllerTest, OpensWithTheCanvasInPlaceOfThePreviewAndNothingToUndo)
{
    EXPECT_EQ(controller->webView(), nullptr);
    KELImageMapView* canvas = controller->imageMapView();
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->rootController(), controller->rootController());
    EXPECT_EQ(controller->imageMapScrollView()->widget(), canvas);
    EXPECT_TRUE(canvas->isVisibleTo(window));
    // One region from the definition's defaults, a rectangle.
    ASSERT_EQ(canvas->shapes().size(), 1u);
    EXPECT_TRUE(dynamic_cast<KELImageMapRectangle*>(canvas->shapes()[0].get()));
    // The region is a rectangle but its vertex list already holds the default triangle's three
    // points.
    EXPECT_EQ(vertices(0), QStringLiteral("20,140 80,20 140,140"));
    // Right after opening there is nothing to undo, no pending change and no modified flag.
    EXPECT_FALSE(controller->undoManager()->canUndo());
    EXPECT_FALSE(controller->undoManager()->hasChanges());
    EXPECT_FALSE(window->isWindowModified());
}

TEST_F(KELImageMapControllerTest, CanvasEditsAreNamedUndoSteps)
{
    KELImageMapView* canvas = controller->imageMapView();
    KELComponentUndoManager* undo = controller->undoManager();
    // from is the press point, to the drag path ending at the release point, after the expected
    // rectangle and actionName the name the single undo step must carry.
    const struct {
        const char* name;
        QPointF from;
        QList<QPointF> to;
        const char* after;
        const char* actionName;
    } cases[] = {
        { "move", QPointF(60, 60), { QPointF(70, 70), QPointF(80, 75) }, "40,35,160,135", "Move Shape" },
        // The rectangle is selected now: its corner handle resizes it.
        { "resize", QPointF(140, 120), { QPointF(150, 125), QPointF(170, 130) }, "20,20,170,130", "Resize Shape" },
    };
    // Each pass ends by undoing and emptying the history, so both cases start from the default
    // rectangle (20,20)-(140,120): move drags by (20,15) to 40,35,160,135; resize grabs the corner
    // at (140,120) and takes it to (170,130).
    for (const auto& c : cases) {
        QTest::mousePress(canvas, Qt::LeftButton, {}, at(c.from.x(), c.from.y()));
        endOfEvent();
        // Several move events per drag, so the check that undoCount is 1 proves the whole drag was
        // folded into one step.
        for (const QPointF& p : c.to) {
            QTest::mouseMove(canvas, at(p.x(), p.y()));
            endOfEvent();
        }
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(c.to.last().x(), c.to.last().y()));
        endOfEvent();
        EXPECT_EQ(rect(0), QString::fromLatin1(c.after)) << c.name;
        EXPECT_EQ(undo->undoCount(), 1) << c.name;
        EXPECT_EQ(undo->undoActionName(), QString::fromLatin1(c.actionName)) << c.name;
        EXPECT_TRUE(window->isWindowModified()) << c.name;
        // Undo alone must both restore the default corners and clear the window's modified flag.
        undo->undo();
        endOfEvent();
        EXPECT_EQ(rect(0), QStringLiteral("20,20,140,120")) << c.name;
        EXPECT_FALSE(window->isWindowModified()) << c.name;
        undo->redo();
        endOfEvent();
        EXPECT_EQ(rect(0), QString::fromLatin1(c.after)) << c.name;
        // Undone once more and the history emptied so the next case sees a clean stack and its own
        // action name.
        undo->undo();
        endOfEvent();
        undo->removeAllActions();
    }
    // A run of arrow keys, one event each, is one step.
    canvas->setFocus();
    // Right, Right, Down move by (2,1): 20,20,140,120 becomes 22,21,142,121, expected as a single
    // "Move Shape" step.
    for (Qt::Key key : { Qt::Key_Right, Qt::Key_Right, Qt::Key_Down }) {
        QTest::keyClick(canvas, key);
        endOfEvent();
    }
    EXPECT_EQ(rect(0), QStringLiteral("22,21,142,121"));
    EXPECT_EQ(undo->undoCount(), 1);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Move Shape"));
    // The whole run comes back, also the value the run's first event left alone.
    undo->undo();
    endOfEvent();
    EXPECT_EQ(rect(0), QStringLiteral("20,20,140,120"));
    EXPECT_FALSE(window->isWindowModified());
    undo->redo();
    endOfEvent();
    EXPECT_EQ(rect(0), QStringLiteral("22,21,142,121"));
    undo->undo();
    endOfEvent();
    EXPECT_EQ(rect(0), QStringLiteral("20,20,140,120"));
}

TEST_F(KELImageMapControllerTest, VertexCountChangesSplitTheLongestEdgesAndUndoAsOne)
{
    auto* count = dynamic_cast<KELCountVariableController*>(kit::KeyValueObject::toObject(region(0)->value(QStringLiteral("vertexCount"))).get());
    ASSERT_TRUE(count);
    // Written through "textValue" as typed input would be. Splitting the longest edge each time:
    // of (20,140)-(80,20) and (80,20)-(140,140), both about 134, the first wins and gives (50,80);
    // then (80,20)-(140,140) is longest and gives (110,80).
    count->setValue(QStringLiteral("textValue"), QStringLiteral("5"));
    endOfEvent();
    EXPECT_EQ(vertices(0), QStringLiteral("20,140 50,80 80,20 110,80 140,140"));
    // The count change and the inserted vertices are one undo step; undoing it restores both the
    // count of 3 and the original triangle.
    EXPECT_EQ(controller->undoManager()->undoCount(), 1);
    controller->undoManager()->undo();
    endOfEvent();
    EXPECT_EQ(count->count(), 3);
    EXPECT_EQ(vertices(0), QStringLiteral("20,140 80,20 140,140"));
    EXPECT_FALSE(window->isWindowModified());
}

TEST_F(KELImageMapControllerTest, CanvasAndRegionsTableKeepTheSameSelection)
{
    KELImageMapView* canvas = controller->imageMapView();
    auto* regions = componentuitest::controllerAt<KELIndexedVariableController>(controller->rootController(), QStringLiteral("regions"));
    ASSERT_TRUE(regions);
    // No endOfEvent after the click: the table's selection is expected to change synchronously.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at(60, 60));
    EXPECT_EQ(regions->selectedIndex(), 0);
    // -1 clears the table selection, which must clear the canvas selection and each shape's
    // selected flag.
    regions->setSelectedIndex(-1);
    EXPECT_EQ(canvas->selectedShape(), -1);
    EXPECT_FALSE(canvas->shapes()[0]->selected());
    regions->setSelectedIndex(0);
    EXPECT_TRUE(canvas->shapes()[0]->selected());
    // A second region from the form appears on the canvas after the preview delay.
    auto* countEditor = componentuitest::controllerAt<KELCountVariableController>(controller->rootController(), QStringLiteral("regionCount"));
    countEditor->setValue(QStringLiteral("textValue"), QStringLiteral("2"));
    // Polls for up to 60 seconds because the new region only reaches the canvas once the preview
    // delay has passed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return canvas->shapes().size() == 2; }, 60000));
    // The new region's polygon is kept at its count too.
    EXPECT_EQ(vertices(1).split(QLatin1Char(' ')).size(), 3);
}

// Tab leaves the regions table, also from a cell being edited, and reaches the canvas,
// where the keyboard chooses and moves the regions.
TEST_F(KELImageMapControllerTest, TabLeavesTheRegionsTableAndReachesTheCanvas)
{
    // Focus changes by Tab need a shown, active window, so the test waits until the window manager
    // reports it active.
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* regions = componentuitest::controllerAt<KELTableVariableController>(controller->rootController(), QStringLiteral("regions"));
    ASSERT_TRUE(regions && regions->tableView());
    QTableView* table = regions->tableView();
    // True when focus is on the table or on any widget inside it, such as the delegate editor of a
    // cell being edited.
    auto inTable = [table] { return QApplication::focusWidget() && (QApplication::focusWidget() == table || table->isAncestorOf(QApplication::focusWidget())); };
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "editing a cell" : "in the table");
        table->setFocus(Qt::TabFocusReason);
        // Column 1 is the region's link, the editable column, so edit() can open an editor there.
        table->setCurrentIndex(table->model()->index(0, 1));
        if (editing) {
            table->edit(table->currentIndex());
            // Waits until focus has moved off the table itself into the cell editor inside it.
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != table && inTable(); }, 5000));
        }
        ASSERT_TRUE(inTable());
        // Tab goes to whichever widget holds focus, the table or its editor, as a real key press
        // would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !inTable(); }, 5000));
        // On into the editor of the region selected, below the table (not the pane's tabs).
        QWidget* next = QApplication::focusWidget();
        // On failure the message names the class of the widget that got focus, or "nothing".
        EXPECT_TRUE(next && regions->view()->isAncestorOf(next)) << (next ? next->metaObject()->className() : "nothing");
        EXPECT_NE(next, static_cast<QWidget*>(controller->previewSourceSegmentedControl()));
    }
    // Round the window with Tab: the canvas is among the stops.
    KELImageMapView* canvas = controller->imageMapView();
    bool reached = false;
    // Bounded at 60 presses so a canvas left out of the focus chain fails the assertion instead of
    // looping forever.
    for (int i = 0; i < 60 && !reached; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = QApplication::focusWidget() == canvas;
    }
    ASSERT_TRUE(reached);
    // Page Down on the canvas chooses the first region, which the table's selection must follow;
    // Shift+Right then has something to move.
    QTest::keyClick(canvas, Qt::Key_PageDown);
    EXPECT_EQ(regions->selectedIndex(), 0);
    const QString before = rect(0);
    QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_NE(rect(0), before);
}

// The regions table names each region's shape and link, and the editor of the
// region selected, in the table or on the canvas, shows below it.
TEST_F(KELImageMapControllerTest, RegionsTableShowsShapesLinksAndTheSelectedRegion)
{
    auto* regions = componentuitest::controllerAt<KELTableVariableController>(controller->rootController(), QStringLiteral("regions"));
    ASSERT_TRUE(regions);
    QTableView* table = regions->tableView();
    ASSERT_TRUE(table);
    QAbstractItemModel* model = table->model();
    ASSERT_EQ(model->rowCount(), 1);
    ASSERT_EQ(model->columnCount(), 2);
    // Display text of row 0 in the given column: 0 holds the shape name, 1 the link.
    auto cell = [model](int column) { return model->data(model->index(0, column), Qt::DisplayRole).toString(); };
    EXPECT_EQ(cell(0), QStringLiteral("Rectangle"));
    EXPECT_EQ(cell(1), QStringLiteral("https://example.com/"));
    // The link edits in place; the shape is chosen in the region's editor and shows in the table.
    EXPECT_TRUE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    // Editing the link cell writes straight through to the region's "href" value.
    ASSERT_TRUE(model->setData(model->index(0, 1), QStringLiteral("about.html"), Qt::EditRole));
    EXPECT_EQ(text(region(0), "href.value"), QStringLiteral("about.html"));
    // Index 1 of the shape choice is the circle: the table's shape cell and the region's
    // "shape.value" both follow.
    region(0)->setValueForKeyPath(QStringLiteral("shape.selectedIndex"), 1);
    endOfEvent();
    EXPECT_EQ(cell(0), QStringLiteral("Circle"));
    EXPECT_EQ(text(region(0), "shape.value"), QStringLiteral("circle"));

    // The detail area below the table: the selected region's editor, or a placeholder.
    auto* detail = qobject_cast<KELVariableIndexView*>(regions->view());
    ASSERT_TRUE(detail);
    QWidget* regionEditor = regions->variableControllerForIndex(0)->view();
    // Placeholder check: the content view is a visible label reading "No Selection".
    auto noSelection = [detail] {
        auto* label = qobject_cast<QLabel*>(detail->contentView());
        return label && label->text() == QLatin1String("No Selection") && label->isVisibleTo(detail);
    };
    regions->setSelectedIndex(-1);
    endOfEvent();
    EXPECT_TRUE(noSelection());
    // A click on the row.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(0, 1)).center());
    endOfEvent();
    EXPECT_EQ(regions->selectedIndex(), 0);
    EXPECT_EQ(detail->contentView(), regionEditor);
    EXPECT_TRUE(regionEditor->isVisibleTo(regions->view()));
    // A click on the region's circle on the canvas.
    regions->setSelectedIndex(-1);
    endOfEvent();
    EXPECT_TRUE(noSelection());
    // Region 0 is a circle by now; the point (100,100) is expected to hit it, and a canvas hit
    // must select the table row and bring back the same editor.
    QTest::mouseClick(controller->imageMapView(), Qt::LeftButton, {}, at(100, 100));
    endOfEvent();
    EXPECT_EQ(regions->selectedIndex(), 0);
    EXPECT_EQ(detail->contentView(), regionEditor);
}

TEST_F(KELImageMapControllerTest, AScreenReaderReachesTheRegionsAndEveryControlHasAName)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window.data());
    ASSERT_TRUE(root);
    // Collects every accessible node below the window, so both checks below look at the whole
    // tree.
    const QList<AccessibleNode> all = accessibleWalk(root);

    // The default region, by its shape and link, its text alternative as the description.
    const QList<AccessibleNode> regions = accessibleFind(all, QAccessible::ListItem, [](const QString& name) {
        return name.startsWith(QStringLiteral("Rectangle"));
    });
    ASSERT_EQ(regions.size(), 1);
    EXPECT_EQ(regions[0].iface->parent()->object(), controller->imageMapView());
    // The description equals the region's alt text with surrounding white space trimmed.
    EXPECT_EQ(regions[0].iface->text(QAccessible::Description), text(region(0), "regionAlt.value").trimmed());
    // An empty string from accessibleWayBackFault is the passing result for the walk from the
    // region back up to the root.
    EXPECT_EQ(accessibleWayBackFault(root, regions[0]), QString());

    // Every control shown has a name to be announced by.
    QStringList unnamed;
    for (const AccessibleNode& node : all) {
        const QAccessible::Role role = node.iface->role();
        // Only these roles count as controls that need a spoken name.
        const bool control = role == QAccessible::Button || role == QAccessible::CheckBox || role == QAccessible::ComboBox
                          || role == QAccessible::EditableText || role == QAccessible::SpinBox;
        // Hidden or offscreen nodes, and those without a backing object or whose widget is not
        // visible, are skipped; the rest with a blank name are collected.
        if (control && !node.iface->state().invisible && !node.iface->state().offscreen
            && node.iface->text(QAccessible::Name).trimmed().isEmpty() && node.iface->object()
            && static_cast<QWidget*>(node.iface->object())->isVisible())
            unnamed << QString::fromLatin1(node.iface->object()->metaObject()->className());
    }
    // The failure message lists the class names of the unnamed controls.
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();
}
