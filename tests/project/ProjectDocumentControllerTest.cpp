/*
 * Exercises the project window controller end to end: opening a folder as one project window,
 * keeping its tree in step with the disk, naming copies, pasting, moving and dropping files,
 * renaming, sizing the navigator and splitter, opening text files in the window as tabs, and
 * restoring a saved or closed window. The fixture sends every alert and every replace question
 * into lists instead of showing them, so each test can check the text that would have been shown
 * and see that nothing moved. Projects are opened through the fixture's shared document controller
 * and then looked up by their folder. Many checks wait up to a minute because tree refreshes and
 * file reads finish on later event loop turns.
 */
#include "project/ProjectDocumentController.h"

#include "ProjectFixture.h"
#include "ProjectTestSupport.h"
#include "support/DefaultsKeys.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "document/Tab.h"
#include "document/TabView.h"
#include "document/TabbedEditorController.h"
#include "editor/KELHTMLView.h"
#include "kit/Alert.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "kit/document/WindowRestoration.h"
#include "project/DirectoryItem.h"
#include "project/ProjectOutlineModel.h"
#include "project/ProjectServices.h"
#include "project/ProjectSystem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPointer>
#include <QAccessible>
#include <QApplication>
#include <QTest>

using projecttest::makeTree;
using projecttest::writeFile;

namespace {

// Fixture that records, rather than shows, what the controller asks the user: each alert as its
// message and informative text joined by " | ", and each clashing pair handed to the replace
// question.
class ProjectDocumentControllerTest : public projecttest::ProjectFixture {
protected:
    void SetUp() override
    {
        // The base set up runs first; if it failed fatally the hooks below are not installed and
        // the test body stops at its own fatal check.
        ProjectFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The replace question only collects the pairs it is given, so a clash leaves both files
        // as they were and the test can inspect exactly which pairs clashed.
        ProjectServices::shared().askToReplace = [this](const QList<ProjectFilePair>& pairs) { replacePairs += pairs; };
        // Every alert is answered with the first button, as a user pressing the default would, and
        // logged in the joined form the tests compare against.
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            alerts << alert.messageText() + " | " + alert.informativeText();
            return kit::Alert::FirstButtonReturn;
        });
    }
    void TearDown() override
    {
        ProjectFixture::TearDown();
        // The responder is cleared only after the base tear down, so any alert raised while
        // tearing down still lands in this fixture's list.
        kit::Alert::setResponderForTesting(nullptr);
    }
    // Opens root through the document controller with display on, expects no error, and returns
    // the project found for the folder rather than the value the open call returns.
    ProjectDocumentController* openProject()
    {
        kit::Error error;
        controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(root), true, &error);
        EXPECT_TRUE(error.isNull());
        return ProjectDocumentController::projectForDirectory(root);
    }
    // Display texts of the direct children of parent in row order; the default parent gives the
    // top level of the tree.
    static QStringList rowNames(ProjectOutlineModel* model, const QModelIndex& parent = QModelIndex())
    {
        QStringList list;
        for (int row = 0; row < model->rowCount(parent); ++row)
            list << model->index(row, 0, parent).data().toString();
        return list;
    }
    // Builds mime data carrying a file URL for each path, as a drag or the clipboard would; the
    // caller owns the new object, which the tests hold in a unique_ptr.
    static QMimeData* urls(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> list;
        for (const QString& path : paths)
            list << QUrl::fromLocalFile(path);
        data->setUrls(list);
        return data;
    }

    // Alerts in the order shown, each as "message | informative".
    QStringList alerts;
    // Every pair passed to the replace question, across all calls in the test.
    QList<ProjectFilePair> replacePairs;
};

