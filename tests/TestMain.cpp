// Test entry point: every test binary runs inside a QApplication on the
// offscreen platform, with its own settings and data folders.
#include "kit/Accessibility.h"
#include "kit/AccessibleComboBox.h"
#include "kit/FreedMemory.h"
#include "kit/ItemViewFocus.h"
#include "kit/WebModule.h"
#include "kit/WebViewGraphics.h"
#include "preview/KELPHPSandbox.h"
#include "support/KELInstalledBrowsers.h"
#include "web/KELWebModule.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include "KelpPaths.h"
#include "TestRequirements.h"

int main(int argc, char** argv)
{
    kit::giveLargeBlocksBackWhenFreed();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    if (qgetenv("QTWEBENGINE_DISABLE_SANDBOX").isEmpty())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Keep the user's real settings out of reach of the tests.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    // (Not Qt's test mode: it keeps every binary's data and settings in one folder of the
    // home folder, ~/.qttest, where binaries run side by side meet each other's files.)
    // A capability the run must have, misspelt, would require nothing: said at once.
    if (const QString problem = testsupport::requirementsProblem(); !problem.isEmpty()) {
        fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    kit::deferWebViewGraphics(); // as the program does: web views set up their graphics
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelp Studio"));
    QApplication::setOrganizationName(QStringLiteral("Kelp Studio"));
    kit::installComboBoxAccessibleFactory(); // as the program does
    kit::installWindowAccessibleFactory(); // windows are told as windows from the first one on
    kit::installItemViewFocus();           // lists say their row as they get the keyboard
    // The web views are linked in: loading them registers them, as loading the module
    // does in the program (after the application object, before any page).
    kit::setWebModuleLoaderForTesting(&kelpRegisterWebViews);
    kit::loadWebModule();
    // The program finds the helper that starts PHP in the sandbox beside itself.
    KELPHPSandbox::setRunnerForTesting(QStringLiteral(KELP_BUILD_PROGRAMS "/kelp-php-run"));
    // No test sees the browsers of the machine it runs on: a test that needs some
    // names them, and the test of the desktop's own list asks for it.
    KELSetInstalledBrowsersForTesting([] { return QList<KELBrowser>(); });
    return RUN_ALL_TESTS();
}
