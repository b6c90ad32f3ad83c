#pragma once
// The graphics context web views share. The web engine, once linked, has the
// application object create it at every start, which loads the whole graphics driver
// (tens of megabytes) into a program that may never show a web page; the program makes
// it instead when its first web view is made.

#include <QByteArray>
#include <QString>

class QWidget;

namespace kit {

/// How web views draw their pages.
enum class WebViewDrawing {
    /// Through the graphics card: the page's window shares a graphics context with the
    /// web engine, and a window switches to drawing through the card while it holds one.
    GraphicsCard,
    /// In memory, as the rest of the window draws: no graphics context, no switch. Where
    /// there is no graphics card to reach, the card's drawing is itself done in memory by
    /// the graphics driver, at the cost of loading it and of copying whole windows.
    Software,
};

/// The choice, from what it rests on: `asked` (KELP_WEB_VIEW_DRAWING: "software" or
/// "graphics-card") first, then the scene-graph backend the user asked Qt for
/// (QT_QUICK_BACKEND: "software" draws in memory), then whether a graphics card can be
/// reached at all.
WebViewDrawing chooseWebViewDrawing(const QByteArray& asked, const QByteArray& sceneGraphBackend,
    bool graphicsCardReachable);

/// Whether this user can draw through a graphics card: one of the card's render nodes
/// (`renderD*` in `folder`) opens for reading and writing.
bool graphicsCardReachable(const QString& folder = QStringLiteral("/dev/dri"));

/// How this program's web views draw, as decided by deferWebViewGraphics.
WebViewDrawing webViewDrawing();

/// Called before the application object exists: decides how web views draw, and makes
/// no shared graphics context at start.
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
