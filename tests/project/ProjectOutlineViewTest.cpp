/*
 * Exercises the project window's file outline view against a real temporary folder: the question
 * asked before moving rows to the Trash, renaming with Tab, adding files and folders, which menu
 * items are enabled, dimming of binary files, and which folders stay expanded, are watched and are
 * remembered. The fixture builds a fresh document controller and project services for every test.
 * It swaps trashing for an immediate delete that records each path, and answers every alert with
 * the value in `answer` while logging the alert's text. Each test builds a tree with makeTree,
 * calls open() to make the project and its view, then drives the view through select(), which
 * expands a row's parents before selecting it. TearDown closes every project window before it
 * clears the alert responder and the shared controller.
 */
#include "project/ProjectOutlineView.h"

#include "ProjectTestSupport.h"
#include "support/DefaultsKeys.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "kit/Alert.h"
#include "kit/UserDefaults.h"
#include "project/DirectoryItem.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectOutlineModel.h"
#include "project/ProjectServices.h"
#include "project/ProjectSystem.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <random>

using projecttest::makeTree;

namespace {

class ProjectOutlineViewTest : public ::testing::Test {
protected:
    // Shared defaults, file preferences and the document controller are reset before the
    // controller is made, so no test sees another's state. The html default extension is what
    // names the Untitled.html that the add-file test expects.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        kit::UserDefaults::standard().resetForTesting();
        kit::UserDefaults::standard().setValue(KELDefaultFileExtensionKey, QStringLiteral("html"));
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        DocumentWindowController::setFadeDurationForTesting(0);
        controller = new MyDocumentController(QCoreApplication::instance());
        KELInstallProjectServices();
        ProjectServices::shared() = ProjectServices::plainServices();
        // Instead of the Trash, each path is recorded in trashed and removed from disk at once,
        // folders with all their contents, so the tree sees a real deletion.
        ProjectServices::shared().moveToTrash = [this](const QList<QUrl>& urls, QStringList*) {
            for (const QUrl& url : urls) {
                trashed << url.toLocalFile();
                QFileInfo(url.toLocalFile()).isDir() ? QDir(url.toLocalFile()).removeRecursively() : QFile::remove(url.toLocalFile());
            }
            return QList<QUrl>();
        };
        // Every alert is answered with the current value of answer, and its message and
        // informative text go into alerts joined by " | ", the form the trash test compares
        // against.
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            alerts << alert.messageText() + " | " + alert.informativeText();
            return answer;
        });
    }
    void TearDown() override
    {
        // Windows are closed while the alert responder is still installed; the responder and
        // shared controller are cleared only afterwards.
        for (DocumentWindowController* window : controller->projectDocuments())
            window->closeWindowNow();
        kit::Alert::setResponderForTesting(nullptr);
        kit::DocumentController::resetSharedForTesting();
    }
    // Stores the project and its view in the fields that select() and the tests use, so it must
    // run before either. Returns the project so a test can assert it opened.
    ProjectDocumentController* open()
    {
        project = ProjectDocumentController::openProject(root, true);
        view = project->fileOutlineView();
        return project;
    }
    // Replaces the selection with the given rows, paths relative to root. A path with no item
    // fails the test but returns only from this helper.
    void select(const QStringList& paths)
    {
        view->selectionModel()->clearSelection();
        for (const QString& path : paths) {
            DirectoryItem* item = project->itemForPath(root + "/" + path);
            ASSERT_TRUE(item) << path.toStdString();
            // The walk stops below the topmost item, which has no parent and is never expanded.
            // For "site/a.html" it expands only "site", so the file's row exists before it is
            // selected.
            for (DirectoryItem* p = item->parent(); p && p->parent(); p = p->parent())
                view->expand(project->outlineModel()->indexForItem(p));
            view->selectionModel()->select(project->outlineModel()->indexForItem(item), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // NoUpdate moves the current index to the last path given without changing the
            // selection.
            view->selectionModel()->setCurrentIndex(project->outlineModel()->indexForItem(item), QItemSelectionModel::NoUpdate);
        }
    }

    QTemporaryDir dir;
    QString root;
    MyDocumentController* controller = nullptr;
    ProjectDocumentController* project = nullptr;
    ProjectOutlineView* view = nullptr;
    QStringList alerts;
    QStringList trashed;
    // Defaults to confirming, so an unchanged test lets deletions go ahead.
    int answer = kit::Alert::FirstButtonReturn;
};

