/*
 * Moves, copies, replaces and trashes files and folders on disk, then brings the open text
 * documents and, through an optional updater, the project in line with the new paths. Every move
 * goes through moveItemWithoutReplacing, which refuses a taken name; across file systems the move
 * falls back on copyItem and removes the original only after the copy succeeded. replaceItem first
 * sets an existing destination aside beside it, so it can be put back if the move or copy fails.
 * The trash function, the copy-file function and the project updater are process-wide slots filled
 * through the setters; while one is empty, Qt's own calls do that work or, for the updater,
 * nothing happens. The same object also lists the type identifiers of a path, from the MIME
 * database and the file-type manager, and tests whether they conform to a given identifier.
 */
#include "app/KELFileManager.h"

#include "document/MyDocument.h"
#include "kit/FileErrors.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/Timers.h"
#include "kit/document/DocumentController.h"
#include "support/FileMoves.h"
#include "support/KELFileTypeManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Function-local statics, so each slot is built on first use; an empty function means the default
// behaviour is used.
KELFileManager::TrashFunction& trashFunction()
{
    static KELFileManager::TrashFunction f;
    return f;
}
KELFileManager::CopyFileFunction& copyFileFunction()
{
    static KELFileManager::CopyFileFunction f;
    return f;
}
KELFileManager::ProjectUpdater& projectUpdater()
{
    static KELFileManager::ProjectUpdater f;
    return f;
}

const QString FileOperationsDomain = QStringLiteral("KELFileOperationsErrorDomain");

kit::Error operationError(const QString& message, const QString& reason)
{
    return kit::Error::withDescription(FileOperationsDomain, 1, message, reason);
}

// Qt's copy, which fails when the destination already exists; on failure, opening the source tells
// a source that cannot be read from a destination that cannot be written, and the reason says
// which.
bool defaultCopyFile(const QString& source, const QString& destination, QString* reason)
{
    QFile in(source);
    if (!QFile::copy(source, destination)) {
        if (reason)
            *reason = in.open(QIODevice::ReadOnly)
                ? kit::fileWriteError(destination, 0, in.size()).localizedFailureReason()
                : kit::fileReadError(source, 0, in.errorString()).localizedFailureReason();
        return false;
    }
    return true;
}

// Only MyDocument instances with a file path are listed, so untitled documents and other document
// kinds are never repointed or closed; the list is empty while no shared controller exists.
QList<MyDocument*> openTextDocuments()
{
    QList<MyDocument*> documents;
    if (auto* controller = kit::DocumentController::existingSharedDocumentController())
        for (kit::Document* d : controller->documents())
            if (auto* text = qobject_cast<MyDocument*>(d); text && !text->fileURLPath().isEmpty())
                documents << text;
    return documents;
}

// A name beside the item for setting it aside while it is being replaced.
QString asideName(const QString& path)
{
    // For "/a/b.txt" this gives "/a/.b.txt.replaced-" plus the first 8 characters of a random
    // UUID, drawn again until neither an item nor a dangling link has that name.
    const QFileInfo info(path);
    QString aside;
    do {
        aside = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".replaced-")
                + QUuid::createUuid().toString(QUuid::Id128).left(8);
    } while (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink());
    return aside;
}

// isSymLink catches a dangling link, which exists() reports as missing because it follows the
// link.
bool itemExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A link to a folder is removed as a link; only a real folder is emptied recursively.
bool removeItem(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

} // namespace

KELFileManager& KELFileManager::defaultManager()
{
    static KELFileManager manager;
    return manager;
}

void KELFileManager::setTrashFunctionForTesting(TrashFunction function) { trashFunction() = std::move(function); }
void KELFileManager::setCopyFileFunctionForTesting(CopyFileFunction function) { copyFileFunction() = std::move(function); }
void KELFileManager::setProjectUpdater(ProjectUpdater updater) { projectUpdater() = std::move(updater); }

// Compares cleaned paths whole component by component: "/a/bc" is not under "/a/b" because the
// prefix tested is "/a/b/". A path equal to the folder counts as under it, and the root keeps its
// single slash so every absolute path lies under "/".
bool KELFileManager::pathLiesUnder(const QString& path, const QString& folder)
{
    const QString p = QDir::cleanPath(path);
    const QString f = QDir::cleanPath(folder);
    if (p == f)
        return true;
    return p.startsWith(f == QLatin1String("/") ? f : f + QLatin1Char('/'));
}

