/*
 * Finds or creates the preview's view of an open editor document, and tells previews when editors
 * change. KELPreviewDocumentForDocument first looks for a preview document whose notification
 * object is the document's kit::Document pointer; only if none is found does it attach a named
 * PreviewDocumentHolder child whose adapter reads the document through guarded callbacks.
 * KELInstallPreviewDocumentLookup, which runs its body once, lets previews resolve a file path to
 * an open document and forwards typing and saves by file path.
 */
#include "document/KELPreviewDocumentLookup.h"

#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/NotificationCenter.h"
#include "preview/KELPreviewDocument.h"
#include "support/Notifications.h"

#include <QPointer>
#include <QUrl>

namespace {

// The cast to the kit::Document base makes the pointer match the object that document
// notifications carry.
const void* notificationObject(const MyDocument* document) { return static_cast<const kit::Document*>(document); }

// The preview's view of a document that no preview has taken yet; it goes with
// the document.
class PreviewDocumentHolder : public QObject
{
public:
    explicit PreviewDocumentHolder(MyDocument* document)
        : QObject(document)
    {
        setObjectName(QStringLiteral("KELCheckerPreviewDocument"));
        // The guard makes each callback return an empty value once the document is gone.
        QPointer<MyDocument> guard(document);
        KELPreviewDocumentAdapter::Functions functions;
        functions.text = [guard] { return guard ? guard->docContents().value_or(QString()) : QString(); };
        functions.encoding = [guard] { return guard ? guard->encoding() : kit::NoEncoding; };
        functions.filePath = [guard] { return guard ? guard->filePath() : QString(); };
        functions.displayName = [guard] { return guard ? guard->displayName() : QString(); };
        m_adapter = std::make_unique<KELPreviewDocumentAdapter>(notificationObject(document), functions);
    }
    // The holder is a child of the document and dies with it; the adapter is told it closed before
    // it is destroyed.
    ~PreviewDocumentHolder() override { m_adapter->previewDocumentDidClose(); }
    KELPreviewDocument* previewDocument() const { return m_adapter.get(); }

private:
    std::unique_ptr<KELPreviewDocumentAdapter> m_adapter;
};

QList<MyDocument*> openDocuments()
{
    QList<MyDocument*> list;
    if (MyDocumentController* controller = MyDocumentController::sharedDocumentController()) {
        for (kit::Document* document : controller->documents()) {
            if (auto* text = dynamic_cast<MyDocument*>(document))
                list << text;
        }
    }
    return list;
}

} // namespace

KELPreviewDocument* KELPreviewDocumentForDocument(MyDocument* document)
{
    if (!document)
        return nullptr;
    const void* object = notificationObject(document);
    for (KELPreviewDocument* candidate : KELPreviewDocument::documents()) {
        if (candidate->previewNotificationObject() == object)
            return candidate;
    }
    // The object name lets later calls find the existing holder instead of creating another one
    // for each call.
    auto* holder = document->findChild<PreviewDocumentHolder*>(
        QStringLiteral("KELCheckerPreviewDocument"), Qt::FindDirectChildrenOnly);
    if (!holder)
        holder = new PreviewDocumentHolder(document);
    return holder->previewDocument();
}

void KELInstallPreviewDocumentLookup()
{
    // The guard keeps the lookup from being set again and the observers from being added twice.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    KELPreviewDocument::setOpenDocumentLookup([](const QString& path) -> KELPreviewDocument* {
        MyDocumentController* controller = MyDocumentController::sharedDocumentController();
        if (!controller || path.isEmpty())
            return nullptr;
        auto* document = dynamic_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path)));
        return document ? KELPreviewDocumentForDocument(document) : nullptr;
    });
    auto& center = kit::NotificationCenter::defaultCenter();
    // Typing in any editor: the previews of pages that use its file follow.
    center.addObserver(KELTextDidChangeNotification, nullptr, [](const kit::Notification& note) {
        for (MyDocument* document : openDocuments()) {
            // Text-change notifications carry the editor's text view, so it is matched against
            // each document's existing view.
            if (static_cast<const void*>(document->existingTextView()) == note.object) {
                KELPreviewDocument::openDocumentDidChange(document->filePath());
                return;
            }
        }
    });
    // A save changes what PHP and includes read from the disk.
    center.addObserver(KELDocumentEditedStateDidChangeNotification, nullptr, [](const kit::Notification& note) {
        for (MyDocument* document : openDocuments()) {
            // Only the change to not-edited (a save or revert) counts, because only then does the
            // file on disk match the editor.
            if (static_cast<const void*>(document) == note.object && !document->isDocumentEdited()) {
                KELPreviewDocument::openDocumentDidChange(document->filePath());
                return;
            }
        }
    });
}
