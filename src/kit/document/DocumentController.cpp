/*
 * Keeps the application's list of open documents and makes new ones through a type factory. Files
 * are opened either at once or by reading them on a single worker thread and taking the result in
 * on the main thread; opens of the same file already under way are joined onto that one read. It
 * also restores documents from their side files, keeps the recent-documents list in user defaults,
 * and runs the save-changes questions in turn for closing and quitting. The first controller made
 * becomes the shared one: it writes every document's side file before a modal window blocks the
 * others, and its timer autosaves all documents.
 */
#include "kit/document/DocumentController.h"
#include "kit/FreedMemory.h"
#include "kit/document/FileIdentity.h"

#include "kit/document/FileRecovery.h"

#include "kit/Alert.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "kit/document/WindowController.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

namespace kit {

namespace {
// A function-local static, so there is one slot for the process and it starts null. The
// constructor fills it, and the destructor and resetSharedForTesting empty it.
DocumentController*& sharedSlot()
{
    static DocumentController* shared = nullptr;
    return shared;
}

// When this function is set, URLsFromRunningOpenPanel returns its URLs instead of running the
// dialog.
std::function<QList<QUrl>()>& openPanelResponder()
{
    static std::function<QList<QUrl>()> responder;
    return responder;
}

// The key of a file being opened: one for every spelling of its path.
QUrl openingKey(const QUrl& url)
{
    // A non-local URL is its own key. A local one is rebuilt from the file's identity, so that two
    // spellings of one path cannot start two reads.
    return url.isLocalFile() ? QUrl::fromLocalFile(fileIdentity(url.toLocalFile())) : url;
}
} // namespace

DocumentController::DocumentController(QObject* parent) : QObject(parent)
{
    // Only a controller made while the slot is empty becomes shared and installs the
    // application-wide filter. A later one is a plain controller.
    if (!sharedSlot()) {
        sharedSlot() = this;
        // A modal window may be the start of a long wait (or of a hang): the side
        // files are brought up to date before it.
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(this);
    }
}

DocumentController::~DocumentController()
{
    if (sharedSlot() == this)
        sharedSlot() = nullptr;
    // The list is copied and emptied before the documents are deleted. A removeDocument reached
    // during a deletion then finds nothing and emits no signal.
    const QList<Document*> documents = m_documents;
    m_documents.clear();
    qDeleteAll(documents);
    // Reads still under way come back to nothing.
    m_readingDocuments.clear();
}

DocumentController& DocumentController::sharedDocumentController()
{
    // Made parented to the application object. The constructor stores it in the slot, so the slot
    // is filled when the next line reads it.
    if (!sharedSlot())
        new DocumentController(qApp);
    return *sharedSlot();
}

DocumentController* DocumentController::existingSharedDocumentController()
{
    return sharedSlot();
}

void DocumentController::resetSharedForTesting()
{
    delete sharedSlot();
    sharedSlot() = nullptr;
}

// ---------------------------------------------------------------- documents

void DocumentController::addDocument(Document* document)
{
    // A null or already listed document is ignored. The controller becomes its QObject parent.
    if (!document || m_documents.contains(document))
        return;
    m_documents << document;
    document->setParent(this);
    Q_EMIT documentAdded(document);
}

void DocumentController::removeDocument(Document* document)
{
    // The cached identity is dropped even for a document that is not listed. documentRemoved is
    // emitted only when something was actually removed.
    m_identities.remove(document);
    if (!m_documents.removeAll(document))
        return;
    Q_EMIT documentRemoved(document);
}

void DocumentController::forgetDocument(Document* document)
{
    // Unlike removeDocument, this emits no documentRemoved.
    m_documents.removeAll(document);
    m_identities.remove(document);
}

Document* DocumentController::documentForURL(const QUrl& url) const
{
    if (url.isEmpty())
        return nullptr;
    // Non-local URLs match only by exact equality.
    if (!url.isLocalFile()) {
        for (Document* document : m_documents) {
            if (document->fileURL() == url)
                return document;
        }
        return nullptr;
    }
    // The path as the document has it, else any other spelling of its file.
    const QString path = url.toLocalFile();
    // The exact-path pass comes first and needs no identity. The identity of the asked path is
    // computed once; each document's identity comes from the cache.
    for (Document* document : m_documents) {
        if (document->fileURL().isLocalFile() && document->fileURL().toLocalFile() == path)
            return document;
    }
    const QString identity = fileIdentity(path);
    for (Document* document : m_documents) {
        if (document->fileURL().isLocalFile() && identityOf(document) == identity)
            return document;
    }
    return nullptr;
}

QString DocumentController::identityOf(Document* document) const
{
    // The cache entry holds the path it was computed for. After a Save As moves a document from
    // /a/b.txt to /c.txt, the stored path no longer matches and the identity is computed again.
    const QString path = document->fileURL().toLocalFile();
    auto known = m_identities.constFind(document);
    if (known != m_identities.constEnd() && known->first == path)
        return known->second;
    const QString identity = fileIdentity(path);
    m_identities.insert(document, {path, identity});
    return identity;
}

Document* DocumentController::currentDocument() const
{
    // The current document is the one whose window controller owns the active window. It is null
    // when no window is active or the active window shows no document.
    QWidget* active = QApplication::activeWindow();
    if (!active)
        return nullptr;
    for (WindowController* controller : WindowController::allWindowControllers()) {
        if (controller->window() == active && controller->document())
            return controller->document();
    }
    return nullptr;
}

bool DocumentController::hasEditedDocuments() const
{
    for (Document* document : m_documents) {
        if (document->isDocumentEdited())
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- making

QString DocumentController::defaultType() const
{
    return QStringLiteral("Plain Text");
}

QString DocumentController::typeForContentsOfURL(const QUrl&, Error*) const
{
    return defaultType();
}

std::unique_ptr<Document> DocumentController::makeDocumentForType(const QString& type)
{
    // Without a factory no document can be made. The make methods turn that null into a "No
    // document of the type" error.
    if (m_factory)
        return m_factory(type);
    return nullptr;
}

std::unique_ptr<Document> DocumentController::makeUntitledDocumentOfType(const QString& type, Error* error)
{
    std::unique_ptr<Document> document = makeDocumentForType(type);
    if (!document) {
        setError(error, Error::withDescription(ErrorDomainCocoa, FileReadUnknownError,
                                               QStringLiteral("No document of the type “%1” can be made.").arg(type)));
        return nullptr;
    }
    document->setFileType(type);
    return document;
}

std::unique_ptr<Document> DocumentController::makeDocumentWithContentsOfURL(const QUrl& url, const QString& type, Error* error)
{
    std::unique_ptr<Document> document = makeDocumentForType(type);
    if (!document) {
        setError(error, Error::withDescription(ErrorDomainCocoa, FileReadUnknownError,
                                               QStringLiteral("No document of the type “%1” can be made.").arg(type)));
        return nullptr;
    }
    document->setFileType(type);
    // The document knows its file while it reads (readers look up per-file settings).
    document->setFileURL(url);
    if (!document->readFromURL(url, type, error))
        return nullptr;
    // The date is taken only after a successful read. The document then starts out having seen the
    // file it read.
    document->setFileModificationDate(Document::modificationDateOnDisk(url));
    return document;
}

namespace {
// Files are read one after another, so that files chosen together open in the
// order they were chosen.
QThreadPool* readingPool()
{
    // A guarded pointer, so a pool deleted together with the application is made afresh. One
    // thread means reads run in the order they were started.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return pool;
}
} // namespace

void DocumentController::makeDocumentWithContentsOfURL(const QUrl& url, const QString& type, MakeDone done)
{
    // When no document can be made, or it offers no read, done is still called later through a
    // queued call, never from inside this method. Both outcomes behave the same for the caller.
    std::unique_ptr<Document> document = makeDocumentForType(type);
    Document::BackgroundRead read;
    if (document) {
        document->setFileType(type);
        // Set before setFileURL. While it is set, notes of the file's date do not read the whole
        // file on this thread; the worker takes the fingerprint instead.
        document->setReadingOwnFile(true);
        document->setFileURL(url);
        read = document->backgroundReadOfURL(url, type);
    }
    if (!read) {
        const Error error = document ? Error(ErrorDomainCocoa, FileReadUnknownError)
                                     : Error::withDescription(ErrorDomainCocoa, FileReadUnknownError,
                                           QStringLiteral("No document of the type “%1” can be made.").arg(type));
        QMetaObject::invokeMethod(this, [done, error] { done(nullptr, error); }, Qt::QueuedConnection);
        return;
    }
    // The document waits here, unseen, while a worker reads the file; the worker
    // holds only its read, and its result comes back with a queued call.
    const quint64 ticket = ++m_lastReadTicket;
    // The ticket rises for each read. The controller owns the waiting document under that ticket,
    // and the worker holds only the read function.
    m_readingDocuments[ticket] = std::move(document);
    QPointer<DocumentController> self(this);
    // Memory is not given back meanwhile: the window would wait on the heap as it takes the page.
    readingPool()->start([self, read = std::move(read), ticket, url, type, done, hold = holdGiveBacks()]() {
        std::shared_ptr<Document::ReadResult> result = read();
        QObject* app = QCoreApplication::instance();
        // Without an application there is no main thread left to take the result, so it is
        // dropped.
        if (!app)
            return;
        // Queued on the application object, so the call reaches the main thread even if the
        // controller is gone. The guarded pointer then skips it.
        QMetaObject::invokeMethod(app, [self, result, ticket, url, type, done, hold] {
            if (self)
                self->finishReading(ticket, url, type, result, done);
        }, Qt::QueuedConnection);
    });
}

void DocumentController::finishReading(quint64 ticket, const QUrl& url, const QString& type,
                                       const std::shared_ptr<Document::ReadResult>& result, const MakeDone& done)
{
    auto waiting = m_readingDocuments.find(ticket);
    // A ticket no longer in the map is ignored.
    if (waiting == m_readingDocuments.end())
        return;
    std::unique_ptr<Document> document = std::move(waiting->second);
    m_readingDocuments.erase(waiting);
    Error error;
    // A null result or a failed take-in both fail. A failure that set no error gets the generic
    // read error, so done never receives a null document together with a null error.
    if (!result || !document->readFromResult(url, type, *result, &error)) {
        if (error.isNull())
            error = Error(ErrorDomainCocoa, FileReadUnknownError);
        done(nullptr, error);
        return;
    }
    // The flag is cleared only on success; a failed document is destroyed when the unique_ptr
    // leaves scope. The date is noted after the flag is cleared and the fingerprint has come from
    // the result.
    document->setReadingOwnFile(false);
    document->setFileModificationDate(Document::modificationDateOnDisk(url));
    done(std::move(document), Error());
}

std::unique_ptr<Document> DocumentController::makeDocumentForRestoration(const QUrl& url, const QUrl& autosaveURL,
                                                                         const QString& type, Error* error)
{
    // Without a side file this is a plain open of the file. An untitled document without a side
    // file gives null and leaves the error untouched.
    const bool hasSideFile = autosaveURL.isLocalFile() && QFileInfo::exists(autosaveURL.toLocalFile());
    if (!hasSideFile)
        return url.isEmpty() ? nullptr : makeDocumentWithContentsOfURL(url, type, error);
    std::unique_ptr<Document> document = makeDocumentForType(type);
    if (!document)
        return nullptr;
    document->setFileType(type);
    // The document takes the real file's URL but reads its text from the side file.
    document->setFileURL(url);
    Error sideFileError;
    if (!document->readFromURL(autosaveURL, type, &sideFileError)) {
        // The side file is left where it is; the document comes back as saved.
        log(QStringLiteral("Could not read the unsaved changes in %1: %2")
                .arg(autosaveURL.toLocalFile(), sideFileError.localizedDescription()));
        // An untitled document has no file to fall back to, so the side file's error is reported.
        // Otherwise the saved file is opened as if there were no side file.
        if (url.isEmpty()) {
            setError(error, sideFileError);
            return nullptr;
        }
        return makeDocumentWithContentsOfURL(url, type, error);
    }
    // On success the changes stay in the side file: per its declaration, the document is edited
    // and based on the file version the side file records.
    document->adoptSideFile(autosaveURL);
    return document;
}

Document* DocumentController::openUntitledDocumentAndDisplay(bool display, Error* error)
{
    std::unique_ptr<Document> made = makeUntitledDocumentOfType(defaultType(), error);
    if (!made)
        return nullptr;
    // Ownership moves to the controller through addDocument. An untitled document is not noted as
    // recent.
    Document* document = made.release();
    addDocument(document);
    document->makeWindowControllers();
    if (display)
        document->showWindows();
    return document;
}

Document* DocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display, Error* error)
{
    // A document already open under any spelling of the path is reused, with no second read.
    if (Document* open = documentForURL(url)) {
        if (display)
            open->showWindows();
        return open;
    }
    const QString type = typeForContentsOfURL(url, error);
    // An empty type stands for failure, with the error set by typeForContentsOfURL.
    if (type.isEmpty())
        return nullptr;
    std::unique_ptr<Document> made = makeDocumentWithContentsOfURL(url, type, error);
    if (!made)
        return nullptr;
    Document* document = made.release();
    addOpenedDocument(document, display);
    return document;
}

void DocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display, OpenDone done)
{
    if (Document* open = documentForURL(url)) {
        if (display)
            open->showWindows();
        if (done)
            done(open, Error());
        return;
    }
    // An open of the same file already under way gets this request's callback. Display is ORed in,
    // so one request asking for windows is enough.
    auto pending = m_pendingOpens.find(openingKey(url));
    if (pending != m_pendingOpens.end()) {
        pending->display = pending->display || display;
        if (done)
            pending->waiting.append(std::move(done));
        return;
    }
    Error error;
    const QString type = typeForContentsOfURL(url, &error);
    // A type failure is reported through a queued call, like the other async failures.
    if (type.isEmpty()) {
        if (done)
            QMetaObject::invokeMethod(this, [done, error] { done(nullptr, error); }, Qt::QueuedConnection);
        return;
    }
    // The pending entry exists before the read starts, so requests arriving meanwhile join it.
    PendingOpen& opening = m_pendingOpens[openingKey(url)];
    opening.display = display;
    if (done)
        opening.waiting.append(std::move(done));
    QPointer<DocumentController> self(this);
    makeDocumentWithContentsOfURL(url, type, [self, url](std::unique_ptr<Document> made, const Error& error) {
        if (!self)
            return;
        // The entry is taken out before any callback runs, so a callback that opens the file again
        // starts afresh.
        const PendingOpen opening = self->m_pendingOpens.take(openingKey(url));
        Document* document = nullptr;
        // A document opened meanwhile by another path, such as the synchronous open, stays the
        // only one. The freshly read one is destroyed with the unique_ptr.
        if (Document* open = self->documentForURL(url)) {
            // Opened meanwhile another way: that document stays the only one.
            document = open;
            if (opening.display)
                open->showWindows();
        } else if (made) {
            document = made.release();
            self->addOpenedDocument(document, opening.display);
        }
        // Every joined request gets the same document. They get the read's error only when there
        // is none.
        for (const OpenDone& waiting : opening.waiting)
            waiting(document, document ? Error() : error);
    });
}

bool DocumentController::isOpeningURL(const QUrl& url) const
{
    return m_pendingOpens.contains(openingKey(url));
}

void DocumentController::openDocumentPresentingErrors(const QUrl& url)
{
    openDocumentWithContentsOfURL(url, true, [](Document* document, const Error& error) {
        // User cancellations and error-less failures are not shown.
        if (!document && !error.isNull() && !error.isUserCancelled())
            Alert::presentError(error, QApplication::activeWindow());
    });
}

void DocumentController::addOpenedDocument(Document* document, bool display)
{
    // The document is listed and noted as recent before its windows are made and shown.
    addDocument(document);
    noteNewRecentDocument(document);
    document->makeWindowControllers();
    if (display)
        document->showWindows();
}

void DocumentController::newDocument()
{
    Error error;
    if (!openUntitledDocumentAndDisplay(true, &error) && !error.isNull() && !error.isUserCancelled())
        Alert::presentError(error, QApplication::activeWindow());
}

void DocumentController::openDocument()
{
    // Each file is read on a worker; each failure is presented when its read ends.
    for (const QUrl& url : URLsFromRunningOpenPanel())
        openDocumentPresentingErrors(url);
}

// ---------------------------------------------------------------- recent documents

int DocumentController::maximumRecentDocumentCount() const
{
    // A missing, non-integer or negative setting gives 10. Zero is allowed and empties the list on
    // the next note.
    const QVariant limit = UserDefaults::standard().value(RecentDocumentsLimitKey);
    bool ok = false;
    const int count = limit.toInt(&ok);
    return ok && count >= 0 ? count : 10;
}

QList<QUrl> DocumentController::recentDocumentURLs() const
{
    QList<QUrl> urls;
    // Empty stored paths are skipped.
    for (const QString& path : UserDefaults::standard().stringListValue(RecentDocumentsKey)) {
        if (!path.isEmpty())
            urls << QUrl::fromLocalFile(path);
    }
    return urls;
}

void DocumentController::noteNewRecentDocumentURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return;
    // Cleaning the path makes "/a/./b" and "/a/b" one entry. With a limit of 3 and [b, c, d],
    // opening c gives [c, b, d]; then opening e gives [e, c, b], dropping d.
    const QString path = QDir::cleanPath(url.toLocalFile());
    QStringList paths = UserDefaults::standard().stringListValue(RecentDocumentsKey);
    paths.removeAll(path);
    paths.prepend(path);
    const int limit = maximumRecentDocumentCount();
    while (paths.size() > limit)
        paths.removeLast();
    UserDefaults::standard().setValue(RecentDocumentsKey, paths);
}

