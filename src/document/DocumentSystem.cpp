#include "document/DocumentSystem.h"

#include "document/DocumentWindowController.h"
#include "support/KELComponentChecksum.h"
#include "document/KELFilePrefsManager.h"
#include "document/KELPreviewDocumentLookup.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "document/StandaloneDocumentController.h"
#include "document/TabView.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/Alert.h"
#include "kit/document/FileRecovery.h"
#include "kit/document/WindowRestoration.h"
#include "syntax/SyntaxManager.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace {
// The store named at start-up serves every later save unless one is named.
QString& startPath()
{
    static QString path;
    return path;
}

// Once quitting is agreed the saved windows are the ones open before the
// closing began: nothing may save the (emptying) window list over them.
bool& windowListFrozen()
{
    static bool frozen = false;
    return frozen;
}

QString& windowStoreProblem()
{
    static QString problem;
    return problem;
}

QString pathOr(const QString& path)
{
    if (!path.isEmpty())
        return path;
    return startPath().isEmpty() ? kit::WindowRestoration::defaultPath() : startPath();
}

// Document windows that hold documents and are not closing.
int openDocumentWindowCount()
{
    int count = 0;
    for (kit::WindowController* controller : kit::WindowController::allWindowControllers()) {
        auto* window = qobject_cast<DocumentWindowController*>(controller);
        if (window && !window->isClosingWindow() && !window->documents().isEmpty())
            ++count;
    }
    return count;
}
// Opens a document made for recovery in the window it belongs to.
void showRecoveredDocument(MyDocumentController* controller, MyDocument* document)
{
    controller->addDocument(document);
    document->makeWindowControllers();
    document->showWindows();
}

// Side files of processes that are gone which no open document took: each comes
// back as its document, with its text.
void recoverSideFilesOfEndedProcesses(MyDocumentController* controller)
{
    const QString folder = kit::Document::autosaveFolder();
    QSet<QString> taken;
    for (kit::Document* document : controller->documents())
        taken.insert(document->autosavedContentsFileURL().toLocalFile());
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Time | QDir::Reversed);
    for (const QString& name : names) {
        const QString side = folder + QLatin1Char('/') + name;
        if (taken.contains(side))
            continue;
        const std::optional<kit::FileRecovery::SideFileRecord> record = kit::FileRecovery::readSideFileRecord(side);
        // Side files of an earlier version carry no record: only the saved windows name them.
        if (!record || kit::FileRecovery::isProcessRunning(record->owner))
            continue;
        const QUrl url = record->filePath.isEmpty() ? QUrl() : QUrl::fromLocalFile(record->filePath);
        // A document a restored window opened from its file (or from an older side
        // file) takes it, whatever opened it first.
        if (auto* open = url.isEmpty() ? nullptr : qobject_cast<MyDocument*>(controller->documentForURL(url))) {
            if (!open->takeSideFileOfEndedProcess(QUrl::fromLocalFile(side)))
                kit::log(QStringLiteral("Unsaved changes to %1 were left in %2: the open document holds changes of its own")
                             .arg(record->filePath, side));
            continue;
        }
        kit::Error error;
        QString type = url.isEmpty() ? controller->defaultType() : controller->typeForContentsOfURL(url, &error);
        if (type.isEmpty())
            type = controller->defaultType();
        std::unique_ptr<kit::Document> made = controller->makeDocumentForRestoration(url, QUrl::fromLocalFile(side), type, &error);
        auto* document = qobject_cast<MyDocument*>(made.get());
        if (!document) {
            kit::log(QStringLiteral("Could not bring back the unsaved changes in %1: %2").arg(side, error.localizedDescription()));
            continue;
        }
        made.release();
        showRecoveredDocument(controller, document);
    }
}

