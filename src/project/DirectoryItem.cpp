/*
 * Keeps a tree of nodes that mirrors folders and files on disk, each node holding its path, cached
 * folder, image and link flags, and the child nodes it owns. The root alone holds the observer and
 * the cached canonical project path that every node reaches by walking up its parents.
 * updateContainedItems matches a node's children to a fresh folder listing in three phases
 * (removals, reorders, insertions) and tells the observer before and after each change. The other
 * methods build on it to find nodes by path, refresh expanded branches, collect open documents,
 * placeholders or file paths, create untitled items and rename items through ProjectServices. A
 * linked folder is treated as a folder only while its target stays inside the project, and the
 * collectors never descend through links.
 */
#include "project/DirectoryItem.h"

#include "support/DefaultsKeys.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "document/MyDocumentPlaceholder.h"
#include "kit/FileErrors.h"
#include "kit/UserDefaults.h"
#include "project/ProjectServices.h"
#include "support/FileMoves.h"
#include "support/KELFileTypeManager.h"
#include "support/StringAdditions.h"
#include "support/UtilityFunctions.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

// Intermediate name for a rename that only changes letter case: setName moves the item here first
// and then on to its final name.
const QString TemporaryMoveName = QStringLiteral("KelpStudioMoveFileTmp");

const QSet<QString>& imageExtensions()
{
    // Built once, on first use, from every format QImageReader can read, lowercased so that
    // lookups compare in lower case.
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            s.insert(QString::fromLatin1(format).toLower());
        return s;
    }();
    return set;
}

bool extensionIsImage(const QString& path)
{
    const QString extension = KELFileTypeManager::pathExtension(path).toLower();
    // A path with no extension never counts as an image; "photo.PNG" is checked as "png".
    return !extension.isEmpty() && imageExtensions().contains(extension);
}

bool itemExists(const QString& path)
{
    const QFileInfo info(path);
    // A dangling symbolic link still counts, because QFileInfo::exists follows the link and
    // reports false once its target is gone.
    return info.exists() || info.isSymLink();
}

