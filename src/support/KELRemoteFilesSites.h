#pragma once
// The sites whose live preview may load files from the web, as the user allowed
// them, each by its name (its outermost folder). A site not listed loads nothing
// from the web: a page is code from anywhere, and each request it makes of the
// web could carry what it read of the site.

#include <QString>
#include <QStringList>

inline const QString KELSitesLoadingRemoteFilesInLivePreviewKey
    = QStringLiteral("Sites Loading Remote Files in Live Preview");

class KELRemoteFilesSites
{
public:
    /// The sites allowed, in the order they were allowed.
    static QStringList allowedSites();
    static bool isAllowed(const QString& site);
    /// Allows the site, or takes it off the list. An empty name (an untitled page)
    /// is never listed.
    static void setAllowed(const QString& site, bool allowed);
};
