#include "componentui/KELRemoteResourceGate.h"

#include "componentui/KELURLAsyncConnection.h"

#include <QTimer>

KELRemoteResourceGate& KELRemoteResourceGate::shared()
{
    static KELRemoteResourceGate* gate = new KELRemoteResourceGate;
    return *gate;
}

bool KELRemoteResourceGate::admit(const QUrl& url)
{
    const auto found = m_verdicts.constFind(url);
    if (found != m_verdicts.constEnd())
        return *found == Verdict::Allowed;
    m_verdicts.insert(url, Verdict::Reading);
    // Only its size is kept: reading it to the cap takes no more memory than a buffer.
    auto connection = std::make_shared<KELURLAsyncConnection>(
        url, [this, url](KELURLAsyncConnection&, const QByteArray&) { decide(url, true); },
        [this, url](KELURLAsyncConnection&, const kit::Error&) { decide(url, false); }, 60000, nullptr,
        KELURLAsyncConnection::Body::Counted);
    m_reading.insert(url, std::move(connection));
    return false;
}

void KELRemoteResourceGate::record(const QUrl& url, bool withinCap)
{
    decide(url, withinCap);
}

void KELRemoteResourceGate::decide(const QUrl& url, bool allowed)
{
    const auto found = m_verdicts.constFind(url);
    const Verdict verdict = allowed ? Verdict::Allowed : Verdict::Refused;
    if (found != m_verdicts.constEnd() && *found == verdict)
        return;
    m_verdicts.insert(url, verdict);
    // A reading of the address still under way is no longer needed; the connection goes
    // on a later turn, never inside its own callback.
    if (std::shared_ptr<KELURLAsyncConnection> reading = m_reading.take(url)) {
        reading->cancel();
        QTimer::singleShot(0, this, [reading] {});
    }
    Q_EMIT decided(url, allowed);
}

void KELRemoteResourceGate::resetForTesting()
{
    for (const std::shared_ptr<KELURLAsyncConnection>& reading : std::as_const(m_reading))
        reading->cancel();
    m_reading.clear();
    m_verdicts.clear();
}
