#pragma once
// The web views' module: loaded the first time a page is to be shown
// (kit::loadWebModule), it registers its views with the layers that show them.

#include <QtGlobal>

class QString;

/// Registers the document scheme and every web view; the program calls it once, right
/// after loading the module. False (and why in error) when the web engine cannot serve.
extern "C" Q_DECL_EXPORT bool kelpRegisterWebViews(QString* error);
