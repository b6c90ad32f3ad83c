/*
 * Shows the quick-insert tree kept by QuickInsertManager in a two-column tree view, where items
 * can be added, deleted, renamed and moved by dragging. QuickInsertTreeModel stores no items
 * itself: each index carries a pointer to a QuickInsertItem, and the invalid index stands for the
 * manager's root. Edits go through the manager's setValue. A drag records the items in
 * draggedItems and sends only their count as mime data, so a drop works only inside this model.
 * Each drop resets the model, and QuickInsertPreferences then selects droppedItems once the view
 * has rows again. Adding an item reloads the model and opens an editor on the new row.
 */
#include "htmlui/QuickInsertPreferences.h"

#include "html/QuickInsertManager.h"
#include "kit/Alert.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// The payload under this format is just the number of dragged items; the items themselves stay in
// draggedItems.
const QString QuickInsertPboardType = QStringLiteral("application/x-kelp-quick-insert");
}

QuickInsertTreeModel::QuickInsertTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

// Nothing changes between the two calls, because the manager has already changed its items; the
// reset makes every view query the model again.
void QuickInsertTreeModel::reload()
{
    beginResetModel();
    endResetModel();
}

QuickInsertItem* QuickInsertTreeModel::itemForIndex(const QModelIndex& index) const
{
    // Each valid index gets its pointer from createIndex in index or indexForItem.
    return index.isValid() ? static_cast<QuickInsertItem*>(index.internalPointer())
                           : QuickInsertManager::sharedInstance().rootItem();
}

QModelIndex QuickInsertTreeModel::indexForItem(const QuickInsertItem* item, int column) const
{
    // A null item and the root, which has no parent, both map to the invalid index, the reverse of
    // itemForIndex.
    if (!item || !item->parent())
        return QModelIndex();
    return createIndex(int(item->parent()->indexOfSubItem(item)), column, const_cast<QuickInsertItem*>(item));
}

QModelIndex QuickInsertTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const QuickInsertItem* folder = itemForIndex(parent);
    // Column 0 is the name and column 1 is the text. A row outside the folder's sub-items gives an
    // invalid index.
    if (!folder || row < 0 || row >= int(folder->subItems().size()) || column < 0 || column > 1)
        return QModelIndex();
    return createIndex(row, column, folder->subItems()[size_t(row)].get());
}

QModelIndex QuickInsertTreeModel::parent(const QModelIndex& child) const
{
    const QuickInsertItem* item = child.isValid() ? itemForIndex(child) : nullptr;
    // For a top-level item the parent is the root, which indexForItem turns into the invalid
    // index.
    return item ? indexForItem(item->parent()) : QModelIndex();
}

int QuickInsertTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, as Qt's tree views expect.
    if (parent.column() > 0)
        return 0;
    const QuickInsertItem* item = itemForIndex(parent);
    return item && item->isFolder() ? int(item->subItems().size()) : 0;
}

QVariant QuickInsertTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const QuickInsertItem* item = itemForIndex(index);
    // A folder's empty text cell reads as what it is.
    if (role == Qt::AccessibleTextRole && index.column() == 1 && item->isFolder())
        return tr("Folder of %1").arg(item->subItems().size());
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return index.column() == 0 ? item->name() : (item->isFolder() ? QString() : item->text());
}

QVariant QuickInsertTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return section == 0 ? tr("Name") : tr("Text");
}

bool QuickInsertTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || value.typeId() != QMetaType::QString)
        return false;
    // The manager decides whether the value is allowed. A refused value beeps, and the view keeps
    // the old value.
    if (!QuickInsertManager::sharedInstance().setValue(itemForIndex(index), index.column(), value.toString())) {
        QApplication::beep();
        return false;
    }
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags QuickInsertTreeModel::flags(const QModelIndex& index) const
{
    // The invalid index is the root, so items can be dropped at the top level.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEditable;
    if (itemForIndex(index)->isFolder())
        f |= Qt::ItemIsDropEnabled;
    return f;
}

QStringList QuickInsertTreeModel::mimeTypes() const { return { QuickInsertPboardType }; }

QMimeData* QuickInsertTreeModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QuickInsertItem*> items;
    // A selected row gives one index per column, so only column 0 is used and each item is counted
    // once. The manager's draggableItems then decides which items are dragged.
    for (const QModelIndex& i : indexes)
        if (i.column() == 0)
            items.append(itemForIndex(i));
    // Qt declares mimeData as const, but the dragged list must be stored here for the drop to
    // read.
    const_cast<QuickInsertTreeModel*>(this)->draggedItems = QuickInsertManager::draggableItems(items);
    auto* data = new QMimeData;
    data->setData(QuickInsertPboardType, QByteArray::number(draggedItems.size()));
    return data;
}

