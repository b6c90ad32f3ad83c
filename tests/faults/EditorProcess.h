#pragma once
// The real editor as a process of its own, for tests that inject faults from
// outside: it runs with its own home, settings, data, runtime and temporary
// folders, is driven through the program's automation socket (see
// src/app/KELAutomation.h: keys, commands, alerts answered, state read back)
// and can be killed at any moment. A fault case is then a few lines:
//
//     EditorHome home;
//     EditorProcess editor(home);
//     ASSERT_TRUE(editor.start({page}));
//     ASSERT_TRUE(editor.waitForDocument(page));
//     editor.type("more");
//     editor.kill9();
//     EditorProcess again(home);
//     ASSERT_TRUE(again.start());
//     ...

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <grp.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace faults {

/// How long a wait may last before a test gives up (a wait ends as soon as its
/// condition holds): long, for a machine busy with other work.
inline constexpr int Deadline = 60000;

/// Writes bytes to a file (made with its folders); false on failure.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The names in a folder (hidden ones too), sorted.
inline QStringList namesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

/// A property list of settings, as the program keeps them.
inline QByteArray settingsPlist(const QVariantMap& values)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        out += "  <key>" + it.key().toHtmlEscaped().toUtf8() + "</key>\n";
        const QVariant& v = it.value();
        if (v.typeId() == QMetaType::Bool)
            out += v.toBool() ? "  <true/>\n" : "  <false/>\n";
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            out += "  <integer>" + QByteArray::number(v.toLongLong()) + "</integer>\n";
        else
            out += "  <string>" + v.toString().toHtmlEscaped().toUtf8() + "</string>\n";
    }
    return out + "</dict>\n</plist>\n";
}

/// The folders of one user of the editor; they outlive the processes started in
/// them, so that a second start finds what the first left.
class EditorHome {
    QTemporaryDir m_dir;

public:
    EditorHome()
    {
        EXPECT_TRUE(m_dir.isValid());
        for (const char* folder : {"home", "config", "data", "cache", "run", "tmp", "files"})
            QDir().mkpath(path(QString::fromLatin1(folder)));
        ::chmod(QFile::encodeName(path(QStringLiteral("run"))).constData(), 0700);
        // The licence agreed to, and no empty window of its own at start.
        writeSettings({{QStringLiteral("User Agrees to the User Agreement"), true},
                       {QStringLiteral("Create New Document"), false},
                       {QStringLiteral("KELCheckSpellingAsYouType"), false}});
    }
    QString path(const QString& name = {}) const { return name.isEmpty() ? m_dir.path() : m_dir.filePath(name); }
    /// Where the user's own files go.
    QString files(const QString& name = {}) const { return name.isEmpty() ? path("files") : path("files/" + name); }
    QString settingsFolder() const { return path("config/Kelp Studio/Kelp Studio"); }
    QString settingsFile() const { return settingsFolder() + "/defaults.plist"; }
    QString dataFolder() const { return path("data/Kelp Studio/Kelp Studio"); }
    QString sideFileFolder() const { return dataFolder() + "/Autosave Information"; }
    void writeSettings(const QVariantMap& values) { EXPECT_TRUE(writeFile(settingsFile(), settingsPlist(values))); }
    /// Gives every folder and file of the home to the user (root only), for an
    /// editor run as that user.
    bool giveTo(uid_t uid, gid_t gid) const
    {
        bool all = ::chown(QFile::encodeName(path()).constData(), uid, gid) == 0;
        QDirIterator it(path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && all;
        return all;
    }
    /// The runtime folder the process is given; empty: none (the variable unset).
    QString runtimeFolder = path("run");
    /// The environment of a process started in this home: no display (the
    /// program runs on the offscreen platform) and these folders.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "KELP_STUDIO_AUTOMATION"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOME", path("home"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("TMPDIR", path("tmp"));
        if (!runtimeFolder.isEmpty())
            env.insert("XDG_RUNTIME_DIR", runtimeFolder);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return env;
    }
};

