/*
 * Runs the Code Clips window: a groups table and a clips table, each backed by a
 * KELCodeClipTableModel holding only ids and reading names from the shared KELCodeClipsManager,
 * beside fields for the chosen clip's completion name, shortcut and content. Edits go straight to
 * the store, whose clipsChanged signal reloads both tables while keeping selections by id;
 * m_updating silences the window's own reactions during reloads and its own writes. Typed content
 * waits on a timer and is written by commitContent, which selection changes, store saves and
 * closing call first. Drags carry archives plus a process-tagged id list, so drops here move and
 * others copy.
 */
#include "htmlui/KELCodeClipsController.h"
#include "kit/WindowPlacement.h"

#include "editor/KELCodeClipSource.h"
#include "editor/KELTextView.h"
#include "html/KELCodeClipsManager.h"
#include "kit/Alert.h"
#include "kit/KeyboardPanes.h"
#include "kit/text/ScrollView.h"
#include "support/UtilityFunctions.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Takes moved ids out of an order, keeping row at the same gap between the others.
void takeMovedIds(QList<qint64>& order, const QList<qint64>& ids, int* row)
{
    // Ids not in the order are skipped. With order [5,7,9,11] and 7 moved to row 3: 7 sits at 1 <
    // 3, so row becomes 2, and inserting there gives [5,9,7,11], still between 9 and 11.
    for (qint64 id : ids) {
        const qsizetype at = order.indexOf(id);
        if (at >= 0) {
            order.removeAt(at);
            if (at < *row)
                --*row;
        }
    }
}

void insertIds(QList<qint64>& order, const QList<qint64>& ids, int row)
{
    // The ids keep their given order, starting at row.
    for (qsizetype k = 0; k < ids.size(); ++k)
        order.insert(row + k, ids[k]);
}

// Which clips or groups a drag carries, so that a drop in this window moves
// them rather than copying; only trusted from this very process.
const QString DraggedIdsType = QStringLiteral("application/x-kelp-code-clip-ids");

QByteArray draggedIdsData(bool groups, const QList<qint64>& ids)
{
    // The payload reads "pid kind id id ...", e.g. "4242 c 17 18" for two clips.
    QStringList parts { QString::number(QCoreApplication::applicationPid()), groups ? QStringLiteral("g") : QStringLiteral("c") };
    for (qint64 id : ids)
        parts.append(QString::number(id));
    return parts.join(QLatin1Char(' ')).toUtf8();
}

QList<qint64> draggedIds(const QMimeData* data, bool groups)
{
    QList<qint64> ids;
    if (!data || !data->hasFormat(DraggedIdsType))
        return ids;
    const QStringList parts = QString::fromUtf8(data->data(DraggedIdsType)).split(QLatin1Char(' '));
    // A drag from another process, or of the other kind, yields no ids, so the drop inserts the
    // archives anew.
    if (parts.size() < 2 || parts[0] != QString::number(QCoreApplication::applicationPid())
        || parts[1] != (groups ? QLatin1String("g") : QLatin1String("c")))
        return ids;
    for (qsizetype i = 2; i < parts.size(); ++i)
        ids.append(parts[i].toLongLong());
    return ids;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Model

KELCodeClipTableModel::KELCodeClipTableModel(bool groups, KELCodeClipsController* controller)
    : QAbstractTableModel(controller)
    , m_groups(groups)
    , m_controller(controller)
{
}

// The groups model lists every group; the clips model lists the clips of the first selected group,
// or nothing when no group is selected (id 0).
void KELCodeClipTableModel::reload()
{
    beginResetModel();
    m_ids.clear();
    KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    if (m_groups) {
        for (const KELCodeClipGroup& g : store.groups())
            m_ids.append(g.id());
    } else if (const qint64 group = m_controller->selectedGroupId()) {
        for (const KELCodeClip& c : store.clipsInGroup(group))
            m_ids.append(c.id());
    }
    endResetModel();
}

// Names are looked up by id on each call; an id the store no longer has shows as empty text.
QVariant KELCodeClipTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    const qint64 id = idAtRow(index.row());
    if (m_groups) {
        const std::optional<KELCodeClipGroup> g = store.group(id);
        return g ? g->groupName() : QString();
    }
    const std::optional<KELCodeClip> c = store.clip(id);
    return c ? c->name() : QString();
}

