#include "preview/KELPHPSandbox.h"

#include "kit/Alert.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "preview/KELPreviewSite.h"
#include "support/PHPPreviewKeys.h"
#include "support/UtilityFunctions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/syscall.h>

namespace {
constexpr int ProbeTimeoutMilliseconds = 15000;
const QByteArray ProbeAnswer = QByteArrayLiteral("kelp-sandbox-ready");

QString& bubblewrapOverride()
{
    static QString program;
    return program;
}

QString& runnerOverride()
{
    static QString program;
    return program;
}

// Where the helper and the database socket stand inside the sandbox.
const QString RunnerInside = QStringLiteral("/run/kelp/php-run");
const QString DatabaseSocketInside = QStringLiteral("/run/kelp/database");

bool isInsideOrEqual(const QString& path, const QString& folder)
{
    if (path == folder)
        return true;
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The interpreter as it is started inside: the path as configured where the
// system's folders hold it (the alternatives are there), else where it really is.
QString interpreterInside(const QString& interpreter)
{
    if (interpreter.startsWith(QLatin1String("/usr/")))
        return interpreter;
    const QString real = QFileInfo(interpreter).canonicalFilePath();
    return real.isEmpty() ? interpreter : real;
}
} // namespace

KELPHPSandbox& KELPHPSandbox::sharedInstance()
{
    static KELPHPSandbox* instance = [] {
        auto* sandbox = new KELPHPSandbox();
        sandbox->setParent(QCoreApplication::instance());
        return sandbox;
    }();
    return *instance;
}

KELPHPSandbox::~KELPHPSandbox()
{
    // Nothing answers once the sandbox is gone.
    forgetProbes(true);
}

void KELPHPSandbox::setBubblewrapForTesting(const QString& program)
{
    bubblewrapOverride() = program;
    KELPHPSandbox& sandbox = sharedInstance();
    const QList<std::pair<QString, Waiter>> waiting = sandbox.forgetProbes(false);
    sandbox.m_siteAnswers.clear();
    for (const auto& [interpreter, waiter] : waiting) {
        if (waiter.first && waiter.second)
            sandbox.whenReady(interpreter, waiter.first, waiter.second);
    }
}

void KELPHPSandbox::setRunnerForTesting(const QString& program) { runnerOverride() = program; }

QString KELPHPSandbox::runnerProgram()
{
    if (!runnerOverride().isEmpty())
        return QFileInfo(runnerOverride()).isExecutable() ? runnerOverride() : QString();
    const QString programFolder = QCoreApplication::applicationDirPath();
    for (const QString& folder : { programFolder, programFolder + QStringLiteral("/../lib/kelp-studio") }) {
        const QString path = QDir::cleanPath(folder + QStringLiteral("/kelp-php-run"));
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QString();
}

QString KELPHPSandbox::bubblewrapProgram() const
{
    if (!bubblewrapOverride().isEmpty())
        return bubblewrapOverride();
    return QStandardPaths::findExecutable(QStringLiteral("bwrap"));
}

// -- The helper and bubblewrap

// The arguments of bubblewrap and of the helper in front of it. Where the page
// runs as another user, what bubblewrap shows of the editor's own files (the
// site, the editor's text of a page, the helper) is first shown by the helper
// in a folder of its own that the page's user may read.
class KELPHPSandbox::CommandBuilder
{
public:
    explicit CommandBuilder(bool staging)
        : m_staging(staging)
    {
    }
    /// A folder or file of the editor's, read-only or not, at destination.
    void bind(const QString& source, const QString& destination, bool readOnly = true)
    {
        const QString how = readOnly ? QStringLiteral("--ro-bind") : QStringLiteral("--bind");
        if (!m_staging) {
            bubblewrap << how << source << destination;
            return;
        }
        const QString target = QStringLiteral("/tmp/%1").arg(m_staged++);
        helper << (readOnly ? QStringLiteral("--stage-ro") : QStringLiteral("--stage-rw")) << source << target;
        bubblewrap << how << target << destination;
    }
    bool staging() const { return m_staging; }
    QStringList helper;
    QStringList bubblewrap;

private:
    bool m_staging;
    int m_staged = 0;
};

bool KELPHPSandbox::runsAsPageUser() { return ::geteuid() == 0; }

KELPHPSandbox::Command KELPHPSandbox::finishCommand(CommandBuilder& command) const
{
    Command result;
    result.program = runnerProgram();
    result.arguments << QStringLiteral("--outside");
    if (command.staging()) {
        result.arguments << QStringLiteral("--as") << QString::number(PageUserId) << QString::number(PageGroupId)
                         << command.helper;
    }
    result.arguments << QStringLiteral("--") << bubblewrapProgram() << command.bubblewrap;
    return result;
}

// -- Whether bubblewrap runs here

bool KELPHPSandbox::isSandboxed(const QString& interpreter) const
{
    const auto it = m_probes.constFind(interpreter);
    return it != m_probes.constEnd() && (*it)->state == State::Sandboxed;
}

QString KELPHPSandbox::unavailableReason(const QString& interpreter) const
{
    const auto it = m_probes.constFind(interpreter);
    return it != m_probes.constEnd() && (*it)->state == State::Unavailable ? (*it)->reason : QString();
}

void KELPHPSandbox::whenReady(const QString& interpreter, QObject* context, std::function<void(bool)> ready)
{
    std::shared_ptr<Probe>& probe = m_probes[interpreter];
    if (!probe)
        probe = std::make_shared<Probe>();
    if (probe->state == State::Sandboxed || probe->state == State::Unavailable) {
        ready(probe->state == State::Sandboxed);
        return;
    }
    probe->waiting.append({ QPointer<QObject>(context), std::move(ready) });
    if (probe->state == State::Unknown)
        tryInterpreter(interpreter);
}

void KELPHPSandbox::tryInterpreter(const QString& interpreter)
{
    std::shared_ptr<Probe> probe = m_probes.value(interpreter);
    probe->state = State::Trying;
    const QString program = bubblewrapProgram();
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        finishTrying(probe, interpreter, false, QStringLiteral("bubblewrap (bwrap) is not installed"));
        return;
    }
    if (runnerProgram().isEmpty()) {
        finishTrying(probe, interpreter, false, QStringLiteral("its helper kelp-php-run is missing"));
        return;
    }
    // The interpreter answers inside the sandbox every run gets: a system without
    // user namespaces, or a PHP that needs what the sandbox leaves out, says no here.
    CommandBuilder command(runsAsPageUser());
    addSystemArguments(command, interpreter);
    command.bubblewrap << QStringLiteral("--remount-ro") << QStringLiteral("/") << QStringLiteral("--clearenv")
                       << QStringLiteral("--setenv") << QStringLiteral("PATH") << QStringLiteral("/usr/bin:/bin")
                       << QStringLiteral("--") << interpreterInside(interpreter) << QStringLiteral("-n")
                       << QStringLiteral("-r") << QStringLiteral("echo '%1';").arg(QString::fromLatin1(ProbeAnswer));
    const Command started = finishCommand(command);
    probe->process = std::make_unique<QProcess>();
    QProcess* process = probe->process.get();
    process->setProgram(started.program);
    process->setArguments(started.arguments);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    // Each signal answers for the probe it came from, and only while that probe
    // still holds its process: a probe forgotten or ended meanwhile is not answered.
    const std::weak_ptr<Probe> trial = probe;
    auto current = [trial, process]() -> std::shared_ptr<Probe> {
        std::shared_ptr<Probe> probe = trial.lock();
        return probe && probe->process.get() == process ? probe : nullptr;
    };
    auto* timeout = new QTimer(process);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, this, [this, interpreter, current] {
        if (const std::shared_ptr<Probe> probe = current())
            finishTrying(probe, interpreter, false, QStringLiteral("bubblewrap did not answer"));
    });
    connect(process, &QProcess::finished, this, [this, interpreter, process, current](int code, QProcess::ExitStatus status) {
        const std::shared_ptr<Probe> probe = current();
        if (!probe)
            return;
        const QByteArray output = process->readAllStandardOutput();
        const QString errors = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        if (status == QProcess::NormalExit && code == 0 && output.contains(ProbeAnswer)) {
            finishTrying(probe, interpreter, true, QString());
            return;
        }
        const QString first = errors.section(QLatin1Char('\n'), 0, 0);
        // Bubblewrap's own complaints begin with its name (and the helper's with
        // its); its exec of a program it cannot see means the interpreter lies
        // outside the folders the sandbox shows.
        if (first.startsWith(QLatin1String("bwrap:")) && first.contains(QLatin1String("execvp"))) {
            finishTrying(probe, interpreter, false,
                QStringLiteral("the PHP interpreter \"%1\" is not inside the system folders the sandbox shows (/usr, /bin and /lib)").arg(interpreter),
                Cause::InterpreterOutside);
        } else if (first.startsWith(QLatin1String("bwrap:")) || first.startsWith(QLatin1String("kelp-php-run:"))) {
            finishTrying(probe, interpreter, false, first);
        } else if (status == QProcess::CrashExit || code != 0 || !first.isEmpty()) {
            finishTrying(probe, interpreter, false,
                status == QProcess::NormalExit ? QStringLiteral("the PHP interpreter \"%1\" ended with status %2 without answering").arg(interpreter).arg(code)
                                               : QStringLiteral("the PHP interpreter \"%1\" crashed without answering").arg(interpreter),
                Cause::InterpreterFailed);
        } else {
            finishTrying(probe, interpreter, false, QStringLiteral("bubblewrap ended with status %1").arg(code));
        }
    });
    connect(process, &QProcess::errorOccurred, this, [this, interpreter, process, current](QProcess::ProcessError error) {
        const std::shared_ptr<Probe> probe = current();
        if (!probe || error != QProcess::FailedToStart)
            return;
        finishTrying(probe, interpreter, false,
            QStringLiteral("bubblewrap could not be started: %1").arg(process->errorString()));
    });
    timeout->start(ProbeTimeoutMilliseconds);
    process->start();
}

