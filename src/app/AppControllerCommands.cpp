// The application-wide commands: opening files handed over from outside, the
// Recent Projects menu, the Close Window / Close Tab keys and the commands that
// are present but not available yet.

#include "app/AppController.h"

#include "support/InterfaceHelpers.h"
#include "support/DefaultsKeys.h"
#include "app/KELInstanceServer.h"
#include "syntax/SyntaxDefinitionProblems.h"
#include "app/MainMenu.h"
#include "componentui/KELComponentController.h"
#include "componentui/KELComponentLibraryController.h"
#include "componentui/KELComponentLibraryServices.h"
#include "document/TabView.h"
#include "document/MyDocument.h"
#include "document/MyDocumentCommands.h"
#include "document/MyDocumentController.h"
#include "kit/NotificationCenter.h"
#include "support/HelpUtils.h"
#include "support/Notifications.h"
#include "kit/ActionRouter.h"
#include "kit/Alert.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "kit/WebModule.h"
#include "kit/document/DocumentController.h"
#include "kit/document/WindowController.h"
#include "support/KELFileTypeManager.h"

#include <QAction>
#include <QApplication>
#include <QDBusInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

#include <memory>

namespace {

// From the library's showing to the mapping of the web engine's libraries.
constexpr int WebViewsAheadOfComponentsDelay = 1000; // milliseconds

// A function-local static holds the namer that setProjectAutosaveNamer replaces; it starts empty,
// and projectAutosaveNames then falls back to the built-in names.
AppController::ProjectAutosaveNamer& projectNamer()
{
    static AppController::ProjectAutosaveNamer namer;
    return namer;
}

// Returns true once the file manager's D-Bus service answers, whatever the ShowItems call then
// does. Without that service it opens the file's parent folder instead.
bool revealInFileManager(const QString& path)
{
    // With no connection given, QDBusInterface uses the session bus, where the desktop's file
    // manager registers this service.
    QDBusInterface manager(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                           QStringLiteral("org.freedesktop.FileManager1"));
    if (manager.isValid()) {
        // ShowItems takes a list of file URIs and a startup id; the id is left empty here.
        manager.call(QStringLiteral("ShowItems"), QStringList{QUrl::fromLocalFile(path).toString()}, QString());
        return true;
    }
    // Only the containing folder opens, not the file: for /home/u/a.bin this opens /home/u.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// A file that did not open: its error (unless the user cancelled), or a general
// message when there is none.
void reportOpenFailure(const QString& path, const kit::Error& error)
{
    // There are three cases. A real error gets its own alert, a missing error gets the general
    // message, and a cancellation gets no alert at all.
    if (error && !error.isUserCancelled()) {
        kit::Alert::fromError(error).runModal();
    } else if (!error) {
        kit::Alert alert;
        alert.setMessageText(QStringLiteral("Error Opening Document"));
        alert.setInformativeText(QStringLiteral("An error occurred attempting to open the document."));
        alert.addButton(QStringLiteral("OK"));
        alert.runModal();
    }
    // Logged in all three cases, a cancellation included, so the log records every failed open.
    kit::log(QStringLiteral("Error opening file %1: %2").arg(path, error.localizedDescription()));
}

// What in a file's first bytes is not text, for a message.
QString binaryDataCause(const QString& path)
{
    // At most the first 4096 bytes are read. A file that will not open leaves the head empty and
    // falls through to the general wording.
    QFile file(path);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
    const qsizetype zero = head.indexOf('\0');
    // The position is given counting from one: a zero byte at index 0 reads "a zero byte at byte
    // 1".
    if (zero >= 0)
        return QStringLiteral("a zero byte at byte %1").arg(zero + 1);
    // This is also the answer when no zero byte lies within the bytes read.
    return QStringLiteral("control characters that no text holds");
}

// findChildren searches all descendants, so a menu bar anywhere inside a top-level window is
// found. Each window has its own bar, and callers that change a menu must reach them all.
QList<QMenuBar*> allMenuBars()
{
    QList<QMenuBar*> bars;
    for (QWidget* w : QApplication::topLevelWidgets())
        bars += w->findChildren<QMenuBar*>();
    return bars;
}

} // namespace

// ---------------------------------------------------------------- opening

AppController::OpenReply AppController::openFile(const QString& path, bool promptForExternal)
{
    // This single-path form shares the binary-file questions of openFiles.
    return openFiles({path}, promptForExternal);
}

AppController::OpenReply AppController::openFiles(const QStringList& paths, bool promptForExternal)
{
    // Each file is opened synchronously through the bool openFile(path), which reports its own
    // failure.
    return openFilesWith(paths, promptForExternal, [this](const QString& path) { return openFile(path); });
}

// done runs once, after every started read has called back, or at once when no read starts (all
// cancelled or none given).
void AppController::openFilesInBackground(const QStringList& paths, bool promptForExternal, std::function<void()> done)
{
    // Counts the reads under way, and one for the loop that starts them, so done
    // runs once, after the last.
    struct Waiting {
        // The count starts at one for the starting loop itself. With two paths it goes 1, 2, 3 as
        // the reads start, and the two callbacks plus the final finishOne bring it to 0. A read
        // that calls back synchronously cannot reach zero early, because the loop's own count is
        // still held.
        int left = 1;
        std::function<void()> done;
        void finishOne()
        {
            if (--left == 0 && done)
                done();
        }
    };
    // The counter is shared with every callback, so it lives until the last of them has run, after
    // this function has returned.
    auto waiting = std::make_shared<Waiting>();
    waiting->done = std::move(done);
    openFilesWith(paths, promptForExternal, [this, waiting](const QString& path) {
        // The read's outcome is only known later, so what goes back to openFilesWith is whether
        // the file exists at the time the read starts.
        const bool exists = QFileInfo::exists(path);
        ++waiting->left;
        openFileInBackground(path, [waiting](bool) { waiting->finishOne(); });
        return exists;
    });
    // This drops the loop's own count once all reads have started.
    waiting->finishOne();
}

// Paths are split into binary-typed files (existing, not folders, not already open, of type
// "Binary") and the rest. Only when some are binary-typed is the user asked, and only when
// promptForExternal is set; the answer decides which lists go to openOne.
AppController::OpenReply AppController::openFilesWith(const QStringList& paths, bool promptForExternal,
                                                      const std::function<bool(const QString&)>& openOne)
{
    QStringList binary;
    QStringList text;
    auto* documents = MyDocumentController::sharedDocumentController();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // A file already open as text comes forward, whatever its extension.
        const bool open = documents && documents->documentForURL(QUrl::fromLocalFile(path));
        // A path that does not exist or is a folder always goes with the text files, so openOne
        // reports or handles it.
        if (info.exists() && !info.isDir() && !open && KELFileTypeManager::sharedInstance().typeNameForPath(path) == QLatin1String("Binary"))
            binary << path;
        else
            text << path;
    }
    // Every path in the list is tried even after a failure. Any failure turns the reply into
    // OpenReplyFailure, even when it started as OpenReplyCancel.
    auto openAll = [&openOne](const QStringList& list, OpenReply reply) {
        for (const QString& path : list)
            if (!openOne(path))
                reply = OpenReplyFailure;
        return reply;
    };
    // With no binary-typed file, text holds every path, so opening paths keeps their given order.
    if (binary.isEmpty())
        return openAll(paths, OpenReplySuccess);