QString parentFolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a", while "/a" (slash at index 0) and "name" (no slash, -1) both give "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString joinPath(const QString& folder, const QString& name)
{
    // "/" and "x" give "/x"; "/a" and "x" give "/a/x".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

DirectoryItem::DirectoryItem(const QString& path, DirectoryItem* parent)
    : m_parent(parent), m_path(path)
{
    // The root decides folder-ness with isDir alone; a child asks its parent, so a link to a
    // folder outside the project is treated as a plain entry.
    const QFileInfo info(path);
    // The project's own folder is listed even when reached through a link.
    m_isLink = parent && info.isSymLink();
    m_isFolder = parent ? parent->isFolderEntry(info) : info.isDir();
    m_isImage = extensionIsImage(path);
}

// Used while listing, with the flags already read from the directory iterator so the disk is not
// asked again.
DirectoryItem::DirectoryItem(const QString& path, DirectoryItem* parent, bool isFolder, bool isLink)
    : m_parent(parent), m_path(path), m_isFolder(isFolder), m_isImage(extensionIsImage(path)), m_isLink(isLink)
{
}

const QString& DirectoryItem::canonicalRootPath() const
{
    const DirectoryItem* root = this;
    while (root->m_parent)
        root = root->m_parent;
    // The cache lives in the root only; setPath on the root clears it. canonicalFilePath is empty
    // for a path that does not exist, so the cleaned path stands in.
    if (!root->m_canonicalPath) {
        const QString canonical = QFileInfo(root->m_path).canonicalFilePath();
        root->m_canonicalPath = canonical.isEmpty() ? QDir::cleanPath(root->m_path) : canonical;
    }
    return *root->m_canonicalPath;
}

bool DirectoryItem::isFolderEntry(const QFileInfo& info) const
{
    if (!info.isSymLink())
        return info.isDir();
    if (!info.isDir())
        return false;
    // Listed only while it stays inside the project.
    const QString target = info.canonicalFilePath();
    const QString& root = canonicalRootPath();
    // The added slash keeps "/proj2" from counting as inside "/proj"; a root of "/" already ends
    // in one. With root "/p", "/p" and "/p/sub" pass, "/pother" does not.
    return !target.isEmpty() && (target == root || target.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')));
}

bool DirectoryItem::isBehindLink() const
{
    // The loop stops before the root, so only links at or below this node, short of the root, are
    // considered.
    for (const DirectoryItem* node = this; node && node->m_parent; node = node->m_parent) {
        if (node->m_isLink)
            return true;
    }
    return false;
}

DirectoryItem::~DirectoryItem() = default;

int DirectoryItem::compareNames(const QString& a, const QString& b)
{
    // Names equal but for case keep a fixed order.
    const int order = compareNumericCaseInsensitive(a, b);
    if (order != 0)
        return order;
    // On a tie the plain QString order, by UTF-16 code units, decides, so "A" and "a" always sort
    // the same way.
    return a < b ? -1 : (b < a ? 1 : 0);
}

void DirectoryItem::setPath(const QString& path)
{
    m_path = path;
    // Only the root reads this cache, but every node clears it; children's paths are left alone
    // here and are updated by updatePath.
    m_canonicalPath.reset();
    m_isImage = extensionIsImage(path);
}

QString DirectoryItem::itemName() const
{
    const qsizetype slash = m_path.lastIndexOf(QLatin1Char('/'));
    // A path ending in a slash yields an empty name.
    return slash < 0 ? m_path : m_path.mid(slash + 1);
}

QIcon DirectoryItem::iconImage() const
{
    return UtilityFunctions::iconForPath(m_path);
}

DirectoryItem* DirectoryItem::childAt(int index) const
{
    // Any index outside 0..childCount()-1 yields nullptr.
    return index >= 0 && index < childCount() ? m_children[size_t(index)].get() : nullptr;
}

QList<DirectoryItem*> DirectoryItem::containedItems() const
{
    QList<DirectoryItem*> list;
    list.reserve(childCount());
    for (const auto& child : m_children)
        list << child.get();
    return list;
}

DirectoryItem* DirectoryItem::containedItemWithName(const QString& name) const
{
    for (const auto& child : m_children) {
        // Linear search with an exact, case-sensitive match.
        if (child->itemName() == name)
            return child.get();
    }
    return nullptr;
}

int DirectoryItem::compareForDisplaySort(const DirectoryItem& other) const
{
    return compareNames(itemName(), other.itemName());
}

bool DirectoryItem::isListedName(const QString& name)
{
    // Dot files, the temporary files of previews and moves.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.startsWith(QLatin1String("KelpStudioTemp"))
        && !name.startsWith(QLatin1String("KELPendrakeTemp"));
}

DirectoryItemObserver* DirectoryItem::observer() const
{
    const DirectoryItem* node = this;
    while (node->m_parent)
        node = node->m_parent;
    return node->m_observer;
}

void DirectoryItem::renumber(int from)
{
    // Every insert, erase or move in updateContainedItems must be followed by this so each child's
    // cached row equals its position.
    for (int i = qMax(0, from); i < childCount(); ++i)
        m_children[size_t(i)]->m_row = i;
}

// ---------------------------------------------------------------- listing

bool DirectoryItem::updateContainedItems()
{
    const QFileInfo info(m_path);
    // Set even when the folder is gone, so the lazy collectors do not retry it on every pass.
    m_hasUpdatedContainedItems = true;
    if (!info.exists())
        return false; // a vanished folder keeps its children until its parent drops it
    // The entry may have changed kind since the last listing, so the flags are read again.
    if (m_parent) {
        m_isLink = info.isSymLink();
        m_isFolder = m_parent->isFolderEntry(info);
    } else {
        m_isFolder = info.isDir();
    }

    // Either points at an existing child found by name, or owns a new node until phase 3 moves it
    // into m_children.
    struct Entry {
        QString name;
        DirectoryItem* existing = nullptr;
        std::unique_ptr<DirectoryItem> made;
        DirectoryItem* node() const { return existing ? existing : made.get(); }
    };
    std::vector<Entry> entries;
    // A node that is not a folder gets no entries, so phase 1 removes any children it had.
    if (m_isFolder) {
        QHash<QString, DirectoryItem*> byName;
        byName.reserve(childCount());
        for (const auto& child : m_children)
            byName.insert(child->itemName(), child.get());
        const KELFileTypeManager& types = KELFileTypeManager::sharedInstance();
        // Remembers per extension whether the type manager calls it hidden, so each extension is
        // looked up once per listing.
        QHash<QString, bool> hiddenExtensions;
        // Hidden and System entries are included so that only isListedName and the hidden type
        // decide what is shown.
        QDirIterator it(m_path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QString name = it.fileName();
            if (!isListedName(name))
                continue;
            const QFileInfo entryInfo = it.fileInfo();
            const bool entryIsFolder = isFolderEntry(entryInfo);
            if (!entryIsFolder) {
                const QString extension = KELFileTypeManager::pathExtension(name);
                auto known = hiddenExtensions.constFind(extension);
                if (known == hiddenExtensions.constEnd())
                    known = hiddenExtensions.insert(extension, types.typeNameForExtension(extension) == KELHiddenTypeName);
                if (*known)
                    continue;
            }
            Entry entry;
            entry.name = name;
            entry.existing = byName.value(name);
            if (!entry.existing)
                entry.made.reset(new DirectoryItem(joinPath(m_path, name), this, entryIsFolder, entryInfo.isSymLink()));
            entries.push_back(std::move(entry));
        }
        // After sorting, each entry's index is the final row of its node; phases 2 and 3 depend on
        // that.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return compareNames(a.name, b.name) < 0; });
    }

    DirectoryItemObserver* watcher = observer();
    QSet<const DirectoryItem*> kept;
    for (const Entry& entry : entries) {
        if (entry.existing)
            kept.insert(entry.existing);
    }
    bool changed = false;

    // 1. Children that went away, in runs from the end.
    for (int i = childCount() - 1; i >= 0;) {
        // Scanning from the end keeps rows still to be visited from shifting. With children
        // [A,B,C,D] and only A and D kept, rows 1 to 2 go in one run.
        if (kept.contains(m_children[size_t(i)].get())) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && !kept.contains(m_children[size_t(i)].get()))
            --i;
        const int first = i + 1;
        if (watcher)
            watcher->directoryItemWillRemoveChildren(this, first, last);
        m_children.erase(m_children.begin() + first, m_children.begin() + last + 1);
        renumber(first);
        if (watcher)
            watcher->directoryItemDidRemoveChildren(this);
        changed = true;
    }

    // 2. Kept children into their new order (a renamed node may have to move).
    std::vector<DirectoryItem*> keptOrder;
    for (const Entry& entry : entries) {
        if (entry.existing)
            keptOrder.push_back(entry.existing);
    }
    for (int i = 0; i < int(keptOrder.size()); ++i) {
        // Rows before i already match, so the wanted node can only sit at some j after i and the
        // search below always stops. [B,A] with keptOrder [A,B] moves A from row 1 to row 0.
        if (m_children[size_t(i)].get() == keptOrder[size_t(i)])
            continue;
        int j = i + 1;
        while (m_children[size_t(j)].get() != keptOrder[size_t(i)])
            ++j;
        if (watcher)
            watcher->directoryItemWillMoveChild(this, j, i);
        std::unique_ptr<DirectoryItem> moving = std::move(m_children[size_t(j)]);
        m_children.erase(m_children.begin() + j);
        m_children.insert(m_children.begin() + i, std::move(moving));
        renumber(i);
        if (watcher)
            watcher->directoryItemDidMoveChild(this);
    }

    // 3. New children, in runs.
    for (int i = 0; i < int(entries.size());) {
        if (entries[size_t(i)].existing) {
            ++i;
            continue;
        }
        // Kept nodes already sit in final order, so inserting each new node at its entry index
        // lands it in place: entries [A, N1, N2, B] with children [A,B] give [A, N1, N2, B].
        int end = i;
        while (end < int(entries.size()) && !entries[size_t(end)].existing)
            ++end;
        if (watcher)
            watcher->directoryItemWillInsertChildren(this, i, end - 1);
        for (int k = i; k < end; ++k)
            m_children.insert(m_children.begin() + k, std::move(entries[size_t(k)].made));
        renumber(i);
        if (watcher)
            watcher->directoryItemDidInsertChildren(this);
        changed = true;
        i = end;
    }
    // Sent only for folders, after all three phases.
    if (m_isFolder && watcher)
        watcher->directoryItemDidList(this);
    // Only removals and insertions set this; a pure reorder returns false.
    return changed;
}

bool DirectoryItem::updateExpandedChildrenWithExpandedItems(const QSet<const DirectoryItem*>& expanded)
{
    bool changed = updateContainedItems();
    // Every expanded node is read, even once a change was found.
    for (const DirectoryItem* child : containedItems()) {
        if (expanded.contains(child))
            changed = const_cast<DirectoryItem*>(child)->updateExpandedChildrenWithExpandedItems(expanded) || changed;
    }
    return changed;
}

void DirectoryItem::updateAllChildren()
{
    updateContainedItems();
    for (DirectoryItem* child : containedItems()) {
        // Linked folders are not descended into, so a link back to an ancestor inside the project
        // cannot make this recurse without end.
        if (child->isFolder() && !child->isLink())
            child->updateAllChildren();
    }
}

bool DirectoryItem::updateItemsOnPath(const QString& path)
{
    bool changed = updateContainedItems();
    const QStringList mine = pathComponents(stringByStandardizingPath(m_path));
    const QStringList asked = pathComponents(stringByStandardizingPath(path));
    // Descends only when the asked path lies strictly below this node, then follows just the child
    // named by the next component; for example, node components [Users, p] with asked components
    // [Users, p, src, a.c] go on into "src".
    if (asked.size() <= mine.size())
        return changed;
    for (qsizetype i = 0; i < mine.size(); ++i) {
        if (mine[i] != asked[i])
            return changed;
    }
    if (DirectoryItem* child = containedItemWithName(asked[mine.size()]))
        changed = child->updateItemsOnPath(path) || changed;
    return changed;
}

DirectoryItem* DirectoryItem::itemForPath(const QString& path, bool* updated)
{
    const QStringList mine = pathComponents(stringByStandardizingPath(m_path));
    const QStringList asked = pathComponents(stringByStandardizingPath(path));
    // Returns this node when the paths are equal.
    if (asked.size() < mine.size())
        return nullptr;
    for (qsizetype i = 0; i < mine.size(); ++i) {
        if (mine[i] != asked[i])
            return nullptr;
    }
    bool listed = false;
    DirectoryItem* node = this;
    for (qsizetype i = mine.size(); i < asked.size(); ++i) {
        DirectoryItem* child = node->containedItemWithName(asked[i]);
        // A folder is listed only when the name is missing from its current children, so known
        // branches are not re-read.
        if (!child && node->isFolder()) {
            node->updateContainedItems();
            listed = true;
            child = node->containedItemWithName(asked[i]);
        }
        // On failure *updated is left untouched.
        if (!child)
            return nullptr;
        node = child;
    }
    if (updated)
        *updated = listed;
    return node;
}

// ---------------------------------------------------------------- documents

MyDocument* DirectoryItem::documentIfExists() const
{
    if (m_isFolder)
        return nullptr;
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    // Only finds a document that is already open; nothing is opened here.
    return controller ? qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(m_path))) : nullptr;
}