void KELPHPSandbox::endTrial(Probe& probe, bool waitForItsEnd)
{
    QProcess* process = probe.process.release();
    if (!process)
        return;
    // Possibly inside one of its own signals: nothing of it reaches this sandbox
    // again (its time-out, a child of it, finds it no longer the probe's).
    QObject::disconnect(process, nullptr, this, nullptr);
    if (process->state() != QProcess::NotRunning) {
        // Bubblewrap and the sandbox it may be making, with the helper in front of them.
        stopSandbox(process->processId());
        process->kill();
    }
    if (waitForItsEnd) {
        if (process->state() != QProcess::NotRunning)
            process->waitForFinished(5000);
        // One that still did not end is left to itself rather than destroyed running.
        if (process->state() == QProcess::NotRunning)
            delete process;
        return;
    }
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Goes once it has ended (a process killed while starting may also fail to start).
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || process->state() == QProcess::NotRunning)
            process->deleteLater();
    });
}

QList<std::pair<QString, KELPHPSandbox::Waiter>> KELPHPSandbox::forgetProbes(bool waitForTheirEnd)
{
    // Taken out first: ending a trial must find nothing of it here.
    const QHash<QString, std::shared_ptr<Probe>> probes = std::exchange(m_probes, {});
    QList<std::pair<QString, Waiter>> waiting;
    for (auto it = probes.cbegin(); it != probes.cend(); ++it) {
        Probe& probe = **it;
        endTrial(probe, waitForTheirEnd);
        for (Waiter& waiter : probe.waiting)
            waiting.append({ it.key(), std::move(waiter) });
        probe.waiting.clear();
    }
    return waiting;
}