// Copies a file, a link or a whole folder tree, stopping at the first failing step, whose reason
// becomes the failure reason of the returned error.
bool KELFileManager::copyItem(const QString& source, const QString& destination, kit::Error* error)
{
    const QFileInfo info(source);
    // A set test function is used for every plain file; either way the function stays valid for
    // the whole copy.
    const CopyFileFunction& copyFile = copyFileFunction() ? copyFileFunction() : CopyFileFunction(defaultCopyFile);
    QString reason;
    bool ok = true;
    if (info.isDir() && !info.isSymLink()) {
        // Made in a folder that exists: one that went away is not made again.
        ok = QDir().mkdir(destination);
        if (!ok)
            reason = kit::fileWriteError(destination, 0).localizedFailureReason();
        QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (ok && it.hasNext()) {
            const QString item = it.next();
            // The item's path relative to the source is appended to the destination: source "/s",
            // item "/s/sub/f" gives destination + "/sub/f".
            const QString target = destination + item.mid(source.size());
            const QFileInfo itemInfo(item);
            if (itemInfo.isSymLink()) {
                // A link is copied as a link: what it points to, maybe out of the
                // folder or nowhere, is never read.
                ok = copySymbolicLink(item, target, &reason);
            } else if (itemInfo.isDir()) {
                // mkpath also succeeds when the folder is already there.
                ok = QDir().mkpath(target);
                if (!ok)
                    reason = kit::fileWriteError(target, 0).localizedFailureReason();
            } else {
                ok = copyFile(item, target, &reason);
            }
        }
    } else if (info.isSymLink()) {
        ok = copySymbolicLink(source, destination, &reason);
    } else if (info.exists()) {
        ok = copyFile(source, destination, &reason);
    } else {
        ok = false;
        reason = QStringLiteral("The item does not exist.");
    }
    if (!ok) {
        // Nothing half copied stays behind.
        if (itemExists(destination))
            removeItem(destination);
        kit::setError(error, operationError(QStringLiteral("\"%1\" could not be copied.").arg(info.fileName()), reason));
    }
    return ok;
}

// Moves without ever replacing an existing item, and leaves errno set to the failure on return so
// callers can test for EXDEV.
bool KELFileManager::moveItemWithoutReplacing(const QString& source, const QString& destination, QString* reason)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    // The kernel refuses atomically when the name is taken, so an item that
    // appears after the caller looked is never replaced.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int failure = errno;
    // These errors mean the kernel or file system does not support RENAME_NOREPLACE, not that the
    // move itself is impossible.
    if (failure == EINVAL || failure == ENOSYS || failure == EOPNOTSUPP) {
        // A file system without that flag. A new hard link fails just as surely
        // when the name is taken; folders (and file systems without links) fall
        // back to looking first.
        struct stat st;
        const bool isFolder = ::lstat(from.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!isFolder && ::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return true;
        }
        // For a folder the error stays the one from renameat2; for anything else it is the one
        // from link.
        failure = isFolder ? failure : errno;
        // EEXIST (name taken) and EXDEV (other file system) are final here; any other failure is
        // retried as a check with lstat followed by a plain rename.
        if (isFolder || (failure != EEXIST && failure != EXDEV)) {
            if (::lstat(to.constData(), &st) == 0)
                failure = EEXIST;
            else if (std::rename(from.constData(), to.constData()) == 0)
                return true;
            else
                failure = errno;
        }
    }
    // A taken name gets a fixed message; other errors are described against the path
    // movedPathAtFault picks for that errno.
    if (reason)
        *reason = failure == EEXIST ? QStringLiteral("An item with the same name already exists there.")
                                    : kit::describeFileFailure(failure, movedPathAtFault(failure, source, destination),
                                                               kit::FileAccess::Write);
    // Building the reason may change errno, and callers read it afterwards to decide whether to
    // copy across file systems.
    errno = failure;
    return false;
}

