// File drops, paste and copy of the project tree: files move or copy into a
// folder of the project, a copy onto its own place gets a free "copy" name, and
// clashes with existing items go to the replace question.

#include "project/ProjectDocumentController.h"

#include "kit/Alert.h"
#include "project/DirectoryItem.h"
#include "project/ProjectOutlineModel.h"
#include "project/ProjectServices.h"
#include "support/KELFileTypeManager.h"
#include "support/StringAdditions.h"
#include "support/UtilityFunctions.h"

#include <QFileInfo>

namespace {
// True also for a symbolic link whose target is gone, since exists() follows the link and would
// answer false for it; a dangling link still blocks the name.
bool itemExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Null data or data without URLs gives an empty list; URLs that are not local files are dropped,
// and the rest are standardized so they compare with standardized destinations.
QStringList localPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths << stringByStandardizingPath(url.toLocalFile());
    }
    return paths;
}

// With no slash, lastIndexOf gives -1 and the whole string comes back; a trailing slash gives an
// empty name.
QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
} // namespace

// Example: "/p/a copy 3.html" as a file gives extension "html", name "a copy 3", words ending
// "copy", "3"; the name is cut to "a" and n becomes 4, so the first candidate is "/p/a copy
// 4.html". Plain "/p/a.html" tries "a copy.html", then "a copy 2.html", and so on.
QString ProjectDocumentController::copyPathForDestination(const QString& destination, bool isFolder)
{
    const QString folder = destination.left(destination.lastIndexOf(QLatin1Char('/')));
    QString name = lastComponent(destination);
    QString extension;
    // A folder's dot is part of its name, so "x.d" copies as "x.d copy".
    if (!isFolder) {
        extension = KELFileTypeManager::pathExtension(name);
        if (!extension.isEmpty())
            name.chop(extension.size() + 1);
    }
    qint64 n = 1;
    const QStringList words = name.split(QLatin1Char(' '));
    // Only a " copy" that follows a name is a copy suffix: "copy.html" and "copy 3.html"
    // are names of their own, and cutting there would leave a name that starts with a blank.
    const qsizetype suffix = name.lastIndexOf(QLatin1String(" copy"));
    if (suffix > 0 && words.constLast() == QLatin1String("copy")) {
        name.truncate(suffix);
    } else if (suffix > 0 && words.size() >= 2 && words[words.size() - 2] == QLatin1String("copy")) {
        bool ok = false;
        // A non-numeric or zero last word leaves the name whole, so "a copy x" gets " copy" added
        // after it.
        const qint64 number = words.constLast().toLongLong(&ok);
        if (ok && number > 0) {
            name.truncate(suffix);
            n = number + 1;
        }
    }
    QString candidate;
    for (qint64 i = 1; i <= 1000; ++i) {
        // n + i == 2 only when n is 1 and i is 1, the one case that takes the bare " copy"; later
        // tries number from n + i - 1.
        const QString suffix = n + i == 2 ? QStringLiteral(" copy") : QStringLiteral(" copy %1").arg(n + i - 1);
        candidate = folder + QLatin1Char('/') + name + suffix;
        if (!extension.isEmpty())
            candidate += QLatin1Char('.') + extension;
        // At most 999 are tested; the 1000th is taken as it is.
        if (i == 1000 || !itemExists(candidate))
            break;
    }
    return candidate;
}

