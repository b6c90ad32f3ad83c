#include "document/MyDocumentEditorSource.h"

#include "document/MyDocument.h"
#include "document/MyDocumentCommands.h"
#include "document/MyDocumentController.h"
#include "document/MyDocumentPlaceholder.h"
#include "kit/text/TextStorage.h"

#include <QCoreApplication>
#include <QPointer>

MyDocumentEditorSource& MyDocumentEditorSource::sharedInstance()
{
    static MyDocumentEditorSource instance;
    return instance;
}

void MyDocumentEditorSource::install()
{
    EditorDocumentSource::setShared(&sharedInstance());
}

bool MyDocumentEditorSource::hasDocuments() const
{
    return MyDocumentController::sharedDocumentController() != nullptr;
}

QList<std::shared_ptr<DocumentContents>> MyDocumentEditorSource::allDocumentsAndPlaceholders()
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    return controller ? controller->allDocumentsAndPlaceholders() : QList<std::shared_ptr<DocumentContents>>();
}

std::shared_ptr<DocumentContents> MyDocumentEditorSource::placeholderForPath(const QString& path)
{
    return std::make_shared<MyDocumentPlaceholder>(path);
}

EditorDocument* MyDocumentEditorSource::documentForURL(const QUrl& url)
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    return controller ? dynamic_cast<MyDocument*>(controller->documentForURL(url)) : nullptr;
}

bool MyDocumentEditorSource::isOpenDocument(EditorDocument* document)
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    auto* myDocument = dynamic_cast<MyDocument*>(document);
    return controller && myDocument && controller->documents().contains(myDocument);
}

EditorDocument* MyDocumentEditorSource::openDocument(const QUrl& url, bool display, kit::Error* error)
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    return controller ? qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(url, display, error)) : nullptr;
}

void MyDocumentEditorSource::openDocumentInBackground(const QUrl& url, bool display, OpenDone done)
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (!controller) {
        EditorDocumentSource::openDocumentInBackground(url, display, std::move(done));
        return;
    }
    // The controller may answer before it returns (a file open already): the answer
    // waits for the next turn, as the read's would.
    auto answer = [done = std::move(done)](kit::Document* document, const kit::Error& error) {
        QPointer<kit::Document> guard(document);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done, guard, error] {
            if (done)
                done(qobject_cast<MyDocument*>(guard.data()), error);
        }, Qt::QueuedConnection);
    };
    // A page opened unseen gets its editor when the one who opened it asks for it (made
    // a part a turn on a large page), not in the turn it arrives.
    if (display)
        controller->openDocumentWithContentsOfURL(url, true, std::move(answer));
    else
        controller->openDocumentWithoutEditor(url, std::move(answer));
}

EditorDocument* MyDocumentEditorSource::activeDocument()
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    return controller ? controller->activeDocument() : nullptr;
}

bool MyDocumentEditorSource::showLineNumberInActiveDocument(qint64 line, bool* hasDocument)
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    MyDocument* document = controller ? controller->activeDocument() : nullptr;
    const bool can = document && document->commands();
    if (hasDocument)
        *hasDocument = can;
    return can && document->commands()->showLineNumber(line);
}

QString MyDocumentEditorSource::filePathForTextView(const KELHTMLView* view)
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (!controller)
        return QString();
    for (kit::Document* document : controller->documents()) {
        auto* myDocument = dynamic_cast<MyDocument*>(document);
        if (myDocument && myDocument->existingTextView() == view)
            return myDocument->fileURLPath();
    }
    return QString();
}

std::function<QString()> MyDocumentEditorSource::textReaderForWorker(DocumentContents* contents)
{
    auto* document = dynamic_cast<MyDocument*>(contents);
    kit::TextStorage* storage = document ? document->textStorage() : nullptr;
    if (!storage)
        return {};
    // The storage's buffer is shared until the reader copies it out: the text of a large
    // page is neither joined here nor left shared with the storage (whose next edit would
    // then copy all of it in the window's turn).
    return [snapshot = std::make_shared<kit::TextStorage::SharedSnapshot>(storage->sharedSnapshot())] {
        QString text = snapshot->gapLength > 0 ? snapshot->joined()
                                               : QString(snapshot->buffer.constData(), snapshot->buffer.size());
        *snapshot = {};
        return text;
    };
}
