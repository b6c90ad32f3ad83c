#pragma once
// The graphics context web views share. The web engine, once linked, has the
// application object create it at every start, which loads the whole graphics driver
// (tens of megabytes) into a program that may never show a web page; the program makes
// it instead when its first web view is made.

class QWidget;

namespace kit {

/// Called before the application object exists: no shared graphics context at start.
void deferWebViewGraphics();

/// Makes the shared graphics context if the start deferred it. Call before the first
/// web page, view or profile is made: the web engine looks for the context once, when
/// it starts.
void prepareWebViewGraphics();

/// Whether the window draws through the graphics card: it does from the moment a web
/// view enters it, and then copies its whole image at each change it shows (the caret's
/// blink, every key), several times the cost of drawing plainly.
bool drawsThroughGraphics(const QWidget* window);

/// The window draws plainly again once the user pauses, when nothing in it needs the
/// graphics card any more (its web views have left it): its native window is made
/// again, keeping its place, the keyboard and its contents' state. Nothing happens when
/// it draws plainly already, is gone, or holds a web view again by then.
void drawPlainlyOncePaused(QWidget* window);

/// Tests: how long the user pauses before a window is made again (700 ms).
void setPlainDrawingPauseForTesting(int milliseconds);

} // namespace kit
