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
#include "kit/document/FileRecovery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>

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
        // A new file: an existing one the user may write is written in place (below).
        {"a locked folder", site + QStringLiteral("/locked/new.html"), kit::FileWriteNoPermissionError, "locked"},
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
// new files (0555) holding a file the user may write (0644). A document's save
// writes the file in place: the same file (owner, permissions) holds the new
// bytes, nothing is left beside it or in the program's own folder. A file replaced
// whole (the settings) cannot be: the error names the folder and the file keeps
// every byte.
TEST(FileWriteFaultTest, AFolderThatRefusesNewFilesIsNamedToAUser)
{
    KELP_RUN_UNPRIVILEGED();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString site = dir.filePath(QStringLiteral("site"));
    const QString page = site + QStringLiteral("/page.html");
    ASSERT_TRUE(QDir().mkpath(site));
    const QByteArray old(5000, 'o');
    ASSERT_TRUE(writeBytes(page, old));
    ASSERT_TRUE(QFile::setPermissions(page, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(site, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                                | QFile::ReadOther | QFile::ExeOther));
    const auto restore = qScopeGuard([&] { QFile::setPermissions(site, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    const QFileInfo before(page);
    auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(page).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t file = inode();
    {
        SCOPED_TRACE("a file replaced whole");
        kit::Error error;
        EXPECT_FALSE(kit::writeFileReplacing(page, QByteArray("<p>new</p>\n"), &error));
        EXPECT_EQ(error.code(), kit::FileWriteNoPermissionError);
        EXPECT_TRUE(messageOf(error).contains(QStringLiteral("You don’t have permission to save in the folder “site”")))
            << messageOf(error).toStdString();
        EXPECT_EQ(fileBytes(page), old);
    }
    // Shorter and longer than the old bytes: nothing of them stays at the end.
    for (const QByteArray& bytes : {QByteArray("<p>new</p>\n"), QByteArray(12000, 'n'), QByteArray()}) {
        SCOPED_TRACE(bytes.size());
        kit::Error error;
        EXPECT_TRUE(kit::Document::writeDataSafely(bytes, page, &error)) << messageOf(error).toStdString();
        EXPECT_EQ(fileBytes(page), bytes);
        const QFileInfo after(page);
        EXPECT_EQ(after.permissions(), before.permissions());
        EXPECT_EQ(inode(), file) << "the same file, written in place";
        EXPECT_EQ(namesIn(site), QStringList{QStringLiteral("page.html")});
        EXPECT_EQ(namesIn(kit::FileRecovery::savesInPlaceFolder()), QStringList());
        EXPECT_EQ(namesIn(kit::FileRecovery::savesInProgressFolder()), QStringList());
    }
    // A file the user may not write either: refused, naming the file, nothing changes.
    ASSERT_TRUE(QFile::setPermissions(page, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    kit::Error error;
    EXPECT_FALSE(kit::Document::writeDataSafely(QByteArray("x"), page, &error));
    EXPECT_EQ(error.code(), kit::FileWriteNoPermissionError);
    EXPECT_TRUE(messageOf(error).contains(QStringLiteral("“page.html”"))) << messageOf(error).toStdString();
    EXPECT_EQ(fileBytes(page), QByteArray());
}