void DocumentController::noteNewRecentDocument(Document* document)
{
    if (document && !document->fileURL().isEmpty())
        noteNewRecentDocumentURL(document->fileURL());
}

void DocumentController::clearRecentDocuments()
{
    UserDefaults::standard().removeValue(RecentDocumentsKey);
}

// ---------------------------------------------------------------- open panel

void DocumentController::setOpenPanelResponderForTesting(std::function<QList<QUrl>()> responder)
{
    openPanelResponder() = std::move(responder);
}

int DocumentController::runModalOpenPanel(QFileDialog& panel)
{
    // Runs the dialog modally. Its result is compared with QDialog::Accepted by the caller.
    return panel.exec();
}

QList<QUrl> DocumentController::URLsFromRunningOpenPanel()
{
    QFileDialog panel(QApplication::activeWindow());
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setFileMode(QFileDialog::ExistingFiles);
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    // The dialog is set up but never shown. The first chosen URL is selected on it, and an empty
    // list selects an empty URL.
    if (openPanelResponder()) {
        // Tests still go through the subclass's preparation of the dialog.
        const QList<QUrl> urls = openPanelResponder()();
        panel.selectUrl(urls.value(0));
        return urls;
    }
    if (runModalOpenPanel(panel) != QDialog::Accepted)
        return {};
    return panel.selectedUrls();
}

