#pragma once
// Lists, tables and trees as a reader meets them: the keyboard coming into one (by
// Tab, F6, a window opening with it) lands on a row, and the reader is told that row,
// not only the bare list with its count of items.

class QAbstractItemView;
class QModelIndex;

namespace kit {

/// Every item view of the application: when it gets the keyboard it stands on a row
/// (the one it stood on, else the first selected, else the first it shows) and a reader
/// is told that row once the list itself is told; rows that come while it has the
/// keyboard and stands on none (a list filled after its window opened) are entered
/// the same way. Only the current item of the view with the keyboard is focused to a
/// reader: another view's, or one of a hidden window, is not. Installed once for the
/// application.
void installItemViewFocus();

/// The row the view stands on as the keyboard comes in: its current one, else the
/// first selected, else the first shown and enabled. Invalid when it shows none.
QModelIndex itemViewEntryIndex(const QAbstractItemView* view);

/// Tells a reader that the view's current item has the keyboard (while the view has it).
void sayCurrentItem(QAbstractItemView* view);

} // namespace kit