// A folder opens as a single visible project window titled with the folder's name, and opening it
// again reuses that window.
TEST_F(ProjectDocumentControllerTest, FolderOpensAsOneProjectWindowWithItsTree)
{
    makeTree(root, {"index.html", "css/site.css", ".git/config"});
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    EXPECT_EQ(controller->projectDocuments().size(), 1);
    EXPECT_TRUE(project->window()->isVisible());
    // The .git folder is not listed, so the top level holds only css and index.html.
    EXPECT_EQ(rowNames(project->outlineModel()), (QStringList{"css", "index.html"}));
    EXPECT_EQ(project->window()->windowTitle(), QFileInfo(root).fileName());
    // A file two levels down is found to belong to this project.
    EXPECT_EQ(controller->projectDocumentContainingPath(root + "/css/site.css"), project);

    // Opening the folder again brings the same window.
    EXPECT_EQ(openProject(), project);
    // The second open added no project.
    EXPECT_EQ(controller->projectDocuments().size(), 1);
}

// Files added or removed on disk appear in the tree while the window is open, and a refresh keeps
// expanded rows and the selection on their nodes.
TEST_F(ProjectDocumentControllerTest, ChangesOnDiskShowWhileTheWindowIsOpen)
{
    makeTree(root, {"index.html", "site/", "site/a.html"});
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    ProjectOutlineModel* model = project->outlineModel();
    const QModelIndex site = model->indexForItem(project->itemForPath(root + "/site"));
    // Expanding site puts it among the watched folders, which is what lets b.html inside it show
    // up below.
    project->fileOutlineView()->expand(site);
    EXPECT_TRUE(project->watchedFolders().contains(root + "/site"));

    writeFile(root + "/new.html");
    writeFile(root + "/site/b.html");
    // The watcher reports later on the event loop, so the test waits, up to 60 seconds, for each
    // new row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(rowNames(model).contains("new.html")); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(rowNames(model, site).contains("b.html")); }, 60000));

    // Expanded rows and the selection stay on their nodes across the refresh.
    project->selectFileInTree(root + "/site/a.html", false, false);
    // Removing a file at the top level causes another refresh after the selection was made, so the
    // checks below see whether it survived.
    QFile::remove(root + "/index.html");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!rowNames(model).contains("index.html")); }, 60000));
    EXPECT_TRUE(project->fileOutlineView()->isExpanded(model->indexForItem(project->itemForPath(root + "/site"))));
    EXPECT_EQ(project->fileOutlineView()->selectedPath(), root + "/site/a.html");
}

// Names chosen for a copy made onto its own place, one case per row, including names where "copy"
// belongs to the name rather than being a copy suffix.
TEST_F(ProjectDocumentControllerTest, CopyNames)
{
    // existing is an extra file made first (none when empty), destination is the item being copied
    // and already present, folder says whether it is a folder, expected is the name the copy
    // should get.
    struct Case {
        const char* existing;
        const char* destination;
        bool folder;
        const char* expected;
    };
    // Traced: a.html gives "a copy.html", but when "a copy.html" already exists the next free name
    // is "a copy 2.html"; copying "a copy 3.html" raises the number to 4; "a copy 0.html" does not
    // count as numbered, so a plain suffix is added; the folder "my copy" becomes "my copy 2"; a
    // name without extension such as README takes the suffix at its end.
    const Case cases[] = {
        {"", "a.html", false, "a copy.html"},
        {"a copy.html", "a.html", false, "a copy 2.html"},
        {"", "a copy 3.html", false, "a copy 4.html"},
        {"", "a copy.html", false, "a copy 2.html"},
        {"", "f", true, "f copy"},
        {"", "README", false, "README copy"},
        {"", "a copy 0.html", false, "a copy 0 copy.html"},
        {"", "site.v2", true, "site.v2 copy"},
        // "copy" as the whole name, or its first word, is a name, not a copy suffix.
        {"", "copy.html", false, "copy copy.html"},
        {"", "copy 3.html", false, "copy 3 copy.html"},
        {"copy copy.html", "copy.html", false, "copy copy 2.html"},
        {"", "copy copy.html", false, "copy copy 2.html"},
        {"", " copy.html", false, " copy copy.html"},
        {"", "my copy", true, "my copy 2"},
    };
    for (const Case& c : cases) {
        // A fresh temporary folder for each case, so files from earlier cases cannot push the
        // numbering up.
        QTemporaryDir here;
        // A copy onto its own place: the item exists under the destination name.
        if (c.folder)
            QDir().mkpath(here.filePath(QString::fromUtf8(c.destination)));
        else
            writeFile(here.filePath(QString::fromUtf8(c.destination)));
        // The extra file is made only when the case names one.
        if (*c.existing)
            writeFile(here.filePath(QString::fromUtf8(c.existing)));
        // The destination is streamed into the failure message so a failing row can be told apart.
        EXPECT_EQ(ProjectDocumentController::copyPathForDestination(here.filePath(QString::fromUtf8(c.destination)), c.folder),
                  here.filePath(QString::fromUtf8(c.expected)))
            << c.destination;
    }
}

