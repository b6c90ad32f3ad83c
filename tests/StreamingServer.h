// A loopback web server for the remote-picture reader's tests and benchmarks.
#pragma once

#include <QHostAddress>
#include <QMutex>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <thread>
#include <memory>

// Serves from a thread of its own, as fast as the reader takes it: "/endless" never
// ends, "/large" is a body of LargeBody bytes with its length, anything else a small
// picture. What it holds unsent stays small, so the memory the reader's side takes is
// what it shows. It notes who asked for what: the web view or the program itself.
// Each connection is served on a thread of its own: an endless body sent to one
// reader, or a connection opened ahead and never used, holds up no other request.
class StreamingServer : public QThread {
public:
    static constexpr qint64 LargeBody = 40LL * 1000 * 1000;
    StreamingServer()
    {
        start();
        m_ready.acquire();
    }
    ~StreamingServer() override
    {
        m_stop = true;
        wait();
    }
    QUrl url(const char* path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path))); }
    /// How many requests for the path came from a web view.
    int webViewRequests(const QByteArray& path) const
    {
        QMutexLocker locker(&m_mutex);
        return int(std::count(m_webViewPaths.cbegin(), m_webViewPaths.cend(), path));
    }

protected:
    void run() override
    {
        // The connections as they come, to be served on threads of their own (a socket
        // is made on the thread that uses it).
        class Listener : public QTcpServer {
        public:
            std::function<void(qintptr)> take;

        protected:
            void incomingConnection(qintptr descriptor) override { take(descriptor); }
        } server;
        std::list<std::thread> serving;
        server.take = [&](qintptr descriptor) { serving.emplace_back([this, descriptor] { serve(descriptor); }); };
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        m_ready.release();
        while (!m_stop)
            server.waitForNewConnection(50);
        for (std::thread& thread : serving)
            thread.join();
    }

    void serve(qintptr descriptor)
    {
        auto socket = std::make_unique<QTcpSocket>();
        if (!socket->setSocketDescriptor(descriptor))
            return;
        const QByteArray chunk(256 * 1024, 'x');
        // A body begins as a picture does, so that a web view keeps reading it.
        QByteArray firstChunk = chunk;
        firstChunk.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
        // One pixel.
        const QByteArray smallPicture = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
        QByteArray request;
        while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(5000))
            request += socket->readAll();
        const QByteArray path = request.split(' ').value(1);
        if (request.contains("QtWebEngine/")) {
            QMutexLocker locker(&m_mutex);
            m_webViewPaths.append(path);
        }
        const bool endless = path == "/endless";
        if (!endless && path != "/large") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(smallPicture.size())
                + "\r\nConnection: close\r\n\r\n" + smallPicture);
            socket->waitForBytesWritten(5000);
            socket->disconnectFromHost();
            return;
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
            + (endless ? QByteArray() : "Content-Length: " + QByteArray::number(LargeBody) + "\r\n") + "Connection: close\r\n\r\n");
        qint64 sent = 0;
        auto connected = [&socket] { return socket->state() == QAbstractSocket::ConnectedState; };
        while (!m_stop && connected() && (endless || sent < LargeBody)) {
            const QByteArray& from = sent == 0 ? firstChunk : chunk;
            const QByteArray piece = endless ? from : from.left(int(std::min<qint64>(from.size(), LargeBody - sent)));
            socket->write(piece);
            sent += piece.size();
            while (!m_stop && connected() && socket->bytesToWrite() > 4 * chunk.size())
                socket->waitForBytesWritten(100);
        }
        while (!m_stop && connected() && socket->bytesToWrite() > 0)
            socket->waitForBytesWritten(100);
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(2000);
    }

private:
    mutable QMutex m_mutex;
    QList<QByteArray> m_webViewPaths;
    QSemaphore m_ready;
    std::atomic<bool> m_stop = false;
    quint16 m_port = 0;
};
