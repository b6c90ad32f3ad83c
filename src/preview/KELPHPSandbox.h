#pragma once
// Where a previewed PHP page runs. A page is code from anywhere (a downloaded
// template, a client's site): under bubblewrap it sees its site's folders
// read-only, a temporary folder of its own, the system's programs and PHP's
// configuration, and nothing of the user's home or of the editor's environment,
// also for the programs it starts. It holds no capability, whoever runs the
// editor: it runs in a user namespace of its own, as an unprivileged user also
// outside it (the editor's, or "nobody" where the editor runs as root), with a
// filter that refuses the system calls a sandbox could be left through. It has
// a network of its own: no display, no session bus, no socket or port of the
// computer, except the one port the user may name for a local database. Where
// bubblewrap cannot run, a site's pages run only once the user agreed, and PHP's
// own settings stand in: its reading is held to the site, and it writes no file,
// reaches no socket and starts no program.
//
// Every run is held to a memory, processor-time, process and file-size limit,
// has a temporary folder of its own, bounded and gone when it ends, and only a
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
    /// The largest file a run may write.
    static constexpr qint64 FileSizeBytes = qint64(32) << 20;
    /// What a run's temporary folder may hold.
    static constexpr qint64 TemporaryFolderBytes = qint64(64) << 20;
    /// Where the editor runs as root, the user and group a sandboxed page runs as
    /// (nobody): never one the kernel exempts from the process limit.
    static constexpr unsigned PageUserId = 65534;
    static constexpr unsigned PageGroupId = 65534;
    /// The temporary folder a sandboxed page sees (its own, in memory; /tmp is
    /// there, read-only).
    static QString sandboxTemporaryFolder() { return QStringLiteral("/var/tmp"); }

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
        /// The run's own files of the editor's (see RunFiles): bound into the sandbox.
        QString includesRecorder;
        QString includedList;
    };

    /// A program and its arguments.
    struct Command
    {
        QString program;
        QStringList arguments;
    };

    /// Calls ready (with whether runs are sandboxed) once it is known whether
    /// bubblewrap runs PHP here; the first call for an interpreter tries it, on a
    /// worker process, and logs why when it cannot (the user hears it when a site's
    /// pages are to run, whenAllowedWithoutSandbox). Nothing is called once
    /// context is gone.
    void whenReady(const QString& interpreter, QObject* context, std::function<void(bool sandboxed)> ready);
    /// Whether runs of the interpreter are known to be sandboxed.
    bool isSandboxed(const QString& interpreter) const;
    /// Why bubblewrap cannot run the interpreter; empty when it can or is untried.
    QString unavailableReason(const QString& interpreter) const;

    /// The program and its arguments for a run inside the sandbox: the helper
    /// (runnerProgram), which starts bubblewrap under the system-call filter, as
    /// an unprivileged user where the editor runs as root.
    QString bubblewrapProgram() const;
    Command sandboxCommand(const Run& run);
    /// Whether the page runs as PageUserId (the editor runs as root), its site and
    /// the editor's files shown to it through the helper.
    static bool runsAsPageUser();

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
    /// them): address space, file size (a larger write fails, it does not end the
    /// page), and processor time a little over the seconds given. Meant for the
    /// moment between starting a process and running its program.
    static void limitResources(int seconds);

    /// The socket through which a sandboxed page reaches the database port the
    /// user named (made on first use, answered by connecting to that port on this
    /// computer); empty when none is named or it cannot be made.
    QString databaseSocket();
    /// The port of this computer a sandboxed page may reach; 0 for none.
    static int databasePort();
    /// PHP's options for a run without the sandbox: reading held to what the page
    /// may read (and the run's own files), the functions that start programs (and
    /// ways around them) off; where the kernel does not hold the run
    /// (isFallbackHeldByKernel), also those that write files or reach sockets.
    static QStringList fallbackOptions(const QStringList& readable);
    /// The version of Landlock the running kernel has; 0 for none.
    static int landlockVersion();
    /// Whether a run without the sandbox is held by the kernel: the helper starts
    /// PHP under its system-call filter, which refuses every socket but one to the
    /// database port, and in a Landlock domain, which lets it read its site and the
    /// system's folders only and write its temporary folder only.
    static bool isFallbackHeldByKernel();
    /// Whether such a run reaches the database port the user named (Landlock holds
    /// its connections to that port); without it the filter refuses every socket.
    static bool fallbackReachesDatabase();
    /// The command of a run without the sandbox: the helper holding PHP as above,
    /// or PHP alone where the helper is missing. temporary is the page's own folder.
    static Command fallbackCommand(const Run& run, const QString& temporary);
    /// The system's folders and files PHP reads and runs (its libraries, its
    /// configuration, the time zone, name resolution, certificates), as the
    /// sandbox shows them and a run without it may read them.
    static QStringList systemPaths();
    /// The folders (and files) PHP's "open_basedir" names for it: those of them a
    /// colon-separated list can name.
    static QStringList fallbackBaseDirectories(const QStringList& readable);
    /// Functions a page may not call, in the sandbox or without it.
    static QStringList disabledFunctions();
    /// Without the sandbox, where the kernel cannot hold the page (no Landlock):
    /// those, and the functions known to write a file, reach a socket or a name
    /// server, signal a process or change PHP's settings. A list of names misses
    /// some: the kernel's hold is what is meant to hold.
    static QStringList fallbackDisabledFunctions();
    /// Without the sandbox: the classes that write files or reach a server.
    static QStringList fallbackDisabledClasses();
    /// What a page may still do without the sandbox, as the user is told.
    static QString fallbackDescription();
    /// Why a page of a site the user chose "Don't Run" for shows nothing, and how
    /// to have it run: where a preview or a check would have shown it.
    static QString notRunReason();

    /// Without the sandbox, the PHP pages of a site (named by its outermost folder;
    /// empty for untitled pages) run only once the user agreed, asked once per site
    /// while the program runs in an alert that says what PHP's settings still allow
    /// and why the sandbox cannot run. answer gets the choice, later when asked now;
    /// nothing is called once context is gone.
    void whenAllowedWithoutSandbox(
        const QString& interpreter, const QString& site, QObject* context, std::function<void(bool allowed)> answer);

    /// The environment a page gets: the variables of a request that a web server
    /// gives PHP, nothing of the editor's. documentRoot and script name the page
    /// as its site's server would; temporary is its temporary folder.
    static QProcessEnvironment pageEnvironment(
        const QString& documentRoot, const QString& script, const QString& temporary);

    /// The editor's own files of one run, in a folder of its own that goes with the
    /// run: the record of the files PHP included (PHP writes it as the page ends,
    /// through a file PHP runs first), and without the sandbox the page's temporary
    /// folder (with the sandbox that one lies in memory inside it).
    struct RunFiles
    {
        QString folder;
        QString includesRecorder;
        QString includedList;
        QString temporaryFolder;
    };
    /// Makes a run's files (readable by the user alone); empty when they cannot be
    /// made. Removed with removeRunFiles.
    static RunFiles makeRunFiles(bool sandboxed);
    static void removeRunFiles(const RunFiles& files);
    /// Where PHP sees the record and its recorder inside the sandbox.
    static QString includedListInside() { return QStringLiteral("/run/kelp/included"); }
    static QString includesRecorderInside() { return QStringLiteral("/run/kelp/record-includes.php"); }
    /// The files PHP recorded as included, as PHP named them (at most a few hundred).
    static QStringList readIncludedList(const QString& path);

    /// Stops a sandbox started as the process pid with everything in it. Killing
    /// bubblewrap alone would leave a sandbox it was just making running, with no
    /// parent to end it.
    static void stopSandbox(qint64 pid);

    /// Tests: the bubblewrap program to use (a missing path forces the fallback);
    /// empty restores the one on the PATH. Forgets what was tried and said: a trial
    /// still running is stopped, and whoever waited on it is answered for this program.
    static void setBubblewrapForTesting(const QString& program);
    /// The helper that starts bubblewrap and PHP inside it (kelp-php-run): beside
    /// the program, or in lib/kelp-studio of its installation. Empty when missing:
    /// PHP pages then run without the sandbox.
    static QString runnerProgram();
    /// Tests: where the helper is (empty: where the program looks for it).
    static void setRunnerForTesting(const QString& program);

