#pragma once
// Permissions as a user meets them. Root passes every permission check, so a test
// of what a folder that refuses new files does to a save means nothing when the
// tests run as root; such a test runs again in a child process as the unprivileged
// user "nobody" (setpriv), as it is for everyone else:
//
//     TEST(Saves, ALockedFolder)
//     {
//         KELP_RUN_UNPRIVILEGED();
//         ...
//     }

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <gtest/gtest.h>

#include <unistd.h>

namespace testsupport {

struct UnprivilegedRun {
    bool available = false; // the child could be started as another user
    bool passed = false;
    QString output;
};

/// Runs the current test in a child process as the user nobody.
inline UnprivilegedRun runCurrentTestUnprivileged()
{
    UnprivilegedRun run;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        run.output = QStringLiteral("setpriv is not installed");
        return run;
    }
    const QStringList asNobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
    QProcess probe;
    probe.start(setpriv, asNobody + QStringList{QStringLiteral("true")});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        run.output = QStringLiteral("no unprivileged user here: %1").arg(QString::fromLocal8Bit(probe.readAllStandardError()));
        return run;
    }
    run.available = true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A home of its own the user may write in (the child makes its settings there).
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv, asNobody + QStringList{QCoreApplication::applicationFilePath(), filter});
    child.waitForFinished(-1);
    run.output = QString::fromLocal8Bit(child.readAll());
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && run.output.contains(QStringLiteral("[  PASSED  ] 1 test"));
    return run;
}

} // namespace testsupport

/// As root, runs the test as the user nobody in a child and reports its outcome;
/// as any other user, runs it here.
#define KELP_RUN_UNPRIVILEGED()                                                                                        \
    do {                                                                                                               \
        if (::geteuid() == 0) {                                                                                        \
            const testsupport::UnprivilegedRun run = testsupport::runCurrentTestUnprivileged();                        \
            if (!run.available)                                                                                        \
                GTEST_SKIP() << run.output.toStdString();                                                              \
            EXPECT_TRUE(run.passed) << run.output.toStdString();                                                       \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
