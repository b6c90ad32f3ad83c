/*
 * Moves and copies items on disk without overwriting an existing destination, and turns errno
 * codes into reasons for the user. A move first asks the kernel for a no-replace rename; when that
 * flag is not accepted, files fall back to hard-link-then-unlink, which fails on an existing name,
 * and folders fall back to an existence check before a plain rename. Each failure names the path
 * most likely at fault through movedPathAtFault.
 */
#include "support/FileMoves.h"

#include "kit/FileErrors.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Every failure in this file is described as a write failure, whichever path it names.
QString errnoText(int code, const QString& path)
{
    return kit::describeFileFailure(code, path, kit::FileAccess::Write);
}
} // namespace

bool moveItemNoReplace(const QString& source, const QString& destination, QString* reason, bool* crossDevice)
{
    if (crossDevice)
        *crossDevice = false;
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    // RENAME_NOREPLACE makes the check and the rename one step, so nothing created at the
    // destination in between is overwritten.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int code = errno;
    // These three codes mean the no-replace flag itself was refused; any other error, such as
    // EEXIST or EXDEV, is reported unchanged.
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
        // The file system cannot refuse for us: a hard link refuses an existing name
        // for files; folders get the closest check we can make.
        struct stat st {};
        if (::lstat(from.constData(), &st) != 0) {
            code = errno;
        } else if (!S_ISDIR(st.st_mode)) {
            if (::link(from.constData(), to.constData()) == 0) {
                ::unlink(from.constData());
                return true;
            }
            code = errno;
            // These codes mean hard links are unavailable on this file system rather than that the
            // name is taken, so the folder-style check and rename is used instead.
            if (code == EPERM || code == ENOTSUP || code == EMLINK) {
                struct stat existing {};
                if (::lstat(to.constData(), &existing) == 0) {
                    code = EEXIST;
                } else if (std::rename(from.constData(), to.constData()) == 0) {
                    return true;
                } else {
                    code = errno;
                }
            }
        } else {
            struct stat existing {};
            if (::lstat(to.constData(), &existing) == 0)
                code = EEXIST;
            else if (std::rename(from.constData(), to.constData()) == 0)
                return true;
            else
                code = errno;
        }
    }
    // crossDevice lets the caller tell a refusal across file systems apart from other failures
    // without parsing the reason.
    if (code == EXDEV && crossDevice)
        *crossDevice = true;
    if (reason)
        *reason = code == EEXIST ? QStringLiteral("An item with the same name already exists there.")
                                 : errnoText(code, movedPathAtFault(code, source, destination));
    return false;
}

QString movedPathAtFault(int code, const QString& source, const QString& destination)
{
    struct stat info {};
    // lstat, not stat, so a source that is a dangling link still counts as present and the
    // destination is blamed.
    if (code == ENOENT && ::lstat(QFile::encodeName(source).constData(), &info) != 0)
        return source;
    return destination;
}

bool copySymbolicLink(const QString& source, const QString& destination, QString* reason)
{
    const QByteArray from = QFile::encodeName(source);
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(from.constData(), target.data(), size_t(target.size()));
    // readlink neither adds a terminator nor reports truncation, so a result that fills the whole
    // PATH_MAX buffer may be cut short and is refused.
    if (length < 0 || length >= target.size()) {
        if (reason)
            *reason = length < 0 ? errnoText(errno, source) : QStringLiteral("The link’s target is too long.");
        return false;
    }
    target.truncate(length);
    if (::symlink(target.constData(), QFile::encodeName(destination).constData()) == 0)
        return true;
    const int code = errno;
    if (reason)
        *reason = code == EEXIST ? QStringLiteral("An item with the same name already exists there.")
                                 : errnoText(code, destination);
    return false;
}

bool isSameItemOnDisk(const QString& path, const QString& other)
{
    struct stat a {};
    struct stat b {};
    if (::lstat(QFile::encodeName(path).constData(), &a) != 0 || ::lstat(QFile::encodeName(other).constData(), &b) != 0)
        return false;
    // lstat does not follow links, so a link and the item it points to count as different items
    // here.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