// A save that never finished left a temporary beside the file: a whole one holds
// the newest text, which comes back as unsaved changes; then it goes.
void recoverInterruptedSaves(MyDocumentController* controller)
{
    for (const kit::FileRecovery::InterruptedSave& save : kit::FileRecovery::interruptedSaves()) {
        if (save.finished) {
            // The file holds the save's text; a side file brought back for it is older.
            auto* document = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(save.target)));
            if (document && document->recovery() != kit::Document::Recovery::None) {
                kit::Error error;
                if (document->revertToContentsOfURL(document->fileURL(), document->fileType(), &error))
                    document->setRecovery(kit::Document::Recovery::None);
            }
            kit::FileRecovery::forgetInterruptedSave(save);
            continue;
        }
        if (!save.whole) {
            if (QFileInfo::exists(save.temporary))
                kit::log(QStringLiteral("Removed %1, left unfinished by a save of %2").arg(save.temporary, save.target));
            kit::FileRecovery::forgetInterruptedSave(save);
            continue;
        }
        const QUrl url = QUrl::fromLocalFile(save.target);
        auto* document = qobject_cast<MyDocument*>(controller->documentForURL(url));
        if (!document && QFileInfo::exists(save.target)) {
            kit::Error error;
            std::unique_ptr<kit::Document> made =
                controller->makeDocumentWithContentsOfURL(url, controller->typeForContentsOfURL(url, &error), &error);
            document = qobject_cast<MyDocument*>(made.get());
            if (document) {
                made.release();
                showRecoveredDocument(controller, document);
            }
        }
        const std::optional<QString> text = document ? document->textOfFileLikeOwn(save.temporary) : std::nullopt;
        if (!text) {
            // Kept: nothing else holds its text.
            kit::log(QStringLiteral("A save of %1 never finished; its text is in %2").arg(save.target, save.temporary));
            continue;
        }
        document->takeRecoveredText(*text);
        kit::FileRecovery::forgetInterruptedSave(save);
    }
}

QString nameWithFolder(const MyDocument* document)
{
    const QString path = document->filePath();
    if (path.isEmpty())
        return document->displayName();
    return QStringLiteral("%1 (in %2)").arg(document->displayName(), QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
}

} // namespace

void KELReviewRecoveredDocuments()
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (!controller)
        return;
    QList<QPointer<MyDocument>> recovered;
    for (kit::Document* base : controller->documents()) {
        if (auto* document = qobject_cast<MyDocument*>(base); document && document->recovery() != kit::Document::Recovery::None)
            recovered << document;
    }
    QStringList told;
    for (const QPointer<MyDocument>& document : std::as_const(recovered)) {
        if (!document)
            continue;
        const kit::Document::Recovery recovery = document->recovery();
        document->setRecovery(kit::Document::Recovery::None);
        if (recovery != kit::Document::Recovery::RecoveredFileChanged) {
            told << nameWithFolder(document);
            continue;
        }
        // The file already holds the recovered text (saved, then the program ended
        // before its side file went): nothing is unsaved.
        const std::optional<QString> onDisk = document->textOfFileLikeOwn(document->filePath());
        if (onDisk && *onDisk == document->currentString()) {
            document->setFileModificationDate(kit::Document::modificationDateOnDisk(document->fileURL()));
            document->updateChangeCount(kit::ChangeType::Cleared);
            document->removeAutosaveFile();
            continue;
        }
        kit::Alert alert;
        alert.setWindow(document->windowForSheet());
        alert.setMessageText(QStringLiteral("The file “%1” was changed by another program after Kelp Studio ended "
                                            "unexpectedly.").arg(document->displayName()));
        alert.setInformativeText(QStringLiteral("Unsaved changes to %1 were recovered; they were made to the earlier "
                                                "version of the file. Keep the recovered changes (saving then replaces "
                                                "the file on disk), use the version on disk (the recovered changes are "
                                                "discarded), or keep both (the recovered text opens as a new, untitled "
                                                "document).").arg(nameWithFolder(document)));
        alert.addButton(QStringLiteral("Keep Recovered Changes"));
        alert.addButton(QStringLiteral("Use Version on Disk"));
        alert.addButton(QStringLiteral("Keep Both"));
        const int answer = alert.runModal();
        if (!document)
            continue;
        if (answer == kit::Alert::FirstButtonReturn) {
            // The user has seen the other version: saving replaces it without asking again,
            // nor does a start after another kill.
            document->setFileModificationDate(kit::Document::modificationDateOnDisk(document->fileURL()));
            document->keepChangesOverVersionSeen();
            continue;
        }
        const QString text = document->currentString();
        kit::Error error;
        if (!document->revertToContentsOfURL(document->fileURL(), document->fileType(), &error)) {
            document->presentError(error);
            continue;
        }
        if (answer == kit::Alert::ThirdButtonReturn) {
            kit::Error made;
            if (auto* copy = qobject_cast<MyDocument*>(controller->openUntitledDocumentAndDisplay(true, &made)))
                copy->takeRecoveredText(text);
            else
                kit::log(QStringLiteral("Could not open the recovered text of %1: %2").arg(document->filePath(), made.localizedDescription()));
        }
    }
    for (const QPointer<MyDocument>& document : std::as_const(recovered)) {
        if (document)
            document->setRecovery(kit::Document::Recovery::None);
    }
    if (told.isEmpty())
        return;
    kit::Alert alert;
    // In front of a window that shows a recovered document, not apart from them all.
    for (const QPointer<MyDocument>& document : std::as_const(recovered)) {
        if (document && document->windowForSheet()) {
            alert.setWindow(document->windowForSheet());
            break;
        }
    }
    if (told.size() == 1) {
        alert.setMessageText(QStringLiteral("Unsaved changes to %1 were recovered.").arg(told.constFirst()));
        alert.setInformativeText(QStringLiteral("Kelp Studio ended before they were saved. Save the document to keep them."));
    } else {
        alert.setMessageText(QStringLiteral("Unsaved changes to %1 documents were recovered.").arg(told.size()));
        alert.setInformativeText(QStringLiteral("Kelp Studio ended before they were saved; these documents are open again "
                                                "with them:\n%1\n\nSave the documents to keep the changes.")
                                     .arg(told.join(QLatin1Char('\n'))));
    }
    alert.addButton(QStringLiteral("OK"));
    alert.runModal();
}

