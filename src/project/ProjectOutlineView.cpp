/*
 * A tree view over ProjectOutlineModel that remembers expanded nodes, expands and rereads folders
 * in time-boxed rounds, and turns selection, keys, menus and drags into file commands. Expansion
 * requests queue as PendingExpansion entries, which expandPending drains for about 20 ms per
 * round. A zero-interval single-shot timer runs the next round, so the window paints in between.
 * Showing an already-read folder again queues rereads of it and its expanded descendants ahead of
 * other work. Commands use selectedItems (tree order) or selectedItem (current row first) and hand
 * off to m_delegate, ProjectServices or document services. Drops are validated by the delegate and
 * carried out after the drag ends.
 */
#include "project/ProjectOutlineView.h"

#include "document/MyDocument.h"
#include "document/MyDocumentCommands.h"
#include "kit/Alert.h"
#include "kit/KeyboardPanes.h"
#include "project/DirectoryItem.h"
#include "project/ImageAndTextCell.h"
#include "project/KELGetInfoManager.h"
#include "project/KELOpenWithManager.h"
#include "project/ProjectOutlineModel.h"
#include "project/ProjectServices.h"
#include "support/KELFileTypeManager.h"
#include "support/StringAdditions.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>

namespace {
// The main thread's share of one round of expanding: the window paints in between.
constexpr qint64 kExpansionRoundMilliseconds = 20;

// Actions whose items need a document of the selection (tag 1).
bool isDocumentAction(const QString& action)
{
    // These are the four actions that makeActionMenuItems tags with 1. validateMenuItem enables
    // them only for a node with a document or an editable file.
    return action == QLatin1String("saveSelectedDocument:") || action == QLatin1String("saveSelectedDocumentAs:")
        || action == QLatin1String("previewSelected:") || action == QLatin1String("quickPreviewSelected:");
}

// Builds the row chain from the top level down. A row 2 under top row 0 gives [0,2], and list
// comparison orders [0] < [0,2] < [1], which is the order on screen.
QList<int> rowPath(const QModelIndex& index)
{
    QList<int> path;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        path.prepend(i.row());
    return path;
}
} // namespace