TEST_F(ProjectOutlineViewTest, MoveToTrashAsksWithTheRightQuestion)
{
    makeTree(root, {"site/a.html", "site/b.html", "c.html", "d.html"});
    ASSERT_TRUE(open());
    struct Case {
        QStringList selection;
        const char* question;
    };
    // A folder selected together with a file inside it is asked about as the folder alone, while
    // two unrelated files get the plural question.
    const Case cases[] = {
        {{"site", "site/a.html"}, "Are you sure that you want to move 'site' and all of its contents to the Trash?"},
        {{"c.html"}, "Are you sure that you want to move 'c.html' to the Trash?"},
        {{"c.html", "d.html"}, "Are you sure that you want to move the selected items and their contents to the Trash?"},
    };
    // Cancelling every question keeps the tree unchanged, so each case starts from the same rows.
    answer = kit::Alert::SecondButtonReturn; // Cancel: nothing happens
    for (const Case& c : cases) {
        alerts.clear();
        select(c.selection);
        view->deleteSelection();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first(), QStringLiteral("Confirm Delete | ") + QString::fromLatin1(c.question));
    }
    EXPECT_TRUE(trashed.isEmpty());

    answer = kit::Alert::FirstButtonReturn;
    select({"site", "site/a.html"});
    // Backspace reaches the same delete path. Only "site" is trashed, not its selected child as
    // well.
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(trashed, QStringList{root + "/site"});
    // The row goes only once the project notices the folder is gone from disk, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!project->itemForPath(root + "/site")); }, 60000));
}

TEST_F(ProjectOutlineViewTest, TabRenamesOneRowOnly)
{
    makeTree(root, {"a.html", "b.html"});
    ASSERT_TRUE(open());
    view->setFocus();
    select({"a.html", "b.html"});
    // With two rows selected, Tab starts no rename.
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_FALSE(view->isEditingName());
    select({"a.html"});
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_TRUE(view->isEditingName());
    auto* editor = view->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "renamed.html");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(view->isEditingName());
    EXPECT_TRUE(QFile::exists(root + "/renamed.html"));
    // After Return commits the new name, the renamed row is still the selected one.
    EXPECT_EQ(view->selectedPath(), root + "/renamed.html") << "the same row stays selected";
}

TEST_F(ProjectOutlineViewTest, AddNewFileBesideTheSelectedFileAndStartRenaming)
{
    makeTree(root, {"sub/page.html"});
    ASSERT_TRUE(open());
    select({"sub/page.html"});
    // The new file goes into the selected file's folder, "sub", and its name is put in edit at
    // once.
    view->addNewFile();
    EXPECT_TRUE(QFile::exists(root + "/sub/Untitled.html"));
    EXPECT_EQ(view->selectedPath(), root + "/sub/Untitled.html");
    EXPECT_TRUE(view->isEditingName());
    view->selectionModel()->clearSelection();
    // With nothing selected, the new folder goes into the project's top folder.
    view->addNewFolder();
    EXPECT_TRUE(QFileInfo(root + "/Untitled").isDir());
}

TEST_F(ProjectOutlineViewTest, MenuItemsFollowTheSelection)
{
    makeTree(root, {"page.html", "data.bin", "sub/"});
    QFile binary(root + "/data.bin");
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    // Four bytes including a zero byte make data.bin count as binary for the menu checks below.
    binary.write(QByteArray("\x00\x01\x02\x03", 4));
    binary.close();
    ASSERT_TRUE(open());
    view->selectionModel()->clearSelection();
    // Actions are named by their selector strings. With nothing selected, actions on an item are
    // off, while Collapse All still applies to the whole tree.
    for (const char* action : {"getInfo:", "rename:", "delete:", "copy:", "openAsText:", "saveSelectedDocument:"})
        EXPECT_FALSE(view->validateMenuItem(QString::fromLatin1(action))) << action;
    EXPECT_TRUE(view->validateMenuItem("collapseAll:"));
    select({"page.html"});
    for (const char* action : {"getInfo:", "rename:", "delete:", "copy:", "openAsText:", "previewSelected:"})
        EXPECT_TRUE(view->validateMenuItem(QString::fromLatin1(action))) << action;
    select({"data.bin"});
    // A binary file cannot be saved as a document but can still be opened as text; a folder
    // cannot.
    EXPECT_FALSE(view->validateMenuItem("saveSelectedDocument:"));
    EXPECT_TRUE(view->validateMenuItem("openAsText:"));
    select({"sub"});
    EXPECT_FALSE(view->validateMenuItem("openAsText:"));

    QApplication::clipboard()->clear();
    // Paste is enabled only after copy has put something on the cleared clipboard. Pasting beside
    // the original gives "page copy.html".
    EXPECT_FALSE(view->validateMenuItem("paste:"));
    select({"page.html"});
    view->copy();
    EXPECT_TRUE(view->validateMenuItem("paste:"));
    view->paste();
    EXPECT_TRUE(QFile::exists(root + "/page copy.html"));

    // The menu is made without a parent, so the unique_ptr owns it. Separators are skipped when
    // titles are compared in order.
    std::unique_ptr<QMenu> menu(view->makeRightClickMenu(nullptr));
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Add New File", "Add New Folder", "Collapse All Folders", "Get Info", "Open As Text",
                                   "Open With…", "Show In File Manager", "Save", "Save As…", "Rename", "Move to Trash",
                                   "Preview", "Live Preview"}));
}