// ---------------------------------------------------------------- quitting

namespace {

// Saves the edited documents that have a file, one after the other, then calls done.
void saveInTurn(QList<QPointer<Document>> queue, std::function<void()> done)
{
    // Closed documents (null pointers), unedited ones and untitled ones are skipped; an untitled
    // one would need a save dialog. The next save starts from each save's completion whatever its
    // outcome.
    while (!queue.isEmpty() && (!queue.constFirst() || !queue.constFirst()->isDocumentEdited() || queue.constFirst()->fileURL().isEmpty()))
        queue.removeFirst();
    if (queue.isEmpty()) {
        done();
        return;
    }
    QPointer<Document> document = queue.takeFirst();
    document->saveDocumentWithDelegate([queue, done](Document*, bool) { saveInTurn(queue, done); });
}

} // namespace

void DocumentController::closeDocumentsInTurn(QList<QPointer<Document>> queue, bool editedOnly, std::function<void(bool)> done)
{
    // Documents already closed are skipped, and unedited ones too when editedOnly is set.
    while (!queue.isEmpty() && (!queue.constFirst() || (editedOnly && !queue.constFirst()->isDocumentEdited())))
        queue.removeFirst();
    if (queue.isEmpty()) {
        done(true);
        return;
    }
    QPointer<Document> document = queue.takeFirst();
    QPointer<DocumentController> self(this);
    document->canCloseDocument([self, document, queue, editedOnly, done](bool shouldClose) {
        // One refusal ends the whole run with false. Documents closed before it stay closed.
        if (!shouldClose) {
            done(false);
            return;
        }
        if (document)
            document->close();
        // Once the controller is gone, the rest of the queue is left as it is and the run reports
        // true.
        if (self)
            self->closeDocumentsInTurn(queue, editedOnly, done);
        else
            done(true);
    });
}

