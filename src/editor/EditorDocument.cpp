/*
 * Keeps the single registered document source in a function-local static pointer and gives default
 * forms of the two stepwise operations. Each does its work at once and queues its callback on the
 * application object, so the callback runs on a later turn of the event loop and never inside the
 * call that asked for it.
 */
#include "editor/EditorDocument.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
// Returns a reference to the static, so setShared can write the same pointer that shared() and
// available() read.
EditorDocumentSource*& sharedSource()
{
    static EditorDocumentSource* source = nullptr;
    return source;
}
} // namespace

EditorDocumentSource* EditorDocumentSource::shared()
{
    return sharedSource();
}

EditorDocumentSource* EditorDocumentSource::available()
{
    EditorDocumentSource* source = sharedSource();
    return source && source->hasDocuments() ? source : nullptr;
}

void EditorDocumentSource::setShared(EditorDocumentSource* source)
{
    sharedSource() = source;
}

void EditorDocument::prepareTextViewInSteps(std::function<void()> ready)
{
    textView();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [ready = std::move(ready)] {
        if (ready)
            ready();
    }, Qt::QueuedConnection);
}

void EditorDocumentSource::openDocumentInBackground(const QUrl& url, bool display, OpenDone done)
{
    kit::Error error;
    EditorDocument* document = openDocument(url, display, &error);
    QPointer<QObject> guard(document ? document->documentObject() : nullptr);
    const bool had = document != nullptr;
    // The guard becomes null if the document's object is destroyed before the queued call runs;
    // done then receives no document, along with the copied error.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done), document, guard, had, error] {
        if (done)
            done(had && guard ? document : nullptr, error);
    }, Qt::QueuedConnection);
}