void KELPHPSandbox::finishTrying(
    const std::shared_ptr<Probe>& probe, const QString& interpreter, bool sandboxed, const QString& reason, Cause cause)
{
    // A probe forgotten meanwhile answers no one.
    if (!probe || probe->state != State::Trying || m_probes.value(interpreter) != probe)
        return;
    probe->state = sandboxed ? State::Sandboxed : State::Unavailable;
    probe->reason = reason;
    // Ended (it did not answer in time) or done with.
    endTrial(*probe);
    if (!sandboxed) {
        kit::log(QStringLiteral("PHP previews run without their sandbox: %1").arg(reason));
        Q_EMIT sandboxUnavailable(interpreter, reason);
        // Said in the question each site's first page asks (whenAllowedWithoutSandbox).
        probe->why = whyUnsandboxed(cause, reason);
    }
    const auto waiting = std::move(probe->waiting);
    probe->waiting.clear();
    for (const auto& [context, ready] : waiting) {
        if (context && ready)
            ready(sandboxed);
    }
}

// -- Stopping

namespace {
// The state letter and parent of a process, from /proc/PID/stat; none when gone.
std::optional<std::pair<char, qint64>> processState(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    // "pid (name) S ppid ...": the name may hold spaces and parentheses.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return std::nullopt;
    return std::make_pair(fields[0].at(0), fields[1].toLongLong());
}
} // namespace

void KELPHPSandbox::stopSandbox(qint64 pid)
{
    if (pid <= 0)
        return;
    // Stopped, bubblewrap makes no sandbox any more, and the one it made (if any)
    // is among its children; that one is the first process of its own process
    // namespace, whose end ends everything in it.
    ::kill(pid_t(pid), SIGSTOP);
    QDeadlineTimer deadline(200);
    while (!deadline.hasExpired()) {
        const auto state = processState(pid);
        if (!state || state->first == 'T' || state->first == 't' || state->first == 'Z')
            break;
        QThread::usleep(200);
    }
    QList<qint64> children;
    QFile list(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (list.open(QIODevice::ReadOnly)) {
        for (const QByteArray& child : list.readAll().split(' ')) {
            if (const qint64 id = child.trimmed().toLongLong(); id > 0)
                children << id;
        }
    } else {
        // Kernels without the list: every process names its parent.
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool number = false;
            const qint64 candidate = entry.toLongLong(&number);
            const auto state = number && candidate != pid ? processState(candidate) : std::nullopt;
            if (state && state->second == pid)
                children << candidate;
        }
    }
    for (const qint64 child : std::as_const(children))
        ::kill(pid_t(child), SIGKILL);
    ::kill(pid_t(pid), SIGKILL);
}

// -- The sandbox

QStringList KELPHPSandbox::systemPaths()
{
    QStringList paths { QStringLiteral("/usr") };
    for (const char* name : { "bin", "sbin", "lib", "lib32", "lib64", "libx32" })
        paths << QLatin1Char('/') + QLatin1String(name);
    // Of /etc only what PHP and the libraries it loads read: its configuration,
    // the alternatives its name goes through, the linker's cache, the time zone,
    // name resolution and certificates.
    for (const char* name : { "php", "alternatives", "ld.so.cache", "ld.so.conf", "ld.so.conf.d", "localtime",
             "timezone", "hosts", "host.conf", "nsswitch.conf", "resolv.conf", "gai.conf", "services", "protocols",
             "ssl", "ca-certificates" })
        paths << QStringLiteral("/etc/") + QLatin1String(name);
    return paths;
}

void KELPHPSandbox::addSystemArguments(CommandBuilder& command, const QString& interpreter) const
{
    // A user namespace of its own, in which the page holds no capability and may
    // make no other; new process, IPC, host-name, control-group and network
    // namespaces: in a network of its own a page reaches no abstract socket (the
    // X server, a session bus), sees none in /proc/net/unix and reaches no port
    // of this computer.
    QStringList& a = command.bubblewrap;
    a << QStringLiteral("--unshare-user") << QStringLiteral("--disable-userns") << QStringLiteral("--cap-drop")
      << QStringLiteral("ALL") << QStringLiteral("--die-with-parent") << QStringLiteral("--new-session")
      << QStringLiteral("--unshare-pid") << QStringLiteral("--unshare-ipc") << QStringLiteral("--unshare-uts")
      << QStringLiteral("--unshare-net") << QStringLiteral("--unshare-cgroup-try");
    a << QStringLiteral("--ro-bind") << QStringLiteral("/usr") << QStringLiteral("/usr");
    for (const char* name : { "bin", "sbin", "lib", "lib32", "lib64", "libx32" }) {
        const QString path = QLatin1Char('/') + QLatin1String(name);
        const QFileInfo info(path);
        if (info.isSymLink())
            a << QStringLiteral("--symlink") << info.symLinkTarget() << path;
        else if (info.isDir())
            a << QStringLiteral("--ro-bind") << path << path;
    }
    for (const QString& path : systemPaths()) {
        if (path.startsWith(QLatin1String("/etc/")))
            a << QStringLiteral("--ro-bind-try") << path << path;
    }
    // An interpreter of its own installation (/opt/php/bin/php) brings its folder.
    const QString inside = interpreterInside(interpreter);
    if (!inside.startsWith(QLatin1String("/usr/"))) {
        const QString folder = QFileInfo(inside).absolutePath();
        if (QFileInfo(folder).isDir())
            command.bind(folder, folder);
    }
    // A temporary folder of the run's own, in memory and bounded, gone with it;
    // /tmp holds only the folders the site's mounts need, read-only. The devices
    // lie in a memory disk of their own without a bound, made read-only once the
    // run's files are shown in it (sandboxCommand).
    a << QStringLiteral("--proc") << QStringLiteral("/proc") << QStringLiteral("--dev") << QStringLiteral("/dev")
      << QStringLiteral("--tmpfs") << QStringLiteral("/tmp") << QStringLiteral("--size")
      << QString::number(TemporaryFolderBytes) << QStringLiteral("--tmpfs") << sandboxTemporaryFolder();
}

