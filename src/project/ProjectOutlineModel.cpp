/*
 * Presents a tree of DirectoryItem nodes as a one-column Qt item model. Each index carries its
 * node as the internal pointer, and the invalid index stands for the root. Folders are read lazily
 * through canFetchMore and fetchMore. The node tree reports its own edits through the observer
 * callbacks, which become matched begin/end row notifications. Two caches sit beside the tree:
 * openability keyed by node address and icons keyed by extension. Renames and folder listings go
 * to callbacks that the owner sets.
 */
#include "project/ProjectOutlineModel.h"

#include "support/KELFileTypeManager.h"

#include <QFileIconProvider>
#include <QFileInfo>

#include <utility>

// Registers as the root's observer so that tree edits reach the view as row changes. A null root
// gives an empty model, because itemForIndex then yields null and rowCount yields 0.
ProjectOutlineModel::ProjectOutlineModel(DirectoryItem* root, QObject* parent)
    : QAbstractItemModel(parent), m_root(root)
{
    if (m_root)
        m_root->setObserver(this);
}

ProjectOutlineModel::~ProjectOutlineModel()
{
    // Unhooks only while the root still points here, so a model registered later on the same root
    // keeps its link.
    if (m_root && m_root->observer() == this)
        m_root->setObserver(nullptr);
}

DirectoryItem* ProjectOutlineModel::itemForIndex(const QModelIndex& index) const
{
    // The invalid index maps to the root, so top-level rows are the root's children.
    if (!index.isValid())
        return m_root;
    return static_cast<DirectoryItem*>(index.internalPointer());
}

QModelIndex ProjectOutlineModel::indexForItem(const DirectoryItem* item) const
{
    // Mirrors itemForIndex: the root and any parentless node have the invalid index. Other nodes
    // take their row from their own position in the parent.
    if (!item || item == m_root || !item->parent())
        return QModelIndex();
    return createIndex(item->row(), 0, const_cast<DirectoryItem*>(item));
}

void ProjectOutlineModel::redisplayItem(const DirectoryItem* item)
{
    // Drops the cached flag so that the next OpenableRole query checks the file type again.
    m_openable.remove(item);
    const QModelIndex index = indexForItem(item);
    if (index.isValid())
        Q_EMIT dataChanged(index, index);
}

QModelIndex ProjectOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 exists. A row with no child yields an invalid index.
    if (column != 0)
        return QModelIndex();
    DirectoryItem* node = itemForIndex(parent);
    DirectoryItem* child = node ? node->childAt(row) : nullptr;
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex ProjectOutlineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    // A top-level row's parent is the root, which maps to the invalid index, as Qt expects.
    return indexForItem(itemForIndex(child)->parent());
}

int ProjectOutlineModel::rowCount(const QModelIndex& parent) const
{
    // By Qt convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    DirectoryItem* node = itemForIndex(parent);
    return node ? node->childCount() : 0;
}

int ProjectOutlineModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool ProjectOutlineModel::hasChildren(const QModelIndex& parent) const
{
    DirectoryItem* node = itemForIndex(parent);
    if (!node)
        return false;
    // A folder not read yet may have children: it shows an expander.
    return node->isFolder() && (!node->hasUpdatedContainedItems() || node->childCount() > 0);
}

bool ProjectOutlineModel::canFetchMore(const QModelIndex& parent) const
{
    DirectoryItem* node = itemForIndex(parent);
    // True exactly while a folder is still unread, so each folder is fetched at most once until it
    // reports itself read.
    return node && node->isFolder() && !node->hasUpdatedContainedItems();
}

void ProjectOutlineModel::fetchMore(const QModelIndex& parent)
{
    if (DirectoryItem* node = itemForIndex(parent)) {
        node->updateContainedItems();
        // Holds one node only, so a later fetch replaces the mark.
        m_justFetched = node;
    }
}

bool ProjectOutlineModel::takeJustFetched(const DirectoryItem* item)
{
    // Clears the mark on every call, match or not. A mark therefore answers true at most once.
    return std::exchange(m_justFetched, nullptr) == item;
}