    // Without a prompt, this default sends binary-typed files to the external application and
    // opens the rest here.
    int answer = kit::Alert::ThirdButtonReturn; // without asking: open externally
    // Names that say text on files that hold other data: their extensions are not
    // the question, their contents are.
    QStringList binaryContents;
    // The file type goes by extension; hasBinaryContents looks at what the file holds, so a name
    // that claims text can still land in this list.
    for (const QString& path : std::as_const(binary)) {
        if (KELFileTypeManager::sharedInstance().hasBinaryContents(path))
            binaryContents << path;
    }
    // When every binary-typed file really holds binary data, "Open as Text" is not offered.
    if (promptForExternal && binaryContents.size() == binary.size()) {
        const QString app = QCoreApplication::applicationName();
        kit::Alert alert;
        if (binary.size() == 1) {
            alert.setMessageText(QStringLiteral("The file \"%1\" is not a text file.").arg(QFileInfo(binary.first()).fileName()));
            alert.setInformativeText(QStringLiteral("Its name says text, but it holds binary data (%1), which %2 cannot "
                                                    "edit. You can open it in the default external application, or "
                                                    "cancel opening.").arg(binaryDataCause(binary.first()), app));
        } else {
            QStringList names;
            for (const QString& path : std::as_const(binary))
                names << QStringLiteral("\"%1\"").arg(QFileInfo(path).fileName());
            alert.setMessageText(QStringLiteral("Some of the selected files are not text files."));
            alert.setInformativeText(QStringLiteral("%1 hold binary data, which %2 cannot edit. You can open them in the "
                                                    "default external application, or cancel opening them.")
                                         .arg(names.join(QStringLiteral(", ")), app));
        }
        alert.addButton(QStringLiteral("Open Externally"));
        alert.addButton(QStringLiteral("Cancel"));
        // This maps the two-button answer onto the three-button codes used below. Open Externally
        // becomes ThirdButtonReturn and anything else becomes SecondButtonReturn, so Cancel and
        // the shared code after the alert work the same way for both alerts.
        answer = alert.runModal() == kit::Alert::FirstButtonReturn ? kit::Alert::ThirdButtonReturn
                                                                   : kit::Alert::SecondButtonReturn;
    } else if (promptForExternal) {
        // Some binary-typed files hold text, so the alert offers "Open as Text". The order in
        // which its buttons are added matches First/Second/Third as tested after the alert.
        const QString app = QCoreApplication::applicationName();
        kit::Alert alert;
        if (binary.size() == 1) {
            alert.setMessageText(QStringLiteral("The file \"%1\" does not have a file extension that %2 recognizes for text files.")
                                     .arg(QFileInfo(binary.first()).fileName(), app));
            alert.setInformativeText(QStringLiteral("File extensions can be configured in the \"File Types\" section of %1's "
                                                    "Preferences. You can open the file as text in %1, open in the default "
                                                    "external application, or cancel opening.").arg(app));
        } else {
            alert.setMessageText(QStringLiteral("Some of the selected files do not have file extensions that %1 recognizes for text files.").arg(app));
            alert.setInformativeText(QStringLiteral("File extensions can be configured in the \"File Types\" section of %1's "
                                                    "Preferences. You can open the files as text in %1, open in the default "
                                                    "external application, or cancel opening.").arg(app));
        }
        // A definition that could not be read leaves its types unknown: it, not the
        // file, is why the extension is not recognized.
        if (const QStringList broken = KELBrokenSyntaxDefinitions(); !broken.isEmpty()) {
            // A broken definition is added to the explanation, since unknown file types could be
            // the cause.
            alert.setInformativeText(alert.informativeText()
                                     + QStringLiteral(" The syntax definition %1 could not be read, so the file types "
                                                      "it describes are not known.")
                                           .arg(broken.join(QStringLiteral(", "))));
        }
        // Only the binary-typed files whose contents are binary are named here, not all of binary.
        if (!binaryContents.isEmpty()) {
            QStringList names;
            for (const QString& path : std::as_const(binaryContents))
                names << QStringLiteral("\"%1\"").arg(QFileInfo(path).fileName());
            alert.setInformativeText(alert.informativeText()
                                     + QStringLiteral(" %1 hold binary data, not text, and cannot be opened as text.")
                                           .arg(names.join(QStringLiteral(", "))));
        }
        alert.addButton(QStringLiteral("Open as Text"));
        alert.addButton(QStringLiteral("Cancel"));
        alert.addButton(QStringLiteral("Open Externally"));
        answer = alert.runModal();
    }
    // Open as Text: every path goes through openOne, the binary-typed ones included.
    if (answer == kit::Alert::FirstButtonReturn)
        return openAll(paths, OpenReplySuccess);
    // Cancel skips only the binary-typed files. The text ones still open, and the reply is
    // OpenReplyCancel unless one of them fails.
    if (answer == kit::Alert::SecondButtonReturn)
        return openAll(text, OpenReplyCancel);
    // A file that no external application takes is shown in the file manager instead, so the user
    // can reach it.
    for (const QString& path : binary) {
        if (!openExternally(path))
            revealInFileManager(path);
    }
    return openAll(text, OpenReplySuccess);
}

