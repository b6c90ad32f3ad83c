#include "app/Application.h"

#include "app/AppController.h"
#include "app/AppProjectServices.h"
#include "app/KELAutomation.h"
#include "app/KELCrashReporter.h"
#include "app/KELInstanceServer.h"
#include "app/MainMenu.h"
#include "componentui/KELImageMapController.h"
#include "document/KELCheckerServices.h"
#include "document/DocumentSystem.h"
#include "document/DocumentWindowController.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/HTMLSpellChecker.h"
#include "editor/KELHTMLView.h"
#include "kit/Accessibility.h"
#include "kit/AlertWindow.h"
#include "kit/AccessibleComboBox.h"
#include "kit/FreedMemory.h"
#include "kit/ItemViewFocus.h"
#include "kit/KeyboardPanes.h"
#include "kit/Log.h"
#include "kit/WindowPlacement.h"
#include "kit/document/WindowController.h"
#include "kit/document/WindowRestoration.h"
#include "kit/Resources.h"
#include "kit/NotificationCenter.h"
#include "syntax/DocumentColoringManager.h"
#include "editor/CodeCompletionController.h"
#include "html/KELCodeClipsManager.h"
#include "htmlui/KELCodeClipMenus.h"
#include "htmlui/QuickInsertMenu.h"
#include "app/TypeColoringPreferences.h"
#include "document/DocumentWindowController.h"
#include "syntax/KELCodeNavigatorView.h"
#include "syntax/KELCodeNavigatorViewController.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QEventLoopLocker>
#include <QThread>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <utility>
#include "KelpPaths.h"

// Each window's navigator follows the window's current document.
void KELInstallCodeNavigator()
{
    DocumentWindowController::setCodeNavigatorFactory([](DocumentWindowController* window) -> QWidget* {
        auto* navigator = new KELCodeNavigatorViewController;
        KELCodeNavigatorView* pane = navigator->navigatorView();
        if (!pane) {
            delete navigator;
            return nullptr;
        }
        navigator->setParent(pane);
        navigator->setOpenFileHandler([](const QString& path) {
            return AppController::sharedInstance().openFile(path, false) == AppController::OpenReplySuccess;
        });
        QPointer<DocumentWindowController> guard(window);
        auto follow = [navigator, guard] {
            MyDocument* document = guard ? guard->currentDocument() : nullptr;
            DocumentColoringManager* coloring = document ? document->coloringManager() : nullptr;
            navigator->setCurrentDocument(coloring ? coloring->structure() : nullptr,
                document ? document->textView() : nullptr,
                [d = QPointer<MyDocument>(document)] { return d ? d->fileURL() : QUrl(); });
        };
        kit::NotificationCenter::defaultCenter().addObserver(
            KELCurrentDocumentDidChangeNotification, window, [follow](const kit::Notification&) { follow(); }, navigator);
        follow();
        return pane;
    });
}

KELApplication::KELApplication(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    if (m_options.serverName.isEmpty())
        m_options.serverName = KELInstanceServer::serverName();
}

KELApplication::~KELApplication()
{
    if (qApp)
        qApp->removeEventFilter(this);
    delete m_placeholder.data();
}

namespace {
// Ends a wait once the window is on the screen.
class ExposeWatch : public QObject
{
public:
    ExposeWatch(QWindow* window, QEventLoop* loop) : m_window(window), m_loop(loop) { window->installEventFilter(this); }
    ~ExposeWatch() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Expose)
            QTimer::singleShot(0, m_loop, [this] {
                if (m_window && m_window->isExposed())
                    m_loop->quit();
            });
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWindow> m_window;
    QEventLoop* m_loop;
};
} // namespace

