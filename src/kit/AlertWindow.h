#pragma once
// An alert raised while the program shows no window (at start, before the first
// window is up) would stand alone in the middle of the screen, over nothing. The
// program names the window such an alert belongs to; the alert waits for it to
// show and stands over it.

#include <functional>

class QWidget;

namespace kit {

/// Called when an alert is about to show and no window of the program is shown:
/// answers the window to show it over, already shown (null: none, the alert stands
/// alone). Null stops.
void setWindowForWindowlessAlerts(std::function<QWidget*()> provider);

} // namespace kit