ProjectOutlineView::ProjectOutlineView(QWidget* parent) : QTreeView(parent)
{
    setObjectName(QStringLiteral("fileOutlineView"));
    setHeaderHidden(true);
    setItemDelegate(new ImageAndTextCell(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Renaming starts only from the platform's edit key or from rename(), never from clicks.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A drag without modifiers moves. dropMask turns Ctrl into a copy.
    setDefaultDropAction(Qt::MoveAction);
    setUniformRowHeights(true);
    setAnimated(false);
    setIconSize(QSize(16, 16));
    // The validator reuses validateMenuItem, so Get Info is enabled only while a node is selected.
    registerAction(QStringLiteral("getInfo:"), [this](QObject*) { getInfo(); },
                   [this](QAction*) { return validateMenuItem(QStringLiteral("getInfo:")); });
    // As in every list of several rows, Select All selects them all.
    registerAction(QStringLiteral("selectAll:"), [this](QObject*) { selectAll(); });
    // A double-click asks the delegate to show the current document. Without a delegate it does
    // nothing.
    connect(this, &QTreeView::doubleClicked, this, [this] {
        if (m_delegate)
            m_delegate->updateCurrentDocument();
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        DirectoryItem* item = outlineModel() ? outlineModel()->itemForIndex(index) : nullptr;
        if (!item || !item->isFolder())
            return;
        // The set holds nodes, not indexes, so it stays correct as rows are inserted, removed or
        // moved.
        m_expanded.insert(item);
        // A folder shown again is read again, with its expanded descendants (a few at
        // a time when there are many); folders expanded in rounds, or read as they
        // expanded, were just read.
        const bool justRead = outlineModel()->takeJustFetched(item);
        Q_EMIT expandedItemChanged(item, true);
        // Rereads only outside expandPending (which reads for itself), when fetchMore did not just
        // read this folder, and when the folder had been read before. An unread folder is read by
        // fetchMore instead.
        if (!m_expandingPending && !justRead && item->hasUpdatedContainedItems())
            readAgain(item);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        DirectoryItem* item = outlineModel() ? outlineModel()->itemForIndex(index) : nullptr;
        // remove is true only for a recorded node, so one collapse emits one signal.
        if (item && m_expanded.remove(item))
            Q_EMIT expandedItemChanged(item, false);
    });
    m_expansionTimer.setSingleShot(true);
    m_expansionTimer.setInterval(0);
    // Each timeout runs one more round of queued expansions.
    connect(&m_expansionTimer, &QTimer::timeout, this, [this] { expandPending(); });
}

ProjectOutlineModel* ProjectOutlineView::outlineModel() const
{
    // Null when no model is set or the model is another type, so every caller checks it.
    return qobject_cast<ProjectOutlineModel*>(model());
}

// ---------------------------------------------------------------- selection

QList<DirectoryItem*> ProjectOutlineView::selectedItems() const
{
    QList<DirectoryItem*> items;
    if (!selectionModel() || !outlineModel())
        return items;
    QModelIndexList rows = selectionModel()->selectedRows();
    // selectedRows comes in selection order. Sorting by row path puts it top to bottom, so the
    // first item is the topmost selected row.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return rowPath(a) < rowPath(b); });
    for (const QModelIndex& index : std::as_const(rows))
        items << outlineModel()->itemForIndex(index);
    return items;
}

QStringList ProjectOutlineView::selectedPaths() const
{
    QStringList paths;
    for (DirectoryItem* item : selectedItems())
        paths << item->path();
    return paths;
}

DirectoryItem* ProjectOutlineView::selectedItem() const
{
    if (!selectionModel() || !outlineModel())
        return nullptr;
    const QModelIndex current = selectionModel()->currentIndex();
    // The current row wins when it is selected. Otherwise the topmost selected row is used, and
    // with no selection the result is null.
    if (current.isValid() && selectionModel()->isSelected(current))
        return outlineModel()->itemForIndex(current);
    const QList<DirectoryItem*> items = selectedItems();
    return items.isEmpty() ? nullptr : items.constFirst();
}

QString ProjectOutlineView::selectedPath() const
{
    DirectoryItem* item = selectedItem();
    return item ? item->path() : QString();
}

QList<QUrl> ProjectOutlineView::selectedFileURLs() const
{
    QList<QUrl> urls;
    for (const QString& path : selectedPaths())
        urls << QUrl::fromLocalFile(path);
    return urls;
}

QList<DirectoryItem*> ProjectOutlineView::expandedItems() const
{
    QList<DirectoryItem*> list;
    ProjectOutlineModel* m = outlineModel();
    if (!m)
        return list;
    // Descends only into expanded rows, giving expanded folders in pre-order. Expanded folders
    // under a collapsed one are not listed.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        const int rows = m->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = m->index(row, 0, parent);
            if (isExpanded(index)) {
                list << m->itemForIndex(index);
                walk(index);
            }
        }
    };
    walk(QModelIndex());
    return list;
}

void ProjectOutlineView::forgetExpanded(DirectoryItem* item)
{
    // Descends only through folders whose contents were already read.
    if (m_expanded.remove(item))
        Q_EMIT expandedItemChanged(item, false);
    if (!item->hasUpdatedContainedItems())
        return;
    for (int i = 0; i < item->childCount(); ++i) {
        DirectoryItem* child = item->childAt(i);
        if (child->isFolder())
            forgetExpanded(child);
    }
}

void ProjectOutlineView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // Removed nodes are freed: they leave the set while they still exist.
    if (ProjectOutlineModel* m = outlineModel()) {
        // Each removed row, with its read descendants, leaves m_expanded and reports collapsing
        // while its node still exists. Only then does the base view process the removal.
        for (int row = start; row <= end; ++row) {
            if (DirectoryItem* item = m->itemForIndex(m->index(row, 0, parent)))
                forgetExpanded(item);
        }
    }
    QTreeView::rowsAboutToBeRemoved(parent, start, end);
}