bool KELApplication::start(const KELOpenRequest& request)
{
    // Which start is the instance is settled by locks, before anything is
    // restored: a second start, even one in the same instant, hands its files to
    // the first (once it listens) and goes. The home's lock comes first: one
    // instance per user and home, whatever the display is called.
    if (m_options.homeLockPath.isEmpty())
        m_options.homeLockPath = KELInstanceServer::homeLockPath();
    const QString session = KELInstanceServer::sessionName();
    const KELInstanceServer::HomeInstance self{session, m_options.serverName};
    KELInstanceServer::Claim home = KELInstanceServer::claimHome(self, m_options.homeLockPath);
    if (home == KELInstanceServer::Claim::Taken) {
        QDeadlineTimer deadline(HandOffPatienceMs);
        KELInstanceServer::HomeInstance running;
        while (home == KELInstanceServer::Claim::Taken && !deadline.hasExpired()) {
            running = KELInstanceServer::homeInstance(m_options.homeLockPath);
            // One on another display cannot show this start's windows; one without
            // a socket cannot take them.
            if (!running.session.isEmpty() && (running.session != session || running.server.isEmpty()))
                break;
            if (!running.session.isEmpty() && KELInstanceServer::handOff(request, running.server, 1000))
                return false;
            QThread::msleep(20);
            // The other start may have ended before it listened.
            home = KELInstanceServer::claimHome(self, m_options.homeLockPath);
        }
        if (home == KELInstanceServer::Claim::Taken) {
            // It keeps a window store of its own and restores nothing: what the
            // last session left is the running instance's to take.
            m_guest = true;
            const QString store = m_options.restorationPath.isEmpty() ? kit::WindowRestoration::defaultPath()
                                                                      : m_options.restorationPath;
            m_options.restorationPath = QFileInfo(store).absolutePath() + QStringLiteral("/windows-guest-%1.plist").arg(session);
            // Its own display's instance did not answer either: no more waiting.
            if (running.session == session)
                m_options.serverName.clear();
            kit::log(QStringLiteral("Kelp Studio already runs for this home (%1): this start runs on its own, with "
                                    "windows of its own")
                         .arg(running.session == session ? QStringLiteral("it did not take the files")
                                                         : QStringLiteral("on the display %1").arg(running.session)));
        }
    }
    KELInstanceServer::Claim claim = KELInstanceServer::claimInstance(m_options.serverName);
    if (claim == KELInstanceServer::Claim::Taken) {
        QDeadlineTimer deadline(HandOffPatienceMs);
        while (claim == KELInstanceServer::Claim::Taken && !deadline.hasExpired()) {
            if (KELInstanceServer::handOff(request, m_options.serverName, 1000))
                return false;
            QThread::msleep(20);
            // The other start may have ended before it listened.
            claim = KELInstanceServer::claimInstance(m_options.serverName);
        }
        if (claim == KELInstanceServer::Claim::Taken) {
            kit::log(QStringLiteral("The running Kelp Studio did not take the files of this start: it runs on its own"));
            m_options.serverName.clear();
        }
    } else if (claim == KELInstanceServer::Claim::Unavailable && KELInstanceServer::handOff(request, m_options.serverName)) {
        return false;
    }

    AppController& controller = AppController::sharedInstance();
    // Every window from the first (restored ones included) gets the menus and its
    // place: new windows open centred on the window they belong to, wholly on screen.
    qApp->installEventFilter(this);
    kit::installWindowPlacement();
    // Readers and the keyboard alike: every window says what it is, every button with
    // the keyboard takes Return, and the window that gets the keyboard back when a
    // dialog closes is the active one.
    kit::installWindowAccessibleFactory();
    kit::installComboBoxAccessibleFactory();
    kit::installItemViewFocus();
    kit::labelControlsByTheirCaptions();
    kit::pressFocusedButtonsWithReturn();
    kit::followKeyboardAfterWindowsClose();
    kit::placeFieldCaretsWhenShown();
    kit::openContextMenusWithShiftF10();
    kit::keepWindowsQuietUnderPopups();
    controller.installComponentLibraryCommand();
    // The first document controller made is the shared one; the document side
    // then starts and brings back the windows of the last session.
    if (!MyDocumentController::sharedDocumentController())
        new MyDocumentController(qApp);
    // The services the documents' commands call, in place before any window opens.
    KELInstallCheckerServices();
    HTMLSpellChecker::installAsSharedSpellChecker();
    KELInstallCodeNavigator();
    // Completion, code clips and Quick Insert: the shared list, the clip store (its
    // problems are reported before any window opens), the Clips menus and Ctrl+digit.
    CodeCompletionController::sharedInstance();
    KELCodeClipsManager::sharedInstance();
    KELCodeClipMenus::install();
    DocumentWindowController::setQuickInsertMenuProvider([] { return QuickInsertMenu::quickInsertMenu(); });
    KELInstallSyntaxPreferencePanes();
    KELInstallApplicationProjectServices();
    KELImageMapController::registerImageMapWindow();

    // Listening before the windows come back: a second start waits no longer than
    // that. Files handed over before start-up has finished wait for it.
    m_pending << request;
    m_server = new KELInstanceServer(this);
    if (m_options.serverName.isEmpty() || !m_server->listen(m_options.serverName))
        kit::log(QStringLiteral("Other starts cannot hand their files to this one: %1").arg(m_options.serverName));
    m_server->setHandler([this](const KELOpenRequest& r) {
        if (m_launched)
            openRequest(r);
        else
            m_pending << r;
    });
    // Beside the home's running instance, whatever an earlier session left is
    // that instance's: restored windows would open its unsaved text a second time.
    m_restoredWindows = KELStartDocumentSystem(m_options.restorationPath, !m_guest);

    // Shown only while no document window is open.
    m_placeholder = new QMainWindow;
    m_placeholder->setWindowTitle(QStringLiteral("Kelp Studio"));
    m_placeholder->setMenuBar(KELBuildMenuBar(m_placeholder));
    auto* welcome = new QLabel(QStringLiteral("Kelp Studio"));
    welcome->setAlignment(Qt::AlignCenter);
    m_placeholder->setCentralWidget(welcome);
    m_placeholder->resize(1000, 720);
    // A question asked while no window is up (a file of an unknown type named at the
    // start) stands over the window the program shows when it has no other.
    kit::setWindowForWindowlessAlerts([self = QPointer<KELApplication>(this)]() -> QWidget* {
        if (!self || !self->m_placeholder || AppController::sharedInstance().isTerminating()
            || QCoreApplication::closingDown())
            return nullptr;
        QMainWindow* window = self->m_placeholder;
        window->show();
        // Asked once the window is on the screen: the window system shows it first
        // (a window system that never says so is not waited for long).
        if (QWindow* handle = window->windowHandle(); handle && !handle->isExposed()) {
            QEventLoop loop;
            ExposeWatch watch(handle, &loop);
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        return window;
    });

    QTimer::singleShot(0, &controller, [self = QPointer<KELApplication>(this)] {
        if (self)
            self->finishLaunching();
    });
    return true;
}

void KELApplication::openRequest(const KELOpenRequest& request, std::function<void()> done)
{
    AppController::sharedInstance().openRequest(request, std::move(done));
}

void KELApplication::finishLaunching()
{
    AppController& controller = AppController::sharedInstance();
    // The licence window may be the only window, and the files named at the start
    // are read on workers: from its closing until their windows show, no window
    // stands, which must not end the program. Once every file has opened or failed
    // (a window or the placeholder shown), the program ends again with its last window.
    struct Launch {
        qsizetype left = 1; // one for the loop that starts the reads
        std::unique_ptr<QEventLoopLocker> keepRunning = std::make_unique<QEventLoopLocker>();
    };
    auto launch = std::make_shared<Launch>();
    if (!controller.applicationDidFinishLaunching())
        return;
    // Unsaved text brought back from the last session is told of (and a file
    // changed since asked about) before anything else opens.
    KELReviewRecoveredDocuments();
    m_launched = true;
    // What reading the definitions and resources at start left free goes back.
    kit::giveBackFreedMemorySoon(kit::FreedInWindowHeap::Little);
    bool openedFiles = false;
    const QList<KELOpenRequest> pending = std::exchange(m_pending, {});
    // Whether the placeholder is needed is known once every file has opened or failed.
    launch->left += pending.size();
    QPointer<KELApplication> self(this);
    auto finishOne = [self, launch] {
        if (--launch->left != 0)
            return;
        if (self)
            self->showPlaceholderIfAlone();
        launch->keepRunning.reset();
    };
    for (const KELOpenRequest& r : pending) {
        openedFiles = openedFiles || !r.paths.isEmpty();
        openRequest(r, finishOne);
    }
    if (!openedFiles && m_restoredWindows == 0 && controller.applicationShouldOpenUntitledFile()) {
        if (auto* documents = MyDocumentController::sharedDocumentController())
            documents->openUntitledDocumentAndDisplay(true, nullptr);
    }
    finishOne();
}

void KELApplication::showPlaceholderIfAlone()
{
    bool windowShown = false;
    // A window kept ready off screen (a web view made ahead of need) is none the user has.
    for (QWidget* w : QApplication::topLevelWidgets())
        windowShown = windowShown
            || (w != m_placeholder && w->isVisible() && w->isWindow() && !w->inherits("QMenu")
                && !w->testAttribute(Qt::WA_DontShowOnScreen));
    if (!windowShown && m_placeholder)
        m_placeholder->show();
}

bool KELApplication::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit) {
        AppController::sharedInstance().terminate();
        return true;
    }
    // Every main window carries the application's menus; panels and dialogs take
    // the menus' keys for the window behind them; modal dialogs keep the keyboard
    // to themselves.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        const Qt::WindowType type = window->windowType();
        // The empty window stands only while no window of documents, projects or
        // pictures is open.
        if (m_placeholder && window != m_placeholder && window->isWindow() && m_placeholder->isVisible()) {
            for (kit::WindowController* controller : kit::WindowController::allWindowControllers()) {
                if (controller->window() == window) {
                    m_placeholder->hide();
                    break;
                }
            }
        }
        if (window->isWindow() && window->windowModality() == Qt::NonModal
            && !window->testAttribute(Qt::WA_ShowModal) && !(window->windowFlags() & Qt::WindowDoesNotAcceptFocus)
            && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool)) {
            if (type != Qt::Window || !KELInstallMenuBar(window))
                KELAddMenuKeyEquivalents(window);
        }
    }
    return QObject::eventFilter(watched, event);
}

