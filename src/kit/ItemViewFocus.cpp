/*
 * Makes the focus that list, table and tree views report to a screen reader follow the keyboard. A
 * factory wraps the toolkit's accessible interface of each such view in a HonestItemView, which
 * hands out HonestCell wrappers for its items: one wrapper per toolkit item (per row place in a
 * tree), each reporting an item focused only while its view has the keyboard. An event filter on
 * the application, installed with the factory by installItemViewFocus, follows every focus change.
 * When the keyboard enters an item view other than by a click, it puts the view on
 * itemViewEntryIndex's row and, on a later turn of the event loop, sayCurrentItem reports that row
 * to the reader; it does the same when rows arrive while the view stands on none. A widget that
 * describes its own items through kit/AccessibleItems is entered the same way through its
 * description.
 */
#include "kit/ItemViewFocus.h"

#include "kit/Accessibility.h"
#include "kit/AccessibleItems.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QHash>
#include <QApplication>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace kit {

namespace {

// Asks whichever of the three view kinds this is whether the index's row is hidden. A tree asks by
// parent, since its row numbers start again under each folder. Any other view hides no rows.
bool rowHidden(const QAbstractItemView* view, const QModelIndex& index)
{
    if (auto* table = qobject_cast<const QTableView*>(view))
        return table->isRowHidden(index.row());
    if (auto* list = qobject_cast<const QListView*>(view))
        return list->isRowHidden(index.row());
    if (auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->isRowHidden(index.row(), index.parent());
    return false;
}

// The column a row is entered at. A list shows only its model column. A table or tree uses its
// first column that is not hidden, counting from 0. With no columns, or all of them hidden, the
// answer is 0.
int firstShownColumn(const QAbstractItemView* view, const QModelIndex& root)
{
    if (auto* list = qobject_cast<const QListView*>(view))
        return list->modelColumn();
    const int columns = view->model()->columnCount(root);
    for (int column = 0; column < columns; ++column) {
        if (auto* table = qobject_cast<const QTableView*>(view); table && table->isColumnHidden(column))
            continue;
        if (auto* tree = qobject_cast<const QTreeView*>(view); tree && tree->isColumnHidden(column))
            continue;
        return column;
    }
    return 0;
}

// The item's place among the children of the view's interface (-1: none).
int accessibleChildIndex(QAbstractItemView* view, const QModelIndex& index)
{
    // Answers -1 for an invalid index or a view whose interface has no table part.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface* table = iface ? iface->tableInterface() : nullptr;
    if (!table || !index.isValid())
        return -1;
    // A tree's rows count as shown, its open folders' rows among them.
    int row = index.row();
    // Example: in a tree where folder A is open with two rows and folder B follows, B's model row
    // is 1, but three shown rows lie above it (A and its two), so it is row 3 for the interface.
    if (auto* tree = qobject_cast<QTreeView*>(view)) {
        row = 0;
        for (QModelIndex above = tree->indexAbove(index); above.isValid(); above = tree->indexAbove(above))
            ++row;
    }
    // A cell counts only if it reports the very row and column asked for; any other cell gives -1,
    // which leads to the reset below.
    const auto childAt = [&]() -> int {
        QAccessibleInterface* cell = table->cellAt(row, index.column());
        QAccessibleTableCellInterface* place = cell ? cell->tableCellInterface() : nullptr;
        return place && place->rowIndex() == row && place->columnIndex() == index.column() ? iface->indexOfChild(cell) : -1;
    };
    int child = childAt();
    if (child < 0) {
        // The toolkit keeps its items up to date only while a reader is known to listen
        // (a test's observer is not): they are made anew.
        QAccessibleTableModelChangeEvent reset(view, QAccessibleTableModelChangeEvent::ModelReset);
        // Where the interface is a HonestItemView, the reset goes through its modelChange, which
        // lets go of our cells too. The retry may still give -1, and then the caller says nothing.
        table->modelChange(&reset);
        child = childAt();
    }
    return child;
}

// The toolkit tells a reader that the current item of every list is focused, whether or
// not the list has the keyboard, hidden windows' lists too: a reader then hears of
// several things with the keyboard. Each view's interface is the toolkit's own, kept
// inside one of ours that tells an item focused only while its view has the keyboard.
class HonestCell : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
public:
    // Holds the toolkit's item by its Id, not by pointer, and looks it up again on each call. Once
    // the toolkit deletes that item, every answer falls back to null, empty, 0 or -1, and isValid
    // turns false.
    HonestCell(QAbstractItemView* view, QAccessible::Id inner) : m_view(view), m_inner(inner) {}

    QAccessibleInterface* inner() const { return QAccessible::accessibleInterface(m_inner); }
    QAccessible::Id innerId() const { return m_inner; }
    void setInner(QAccessible::Id inner) { m_inner = inner; }

    bool isValid() const override { return m_view && inner() && inner()->isValid(); }
    QObject* object() const override { return inner() ? inner()->object() : nullptr; }
    QWindow* window() const override { return inner() ? inner()->window() : nullptr; }
    // The view's interface as the registry gives it, which is the HonestItemView once the factory
    // is installed, so a reader walking upward stays among our interfaces.
    QAccessibleInterface* parent() const override { return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr; }
    QAccessibleInterface* child(int index) const override { return inner() ? inner()->child(index) : nullptr; }
    int childCount() const override { return inner() ? inner()->childCount() : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override { return inner() ? inner()->indexOfChild(child) : -1; }
    QAccessibleInterface* childAt(int x, int y) const override { return inner() ? inner()->childAt(x, y) : nullptr; }
    QString text(QAccessible::Text t) const override { return inner() ? inner()->text(t) : QString(); }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (inner())
            inner()->setText(t, text);
    }
    QRect rect() const override { return inner() ? inner()->rect() : QRect(); }
    QAccessible::Role role() const override { return inner() ? inner()->role() : QAccessible::NoRole; }
    // This is the one answer that is changed: focused is kept only while the view exists and has
    // the keyboard. A list in a hidden window, or beside the widget being typed in, reports its
    // current item as not focused.
    QAccessible::State state() const override
    {
        QAccessible::State s = inner() ? inner()->state() : QAccessible::State();
        if (!m_view || !m_view->hasFocus())
            s.focused = false;
        return s;
    }
    // A kind of interface the toolkit's item lacks is refused. The cell and action kinds answer
    // with this object, so calls made through them also pass through the wrapper; every other kind
    // is the toolkit's own.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        QAccessibleInterface* in = inner();
        if (!in || !in->interface_cast(type))
            return nullptr;
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return in->interface_cast(type);
    }