/// What a start on a display of its own is given besides its home's environment:
/// the X11 platform on that display, a session of its own.
inline QProcessEnvironment onDisplay(const QString& display)
{
    QProcessEnvironment env;
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

/// An alert the program showed, as its automation hook reports it.
struct Alert {
    QString message;
    QString informative;
    QStringList buttons;
    QString window;          // the title of the window it showed over ("" for none)
    bool windowShown = false; // that window was on the screen
    int windowsShown = 0;    // the windows the program showed then
    QString text() const { return message + "\n" + informative; }
    /// Over a window of the program's on the screen, whenever the program shows one.
    bool liesOverAWindow() const { return windowsShown == 0 || windowShown; }
};

class EditorProcess {
public:
    explicit EditorProcess(const EditorHome& home, QString name = QStringLiteral("editor"))
        : m_home(home), m_name(std::move(name))
    {
    }
    ~EditorProcess()
    {
        if (isRunning())
            kill9();
        // Whatever the test was about, every alert it met stood over its window.
        for (const Alert& alert : std::as_const(m_alerts))
            EXPECT_TRUE(alert.liesOverAWindow()) << "an alert away from its window (over “" << alert.window.toStdString()
                                                 << "”, " << alert.windowsShown << " windows shown): " << alert.text().toStdString();
    }
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;

    QString socketPath() const { return m_home.path("automation-" + m_name); }

    /// The program runs as this user (the test runs as root).
    void runAs(uid_t uid, gid_t gid)
    {
        m_process.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
    }
    /// Starts the program with the arguments, without waiting for it.
    void launch(const QStringList& arguments = {}, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = m_home.environment();
        env.insert("KELP_STUDIO_AUTOMATION", socketPath());
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_home.files());
        m_process.start(QStringLiteral(KELP_STUDIO_BINARY), arguments);
    }
    /// Starts the program and waits until it has finished launching; false (with
    /// a failure) when it did not.
    [[nodiscard]] bool start(const QStringList& arguments = {}, const QProcessEnvironment& extra = {})
    {
        launch(arguments, extra);
        if (!m_process.waitForStarted(Deadline)) {
            ADD_FAILURE() << "the editor did not start: " << m_process.errorString().toStdString();
            return false;
        }
        if (!connectToHook())
            return false;
        // Start-up may stop at an alert that waits for the test's answer.
        if (!waitForState([this](const QJsonObject& s) { return s.value("launched").toBool() || !m_pending.isEmpty(); })) {
            ADD_FAILURE() << "the editor never finished launching: " << log().toStdString();
            return false;
        }
        return true;
    }
    /// Waits until start-up has finished (after the alerts it asked were answered).
    [[nodiscard]] bool waitForLaunch()
    {
        return waitForState([](const QJsonObject& s) { return s.value("launched").toBool(); });
    }
    /// Connects to the automation socket of a process already launched.
    [[nodiscard]] bool connectToHook()
    {
        QDeadlineTimer deadline(Deadline);
        while (!deadline.hasExpired()) {
            if (m_process.state() == QProcess::NotRunning) {
                ADD_FAILURE() << "the editor ended before it listened: " << log().toStdString();
                return false;
            }
            m_socket.connectToServer(socketPath());
            if (m_socket.waitForConnected(200))
                return true;
            m_socket.abort();
            pump(50);
        }
        ADD_FAILURE() << "no automation socket at " << socketPath().toStdString();
        return false;
    }

    bool isRunning()
    {
        // The process's end is noticed only when asked for.
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForFinished(0);
        return m_process.state() != QProcess::NotRunning;
    }
    qint64 pid() const { return m_process.processId(); }
    /// The most memory the process has held so far (its peak resident size), in MiB.
    qint64 peakMemoryMiB() const
    {
        for (const QByteArray& line : readFile(QStringLiteral("/proc/%1/status").arg(pid())).split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
        }
        return -1;
    }
    /// Ends the process at once, as a crash would.
    void kill9()
    {
        if (m_process.processId() > 0)
            ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(Deadline);
        m_socket.abort();
    }
    /// Waits for the process to end by itself; its exit code, or -1.
    int waitForExit(int milliseconds = Deadline)
    {
        QDeadlineTimer deadline(milliseconds);
        while (isRunning() && !deadline.hasExpired()) {
            pump(20);
            m_process.waitForFinished(20);
        }
        if (isRunning())
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    /// Everything the program wrote to its error output (its log) so far.
    QString log()
    {
        m_log += QString::fromLocal8Bit(m_process.readAllStandardError());
        m_log += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        return m_log;
    }

    // -- Driving
    /// Sends a request and waits for its reply (alerts met meanwhile are kept).
    QJsonObject request(QJsonObject request)
    {
        const int id = ++m_nextId;
        request["id"] = id;
        m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        m_socket.flush();
        QDeadlineTimer deadline(Deadline);
        while (!deadline.hasExpired()) {
            for (qsizetype i = 0; i < m_replies.size(); ++i) {
                if (m_replies[i].value("id").toInt() == id)
                    return m_replies.takeAt(i);
            }
            if (!readMessages(50) && !isRunning())
                break;
        }
        return {{"ok", false}, {"error", "no reply"}};
    }
    bool send(const QString& command, QJsonObject arguments = {})
    {
        arguments["cmd"] = command;
        const QJsonObject reply = request(arguments);
        if (!reply.value("ok").toBool()) {
            ADD_FAILURE() << command.toStdString() << ": " << reply.value("error").toString().toStdString();
            return false;
        }
        return true;
    }
    /// Sends a command without waiting for its reply: for a key or command that
    /// may stop at an alert (whose reply comes only once the alert is answered).
    void post(const QString& command, QJsonObject arguments = {})
    {
        arguments["cmd"] = command;
        arguments["id"] = ++m_nextId;
        m_socket.write(QJsonDocument(arguments).toJson(QJsonDocument::Compact) + '\n');
        m_socket.flush();
    }
    bool type(const QString& text) { return send("type", {{"text", text}}); }
    bool key(const QString& keys) { return send("key", {{"keys", keys}}); }
    bool command(const QString& action) { return send("command", {{"action", action}}); }
    bool open(const QStringList& paths) { return send("open", {{"paths", QJsonArray::fromStringList(paths)}}); }
    QJsonObject state()
    {
        const QJsonObject reply = request({{"cmd", "state"}});
        return reply.value("state").toObject();
    }
    /// Polls the state until the condition holds; false (no failure) when the deadline passed.
    [[nodiscard]] bool waitForState(const std::function<bool(const QJsonObject&)>& condition, int milliseconds = Deadline)
    {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired() && isRunning()) {
            if (condition(state()))
                return true;
            pump(30);
        }
        return false;
    }
    /// The open document of the file (by path, or by name when untitled); empty when none.
    QJsonObject document(const QString& pathOrName)
    {
        for (const QJsonValue& d : state().value("documents").toArray()) {
            const QJsonObject doc = d.toObject();
            if (doc.value("path").toString() == pathOrName
                || (doc.value("path").toString().isEmpty() && doc.value("name").toString() == pathOrName))
                return doc;
        }
        return {};
    }
    /// The whole text of the open document (however large).
    QString text(const QString& pathOrName)
    {
        const QJsonObject reply = request({{"cmd", "state"}, {"fullText", true}});
        for (const QJsonValue& d : reply.value("state").toObject().value("documents").toArray()) {
            const QJsonObject doc = d.toObject();
            if (doc.value("path").toString() == pathOrName
                || (doc.value("path").toString().isEmpty() && doc.value("name").toString() == pathOrName))
                return doc.value("text").toString();
        }
        return {};
    }
    [[nodiscard]] bool waitForDocument(const QString& pathOrName, int milliseconds = Deadline)
    {
        return waitForState([&](const QJsonObject&) { return !document(pathOrName).isEmpty(); }, milliseconds);
    }
    /// Waits until the document's text view has the keyboard (its window in front).
    [[nodiscard]] bool waitForKeyboardIn(const QString& pathOrName, int milliseconds = Deadline)
    {
        return waitForState([&](const QJsonObject&) { return document(pathOrName).value("hasKeyboard").toBool(); },
                            milliseconds);
    }

    /// Waits until the document's unsaved text holding the fragment is safe on disk:
    /// in its side file, and named by the saved windows that a start after a crash reads.
    [[nodiscard]] bool waitForSideFileHolding(const QString& pathOrName, const QByteArray& fragment)
    {
        const QString store = m_home.dataFolder() + "/Saved Application State/windows.plist";
        return waitForState([&](const QJsonObject&) {
            const QString side = document(pathOrName).value("sideFile").toString();
            if (side.isEmpty() || !readFile(side).contains(fragment))
                return false;
            const QString id = QFileInfo(side).fileName().section(QLatin1Char(' '), 0, 0);
            return readFile(store).contains(id.toUtf8());
        });
    }

    // -- Alerts
    /// The next alert not yet answered; none when the deadline passed first.
    std::optional<Alert> waitForAlert(int milliseconds = Deadline)
    {
        QDeadlineTimer deadline(milliseconds);
        while (m_pending.isEmpty() && !deadline.hasExpired() && isRunning())
            readMessages(50);
        if (m_pending.isEmpty())
            return std::nullopt;
        return m_pending.constFirst();
    }
    /// Answers the alert (or save dialog) shown now with the button (or path).
    bool answer(const QString& button)
    {
        if (m_pending.isEmpty()) {
            ADD_FAILURE() << "no alert to answer with " << button.toStdString();
            return false;
        }
        const Alert alert = m_pending.takeFirst();
        const bool isPanel = alert.message == QLatin1String("savePanel") || alert.message == QLatin1String("openPanel");
        QJsonObject a{{"cmd", "answer"}};
        a[isPanel ? "path" : "button"] = button;
        m_socket.write(QJsonDocument(a).toJson(QJsonDocument::Compact) + '\n');
        m_socket.flush();
        return true;
    }
    /// Answers alerts as they come with the button the policy names (none: the
    /// alert waits for answer()).
    using AlertPolicy = std::function<std::optional<QString>(const Alert&)>;
    void setAlertPolicy(AlertPolicy policy) { m_policy = std::move(policy); }
    /// A policy that answers every alert with its first button.
    static AlertPolicy firstButton()
    {
        return [](const Alert& alert) -> std::optional<QString> {
            return alert.buttons.isEmpty() ? QStringLiteral("OK") : alert.buttons.constFirst();
        };
    }
    /// Every alert seen so far, answered or not.
    const QList<Alert>& alerts() const { return m_alerts; }
    /// Whether an alert seen so far says all the fragments (case-insensitive).
    bool sawAlertWith(const QStringList& fragments) const
    {
        for (const Alert& alert : m_alerts) {
            bool all = true;
            for (const QString& fragment : fragments)
                all = all && alert.text().contains(fragment, Qt::CaseInsensitive);
            if (all)
                return true;
        }
        return false;
    }
    QString alertTexts() const
    {
        QStringList texts;
        for (const Alert& alert : m_alerts)
            texts << alert.text();
        return texts.join("\n---\n");
    }

    /// Lets events of this process run (the socket's) for a while.
    void pump(int milliseconds) { readMessages(milliseconds); }

private:
    // Reads what arrived within the time; false when nothing did.
    bool readMessages(int milliseconds)
    {
        if (m_socket.state() != QLocalSocket::ConnectedState) {
            // Nothing to read: the time passes unless the process ends first.
            if (m_process.state() != QProcess::NotRunning)
                m_process.waitForFinished(milliseconds);
            return false;
        }
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(milliseconds))
            return false;
        m_buffer += m_socket.readAll();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QJsonObject message = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            const QString event = message.value("event").toString();
            if (event == QLatin1String("alert") || event == QLatin1String("dialog")) {
                Alert alert;
                alert.message = message.value("message").toString();
                alert.informative = message.value("informative").toString();
                for (const QJsonValue& b : message.value("buttons").toArray())
                    alert.buttons << b.toString();
                alert.window = message.value("window").toString();
                alert.windowShown = message.value("windowShown").toBool();
                alert.windowsShown = message.value("windowsShown").toInt();
                m_alerts << alert;
                const std::optional<QString> button = m_policy ? m_policy(alert) : std::nullopt;
                if (button) {
                    QJsonObject a{{"cmd", "answer"}, {"button", *button}};
                    m_socket.write(QJsonDocument(a).toJson(QJsonDocument::Compact) + '\n');
                    m_socket.flush();
                } else {
                    m_pending << alert;
                }
            } else if (event == QLatin1String("savePanel")) {
                m_pending << Alert{QStringLiteral("savePanel"), message.value("document").toString(), {}, {}, false, 0};
            } else if (event == QLatin1String("openPanel")) {
                m_pending << Alert{QStringLiteral("openPanel"), QString(), {}, {}, false, 0};
            } else {
                m_replies << message;
            }
        }
        return true;
    }

    const EditorHome& m_home;
    QString m_name;
    QProcess m_process;
    QLocalSocket m_socket;
    QByteArray m_buffer;
    QList<QJsonObject> m_replies;
    QList<Alert> m_pending;
    QList<Alert> m_alerts;
    QString m_log;
    AlertPolicy m_policy;
    int m_nextId = 0;
};

