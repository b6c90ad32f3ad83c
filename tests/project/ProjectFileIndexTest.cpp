/*
 * Tests the project's file index, which lists the project's files in the tree's depth-first order
 * under the tree's hiding rules. A listing is prepared in the background, and readers handed out
 * by the index can be used from other threads to fetch the listing or walk the disk, stopping when
 * the callback returns false. The index also follows the tree as folders appear and vanish, and a
 * reader that makes the first listing applies the file types current at that moment. The fixture
 * restores the default file types after each test because tests add a hidden type.
 */
#include "project/ProjectFileIndex.h"

#include "ProjectFixture.h"
#include "ProjectTestSupport.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocumentController.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "project/DirectoryItem.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectOutlineModel.h"
#include "project/ProjectServices.h"
#include "project/ProjectSystem.h"
#include "support/KELExtensionType.h"
#include "support/KELFileTypeManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using projecttest::makeTree;
using projecttest::writeFile;

namespace {

class ProjectFileIndexTest : public projecttest::ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        if (HasFatalFailure())
            return;
    }
    void TearDown() override
    {
        ProjectFixture::TearDown();
        // Tests add "bak" as a hidden type to the shared manager, so it is put back to its
        // defaults for later tests.
        KELFileTypeManager::sharedInstance().resetToDefaults();
    }
    // The index's file list made relative to root by cutting root and the separator after it.
    QStringList files(const ProjectFileIndex& index) const
    {
        QStringList list;
        const std::shared_ptr<const QStringList> paths = index.reader().files();
        for (const QString& path : *paths)
            list << path.mid(root.size() + 1);
        return list;
    }

};

TEST_F(ProjectFileIndexTest, ListsFilesDepthFirstInTheTreesOrderByTheTreesRules)
{
    auto& types = KELFileTypeManager::sharedInstance();
    KELFileTypeManager::ExtensionTypeList list = types.allExtensionTypes();
    // "bak" is added at the front of the type list as a hidden type, so old.bak should not be
    // listed.
    list.prepend(std::make_shared<KELExtensionType>(QStringLiteral("bak"), KELHiddenTypeName));
    types.setExtensionTypes(list);
    makeTree(root, {"index.html", "Page10.html", "page2.html", "b/z.css", "b/a.js", ".git/config", ".htaccess",
                    "KelpStudioTemp_000001.html", "old.bak", "Images/logo.png", "empty/"});
    // A link back up the tree is listed once, not without end.
    ASSERT_TRUE(QFile::link(root, root + "/b/loop"));

    ProjectFileIndex index(root);
    // Nothing is listed until prepare is called, and the list is then built in the background.
    EXPECT_FALSE(index.isReady());
    index.prepare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return index.isReady(); }, 10000));
    // Folders and files share one order that ignores case (b, Images, index) and reads numbers by
    // value (page2 before Page10); dot files, the temp-named file, old.bak and the empty folder
    // are left out.
    EXPECT_EQ(files(index), (QStringList{"b/a.js", "b/z.css", "Images/logo.png", "index.html", "page2.html", "Page10.html"}));

    // A reader on another thread walks the disk as it is now, in the same order, and
    // may stop on the way; a walk to the end is kept.
    writeFile(root + "/b/new.html");
    QStringList walked;
    QStringList stopped;
    // The reader is copied into the thread; the first walk stops when its callback returns false
    // after the second path.
    std::thread([reader = index.reader(), &walked, &stopped] {
        reader.walk([&stopped](const QString& path) {
            stopped << path;
            return stopped.size() < 2;
        });
        reader.walk([&walked](const QString& path) {
            walked << path;
            return true;
        });
    }).join();
    EXPECT_EQ(stopped.size(), 2);
    // The full walk sees the file written after prepare: seven files, with b/new.html second after
    // b/a.js.
    EXPECT_EQ(walked.size(), 7);
    EXPECT_EQ(walked.value(1), root + "/b/new.html");
    // A walk that reached its end replaces the index's listing.
    EXPECT_EQ(*index.reader().files(), walked);
    EXPECT_EQ(index.reader().lastFileCount(), 7);
}

// The index follows the tree: a file added in an expanded folder, a folder moved in whole and a
// folder removed all show up in the listing.
TEST_F(ProjectFileIndexTest, FollowsTheTreesListingsOfFoldersThatAppearAndGo)
{
    makeTree(root, {"index.html", "site/a.html", "old/one.html", "old/deep/two.html"});
    ProjectDocumentController* project = ProjectDocumentController::openProject(root, true);
    ASSERT_TRUE(project);
    ProjectFileIndex* index = project->fileIndex();
    index->prepare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return index->isReady(); }, 10000));
    // site is expanded so its contents are shown in the tree and its new file can be noticed.
    project->fileOutlineView()->expand(project->outlineModel()->indexForItem(project->itemForPath(root + "/site")));

    // A file added in a shown folder, a folder moved in whole, a folder gone.
    writeFile(root + "/site/b.html");
    QTemporaryDir outside;
    makeTree(outside.path(), {"fresh/new.html", "fresh/inner/deeper.html"});
    ASSERT_TRUE(QDir().rename(outside.path() + "/fresh", root + "/fresh"));
    ASSERT_TRUE(QDir(root + "/old").removeRecursively());
    const QStringList expected{"fresh/inner/deeper.html", "fresh/new.html", "index.html", "site/a.html", "site/b.html"};
    // The moved-in folder is listed down to its nested file, and nothing under old remains.
    EXPECT_TRUE(QTest::qWaitFor([&] { return files(*index) == expected; }, 10000));
    ASSERT_EQ(files(*index), expected);
}

} // namespace

namespace {

// The first listing may be made by a reader on its own thread (Open Quickly's worker,
// Batch Find's walk): it follows the file types as they are then, changed or not
// since the project opened.
TEST_F(ProjectFileIndexTest, AReadersFirstListingFollowsTheFileTypesNow)
{
    makeTree(root, {"index.html", "old.bak", "keep.txt"});
    ProjectDocumentController* project = ProjectDocumentController::openProject(root, true);
    ASSERT_TRUE(project);
    // The index has no listing yet, so the reader below makes the first one.
    ASSERT_FALSE(project->fileIndex()->isReady());
    auto& types = KELFileTypeManager::sharedInstance();
    KELFileTypeManager::ExtensionTypeList list = types.allExtensionTypes();
    list.prepend(std::make_shared<KELExtensionType>(QStringLiteral("bak"), KELHiddenTypeName));
    types.setExtensionTypes(list);
    // The change is announced the way the application announces file type changes.
    kit::NotificationCenter::defaultCenter().post(KELFileTypesDidChangeNotification);

    QStringList listed;
    QStringList walked;
    std::thread([reader = project->fileIndex()->reader(), &listed, &walked] {
        // Both fetching the listing and walking the disk leave out old.bak under the new rule.
        listed = *reader.files();
        reader.walk([&walked](const QString& path) {
            walked << path;
            return true;
        });
    }).join();
    const std::string expected = "index.html, keep.txt";
    auto relative = [this](const QStringList& paths) {
        QStringList list;
        for (const QString& path : paths)
            list << path.mid(root.size() + 1);
        return list.join(QStringLiteral(", ")).toStdString();
    };
    EXPECT_EQ(relative(listed), expected);
    EXPECT_EQ(relative(walked), expected);
}

} // namespace