    // As a cell of the table, the table being ours.
    bool isSelected() const override { return cell() && cell()->isSelected(); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return cell() ? cell()->columnHeaderCells() : QList<QAccessibleInterface*>(); }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return cell() ? cell()->rowHeaderCells() : QList<QAccessibleInterface*>(); }
    int columnIndex() const override { return cell() ? cell()->columnIndex() : -1; }
    int rowIndex() const override { return cell() ? cell()->rowIndex() : -1; }
    int columnExtent() const override { return cell() ? cell()->columnExtent() : 0; }
    int rowExtent() const override { return cell() ? cell()->rowExtent() : 0; }
    // The table a cell belongs to is its parent, the wrapping view, not the toolkit's table.
    QAccessibleInterface* table() const override { return parent(); }

    QStringList actionNames() const override { return action() ? action()->actionNames() : QStringList(); }
    QString localizedActionName(const QString& name) const override { return action() ? action()->localizedActionName(name) : QString(); }
    QString localizedActionDescription(const QString& name) const override
    {
        return action() ? action()->localizedActionDescription(name) : QString();
    }
    void doAction(const QString& name) override
    {
        if (action())
            action()->doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override { return action() ? action()->keyBindingsForAction(name) : QStringList(); }

private:
    QAccessibleTableCellInterface* cell() const { return inner() ? inner()->tableCellInterface() : nullptr; }
    QAccessibleActionInterface* action() const { return inner() ? inner()->actionInterface() : nullptr; }

    QPointer<QAbstractItemView> m_view;
    QAccessible::Id m_inner;
};

