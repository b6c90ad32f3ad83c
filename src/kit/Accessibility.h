#pragma once
// Sending accessibility events: only while someone listens, so that views can skip
// the work of describing a change nobody will hear of.
//
// Someone listens when assistive technology is active (a screen reader over AT-SPI),
// or when an observer is installed (tests: the offscreen platform has no
// accessibility bridge, and Qt drops every event there).

#include <functional>

class QAccessibleEvent;
class QLineEdit;
class QString;
class QWidget;

namespace kit {

/// Whether an accessibility event would reach anyone.
bool isAccessibilityListening();

/// Sends the event to the observer, if any, and to assistive technology.
void sendAccessibilityEvent(QAccessibleEvent& event);

/// Tells assistive technology of a change of status the user did not move to (a
/// search's outcome, a save, a list that appeared beside the text): a screen reader
/// speaks text as a notification of the window, and the keyboard stays where it is.
/// Does nothing while nobody listens.
void announceStatus(QWidget* window, const QString& text);

/// A view whose contents are drawn and described by an engine of their own (a web
/// page): when the keyboard goes into it, a reader is told the contents' own focused
/// object (the page), not the anonymous widget that holds it.
void followFocusIntoContents(QWidget* view);

/// Gives every window of our own that is a plain widget (not a main window or a
/// dialog, which Qt describes itself) the role of a window, or of a dialog for a
/// panel, so that a screen reader presents it as one and not as an anonymous filler.
/// Installed once for the application.
void installWindowAccessibleFactory();

/// A caption shown beside a control ("Find:", "Kind:") that labels nothing is made to
/// label the control beside it (the next one in its row of a grid, a box or a form, or
/// the control below it in a column), as it is shown: a reader names the control by it,
/// and does not read it as words of the window itself. A caption comes before what it
/// labels in the order a reader reads. Installed once for the application.
void labelControlsByTheirCaptions();

/// Turns on the field's clear button (the cross shown while it has text) with a name
/// for screen readers to announce it by.
void enableNamedClearButton(QLineEdit* field);

/// While one lives, the toolkit's accessibility events go nowhere: for a window being
/// built unseen, whose hundreds of events (each value set, each name given) would keep
/// a screen reader busy long after the window shows. A reader asks the window for what
/// it holds once it shows. Scopes nest.
class AccessibilityQuietScope {
public:
    AccessibilityQuietScope();
    ~AccessibilityQuietScope();
    AccessibilityQuietScope(const AccessibilityQuietScope&) = delete;
    AccessibilityQuietScope& operator=(const AccessibilityQuietScope&) = delete;

private:
    void (*m_before)(QAccessibleEvent*) = nullptr;
};

/// Receives every event sent through sendAccessibilityEvent (empty: none).
using AccessibilityObserver = std::function<void(QAccessibleEvent*)>;
void setAccessibilityObserverForTesting(AccessibilityObserver observer);

} // namespace kit