bool KELCodeClipTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const qint64 id = idAtRow(index.row());
    // true is returned whatever the store made of the name.
    if (m_groups)
        KELCodeClipsManager::sharedInstance().setGroupName(id, value.toString());
    else
        KELCodeClipsManager::sharedInstance().setClipName(id, value.toString());
    return true;
}

Qt::ItemFlags KELCodeClipTableModel::flags(const QModelIndex& index) const
{
    // Drops are allowed on an invalid index too, so they can land between rows and below the last
    // one.
    Qt::ItemFlags f = Qt::ItemIsDropEnabled;
    if (index.isValid())
        f |= Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    return f;
}

QStringList KELCodeClipTableModel::mimeTypes() const
{
    // The groups table also takes clips, dropped onto a group.
    if (m_groups)
        return { KELCodeClipGroupsPboardType, KELCodeClipsPboardType };
    return { KELCodeClipsPboardType, KELCodeClipsContentPboardType };
}

QMimeData* KELCodeClipTableModel::mimeData(const QModelIndexList& indexes) const
{
    KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    QList<int> rows;
    // Each row once and in row order, whatever order or columns the selection gave.
    for (const QModelIndex& i : indexes)
        if (!rows.contains(i.row()))
            rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    QList<qint64> ids;
    QVariantList archives;
    QStringList contents;
    for (int row : rows) {
        const qint64 id = idAtRow(row);
        ids.append(id);
        if (m_groups) {
            if (const std::optional<KELCodeClipGroup> g = store.group(id))
                archives.append(KELCodeClipGroup::archive(*g, store.clipsInGroup(id)));
        } else if (const std::optional<KELCodeClip> c = store.clip(id)) {
            archives.append(c->archive());
            // Null content becomes empty, so every clip carries a string.
            contents.append(c->content().isNull() ? QStringLiteral("") : c->content());
        }
    }
    auto* data = new QMimeData;
    data->setData(m_groups ? KELCodeClipGroupsPboardType : KELCodeClipsPboardType, codeClipArchivesData(archives));
    if (!m_groups) {
        data->setData(KELCodeClipsContentPboardType, codeClipsContentData(contents));
        // Plain text too, the clips joined by newlines, so the drag can land in other text fields.
        data->setText(contents.join(QLatin1Char('\n')));
    }
    data->setData(DraggedIdsType, draggedIdsData(m_groups, ids));
    return data;
}

bool KELCodeClipTableModel::canDropMimeData(
    const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) const
{
    if (!data)
        return false;
    // In the groups table clips go only onto a group row; otherwise a drop goes between rows (row
    // >= 0) or on empty space (invalid parent) and needs the table's own type.
    if (m_groups && data->hasFormat(KELCodeClipsPboardType))
        return parent.isValid(); // clips go onto a group
    if (parent.isValid() && row < 0)
        return false; // between rows only
    return data->hasFormat(m_groups ? KELCodeClipGroupsPboardType : KELCodeClipsPboardType);
}

bool KELCodeClipTableModel::dropMimeData(
    const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Anything but a move is treated as a copy.
    const bool copy = action != Qt::MoveAction;
    if (m_groups && data->hasFormat(KELCodeClipsPboardType)) {
        // Clips dropped on a group are appended to it.
        const std::optional<QVariantList> archives = codeClipArchivesFromData(data->data(KELCodeClipsPboardType));
        if (!archives)
            return false;
        // Row -1 makes dropClips append at the end of the target group.
        return m_controller->dropClips(*archives, draggedIds(data, false), idAtRow(parent.row()), -1, copy);
    }
    const QString type = m_groups ? KELCodeClipGroupsPboardType : KELCodeClipsPboardType;
    const std::optional<QVariantList> archives = codeClipArchivesFromData(data->data(type));
    if (!archives)
        return false;
    if (m_groups)
        return m_controller->dropGroups(*archives, draggedIds(data, true), row, copy);
    return m_controller->dropClips(*archives, draggedIds(data, false), m_controller->selectedGroupId(), row, copy);
}

// ---------------------------------------------------------------------------------------------
// Tables

namespace {
// The field a clip or a group is named in: a reader is told what it names, not only the
// text selected in it.
class NameFieldDelegate : public QStyledItemDelegate {
public:
    NameFieldDelegate(QString fieldName, QObject* parent) : QStyledItemDelegate(parent), m_fieldName(std::move(fieldName)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor)
            editor->setAccessibleName(m_fieldName);
        return editor;
    }

private:
    QString m_fieldName;
};
} // namespace

