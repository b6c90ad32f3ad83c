// What lets unsaved text and interrupted saves be found after a crash: a hash
// that stays the same from one run to the next, side files that tell a whole
// write from a cut one, and the settling of what ended processes left midway.

#include "kit/document/Document.h"
#include "kit/document/DocumentTestSupport.h"
#include "kit/document/FileRecovery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace kit;
using testsupport::fileBytes;
using testsupport::writeBytes;

namespace {

// A tag no running process holds.
const QString EndedProcess = QStringLiteral("999999-0badf00d");

TEST(FileRecoveryTest, TheHashIsStableAndTellsEveryByte)
{
    // Stored in side files and compared at the next start (of another process,
    // perhaps of a later version): the value of a given input never changes.
    EXPECT_EQ(contentHash(QByteArray("<p>one</p>\n")).toHex(), contentHash(QByteArray("<p>one</p>\n")).toHex());
    EXPECT_EQ(contentHash(QByteArray()).toHex(), QByteArray("99e9d85137db46ef834d21844c69e89c"));
    EXPECT_EQ(contentHash(QByteArray("Kelp Studio keeps every byte.")).toHex(),
              QByteArray("75d74c57bebd02ad4f08c996e70651bc"));
    // Any one byte changed, at any place of the stripes and of the tail, tells.
    for (int size = 1; size <= 70; ++size) {
        const QByteArray data(size, 'a');
        const QByteArray hash = contentHash(data);
        for (int at = 0; at < size; ++at) {
            QByteArray changed = data;
            changed[at] = 'b';
            ASSERT_NE(contentHash(changed), hash) << "size " << size << " at " << at;
        }
        ASSERT_NE(contentHash(data + 'a'), hash) << "size " << size;
    }
}

TEST(FileRecoveryTest, ASideFileCutShortIsToldFromAWholeOne)
{
    FileRecovery::SideFileRecord record;
    record.filePath = QStringLiteral("/site/page.html");
    record.displayName = QStringLiteral("page.html");
    record.sequence = 7;
    record.base.valid = true;
    record.base.size = 12;
    record.base.hash = contentHash(QByteArray("<p>old</p>\n"));
    const QByteArray text = "<p>new text</p>\n";
    const QByteArray bytes = FileRecovery::sideFileBytes(text, record);

    const FileRecovery::SideFileContents whole = FileRecovery::splitSideFile(bytes);
    EXPECT_EQ(whole.text, text);
    ASSERT_TRUE(whole.record);
    EXPECT_TRUE(whole.whole);
    EXPECT_EQ(whole.record->filePath, record.filePath);
    EXPECT_EQ(whole.record->sequence, 7u);
    EXPECT_EQ(whole.record->base.hash, record.base.hash);
    // Cut anywhere short of its end: no record, so a temporary of it is not taken.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut)
        ASSERT_FALSE(FileRecovery::splitSideFile(bytes.left(cut)).record) << "cut at " << cut;
    // The same length with a byte of the text changed: the record no longer fits.
    QByteArray damaged = bytes;
    damaged[2] = 'X';
    EXPECT_FALSE(FileRecovery::splitSideFile(damaged).whole);
    // A side file of an earlier version holds the text alone.
    const FileRecovery::SideFileContents earlier = FileRecovery::splitSideFile(text);
    EXPECT_EQ(earlier.text, text);
    EXPECT_FALSE(earlier.record);
}

class RecoveryFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(Document::autosaveFolder()).removeRecursively();
        QDir(FileRecovery::savesInProgressFolder()).removeRecursively();
        folder = Document::autosaveFolder();
        QDir().mkpath(folder);
    }
    QByteArray sideFile(const QByteArray& text, quint64 sequence, const QString& owner) const
    {
        FileRecovery::SideFileRecord record;
        record.filePath = dir.filePath(QStringLiteral("page.html"));
        record.sequence = sequence;
        record.owner = owner;
        return FileRecovery::sideFileBytes(text, record);
    }
    void note(const QString& target, const QString& temporary, const QByteArray& bytes, const QString& owner) const
    {
        QDir().mkpath(FileRecovery::savesInProgressFolder());
        const QJsonObject json{{QStringLiteral("target"), target},
                               {QStringLiteral("temporary"), temporary},
                               {QStringLiteral("size"), QString::number(bytes.size())},
                               {QStringLiteral("hash"), QString::fromLatin1(contentHash(bytes).toHex())},
                               {QStringLiteral("owner"), owner}};
        ASSERT_TRUE(writeBytes(FileRecovery::savesInProgressFolder() + QStringLiteral("/note.json"), QJsonDocument(json).toJson()));
    }

    QTemporaryDir dir;
    QString folder;
};