void ProjectOutlineView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    // A folder read as it expands gets its first rows while it shows as expanded: the
    // tree view would lay out every shown row again for them, which with thousands of
    // folders open costs milliseconds a folder. Shown again (its signals held: nothing
    // changes for those who listen), the folder lays out its own rows alone.
    const bool firstRows = parent.isValid() && parent.column() == 0 && isExpanded(parent)
        && model()->rowCount(parent) == end - start + 1;
    // For example, a folder with no rows that gets rows 0 to 4 ends with rowCount 5 = 4 - 0 + 1,
    // which counts as first rows. Inserting more rows into a filled folder does not.
    if (!firstRows) {
        QTreeView::rowsInserted(parent, start, end);
        return;
    }
    // Skips QTreeView's own insert handling, which lays out every shown row. The collapse and
    // expand that follow lay out this folder only, while the blocker keeps the expanded and
    // collapsed handlers from touching m_expanded.
    QAbstractItemView::rowsInserted(parent, start, end);
    const QSignalBlocker quiet(this);
    collapse(parent);
    expand(parent);
}

void ProjectOutlineView::expandAllBelow(DirectoryItem* item)
{
    if (!item || !item->isFolder())
        return;
    // Fields in the order used here are path, below, reread. The entry expands the folder and then
    // queues every subfolder in turn.
    m_pendingExpansions.append(PendingExpansion{item->path(), true, false});
    expandPending();
}

void ProjectOutlineView::expandPaths(const QStringList& paths)
{
    // Plain expansions that do not descend. Paths that no longer resolve are skipped later.
    for (const QString& path : paths)
        m_pendingExpansions.append(PendingExpansion{path, false, false});
    expandPending();
}

