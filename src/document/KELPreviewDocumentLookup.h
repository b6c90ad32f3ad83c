#pragma once
// The previews' view of the open text documents: a preview serves the current
// text of any open document for its file (a style sheet edited in another tab,
// an include, a linked page), and a live preview reloads when a file its page
// uses changes or is saved.

class KELPreviewDocument;
class MyDocument;

/// Installs the lookup of open documents and the notices of their changes in the
/// preview. Called once at start-up, before any page is previewed.
void KELInstallPreviewDocumentLookup();

/// The preview's view of an open text document: the one its previews use, else
/// one made on first use and kept as a child of the document.
KELPreviewDocument* KELPreviewDocumentForDocument(MyDocument* document);
