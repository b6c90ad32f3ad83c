#pragma once
// The graphics context web views share. The web engine, once linked, has the
// application object create it at every start, which loads the whole graphics driver
// (tens of megabytes) into a program that may never show a web page; the program makes
// it instead when its first web view is made.

namespace kit {

/// Called before the application object exists: no shared graphics context at start.
void deferWebViewGraphics();

/// Makes the shared graphics context if the start deferred it. Call before the first
/// web page, view or profile is made: the web engine looks for the context once, when
/// it starts.
void prepareWebViewGraphics();

} // namespace kit
