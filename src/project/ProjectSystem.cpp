#include "project/ProjectSystem.h"

#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentCommands.h"
#include "document/MyDocumentController.h"
#include "editor/BatchTextFinder.h"
#include "kit/document/FileIdentity.h"
#include "kit/document/WindowRestoration.h"
#include "preview/KELPreviewDocument.h"
#include "project/DirectoryItem.h"
#include "project/KELGetInfoManager.h"
#include "project/KELReadOnlyDocumentController.h"
#include "project/ProjectFileIndex.h"
#include "project/ProjectDocumentController.h"
#include "kit/UserDefaults.h"
#include "support/DefaultsKeys.h"
#include "support/KELFileTypeManager.h"
#include "support/UtilityFunctions.h"
#include "support/StringAdditions.h"
#include "syntax/KELDocumentStructureItem.h"

#include <QFileInfo>
#include <QSet>

#include <memory>
#include <mutex>

ProjectDocumentController* KELProjectContainingPath(const QString& path)
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    return controller ? qobject_cast<ProjectDocumentController*>(controller->projectDocumentContainingPath(path)) : nullptr;
}

void KELProjectsUpdateItemsOnPath(const QString& path)
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (!controller)
        return;
    for (DocumentWindowController* window : controller->projectDocuments()) {
        auto* project = qobject_cast<ProjectDocumentController*>(window);
        if (project && (isSubpathOfString(project->directory(), path) || isSubpathOfString(path, project->directory())))
            project->updateItemsOnPath(path);
    }
}

bool KELRevealInDocumentTree(QWidget* window, const QString& path)
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (!controller)
        return false;
    for (DocumentWindowController* candidate : controller->projectDocuments()) {
        auto* project = qobject_cast<ProjectDocumentController*>(candidate);
        if (project && (!window || project->window() == window)) {
            project->selectFileInTree(path, true, true);
            return true;
        }
    }
    return false;
}

void KELInstallProjectServices()
{
    // Folders become project windows, images and PDF files viewers; a folder or a
    // picture of an open project shows in that project's window.
    MyDocumentController::setWindowOpener([](const QUrl& url, const QString& typeName, bool display, kit::Error*) -> kit::WindowController* {
        QString path = stringByStandardizingPath(url.toLocalFile());
        ProjectDocumentController* project = typeName == KELPDFTypeName ? nullptr : KELProjectContainingPath(path);
        // Spelled as the project spells its files (its folder itself opened by its real path
        // brings the one window).
        if (project)
            path = project->pathInTree(path);
        // (A folder or picture the tree does not show, a hidden one, opens on its own.)
        if (project && (project->isClosingWindow() || (project->directory() != path && !project->itemForPath(path))))
            project = nullptr;
        if (typeName == KELFolderTypeName) {
            if (!project || project->directory() == path)
                return ProjectDocumentController::openProject(path, display);
            // A folder inside the project: the project's window shows it in its tree.
            if (display)
                project->showWindow();
            project->selectFileInTree(path, true, true);
            return project;
        }
        if (project) {
            // A picture of the project: a tab of its window.
            if (display)
                project->showWindow();
            project->showItemAtPath(path);
            return project;
        }
        return KELReadOnlyDocumentController::openReadOnlyDocument(url, display);
    });
    kit::WindowRestoration::registerRestorationClass(ProjectDocumentController::RestorationClassName, [](const QVariantMap& window) {
        ProjectDocumentController::restoreWindow(window);
    });
    kit::WindowRestoration::registerRestorationClass(KELReadOnlyDocumentController::RestorationClassName, [](const QVariantMap& window) {
        KELReadOnlyDocumentController::restoreWindow(window);
    });

    auto projectFolder = [](const QString& path) {
        ProjectDocumentController* project = KELProjectContainingPath(path);
        return project ? project->directory() : QString();
    };
    KELPreviewDocument::setProjectDirectoryLookup(projectFolder);
    KELDocumentStructureItem::setProjectDirectoryResolver(projectFolder);
    BatchTextFinder::setProjectFilesProvider([] {
        BatchFindProjectFiles files;
        QList<ProjectFileIndex::Reader> readers;
        QStringList roots;
        if (MyDocumentController* controller = MyDocumentController::sharedDocumentController()) {
            for (DocumentWindowController* window : controller->projectDocuments()) {
                if (auto* project = qobject_cast<ProjectDocumentController*>(window)) {
                    readers << project->fileIndex()->reader();
                    roots << project->directory();
                }
            }
        }
        // Walked on the search's worker, as the disk is now; a project inside another
        // adds no file twice.
        files.walk = [readers](const std::function<bool(const QString&)>& visit) {
            if (readers.size() == 1) {
                readers.constFirst().walk(visit);
                return;
            }
            QSet<QString> known;
            bool going = true;
            for (const ProjectFileIndex::Reader& reader : readers) {
                reader.walk([&](const QString& path) {
                    if (known.contains(path))
                        return true;
                    known.insert(path);
                    going = visit(path);
                    return going;
                });
                if (!going)
                    break;
            }
        };
        for (const ProjectFileIndex::Reader& reader : std::as_const(readers))
            files.expectedCount += reader.lastFileCount();
        // The encodings the user chose for files, taken here for the worker, which finds
        // them by the files' identities (a file walked through a link, chosen by its real
        // path): as an open of the file reads it.
        struct ChosenEncodings {
            QHash<QString, kit::StringEncoding> byPath;
            QHash<QString, kit::StringEncoding> byIdentity;
            std::once_flag identified;
        };
        auto chosen = std::make_shared<ChosenEncodings>();
        chosen->byPath = KELFilePrefsManager::sharedFilePrefsManager().storedEncodingsByPath();
        const auto openDefault = kit::StringEncoding(kit::UserDefaults::standard().integerValue(KELDefaultEncodingForOpen));
        files.readingChoices = [chosen, openDefault](const QString& path) {
            if (chosen->byPath.isEmpty())
                return UtilityFunctions::ReadingChoices{kit::NoEncoding, kit::NoEncoding, openDefault};
            std::call_once(chosen->identified, [&chosen = *chosen] {
                for (auto it = chosen.byPath.cbegin(); it != chosen.byPath.cend(); ++it)
                    chosen.byIdentity.insert(kit::fileIdentity(it.key()), it.value());
            });
            return UtilityFunctions::ReadingChoices{kit::NoEncoding,
                chosen->byIdentity.value(kit::fileIdentity(path), kit::NoEncoding), openDefault};
        };
        // A file lies in a project when the file system puts it there, however its path
        // is spelled (a project opened through a link, a page opened by its real path).
        QStringList prefixes;
        for (const QString& root : std::as_const(roots)) {
            const QString folder = kit::fileIdentity(root);
            prefixes << (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
        }
        files.hasProjects = !prefixes.isEmpty();
        files.contains = [prefixes](const QString& path) {
            const QString file = kit::fileIdentity(path);
            for (const QString& prefix : prefixes) {
                if (file.startsWith(prefix))
                    return true;
            }
            return false;
        };
        return files;
    });

    MyDocumentCommands::Services& services = MyDocumentCommands::services();
    services.showGetInfo = [](const QString& path) { KELGetInfoManager::sharedInstance().showGetInfoForPath(path); };
    services.revealInDocumentTree = [](const QString& path) {
        if (ProjectDocumentController* project = KELProjectContainingPath(path))
            project->selectFileInTree(path, true, true);
    };
}