TEST_F(ProjectOutlineViewTest, BinaryFilesAreDimmed)
{
    makeTree(root, {"page.html", "data.bin", "sub/"});
    QFile binary(root + "/data.bin");
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    binary.write(QByteArray("\x00\x01\x02\x03", 4));
    binary.close();
    ASSERT_TRUE(open());
    ProjectOutlineModel* model = project->outlineModel();
    auto openable = [&](const QString& name) {
        return model->indexForItem(project->itemForPath(root + "/" + name)).data(ProjectOutlineModel::OpenableRole).toBool();
    };
    EXPECT_TRUE(openable("page.html"));
    EXPECT_TRUE(openable("sub"));
    // OpenableRole is false only for the binary file; a folder counts as openable.
    EXPECT_FALSE(openable("data.bin"));
}

// Expanded folders relative to root, sorted so the order in which they opened does not matter.
QStringList expandedPaths(const ProjectOutlineView* view, const QString& root)
{
    QStringList paths;
    for (const DirectoryItem* item : view->expandedItemSet())
        paths << item->path().mid(root.size() + 1);
    paths.sort();
    return paths;
}

TEST_F(ProjectOutlineViewTest, StarOpensEveryFolderBelowAndOnlyFoldersAreRemembered)
{
    makeTree(root, {"a/b/c/d.html", "a/b/e.html", "a/f/g.html", "z/y.html", "top.html"});
    ASSERT_TRUE(open());
    const QString key = ProjectDocumentController::expandedItemsDefaultsKey(root);
    select({"a"});
    // Star opens every folder below "a" in steps; isExpanding stays true until the last one is
    // done.
    QTest::keyClick(view, Qt::Key_Asterisk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isExpanding(); }, 10000));
    // Only folders under "a" appear: the file "a/b/e.html" is never expanded, and "z" stays
    // closed. Each expanded folder is also watched.
    const QStringList folders{"a", "a/b", "a/b/c", "a/f"};
    EXPECT_EQ(expandedPaths(view, root), folders);
    for (const QString& folder : folders)
        EXPECT_TRUE(project->watchedFolders().contains(root + "/" + folder)) << folder.toStdString();
    // Files are never expanded; the list is saved once the rows stop changing.
    EXPECT_FALSE(view->isExpanded(project->outlineModel()->indexForItem(project->itemForPath(root + "/a/b/e.html"))));
    QStringList saved;
    for (const QString& folder : folders)
        saved << root + "/" + folder;
    // The defaults key gets full paths in row order, but only after the rows stop changing, hence
    // the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return kit::UserDefaults::standard().stringListValue(key) == saved; }, 10000));
    ASSERT_EQ(kit::UserDefaults::standard().stringListValue(key), saved);

    // A list kept the old way (files too, in row order, paths gone since) opens its folders.
    project->closeWindowNow();
    QCoreApplication::processEvents();
    // A list in the old form, with files, a vanished "/gone" and no "a/b", reopens only the
    // folders it names that still exist: "a" and "a/f".
    kit::UserDefaults::standard().setValue(key, QStringList{root + "/a", root + "/a/b/e.html", root + "/gone", root + "/a/f",
                                                             root + "/a/f/g.html", root + "/top.html"});
    ASSERT_TRUE(open());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isExpanding(); }, 10000));
    EXPECT_EQ(expandedPaths(view, root), (QStringList{"a", "a/f"}));
}

