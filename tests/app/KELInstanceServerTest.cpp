/*
 * Tests for the single-instance server. They cover how start-up arguments become an open request,
 * how a request survives encoding and decoding, how a second start hands its request over a local
 * socket to a listening server, and which socket folders and connecting users the server accepts.
 * The static helpers are tested directly. The live tests create a server, call listen on a name,
 * install a handler that collects requests, and run the event loop so the server can accept
 * connections.
 */
#include "app/KELInstanceServer.h"
#include "TestRequirements.h"
#include "kit/Log.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

TEST(InstanceServerTest, ArgumentsTable)
{
    // One row per input: the arguments, the absolute paths expected against the working folder
    // "/work", and the expected sender, token and custom path.
    struct Case {
        QStringList args;
        QStringList paths;
        QString sender;
        std::optional<QString> token;
        QString custom;
    };
    // "../x.html" resolves against "/work" to "/x.html". After "--" even "-dash.html" is a path,
    // while the "-style" before it yields none. An empty token value gives a present but empty
    // token, not an absent one.
    const Case cases[] = {
        {{QStringLiteral("a.html"), QStringLiteral("/abs/b.css")}, {QStringLiteral("/work/a.html"), QStringLiteral("/abs/b.css")}, {}, {}, {}},
        {{QStringLiteral("--odb-sender"), QStringLiteral("org.example.Client"), QStringLiteral("--odb-token"), QString(),
          QStringLiteral("--odb-custom-path"), QStringLiteral("Remote page"), QStringLiteral("../x.html")},
         {QStringLiteral("/x.html")}, QStringLiteral("org.example.Client"), QString(), QStringLiteral("Remote page")},
        {{QStringLiteral("-style"), QStringLiteral("--"), QStringLiteral("-dash.html")}, {QStringLiteral("/work/-dash.html")}, {}, {}, {}},
        {{QStringLiteral("--odb-sender")}, {}, {}, {}, {}}, // an option without its value is dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const KELOpenRequest r = KELInstanceServer::parseArguments(c.args, QStringLiteral("/work"));
        EXPECT_EQ(r.paths, c.paths);
        EXPECT_EQ(r.odbSender, c.sender);
        EXPECT_EQ(r.odbToken, c.token);
        EXPECT_EQ(r.odbCustomPath, c.custom);
        // The round trip checks paths and token, the fields whose shapes vary most across the
        // rows.
        const auto back = KELInstanceServer::decodeRequest(KELInstanceServer::encodeRequest(r));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->paths, r.paths);
        EXPECT_EQ(back->odbToken, r.odbToken);
    }
    // Bytes that are no encoded request decode to an empty optional.
    EXPECT_FALSE(KELInstanceServer::decodeRequest(QByteArray("garbage")));
}

TEST(InstanceServerTest, ASecondStartHandsItsFilesToTheRunningInstance)
{
    // The process id in the name keeps concurrent test runs from sharing a socket.
    const QString name = QStringLiteral("kelp-studio-test-%1").arg(QCoreApplication::applicationPid());
    EXPECT_FALSE(KELInstanceServer::handOff({}, name, 100)); // nobody running yet
    KELInstanceServer server;
    ASSERT_TRUE(server.listen(name));
    QList<KELOpenRequest> received;
    server.setHandler([&](const KELOpenRequest& r) { received << r; });
    KELOpenRequest request;
    request.paths = {QStringLiteral("/p/one.html"), QStringLiteral("/p/two.html")};
    request.odbSender = QStringLiteral("org.example.Client");
    request.odbToken = QStringLiteral("t1");
    bool handedOff = false;
    // The second start runs beside the event loop of the first.
    // Deadlines for a machine busy with other work; each wait ends when its condition holds.
    std::thread second([&] { handedOff = KELInstanceServer::handOff(request, name, 60000); });
    // The wait runs this thread's event loop, so the server can accept and read while handOff
    // blocks on the other thread.
    const bool arrived = QTest::qWaitFor([&] { return received.size() == 1; }, 60000);
    // Joined before handedOff is read, so the thread's write is complete and visible.
    second.join();
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(handedOff);
    EXPECT_EQ(received[0].paths, request.paths);
    EXPECT_EQ(received[0].odbSender, request.odbSender);
    EXPECT_EQ(received[0].odbToken, request.odbToken);
}

// The folder of the socket must be this user's alone; a start hands nothing to
// a listener of another user, and the instance takes nothing from one.
TEST(InstanceServerTest, OnlyThisUsersFolderAndPeersAreTrusted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make; // makes the path; false when it cannot
        bool trusted;
    };
    // Only the path that does not exist yet passes; an open folder, a symlink (even to a private
    // folder), a plain file and a folder owned by another user are all refused.
    const Case cases[] = {
        {"made now", [](const QString&) { return true; }, true},
        {"open to others", [](const QString& p) { return QDir().mkdir(p) && ::chmod(QFile::encodeName(p).constData(), 0755) == 0; }, false},
        {"a link to a private folder", [&dir](const QString& p) {
             const QString target = dir.filePath(QStringLiteral("target"));
             return QDir().mkdir(target) && ::chmod(QFile::encodeName(target).constData(), 0700) == 0 && QFile::link(target, p);
         }, false},
        {"a file", [](const QString& p) { QFile f(p); return f.open(QIODevice::WriteOnly); }, false},
        {"another user's", [](const QString& p) {
             // Only root can give a folder to uid 65534; otherwise this returns false and the case
             // is skipped below.
             return ::geteuid() == 0 && QDir().mkdir(p) && ::chmod(QFile::encodeName(p).constData(), 0700) == 0
                 && ::chown(QFile::encodeName(p).constData(), 65534, 65534) == 0;
         }, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("folder%1").arg(++index));
        if (!c.make(path)) {
            // A case may be skipped only when not running as root.
            EXPECT_NE(::geteuid(), 0u) << "could not make the case";
            continue;
        }
        QString problem;
        EXPECT_EQ(KELInstanceServer::isPrivateFolder(path, true, &problem), c.trusted) << problem.toStdString();
        // A problem is reported exactly when the folder is refused.
        EXPECT_EQ(problem.isEmpty(), c.trusted);
    }

    if (::geteuid() != 0)
        KELP_REQUIRE_OR_SKIP("root", "a peer of another user needs root to be made");
    // A server whose socket another user can reach (a folder made so by hand).
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString name = dir.filePath(QStringLiteral("socket"));
    KELInstanceServer server;
    ASSERT_TRUE(server.listen(name));
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0777), 0);
    QList<KELOpenRequest> received;
    server.setHandler([&](const KELOpenRequest& r) { received << r; });
    KELOpenRequest request;
    request.paths = {QStringLiteral("/p/one.html")};
    const QByteArray payload = KELInstanceServer::encodeRequest(request);
    QByteArray message;
    // The frame is a qint64 length followed by the payload, so the request itself is well formed
    // and any refusal comes from the peer's user.
    QDataStream(&message, QIODevice::WriteOnly) << qint64(payload.size());
    message += payload;
    kit::LogCapture log;
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is dropped first, because once the user id is 65534 setgid would fail.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        // The server may refuse the peer as soon as it has come in, before the request is
        // written: the connection is what counts, and a closed socket is no signal to die of.
        (void)::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
        ::_exit(0);
    }
    int status = 0;
    // waitpid is polled with WNOHANG inside qWaitFor so the event loop keeps serving the server
    // while the child runs. Exit code 2 means dropping the user failed, 3 that connect failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 60000));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user's start could not connect";
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("Refused a request from user 65534")); }, 60000));
    // Delivers any read still pending before checking that the handler never ran.
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
}