KELCodeClipAbstractTableView::KELCodeClipAbstractTableView(
    bool groups, KELCodeClipsController* controller, QWidget* parent)
    : QTableView(parent)
    , m_groups(groups)
    , m_controller(controller)
{
    setItemDelegate(new NameFieldDelegate(groups ? tr("Group Name") : tr("Clip Name"), this));
    setTabKeyNavigation(false); // Tab leaves the list; the arrows move in it
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setShowGrid(false);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(DoubleClicked | EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // Drops insert between rows rather than replacing the row under the pointer.
    setDragDropOverwriteMode(false);
    // Spring loading: a clip drag held over one group row for 600 ms selects that group, showing
    // its clips before the drop.
    m_springTimer.setSingleShot(true);
    m_springTimer.setInterval(600);
    connect(&m_springTimer, &QTimer::timeout, this, [this] { performSpringLoadedSelect(); });
}

void KELCodeClipAbstractTableView::keyPressEvent(QKeyEvent* event)
{
    // Keys are handled here only outside an edit, so Delete and Backspace still edit a name.
    if (state() != EditingState) {
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            if (m_groups)
                m_controller->removeSelectedGroups();
            else
                m_controller->removeSelectedClips();
            return;
        }
        // Left in the clips list and Right in the groups list move focus across to the other list.
        if (!m_groups && event->key() == Qt::Key_Left) {
            m_controller->groupsTableView()->setFocus();
            return;
        }
        if (m_groups && event->key() == Qt::Key_Right) {
            m_controller->clipsTableView()->setFocus();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void KELCodeClipAbstractTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab in a name ends the edit and leaves the list, as Tab does outside an edit; it
    // opens no edit in another row (nor again in this one).
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
        // NoHint keeps the base class from opening an editor in the next row; focusPastView then
        // moves on as Tab would.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        kit::focusPastView(this, hint == QAbstractItemDelegate::EditNextItem);
        return;
    }
    QTableView::closeEditor(editor, hint);
}

void KELCodeClipAbstractTableView::dragMoveEvent(QDragMoveEvent* event)
{
    QTableView::dragMoveEvent(event);
    // The base handler runs first; the rest applies only to clip drags over the groups table.
    if (!m_groups || !event->mimeData()->hasFormat(KELCodeClipsPboardType))
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // Below the last group there is no target: clips must land on a group.
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    // The timer restarts only on a new row or after it fired, so hovering one row keeps counting
    // down.
    if (index.row() != m_springRow || !m_springTimer.isActive()) {
        m_springRow = index.row();
        m_springTimer.start();
    }
    // A move unless Ctrl is held or the source allows no move; then a copy.
    event->setDropAction((event->possibleActions() & Qt::MoveAction) && !(event->modifiers() & Qt::ControlModifier)
            ? Qt::MoveAction
            : Qt::CopyAction);
    event->accept();
}

void KELCodeClipAbstractTableView::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Any end of the drag stops a pending spring-loaded select.
    cancelSpringLoadedSelect();
    QTableView::dragLeaveEvent(event);
}

void KELCodeClipAbstractTableView::dropEvent(QDropEvent* event)
{
    cancelSpringLoadedSelect();
    QTableView::dropEvent(event);
}

void KELCodeClipAbstractTableView::performSpringLoadedSelect()
{
    const int row = m_springRow;
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    // Selects the hovered row unless it is already the only selection, and only if it still
    // exists; the selection change reloads the clips table through groupSelectionChanged.
    if (!(selected.size() == 1 && selected.first().row() == row) && row >= 0 && model() && row < model()->rowCount())
        selectRow(row);
    cancelSpringLoadedSelect();
}

void KELCodeClipAbstractTableView::cancelSpringLoadedSelect()
{
    m_springTimer.stop();
    m_springRow = -1;
}

// ---------------------------------------------------------------------------------------------
// Window

KELCodeClipsController& KELCodeClipsController::sharedInstance()
{
    static KELCodeClipsController* instance = new KELCodeClipsController;
    return *instance;
}

