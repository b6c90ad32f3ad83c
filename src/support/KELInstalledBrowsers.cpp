/*
 * Lists the desktop's web browsers through GIO: every application registered as the handler for
 * the https or http scheme, each listed once and sorted by display name. The default browser is
 * asked of GIO in the same way, https before http. When a test sets a lister, it replaces the
 * desktop query in KELInstalledBrowsers, and so also in the lookup by identifier, which walks that
 * list.
 */
#include "support/KELInstalledBrowsers.h"

#include <QSet>
#include <algorithm>

#include <gio/gio.h>

namespace {

// A null C string gives an empty QString.
QString fromUtf8(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

QIcon iconOf(GAppInfo* info)
{
    GIcon* gicon = g_app_info_get_icon(info);
    if (!gicon)
        return QIcon();
    // The text is freed as soon as it has been copied into a QString.
    gchar* text = g_icon_to_string(gicon);
    const QString name = fromUtf8(text);
    g_free(text);
    // A leading slash marks a file path, which is loaded directly; anything else is looked up as a
    // theme icon name.
    return name.startsWith(QLatin1Char('/')) ? QIcon(name) : QIcon::fromTheme(name);
}

// The test override, which stays empty until a test sets one.
KELBrowserLister& browserLister()
{
    static KELBrowserLister lister;
    return lister;
}

// A browser is what opens web addresses (an HTML file is also what editors open).
const char* const WebAddressTypes[] = {"x-scheme-handler/https", "x-scheme-handler/http"};

} // namespace

void KELSetInstalledBrowsersForTesting(KELBrowserLister lister) { browserLister() = std::move(lister); }

QString KELDesktopDefaultBrowser()
{
    // https is asked first, so when the two types name different applications, the one for secure
    // addresses wins.
    for (const char* type : WebAddressTypes) {
        GAppInfo* info = g_app_info_get_default_for_type(type, FALSE);
        if (!info)
            continue;
        const QString identifier = fromUtf8(g_app_info_get_id(info));
        // The id is copied before the reference returned by g_app_info_get_default_for_type is
        // dropped.
        g_object_unref(info);
        if (!identifier.isEmpty())
            return identifier;
    }
    return {};
}

QList<KELBrowser> KELInstalledBrowsers()
{
    // A lister set by a test answers instead of the desktop.
    if (browserLister())
        return browserLister()();
    QList<KELBrowser> browsers;
    QSet<QString> seen;
    for (const char* type : WebAddressTypes) {
        // The list and each GAppInfo in it are owned here, and they are released together after
        // the walk.
        GList* all = g_app_info_get_all_for_type(type);
        for (GList* it = all; it; it = it->next) {
            GAppInfo* info = G_APP_INFO(it->data);
            const QString identifier = fromUtf8(g_app_info_get_id(info));
            // An application registered for both types is taken once, and one marked not to be
            // shown is skipped.
            if (identifier.isEmpty() || seen.contains(identifier) || !g_app_info_should_show(info))
                continue;
            seen.insert(identifier);
            browsers.append({identifier, fromUtf8(g_app_info_get_display_name(info)), iconOf(info)});
        }
        g_list_free_full(all, g_object_unref);
    }
    // Sorts by name without regard to case; equal names fall back to the identifier, so two
    // entries named "Firefox" are ordered by their desktop files.
    std::sort(browsers.begin(), browsers.end(), [](const KELBrowser& a, const KELBrowser& b) {
        const int byName = a.name.compare(b.name, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a.identifier < b.identifier;
    });
    return browsers;
}

KELBrowser KELInstalledBrowserWithIdentifier(const QString& identifier)
{
    for (const KELBrowser& browser : KELInstalledBrowsers())
        if (browser.identifier == identifier)
            return browser;
    // When the browser is not installed, the result has an empty identifier, name and icon.
    return {};
}
