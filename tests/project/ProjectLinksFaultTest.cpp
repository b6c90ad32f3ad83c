// Symbolic links in a project, of every shape: to a folder inside the project,
// to a folder outside it, back up the tree, to nothing, to a file outside. No walk
// over the project (its file index, the tree's own walks, Open Quickly, Batch
// Find) goes through a link, so nothing outside the project is offered, searched
// or replaced; a copy of a folder holds its links as links.
#include "ProjectFixture.h"
#include "ProjectTestSupport.h"
#include "app/KELFileManager.h"
#include "app/RegisteredDefaults.h"
#include "document/MyDocument.h"
#include "editor/BatchTextFinder.h"
#include "project/DirectoryItem.h"
#include "project/OpenQuicklyController.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectFileIndex.h"
#include "project/ProjectOutlineModel.h"
#include "project/ProjectOutlineView.h"
#include "support/DefaultsKeys.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <thread>

#include <unistd.h>

using projecttest::writeFile;

namespace {

struct LinkShape {
    const char* name;
    // Relative to the project ("@" for the folder outside it).
    const char* target;
    bool listedAsFolder; // by the tree: only a folder inside the project
};

const LinkShape kShapes[] = {
    {"inner", "real", true},               // a folder inside
    {"etc", "@/secret", false},             // a folder outside
    {"loop", ".", true},                   // back up the tree
    {"gone", "nowhere", false},            // dangling
    {"note.html", "@/note.html", false},   // a file outside
};

class ProjectLinksFaultTest : public projecttest::ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(outside.isValid());
        writeFile(root + "/index.html", "<p>sea</p>\n");
        writeFile(root + "/real/inner.html", "<p>sea</p>\n");
        writeFile(outside.path() + "/secret/passwd", "sea:x:0:0\n");
        writeFile(outside.path() + "/note.html", "<p>sea</p>\n");
        for (const LinkShape& shape : kShapes)
            ASSERT_TRUE(QFile::link(targetOf(shape), root + QLatin1Char('/') + QLatin1String(shape.name))) << shape.name;
    }
    QString targetOf(const LinkShape& shape) const
    {
        QString target = QString::fromLatin1(shape.target);
        if (target.startsWith(QLatin1Char('@')))
            return outside.path() + target.mid(1);
        return target == QLatin1String(".") ? root : root + QLatin1Char('/') + target;
    }
    // The paths under the project relative to it, as one line to compare.
    std::string relative(const QStringList& paths) const
    {
        QStringList list;
        for (const QString& path : paths)
            list << (path.startsWith(root + QLatin1Char('/')) ? path.mid(root.size() + 1) : path);
        return list.join(QStringLiteral(", ")).toStdString();
    }
    static QString readLink(const QString& path)
    {
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
        return length < 0 ? QString() : QFile::decodeName(target.left(length));
    }
    const std::string projectFiles = "index.html, real/inner.html";
    QTemporaryDir outside;
};

TEST_F(ProjectLinksFaultTest, TheIndexAndTheTreesWalksNeverGoThroughALink)
{
    ProjectFileIndex index(root);
    index.prepare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return index.isReady(); }, 10000));
    EXPECT_EQ(relative(*index.reader().files()), projectFiles);
    QStringList walked;
    std::thread([reader = index.reader(), &walked] {
        reader.walk([&walked](const QString& path) {
            walked << path;
            return true;
        });
    }).join();
    EXPECT_EQ(relative(walked), projectFiles);

    // The tree shows every link; only one to a folder inside opens as a folder.
    DirectoryItem tree(root);
    tree.updateContainedItems();
    for (const LinkShape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        DirectoryItem* item = tree.containedItemWithName(QString::fromLatin1(shape.name));
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->isLink());
        EXPECT_EQ(item->isFolder(), shape.listedAsFolder);
        if (!item->isFolder()) {
            EXPECT_EQ(tree.itemForPath(item->path() + QStringLiteral("/passwd")), nullptr);
        }
    }
    EXPECT_EQ(relative(tree.allFilePaths()), projectFiles);
    QStringList placeholders;
    for (const auto& contents : tree.allDocumentsAndPlaceholders())
        placeholders << contents->fileURL().toLocalFile();
    EXPECT_EQ(relative(placeholders), projectFiles);
}