void DocumentController::askInTurn(QList<QPointer<Document>> queue, QList<QPointer<Document>> discarded, ReviewDone done)
{
    // Only edited documents are asked about, and only those still edited when their turn comes.
    while (!queue.isEmpty() && (!queue.constFirst() || !queue.constFirst()->isDocumentEdited()))
        queue.removeFirst();
    if (queue.isEmpty()) {
        done(true, discarded);
        return;
    }
    QPointer<Document> document = queue.takeFirst();
    // The question names the document its window shows.
    if (!document->windowControllers().isEmpty())
        document->showWindows();
    QPointer<DocumentController> self(this);
    document->canCloseDocument([self, document, queue, discarded, done](bool shouldClose) mutable {
        // A cancel reports false with an empty list, dropping what was collected so far.
        if (!shouldClose) {
            done(false, {});
            return;
        }
        // Still edited after a yes: the user chose not to save it.
        if (document && document->isDocumentEdited())
            discarded << document;
        if (self)
            self->askInTurn(queue, discarded, done);
        else
            done(true, discarded);
    });
}

void DocumentController::reviewUnsavedDocumentsBeforeQuitting(ReviewDone done)
{
    // A save still writing its file: what it leaves unsaved is known once it ends.
    for (Document* document : std::as_const(m_documents)) {
        // The first save still writing makes the whole review start again once it ends. Any
        // further save under way is found by that repeat.
        if (document->hasSaveUnderWay()) {
            QPointer<DocumentController> self(this);
            document->afterSaveUnderWay([self, done = std::move(done)]() mutable {
                if (self)
                    self->reviewUnsavedDocumentsBeforeQuitting(std::move(done));
                else
                    done(false, {});
            });
            return;
        }
    }
    QList<QPointer<Document>> edited;
    for (Document* document : m_documents) {
        if (document->isDocumentEdited())
            edited << document;
    }
    // With no edited document, askInTurn reports true with no discarded ones at once. With one,
    // its own question is asked without the summary alert.
    if (edited.size() <= 1) {
        askInTurn(edited, {}, std::move(done));
        return;
    }
    Alert alert;
    alert.setMessageText(QStringLiteral("You have %1 documents with unsaved changes. Do you want to review these changes before quitting?").arg(edited.size()));
    QString informative = QStringLiteral("If you don’t review your documents, all your changes will be lost.");
    // Documents changed without a window of their own (a replace across files) are
    // named, with their folders: the user cannot see them anywhere else. A replace
    // across a project leaves hundreds: the first few are named, so that the question
    // and its buttons stay on the screen.
    constexpr qsizetype MostNamed = 8;
    QStringList hidden;
    qsizetype unnamed = 0;
    for (const QPointer<Document>& document : std::as_const(edited)) {
        if (document && document->windowControllers().isEmpty()) {
            // With 11 documents lacking windows, 8 are named and the text ends with "and 3 more."
            if (hidden.size() < MostNamed)
                hidden << document->nameWithFolder();
            else
                ++unnamed;
        }
    }
    if (unnamed > 0)
        informative += QStringLiteral("\n\nNot shown in any window: %1 and %2 more.")
                           .arg(hidden.join(QStringLiteral(", ")))
                           .arg(unnamed);
    else if (!hidden.isEmpty())
        informative += QStringLiteral("\n\nNot shown in any window: %1.").arg(hidden.join(QStringLiteral(", ")));
    alert.setInformativeText(informative);
    alert.addButton(QStringLiteral("Review Changes…"));
    alert.addButton(QStringLiteral("Cancel"));
    alert.addButton(QStringLiteral("Discard Changes"));
    // Documents no window shows can be many (a replace across a project): one answer
    // saves them all. Whatever is still unsaved then (no file yet, a failed save) is
    // asked about in turn.
    const int saveAll = hidden.isEmpty() ? -1 : alert.addButton(QStringLiteral("Save All"));
    const int response = alert.runModal();
    if (response == saveAll) {
        QPointer<DocumentController> self(this);
        // Documents saved by then are no longer edited, so askInTurn skips them and asks only
        // about the rest.
        saveInTurn(edited, [self, edited, done = std::move(done)]() mutable {
            if (self)
                self->askInTurn(edited, {}, std::move(done));
            else
                done(false, {});
        });
    } else if (response == Alert::FirstButtonReturn)
        askInTurn(edited, {}, std::move(done));
    else if (response == Alert::ThirdButtonReturn)
        done(true, edited);
    else
        done(false, {});
}