bool AppController::openExternally(const QString& path)
{
    // m_externalOpener, when set, replaces the desktop handler for every external open.
    return m_externalOpener ? m_externalOpener(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// A request without an external-editor sender opens in the background with the binary-file prompt.
// One with a sender opens each file synchronously, with the sender, token and custom path
// attached.
void AppController::openRequest(const KELOpenRequest& request, std::function<void()> done)
{
    if (request.odbSender.isEmpty()) {
        openFilesInBackground(request.paths, true, std::move(done));
        return;
    }
    // An external editor client waits for its document at once.
    struct Finish {
        // done is called from the destructor, so it runs on every way out, including the early
        // return when there is no document controller.
        std::function<void()> done;
        ~Finish()
        {
            if (done)
                done();
        }
    } finish{std::move(done)};
    auto* controller = MyDocumentController::sharedDocumentController();
    if (!controller)
        return;
    const ExternalEditorRequest external{request.odbSender, request.odbToken, request.odbCustomPath};
    for (const QString& path : request.paths) {
        kit::Error error;
        // The true argument asks for each document to be displayed. A failure does not stop the
        // remaining paths.
        if (!controller->openDocumentForExternalEditor(QUrl::fromLocalFile(path), external, true, &error)) {
            if (error && !error.isUserCancelled())
                kit::Alert::fromError(error).runModal();
            kit::log(QStringLiteral("Error opening file %1: %2").arg(path, error.localizedDescription()));
        }
    }
}

bool AppController::openFile(const QString& path)
{
    kit::Error error;
    // The existence check comes first, so the file opener never sees a missing path.
    if (!QFileInfo::exists(path)) {
        // Said as any other failure to open is: a name given on the command line
        // may name no file.
        error = kit::Error(kit::ErrorDomainCocoa, kit::FileReadNoSuchFileError, {{kit::FilePathErrorKey, path}});
        reportOpenFailure(path, error);
        return false;
    }
    bool opened = false;
    // When set, m_fileOpener takes the place of the document controller entirely. Without it and
    // without a controller, opened stays false and a failure is reported with an empty error.
    if (m_fileOpener) {
        opened = m_fileOpener(path, &error);
    } else if (auto* controller = MyDocumentController::sharedDocumentController()) {
        const QUrl url = QUrl::fromLocalFile(path);
        // Folders, images and PDF files open in windows of their own.
        if (MyDocumentController::opensInWindowOfItsOwn(url))
            opened = controller->openWindowForURL(url, true, &error) != nullptr;
        else
            opened = controller->openDocumentWithContentsOfURL(url, true, &error) != nullptr;
    }
    // Any failure is reported here, so callers of this overload only need the returned bool.
    if (opened)
        return true;
    reportOpenFailure(path, error);
    return false;
}

// Plain documents are read asynchronously. Every other case goes through the synchronous openFile
// before done is called.
void AppController::openFileInBackground(const QString& path, std::function<void(bool opened)> done)
{
    auto* controller = MyDocumentController::sharedDocumentController();
    const QUrl url = QUrl::fromLocalFile(path);
    // A missing file, a window of its own (a folder, an image, a PDF file) and a
    // stand-in opener take the direct way.
    if (m_fileOpener || !controller || !QFileInfo::exists(path) || MyDocumentController::opensInWindowOfItsOwn(url)) {
        // openFile reports its own failure, so only done is left to call here.
        const bool opened = openFile(path);
        if (done)
            done(opened);
        return;
    }
    // The callback reports a failed open and tells done whether a document came back.
    controller->openDocumentWithContentsOfURL(url, true, [path, done](kit::Document* document, const kit::Error& error) {
        if (!document)
            reportOpenFailure(path, error);
        if (done)
            done(document != nullptr);
    });
}

// ---------------------------------------------------------------- recent projects

void AppController::setProjectAutosaveNamer(ProjectAutosaveNamer namer) { projectNamer() = std::move(namer); }

// These are the names under which a project folder's outline, window frame and split view are
// saved. For the folder /p the built-in outline name is "KELProjectOutline /p".
AppController::ProjectAutosaveNames AppController::projectAutosaveNames(const QString& folder)
{
    // A namer that has been set replaces all three names at once.
    if (projectNamer())
        return projectNamer()(folder);
    return {QStringLiteral("KELProjectOutline ") + folder, QStringLiteral("KELProjectWindow ") + folder,
            QStringLiteral("KELProjectSplitView ") + folder};
}

void AppController::removeProjectDefaults(const QString& path)
{
    const ProjectAutosaveNames names = projectAutosaveNames(path);
    auto& defaults = kit::UserDefaults::standard();
    // The outline and frame values sit under prefixed keys. For /p the outline key is
    // "NSOutlineView Items KELProjectOutline /p", while the split view is stored under its name
    // directly.
    defaults.removeValue(QStringLiteral("NSOutlineView Items %1").arg(names.outline));
    defaults.removeValue(QStringLiteral("NSWindow Frame %1").arg(names.frame));
    defaults.removeValue(names.splitView);
}

// Missing folders leave the list along with their saved window state, so the settings do not keep
// values for projects that are gone.
void AppController::cleanupRecentProjects()
{
    auto& defaults = kit::UserDefaults::standard();
    QStringList list = defaults.stringListValue(KELRecentProjectsKey);
    // The loop walks backward, so removeAt does not shift entries that are still to be checked.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (!QFileInfo::exists(list[i])) {
            removeProjectDefaults(list[i]);
            list.removeAt(i);
        }
    }
    // The list is written back even when nothing was removed.
    defaults.setValue(KELRecentProjectsKey, list);
}