namespace {
bool rawMove(const QString& source, const QString& destination, QString* reason)
{
    return KELFileManager::moveItemWithoutReplacing(source, destination, reason);
}
} // namespace

bool KELFileManager::movePathWithDocumentUpdate(const QString& source, const QString& destination, kit::Error* error)
{
    return movePathWithDocumentUpdate(source, destination, false, error);
}

// Both existence checks come first so the error names the item; after the move, documents are
// updated and the project hears of both the old and the new path.
bool KELFileManager::movePathWithDocumentUpdate(const QString& source, const QString& destination, bool closeDocuments,
                                                kit::Error* error)
{
    const QString name = QFileInfo(source).fileName();
    if (!itemExists(source)) {
        kit::setError(error, operationError(QStringLiteral("\"%1\" could not be moved.").arg(name),
                                            QStringLiteral("The item does not exist.")));
        return false;
    }
    if (itemExists(destination)) {
        kit::setError(error, operationError(QStringLiteral("\"%1\" could not be moved.").arg(name),
                                            QStringLiteral("An item with the same name already exists there.")));
        return false;
    }
    QString reason;
    if (!rawMove(source, destination, &reason)) {
        // Across file systems: copy, then remove the original only once the copy is whole.
        const bool acrossFileSystems = errno == EXDEV;
        // copyItem sets its own error when it fails, so an error is made here only for a failure
        // other than crossing file systems.
        if (!acrossFileSystems || !copyItem(source, destination, error)) {
            if (!acrossFileSystems)
                kit::setError(error, operationError(QStringLiteral("\"%1\" could not be moved.").arg(name), reason));
            return false;
        }
        // The move still counts as done: the copy is whole, and the leftover original is only
        // logged.
        if (!removeItem(source))
            kit::log(QStringLiteral("Moved \"%1\" by copying; the original could not be removed").arg(source));
    }
    updateDocumentsAfterMove(source, destination, closeDocuments);
    if (projectUpdater()) {
        projectUpdater()(source);
        projectUpdater()(destination);
    }
    return true;
}

// Old path "/p/a", new path "/q/a": a document at "/p/a/x.html" becomes dst + path.mid(src.size())
// = "/q/a/x.html". With closeDocuments, unedited documents under the source are closed instead;
// edited ones are always repointed.
void KELFileManager::updateDocumentsAfterMove(const QString& source, const QString& destination, bool closeDocuments)
{
    const QString src = QDir::cleanPath(source);
    const QString dst = QDir::cleanPath(destination);
    for (MyDocument* document : openTextDocuments()) {
        const QString path = QDir::cleanPath(document->fileURLPath());
        if (pathLiesUnder(path, src)) {
            if (closeDocuments && !document->isDocumentEdited())
                document->closeWithWindowUpdate();
            else
                document->setFileURL(QUrl::fromLocalFile(dst + path.mid(src.size())));
        } else if (pathLiesUnder(path, dst)) {
            // Its file was replaced. Unsaved edits stay open for the user to keep.
            if (document->isDocumentEdited())
                kit::log(QStringLiteral("Kept \"%1\" open: its file was replaced while it had unsaved changes").arg(path));
            else
                document->closeWithWindowUpdate();
        }
    }
}

// Refuses a taken destination, copies, then reloads or closes documents whose paths now lie inside
// the copy.
bool KELFileManager::copyPathWithDocumentUpdate(const QString& source, const QString& destination, kit::Error* error)
{
    if (itemExists(destination)) {
        kit::setError(error, operationError(QStringLiteral("\"%1\" could not be copied.").arg(QFileInfo(source).fileName()),
                                            QStringLiteral("An item with the same name already exists there.")));
        return false;
    }
    if (!copyItem(source, destination, error))
        return false;
    updateDocumentsAfterCopy(destination);
    if (projectUpdater())
        projectUpdater()(destination);
    return true;
}

