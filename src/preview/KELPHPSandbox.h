#pragma once
// Where a previewed PHP page runs. A page is code from anywhere (a downloaded
// template, a client's site): under bubblewrap it sees its site's folders
// read-only, a temporary folder of its own, the system's programs and PHP's
// configuration, and nothing of the user's home or of the editor's environment,
// also for the programs it starts. It has a network of its own: no display, no
// session bus, no socket or port of the computer, except the one port the user
// may name for a local database. Where bubblewrap cannot run, PHP's own limits
// stand in: its reading is held to the site and it cannot start programs.
//
// Every run is held to a memory, processor-time and process limit, and only a
// few run at once; the others wait their turn.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;
class QProcess;

class KELPHPSandbox : public QObject
{
    Q_OBJECT
public:
    static KELPHPSandbox& sharedInstance();

    /// At most this many interpreters run at once; later runs wait their turn.
    static constexpr int MaximumConcurrentRuns = 3;
    /// PHP's own memory limit for a page (a page may lift it: the address space
    /// below holds then).
    static constexpr int MemoryLimitMegabytes = 256;
    /// The address space of each process of a run.
    static constexpr qint64 AddressSpaceBytes = qint64(1536) << 20;
    /// The processes a sandboxed run may have (the user's own, counted in the sandbox).
    static constexpr int ProcessLimit = 32;

    /// One run of the interpreter.
    struct Run
    {
        QString interpreter;
        /// PHP's own arguments, the script's path among them.
        QStringList arguments;
        /// What the page may read: folders, or single files (a page that is its
        /// own site, a script beside it). Resolved paths.
        QStringList readable;
        /// The editor's text of a page to show at the page's own path (so PHP
        /// names the user's file in errors and __FILE__), with that path.
        QString standIn;
        QString standInFor;
        QString workingDirectory;
        QProcessEnvironment environment;
    };

    /// Calls ready (with whether runs are sandboxed) once it is known whether
    /// bubblewrap runs PHP here; the first call for an interpreter tries it, on a
    /// worker process, and says once when it cannot. Nothing is called once
    /// context is gone.
    void whenReady(const QString& interpreter, QObject* context, std::function<void(bool sandboxed)> ready);
    /// Whether runs of the interpreter are known to be sandboxed.
    bool isSandboxed(const QString& interpreter) const;
    /// Why bubblewrap cannot run the interpreter; empty when it can or is untried.
    QString unavailableReason(const QString& interpreter) const;

    /// The program and its arguments for a run inside the sandbox.
    QString bubblewrapProgram() const;
    QStringList sandboxArguments(const Run& run);

    /// Holds one of the concurrent runs while it lives.
    using RunSlot = std::shared_ptr<void>;
    /// Calls start with a slot once fewer than MaximumConcurrentRuns hold one, in
    /// the order asked. Nothing is called once context or the answer is gone:
    /// dropping the answer gives up the wait.
    [[nodiscard]] std::shared_ptr<void> whenRunSlotFree(QObject* context, std::function<void(RunSlot slot)> start);
    /// The runs holding a slot, and those waiting for one.
    int runsInProgress() const { return m_runsInProgress; }
    int runsWaiting() const { return int(m_waitingRuns.size()); }

    /// Sets the limits of a run on the calling process (its children inherit
    /// them): address space, and processor time a little over the seconds given.
    /// Meant for the moment between starting a process and running its program.
    static void limitResources(int seconds);

    /// The socket through which a sandboxed page reaches the database port the
    /// user named (made on first use, answered by connecting to that port on this
    /// computer); empty when none is named or it cannot be made.
    QString databaseSocket();
    /// The port of this computer a sandboxed page may reach; 0 for none.
    static int databasePort();
    /// PHP's options for a run without the sandbox: reading held to what the page
    /// may read, the functions that start programs (and ways around them) off.
    static QStringList fallbackOptions(const QStringList& readable);
    /// The folders (and files) PHP's "open_basedir" names for it: those of them a
    /// colon-separated list can name, and the preview's temporary folder.
    static QStringList fallbackBaseDirectories(const QStringList& readable);
    /// Functions a page may not call without the sandbox.
    static QStringList disabledFunctions();

    /// The environment a page gets: the variables of a request that a web server
    /// gives PHP, nothing of the editor's. documentRoot and script name the page
    /// as its site's server would.
    static QProcessEnvironment pageEnvironment(const QString& documentRoot, const QString& script);

    /// The preview's own temporary folder, the only one a page may write to (made
    /// on first use, readable by the user alone). Empty when it cannot be made.
    static QString temporaryFolder();

    /// Stops a sandbox started as the process pid with everything in it. Killing
    /// bubblewrap alone would leave a sandbox it was just making running, with no
    /// parent to end it.
    static void stopSandbox(qint64 pid);

    /// Tests: the bubblewrap program to use (a missing path forces the fallback);
    /// empty restores the one on the PATH. Forgets what was tried and said.
    static void setBubblewrapForTesting(const QString& program);
    /// The helper that starts PHP inside the sandbox (kelp-php-run): beside the
    /// program, or in lib/kelp-studio of its installation. Empty when missing:
    /// PHP then starts without the process limit and the database port.
    static QString runnerProgram();
    /// Tests: where the helper is (empty: where the program looks for it).
    static void setRunnerForTesting(const QString& program);

Q_SIGNALS:
    /// Bubblewrap could not run the interpreter; PHP pages run with PHP's own limits.
    void sandboxUnavailable(const QString& interpreter, const QString& reason);

private:
    KELPHPSandbox() = default;
    enum class State { Unknown, Trying, Sandboxed, Unavailable };
    struct Probe
    {
        State state = State::Unknown;
        QString reason;
        QList<std::pair<QPointer<QObject>, std::function<void(bool)>>> waiting;
        std::unique_ptr<QProcess> process;
    };
    void tryInterpreter(const QString& interpreter);
    /// What kept the interpreter from answering in the sandbox: bubblewrap itself (no user
    /// namespaces, not installed), an interpreter outside the folders the sandbox shows,
    /// or an interpreter that does not work at all.
    enum class Cause { Bubblewrap, InterpreterOutside, InterpreterFailed };
    void finishTrying(const QString& interpreter, bool sandboxed, const QString& reason, Cause cause = Cause::Bubblewrap);
    /// What every run binds: the system, PHP's configuration, the devices.
    QStringList systemArguments(const QString& interpreter) const;
    void startWaitingRuns();
    void runEnded();
    void relayDatabaseConnections();

    QHash<QString, std::shared_ptr<Probe>> m_probes;
    QString m_bubblewrap;
    bool m_toldUnavailable = false;
    struct WaitingRun
    {
        QPointer<QObject> context;
        std::weak_ptr<void> wanted;
        std::function<void(RunSlot)> start;
    };
    QList<WaitingRun> m_waitingRuns;
    int m_runsInProgress = 0;
    QLocalServer* m_databaseRelay = nullptr;
    int m_databaseRelayPort = 0;
    bool m_toldNoRunner = false;
};
