#pragma once
// Moving the keyboard between the panes of a window (a file tree, a list beside the
// text, the tabs, the text, a preview), as F6 and Shift+F6 do on desktops, and
// telling whether the command running came from the keyboard (so that a pane it
// shows can take the keyboard, as the user expects).

#include <QList>

class QAbstractItemView;
class QWidget;

namespace kit {

/// Gives the keyboard to the pane after the one that has it (before it, backwards):
/// panes hidden or disabled are passed by, the last leads to the first; with no pane
/// holding the keyboard, forwards goes to the first and backwards to the last.
/// Answers the pane that took it, or null when none could.
QWidget* focusNextPane(const QList<QWidget*>& panes, bool backwards);

/// Whether the last input was a key (a shortcut, a menu chosen from the keyboard, a
/// screen reader's command), not the mouse.
bool lastInputWasKeyboard();
/// Starts following the input for lastInputWasKeyboard (once the application exists).
void followInputDevice();

/// The list's current item is marked (and reported to screen readers as focused) only
/// while the list has the keyboard: another pane's list never claims it. The item comes
/// back when the keyboard does.
void markCurrentItemOnlyWithKeyboard(QAbstractItemView* view);

} // namespace kit
