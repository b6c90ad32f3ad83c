#pragma once
// The editor as it runs: a started application with a real document window in
// front, its text view holding the keyboard. Used by the menu audit and the
// end-to-end tests of the commands.

#include "app/AppController.h"
#include "app/Application.h"
#include "app/MainMenu.h"
#include "app/RegisteredDefaults.h"
#include "document/DocumentSystem.h"
#include "document/DocumentWindowController.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "editor/TextFinder.h"
#include "kit/ActionRouter.h"
#include "kit/Alert.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentTestSupport.h"
#include "kit/text/TextStorage.h"
#include "support/DefaultsKeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <memory>

class RunningEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, false);
        kit::UserDefaults::standard().setValue(QStringLiteral("User Agrees to the User Agreement"), true);
        kit::UserDefaults::standard().setValue(QStringLiteral("Create New Document"), false);
        DocumentWindowController::setFadeDurationForTesting(0);
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            alerts << alert.messageText();
            return kit::Alert::FirstButtonReturn;
        });
        // Every alert of every test stands over its window: noted as it shows, checked at the end.
        kit::Alert::setObserverForTesting([this](const kit::Alert& alert) {
            if (!alertLiesOverAWindow(alert))
                alertsAwayFromTheirWindow << alert.messageText();
        });
        endSession();
        KELApplication::Options options;
        // In the test's folder, so that the socket and its lock go with it.
        options.serverName = dir.filePath(QStringLiteral("instance-%1").arg(++sessions()));
        options.restorationPath = dir.filePath(QStringLiteral("windows.plist"));
        app = std::make_unique<KELApplication>(options);
        ASSERT_TRUE(app->start({}));
        // The launch finishes on later turns of the event loop.
        ASSERT_TRUE(waitFor([this] { return app->hasFinishedLaunching() && MyDocumentController::sharedDocumentController(); }));
        drainEvents();
    }
    void TearDown() override
    {
        kit::Alert::setObserverForTesting({});
        EXPECT_TRUE(alertsAwayFromTheirWindow.isEmpty()) << "alerts away from their window: "
                                                          << alertsAwayFromTheirWindow.join(QStringLiteral(" | ")).toStdString();
        kit::ActionRouter::shared().setFocusOverrideForTesting(nullptr);
        TextFinder::sharedInstance().cancelSearch();
        kit::DocumentController::setOpenPanelResponderForTesting({});
        endSession();
        kit::Alert::setResponderForTesting({});
    }
public:
    // An alert stands over a window of the program's on the screen, whenever one shows.
    static bool alertLiesOverAWindow(const kit::Alert& alert)
    {
        if (alert.windowShownOver())
            return true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
                return false;
        return true;
    }
    // How long a wait may take before the test gives up: long, for a machine busy
    // with other work; a wait ends as soon as its condition holds.
    static constexpr int Deadline = 60000;

    // Runs the event loop until the condition holds; false when the deadline passed first.
    template <typename Condition>
    [[nodiscard]] static bool waitFor(Condition condition, int milliseconds = Deadline)
    {
        return QTest::qWaitFor(condition, milliseconds);
    }
    // Delivers what is already posted (deferred deletes included), for work that an
    // action queues for itself; it waits for nothing from outside the program (the
    // window manager, timers, threads): that is waitFor's.
    static void drainEvents() { testsupport::drainPostedEvents(); }
    // The window in front as the window manager sees it, with the keyboard in the given widget.
    static ::testing::AssertionResult giveKeyboard(QWidget* widget)
    {
        const ::testing::AssertionResult active = activate(widget->window());
        if (!active)
            return active;
        widget->setFocus(Qt::OtherFocusReason);
        if (!waitFor([widget] { return QApplication::focusWidget() == widget; }))
            return ::testing::AssertionFailure() << "the keyboard never reached " << widget->metaObject()->className();
        return ::testing::AssertionSuccess();
    }
    // The window in front and active, for the toolkit and for the window manager alike.
    static ::testing::AssertionResult activate(QWidget* window)
    {
        window->show();
        window->raise();
        window->activateWindow();
        if (!waitFor([window] { return window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle()
                                    && QApplication::activeWindow() == window; }))
            return ::testing::AssertionFailure() << "the window never became active: " << window->windowTitle().toStdString();
        // The toolkit may take a window for active on its own guess (a window hidden hands
        // the focus to another) before the window manager has decided: keys sent then go
        // where the window manager puts them a moment later.
        if (!waitFor([window] { return isActiveForWindowManager(window); }))
            return ::testing::AssertionFailure() << "the window manager never made the window active: "
                                                 << window->windowTitle().toStdString();
        return ::testing::AssertionSuccess();
    }

    // Whether the window manager has the window as its active one (always, without an X server).
    static bool isActiveForWindowManager(QWidget* window)
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return true;
        static const bool canAsk = !QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty();
        if (!canAsk)
            return true;
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
        if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
            return false;
        // "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1200007"
        const QByteArray out = xprop.readAllStandardOutput();
        const qsizetype at = out.indexOf("# ");
        bool ok = false;
        const qulonglong id = at < 0 ? 0 : out.mid(at + 2).trimmed().toULongLong(&ok, 0);
        return ok && id == window->winId();
    }