class HonestItemView : public QAccessibleInterface, public QAccessibleTableInterface {
public:
    HonestItemView(QAbstractItemView* view, QAccessibleInterface* inner)
        : m_view(view), m_inner(QAccessible::uniqueId(inner))
    {
    }
    // The cells go first, together with the toolkit items a tree's cells stand for; then the
    // toolkit interface of the view, which this object deletes, goes.
    ~HonestItemView() override
    {
        forgetCells(true);
        QAccessible::deleteAccessibleInterface(m_inner);
    }

    QAccessibleInterface* inner() const { return QAccessible::accessibleInterface(m_inner); }

    bool isValid() const override { return m_view && inner() && inner()->isValid(); }
    QObject* object() const override { return m_view; }
    QWindow* window() const override { return inner() ? inner()->window() : nullptr; }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return inner() ? inner()->relations(match) : QList<QPair<QAccessibleInterface*, QAccessible::Relation>>();
    }
    // Every item handed out passes through ours(), so a reader only ever receives cells that drop
    // focus when their view lacks the keyboard.
    QAccessibleInterface* focusChild() const override { return inner() ? ours(inner()->focusChild()) : nullptr; }
    QAccessibleInterface* childAt(int x, int y) const override { return inner() ? ours(inner()->childAt(x, y)) : nullptr; }
    QAccessibleInterface* parent() const override { return inner() ? inner()->parent() : nullptr; }
    QAccessibleInterface* child(int index) const override { return inner() ? ours(inner()->child(index)) : nullptr; }
    int childCount() const override { return inner() ? inner()->childCount() : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!inner() || !child)
            return -1;
        // A HonestCell is looked up by the toolkit item it wraps, which is the one the toolkit
        // knows. A cell whose item is gone has no place and gives -1.
        if (auto* cell = dynamic_cast<const HonestCell*>(child))
            return cell->inner() ? inner()->indexOfChild(cell->inner()) : -1;
        return inner()->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return inner() ? inner()->text(t) : QString(); }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (inner())
            inner()->setText(t, text);
    }
    QRect rect() const override { return inner() ? inner()->rect() : QRect(); }
    QAccessible::Role role() const override { return inner() ? inner()->role() : QAccessible::NoRole; }
    QAccessible::State state() const override { return inner() ? inner()->state() : QAccessible::State(); }
    QColor foregroundColor() const override { return inner() ? inner()->foregroundColor() : QColor(); }
    QColor backgroundColor() const override { return inner() ? inner()->backgroundColor() : QColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        QAccessibleInterface* in = inner();
        if (!in || !in->interface_cast(type))
            return nullptr;
        // As with the cells, the table kind answers with this object, so that cellAt and
        // selectedCells wrap the cells they return.
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return in->interface_cast(type);
    }

    QAccessibleInterface* caption() const override { return table() ? table()->caption() : nullptr; }
    QAccessibleInterface* summary() const override { return table() ? table()->summary() : nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override { return table() ? ours(table()->cellAt(row, column)) : nullptr; }
    int selectedCellCount() const override { return table() ? table()->selectedCellCount() : 0; }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells = table() ? table()->selectedCells() : QList<QAccessibleInterface*>();
        for (QAccessibleInterface*& cell : cells)
            cell = ours(cell);
        return cells;
    }
    QString columnDescription(int column) const override { return table() ? table()->columnDescription(column) : QString(); }
    QString rowDescription(int row) const override { return table() ? table()->rowDescription(row) : QString(); }
    int selectedColumnCount() const override { return table() ? table()->selectedColumnCount() : 0; }
    int selectedRowCount() const override { return table() ? table()->selectedRowCount() : 0; }
    int columnCount() const override { return table() ? table()->columnCount() : 0; }
    int rowCount() const override { return table() ? table()->rowCount() : 0; }
    QList<int> selectedColumns() const override { return table() ? table()->selectedColumns() : QList<int>(); }
    QList<int> selectedRows() const override { return table() ? table()->selectedRows() : QList<int>(); }
    bool isColumnSelected(int column) const override { return table() && table()->isColumnSelected(column); }
    bool isRowSelected(int row) const override { return table() && table()->isRowSelected(row); }
    bool selectRow(int row) override { return table() && table()->selectRow(row); }
    bool selectColumn(int column) override { return table() && table()->selectColumn(column); }
    bool unselectRow(int row) override { return table() && table()->unselectRow(row); }
    bool unselectColumn(int column) override { return table() && table()->unselectColumn(column); }
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        if (table())
            table()->modelChange(event);
        // After a change, a list or table keeps only the cells whose toolkit items still exist. A
        // tree loses all of its cells, since a place may now hold a different row.
        forgetCells(false); // the toolkit's items the change took
    }