MyDocument* DirectoryItem::document() const
{
    if (m_isFolder || m_isImage)
        return nullptr;
    if (MyDocument* open = documentIfExists())
        return open;
    const QString type = KELFileTypeManager::sharedInstance().typeNameForPath(m_path);
    // These types, and an unknown type, are not opened as text.
    if (type.isEmpty() || type == KELBinaryTypeName || type == KELImageTypeName || type == KELPDFTypeName
        || type == KELHiddenTypeName)
        return nullptr;
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (!controller)
        return nullptr;
    kit::Error error;
    // Any error is discarded; the caller only sees nullptr.
    return controller->openTextDocumentWithContentsOfURL(QUrl::fromLocalFile(m_path), false, &error);
}

std::shared_ptr<DocumentContents> DirectoryItem::documentContents() const
{
    if (m_isFolder || m_isImage)
        return nullptr;
    if (MyDocument* open = documentIfExists())
        return std::shared_ptr<DocumentContents>(std::shared_ptr<DocumentContents>(), open);
    return std::make_shared<MyDocumentPlaceholder>(m_path);
}

void DirectoryItem::collectDocuments(QList<std::shared_ptr<DocumentContents>>& list, const QHash<QString, MyDocument*>& open)
{
    // Skips links and everything beneath them.
    if (m_isLink)
        return;
    if (!m_isFolder && !m_isImage) {
        if (MyDocument* document = open.value(m_path))
            list << std::shared_ptr<DocumentContents>(std::shared_ptr<DocumentContents>(), document);
        else
            list << std::make_shared<MyDocumentPlaceholder>(m_path);
    }
    // A folder never listed is listed here once; listed ones use their current children.
    if (m_isFolder && !m_hasUpdatedContainedItems)
        updateContainedItems();
    for (const auto& child : m_children)
        child->collectDocuments(list, open);
}

