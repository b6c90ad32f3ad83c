#include "project/OpenQuicklyController.h"

#include "AccessibleEventLog.h"
#include "ProjectFixture.h"
#include "ProjectTestSupport.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocumentController.h"
#include "kit/UserDefaults.h"
#include "project/ProjectDocumentController.h"
#include "project/OpenQuicklyLocalSearch.h"
#include "project/ProjectFileIndex.h"
#include "project/ProjectOutlineView.h"
#include "project/ProjectServices.h"
#include "project/ProjectSystem.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>

using projecttest::makeTree;

namespace {

class OpenQuicklyControllerTest : public projecttest::ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        if (HasFatalFailure())
            return;
        panel().localSearchButton()->setChecked(true);
    }
    void TearDown() override
    {
        panel().cancel();
        ProjectFixture::TearDown();
    }
    static OpenQuicklyController& panel() { return OpenQuicklyController::sharedInstance(); }
    static QStringList rows(QTableView* table)
    {
        QStringList list;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            list << table->model()->index(row, 0).data().toString();
        return list;
    }

};

TEST_F(OpenQuicklyControllerTest, OffersTheProjectsFilesAndComesBackEmpty)
{
    makeTree(root, {"index.html", "blog/index.html", "blog/2019/post.html", "css/site.css"});
    ProjectDocumentController* project = ProjectDocumentController::openProject(root, true);
    ASSERT_TRUE(project);

    panel().showWindow();
    ASSERT_TRUE(panel().window()->isVisible());
    panel().fileRegexField()->setText(QStringLiteral("ind"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows(panel().fileTableView()) == QStringList{"index.html"}; }, 10000));
    ASSERT_EQ(rows(panel().fileTableView()), QStringList{"index.html"});
    // One name, two folders by path; the first folder row is picked and Open is enabled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows(panel().folderTableView()) == (QStringList{root + "/blog", root}); }, 10000));
    ASSERT_EQ(rows(panel().folderTableView()), (QStringList{root + "/blog", root}));
    EXPECT_TRUE(panel().openButton()->isEnabled());

    // Closed and shown again: no rows of the last search, nothing to open.
    panel().cancel();
    panel().showWindow();
    EXPECT_TRUE(panel().fileRegexField()->text().isEmpty());
    EXPECT_EQ(panel().fileTableView()->model()->rowCount(), 0);
    EXPECT_EQ(panel().folderTableView()->model()->rowCount(), 0);
    EXPECT_FALSE(panel().openButton()->isEnabled());

    // A file the tree adds while the panel is open shows up.
    panel().fileRegexField()->setText(QStringLiteral("Untitled"));
    project->fileOutlineView()->selectionModel()->clearSelection();
    project->fileOutlineView()->addNewFile();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows(panel().fileTableView()).size() == 1; }, 10000));
    ASSERT_EQ(rows(panel().fileTableView()).size(), 1);
    EXPECT_TRUE(rows(panel().fileTableView()).first().startsWith(QStringLiteral("Untitled")));
}

TEST_F(OpenQuicklyControllerTest, AReaderHearsTheFileTheListStandsOnAndWhichFileEachFolderHolds)
{
    makeTree(root, {"index.html", "blog/index.html", "css/site.css"});
    ASSERT_TRUE(ProjectDocumentController::openProject(root, true));
    panel().showWindow();
    panel().fileRegexField()->setText(QStringLiteral("*"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows(panel().fileTableView()) == (QStringList{"index.html", "site.css"}); }, 10000));
    ASSERT_EQ(rows(panel().fileTableView()), (QStringList{"index.html", "site.css"}));

    // The arrows move in the list while the keyboard stays in the field.
    AccessibleEventLog log;
    QTest::keyClick(panel().fileRegexField(), Qt::Key_Up);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(panel().folderTableView()).size() == 2; }, 10000));
    QTest::keyClick(panel().fileRegexField(), Qt::Key_Down);
    EXPECT_EQ(log.announcements(),
        (QStringList{QStringLiteral("index.html, 2 folders, 1 of 2"), QStringLiteral("site.css in %1/css, 2 of 2").arg(root)}));

    // A folder row names the file it holds.
    QTest::keyClick(panel().fileRegexField(), Qt::Key_Up);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(panel().folderTableView()).size() == 2; }, 10000));
    QAccessibleInterface* folders = QAccessible::queryAccessibleInterface(panel().folderTableView());
    ASSERT_TRUE(folders && folders->tableInterface());
    QAccessibleInterface* first = folders->tableInterface()->cellAt(0, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("index.html in %1/blog").arg(root));
}