// The path moves to the front without being duplicated. Entries past MaximumRecentProjects are
// dropped together with their saved state, and the menus are rebuilt.
void AppController::addRecentProjectDirectory(const QString& path)
{
    cleanupRecentProjects();
    auto& defaults = kit::UserDefaults::standard();
    QStringList list = defaults.stringListValue(KELRecentProjectsKey);
    list.removeAll(path);
    list.insert(0, path);
    // With a limit of 3 and the list [a, b, c], adding d gives [d, a, b, c]; c is dropped and its
    // defaults removed. A while loop is used because the stored list may already be longer than
    // the limit.
    while (list.size() > MaximumRecentProjects) {
        removeProjectDefaults(list[MaximumRecentProjects]);
        list.removeAt(MaximumRecentProjects);
    }
    defaults.setValue(KELRecentProjectsKey, list);
    updateRecentProjects();
}

// Folders whose last component is shared get the longer disambiguating title: /a/src and /b/src
// both count 2 for "src". An empty title falls back to the full path.
QStringList AppController::recentProjectTitles(const QStringList& paths)
{
    QHash<QString, int> counts;
    for (const QString& path : paths)
        counts[QFileInfo(path).fileName()] += 1;
    QStringList titles;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // Titles line up index by index with paths, which the menu builders rely on.
        const QString title = menuPathString(path, counts.value(info.fileName()) > 1);
        titles << (title.isEmpty() ? path : title);
    }
    return titles;
}

