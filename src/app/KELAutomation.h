#pragma once
// The hook through which the end-to-end tests (tests/faults) drive the real
// program from outside. It runs only when the environment variable
// KELP_STUDIO_AUTOMATION names a socket path: the program then listens there
// for a client that sends one JSON object a line and reads one back:
//
//   {"id":1,"cmd":"state"}                  windows, tabs, documents (text, caret,
//                                           edited), the keyboard's widget ("focus": its
//                                           class, "focusName": a button's title or its
//                                           accessible name)
//   {"id":2,"cmd":"type","text":"abc"}      key presses into the widget with the keyboard
//   {"id":3,"cmd":"key","keys":"Ctrl+S"}    a key as the user presses it (a menu
//                                           item's shortcut, else to the keyboard's widget)
//   {"id":4,"cmd":"command","action":"saveDocument:"}   a menu command by its action
//   {"id":5,"cmd":"open","paths":[...]}     files as the file manager opens them
//   {"cmd":"answer","button":"Don't Save"}  the answer to the alert shown
//   {"cmd":"answer","path":"/x/y.html"}     the answer to a save or open dialog ("" cancels)
//   {"cmd":"holdWebViews"}                  the web views' start waits, once their module is
//                                           mapped, until "releaseWebViews" (the state's
//                                           "webViewsHeld" says one waits; "webViewsReady"
//                                           that they are up)
//
// Every alert, save and open dialog is sent to the client as {"event":"alert",...},
// {"event":"savePanel",...} or {"event":"openPanel"} and waits for its answer, as
// it would wait for the user. An alert or dialog says where it stands: "window" (the
// title of the window it shows over, "" for none), "windowShown" and "windowsShown"
// (how many windows the program shows). Without the variable none of this exists in
// the running program.

class KELApplication;

namespace KELAutomation {

/// The variable that turns the hook on.
inline constexpr const char* EnvironmentVariable = "KELP_STUDIO_AUTOMATION";

/// Starts listening when the variable is set (before start-up, so that the
/// alerts of start-up wait for their answer too); otherwise does nothing.
void installFromEnvironment();
/// The application whose placeholder window the state reports.
void setApplication(KELApplication* application);

} // namespace KELAutomation