QList<std::shared_ptr<DocumentContents>> DirectoryItem::allDocumentsAndPlaceholders()
{
    // One look at the open documents instead of one per file.
    QHash<QString, MyDocument*> open;
    if (MyDocumentController* controller = MyDocumentController::sharedDocumentController()) {
        for (kit::Document* document : controller->documents()) {
            auto* text = qobject_cast<MyDocument*>(document);
            if (text && !text->filePath().isEmpty())
                open.insert(text->filePath(), text);
        }
    }
    QList<std::shared_ptr<DocumentContents>> list;
    collectDocuments(list, open);
    return list;
}

void DirectoryItem::collectFilePaths(QStringList& list)
{
    if (m_isLink)
        return;
    // Files of every kind, images included; folders add only their contents.
    if (!m_isFolder) {
        list << m_path;
        return;
    }
    if (!m_hasUpdatedContainedItems)
        updateContainedItems();
    for (const auto& child : m_children)
        child->collectFilePaths(list);
}

QStringList DirectoryItem::allFilePaths()
{
    QStringList list;
    collectFilePaths(list);
    return list;
}

QList<MyDocument*> DirectoryItem::availableDocuments() const
{
    QList<MyDocument*> list;
    if (MyDocument* document = documentIfExists())
        list << document;
    // Walks only nodes already in the tree and lists nothing.
    for (const auto& child : m_children)
        list += child->availableDocuments();
    return list;
}

