// Every change a user can make in a component window marks the window edited;
// undoing back to where it opened clears the mark, redoing marks it again, and
// closing asks exactly while it is marked. One table of changes, over every kind of
// editor and the image-map canvas.

#include "componentui/KELComponentController.h"

#include "ComponentUITestSupport.h"
#include "componentui/KELColorFontVariableControllers.h"
#include "componentui/KELFileVariableControllers.h"
#include "componentui/KELImageMapController.h"
#include "componentui/KELIndexedVariableController.h"
#include "componentui/KELSimpleVariableControllers.h"
#include "componentui/KELTableVariableController.h"
#include "kit/Alert.h"
#include "kit/UserDefaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace componentuitest;

namespace {

// Defines one variable of each editor kind the first test drives. The table's count follows
// rows.count through its dependency, so changing Rows adds or removes table rows. Rows starts at 3
// and may go from 0 to 9, so "add rows" goes from 3 to 5 and "remove rows" goes from 3 to 1.
const QString EveryKind = QStringLiteral(
    "<c:varGroup>"
    "<c:text var=\"title\" name=\"Title\" default=\"Hello\"/>"
    "<c:select var=\"align\" name=\"Align\"><c:option name=\"Left\" value=\"left\" default=\"true\"/>"
    "<c:option name=\"Right\" value=\"right\"/></c:select>"
    "<c:checkbox var=\"bold\" name=\"Bold\"/>"
    "<c:slider var=\"size\" name=\"Size\" defaultValue=\"10\" minValue=\"0\" maxValue=\"100\" incrementAmount=\"5\"/>"
    "<c:dimCount var=\"width\" name=\"Width\" defaultCount=\"120\"><c:option name=\"Pixels\" value=\"px\" default=\"true\"/>"
    "<c:option name=\"Per cent\" value=\"%\"/></c:dimCount>"
    "<c:color var=\"color\" name=\"Colour\" defaultValue=\"#336699\" opacity=\"true\"/>"
    "<c:font var=\"font\" name=\"Font\" defaultFontName=\"Georgia\" defaultFontSize=\"12\"/>"
    "<c:file var=\"document\" name=\"Document\"/>"
    "<c:image var=\"picture\" name=\"Picture\"/>"
    "<c:indexedVar var=\"pages\" name=\"Page\" count=\"2\" type=\"dropdown\"><c:text var=\"t\" name=\"T\" default=\"p\"/></c:indexedVar>"
    "<c:count var=\"rows\" name=\"Rows\" defaultCount=\"3\" minCount=\"0\" maxCount=\"9\"/>"
    "<c:table var=\"links\" name=\"Links\" count=\"${rows.count}\"><c:dependency keyPath=\"rows.count\"/>"
    "<c:column keyPath=\"label\" name=\"Label\"/><c:column keyPath=\"picture\" name=\"Picture\"/>"
    "<c:group><c:text var=\"label\" name=\"Label\" default=\"Row ${displayIndex}\"/><c:image var=\"picture\" name=\"Picture\"/></c:group>"
    "</c:table>"
    "</c:varGroup>");

// Gives the fixture component a small insert that prints the title's value.
const QString EveryKindTemplate = QStringLiteral("<c:insert><p><c:print value=\"${title.value}\"/></p></c:insert>");

/// Accepts the next modal dialog of the kind once it shows, after letting the test set it up.
template <typename Dialog>
void acceptNextDialog(std::function<void(Dialog*)> setUp)
{
    // The timer has no parent. It is polled because the dialog's event loop keeps the caller
    // blocked, so the check has to run from timer ticks inside that loop. It must therefore be
    // started before the action that opens the dialog.
    auto* poll = new QTimer;
    // Checks every top-level widget on each tick and handles only the first visible dialog of the
    // requested type.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, setUp] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<Dialog*>(widget);
            if (dialog && dialog->isVisible()) {
                // Scheduled for deletion before setUp and accept run, so no later tick handles the
                // same dialog a second time.
                poll->deleteLater();
                setUp(dialog);
                dialog->accept();
                return;
            }
        }
    });
    // Polls every 5 ms.
    poll->start(5);
}

class ComponentEditMarkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets the stored defaults so one test's choices cannot change how the next one opens.
        kit::UserDefaults::standard().resetForTesting();
        // Every alert is counted and answered with its second button (Cancel). A close that asks
        // therefore keeps the window open, and closes() returns false.
        kit::Alert::setResponderForTesting([this](const kit::Alert&) {
            ++asked;
            return kit::Alert::SecondButtonReturn; // Cancel
        });
        // Two real images of different sizes (30×20 and 40×20) for the file, image and
        // drop-on-rows changes.
        QImage(30, 20, QImage::Format_RGB32).save(dir.filePath(QStringLiteral("a.png")));
        QImage(40, 20, QImage::Format_RGB32).save(dir.filePath(QStringLiteral("b.png")));
    }
    void TearDown() override
    {
        kit::Alert::setResponderForTesting(nullptr);
        // controller is a QPointer. It is null if the last clean close destroyed the controller,
        // so the check avoids using a dangling pointer.
        if (controller && controller->window()) {
            controller->window()->setWindowModified(false);
            delete controller->window();
        }
    }

    // Finds the controller of one variable by key path under the root and returns it as T.
    template <typename T>
    T* editor(const char* keyPath) const
    {
        return controllerAt<T>(controller->rootController(), QString::fromLatin1(keyPath));
    }
    // Reads Qt's window-modified flag, which the code under test sets and clears.
    bool marked() const { return controller->window()->isWindowModified(); }
    /// Closes as Ctrl+W does: answers whether the window went, counting the questions.
    bool closes()
    {
        // Held in a QPointer so a window that deletes itself on close reads as null instead of
        // dangling. The window counts as gone when it was deleted or hidden.
        QPointer<KELComponentWindow> window = controller->window();
        window->close();
        endOfEvent();
        return !window || !window->isVisible();
    }
    void undo()
    {
        controller->undoManager()->undo();
        endOfEvent();
    }
    void redo()
    {
        controller->undoManager()->redo();
        endOfEvent();
    }

    // what labels the failure trace, and make performs the change. steps is the number of undo
    // actions the change must leave; every entry in both tables keeps the default of 1.
    struct Change {
        const char* what;
        std::function<void()> make;
        /// Undo steps back to where the window opened.
        int steps = 1;
    };

    // The walk every change gets: marked; asked (and kept) at Close; Undo to the start
    // clears the mark and Close asks nothing; Redo marks again and Close asks again.
    void walk(const Change& change)
    {
        // Labels every failure below with the change's name.
        SCOPED_TRACE(change.what);
        ASSERT_FALSE(marked()) << "opened marked";
        change.make();
        endOfEvent();
        EXPECT_TRUE(marked()) << "the change left the window unmarked";
        // Fails both when one change leaves extra undo actions and when it leaves none.
        EXPECT_EQ(controller->undoManager()->undoCount(), change.steps);
        // Reset before each close so the count covers only that close.
        asked = 0;
        // The responder answers Cancel, so a marked window must stay open. A count of exactly 1
        // shows the user was asked once.
        ASSERT_FALSE(closes()) << "closed without asking";
        EXPECT_EQ(asked, 1);
        for (int i = 0; i < change.steps; ++i)
            undo();
        EXPECT_FALSE(marked()) << "Undo to the opened state left the mark";
        // The undo manager and the window's mark must agree that nothing is left to save.
        EXPECT_FALSE(controller->undoManager()->hasChanges());
        for (int i = 0; i < change.steps; ++i)
            redo();
        EXPECT_TRUE(marked()) << "Redo left the window unmarked";
        asked = 0;
        ASSERT_FALSE(closes()) << "closed without asking after Redo";
        EXPECT_EQ(asked, 1);
        // Undoes again so the final close starts from the clean state.
        for (int i = 0; i < change.steps; ++i)
            undo();
        EXPECT_FALSE(marked());
        asked = 0;
        // A clean close ends the window, so the loops open a fresh one for each change.
        EXPECT_TRUE(closes()) << "a clean window did not close";
        EXPECT_EQ(asked, 0) << "a clean window asked before closing";
    }

    // Holds a.png, b.png and the fixture component folders for the whole test.
    QTemporaryDir dir;
    QPointer<KELComponentController> controller;
    // Incremented by the alert responder set in SetUp.
    int asked = 0;
};

} // namespace