/// Kills or stops a process the moment something happens in a folder (the nth
/// time from now on): a file made there, written, written whole, renamed into
/// place, or removed. Killed, the process ends at that step as in a crash; stopped, it stays
/// at that step, so that nothing it would do after it is done, and goes on when
/// this goes. The watcher runs on a thread of its own at realtime priority, on
/// the one processor the process is kept to: woken by the event, it runs before
/// the process does another step, so the signal lands exactly there (precise()).
/// Without the right to do so (not root) the signal follows the event as fast as
/// the machine allows.
class OnFolderEvent {
public:
    enum Signal { Kill, Stop };
    enum Moment {
        Created,     // a new name appeared (a temporary made)
        FirstWrite,  // bytes written to a new file
        Whole,       // a new file holds the given size (written, not yet in place)
        RenamedInto, // a name renamed into the folder
        Removed,     // a name removed from the folder (a temporary let go of)
    };
    static const char* name(Moment moment)
    {
        switch (moment) {
        case Created: return "created";
        case FirstWrite: return "first write";
        case Whole: return "written whole";
        case RenamedInto: return "renamed into place";
        case Removed: return "removed";
        }
        return "?";
    }
    struct Options {
        QStringList ignored; // names passed over (a rename into place may land on one of them)
        qint64 size = 0;     // for Whole
        int nth = 1;         // the signal goes at the nth time the moment comes
    };