KELPHPSandbox::Command KELPHPSandbox::sandboxCommand(const Run& run)
{
    CommandBuilder command(runsAsPageUser());
    addSystemArguments(command, run.interpreter);
    QStringList& a = command.bubblewrap;
    // The site's folders, outermost first; one inside another comes with it.
    QStringList readable;
    for (const QString& path : run.readable) {
        const QString real = KELPreviewSite::realPath(path);
        if (real.isEmpty() || real == QLatin1String("/") || !QFileInfo::exists(real))
            continue;
        if (real.startsWith(QLatin1String("/proc/")) || real.startsWith(QLatin1String("/sys/"))
            || real.startsWith(QLatin1String("/dev/")))
            continue;
        readable << real;
    }
    std::sort(readable.begin(), readable.end(), [](const QString& x, const QString& y) { return x.size() < y.size(); });
    QStringList bound;
    for (const QString& path : std::as_const(readable)) {
        if (std::any_of(bound.cbegin(), bound.cend(), [&](const QString& b) { return isInsideOrEqual(path, b); }))
            continue;
        bound << path;
        command.bind(path, path);
    }
    // The editor's text stands at the page's own path (the page's file, or a name
    // in a folder the sandbox does not otherwise show).
    if (!run.standIn.isEmpty() && !run.standInFor.isEmpty())
        command.bind(run.standIn, run.standInFor);
    // What PHP runs first records the files the page included.
    if (!run.includesRecorder.isEmpty() && !run.includedList.isEmpty()) {
        command.bind(run.includesRecorder, includesRecorderInside());
        command.bind(run.includedList, includedListInside(), false);
    }
    // The helper inside holds the run to its processes and carries the database
    // port.
    QStringList inside;
    command.bind(runnerProgram(), RunnerInside);
    inside << RunnerInside << QStringLiteral("--processes") << QString::number(ProcessLimit);
    const QString socket = databaseSocket();
    if (!socket.isEmpty()) {
        command.bind(socket, DatabaseSocketInside, false);
        inside << QStringLiteral("--forward") << QString::number(databasePort()) << DatabaseSocketInside;
    }
    inside << QStringLiteral("--");
    // Nothing but the temporary folder is written, the folders made for the
    // mounts above included. The devices are read-only too (they still read and
    // write): /dev/shm holds nothing, and the temporary folder is the one memory
    // disk a page fills.
    a << QStringLiteral("--remount-ro") << QStringLiteral("/") << QStringLiteral("--remount-ro")
      << QStringLiteral("/tmp") << QStringLiteral("--remount-ro") << QStringLiteral("/dev");
    if (!run.workingDirectory.isEmpty())
        a << QStringLiteral("--chdir") << run.workingDirectory;
    a << QStringLiteral("--clearenv");
    const QStringList keys = run.environment.keys();
    for (const QString& key : keys)
        a << QStringLiteral("--setenv") << key << run.environment.value(key);
    a << QStringLiteral("--") << inside << interpreterInside(run.interpreter) << run.arguments;
    return finishCommand(command);
}

// -- Limits

void KELPHPSandbox::limitResources(int seconds)
{
    // Only calls that are safe between fork and exec.
    const rlim_t memory = rlim_t(AddressSpaceBytes);
    const rlimit addressSpace { memory, memory };
    ::setrlimit(RLIMIT_AS, &addressSpace);
    const rlim_t cpu = rlim_t(qMax(1, seconds) + 5);
    const rlimit processor { cpu, cpu + 5 };
    ::setrlimit(RLIMIT_CPU, &processor);
    const rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    const rlimit fileSize { rlim_t(FileSizeBytes), rlim_t(FileSizeBytes) };
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    // A write past the limit fails with an error the page may report; the signal
    // would end it without a word.
    ::signal(SIGXFSZ, SIG_IGN);
}

std::shared_ptr<void> KELPHPSandbox::whenRunSlotFree(QObject* context, std::function<void(RunSlot)> start)
{
    auto wanted = std::make_shared<int>(0);
    m_waitingRuns.append({ QPointer<QObject>(context), wanted, std::move(start) });
    startWaitingRuns();
    return wanted;
}

void KELPHPSandbox::startWaitingRuns()
{
    while (m_runsInProgress < MaximumConcurrentRuns && !m_waitingRuns.isEmpty()) {
        WaitingRun waiting = m_waitingRuns.takeFirst();
        if (!waiting.context || waiting.wanted.expired() || !waiting.start)
            continue;
        ++m_runsInProgress;
        QPointer<KELPHPSandbox> self(this);
        RunSlot slot(nullptr, [self](void*) {
            if (self)
                self->runEnded();
        });
        waiting.start(slot);
    }
}

void KELPHPSandbox::runEnded()
{
    --m_runsInProgress;
    // Not inside the ending run's own clean-up.
    QTimer::singleShot(0, this, [this] { startWaitingRuns(); });
}

