#include "project/ProjectServices.h"

#include "kit/FileErrors.h"
#include "support/FileMoves.h"

#include <QDBusInterface>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {
const QString ProjectErrorDomain = QStringLiteral("KELProjectErrorDomain");

kit::Error fileError(const QString& message, const QString& reason)
{
    return kit::Error::withDescription(ProjectErrorDomain, 1, message, reason);
}

// A dangling link still counts as present: QFileInfo::exists follows links and is false for a
// broken one, but isSymLink is not.
bool exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
} // namespace

bool copyItemNoReplace(const QString& source, const QString& destination, kit::Error* error)
{
    const QFileInfo info(source);
    const QString message = QStringLiteral("\"%1\" could not be copied.").arg(info.fileName());
    if (!exists(source)) {
        kit::setError(error, fileError(message, QStringLiteral("The item does not exist.")));
        return false;
    }
    if (exists(destination)) {
        kit::setError(error, fileError(message, QStringLiteral("An item with the same name already exists there.")));
        return false;
    }
    bool ok = true;
    QString reason;
    // A link to a folder is never walked into; it takes the symlink branch below and is copied as
    // a link.
    if (info.isDir() && !info.isSymLink()) {
        ok = QDir().mkdir(destination);
        if (!ok)
            reason = kit::fileWriteError(destination, 0).localizedFailureReason();
        // Hidden and system entries are included, so dot files come along. Without FollowSymlinks,
        // linked folders inside are not walked into either.
        QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        // The loop stops at the first failure, so reason holds only that failure.
        while (ok && it.hasNext()) {
            const QString item = it.next();
            // The target keeps the item's path relative to the source. For example, source /a/b,
            // item /a/b/c/d.txt and destination /x/e give /x/e/c/d.txt.
            const QString target = destination + item.mid(source.size());
            const QFileInfo itemInfo(item);
            if (itemInfo.isSymLink()) {
                // Copied as a link: what it points to, maybe out of the project or
                // nowhere, is never read.
                ok = copySymbolicLink(item, target, &reason);
            } else {
                ok = itemInfo.isDir() ? QDir().mkdir(target) : QFile::copy(item, target);
                if (!ok)
                    reason = kit::fileWriteError(target, 0, itemInfo.isDir() ? 0 : itemInfo.size()).localizedFailureReason();
            }
        }
        // The destination did not exist before the copy, so removing it on failure leaves no
        // partial copy behind.
        if (!ok && exists(destination))
            QDir(destination).removeRecursively();
    } else if (info.isSymLink()) {
        ok = copySymbolicLink(source, destination, &reason);
    } else {
        ok = QFile::copy(source, destination);
        if (!ok)
            reason = QFileInfo(source).isReadable() ? kit::fileWriteError(destination, 0, info.size()).localizedFailureReason()
                                                    : kit::fileReadError(source, 0).localizedFailureReason();
    }
    if (!ok)
        kit::setError(error, fileError(message, reason));
    return ok;
}

ProjectServices ProjectServices::plainServices()
{
    ProjectServices s;
    s.movePath = [](const QString& source, const QString& destination, kit::Error* error) {
        QString reason;
        if (moveItemNoReplace(source, destination, &reason))
            return true;
        kit::setError(error, fileError(QStringLiteral("\"%1\" could not be moved.").arg(QFileInfo(source).fileName()), reason));
        return false;
    };
    s.copyPath = copyItemNoReplace;
    // Returns the URLs that failed; a message is added for each failure only when a list was
    // given.
    s.moveToTrash = [](const QList<QUrl>& urls, QStringList* failures) {
        QList<QUrl> failed;
        for (const QUrl& url : urls) {
            if (!QFile::moveToTrash(url.toLocalFile())) {
                failed << url;
                if (failures)
                    *failures << QStringLiteral("\"%1\" could not be moved to the Trash.").arg(url.fileName());
            }
        }
        return failed;
    };
    // Without the application, there is no replace question and no recent-projects list, so these
    // do nothing.
    s.askToReplace = [](const QList<ProjectFilePair>&) {};
    s.addRecentProject = [](const QString&) {};
    s.openFiles = [](const QStringList& paths) {
        for (const QString& path : paths)
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    s.openExternally = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    s.revealInFileManager = [](const QString& path) {
        // The desktop's file manager shows the item selected; without one, its folder opens.
        QDBusInterface manager(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                               QStringLiteral("org.freedesktop.FileManager1"));
        if (manager.isValid()) {
            manager.call(QStringLiteral("ShowItems"), QStringList{QUrl::fromLocalFile(path).toString()}, QString());
            return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    };
    return s;
}

ProjectServices& ProjectServices::shared()
{
    // A function-local static, so it is initialized once, on first use, even if threads race.
    static ProjectServices services = plainServices();
    return services;
}