// Pasting a file into its own folder makes numbered copies, and pasting a folder copies it with
// its contents and shows it in the tree.
TEST_F(ProjectDocumentControllerTest, PasteIntoTheSameFolderMakesCopies)
{
    makeTree(root, {"index.html", "img/logo.txt"});
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    std::unique_ptr<QMimeData> data(urls({root + "/index.html"}));
    // Each paste sees the copies made before it, so the three pastes yield " copy", " copy 2" and
    // " copy 3".
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(project->performPaste(data.get(), nullptr));
    EXPECT_TRUE(QFile::exists(root + "/index copy.html"));
    EXPECT_TRUE(QFile::exists(root + "/index copy 2.html"));
    EXPECT_TRUE(QFile::exists(root + "/index copy 3.html"));
    std::unique_ptr<QMimeData> folder(urls({root + "/img"}));
    EXPECT_TRUE(project->performPaste(folder.get(), nullptr));
    EXPECT_TRUE(QFile::exists(root + "/img copy/logo.txt"));
    EXPECT_TRUE(rowNames(project->outlineModel()).contains("img copy"));
}

// A folder cannot be moved or copied into a folder inside it: the operation fails with one alert,
// nothing changes on disk, and drop validation refuses the same drop.
TEST_F(ProjectDocumentControllerTest, NothingMovesOrCopiesIntoItself)
{
    makeTree(root, {"a/b/c.html"});
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    DirectoryItem* b = project->itemForPath(root + "/a/b");
    ASSERT_TRUE(b);
    for (Qt::DropActions mask : {Qt::DropActions(Qt::MoveAction), Qt::DropActions(Qt::CopyAction)}) {
        // The alert list is cleared per action so each pass checks exactly one alert.
        alerts.clear();
        EXPECT_FALSE(project->performFileOperation(mask, {root + "/a"}, b, true));
        ASSERT_EQ(alerts.size(), 1);
        const QString verb = mask & Qt::MoveAction ? "move" : "copy";
        // The expected text takes the verb twice in lower case and once capitalised in the title,
        // so "move" gives "Move Error | You cannot move ...".
        EXPECT_EQ(alerts.first(), QStringLiteral("%1 Error | You cannot %2 \"b\" in this location because you cannot %2 an item into itself")
                                      .arg(verb == "move" ? "Move" : "Copy", verb));
    }
    EXPECT_TRUE(QFile::exists(root + "/a/b/c.html"));
    // No folder a was created inside b, so nothing was partly moved or copied.
    EXPECT_FALSE(QFile::exists(root + "/a/b/a"));
    // Drop validation refuses the same.
    std::unique_ptr<QMimeData> data(urls({root + "/a"}));
    DirectoryItem* target = b;
    int index = -1;
    // The same drop onto b is refused outright with IgnoreAction.
    EXPECT_EQ(project->validateDrop(data.get(), Qt::MoveAction, &target, &index), Qt::IgnoreAction);
}

