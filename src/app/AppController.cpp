/*
 * Implements the application delegate: a lazily made singleton whose constructor registers named
 * commands with the action router, each with a handler and, for many, a validator that enables,
 * checks or retitles the menu item. Start-up runs through applicationDidFinishLaunching: a
 * settings-problem alert, the licence agreement, recent projects, crash detection and a background
 * clean-up of stale temporary folders. Quit runs terminate, which waits for
 * KELStopDocumentSystem's answer, then applicationWillTerminate, then exit; the m_terminating and
 * m_terminated flags keep each step from running twice. UserAgreementController owns a modal
 * dialog that stores the agreement in the user defaults, so it is shown until the user agrees
 * once.
 */
#include "app/AppController.h"

#include "support/DefaultsKeys.h"
#include "app/KELCrashReporter.h"
#include "document/TabView.h"
#include "document/DocumentSystem.h"
#include "document/DocumentWindowController.h"
#include "app/MainMenu.h"
#include "componentui/KELComponentController.h"
#include "componentui/KELImageMapController.h"
#include "editor/BatchTextFinder.h"
#include "editor/GoToLineNumber.h"
#include "editor/TextFinder.h"
#include "support/HelpUtils.h"
#include "support/PreferenceController2.h"
#include "support/Notifications.h"
#include "app/RegisteredDefaults.h"
#include "htmlui/AdvancedInsertController.h"
#include "htmlui/ColorController.h"
#include "htmlui/MetaController.h"
#include "kit/ActionRouter.h"
#include "kit/Alert.h"
#include "kit/NotificationCenter.h"
#include "kit/Resources.h"
#include "kit/TemporaryFolder.h"
#include "kit/UserDefaults.h"

#include <QApplication>
#include <QMainWindow>
#include <QDesktopServices>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Agreement flag in the user defaults: agree() writes it and showWindow() reads it; once it is
// true, the panel is never shown again.
const QString kUserAgreesKey = QStringLiteral("User Agrees to the User Agreement");
// Read by applicationShouldOpenUntitledFile().
const QString kCreateNewDocumentKey = QStringLiteral("Create New Document");
}

AppController& AppController::sharedInstance()
{
    // A function-local static is initialised once, even across threads, so initialize() always
    // runs before the first construction; the instance is never deleted and lives until the
    // process ends.
    static AppController* instance = [] {
        initialize();
        return new AppController;
    }();
    return *instance;
}

void AppController::initialize()
{
    // initialize() is public and is also called from sharedInstance(); this flag makes the legacy
    // moves and the registration run only on the first call.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Legacy keys move before registration so the test for a stored new key
    // never sees a registered default.
    KELMoveLegacyDefaults();
    KELRegisterDefaults();
}

AppController::AppController()
{
    // Registers this object with the router as the application delegate, the responder the
    // commands added below belong to.
    kit::ActionRouter::shared().setApplicationDelegate(this);
    // Every document window carries the application's menu bar.
    DocumentWindowController::setMenuBarFactory(KELBuildMenuBar);
    // Quit: the windows are saved for the next start, then every unsaved
    // document is asked about; Cancel keeps the application running.
    addAction(QStringLiteral("terminate:"), [this](QObject*) { terminate(); });
    // Flips the stored boolean and posts the text-settings notification with the controller as its
    // object; the validator below shows the stored value as the item's check mark and always
    // enables it.
    addAction(QStringLiteral("toggleContinuousSpellChecking:"), [](QObject*) {
        auto& d = kit::UserDefaults::standard();
        d.setValue(KELCheckSpellingAsYouType, !d.boolValue(KELCheckSpellingAsYouType));
        kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, &AppController::sharedInstance());
    }, [](QAction* item) {
        item->setChecked(kit::UserDefaults::standard().boolValue(KELCheckSpellingAsYouType));
        return true;
    });
    // Same pattern as the spell-checking toggle, for automatic correction.
    addAction(QStringLiteral("toggleAutomaticSpellingCorrection:"), [](QObject*) {
        auto& d = kit::UserDefaults::standard();
        d.setValue(KELAutomaticallyCorrectSpelling, !d.boolValue(KELAutomaticallyCorrectSpelling));
        kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, &AppController::sharedInstance());
    }, [](QAction* item) {
        item->setChecked(kit::UserDefaults::standard().boolValue(KELAutomaticallyCorrectSpelling));
        return true;
    });
    // showConsole: is kept for old menus and does nothing.
    addAction(QStringLiteral("showConsole:"), [](QObject*) {});
    // Adds the remaining commands, including the clip and document commands defined in other
    // source files.
    registerCommands();
}