private:
    QAccessibleTableInterface* table() const { return inner() ? inner()->tableInterface() : nullptr; }

    // A tree's items are made afresh each time they are asked for (and never freed):
    // ours stand for a place in the tree, each holding the toolkit's latest item there.
    bool itemsByPlace() const { return inner() && inner()->role() == QAccessible::Tree; }

    // Ours for one of the toolkit's items, the same each time it is asked for.
    QAccessibleInterface* ours(QAccessibleInterface* item) const
    {
        if (!item)
            return nullptr;
        if (item == inner())
            return const_cast<HonestItemView*>(this);
        // Our wrapper covers only items that have no object of their own.
        if (item->object())
            return item; // a widget of its own (an editor, a header view)
        const QAccessible::Id id = QAccessible::uniqueId(item);
        const bool byPlace = itemsByPlace();
        const int place = byPlace ? inner()->indexOfChild(item) : -1;
        // A tree item is keyed by its place: place 0 gives -1 and place 4 gives -5. Such a key can
        // never equal a list or table key, which is the item's Id and is never negative. A tree
        // item with no place is keyed by its Id.
        const qint64 key = place >= 0 ? -1 - qint64(place) : qint64(id);
        if (const QAccessible::Id known = m_cells.value(key)) {
            if (auto* cell = static_cast<HonestCell*>(QAccessible::accessibleInterface(known))) {
                // A known cell whose toolkit item has changed is pointed at the new one rather
                // than replaced, so a reader keeps the same object. In a tree, the old toolkit
                // item is deleted here, since nothing else frees it.
                if (cell->innerId() != id) {
                    if (byPlace)
                        QAccessible::deleteAccessibleInterface(cell->innerId());
                    cell->setInner(id);
                }
                return cell;
            }
        }
        // Registering gives the new cell an Id, and m_cells keeps that Id; forgetCells deletes the
        // cell through it.
        auto* cell = new HonestCell(m_view, id);
        m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    // With all set, every cell goes. Otherwise every cell of a tree goes, and elsewhere only cells
    // that are gone or whose toolkit item is gone. A cell with a negative key also takes its
    // toolkit item with it.
    void forgetCells(bool all) const
    {
        const bool byPlace = itemsByPlace();
        for (auto it = m_cells.begin(); it != m_cells.end();) {
            auto* cell = static_cast<HonestCell*>(QAccessible::accessibleInterface(it.value()));
            if (all || byPlace || !cell || !cell->inner()) {
                if (cell && it.key() < 0)
                    QAccessible::deleteAccessibleInterface(cell->innerId());
                QAccessible::deleteAccessibleInterface(it.value());
                it = m_cells.erase(it);
            } else {
                ++it;
            }
        }
    }

    QPointer<QAbstractItemView> m_view;
    QAccessible::Id m_inner;
    mutable QHash<qint64, QAccessible::Id> m_cells; // by the toolkit's item, or by place (-1 - index)
};

