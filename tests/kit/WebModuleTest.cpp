#include "kit/WebModule.h"
#include "web/KELWebModule.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

class WebModuleTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        kit::setWebViewsAheadPauseForTesting(1500);
        kit::setWebViewPreparations({});
        // Back to the views linked into the tests.
        kit::setWebModuleFoldersForTesting({});
        kit::setWebModuleLoaderForTesting(&kelpRegisterWebViews);
        kit::loadWebModule();
    }
    QTemporaryDir dir;
};

// A missing, broken or foreign module is a clear reason, never a crash; the first
// answer stays (the program does not look again at every preview).
TEST_F(WebModuleTest, AModuleThatCannotServeIsAReason)
{
    ASSERT_TRUE(dir.isValid());
    const QString libm = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + "/libm.so.6";
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> plant;
        QStringList says;
    };
    const QList<Case> cases {
        {"missing", [](const QString&) {}, {"was not found", "kelp-web.so"}},
        {"not a library",
            [](const QString& folder) {
                QFile file(folder + "/kelp-web.so");
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("this is not a shared object\n");
            },
            {"kelp-web.so"}},
        {"a library without the entry",
            [&](const QString& folder) { ASSERT_TRUE(QFile::copy(libm, folder + "/kelp-web.so")); },
            {"has no kelpRegisterWebViews"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        c.plant(folder);
        kit::setWebModuleLoaderForTesting({});
        kit::setWebModuleFoldersForTesting({folder});
        QString error;
        EXPECT_FALSE(kit::loadWebModule(&error));
        EXPECT_FALSE(kit::isWebModuleLoaded());
        for (const QString& part : c.says)
            EXPECT_TRUE(error.contains(part)) << error.toStdString();
        QString again;
        EXPECT_FALSE(kit::loadWebModule(&again));
        EXPECT_EQ(again, error);
    }
}

// The first view's preparations run after a load in the background, each in a turn of
// its own (the window answers between them), in order, one that waits for something
// it started holding back the next; those waiting hear of the load only after the
// last, and a view asked for meanwhile waits with them.
TEST_F(WebModuleTest, PreparationsRunOnePerTurnBeforeTheFirstViewIsMade)
{
    QStringList log;
    int turnsSeen = 0; // the zero timers that ran: a turn of the event loop passed
    std::function<void()> release; // the third step's next, held until "released"
    std::vector<kit::WebViewPreparation> steps;
    for (int i = 0; i < 3; ++i) {
        steps.push_back([&, i](std::function<void()> next) {
            log << QStringLiteral("step %1 after %2 turns").arg(i).arg(turnsSeen);
            QTimer::singleShot(0, [&] { ++turnsSeen; });
            if (i == 2)
                release = std::move(next);
            else
                next();
        });
    }
    kit::setWebModuleLoaderForTesting([&](QString*) {
        kit::setWebViewPreparations(steps);
        return true;
    });
    bool first = false;
    bool second = false;
    kit::loadWebModuleInBackground([&] {
        log << QStringLiteral("first view");
        first = true;
    });
    EXPECT_FALSE(kit::isWebModuleReady());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(release); }, 5000)) << log.join(", ").toStdString();
    kit::loadWebModuleInBackground([&] {
        log << QStringLiteral("second view");
        second = true;
    });
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(first || second) << "a view before the last step ended";
    EXPECT_FALSE(kit::isWebModuleReady());
    log << QStringLiteral("released");
    release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 5000)) << log.join(", ").toStdString();
    EXPECT_TRUE(kit::isWebModuleReady());
    ASSERT_EQ(log.size(), 6) << log.join(", ").toStdString();
    EXPECT_EQ(log.at(0), "step 0 after 0 turns");
    EXPECT_EQ(log.at(1), "step 1 after 1 turns");
    EXPECT_EQ(log.at(2), "step 2 after 2 turns");
    EXPECT_EQ(log.at(3), "released");
    EXPECT_TRUE(log.mid(4).contains("first view") && log.mid(4).contains("second view")) << log.join(", ").toStdString();
    // Ready from then on: the next view needs no preparation.
    bool third = false;
    kit::loadWebModuleInBackground([&] { third = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return third; }, 5000));
    EXPECT_EQ(log.size(), 6);
}

// Made ahead of need, the preparations (the engine's start among them) wait while
// the user types and run once the user pauses; a view asked for while they wait
// goes on at once.
TEST_F(WebModuleTest, PreparationsMadeAheadWaitForAPauseUnlessAViewIsAskedFor)
{
    QStringList log;
    std::vector<kit::WebViewPreparation> steps;
    for (int i = 0; i < 3; ++i) {
        steps.push_back([&, i](std::function<void()> next) {
            log << QStringLiteral("step %1").arg(i);
            next();
        });
    }
    auto loader = [&](QString*) {
        kit::setWebViewPreparations(steps);
        return true;
    };
    QLineEdit field;
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));

    {
        SCOPED_TRACE("typing, then a pause");
        kit::setWebModuleLoaderForTesting(loader);
        kit::setWebViewsAheadPauseForTesting(1000);
        kit::prepareWebViewsAhead();
        QElapsedTimer typing;
        typing.start();
        QElapsedTimer sinceKey;
        sinceKey.start();
        QTest::keyClick(&field, Qt::Key_A);
        // A key every 20 ms (a quick typist) for twice the pause.
        while (typing.elapsed() < 2000) {
            if (sinceKey.elapsed() >= 20) {
                QTest::keyClick(&field, Qt::Key_A);
                sinceKey.restart();
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        EXPECT_TRUE(log.isEmpty()) << "a step while the user typed: " << log.join(", ").toStdString();
        EXPECT_FALSE(kit::isWebModuleReady());
        ASSERT_TRUE(QTest::qWaitFor([&] { return kit::isWebModuleReady(); }, 10000)) << log.join(", ").toStdString();
        EXPECT_EQ(log, QStringList({"step 0", "step 1", "step 2"}));
        // Up once: asking again starts nothing.
        kit::prepareWebViewsAhead();
        bool view = false;
        kit::loadWebModuleInBackground([&] { view = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return view; }, 5000));
        EXPECT_EQ(log.size(), 3);
    }
    {
        SCOPED_TRACE("a view asked for while the steps wait");
        log.clear();
        kit::setWebModuleLoaderForTesting(loader);
        kit::setWebViewsAheadPauseForTesting(10 * 60 * 1000);
        kit::prepareWebViewsAhead();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(log.isEmpty());
        bool view = false;
        kit::loadWebModuleInBackground([&] { view = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return view; }, 5000)) << log.join(", ").toStdString();
        EXPECT_EQ(log, QStringList({"step 0", "step 1", "step 2"}));
        EXPECT_TRUE(kit::isWebModuleReady());
    }
}

} // namespace