bool DirectoryItem::docEdited() const
{
    MyDocument* document = documentIfExists();
    return document && document->isDocumentEdited();
}

// ---------------------------------------------------------------- changes on disk

DirectoryItem* DirectoryItem::createUntitled(bool folder, QString* reason)
{
    // Refreshed first so candidate names are checked against the current folder.
    updateContainedItems();
    const QString extension = kit::UserDefaults::standard().stringValue(KELDefaultFileExtensionKey);
    const QString base = QStringLiteral("Untitled");
    // Tries "Untitled", "Untitled2" up to "Untitled999", each with the default extension for
    // files; all taken yields nullptr.
    for (int number = 1; number <= 999; ++number) {
        QString name = number == 1 ? base : base + QString::number(number);
        if (!folder && !extension.isEmpty())
            name += QLatin1Char('.') + extension;
        // Also an item the tree does not list (a hidden type) keeps its name.
        if (containedItemWithName(name) || itemExists(joinPath(m_path, name)))
            continue;
        const QString path = joinPath(m_path, name);
        if (folder) {
            // Mode 0777 is narrowed by the process umask; errno is read at once, before later
            // calls can change it.
            if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
                const int code = errno;
                if (reason)
                    *reason = kit::fileWriteError(path, code).localizedFailureReason();
                return nullptr;
            }
        } else {
            const std::optional<QByteArray> data = UtilityFunctions::dataForNewDocument();
            QFile file(path);
            // NewOnly fails if the file appeared after the check above, so an existing file is
            // never overwritten.
            if (!data || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                if (reason)
                    *reason = data ? kit::fileWriteError(path, 0, 0, file.errorString()).localizedFailureReason()
                                   : QStringLiteral("The text for new documents could not be read.");
                return nullptr;
            }
            // A short write or failed flush removes the partial file.
            if (file.write(*data) != data->size() || !file.flush()) {
                if (reason)
                    *reason = kit::fileWriteError(path, 0, data->size(), file.errorString()).localizedFailureReason();
                file.close();
                file.remove();
                return nullptr;
            }
        }
        // Listed again so that the returned node is the one the listing made for the new entry.
        updateContainedItems();
        return containedItemWithName(name);
    }
    return nullptr;
}