void AppController::buildRecentProjectsMenu(QMenu* menu)
{
    if (!menu)
        return;
    // The menu is rebuilt from the stored list each time, so stale entries never stay.
    menu->clear();
    const QStringList list = kit::UserDefaults::standard().stringListValue(KELRecentProjectsKey);
    const QStringList titles = recentProjectTitles(list);
    for (qsizetype i = 0; i < list.size(); ++i) {
        // A "&" in a folder's name is shown, not taken for a shortcut letter.
        QAction* item = menu->addAction(iconForPathOrGeneric(list[i]), QString(titles[i]).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The full path stays reachable on the item, while the visible title may be shortened.
        item->setData(list[i]);
        item->setToolTip(list[i]);
        const QString path = list[i];
        // The path is captured by value, so the item keeps its own copy after the loop variable
        // changes.
        connect(item, &QAction::triggered, this, [this, path] { openRecentProject(path); });
    }
    if (!list.isEmpty())
        menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("Clear Menu"));
    clear->setObjectName(QStringLiteral("clearRecentProjects"));
    // With no projects, "Clear Menu" is still shown but has no connected action.
    if (list.isEmpty())
        clear->setEnabled(false); // no action: shown disabled
    else
        connect(clear, &QAction::triggered, this, [this] { clearRecentProjectDocuments(); });
}