KELCodeClipsController::KELCodeClipsController()
    : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(tr("Code Clips"));
    setObjectName(QStringLiteral("KELCodeClipsWindow"));
    kit::closeWithEscape(this);
    resize(720, 480);
    kit::keepWindowFrame(this, QStringLiteral("KELCodeClipsWindowFrame"));
    m_groupsModel = new KELCodeClipTableModel(true, this);
    m_clipsModel = new KELCodeClipTableModel(false, this);
    m_groupsView = new KELCodeClipAbstractTableView(true, this, this);
    m_groupsView->setModel(m_groupsModel);
    m_clipsView = new KELCodeClipAbstractTableView(false, this, this);
    m_groupsView->setAccessibleName(tr("Groups"));
    m_clipsView->setAccessibleName(tr("Code Clips"));
    m_clipsView->setModel(m_clipsModel);

    m_addGroup = new QPushButton(QStringLiteral("+"), this);
    m_removeGroup = new QPushButton(QStringLiteral("−"), this);
    m_addClip = new QPushButton(QStringLiteral("+"), this);
    m_removeClip = new QPushButton(QStringLiteral("−"), this);
    m_addGroup->setToolTip(tr("New Group"));
    m_removeGroup->setToolTip(tr("Remove Group"));
    m_addClip->setToolTip(tr("New Clip"));
    m_removeClip->setToolTip(tr("Remove Clip"));
    // The buttons show only a sign: their names are what they do.
    for (QPushButton* button : {m_addGroup, m_removeGroup, m_addClip, m_removeClip})
        button->setAccessibleName(button->toolTip());
    m_placeholder = new QPushButton(tr("Insert Selection Placeholder"), this);
    m_completionName = new QLineEdit(this);
    m_command = new QComboBox(this);
    // Item data is the command, NoCommand for None and 0..9 for Ctrl+0..Ctrl+9, so findData maps a
    // clip's command to its row.
    m_command->addItem(tr("None"), KELCodeClip::NoCommand);
    for (int digit = 0; digit <= 9; ++digit)
        m_command->addItem(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + digit)).toString(QKeySequence::NativeText),
            digit);
    // The editor's own text view: placeholders show as bubbles, as they will in a page.
    m_contentScroll = new kit::ScrollView(this);
    m_content = new KELTextView;
    m_content->setObjectName(QStringLiteral("clipContentTextView"));
    UtilityFunctions::normalizeTextView(m_content);
    m_content->setPlaceholderText(tr("Enter Clip's Content"));
    m_content->setAccessibleName(tr("Clip content"));
    m_content->setWrapsLines(true);
    m_contentScroll->setDocumentView(m_content);
    m_contentScroll->setHasHorizontalScroller(false);

    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(tr("Groups"), left));
    leftLayout->addWidget(m_groupsView);
    auto* groupButtons = new QHBoxLayout;
    groupButtons->addWidget(m_addGroup);
    groupButtons->addWidget(m_removeGroup);
    groupButtons->addStretch();
    leftLayout->addLayout(groupButtons);

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(new QLabel(tr("Clips"), right));
    rightLayout->addWidget(m_clipsView, 1);
    auto* clipButtons = new QHBoxLayout;
    clipButtons->addWidget(m_addClip);
    clipButtons->addWidget(m_removeClip);
    clipButtons->addStretch();
    rightLayout->addLayout(clipButtons);
    auto* form = new QFormLayout;
    form->addRow(tr("Completion name:"), m_completionName);
    form->addRow(tr("Shortcut:"), m_command);
    rightLayout->addLayout(form);
    rightLayout->addWidget(m_contentScroll, 2);
    rightLayout->addWidget(m_placeholder, 0, Qt::AlignLeft);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 2);
    m_storeProblem = new QLabel(this);
    m_storeProblem->setWordWrap(true);
    m_storeProblem->setObjectName(QStringLiteral("KELCodeClipsStoreProblem"));
    m_storeProblem->setStyleSheet(QStringLiteral("QLabel { background: #fff3cd; color: #533f03; padding: 6px; }"));
    m_storeProblem->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_storeProblem);
    layout->addWidget(splitter);
    // Tab goes in the order the window reads: each list, then its buttons below it, then
    // the chosen clip's fields from the top (not in the order the controls were made).
    // The text takes its place through its scroll view, which stands for it: placed
    // apart, the scroll view would be one more stop after the last button, leading back
    // to the text, and Tab would never come round to the groups again.
    QWidget* readingOrder[] = {m_groupsView, m_addGroup, m_removeGroup, m_clipsView, m_addClip, m_removeClip,
        m_completionName, m_command, m_contentScroll, m_placeholder};
    // Links each stop to the next: 10 widgets, 9 links.
    for (size_t i = 1; i < std::size(readingOrder); ++i)
        QWidget::setTabOrder(readingOrder[i - 1], readingOrder[i]);

    m_contentTimer.setSingleShot(true);
    // Typing is written 400 ms after the last change, or sooner when commitContent is called.
    m_contentTimer.setInterval(400);
    connect(&m_contentTimer, &QTimer::timeout, this, [this] { commitContent(); });
    connect(m_content, &kit::TextView::textDidChange, this, [this] {
        // Changes made by updateDetail itself (under m_updating) or with no clip shown are not
        // written.
        if (m_updating || !m_detailClip)
            return;
        m_contentPending = true;
        m_contentTimer.start();
    });
    connect(m_completionName, &QLineEdit::editingFinished, this, [this] {
        if (m_updating || !m_detailClip)
            return;
        commitContent();
        // The store may alter the completion name; the field then shows what it kept.
        const QString stored = KELCodeClipsManager::sharedInstance().setClipCompletionName(
            m_detailClip, m_completionName->text());
        if (stored != m_completionName->text())
            m_completionName->setText(stored);
    });
    connect(m_command, &QComboBox::activated, this, [this](int index) {
        if (m_updating || !m_detailClip)
            return;
        // What was typed goes first: the store's change refreshes the fields.
        commitContent();
        const int chosen = m_command->itemData(index).toInt();
        const int stored = KELCodeClipsManager::sharedInstance().setClipCommand(
            m_detailClip, chosen, &KELCodeClipsManager::askToChangeCommand);
        // When the store keeps another command than the one chosen, updateDetail puts the combo
        // back on the stored one.
        if (stored != chosen)
            updateDetail();
    });
    connect(m_addGroup, &QPushButton::clicked, this, [this] { addGroup(); });
    connect(m_removeGroup, &QPushButton::clicked, this, [this] { removeSelectedGroups(); });
    connect(m_addClip, &QPushButton::clicked, this, [this] { addClip(); });
    connect(m_removeClip, &QPushButton::clicked, this, [this] { removeSelectedClips(); });
    connect(m_placeholder, &QPushButton::clicked, this, [this] { insertSelectionPlaceholder(); });
    connect(m_groupsView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { groupSelectionChanged(); });
    connect(m_clipsView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { clipSelectionChanged(); });
    // Filled once, then the default group selected so its clips show.
    reload();
    selectGroup(KELCodeClipsManager::sharedInstance().defaultGroup().id());
}