QAccessibleInterface* itemViewFactory(const QString&, QObject* object)
{
    // Asked once per view, with its most derived class: the toolkit's own interface
    // is asked for first (this factory passing), then kept inside ours.
    static QObject* making = nullptr;
    auto* view = qobject_cast<QAbstractItemView*>(object);
    // Only list, table and tree views and their subclasses are wrapped. The view being built is
    // stored in making, so the nested query below is passed over here and the toolkit gives its
    // own interface.
    if (!view || object == making || !(qobject_cast<QListView*>(view) || qobject_cast<QTableView*>(view) || qobject_cast<QTreeView*>(view)))
        return nullptr;
    making = object;
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(object);
    making = nullptr;
    // With no toolkit interface to wrap, the view gets none from this factory either.
    return inner ? new HonestItemView(view, inner) : nullptr;
}

// Follows the view with the keyboard: enters it as it comes (before the view's own
// handling, which otherwise puts it on its first row whatever is selected), and again
// when rows come while it stands on none.
class ItemViewFocus : public QObject {
public:
    using QObject::QObject;

protected:
    // Every widget's FocusIn in the application reaches here, because the filter sits on the
    // application. The event always goes on to its widget.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType())
            follow(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
        return QObject::eventFilter(watched, event);
    }

private:
    void follow(QWidget* now, Qt::FocusReason reason)
    {
        // The model connections of the view left before are cut first, so rows arriving in a view
        // without the keyboard start nothing.
        for (const QMetaObject::Connection& c : std::as_const(m_modelNews))
            disconnect(c);
        m_modelNews.clear();
        auto* view = qobject_cast<QAbstractItemView*>(now);
        m_view = view;
        // A widget that is not an item view may describe its own items; it is entered unless the
        // keyboard came with a click.
        if (!view) {
            if (reason != Qt::MouseFocusReason)
                enterItemsSoon(now);
            return;
        }
        // A view without a model or selection model is still recorded in m_view, but it is given
        // no entry row.
        if (!view->model() || !view->selectionModel())
            return;
        QAbstractItemModel* model = view->model();
        const auto rowsCame = [this] { enterSoon(false); };
        // These three signals are the ones after which a view standing on no row may have one to
        // enter.
        m_modelNews << connect(model, &QAbstractItemModel::rowsInserted, this, rowsCame)
                    << connect(model, &QAbstractItemModel::modelReset, this, rowsCame)
                    << connect(model, &QAbstractItemModel::layoutChanged, this, rowsCame);
        // A click chooses its own row, which the view tells itself.
        if (reason == Qt::MouseFocusReason)
            return;
        // (A list that keeps its row while without the keyboard puts it back itself, next.)
        if (!view->findChild<QObject*>(QStringLiteral("kit_currentItemKeeper"), Qt::FindDirectChildrenOnly))
            standOnEntryRow(view);
        // The row is said on a later turn even when the view already stood on one.
        enterSoon(true);
    }

    static void standOnEntryRow(QAbstractItemView* view)
    {
        // Only a view with no current row is moved. NoUpdate makes the row current without
        // selecting or deselecting anything.
        if (view->currentIndex().isValid())
            return;
        const QModelIndex at = itemViewEntryIndex(view);
        if (at.isValid())
            view->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    }