DirectoryItem* DirectoryItem::createUntitledDocument(QString* reason)
{
    return createUntitled(false, reason);
}

DirectoryItem* DirectoryItem::createUntitledFolder(QString* reason)
{
    return createUntitled(true, reason);
}

int DirectoryItem::setName(const QString& requested)
{
    if (requested == itemName())
        return RenameDone;
    if (requested.isEmpty())
        return RenameEmptyName;
    QString name = requested;
    // A slash would add a path component, so it becomes a colon.
    name.replace(QLatin1Char('/'), QLatin1Char(':'));
    const QString folder = m_parent ? m_parent->path() : parentFolderOf(m_path);
    const QString newPath = joinPath(folder, name);
    const QString oldPath = m_path;
    if (newPath == oldPath)
        return RenameDone;
    // On a file system that ignores case, the new name may be this very item.
    const bool sameItem = itemExists(newPath) && isSameItemOnDisk(oldPath, newPath);
    if (itemExists(newPath) && !sameItem)
        return RenameNameExists;

    ProjectServices& services = ProjectServices::shared();
    // The node carries the new path while the move runs, so that a refresh of the
    // folder during the move finds it under its new name.
    setPath(newPath);
    updatePath();
    kit::Error error;
    bool moved = false;
    if (sameItem) {
        const QString temporary = joinPath(folder, TemporaryMoveName);
        // A case-only rename goes through the temporary name in two moves.
        if (!services.movePath(oldPath, temporary, &error)) {
            setPath(oldPath);
            updatePath();
            return RenameFailed;
        }
        moved = services.movePath(temporary, newPath, &error);
        if (!moved) {
            // The item now lies under the temporary name, so the node follows it there.
            setPath(temporary);
            updatePath();
            return RenameFailed;
        }
    } else {
        moved = services.movePath(oldPath, newPath, &error);
    }
    if (!moved) {
        setPath(oldPath);
        updatePath();
        return RenameFailed;
    }
    return RenameDone;
}

void DirectoryItem::updatePath()
{
    const QString folder = m_parent ? m_parent->path() : parentFolderOf(m_path);
    // The parent's path is already updated, so the order here (this node before its children)
    // gives every descendant its new path.
    setPath(joinPath(folder, itemName()));
    for (const auto& child : m_children)
        child->updatePath();
}
