// Writes that the disk refuses: a full disk (a write too large for the room left,
// and one small enough to sit in a buffer until the end), a read-only disk, a
// folder that went away, a locked folder, a folder where the file was. Whatever
// writes (a document's save or side file, the settings), the file keeps every old
// byte, nothing is left beside it, and the error names the cause.
#include "DocumentTestSupport.h"
#include "PrivateMounts.h"
#include "Unprivileged.h"
#include "kit/FileErrors.h"
#include "kit/PropertyList.h"
#include "kit/document/Document.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using testsupport::fileBytes;
using testsupport::writeBytes;

namespace {

using Writer = std::function<bool(const QByteArray&, const QString&, kit::Error*)>;
struct Way {
    const char* name;
    Writer write;
};
const Way kWays[] = {
    {"a document's save", [](const QByteArray& data, const QString& path, kit::Error* error) {
         return kit::Document::writeDataSafely(data, path, error);
     }},
    {"a file replaced whole", [](const QByteArray& data, const QString& path, kit::Error* error) {
         return kit::writeFileReplacing(path, data, error);
     }},
};

QString messageOf(const kit::Error& error)
{
    return error.localizedDescription() + QStringLiteral(" | ") + error.localizedRecoverySuggestion();
}

// The names in a folder (the filler of a full disk left out).
QStringList namesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("filler"));
    return names;
}

} // namespace

TEST(FileWriteFaultTest, AFullOrReadOnlyDiskKeepsTheFileAndSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    KELP_RUN_WITH_PRIVATE_MOUNTS();
    testsupport::SmallDisk disk(dir.filePath(QStringLiteral("disk")), 256);
    ASSERT_TRUE(disk.isMounted());
    const QString page = disk.filePath(QStringLiteral("page.html"));
    const QByteArray old("<p>old</p>\n");
    ASSERT_TRUE(writeBytes(page, old));
    disk.fill();

    const struct {
        const char* size;
        qsizetype bytes;
    } sizes[] = {{"small (buffered to the end)", 10}, {"large", 100000}};
    for (const Way& way : kWays) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(way.name) + ", " + size.size);
            kit::Error error;
            EXPECT_FALSE(way.write(QByteArray(size.bytes, 'n'), page, &error));
            EXPECT_EQ(fileBytes(page), old);
            EXPECT_EQ(namesIn(disk.filePath(QString())), QStringList{QStringLiteral("page.html")});
            EXPECT_EQ(error.code(), kit::FileWriteOutOfSpaceError);
            EXPECT_TRUE(messageOf(error).contains(QStringLiteral("The disk is full"))) << messageOf(error).toStdString();
        }
    }

    QFile::remove(disk.filePath(QStringLiteral("filler")));
    ASSERT_TRUE(disk.makeReadOnly());
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        kit::Error error;
        EXPECT_FALSE(way.write(QByteArray("<p>new</p>\n"), page, &error));
        EXPECT_EQ(fileBytes(page), old);
        EXPECT_EQ(error.code(), kit::FileWriteVolumeReadOnlyError);
        EXPECT_TRUE(messageOf(error).contains(QStringLiteral("is read-only"))) << messageOf(error).toStdString();
        EXPECT_FALSE(messageOf(error).contains(QStringLiteral("permission"))) << messageOf(error).toStdString();
    }
}

TEST(FileWriteFaultTest, AFolderGoneLockedOrInThePlaceIsNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString site = dir.filePath(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkpath(site + QStringLiteral("/locked")));
    ASSERT_TRUE(QDir().mkpath(site + QStringLiteral("/folder.html")));
    ASSERT_TRUE(writeBytes(site + QStringLiteral("/locked/page.html"), "old"));
    testsupport::UnwritableFolder locked(site + QStringLiteral("/locked"));
    const struct {
        const char* fault;
        QString path;
        int code;
        const char* says;
    } faults[] = {
        {"the folder went away", dir.filePath(QStringLiteral("gone/page.html")), kit::FileNoSuchFileError,
         "couldn’t be saved because its folder is gone"},
        {"a locked folder", site + QStringLiteral("/locked/page.html"), kit::FileWriteNoPermissionError, "locked"},
        {"a folder in the file's place", site + QStringLiteral("/folder.html"), kit::FileWriteUnknownError, "folder"},
    };
    for (const Way& way : kWays) {
        for (const auto& fault : faults) {
            SCOPED_TRACE(std::string(way.name) + ", " + fault.fault);
            if (fault.code == kit::FileWriteNoPermissionError && !locked.effective()) {
                ADD_FAILURE() << "the folder could not be locked here";
                continue;
            }
            kit::Error error;
            EXPECT_FALSE(way.write(QByteArray("<p>new</p>\n"), fault.path, &error));
            EXPECT_EQ(error.code(), fault.code);
            EXPECT_TRUE(messageOf(error).contains(QString::fromUtf8(fault.says))) << messageOf(error).toStdString();
            EXPECT_FALSE(messageOf(error).contains(QStringLiteral("couldn’t be opened"))) << messageOf(error).toStdString();
        }
    }
    EXPECT_EQ(fileBytes(site + QStringLiteral("/locked/page.html")), QByteArray("old"));
    EXPECT_EQ(namesIn(site + QStringLiteral("/locked")), QStringList{QStringLiteral("page.html")});
}

// As a user, whom permissions stop (root passes them all): a folder that refuses
// new files stops a save even of a file the user may write, since the new bytes go
// beside it first. The error names the folder, and the file keeps every byte.
TEST(FileWriteFaultTest, AFolderThatRefusesNewFilesIsNamedToAUser)
{
    KELP_RUN_UNPRIVILEGED();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString site = dir.filePath(QStringLiteral("site"));
    const QString page = site + QStringLiteral("/page.html");
    ASSERT_TRUE(QDir().mkpath(site));
    ASSERT_TRUE(writeBytes(page, "old"));
    ASSERT_TRUE(QFile::setPermissions(site, QFile::ReadOwner | QFile::ExeOwner));
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        kit::Error error;
        EXPECT_FALSE(way.write(QByteArray("<p>new</p>\n"), page, &error));
        EXPECT_EQ(error.code(), kit::FileWriteNoPermissionError);
        EXPECT_TRUE(messageOf(error).contains(QStringLiteral("You don’t have permission to save in the folder “site”")))
            << messageOf(error).toStdString();
        EXPECT_EQ(fileBytes(page), QByteArray("old"));
    }
    EXPECT_EQ(namesIn(site), QStringList{QStringLiteral("page.html")});
    QFile::setPermissions(site, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
