/*
 * Decides which start of the program serves a desktop session, and carries a later start's command
 * line to it over a local socket. sessionName and canonicalX11Display turn the platform and
 * display variables into one name per display, and serverName places the socket under that name in
 * a folder that privateFolder and isPrivateFolder find and that only this user may enter.
 * claimInstance and claimHome take non-blocking flock locks whose descriptors stay open in static
 * tables until the process ends; claimHome also writes a JSON record that homeInstance reads back.
 * handOff sends a length-prefixed QDataStream message, which the constructor's connection handler
 * reads, answers with "ok" or "bad", and passes to the handler on a later event-loop turn. Both
 * sides use SO_PEERCRED to check that the other end runs as the same user.
 */
#include "app/KELInstanceServer.h"

#include "kit/Log.h"

#include <QDataStream>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSharedPointer>

#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr quint32 Magic = 0x4b454c50; // "KELP"
// Cap on the payload length the server accepts, 1 << 20 bytes. A larger length prefix is refused
// before any more of the message is buffered.
constexpr qint64 MaximumMessage = 1 << 20;
} // namespace

QString KELInstanceServer::sessionName()
{
    // platformName can only be read once an application object exists. Before that, the
    // QT_QPA_PLATFORM variable takes its place.
    QString platform = QGuiApplication::instance() ? QGuiApplication::platformName() : QString();
    if (platform.isEmpty())
        platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    return sessionName(platform, qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("DISPLAY"));
}

// Worked examples: platform "xcb" with x11 "unix:1.0" gives "x11-:1", which the replacement below
// turns into "x11-_1". Platform "wayland-egl" with no Wayland variable gives "wayland-wayland-0".
// With no platform, X11 is checked before Wayland, so it wins when both variables are set. With no
// platform and neither variable set, the result is "headless".
QString KELInstanceServer::sessionName(const QString& platform, const QString& wayland, const QString& x11)
{
    QString session;
    if (platform.startsWith(QLatin1String("wayland")))
        session = QStringLiteral("wayland-") + (wayland.isEmpty() ? QStringLiteral("wayland-0") : wayland);
    else if (platform == QLatin1String("xcb") || (platform.isEmpty() && !x11.isEmpty()))
        session = QStringLiteral("x11-") + canonicalX11Display(x11);
    else if (platform.isEmpty() && !wayland.isEmpty())
        session = QStringLiteral("wayland-") + wayland;
    else
        session = QStringLiteral("headless"); // offscreen and the like: no screen to share
    // Every character other than a letter, digit, '.', '_' or '-' becomes '_'. This keeps the
    // session name to one file-name part, so a '/' or ':' in a host or socket name cannot change
    // the path.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    return session.replace(unsafe, QStringLiteral("_"));
}

QString KELInstanceServer::canonicalX11Display(const QString& display)
{
    // [host]:number[.screen]: the screen is part of the same server, and "unix"
    // (or no host) is this computer's own socket.
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    // A name with no colon, the empty string included, is returned unchanged.
    if (colon < 0)
        return display;
    QString host = display.left(colon);
    QString number = display.mid(colon + 1);
    // Only the screen after the display number is cut: ":1.0" becomes ":1" and "host:0.1" becomes
    // "host:0". lastIndexOf finds the colon, so any earlier colons stay in the host part.
    if (const qsizetype dot = number.indexOf(QLatin1Char('.')); dot >= 0)
        number.truncate(dot);
    if (host == QLatin1String("unix"))
        host.clear();
    return host + QLatin1Char(':') + number;
}

