/*
 * Shows a repeated variable's row controllers as a Qt table. For each cell, the model asks the
 * controller for a data-source controller, found from the column's key path on the row's
 * controller, and reads or writes its objectValue. The delegate edits text cells in place and
 * commits every keystroke. The controller builds the view in makeView and keeps the table
 * selection and its own selected index in step, with m_updatingSelection stopping the two from
 * feeding back. It also swaps the detail view below the table, moves rows on internal drags and
 * hands dropped local files to the rows' file editors. updateViews observes each row's cell values
 * once and marks the table changed, unless the change came through setData while m_isEditing is
 * set.
 */
#include "componentui/KELTableVariableController.h"

#include "componentui/KELFileVariableControllers.h"
#include "componentui/KELSimpleVariableControllers.h"
#include "componentui/KELVariableViews.h"

#include <QCollator>
#include <QFileInfo>
#include <QHeaderView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Null for a null controller or for one that is not a column data source. Every model method
// treats that as an empty, read-only cell.
KELTableVariableColumnDataSource* columnSource(KELVariableController* controller)
{
    return dynamic_cast<KELTableVariableColumnDataSource*>(controller);
}

} // namespace

// --- Model

int KELTableVariableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: only the invisible root has children, and it has one row per count() of
    // the indexed variable.
    return parent.isValid() ? 0 : int(m_controller.count());
}

int KELTableVariableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_controller.tableVariable().columns().size());
}

QVariant KELTableVariableModel::data(const QModelIndex& index, int role) const
{
    // Only these five roles are answered, and all of them derive from the cell source's
    // objectValue.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::DecorationRole && role != Qt::ForegroundRole
        && role != Qt::ToolTipRole)
        return QVariant();
    // dataSourceForColumn checks both row and column bounds and returns null outside them, so an
    // invalid index gives an empty QVariant.
    auto* source = columnSource(m_controller.dataSourceForColumn(index.column(), index.row()));
    if (!source)
        return QVariant();
    const QVariant value = source->objectValue();
    const bool isFile = dynamic_cast<KELFileVariableController*>(source);
    if (role == Qt::DecorationRole)
        return KELURLFormatter::iconForObjectValue(value);
    if (role == Qt::ForegroundRole)
        return isFile && !value.isValid() ? QVariant(QPalette().color(QPalette::Disabled, QPalette::Text)) : QVariant();
    if (role == Qt::ToolTipRole)
        return value.metaType().id() == QMetaType::QUrl ? QVariant(value.toUrl().toDisplayString(QUrl::PreferLocalFile)) : QVariant();
    // URL values display and edit as the formatter's string, or as an empty string when the
    // formatter gives none.
    if (value.metaType().id() == QMetaType::QUrl)
        return KELURLFormatter::stringForObjectValue(value).value_or(QString());
    // A file cell without a file shows its placeholder.
    if (!value.isValid() && role == Qt::DisplayRole && isFile)
        return KELFileView::NoneText;
    return value;
}

bool KELTableVariableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole)
        return false;
    auto* source = columnSource(m_controller.dataSourceForColumn(index.column(), index.row()));
    if (!source)
        return false;
    // m_isEditing silences the observers added in updateViews. Without it, a value set from this
    // cell would make them emit dataChanged over the whole table.
    m_controller.m_isEditing = true;
    source->setObjectValue(value);
    m_controller.m_isEditing = false;
    return true;
}

QVariant KELTableVariableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    const auto& columns = m_controller.tableVariable().columns();
    // Headers come from the column names; an out-of-range section gets nothing.
    return section >= 0 && section < columns.size() ? QVariant(columns.at(section).name()) : QVariant();
}

