/*
 * Keeps a document's checked errors sorted by text location and hands them to its editor, runs one
 * process-wide hook as any document is destroyed, and lets a plain QObject act as a checked
 * document through an adapter child. setDocumentErrors stores the list first, then calls
 * documentErrorsDidChange, then posts the errors-changed notification. adapterForDocument finds an
 * adapter again by its object name among the document's direct children and reuses it; the
 * document, as its QObject parent, owns it.
 */
#include "checker/KELSyntaxCheckDocument.h"

#include "kit/NotificationCenter.h"

#include <algorithm>

void KELSyntaxCheckDocument::setDocumentErrors(const std::optional<QList<KELSyntaxCheckError>>& errors, QList<KELSyntaxCheckError> toEdit)
{
    m_documentErrors.clear();
    // With no errors (nullopt) the stored list stays empty, and the editor is given that empty
    // list.
    if (errors) {
        // A check's errors come as copies, sorted: a long list is shared as it is, not
        // copied or sorted again (nor detached by looking at it).
        const auto isCopy = [](const KELSyntaxCheckError& e) { return e.documentPath().isEmpty() && !e.nonInvalidatingError(); };
        if (std::all_of(errors->cbegin(), errors->cend(), isCopy)) {
            m_documentErrors = *errors;
        } else {
            m_documentErrors.reserve(errors->size());
            for (const KELSyntaxCheckError& e : *errors)
                m_documentErrors.append(e.copy());
        }
        const auto byLocation = [](const KELSyntaxCheckError& a, const KELSyntaxCheckError& b) {
            return KELSyntaxCheckError::compareByTextLocation(a, b) < 0;
        };
        // The test only reads, so a list that arrives sorted stays shared; stable_sort keeps the
        // given order of errors at the same location.
        if (!std::is_sorted(m_documentErrors.cbegin(), m_documentErrors.cend(), byLocation))
            std::stable_sort(m_documentErrors.begin(), m_documentErrors.end(), byLocation);
    }
    // The editor moves its errors in place: a list it shared would be copied by its first
    // edit, on the window's thread.
    const bool ownCopy = errors && m_documentErrors.isSharedWith(*errors) && toEdit.size() == errors->size();
    // toEdit goes to the editor only while the stored list still shares the given one (every error
    // was a copy and no sort ran) and toEdit has as many errors; otherwise the editor gets the
    // stored list.
    documentErrorsDidChange(ownCopy ? std::move(toEdit) : m_documentErrors);
    kit::NotificationCenter::defaultCenter().post(KELDocumentErrorsDidChangeNotification, syntaxCheckNotificationObject());
}

namespace {
// One handler for the whole process, shared by every document; setWillBeDestroyedHandler replaces
// it rather than adding another.
KELSyntaxCheckDocument::WillBeDestroyedHandler& willBeDestroyedHandler()
{
    static KELSyntaxCheckDocument::WillBeDestroyedHandler handler;
    return handler;
}
} // namespace

void KELSyntaxCheckDocument::setWillBeDestroyedHandler(WillBeDestroyedHandler handler)
{
    willBeDestroyedHandler() = std::move(handler);
}

KELSyntaxCheckDocument::~KELSyntaxCheckDocument()
{
    // When no handler has been set, destruction runs nothing.
    if (willBeDestroyedHandler())
        willBeDestroyedHandler()(this);
}

KELSyntaxCheckDocumentAdapter::KELSyntaxCheckDocumentAdapter(QObject* document, const Functions& functions)
    : QObject(document)
    , m_object(document)
    , m_functions(functions)
{
    // existingAdapterForDocument searches by this exact name, so the two must stay the same.
    setObjectName(QStringLiteral("KELSyntaxCheckDocumentAdapter"));
}

KELSyntaxCheckDocumentAdapter* KELSyntaxCheckDocumentAdapter::existingAdapterForDocument(const QObject* document)
{
    return document ? document->findChild<KELSyntaxCheckDocumentAdapter*>(QStringLiteral("KELSyntaxCheckDocumentAdapter"), Qt::FindDirectChildrenOnly)
                    : nullptr;
}

KELSyntaxCheckDocumentAdapter* KELSyntaxCheckDocumentAdapter::adapterForDocument(QObject* document, const Functions& functions)
{
    if (!document)
        return nullptr;
    // An existing adapter keeps the functions it was made with; the ones passed here are then
    // unused.
    if (KELSyntaxCheckDocumentAdapter* existing = existingAdapterForDocument(document))
        return existing;
    return new KELSyntaxCheckDocumentAdapter(document, functions);
}

std::unique_ptr<KELSyntaxCheckPreview> KELSyntaxCheckDocumentAdapter::makeSyntaxCheckPreview()
{
    // Without a preview function, the base class's preview is used.
    if (m_functions.preview)
        return m_functions.preview();
    return KELSyntaxCheckDocument::makeSyntaxCheckPreview();
}

void KELSyntaxCheckDocumentAdapter::documentErrorsDidChange(QList<KELSyntaxCheckError> toEdit)
{
    // Without an errorsChanged function the list is dropped.
    if (m_functions.errorsChanged)
        m_functions.errorsChanged(std::move(toEdit));
}
