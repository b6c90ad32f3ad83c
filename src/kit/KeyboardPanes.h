#pragma once
// The keyboard in windows as desktop users expect it: F6 and Shift+F6 move it
// between the panes of a window (a file tree, a list beside the text, the tabs, the
// text, a preview); a pane shown by a command from the keyboard takes it; Return
// presses buttons also in windows that are no dialogs.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

class QAbstractItemView;
class QPushButton;
class QMenu;
class QWidget;

namespace kit {

/// Gives the keyboard to the pane after the one that has it (before it, backwards):
/// panes hidden or disabled are passed by, the last leads to the first; with no pane
/// holding the keyboard, forwards goes to the first and backwards to the last.
/// Answers the pane that took it, or null when none could.
QWidget* focusNextPane(const QList<QWidget*>& panes, bool backwards);

/// Gives the keyboard to the widget Tab (forward) or Shift+Tab reaches after the view,
/// passing over the view's own children (an editor in it) and what cannot take it.
/// Answers whether one took it.
bool focusPastView(QWidget* view, bool forward);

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

/// Escape closes the window as it closes a dialog, when nothing in it took the key (an
/// editor of a list, a field's completion).
void closeWithEscape(QWidget* window);

/// In every window, Return and Enter press the push or tool button that has the
/// keyboard, as Space does: a dialog's buttons that are not its default would
/// otherwise pass the key to the default, and a window that is no dialog would drop
/// it. Installed once for the application.
void pressFocusedButtonsWithReturn();

/// When a window closes (a dialog, a panel, a pop-up), the window the window system
/// gives the keyboard to is the active one again, with the keyboard where it was.
/// The toolkit can miss that change: it passes over an activation that comes while a
/// pop-up is still open (a field's completion list going with its dialog), and then
/// no window is active although one has the keyboard. Installed once for the
/// application.
void followKeyboardAfterWindowsClose();

/// A field that Tab reaches for the first time is announced as any other: the
/// toolkit tells of its caret once before its focus (the caret has no place before
/// the field is first shown), and a screen reader, hearing of the caret first, moves
/// to the field without a word. Each field's caret gets its place when it is first
/// shown. Installed once for the application.
void placeFieldCaretsWhenShown();

/// Shift+F10 opens the context menu wherever the Menu key does, and a context menu
/// opened from the keyboard shows with its first item chosen (a reader speaks it as
/// it opens). Installed once for the application.
void openContextMenusWithShiftF10();

/// A pop-up (a menu, a list) that takes the keyboard leaves its window the active one,
/// and a reader is told of the pop-up's item alone: the toolkit's news of the window's
/// keyboard leaving, which a reader takes for the window being activated again and
/// announces over the item, is not passed on. While a pop-up holds the X keyboard grab,
/// another program moving the server's focus does not close it. Installed once for the
/// application.
void keepWindowsQuietUnderPopups();

/// A change of the keyboard's window that the X server reports (FocusIn or FocusOut),
/// read from one of the toolkit's native events.
struct XFocusChange {
    enum Mode { Normal, Grab, Ungrab, WhileGrabbed };
    bool in = false;          // FocusIn, else FocusOut
    quint32 window = 0;       // the window it is reported to
    int detail = 0;           // the protocol's detail, 0 (ancestor) to 7 (none)
    Mode mode = Normal;
};
/// The focus change a native event reports; nothing for any other event.
std::optional<XFocusChange> xFocusChange(const QByteArray& type, const void* message);

/// Once the menu shows (its items are made afresh as it shows), its first enabled item
/// is chosen, unless one already is: a reader then tells of the menu as it opens.
void chooseFirstItemOnceShown(QMenu* menu);

} // namespace kit