int KELStartDocumentSystem(const QString& restorationPath, bool recover)
{
    // The file-type registry takes its syntax types from the syntax definitions
    // from its first use on.
    SyntaxManager::installAsFileTypeProvider();
    KELFilePrefsManager::installFileEncodingLookup();
    KELInstallPreviewDocumentLookup();
    MyDocument::setChecksumVerifier([](const QString& text) { return KELComponentChecksum::verifyChecksumForFileContents(text); });
    DocumentWindowController::installTabbedEditorHooks();
    kit::WindowRestoration::registerRestorationClass(StandaloneDocumentController::RestorationClassName, [](const QVariantMap& window) {
        StandaloneDocumentController::restoreWindow(window);
    });
    if (!MyDocumentController::sharedDocumentController()) {
        kit::log(QStringLiteral("Windows are not restored: there is no document controller yet"));
        return 0;
    }
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    startPath() = restorationPath;
    windowListFrozen() = false;
    // Only windows that came back with documents count: one whose documents all
    // went away (a file deleted, a side file gone) closes again at once.
    const int before = openDocumentWindowCount();
    kit::FileRecovery::processTag();
    if (recover) {
        // What a process that ended midway left: side files half replaced first, so
        // that the windows come back with the newest whole text.
        kit::FileRecovery::removeLocksOfEndedProcesses();
        kit::FileRecovery::settleSideFileTemporaries(kit::Document::autosaveFolder());
        // What a preview had to put beside a page and could not take away.
        kit::FileRecovery::removeFilesAmongUsersOfEndedProcesses();
        kit::WindowRestoration::restoreWindows(pathOr(restorationPath));
        // Unsaved text the saved windows did not name (the process ended before it
        // saved them), and saves that never finished.
        recoverSideFilesOfEndedProcesses(controller);
        recoverInterruptedSaves(controller);
    }
    const int restored = openDocumentWindowCount() - before;
    // The windows are saved with the side files of unsaved documents as they go,
    // so a start after a crash brings both back.
    if (!controller->findChild<QTimer*>(QStringLiteral("KELWindowRestorationTimer"))) {
        auto* timer = new QTimer(controller);
        timer->setObjectName(QStringLiteral("KELWindowRestorationTimer"));
        const QString path = restorationPath;
        QObject::connect(timer, &QTimer::timeout, controller, [path] { KELSaveWindowsForRestoration(path); });
        timer->start(qMax(1, controller->autosavingDelay()) * 1000 + 1000);
        // A document's first side file (or its last going) is noted at once: after a
        // crash the next start finds it through the saved windows.
        auto* soon = new QTimer(controller);
        soon->setSingleShot(true);
        QObject::connect(soon, &QTimer::timeout, controller, [path] { KELSaveWindowsForRestoration(path); });
        kit::NotificationCenter::defaultCenter().addObserver(KELDocumentAutosaveURLDidChangeNotification, nullptr,
            [soon](const kit::Notification&) { soon->start(0); }, soon);
        // So are the tabs as they open, close and move: a crash brings every one back.
        auto* tabs = new QTimer(controller);
        tabs->setSingleShot(true);
        tabs->setInterval(300);
        QObject::connect(tabs, &QTimer::timeout, controller, [path] { KELSaveWindowsForRestoration(path); });
        kit::NotificationCenter::defaultCenter().addObserver(KELTabViewRestorableStateDidChangeNotification, nullptr,
            [tabs](const kit::Notification&) { tabs->start(); }, tabs);
    }
    return qMax(0, restored);
}

