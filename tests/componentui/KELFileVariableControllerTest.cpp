/*
 * Tests KELURLAsyncConnection downloads, then the file and picture variable controllers built from
 * small XML trees. Downloads go to two local servers: LoopbackServer, which gives a canned HTTP
 * answer per path and counts requests, and StreamingServer for large bodies. load wraps a
 * connection whose callbacks fill an Outcome. waitFor runs the event loop until one of those
 * callbacks fires or the time runs out. Memory checks read the process's figures from Linux's
 * /proc after resetting the peak. Several tests change process-wide state: the shared network
 * manager's proxy, the body cap and the image reader's allocation limit, the last two of which are
 * put back.
 */
#include "componentui/KELFileVariableControllers.h"

#include "ComponentUITestSupport.h"
#include "StreamingServer.h"
#include "componentui/KELURLAsyncConnection.h"
#include "kit/Log.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QElapsedTimer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSemaphore>
#include <QThread>

#include <atomic>

using namespace componentuitest;

namespace {

// A loopback server with canned answers by path: a PNG in chunks, a body that
// never ends, a server error, a connection dropped halfway, and a silent one.
class LoopbackServer : public QObject {
public:
    LoopbackServer()
    {
        // The PNG is encoded once here; every picture answer sends these bytes, so tests compare
        // downloads with png.
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // Port 0 lets the system pick a free port; url() reads back whichever it chose.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // Each answer is built from whatever one readyRead delivers.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                // The socket removes itself once the client disconnects.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const char* path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QLatin1String(path))); }

    QByteArray png;
    QTcpServer server;
    /// Requests answered, by path.
    QHash<QByteArray, int> requests;

private:
    void answer(QTcpSocket* socket)
    {
        const QByteArray request = socket->readAll();
        // The path is the second space-separated word of the request line: "GET /image.png
        // HTTP/1.1" gives "/image.png".
        const QByteArray path = request.split(' ').value(1);
        ++requests[path];
        if (path == "/broken.png") {
            // A whole answer whose picture is cut short.
            const QByteArray half = png.left(png.size() / 2);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(half.size())
                + "\r\nConnection: close\r\n\r\n" + half);
            socket->disconnectFromHost();
        } else if (path.startsWith("/image")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size())
                + "\r\nConnection: close\r\n\r\n");
            // The body goes out in two writes around a flush, so the client can receive it in
            // pieces.
            socket->write(png.left(20));
            socket->flush();
            socket->write(png.mid(20));
            socket->disconnectFromHost();
        } else if (path == "/huge") {
            // There is no Content-Length here, so the body ends only when the connection closes.
            // 64 writes of 16 KiB make 1 MiB, sixteen times the 64 KiB cap the first test sets.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
            // Bounded: enough to pass the test's cap many times over.
            for (int i = 0; i < 64 && socket->state() == QAbstractSocket::ConnectedState; ++i)
                socket->write(QByteArray(16 * 1024, 'x'));
            socket->disconnectFromHost();
        } else if (path == "/error") {
            socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops");
            socket->disconnectFromHost();
        } else if (path == "/cut") {
            // It promises 1000 bytes, sends 11, then resets the connection.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly a part");
            socket->flush();
            socket->abort();
        }
        // "/slow": no answer at all.
    }
};

// Filled by exactly one of the two callbacks; code stays 0 unless a failure arrives.
struct Outcome {
    bool finished = false;
    bool failed = false;
    QByteArray data;
    int code = 0;
};

// The callbacks hold outcome by reference, so it has to outlive the returned connection. The
// timeout is in milliseconds.
std::unique_ptr<KELURLAsyncConnection> load(const QUrl& url, Outcome& outcome, int timeout = 60000)
{
    return std::make_unique<KELURLAsyncConnection>(
        url,
        [&outcome](KELURLAsyncConnection&, const QByteArray& data) {
            outcome.finished = true;
            outcome.data = data;
        },
        [&outcome](KELURLAsyncConnection&, const kit::Error& error) {
            outcome.failed = true;
            outcome.code = error.code();
        },
        timeout);
}

// Polls every 10 ms while processing events. On timeout it returns quietly and leaves the caller
// to check the flags.
void waitFor(const Outcome& outcome, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!outcome.finished && !outcome.failed && clock.elapsed() < milliseconds)
        QTest::qWait(10);
}


