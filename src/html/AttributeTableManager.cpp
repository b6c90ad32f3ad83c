/*
 * Composes one HTML start tag from a three-column table model: the include box, the attribute name
 * and the value. AttributeTableView shows the model, flips include boxes on a click or Space, and
 * sizes its columns. ValueTableColumn opens the value editors and sends every keystroke back
 * through setData. AttributeTableManager keeps include flags and values in lists parallel to the
 * attribute list; setValueAtRow ticks a row's box when its value is not empty and gives back the
 * box's earlier state when the value is cleared. insertString first runs endEditing, which commits
 * any open editor, and then writes only the included rows. After each include change a listening
 * screen reader is told, through accessibility events.
 */
#include "html/AttributeTableManager.h"

#include "support/StringAdditions.h"

#include "kit/Accessibility.h"

#include <QAccessible>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// ValueTableColumn

ValueTableColumn::ValueTableColumn(const QString& identifier, AttributeTableManager* manager, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_identifier(identifier)
    , m_manager(manager)
{
}

// These five attribute types get an editable combo box in createEditor; every other type gets a
// plain line edit.
bool ValueTableColumn::offersValues(qint64 type)
{
    return type == TagAttribute::TextDirection || type == TagAttribute::Shape || type == TagAttribute::TargetFrame
        || type == TagAttribute::Custom || type == TagAttribute::CustomCombination;
}

QWidget* ValueTableColumn::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int row = index.row();
    // Recorded so that endEditing knows which row to include after the editor closes;
    // destroyEditor resets it to -1.
    m_manager->setEditingRow(row);
    // Each keystroke goes to the table at once, so the include box follows the typing.
    auto typed = [manager = m_manager, row](const QString& text) {
        // Goes through setData with EditRole and so on to setValueAtRow, which updates the include
        // box on every change; the row is captured by value, so the lambda stays bound to the row
        // the editor was opened on.
        manager->setData(manager->index(row, AttributeTableManager::ValueColumn), text);
    };
    const TagAttribute& attribute = m_manager->attributes().at(row);
    if (offersValues(attribute.type())) {
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        // Enter does not add the typed text to the list, so the list keeps only the offered
        // values.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setAccessibleName(attribute.name());
        const QStringList values = attribute.customValues();
        box->addItems(values);
        // Between one and five rows are visible: 8 offered values show 5 at a time, and an empty
        // list still shows 1.
        box->setMaxVisibleItems(qMin<int>(5, qMax<int>(1, values.size())));
        // While typing, the rest of a matching offered value is filled in, with case ignored.
        box->completer()->setCompletionMode(QCompleter::InlineCompletion);
        box->completer()->setCaseSensitivity(Qt::CaseInsensitive);
        // editTextChanged fires both for typing and for picking from the list, so both reach the
        // model; with the box as context, the connection ends when the box is destroyed.
        connect(box, &QComboBox::editTextChanged, box, typed);
        return box;
    }
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    field->setAccessibleName(attribute.name());
    // textEdited fires only for user edits, not for setText, so setEditorData refreshing the field
    // does not write back into the model.
    connect(field, &QLineEdit::textEdited, field, typed);
    return field;
}

void ValueTableColumn::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QString value = index.data(Qt::EditRole).toString();
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // Each keystroke makes the model emit dataChanged, which calls back into here; skipping an
        // equal text keeps the caret where the user is typing.
        if (box->currentText() != value) {
            // Without the blocker, setEditText would emit editTextChanged and write the same value
            // into the model again.
            const QSignalBlocker blocker(box);
            box->setEditText(value);
        }
    } else if (auto* field = qobject_cast<QLineEdit*>(editor)) {
        // QLineEdit::setText does not emit textEdited, so no blocker is needed here.
        if (field->text() != value)
            field->setText(value);
    }
}

void ValueTableColumn::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor))
        model->setData(index, box->currentText());
    else if (auto* field = qobject_cast<QLineEdit*>(editor))
        model->setData(index, field->text());
}

void ValueTableColumn::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // Cleared only when it still names this row, because an editor opened since on another row may
    // already have set its own row.
    if (m_manager->editingRow() == index.row())
        m_manager->setEditingRow(-1);
    QStyledItemDelegate::destroyEditor(editor, index);
}

// ---------------------------------------------------------------------------------------------
// AttributeTableView

