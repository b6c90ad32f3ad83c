#pragma once
// The syntax definitions that could not be read when the syntax manager loaded
// them. The file types they describe are unknown; what tells the user about such
// a file names the definition and why, not only the file.

#include <QStringList>

/// Each as its file name and why: "HTML.xml (line 12: Opening and ending tag mismatch ...)".
QStringList KELBrokenSyntaxDefinitions();
