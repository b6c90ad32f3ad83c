#pragma once
// Runs the current test again in a child process started through a program that
// changes what the child may do (another user, namespaces of its own), for the
// tests of faults that need it; the parent reports the child's outcome.

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace testsupport {

struct ChildTestRun {
    bool available = false; // the program could start a child here
    bool passed = false;
    QString output;
};

/// Runs `program arguments… <this test binary> --gtest_filter=<this test>` with the
/// environment given, once `program arguments… true` showed the machine allows it
/// (else available is false and output says why, after unavailable).
inline ChildTestRun runCurrentTestThrough(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment, const QString& unavailable)
{
    ChildTestRun run;
    QProcess probe;
    probe.start(program, arguments + QStringList{QStringLiteral("true")});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        run.output = QStringLiteral("%1: %2").arg(unavailable, QString::fromLocal8Bit(probe.readAllStandardError()));
        return run;
    }
    run.available = true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments + QStringList{QCoreApplication::applicationFilePath(), filter});
    child.waitForFinished(-1);
    run.output = QString::fromLocal8Bit(child.readAll());
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && run.output.contains(QStringLiteral("[  PASSED  ] 1 test"));
    return run;
}

} // namespace testsupport