    OnFolderEvent(Signal signal, const QString& folder, Moment moment, qint64 pid)
        : OnFolderEvent(signal, folder, moment, pid, Options{})
    {
    }
    OnFolderEvent(Signal signal, const QString& folder, Moment moment, qint64 pid, Options options)
        : m_signal(signal), m_folder(folder), m_moment(moment), m_pid(pid), m_options(std::move(options))
    {
        m_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_fd < 0 || inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                          IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) < 0) {
            ADD_FAILURE() << "inotify on " << folder.toStdString();
            return;
        }
        std::promise<void> ready;
        std::future<void> started = ready.get_future();
        m_thread = std::thread([this, &ready] {
            m_precise = runAhead();
            ready.set_value();
            run();
        });
        started.wait();
    }
    ~OnFolderEvent()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_signal == Stop) {
            // On every processor again, then on.
            for (const pid_t task : tasks())
                sched_setaffinity(task, sizeof m_processors, &m_processors);
            if (m_fired)
                ::kill(pid_t(m_pid), SIGCONT);
        }
    }
    OnFolderEvent(const OnFolderEvent&) = delete;
    OnFolderEvent& operator=(const OnFolderEvent&) = delete;

    bool fired() const { return m_fired; }
    /// Waits until the signal went; false when the time passed first.
    [[nodiscard]] bool waitUntilFired(int milliseconds = Deadline)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_firedNow.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return bool(m_fired); });
    }
    bool precise() const { return m_precise; }
    /// How many times the moment came so far.
    int seen() const { return m_seen; }

