#pragma once
// What lets unsaved text and interrupted saves be found again after the program
// ended without warning (killed, crashed, the power gone):
// - each running process has a tag and holds a lock under it while it runs, so
//   that what it writes is told from what a process that is gone left behind;
// - a side file carries, after the text, a record of what it holds: the file the
//   text belongs to, the version of that file the text was based on (so that a
//   change made to it since is noticed), and a hash of the text (so that a side
//   file written only in part is recognised);
// - each save writes a note before its temporary file, and removes it once the
//   temporary replaced the file: a temporary left by a save that never finished
//   is recognised at the next start, offered when whole, and removed.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace kit {

/// A stable hash of bytes (the same in every process and on every machine), fast
/// enough for large files; 16 bytes. Tells versions of a file apart; not a seal
/// against forgery.
QByteArray contentHash(const void* data, qsizetype size);
inline QByteArray contentHash(const QByteArray& data) { return contentHash(data.constData(), data.size()); }
/// The hash of a file's bytes; none when it cannot be read.
std::optional<QByteArray> contentHashOfFile(const QString& path);

/// One version of a file: which file (device and inode), its size and
/// modification time, and the hash of its bytes when known.
struct FileVersion {
    bool valid = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNanoseconds = 0;
    QByteArray hash; // contentHash of its bytes; empty when not known

    /// The version of the file on disk now (without its hash unless asked).
    static FileVersion ofFile(const QString& path, bool withHash = false);
    /// Same file, size and time: the same version short of reading it.
    bool sameFileAndTime(const FileVersion& other) const;
    QDateTime modificationDate() const;
    QVariantMap toMap() const;
    static FileVersion fromMap(const QVariantMap& map);
};

namespace FileRecovery {

/// This process's tag; the first call takes the lock that says it runs.
QString processTag();
/// Whether the process of the tag still runs (its lock is held).
bool isProcessRunning(const QString& tag);
/// Removes the locks of processes that are gone.
void removeLocksOfEndedProcesses();

// -- Side files

/// What a side file records beside its text.
struct SideFileRecord {
    QString filePath;    // empty: an untitled document
    QString displayName; // the document's name when written
    FileVersion base;    // the version of the file the text was based on (none: untitled, or never read)
    quint64 sequence = 0; // later writes of one document have larger numbers
    QString owner;       // the tag of the process that wrote it
    qint64 textSize = -1; // the size of the text before the record, as read back
    QVariantMap toMap() const;
    static SideFileRecord fromMap(const QVariantMap& map);
};
/// The bytes of a side file: the text's bytes, then the record.
QByteArray sideFileBytes(const QByteArray& text, const SideFileRecord& record);
struct SideFileContents {
    QByteArray text;
    std::optional<SideFileRecord> record; // none: a side file of an earlier version (text only)
    bool whole = true; // false: written in part (its record says what the text should be)
};
/// Splits a side file's bytes into text and record.
SideFileContents splitSideFile(QByteArray data);
/// The record at the end of a side file, read without its text; none when it has none.
std::optional<SideFileRecord> readSideFileRecord(const QString& path);

/// The name of a temporary for a new version of the side file: the side file's
/// own with the writer's tag, so that the next start finds it.
QString sideFileTemporaryTemplate(const QString& sideFile);
/// In the folder of side files, settles what writers that are gone left midway:
/// a whole temporary newer than its side file takes its place, the rest go.
void settleSideFileTemporaries(const QString& folder);

// -- Saves in progress

/// Notes a save about to write `temporary` (its bytes' size and hash given) to
/// replace `target`; answers the note's path (empty when it could not be written).
QString noteSaveInProgress(const QString& target, const QString& temporary, qint64 size, const QByteArray& hash);
/// The save is over (its temporary renamed into place or removed).
void noteSaveFinished(const QString& note);

/// A save of a process that is gone, which never finished.
struct InterruptedSave {
    QString note;
    QString target;
    QString temporary;
    bool whole = false; // the temporary holds all the bytes the save was writing
    bool finished = false; // the temporary is in place: the file holds those bytes
};
/// The saves of ended processes that never finished (their notes still there).
QList<InterruptedSave> interruptedSaves();
/// Removes an interrupted save's temporary (ours) and its note.
void forgetInterruptedSave(const InterruptedSave& save);

/// The folder of the notes (tests).
QString savesInProgressFolder();
/// Where a save that writes a file in place (its folder refuses new files) keeps
/// the new bytes and a copy of the old ones until the file holds the new ones whole.
QString savesInPlaceFolder();

// -- Files of ours among the user's

/// Notes a file about to be made among the user's files for a while (where a
/// preview must run a page's unsaved text beside the page), with the hash of the
/// bytes it will hold; answers the note, empty when it could not be written (the
/// file must then not be made).
QString noteFileAmongUsers(const QString& path, const QByteArray& hash);
/// The file is gone again: its note goes.
void noteFileAmongUsersRemoved(const QString& note);
/// Removes what processes that are gone noted and left among the user's files
/// (only while it still holds the noted bytes), and their notes.
void removeFilesAmongUsersOfEndedProcesses();
/// The folder of those notes (tests).
QString filesAmongUsersFolder();

} // namespace FileRecovery

} // namespace kit