// Documents already pointing inside the destination saw their file overwritten; unedited ones are
// reloaded from disk.
void KELFileManager::updateDocumentsAfterCopy(const QString& destination)
{
    for (MyDocument* document : openTextDocuments()) {
        const QString path = document->fileURLPath();
        if (!pathLiesUnder(path, destination))
            continue;
        if (document->isDocumentEdited()) {
            // Reverting would throw the edits away; the document notices the
            // change on disk when it is next active.
            kit::log(QStringLiteral("Kept the unsaved changes of \"%1\" over the copied file").arg(path));
            continue;
        }
        const QFileInfo info(path);
        // The copy may have left a folder or nothing at the document's path; then the document is
        // closed instead of reloaded.
        if (info.exists() && !info.isDir()) {
            document->setFileURL(QUrl::fromLocalFile(path));
            document->revertToSaved();
        } else {
            document->closeWithWindowUpdate();
        }
    }
}

// The old destination is set aside, the source is moved or copied into its place, and only then is
// the old item deleted, or moved back if the step failed.
bool KELFileManager::replaceItem(const QString& source, const QString& destination, bool move, kit::Error* error)
{
    // Setting the destination aside would otherwise move the source itself away.
    if (QDir::cleanPath(source) == QDir::cleanPath(destination))
        return true;
    const QString name = QFileInfo(source).fileName();
    QString aside;
    if (itemExists(destination)) {
        // The aside name sits in the same folder, so setting it aside is a rename on one file
        // system.
        aside = asideName(destination);
        QString reason;
        if (!rawMove(destination, aside, &reason)) {
            kit::setError(error, operationError(QStringLiteral("\"%1\" could not be replaced.").arg(QFileInfo(destination).fileName()), reason));
            return false;
        }
    }
    bool ok = false;
    if (move) {
        QString reason;
        ok = rawMove(source, destination, &reason);
        // errno still holds the failure from rawMove; only EXDEV falls back to copying.
        if (!ok && errno == EXDEV) {
            ok = copyItem(source, destination, error);
            if (ok && !removeItem(source))
                kit::log(QStringLiteral("Moved \"%1\" by copying; the original could not be removed").arg(source));
        } else if (!ok) {
            kit::setError(error, operationError(QStringLiteral("\"%1\" could not be moved.").arg(name), reason));
        }
    } else {
        ok = copyItem(source, destination, error);
    }
    if (!ok) {
        // Put the old item back where it was.
        if (!aside.isEmpty() && !rawMove(aside, destination, nullptr))
            kit::log(QStringLiteral("The replaced item was kept as \"%1\"").arg(aside));
        return false;
    }
    // The old item is deleted only once the new one is in place.
    if (!aside.isEmpty() && !removeItem(aside))
        kit::log(QStringLiteral("The replaced item could not be removed: \"%1\"").arg(aside));
    if (move)
        updateDocumentsAfterMove(source, destination, false);
    else
        updateDocumentsAfterCopy(destination);
    if (projectUpdater()) {
        if (move)
            projectUpdater()(source);
        projectUpdater()(destination);
    }
    return true;
}

// Announces each URL before any is trashed, trashes them one by one, logs each failure (also
// appending it to failures when given) and returns the URLs that stayed.
QList<QUrl> KELFileManager::moveURLsToTrash(const QList<QUrl>& urls, QStringList* failures)
{
    auto& center = kit::NotificationCenter::defaultCenter();
    for (const QUrl& url : urls)
        center.post(KELFileManagerWillMoveURLToTrashNotification, this, {{KELFileManagerURLUserInfoKey, url}});
    QList<QUrl> failed;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        QString reason;
        bool ok;
        if (trashFunction()) {
            ok = trashFunction()(path, &reason);
        } else {
            QFile file(path);
            ok = file.moveToTrash();
            if (!ok)
                reason = file.errorString();
        }
        if (!ok) {
            failed << url;
            const QString line = QStringLiteral("\"%1\" could not be moved to the trash: %2").arg(path, reason);
            kit::log(line);
            if (failures)
                *failures << line;
        }
    }
    // Followers hear on the next turn, as after the desktop's trash call, of the
    // items that did go; the others are still where they were.
    QList<QUrl> moved;
    for (const QUrl& url : urls) {
        if (!failed.contains(url))
            moved << url;
    }
    // The lambda holds its own copy of the moved list, since it runs after this call has returned.
    KELFileManager* self = this;
    auto postDid = [moved, self] {
        for (const QUrl& url : moved)
            kit::NotificationCenter::defaultCenter().post(KELFileManagerDidMoveURLToTrashNotification, self,
                                                          {{KELFileManagerURLUserInfoKey, url}});
    };
    // With nothing moved, or with no application instance, no did-move notification is posted.
    if (!moved.isEmpty() && QCoreApplication::instance())
        kit::performOnNextTurn(QCoreApplication::instance(), postDid);
    return failed;
}