AttributeTableView::AttributeTableView(AttributeTableManager* manager, QWidget* parent)
    : QTableView(parent)
    , m_manager(manager)
{
    setObjectName(QStringLiteral("attributeTable"));
    setModel(manager);
    // Read by what it lists, as its header shows it.
    setAccessibleName(manager->headerData(AttributeTableManager::AttributeColumn, Qt::Horizontal).toString());
    // Tab leaves the table; the arrows move in it, and typing or F2 edits a value.
    setTabKeyNavigation(false);
    // Only the value column gets the delegate; it is parented to the view and is deleted with it.
    setItemDelegateForColumn(AttributeTableManager::ValueColumn,
                             new ValueTableColumn(QStringLiteral("value"), manager, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed opens the value editor when the user types on an editable cell; only the value
    // column is editable (see flags()).
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(22);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setSectionResizeMode(AttributeTableManager::IncludeColumn, QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(AttributeTableManager::AttributeColumn, QHeaderView::Interactive);
    // The values' column, stretched, never goes below the width it had when it began
    // to stretch: it begins narrow, so that it ends where the table does.
    setColumnWidth(AttributeTableManager::ValueColumn, 24);
    horizontalHeader()->setStretchLastSection(true);
    // Narrow panels (the Advanced Insert panel is 270 points wide) must still show a
    // value field whole, combo box arrow included: no column keeps a fixed minimum.
    horizontalHeader()->setMinimumSectionSize(24);
    // A header wider than its column ("<blockquote> Attributes") ends in an ellipsis.
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);
    // With the last column stretched, the columns always fill the width, so a horizontal scroll
    // bar is never needed.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setColumnWidth(AttributeTableManager::IncludeColumn, 24);
    setColumnWidth(AttributeTableManager::AttributeColumn, 120);
    setShowGrid(false);
    setWordWrap(false);
}

int AttributeTableView::attributeColumnWidth() const
{
    // Every name whole, also those below the visible rows, and the header ("<blockquote>
    // Attributes") whole.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
    int names = 0;
    for (const TagAttribute& attribute : m_manager->attributes())
        names = std::max(names, fontMetrics().horizontalAdvance(attribute.name()));
    // The widest measured name plus the margin, the view's own hint, the header's hint or 60
    // pixels, whichever is largest.
    return std::max({names + margin, sizeHintForColumn(AttributeTableManager::AttributeColumn),
                     horizontalHeader()->sectionSizeHint(AttributeTableManager::AttributeColumn), 60});
}

int AttributeTableView::minimumValueColumnWidth() const
{
    // Room for a short value and a combo box's arrow.
    return fontMetrics().averageCharWidth() * 12 + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void AttributeTableView::fitColumns()
{
    // Only the names' column is set: the include column is fixed and the stretched value column
    // takes what remains.
    setColumnWidth(AttributeTableManager::AttributeColumn, attributeColumnWidth());
}

QSize AttributeTableView::minimumSizeHint() const
{
    // A table narrower than its names and a value field would cut them: the panel
    // that holds it grows instead.
    const int width = columnWidth(AttributeTableManager::IncludeColumn) + attributeColumnWidth() + minimumValueColumnWidth()
        + 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return QSize(width, QTableView::minimumSizeHint().height());
}

void AttributeTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // Measured again after every resize, so the names keep their width and the stretched value
    // column takes up the change.
    fitColumns();
}

void AttributeTableView::commitOpenEditor()
{
    // Outside EditingState there is no open editor to write.
    if (state() != QAbstractItemView::EditingState)
        return;
    const QModelIndex current = currentIndex();
    QWidget* editor = current.isValid() ? indexWidget(current) : nullptr;
    if (!editor)
        return;
    // Committed before closing, so the typed value reaches the model; closeEditor then runs
    // destroyEditor, which resets the editing row.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void AttributeTableView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A left press on the include column of a real row is handled entirely here; every other press
    // goes to the base view.
    if (event->button() == Qt::LeftButton && index.isValid() && index.column() == AttributeTableManager::IncludeColumn) {
        // The box flips on the press itself; the click goes no further.
        commitOpenEditor();
        // The flipped row also becomes the selected one, and the row is not selected again when it
        // already is.
        if (!selectionModel()->isRowSelected(index.row(), QModelIndex()))
            selectRow(index.row());
        m_manager->changeShouldIncludeAtRow(index.row());
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void AttributeTableView::mouseReleaseEvent(QMouseEvent* event)
{
    // The press flipped the box already.
    const QModelIndex index = indexAt(event->position().toPoint());
    // The base view would give this release to the delegate's editorEvent, which toggles checkable
    // cells on release and would flip the box back.
    if (event->button() == Qt::LeftButton && index.isValid() && index.column() == AttributeTableManager::IncludeColumn) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void AttributeTableView::keyPressEvent(QKeyEvent* event)
{
    // Space on a row flips its box, as it would on a check box.
    const QModelIndex index = currentIndex();
    // Not while editing, where Space is text, and not on the value column, where a key press
    // starts an edit.
    if (event->key() == Qt::Key_Space && index.isValid() && state() != QAbstractItemView::EditingState
        && index.column() != AttributeTableManager::ValueColumn) {
        m_manager->changeShouldIncludeAtRow(index.row());
        return;
    }
    QTableView::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// AttributeTableManager

AttributeTableManager::AttributeTableManager(const Tag& tag, const QString& tagName,
                                             const QList<TagAttribute>& attributes, QObject* parent)
    : QAbstractTableModel(parent)
    , m_tag(tag)
    , m_tagName(tagName)
    , m_attributes(attributes)
{
    // m_shouldInclude and m_values stay index-parallel to m_attributes; a row begins included when
    // it arrives with a non-empty value.
    for (const TagAttribute& attribute : m_attributes) {
        // "KELNoValue" (written without a value) counts as included, shown empty.
        m_shouldInclude.append(!attribute.value().isEmpty());
        m_values.append(attribute.value() == TagAttribute::NoValueMarker ? QString() : attribute.value());
    }
    // Created without a parent: the QPointer lets the destructor tell whether a widget still needs
    // it or it was already deleted.
    m_tableView = new AttributeTableView(this);
}

AttributeTableManager::AttributeTableManager(const Tag& tag, const QString& tagName, QObject* parent)
    : AttributeTableManager(tag, tagName, tag.attributes(), parent)
{
}

AttributeTableManager::~AttributeTableManager()
{
    if (m_tableView) {
        // The view is detached before it is deleted, so its teardown does not call into this
        // model.
        m_tableView->setModel(nullptr);
        delete m_tableView.data();
    }
}

int AttributeTableManager::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_attributes.size());
}

int AttributeTableManager::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant AttributeTableManager::data(const QModelIndex& index, int role) const
{
    // Indexes from a view that has not yet caught up with the row count get no data.
    if (!index.isValid() || index.row() >= m_attributes.size())
        return {};
    const int row = index.row();
    switch (index.column()) {
    case IncludeColumn:
        if (role == Qt::CheckStateRole)
            return m_shouldInclude.at(row) ? Qt::Checked : Qt::Unchecked;
        // A reader names the box by the attribute it writes; whether it is ticked is
        // the cell's checked state (the cell is checkable).
        if (role == Qt::AccessibleTextRole)
            return tr("Include %1").arg(m_attributes.at(row).name());
        return {};
    case AttributeColumn: {
        // The red test compares the row with the count of the tag's own attributes, so it takes
        // for granted that the list passed in starts with those, in the same order; a row named
        // "/" is never red.
        const QString& name = m_attributes.at(row).name();
        if (role == Qt::DisplayRole)
            return name;
        // Attributes the element does not define show in red.
        if (role == Qt::ForegroundRole && row >= m_tag.attributes().size() && name != QLatin1String("/"))
            return QColor(Qt::red);
        return {};
    }
    case ValueColumn:
        // Display and Edit give the same text, so an editor opens on the stored value.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return m_values.at(row);
        // An empty value is read as the attribute's value field.
        if (role == Qt::AccessibleTextRole && m_values.at(row).isEmpty())
            return tr("%1 value").arg(m_attributes.at(row).name());
        return {};
    }
    return {};
}

bool AttributeTableManager::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_attributes.size())
        return false;
    const int row = index.row();
    if (index.column() == IncludeColumn && role == Qt::CheckStateRole) {
        // Views send the check state as an int.
        const bool include = value.toInt() == Qt::Checked;
        if (m_shouldInclude.at(row) != include) {
            m_shouldInclude[row] = include;
            includeStateChanged(row, true);
        }
        // True even when the state did not change, since the request was valid.
        return true;
    }
    if (index.column() == ValueColumn && role == Qt::EditRole) {
        setValueAtRow(row, value.toString());
        return true;
    }
    return false;
}

void AttributeTableManager::setValueAtRow(int row, const QString& value)
{
    // The include state is remembered when editing moves to a new row. For example, on an unticked
    // row, typing "ltr" ticks it and clearing the text unticks it again; on a row that was ticked,
    // clearing leaves it ticked.
    if (row != m_editRow) {
        m_editRow = row;
        m_initialIncludeState = m_shouldInclude.at(row);
    }
    // Clearing a typed value puts the box back as it was before the editing began.
    const bool include = value.isEmpty() ? m_initialIncludeState : true;
    const bool flipped = m_shouldInclude.at(row) != include;
    m_shouldInclude[row] = include;
    const bool changed = m_values.at(row) != value;
    m_values[row] = value;
    if (flipped)
        includeStateChanged(row);
    else
        Q_EMIT dataChanged(index(row, IncludeColumn), index(row, IncludeColumn));
    // The value cell is signalled only when its text really changed.
    if (changed)
        Q_EMIT dataChanged(index(row, ValueColumn), index(row, ValueColumn));
}

Qt::ItemFlags AttributeTableManager::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The include column is checkable but not editable; flips come through setData or
    // changeShouldIncludeAtRow.
    if (index.column() == IncludeColumn)
        flags |= Qt::ItemIsUserCheckable;
    if (index.column() == ValueColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant AttributeTableManager::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case IncludeColumn:
        return QString();
    case AttributeColumn:
        // Built from the tag name, for example "<p> Attributes"; only "Value" goes through tr().
        return QLatin1Char('<') + m_tagName + QStringLiteral("> Attributes");
    case ValueColumn:
        return tr("Value");
    }
    return {};
}

void AttributeTableManager::changeShouldIncludeAtRow(int row)
{
    // Rows outside the table are ignored.
    if (row < 0 || row >= m_shouldInclude.size())
        return;
    m_shouldInclude[row] = !m_shouldInclude.at(row);
    includeStateChanged(row, true);
}

void AttributeTableManager::includeStateChanged(int row, bool byHand)
{
    Q_EMIT dataChanged(index(row, IncludeColumn), index(row, IncludeColumn));
    // A reader on the box hears it ticked or cleared.
    if (!m_tableView || !kit::isAccessibilityListening())
        return;
    // From the table's accessible interface to its table interface and on to the include cell of
    // the row; any missing step ends the report.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(m_tableView.data());
    QAccessibleTableInterface* cells = table ? table->tableInterface() : nullptr;
    QAccessibleInterface* box = cells ? cells->cellAt(row, IncludeColumn) : nullptr;
    if (!box)
        return;
    // The state-change event only says that "checked" changed; the reader asks the cell for its
    // new state.
    QAccessible::State checked;
    checked.checked = true;
    QAccessibleStateChangeEvent event(box, checked);
    kit::sendAccessibilityEvent(event);
    // The cell is also reported as renamed, so the reader reads it again.
    QAccessibleEvent renamed(box, QAccessible::NameChanged);
    kit::sendAccessibilityEvent(renamed);
    // A box ticked or cleared by hand is said with its new state (one a value typed
    // ticks is heard on the row, not over the typing).
    if (byHand)
        kit::announceStatus(m_tableView, m_shouldInclude.at(row) ? tr("Include %1, checked").arg(m_attributes.at(row).name())
                                                                 : tr("Include %1, not checked").arg(m_attributes.at(row).name()));
}

void AttributeTableManager::endEditing()
{
    // Kept before committing, because closing the editor runs destroyEditor, which sets the
    // editing row to -1.
    const int row = m_editingRow;
    if (m_tableView)
        m_tableView->commitOpenEditor();
    if (row < 0 || row >= m_values.size())
        return;
    // A value committed while the box is off makes the row included.
    if (!m_values.at(row).isEmpty() && !m_shouldInclude.at(row)) {
        m_shouldInclude[row] = true;
        includeStateChanged(row);
    }
}

QString AttributeTableManager::quotedAttributeValue(const QString& value)
{
    const bool doubleQuote = value.contains(QLatin1Char('"'));
    const bool singleQuote = value.contains(QLatin1Char('\''));
    // Examples: a"b becomes 'a"b'; a"b'c becomes "a&quot;b'c"; it's becomes "it's".
    if (doubleQuote && !singleQuote)
        return QLatin1Char('\'') + value + QLatin1Char('\'');
    if (doubleQuote) {
        QString escaped = value;
        escaped.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
        return QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    return QLatin1Char('"') + value + QLatin1Char('"');
}

QString AttributeTableManager::insertString(bool selfClosing)
{
    endEditing();
    // The tag name goes through stringWithTagNameCase; attribute names are written as they are
    // stored.
    QString text = QLatin1Char('<') + stringWithTagNameCase(m_tagName);
    for (int row = 0; row < m_attributes.size(); ++row) {
        if (!m_shouldInclude.at(row))
            continue;
        const TagAttribute& attribute = m_attributes.at(row);
        text += QLatin1Char(' ') + attribute.name();
        const QString& value = m_values.at(row);
        // A Boolean attribute with an empty value is written bare, as " checked"; any other empty
        // value is written as ="".
        if (value.isEmpty() && attribute.type() == TagAttribute::Boolean)
            continue;
        text += QLatin1Char('=') + quotedAttributeValue(value);
    }
    // For example, img with only src "a.png" included gives <img src="a.png">, and with
    // selfClosing gives <img src="a.png"/> (the tag name's case as stringWithTagNameCase gives
    // it).
    if (selfClosing)
        text += QLatin1Char('/');
    text += QLatin1Char('>');
    return text;
}