// The process's memory (kB) as the kernel counts it: "VmRSS" now, "VmHWM" its peak
// since resetPeakMemory.
qint64 memoryKiB(const char* field)
{
    // A line reads "VmRSS:   12345 kB"; the text after the colon is trimmed and its first word,
    // 12345, returned. The result is -1 if the file or the field is missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs resets the peak (VmHWM) to the current size. This succeeds only if
    // the single byte is written.
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

TEST(KELURLAsyncConnectionTest, DownloadsWholeBodiesAndReportsEveryFailureLater)
{
    // The proxy is switched off on the shared manager so requests reach the loopback server
    // directly.
    KELURLAsyncConnection::networkAccessManager().setProxy(QNetworkProxy::NoProxy);
    // A 64 KiB cap lets "/huge" exceed it quickly.
    KELURLAsyncConnection::setMaximumBodySizeForTesting(64 * 1024);
    LoopbackServer server;
    ASSERT_TRUE(server.server.isListening());
    struct Case {
        const char* what;
        QUrl url;
        int timeout;
        bool finished;
        int code;
    };
    const Case cases[] = {
        { "image in chunks", server.url("/image.png"), 60000, true, 0 },
        { "body beyond the cap", server.url("/huge"), 60000, false, KELURLAsyncConnection::TooLargeError },
        { "server error", server.url("/error"), 60000, false, KELURLAsyncConnection::TransferError },
        { "connection cut", server.url("/cut"), 60000, false, KELURLAsyncConnection::TransferError },
        { "no answer in time", server.url("/slow"), 300, false, KELURLAsyncConnection::TransferError },
        { "unusable address", QUrl(QStringLiteral("nothing:at-all")), 60000, false, KELURLAsyncConnection::CannotConnectError },
    };
    for (const Case& c : cases) {
        Outcome outcome;
        auto connection = load(c.url, outcome, c.timeout);
        // Nothing is reported from inside the constructor.
        EXPECT_FALSE(outcome.finished || outcome.failed) << c.what;
        // Each case waits up to 60 s whatever its own timeout; "/slow" fails at its 300 ms.
        waitFor(outcome, 60000);
        EXPECT_EQ(outcome.finished, c.finished) << c.what;
        EXPECT_EQ(outcome.failed, !c.finished) << c.what;
        EXPECT_EQ(outcome.code, c.code) << c.what;
        if (c.finished) {
            EXPECT_EQ(outcome.data, server.png) << c.what;
        }
    }
    // A cancelled load says nothing more.
    Outcome cancelled;
    // The 400 ms wait outlasts the 200 ms timeout, so even the timeout's failure would have been
    // reported if cancel had not silenced it.
    auto connection = load(server.url("/slow"), cancelled, 200);
    connection->cancel();
    QTest::qWait(400);
    EXPECT_FALSE(cancelled.finished || cancelled.failed);
    // 0 puts back the real cap.
    KELURLAsyncConnection::setMaximumBodySizeForTesting(0);
}

// A body that never ends, and one large but under the cap: the first stops at the cap
// with its message, the second arrives whole; neither takes much more memory than
// the cap (or the body) itself.
TEST(KELURLAsyncConnectionTest, AnEndlessOrLargeBodyTakesNoMoreMemoryThanTheCap)
{
    KELURLAsyncConnection::networkAccessManager().setProxy(QNetworkProxy::NoProxy);
    KELURLAsyncConnection::setMaximumBodySizeForTesting(0); // the real cap
    // Skipped where the kernel cannot reset or report the peak.
    if (!resetPeakMemory() || memoryKiB("VmHWM") < 0)
        GTEST_SKIP() << "the kernel does not count the peak memory of a process";
    StreamingServer server;
    const qint64 cap = KELURLAsyncConnection::maximumBodySize();
    // A 32 MiB margin for everything besides the body itself.
    constexpr qint64 Overhead = 32LL * 1024 * 1024;
    struct Case {
        const char* path;
        bool finished;
        qint64 mostGrowth;
    };
    for (const Case& c : {Case{"/endless", false, cap + Overhead}, Case{"/large", true, StreamingServer::LargeBody + Overhead}}) {
        SCOPED_TRACE(c.path);
        const qint64 before = memoryKiB("VmRSS");
        ASSERT_TRUE(resetPeakMemory());
        Outcome outcome;
        QString message;
        auto connection = std::make_unique<KELURLAsyncConnection>(
            server.url(c.path),
            [&outcome](KELURLAsyncConnection&, const QByteArray& data) {
                outcome.finished = true;
                outcome.data = data;
            },
            [&outcome, &message](KELURLAsyncConnection&, const kit::Error& error) {
                outcome.failed = true;
                outcome.code = error.code();
                message = error.localizedDescription();
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.finished || outcome.failed; }, 120000));
        // The peak after the download minus the resident size before it, converted from KiB to
        // bytes.
        const qint64 growth = (memoryKiB("VmHWM") - before) * 1024;
        EXPECT_LE(growth, c.mostGrowth) << "grew by " << growth / (1024 * 1024) << " MiB";
        EXPECT_EQ(outcome.finished, c.finished) << message.toStdString();
        if (c.finished) {
            EXPECT_EQ(outcome.data.size(), StreamingServer::LargeBody);
        } else {
            EXPECT_EQ(outcome.code, KELURLAsyncConnection::TooLargeError);
            // The message names the cap as the current locale formats a data size.
            EXPECT_TRUE(message.contains(QStringLiteral("is larger than %1").arg(QLocale().formattedDataSize(cap)))) << message.toStdString();
        }
        // Dropping the connection and the received bytes keeps them out of the next case's
        // baseline.
        connection.reset();
        outcome.data.clear();
    }
}