// -- The database port

int KELPHPSandbox::databasePort()
{
    const qint64 port = kit::UserDefaults::standard().integerValue(KELPHPPreviewDatabasePortKey);
    return port > 0 && port < 65536 ? int(port) : 0;
}

QString KELPHPSandbox::databaseSocket()
{
    const int port = databasePort();
    if (port != m_databaseRelayPort && m_databaseRelay) {
        m_databaseRelay->close();
        m_databaseRelay->deleteLater();
        m_databaseRelay = nullptr;
    }
    m_databaseRelayPort = port;
    if (port == 0)
        return QString();
    if (!m_databaseRelay) {
        const QString base = UtilityFunctions::tempDirectory();
        if (base.isEmpty())
            return QString();
        const QString path = base + QStringLiteral("/php-database-%1").arg(port);
        QFile::remove(path);
        auto* server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(path)) {
            kit::log(QStringLiteral("PHP previews cannot reach port %1: %2").arg(port).arg(server->errorString()));
            delete server;
            return QString();
        }
        m_databaseRelay = server;
        connect(server, &QLocalServer::newConnection, this, [this] { relayDatabaseConnections(); });
    }
    return m_databaseRelay->fullServerName();
}

void KELPHPSandbox::relayDatabaseConnections()
{
    while (QLocalSocket* page = m_databaseRelay ? m_databaseRelay->nextPendingConnection() : nullptr) {
        auto* database = new QTcpSocket(page);
        connect(page, &QLocalSocket::disconnected, page, &QObject::deleteLater);
        connect(page, &QLocalSocket::readyRead, database, [page, database] {
            if (database->state() == QAbstractSocket::ConnectedState)
                database->write(page->readAll());
        });
        connect(database, &QTcpSocket::connected, page, [page, database] { database->write(page->readAll()); });
        connect(database, &QTcpSocket::readyRead, page, [page, database] { page->write(database->readAll()); });
        connect(database, &QTcpSocket::disconnected, page, [page] { page->disconnectFromServer(); });
        connect(database, &QTcpSocket::errorOccurred, page, [page] { page->disconnectFromServer(); });
        database->connectToHost(QHostAddress::LocalHost, quint16(m_databaseRelayPort));
    }
}

QStringList KELPHPSandbox::disabledFunctions()
{
    // Every way PHP starts a program or a process that outlives it, and the two
    // that would let mail() start one of the page's choosing (an environment
    // variable, a loaded extension).
    return { QStringLiteral("exec"), QStringLiteral("shell_exec"), QStringLiteral("system"), QStringLiteral("passthru"),
        QStringLiteral("proc_open"), QStringLiteral("popen"), QStringLiteral("pcntl_exec"),
        QStringLiteral("pcntl_fork"), QStringLiteral("putenv"), QStringLiteral("dl"), QStringLiteral("imap_open"),
        QStringLiteral("imap_mail"), QStringLiteral("expect_popen") };
}

QStringList KELPHPSandbox::fallbackDisabledFunctions()
{
    QStringList functions = disabledFunctions();
    // Without a sandbox around it a page writes nothing: no function that makes,
    // changes, moves or removes a file or a folder (open_basedir lets a page write
    // where it may read, its site), nor opens one to write (fopen), nor has PHP
    // write one for it (its error log, a session's file, a picture, a key), nor
    // changes the settings that name them.
    functions << QStringLiteral("fopen") << QStringLiteral("file_put_contents") << QStringLiteral("tmpfile")
              << QStringLiteral("tempnam") << QStringLiteral("copy") << QStringLiteral("rename") << QStringLiteral("unlink")
              << QStringLiteral("mkdir") << QStringLiteral("rmdir") << QStringLiteral("touch") << QStringLiteral("link")
              << QStringLiteral("symlink") << QStringLiteral("chmod") << QStringLiteral("chown") << QStringLiteral("chgrp")
              << QStringLiteral("lchown") << QStringLiteral("lchgrp") << QStringLiteral("move_uploaded_file")
              << QStringLiteral("gzopen") << QStringLiteral("bzopen") << QStringLiteral("error_log")
              << QStringLiteral("ini_set") << QStringLiteral("ini_alter") << QStringLiteral("session_start")
              << QStringLiteral("session_save_path") << QStringLiteral("readline_write_history")
              << QStringLiteral("xmlwriter_open_uri") << QStringLiteral("posix_mkfifo") << QStringLiteral("posix_mknod")
              << QStringLiteral("imagepng") << QStringLiteral("imagejpeg") << QStringLiteral("imagegif")
              << QStringLiteral("imagewebp") << QStringLiteral("imagebmp") << QStringLiteral("imagewbmp")
              << QStringLiteral("imagexbm") << QStringLiteral("imageavif") << QStringLiteral("imagegd")
              << QStringLiteral("imagegd2") << QStringLiteral("openssl_pkcs7_encrypt")
              << QStringLiteral("openssl_pkcs7_decrypt") << QStringLiteral("openssl_pkcs7_sign")
              << QStringLiteral("openssl_pkcs12_export_to_file") << QStringLiteral("openssl_x509_export_to_file")
              << QStringLiteral("openssl_pkey_export_to_file") << QStringLiteral("openssl_csr_export_to_file")
              << QStringLiteral("openssl_cms_encrypt") << QStringLiteral("openssl_cms_decrypt")
              << QStringLiteral("openssl_cms_sign") << QStringLiteral("openssl_pkcs7_verify")
              << QStringLiteral("openssl_cms_verify");
    // Nor does it reach anything beside it: no socket of any kind (a port of this
    // computer or another, the display's, a bus's, the system log's), no name
    // looked up (a question to a name server carries what it holds), no signal
    // to a process, no memory or queue shared with one.
    functions << QStringLiteral("fsockopen") << QStringLiteral("pfsockopen") << QStringLiteral("stream_socket_client")
              << QStringLiteral("stream_socket_server") << QStringLiteral("socket_create")
              << QStringLiteral("socket_create_listen") << QStringLiteral("socket_create_pair")
              << QStringLiteral("socket_import_stream") << QStringLiteral("socket_addrinfo_connect")
              << QStringLiteral("socket_addrinfo_bind") << QStringLiteral("socket_addrinfo_lookup")
              << QStringLiteral("curl_init") << QStringLiteral("curl_exec")
              << QStringLiteral("curl_multi_exec") << QStringLiteral("ftp_connect") << QStringLiteral("ftp_ssl_connect")
              << QStringLiteral("mysqli_connect") << QStringLiteral("mysqli_init") << QStringLiteral("mysqli_real_connect")
              << QStringLiteral("pg_connect") << QStringLiteral("pg_pconnect") << QStringLiteral("ldap_connect")
              << QStringLiteral("openlog") << QStringLiteral("syslog") << QStringLiteral("mail")
              << QStringLiteral("mb_send_mail") << QStringLiteral("gethostbyname") << QStringLiteral("gethostbynamel")
              << QStringLiteral("gethostbyaddr") << QStringLiteral("dns_get_record") << QStringLiteral("dns_check_record")
              << QStringLiteral("checkdnsrr") << QStringLiteral("dns_get_mx") << QStringLiteral("getmxrr")
              << QStringLiteral("posix_kill") << QStringLiteral("posix_setsid") << QStringLiteral("posix_setpgid")
              << QStringLiteral("posix_getpwnam") << QStringLiteral("posix_getpwuid") << QStringLiteral("posix_getgrnam")
              << QStringLiteral("posix_getgrgid") << QStringLiteral("msg_get_queue") << QStringLiteral("sem_get")
              << QStringLiteral("shm_attach") << QStringLiteral("shmop_open");
    return functions;
}