Qt::ItemFlags KELTableVariableModel::flags(const QModelIndex& index) const
{
    // The root index accepts drops, so a row drag can land in a gap and files can land on the
    // table as a whole.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    auto* source = columnSource(m_controller.dataSourceForColumn(index.column(), index.row()));
    // File cells never edit in place; they change by dropping files or through the row's editor.
    if (source && source->isCellEditable() && !dynamic_cast<KELFileVariableController*>(source))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QStringList KELTableVariableModel::mimeTypes() const
{
    return { KELTableVariableController::PboardType, QStringLiteral("text/uri-list") };
}

QMimeData* KELTableVariableModel::mimeData(const QModelIndexList& indexes) const
{
    // Only the distinct rows of the dragged cells are kept, sorted. For example, cells in rows 3,
    // 1 and 3 encode as "1,3".
    QList<qsizetype> rows;
    for (const QModelIndex& index : indexes) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    QStringList text;
    for (qsizetype row : rows)
        text << QString::number(row);
    auto* data = new QMimeData;
    // Only the table's own type carries data; the row list is read back by draggedRows.
    data->setData(KELTableVariableController::PboardType, text.join(QLatin1Char(',')).toUtf8());
    return data;
}

// Parts that are not numbers are dropped. Range checks are left to moveRows.
static QList<qsizetype> draggedRows(const QMimeData* data)
{
    QList<qsizetype> rows;
    for (const QByteArray& part : data->data(KELTableVariableController::PboardType).split(',')) {
        bool ok = false;
        const qsizetype row = part.toLongLong(&ok);
        if (ok)
            rows.append(row);
    }
    return rows;
}

bool KELTableVariableModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) const
{
    if (data->hasFormat(KELTableVariableController::PboardType))
        return row >= 0 && !parent.isValid(); // between rows only
    // Files go onto a row; several may also go onto the table as a whole, never
    // into the gap between two rows.
    const QStringList paths = KELLocalFilePaths(data);
    if (parent.isValid())
        return m_controller.canAcceptFiles(paths, parent.row());
    // On the table itself, row is -1 for a drop on empty space. A single file there is refused,
    // since it has no row to go to.
    return row < 0 && paths.size() > 1 && m_controller.canAcceptFiles(paths, -1);
}

bool KELTableVariableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent)
{
    // The check is repeated because the view may call dropMimeData without asking first.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    if (data->hasFormat(KELTableVariableController::PboardType))
        return m_controller.moveRows(draggedRows(data), row);
    // A drop on a cell targets that cell's row; a drop on the whole table passes -1, which
    // acceptFiles uses only for several paths.
    return m_controller.acceptFiles(KELLocalFilePaths(data), parent.isValid() ? parent.row() : -1);
}

// --- Cells

KELTableVariableCellDelegate::KELTableVariableCellDelegate(QObject* parent) : QStyledItemDelegate(parent) { }

QWidget* KELTableVariableCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // Each keystroke reaches the row's editor at once, so the preview follows the typing.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // createEditor is const, but the connection needs a non-const receiver so it can emit
        // commitData.
        auto* self = const_cast<KELTableVariableCellDelegate*>(this);
        // commitData makes the view call setModelData, and so setData, on every edit instead of
        // only when the editor closes.
        connect(line, &QLineEdit::textEdited, self, [self, line] { Q_EMIT self->commitData(line); });
    }
    return editor;
}

bool KELTableVariableCellDelegate::eventFilter(QObject* object, QEvent* event)
{
    // Tab ends the cell's editing and leaves the table, as it does from the table itself:
    // going from cell to cell would keep the keyboard in the table.
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            // A cell editor's parent is the view's viewport, whose parent is the view itself.
            auto* view = qobject_cast<QAbstractItemView*>(editor->parentWidget() ? editor->parentWidget()->parentWidget() : nullptr);
            // The value is committed before the editor closes, so the typed text is not lost.
            Q_EMIT commitData(editor);
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
            if (view) {
                // Focus goes back to the view first, so the re-sent key is handled from the table
                // rather than from the closed editor.
                view->setFocus(Qt::OtherFocusReason);
                QKeyEvent leave(QEvent::KeyPress, key, static_cast<QKeyEvent*>(event)->modifiers());
                QCoreApplication::sendEvent(view, &leave);
            }
            // Returning true swallows the original event, so the editor never handles the Tab.
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void KELTableVariableCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // A change made elsewhere (undo, the detail view) while the cell is edited: the
    // cell takes it with the caret at the end; the cell's own typing is left alone.
    const QString text = index.data(Qt::EditRole).toString();
    // Equal text is the usual case while typing, because each keystroke has already been committed
    // through setData.
    if (line->text() != text)
        line->setText(text);
}