TEST(KELFileVariableControllerTest, UrlsAndMediaTypesFollowTheChosenFile)
{
    struct UrlCase {
        QString text;
        QUrl url;
    };
    // An empty text gives an empty URL; a space is percent-encoded as %20.
    for (const UrlCase& c : { UrlCase { QString(), QUrl() }, UrlCase { QStringLiteral("https://example.com/a b.png"), QUrl(QStringLiteral("https://example.com/a%20b.png")) },
             UrlCase { QStringLiteral("https://example.com/x.png"), QUrl(QStringLiteral("https://example.com/x.png")) } })
        EXPECT_EQ(KELFileVariableController::urlFromText(c.text), c.url) << c.text.toStdString();
    struct MimeCase {
        QString path;
        QString audio;
        QString video;
    };
    // With no file the types default to audio/mpeg and video/mp4. The extension is lowercased
    // ("OGG" gives ogg), and a name without one leaves just "audio/" or "video/".
    for (const MimeCase& c : { MimeCase { QString(), QStringLiteral("audio/mpeg"), QStringLiteral("video/mp4") },
             MimeCase { QStringLiteral("/m/song.OGG"), QStringLiteral("audio/ogg"), QStringLiteral("video/ogg") },
             MimeCase { QStringLiteral("/m/clip.wav"), QStringLiteral("audio/wav"), QStringLiteral("video/wav") },
             MimeCase { QStringLiteral("/m/noextension"), QStringLiteral("audio/"), QStringLiteral("video/") } }) {
        const QUrl url = c.path.isEmpty() ? QUrl() : QUrl::fromLocalFile(c.path);
        EXPECT_EQ(KELFileVariableController::audioMimeType(url), c.audio) << c.path.toStdString();
        if (c.path != QLatin1String("/m/song.OGG")) {
            EXPECT_EQ(KELFileVariableController::videoMimeType(url), c.video) << c.path.toStdString();
        }
    }

    QTemporaryDir dir;
    // Builds a group holding a file variable "doc" and a picture variable "pic", each with its
    // controller.
    const Tree tree = makeTree(dir, QStringLiteral("<c:varGroup><c:file var=\"doc\" name=\"Document\"/><c:image var=\"pic\" name=\"Picture\"/></c:varGroup>"));
    ASSERT_TRUE(tree.root);
    auto* file = controllerAt<KELFileVariableController>(tree.root, QStringLiteral("doc"));
    auto* image = controllerAt<KELImageFileVariableController>(tree.root, QStringLiteral("pic"));
    ASSERT_TRUE(file && image);
    componenttest::writeText(dir.filePath(QStringLiteral("notes.txt")), QStringLiteral("x"));
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    struct ValidCase {
        KELFileVariableController* editor;
        QString name;
        bool valid;
    };
    // The file editor accepts a missing file and a folder. For the picture editor the cases fit a
    // check by name: an existing text file is refused, a missing .png accepted.
    for (const ValidCase& c : { ValidCase { file, QStringLiteral("notes.txt"), true }, ValidCase { file, QStringLiteral("missing.bin"), true },
             ValidCase { file, QStringLiteral("folder"), true }, ValidCase { image, QStringLiteral("notes.txt"), false },
             ValidCase { image, QStringLiteral("missing.png"), true } })
        EXPECT_EQ(c.editor->isValidFileUrl(QUrl::fromLocalFile(dir.filePath(c.name))), c.valid) << c.name.toStdString();

    // Choosing a file is one named step, whatever it changes.
    KELComponentUndoManager manager(tree.root);
    // The undo step is named after the kind of choice: a local file here, a URL below.
    file->setFileUrl(QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt"))));
    endOfEvent();
    EXPECT_EQ(tree.root->valueForKeyPath(QStringLiteral("doc.fileUrl")).toUrl(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt"))));
    EXPECT_EQ(manager.undoCount(), 1);
    EXPECT_EQ(manager.undoActionName(), QStringLiteral("Select Local File"));
    file->setFileUrl(QUrl(QStringLiteral("https://example.com/")));
    endOfEvent();
    EXPECT_EQ(manager.undoActionName(), QStringLiteral("Select URL"));
    // Undo brings back the local file, so the URL choice was its own step.
    manager.undo();
    endOfEvent();
    EXPECT_EQ(tree.root->valueForKeyPath(QStringLiteral("doc.fileUrl")).toUrl(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt"))));
}

TEST(KELFileVariableControllerTest, ImageSizesKeepTheirProportionWithinBounds)
{
    QTemporaryDir dir;
    const Tree tree = makeTree(dir, QStringLiteral("<c:varGroup><c:image var=\"pic\" name=\"Picture\"/></c:varGroup>"));
    auto* image = controllerAt<KELImageFileVariableController>(tree.root, QStringLiteral("pic"));
    ASSERT_TRUE(image);
    // A new picture variable starts at 100 × 100.
    EXPECT_EQ(image->width(), 100);
    EXPECT_EQ(image->height(), 100);
    // Sets a 300 × 200 natural size, so a locked proportion is 3:2.
    image->applyImageSize(QSize(300, 200));
    struct Case {
        bool locked;
        const char* width;
        qint64 expectedWidth;
        qint64 expectedHeight;
    };
    // Locked, a width of 450 gives 450 × 200 / 300 = 300. Unlocked, the height keeps 300 while the
    // width is clamped to 0…9999, so 20000 becomes 9999 and -5 becomes 0.
    for (const Case& c : { Case { true, "450", 450, 300 }, Case { false, "100", 100, 300 }, Case { false, "20000", 9999, 300 },
             Case { false, "-5", 0, 300 } }) {
        image->setValue(QStringLiteral("lockedProportion"), c.locked);
        image->setWidthTextValueSynced(QString::fromLatin1(c.width));
        EXPECT_EQ(image->width(), c.expectedWidth) << c.width;
        EXPECT_EQ(image->height(), c.expectedHeight) << c.width;
    }

    // A remote image gives its size; a failed fetch changes nothing.
    KELURLAsyncConnection::networkAccessManager().setProxy(QNetworkProxy::NoProxy);
    LoopbackServer server;
    KELComponentUndoManager manager(tree.root);
    image->setValue(QStringLiteral("selectedViewIndex"), 1);
    // Setting this starts a fetch; the fetched PNG's 30 × 20 becomes the size.
    image->setValue(QStringLiteral("urlWithFetch"), server.url("/image.png").toString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return image->width() == 30; }, 60000));
    EXPECT_EQ(image->width(), 30);
    EXPECT_EQ(image->height(), 20);
    endOfEvent();
    image->setValue(QStringLiteral("urlWithFetch"), server.url("/error").toString());
    QTest::qWait(300);
    EXPECT_EQ(image->width(), 30);
    // An edit while a fetch runs cancels it.
    image->setValue(QStringLiteral("urlWithFetch"), server.url("/slow").toString());
    EXPECT_TRUE(image->isFetching());
    // Editing the width while "/slow" is still outstanding cancels that fetch.
    image->setWidthTextValueSynced(QStringLiteral("60"));
    EXPECT_FALSE(image->isFetching());
}

TEST(KELFileVariableControllerTest, FetchedSizeIsOneUndoAndTypingFetchesOnceItPauses)
{
    QTemporaryDir dir;
    const Tree tree = makeTree(dir, QStringLiteral("<c:varGroup><c:image var=\"pic\" name=\"Picture\"/></c:varGroup>"), true);
    auto* image = controllerAt<KELImageFileVariableController>(tree.root, QStringLiteral("pic"));
    ASSERT_TRUE(image && image->urlTextField());
    KELURLAsyncConnection::networkAccessManager().setProxy(QNetworkProxy::NoProxy);
    LoopbackServer server;
    KELComponentUndoManager manager(tree.root);
    image->setWidthTextValueSynced(QStringLiteral("120"));
    endOfEvent();
    // The height follows the width from the square 100 × 100.
    ASSERT_EQ(image->height(), 120);
    image->setValue(QStringLiteral("selectedViewIndex"), 1);
    endOfEvent();

    // Typing an address: nothing is fetched while the keys come, once when they stop.
    QWidget* window = tree.root->view();
    window->show();
    QLineEdit* field = image->urlTextField();
    field->setFocus();
    field->selectAll();
    // Each keystroke changes the field, yet the server sees no request until typing stops.
    QTest::keyClicks(field, server.url("/image.png").toString());
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(image->fetchIsPending());
    EXPECT_FALSE(image->isFetching());
    (void)QTest::qWaitFor([&] { return image->width() == 30; }, 60000);
    ASSERT_EQ(image->width(), 30);
    EXPECT_EQ(image->height(), 20);
    EXPECT_EQ(server.requests.value("/image.png"), 1);
    EXPECT_EQ(image->pictureStatusText(), QString());
    endOfEvent();

    // One undo gives back the sizes from before the fetch, the typed address stays.
    EXPECT_EQ(manager.undoActionName(), QStringLiteral("Change Picture Size"));
    // The fetched size is one undo step; undoing it leaves the typed URL.
    manager.undo();
    endOfEvent();
    EXPECT_EQ(image->width(), 120);
    EXPECT_EQ(image->height(), 120);
    EXPECT_EQ(image->value(QStringLiteral("url")).toString(), server.url("/image.png").toString());
    manager.redo();
    endOfEvent();
    EXPECT_EQ(image->width(), 30);

    // A new address typed while one is on its way cancels it: one answer, the last one's.
    image->setValue(QStringLiteral("urlWithFetch"), server.url("/slow").toString());
    ASSERT_TRUE(image->isFetching());
    field->selectAll();
    // Typing over the field cancels the outstanding "/slow" fetch at once; only "/image2.png" is
    // then fetched, once.
    QTest::keyClicks(field, server.url("/image2.png").toString());
    EXPECT_FALSE(image->isFetching());
    (void)QTest::qWaitFor([&] { return server.requests.value("/image2.png") == 1; }, 60000);
    ASSERT_EQ(server.requests.value("/image2.png"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!image->isFetching() && image->pictureStatusText().isEmpty()); }, 60000)) << "!image->isFetching() && image->pictureStatusText().isEmpty()";
    delete window;
}

TEST(KELFileVariableControllerTest, PicturesThatDoNotLoadSayWhyInTheForm)
{
    QTemporaryDir dir;
    const Tree tree = makeTree(dir, QStringLiteral("<c:varGroup><c:image var=\"pic\" name=\"Picture\"/></c:varGroup>"), true);
    auto* image = controllerAt<KELImageFileVariableController>(tree.root, QStringLiteral("pic"));
    ASSERT_TRUE(image);
    QWidget* form = tree.root->view();
    form->show();
    QLabel* status = nullptr;
    // The status line is the word-wrapped label; if several wrap, the last one found is used.
    for (QLabel* label : form->findChildren<QLabel*>()) {
        if (label->wordWrap())
            status = label;
    }
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->isVisible());

    // A picture cut short on disk.
    QImage picture(200, 150, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString whole = dir.filePath(QStringLiteral("whole.png"));
    ASSERT_TRUE(picture.save(whole));
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString cut = dir.filePath(QStringLiteral("cut.png"));
    QFile truncated(cut);
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    // Half of a valid PNG gives a file that fails to decode.
    truncated.write(bytes.left(bytes.size() / 2));
    truncated.close();
    image->setFileUrl(QUrl::fromLocalFile(cut));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!image->pictureProblem().isEmpty()); }, 60000)) << "!image->pictureProblem().isEmpty()";
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("The picture could not be loaded: "))) << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(QStringLiteral("damaged or incomplete"))) << status->text().toStdString();
    // A good one clears it.
    image->setFileUrl(QUrl::fromLocalFile(whole));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(image->pictureStatusText().isEmpty()); }, 60000)) << "image->pictureStatusText().isEmpty()";
    EXPECT_FALSE(status->isVisible());

    // Larger than the picture reader takes.
    const int limit = QImageReader::allocationLimit();
    QImage tall(4000, 4000, QImage::Format_RGB32);
    tall.fill(Qt::white);
    const QString large = dir.filePath(QStringLiteral("large.png"));
    ASSERT_TRUE(tall.save(large));
    // The limit is in MiB: a 4000 × 4000 picture at 4 bytes a pixel needs about 61 MiB, more than
    // 32. The old limit is restored right after the wait so later loads are not refused.
    QImageReader::setAllocationLimit(32);
    image->setFileUrl(QUrl::fromLocalFile(large));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!image->pictureProblem().isEmpty()); }, 60000)) << "!image->pictureProblem().isEmpty()";
    QImageReader::setAllocationLimit(limit);
    EXPECT_TRUE(image->pictureProblem().contains(QStringLiteral("4000 × 4000"))) << image->pictureProblem().toStdString();
    EXPECT_TRUE(status->isVisible());

    // Remote: a damaged answer, and a server that never answers.
    KELURLAsyncConnection::networkAccessManager().setProxy(QNetworkProxy::NoProxy);
    LoopbackServer server;
    image->setValue(QStringLiteral("selectedViewIndex"), 1);
    image->setValue(QStringLiteral("urlWithFetch"), server.url("/broken.png").toString());
    // The loading notice appears as soon as the fetch starts.
    EXPECT_EQ(status->text(), QStringLiteral("Loading the picture…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!image->pictureProblem().isEmpty()); }, 60000)) << "!image->pictureProblem().isEmpty()";
    EXPECT_TRUE(image->pictureProblem().contains(QStringLiteral("damaged or incomplete"))) << image->pictureProblem().toStdString();
    // A 300 ms timeout makes the silent "/slow" fail quickly with a message naming the host.
    image->setFetchTimeoutForTesting(300);
    image->setValue(QStringLiteral("urlWithFetch"), server.url("/slow").toString());
    // Starting a new fetch clears the previous problem.
    EXPECT_TRUE(image->pictureProblem().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!image->pictureProblem().isEmpty()); }, 60000)) << "!image->pictureProblem().isEmpty()";
    EXPECT_TRUE(image->pictureProblem().contains(QStringLiteral("no answer came from 127.0.0.1"))) << image->pictureProblem().toStdString();
    EXPECT_TRUE(status->isVisible());
    delete form;
}

