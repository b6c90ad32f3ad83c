/*
 * Fetches a URL's body asynchronously. Each connection hands a request to one process-wide hub on
 * its own thread; the hub runs the GET on its own network manager, enforces the size limit,
 * collects the body and reports the outcome back by a queued call. The connection and the hub
 * share only a Shared block: the hub reaches the connection through owner, under the mutex, and
 * cancel clears owner so a late outcome is dropped. transferEnded then turns the outcome code into
 * one call of the failed or finished callback, guarded by m_done.
 */
#include "componentui/KELURLAsyncConnection.h"

#include "support/KELErrors.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <utility>

/// What a transfer and its connection share across the threads: the connection, as
/// long as it wants to hear the outcome.
struct KELURLAsyncConnection::Shared {
    // The mutex guards owner: the hub reads it on its own thread while the connection clears it on
    // its thread.
    QMutex mutex;
    KELURLAsyncConnection* owner = nullptr;
};

namespace {

qint64& bodyLimit()
{
    // The default limit is 64 MiB. Each connection reads it once when it starts, so a change
    // affects only later transfers.
    static qint64 limit = 64LL * 1024 * 1024;
    return limit;
}

// What the reply may hold unread: the socket waits while the body is taken.
constexpr qint64 ReadBufferSize = 1024 * 1024;

// The transfers, on their own thread with their own network manager. Lives until the
// application goes.
class TransferHub : public QObject {
public:
    // id tells transfers apart. limit is the body limit taken when the transfer started. Without
    // keepBody the body is skipped and only its size is checked.
    struct Request {
        quint64 id = 0;
        QUrl url;
        int timeout = 60000;
        qint64 limit = 0;
        bool keepBody = true;
        QNetworkProxy proxy;
        std::shared_ptr<KELURLAsyncConnection::Shared> shared;
    };

    static TransferHub& instance()
    {
        // Made on first use: the hub is moved to a new thread, and qAddPostRoutine stops that
        // thread when the application shuts down.
        static TransferHub* hub = [] {
            auto* thread = new QThread;
            thread->setObjectName(QStringLiteral("Downloads"));
            auto* made = new TransferHub;
            made->moveToThread(thread);
            thread->start();
            qAddPostRoutine(&TransferHub::stop);
            return made;
        }();
        return *hub;
    }

    void start(Request request)
    {
        // Both entry points only queue a call onto the hub's thread, so all hub state is touched
        // on that thread alone.
        QMetaObject::invokeMethod(this, [this, request = std::move(request)] { begin(request); }, Qt::QueuedConnection);
    }
    void cancel(quint64 id)
    {
        QMetaObject::invokeMethod(this, [this, id] { end(id); }, Qt::QueuedConnection);
    }

private:
    // whole is used when the announced length was reserved, chunks otherwise. size counts every
    // byte read or skipped.
    struct Transfer {
        Request request;
        QNetworkReply* reply = nullptr;
        QList<QByteArray> chunks;
        QByteArray whole; // when the length is known beforehand
        qint64 size = 0;
    };