// Moving a file onto a folder that already has a file of that name hands the pair to the replace
// question and moves nothing.
TEST_F(ProjectDocumentControllerTest, ClashGoesToTheReplaceQuestionAndMovesNothing)
{
    makeTree(root, {"a.html", "sub/a.html"});
    writeFile(root + "/a.html", "outer");
    writeFile(root + "/sub/a.html", "inner");
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    // The call still reports success: the clash is deferred to the question rather than treated as
    // a failure.
    EXPECT_TRUE(project->performFileOperation(Qt::MoveAction, {root + "/a.html"}, project->itemForPath(root + "/sub"), true));
    ASSERT_EQ(replacePairs.size(), 1);
    EXPECT_EQ(replacePairs.first().oldPath, root + "/a.html");
    EXPECT_EQ(replacePairs.first().newPath, root + "/sub/a.html");
    EXPECT_TRUE(replacePairs.first().move);
    QFile inner(root + "/sub/a.html");
    ASSERT_TRUE(inner.open(QIODevice::ReadOnly));
    // The inner file keeps its own content and the outer file stays, so no overwrite took place.
    EXPECT_EQ(inner.readAll(), QByteArray("inner"));
    EXPECT_TRUE(QFile::exists(root + "/a.html"));
}

// Copies and moves into a folder: an item inside another selected item is skipped, a file target
// means its folder, and a move onto its own folder does nothing.
TEST_F(ProjectDocumentControllerTest, MovesAndCopiesIntoAFolder)
{
    makeTree(root, {"f/x.html", "f/y.html", "dest/", "page.html"});
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    DirectoryItem* dest = project->itemForPath(root + "/dest");
    // A folder and one of its files: the folder only.
    EXPECT_TRUE(project->performFileOperation(Qt::CopyAction, {root + "/f", root + "/f/x.html"}, dest, false));
    EXPECT_TRUE(QFile::exists(root + "/dest/f/x.html"));
    EXPECT_FALSE(QFile::exists(root + "/dest/x.html"));
    // Onto a file: into the file's folder.
    EXPECT_TRUE(project->performFileOperation(Qt::MoveAction, {root + "/page.html"}, project->itemForPath(root + "/dest/f/y.html"), true));
    EXPECT_TRUE(QFile::exists(root + "/dest/f/page.html"));
    EXPECT_FALSE(QFile::exists(root + "/page.html"));
    // A move onto its own place does nothing.
    EXPECT_TRUE(project->performFileOperation(Qt::MoveAction, {root + "/dest/f/page.html"}, project->itemForPath(root + "/dest/f"), true));
    EXPECT_TRUE(QFile::exists(root + "/dest/f/page.html"));
    EXPECT_FALSE(QFile::exists(root + "/dest/f/page copy.html"));
}

// Drop validation can change where a drop lands and which action it takes.
TEST_F(ProjectDocumentControllerTest, DropValidationRetargets)
{
    makeTree(root, {"a.html", "b.html", "sub/c.html"});
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    std::unique_ptr<QMimeData> outside(urls({dir.path() + "/sub/c.html"}));

    // Onto a file row of the root: between the siblings, below the file.
    DirectoryItem* target = project->itemForPath(root + "/b.html");
    int index = -1;
    // Dropped onto the root's file b.html with both actions allowed, the drop becomes a move into
    // the root (target null) at row 2, below b.html.
    EXPECT_EQ(project->validateDrop(outside.get(), Qt::CopyAction | Qt::MoveAction, &target, &index), Qt::MoveAction);
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(index, 2);

    // A move onto the folder the file already lies in: onto the folder itself.
    target = project->itemForPath(root + "/sub/c.html");
    // The index starts at 5 so the test can see it reset to -1, which marks a drop onto the folder
    // itself.
    index = 5;
    EXPECT_EQ(project->validateDrop(outside.get(), Qt::MoveAction, &target, &index), Qt::MoveAction);
    EXPECT_EQ(target, project->itemForPath(root + "/sub"));
    EXPECT_EQ(index, -1);

    // With only copy allowed the same drop is accepted as a copy.
    EXPECT_EQ(project->validateDrop(outside.get(), Qt::CopyAction, &target, &index), Qt::CopyAction);
    QMimeData empty;
    // Mime data without URLs is ignored.
    EXPECT_EQ(project->validateDrop(&empty, Qt::CopyAction, &target, &index), Qt::IgnoreAction);
}