TEST_F(ComponentEditMarkTest, EveryChangeOfEveryEditorMarksTheWindowUntilUndone)
{
    const QString a = dir.filePath(QStringLiteral("a.png"));
    const QString b = dir.filePath(QStringLiteral("b.png"));
    const QList<Change> changes = {
        { "type a text", [&] { editor<KELTextVariableController>("title")->setValue(QStringLiteral("value"), QStringLiteral("Bye")); } },
        { "choose an option", [&] { editor<KELVariableController>("align")->setValue(QStringLiteral("selectedIndex"), 1); } },
        { "tick a box", [&] { editor<KELVariableController>("bold")->setValue(QStringLiteral("value"), true); } },
        { "drag a slider", [&] { editor<KELVariableController>("size")->setValue(QStringLiteral("value"), 40); } },
        { "change a dimension's unit", [&] { editor<KELVariableController>("width")->setValue(QStringLiteral("selectedIndex"), 1); } },
        { "pick a colour", [&] {
             // The chosen colour (10, 200, 30) differs from the default #336699 (51, 102, 153), so
             // accepting it is a real change.
             acceptNextDialog<QColorDialog>([](QColorDialog* d) { d->setCurrentColor(QColor(10, 200, 30)); });
             auto* well = editor<KELVariableController>("color")->view()->findChild<QPushButton*>(QStringLiteral("colorSwatch"));
             ASSERT_TRUE(well);
             well->click();
         } },
        { "change an opacity", [&] { editor<KELVariableController>("color")->setValue(QStringLiteral("opacity"), 50); } },
        { "pick a font", [&] {
             auto* font = editor<KELFontVariableController>("font");
             font->selectFont();
             // selectFont returns before the dialog closes, so the dialog can be found as a child
             // of the window and accepted here.
             QFontDialog* dialog = controller->window()->findChild<QFontDialog*>();
             ASSERT_TRUE(dialog);
             dialog->setCurrentFont(QFont(QStringLiteral("Serif"), 17));
             dialog->accept();
         } },
        { "type a font family", [&] { editor<KELVariableController>("font")->setValue(QStringLiteral("family"), QStringLiteral("Verdana")); } },
        { "choose a file", [&] {
             // selectFile returns the panel without blocking; the test picks a.png and accepts it.
             QFileDialog* panel = editor<KELFileVariableController>("document")->selectFile();
             ASSERT_TRUE(panel);
             panel->selectFile(a);
             static_cast<QDialog*>(panel)->accept();
         } },
        { "type an address", [&] {
             // Switches the file editor to its address view before the address is typed. Because
             // walk expects one undo step, switching views must not add an undo action of its own.
             editor<KELVariableController>("document")->setValue(QStringLiteral("selectedViewIndex"), 1);
             editor<KELVariableController>("document")->setValue(QStringLiteral("url"), QStringLiteral("https://example.org/"));
         } },
        { "choose a picture", [&] { editor<KELFileVariableController>("picture")->setFileUrl(QUrl::fromLocalFile(b)); } },
        { "show another repetition", [&] { editor<KELIndexedVariableController>("pages")->setValue(QStringLiteral("selectedIndex"), 1); } },
        { "add rows", [&] { editor<KELVariableController>("rows")->setValue(QStringLiteral("textValue"), QStringLiteral("5")); } },
        { "remove rows", [&] { editor<KELVariableController>("rows")->setValue(QStringLiteral("textValue"), QStringLiteral("1")); } },
        { "type into a cell", [&] {
             QAbstractItemModel* model = editor<KELTableVariableController>("links")->tableView()->model();
             // Row 1, column 0 is the Label cell of the second of the three default rows. setData
             // must report success.
             ASSERT_TRUE(model->setData(model->index(1, 0), QStringLiteral("typed"), Qt::EditRole));
         } },
        { "move rows", [&] {
             QAbstractItemModel* model = editor<KELTableVariableController>("links")->tableView()->model();
             QMimeData rows;
             // The payload is put under the table's own pasteboard type and dropped with
             // MoveAction at row 0.
             rows.setData(KELTableVariableController::PboardType, "2");
             ASSERT_TRUE(model->dropMimeData(&rows, Qt::MoveAction, 0, 0, QModelIndex()));
         } },
        { "drop files on the rows", [&] { ASSERT_TRUE(editor<KELTableVariableController>("links")->acceptFiles({ a, b }, 0)); } },
    };
    // Each change starts from a freshly opened, unmarked window, so no change counts toward the
    // next one.
    for (const Change& change : changes) {
        controller = KELOpenComponentWindow(fixtureComponent(dir, EveryKind, EveryKindTemplate));
        ASSERT_TRUE(controller);
        controller->window()->show();
        endOfEvent();
        walk(change);
        // Runs only after "choose a file", because clearing needs a file already set.
        if (change.what == std::string("choose a file")) {
            // Clearing it again is a change of its own.
            controller = KELOpenComponentWindow(fixtureComponent(dir, EveryKind, EveryKindTemplate));
            ASSERT_TRUE(controller);
            editor<KELFileVariableController>("document")->setFileUrl(QUrl::fromLocalFile(a));
            endOfEvent();
            // Dropping the undo history and the mark makes "a file chosen" the state the window
            // counts as opened in. Without this, walk's first assert would fail.
            controller->undoManager()->removeAllActions();
            controller->window()->setWindowModified(false);
            // Clicks every button in the document editor's view whose text is Clear.
            walk({ "clear a file", [&] {
                      for (QPushButton* button : editor<KELVariableController>("document")->view()->findChildren<QPushButton*>())
                          if (button->text() == QStringLiteral("Clear"))
                              button->click();
                  } });
        }
    }
}