// A search that finds nothing says so, as the empty list shows a reader nothing; one
// that finds files says no such thing, and neither does an empty field.
TEST_F(OpenQuicklyControllerTest, ASearchThatFindsNothingSaysSo)
{
    makeTree(root, {"index.html", "css/site.css"});
    ASSERT_TRUE(ProjectDocumentController::openProject(root, true));
    panel().showWindow();
    struct Case {
        const char* typed;
        bool found;
    };
    const Case cases[] = {{"zzz", false}, {"ind", true}, {"", true}, {"nothing.here", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        AccessibleEventLog log;
        QSignalSpy done(&panel(), &OpenQuicklyController::searchDidComplete);
        panel().fileRegexField()->setText(QString::fromLatin1(c.typed));
        if (*c.typed) {
            ASSERT_TRUE(done.wait(10000));
        }
        // Said once the list shows the search: waited for here, so that it is never
        // counted in the next case on a busy machine.
        const auto said = [&] { return log.announcements().contains(QStringLiteral("No files found")); };
        if (!c.found) {
            EXPECT_TRUE(QTest::qWaitFor(said, 10000)) << log.announcements().join(QLatin1Char('|')).toStdString();
        } else {
            QCoreApplication::processEvents();
            EXPECT_FALSE(said()) << log.announcements().join(QLatin1Char('|')).toStdString();
        }
    }
}

} // namespace

// The busy indicator shows while a search runs and is out of sight otherwise (an
// empty bar would look like a button).

TEST_F(OpenQuicklyControllerTest, TheBusyIndicatorShowsOnlyWhileASearchRuns)
{
    OpenQuicklyController& openQuickly = panel();
    openQuickly.showWindow();
    QDialog* window = openQuickly.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
    auto* indicator = window->findChild<QProgressBar*>(QStringLiteral("progressIndicator"));
    ASSERT_TRUE(indicator);
    // The search among open documents and projects, which this machine always has.
    openQuickly.localSearchButton()->setChecked(true);
    openQuickly.changeLocalSearch();
    openQuickly.fileRegexField()->clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !indicator->isVisible(); }, 5000));

    QSignalSpy done(&openQuickly, &OpenQuicklyController::searchDidComplete);
    openQuickly.fileRegexField()->setText(QStringLiteral("index"));
    if (done.isEmpty()) {
        EXPECT_TRUE(indicator->isVisible());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 10000));
    EXPECT_FALSE(indicator->isVisible());
    // Room is kept for it: the field does not jump when it comes and goes.
    EXPECT_TRUE(indicator->sizePolicy().retainSizeWhenHidden());
    openQuickly.fileRegexField()->clear();
    window->close();
}

// The panel's search never lists a project on the window's thread, however it starts
// (the panel shown, the local search chosen in it) and whether or not the project was
// listed before: its worker does, and the rows are the project's files all the same.
TEST_F(OpenQuicklyControllerTest, TheWindowNeverListsAProjectAndTheRowsAreItsFiles)
{
    struct Case {
        const char* name;
        bool listedBefore;
        bool chosenInPanel; // else the panel is shown with the local search on
    };
    const Case cases[] = {
        {"shown, never listed", false, false},
        {"shown, listed before", true, false},
        {"local search chosen, never listed", false, true},
        {"local search chosen, listed before", true, true},
    };
    const QStringList expected{"index.html", "old.bak", "post.html", "site.css"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir site;
        ASSERT_TRUE(site.isValid());
        makeTree(site.path(), {"index.html", "blog/index.html", "blog/2019/post.html", "css/site.css", "old.bak"});
        ProjectDocumentController* project = ProjectDocumentController::openProject(site.path(), true);
        ASSERT_TRUE(project);
        if (c.listedBefore) {
            project->fileIndex()->prepare();
            ASSERT_TRUE(QTest::qWaitFor([&] { return project->fileIndex()->isReady(); }, 10000));
        }
        std::atomic<int> onWindowThread{0};
        ProjectFileIndex::setPrepareObserverForTesting([&onWindowThread] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++onWindowThread;
        });
        if (c.chosenInPanel) {
            panel().localSearchButton()->setChecked(false);
            panel().showWindow();
            panel().localSearchButton()->setChecked(true);
            panel().changeLocalSearch();
        } else {
            panel().showWindow();
        }
        panel().fileRegexField()->setText(QStringLiteral("*"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows(panel().fileTableView()) == expected; }, 10000));
        EXPECT_EQ(rows(panel().fileTableView()), expected);
        EXPECT_EQ(onWindowThread.load(), 0);
        // The worker's listing is the index's: the tree and Batch Find find it ready.
        EXPECT_TRUE(QTest::qWaitFor([&] { return project->fileIndex()->isReady(); }, 10000));
        ProjectFileIndex::setPrepareObserverForTesting({});
        panel().cancel();
        project->closeWindowNow();
        OpenQuicklyLocalSearch::releaseCachedRows();
    }
}
