/*
 * Opens, tracks and closes the program's documents on top of kit::DocumentController. Folders,
 * images and PDF files go to windows of their own through a settable WindowOpener; everything else
 * opens as a MyDocument, or as an ExternalDocument while an external editor request is pending.
 * Encodings picked in the Open panel are kept per URL key and forgotten once the open that reads
 * them has started. Counters bracket the base class's opening calls, so that code reached during
 * the call can see an open without display or without editor. The controller also follows which
 * document is active and posts notifications about it, orders document windows front to back,
 * keeps a register of project windows and closes everything window by window.
 */
#include "document/MyDocumentController.h"
#include "document/MyDocumentEditorSource.h"

#include "support/DefaultsKeys.h"
#include "document/DocumentWindowController.h"
#include "document/ExternalDocument.h"
#include "document/StandaloneDocumentController.h"
#include "support/StringAdditions.h"
#include "kit/document/FileIdentity.h"
#include "document/MyDocument.h"
#include "document/MyDocumentPlaceholder.h"
#include "kit/Alert.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "kit/document/WindowController.h"
#include "support/KELEncodingPopUpButtonCell.h"
#include "support/KELFileTypeManager.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <utility>

namespace {
// Local files are keyed by their cleaned path, so "/a/b/../c.html" and "/a/c.html" share a key;
// links are not resolved. Other URLs are keyed by their full string.
QString urlKey(const QUrl& url)
{
    return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : url.toString();
}
} // namespace

// The controller registers itself for focus and application state changes, and for the window
// controllers' named notifications, so the active document is recomputed whenever any of them
// might have changed it.
MyDocumentController::MyDocumentController(QObject* parent) : kit::DocumentController(parent)
{
    // Side files for crash recovery, never the user's files.
    setAutosavingDelay(60);
    // The editor's find and go-to-line reach the documents through this.
    MyDocumentEditorSource::install();
    auto recompute = [this] { sendDocumentNotificationsIfNeeded(); };
    connect(qApp, &QGuiApplication::focusWindowChanged, this, recompute);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, recompute);
    // Window controllers announce tab and current-document changes by name.
    for (const QString& name : {QStringLiteral("KELSelectedTabDidChangeNotification"),
                                QStringLiteral("KELCurrentDocumentDidChangeNotification")}) {
        // A null sender means these notifications are taken from any window controller.
        kit::NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const kit::Notification&) { sendDocumentNotificationsIfNeeded(); }, this);
    }
}

MyDocumentController::~MyDocumentController() = default;

// Null when no shared controller exists yet or when it is not of this class.
MyDocumentController* MyDocumentController::sharedDocumentController()
{
    return qobject_cast<MyDocumentController*>(kit::DocumentController::existingSharedDocumentController());
}

// ---------------------------------------------------------------- opening

kit::Document* MyDocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display, kit::Error* error)
{
    // The destructor runs on every return path, so an encoding picked for this URL serves this one
    // open only, even when the URL ends up opening a window of its own.
    struct ForgetPick {
        MyDocumentController* controller;
        QUrl url;
        ~ForgetPick() { controller->m_pickedEncodings.remove(urlKey(url)); }
    } forget{this, url};

    QString typeName;
    if (opensInWindowOfItsOwn(url, &typeName)) {
        // Windows of their own are not documents: success answers no document and no error.
        openWindowForURL(url, display, error);
        return nullptr;
    }
    // The lone untouched untitled document is closed before the new one arrives, so the new
    // document takes its place.
    closeSingleUntitledDocument();
    // A counter rather than a flag, so nested opens without display keep the count balanced.
    if (!display)
        ++m_openingWithoutDisplay;
    kit::Document* document = kit::DocumentController::openDocumentWithContentsOfURL(url, display, error);
    if (!display)
        --m_openingWithoutDisplay;
    return document;
}

// Unlike the synchronous open, this path does not close the single untitled document itself;
// addOpenedDocument does that when the document arrives.
void MyDocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display, OpenDone done)
{
    if (opensInWindowOfItsOwn(url)) {
        kit::Error error;
        openWindowForURL(url, display, &error);
        // Windows of their own are not documents: success answers no document and no error.
        if (done)
            done(nullptr, error);
        return;
    }
    // The read takes the encoding picked in the Open dialog as it starts.
    kit::DocumentController::openDocumentWithContentsOfURL(url, display, std::move(done));
    m_pickedEncodings.remove(urlKey(url));
}