bool QuickInsertTreeModel::canDropMimeData(
    const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) const
{
    if (!data || !data->hasFormat(QuickInsertPboardType) || draggedItems.isEmpty())
        return false;
    // validateDrop can change the target and the index through these pointers, so this check works
    // on local copies.
    QuickInsertItem* target = parent.isValid() ? itemForIndex(parent) : nullptr;
    qsizetype index = row;
    return QuickInsertManager::sharedInstance().validateDrop(draggedItems, &target, &index);
}

bool QuickInsertTreeModel::dropMimeData(
    const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    QuickInsertItem* target = parent.isValid() ? itemForIndex(parent) : nullptr;
    qsizetype index = row;
    QuickInsertManager& manager = QuickInsertManager::sharedInstance();
    // The adjusted target and index are worked out again, because canDropMimeData kept its own
    // copies.
    manager.validateDrop(draggedItems, &target, &index);
    beginResetModel();
    // droppedItems is set before endResetModel, so the modelReset handler in
    // QuickInsertPreferences can select the dropped items.
    droppedItems = manager.acceptDrop(draggedItems, target, index);
    draggedItems.clear();
    endResetModel();
    // The view removes nothing after a move: the manager moved the items already.
    return true;
}

QuickInsertPreferences::QuickInsertPreferences()
{
    setObjectName(QStringLiteral("QuickInsertPreferences"));
    m_model = new QuickInsertTreeModel(this);
    m_outline = new QTreeView(this);
    m_outline->setModel(m_model);
    m_outline->setAccessibleName(tr("Symbols"));
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outline->setDragDropMode(QAbstractItemView::InternalMove);
    m_outline->setDefaultDropAction(Qt::MoveAction);
    m_outline->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_outline->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_add = new QPushButton(tr("Add"), this);
    m_addFolder = new QPushButton(tr("Add Folder"), this);
    m_delete = new QPushButton(tr("Delete"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_addFolder);
    buttons->addStretch();
    buttons->addWidget(m_delete);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outline, 1);
    layout->addLayout(buttons);
    connect(m_add, &QPushButton::clicked, this, [this] { addQuickInsert(); });
    connect(m_addFolder, &QPushButton::clicked, this, [this] { addQuickInsertFolder(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { deleteSelectedQuickInsert(); });
    // Delete is enabled only while at least one row is selected.
    auto updateDelete = [this] { m_delete->setEnabled(!selectedItems().isEmpty()); };
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this, updateDelete);
    // This handler runs after every reset, including reload and delete; droppedItems is empty then
    // and nothing extra is selected.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this, updateDelete] {
        // Select what a drop moved, once the view has its rows again.
        for (QuickInsertItem* item : std::as_const(m_model->droppedItems))
            m_outline->selectionModel()->select(m_model->indexForItem(item),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        m_model->droppedItems.clear();
        updateDelete();
    });
    updateDelete();
}

QList<QuickInsertItem*> QuickInsertPreferences::selectedItems() const
{
    QList<QuickInsertItem*> items;
    for (const QModelIndex& i : m_outline->selectionModel()->selectedRows())
        items.append(m_model->itemForIndex(i));
    return items;
}

void QuickInsertPreferences::editNew(QuickInsertItem* item)
{
    // The model is reloaded first so that the view knows the new row before indexForItem and edit
    // use it.
    m_model->reload();
    const QModelIndex index = m_model->indexForItem(item);
    // The parent is expanded so the new row and its editor are visible; for a top-level item the
    // parent is the invalid root.
    m_outline->expand(index.parent());
    m_outline->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_outline->setCurrentIndex(index);
    m_outline->edit(index);
}

void QuickInsertPreferences::addQuickInsert()
{
    const QList<QuickInsertItem*> selected = selectedItems();
    // With no selection the manager gets null; otherwise it gets the first selected item.
    editNew(QuickInsertManager::sharedInstance().addQuickInsert(selected.isEmpty() ? nullptr : selected.first()));
}

void QuickInsertPreferences::addQuickInsertFolder()
{
    editNew(QuickInsertManager::sharedInstance().addQuickInsertFolder());
}

void QuickInsertPreferences::deleteSelectedQuickInsert()
{
    const QList<QuickInsertItem*> items = selectedItems();
    if (items.isEmpty())
        return;
    kit::Alert alert;
    alert.setMessageText(tr("Confirm Delete"));
    alert.setInformativeText(tr("Are you sure that you want to delete the selected %1? This action cannot be undone.")
                                 .arg(items.size() == 1 ? tr("row") : tr("rows")));
    alert.addButton(tr("Delete"));
    alert.addButton(tr("Cancel"));
    // Only the first button, Delete, goes on; Cancel or closing the alert leaves the items as they
    // are.
    if (alert.runModal() != kit::Alert::FirstButtonReturn)
        return;
    m_outline->closePersistentEditor(m_outline->currentIndex());
    // deleteItems runs between the model's reset calls, so the view gives up its indexes before
    // the items are removed.
    m_model->beginResetModelForDelete();
    QuickInsertManager::sharedInstance().deleteItems(items);
    m_model->endResetModelForDelete();
}
