#pragma once
// A virtual X server of the test's own (Xvfb), for cases that need a display: a
// program that tries to reach it, starts that name it in different spellings.
// It picks a free display number itself and says which once it listens.
//
//     testsupport::VirtualDisplay display;
//     if (!display.isRunning())
//         KELP_REQUIRE_OR_SKIP("x11", display.problem()); // TestRequirements.h
//     env.insert("DISPLAY", display.name()); // ":7"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace testsupport {

class VirtualDisplay {
public:
    VirtualDisplay()
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty()) {
            m_problem = QStringLiteral("Xvfb is not installed");
            return;
        }
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            m_problem = QStringLiteral("no pipe");
            return;
        }
        // The server writes its display number to the pipe's end it is given, once it listens.
        const int writeEnd = ready[1];
        m_server.setChildProcessModifier([writeEnd] { ::fcntl(writeEnd, F_SETFD, 0); });
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(server, {QStringLiteral("-displayfd"), QString::number(writeEnd), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
        ::close(writeEnd);
        QByteArray number;
        QDeadlineTimer deadline(30000);
        while (m_server.state() != QProcess::NotRunning && !deadline.hasExpired() && !number.endsWith('\n')) {
            pollfd wait{ready[0], POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0)
                continue;
            char buffer[32];
            const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, int(got));
        }
        ::close(ready[0]);
        bool ok = false;
        m_number = number.trimmed().toInt(&ok);
        if (!ok) {
            m_problem = QStringLiteral("Xvfb did not start");
            stop();
        }
    }
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool isRunning() const { return m_problem.isEmpty() && m_server.state() != QProcess::NotRunning; }
    QString problem() const { return m_problem; }
    int number() const { return m_number; }
    /// The display as DISPLAY names it: ":7".
    QString name() const { return QStringLiteral(":%1").arg(m_number); }

private:
    void stop()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(10000);
        }
    }

    QProcess m_server;
    QString m_problem;
    int m_number = -1;
};

} // namespace testsupport