// The no-editor case applies only to opens without display whose URL key was registered by
// openDocumentWithoutEditor. std::exchange keeps the previous value and restores it afterwards, so
// a nested add cannot clear an outer one.
void MyDocumentController::addOpenedDocument(kit::Document* document, bool display)
{
    closeSingleUntitledDocument();
    if (!display)
        ++m_openingWithoutDisplay;
    const bool withoutEditor = !display && document && m_opensWithoutEditor.contains(urlKey(document->fileURL()));
    const bool wasWithoutEditor = std::exchange(m_openingWithoutEditor, withoutEditor);
    kit::DocumentController::addOpenedDocument(document, display);
    m_openingWithoutEditor = wasWithoutEditor;
    if (!display)
        --m_openingWithoutDisplay;
}

// The key is registered before the open starts and removed in the callback, which still calls done
// after the controller is gone.
void MyDocumentController::openDocumentWithoutEditor(const QUrl& url, OpenDone done)
{
    const QString key = urlKey(url);
    m_opensWithoutEditor.insert(key);
    QPointer<MyDocumentController> self(this);
    openDocumentWithContentsOfURL(url, false, [self, key, done = std::move(done)](kit::Document* document, const kit::Error& error) {
        if (self)
            self->m_opensWithoutEditor.remove(key);
        if (done)
            done(document, error);
    });
}

namespace {
// A function-local static, empty until setWindowOpener is called; while empty, openWindowForURL
// always fails with its error.
MyDocumentController::WindowOpener& windowOpener()
{
    static MyDocumentController::WindowOpener opener;
    return opener;
}
} // namespace

void MyDocumentController::setWindowOpener(WindowOpener opener)
{
    windowOpener() = std::move(opener);
}

// Only local files qualify. A directory counts as a folder without asking the file type manager.
bool MyDocumentController::opensInWindowOfItsOwn(const QUrl& url, QString* typeName)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    const QString type = info.isDir() ? KELFolderTypeName : KELFileTypeManager::sharedInstance().typeNameForURL(url);
    if (typeName)
        *typeName = type;
    return type == KELFolderTypeName || type == KELImageTypeName || type == KELPDFTypeName;
}

// URLs that do not open in windows of their own give null without setting an error. When the
// opener is missing or returns null, the error below names what failed.
kit::WindowController* MyDocumentController::openWindowForURL(const QUrl& url, bool display, kit::Error* error)
{
    QString typeName;
    if (!opensInWindowOfItsOwn(url, &typeName))
        return nullptr;
    const QFileInfo info(url.toLocalFile());
    kit::WindowController* window = windowOpener() ? windowOpener()(url, typeName, display, error) : nullptr;
    if (!window) {
        // For example, a PDF named a.pdf gives "The PDF file “a.pdf” could not be opened."
        const QString what = typeName == KELFolderTypeName ? QStringLiteral("folder")
            : typeName == KELPDFTypeName                   ? QStringLiteral("PDF file")
                                                           : QStringLiteral("image");
        kit::setError(error, kit::Error::withDescription(kit::ErrorDomainCocoa, kit::FileReadUnknownError,
                                                         QStringLiteral("The %1 “%2” could not be opened.").arg(what, info.fileName()),
                                                         QStringLiteral("It may have been moved, or you may not have permission to read it.")));
    }
    return window;
}

// Directories give null and no error. opensInWindowOfItsOwn is not consulted, so images and PDF
// files open here as text documents.
MyDocument* MyDocumentController::openTextDocumentWithContentsOfURL(const QUrl& url, bool display, kit::Error* error)
{
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
        return nullptr;
    closeSingleUntitledDocument();
    if (!display)
        ++m_openingWithoutDisplay;
    kit::Document* document = kit::DocumentController::openDocumentWithContentsOfURL(url, display, error);
    if (!display)
        --m_openingWithoutDisplay;
    return qobject_cast<MyDocument*>(document);
}

void MyDocumentController::openTextDocumentWithContentsOfURL(const QUrl& url, bool display, TextOpenDone done)
{
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir()) {
        if (done)
            done(nullptr, kit::Error());
        return;
    }
    // Any file opens as text here, images and PDF files too: the plain document open.
    kit::DocumentController::openDocumentWithContentsOfURL(url, display,
        [done = std::move(done)](kit::Document* document, const kit::Error& error) {
            if (done)
                done(qobject_cast<MyDocument*>(document), error);
        });
}