void AppController::registerCommands()
{
    // Each command whose window is not available gets an empty handler and a validator that
    // answers false for every item.
    for (const QString& command : unavailableCommands())
        addAction(command, [](QObject*) {}, [](QAction*) { return false; });
    registerClipCommands();
    registerDocumentCommands();
    addAction(QStringLiteral("showPreferencePanel2:"), [](QObject*) { PreferenceController2::sharedInstance().showWindow(); });
    // The insert panels are made on first use and kept; with no editor in front they beep on insert.
    addAction(QStringLiteral("showInsertMetaTagPanel:"), [](QObject*) { MetaController::sharedInstance().showWindow(); });
    addAction(QStringLiteral("showInsertColorPanel:"), [](QObject*) { ColorController::sharedInstance().showWindow(); });
    // The simple insert panels are components opened by name.
    const QList<QPair<QString, QString>> componentPanels {
        { QStringLiteral("showInsertLinkPanel:"), QStringLiteral("Simple Link") },
        { QStringLiteral("showInsertImageTagPanel:"), QStringLiteral("Simple Image") },
        { QStringLiteral("showInsertTablePanel:"), QStringLiteral("Simple Table") },
        { QStringLiteral("showInsertListPanel:"), QStringLiteral("Simple List") },
        { QStringLiteral("showInsertFontTagPanel:"), QStringLiteral("Simple Font") } };
    for (const auto& [command, component] : componentPanels) {
        // Copied into a local because C++17 lambdas cannot capture structured bindings; the
        // handler keeps its own copy of the name.
        const QString name = component;
        addAction(command, [name](QObject*) { KELOpenComponentWindowNamed(name); });
    }
    addAction(QStringLiteral("showInsertImageMapPanel:"),
              [](QObject*) { KELOpenComponentWindowNamed(KELImageMapController::ImageMapComponentName); });
    addAction(QStringLiteral("showAdvancedInsertPanel:"),
              [](QObject*) { AdvancedInsertController::sharedInstance().showWindow(); });
    addAction(QStringLiteral("showWebSite:"), [](QObject*) {
        HelpUtils::openInBrowser(QUrl(QStringLiteral("https://kelp-studio.org/")));
    });
    addAction(QStringLiteral("showSupport:"), [](QObject*) { HelpUtils::showHelpForKey(KELSupportHelpKey); });
    // Window commands act on the window of the menu they were chosen from (the
    // window in front for keys).
    auto commandWindow = [] { return kit::ActionRouter::shared().commandWindow(); };
    // Acts on the first QToolBar found among the command window's children; with no window or no
    // toolbar the validator answers false and leaves the item's check state untouched.
    addAction(QStringLiteral("toggleToolbarShown:"), [commandWindow](QObject*) {
        QWidget* window = commandWindow();
        QToolBar* toolbar = window ? window->findChild<QToolBar*>() : nullptr;
        if (toolbar) {
            toolbar->setVisible(!toolbar->isVisible());
            window->update();
        }
    }, [commandWindow](QAction* item) {
        QWidget* window = commandWindow();
        QToolBar* toolbar = window ? window->findChild<QToolBar*>() : nullptr;
        if (!toolbar)
            return false;
        item->setChecked(toolbar->isVisible());
        return true;
    });
    // XOR flips only the full-screen bit and keeps the others: WindowMaximized|WindowFullScreen
    // becomes WindowMaximized. The validator retitles the item from the current state.
    addAction(QStringLiteral("toggleFullScreen:"), [commandWindow](QObject*) {
        if (QWidget* window = commandWindow())
            window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
    }, [commandWindow](QAction* item) {
        QWidget* window = commandWindow();
        if (window)
            item->setText(window->isFullScreen() ? QStringLiteral("Exit F&ull Screen") : QStringLiteral("Enter F&ull Screen"));
        return window != nullptr;
    });
    // Enabled only while the router has a command window.
    addAction(QStringLiteral("performMiniaturize:"), [commandWindow](QObject*) {
        if (QWidget* window = commandWindow())
            window->showMinimized();
    }, [commandWindow](QAction*) { return commandWindow() != nullptr; });
    // Close Window for windows without a controller of their own (the library,
    // Code Clips, Preferences ...); document windows answer it themselves.
    addAction(QStringLiteral("performClose:"), [commandWindow](QObject*) {
        if (QWidget* window = commandWindow())
            window->close();
    }, [commandWindow](QAction*) { return commandWindow() != nullptr; });

    // Preview commands go to the current document (the component window, when it
    // exists, answers them first along the chain).
    const QList<QPair<QString, QString>> forwarded = {
        {QStringLiteral("previewInDefaultBrowser:"), QStringLiteral("preview:")},
        {QStringLiteral("previewInSelectedBrowser:"), QStringLiteral("preview:")},
        {QStringLiteral("quickPreviewCode:"), QStringLiteral("quickPreview:")},
        {QStringLiteral("editTag:"), QStringLiteral("startTagEdit:")},
    };
    for (const auto& [command, target] : forwarded) {
        // Copied for the same capture reason as above. The handler re-sends the target command
        // with the original sender; the validator enables the item only when a responder other
        // than this controller takes the target and validates it for this item.
        const QString to = target;
        addAction(command, [to](QObject* sender) { kit::ActionRouter::shared().sendAction(to, sender); },
                  [this, to](QAction* item) {
                      kit::Responder* responder = kit::ActionRouter::shared().targetForAction(to);
                      return responder && responder != this && responder->validateAction(to, item);
                  });
    }

    // The find panels: made on first use, kept for the life of the application.
    addAction(QStringLiteral("performFindPanelAction:"), [](QObject* sender) {
        // The chosen QAction's data carries the finder's action code; a sender that is not a
        // QAction gets code 1.
        const auto* item = qobject_cast<QAction*>(sender);
        TextFinder::sharedInstance().performFindPanelAction(item ? item->data().toInt() : 1);
    }, [](QAction* item) {
        return TextFinder::sharedInstance().validateFindPanelAction(kit::ActionRouter::actionOf(item));
    });
    const QList<QPair<QString, void (TextFinder::*)()>> finderCommands = {
        {QStringLiteral("orderFrontFindPanel:"), &TextFinder::orderFrontFindPanel},
        {QStringLiteral("jumpToSelection:"), &TextFinder::jumpToSelection},
        {QStringLiteral("findNonAscii:"), &TextFinder::findNonAscii},
        {QStringLiteral("replaceWithHTMLCode:"), &TextFinder::replaceWithHTMLCode},
    };
    for (const auto& [command, method] : finderCommands) {
        // Each member pointer is wrapped in a lambda that calls it on the shared finder; all four
        // share the find-panel validator.
        auto m = method;
        addAction(command, [m](QObject*) { (TextFinder::sharedInstance().*m)(); },
                  [](QAction* item) { return TextFinder::sharedInstance().validateFindPanelAction(kit::ActionRouter::actionOf(item)); });
    }
    addAction(QStringLiteral("showBatchTextFinderPanel:"), [](QObject*) { BatchTextFinder::shared().showWindow(); });
    addAction(QStringLiteral("showGoToLineNumberPanel:"), [](QObject*) { GoToLineNumber::shared().showWindow(); });

    // The Close keys follow the window in front and its tabs.
    kit::NotificationCenter::defaultCenter().addObserver(KELSelectedTabDidChangeNotification, nullptr,
        [this](const kit::Notification& n) {
            // The notification's object is taken as the TabView; with a null object nothing is
            // updated.
            const auto* bar = static_cast<const TabView*>(n.object);
            if (bar)
                updateCloseWindowCommands(const_cast<TabView*>(bar)->window());
        }, this);
    // Focus also moves while a window tears its widgets down: look at the window
    // once that is over.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        // The zero-length timer is tied to this object, so it is dropped if the controller goes
        // first, and it reads the active window when it fires, not when focus changed.
        QTimer::singleShot(0, this, [this] { updateCloseWindowCommands(QApplication::activeWindow()); });
    });
}