// Renames from the tree report a taken or empty name in alerts over the project's window, and a
// rename through the model needs no alert and selects the renamed file.
TEST_F(ProjectDocumentControllerTest, RenameFromTheTreeAlertsAndSelects)
{
    makeTree(root, {"a.html", "b.html"});
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    // The alerts stand over the project's window, whatever window is in front when the
    // rename ends.
    QList<QWidget*> over;
    // The observer records the window each alert is shown over, independent of the responder that
    // answers it.
    kit::Alert::setObserverForTesting([&over](const kit::Alert& alert) { over << alert.windowShownOver(); });
    QWidget front;
    front.setWindowTitle(QStringLiteral("Another window"));
    front.show();
    // Another window is made active so the check below shows the alerts do not follow the active
    // window.
    QApplication::setActiveWindow(&front);
    project->renameItem(project->itemForPath(root + "/a.html"), "b.html");
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first(), "File Name Exists | A file already exists with the specified file name.");
    // An empty name is refused with its own alert.
    project->renameItem(project->itemForPath(root + "/a.html"), "");
    EXPECT_EQ(alerts.last(), "Rename Error | The file must be given a name.");
    kit::Alert::setObserverForTesting({});
    // Both alerts stood over the project's window even though another window was active.
    EXPECT_EQ(over, (QList<QWidget*>{project->window(), project->window()}));
    alerts.clear();
    // Through the model, as the tree's editor does it.
    ProjectOutlineModel* model = project->outlineModel();
    // setData is how the tree's inline editor commits a name; it returns true and raises no alert.
    EXPECT_TRUE(model->setData(model->indexForItem(project->itemForPath(root + "/a.html")), QStringLiteral("z.html")));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(QFile::exists(root + "/z.html"));
    // The rename re-sorts the rows, so z.html now follows b.html.
    EXPECT_EQ(rowNames(model), (QStringList{"b.html", "z.html"}));
    EXPECT_EQ(project->fileOutlineView()->selectedPath(), root + "/z.html");
}

// Worked numbers with 600 available: no saved height gives 150, 30 is raised to 100, 900 is capped
// at 600, 220 is kept; for the main split in 1000, 900 goes to 1000, 40 goes to 0, 300 is kept.
TEST_F(ProjectDocumentControllerTest, NavigatorHeightAndSplitterRules)
{
    EXPECT_EQ(ProjectDocumentController::navigatorHeightForShowing(std::nullopt, 600), 150);
    EXPECT_EQ(ProjectDocumentController::navigatorHeightForShowing(30.0, 600), 100);
    EXPECT_EQ(ProjectDocumentController::navigatorHeightForShowing(900.0, 600), 600);
    EXPECT_EQ(ProjectDocumentController::navigatorHeightForShowing(220.0, 600), 220);
    EXPECT_EQ(ProjectDocumentController::constrainMainSplitPosition(900, 1000), 1000);
    EXPECT_EQ(ProjectDocumentController::constrainMainSplitPosition(40, 1000), 0);
    EXPECT_EQ(ProjectDocumentController::constrainMainSplitPosition(300, 1000), 300);
}

// A text file picked in the tree opens in the project window, and closing it leaves the window
// open and empty.
TEST_F(ProjectDocumentControllerTest, TextFilesOpenInTheWindowAndItStaysWithoutThem)
{
    makeTree(root, {"index.html"});
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    project->selectFileInTree(root + "/index.html", true, true);
    project->updateCurrentDocument();
    // The document arrives on a later turn of the event loop, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return project->currentDocument() != nullptr; }, 60000));
    MyDocument* document = project->currentDocument();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->filePath(), root + "/index.html");
    EXPECT_EQ(document->windowController(), project);
    // The title joins the folder name and the file name with an em dash.
    EXPECT_EQ(project->window()->windowTitle(), QFileInfo(root).fileName() + QStringLiteral(" \u2014 index.html"));
    // A file of the project opened from elsewhere goes to the project window.
    EXPECT_EQ(controller->getWindowControllerForDocument(document), project);

    // A guarded pointer, so the test can tell if closing the last document deleted the controller.
    QPointer<ProjectDocumentController> alive(project);
    document->closeWithWindowUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alive || alive->documents().isEmpty(); }, 60000));
    // Pending deferred deletes are run now, so a deletion queued by the close would already have
    // happened before alive is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(alive);
    EXPECT_TRUE(project->documents().isEmpty());
    EXPECT_TRUE(project->window()->isVisible());
}