void ProjectOutlineView::expandPending()
{
    ProjectOutlineModel* m = outlineModel();
    DirectoryItem* root = m ? m->rootItem() : nullptr;
    // With no model or root the queue is dropped, because no path can resolve.
    if (!root) {
        m_pendingExpansions.clear();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // A round that expands folders has the view lay itself out once after it instead
    // of once per folder (reading folders again lays out only what changed).
    if (std::any_of(m_pendingExpansions.cbegin(), m_pendingExpansions.cend(),
                    [](const PendingExpansion& pending) { return !pending.reread; }))
        scheduleDelayedItemsLayout();
    // Tells the expanded handler that this loop does its own reading, so expanding here queues no
    // extra rereads.
    m_expandingPending = true;
    // Time is checked before each entry, so an entry is never cut off midway. A slow read can make
    // a round run past 20 ms.
    while (!m_pendingExpansions.isEmpty() && clock.elapsed() < kExpansionRoundMilliseconds) {
        const PendingExpansion next = m_pendingExpansions.takeFirst();
        // Entries are resolved by path when taken, so folders deleted or renamed since they were
        // queued are skipped.
        DirectoryItem* item = root->itemForPath(next.path);
        if (!item || item == root || !item->isFolder())
            continue;
        // A reread always reads again. A plain expansion reads only a folder not read yet.
        if (next.reread || !item->hasUpdatedContainedItems())
            item->updateContainedItems();
        if (next.reread)
            continue;
        const QModelIndex index = m->indexForItem(item);
        // A folder under a collapsed parent gets an index but stays hidden until its parent is
        // expanded.
        if (index.isValid() && !isExpanded(index))
            expand(index);
        // Subfolders go to the back of the queue, so descent is breadth-first over rounds.
        // Expanding A with folders B and C queues B and C, and B's subfolders come after C.
        if (next.below) {
            for (int i = 0; i < item->childCount(); ++i) {
                if (item->childAt(i)->isFolder())
                    m_pendingExpansions.append(PendingExpansion{item->childAt(i)->path(), true, false});
            }
        }
    }
    m_expandingPending = false;
    // Leftover work continues on the next event-loop turn. expansionFinished is emitted only once
    // the queue is empty.
    if (!m_pendingExpansions.isEmpty())
        m_expansionTimer.start();
    else
        Q_EMIT expansionFinished();
}

bool ProjectOutlineView::isItemExpanded(const DirectoryItem* item) const
{
    // The root and foreign nodes map to the invalid index, which never counts as expanded.
    return outlineModel() && isExpanded(outlineModel()->indexForItem(item));
}

void ProjectOutlineView::selectItem(const DirectoryItem* item)
{
    if (!outlineModel() || !selectionModel())
        return;
    const QModelIndex index = outlineModel()->indexForItem(item);
    // A node without a row, such as null or the root, clears the selection instead.
    if (!index.isValid()) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ProjectOutlineView::expandItem(DirectoryItem* item)
{
    if (!item || !outlineModel())
        return;
    const QModelIndex index = outlineModel()->indexForItem(item);
    if (!index.isValid())
        return;
    // Expanding an already-expanded row would change nothing, so it is read again instead.
    // Otherwise expanding triggers the fetch or the handler's reread.
    if (isExpanded(index))
        readAgain(item); // expanding it reads it again
    else
        expand(index);
}

void ProjectOutlineView::readAgain(DirectoryItem* item)
{
    // The folder first, then its expanded descendants, ahead of other pending work.
    QList<DirectoryItem*> shown{item};
    QList<PendingExpansion> reads;
    // Gathers breadth-first through children recorded in m_expanded. If X holds expanded Y, which
    // holds expanded Z, the reads run X, Y, Z.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        reads.append(PendingExpansion{shown.at(i)->path(), false, true});
        for (int k = 0; k < shown.at(i)->childCount(); ++k) {
            DirectoryItem* child = shown.at(i)->childAt(k);
            if (m_expanded.contains(child))
                shown << child;
        }
    }
    // Rereads go before any queued work, so shown folders refresh first.
    m_pendingExpansions = reads + m_pendingExpansions;
    expandPending();
}

DirectoryItem* ProjectOutlineView::itemAt(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    // Gives null for empty space, or when the model is not an outline model.
    return index.isValid() && outlineModel() ? outlineModel()->itemForIndex(index) : nullptr;
}

// ---------------------------------------------------------------- menus

QList<QAction*> ProjectOutlineView::makeAddFileMenuItems(QObject* parent)
{
    QList<QAction*> items;
    // Every add-file item carries tag 0, so the document-only validation does not apply to it.
    auto add = [&](const QString& title, const QString& action, std::function<void()> run) {
        auto* item = new QAction(title, parent);
        item->setObjectName(action);
        item->setProperty("tag", 0);
        connect(item, &QAction::triggered, this, std::move(run));
        items << item;
    };
    add(QStringLiteral("Add New File"), QStringLiteral("addNewFile:"), [this] { addNewFile(); });
    add(QStringLiteral("Add New Folder"), QStringLiteral("addNewFolder:"), [this] { addNewFolder(); });
    return items;
}

QList<QAction*> ProjectOutlineView::makeActionMenuItems(QObject* parent)
{
    QList<QAction*> items;
    auto add = [&](const QString& title, const QString& action, int tag, std::function<void()> run) {
        auto* item = new QAction(title, parent);
        item->setObjectName(action);
        item->setProperty("tag", tag);
        connect(item, &QAction::triggered, this, std::move(run));
        items << item;
    };
    auto separator = [&] {
        auto* item = new QAction(parent);
        item->setSeparator(true);
        items << item;
    };
    add(QStringLiteral("Collapse All Folders"), QStringLiteral("collapseAll:"), 0, [this] { collapseAll(); });
    separator();
    add(QStringLiteral("Get Info"), QStringLiteral("getInfo:"), 0, [this] { getInfo(); });
    add(QStringLiteral("Open As Text"), QStringLiteral("openAsText:"), 0, [this] { openAsText(); });
    auto* openWith = new QMenu(QStringLiteral("Open With"));
    openWith->setObjectName(QStringLiteral("openWithMenu"));
    // The submenu is refilled each time it opens. The URL supplier holds a guarded pointer, so it
    // returns no URLs once the view is gone.
    connect(openWith, &QMenu::aboutToShow, this, [this, openWith] {
        QPointer<ProjectOutlineView> self(this);
        KELOpenWithManager::fillMenu(openWith, selectedFileURLs(), [self] { return self ? self->selectedFileURLs() : QList<QUrl>(); });
    });
    auto* openWithItem = new QAction(QStringLiteral("Open With…"), parent);
    openWithItem->setObjectName(QStringLiteral("openWith:"));
    openWithItem->setMenu(openWith);
    // The submenu has no parent, so its lifetime is tied to its action and it is deleted after the
    // action.
    connect(openWithItem, &QObject::destroyed, openWith, &QObject::deleteLater);
    items << openWithItem;
    add(QStringLiteral("Show In File Manager"), QStringLiteral("showInFinder:"), 0, [this] { showInFinder(); });
    separator();
    add(QStringLiteral("Save"), QStringLiteral("saveSelectedDocument:"), 1, [this] { saveSelectedDocument(); });
    add(QStringLiteral("Save As…"), QStringLiteral("saveSelectedDocumentAs:"), 1, [this] { saveSelectedDocumentAs(); });
    add(QStringLiteral("Rename"), QStringLiteral("rename:"), 0, [this] { rename(); });
    add(QStringLiteral("Move to Trash"), QStringLiteral("delete:"), 0, [this] { deleteSelection(); });
    separator();
    add(QStringLiteral("Preview"), QStringLiteral("previewSelected:"), 1, [this] { previewSelected(); });
    add(QStringLiteral("Live Preview"), QStringLiteral("quickPreviewSelected:"), 1, [this] { quickPreviewSelected(); });
    return items;
}

QMenu* ProjectOutlineView::makeRightClickMenu(QWidget* parent)
{
    auto* menu = new QMenu(QStringLiteral("Menu"), parent);
    menu->addActions(makeAddFileMenuItems(menu));
    menu->addSeparator();
    menu->addActions(makeActionMenuItems(menu));
    // Enables items once, from the selection at the moment the menu is built.
    validateMenuItems(menu->actions());
    return menu;
}

void ProjectOutlineView::validateMenuItems(const QList<QAction*>& items)
{
    for (QAction* item : items) {
        // Items without a name are left as they are. Names that validateMenuItem does not list
        // stay enabled.
        if (!item->isSeparator() && !item->objectName().isEmpty())
            item->setEnabled(validateMenuItem(item->objectName()));
    }
}

bool ProjectOutlineView::validateMenuItem(const QString& action)
{
    DirectoryItem* item = selectedItem();
    if (isDocumentAction(action)) {
        if (!item)
            return false;
        // An open document enables the action. Otherwise folders, images and binary files cannot
        // be saved or previewed.
        if (item->documentIfExists())
            return true;
        if (item->isFolder())
            return false;
        const QString type = KELFileTypeManager::sharedInstance().typeNameForPath(item->path());
        return type != KELImageTypeName && type != KELBinaryTypeName;
    }
    // These need only a selected node.
    if (action == QLatin1String("copy:") || action == QLatin1String("getInfo:") || action == QLatin1String("rename:")
        || action == QLatin1String("delete:") || action == QLatin1String("showInFinder:")
        || action == QLatin1String("openWith:"))
        return item != nullptr;
    if (action == QLatin1String("openAsText:")) {
        if (!item)
            return false;
        const QFileInfo info(item->path());
        // The path must exist on disk as a file and must not be an image.
        return info.exists() && !info.isDir()
            && KELFileTypeManager::sharedInstance().typeNameForPath(item->path()) != KELImageTypeName;
    }
    if (action == QLatin1String("paste:")) {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        // Paste needs at least one URL on the clipboard.
        return data && data->hasUrls() && !data->urls().isEmpty();
    }
    return true;
}

void ProjectOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    // Right-clicking an unselected row selects only that row. A selected row keeps a multi-row
    // selection, and empty space leaves the selection alone.
    if (index.isValid() && !selectionModel()->isSelected(index))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QMenu* menu = makeRightClickMenu(this);
    // The menu is freed when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------- commands

void ProjectOutlineView::collapseAll()
{
    // Queued work is dropped first, so a later round cannot reopen folders.
    m_pendingExpansions.clear();
    QTreeView::collapseAll();
    // Emptied in one step, with one allCollapsed signal rather than a signal per node.
    m_expanded.clear();
    Q_EMIT allCollapsed();
}

void ProjectOutlineView::getInfo()
{
    const QString path = selectedPath();
    if (path.isEmpty()) {
        QApplication::beep();
        return;
    }
    KELGetInfoManager::sharedInstance().showGetInfoForPath(path);
}

void ProjectOutlineView::openAsText()
{
    // Hands the selected node to the delegate with the value 2. Without a selection or a delegate
    // it does nothing.
    if (DirectoryItem* item = selectedItem(); item && m_delegate)
        m_delegate->outlineViewShowItem(this, item, 2);
}

void ProjectOutlineView::showInFinder()
{
    const QString path = selectedPath();
    // Without a selection or a registered reveal service it does nothing.
    if (!path.isEmpty() && ProjectServices::shared().revealInFileManager)
        ProjectServices::shared().revealInFileManager(path);
}

void ProjectOutlineView::addNewFile()
{
    addNew(false);
}

void ProjectOutlineView::addNewFolder()
{
    addNew(true);
}

void ProjectOutlineView::addNew(bool folder)
{
    if (!m_delegate || !outlineModel())
        return;
    // A selected folder is the target. A selected file gives its parent, or the root if it has
    // none, and no selection gives the root.
    DirectoryItem* target = selectedItem();
    if (!target)
        target = m_delegate->rootDirectoryItem();
    if (target && !target->isFolder())
        target = target->parent() ? target->parent() : m_delegate->rootDirectoryItem();
    if (!target)
        return;
    QString reason;
    // On failure the reason, if any, is added after the alert's message.
    DirectoryItem* made = folder ? target->createUntitledFolder(&reason) : target->createUntitledDocument(&reason);
    if (!made) {
        kit::Alert alert;
        alert.setWindow(this);
        alert.setMessageText(folder ? QStringLiteral("Folder Creation Failed") : QStringLiteral("File Creation Failed"));
        const QString message = folder ? QStringLiteral("A new folder could not be created.")
                                       : QStringLiteral("A new file could not be created.");
        alert.setInformativeText(reason.isEmpty() ? message : message + QLatin1Char(' ') + reason);
        alert.addButton(QStringLiteral("OK"));
        alert.runModal();
        return;
    }
    // Opens the target so the new row is visible. The root has no row to expand.
    if (target != m_delegate->rootDirectoryItem())
        expand(outlineModel()->indexForItem(target));
    selectItem(made);
    // The new node is selected and goes straight into renaming.
    rename();
}

void ProjectOutlineView::rename()
{
    if (!outlineModel())
        return;
    DirectoryItem* item = selectedItem();
    if (!item)
        return;
    const QModelIndex index = outlineModel()->indexForItem(item);
    scrollTo(index);
    // Scrolls first so the editor opens on a visible row.
    edit(index);
}

void ProjectOutlineView::deleteSelection()
{
    // Nested nodes go with the node that holds them.
    QList<DirectoryItem*> nodes;
    const QList<DirectoryItem*> selected = selectedItems();
    // Keeps each node once and only if no other selected node holds it, so a folder and its
    // contents are trashed in one step.
    for (DirectoryItem* node : selected) {
        bool nested = false;
        for (DirectoryItem* other : selected) {
            if (other != node && isSubpathOfString(other->path(), node->path()))
                nested = true;
        }
        if (!nested && !nodes.contains(node))
            nodes << node;
    }
    if (nodes.isEmpty()) {
        QApplication::beep();
        return;
    }
    for (DirectoryItem* node : std::as_const(nodes)) {
        // Any parentless node (the root) stops the whole deletion before confirmation.
        if (!node->parent()) {
            kit::Alert alert;
            alert.setWindow(this);
            alert.setMessageText(QStringLiteral("Cannot Delete"));
            alert.setInformativeText(QStringLiteral("The project's root folder cannot be deleted without closing the project."));
            alert.addButton(QStringLiteral("OK"));
            alert.runModal();
            return;
        }
    }
    kit::Alert confirm;
    confirm.setWindow(this);
    confirm.setMessageText(QStringLiteral("Confirm Delete"));
    if (nodes.size() == 1 && nodes.constFirst()->isFolder())
        confirm.setInformativeText(QStringLiteral("Are you sure that you want to move '%1' and all of its contents to the Trash?").arg(nodes.constFirst()->itemName()));
    else if (nodes.size() == 1)
        confirm.setInformativeText(QStringLiteral("Are you sure that you want to move '%1' to the Trash?").arg(nodes.constFirst()->itemName()));
    else
        confirm.setInformativeText(QStringLiteral("Are you sure that you want to move the selected items and their contents to the Trash?"));
    confirm.addButton(QStringLiteral("Delete"));
    confirm.addButton(QStringLiteral("Cancel"));
    // Only the first button, Delete, goes on.
    if (confirm.runModal() != kit::Alert::FirstButtonReturn)
        return;
    QList<QUrl> urls;
    for (DirectoryItem* node : std::as_const(nodes))
        urls << QUrl::fromLocalFile(node->path());
    selectionModel()->clearSelection();
    QStringList failures;
    // Returns the URLs that failed. Messages gathered in failures are shown one per line.
    const QList<QUrl> failed = ProjectServices::shared().moveToTrash(urls, &failures);
    if (!failed.isEmpty()) {
        // A failure is told, never hidden.
        kit::Alert alert;
        alert.setWindow(this);
        alert.setMessageText(QStringLiteral("Move to Trash Failed"));
        alert.setInformativeText(failures.isEmpty() ? QStringLiteral("Some items could not be moved to the Trash.")
                                                    : failures.join(QLatin1Char('\n')));
        alert.addButton(QStringLiteral("OK"));
        alert.runModal();
    }
}

void ProjectOutlineView::saveSelectedDocument()
{
    bool saved = false;
    // Saves every selected node that has a document open and beeps if none had one.
    for (DirectoryItem* item : selectedItems()) {
        if (MyDocument* document = item->documentIfExists()) {
            document->saveDocument();
            saved = true;
        }
    }
    if (!saved)
        QApplication::beep();
    viewport()->update();
}

void ProjectOutlineView::saveSelectedDocumentAs()
{
    DirectoryItem* item = selectedItem();
    MyDocument* document = item ? item->document() : nullptr;
    if (!document) {
        QApplication::beep();
        return;
    }
    document->saveDocumentAs();
}

void ProjectOutlineView::previewSelected()
{
    DirectoryItem* item = selectedItem();
    MyDocument* document = item ? item->document() : nullptr;
    // Beeps when there is no document or no preview service registered.
    if (!document || !MyDocumentCommands::services().previewInBrowser) {
        QApplication::beep();
        return;
    }
    MyDocumentCommands::services().previewInBrowser(document, QString());
}

void ProjectOutlineView::quickPreviewSelected()
{
    DirectoryItem* item = selectedItem();
    MyDocument* document = item ? item->document() : nullptr;
    if (!document) {
        QApplication::beep();
        return;
    }
    document->showWindows();
    // Toggles only when live preview is off, so repeating the command never turns it off.
    if (!document->isLivePreviewing() && MyDocumentCommands::services().toggleLivePreview)
        MyDocumentCommands::services().toggleLivePreview(document);
}

void ProjectOutlineView::copy()
{
    const QList<DirectoryItem*> items = selectedItems();
    if (items.isEmpty() || !m_delegate)
        return;
    auto* data = new QMimeData;
    m_delegate->writeItemsToPasteboard(items, data);
    // The clipboard takes ownership of the data.
    QApplication::clipboard()->setMimeData(data);
}

void ProjectOutlineView::paste()
{
    if (!m_delegate)
        return;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls())
        return;
    m_delegate->performPaste(data, selectedItem());
}

