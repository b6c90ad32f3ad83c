/*
 * Keeps the allowed site names as a string list in the user defaults, read anew on each call, with
 * new names appended at the end.
 */
#include "support/KELRemoteFilesSites.h"

#include "kit/UserDefaults.h"

QStringList KELRemoteFilesSites::allowedSites()
{
    return kit::UserDefaults::standard().stringListValue(KELSitesLoadingRemoteFilesInLivePreviewKey);
}

bool KELRemoteFilesSites::isAllowed(const QString& site)
{
    // An empty name is refused before the list is read.
    return !site.isEmpty() && allowedSites().contains(site);
}

void KELRemoteFilesSites::setAllowed(const QString& site, bool allowed)
{
    if (site.isEmpty())
        return;
    QStringList sites = allowedSites();
    // When nothing would change, such as allowing a site already listed, the defaults are left
    // untouched.
    if (sites.contains(site) == allowed)
        return;
    if (allowed)
        sites << site;
    else
        sites.removeAll(site);
    kit::UserDefaults::standard().setValue(KELSitesLoadingRemoteFilesInLivePreviewKey, sites);
}