// Open Recent lists files outside projects only: a project's files are reached through it.
TEST_F(ProjectDocumentControllerTest, FilesOfAnOpenProjectAreNotRecentDocuments)
{
    makeTree(root, {"index.html"});
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString alone = outside.filePath(QStringLiteral("alone.html"));
    makeTree(outside.path(), {"alone.html"});
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    kit::Error error;
    MyDocument* inside = qobject_cast<MyDocument*>(
        controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(root + "/index.html"), true, &error));
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->windowController(), project);
    ASSERT_TRUE(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(alone), true, &error));
    EXPECT_EQ(controller->recentDocumentURLs(), QList<QUrl>{QUrl::fromLocalFile(alone)});
    // Saving a project's file does not add it either.
    ASSERT_TRUE(inside->saveToURL(inside->fileURL(), inside->fileType(), kit::SaveOperation::Save, &error));
    EXPECT_EQ(controller->recentDocumentURLs(), QList<QUrl>{QUrl::fromLocalFile(alone)});
}

// A file picked in the tree (a double click, Return) is read on a worker and shown
// in the window as a tab once its text is whole, with the keyboard. Files picked
// one after another come to the front in the order picked, whichever read ends
// first; a file picked again while it is read opens once; a file that cannot be
// read is reported and leaves the window as it was.
TEST_F(ProjectDocumentControllerTest, FilesPickedInTheTreeAreReadOnAWorkerAndShownInTheOrderPicked)
{
    kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInProjectsKey, true);
    makeTree(root, {"index.html"});
    const QString big = root + "/big.html";
    const QString index = root + "/index.html";
    const QString broken = root + "/broken.html";
    // Four megabytes of text, so its read is still running when the next file is picked.
    ASSERT_TRUE(writeFile(big, QByteArray(4 << 20, 'x')));
    // The broken file exists while the project opens, so the tree lists it before it is removed
    // below.
    ASSERT_TRUE(writeFile(broken));
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    project->window()->show();
    auto pick = [&](const QString& path) {
        project->selectFileInTree(path, true, true);
        project->updateCurrentDocument();
    };
    auto tabPaths = [&] {
        QStringList paths;
        for (Tab* tab : project->tabbedEditor()->tabView()->tabs())
            paths << tab->path();
        return paths;
    };

    pick(big);
    // Right after the pick the file is being opened, and no document exists for it yet.
    EXPECT_TRUE(controller->isOpeningURL(QUrl::fromLocalFile(big)));
    EXPECT_EQ(project->currentDocument(), nullptr);
    EXPECT_EQ(controller->documentForURL(QUrl::fromLocalFile(big)), nullptr);
    // Picking big again while it is read must not open it twice; index is picked after it.
    pick(big);
    pick(index);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return project->currentDocument() && project->currentDocument()->filePath() == index
            && !controller->isOpeningURL(QUrl::fromLocalFile(big));
    }, 60000));
    // The tabs keep the order the files were picked in, big first, whichever read ended first.
    EXPECT_EQ(tabPaths(), (QStringList{big, index}));
    // Two documents only: the repeated pick of big made none of its own.
    EXPECT_EQ(controller->documents().size(), 2);
    auto* bigDocument = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(big)));
    ASSERT_TRUE(bigDocument);
    EXPECT_EQ(bigDocument->currentString().size(), 4 << 20);
    EXPECT_EQ(bigDocument->windowController(), project);
    MyDocument* shown = project->currentDocument();
    EXPECT_EQ(shown->currentString(), QStringLiteral("<p>x</p>\n"));
    EXPECT_FALSE(shown->isDocumentEdited());
    // Focus moves to the shown file's text view once it is in place.
    EXPECT_TRUE(QTest::qWaitFor([&] { return project->window()->focusWidget() == static_cast<QWidget*>(shown->textView()); }, 10000));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();

    // A file gone from the disk before the tree heard of it.
    ASSERT_TRUE(QFile::remove(broken));
    pick(broken);
    // The failed read shows up as an alert naming the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 60000));
    EXPECT_TRUE(alerts.first().contains(QLatin1String("broken.html"))) << alerts.first().toStdString();
    // The shown document, the tabs and the document list are unchanged by the failed read.
    EXPECT_EQ(project->currentDocument(), shown);
    EXPECT_EQ(tabPaths(), (QStringList{big, index}));
    EXPECT_EQ(controller->documentForURL(QUrl::fromLocalFile(broken)), nullptr);
}