QStringList KELPHPSandbox::fallbackDisabledClasses()
{
    // Classes that write files or reach a server (their methods cannot be turned
    // off one by one).
    return { QStringLiteral("SplFileObject"), QStringLiteral("SplTempFileObject"), QStringLiteral("PDO"),
        QStringLiteral("SQLite3"), QStringLiteral("mysqli"), QStringLiteral("ZipArchive"), QStringLiteral("Phar"),
        QStringLiteral("PharData"), QStringLiteral("XMLWriter"), QStringLiteral("DOMDocument"),
        QStringLiteral("SimpleXMLElement"), QStringLiteral("SoapClient"), QStringLiteral("SoapServer") };
}

QStringList KELPHPSandbox::fallbackBaseDirectories(const QStringList& readable)
{
    QStringList entries;
    for (const QString& entry : readable) {
        const QString real = KELPreviewSite::realPath(entry);
        if (real.isEmpty() || entries.contains(real))
            continue;
        // The list is separated by colons: a name holding one would name other folders.
        if (real.contains(QLatin1Char(':'))) {
            kit::log(QStringLiteral("PHP preview cannot read %1: its name holds a colon").arg(real));
            continue;
        }
        entries << real;
    }
    return entries;
}

int KELPHPSandbox::landlockVersion()
{
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1 /* the version */);
    return version > 0 ? int(version) : 0;
}

bool KELPHPSandbox::isFallbackHeldByKernel() { return !runnerProgram().isEmpty() && landlockVersion() >= 1; }

bool KELPHPSandbox::fallbackReachesDatabase()
{
    // Landlock holds TCP connections to a port from its fourth version on.
    return isFallbackHeldByKernel() && landlockVersion() >= 4 && databasePort() > 0;
}

KELPHPSandbox::Command KELPHPSandbox::fallbackCommand(const Run& run, const QString& temporary)
{
    const QString helper = runnerProgram();
    if (helper.isEmpty())
        return { run.interpreter, run.arguments };
    Command command { helper, { QStringLiteral("--held") } };
    const bool landlock = landlockVersion() >= 1;
    if (landlock) {
        command.arguments << QStringLiteral("--landlock");
        QStringList system = systemPaths();
        // An interpreter of its own installation (/opt/php/bin/php) brings its folder.
        const QString real = QFileInfo(run.interpreter).canonicalFilePath();
        if (!real.isEmpty() && !real.startsWith(QLatin1String("/usr/")))
            system << QFileInfo(real).absolutePath();
        for (const QString& path : std::as_const(system))
            command.arguments << QStringLiteral("--system") << path;
        for (const QString& path : run.readable) {
            const QString real = KELPreviewSite::realPath(path);
            if (!real.isEmpty() && real != QLatin1String("/"))
                command.arguments << QStringLiteral("--read") << real;
        }
        if (!temporary.isEmpty())
            command.arguments << QStringLiteral("--write") << temporary;
        // PHP's output may go nowhere, as a page asks.
        command.arguments << QStringLiteral("--write") << QStringLiteral("/dev/null") << QStringLiteral("--read")
                          << QStringLiteral("/dev/urandom");
    }
    if (fallbackReachesDatabase())
        command.arguments << QStringLiteral("--database-port") << QString::number(databasePort());
    command.arguments << QStringLiteral("--") << run.interpreter << run.arguments;
    return command;
}