void DocumentController::reviewUnsavedDocuments(std::function<void(bool)> done)
{
    // Discarded documents are closed only when quitting goes on, before done is called.
    reviewUnsavedDocumentsBeforeQuitting([done](bool shouldTerminate, const QList<QPointer<Document>>& discarded) {
        if (shouldTerminate) {
            for (const QPointer<Document>& document : discarded) {
                if (document)
                    document->close();
            }
        }
        done(shouldTerminate);
    });
}

void DocumentController::closeAllDocuments(std::function<void(bool)> done)
{
    QList<QPointer<Document>> all;
    for (Document* document : m_documents)
        all << document;
    QPointer<DocumentController> self(this);
    // Edited documents are asked about and closed one by one. Only when none refused are all the
    // remaining documents closed too.
    closeDocumentsInTurn(all, true, [self, done](bool ok) {
        if (ok && self) {
            const QList<Document*> rest = self->m_documents;
            for (Document* document : rest)
                document->close();
        }
        done(ok);
    });
}

void DocumentController::autosaveAllDocuments(std::function<void()> done)
{
    const QList<Document*> documents = m_documents;
    for (Document* document : documents) {
        QPointer<Document> guard(document);
        // Not implicitly cancellable. Errors are only logged.
        document->autosaveWithImplicitCancellability(false, [guard](const Error& error) {
            if (!error.isNull())
                log(QStringLiteral("Error autosaving: %1").arg(error.localizedDescription()));
        });
    }
    // done runs once every autosave has been started, without waiting for their completions.
    if (done)
        done();
}