TEST_F(ProjectOutlineViewTest, FoldersChangedBehindTheProgramsBackLeaveTheExpandedRows)
{
    makeTree(root, {"a/b/x.html", "c/d/y.html", "e.html"});
    ASSERT_TRUE(open());
    // select() expands the parents of both files, which leaves four folders expanded.
    select({"a/b/x.html", "c/d/y.html"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isExpanding(); }, 10000));
    ASSERT_EQ(expandedPaths(view, root), (QStringList{"a", "a/b", "c", "c/d"}));

    // Removed and renamed while shown: their rows, watches and expanded state go.
    ASSERT_TRUE(QDir(root + "/a/b").removeRecursively());
    ASSERT_TRUE(QDir().rename(root + "/c", root + "/renamed"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return project->itemForPath(root + "/renamed") && !project->itemForPath(root + "/c"); }, 10000));
    // "a/b" is gone and "c" now appears as "renamed", which does not inherit the expanded state.
    // Only "a" stays expanded, and only root and "a" stay watched.
    EXPECT_TRUE(QTest::qWaitFor([&] { return expandedPaths(view, root) == QStringList{"a"}; }, 10000));
    ASSERT_EQ(expandedPaths(view, root), QStringList{"a"});
    QStringList watched = project->watchedFolders();
    watched.sort();
    EXPECT_EQ(watched, (QStringList{root, root + "/a"}));
}

// The rows shown, as the view lays them out, against a plain walk of the tree: a
// folder's children follow it when it and every folder above it are expanded. Folders
// are opened and closed in random order (each read as it first opens, at every depth,
// also below a closed folder), and the rows are compared after every step and once
// more after the view laid out everything anew.
TEST_F(ProjectOutlineViewTest, RowsShownFollowTheFoldersOpenedOneByOne)
{
    QStringList entries;
    // The fixed seed gives the same 60-folder tree and the same steps on every run. Each folder's
    // parent is drawn from those made before it, the empty string standing for root, so the first
    // is always "d0".
    std::mt19937 random(64);
    QStringList folders{QString()};
    for (int i = 0; i < 60; ++i) {
        const QString parent = folders.at(int(random() % folders.size()));
        const QString folder = (parent.isEmpty() ? QString() : parent + "/") + QStringLiteral("d%1").arg(i);
        folders << folder;
        entries << folder + "/"; // some stay empty
        for (int f = 0; f < int(random() % 4); ++f)
            entries << folder + QStringLiteral("/f%1.html").arg(f);
    }
    entries << "top.html";
    makeTree(root, entries);
    ASSERT_TRUE(open());
    ProjectOutlineModel* model = project->outlineModel();

    auto shown = [&] {
        // The rows as laid out: from the first top row, indexBelow visits every row the view
        // shows, descending into expanded folders.
        QStringList rows;
        for (QModelIndex index = model->index(0, 0); index.isValid(); index = view->indexBelow(index))
            rows << model->itemForIndex(index)->path().mid(root.size() + 1);
        return rows;
    };
    auto expected = [&] {
        QStringList rows;
        // The reference order: each child in model order, followed by its own rows only when the
        // view reports it expanded.
        std::function<void(const DirectoryItem*)> walk = [&](const DirectoryItem* item) {
            for (int i = 0; i < item->childCount(); ++i) {
                const DirectoryItem* child = item->childAt(i);
                rows << child->path().mid(root.size() + 1);
                if (view->isItemExpanded(child))
                    walk(child);
            }
        };
        walk(project->itemForPath(root));
        return rows;
    };
    // Root's empty entry is dropped, so every step picks a real folder.
    folders.removeFirst();
    // A row by its name under a shown folder, found through the model alone (asking
    // the project for a path would read the folders on the way).
    auto childNamed = [&](const QModelIndex& parent, const QString& name) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex child = model->index(row, 0, parent);
            if (model->itemForIndex(child)->itemName() == name)
                return child;
        }
        return QModelIndex();
    };
    for (int step = 0; step < 150; ++step) {
        const QString folder = folders.at(int(random() % folders.size()));
        // Through its parents, first to last: a folder not read yet is read as it opens.
        QModelIndex index;
        // Closed ancestors are expanded on the way down, which reads each folder the first time it
        // opens, at any depth.
        for (const QString& part : folder.split('/')) {
            if (index.isValid() && !view->isExpanded(index))
                view->expand(index);
            index = childNamed(index, part);
            ASSERT_TRUE(index.isValid()) << folder.toStdString();
        }
        // An expanded folder collapses one time in three; otherwise it is expanded. A folder can
        // therefore stay open below a collapsed parent and must reappear when the parent opens.
        if (view->isExpanded(index) && random() % 3 == 0)
            view->collapse(index);
        else
            view->expand(index);
        SCOPED_TRACE(QStringLiteral("step %1: %2").arg(step).arg(folder).toStdString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isExpanding(); }, 10000));
        ASSERT_EQ(shown(), expected());
    }
    // More than ten folders open at the end shows the random steps reached some depth.
    EXPECT_GT(view->expandedItemSet().size(), qsizetype(10));
    const QStringList before = shown();
    // A full relayout must give the same rows the step-by-step updates produced.
    view->doItemsLayout();
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(shown(), expected());
}

} // namespace
