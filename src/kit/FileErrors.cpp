/*
 * Turns failed file reads and writes into Error values whose reason names the likely cause in
 * plain words. When the caller has no errno, diagnoseWriteFailure and diagnoseReadFailure probe
 * the path (folder presence, statvfs for read-only disks and free space, access(), and immutable
 * or append-only flags) to infer one. describeFileFailure turns that errno into a sentence, and
 * fileWriteError and fileReadError map it to an ErrorDomainCocoa code while storing the path, the
 * reason and the errno. writeFileReplacing writes through QSaveFile, so the old file is replaced
 * only after every byte has been written and flushed.
 */
#include "kit/FileErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kit {

namespace {

QString nameOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // A path with no file name, such as one ending in "/", is shown whole.
    return name.isEmpty() ? path : name;
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// The nearest folder on the way up that exists (the disk a new file would go on).
QString existingFolderFor(const QString& path)
{
    // Climbs one folder at a time: for "/data/new/sub/f.txt" where only "/data" exists, it tries
    // "/data/new/sub", then "/data/new", and stops at "/data"; an empty result becomes "/".
    QString folder = folderOf(path);
    while (!folder.isEmpty() && folder != QLatin1String("/") && !QFileInfo(folder).isDir())
        folder = folderOf(folder);
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

bool markedImmutable(const QString& path)
{
    // O_NOFOLLOW makes open fail on a symbolic link, which counts as not marked; O_NONBLOCK keeps
    // open from waiting on a FIFO or device.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    // The flags count only when the ioctl succeeded; immutable and append-only are both reported,
    // since either one stops a file from being replaced.
    return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
}

bool isUnhelpful(const QString& reason)
{
    // A blank text or the bare "Unknown error" is treated as no reason, so the callers use their
    // own sentence instead.
    return reason.trimmed().isEmpty() || reason == QLatin1String("Unknown error");
}

} // namespace

QString describeFileFailure(int code, const QString& path, FileAccess access)
{
    const QString name = nameOf(path);
    const bool writing = access == FileAccess::Write;
    switch (code) {
    case 0:
        // The callers read an empty result as no known cause and fall back to another reason.
        return QString();
    case ENOSPC:
        return QStringLiteral("The disk is full: there is no room to write “%1”. Make room on the disk, or save on "
                              "another disk.").arg(name);
    case EDQUOT:
        return QStringLiteral("Your disk quota is used up: there is no room to write “%1”. Make room, or save on "
                              "another disk.").arg(name);
    case EROFS:
        return QStringLiteral("The disk that holds “%1” is read-only: nothing can be written on it. Save on another "
                              "disk.").arg(name);
    case EACCES:
        if (!writing)
            return QStringLiteral("You don’t have permission to read “%1”.").arg(name);
        // A file that may be written is refused by its folder (a save writes beside it).
        if (!QFileInfo::exists(path) || ::access(QFile::encodeName(path).constData(), W_OK) == 0)
            return QStringLiteral("You don’t have permission to save in the folder “%1”.").arg(nameOf(folderOf(path)));
        return QStringLiteral("You don’t have permission to write “%1”.").arg(name);
    case EPERM:
        return writing ? QStringLiteral("The system refuses changes to “%1”: it or its folder is locked (marked "
                                        "immutable or append-only).").arg(name)
                       : QStringLiteral("The system refuses to open “%1”.").arg(name);
    case ENOENT:
        // When writing, a vanished folder is told apart from a missing file, since the save cannot
        // go anywhere.
        if (writing && !QFileInfo(folderOf(path)).isDir())
            return QStringLiteral("The folder “%1” no longer exists: it was moved, renamed or deleted. Save the "
                                  "document somewhere else.").arg(nameOf(folderOf(path)));
        return QStringLiteral("“%1” does not exist (it may have been moved, renamed or deleted).").arg(name);
    case ENOTDIR:
        return QStringLiteral("A part of the path to “%1” is a file, not a folder.").arg(name);
    case EISDIR:
        return QStringLiteral("“%1” is a folder, not a file.").arg(name);
    case ENAMETOOLONG:
        return QStringLiteral("The name “%1” is too long for the disk.").arg(name);
    case EIO:
        return QStringLiteral("The disk reported an error while %1 “%2”: it may be failing or no longer connected.")
            .arg(writing ? QStringLiteral("writing") : QStringLiteral("reading"), name);
    case EFBIG:
        return QStringLiteral("“%1” is too large for the disk’s file system.").arg(name);
    case ETXTBSY:
    case EBUSY:
        return QStringLiteral("“%1” is in use by the system.").arg(name);
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many files are open. Close some windows and try again.");
    case ELOOP:
        return QStringLiteral("“%1” is reached through a loop of symbolic links.").arg(name);
    case EEXIST:
        return QStringLiteral("An item named “%1” already exists there.").arg(name);
    default:
        // Any other errno uses the system strerror text, decoded from the local 8-bit encoding.
        return QStringLiteral("“%1”: %2.").arg(name, QString::fromLocal8Bit(std::strerror(code)));
    }
}

int diagnoseWriteFailure(const QString& path, qint64 bytes)
{
    const QFileInfo info(path);
    const QString folder = folderOf(path);
    const QFileInfo folderInfo(folder);
    // The checks run in order and the first one that matches decides the code.
    if (!folderInfo.exists())
        return ENOENT;
    if (!folderInfo.isDir())
        return ENOTDIR;
    if (info.isDir())
        return EISDIR;
    struct statvfs disk {};
    // When statvfs fails, the read-only and free-space checks are skipped and the permission
    // checks still run.
    if (::statvfs(QFile::encodeName(existingFolderFor(path)).constData(), &disk) == 0) {
        if (disk.f_flag & ST_RDONLY)
            return EROFS;
        // Room is the blocks available to unprivileged users times the fragment size: 10 blocks of
        // 4096 bytes give 40960, so a 50000-byte write yields ENOSPC; with bytes at 0 only a disk
        // with no room counts.
        const qint64 room = qint64(disk.f_bavail) * qint64(disk.f_frsize);
        if (room <= 0 || (bytes > 0 && room < bytes))
            return ENOSPC;
    }
    // The file, then its folder: a write that replaces a file makes the new one
    // beside it, which the folder must allow even when the file may be written.
    for (const QString& target : info.exists() ? QStringList{path, folder} : QStringList{folder}) {
        // errno is read just after access fails, and only these three values are returned; any
        // other failure goes on to the next check.
        if (::access(QFile::encodeName(target).constData(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
            return errno;
    }
    // EPERM is returned when the folder, or a file that already exists, is marked immutable or
    // append-only.
    if (markedImmutable(folder) || (info.exists() && markedImmutable(path)))
        return EPERM;
    // 0 means no cause was found, and the callers then use the fallback reason.
    return 0;
}

int diagnoseReadFailure(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return info.isSymLink() ? ELOOP : ENOENT;
    if (info.isDir())
        return EISDIR;
    if (::access(QFile::encodeName(path).constData(), R_OK) != 0)
        return errno;
    return 0;
}

Error fileWriteError(const QString& path, int code, qint64 bytes, const QString& fallbackReason)
{
    if (code == 0)
        code = diagnoseWriteFailure(path, bytes);
    QString reason = describeFileFailure(code, path, FileAccess::Write);
    // The reason is empty only when the code is still 0 after the diagnosis.
    if (reason.isEmpty())
        reason = isUnhelpful(fallbackReason)
            ? QStringLiteral("The disk did not accept the data, and gave no reason.")
            : fallbackReason;
    int cocoa = FileWriteUnknownError;
    QString description;
    const QString name = nameOf(path);
    switch (code) {
    case ENOSPC:
    case EDQUOT:
        cocoa = FileWriteOutOfSpaceError;
        break;
    case EROFS:
        cocoa = FileWriteVolumeReadOnlyError;
        break;
    case EACCES:
    case EPERM:
        cocoa = FileWriteNoPermissionError;
        break;
    case ENOENT:
        cocoa = FileNoSuchFileError;
        // ENOENT gets its own description, because the message for FileNoSuchFileError says the
        // file “couldn’t be opened”, which would be wrong for a save.
        description = QStringLiteral("The file “%1” couldn’t be saved because its folder is gone.").arg(name);
        break;
    default:
        break;
    }
    QVariantMap info;
    info[FilePathErrorKey] = path;
    info[LocalizedFailureReasonKey] = reason;
    // The reason is stored as both the failure reason and the recovery suggestion, so
    // Alert::fromError shows it as the informative text under the description.
    info[LocalizedRecoverySuggestionKey] = reason;
    if (!description.isEmpty())
        info[LocalizedDescriptionKey] = description;
    // UnderlyingErrorKey holds the errno as a plain int, and only when one is known.
    if (code != 0)
        info[UnderlyingErrorKey] = code;
    return Error(ErrorDomainCocoa, cocoa, info);
}

Error fileReadError(const QString& path, int code, const QString& fallbackReason)
{
    if (code == 0)
        code = diagnoseReadFailure(path);
    QString reason = describeFileFailure(code, path, FileAccess::Read);
    if (reason.isEmpty())
        reason = isUnhelpful(fallbackReason)
            ? QStringLiteral("The disk did not give the data, and gave no reason.")
            : fallbackReason;
    int cocoa = FileReadUnknownError;
    // ENOENT becomes 260 and EACCES or EPERM 257; everything else stays 256 and gets the generic
    // “couldn’t be opened” message.
    if (code == ENOENT)
        cocoa = FileReadNoSuchFileError;
    else if (code == EACCES || code == EPERM)
        cocoa = FileReadNoPermissionError;
    QVariantMap info;
    info[FilePathErrorKey] = path;
    info[LocalizedFailureReasonKey] = reason;
    info[LocalizedRecoverySuggestionKey] = reason;
    if (code != 0)
        info[UnderlyingErrorKey] = code;
    return Error(ErrorDomainCocoa, cocoa, info);
}

bool writeAllBytes(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        // A short write moves the pointer forward and loops; EINTR retries the same call, and any
        // other failure returns false with errno left by write().
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool writeFileReplacing(const QString& path, const QByteArray& data, Error* error)
{
    return writeFileReplacing(path, QList<QByteArray> {data}, error);
}

bool writeFileReplacing(const QString& path, const QList<QByteArray>& pieces, Error* error)
{
    // The total size is used only by the free-space check in the diagnosis.
    qsizetype size = 0;
    for (const QByteArray& piece : pieces)
        size += piece.size();
    QSaveFile file(path);
    // Never writing in place: that would cut the old file short first.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        // The code passed in is 0, so the path itself is probed for the cause.
        setError(error, fileWriteError(path, 0, size, file.errorString()));
        return false;
    }
    // Flushed here: commit() does not report a failed flush of the last buffered
    // bytes, and would put an empty file in the old one's place.
    bool written = true;
    for (const QByteArray& piece : pieces)
        written = written && file.write(piece) == piece.size();
    if (!written || !file.flush()) {
        const QString reason = file.errorString();
        // cancelWriting drops the temporary file, so the old file stays as it was.
        file.cancelWriting();
        setError(error, fileWriteError(path, 0, size, reason));
        return false;
    }
    // commit() moves the finished temporary file into the old file's place; a failure there is
    // reported with QSaveFile's own error text as the fallback.
    if (!file.commit()) {
        setError(error, fileWriteError(path, 0, size, file.errorString()));
        return false;
    }
    return true;
}

} // namespace kit