bool AppController::applicationShouldOpenUntitledFile() const
{
    // Start-up reads this stored flag to decide on an untitled document.
    return kit::UserDefaults::standard().boolValue(kCreateNewDocumentKey);
}

bool AppController::applicationDidFinishLaunching()
{
    // Settings that could not be read were kept aside: the user hears where.
    const QString settingsProblem = kit::UserDefaults::standard().loadProblem();
    // The alert is modal and comes before the agreement panel, so the user sees it first.
    if (!settingsProblem.isEmpty()) {
        kit::Alert alert;
        alert.setMessageText(QStringLiteral("Your settings could not be read."));
        alert.setInformativeText(settingsProblem);
        alert.addButton(QStringLiteral("OK"));
        alert.runModal();
    }
    // A local object: its destructor deletes the dialog once the check is over. Declining returns
    // before recent projects, crash detection and clean-up run.
    UserAgreementController agreement;
    if (!agreement.showWindow())
        return false;
    updateRecentProjects();
    KELCrashReporter::sharedInstance().detectCrashes();
    // What runs that were killed left in the temporary folder goes, away from the window.
    QThreadPool::globalInstance()->start([] { kit::removeStaleTemporaryFolders(); });
    return true;
}

void AppController::terminate()
{
    // A Quit while one is being decided, or after quitting finished, does nothing.
    if (m_terminating || m_terminated)
        return;
    m_terminating = true;
    // The stop callback may run later; the QPointer makes it do nothing if the controller has been
    // destroyed by then.
    QPointer<AppController> self(this);
    KELStopDocumentSystem([self](bool shouldTerminate) {
        if (!self)
            return;
        // Cancel clears m_terminating so Quit can be chosen again.
        if (!shouldTerminate) {
            self->m_terminating = false;
            return;
        }
        // The quit sequence runs before the exit call; m_exit, when set, replaces
        // QCoreApplication::exit.
        self->applicationWillTerminate();
        // Straight out of the event loop: the windows are closed and their
        // documents were asked; nothing is to be asked again.
        if (self->m_exit)
            self->m_exit(0);
        else
            QCoreApplication::exit(0);
    });
}