kit::Document* MyDocumentController::openUntitledDocumentAndDisplay(bool display, kit::Error* error)
{
    if (!display)
        ++m_openingWithoutDisplay;
    kit::Document* document = kit::DocumentController::openUntitledDocumentAndDisplay(display, error);
    if (!display)
        --m_openingWithoutDisplay;
    return document;
}

// The request is held only for the synchronous open, so that makeDocumentForType builds an
// ExternalDocument. A request with an empty sender opens a plain MyDocument.
MyDocument* MyDocumentController::openDocumentForExternalEditor(const QUrl& url, const ExternalEditorRequest& request,
                                                                bool display, kit::Error* error)
{
    m_externalRequest = request.sender.isEmpty() ? std::nullopt : std::optional<ExternalEditorRequest>(request);
    kit::Document* document = openDocumentWithContentsOfURL(url, display, error);
    m_externalRequest.reset();
    return qobject_cast<MyDocument*>(document);
}

// The type name is ignored: every document made here is a MyDocument or an ExternalDocument.
std::unique_ptr<kit::Document> MyDocumentController::makeDocumentForType(const QString&)
{
    if (m_externalRequest)
        return std::make_unique<ExternalDocument>(*m_externalRequest);
    return std::make_unique<MyDocument>();
}

// Whatever type the file was detected as, the document's file type is set to "Plain Text".
std::unique_ptr<kit::Document> MyDocumentController::makeDocumentWithContentsOfURL(const QUrl& url, const QString& type,
                                                                                   kit::Error* error)
{
    std::unique_ptr<kit::Document> document = kit::DocumentController::makeDocumentWithContentsOfURL(url, type, error);
    if (document)
        document->setFileType(QStringLiteral("Plain Text"));
    return document;
}

// done must be set, because it is called without a check.
void MyDocumentController::makeDocumentWithContentsOfURL(const QUrl& url, const QString& type, MakeDone done)
{
    kit::DocumentController::makeDocumentWithContentsOfURL(url, type,
        [done](std::unique_ptr<kit::Document> document, const kit::Error& error) {
            if (document)
                document->setFileType(QStringLiteral("Plain Text"));
            done(std::move(document), error);
        });
}

// Closes only when the preference is on, there is exactly one document, it is a MyDocument without
// a file URL in the base class and without edits, and no project is open.
void MyDocumentController::closeSingleUntitledDocument()
{
    if (!kit::UserDefaults::standard().boolValue(KELCreateNewDocumentKey) || documents().size() != 1)
        return;
    auto* document = qobject_cast<MyDocument*>(documents().constFirst());
    if (!document || !document->kit::Document::fileURL().isEmpty() || document->isDocumentEdited()
        || projectDocuments().size() > 0)
        return;
    // A project window keeps its untitled document; a standalone one (or none) lets it go.
    if (document->windowController() && !qobject_cast<StandaloneDocumentController*>(document->windowController()))
        return;
    document->closeWithWindowUpdate();
}

// Nothing is recorded while projects are opening (m_openingProjects is not zero), nor for files
// that lie inside an open project's folder.
void MyDocumentController::noteNewRecentDocument(kit::Document* document)
{
    if (m_openingProjects != 0 || !document)
        return;
    // A project's files are reached through the project, not Open Recent.
    if (document->fileURL().isLocalFile() && projectDocumentContainingPath(document->fileURL().toLocalFile()))
        return;
    kit::DocumentController::noteNewRecentDocument(document);
}

// ---------------------------------------------------------------- picked encodings

kit::StringEncoding MyDocumentController::lastSelectedEncodingForURL(const QUrl& url) const
{
    // NoEncoding when no encoding was picked for the URL, or when the pick has already been
    // forgotten.
    return m_pickedEncodings.value(urlKey(url), kit::NoEncoding);
}

void MyDocumentController::setSelectedEncodingForURL(const QUrl& url, kit::StringEncoding encoding)
{
    m_pickedEncodings.insert(urlKey(url), encoding);
}