// The model caches nothing. A reset just makes the view query counts and cells again, and it also
// clears the view's selection.
void KELTableVariableModel::reload()
{
    beginResetModel();
    endResetModel();
}

// --- Controller

KELTableVariableController::KELTableVariableController(const KELComponentVariable& variable) : KELIndexedVariableController(variable) { }

KELTableVariableController::~KELTableVariableController()
{
    // The model is built without a QObject parent, so the controller deletes it.
    delete m_model;
}

const KELComponentTableVariable& KELTableVariableController::tableVariable() const
{
    // The cast assumes this controller was made for a table variable.
    return static_cast<const KELComponentTableVariable&>(variable());
}

QString KELTableVariableController::dataSourceKeyPath(const KELComponentTableColumn& column, KELVariableController& row)
{
    const QString& keyPath = column.keyPath();
    // An empty key path stands for the row's own controller. A path whose value is already a
    // controller is kept as it is.
    if (keyPath.isEmpty() || dynamic_cast<KELVariableController*>(toObject(row.valueForKeyPath(keyPath)).get()))
        return keyPath;
    // A key path that names an editor's value ("shape.value", as the templates
    // write it) stands for that editor: it is what shows and edits the value.
    const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
    // dot <= 0 covers both a path with no dot and one with a leading dot; neither leaves an editor
    // prefix to try.
    if (dot <= 0)
        return keyPath;
    const QString editorPath = keyPath.left(dot);
    auto* editor = dynamic_cast<KELVariableController*>(toObject(row.valueForKeyPath(editorPath)).get());
    // With column "shape.value", where row.shape is a column-source controller but shape.value is
    // not a controller, the result is "shape". Otherwise the full path comes back, and
    // dataSourceForColumn then finds no controller there.
    return editor && columnSource(editor) ? editorPath : keyPath;
}

KELVariableController* KELTableVariableController::dataSourceForColumn(const KELComponentTableColumn& column, KELVariableController& row)
{
    const QString keyPath = dataSourceKeyPath(column, row);
    if (keyPath.isEmpty())
        return &row;
    // Null when the value at the path is not a controller.
    return dynamic_cast<KELVariableController*>(toObject(row.valueForKeyPath(keyPath)).get());
}

KELVariableController* KELTableVariableController::dataSourceForColumn(int column, qsizetype row)
{
    const auto& columns = tableVariable().columns();
    // This is the bounds-checked form the model uses: null for any row or column out of range, or
    // for a missing child.
    if (row < 0 || row >= count() || column < 0 || column >= columns.size())
        return nullptr;
    KELVariableController* child = variableControllerForIndex(row);
    return child ? dataSourceForColumn(columns.at(column), *child) : nullptr;
}

KELFileVariableController* KELTableVariableController::fileDataSourceAtRow(qsizetype row)
{
    // Columns are scanned left to right, so the leftmost file column wins. Each row is resolved on
    // its own.
    for (int column = 0; column < tableVariable().columns().size(); ++column) {
        if (auto* file = dynamic_cast<KELFileVariableController*>(dataSourceForColumn(column, row)))
            return file;
    }
    return nullptr;
}