    static void stop()
    {
        TransferHub& hub = instance();
        QThread* thread = hub.thread();
        // The main thread blocks while the hub aborts every transfer and deletes its manager on
        // its own thread. keys() is a copy, so end erasing entries does not disturb the loop.
        QMetaObject::invokeMethod(&hub, [&hub] {
            for (const quint64 id : hub.m_transfers.keys())
                hub.end(id);
            delete hub.m_manager;
            hub.m_manager = nullptr;
        }, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
    }

    void begin(const Request& request)
    {
        // The manager is made on the hub's thread, so it lives there.
        if (!m_manager)
            m_manager = new QNetworkAccessManager;
        // The entry is made before the scheme check, so that report can find it and tell the
        // connection.
        Transfer& transfer = m_transfers[request.id];
        transfer.request = request;
        // Asked here, not on the main thread: the first question loads the encryption
        // library, which takes a while.
        if (!m_manager->supportedSchemes().contains(request.url.scheme().toLower())) {
            report(request.id, KELURLAsyncConnection::CannotConnectError);
            return;
        }
        // The proxy is the one copied from the main-side manager when the connection was made.
        m_manager->setProxy(request.proxy);
        QNetworkRequest networkRequest(request.url);
        networkRequest.setTransferTimeout(request.timeout);
        transfer.reply = m_manager->get(networkRequest);
        // With the buffer capped, the reply stops reading from the socket until read drains it.
        transfer.reply->setReadBufferSize(ReadBufferSize);
        const quint64 id = request.id;
        connect(transfer.reply, &QNetworkReply::metaDataChanged, this, [this, id] { answerBegan(id); });
        connect(transfer.reply, &QIODevice::readyRead, this, [this, id] { read(id); });
        connect(transfer.reply, &QNetworkReply::finished, this, [this, id] { finished(id); });
    }

    void end(quint64 id)
    {
        // Unknown ids, such as a transfer already reported, are ignored, so a cancel after a
        // report does nothing.
        const auto found = m_transfers.find(id);
        if (found == m_transfers.end())
            return;
        QNetworkReply* reply = found->reply;
        m_transfers.erase(found);
        if (!reply)
            return; // refused before it began
        // The reply is disconnected before it is aborted, so the abort's finished signal is not
        // heard.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }

    // A new answer (after a redirect) starts the body again; one that says it is too
    // large is not read.
    void answerBegan(quint64 id)
    {
        const auto found = m_transfers.find(id);
        if (found == m_transfers.end())
            return;
        Transfer& transfer = *found;
        transfer.chunks.clear();
        transfer.whole = QByteArray();
        transfer.size = 0;
        const QVariant length = transfer.reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid())
            return;
        const qint64 bytes = length.toLongLong();
        // With the 64 MiB default, a Content-Length of 100 MB reports TooLargeError before any
        // body is read. Without the header, the limit is checked in read instead.
        if (bytes > transfer.request.limit) {
            report(id, KELURLAsyncConnection::TooLargeError);
            return;
        }
        if (bytes > 0 && transfer.request.keepBody)
            transfer.whole.reserve(bytes);
    }

    void read(quint64 id)
    {
        const auto found = m_transfers.find(id);
        if (found == m_transfers.end())
            return;
        Transfer& transfer = *found;
        const qint64 available = transfer.reply->bytesAvailable();
        if (available <= 0)
            return;
        // Skipped bytes count too, so the limit also holds when the body is not kept.
        if (transfer.size + available > transfer.request.limit) {
            report(id, KELURLAsyncConnection::TooLargeError);
            return;
        }
        if (!transfer.request.keepBody) {
            transfer.reply->skip(available);
        } else if (transfer.whole.capacity() >= transfer.size + available) {
            transfer.whole.append(transfer.reply->read(available));
        } else {
            // Unknown length: the pieces are joined once at the end, so the body never
            // sits in a buffer grown past it.
            if (!transfer.whole.isEmpty())
                transfer.chunks.append(std::exchange(transfer.whole, QByteArray()));
            transfer.chunks.append(transfer.reply->read(available));
        }
        transfer.size += available;
    }

    void finished(quint64 id)
    {
        const auto found = m_transfers.find(id);
        if (found == m_transfers.end())
            return;
        // The last read picks up bytes still buffered. It may report TooLargeError and remove the
        // transfer, hence the second lookup.
        read(id);
        const auto still = m_transfers.find(id);
        if (still == m_transfers.end())
            return;
        QNetworkReply* reply = still->reply;
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            // Only the transfer time-out cancels a reply still connected to us.
            report(id, KELURLAsyncConnection::TransferError, QString());
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            report(id, KELURLAsyncConnection::TransferError, reply->errorString());
            return;
        }
        // A body split into chunks is joined once, at its known total size.
        QByteArray body = std::move(still->whole);
        if (!still->chunks.isEmpty()) {
            if (!body.isEmpty())
                still->chunks.prepend(std::move(body));
            body = QByteArray();
            body.reserve(still->size);
            for (const QByteArray& chunk : std::as_const(still->chunks))
                body.append(chunk);
            still->chunks.clear();
        }
        report(id, 0, QString(), body);
    }

    // Ends the transfer and tells its connection, if it still listens.
    void report(quint64 id, int code, const QString& why = QString(), const QByteArray& body = QByteArray())
    {
        const auto found = m_transfers.find(id);
        if (found == m_transfers.end())
            return;
        // shared is copied before end erases the entry that holds it.
        const std::shared_ptr<KELURLAsyncConnection::Shared> shared = found->request.shared;
        end(id);
        QMutexLocker locker(&shared->mutex);
        if (KELURLAsyncConnection* owner = shared->owner)
            QMetaObject::invokeMethod(owner, [owner, code, why, body] { owner->transferEnded(code, why, body); }, Qt::QueuedConnection);
    }