// The encoding box is added only when the dialog lays itself out in a grid. A stored default of 0
// shows as NoEncoding.
int MyDocumentController::runModalOpenPanel(QFileDialog& panel)
{
    const auto openDefault = kit::StringEncoding(kit::UserDefaults::standard().value(KELDefaultEncodingForOpen).toULongLong());
    KELEncodingPopUpButtonCell* popUp = nullptr;
    if (auto* grid = qobject_cast<QGridLayout*>(panel.layout())) {
        popUp = new KELEncodingPopUpButtonCell(true, openDefault == 0 ? kit::NoEncoding : openDefault, &panel);
        const int row = grid->rowCount();
        auto* label = new QLabel(QStringLiteral("Text Encoding:"), &panel);
        label->setBuddy(popUp); // the box is read by its label, not by the encoding it shows
        grid->addWidget(label, row, 0);
        // The box spans every column after the label's, so it takes the width of the fields above
        // it.
        grid->addWidget(popUp, row, 1, 1, grid->columnCount() - 1);
        // Tab comes to it after the box of the files' type above it (the dialog puts
        // its own controls in an order of its own, which would leave it out).
        QWidget* above = panel.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        if (!above)
            above = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (above)
            QWidget::setTabOrder(above, popUp);
    }
    // A folder opens as a project: the folder selected in the list, else the one shown.
    // The button stands with Open and Cancel, beside the file name: the name's
    // completion list drops below the name and would cover it there.
    auto* buttons = panel.findChild<QDialogButtonBox*>();
    auto* grid = qobject_cast<QGridLayout*>(panel.layout());
    if (buttons || grid) {
        auto* openFolder = new QPushButton(QStringLiteral("Open Folder as Project"), &panel);
        openFolder->setObjectName(QStringLiteral("openFolderButton"));
        openFolder->setAutoDefault(false);
        if (buttons)
            buttons->addButton(openFolder, QDialogButtonBox::ActionRole);
        else
            grid->addWidget(openFolder, grid->rowCount(), 1, 1, 1, Qt::AlignLeft);
        // The first selected item that is a directory wins; without one, the folder the dialog is
        // showing is used. The choice is left for URLsFromRunningOpenPanel to pick up.
        QObject::connect(openFolder, &QPushButton::clicked, &panel, [this, &panel] {
            QString folder = panel.directory().absolutePath();
            for (const QString& selected : panel.selectedFiles()) {
                if (QFileInfo(selected).isDir()) {
                    folder = selected;
                    break;
                }
            }
            m_folderChosenInOpenPanel = folder;
            // Ending the dialog as accepted also stores the picked encoding for whatever URLs are
            // selected at that moment.
            static_cast<QDialog&>(panel).done(QDialog::Accepted);
        });
    }
    const int result = kit::DocumentController::runModalOpenPanel(panel);
    // Encodings are stored only for an accepted dialog that has the box, and every selected URL
    // gets the same one.
    if (result == QDialog::Accepted && popUp) {
        const kit::StringEncoding picked = popUp->selectedEncoding();
        for (const QUrl& url : panel.selectedUrls())
            setSelectedEncodingForURL(url, picked);
    }
    return result;
}

// The field is cleared before the panel runs and taken again afterwards, so a folder from an
// earlier panel never carries over. A chosen folder replaces every selected file with the single
// folder URL.
QList<QUrl> MyDocumentController::URLsFromRunningOpenPanel()
{
    m_folderChosenInOpenPanel.clear();
    const QList<QUrl> urls = kit::DocumentController::URLsFromRunningOpenPanel();
    const QString folder = std::exchange(m_folderChosenInOpenPanel, QString());
    return folder.isEmpty() ? urls : QList<QUrl>{QUrl::fromLocalFile(folder)};
}

// ---------------------------------------------------------------- lookups

kit::Document* MyDocumentController::documentForURL(const QUrl& url) const
{
    // Re-entry through the base class's lookup is logged and answered with null instead of
    // recursing.
    if (m_inDocumentForURL) {
        kit::log(QStringLiteral("recursive call to documentForURL"));
        return nullptr;
    }
    m_inDocumentForURL = true;
    kit::Document* document = kit::DocumentController::documentForURL(url);
    m_inDocumentForURL = false;
    return document;
}

