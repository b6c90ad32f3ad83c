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
    // On Linux the engine describes its pages to screen readers only when asked by
    // this variable, read when the engine starts (with the first view): without it a
    // reader meets an empty view and can neither browse nor review the page. The
    // engine then builds the description only while assistive technology is active.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    KELDocumentPreview::setPreviewManagerFactory(
        [](KELPreviewDocument* document, QWidget* editorScrollView, const QObject* textView, bool inProjectWindow) {
            return std::unique_ptr<KELPreviewManager>(
                new KELHTMLPreviewManager(document, editorScrollView, textView, inProjectWindow));
        });
    KELPageView::setFactory([](const KELPageView::Options& options) { return new KELComponentWebView(options); });
    HelpUtils::setHelpWindow([](const QUrl& url) { KELHelpWindow::sharedHelpWindow().showPage(url); });
    return true;
}
