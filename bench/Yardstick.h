#pragma once
// A command-line highlighter run on a page as the yardstick of the colouring figures,
// in the same run as they are measured: KELP_BENCH_YARDSTICK names the command and its
// options (the page's path is put after them, its output thrown away).

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

namespace benchsupport {

struct YardstickRun
{
    bool ran = false;
    double wallMs = 0;
    double cpuMs = 0; // its processor time
};

inline QStringList yardstickCommand() { return QProcess::splitCommand(qEnvironmentVariable("KELP_BENCH_YARDSTICK")); }

inline YardstickRun runYardstick(const QString& pagePath)
{
    YardstickRun run;
    const QStringList command = yardstickCommand();
    if (command.isEmpty())
        return run;
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    rusage before {};
    getrusage(RUSAGE_CHILDREN, &before);
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(command.first(), command.mid(1) << pagePath);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return run;
    run.wallMs = double(clock.nsecsElapsed()) / 1e6;
    rusage after {};
    getrusage(RUSAGE_CHILDREN, &after);
    run.cpuMs = ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
    run.ran = true;
    return run;
}

} // namespace benchsupport