// An open document is given the side file. If it refuses because it holds changes of its own, that
// is logged and the side file stays on disk. Without an open document, restoration needs either
// the side file or an existing local file.
MyDocument* MyDocumentController::documentForRestoration(const QUrl& url, const QUrl& autosaveURL, const QString& type,
                                                         kit::Error* error)
{
    const bool hasSideFile = autosaveURL.isLocalFile() && QFileInfo::exists(autosaveURL.toLocalFile());
    if (auto* open = qobject_cast<MyDocument*>(documentForURL(url))) {
        if (hasSideFile && !open->takeSideFileOfEndedProcess(autosaveURL))
            kit::log(QStringLiteral("Unsaved changes to %1 were left in %2: the open document holds changes of its own")
                         .arg(url.toLocalFile(), autosaveURL.toLocalFile()));
        return open;
    }
    if (!hasSideFile && (!url.isLocalFile() || !QFileInfo::exists(url.toLocalFile())))
        return nullptr;
    std::unique_ptr<kit::Document> made = makeDocumentForRestoration(url, hasSideFile ? autosaveURL : QUrl(), type, error);
    auto* document = qobject_cast<MyDocument*>(made.get());
    // A made document that is not a MyDocument is deleted here when the unique_ptr goes out of
    // scope; one that is passes to the controller's ownership through addDocument.
    if (!document)
        return nullptr;
    made.release();
    addDocument(document);
    return document;
}

// The aliasing constructor with an empty owner gives a pointer that neither counts references nor
// deletes anything, so a holder must not use it after the document closes. A path that is not open
// gets a placeholder that the shared_ptr owns.
std::shared_ptr<DocumentContents> MyDocumentController::documentContentsForPath(const QString& path)
{
    if (auto* document = qobject_cast<MyDocument*>(documentForURL(QUrl::fromLocalFile(path)))) {
        // Open documents belong to the controller: hand out a non-owning pointer.
        return std::shared_ptr<DocumentContents>(std::shared_ptr<DocumentContents>(), document);
    }
    return std::make_shared<MyDocumentPlaceholder>(path);
}

// "Untitled" means the base class's file URL is empty, whatever MyDocument's own fileURL answers.
QList<MyDocument*> MyDocumentController::allUntitledDocuments() const
{
    QList<MyDocument*> untitled;
    for (kit::Document* document : documents()) {
        auto* text = qobject_cast<MyDocument*>(document);
        if (text && document->kit::Document::fileURL().isEmpty())
            untitled << text;
    }
    return untitled;
}

MyDocument* MyDocumentController::untitledDocumentWithAutoSaveURL(const QUrl& url) const
{
    for (MyDocument* document : allUntitledDocuments()) {
        if (document->autosavedContentsFileURL() == url)
            return document;
    }
    return nullptr;
}

// Documents the controller does not hold are ignored, so the close notification is posted at most
// once for each document, and before the base removal, while the document is still listed.
void MyDocumentController::removeDocument(kit::Document* document)
{
    if (!documents().contains(document))
        return;
    kit::NotificationCenter::defaultCenter().post(KELDocumentDidCloseNotification, document);
    if (document == m_activeDocument)
        m_activeDocument = nullptr;
    kit::DocumentController::removeDocument(document);
}

// ---------------------------------------------------------------- active document

void MyDocumentController::sendDocumentNotificationsIfNeeded(QWidget* window)
{
    // Without an explicit window the application's active window is used. When no window at all is
    // active the candidate stays null, so the active document is cleared.
    if (!window)
        window = QApplication::activeWindow();
    MyDocument* candidate = nullptr;
    if (window) {
        bool documentWindow = false;
        for (kit::WindowController* controller : kit::WindowController::allWindowControllers()) {
            if (controller->window() == window) {
                candidate = qobject_cast<MyDocument*>(controller->document());
                documentWindow = true;
                break;
            }
        }
        // A panel or dialog in front (Find, Go to Line, the insert panels ...) works on
        // the document window behind it, which stays the active one.
        if (!documentWindow && m_activeDocument)
            return;
    }
    if (candidate == m_activeDocument)
        return;
    // The old document is kept in a QPointer, so the resign notification is posted only if it
    // still exists. The order of posting is resign, then become active, then the change, which is
    // posted even when the candidate is null.
    QPointer<MyDocument> old = m_activeDocument;
    m_activeDocument = candidate;
    auto& center = kit::NotificationCenter::defaultCenter();
    if (old)
        center.post(KELDocumentDidResignActiveNotification, old.data());
    if (candidate)
        center.post(KELDocumentDidBecomeActiveNotification, candidate);
    center.post(KELActiveDocumentDidChangeNotification, candidate);
}

// ---------------------------------------------------------------- windows

