#pragma once
// What a component window's preview may take from the network. A picture, style
// sheet, script or font is kept whole by the web view as it arrives, so one that never
// ends (or is huge) would grow the preview's memory without bound. Before the preview
// loads such an address, the program reads it once itself, off the main thread and
// stopping at the download cap (KELURLAsyncConnection), keeping nothing of it; only an
// address that ended within the cap is let through. Main thread only.

#include <QHash>
#include <QObject>
#include <QUrl>

#include <memory>

class KELURLAsyncConnection;

class KELRemoteResourceGate : public QObject {
    Q_OBJECT
public:
    static KELRemoteResourceGate& shared();

    /// Whether the address may load now. An address not yet read is read in the
    /// background, and decided() tells how it went.
    bool admit(const QUrl& url);
    /// What a download of the address elsewhere found (the picture editors): whether
    /// it ended within the cap.
    void record(const QUrl& url, bool withinCap);
    /// Forgets every decision (tests).
    void resetForTesting();

Q_SIGNALS:
    void decided(const QUrl& url, bool allowed);

private:
    enum class Verdict { Reading, Allowed, Refused };
    void decide(const QUrl& url, bool allowed);

    QHash<QUrl, Verdict> m_verdicts;
    QHash<QUrl, std::shared_ptr<KELURLAsyncConnection>> m_reading;
};
