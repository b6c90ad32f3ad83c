#pragma once
// Downloads the whole body of one URL on a thread of its own and hands it over on
// the main thread in one piece, or says why it failed. Bodies are capped, and the
// transfer stops at the cap, so a huge or endless answer neither holds the window
// nor uses up the memory; every outcome arrives on a later turn of the event loop,
// never inside the constructor.

#include "kit/Error.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;

class KELURLAsyncConnection : public QObject {
    Q_OBJECT
public:
    using Finished = std::function<void(KELURLAsyncConnection&, const QByteArray&)>;
    using Failed = std::function<void(KELURLAsyncConnection&, const kit::Error&)>;

    /// What a transfer keeps of the body: all of it, or only its size (the body handed
    /// over is then empty), for a caller that only asks whether it ends within the cap.
    enum class Body { Kept, Counted };

    /// Starts at once. An unusable URL fails with KELErrorDomain code 1 on the next turn.
    KELURLAsyncConnection(const QUrl& url, Finished finished, Failed failed, int timeoutMilliseconds = 60000, QObject* parent = nullptr,
        Body body = Body::Kept);
    ~KELURLAsyncConnection() override;

    /// Stops the transfer; neither callback runs afterwards.
    void cancel();
    bool isRunning() const { return m_running; }
    const QUrl& url() const { return m_url; }

    /// Most bytes a body may have (64 MiB).
    static qint64 maximumBodySize();
    static void setMaximumBodySizeForTesting(qint64 bytes);
    /// The network settings of the editors (main thread): the transfers use its proxy.
    static QNetworkAccessManager& networkAccessManager();

    /// Error codes of KELErrorDomain.
    static constexpr int CannotConnectError = 1;
    static constexpr int TooLargeError = 2;
    /// Also a time-out, described as such.
    static constexpr int TransferError = 3;

    struct Shared;
    /// The transfer's outcome, on the main thread: 0 and the body, or an error code.
    void transferEnded(int code, const QString& why, const QByteArray& data);

private:
    void fail(const kit::Error& error);
    kit::Error cannotLoad() const;

    QUrl m_url;
    Finished m_finished;
    Failed m_failed;
    std::shared_ptr<Shared> m_shared;
    quint64 m_transfer = 0;
    int m_timeout = 60000;
    bool m_running = false;
    bool m_done = false;
};