TEST_F(ComponentEditMarkTest, EveryChangeOnTheImageMapCanvasMarksTheWindowUntilUndone)
{
    // Registered first so the image-map component opens with the image-map controller.
    KELImageMapController::registerImageMapWindow();
    // Turns canvas coordinates into widget points, so the drags below are written in canvas terms.
    auto at = [this](qreal x, qreal y) {
        auto* map = qobject_cast<KELImageMapController*>(controller.data());
        return map->imageMapView()->widgetPointForCanvasPoint(QPointF(x, y)).toPoint();
    };
    // Sends press, move and release, processing events between them so each event is handled
    // before the next.
    auto drag = [&](QPointF from, QPointF to) {
        QWidget* canvas = qobject_cast<KELImageMapController*>(controller.data())->imageMapView();
        QTest::mousePress(canvas, Qt::LeftButton, {}, at(from.x(), from.y()));
        endOfEvent();
        QTest::mouseMove(canvas, at(to.x(), to.y()));
        endOfEvent();
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(to.x(), to.y()));
    };
    // Returns the object at keyPath inside the first region of the regions repetition.
    auto region = [this](const char* keyPath) {
        auto* regions = controllerAt<KELIndexedVariableController>(controller->rootController(), QStringLiteral("regions"));
        return kit::KeyValueObject::toObject(kit::KeyValueObject::toObject(regions->objectAtIndex(0))->valueForKeyPath(QString::fromLatin1(keyPath)));
    };
    const QList<Change> changes = {
        { "move a region", [&] { drag(QPointF(60, 60), QPointF(80, 75)); } },
        { "resize a region", [&] {
             // Because walk expects one undo step, the selecting click must add no undo action;
             // only the handle drag may.
             drag(QPointF(60, 60), QPointF(60, 60)); // selects it: its handles show
             drag(QPointF(140, 120), QPointF(170, 130));
         } },
        { "nudge a region with the keys", [&] {
             // Selects the region first, since the arrow key is sent to the canvas for the
             // selected region.
             drag(QPointF(60, 60), QPointF(60, 60));
             QWidget* canvas = qobject_cast<KELImageMapController*>(controller.data())->imageMapView();
             QTest::keyClick(canvas, Qt::Key_Right);
         } },
        { "change a region's shape", [&] { region("shape")->setValue(QStringLiteral("selectedIndex"), 1); } },
        { "change a polygon's corners", [&] { region("vertexCount")->setValue(QStringLiteral("textValue"), QStringLiteral("5")); } },
        { "add a region", [&] { editor<KELVariableController>("regionCount")->setValue(QStringLiteral("textValue"), QStringLiteral("2")); } },
    };
    for (const Change& change : changes) {
        // Each canvas change gets its own freshly opened image-map window.
        controller = KELOpenComponentWindowNamed(KELImageMapController::ImageMapComponentName);
        // The lambdas cast the controller to KELImageMapController, so a window of another kind
        // stops the test here.
        ASSERT_TRUE(qobject_cast<KELImageMapController*>(controller.data()));
        controller->window()->show();
        endOfEvent();
        walk(change);
    }
}