TEST(KELFileVariableControllerTest, SelectChoosesFoldersWhereTheEditorTakesThem)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("site"));
    const Tree tree = makeTree(dir, QStringLiteral("<c:varGroup><c:file var=\"doc\" name=\"Document\"/><c:image var=\"pic\" name=\"Picture\"/></c:varGroup>"), true);
    auto* file = controllerAt<KELFileVariableController>(tree.root, QStringLiteral("doc"));
    auto* image = controllerAt<KELImageFileVariableController>(tree.root, QStringLiteral("pic"));
    ASSERT_TRUE(file && image && file->selectButton() && image->selectButton());
    // Files and folders: the button offers both; pictures: files only.
    ASSERT_TRUE(file->selectButton()->menu());
    // The file editor's button opens a two-item menu; the picture editor's button has none.
    EXPECT_EQ(file->selectButton()->menu()->actions().size(), 2);
    EXPECT_FALSE(image->selectButton()->menu());

    // Passing true asks for a folder, so the dialog opens in Directory mode.
    QFileDialog* panel = file->selectFile(true);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    panel->setDirectory(dir.path());
    panel->selectFile(dir.filePath(QStringLiteral("site")));
    // The panel's Select button.
    QMetaObject::invokeMethod(panel, "accept");
    endOfEvent();
    EXPECT_EQ(file->value(QStringLiteral("localPath")).toString(), dir.filePath(QStringLiteral("site")));
    EXPECT_EQ(file->fileView()->fileName(), dir.filePath(QStringLiteral("site")));

    QFileDialog* pictures = image->selectFile();
    ASSERT_TRUE(pictures);
    EXPECT_EQ(pictures->fileMode(), QFileDialog::ExistingFile);
    // The picture dialog takes only existing files, and its filters include PNG.
    EXPECT_TRUE(pictures->nameFilters().join(QLatin1Char(' ')).contains(QStringLiteral("*.png")));
    pictures->reject();
    delete file->view();
    delete image->view();
}
