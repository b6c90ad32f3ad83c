#include "app/AppController.h"
#include "componentui/KELComponentLibraryController.h"

#include "support/DefaultsKeys.h"
#include "app/KELBezierPath.h"
#include "app/MainMenu.h"
#include "componentui/KELImageMapController.h"
#include "document/TabView.h"
#include "editor/BatchTextFinder.h"
#include "editor/GoToLineNumber.h"
#include "kit/ActionRouter.h"
#include "kit/Alert.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The fixture holds the shared AppController, so hooks installed in SetUp stay in force until
// TearDown clears them.
class AppControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records each file name and fails only for a path ending in broken.html, so a test can
        // get an open failure without a real document.
        app.setFileOpenerForTesting([this](const QString& path, kit::Error*) {
            opened << QFileInfo(path).fileName();
            return !path.endsWith(QLatin1String("broken.html"));
        });
        // Records each file name and always reports success.
        app.setExternalOpenerForTesting([this](const QString& path) {
            external << QFileInfo(path).fileName();
            return true;
        });
        // Answers every alert at once with the current value of answer, recording its message, so
        // no dialog ever shows.
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            alerts << alert.messageText();
            return answer;
        });
        // Recent projects live in the shared defaults, so each test starts from an empty list and
        // its counts begin at zero.
        kit::UserDefaults::standard().removeValue(KELRecentProjectsKey);
    }
    void TearDown() override
    {
        app.setFileOpenerForTesting({});
        app.setExternalOpenerForTesting({});
        kit::Alert::setResponderForTesting({});
    }
    // Makes a folder, or a one-byte file holding "x" whose parent folders are created first,
    // inside the temporary directory, and returns its full path.
    QString make(const QString& relative, bool folder = false)
    {
        const QString path = dir.filePath(relative);
        if (folder) {
            QDir().mkpath(path);
        } else {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        return path;
    }
    // Reads the list straight from the defaults, so each call sees the state after the latest
    // change.
    QStringList recent() const { return kit::UserDefaults::standard().stringListValue(KELRecentProjectsKey); }

    AppController& app = AppController::sharedInstance();
    QTemporaryDir dir;
    QStringList opened, external, alerts;
    // Which button the alert responder reports; a test sets it before the call that asks.
    int answer = kit::Alert::FirstButtonReturn;
};

} // namespace