// The same layout as the projects menu, but for the document controller's recent documents.
void AppController::buildRecentDocumentsMenu(QMenu* menu)
{
    if (!menu)
        return;
    menu->clear();
    // Only an existing controller is asked, so building the menu never creates one.
    auto* controller = kit::DocumentController::existingSharedDocumentController();
    const QList<QUrl> urls = controller ? controller->recentDocumentURLs() : QList<QUrl>();
    QStringList paths;
    for (const QUrl& url : urls)
        paths << url.toLocalFile();
    const QStringList titles = recentProjectTitles(paths);
    for (qsizetype i = 0; i < urls.size(); ++i) {
        QAction* item = menu->addAction(iconForPathOrGeneric(paths[i]), QString(titles[i]).replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setToolTip(paths[i]);
        const QUrl url = urls[i];
        // Read on a worker: a large page does not hold up the windows.
        connect(item, &QAction::triggered, this, [this, url] { openFileInBackground(url.toLocalFile()); });
    }
    if (!urls.isEmpty())
        menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("Clear Menu"));
    clear->setObjectName(QStringLiteral("clearRecentDocuments"));
    // Unlike the projects menu, the clear action is connected even when disabled; it does nothing
    // while no controller exists.
    clear->setEnabled(!urls.isEmpty());
    connect(clear, &QAction::triggered, this, [] {
        if (auto* c = kit::DocumentController::existingSharedDocumentController())
            c->clearRecentDocuments();
    });
}

// Missing folders are pruned before the rebuild, so no menu offers a project that no longer
// exists.
void AppController::updateRecentProjects()
{
    cleanupRecentProjects();
    // Every window's menu bar has its own Recent Projects menu, found by its name
    // "recentProjects".
    for (QMenuBar* bar : allMenuBars())
        if (QMenu* menu = KELFindMenu(bar, QStringLiteral("recentProjects")))
            buildRecentProjectsMenu(menu);
}

// The saved state of each listed project is removed before the list is emptied, since once the
// list is empty those paths are no longer known.
void AppController::clearRecentProjectDocuments()
{
    auto& defaults = kit::UserDefaults::standard();
    for (const QString& path : defaults.stringListValue(KELRecentProjectsKey))
        removeProjectDefaults(path);
    defaults.setValue(KELRecentProjectsKey, QStringList());
    updateRecentProjects();
}