    // After the view's own news of the keyboard: a reader would hear the bare list
    // over its row.
    void enterSoon(bool entering)
    {
        // The view is held by a guarded pointer and compared with m_view when the timer fires: if
        // the view was deleted or the keyboard moved on in the meantime, nothing is said.
        QPointer<QAbstractItemView> view = m_view;
        QTimer::singleShot(0, this, [this, view, entering] {
            if (!view || view != m_view || !view->hasFocus() || !view->model() || !view->selectionModel())
                return;
            if (!entering && view->currentIndex().isValid())
                return; // rows came beside the one it stands on: nothing new to say
            standOnEntryRow(view);
            sayCurrentItem(view);
        });
    }

    // A view that draws and describes its own items (kit/AccessibleItems) as a list.
    void enterItemsSoon(QWidget* now)
    {
        const AccessibleItemsDescription* found = accessibleItemsDescription(now);
        if (!found || !found->current)
            return;
        // The description is copied into the timer's call, so that call does not rest on the
        // pointer found here.
        const AccessibleItemsDescription d = *found;
        QPointer<QWidget> view(now);
        QTimer::singleShot(0, this, [view, d] {
            if (!view || !view->hasFocus())
                return;
            int at = d.current(view);
            // With no current item, the first item is stood on, but only when the description can
            // both list items and move to one. An empty list stays on none and nothing is said.
            if (at < 0 && d.standOn && d.items && !d.items(view).isEmpty()) {
                d.standOn(view, 0);
                at = d.current(view);
            }
            // Focus is checked again after standOn. An index still at -1 means there is nothing to
            // say.
            if (at >= 0 && view->hasFocus())
                notifyAccessibleItem(view, at, QAccessible::Focus);
        });
    }

    QPointer<QAbstractItemView> m_view;
    QList<QMetaObject::Connection> m_modelNews;
};

} // namespace

// Chooses the row a view is entered at: its current index; otherwise the first selected index on a
// shown row; otherwise the first shown, enabled row of the first shown column; otherwise none.
QModelIndex itemViewEntryIndex(const QAbstractItemView* view)
{
    const QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model)
        return {};
    const QModelIndex current = view->currentIndex();
    if (current.isValid())
        return current;
    const QModelIndex root = view->rootIndex();
    if (const QItemSelectionModel* selection = view->selectionModel()) {
        QModelIndexList chosen = selection->selectedIndexes();
        // Selected indexes are ordered by row, then by column. Example: (5,1), (2,3), (2,0) become
        // (2,0), (2,3), (5,1), so (2,0) is chosen unless row 2 is hidden.
        std::sort(chosen.begin(), chosen.end(), [](const QModelIndex& a, const QModelIndex& b) {
            return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
        });
        for (const QModelIndex& index : chosen)
            if (!rowHidden(view, index))
                return index;
    }
    const int column = firstShownColumn(view, root);
    const int rows = model->rowCount(root);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, column, root);
        // Disabled rows are passed over here, though not among the selected ones above.
        if (!rowHidden(view, index) && (index.flags() & Qt::ItemIsEnabled))
            return index;
    }
    return {};
}

void sayCurrentItem(QAbstractItemView* view)
{
    // Nothing is sent without the keyboard or without a reader listening, which also spares the
    // item reset done in accessibleChildIndex.
    if (!view || !view->hasFocus() || !isAccessibilityListening())
        return;
    const int child = accessibleChildIndex(view, view->currentIndex());
    if (child < 0)
        return;
    // The event names the view, with the item as its child, as a reader expects a focused row to
    // be told.
    QAccessibleEvent focus(view, QAccessible::Focus);
    focus.setChild(child);
    sendAccessibilityEvent(focus);
}

void installItemViewFocus()
{
    // The guarded pointer makes a second call a no-op while the follower lives. Without an
    // application object, nothing is installed.
    static QPointer<ItemViewFocus> follower;
    if (follower || !qApp)
        return;
    follower = new ItemViewFocus(qApp);
    QAccessible::installFactory(itemViewFactory);
    qApp->installEventFilter(follower);
}

} // namespace kit