// Open Quickly lists only the project's own files, also after a link to a folder
// was opened in the tree by hand; Batch Find searches and replaces only in them.
TEST_F(ProjectLinksFaultTest, OpenQuicklyAndBatchFindStayInTheProject)
{
    KELRegisterDefaults();
    ProjectDocumentController* project = ProjectDocumentController::openProject(root, true);
    ASSERT_TRUE(project);
    project->fileIndex()->prepare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return project->fileIndex()->isReady(); }, 10000));
    project->fileOutlineView()->expand(project->outlineModel()->indexForItem(project->itemForPath(root + "/inner")));
    ASSERT_TRUE(project->itemForPath(root + "/inner")->hasUpdatedContainedItems());

    OpenQuicklyController& panel = OpenQuicklyController::sharedInstance();
    panel.localSearchButton()->setChecked(true);
    panel.showWindow();
    panel.fileRegexField()->setText(QStringLiteral("*"));
    auto rows = [&] {
        QStringList list;
        for (int row = 0; row < panel.fileTableView()->model()->rowCount(); ++row)
            list << panel.fileTableView()->model()->index(row, 0).data().toString();
        list.sort();
        return list;
    };
    const QStringList names{"index.html", "inner.html"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows() == names; }, 10000));
    EXPECT_EQ(rows().join(QStringLiteral(", ")).toStdString(), "index.html, inner.html");
    panel.cancel();

    BatchTextFinder& finder = BatchTextFinder::shared();
    finder.resetValues();
    finder.fileField()->clear();
    kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(0));
    finder.findComboBox()->setEditText(QStringLiteral("sea"));
    QSignalSpy finished(&finder, &BatchTextFinder::findFinished);
    ASSERT_TRUE(finder.find());
    ASSERT_TRUE(finished.wait(10000));
    QStringList found;
    for (const auto& file : finder.outlineViewItemsArray())
        found << file->filePath;
    found.sort();
    EXPECT_EQ(relative(found), projectFiles);

    finder.replaceField()->setText(QStringLiteral("lake"));
    QSignalSpy replaced(&finder, &BatchTextFinder::replaceFinished);
    finder.replaceAll();
    ASSERT_TRUE(replaced.wait(10000));
    for (kit::Document* document : controller->documents()) {
        const QString path = qobject_cast<MyDocument*>(document)->filePath();
        EXPECT_TRUE(relative({path}) == "index.html" || relative({path}) == "real/inner.html") << path.toStdString();
    }
    EXPECT_EQ(controller->documents().size(), 2);
    finder.resetValues();
    for (kit::Document* document : controller->documents())
        document->close();
}