protected:
    static int& sessions()
    {
        static int count = 0;
        return count;
    }
    void endSession()
    {
        app.reset();
        KELCloseAllDocumentsWithoutAsking();
        drainEvents();
        kit::DocumentController::resetSharedForTesting();
        drainEvents();
        KELFilePrefsManager::resetSharedForTesting();
        MyDocument::resetUntitledNumbersForTesting();
        AppController::sharedInstance().resetTerminationForTesting();
        KELResumeSavingWindowsForRestoration();
    }
    QString file(const QString& name, const QByteArray& bytes)
    {
        EXPECT_TRUE(testsupport::writeBytes(dir.filePath(name), bytes));
        return dir.filePath(name);
    }
    // Opens the file as the user would and brings its window to the front with
    // the keyboard in its text; null (and a failure) when either does not happen.
    MyDocument* open(const QString& path)
    {
        kit::Error error;
        auto* document = qobject_cast<MyDocument*>(
            MyDocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, &error));
        if (!document) {
            ADD_FAILURE() << "not opened: " << path.toStdString() << " " << error.localizedDescription().toStdString();
            return nullptr;
        }
        const ::testing::AssertionResult inFront = bringToFront(document);
        if (!inFront) {
            ADD_FAILURE() << inFront.message();
            return nullptr;
        }
        return document;
    }
    // The document's window in front, its text with the keyboard, and the document
    // the active one (the commands act on it).
    static ::testing::AssertionResult bringToFront(MyDocument* document)
    {
        const ::testing::AssertionResult keyboard = giveKeyboard(document->textView());
        if (!keyboard)
            return keyboard;
        auto* documents = MyDocumentController::sharedDocumentController();
        if (!waitFor([documents, document] { return documents->activeDocument() == document; }))
            return ::testing::AssertionFailure() << "never the active document: " << document->filePath().toStdString();
        return ::testing::AssertionSuccess();
    }
    static QString text(MyDocument* document) { return document->textView()->textStorage()->string(); }
    // Every item that sends a command: the menu bar's and the toolbar's, pull-downs included.
    static QList<QAction*> commandItems(QWidget* window)
    {
        QList<QAction*> items;
        auto collect = [&items](QWidget* holder) {
            for (QAction* a : holder->findChildren<QAction*>())
                if (!kit::ActionRouter::actionOf(a).isEmpty() && !items.contains(a))
                    items << a;
        };
        if (auto* main = qobject_cast<QMainWindow*>(window)) {
            collect(main->menuBar());
            for (QToolBar* bar : main->findChildren<QToolBar*>()) {
                collect(bar);
                for (QAction* a : bar->actions())
                    if (a->menu())
                        collect(a->menu());
            }
        }
        return items;
    }
    static QAction* item(QWidget* window, const QString& action, const QVariant& data = {})
    {
        for (QAction* a : commandItems(window))
            if (kit::ActionRouter::actionOf(a) == action && (!data.isValid() || a->data() == data))
                return a;
        return nullptr;
    }
    // The item as the user meets it: validated, then chosen when enabled.
    static bool choose(QWidget* window, const QString& action, const QVariant& data = {})
    {
        QAction* a = item(window, action, data);
        if (!a || !kit::ActionRouter::shared().validateAction(a))
            return false;
        a->trigger();
        drainEvents();
        return true;
    }

    QTemporaryDir dir;
    std::unique_ptr<KELApplication> app;
    QStringList alerts;
    QStringList alertsAwayFromTheirWindow;
};
