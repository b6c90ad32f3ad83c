/*
 * Builds the address the live preview loads for a document and hands a finished file to a browser.
 * previewUrlForDocument takes the next counter value on every call and registers each URL it
 * returns with KELDocumentURLProtocol, so the scheme can tie later loads to the document. Opening
 * a file starts in previewLocation, goes through applicationForBrowser, which turns a browser name
 * into a desktop entry or an executable, and ends in waitForFileThenOpen. That step polls for the
 * file on timers, then launches it through the test opener when one is set, else through the
 * desktop.
 */
#include "preview/KELPreviewUtils.h"

#include "support/DefaultsKeys.h"
#include "support/KELInstalledBrowsers.h"
#include "kit/Alert.h"
#include "kit/Resources.h"
#include "kit/UserDefaults.h"
#include "preview/KELDocumentURLProtocol.h"
#include "preview/KELPreviewDocument.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

KELPreviewUtils& KELPreviewUtils::sharedInstance()
{
    // Made on the first call and kept until the program exits; the private constructor leaves this
    // as the only instance.
    static KELPreviewUtils instance;
    return instance;
}

QString KELPreviewUtils::untitledDocPreviewPath() const { return kit::resourcesPath() + QStringLiteral("/index.html"); }

QUrl KELPreviewUtils::previewUrlForDocument(const KELPreviewDocument* document)
{
    // The counter rises before the null check, so a null document also uses up a number. With the
    // counter at 4, this URL's host is kelp4 and the next one's is kelp5.
    const qint64 n = m_urlCounter++;
    if (!document)
        return QUrl();
    QUrl url;
    url.setScheme(KELDocumentURLScheme);
    QString path;
    // A preview file made for the page takes precedence over the page's own path. A page with no
    // path is untitled: it gets the bundle's index.html under a fresh host, with its token as a
    // query item, and returns here.
    if (document->usesPreviewFile() && !document->previewFile().isEmpty()) {
        path = document->previewFile();
    } else if (document->previewFilePath().isEmpty()) {
        url.setHost(QStringLiteral("kelp%1").arg(n));
        url.setPath(untitledDocPreviewPath());
        QUrlQuery query;
        query.addQueryItem(KELDocumentPointerParameterName, document->previewTokenString());
        url.setQuery(query);
        KELDocumentURLProtocol::registerPreviewURL(url, document);
        return url;
    } else {
        path = document->previewFilePath();
    }
    // A path with "?" keeps one fixed URL (no counter): reloading it reloads from the origin.
    url.setHost(path.contains(QLatin1Char('?')) ? QStringLiteral("kelp") : QStringLiteral("kelp%1").arg(n));
    // DecodedMode takes the path as literal characters, so a '%' in a file name is encoded rather
    // than read as an escape.
    url.setPath(path, QUrl::DecodedMode);
    // What the page may load through the scheme is decided by this URL's site.
    KELDocumentURLProtocol::registerPreviewURL(url, document);
    return url;
}

QString KELPreviewUtils::applicationForBrowser(const QString& browser)
{
    if (browser.isEmpty())
        return kit::UserDefaults::standard().stringValue(KELDefaultBrowserKey);
    // A name with a slash is a path, either an executable or a desktop file, and is returned
    // unchanged.
    if (browser.contains(QLatin1Char('/')))
        return browser;
    const QString desktopId
        = browser.endsWith(QLatin1String(".desktop")) ? browser : browser + QStringLiteral(".desktop");
    // The entry is made only to see whether the id exists and is released at once; the id itself
    // is what is returned.
    if (GDesktopAppInfo* info = g_desktop_app_info_new(desktopId.toUtf8().constData())) {
        g_object_unref(info);
        return desktopId;
    }
    // When the PATH holds no such program, the bare name comes back, and the launch may fail
    // later.
    const QString executable = QStandardPaths::findExecutable(browser);
    return executable.isEmpty() ? browser : executable;
}

void KELPreviewUtils::setBrowserOpenerForTesting(BrowserOpener opener) { m_opener = std::move(opener); }

bool KELPreviewUtils::openWithDesktop(const QString& chosen, const QString& path)
{
    const QUrl fileUrl = QUrl::fromLocalFile(path);
    // The desktop's default browser is what opens web addresses: what opens HTML
    // files may well be an editor.
    const QString application = chosen.isEmpty() ? KELDesktopDefaultBrowser() : chosen;
    if (application.isEmpty())
        return false;
    if (application.endsWith(QLatin1String(".desktop"))) {
        // A desktop name that holds a slash is a file on disk; without one it is an id looked up
        // among the installed applications.
        GDesktopAppInfo* info = application.contains(QLatin1Char('/'))
            ? g_desktop_app_info_new_from_filename(application.toUtf8().constData())
            : g_desktop_app_info_new(application.toUtf8().constData());
        if (!info)
            return false;
        // A one-element list on the stack: its data points into uri, which must outlive the launch
        // call; next and prev stay null.
        GList uris {};
        QByteArray uri = fileUrl.toEncoded();
        uris.data = uri.data();
        GError* error = nullptr;
        const bool launched = g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error);
        if (error)
            g_error_free(error);
        g_object_unref(info);
        return launched;
    }
    // Any other application is started detached, with the path as its only argument.
    return QProcess::startDetached(application, { path });
}

void KELPreviewUtils::previewLocation(const QString& path, const QString& title, const QString& browser, QWidget* window,
                                      std::function<void()> launchFailed)
{
    // Other documents are not saved first: the preview file holds the page's own
    // unsaved text, other files are read as they are on disk.
    previewLocationAfterSaving(path, title, browser, window, std::move(launchFailed));
}

void KELPreviewUtils::previewLocationAfterSaving(const QString& path, const QString& /*title*/, const QString& browser,
                                                 QWidget* window, std::function<void()> launchFailed)
{
    // Three checks in all: one now and up to two more, each m_fileWaitInterval apart.
    waitForFileThenOpen(path, applicationForBrowser(browser), 3, window, launchFailed);
}

void KELPreviewUtils::waitForFileThenOpen(const QString& path, const QString& application, int checksLeft,
                                          const QPointer<QWidget>& window, const std::function<void()>& launchFailed)
{
    if (!QFileInfo::exists(path)) {
        // Checked up to three times a second apart, without blocking; then given up silently.
        if (checksLeft > 1) {
            // The timer belongs to the application, not to the window, so it still fires after the
            // window closes; the QPointer then reads null instead of dangling.
            QTimer::singleShot(m_fileWaitInterval, QCoreApplication::instance(),
                               [this, path, application, checksLeft, window, launchFailed] {
                                   waitForFileThenOpen(path, application, checksLeft - 1, window, launchFailed);
                               });
        }
        return;
    }
    // A test opener, when set, takes the place of the desktop launch.
    const bool opened = m_opener ? m_opener(application, path) : openWithDesktop(application, path);
    if (!opened) {
        // No browser will read the file made for it: it leaves the user's folder at once.
        if (launchFailed)
            launchFailed();
        kit::Alert alert;
        alert.setWindow(window);
        alert.setMessageText(QStringLiteral("Cannot Preview"));
        alert.setInformativeText(QStringLiteral("The selected preview application could not be launched."));
        alert.addButton(QStringLiteral("OK"));
        alert.runModal();
    }
}
