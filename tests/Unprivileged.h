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

#include "ChildTestRun.h"
#include "TestRequirements.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <gtest/gtest.h>

#include <unistd.h>

namespace testsupport {

using UnprivilegedRun = ChildTestRun;

/// Runs the current test in a child process as the user nobody.
inline UnprivilegedRun runCurrentTestUnprivileged()
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        UnprivilegedRun run;
        run.output = QStringLiteral("setpriv is not installed");
        return run;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A home of its own the user may write in (the child makes its settings there).
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    return runCurrentTestThrough(setpriv,
        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")}, env,
        QStringLiteral("no unprivileged user here"));
}

} // namespace testsupport

/// As root, runs the test as the user nobody in a child and reports its outcome;
/// as any other user, runs it here.
#define KELP_RUN_UNPRIVILEGED()                                                                                        \
    do {                                                                                                               \
        if (::geteuid() == 0) {                                                                                        \
            const testsupport::UnprivilegedRun run = testsupport::runCurrentTestUnprivileged();                        \
            if (!run.available)                                                                                        \
                KELP_REQUIRE_OR_SKIP("unprivileged", run.output);                                                              \
            EXPECT_TRUE(run.passed) << run.output.toStdString();                                                       \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