QStringList KELPHPSandbox::fallbackOptions(const QStringList& readable)
{
    // Held by the kernel, PHP's own lists stand behind it: programs stay off.
    const bool held = isFallbackHeldByKernel();
    return { QStringLiteral("-d"),
        QStringLiteral("open_basedir=") + fallbackBaseDirectories(readable).join(QLatin1Char(':')),
        QStringLiteral("-d"),
        QStringLiteral("disable_functions=") + (held ? disabledFunctions() : fallbackDisabledFunctions()).join(QLatin1Char(',')),
        QStringLiteral("-d"),
        QStringLiteral("disable_classes=") + (held ? QStringList() : fallbackDisabledClasses()).join(QLatin1Char(',')),
        // No address of the web (nor of a socket) opened as a file, nor included.
        QStringLiteral("-d"), QStringLiteral("allow_url_fopen=0"), QStringLiteral("-d"),
        QStringLiteral("allow_url_include=0"), QStringLiteral("-d"), QStringLiteral("phar.readonly=1"),
        // mail() starts this instead of the mail program.
        QStringLiteral("-d"), QStringLiteral("sendmail_path=/bin/false"), QStringLiteral("-d"),
        QStringLiteral("ffi.enable=0"), QStringLiteral("-d"), QStringLiteral("enable_dl=0") };
}

QString KELPHPSandbox::whyUnsandboxed(Cause cause, const QString& reason)
{
    if (cause == Cause::InterpreterOutside)
        return QStringLiteral("The sandbox cannot run PHP: %1. Choose an interpreter installed under /usr as \"PHP Location\" "
                              "in Preferences to preview PHP pages in a sandbox.")
            .arg(reason);
    if (cause == Cause::InterpreterFailed)
        return QStringLiteral("The sandbox cannot run PHP: %1. Check that \"PHP Location\" in Preferences names a working "
                              "PHP interpreter.")
            .arg(reason);
    return QStringLiteral("Bubblewrap cannot run PHP here (%1). Install the package \"bubblewrap\" and allow user "
                          "namespaces to preview PHP pages in a sandbox.")
        .arg(reason);
}

QString KELPHPSandbox::fallbackDescription()
{
    const QString programs = QStringLiteral(
        "PHP's functions that start programs are turned off (a page that calls one stops with an error).");
    if (isFallbackHeldByKernel()) {
        const QString database = fallbackReachesDatabase()
            ? QStringLiteral(" It may still connect to port %1 (the database port you named) of this or any other "
                             "computer, and send there what it read.")
                  .arg(databasePort())
            : databasePort() > 0 ? QStringLiteral(" The database port you named is not reached: this kernel's Landlock "
                                                  "cannot hold a connection to one port.")
                                 : QString();
        return QStringLiteral(
                   "Without it, a page runs with your rights, held by the kernel (its system-call filter and "
                   "Landlock): it reads only the files of its site's folders and the system's programs, libraries "
                   "and PHP's configuration, writes only into a temporary folder of its own, gone when it ends, opens "
                   "no socket (so it looks up no host name and reaches no other program or computer), and signals no "
                   "process outside it. %1 It can still use the processor and memory up to its limits, and show in "
                   "the preview anything it read.%2")
            .arg(programs, database);
    }
    const QString kernel = runnerProgram().isEmpty()
        ? QStringLiteral("the program's helper kelp-php-run is missing")
        : QStringLiteral("this computer's kernel has no Landlock");
    const QString sockets = runnerProgram().isEmpty()
        ? QStringLiteral("PHP's functions that open connections or sockets or look up host names are turned off")
        : QStringLiteral("the kernel keeps it from opening any socket, so it looks up no host name and reaches no "
                         "other program or computer");
    return QStringLiteral(
               "Without it, a page runs with your rights, and its files are held only by PHP's own settings (%1): it "
               "reads the files of its site's folders and nothing outside them, and PHP's functions that write, move "
               "or remove files, send mail or change PHP's settings are turned off; %2. %3 A flaw in PHP or in one of "
               "its extensions could still let a page past these settings.")
        .arg(kernel, sockets, programs);
}

QString KELPHPSandbox::notRunReason()
{
    return QStringLiteral(
        "PHP pages of this site are not run without their sandbox: you chose \u201cDon't Run\u201d when asked. "
        "The choice holds until Kelp Studio quits; to run them, open Kelp Studio again and choose \u201cRun Without "
        "Sandbox\u201d, or install bubblewrap and allow user namespaces so that they run in their sandbox.");
}

void KELPHPSandbox::whenAllowedWithoutSandbox(
    const QString& interpreter, const QString& site, QObject* context, std::function<void(bool allowed)> answer)
{
    const auto known = m_siteAnswers.constFind(site);
    if (known != m_siteAnswers.constEnd()) {
        answer(*known);
        return;
    }
    const bool asking = m_askingSites.contains(site);
    m_askingSites[site].append({ QPointer<QObject>(context), std::move(answer) });
    if (asking)
        return;
    const auto probe = m_probes.constFind(interpreter);
    const QString why = probe != m_probes.constEnd() ? (*probe)->why : QString();
    kit::Alert alert;
    alert.setMessageText(QStringLiteral("Run the PHP pages of this site without their sandbox?"));
    const QString shown = site.isEmpty() ? QStringLiteral("Untitled PHP pages") : QStringLiteral("The PHP pages of “%1”").arg(site);
    alert.setInformativeText(QStringLiteral("%1 are run only if you agree. %2 %3").arg(shown, fallbackDescription(), why).trimmed());
    alert.addButton(QStringLiteral("Don't Run"));
    alert.addButton(QStringLiteral("Run Without Sandbox"));
    QPointer<KELPHPSandbox> self(this);
    alert.beginSheet(nullptr, [self, site](int response) {
        if (!self)
            return;
        const bool allowed = response == kit::Alert::SecondButtonReturn;
        self->m_siteAnswers.insert(site, allowed);
        const QList<Waiter> waiting = self->m_askingSites.take(site);
        kit::log(QStringLiteral("PHP pages of %1 %2 without their sandbox")
                     .arg(site.isEmpty() ? QStringLiteral("untitled documents") : site,
                         allowed ? QStringLiteral("run") : QStringLiteral("are not run")));
        for (const auto& [context, answer] : waiting) {
            if (context && answer)
                answer(allowed);
        }
    });
}