QList<DocumentWindowController*> MyDocumentController::documentWindowControllersFrontToBack()
{
    // The window the user was in last comes first: the active one, else the one
    // active most recently (a panel or a component window in front does not change
    // which document the user came from). Windows never active, newest first.
    QList<DocumentWindowController*> windows;
    const QList<kit::WindowController*> all = kit::WindowController::allWindowControllers();
    // allWindowControllers is walked in reverse, and windows that are closing are skipped.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        auto* window = qobject_cast<DocumentWindowController*>(*it);
        if (window && !window->isClosingWindow())
            windows << window;
    }
    QWidget* active = QApplication::activeWindow();
    // The sort is stable: the active window comes first, then higher activation stamps. Windows
    // that were never active tie and keep the reversed order. For example, for windows A, B, C
    // made in that order with stamps 5, 0, 0 and none active, the reversal gives C, B, A and the
    // sort gives A, C, B.
    std::stable_sort(windows.begin(), windows.end(), [active](DocumentWindowController* a, DocumentWindowController* b) {
        const bool aActive = active && a->window() == active;
        const bool bActive = active && b->window() == active;
        if (aActive != bActive)
            return aActive;
        return a->activationStamp() > b->activationStamp();
    });
    return windows;
}

// The first window in front-to-back order that is standalone, uses tabs and is not in its close
// sequence.
DocumentWindowController* MyDocumentController::firstStandaloneDocumentControllerWithTabs() const
{
    for (DocumentWindowController* window : documentWindowControllersFrontToBack()) {
        if (qobject_cast<StandaloneDocumentController*>(window) && window->usesTabs() && !window->isInCloseSequence())
            return window;
    }
    return nullptr;
}

// A project whose folder holds the file wins, except for untitled documents and documents in
// viewing mode. Next comes a tabbed standalone window, when the preference asks for one. Otherwise
// a new standalone window is made and loaded, so a window is always returned.
DocumentWindowController* MyDocumentController::getWindowControllerForDocument(MyDocument* document)
{
    if (document && !document->isInViewingMode() && !document->filePath().isEmpty()) {
        if (DocumentWindowController* project = projectDocumentContainingPath(document->filePath()))
            return project;
    }
    if (kit::UserDefaults::standard().boolValue(KELUseTabbedInterfaceInStandaloneDocumentsKey)
        && !(document && document->isInViewingMode())) {
        if (DocumentWindowController* window = firstStandaloneDocumentControllerWithTabs())
            return window;
    }
    // Owns itself and goes away with its window.
    auto* window = new StandaloneDocumentController;
    window->loadWindow();
    return window;
}

DocumentWindowController* MyDocumentController::makeWindowControllerForDocument(MyDocument* document)
{
    DocumentWindowController* window = getWindowControllerForDocument(document);
    if (window)
        window->addDocument(document);
    return window;
}

// The visible windows' current documents come first, in front-to-back order and without repeats.
// They are followed by any other document that is current in its window, even if that window is
// hidden.
QList<MyDocument*> MyDocumentController::visibleDocuments() const
{
    QList<MyDocument*> list;
    const QList<DocumentWindowController*> windows = documentWindowControllersFrontToBack();
    for (DocumentWindowController* window : windows) {
        MyDocument* current = window->currentDocument();
        if (current && window->window() && window->window()->isVisible() && !list.contains(current))
            list << current;
    }
    for (kit::Document* document : documents()) {
        auto* text = qobject_cast<MyDocument*>(document);
        if (!text || list.contains(text))
            continue;
        DocumentWindowController* window = text->windowController();
        if (window && window->currentDocument() == text)
            list << text;
    }
    return list;
}

// The front window's document is preferred when it is in the visible list; otherwise the first
// visible document. The front document, which may be null, is the last fallback.
MyDocument* MyDocumentController::frontMostDocument() const
{
    const QList<DocumentWindowController*> windows = documentWindowControllersFrontToBack();
    MyDocument* front = windows.isEmpty() ? nullptr : windows.constFirst()->currentDocument();
    const QList<MyDocument*> visible = visibleDocuments();
    if (front && visible.contains(front))
        return front;
    if (!visible.isEmpty())
        return visible.constFirst();
    return front;
}