// With make set, the folder is created with mode 0700, and EEXIST is not an error because the
// checks below decide whether an existing folder will do. lstat looks at a link itself, without
// following it. The checks run in order and the first failure is the reason; on success *problem
// is set to an empty string.
bool KELInstanceServer::isPrivateFolder(const QString& path, bool make, QString* problem)
{
    const QByteArray name = QFile::encodeName(path);
    if (make && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        if (problem)
            *problem = QStringLiteral("%1 cannot be made: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat info;
    if (::lstat(name.constData(), &info) != 0) {
        if (problem)
            *problem = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QString why;
    if (S_ISLNK(info.st_mode))
        why = QStringLiteral("%1 is a link").arg(path);
    else if (!S_ISDIR(info.st_mode))
        why = QStringLiteral("%1 is not a folder").arg(path);
    else if (info.st_uid != ::getuid())
        why = QStringLiteral("%1 belongs to user %2").arg(path).arg(info.st_uid);
    else if (info.st_mode & 077)
        why = QStringLiteral("%1 is open to other users (mode %2)").arg(path).arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
    if (problem)
        *problem = why;
    return why.isEmpty();
}

// Order of preference: XDG_RUNTIME_DIR, which is checked but never created here, then a per-user
// subfolder of the temporary folder, then one of the generic cache folder. If none passes, each
// candidate's reason is joined with "; " and the result is empty.
QString KELInstanceServer::privateFolder(QString* problem)
{
    QStringList problems;
    QString why;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        if (isPrivateFolder(runtime, false, &why))
            return QDir::cleanPath(runtime);
        problems << why;
    }
    // Made by this user in a folder others may write to: its owner and mode are
    // what they must be, or another user made it first.
    const QString ownFolder = QStringLiteral("kelp-studio-%1").arg(::getuid());
    // A base folder that Qt cannot name is skipped. mkpath makes a missing base so that
    // isPrivateFolder's mkdir of the subfolder can succeed.
    for (const QString& base : {QDir::tempPath(), QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)}) {
        if (base.isEmpty())
            continue;
        QDir().mkpath(base);
        const QString folder = QDir(base).filePath(ownFolder);
        if (isPrivateFolder(folder, true, &why))
            return folder;
        problems << why;
    }
    if (problem)
        *problem = problems.join(QStringLiteral("; "));
    return {};
}

// Example result: "<private folder>/kelp-studio-x11-_1". With no private folder the reason is
// logged and an empty name is returned, which makes claimInstance report Unavailable and handOff
// return false.
QString KELInstanceServer::serverName()
{
    QString problem;
    const QString folder = privateFolder(&problem);
    if (folder.isEmpty()) {
        kit::log(QStringLiteral("No private folder for the socket later starts hand their files to (%1): this start "
                                "runs on its own").arg(problem));
        return {};
    }
    return QDir(folder).filePath(QStringLiteral("kelp-studio-%1").arg(sessionName()));
}

namespace {
// A name that contains '/' is used as a path; any other name is placed in the temporary folder, so
// "foo" becomes "<temp>/foo.lock".
QString lockPathFor(const QString& name)
{
    // A name without a folder is one of the temporary folder, as for the socket.
    const QString socket = name.contains(QLatin1Char('/')) ? name : QDir(QDir::tempPath()).filePath(name);
    return socket + QStringLiteral(".lock");
}
} // namespace

// Returns Unavailable for an empty name or an unopenable lock file, Taken when another open file
// holds the lock (EWOULDBLOCK), and Instance when this process holds it. O_NOFOLLOW refuses a link
// at the lock path.
KELInstanceServer::Claim KELInstanceServer::claimInstance(const QString& name)
{
    if (name.isEmpty())
        return Claim::Unavailable;
    // Name to open descriptor. A repeat call for a held name returns Instance at once instead of
    // opening a second file description, whose flock would collide with this process's own lock.
    // The descriptors are never closed.
    static QHash<QString, int> held;
    if (held.contains(name))
        return Claim::Instance;
    const QString path = lockPathFor(name);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        kit::log(QStringLiteral("Cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return Claim::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        return taken ? Claim::Taken : Claim::Unavailable;
    }
    // Held until the process ends, however it ends.
    held.insert(name, fd);
    return Claim::Instance;
}

// Empty when Qt has no writable app data folder; claimHome then returns Unavailable and
// homeInstance returns an empty record.
QString KELInstanceServer::homeLockPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Instance");
}

namespace {
// Kept apart from claimInstance's table, so a lock path and a socket name never share an entry.
QHash<QString, int>& heldHomes()
{
    static QHash<QString, int> held;
    return held;
}
} // namespace

// Locks the same way as claimInstance and then records the holder. The parent folder is made first
// so that open can create the file. A failed write is only logged: the claim still succeeds, and
// homeInstance then reads an empty or partial record.
KELInstanceServer::Claim KELInstanceServer::claimHome(const HomeInstance& self, const QString& lockPath)
{
    if (lockPath.isEmpty())
        return Claim::Unavailable;
    if (heldHomes().contains(lockPath))
        return Claim::Instance;
    QDir().mkpath(QFileInfo(lockPath).absolutePath());
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        kit::log(QStringLiteral("Cannot lock %1: %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(errno))));
        return Claim::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        return taken ? Claim::Taken : Claim::Unavailable;
    }
    // Held until the process ends, however it ends; what it says is read by later starts.
    heldHomes().insert(lockPath, fd);
    // Compact JSON with session, server and pid. homeInstance reads back only session and server.
    const QByteArray record = QJsonDocument(QJsonObject{{QStringLiteral("session"), self.session},
                                                        {QStringLiteral("server"), self.server},
                                                        {QStringLiteral("pid"), qint64(::getpid())}})
                                  .toJson(QJsonDocument::Compact);
    // Truncating before the write at offset 0 keeps a longer record from an earlier holder from
    // trailing after the new one.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, record.constData(), size_t(record.size()), 0) != record.size())
        kit::log(QStringLiteral("Cannot note this instance in %1: %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(errno))));
    return Claim::Instance;
}

// Reads without taking the lock and reads at most 64 KiB. A missing file, or text that is not a
// JSON object, gives both fields empty.
KELInstanceServer::HomeInstance KELInstanceServer::homeInstance(const QString& lockPath)
{
    QFile file(lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject record = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    return {record.value(QStringLiteral("session")).toString(), record.value(QStringLiteral("server")).toString()};
}

// A negative descriptor or a failed getsockopt returns false and leaves *peerUser as the caller
// set it (both callers start it at 0).
bool KELInstanceServer::isPeerThisUser(qintptr socketDescriptor, uint* peerUser)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (socketDescriptor < 0 || ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    if (peerUser)
        *peerUser = credentials.uid;
    return credentials.uid == ::getuid();
}

// Worked example: workingFolder "/home/u" with {"a/../b.html", "--odb-token", "T"} gives paths
// {"/home/u/b.html"} and token "T". An option at the end with no value after it falls into the '-'
// branch and is skipped. Everything after "--" is a path, even one that starts with '-'. An empty
// token value still sets odbToken.
KELOpenRequest KELInstanceServer::parseArguments(const QStringList& arguments, const QString& workingFolder)
{
    KELOpenRequest request;
    const QDir base(workingFolder);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (arg == QLatin1String("--odb-sender") && hasValue) {
            request.odbSender = arguments[++i];
        } else if (arg == QLatin1String("--odb-token") && hasValue) {
            request.odbToken = arguments[++i];
        } else if (arg == QLatin1String("--odb-custom-path") && hasValue) {
            request.odbCustomPath = arguments[++i];
        } else if (arg == QLatin1String("--")) {
            for (++i; i < arguments.size(); ++i)
                request.paths << QDir::cleanPath(base.absoluteFilePath(arguments[i]));
        } else if (arg.startsWith(QLatin1Char('-'))) {
            continue; // options of the toolkit and unknown ones
        } else {
            request.paths << QDir::cleanPath(base.absoluteFilePath(arg));
        }
    }
    return request;
}

// The field order must match decodeRequest: magic, paths, sender, a token-present flag, the token
// (empty when there is none), and the custom path. The flag is what tells an absent token from an
// empty one.
QByteArray KELInstanceServer::encodeRequest(const KELOpenRequest& request)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << Magic << request.paths << request.odbSender << bool(request.odbToken) << request.odbToken.value_or(QString())
        << request.odbCustomPath;
    return data;
}

// All fields are read first and checked afterwards. Short data leaves the stream in a non-Ok
// status, which gives nullopt, as does a wrong magic; bytes left over after the last field are not
// checked.
std::optional<KELOpenRequest> KELInstanceServer::decodeRequest(const QByteArray& data)
{
    QDataStream in(data);
    quint32 magic = 0;
    KELOpenRequest request;
    bool hasToken = false;
    QString token;
    in >> magic >> request.paths >> request.odbSender >> hasToken >> token >> request.odbCustomPath;
    if (magic != Magic || in.status() != QDataStream::Ok)
        return std::nullopt;
    if (hasToken)
        request.odbToken = token;
    return request;
}

// Returns false for an empty name, no connection within the timeout, a peer of another user, an
// unfinished write, or an answer that does not begin with "ok". Each of the three waits gets the
// full timeoutMs.
bool KELInstanceServer::handOff(const KELOpenRequest& request, const QString& name, int timeoutMs)
{
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    uint peer = 0;
    if (!isPeerThisUser(socket.socketDescriptor(), &peer)) {
        // Files are handed only to the user's own instance.
        kit::log(QStringLiteral("The program listening at %1 runs as user %2, not as this user: nothing was handed to it")
                     .arg(name).arg(peer));
        return false;
    }
    const QByteArray payload = encodeRequest(request);
    QByteArray message;
    // QDataStream writes the qint64 length as 8 bytes, and this is the 8-byte prefix the server
    // waits for before it reads the length.
    QDataStream(&message, QIODevice::WriteOnly) << qint64(payload.size());
    message += payload;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers once it has the request.
    return socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("ok");
}

// Each accepted connection gets its own buffer and a readyRead handler that collects bytes until
// the 8-byte length and the whole payload have arrived. It then answers once and closes, and
// queues the decoded request for m_handler.
KELInstanceServer::KELInstanceServer(QObject* parent)
    : QObject(parent)
{
    m_server = new QLocalServer(this);
    // Limits access to the socket file to this user; connecting peers are still checked one by one
    // below.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection in one signal. A peer of another user is aborted and its
        // socket deleted without any answer.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            uint peer = 0;
            if (!isPeerThisUser(socket->socketDescriptor(), &peer)) {
                kit::log(QStringLiteral("Refused a request from user %1: only this user's starts hand files over").arg(peer));
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // Shared so the buffer lives as long as the readyRead lambda that holds it, which is
            // one buffer per connection.
            auto buffer = QSharedPointer<QByteArray>::create();
            // Becomes null once the socket is deleted after its disconnect, so a late readyRead
            // does nothing. The "answered" property also stops reading after the one reply.
            QPointer<QLocalSocket> guard(socket);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, guard, buffer] {
                if (!guard || guard->property("answered").toBool())
                    return;
                *buffer += guard->readAll();
                if (buffer->size() < 8)
                    return;
                qint64 length = 0;
                QDataStream(*buffer) >> length;
                // Example: a prefix of 2,000,000 is over the 1,048,576 cap, so the connection
                // closes without a reply and the sender's wait for "ok" fails.
                if (length < 0 || length > MaximumMessage) {
                    kit::log(QStringLiteral("Ignored a malformed request from another instance"));
                    guard->setProperty("answered", true);
                    guard->disconnectFromServer();
                    return;
                }
                if (buffer->size() < 8 + length)
                    return;
                const std::optional<KELOpenRequest> request = decodeRequest(buffer->mid(8, length));
                // Any bytes after the one message are dropped along with the buffer's contents.
                buffer->clear();
                // Answer and close first: the other start can go, and this socket
                // is finished before anything the request does runs.
                guard->setProperty("answered", true);
                guard->write(request ? "ok" : "bad");
                guard->flush();
                guard->disconnectFromServer();
                if (!request) {
                    kit::log(QStringLiteral("Ignored a malformed request from another instance"));
                    return;
                }
                // The request is copied into the queued call. m_handler is looked up when the call
                // runs, so with no handler set the request is dropped.
                QTimer::singleShot(0, this, [this, r = *request] {
                    if (m_handler)
                        m_handler(r);
                });
            });
        }
    });
}

KELInstanceServer::~KELInstanceServer() = default;

// When listening fails, a 300 ms probe decides: if something answers, it is a live instance and
// the result is false. Otherwise the socket is taken to be left over, removeServer deletes it, and
// listening is tried once more.
bool KELInstanceServer::listen(const QString& name)
{
    if (m_server->listen(name))
        return true;
    // A live instance keeps its socket; only one left by an instance that is
    // gone (it crashed) is taken over.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(300)) {
        probe.disconnectFromServer();
        return false;
    }
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}
