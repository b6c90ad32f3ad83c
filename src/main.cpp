#include "app/Application.h"
#include "kit/FreedMemory.h"
#include "kit/WebViewGraphics.h"

#include <QtGlobal>
#include <unistd.h>

int main(int argc, char** argv)
{
    kit::giveLargeBlocksBackWhenFreed();
    // The web engine is loaded only when a page is first shown (kit/WebModule.h); what it
    // reads from the environment, and the graphics sharing it needs, are set here.
    // Its sandbox refuses to start for root and takes the whole program
    // down with it at the first preview; for root it runs without one.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The web engine gives screen readers the page's contents (the live preview, the
    // component window) only when asked before it starts; it does the work only while
    // one listens.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    // Web views are made when first shown; the graphics they need wait until then.
    kit::deferWebViewGraphics();
    return KELApplicationMain(argc, argv);
}