bool ProjectOutlineModel::isOpenable(const DirectoryItem* item) const
{
    // Null and folders count as openable. Files are looked up once and cached by node address.
    if (!item || item->isFolder())
        return true;
    auto known = m_openable.constFind(item);
    if (known != m_openable.constEnd())
        return *known;
    // Only files whose type resolves to the binary type name are not openable.
    const bool openable = KELFileTypeManager::sharedInstance().typeNameForPath(item->path()) != KELBinaryTypeName;
    m_openable.insert(item, openable);
    return openable;
}

QIcon ProjectOutlineModel::iconFor(const DirectoryItem* item) const
{
    // One icon per kind of file: asking the desktop for every row is slow.
    const QString key = item->isFolder() ? QStringLiteral("/") : KELFileTypeManager::pathExtension(item->path()).toLower();
    // Folders share the "/" key and files share one per lowercased extension. For example, "a.TXT"
    // and "b.txt" use one icon entry.
    auto known = m_icons.constFind(key);
    if (known != m_icons.constEnd())
        return *known;
    // A single provider is shared by every model instance.
    static QFileIconProvider provider;
    const QIcon icon = item->isFolder() ? provider.icon(QFileIconProvider::Folder) : provider.icon(QFileInfo(item->path()));
    m_icons.insert(key, icon);
    return icon;
}

QVariant ProjectOutlineModel::data(const QModelIndex& index, int role) const
{
    DirectoryItem* item = index.isValid() ? itemForIndex(index) : nullptr;
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->itemName();
    case Qt::DecorationRole:
        return iconFor(item);
    case Qt::ToolTipRole:
    // The tooltip and PathRole both give the full path.
    case PathRole:
        return item->path();
    case OpenableRole:
        return isOpenable(item);
    case EditedRole:
        return item->docEdited();
    default:
        return QVariant();
    }
}

bool ProjectOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Accepts only string edits in EditRole. It returns true whether or not a handler is set, and
    // it changes no model data itself.
    if (role != Qt::EditRole || !index.isValid() || value.typeId() != QMetaType::QString)
        return false;
    if (m_renameHandler)
        m_renameHandler(itemForIndex(index), value.toString());
    return true;
}

Qt::ItemFlags ProjectOutlineModel::flags(const QModelIndex& index) const
{
    // Empty space in the view, the invalid index, only accepts drops.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    const Qt::ItemFlags flags =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // A file is never expanded (not even by "*"), nor remembered as expanded.
    const DirectoryItem* item = itemForIndex(index);
    // Files are flagged as never having children, so the view neither shows expanders for them nor
    // expands them.
    return item && !item->isFolder() ? flags | Qt::ItemNeverHasChildren : flags;
}

Qt::DropActions ProjectOutlineModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions ProjectOutlineModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

QStringList ProjectOutlineModel::mimeTypes() const
{
    // Only URI lists are declared, matching the view's hasUrls checks on drops and pastes.
    return {QStringLiteral("text/uri-list")};
}

// ---------------------------------------------------------------- tree changes

void ProjectOutlineModel::directoryItemWillRemoveChildren(DirectoryItem* parent, int first, int last)
{
    // Removed nodes are freed: a later node may get the same address.
    m_openable.clear();
    // Announces the removal while the rows still exist. The matching endRemoveRows comes from the
    // Did callback.
    beginRemoveRows(indexForItem(parent), first, last);
}

void ProjectOutlineModel::directoryItemDidRemoveChildren(DirectoryItem*)
{
    // Each Did callback must follow its Will counterpart, because Qt requires begin/end pairs.
    endRemoveRows();
}

void ProjectOutlineModel::directoryItemWillInsertChildren(DirectoryItem* parent, int first, int last)
{
    beginInsertRows(indexForItem(parent), first, last);
}

void ProjectOutlineModel::directoryItemDidInsertChildren(DirectoryItem*)
{
    endInsertRows();
}

void ProjectOutlineModel::directoryItemWillMoveChild(DirectoryItem* parent, int from, int to)
{
    const QModelIndex index = indexForItem(parent);
    // Moves a single row within one folder, so the source and destination parent index are the
    // same.
    beginMoveRows(index, from, from, index, to);
}

void ProjectOutlineModel::directoryItemDidMoveChild(DirectoryItem*)
{
    endMoveRows();
}

void ProjectOutlineModel::directoryItemDidList(DirectoryItem* item)
{
    // The handler is optional. Without one, listings go unheard.
    if (m_listingHandler)
        m_listingHandler(item);
}
