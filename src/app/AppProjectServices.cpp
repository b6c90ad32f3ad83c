/*
 * Fills the shared ProjectServices hooks with lambdas that send project-side requests (move, copy,
 * trash, replace, recent folders, opening files, opening externally) to KELFileManager,
 * ReplaceFileController and the shared AppController. It then sets the reverse callbacks, so
 * file-manager path changes, tab reveals and project autosave names reach the project side.
 * KELInstallProjectServices runs first, so any values it gave these same hooks are overwritten
 * here. Last, it registers the openQuickly: and openWith: actions on the shared AppController.
 */
#include "app/AppProjectServices.h"

#include "app/AppController.h"
#include "app/FilePair.h"
#include "app/KELFileManager.h"
#include "app/ReplaceFileController.h"
#include "document/TabView.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "project/KELOpenWithManager.h"
#include "project/OpenQuicklyController.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectServices.h"
#include "project/ProjectSystem.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>

void KELInstallApplicationProjectServices()
{
    KELInstallProjectServices();

    ProjectServices& services = ProjectServices::shared();
    services.movePath = [](const QString& source, const QString& destination, kit::Error* error) {
        return KELFileManager::defaultManager().movePathWithDocumentUpdate(source, destination, error);
    };
    services.copyPath = [](const QString& source, const QString& destination, kit::Error* error) {
        return KELFileManager::defaultManager().copyPathWithDocumentUpdate(source, destination, error);
    };
    services.moveToTrash = [](const QList<QUrl>& urls, QStringList* failures) {
        return KELFileManager::defaultManager().moveURLsToTrash(urls, failures);
    };
    services.askToReplace = [](const QList<ProjectFilePair>& pairs) {
        QList<FilePair> filePairs;
        for (const ProjectFilePair& pair : pairs)
            filePairs << FilePair(pair.oldPath, pair.newPath, pair.move ? FilePair::MoveOperation : 0);
        // With no pairs no ReplaceFileController is made, so no empty panel opens.
        if (filePairs.isEmpty())
            return;
        // Deletes itself when its panel closes.
        auto* replace = new ReplaceFileController(filePairs);
        replace->showWindow();
    };
    services.addRecentProject = [](const QString& folder) { AppController::sharedInstance().addRecentProjectDirectory(folder); };
    // Open Quickly's Open: the files are read on workers.
    services.openFiles = [](const QStringList& paths) { AppController::sharedInstance().openFilesInBackground(paths, true); };
    services.openExternally = [](const QString& path) { return AppController::sharedInstance().openExternally(path); };

    // Every path the file manager reports as changed is handed to KELProjectsUpdateItemsOnPath.
    KELFileManager::setProjectUpdater([](const QString& path) { KELProjectsUpdateItemsOnPath(path); });
    TabView::setRevealHandler([](QWidget* window, const QString& path) { return KELRevealInDocumentTree(window, path); });
    // Each project folder gets three autosave names derived by ProjectDocumentController, one for
    // expanded items, one for the frame and one for the split view, in the struct's field order.
    AppController::setProjectAutosaveNamer([](const QString& folder) {
        return AppController::ProjectAutosaveNames{ProjectDocumentController::expandedItemAutosaveNameForDirectory(folder),
                                                   ProjectDocumentController::frameAutosaveNameForDirectory(folder),
                                                   ProjectDocumentController::splitViewAutosaveNameForDirectory(folder)};
    });

    AppController& app = AppController::sharedInstance();
    app.addAction(QStringLiteral("openQuickly:"), [](QObject*) { OpenQuicklyController::sharedInstance().showWindow(); });
    // The first lambda performs the command and the second validates its menu item. Both require
    // an active document that has a file path, so an untitled document beeps and keeps the item
    // disabled.
    app.addAction(QStringLiteral("openWith:"), [](QObject*) {
        MyDocumentController* controller = MyDocumentController::sharedDocumentController();
        MyDocument* document = controller ? controller->activeDocument() : nullptr;
        if (!document || document->filePath().isEmpty()) {
            QApplication::beep();
            return;
        }
        const QList<QUrl> files{QUrl::fromLocalFile(document->filePath())};
        // The menu has no parent and deletes itself when closed through WA_DeleteOnClose. files is
        // captured by value, so the fill callback returns the same single URL whenever it is asked
        // later.
        auto* menu = new QMenu(QStringLiteral("Open With"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        KELOpenWithManager::fillMenu(menu, files, [files] { return files; });
        menu->popup(QCursor::pos());
    }, [](QAction*) {
        MyDocumentController* controller = MyDocumentController::sharedDocumentController();
        MyDocument* document = controller ? controller->activeDocument() : nullptr;
        return document && !document->filePath().isEmpty();
    });
}