// The "permissions" value is read as the integer of QFileDevice::Permissions flags; mkpath also
// succeeds for a folder that already exists.
bool KELFileManager::createDirectoriesAtPath(const QString& path, const QVariantMap& attributes)
{
    if (!QDir().mkpath(path))
        return false;
    if (attributes.contains(QStringLiteral("permissions")))
        QFile::setPermissions(path, QFileDevice::Permissions(attributes.value(QStringLiteral("permissions")).toInt()));
    return true;
}

// Lists the MIME name, then for files the file-type manager calls text, the text and plain-text
// identifiers and one encoding pair; a missing path gives an empty list.
QStringList KELFileManager::utisForPath(const QString& path) const
{
    const QFileInfo info(path);
    if (!info.exists()) {
        kit::log(QStringLiteral("Error (utiForPath) getting fsref for path %1 %2").arg(path).arg(-43));
        return {};
    }
    QStringList identifiers;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    // isDefault means the database fell back to its generic type, which says nothing specific and
    // is left out.
    if (mime.isValid() && !mime.isDefault())
        identifiers << mime.name();
    const QString type = KELFileTypeManager::sharedInstance().typeNameForPath(path);
    // An empty type name and the names "Binary", "Image" and "Hidden" are not treated as text.
    if (!type.isEmpty() && type != QLatin1String("Binary") && type != QLatin1String("Image") && type != QLatin1String("Hidden")) {
        identifiers << KELUTTypeText << KELUTTypePlainText;
        QFile file(path);
        QByteArray head;
        if (file.open(QIODevice::ReadOnly))
            head = file.read(2);
        // The first two bytes are a UTF-16 byte-order mark in either byte order; any other start,
        // including a file shorter than two bytes or one that cannot be opened, counts as UTF-8.
        if (head == QByteArray("\xFF\xFE", 2) || head == QByteArray("\xFE\xFF", 2))
            identifiers << KELUTTypeUTF16ExternalPlainText << KELUTTypeUTF16PlainText;
        else
            identifiers << KELUTTypeUTF8PlainText;
    }
    // Keeps the first occurrence of each identifier, so the order above is preserved.
    identifiers.removeDuplicates();
    return identifiers;
}

// Conforms when equal, when the fixed table lists the other as a parent (UTF-8 plain text conforms
// to plain text and to text), or when uti names a MIME type that inherits the other; any MIME type
// inheriting text/plain also conforms to text and plain text.
bool KELFileManager::utiConformsToUTI(const QString& uti, const QString& other)
{
    if (uti == other)
        return true;
    static const QHash<QString, QStringList> parents = {
        {KELUTTypePlainText, {KELUTTypeText}},
        {KELUTTypeUTF8PlainText, {KELUTTypePlainText, KELUTTypeText}},
        {KELUTTypeUTF16PlainText, {KELUTTypePlainText, KELUTTypeText}},
        {KELUTTypeUTF16ExternalPlainText, {KELUTTypePlainText, KELUTTypeText}},
    };
    if (parents.value(uti).contains(other))
        return true;
    // MIME types: a type conforms to its ancestors.
    const QMimeType mime = QMimeDatabase().mimeTypeForName(uti);
    if (mime.isValid()) {
        if (mime.inherits(other))
            return true;
        if ((other == KELUTTypeText || other == KELUTTypePlainText) && mime.inherits(QStringLiteral("text/plain")))
            return true;
    }
    return false;
}

// Empty input gives false, and so does a missing path, whose identifier list is empty; otherwise
// any one conforming identifier is enough.
bool KELFileManager::pathConformsToUTI(const QString& path, const QString& uti) const
{
    if (path.isEmpty() || uti.isEmpty())
        return false;
    for (const QString& identifier : utisForPath(path))
        if (utiConformsToUTI(identifier, uti))
            return true;
    return false;
}