void AppController::applicationWillTerminate()
{
    // Also guards direct calls, so the notification, folder removal and alert happen at most once.
    if (m_terminated)
        return;
    m_terminated = true;
    kit::NotificationCenter::defaultCenter().post(KELApplicationWillTerminateNotification, qApp);
    kit::removeTemporaryFolder();
    // What could not be kept for the next start (a full disk) is said, not only logged.
    QStringList lost;
    // When writing the settings fails, the reason names the file, and the disk is blamed as
    // read-only first, else as full when under 1 << 20 = 1048576 bytes are free (for example,
    // 500000 free bytes gives "its disk is full").
    if (!kit::UserDefaults::standard().synchronize()) {
        const QString file = kit::UserDefaults::standard().filePath();
        const QStorageInfo disk(QFileInfo(file).absolutePath());
        QString why = QStringLiteral("they could not be written to “%1”").arg(file);
        if (disk.isReadOnly())
            why += QStringLiteral(": its disk is read-only");
        else if (disk.isValid() && disk.bytesAvailable() < (qint64(1) << 20))
            why += QStringLiteral(": its disk is full");
        lost << QStringLiteral("Your settings: %1.").arg(why);
    }
    if (const QString problem = KELWindowStoreProblem(); !problem.isEmpty())
        lost << QStringLiteral("The open windows, to bring back at the next start: %1").arg(problem);
    // A single alert joins both problems with a blank line between them; nothing is shown when
    // both succeeded.
    if (!lost.isEmpty()) {
        kit::Alert alert;
        alert.setMessageText(QStringLiteral("Some of what Kelp Studio keeps for the next start could not be saved"));
        alert.setInformativeText(lost.join(QStringLiteral("\n\n")));
        alert.addButton(QStringLiteral("Quit"));
        alert.runModal();
    }
}