private:
    QList<pid_t> tasks() const
    {
        QList<pid_t> all;
        for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(m_pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            all << pid_t(task.toInt());
        return all;
    }
    // Keeps the process and this thread to one processor, this thread first.
    bool runAhead()
    {
        CPU_ZERO(&m_processors);
        sched_getaffinity(pid_t(m_pid), sizeof m_processors, &m_processors);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(qMax(0, sched_getcpu()), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            return false;
        bool all = true;
        for (const pid_t task : tasks())
            all = sched_setaffinity(task, sizeof one, &one) == 0 && all;
        sched_param priority {};
        priority.sched_priority = 20;
        return all && pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    }
    void run()
    {
        alignas(inotify_event) char buffer[4096];
        QStringList fresh; // new names seen
        while (!m_stop && !m_fired) {
            pollfd wait {m_fd, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                const QString file = event->len ? QFile::decodeName(event->name) : QString();
                if (file.isEmpty() || (m_moment != RenamedInto && m_options.ignored.contains(file)))
                    continue;
                if (event->mask & IN_CREATE)
                    fresh << file;
                bool hit = (m_moment == Created && (event->mask & IN_CREATE))
                    || (m_moment == FirstWrite && (event->mask & IN_MODIFY))
                    || (m_moment == RenamedInto && (event->mask & IN_MOVED_TO))
                    || (m_moment == Removed && (event->mask & IN_DELETE));
                if (m_moment == Whole && fresh.contains(file) && (event->mask & (IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE))) {
                    struct stat info;
                    hit = ::stat(QFile::encodeName(m_folder + "/" + file).constData(), &info) == 0 && info.st_size >= m_options.size;
                }
                // A file's writes come as many events: its moment counts once.
                if (hit && (m_moment == FirstWrite || m_moment == Whole)) {
                    if (m_counted.contains(file))
                        continue;
                    m_counted << file;
                }
                if (hit && ++m_seen >= m_options.nth) {
                    ::kill(pid_t(m_pid), m_signal == Kill ? SIGKILL : SIGSTOP);
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_fired = true;
                    }
                    m_firedNow.notify_all();
                    return;
                }
            }
        }
    }

    Signal m_signal;
    QString m_folder;
    Moment m_moment;
    qint64 m_pid;
    Options m_options;
    QStringList m_counted; // files whose moment came
    cpu_set_t m_processors{}; // the process's own, before it was kept to one
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_fired{false};
    std::atomic<bool> m_precise{false};
    std::atomic<int> m_seen{0};
    std::mutex m_mutex;
    std::condition_variable m_firedNow;
};

/// Kills a process after a delay, from a thread of its own.
class KillAfter {
public:
    KillAfter(qint64 pid, int microseconds)
        : m_thread([pid, microseconds, this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_stopped.wait_for(lock, std::chrono::microseconds(microseconds), [this] { return m_stop; }))
                ::kill(pid_t(pid), SIGKILL);
        })
    {
    }
    ~KillAfter()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_stopped.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    /// Waits until the delay has passed and the kill was sent.
    void waitUntilSent()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    // Declared before the thread, which uses them from its first instant.
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace faults
