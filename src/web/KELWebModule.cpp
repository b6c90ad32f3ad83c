#include "web/KELWebModule.h"

#include "kit/WebModule.h"
#include "kit/WebViewGraphics.h"
#include "preview/KELDocumentPreview.h"
#include "preview/KELPageView.h"
#include "web/KELComponentPreviewView.h"
#include "web/KELDocumentURLSchemeHandler.h"
#include "web/KELHTMLPreviewManager.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {
// What the first view needs, made ready a step at a time (kit::setWebViewPreparations)
// so that no step holds the window for all of it.
std::vector<kit::WebViewPreparation> preparations()
{
    return {
        // The graphics context the views share.
        [](std::function<void()> next) {
            kit::prepareWebViewGraphics();
            next();
        },
        // The engine's start (its helper processes launched): one call, the longest step.
        [](std::function<void()> next) {
            KELDocumentURLSchemeHandler::installOnProfile(QWebEngineProfile::defaultProfile());
            next();
        },
        // The live preview's view and page, in a hidden window: the page started (the
        // profile's storage and network are made with it).
        [](std::function<void()> next) {
            KELHTMLPreviewManager::prepareWebViewAhead(false);
            next();
        },
        // Its drawing: a graphics context, surface and first frame, which a preview
        // would otherwise make in the window at the key that shows it.
        [](std::function<void()> next) {
            KELHTMLPreviewManager::prepareWebViewAhead(true);
            next();
        },
    };
}
// Adds a switch to those the engine reads when it starts, keeping any already given.
void addEngineSwitch(const QByteArray& name)
{
    const QByteArray given = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (given.split(' ').contains(name))
        return;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", given.isEmpty() ? name : given + ' ' + name);
}
} // namespace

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
    // The engine's start waits, on this thread, until its sandboxed helper has booted
    // (mostly binding the engine's library, a few hundred milliseconds of processor
    // time). By default it boots a second helper at the same moment, for helpers that
    // run without a sandbox; none of ours needs it (the network runs in this process),
    // and the two booting at once compete for the processors the wait depends on. The
    // pages' sandbox is untouched: the sandboxed helper starts every page as before.
    addEngineSwitch("--no-unsandboxed-zygote");
    // No page of any view talks to the network beside the requests the views decide
    // on: WebRTC sends its packets (STUN and TURN, to any host and port a script
    // names) straight from the engine, where no request interceptor sees them. Its
    // interfaces are taken from every page (KELDocumentURLSchemeHandler); held to a
    // proxy that none of ours has, it would still send nothing over UDP.
    addEngineSwitch("--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
    KELDocumentPreview::setPreviewManagerFactory(
        [](KELPreviewDocument* document, QWidget* editorScrollView, const QObject* textView, bool inProjectWindow) {
            return std::unique_ptr<KELPreviewManager>(
                new KELHTMLPreviewManager(document, editorScrollView, textView, inProjectWindow));
        });
    KELPageView::setFactory([](const KELPageView::Options& options) { return new KELComponentWebView(options); });
    kit::setWebViewPreparations(preparations());
    return true;
}