QIcon KELApplicationIcon()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("kelp-studio"));
    if (!icon.isNull())
        return icon;
    const QString hicolor = kit::resourcesPath() + QStringLiteral("/icons/hicolor");
    const QString scalable = hicolor + QStringLiteral("/scalable/apps/kelp-studio.svg");
    const bool hasScalable = QFileInfo::exists(scalable);
    if (hasScalable)
        icon.addFile(scalable);
    // A picture added is decoded at once and kept: the large sizes (1.4 MB) are drawn
    // from the scalable icon when asked for instead.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        if (hasScalable && size > 64)
            break;
        const QString png = hicolor + QStringLiteral("/%1x%1/apps/kelp-studio.png").arg(size);
        if (QFileInfo::exists(png))
            icon.addFile(png, QSize(size, size));
    }
    return icon;
}

int KELApplicationMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelp Studio"));
    QApplication::setOrganizationName(QStringLiteral("Kelp Studio"));
    QApplication::setApplicationVersion(QStringLiteral(KELP_VERSION));
    // The desktop finds the icon through the desktop entry; windows carry it themselves
    // too, for desktops that look at the window (and for a program not installed).
    QGuiApplication::setDesktopFileName(QStringLiteral("kelp-studio"));
    QApplication::setWindowIcon(KELApplicationIcon());
    kit::installComboBoxAccessibleFactory();

    const KELOpenRequest request = KELInstanceServer::parseArguments(app.arguments().mid(1), QDir::currentPath());
    // Reports of a crash are written from now on and offered at the next start.
    KELCrashReporter::sharedInstance().installCrashHandler();
    // The end-to-end tests' hook, when its variable is set: before start-up, whose
    // alerts wait for its answers too.
    KELAutomation::installFromEnvironment();
    KELApplication application;
    KELAutomation::setApplication(&application);
    if (!application.start(request))
        return 0;
    AppController& controller = AppController::sharedInstance();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, [&controller] { controller.applicationWillTerminate(); });
    return app.exec();
}
