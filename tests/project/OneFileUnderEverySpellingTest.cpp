// One file is one file whatever spelling of its path reaches it (its real path, through
// a linked project, through a linked folder inside the project, with "sub/.." or
// "./a//b" in it): opened, found, shown, replaced and restored under any of them, in
// any order, it is one document, in one tab, and one placeholder, placed in the tree
// where the tree lists it.
#include "ProjectFixture.h"
#include "ProjectTestSupport.h"
#include "SeededRandom.h"
#include "app/RegisteredDefaults.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "document/MyDocumentPlaceholder.h"
#include "document/Tab.h"
#include "document/TabView.h"
#include "document/TabbedEditorController.h"
#include "kit/Alert.h"
#include "kit/document/FileIdentity.h"
#include "project/DirectoryItem.h"
#include "project/ProjectDocumentController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>


using projecttest::writeFile;

namespace {

class OneFileUnderEverySpellingTest : public projecttest::ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        KELRegisterDefaults();
        kit::Alert::setResponderForTesting([](const kit::Alert&) { return kit::Alert::FirstButtonReturn; });
    }
    void TearDown() override
    {
        for (kit::Document* document : controller->documents())
            document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kit::Alert::setResponderForTesting({});
        ProjectFixture::TearDown();
    }
    QList<MyDocument*> documentsOf(const QString& identity) const
    {
        QList<MyDocument*> list;
        for (kit::Document* document : controller->documents()) {
            auto* mine = qobject_cast<MyDocument*>(document);
            if (mine && kit::fileIdentity(mine->filePath()) == identity)
                list << mine;
        }
        return list;
    }
    static QList<Tab*> tabsOf(ProjectDocumentController* project, const QString& identity)
    {
        QList<Tab*> list;
        TabView* bar = project->tabbedEditor() ? project->tabbedEditor()->tabView() : nullptr;
        for (Tab* tab : bar ? bar->tabs() : QList<Tab*>())
            if (kit::fileIdentity(tab->path()) == identity)
                list << tab;
        return list;
    }
};

TEST_F(OneFileUnderEverySpellingTest, OneDocumentOneTabOnePlaceholderWhateverTheSpellingAndOrder)
{
    // site/ holds pages/page.html and sub/; site/shared is a link to a folder outside it;
    // linked-site is a link to site.
    const QString site = root + "/site";
    ASSERT_TRUE(writeFile(site + "/pages/page.html", "<p>the page sea</p>\n"));
    ASSERT_TRUE(QDir().mkpath(site + "/sub"));
    ASSERT_TRUE(writeFile(root + "/elsewhere/shared.html", "<p>the shared sea</p>\n"));
    ASSERT_TRUE(QFile::link(root + "/elsewhere", site + "/shared"));
    ASSERT_TRUE(QFile::link(site, root + "/linked-site"));
    const struct File {
        const char* name;
        QStringList spellings;
    } files[] = {
        {"a page", {site + "/pages/page.html", root + "/linked-site/pages/page.html", site + "/sub/../pages/page.html",
                    site + "/./pages//page.html", root + "/linked-site/sub/../pages/page.html"}},
        // (Its real path lies outside the project: the tree lists it under the link only.)
        {"a page in a linked folder", {site + "/shared/shared.html", root + "/linked-site/shared/shared.html",
                                       site + "/sub/../shared/shared.html", site + "/./shared//shared.html",
                                       root + "/linked-site/./shared//shared.html"}},
    };

    SeededRandom random(20261217);
    for (const QString& projectFolder : {root + "/linked-site", site}) {
        for (const File& file : files) {
            for (int round = 0; round < 4; ++round) {
                QStringList order = file.spellings;
                for (qsizetype i = order.size() - 1; i > 0; --i)
                    order.swapItemsAt(i, random(i + 1));
                SCOPED_TRACE(QStringLiteral("%1, project %2, order %3").arg(QLatin1String(file.name), projectFolder, order.join(QStringLiteral(", "))).toStdString());
                const QString identity = kit::fileIdentity(file.spellings.first());
                ProjectDocumentController* project = ProjectDocumentController::openProject(projectFolder, true);
                ASSERT_TRUE(project);
                // The tree lists the file under the project as it was opened.
                DirectoryItem* listed = project->itemForPath(order.first());
                for (const QString& spelling : order) {
                    SCOPED_TRACE(spelling.toStdString());
                    // Placed in the project, at its one row of the tree.
                    EXPECT_EQ(controller->projectDocumentContainingPath(spelling), project);
                    EXPECT_EQ(project->itemForPath(spelling), listed);
                    // Shown by the project, opened by the controller: one document, one tab.
                    project->openAndDisplayDocumentWithURL(QUrl::fromLocalFile(spelling));
                    kit::Error error;
                    controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(spelling), true, &error);
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !documentsOf(identity).isEmpty(); }, 10000));
                    EXPECT_EQ(documentsOf(identity).size(), 1);
                    EXPECT_EQ(tabsOf(project, identity).size(), 1);
                    TabView* bar = project->tabbedEditor()->tabView();
                    ASSERT_TRUE(bar);
                    EXPECT_TRUE(bar->tabWithPath(spelling));
                    EXPECT_EQ(project->currentDocument(), documentsOf(identity).value(0));
                    // Placeholders of every spelling are one.
                    const MyDocumentPlaceholder one(spelling), other(order.first());
                    EXPECT_TRUE(one.isEqualToContents(other) && other.isEqualToContents(one));
                    EXPECT_EQ(one.contentsHash(), other.contentsHash());
                }
                // Closed with the file's tab and opened again under the first spelling of the
                // project: the tab comes back with its document, not as an empty pane.
                project->savePrefs();
                project->closeWindowNow();
                for (kit::Document* document : controller->documents())
                    document->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                ASSERT_TRUE(documentsOf(identity).isEmpty());
                project = ProjectDocumentController::openProject(projectFolder, true);
                ASSERT_TRUE(project);
                EXPECT_TRUE(QTest::qWaitFor([&] { return project->currentDocument() && documentsOf(identity).size() == 1; }, 10000))
                    << "the restored tab shows no document";
                EXPECT_EQ(project->currentDocument(), documentsOf(identity).value(0));
                EXPECT_EQ(tabsOf(project, identity).size(), 1);
                for (kit::Document* document : controller->documents())
                    document->close();
                project->closeWindowNow();
                for (kit::Document* document : controller->documents())
                    document->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
    }
}

} // namespace
