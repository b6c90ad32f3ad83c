#include "kit/TemporaryFolder.h"
#include "kit/Timers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

TEST(TimersTest, PerformOnNextTurnRunsLaterAndNotAfterItsContextIsGone)
{
    QStringList calls;
    QObject context;
    kit::performOnNextTurn(&context, [&] { calls << QStringLiteral("a"); });
    kit::performOnNextTurn(nullptr, [&] { calls << QStringLiteral("b"); });
    auto doomed = std::make_unique<QObject>();
    kit::performOnNextTurn(doomed.get(), [&] { calls << QStringLiteral("never"); });
    doomed.reset();
    EXPECT_TRUE(calls.isEmpty()); // not inside the caller
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(TimersTest, OneShotTimerRestartsAndStops)
{
    int fired = 0;
    kit::OneShotTimer timer([&] { ++fired; });
    timer.start(10);
    timer.start(20); // restart: still one callback
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired > 0; }, 60000));
    QTest::qWait(50);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());

    timer.start(10);
    timer.stop();
    QTest::qWait(40);
    EXPECT_EQ(fired, 1);

    // A callback may restart its own timer.
    int rounds = 0;
    kit::OneShotTimer again;
    again.setCallback([&] {
        if (++rounds < 3)
            again.start(0);
    });
    again.start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rounds == 3; }, 60000));
}

// Under the test's own clock a timer fires only when that clock reaches its end,
// however long the real wait: restarted, it counts again from the restart; timers fire
// in the order of their ends; stopped or destroyed, never.
TEST(TimersTest, UnderTheManualClockTimersFireWhenTheClockPassesTheirEnds)
{
    kit::OneShotTimer::setManualClockForTesting(true);
    struct RealClock {
        ~RealClock() { kit::OneShotTimer::setManualClockForTesting(false); }
    } realClock;
    QStringList fired;
    kit::OneShotTimer a([&] { fired << QStringLiteral("a"); });
    kit::OneShotTimer b([&] { fired << QStringLiteral("b"); });
    a.start(100);
    b.start(50);
    EXPECT_EQ(a.interval(), 100);
    // Real time passing fires nothing: a real timer longer than both has fired meanwhile.
    bool longerPassed = false;
    QTimer::singleShot(200, [&] { longerPassed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return longerPassed; }, 10000));
    EXPECT_TRUE(fired.isEmpty());
    EXPECT_TRUE(a.isActive() && b.isActive());
    kit::OneShotTimer::advanceClockForTesting(60);
    EXPECT_EQ(fired, QStringList {QStringLiteral("b")});
    a.start(100); // at 60: ends at 160
    kit::OneShotTimer::advanceClockForTesting(99);
    EXPECT_EQ(fired, QStringList {QStringLiteral("b")});
    kit::OneShotTimer::advanceClockForTesting(1);
    EXPECT_EQ(fired, (QStringList {QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_FALSE(a.isActive());

    // Passed at once by one move of the clock: in the order of their ends.
    fired.clear();
    a.start(30);
    b.start(10);
    {
        kit::OneShotTimer gone([&] { fired << QStringLiteral("gone"); });
        gone.start(5);
    }
    kit::OneShotTimer stopped([&] { fired << QStringLiteral("stopped"); });
    stopped.start(1);
    stopped.stop();
    kit::OneShotTimer::advanceClockForTesting(1000);
    EXPECT_EQ(fired, (QStringList {QStringLiteral("b"), QStringLiteral("a")}));

    // A callback that starts its own timer again is fired again if the clock reaches it.
    int rounds = 0;
    kit::OneShotTimer again;
    again.setCallback([&] {
        if (++rounds < 3)
            again.start(10);
    });
    again.start(10);
    kit::OneShotTimer::advanceClockForTesting(25);
    EXPECT_EQ(rounds, 2);
    kit::OneShotTimer::advanceClockForTesting(5);
    EXPECT_EQ(rounds, 3);
}

TEST(TemporaryFolderTest, OneFolderPerProcessRemovedOnRequest)
{
    const QString folder = kit::temporaryFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(kit::temporaryFolder(), folder);
    const QString p1 = kit::uniqueTemporaryPath(QStringLiteral(".html"));
    const QString p2 = kit::uniqueTemporaryPath(QStringLiteral(".html"));
    EXPECT_NE(p1, p2);
    EXPECT_TRUE(p1.startsWith(folder + QLatin1Char('/')));
    EXPECT_TRUE(p1.endsWith(QStringLiteral(".html")));
    QFile f(p1);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    kit::removeTemporaryFolder();
    EXPECT_FALSE(QFileInfo::exists(folder));
    kit::removeTemporaryFolder(); // twice: no error
    const QString fresh = kit::temporaryFolder();
    EXPECT_TRUE(QFileInfo(fresh).isDir());
}

// Folders left by runs that were killed are removed at the next start; those of
// running instances, and folders still being made (no lock yet), stay.
TEST(TemporaryFolderTest, FoldersOfKilledRunsGoAtTheNextStart)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    kit::removeTemporaryFolder();
    kit::setTemporaryFolderParentForTesting(parent.path());
    const QString own = kit::temporaryFolder();
    ASSERT_TRUE(own.startsWith(parent.path() + QLatin1Char('/')));

    // The lock of a process that has ended: a pid no process has any more.
    const pid_t deadPid = ::fork();
    if (deadPid == 0)
        ::_exit(0);
    ASSERT_GT(deadPid, 0);
    ASSERT_EQ(::waitpid(deadPid, nullptr, 0), deadPid);
    auto makeFolder = [&parent](const char* name, const QByteArray& lock) {
        const QString path = parent.filePath(QString::fromLatin1(name));
        QDir().mkpath(path + QStringLiteral("/Component Preview abc123"));
        QFile page(path + QStringLiteral("/Component Preview abc123/KelpStudioTemp.html"));
        EXPECT_TRUE(page.open(QIODevice::WriteOnly));
        if (!lock.isNull()) {
            QFile file(path + QStringLiteral("/.owner.lock"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(lock);
        }
        return path;
    };
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QString killed = makeFolder("kelp-studio-Killed", QByteArray::number(deadPid) + "\nkelp-studio\n" + host + "\n");
    const QString making = makeFolder("kelp-studio-Making", QByteArray());
    const QString other = makeFolder("other-program-xyz", QByteArray::number(deadPid) + "\nother\n" + host + "\n");
    // A running instance: this process holds the lock.
    const QString running = makeFolder("kelp-studio-Runnin", QByteArray());
    QLockFile held(running + QStringLiteral("/.owner.lock"));
    held.setStaleLockTime(0);
    ASSERT_TRUE(held.tryLock(0));

    EXPECT_EQ(kit::removeStaleTemporaryFolders(), 1);
    EXPECT_FALSE(QFileInfo::exists(killed));
    for (const QString& kept : {own, making, other, running})
        EXPECT_TRUE(QFileInfo(kept).isDir()) << kept.toStdString();

    kit::removeTemporaryFolder();
    kit::setTemporaryFolderParentForTesting(QString());
}