    QNetworkAccessManager* m_manager = nullptr;
    QHash<quint64, Transfer> m_transfers;
};

} // namespace

qint64 KELURLAsyncConnection::maximumBodySize()
{
    return bodyLimit();
}

void KELURLAsyncConnection::setMaximumBodySizeForTesting(qint64 bytes)
{
    // A non-positive value restores the 64 MiB default.
    bodyLimit() = bytes > 0 ? bytes : 64LL * 1024 * 1024;
}

QNetworkAccessManager& KELURLAsyncConnection::networkAccessManager()
{
    // Made on first call. Only its proxy is read here, and it is passed to the hub.
    static QNetworkAccessManager* manager = new QNetworkAccessManager;
    return *manager;
}

KELURLAsyncConnection::KELURLAsyncConnection(
    const QUrl& url, Finished finished, Failed failed, int timeoutMilliseconds, QObject* parent, Body body)
    : QObject(parent), m_url(url), m_finished(std::move(finished)), m_failed(std::move(failed)), m_timeout(timeoutMilliseconds)
{
    QNetworkAccessManager& manager = networkAccessManager();
    if (!url.isValid() || url.scheme().isEmpty()) {
        // An unusable URL fails on the next turn without starting any transfer.
        fail(cannotLoad());
        return;
    }
    // Whether the scheme is one the network reads is asked on the transfers' thread.
    static quint64 transfers = 0;
    // Each connection gets a new id, which is how the hub finds its transfer.
    m_transfer = ++transfers;
    m_shared = std::make_shared<Shared>();
    m_shared->owner = this;
    m_running = true;
    // The limit is taken now; Body::Kept decides whether the body is collected.
    TransferHub::instance().start({m_transfer, url, timeoutMilliseconds, maximumBodySize(), body == Body::Kept, manager.proxy(), m_shared});
}

KELURLAsyncConnection::~KELURLAsyncConnection()
{
    cancel();
}

void KELURLAsyncConnection::cancel()
{
    // After the first call, repeated calls only set the flags again, since m_shared is reset.
    m_done = true;
    if (m_shared) {
        {
            QMutexLocker locker(&m_shared->mutex);
            // Clearing owner under the mutex stops the hub from posting to this connection from
            // now on. A call posted earlier is ignored because m_done is set.
            m_shared->owner = nullptr;
        }
        m_shared.reset();
        TransferHub::instance().cancel(m_transfer);
    }
    m_running = false;
}

kit::Error KELURLAsyncConnection::cannotLoad() const
{
    return kit::Error::withDescription(KELErrorDomain, CannotConnectError, QStringLiteral("the address %1 cannot be loaded").arg(m_url.toString()));
}

void KELURLAsyncConnection::fail(const kit::Error& error)
{
    // Delivered on the next turn: the owner may cancel or drop the connection in its handler.
    QPointer<KELURLAsyncConnection> self(this);
    QTimer::singleShot(0, this, [self, error] {
        // A cancel before the next turn suppresses the failure.
        if (!self || self->m_done)
            return;
        self->m_done = true;
        if (self->m_failed)
            self->m_failed(*self, error);
    });
}

// Runs on the connection's thread from the hub's queued call. Code 0 is success and passes the
// body to the finished callback.
void KELURLAsyncConnection::transferEnded(int code, const QString& why, const QByteArray& data)
{
    if (m_done)
        return;
    m_done = true;
    m_running = false;
    m_shared.reset();
    if (code == CannotConnectError) {
        if (m_failed)
            m_failed(*this, cannotLoad());
        return;
    }
    if (code == TooLargeError) {
        if (m_failed)
            m_failed(*this, kit::Error::withDescription(KELErrorDomain, TooLargeError,
                QStringLiteral("the file at %1 is larger than %2").arg(m_url.toString(), QLocale().formattedDataSize(maximumBodySize()))));
        return;
    }
    if (code == TransferError) {
        // An empty reason marks the transfer time-out. With a timeout of 60000, the text reads
        // "... within 60 seconds", naming the host or, without one, the whole URL.
        const QString description = !why.isEmpty() ? why
            : QStringLiteral("no answer came from %1 within %2 seconds").arg(m_url.host().isEmpty() ? m_url.toString() : m_url.host()).arg(m_timeout / 1000.0);
        if (m_failed)
            m_failed(*this, kit::Error::withDescription(KELErrorDomain, TransferError, description));
        return;
    }
    if (m_finished)
        m_finished(*this, data);
}
