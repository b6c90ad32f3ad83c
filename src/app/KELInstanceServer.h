#pragma once
// One running instance per user and home: a second start on the same display
// (however the display is written: ":1", ":1.0", "unix:1") hands its command
// line (files, and the external-editor options) to the running instance and
// exits; the running instance opens them as it opens files from the file
// manager. A start on another display, which cannot show the first's windows,
// runs on its own as a guest: it keeps its windows apart and leaves the first's
// unsaved text alone.
//
// Which start is the instance is decided by locks, taken before anything else:
// one in the home's data folder (where the side files are), which names the
// running instance's display and socket, and one per display beside the socket.
// The socket and that lock live in a folder only the user may enter, and each
// side checks that the other is the same user before it trusts it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLocalServer;

/// What a command line asks to open.
struct KELOpenRequest {
    QStringList paths;          // absolute paths, in order
    QString odbSender;          // --odb-sender NAME (external editor client)
    std::optional<QString> odbToken; // --odb-token TOKEN
    QString odbCustomPath;      // --odb-custom-path PATH
};

class KELInstanceServer : public QObject {
    Q_OBJECT
public:
    /// The hand-off socket of this desktop session: in the user's private folder
    /// (privateFolder), named after the display, the Wayland socket, or
    /// "headless" for a start without a screen. Empty when there is no such folder.
    static QString serverName();
    /// A folder only this user may enter, for the socket and its lock: the runtime
    /// folder when it is the user's alone, else one made (mode 0700) in the
    /// temporary folder or the cache folder. Owner, mode and kind (not a link) are
    /// checked; empty (with the reason) when none passes.
    static QString privateFolder(QString* problem = nullptr);
    /// The folder when it is a folder (not a link) of this user that no other may
    /// enter; made so when missing. The reason otherwise.
    static bool isPrivateFolder(const QString& path, bool make, QString* problem = nullptr);

    /// Decides whether this start is the instance for the socket name: a lock on a
    /// file beside the socket, held until the process ends.
    enum class Claim { Instance, Taken, Unavailable };
    static Claim claimInstance(const QString& name);

    /// The instance of this home: a lock in the data folder (lockPath), held
    /// until the process ends, in which the holder notes its session and socket.
    struct HomeInstance {
        QString session;
        QString server;
    };
    static Claim claimHome(const HomeInstance& self, const QString& lockPath = homeLockPath());
    /// What the instance holding the home's lock noted; empty while it has not yet.
    static HomeInstance homeInstance(const QString& lockPath = homeLockPath());
    static QString homeLockPath();
    /// The display part of an X11 display name, one spelling for one display:
    /// ":1", ":1.0" and "unix:1" are ":1"; a display of another host keeps its host.
    static QString canonicalX11Display(const QString& display);
    /// Whether the process at the other end of a connected local socket runs as this user.
    static bool isPeerThisUser(qintptr socketDescriptor, uint* peerUser = nullptr);
    /// The session part of that name, for this process.
    static QString sessionName();
    /// The session part for a platform plugin and the display variables.
    static QString sessionName(const QString& platform, const QString& waylandDisplay, const QString& x11Display);
    /// Reads the arguments after the program name; relative paths are made
    /// absolute against the working folder.
    static KELOpenRequest parseArguments(const QStringList& arguments, const QString& workingFolder);
    static QByteArray encodeRequest(const KELOpenRequest& request);
    static std::optional<KELOpenRequest> decodeRequest(const QByteArray& data);

    /// Sends the request to a running instance; false when none answers.
    static bool handOff(const KELOpenRequest& request, const QString& name = serverName(), int timeoutMs = 1000);

    explicit KELInstanceServer(QObject* parent = nullptr);
    ~KELInstanceServer() override;
    /// Starts listening (taking over a socket left by an instance that is gone);
    /// false when it cannot, or when an instance answers on it.
    bool listen(const QString& name = serverName());

    /// What is done with a request that arrives (the application opens its
    /// files). It runs on a later turn of the event loop, after the request's
    /// connection is answered and closed, so the alerts it may show never run
    /// inside the socket's own signal.
    using Handler = std::function<void(const KELOpenRequest&)>;
    void setHandler(Handler handler) { m_handler = std::move(handler); }

private:
    QLocalServer* m_server = nullptr;
    Handler m_handler;
};