void DocumentController::writeSideFilesNow()
{
    // A copy, so a document leaving the list during the loop does not disturb it.
    const QList<Document*> documents = m_documents;
    for (Document* document : documents)
        document->writeSideFileNow();
}

void DocumentController::writeSideFilesSoon()
{
    const QList<Document*> documents = m_documents;
    for (Document* document : documents)
        document->writeSideFileSoon();
}

bool DocumentController::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends WindowBlocked to windows that a modal window blocks. Only the shared controller
    // reacts, and the event is passed on untouched.
    if (event->type() == QEvent::WindowBlocked && sharedSlot() == this)
        writeSideFilesNow();
    return QObject::eventFilter(watched, event);
}

void DocumentController::setAutosavingDelay(int seconds)
{
    // Negative delays count as 0, and 0 stops the timer. A delay of 30 seconds starts the timer
    // with 30000 ms.
    m_autosavingDelay = qMax(0, seconds);
    if (!m_autosaveTimer) {
        // The timer and its handler are made once. Later calls only restart or stop it.
        m_autosaveTimer = new QTimer(this);
        connect(m_autosaveTimer, &QTimer::timeout, this, [this] {
            // A document whose change is still being made a part a turn is left to its
            // side file, written once the change ends: autosaved now, it would make the
            // rest of the change at once and hold the window meanwhile.
            const QList<Document*> documents = m_documents;
            for (Document* document : documents) {
                if (document->isChangeUnderWay())
                    continue;
                // Errors of the periodic autosave are only logged and never presented.
                document->autosaveInBackground([](const Error& error) {
                    if (!error.isNull())
                        log(QStringLiteral("Error autosaving: %1").arg(error.localizedDescription()));
                });
            }
        });
    }
    if (m_autosavingDelay > 0)
        m_autosaveTimer->start(m_autosavingDelay * 1000);
    else
        m_autosaveTimer->stop();
}

} // namespace kit