QProcessEnvironment KELPHPSandbox::pageEnvironment(
    const QString& documentRoot, const QString& script, const QString& temporary)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    if (!temporary.isEmpty()) {
        environment.insert(QStringLiteral("HOME"), temporary);
        environment.insert(QStringLiteral("TMPDIR"), temporary);
    }
    QString uri = QLatin1Char('/') + QFileInfo(script).fileName();
    if (!documentRoot.isEmpty() && script.startsWith(documentRoot + QLatin1Char('/')))
        uri = script.mid(documentRoot.size());
    environment.insert(QStringLiteral("GATEWAY_INTERFACE"), QStringLiteral("CGI/1.1"));
    environment.insert(QStringLiteral("SERVER_SOFTWARE"), QStringLiteral("Kelp Studio"));
    environment.insert(QStringLiteral("SERVER_NAME"), QStringLiteral("localhost"));
    environment.insert(QStringLiteral("SERVER_ADDR"), QStringLiteral("127.0.0.1"));
    environment.insert(QStringLiteral("SERVER_PORT"), QStringLiteral("80"));
    environment.insert(QStringLiteral("SERVER_PROTOCOL"), QStringLiteral("HTTP/1.1"));
    environment.insert(QStringLiteral("REQUEST_METHOD"), QStringLiteral("GET"));
    environment.insert(QStringLiteral("REQUEST_URI"), uri);
    environment.insert(QStringLiteral("QUERY_STRING"), QString());
    environment.insert(QStringLiteral("SCRIPT_NAME"), uri);
    environment.insert(QStringLiteral("SCRIPT_FILENAME"), script);
    environment.insert(QStringLiteral("DOCUMENT_ROOT"), documentRoot);
    environment.insert(QStringLiteral("HTTP_HOST"), QStringLiteral("localhost"));
    environment.insert(QStringLiteral("REMOTE_ADDR"), QStringLiteral("127.0.0.1"));
    return environment;
}

// -- A run's own files

KELPHPSandbox::RunFiles KELPHPSandbox::makeRunFiles(bool sandboxed)
{
    RunFiles files;
    const QString base = UtilityFunctions::tempDirectory();
    if (base.isEmpty())
        return files;
    const QString runs = base + QStringLiteral("/php-runs");
    if (!QFileInfo(runs).isDir()) {
        if (!QDir().mkpath(runs))
            return files;
        QFile::setPermissions(runs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    static quint64 counter = 0;
    QString folder;
    for (int attempt = 0; attempt < 100 && folder.isEmpty(); ++attempt) {
        const QString candidate = runs + QStringLiteral("/run-%1").arg(++counter);
        if (QDir().mkdir(candidate))
            folder = KELPreviewSite::realPath(candidate);
    }
    if (folder.isEmpty()) {
        kit::log(QStringLiteral("Could not make a folder for a PHP preview in %1").arg(runs));
        return files;
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    RunFiles made;
    made.folder = folder;
    made.includedList = folder + QStringLiteral("/included");
    made.includesRecorder = folder + QStringLiteral("/record-includes.php");
    if (!sandboxed)
        made.temporaryFolder = folder + QStringLiteral("/tmp");
    // The record is written as the page ends (an exit and a fatal error
    // included), after the page's own shutdown functions have run. Without the
    // sandbox no page writes a file: it goes to PHP's error output, which is the
    // record's file then.
    QString list = sandboxed ? includedListInside() : made.includedList;
    list.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    const QString write = sandboxed
        ? QStringLiteral("@file_put_contents('%1', implode(\"\\n\", get_included_files()));").arg(list)
        : QStringLiteral("@fwrite(STDERR, \"\\n\" . implode(\"\\n\", get_included_files()) . \"\\n\");");
    const QByteArray recorder = QStringLiteral(
        "<?php register_shutdown_function(static function () {\n"
        "    register_shutdown_function(static function () {\n"
        "        %1\n"
        "    });\n"
        "});\n")
                                    .arg(write)
                                    .toUtf8();
    QFile recorderFile(made.includesRecorder);
    QFile listFile(made.includedList);
    const bool written = recorderFile.open(QIODevice::WriteOnly) && recorderFile.write(recorder) == recorder.size()
        && recorderFile.flush() && listFile.open(QIODevice::WriteOnly)
        && (sandboxed || QDir().mkdir(made.temporaryFolder));
    recorderFile.close();
    listFile.close();
    if (!written) {
        kit::log(QStringLiteral("Could not write the files of a PHP preview in %1").arg(folder));
        removeRunFiles(made);
        return files;
    }
    return made;
}

void KELPHPSandbox::removeRunFiles(const RunFiles& files)
{
    if (!files.folder.isEmpty())
        QDir(files.folder).removeRecursively();
}

QStringList KELPHPSandbox::readIncludedList(const QString& path)
{
    constexpr qint64 MaximumBytes = 256 * 1024;
    constexpr qsizetype MaximumFiles = 512;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    const QList<QByteArray> lines = file.read(MaximumBytes).split('\n');
    for (const QByteArray& line : lines) {
        if (names.size() == MaximumFiles)
            break;
        if (line.startsWith('/'))
            names << QString::fromUtf8(line);
    }
    return names;
}