// Entries are compared only within the same hash bucket, and equality is checked both ways. The
// first entry met is kept, so the windows' front-to-back order decides which of two equal entries
// survives, for example an open document against a placeholder for the same file.
QList<std::shared_ptr<DocumentContents>> MyDocumentController::allDocumentsAndPlaceholders() const
{
    QList<std::shared_ptr<DocumentContents>> list;
    // Entries by hash, so that a project of many files is not compared pair by pair.
    QMultiHash<size_t, qsizetype> byHash;
    auto known = [&list, &byHash](const DocumentContents& contents) {
        const auto range = byHash.equal_range(contents.contentsHash());
        for (auto it = range.first; it != range.second; ++it) {
            const DocumentContents& entry = *list.at(*it);
            if (entry.isEqualToContents(contents) || contents.isEqualToContents(entry))
                return true;
        }
        return false;
    };
    auto add = [&list, &byHash, &known](const std::shared_ptr<DocumentContents>& contents) {
        if (contents && !known(*contents)) {
            byHash.insert(contents->contentsHash(), list.size());
            list << contents;
        }
    };
    for (DocumentWindowController* window : documentWindowControllersFrontToBack()) {
        for (const std::shared_ptr<DocumentContents>& contents : window->allDocumentsAndPlaceholders())
            add(contents);
    }
    // Open documents that no window shows (a replace across files opens them so).
    for (kit::Document* document : documents()) {
        if (auto* text = qobject_cast<MyDocument*>(document))
            add(std::shared_ptr<DocumentContents>(std::shared_ptr<DocumentContents>(), text));
    }
    return list;
}

// ---------------------------------------------------------------- project registers

void MyDocumentController::addProjectDocument(DocumentWindowController* project)
{
    // Null and duplicate projects are ignored. The register holds QPointers, so closed projects
    // drop out of projectDocuments on their own.
    if (project && !projectDocuments().contains(project))
        m_projectDocuments << project;
}

void MyDocumentController::removeProjectDocument(DocumentWindowController* project)
{
    if (!project)
        return;
    // The close notification is posted while the project is still registered.
    kit::NotificationCenter::defaultCenter().post(QStringLiteral("KELProjectDidCloseNotification"), project);
    m_projectDocuments.removeAll(project);
}

QList<DocumentWindowController*> MyDocumentController::projectDocuments() const
{
    QList<DocumentWindowController*> list;
    for (const QPointer<DocumentWindowController>& project : m_projectDocuments) {
        if (project)
            list << project.data();
    }
    return list;
}

// The first project in register order whose folder holds the path is returned; for nested project
// folders this is not necessarily the innermost one.
DocumentWindowController* MyDocumentController::projectDocumentContainingPath(const QString& path) const
{
    if (path.isEmpty())
        return nullptr;
    // However either is spelled (the project opened through a link, the file by its real
    // path, "sub/.." in it), the file system says where the file lies.
    for (DocumentWindowController* project : projectDocuments()) {
        const QString folder = project->directory();
        if (!folder.isEmpty() && !kit::pathUnderFolder(path, folder).isEmpty())
            return project;
    }
    return nullptr;
}

// ---------------------------------------------------------------- closing all

void MyDocumentController::closeNextWindow(QList<QPointer<DocumentWindowController>> windows, std::function<void(bool)> done)
{
    // Windows that have been destroyed, or that hold no documents, are skipped without being
    // asked.
    while (!windows.isEmpty() && (!windows.constFirst() || windows.constFirst()->documents().isEmpty()))
        windows.removeFirst();
    if (windows.isEmpty()) {
        // Documents no window shows (opened without display) are asked one by one.
        QList<QPointer<kit::Document>> orphans;
        for (kit::Document* document : documents()) {
            auto* text = qobject_cast<MyDocument*>(document);
            if (!text || !text->windowController())
                orphans << document;
        }
        closeDocumentsInTurn(orphans, false, std::move(done));
        return;
    }
    QPointer<DocumentWindowController> window = windows.takeFirst();
    QPointer<MyDocumentController> self(this);
    // The list is captured by value and shrinks by one at each step. The chain stops at the first
    // window that does not close everything, or once the controller is gone, and done gets the
    // result.
    window->closeAllDocuments([self, windows, done](bool didCloseAll) {
        if (!didCloseAll || !self) {
            done(didCloseAll);
            return;
        }
        self->closeNextWindow(windows, done);
    });
}

// Each window in the snapshot is asked once, even if new windows appear while the chain runs.
void MyDocumentController::closeAllDocuments(std::function<void(bool)> done)
{
    // A snapshot of the windows: each is asked once, so the chain always ends.
    QList<QPointer<DocumentWindowController>> windows;
    for (DocumentWindowController* window : documentWindowControllersFrontToBack())
        windows << window;
    closeNextWindow(windows, std::move(done));
}
