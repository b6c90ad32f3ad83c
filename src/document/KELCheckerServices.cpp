/*
 * Connects documents to the syntax checker. For a document it makes, or reuses, an adapter whose
 * functions reach the document only through a guard, and it puts the checker's commands into the
 * document commands' services. Once the document is deleted, each function returns an empty value
 * or does nothing.
 */
#include "document/KELCheckerServices.h"

#include "document/KELErrorChecker.h"
#include "document/KELPreviewDocumentLookup.h"
#include "document/KELSyntaxCheckGeneratorPreview.h"
#include "checker/KELSyntaxCheckTypeHTML.h"
#include "document/MyDocument.h"
#include "document/MyDocumentCommands.h"
#include "editor/KELHTMLView.h"
#include "preview/KELPreviewDocument.h"
#include "support/KELFileTypeManager.h"

#include <QPointer>

// Returns null for no document, and otherwise returns the adapter already made for it if there is
// one.
KELSyntaxCheckDocumentAdapter* KELSyntaxCheckDocumentForDocument(MyDocument* document)
{
    if (!document)
        return nullptr;
    if (KELSyntaxCheckDocumentAdapter* existing = KELSyntaxCheckDocumentAdapter::existingAdapterForDocument(document))
        return existing;
    // The lambdas hold a QPointer, not the raw pointer, so after the document is deleted each call
    // sees null instead of freed memory.
    QPointer<MyDocument> guard(document);
    KELSyntaxCheckDocumentAdapter::Functions functions;
    functions.text = [guard] { return guard ? guard->textForErrors() : QString(); };
    functions.fileTypeName = [guard] { return guard ? KELFileTypeManager::sharedInstance().typeNameForDocument(guard.data()) : QString(); };
    functions.displayName = [guard] { return guard ? guard->displayName() : QString(); };
    functions.syntaxTypeName = [guard] { return guard ? guard->syntaxTypeName() : QString(); };
    functions.textView = [guard]() -> kit::TextView* { return guard ? guard->textView() : nullptr; };
    functions.showDocument = [guard] {
        if (guard)
            guard->showWindows(false);
    };
    functions.revealDocument = [guard] {
        if (guard)
            guard->revealWindows();
    };
    functions.preview = [guard]() -> std::unique_ptr<KELSyntaxCheckPreview> {
        if (!guard)
            return nullptr;
        return std::make_unique<KELSyntaxCheckGeneratorPreview>(KELPreviewDocumentForDocument(guard.data()));
    };
    functions.errorsChanged = [guard](QList<KELSyntaxCheckError> errors) {
        if (guard)
            guard->setDocumentErrors(std::move(errors));
    };
    // The editor moves the errors it marks as the text is edited: the checker's list
    // selects them where they are now.
    functions.errorAsEdited = [guard](qsizetype index) -> std::optional<KELSyntaxCheckError> {
        // The index comes from the checker's list and may be stale: -1, or 5 when the document now
        // has 3 errors, gives nullopt rather than failing in at().
        if (!guard || index < 0 || index >= guard->documentErrors().size())
            return std::nullopt;
        return guard->documentErrors().at(index);
    };
    return KELSyntaxCheckDocumentAdapter::adapterForDocument(document, functions);
}

void KELInstallCheckerServices()
{
    MyDocumentCommands::Services& services = MyDocumentCommands::services();
    services.organizeTags = [](KELHTMLView* view) { KELSyntaxCheckTypeHTML::sharedInstance().organizeTags(view); };
    services.isSyntaxCheckAvailable = [](const QString& typeName) { return KELSyntaxCheck::isSyntaxCheckAvailableForTypeName(typeName); };
    // Going through KELSyntaxCheckDocumentForDocument, repeated commands on one document get the
    // same adapter, so the checker keyed by it is found and brought forward.
    services.showErrorChecker = [](MyDocument* document) { KELErrorChecker::showErrorChecker(KELSyntaxCheckDocumentForDocument(document)); };
}