// Opening data.bin (no text extension) together with page.html asks one question about data.bin;
// page.html opens whichever answer is given.
TEST_F(AppControllerTest, OpeningFilesWithoutATextExtension)
{
    const QString binary = make(QStringLiteral("data.bin"));
    const QString page = make(QStringLiteral("page.html"));
    struct Case {
        int answer;
        QStringList opened;
        QStringList external;
        AppController::OpenReply reply;
    };
    // First button opens data.bin as text as well; second cancels it, and the reply is Cancel;
    // third hands data.bin to the external opener.
    const Case cases[] = {
        {kit::Alert::FirstButtonReturn, {QStringLiteral("data.bin"), QStringLiteral("page.html")}, {}, AppController::OpenReplySuccess},
        {kit::Alert::SecondButtonReturn, {QStringLiteral("page.html")}, {}, AppController::OpenReplyCancel},
        {kit::Alert::ThirdButtonReturn, {QStringLiteral("page.html")}, {QStringLiteral("data.bin")}, AppController::OpenReplySuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        opened.clear();
        external.clear();
        alerts.clear();
        // Set before openFiles so the responder returns this case's answer.
        answer = c.answer;
        EXPECT_EQ(app.openFiles({binary, page}, true), c.reply);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(external, c.external);
        // Exactly one question per call, about the file without a text extension; page.html raises
        // none.
        EXPECT_EQ(alerts, QStringList({QStringLiteral("The file \"data.bin\" does not have a file extension that Kelp Studio recognizes for text files.")}));
    }
    // Without the prompt the binary file goes to its application.
    opened.clear();
    external.clear();
    alerts.clear();
    // With the prompt turned off, no question is asked and data.bin goes straight to the external
    // opener.
    EXPECT_EQ(app.openFiles({binary, page}, false), AppController::OpenReplySuccess);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(external, QStringList({QStringLiteral("data.bin")}));
}

// A file whose name says text but that holds data is called a binary file, not one
// of an unknown extension; UTF-16 text without a byte-order mark is text.
TEST_F(AppControllerTest, AFileWhoseNameSaysTextButHoldsDataIsCalledBinary)
{
    // Ten bytes "<p>", zero, 1, 2, "</p>": the zero sits at index 3, which the message counts as
    // byte 4.
    const QString data = make(QStringLiteral("data.html"));
    {
        QFile file(data);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("<p>\0\x01\x02</p>", 10));
    }
    const QString wide = make(QStringLiteral("wide.html"));
    {
        QFile file(wide);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // "<p>hi</p>" as UTF-16 little-endian, 9 characters in 18 bytes with a zero after each,
        // and no byte-order mark; it must still be taken as text.
        file.write(QByteArray("<\0p\0>\0h\0i\0<\0/\0p\0>\0", 18));
    }
    const QString unknown = make(QStringLiteral("data.bin"));
    QStringList informative;
    QStringList buttons;
    // This test's own responder also keeps the informative text and the button titles; TearDown
    // clears it.
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        alerts << alert.messageText();
        informative << alert.informativeText();
        buttons = alert.buttonTitles();
        return kit::Alert::FirstButtonReturn;
    });
    // Case 1: a lone binary .html offers only Open Externally or Cancel, and the first button
    // sends it out. Case 2: the UTF-16 file opens with no question. Case 3: one joint question
    // covers the unknown extension and the binary file, and the first button opens both as text.
    const struct Case {
        QStringList files;
        QString message;       // empty: no question
        const char* because;   // in the informative text
        QStringList buttons;
        QStringList opened;
        QStringList external;
    } cases[] = {
        {{data}, QStringLiteral("The file \"data.html\" is not a text file."), "binary data (a zero byte at byte 4)",
         {QStringLiteral("Open Externally"), QStringLiteral("Cancel")}, {}, {QStringLiteral("data.html")}},
        {{wide}, QString(), nullptr, {}, {QStringLiteral("wide.html")}, {}},
        {{unknown, data},
         QStringLiteral("Some of the selected files do not have file extensions that Kelp Studio recognizes for text files."),
         "\"data.html\" hold binary data, not text",
         {QStringLiteral("Open as Text"), QStringLiteral("Cancel"), QStringLiteral("Open Externally")},
         {QStringLiteral("data.bin"), QStringLiteral("data.html")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.join(QLatin1Char(' ')).toStdString());
        opened.clear();
        external.clear();
        alerts.clear();
        informative.clear();
        buttons.clear();
        // The reply is not checked; only the question asked and where each file went.
        app.openFiles(c.files, true);
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(alerts, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        // A null reason means the informative text is not checked.
        if (c.because) {
            ASSERT_EQ(informative.size(), 1);
            EXPECT_TRUE(informative.first().contains(QLatin1String(c.because))) << informative.first().toStdString();
        }
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(external, c.external);
    }
}

// broken.html fails in the opener and missing.html never reaches it; good.html still opens, yet
// the reply is Failure.
TEST_F(AppControllerTest, FailedAndMissingFiles)
{
    const QString broken = make(QStringLiteral("broken.html"));
    const QString good = make(QStringLiteral("good.html"));
    EXPECT_EQ(app.openFiles({broken, good, dir.filePath(QStringLiteral("missing.html"))}, true), AppController::OpenReplyFailure);
    EXPECT_EQ(opened, QStringList({QStringLiteral("broken.html"), QStringLiteral("good.html")})); // the rest still open
    // The broken one, then the missing one, each says why.
    EXPECT_EQ(alerts, QStringList({QStringLiteral("Error Opening Document"),
                                   QStringLiteral("The file \u201cmissing.html\u201d couldn\u2019t be opened because there is no such file.")}));
}

// Eleven folders are added one after another: the newest goes to the top and the eleventh addition
// pushes p0 out of the ten kept.
TEST_F(AppControllerTest, RecentProjectsKeepTenAndDropSettingsOfLeavers)
{
    QStringList folders;
    for (int i = 0; i < 11; ++i)
        folders << make(QStringLiteral("p%1").arg(i), true);
    auto& defaults = kit::UserDefaults::standard();
    const auto names = AppController::projectAutosaveNames(folders[0]);
    // Settings stored under p0's autosave names (window frame, outline items, split view) must go
    // when p0 leaves the list.
    defaults.setValue(QStringLiteral("NSWindow Frame ") + names.frame, QStringLiteral("1 2 3 4"));
    defaults.setValue(QStringLiteral("NSOutlineView Items ") + names.outline, QStringList{QStringLiteral("x")});
    defaults.setValue(names.splitView, 120);
    for (const QString& folder : folders)
        app.addRecentProjectDirectory(folder);
    ASSERT_EQ(recent().size(), 10);
    EXPECT_EQ(recent().first(), folders[10]);
    EXPECT_FALSE(recent().contains(folders[0]));
    EXPECT_FALSE(defaults.value(QStringLiteral("NSWindow Frame ") + names.frame).isValid());
    EXPECT_FALSE(defaults.value(QStringLiteral("NSOutlineView Items ") + names.outline).isValid());
    EXPECT_FALSE(defaults.value(names.splitView).isValid());

    // Adding a folder already listed moves it to the top and leaves the size at 10.
    app.addRecentProjectDirectory(folders[5]); // moves to the top, no duplicate
    EXPECT_EQ(recent().first(), folders[5]);
    EXPECT_EQ(recent().count(folders[5]), 1);
    EXPECT_EQ(recent().size(), 10);

    // Cleanup drops entries whose folder no longer exists on disk.
    QDir(folders[7]).removeRecursively(); // vanished on disk
    app.cleanupRecentProjects();
    EXPECT_FALSE(recent().contains(folders[7]));
}

// Two projects both named site get their parent folder after an em dash ("site — one"); the unique
// "blog" stays bare.
TEST_F(AppControllerTest, RecentProjectsMenu)
{
    const QString a = make(QStringLiteral("one/site"), true);
    const QString b = make(QStringLiteral("two/site"), true);
    const QString c = make(QStringLiteral("three/blog"), true);
    EXPECT_EQ(AppController::recentProjectTitles({a, b, c}),
              QStringList({QStringLiteral("site \u2014 one"), QStringLiteral("site \u2014 two"), QStringLiteral("blog")}));
    // Built while the list is empty (SetUp cleared it).
    QMenu menu;
    app.buildRecentProjectsMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 1); // empty list: a disabled Clear Menu, no separator
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Clear Menu"));
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    // With one project the menu holds its item, a separator and an enabled Clear Menu; triggering
    // Clear Menu empties the stored list.
    app.addRecentProjectDirectory(c);
    app.buildRecentProjectsMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    EXPECT_TRUE(menu.actions()[2]->isEnabled());
    menu.actions()[2]->trigger();
    EXPECT_TRUE(recent().isEmpty());
}

