#pragma once
// Where a previewed PHP page runs. A page is code from anywhere (a downloaded
// template, a client's site): under bubblewrap it sees its site's folders
// read-only, a temporary folder of its own, the system's programs and PHP's
// configuration, and nothing of the user's home or of the editor's environment,
// also for the programs it starts. Where bubblewrap cannot run, PHP's own
// limits stand in: its reading is held to the site and it cannot start programs.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QProcess;

class KELPHPSandbox : public QObject
{
    Q_OBJECT
public:
    static KELPHPSandbox& sharedInstance();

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
    QStringList sandboxArguments(const Run& run) const;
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

    QHash<QString, std::shared_ptr<Probe>> m_probes;
    QString m_bubblewrap;
    bool m_toldUnavailable = false;
};
