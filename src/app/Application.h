#pragma once
// The running editor: the hand-off to an instance already running in this
// desktop session, start-up (services, the windows of the last session, the
// files asked for), the socket later starts hand their files to, and quitting.

#include "app/KELInstanceServer.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class KELApplication : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString serverName;      // empty: the session's (KELInstanceServer::serverName)
        QString restorationPath; // empty: the default window store
        QString homeLockPath;    // empty: the home's (KELInstanceServer::homeLockPath)
    };
    explicit KELApplication(Options options = {}, QObject* parent = nullptr);
    /// How long a second start waits for the first to take its files.
    static constexpr int HandOffPatienceMs = 30000;
    ~KELApplication() override;

    /// Hands the request to the instance already running in this session and
    /// answers false (this process then ends); otherwise starts: the services the
    /// documents rely on, the windows of the last session, the socket for later
    /// starts. The request's files open, and the launch finishes, on the next
    /// turn of the event loop.
    bool start(const KELOpenRequest& request);
    bool hasFinishedLaunching() const { return m_launched; }
    /// How many windows came back from the last session.
    int restoredWindowCount() const { return m_restoredWindows; }
    /// Whether this start runs beside the home's instance, which shows its windows
    /// on another display: it keeps a window store of its own and restores nothing
    /// of the last session.
    bool isGuest() const { return m_guest; }
    KELInstanceServer* server() const { return m_server; }
    /// The window shown when start-up leaves no document window open.
    QMainWindow* placeholderWindow() const { return m_placeholder; }

protected:
    /// Every request to quit (the desktop's, the last window closing) takes the
    /// Quit command's way: questions first, windows saved, then the end.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finishLaunching();
    void openRequest(const KELOpenRequest& request, std::function<void()> done = {});
    /// The placeholder window comes up when no other window is shown.
    void showPlaceholderIfAlone();

    Options m_options;
    QPointer<KELInstanceServer> m_server;
    QPointer<QMainWindow> m_placeholder;
    QList<KELOpenRequest> m_pending;
    bool m_launched = false;
    bool m_guest = false;
    int m_restoredWindows = 0;
};

/// Gives every document window a code navigator that follows its current document.
void KELInstallCodeNavigator();

/// Starts the editor: makes the application, runs start-up and the event loop.
/// The application's icon: the installed theme's, else the one among the resources.
QIcon KELApplicationIcon();
int KELApplicationMain(int argc, char** argv);
