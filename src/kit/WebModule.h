#pragma once
// The web views (the live preview, the component window's preview) live in a
// module of their own, loaded the first time one is needed: a program that only
// edits never maps the web engine, which costs tens of megabytes at every start.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kit {

/// The module's file name; it is looked for next to the program, then in the
/// installed "lib/kelp-studio" beside the program's "bin".
inline constexpr const char* WebModuleFileName = "kelp-web.so";

/// Loads the module and lets it register its views, once; later calls answer the
/// first result. False (and why in error) when it is missing or fails to load:
/// what would have shown a page says so instead.
bool loadWebModule(QString* error = nullptr);
/// The same with the file mapped on a worker (the web engine's libraries take a few
/// hundred milliseconds to map and bind): done runs on the main thread once the
/// module has registered its views or failed (loadWebModule then answers at once).
void loadWebModuleInBackground(std::function<void()> done);
/// Brings the web views up ahead of need, for a user likely to ask for one soon:
/// the module is mapped on a worker, then each preparation runs only once the user
/// has left the keyboard and mouse alone for a moment (the engine's start holds the
/// window for a fifth of a second, which should not fall between keys). A view asked
/// for meanwhile goes on at once. Does nothing once they are up or under way.
void prepareWebViewsAhead();
/// Whether the module is loaded (nothing asks it to be).
bool isWebModuleLoaded();
/// What the module makes ready before its first view (the graphics, the engine's
/// start, its first page), in steps that each hold the window only briefly: after a
/// load in the background they run one per turn of the event loop, before those
/// waiting hear of the load. A step calls next when it is over (at once, or when
/// what it started has ended).
using WebViewPreparation = std::function<void(std::function<void()> next)>;
void setWebViewPreparations(std::vector<WebViewPreparation> steps);
/// Whether a view comes up at once: loading has been tried, and nothing of it (the
/// file mapped, the preparations) is under way in the background or still to do.
bool isWebModuleReady();
/// Whether loading has been tried, whatever came of it.
bool isWebModuleSettled();

/// The folders the module is looked for in, first first.
QStringList webModuleFolders();

/// Tests: what loading does instead of opening the file (a program that links the
/// views in registers them directly); also forgets the last result. An empty
/// function loads the file again.
using WebModuleLoader = std::function<bool(QString* error)>;
void setWebModuleLoaderForTesting(WebModuleLoader loader);
/// Tests: how long the user pauses before a preparation made ahead of need runs.
void setWebViewsAheadPauseForTesting(int milliseconds);
/// Tests: what the start of the web views waits for once the module is mapped, before
/// it registers its views and makes them ready: the gate is handed the start and calls
/// it when the start may go on (an empty gate: at once). A test holds the engine down
/// this way to ask for a view while it is surely not up.
using WebViewsStartGate = std::function<void(std::function<void()> start)>;
void setWebViewsStartGateForTesting(WebViewsStartGate gate);
/// Tests: the folders the file is looked for in (empty: the program's own).
void setWebModuleFoldersForTesting(const QStringList& folders);

} // namespace kit