bool ProjectDocumentController::performFileOperation(Qt::DropActions mask, const QStringList& paths, DirectoryItem* item, bool isDrag)
{
    // A file target stands for its folder; no item, or a file without parent, means the project
    // root.
    DirectoryItem* target = item ? (item->isFolder() ? item : item->parent()) : nullptr;
    if (!target)
        target = m_root.get();
    const QStringList sources = UtilityFunctions::arrayByRemovingSubPaths(paths);
    const bool move = mask & Qt::MoveAction;
    const QString verb = move ? QStringLiteral("move") : QStringLiteral("copy");
    for (const QString& source : sources) {
        // One failing source refuses the whole batch before anything on disk is touched.
        if (isSubpathOfString(source, target->path())) {
            QString title = verb;
            // "move" becomes "Move" for the title "Move Error".
            title[0] = title[0].toUpper();
            alertOK(QStringLiteral("%1 Error").arg(title),
                    QStringLiteral("You cannot %1 \"%2\" in this location because you cannot %3 an item into itself")
                        .arg(verb, target->itemName(), verb));
            return false;
        }
    }
    // This test follows the one above, so the alert still appears for a mask with neither action.
    if (!(mask & (Qt::MoveAction | Qt::CopyAction)))
        return false;

    ProjectServices& services = ProjectServices::shared();
    QList<ProjectFilePair> pairs;
    bool result = true;
    for (const QString& source : sources) {
        const QString destination = target->path() + QLatin1Char('/') + lastComponent(source);
        const bool samePlace = stringByStandardizingPath(destination) == stringByStandardizingPath(source);
        // A dragged move onto its own folder changes nothing and is skipped; a copy or paste there
        // falls to the copy-name branch.
        if (move && isDrag && samePlace)
            continue;
        kit::Error error;
        if (!itemExists(destination)) {
            const bool ok = move ? services.movePath(source, destination, &error) : services.copyPath(source, destination, &error);
            // Items already moved or copied stay so; clearing the pairs keeps the replace question
            // from being asked after a failure.
            if (!ok) {
                // A partly failed operation is told, not passed over.
                if (error)
                    kit::Alert::presentError(error, window());
                result = false;
                pairs.clear();
                break;
            }
        } else if (samePlace) {
            // If even the last tried copy name exists, the item goes to the replace question as a
            // copy.
            const QString copy = copyPathForDestination(destination, QFileInfo(source).isDir());
            if (itemExists(copy)) {
                pairs << ProjectFilePair{source, destination, false};
            } else if (!services.copyPath(source, copy, &error)) {
                if (error)
                    kit::Alert::presentError(error, window());
                result = false;
                pairs.clear();
                break;
            }
        } else {
            // The clash is asked about later, keeping whether it is a move.
            pairs << ProjectFilePair{source, destination, move};
        }
    }
    // askToReplace may be unset; then clashes are left as they are.
    if (!pairs.isEmpty() && services.askToReplace)
        services.askToReplace(pairs);
    // Runs on failure too, since part of the batch may already be on disk.
    updateDirectory();
    return result;
}

Qt::DropAction ProjectDocumentController::validateDrop(const QMimeData* data, Qt::DropActions mask, DirectoryItem** item, int* childIndex)
{
    // A null pointer or a null item both mean the root.
    DirectoryItem* target = item && *item ? *item : m_root.get();
    if (!data || !data->hasUrls() || !(mask & (Qt::MoveAction | Qt::CopyAction)))
        return Qt::IgnoreAction;
    const QStringList paths = localPaths(data);
    if (paths.isEmpty())
        return Qt::IgnoreAction;
    if (!target->isFolder()) {
        // Onto a file: into its folder, as an insertion after it.
        DirectoryItem* parent = target->parent() ? target->parent() : m_root.get();
        // The root is reported back as null, as callers pass it in.
        if (item)
            *item = parent == m_root.get() ? nullptr : parent;
        if (childIndex)
            *childIndex = target->row() + 1;
        target = parent;
    }
    for (const QString& path : paths) {
        const QString destination = target->path() + QLatin1Char('/') + lastComponent(path);
        // A move into the folder the item already sits in is retargeted onto the folder as a
        // whole, with no insertion row.
        if ((mask & Qt::MoveAction) && stringByStandardizingPath(destination) == path) {
            if (item)
                *item = target == m_root.get() ? nullptr : target;
            if (childIndex)
                *childIndex = -1;
        }
        // Any one path failing the check refuses the whole drop.
        if (isSubpathOfString(path, target->path()))
            return Qt::IgnoreAction;
    }
    // Move is chosen whenever the mask allows it.
    return (mask & Qt::MoveAction) ? Qt::MoveAction : Qt::CopyAction;
}

bool ProjectDocumentController::acceptDrop(const QMimeData* data, Qt::DropActions mask, DirectoryItem* item, int)
{
    return performFileOperation(mask, localPaths(data), item, true);
}

bool ProjectDocumentController::performPaste(const QMimeData* data, DirectoryItem* item)
{
    // isDrag false, so pasting into an item's own folder always makes a "copy" name.
    return performFileOperation(Qt::CopyAction, localPaths(data), item, false);
}

bool ProjectDocumentController::writeItemsToPasteboard(const QList<DirectoryItem*>& items, QMimeData* data)
{
    // Other files are read as saved on disk: there is no saving in place first.
    QStringList paths;
    for (DirectoryItem* item : items)
        paths << item->path();
    QList<QUrl> urls;
    for (const QString& path : UtilityFunctions::arrayByRemovingSubPaths(paths))
        urls << QUrl::fromLocalFile(path);
    if (data)
        data->setUrls(urls);
    // Answers true even when data is null and nothing was written.
    return true;
}

void ProjectDocumentController::wasSourceForDragOperation(Qt::DropAction operation)
{
    // Items moved by another program (a file manager) leave the tree.
    if (operation == Qt::MoveAction)
        updateDirectory();
}