// ---------------------------------------------------------------- keys

bool ProjectOutlineView::event(QEvent* event)
{
    // Tab renames the one selected row before focus moves on.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Handled here, before Tab's focus move, only outside a rename and only with exactly one
        // selected row.
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && !isEditingName() && selectionModel()
            && selectionModel()->selectedRows().size() == 1) {
            rename();
            return true;
        }
    }
    return QTreeView::event(event);
}

void ProjectOutlineView::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter open the row, Delete and Backspace trash the selection, and "*" expands
    // every folder below the current row. All three apply only outside a rename.
    const bool editing = state() == QAbstractItemView::EditingState;
    if (!editing && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (m_delegate)
            m_delegate->updateCurrentDocument();
        return;
    }
    if (!editing && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        deleteSelection();
        return;
    }
    if (!editing && event->key() == Qt::Key_Asterisk) {
        // Every folder below, read and opened a few at a time.
        if (currentIndex().isValid() && outlineModel())
            expandAllBelow(outlineModel()->itemForIndex(currentIndex()));
        return;
    }
    // Copy and paste use the platform's shortcuts. Other keys go to the tree's usual handling.
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ProjectOutlineView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab in a name ends the rename with the name as typed and leaves the tree, as Tab
    // does outside a rename; it opens no rename in another row.
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
        // Closes with NoHint so the base class opens no editor in the next or previous row.
        // focusPastView then moves focus forward for Tab and backward for Shift+Tab.
        QTreeView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        kit::focusPastView(this, hint == QAbstractItemDelegate::EditNextItem);
        return;
    }
    QTreeView::closeEditor(editor, hint);
}