bool KELSaveWindowsForRestoration(const QString& restorationPath)
{
    if (windowListFrozen())
        return false;
    QList<kit::WindowController*> windows;
    for (kit::WindowController* controller : kit::WindowController::allWindowControllers()) {
        auto* window = qobject_cast<DocumentWindowController*>(controller);
        if (window && !window->isClosingWindow() && (!window->documents().isEmpty() || !window->closesWithLastDocument()))
            windows << window;
        // Other windows that can be restored (the image and PDF viewers).
        else if (!window && !controller->restorationClassName().isEmpty() && controller->window() && controller->window()->isVisible())
            windows << controller;
    }
    kit::Error error;
    if (!kit::WindowRestoration::saveWindows(windows, pathOr(restorationPath), &error)) {
        kit::log(QStringLiteral("Could not save the windows for the next start: %1").arg(error.localizedDescription()));
        windowStoreProblem() = error.localizedDescription();
        return false;
    }
    windowStoreProblem().clear();
    return true;
}

QString KELWindowStoreProblem() { return windowStoreProblem(); }

void KELStopDocumentSystem(std::function<void(bool)> done, const QString& restorationPath)
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (!controller) {
        KELSaveWindowsForRestoration(restorationPath);
        windowListFrozen() = true;
        done(true);
        return;
    }
    // Every question comes first; nothing closes until all are answered, so a
    // Cancel leaves every window as it was. The windows are saved as they stand
    // now as well, in case the answers take long.
    KELSaveWindowsForRestoration(restorationPath);
    controller->reviewUnsavedDocumentsBeforeQuitting(
        [done, restorationPath](bool shouldTerminate, const QList<QPointer<kit::Document>>& discarded) {
            if (!shouldTerminate) {
                done(false);
                return;
            }
            // What the user chose not to keep does not come back: an untitled
            // document is left out, a file comes back as saved.
            for (const QPointer<kit::Document>& document : discarded) {
                if (document)
                    document->removeAutosaveFile();
            }
            KELSaveWindowsForRestoration(restorationPath);
            windowListFrozen() = true;
            KELCloseAllDocumentsWithoutAsking();
            done(true);
        });
}

void KELCloseAllDocumentsWithoutAsking()
{
    for (kit::WindowController* controller : kit::WindowController::allWindowControllers()) {
        if (auto* window = qobject_cast<DocumentWindowController*>(controller); window && !window->isClosingWindow())
            window->closeWindowNow();
    }
    // Documents opened without a window of their own.
    if (MyDocumentController* controller = MyDocumentController::sharedDocumentController()) {
        const QList<kit::Document*> rest = controller->documents();
        for (kit::Document* document : rest)
            document->close();
    }
}

void KELResumeSavingWindowsForRestoration()
{
    windowListFrozen() = false;
}
