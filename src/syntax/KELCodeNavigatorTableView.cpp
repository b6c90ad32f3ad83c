#include "syntax/KELCodeNavigatorTableView.h"

#include <QFocusEvent>
#include <QHeaderView>

KELCodeNavigatorTableView::KELCodeNavigatorTableView(QWidget* parent)
    : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false); // Tab leaves the list; the arrows move in it
    setAccessibleName(tr("Navigator"));
    setShowGrid(false);
    setWordWrap(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setDefaultSectionSize(18);
}

void KELCodeNavigatorTableView::mousePressEvent(QMouseEvent* event)
{
    clearSelection();
    QTableView::mousePressEvent(event);
}

void KELCodeNavigatorTableView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    // Reached with the keyboard and nothing chosen: the first row is chosen, as Down in
    // the search field chooses it, so the next Down goes to the second.
    const bool byKeyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (byKeyboard && model() && model()->rowCount() > 0 && !selectionModel()->hasSelection())
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