// ---------------------------------------------------------------- drags

void ProjectOutlineView::startDrag(Qt::DropActions)
{
    // The drag carries the whole selection in tree order, and shows an icon only for a single
    // item.
    const QList<DirectoryItem*> items = selectedItems();
    if (items.isEmpty() || !m_delegate)
        return;
    auto* data = new QMimeData;
    m_delegate->writeItemsToPasteboard(items, data);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (items.size() == 1)
        drag->setPixmap(items.constFirst()->iconImage().pixmap(16, 16));
    // Moves by default. The outcome goes back to the delegate, which sees a copy when this view
    // was also the drop target.
    const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    m_delegate->wasSourceForDragOperation(result);
}

Qt::DropActions ProjectOutlineView::dropMask(const QDropEvent* event)
{
    // Ctrl asks for a copy, as in the desktop's file managers.
    if (event->modifiers() & Qt::ControlModifier)
        return Qt::CopyAction;
    // Otherwise the source's offered actions are narrowed to copy and move.
    return event->possibleActions() & (Qt::CopyAction | Qt::MoveAction);
}

void ProjectOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        // Accepts any URL drag here and enters the dragging state. Each position is then checked
        // in dragMoveEvent.
        setState(QAbstractItemView::DraggingState);
        event->accept();
        return;
    }
    event->ignore();
}

void ProjectOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    // The base call runs first for autoscrolling and the drop indicator. The delegate's verdict
    // then overrides its acceptance.
    QTreeView::dragMoveEvent(event);
    if (!m_delegate) {
        event->ignore();
        return;
    }
    DirectoryItem* item = itemAt(event->position().toPoint());
    int childIndex = -1;
    // The target and child index are passed by pointer, so the delegate may retarget the drop, for
    // example to a parent folder.
    const Qt::DropAction operation = m_delegate->validateDrop(event->mimeData(), dropMask(event), &item, &childIndex);
    if (operation == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(operation);
    event->accept();
}

void ProjectOutlineView::dropEvent(QDropEvent* event)
{
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    viewport()->update();
    if (!m_delegate) {
        event->ignore();
        return;
    }
    DirectoryItem* item = itemAt(event->position().toPoint());
    int childIndex = -1;
    const Qt::DropActions mask = dropMask(event);
    const Qt::DropAction operation = m_delegate->validateDrop(event->mimeData(), mask, &item, &childIndex);
    if (operation == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The drop does the work here, so the drag's source must not remove anything.
    const QMimeData* data = event->mimeData();
    // Drops from other sources report the operation the delegate validated.
    event->setDropAction(event->source() == this ? Qt::CopyAction : operation);
    event->accept();
    // Questions and alerts wait until the drag has ended.
    auto copied = std::make_shared<QMimeData>();
    // Only the URLs are copied, because the event's data belongs to the drag and does not outlive
    // it.
    copied->setUrls(data->urls());
    QPointer<ProjectOutlineView> self(this);
    // The target is kept as a path and resolved again later, so a node removed in the meantime
    // becomes null rather than a dangling pointer.
    const QString target = item ? item->path() : QString();
    // Runs after the drop event returns. The guarded pointer skips the work if the view has been
    // deleted by then.
    QTimer::singleShot(0, this, [self, copied, mask, target, childIndex] {
        if (!self || !self->m_delegate)
            return;
        DirectoryItem* root = self->m_delegate->rootDirectoryItem();
        DirectoryItem* node = target.isEmpty() || !root ? nullptr : root->itemForPath(target);
        self->m_delegate->acceptDrop(copied.get(), mask, node, childIndex);
    });
}