// true only for the first button, Delete; any other answer is false.
bool KELCodeClipsController::ask(const QString& title)
{
    kit::Alert alert;
    alert.setMessageText(title);
    alert.setInformativeText(tr("This action cannot be undone."));
    alert.addButton(tr("Delete"));
    alert.addButton(tr("Cancel"));
    return alert.runModal() == kit::Alert::FirstButtonReturn;
}

void KELCodeClipsController::reload()
{
    // Follow the store in use (tests replace it), refreshing on each of its changes.
    KELCodeClipsManager* current = &KELCodeClipsManager::sharedInstance();
    if (m_store != current) {
        if (m_store)
            disconnect(m_store, nullptr, this, nullptr);
        m_store = current;
        // A change the window makes under m_updating does not reload; every other change does.
        connect(current, &KELCodeClipsManager::clipsChanged, this, [this] {
            if (!m_updating)
                reload();
        });
        connect(current, &KELCodeClipsManager::willSaveClips, this, [this] { commitContent(); });
        connect(current, &KELCodeClipsManager::storeProblemChanged, this, [this] { updateStoreProblem(); });
        // The shown clip follows an id the store renumbers, so later writes still reach it.
        connect(current, &KELCodeClipsManager::idChanged, this, [this](bool group, qint64 from, qint64 to) {
            if (!group && m_detailClip == from)
                m_detailClip = to;
        });
    }
    updateStoreProblem();
    // Selections are saved as ids before the models reset and reselected by id, so an item that
    // changed rows stays selected.
    const QList<qint64> groups = selectedGroupIds();
    const QList<qint64> clips = selectedClipIds();
    // m_updating keeps selection signals from reloading the clips table and the details midway.
    m_updating = true;
    m_groupsModel->reload();
    for (qint64 id : groups)
        if (m_groupsModel->rowOfId(id) >= 0)
            m_groupsView->selectionModel()->select(m_groupsModel->index(m_groupsModel->rowOfId(id), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Clips read late (the file was held by another program) show with a group chosen.
    if (m_groupsView->selectionModel()->selectedRows().isEmpty()) {
        const int row = m_groupsModel->rowOfId(KELCodeClipsManager::sharedInstance().defaultGroup().id());
        if (row >= 0)
            m_groupsView->selectionModel()->select(m_groupsModel->index(row, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The clips model reloads after the groups are reselected, since it lists the first selected
    // group's clips.
    m_clipsModel->reload();
    for (qint64 id : clips)
        if (m_clipsModel->rowOfId(id) >= 0)
            m_clipsView->selectionModel()->select(m_clipsModel->index(m_clipsModel->rowOfId(id), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_updating = false;
    // Details refresh once, after m_updating is cleared.
    updateDetail();
}

QList<qint64> KELCodeClipsController::selectedGroupIds() const
{
    QList<qint64> ids;
    if (!m_groupsView || !m_groupsView->selectionModel())
        return ids;
    QModelIndexList rows = m_groupsView->selectionModel()->selectedRows();
    // Sorted so the first id is the topmost selected row.
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& i : rows)
        ids.append(m_groupsModel->idAtRow(i.row()));
    return ids;
}

qint64 KELCodeClipsController::selectedGroupId() const
{
    const QList<qint64> ids = selectedGroupIds();
    // 0 stands for no group.
    return ids.isEmpty() ? 0 : ids.first();
}

QList<qint64> KELCodeClipsController::selectedClipIds() const
{
    QList<qint64> ids;
    if (!m_clipsView || !m_clipsView->selectionModel())
        return ids;
    QModelIndexList rows = m_clipsView->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& i : rows)
        ids.append(m_clipsModel->idAtRow(i.row()));
    return ids;
}

qint64 KELCodeClipsController::selectedClipId() const
{
    const QList<qint64> ids = selectedClipIds();
    // 0 unless exactly one clip is selected: the detail fields show a clip only then.
    return ids.size() == 1 ? ids.first() : 0;
}

void KELCodeClipsController::selectGroup(qint64 id)
{
    const int row = m_groupsModel->rowOfId(id);
    if (row >= 0)
        m_groupsView->selectRow(row);
}

void KELCodeClipsController::selectClip(qint64 id)
{
    const int row = m_clipsModel->rowOfId(id);
    if (row >= 0)
        m_clipsView->selectRow(row);
}

void KELCodeClipsController::groupSelectionChanged()
{
    if (m_updating)
        return;
    // Pending text goes to the clip it was typed for before the selection moves on.
    commitContent();
    m_clipsModel->reload();
    m_removeGroup->setEnabled(canRemoveGroups());
    updateDetail();
}

void KELCodeClipsController::clipSelectionChanged()
{
    if (m_updating)
        return;
    commitContent();
    updateDetail();
}

void KELCodeClipsController::updateDetail()
{
    // Pending text is written while m_detailClip still names its clip.
    commitContent();
    const qint64 id = selectedClipId();
    const std::optional<KELCodeClip> clip = KELCodeClipsManager::sharedInstance().clip(id);
    // m_updating is saved and restored, so a caller that was already updating stays so.
    const bool wasUpdating = m_updating;
    m_updating = true;
    m_detailClip = clip ? id : 0;
    m_completionName->setEnabled(bool(clip));
    m_command->setEnabled(bool(clip));
    m_content->setEditable(bool(clip));
    m_contentScroll->setEnabled(bool(clip));
    m_placeholder->setEnabled(bool(clip));
    m_removeClip->setEnabled(!selectedClipIds().isEmpty());
    m_removeGroup->setEnabled(canRemoveGroups());
    // Fields are set only when they differ, so an unchanged field keeps its caret and selection.
    if (m_completionName->text() != (clip ? clip->completionName() : QString()))
        m_completionName->setText(clip ? clip->completionName() : QString());
    // A command missing from the combo (findData -1) shows as None.
    m_command->setCurrentIndex(clip ? std::max(0, m_command->findData(clip->command())) : 0);
    const QString content = clip ? clip->content() : QString();
    if (m_content->string() != content)
        m_content->setString(content);
    m_updating = wasUpdating;
}

void KELCodeClipsController::commitContent()
{
    m_contentTimer.stop();
    // The timer is stopped either way; with nothing typed since the last write there is nothing to
    // do.
    if (!m_contentPending)
        return;
    m_contentPending = false;
    if (!m_detailClip)
        return;
    // Only the content changes: the tables need no reload (which would end an edit in them).
    const bool wasUpdating = m_updating;
    m_updating = true;
    KELCodeClipsManager::sharedInstance().setClipContent(m_detailClip, m_content->string());
    m_updating = wasUpdating;
}

void KELCodeClipsController::updateStoreProblem()
{
    const KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    const QString problem = store.storeProblem();
    m_storeProblem->setText(problem);
    m_storeProblem->setVisible(!problem.isEmpty());
    // Adding needs a readable store; the problem text shows above the lists while there is one.
    m_addGroup->setEnabled(store.canEdit());
    m_addClip->setEnabled(store.canEdit());
}

bool KELCodeClipsController::canRemoveGroups() const
{
    const QList<qint64> ids = selectedGroupIds();
    if (ids.isEmpty())
        return false;
    for (qint64 id : ids) {
        const std::optional<KELCodeClipGroup> g = KELCodeClipsManager::sharedInstance().group(id);
        // The default group cannot be removed, alone or with others.
        if (g && g->isDefault())
            return false;
    }
    return true;
}

void KELCodeClipsController::removeSelectedGroups()
{
    if (!canRemoveGroups()) {
        QApplication::beep();
        return;
    }
    const QList<qint64> ids = selectedGroupIds();
    if (!ask(tr("Are you sure that you want to delete the selected Group%1?")
                 .arg(ids.size() > 1 ? QStringLiteral("s") : QString())))
        return;
    KELCodeClipsManager::sharedInstance().removeGroups(ids);
    // Selection returns to the default group, which a removal never includes.
    selectGroup(KELCodeClipsManager::sharedInstance().defaultGroup().id());
}

void KELCodeClipsController::removeSelectedClips()
{
    const QList<qint64> ids = selectedClipIds();
    if (ids.isEmpty()) {
        QApplication::beep();
        return;
    }
    if (!ask(tr("Are you sure that you want to delete the selected Clip%1?")
                 .arg(ids.size() > 1 ? QStringLiteral("s") : QString())))
        return;
    // Pending text is written before the store changes.
    commitContent();
    KELCodeClipsManager::sharedInstance().removeClips(ids);
}

void KELCodeClipsController::addGroup()
{
    commitContent();
    const KELCodeClipGroup g = KELCodeClipsManager::sharedInstance().newGroup();
    selectGroup(g.id());
    m_groupsView->setFocus();
    // The new group opens for renaming at once.
    m_groupsView->edit(m_groupsModel->index(m_groupsModel->rowOfId(g.id()), 0));
}

void KELCodeClipsController::addClip()
{
    commitContent();
    qint64 group = selectedGroupId();
    // With no group selected, the clip goes into the default group.
    if (!group)
        group = KELCodeClipsManager::sharedInstance().defaultGroup().id();
    const KELCodeClip c = KELCodeClipsManager::sharedInstance().newClipInGroup(group);
    selectGroup(group);
    selectClip(c.id());
    m_clipsView->setFocus();
    m_clipsView->edit(m_clipsModel->index(m_clipsModel->rowOfId(c.id()), 0));
}

void KELCodeClipsController::manageCodeClips()
{
    // Reloaded first, so the window opens on the store's current state.
    reload();
    show();
    raise();
    activateWindow();
}

void KELCodeClipsController::newClip()
{
    manageCodeClips();
    newClipWithContent(std::nullopt);
}

void KELCodeClipsController::newClipFromSelection(const std::optional<QString>& selection)
{
    manageCodeClips();
    newClipWithContent(selection);
}

void KELCodeClipsController::newClipWithContent(const std::optional<QString>& content)
{
    commitContent();
    KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    // An unreadable store gets an alert with its problem text instead of a clip.
    if (!store.canEdit()) {
        kit::Alert alert;
        alert.setMessageText(tr("The clip cannot be made now."));
        alert.setInformativeText(store.storeProblem());
        alert.addButton(tr("OK"));
        alert.runModal();
        return;
    }
    const KELCodeClipGroup group = store.defaultGroup();
    selectGroup(group.id());
    const KELCodeClip clip = store.newClipInGroup(group.id());
    // nullopt leaves the new clip's content as the store made it; an empty string is written as
    // content.
    if (content)
        store.setClipContent(clip.id(), *content);
    selectClip(clip.id());
    m_clipsView->setFocus();
    m_clipsView->edit(m_clipsModel->index(m_clipsModel->rowOfId(clip.id()), 0));
}

void KELCodeClipsController::insertSelectionPlaceholder()
{
    // As if typed, in one piece (so it becomes a bubble), replacing the selection.
    m_content->setFocus();
    m_content->insertText(QStringLiteral("<##>"));
}

bool KELCodeClipsController::dropClips(
    const QVariantList& archives, const QList<qint64>& ids, qint64 groupId, int row, bool copy)
{
    KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    // No target group or nothing dropped: refused.
    if (!groupId || archives.isEmpty())
        return false;
    commitContent();
    QList<qint64> order;
    for (const KELCodeClip& c : store.clipsInGroup(groupId))
        order.append(c.id());
    // A row outside the list appends: -1 from a drop onto a group, or one past the end.
    if (row < 0 || row > order.size())
        row = int(order.size());
    QList<qint64> dropped;
    // Only when every archive has a matching id from this process is the drop a move; otherwise
    // each archive is inserted as a new clip.
    if (!copy && ids.size() == archives.size()) {
        // A move inside this window keeps the clips themselves.
        takeMovedIds(order, ids, &row);
        dropped = ids;
    } else {
        // m_updating holds off reloads from each insert until the single reload below.
        m_updating = true;
        for (const QVariant& archive : archives) {
            KELCodeClip clip = KELCodeClip::fromArchive(archive.toMap());
            // A copy never shares its shortcut with the original.
            if (copy)
                clip.setCommand(KELCodeClip::NoCommand);
            // Each clip is inserted at the end first; the order written below puts the dropped
            // ones at row.
            dropped.append(store.insertClip(clip, groupId, order.size()).id());
        }
        m_updating = false;
    }
    insertIds(order, dropped, row);
    // The group's whole order is written at once, with the dropped ids at row.
    store.setClipOrder(groupId, order);
    reload();
    // Dropped clips are selected only when the target group is the one shown.
    if (selectedGroupId() == groupId)
        for (qint64 id : dropped)
            m_clipsView->selectionModel()->select(m_clipsModel->index(m_clipsModel->rowOfId(id), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

bool KELCodeClipsController::dropGroups(const QVariantList& archives, const QList<qint64>& ids, int row, bool copy)
{
    KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    if (archives.isEmpty())
        return false;
    QList<qint64> order;
    for (const KELCodeClipGroup& g : store.groups())
        order.append(g.id());
    if (row < 0 || row > order.size())
        row = int(order.size());
    QList<qint64> dropped;
    if (!copy && ids.size() == archives.size()) {
        takeMovedIds(order, ids, &row);
        dropped = ids;
    } else {
        m_updating = true;
        for (const QVariant& archive : archives) {
            QList<KELCodeClip> clips;
            KELCodeClipGroup group = KELCodeClipGroup::fromArchive(archive.toMap(), &clips);
            if (copy) {
                // A copied group is never the default and is named "%1 copy", e.g. "HTML copy" for
                // "HTML".
                group.setDefault(false);
                group.setGroupName(tr("%1 copy").arg(group.groupName()));
                // One digit, one clip: the copies leave the shortcuts to the originals.
                for (KELCodeClip& clip : clips)
                    clip.setCommand(KELCodeClip::NoCommand);
            }
            dropped.append(store.insertGroup(group, clips, order.size()).id());
        }
        m_updating = false;
    }
    insertIds(order, dropped, row);
    // The whole group order is written at once, with the dropped groups at row.
    store.setGroupOrder(order);
    reload();
    return true;
}

void KELCodeClipsController::closeEvent(QCloseEvent* event)
{
    // Pending typing is written and the store saved whenever the window closes.
    commitContent();
    KELCodeClipsManager::sharedInstance().saveClips();
    QWidget::closeEvent(event);
}
