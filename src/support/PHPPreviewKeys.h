#pragma once
// Settings of PHP previews kept without a registered default.

#include <QString>

/// The port of this computer (a local database) that PHP pages previewed in the
/// sandbox may reach at 127.0.0.1; unset or 0: none.
inline const QString KELPHPPreviewDatabasePortKey = QStringLiteral("KELPHPPreviewDatabasePort");
