// The commands of a project's window stay in that project while others are open:
// Batch Find, its Replace All, Open Quickly and what it opens.
#include "ProjectFixture.h"
#include "ProjectTestSupport.h"
#include "SeededRandom.h"
#include "app/RegisteredDefaults.h"
#include "document/MyDocument.h"
#include "editor/BatchTextFinder.h"
#include "editor/KELHTMLView.h"
#include "project/OpenQuicklyController.h"
#include "project/ProjectDocumentController.h"
#include "support/DefaultsKeys.h"
#include "support/StringAdditions.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using projecttest::writeFile;

namespace {

// Adds a second folder for another project. Open Quickly is set to search locally, batch find uses
// regex type 0, and the panel's openFiles service is replaced so files it opens are recorded in
// openedByPanel instead.
class ProjectSystemTest : public projecttest::ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        // If the base setup failed fatally, the second folder and services are left alone.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(second.isValid());
        KELRegisterDefaults();
        kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(0));
        kit::UserDefaults::standard().setValue(KELOpenQuicklyLocalKey, true);
        openedByPanel.clear();
        ProjectServices::shared().openFiles = [this](const QStringList& paths) { openedByPanel << paths; };
    }
    void TearDown() override
    {
        OpenQuicklyController::sharedInstance().cancel();
        BatchTextFinder::shared().window()->hide();
        BatchTextFinder::shared().resetValues();
        // Each document is marked unchanged before it closes, so text the test typed in is dropped
        // with it.
        for (kit::Document* document : controller->documents()) {
            document->updateChangeCount(kit::ChangeType::Cleared);
            document->close();
        }
        ProjectFixture::TearDown();
    }
    // Paths of the documents behind the row selected in Open Quickly; an entry that is null or not
    // a local file becomes an empty string. With no selected result the list is empty.
    static QStringList folderRowPaths(OpenQuicklyController& panel)
    {
        QStringList paths;
        if (const OpenQuicklyResultRef result = panel.selectedResult()) {
            for (const auto& entry : result->documents())
                paths << (entry && entry->fileURL().isLocalFile() ? entry->fileURL().toLocalFile() : QString());
        }
        return paths;
    }
    QTemporaryDir second;
    QStringList openedByPanel;
};

