// Copies, moves and new items that the disk refuses: a full disk, a read-only disk,
// a folder that went away. Whichever way they come (the file operations that keep
// open documents in step, the project window's own, the tree's New File and New
// Folder), the error names the cause in the words a save uses, and what was there
// stays whole.
#include "PrivateMounts.h"
#include "app/KELFileManager.h"
#include "kit/Alert.h"
#include "project/DirectoryItem.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectFixture.h"
#include "project/ProjectOutlineView.h"
#include "project/ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using projecttest::writeFile;

namespace {

using Operation = std::function<bool(const QString& source, const QString& destination, kit::Error* error)>;
struct Way {
    const char* name;
    Operation run;
};
const Way kWays[] = {
    {"the file operations' copy", [](const QString& a, const QString& b, kit::Error* e) {
         return KELFileManager::defaultManager().copyPathWithDocumentUpdate(a, b, e);
     }},
    {"the file operations' move", [](const QString& a, const QString& b, kit::Error* e) {
         return KELFileManager::defaultManager().movePathWithDocumentUpdate(a, b, e);
     }},
    {"the project window's copy", [](const QString& a, const QString& b, kit::Error* e) {
         return ProjectServices::plainServices().copyPath(a, b, e);
     }},
    {"the project window's move", [](const QString& a, const QString& b, kit::Error* e) {
         return ProjectServices::plainServices().movePath(a, b, e);
     }},
};

QString messageOf(const kit::Error& error)
{
    return error.localizedDescription() + QStringLiteral(" | ") + error.localizedRecoverySuggestion();
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The names in a folder (the filler of a full disk left out).
QStringList namesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("filler"));
    return names;
}

class FileOperationsFaultTest : public projecttest::ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            alerts << alert.messageText() + QStringLiteral(": ") + alert.informativeText();
            return kit::Alert::FirstButtonReturn;
        });
    }
    void TearDown() override
    {
        kit::Alert::setResponderForTesting({});
        ProjectFixture::TearDown();
    }
    // A page and a folder holding one, under folder.
    QStringList makeItems(const QString& folder)
    {
        EXPECT_TRUE(writeFile(folder + QStringLiteral("/page.html"), page));
        EXPECT_TRUE(writeFile(folder + QStringLiteral("/folder/inner.html"), page));
        return {folder + QStringLiteral("/page.html"), folder + QStringLiteral("/folder")};
    }
    // Each way, with each item, to a destination of its own (placed by the number of
    // the try): refused, saying says (a pattern), the item whole where it was and nothing left
    // at the destination.
    void expectRefused(const QStringList& items, const std::function<QString(int)>& place, const char* says)
    {
        int n = 0;
        for (const Way& way : kWays) {
            for (const QString& item : items) {
                SCOPED_TRACE(std::string(way.name) + ", " + QFileInfo(item).fileName().toStdString());
                const QString destination = place(++n);
                kit::Error error;
                EXPECT_FALSE(way.run(item, destination, &error));
                EXPECT_TRUE(messageOf(error).contains(QRegularExpression(QString::fromUtf8(says)))) << messageOf(error).toStdString();
                const QString file = QFileInfo(item).isDir() ? item + QStringLiteral("/inner.html") : item;
                EXPECT_EQ(bytesOf(file), page);
                EXPECT_FALSE(QFileInfo::exists(destination));
            }
        }
    }

    const QByteArray page = QByteArray(40 * 1024, 'p');
    QStringList alerts;
};

} // namespace

TEST_F(FileOperationsFaultTest, ACopyOrMoveTheDiskRefusesSaysWhy)
{
    KELP_RUN_WITH_PRIVATE_MOUNTS();
    const QStringList items = makeItems(root + QStringLiteral("/site"));
    {
        SCOPED_TRACE("the folder went away");
        // Never made again by the copy.
        expectRefused(items, [&](int n) { return root + QStringLiteral("/gone%1/item").arg(n); }, "The folder “gone\\d+” no longer exists");
        EXPECT_EQ(namesIn(root), QStringList{QStringLiteral("site")});
    }

    testsupport::SmallDisk disk(root + QStringLiteral("/disk"), 256);
    ASSERT_TRUE(disk.isMounted());
    const QStringList onDisk = makeItems(disk.filePath(QStringLiteral("site")));
    ASSERT_FALSE(disk.fill().isEmpty());
    {
        SCOPED_TRACE("a full disk");
        // From another disk: the project window's own move is a rename, which never
        // crosses disks, so it is left out.
        for (const Way& way : kWays) {
            if (QLatin1String(way.name) == QLatin1String("the project window's move"))
                continue;
            for (const QString& item : items) {
                SCOPED_TRACE(std::string(way.name) + ", " + QFileInfo(item).fileName().toStdString());
                kit::Error error;
                EXPECT_FALSE(way.run(item, disk.filePath(QStringLiteral("copy")), &error));
                EXPECT_TRUE(messageOf(error).contains(QStringLiteral("The disk is full"))) << messageOf(error).toStdString();
                EXPECT_EQ(namesIn(disk.filePath(QString())), QStringList{QStringLiteral("site")});
                EXPECT_TRUE(QFileInfo::exists(item));
            }
        }
    }

    QFile::remove(disk.filePath(QStringLiteral("filler")));
    ASSERT_TRUE(disk.makeReadOnly());
    {
        SCOPED_TRACE("a read-only disk");
        expectRefused(onDisk, [&](int n) { return disk.filePath(QStringLiteral("site/item%1").arg(n)); }, "is read-only");
    }
}

// New File and New Folder in a project's tree where the disk refuses them: the
// reason comes with the failure, and the tree's alert says it.
TEST_F(FileOperationsFaultTest, ANewItemTheDiskRefusesSaysWhy)
{
    KELP_RUN_WITH_PRIVATE_MOUNTS();
    testsupport::SmallDisk disk(root + QStringLiteral("/disk"), 256);
    ASSERT_TRUE(disk.isMounted());
    const QString site = disk.filePath(QStringLiteral("site"));
    ASSERT_TRUE(writeFile(site + QStringLiteral("/index.html")));
    ASSERT_FALSE(disk.fill().isEmpty());
    {
        SCOPED_TRACE("a full disk");
        DirectoryItem tree(site);
        QString reason;
        EXPECT_EQ(tree.createUntitledDocument(&reason), nullptr);
        EXPECT_TRUE(reason.contains(QStringLiteral("The disk is full"))) << reason.toStdString();
        EXPECT_EQ(namesIn(site), QStringList{QStringLiteral("index.html")});
    }

    QFile::remove(disk.filePath(QStringLiteral("filler")));
    ASSERT_TRUE(disk.makeReadOnly());
    ProjectDocumentController* project = ProjectDocumentController::openProject(site, true);
    ASSERT_TRUE(project);
    const struct {
        const char* name;
        void (ProjectOutlineView::*add)();
        const char* alert;
    } adds[] = {
        {"new file", &ProjectOutlineView::addNewFile, "File Creation Failed: A new file could not be created. "},
        {"new folder", &ProjectOutlineView::addNewFolder, "Folder Creation Failed: A new folder could not be created. "},
    };
    for (const auto& add : adds) {
        SCOPED_TRACE(add.name);
        alerts.clear();
        (project->fileOutlineView()->*add.add)();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().startsWith(QString::fromUtf8(add.alert))) << alerts.first().toStdString();
        EXPECT_TRUE(alerts.first().contains(QStringLiteral("is read-only"))) << alerts.first().toStdString();
    }
    EXPECT_EQ(namesIn(site), QStringList{QStringLiteral("index.html")});
}