// With one tab, Ctrl+W closes the window, which also keeps Ctrl+Shift+W. With two tabs, Ctrl+W
// moves to Close Tab and the window keeps only Ctrl+Shift+W. Back at one tab, Ctrl+W returns to
// the window.
TEST_F(AppControllerTest, CloseKeysFollowTheTabsOfTheWindow)
{
    QMainWindow window;
    window.setMenuBar(KELBuildMenuBar(&window));
    auto* bar = new TabView;
    window.setCentralWidget(bar);
    QAction* closeWindow = KELFindMenuItem(window.menuBar(), QStringLiteral("closeWindow"));
    QAction* closeTab = KELFindMenuItem(window.menuBar(), QStringLiteral("closeTab"));
    ASSERT_TRUE(closeWindow && closeTab);
    bar->addTab(new Tab(QStringLiteral("/p/a.html"))); // the bar's notification updates the keys
    EXPECT_EQ(closeWindow->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    EXPECT_TRUE(closeWindow->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Shift+W"))));
    EXPECT_TRUE(closeTab->shortcuts().isEmpty());
    bar->addTab(new Tab(QStringLiteral("/p/b.html")));
    EXPECT_EQ(closeTab->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    EXPECT_EQ(closeWindow->shortcuts(), QList<QKeySequence>({QKeySequence(QStringLiteral("Ctrl+Shift+W"))}));
    bar->removeTab(bar->selectedTab());
    EXPECT_EQ(closeWindow->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    // A project window with a single tab closes the tab with Ctrl+W.
    window.setProperty("kelpProjectWindow", true);
    // Recomputed for a project window that has one tab left.
    app.updateCloseWindowCommands(&window);
    EXPECT_EQ(closeTab->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
}

// While a plain widget has focus, every command in unavailableCommands must fail validation;
// comparing the count with the list's size catches a command missing from the menus.
TEST_F(AppControllerTest, CommandsOfLaterWindowsAreShownDisabled)
{
    QMainWindow window;
    window.setMenuBar(KELBuildMenuBar(&window));
    auto* editor = new QWidget;
    window.setCentralWidget(editor);
    // The router judges commands as if this widget had focus; the override is cleared at the end
    // because the router is shared.
    kit::ActionRouter::shared().setFocusOverrideForTesting(editor);
    int checked = 0;
    for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
        const QString name = kit::ActionRouter::actionOf(action);
        if (!AppController::unavailableCommands().contains(name))
            continue;
        ++checked;
        EXPECT_FALSE(kit::ActionRouter::shared().validateAction(action)) << name.toStdString();
    }
    EXPECT_EQ(checked, AppController::unavailableCommands().size()); // present in the menus
    QAction* preferences = nullptr;
    QAction* library = nullptr;
    for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
        if (kit::ActionRouter::actionOf(action) == QLatin1String("showPreferencePanel2:"))
            preferences = action;
        if (kit::ActionRouter::actionOf(action) == QLatin1String("showComponentLibrary:"))
            library = action;
    }
    ASSERT_TRUE(preferences);
    EXPECT_TRUE(kit::ActionRouter::shared().validateAction(preferences));
    // The component library is there once start-up installed it, and opens its window.
    ASSERT_TRUE(library);
    // Library validation passes only after the command is installed; the window it opens is
    // shared, so it is closed afterwards.
    AppController::sharedInstance().installComponentLibraryCommand();
    EXPECT_TRUE(kit::ActionRouter::shared().validateAction(library));
    library->trigger();
    QWidget* libraryWindow = KELComponentLibraryController::sharedInstance().window();
    EXPECT_TRUE(libraryWindow->isVisible());
    libraryWindow->close();
    kit::ActionRouter::shared().setFocusOverrideForTesting(nullptr);
}

TEST_F(AppControllerTest, InsertImageMapOpensTheImageMapWindow)
{
    // The image map window is registered before the trigger; the test then takes the last
    // component window among the top-level widgets and deletes it.
    KELImageMapController::registerImageMapWindow();
    QMainWindow window;
    window.setMenuBar(KELBuildMenuBar(&window));
    auto* editor = new QWidget;
    window.setCentralWidget(editor);
    kit::ActionRouter::shared().setFocusOverrideForTesting(editor);
    QAction* imageMap = nullptr;
    for (QAction* action : window.menuBar()->findChildren<QAction*>())
        if (kit::ActionRouter::actionOf(action) == QLatin1String("showInsertImageMapPanel:"))
            imageMap = action;
    ASSERT_TRUE(imageMap);
    EXPECT_TRUE(kit::ActionRouter::shared().validateAction(imageMap));
    imageMap->trigger();
    kit::ActionRouter::shared().setFocusOverrideForTesting(nullptr);
    KELComponentWindow* opened = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<KELComponentWindow*>(w))
            opened = c;
    ASSERT_TRUE(opened);
    EXPECT_TRUE(qobject_cast<KELImageMapController*>(opened->controller()));
    delete opened;
}

// For a 20 by 10 rectangle half the smaller side is 5, so radius 100 gives the same path as 5,
// radius 3 a different one, and radius 0 a path bounded by the rectangle itself.
TEST(RoundRectPathTest, RadiusIsClampedToHalfTheSmallerSide)
{
    const QRectF r(0, 0, 20, 10);
    EXPECT_EQ(KELRoundRectPath(r, 100), KELRoundRectPath(r, 5));
    EXPECT_NE(KELRoundRectPath(r, 3), KELRoundRectPath(r, 5));
    EXPECT_EQ(KELRoundRectPath(r, 0).boundingRect(), r);
}

// Preview is disabled until the window has a responder. A local responder offering quickPreview:
// then makes the menu item valid, and one trigger counts one preview.
TEST_F(AppControllerTest, PreviewCommandsGoToTheCurrentDocument)
{
    QMainWindow window;
    window.setMenuBar(KELBuildMenuBar(&window));
    auto* editor = new QWidget;
    window.setCentralWidget(editor);
    auto& router = kit::ActionRouter::shared();
    router.setFocusOverrideForTesting(editor);
    QAction* preview = KELFindMenuItem(window.menuBar(), QStringLiteral("preview"));
    ASSERT_TRUE(preview);
    EXPECT_FALSE(router.validateAction(preview)); // no document
    struct Document : kit::Responder {
        int previews = 0;
    } document;
    document.addAction(QStringLiteral("quickPreview:"), [&document](QObject*) { ++document.previews; },
                       [](QAction* item) {
                           item->setText(QStringLiteral("Preview"));
                           return true;
                       });
    router.setWindowResponder(&window, &document);
    EXPECT_TRUE(router.validateAction(preview));
    preview->trigger();
    EXPECT_EQ(document.previews, 1);
    // Detached before the local responder goes out of scope.
    router.setWindowResponder(&window, nullptr);
    router.setFocusOverrideForTesting(nullptr);
}

TEST_F(AppControllerTest, OpenRecentListsTheRecentDocuments)
{
    // A fresh document controller parented to the application replaces the shared one; the reset
    // at the end drops it again.
    kit::DocumentController::resetSharedForTesting();
    auto* controller = new kit::DocumentController(qApp);
    controller->clearRecentDocuments();
    QMenu menu;
    app.buildRecentDocumentsMenu(&menu);
    // An empty list gives a single disabled item.
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    const QString a = make(QStringLiteral("one/index.html"));
    const QString b = make(QStringLiteral("two/index.html"));
    controller->noteNewRecentDocumentURL(QUrl::fromLocalFile(a));
    controller->noteNewRecentDocumentURL(QUrl::fromLocalFile(b));
    app.buildRecentDocumentsMenu(&menu);
    // Two documents, both index.html, told apart by folder, newest first, then a separator and
    // Clear Menu.
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("index.html \u2014 two")); // newest first
    menu.actions()[1]->trigger();
    EXPECT_EQ(opened, QStringList({QStringLiteral("index.html")}));
    menu.actions()[3]->trigger(); // Clear Menu
    EXPECT_TRUE(controller->recentDocumentURLs().isEmpty());
    kit::DocumentController::resetSharedForTesting();
}

// Go to Line and Batch Find are valid for any focused widget; Find, the performFindPanelAction:
// item with data 1, needs an editor.
TEST_F(AppControllerTest, FindPanelsOpenFromTheirMenuItems)
{
    QMainWindow window;
    window.setMenuBar(KELBuildMenuBar(&window));
    auto* editor = new QWidget;
    window.setCentralWidget(editor);
    kit::ActionRouter::shared().setFocusOverrideForTesting(editor);
    QAction* goToLine = nullptr;
    QAction* batchFind = nullptr;
    QAction* find = nullptr;
    for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
        const QString name = kit::ActionRouter::actionOf(action);
        if (name == QLatin1String("showGoToLineNumberPanel:"))
            goToLine = action;
        else if (name == QLatin1String("showBatchTextFinderPanel:"))
            batchFind = action;
        else if (name == QLatin1String("performFindPanelAction:") && action->data().toInt() == 1)
            find = action;
    }
    ASSERT_TRUE(goToLine && batchFind && find);
    EXPECT_TRUE(kit::ActionRouter::shared().validateAction(goToLine));
    EXPECT_TRUE(kit::ActionRouter::shared().validateAction(batchFind));
    // Find needs an editor to search in; a plain widget is none.
    EXPECT_FALSE(kit::ActionRouter::shared().validateAction(find));

    goToLine->trigger();
    EXPECT_TRUE(GoToLineNumber::shared().window()->isVisible());
    batchFind->trigger();
    EXPECT_TRUE(BatchTextFinder::shared().window()->isVisible());
    // Both panels are shared, so they are hidden again for later tests.
    GoToLineNumber::shared().window()->hide();
    BatchTextFinder::shared().window()->hide();
    kit::ActionRouter::shared().setFocusOverrideForTesting(nullptr);
}
