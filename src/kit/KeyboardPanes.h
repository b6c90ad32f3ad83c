#pragma once
// The keyboard in windows as desktop users expect it: F6 and Shift+F6 move it
// between the panes of a window (a file tree, a list beside the text, the tabs, the
// text, a preview); a pane shown by a command from the keyboard takes it; Return
// presses buttons also in windows that are no dialogs.

#include <QList>

class QAbstractItemView;
class QPushButton;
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

/// In a window that is no dialog, Return and Enter press the push button that has the
/// keyboard, as Space does, and the default button (shown as such) when the widget with
/// the keyboard leaves the key alone (a field; not a list, where Return chooses).
void pressButtonsWithReturn(QWidget* window, QPushButton* defaultButton);

} // namespace kit