// A window encoded for restoration comes back on the same folder with its expanded rows, and a
// saved folder that no longer exists restores nothing.
TEST_F(ProjectDocumentControllerTest, SavedWindowComesBack)
{
    makeTree(root, {"index.html", "sub/a.html"});
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    project->fileOutlineView()->expand(project->outlineModel()->indexForItem(project->itemForPath(root + "/sub")));
    const QVariantList saved = kit::WindowRestoration::encodeWindows({project});
    ASSERT_EQ(saved.size(), 1);
    // The window is closed and the test waits until no project remains before restoring.
    project->closeWindowNow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->projectDocuments().isEmpty(); }, 60000));

    ProjectDocumentController* restored = ProjectDocumentController::restoreWindow(saved.first().toMap());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->directory(), root);
    EXPECT_EQ(controller->projectDocuments().size(), 1);
    // The expanded rows come back under the folder's name.
    EXPECT_TRUE(restored->fileOutlineView()->isItemExpanded(restored->itemForPath(root + "/sub")));

    // A folder that is gone restores nothing.
    QVariantMap gone = saved.first().toMap();
    QVariantMap state = gone.value(kit::WindowRestoration::StateKey).toMap();
    // The saved state is edited to point at a missing folder; everything else in it stays as
    // saved.
    state[KELProjectDocumentControllerDirectoryKey] = QUrl::fromLocalFile(root + "/missing").toString();
    gone[kit::WindowRestoration::StateKey] = state;
    EXPECT_EQ(ProjectDocumentController::restoreWindow(gone), nullptr);
}

// Closing a project window keeps its tabs for the next opening (Recent Projects
// opens the folder again): the window's state is saved before its documents
// close, and nothing saved later (as the window goes, at quit) forgets them.
TEST_F(ProjectDocumentControllerTest, ClosedWindowReopensWithItsTextTabs)
{
    kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInProjectsKey, true);
    makeTree(root, {"index.html", "sub/a.html", "sub/b.css"});
    const QStringList tabs {root + "/index.html", root + "/sub/a.html"};
    auto tabPaths = [](ProjectDocumentController* window) {
        QStringList paths;
        for (Tab* tab : window->tabbedEditor()->tabView()->tabs())
            paths << tab->path();
        return paths;
    };
    struct Case {
        const char* how;
        // The second case checks that the save made at quit does not forget the tabs kept at
        // close.
        bool quitAfter; // the application quits after the window closed
    } cases[] = {{"window closed", false}, {"window closed, then the application quits", true}};
    // Both cases run on the same folder in one test, each starting with no open project.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ProjectDocumentController* project = openProject();
        ASSERT_TRUE(project);
        ASSERT_TRUE(project->usesTabs());
        // Each file is picked in turn, as a user would, to become a tab.
        for (const QString& file : tabs) {
            project->selectFileInTree(file, true, true);
            project->updateCurrentDocument();
        }
        // Each file picked is read on a worker (the tabs may already stand for them,
        // brought back from the last opening).
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (const QString& file : tabs)
                if (!controller->documentForURL(QUrl::fromLocalFile(file)))
                    return false;
            return true;
        }, 60000));
        ASSERT_EQ(tabPaths(project), tabs);
        // As the user closes it: the window's close box.
        project->window()->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->projectDocuments().isEmpty(); }, 10000));
        if (c.quitAfter) {
            // Posting the termination notification stands for the application quitting after the
            // window already closed.
            kit::NotificationCenter::defaultCenter().post(QStringLiteral("KELApplicationWillTerminateNotification"), qApp);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Every document closed with the window.
        ASSERT_TRUE(controller->documents().isEmpty());

        ProjectDocumentController* again = openProject();
        ASSERT_TRUE(again);
        // The tabs come back (their documents are read as each is chosen).
        EXPECT_EQ(tabPaths(again), tabs);
        again->closeWindowNow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->projectDocuments().isEmpty(); }, 10000));
        // The window is closed and deletions flushed so the next case opens a fresh project.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