void AppController::openRecentProject(const QString& path)
{
    // No handler is passed for the result, so a failure is not reported here.
    if (auto* controller = MyDocumentController::sharedDocumentController())
        controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, nullptr);
}

// ---------------------------------------------------------------- close keys

bool AppController::windowWantsTabCloseKey(QWidget* window)
{
    // This decides whether Ctrl+W closes a tab rather than the window.
    if (!window)
        return false;
    // Tabs are counted across every tab view in the window.
    const auto bars = window->findChildren<TabView*>();
    qsizetype tabs = 0;
    for (TabView* bar : bars)
        tabs += bar->numTabs();
    const bool project = window->property("kelpProjectWindow").toBool();
    // A project window needs one tab and any other window needs two. A plain document window with
    // one tab gives false, so Ctrl+W closes the window.
    return (project && tabs >= 1) || tabs >= 2;
}

void AppController::updateCloseWindowCommands(QWidget* window)
{
    if (!window)
        return;
    // When the window wants the tab key, Close Tab gets Ctrl+W and Close Window keeps only
    // Ctrl+Shift+W. Otherwise Close Window has both and Close Tab has none, so Ctrl+W is never
    // bound to both items.
    const bool tabKey = windowWantsTabCloseKey(window);
    for (QMenuBar* bar : window->findChildren<QMenuBar*>()) {
        QAction* closeWindow = KELFindMenuItem(bar, QStringLiteral("closeWindow"));
        QAction* closeTab = KELFindMenuItem(bar, QStringLiteral("closeTab"));
        if (closeWindow)
            closeWindow->setShortcuts(tabKey ? QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Shift+W"))}
                                             : QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+W")),
                                                                   QKeySequence(QStringLiteral("Ctrl+Shift+W"))});
        if (closeTab)
            closeTab->setShortcuts(tabKey ? QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+W"))} : QList<QKeySequence>{});
    }
}

// ---------------------------------------------------------------- commands

QStringList AppController::unavailableCommands()
{
    // Every command of the menus has its window now.
    return {};
}

// The services must be installed before the window restorations and the handler are registered,
// since the library and component windows use them.
void AppController::installComponentLibraryCommand()
{
    KELInstallComponentLibraryServices();
    // The library and the component windows come back at the next start.
    KELComponentLibraryController::registerWindowRestoration();
    KELComponentController::registerWindowRestoration();
    // A chosen component opens in its window (the image map's own one included: the
    // windows register themselves by component name).
    KELComponentLibraryController::openComponentHandler()
        = [](const std::shared_ptr<KELComponent>& component, KELComponentLibraryController::WindowKind) {
              KELOpenComponentWindow(component);
          };
    addAction(QStringLiteral("showComponentLibrary:"), [](QObject*) {
        KELComponentLibraryController& library = KELComponentLibraryController::sharedInstance();
        // The application's menus, as in every main window.
        QMainWindow* window = library.window();
        // The property marks a window that already has its menu bar, so showing the library again
        // does not build another one.
        if (!window->property("kelpMenuBar").toBool()) {
            window->setMenuBar(KELBuildMenuBar(window));
            window->setProperty("kelpMenuBar", true);
        }
        // After the window shows, a single-shot timer tied to the window prepares the web views;
        // the timer is dropped if the window is destroyed first.
        library.showWindow();
        // A component chosen here shows its page in a web view: the engine comes up while
        // the user looks through the library and pauses, not as the component's window
        // opens. Its libraries are mapped a moment after the library has shown: mapped at
        // once, they held the library's first drawing, which binds symbols of its own.
        QTimer::singleShot(WebViewsAheadOfComponentsDelay, window, [] { kit::prepareWebViewsAhead(); });
    });
}