UserAgreementController::UserAgreementController()
{
    // Made without a parent and deleted in the destructor. m_panel is a QPointer, so if a window
    // it was parented to in showWindow deletes it first, the pointer turns null and that delete
    // does nothing.
    m_panel = new QDialog;
    m_panel->setWindowTitle(QStringLiteral("Kelp Studio Licence"));
    auto* layout = new QVBoxLayout(m_panel);
    auto* intro = new QLabel(QStringLiteral(
        "Kelp Studio is free software: you can redistribute it and/or modify it under the terms of the "
        "GNU General Public License as published by the Free Software Foundation, either version 3 of the "
        "License, or (at your option) any later version. Please read the licence and agree to continue."));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* text = new QPlainTextEdit;
    text->setReadOnly(true);
    // The licence text is read from the parent of the resources folder; if it cannot be opened, a
    // one-line summary is shown instead.
    QFile licence(kit::resourcesPath() + QStringLiteral("/../LICENSE"));
    if (licence.open(QIODevice::ReadOnly))
        text->setPlainText(QString::fromUtf8(licence.readAll()));
    else
        text->setPlainText(QStringLiteral("GNU General Public License, version 3 or any later version."));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox;
    QPushButton* agreeButton = buttons->addButton(QStringLiteral("Agree"), QDialogButtonBox::AcceptRole);
    agreeButton->setObjectName(QStringLiteral("agree"));
    QPushButton* quitButton = buttons->addButton(QStringLiteral("Quit"), QDialogButtonBox::RejectRole);
    quitButton->setObjectName(QStringLiteral("quit"));
    layout->addWidget(buttons);
    // The buttons go to agree() and quit() rather than to the button box's signals, so only Quit
    // sets m_quit.
    connect(agreeButton, &QPushButton::clicked, this, &UserAgreementController::agree);
    connect(quitButton, &QPushButton::clicked, this, &UserAgreementController::quit);
    m_panel->resize(620, 480);
}

UserAgreementController::~UserAgreementController()
{
    delete m_panel;
}

bool UserAgreementController::showWindow()
{
    // Once agreed, no panel is built into view and the answer is true.
    if (kit::UserDefaults::standard().boolValue(kUserAgreesKey))
        return true;
    // Over the window the program shows, when one is up (a question of the start
    // brought one up first).
    QWidget* over = QApplication::activeWindow();
    // Without an active window, the first visible QMainWindow is used; the !over test keeps later
    // ones from replacing it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!over && window->isVisible() && qobject_cast<QMainWindow*>(window))
            over = window;
    }
    // setParent resets window flags, so the panel's own flags are passed back to keep it a dialog
    // window over its parent rather than a child widget inside it.
    if (over && over != m_panel)
        m_panel->setParent(over, m_panel->windowFlags());
    m_panel->exec();
    // Closing the dialog another way (Escape or the title bar) leaves m_quit false, so the answer
    // is the stored flag, still false, and the application is not told to quit here.
    if (m_quit) {
        QApplication::quit();
        return false;
    }
    return kit::UserDefaults::standard().boolValue(kUserAgreesKey);
}

void UserAgreementController::agree()
{
    // Stored before accept() so that showWindow's final read, after exec() returns, sees true.
    kit::UserDefaults::standard().setValue(kUserAgreesKey, true);
    m_panel->accept();
}

void UserAgreementController::quit()
{
    m_quit = true;
    m_panel->reject();
}