namespace {

// F6 goes from the text to the tree first in a project window, and round.
TEST_F(ProjectDocumentControllerTest, F6LeadsFromTheTextToTheTreeAndBack)
{
    makeTree(root, {"index.html"});
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    project->showItemAtPath(root + QStringLiteral("/index.html"));
    // The text view exists only once the document is shown, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return project->currentDocument() && project->currentDocument()->textView(); }, 5000));
    QWidget* w = project->window();
    w->show();
    w->activateWindow();
    // Key clicks go to the window, so it must be active before sending F6.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QWidget* text = project->currentDocument()->textView();
    text->setFocus();
    // The tree is exposed to accessibility under the name "Project files".
    EXPECT_EQ(QAccessible::queryAccessibleInterface(project->fileOutlineView())->text(QAccessible::Name), QStringLiteral("Project files"));
    QTest::keyClick(w->windowHandle(), Qt::Key_F6);
    EXPECT_EQ(QApplication::focusWidget(), project->fileOutlineView());
    QTest::keyClick(w->windowHandle(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), text);
}

// A project reopened with its navigator showing keeps its tree: the navigator takes
// its height once the window has its size. The navigator pane never gets smaller
// than 22 points.
TEST_F(ProjectDocumentControllerTest, ReopenedWithTheNavigatorShowingTheTreeStaysAndThePaneKeepsItsMinimum)
{
    // The navigator factory returns a plain widget, enough to give the left split a second pane.
    DocumentWindowController::setCodeNavigatorFactory([](DocumentWindowController*) { return new QWidget; });
    makeTree(root, {"index.html", "a.html"});
    ProjectDocumentController* project = openProject();
    ASSERT_TRUE(project);
    project->window()->resize(800, 600);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(project->window()));
    project->showCodeNavigator(true, false);
    KELSplitView* left = project->leftSplitView();
    ASSERT_EQ(left->count(), 2);
    const int total = left->sizes().value(0) + left->sizes().value(1);
    // The navigator pane is set to 180, the height expected back after reopening.
    left->setSizes({total - 180, 180});
    QCoreApplication::processEvents();
    // The old window is watched through a guarded pointer because its deletion is posted.
    QPointer<QWidget> closed = project->window();
    project->closeWindowNow();
    // The window goes (its deletion is posted) before the project opens again.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !closed || !closed->isVisible();
    }, 5000));

    project = openProject();
    ASSERT_TRUE(project);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(project->window()));
    left = project->leftSplitView();
    // The splitter gets its sizes only after the window is laid out, so the test waits for a
    // non-zero navigator pane.
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->count() == 2 && left->sizes().value(1) > 0; }, 5000));
    EXPECT_TRUE(project->isShowingCodeNavigator());
    EXPECT_EQ(left->sizes().value(1), 180);
    // More than 100 for the tree shows the navigator's height did not squeeze it out.
    EXPECT_GT(left->sizes().value(0), 100) << "the tree keeps its room";

    // Squeezed to nothing by its divider or a resize: 22 points stay.
    const int now = left->sizes().value(0) + left->sizes().value(1);
    // The divider is pushed to leave the navigator 5, then the window shrinks by 10 to force a
    // relayout.
    left->setSizes({now - 5, 5});
    project->window()->resize(project->window()->width(), project->window()->height() - 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->sizes().value(1) == ProjectDocumentController::MinimumNavigatorHeight; }, 5000))
        << left->sizes().value(1);
    // The factory is cleared so later tests do not get this navigator.
    DocumentWindowController::setCodeNavigatorFactory({});
}

} // namespace
