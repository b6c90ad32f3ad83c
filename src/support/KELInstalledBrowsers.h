#pragma once
// The web browsers installed on the desktop: the applications that say they open web
// addresses. The preview menu and the preferences' browser pop-up list them.

#include <QIcon>
#include <QList>
#include <QString>

#include <functional>

struct KELBrowser
{
    QString identifier; ///< the application's desktop entry ("firefox-esr.desktop"), kept as "Default Browser"
    QString name;       ///< the name the desktop shows
    QIcon icon;
};

/// Every installed browser once, by name; none on a desktop without one.
QList<KELBrowser> KELInstalledBrowsers();
/// The browser with that identifier, or one without identifier when it is not installed.
KELBrowser KELInstalledBrowserWithIdentifier(const QString& identifier);
/// The desktop entry of the desktop's default browser: the application that opens web
/// addresses (not the one that opens HTML files, which may be an editor); empty when
/// the desktop names none.
QString KELDesktopDefaultBrowser();

/// Tests: the browsers to report instead of the desktop's, so that no test depends on
/// the applications of the machine it runs on; null reports the desktop's again.
using KELBrowserLister = std::function<QList<KELBrowser>()>;
void KELSetInstalledBrowsersForTesting(KELBrowserLister lister);
