#include "kit/TemporaryFolder.h"

#include "kit/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

#include <unistd.h>

namespace kit {

namespace {

QMutex g_mutex;

// Destroyed at process exit, which removes the folder and what it holds.
std::unique_ptr<QTemporaryDir>& folder()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

// Held while the folder lives: a folder whose lock no running process holds was left
// by one that was killed, and the next start removes it.
const QString OwnerLockName = QStringLiteral(".owner.lock");
const QString FolderPrefix = QStringLiteral("kelp-studio-");

std::unique_ptr<QLockFile>& ownerLock()
{
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

QString& parentFolderOverride()
{
    static QString parent;
    return parent;
}

QString parentFolder()
{
    return parentFolderOverride().isEmpty() ? QDir::tempPath() : parentFolderOverride();
}

} // namespace

QString temporaryFolder()
{
    QMutexLocker lock(&g_mutex);
    auto& dir = folder();
    if (!dir || !dir->isValid() || !QFileInfo(dir->path()).isDir()) {
        ownerLock().reset();
        dir = std::make_unique<QTemporaryDir>(parentFolder() + QLatin1Char('/') + FolderPrefix + QStringLiteral("XXXXXX"));
        if (!dir->isValid()) {
            log(QStringLiteral("Could not make a temporary folder: %1").arg(dir->errorString()));
            return {};
        }
        auto lock = std::make_unique<QLockFile>(dir->path() + QLatin1Char('/') + OwnerLockName);
        lock->setStaleLockTime(0); // stale only once its process is gone
        if (lock->tryLock(0))
            ownerLock() = std::move(lock);
    }
    return dir->path();
}

QString uniqueTemporaryPath(const QString& suffix)
{
    const QString base = temporaryFolder();
    if (base.isEmpty())
        return {};
    QString path;
    do {
        path = base + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix;
    } while (QFileInfo::exists(path));
    return path;
}

void removeTemporaryFolder()
{
    QMutexLocker lock(&g_mutex);
    auto& dir = folder();
    ownerLock().reset();
    if (dir)
        dir->remove();
    dir.reset();
}

int removeStaleTemporaryFolders()
{
    QString own;
    {
        QMutexLocker lock(&g_mutex);
        if (folder())
            own = QFileInfo(folder()->path()).fileName();
    }
    const QDir parent(parentFolder());
    int removed = 0;
    for (const QFileInfo& entry : parent.entryInfoList({ FolderPrefix + QLatin1Char('*') }, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.fileName() == own || entry.fileName().size() != FolderPrefix.size() + 6 || entry.isSymLink()
            || entry.ownerId() != ::getuid())
            continue;
        const QString lockPath = entry.filePath() + QLatin1Char('/') + OwnerLockName;
        // A folder without its lock belongs to a process that is still making it.
        if (!QFileInfo::exists(lockPath))
            continue;
        QLockFile owner(lockPath);
        owner.setStaleLockTime(0);
        if (!owner.tryLock(0))
            continue; // its process runs
        if (QDir(entry.filePath()).removeRecursively())
            ++removed;
        else
            log(QStringLiteral("Could not remove the temporary folder %1 left by an earlier run").arg(entry.filePath()));
    }
    return removed;
}

void setTemporaryFolderParentForTesting(const QString& parent)
{
    QMutexLocker lock(&g_mutex);
    parentFolderOverride() = parent;
}

} // namespace kit