// ---------------------------------------------------------------- documents and the View menu

namespace {

// The front document, or null when there is no document controller.
MyDocument* currentDocument()
{
    auto* controller = MyDocumentController::sharedDocumentController();
    return controller ? controller->activeDocument() : nullptr;
}

// A setting the View menu flips for every editor; its item shows the setting.
void addSettingToggle(AppController* app, const QString& action, const QString& key, const QString& notification)
{
    // The action flips the stored boolean and, when a notification is named, posts it with the app
    // controller as sender so open editors can follow.
    app->addAction(action, [key, notification](QObject*) {
        auto& defaults = kit::UserDefaults::standard();
        defaults.setValue(key, !defaults.boolValue(key));
        if (!notification.isEmpty())
            kit::NotificationCenter::defaultCenter().post(notification, &AppController::sharedInstance());
    }, [key](QAction* item) {
        // The check mark always mirrors the stored value, and the item is enabled only while a
        // document is active.
        item->setChecked(kit::UserDefaults::standard().boolValue(key));
        return currentDocument() != nullptr;
    });
}

} // namespace

void AppController::registerDocumentCommands()
{
    addAction(QStringLiteral("newDocument:"), [](QObject*) {
        kit::DocumentController::sharedDocumentController().newDocument();
    });
    addAction(QStringLiteral("openDocument:"), [](QObject*) {
        kit::DocumentController::sharedDocumentController().openDocument();
    });
    addAction(QStringLiteral("clearRecentDocuments:"), [](QObject*) {
        kit::DocumentController::sharedDocumentController().clearRecentDocuments();
    }, [](QAction*) {
        // Asking must not make a document controller (there is none between sessions of the tests).
        auto* controller = kit::DocumentController::existingSharedDocumentController();
        // With no controller, the item is disabled instead of a controller being created.
        return controller && !controller->recentDocumentURLs().isEmpty();
    });
    addAction(QStringLiteral("runPageLayout:"), [](QObject*) {
        MyDocumentCommands::runPageLayout(kit::ActionRouter::shared().commandWindow());
    });
    addAction(QStringLiteral("showHelp:"), [](QObject*) { HelpUtils::showHelpPagePath(QString()); });

    // Line numbers post no notification; word wrap posts one.
    addSettingToggle(this, QStringLiteral("toggleLineNumbers:"), KELLineNumbers, QString());
    addSettingToggle(this, QStringLiteral("toggleWordWrap:"), KELWordWrap, KELWordWrapNotification);

    // Show/Hide Live Preview: its title follows the current document; Refresh is
    // there only while a live preview shows. A window in front that answers the
    // preview commands itself (the component window) comes first in the chain.
    addAction(QStringLiteral("toggleLivePreview:"), [](QObject* sender) {
        // The action is routed to whichever target in the chain answers quickPreview:, so a front
        // window with its own handler receives it first.
        kit::ActionRouter::shared().sendAction(QStringLiteral("quickPreview:"), sender);
    }, [](QAction* item) {
        MyDocument* document = currentDocument();
        item->setText(document && document->isLivePreviewing() ? QStringLiteral("Hide &Live Preview")
                                                               : QStringLiteral("Show &Live Preview"));
        // The item is enabled only with a document and some target for quickPreview:.
        return document != nullptr && kit::ActionRouter::shared().targetForAction(QStringLiteral("quickPreview:"));
    });
    addAction(QStringLiteral("refreshLivePreviewFromMenu:"), [](QObject* sender) {
        kit::ActionRouter::shared().sendAction(QStringLiteral("refreshLivePreview:"), sender);
    }, [](QAction*) {
        MyDocument* document = currentDocument();
        // Refresh needs a live preview showing and a target that answers refreshLivePreview:.
        return document && document->isLivePreviewing()
            && kit::ActionRouter::shared().targetForAction(QStringLiteral("refreshLivePreview:"));
    });
}