TEST_F(RecoveryFolders, TemporariesOfEndedWritersAreTakenWholeOrRemoved)
{
    const QString side = folder + QStringLiteral("/id page.html");
    ASSERT_TRUE(writeBytes(side, sideFile("older", 3, EndedProcess)));
    struct Case {
        const char* name;
        QByteArray bytes;
        QString owner;
        bool taken; // it takes the side file's place
        bool stays; // it is left where it is
    };
    const QByteArray newer = sideFile("newer", 4, EndedProcess);
    const Case cases[] = {
        {"whole and newer", newer, EndedProcess, true, false},
        {"cut short", newer.left(newer.size() - 3), EndedProcess, false, false},
        {"whole but older", sideFile("oldest", 2, EndedProcess), EndedProcess, false, false},
        {"of a process still running", newer, FileRecovery::processTag(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(side, sideFile("older", 3, EndedProcess)));
        const QString temporary = side + QStringLiteral(".writing-%1-abc123").arg(c.owner);
        ASSERT_TRUE(writeBytes(temporary, c.bytes));
        FileRecovery::settleSideFileTemporaries(folder);
        EXPECT_EQ(FileRecovery::splitSideFile(fileBytes(side)).text, c.taken ? QByteArray("newer") : QByteArray("older"));
        EXPECT_EQ(QFileInfo::exists(temporary), c.stays);
        QFile::remove(temporary);
    }
}

TEST_F(RecoveryFolders, InterruptedSavesAreToldWholeFinishedOrCut)
{
    const QByteArray saved = "<p>the new text</p>\n";
    struct Case {
        const char* name;
        std::optional<QByteArray> temporary; // none: no temporary left
        QByteArray target;
        QString owner;
        bool listed, whole, finished;
    };
    const Case cases[] = {
        {"written whole, not in place", saved, "<p>old</p>\n", EndedProcess, true, true, false},
        {"cut short", saved.left(5), "<p>old</p>\n", EndedProcess, true, false, false},
        {"in place, note left", std::nullopt, saved, EndedProcess, true, false, true},
        // A file written in place (its owner kept): the temporary stays until the end.
        {"written into the file, temporary left", saved, saved, EndedProcess, true, false, true},
        {"gone, file other", std::nullopt, "<p>old</p>\n", EndedProcess, true, false, false},
        {"of this process", saved, "<p>old</p>\n", FileRecovery::processTag(), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(FileRecovery::savesInProgressFolder()).removeRecursively();
        const QString target = dir.filePath(QStringLiteral("page.html"));
        const QString temporary = dir.filePath(QStringLiteral(".page.html.kelp-saving-1234abcd"));
        ASSERT_TRUE(writeBytes(target, c.target));
        QFile::remove(temporary);
        if (c.temporary) {
            ASSERT_TRUE(writeBytes(temporary, *c.temporary));
        }
        note(target, temporary, saved, c.owner);
        const QList<FileRecovery::InterruptedSave> saves = FileRecovery::interruptedSaves();
        ASSERT_EQ(saves.size(), c.listed ? 1 : 0);
        if (!c.listed)
            continue;
        EXPECT_EQ(saves[0].whole, c.whole);
        EXPECT_EQ(saves[0].finished, c.finished);
        FileRecovery::forgetInterruptedSave(saves[0]);
        // Its temporary and note go; the user's file stays as it is.
        EXPECT_FALSE(QFileInfo::exists(temporary));
        EXPECT_TRUE(FileRecovery::interruptedSaves().isEmpty());
        EXPECT_EQ(fileBytes(target), c.target);
    }
}

// What a process put among the user's files (a preview's stand-in beside a page)
// and could not take away: the next start removes it once its process is gone,
// but only while it holds what was noted, never a file of the user's of that name.
TEST_F(RecoveryFolders, FilesLeftAmongTheUsersByEndedProcessesAreRemoved)
{
    QDir(FileRecovery::filesAmongUsersFolder()).removeRecursively();
    struct Case {
        const char* name;
        QByteArray noted;
        QByteArray onDisk;
        QString owner;
        bool removed;
    };
    const Case cases[] = {
        {"left by an ended process", "<?php echo 1;", "<?php echo 1;", EndedProcess, true},
        {"its name taken by another file since", "<?php echo 1;", "the user's own", EndedProcess, false},
        {"of a process still running", "<?php echo 1;", "<?php echo 1;", FileRecovery::processTag(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QStringLiteral("KelpStudioTemp_000042.php"));
        ASSERT_TRUE(writeBytes(file, c.onDisk));
        QDir().mkpath(FileRecovery::filesAmongUsersFolder());
        const QJsonObject json{{QStringLiteral("file"), file},
                               {QStringLiteral("hash"), QString::fromLatin1(contentHash(c.noted).toHex())},
                               {QStringLiteral("owner"), c.owner}};
        ASSERT_TRUE(writeBytes(FileRecovery::filesAmongUsersFolder() + QStringLiteral("/note.json"), QJsonDocument(json).toJson()));
        FileRecovery::removeFilesAmongUsersOfEndedProcesses();
        EXPECT_EQ(QFileInfo::exists(file), !c.removed);
        // The note goes with its process; a running one's stays.
        EXPECT_EQ(QFileInfo::exists(FileRecovery::filesAmongUsersFolder() + QStringLiteral("/note.json")),
                  c.owner == FileRecovery::processTag());
        QFile::remove(file);
    }
    // A note made by this process, removed with the file.
    const QString file = dir.filePath(QStringLiteral("KelpStudioTemp_000043.php"));
    const QString note = FileRecovery::noteFileAmongUsers(file, contentHash(QByteArray("x")));
    ASSERT_FALSE(note.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(note));
    FileRecovery::noteFileAmongUsersRemoved(note);
    EXPECT_FALSE(QFileInfo::exists(note));
}

} // namespace