Q_SIGNALS:
    /// Bubblewrap could not run the interpreter; PHP pages run, once agreed, with PHP's own limits.
    void sandboxUnavailable(const QString& interpreter, const QString& reason);

private:
    KELPHPSandbox() = default;
    /// Stops the trials still running (the application quits).
    ~KELPHPSandbox() override;
    enum class State { Unknown, Trying, Sandboxed, Unavailable };
    /// One caller of whenReady, with its context.
    using Waiter = std::pair<QPointer<QObject>, std::function<void(bool)>>;
    struct Probe
    {
        State state = State::Unknown;
        QString reason;
        /// Why runs go without the sandbox, in the user's words.
        QString why;
        QList<Waiter> waiting;
        /// The trial's process while it runs; its signals name the probe it belongs to.
        std::unique_ptr<QProcess> process;
    };
    void tryInterpreter(const QString& interpreter);
    /// Takes the probe's process from it and stops it, if it still runs: it is never
    /// destroyed running (its destructor would wait for its end and tell it to whoever
    /// still listens), and nothing of it reaches this sandbox any more. It goes once it
    /// ended, or at once when waited for (nothing runs the event loop any more).
    void endTrial(Probe& probe, bool waitForItsEnd = false);
    /// Forgets what was tried, ending the trials still running; the callers that
    /// waited on them, with their interpreters.
    QList<std::pair<QString, Waiter>> forgetProbes(bool waitForTheirEnd);
    /// What kept the interpreter from answering in the sandbox: bubblewrap itself (no user
    /// namespaces, not installed), an interpreter outside the folders the sandbox shows,
    /// or an interpreter that does not work at all.
    enum class Cause { Bubblewrap, InterpreterOutside, InterpreterFailed };
    void finishTrying(const std::shared_ptr<Probe>& probe, const QString& interpreter, bool sandboxed,
        const QString& reason, Cause cause = Cause::Bubblewrap);
    static QString whyUnsandboxed(Cause cause, const QString& reason);
    class CommandBuilder;
    /// What every run binds: the system, PHP's configuration, the devices.
    void addSystemArguments(CommandBuilder& command, const QString& interpreter) const;
    /// The helper and bubblewrap for the arguments built.
    Command finishCommand(CommandBuilder& command) const;
    void startWaitingRuns();
    void runEnded();
    void relayDatabaseConnections();

    QHash<QString, std::shared_ptr<Probe>> m_probes;
    QString m_bubblewrap;
    /// The user's answer for each site whose pages would run without the sandbox,
    /// and the runs waiting on a question being asked.
    QHash<QString, bool> m_siteAnswers;
    QHash<QString, QList<Waiter>> m_askingSites;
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
};
