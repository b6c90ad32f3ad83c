#include "web/KELWebModule.h"

#include "preview/KELDocumentPreview.h"
#include "preview/KELPageView.h"
#include "support/HelpUtils.h"
#include "web/KELComponentPreviewView.h"
#include "web/KELDocumentURLSchemeHandler.h"
#include "web/KELHTMLPreviewManager.h"
#include "web/KELHelpWindow.h"

bool kelpRegisterWebViews(QString*)
{
    // The engine takes custom schemes only until its first profile exists, and no
    // profile is made before this module is loaded.
    KELRegisterDocumentURLScheme();
    KELDocumentPreview::setPreviewManagerFactory(
        [](KELPreviewDocument* document, QWidget* editorScrollView, const QObject* textView, bool inProjectWindow) {
            return std::unique_ptr<KELPreviewManager>(
                new KELHTMLPreviewManager(document, editorScrollView, textView, inProjectWindow));
        });
    KELPageView::setFactory([](const KELPageView::Options& options) { return new KELComponentWebView(options); });
    HelpUtils::setHelpWindow([](const QUrl& url) { KELHelpWindow::sharedHelpWindow().showPage(url); });
    return true;
}