QList<int> KELTableVariableController::columnWidths(const QList<KELComponentTableColumn>& columns, int* stretchColumn)
{
    QList<int> widths;
    int stretch = -1;
    for (int i = 0; i < columns.size(); ++i) {
        // Only the first column without a width stretches; later ones without a width fall back to
        // 50. For example, widths {120, none, none} give [120, 1000, 50] with stretch 1, and
        // stretch stays -1 when every column has a width.
        if (!columns.at(i).width() && stretch < 0) {
            stretch = i;
            widths.append(1000);
        } else {
            widths.append(int(columns.at(i).width().value_or(50)));
        }
    }
    if (stretchColumn)
        *stretchColumn = stretch;
    return widths;
}

bool KELTableVariableController::moveRows(const QList<qsizetype>& rows, qsizetype gapBeforeRow)
{
    // A gap of count() means after the last row. Any out-of-range row refuses the whole move.
    if (rows.isEmpty() || gapBeforeRow < 0 || gapBeforeRow > count())
        return false;
    for (qsizetype row : rows) {
        if (row < 0 || row >= count())
            return false;
    }
    // target is the gap's index once the moved rows are taken out, since each moved row above the
    // gap shifts it up by one. For example, moving rows [0, 2] to gap 4 among five rows gives
    // target 2, so they land at 2 and 3 in the given order.
    qsizetype target = gapBeforeRow;
    for (qsizetype row : rows) {
        if (row < gapBeforeRow)
            --target;
    }
    QList<qsizetype> to;
    for (qsizetype i = 0; i < rows.size(); ++i)
        to.append(target + i);
    if (m_tableView)
        m_tableView->closePersistentEditor(m_tableView->currentIndex());
    moveVariableControllersFromIndexes(rows, to);
    if (m_tableView) {
        // The moved rows are reselected at their new places. The selection signal runs
        // selectionChanged, which updates the selected index and the detail view.
        m_tableView->clearSelection();
        for (qsizetype row : std::as_const(to))
            m_tableView->selectionModel()->select(m_model->index(int(row), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    return true;
}

bool KELTableVariableController::canAcceptFiles(const QStringList& paths, qsizetype row)
{
    // The first row stands for the whole table: without a file column there, nothing is accepted.
    if (paths.isEmpty() || count() == 0 || !fileDataSourceAtRow(0))
        return false;
    // Several paths pass without checking each one; acceptFiles decides which rows take which
    // paths.
    if (paths.size() > 1)
        return true;
    // A single path must be a valid file URL for the target row's file editor, so a single path on
    // the table (row -1) is refused.
    KELFileVariableController* file = row >= 0 && row < count() ? fileDataSourceAtRow(row) : nullptr;
    return file && file->isValidFileUrl(QUrl::fromLocalFile(paths.first()));
}

bool KELTableVariableController::acceptFiles(const QStringList& dropped, qsizetype row)
{
    if (dropped.isEmpty() || count() == 0)
        return false;
    QStringList paths = dropped;
    QCollator collator;
    // Paths are sorted in natural order, ignoring case, so "img2" comes before "img10" and rows
    // fill in that order.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(paths.begin(), paths.end(), [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    // The row argument is used only for a single path; several paths ignore it.
    if (paths.size() == 1) {
        KELFileVariableController* file = row >= 0 && row < count() ? fileDataSourceAtRow(row) : nullptr;
        if (!file || !file->isValidFileUrl(QUrl::fromLocalFile(paths.first())))
            return false;
        file->setObjectValue(paths.first());
        return true;
    }
    // Empty rows first, then the others; a path a row refuses is passed over for good.
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < count(); ++i) {
        if (KELFileVariableController* file = fileDataSourceAtRow(i); file && !file->objectValue().isValid())
            rows.append(i);
    }
    for (qsizetype i = 0; i < count(); ++i) {
        if (!rows.contains(i))
            rows.append(i);
    }
    bool took = false;
    qsizetype next = 0;
    // next only moves forward. A path the current row rejects is skipped and never tried on a
    // later row, and rows without a file column take nothing. With rows A (empty) and B (filled)
    // and paths [a, b], A takes a and B's file is replaced by b.
    for (qsizetype r : std::as_const(rows)) {
        KELFileVariableController* file = fileDataSourceAtRow(r);
        while (file && next < paths.size() && !file->isValidFileUrl(QUrl::fromLocalFile(paths.at(next))))
            ++next;
        if (next >= paths.size())
            break;
        if (file) {
            file->setObjectValue(paths.at(next++));
            took = true;
        }
    }
    // True when at least one row took a path.
    return took;
}

void KELTableVariableController::setSelectedIndex(qsizetype index)
{
    KELIndexedVariableController::setSelectedIndex(index);
    // Without a table, or while a selection change is already being applied, only the base index
    // changes.
    if (!m_tableView || m_updatingSelection)
        return;
    m_updatingSelection = true;
    if (index >= 0 && index < count())
        m_tableView->selectRow(int(index));
    else
        m_tableView->clearSelection();
    m_updatingSelection = false;
    // This call runs unguarded, so the base index is derived again from the table. An out-of-range
    // index clears the table and ends as -1.
    selectionChanged();
}

void KELTableVariableController::selectionChanged()
{
    if (!m_tableView)
        return;
    QList<int> rows;
    for (const QModelIndex& index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    if (!m_updatingSelection) {
        m_updatingSelection = true;
        // Several selected rows leave no single selected index, so it becomes -1.
        KELIndexedVariableController::setSelectedIndex(rows.size() == 1 ? rows.first() : -1);
        m_updatingSelection = false;
    }
    auto* frame = qobject_cast<KELVariableIndexView*>(m_indexView.data());
    // Without a detail frame or showDetail, the selection changes nothing below the table.
    if (!frame || !tableVariable().showDetail())
        return;
    // No row: the no-selection view; several: the multiple-selection view; one: its editor.
    QWidget* shown = nullptr;
    if (rows.isEmpty())
        shown = m_noSelectionView;
    else if (rows.size() > 1)
        shown = m_multiSelectionView;
    else if (KELVariableController* child = variableControllerForIndex(rows.first()))
        shown = child->view();
    frame->setContentView(shown);
}

void KELTableVariableController::updateContentView()
{
    // The content view follows the table selection, not the base class's own choice.
    selectionChanged();
}

bool KELTableVariableController::childrenShowViews() const
{
    // With showDetail, the child controllers build views so the selected row's editor can be
    // shown.
    return tableVariable().showDetail() || KELIndexedVariableController::childrenShowViews();
}

void KELTableVariableController::controllerWillClose()
{
    // The model is detached before closing, so the view stops querying it while its controller
    // shuts down.
    if (m_tableView)
        m_tableView->setModel(nullptr);
    KELIndexedVariableController::controllerWillClose();
}

QWidget* KELTableVariableController::makeView()
{
    const auto type = indexedVariable().indexedType();
    // Regular and collapsible variables keep the base view. m_tableView then stays null, and
    // updateViews and selection handling fall back to the base behaviour.
    if (type == KELComponentIndexedVariable::Regular || type == KELComponentIndexedVariable::Collapsible)
        return KELIndexedVariableController::makeView();
    // The table stands on the band; the selected row's editor shows below it.
    auto* frame = new KELVariableIndexView;
    auto* header = new QWidget(frame);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(formatTitle(displayTitle(), header));
    m_model = new KELTableVariableModel(*this);
    m_tableView = new QTableView(header);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new KELTableVariableCellDelegate(m_tableView));
    m_tableView->setAccessibleName(name());
    m_tableView->setTabKeyNavigation(false); // Tab leaves the table; the arrows move in it
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // AnyKeyPressed lets typing on a selected cell start editing it.
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_tableView->setDragDropMode(QAbstractItemView::DragDrop);
    // With overwrite mode off, a drop between rows is a gap to insert at rather than a replacement
    // of a row.
    m_tableView->setDragDropOverwriteMode(false);
    m_tableView->setDefaultDropAction(Qt::MoveAction);
    m_tableView->setDropIndicatorShown(true);
    m_tableView->setAcceptDrops(true);
    m_tableView->verticalHeader()->hide();
    m_tableView->setAlternatingRowColors(true);
    if (tableVariable().smallSize()) {
        QFont small = m_tableView->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        m_tableView->setFont(small);
    }
    if (const auto height = tableVariable().rowHeight())
        m_tableView->verticalHeader()->setDefaultSectionSize(int(*height));
    // Tall enough for a few rows and the header, never less.
    const int rowHeight = m_tableView->verticalHeader()->defaultSectionSize();
    // With a 25-pixel header, 30-pixel rows and a 1-pixel frame, the minimum is 25 + 120 + 2 =
    // 147.
    m_tableView->setMinimumHeight(m_tableView->horizontalHeader()->sizeHint().height() + 4 * rowHeight + 2 * m_tableView->frameWidth());
    int stretch = -1;
    const QList<int> widths = columnWidths(tableVariable().columns(), &stretch);
    for (int i = 0; i < widths.size(); ++i) {
        if (i == stretch)
            m_tableView->horizontalHeader()->setSectionResizeMode(i, QHeaderView::Stretch);
        else
            m_tableView->setColumnWidth(i, widths.at(i));
    }
    layout->addWidget(m_tableView);
    frame->setHeaderView(header);
    if (tableVariable().showDetail()) {
        // These labels exist only with showDetail; selectionChanged shows one of them for no rows
        // or for several rows.
        auto* none = new QLabel(QStringLiteral("No Selection"), frame);
        auto* several = new QLabel(QStringLiteral("Multiple Selection"), frame);
        for (QLabel* label : { none, several }) {
            label->setAlignment(Qt::AlignCenter);
            label->setMinimumHeight(40);
            label->setForegroundRole(QPalette::PlaceholderText);
            label->hide();
        }
        m_noSelectionView = none;
        m_multiSelectionView = several;
        frame->setContentView(none);
    }
    m_indexView = frame;
    // The table view is the connection's context, so the connection ends with the view.
    QObject::connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, m_tableView, [this] { selectionChanged(); });
    return frame;
}

void KELTableVariableController::updateViews()
{
    if (!m_tableView) {
        KELIndexedVariableController::updateViews();
        return;
    }
    // Rows follow every value their cells show.
    for (qsizetype row = 0; row < count(); ++row) {
        KELVariableController* child = variableControllerForIndex(row);
        if (!child || m_observedRows.contains(child))
            continue;
        m_observedRows.insert(child);
        // The observer holds only a weak pointer, so it does nothing once the controller is gone.
        // Any change outside a cell edit marks the whole table changed rather than one cell.
        const std::weak_ptr<kit::KeyValueObject> weakSelf = shared_from_this();
        for (const KELComponentTableColumn& column : tableVariable().columns()) {
            const QString source = dataSourceKeyPath(column, *child);
            // A source path "shape" is observed as "shape.objectValue"; an empty path observes the
            // row controller's own objectValue.
            const QString path = source.isEmpty() ? QStringLiteral("objectValue") : source + QStringLiteral(".objectValue");
            child->addObserver(path, [weakSelf](const kit::KeyValueChange&) {
                auto self = std::static_pointer_cast<KELTableVariableController>(weakSelf.lock());
                if (self && !self->m_isEditing && self->m_model)
                    Q_EMIT self->m_model->dataChanged(self->m_model->index(0, 0),
                        self->m_model->index(self->m_model->rowCount() - 1, self->m_model->columnCount() - 1));
            });
        }
    }
    // The selection is saved before the reset clears the view's selection, then restored.
    const qsizetype selected = selectedIndex();
    m_model->reload();
    if (selected >= 0 && selected < count())
        m_tableView->selectRow(int(selected));
    // The detail view is refreshed for the restored selection.
    selectionChanged();
}
