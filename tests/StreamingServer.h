// A loopback web server for the remote-picture reader's tests and benchmarks.
#pragma once

#include <QHostAddress>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <memory>

// Serves from a thread of its own, as fast as the reader takes it: "/endless" never
// ends, "/large" is a body of LargeBody bytes with its length. What it holds unsent
// stays small, so the memory the reader's side takes is what it shows.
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

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        m_ready.release();
        const QByteArray chunk(256 * 1024, 'x');
        while (!m_stop) {
            if (!server.waitForNewConnection(50))
                continue;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            QByteArray request;
            while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(5000))
                request += socket->readAll();
            const bool endless = request.split(' ').value(1) == "/endless";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                + (endless ? QByteArray() : "Content-Length: " + QByteArray::number(LargeBody) + "\r\n") + "Connection: close\r\n\r\n");
            qint64 sent = 0;
            auto connected = [&socket] { return socket->state() == QAbstractSocket::ConnectedState; };
            while (!m_stop && connected() && (endless || sent < LargeBody)) {
                const QByteArray piece = endless ? chunk : chunk.left(int(std::min<qint64>(chunk.size(), LargeBody - sent)));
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
    }

private:
    QSemaphore m_ready;
    std::atomic<bool> m_stop = false;
    quint16 m_port = 0;
};