// A project's file is the project's however its path is spelled: the project opened
// through a link and the file by its real path, or the other way round, or with "."
// and ".." parts. It opens in the project's window, the tree finds its row, and the
// project's folder opened under another spelling brings the one window.
TEST_F(ProjectLinksFaultTest, AFileOpensInItsProjectUnderEverySpellingOfItsPath)
{
    KELRegisterDefaults();
    const QString alias = outside.path() + QStringLiteral("/alias");
    ASSERT_TRUE(QFile::link(root, alias));
    const struct {
        const char* file; // "~" for the project's real folder, "=" for the link to it
        bool inProject;
    } files[] = {
        {"~/index.html", true},
        {"=/index.html", true},
        {"~/real/../index.html", true},
        {"=/real/inner.html", true},
        {"=/./real/inner.html", true},
        {"@/note.html", false},
        {"@/secret/passwd", false},
    };
    const auto spelled = [&](const char* text) {
        const QString path = QString::fromLatin1(text);
        const QString head = path.startsWith(QLatin1Char('~')) ? root : path.startsWith(QLatin1Char('=')) ? alias : outside.path();
        return head + path.mid(1);
    };
    for (const char* projectSpelling : {"~", "="}) {
        SCOPED_TRACE(testing::Message() << "the project opened as " << projectSpelling);
        const QString folder = spelled(projectSpelling);
        const QString otherFolder = spelled(QString::fromLatin1(projectSpelling) == QLatin1String("~") ? "=" : "~");
        ProjectDocumentController* project = ProjectDocumentController::openProject(folder, true);
        ASSERT_TRUE(project);
        // The folder under its other spelling is the same project.
        kit::Error error;
        controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(otherFolder), true, &error);
        EXPECT_EQ(controller->projectDocuments().size(), 1);
        for (const auto& c : files) {
            SCOPED_TRACE(c.file);
            const QString path = spelled(c.file);
            EXPECT_EQ(controller->projectDocumentContainingPath(path), c.inProject ? project : nullptr);
            if (!c.inProject || !path.endsWith(QStringLiteral(".html")))
                continue;
            auto* document = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, &error));
            ASSERT_TRUE(document);
            EXPECT_EQ(document->windowController(), project);
            if (!path.contains(QStringLiteral("inner"))) {
                EXPECT_TRUE(project->itemForPath(path)) << "the tree has no row for the file";
            }
            document->close();
        }
        project->closeWindowNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(controller->projectDocuments().isEmpty());
    }
}

// A folder holding links of every shape copies whole, by the project window's copy
// and by the file operations', its links as links; so does a link copied by itself.
TEST_F(ProjectLinksFaultTest, CopyingAFolderCopiesItsLinksAsLinks)
{
    const QString site = root + QStringLiteral("/site");
    ASSERT_TRUE(QDir().mkdir(site));
    for (const LinkShape& shape : kShapes)
        ASSERT_TRUE(QFile::rename(root + QLatin1Char('/') + QLatin1String(shape.name), site + QLatin1Char('/') + QLatin1String(shape.name)));
    // A relative link stays relative.
    ASSERT_EQ(::symlink("../index.html", QFile::encodeName(site + "/home.html").constData()), 0);
    writeFile(site + "/page.html");

    using Copy = std::function<bool(const QString&, const QString&, kit::Error*)>;
    const struct {
        const char* name;
        Copy copy;
    } copies[] = {
        {"project window", ProjectServices::plainServices().copyPath},
        {"file operations", [](const QString& a, const QString& b, kit::Error* e) {
             return KELFileManager::defaultManager().copyPathWithDocumentUpdate(a, b, e);
         }},
    };
    int n = 0;
    for (const auto& way : copies) {
        SCOPED_TRACE(way.name);
        const QString copy = root + QStringLiteral("/copy%1").arg(++n);
        kit::Error error;
        ASSERT_TRUE(way.copy(site, copy, &error)) << error.localizedDescription().toStdString() << " "
                                                  << error.localizedRecoverySuggestion().toStdString();
        EXPECT_TRUE(QFileInfo(copy + "/page.html").isFile());
        for (const QString& name : QDir(site).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString original = site + QLatin1Char('/') + name;
            if (!QFileInfo(original).isSymLink())
                continue;
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(QFileInfo(copy + QLatin1Char('/') + name).isSymLink());
            EXPECT_EQ(readLink(copy + QLatin1Char('/') + name), readLink(original));
        }
        // A link by itself.
        const QString single = root + QStringLiteral("/single%1").arg(n);
        ASSERT_TRUE(way.copy(site + "/etc", single, &error));
        EXPECT_TRUE(QFileInfo(single).isSymLink());
        EXPECT_EQ(readLink(single), outside.path() + "/secret");
    }
}

} // namespace