// Two projects with files of the same names (two themes' header.php), some open, some
// of those typed in; the user works in one window or the other. What Batch Find lists
// and replaces, what Open Quickly offers and what its Return opens are that window's
// project's files, and exactly those of them that match.
TEST_F(ProjectSystemTest, EveryCommandOfAProjectsWindowStaysInThatProject)
{
    const QStringList names = {"header.php", "index.html", "blog/header.php", "css/site.css", "about.html"};
    const QString words[] = {QStringLiteral("sea "), QStringLiteral("sky "), QStringLiteral("<p>\n")};
    // Each seed draws different texts and a different choice of open and edited files. The theme
    // folders are named per seed, so files from an earlier seed cannot be mistaken for the current
    // ones.
    for (quint32 seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SeededRandom random(seed);
        const QString folders[2] = {root + QStringLiteral("/theme%1").arg(seed), second.path() + QStringLiteral("/theme%1").arg(seed)};
        for (const QString& folder : folders) {
            for (const QString& name : names) {
                QString text;
                // The loop runs one more time than the number drawn, so every file gets at least
                // one word, though not necessarily "sea".
                for (qsizetype w = random(5); w >= 0; --w)
                    text += words[random(3)];
                ASSERT_TRUE(writeFile(folder + QLatin1Char('/') + name, text.toUtf8()));
            }
        }
        ProjectDocumentController* projects[2] = {ProjectDocumentController::openProject(folders[0], true),
            ProjectDocumentController::openProject(folders[1], true)};
        ASSERT_TRUE(projects[0] && projects[1]);
        for (const QString& folder : folders) {
            for (const QString& name : names) {
                // Some files stay closed, so batch find has to read them from disk.
                if (random(2) == 0)
                    continue;
                kit::Error error;
                auto* open = qobject_cast<MyDocument*>(
                    controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(folder + QLatin1Char('/') + name), true, &error));
                ASSERT_TRUE(open && open->textView());
                // "SEA " typed at the start of some open files is never saved; only a
                // case-insensitive search of the unsaved text finds it.
                if (random(2) == 0)
                    open->textView()->replaceCharactersWithUndoInRange(kit::Range(0, 0), QStringLiteral("SEA "));
            }
        }
        // The window drawn here is made active. Both panels are expected to work on its project
        // alone.
        const int front = int(random(2));
        const QString inside = folders[front] + QLatin1Char('/');
        QWidget* window = projects[front]->window();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // The text of each file now: an open one's unsaved text, else the disk's.
        auto textOf = [&](const QString& path) {
            auto* open = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path)));
            if (open)
                return open->textView()->string();
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QStringList expected;
        QHash<QString, QString> before;
        for (const QString& folder : folders) {
            for (const QString& name : names) {
                const QString path = folder + QLatin1Char('/') + name;
                before.insert(path, textOf(path));
                // Expected hits are the front project's files whose current text contains "sea" in
                // any case, including those that only have the typed "SEA ".
                if (folder == folders[front] && textOf(path).contains(QStringLiteral("sea"), Qt::CaseInsensitive))
                    expected << path;
            }
        }
        expected.sort();

        // Batch Find, from the panel in front of the window.
        BatchTextFinder& finder = BatchTextFinder::shared();
        finder.resetValues();
        finder.fileField()->clear();
        // Ignore case matches how the expected list was built.
        finder.ignoreCaseButton()->setChecked(true);
        finder.showWindow();
        finder.findComboBox()->setEditText(QStringLiteral("sea"));
        QSignalSpy finished(&finder, &BatchTextFinder::findFinished);
        ASSERT_TRUE(finder.find());
        ASSERT_TRUE(finished.wait(10000));
        QStringList found;
        for (const auto& file : finder.outlineViewItemsArray())
            found << file->filePath;
        found.sort();
        EXPECT_EQ(found.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());

        // Its Replace All changes the front project's texts alone.
        QSignalSpy replaced(&finder, &BatchTextFinder::replaceFinished);
        finder.replaceField()->setText(QStringLiteral("lake"));
        finder.replaceAll();
        ASSERT_TRUE(replaced.wait(10000));
        // After Replace All, every "sea" in any case in the front project reads "lake", in open
        // and closed files alike, while the other project's texts are exactly as before.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QString after = it.value();
            if (it.key().startsWith(inside))
                after.replace(QStringLiteral("sea"), QStringLiteral("lake"), Qt::CaseInsensitive);
            EXPECT_EQ(textOf(it.key()).toStdString(), after.toStdString()) << it.key().toStdString();
        }
        finder.window()->hide();
        finder.resetValues();

        // Open Quickly, searching the project only: every name and folder offered is the
        // project's, and Return opens its header.php.
        OpenQuicklyController& panel = OpenQuicklyController::sharedInstance();
        panel.localSearchButton()->setChecked(true);
        panel.showWindow();
        QSignalSpy done(&panel, &OpenQuicklyController::searchDidComplete);
        panel.fileRegexField()->setText(QStringLiteral("*"));
        // Four rows, not five: header.php and blog/header.php share a name and show as one row.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.fileTableView()->model()->rowCount() == 4; }, 10000));
        for (int row = 0; row < panel.fileTableView()->model()->rowCount(); ++row) {
            panel.fileTableView()->selectRow(row);
            for (const QString& path : folderRowPaths(panel))
                EXPECT_TRUE(path.startsWith(inside)) << path.toStdString();
        }
        panel.fileRegexField()->setText(QStringLiteral("header.php"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.fileTableView()->model()->rowCount() == 1; }, 10000));
        panel.fileTableView()->selectRow(0);
        // The header.php row holds both of the front project's files. The wait lets the folder
        // list fill in after the row is selected.
        ASSERT_TRUE(QTest::qWaitFor([&] { return folderRowPaths(panel).size() == 2; }, 10000));
        EXPECT_EQ(folderRowPaths(panel), (QStringList{inside + "blog/header.php", inside + "header.php"}));
        ASSERT_TRUE(panel.selectedDocument());
        const QString chosen = panel.selectedDocument()->fileURL().toLocalFile();
        EXPECT_TRUE(chosen.startsWith(inside)) << chosen.toStdString();
        MyDocument* chosenOpen = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(chosen)));
        // Return hides the panel. A chosen file that was not already open goes through the
        // replaced openFiles service, so it is the one path recorded.
        QTest::keyClick(panel.fileRegexField(), Qt::Key_Return);
        EXPECT_FALSE(panel.window()->isVisible());
        if (!chosenOpen) {
            EXPECT_EQ(openedByPanel, QStringList{chosen});
        }
        openedByPanel.clear();

        // Documents and both windows close at the end of each seed, so the next one starts with no
        // open projects.
        for (kit::Document* document : controller->documents()) {
            document->updateChangeCount(kit::ChangeType::Cleared);
            document->close();
        }
        for (ProjectDocumentController* project : projects)
            project->closeWindowNow();
        QCoreApplication::processEvents();
    }
}

} // namespace
