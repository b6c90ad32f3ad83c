// The code-clips store held by another program while the editor starts: the start
// is never kept waiting for it, the Clips menu and the Code Clips window say the
// clips are unavailable instead of showing nothing, and once the other program
// lets go the clips come, with a group chosen in the window.

#include "app/RegisteredDefaults.h"
#include "html/KELCodeClipsManager.h"
#include "htmlui/KELCodeClipMenus.h"
#include "htmlui/KELCodeClipsController.h"
#include "kit/Alert.h"
#include "kit/UserDefaults.h"
#include "SqliteLockHolder.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QStringList titles(const QMenu& menu)
{
    QStringList list;
    for (QAction* action : menu.actions())
        list << (action->isSeparator() ? QStringLiteral("-") : action->text() + (action->isEnabled() ? "" : " (off)"));
    return list;
}

TEST(CodeClipsLockFaultTest, AStoreHeldAtStartIsNotWaitedForAndItsClipsComeWhenFree)
{
    kit::UserDefaults::standard().resetForTesting();
    KELRegisterDefaults();
    QStringList alerts;
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        alerts << alert.messageText();
        return kit::Alert::FirstButtonReturn;
    });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("CodeClips.sqlite3"));
    {
        KELCodeClipsManager setup(path);
        const qint64 id = setup.newClipInGroup(setup.defaultGroup().id()).id();
        setup.setClipName(id, QStringLiteral("header"));
        setup.setClipContent(id, QStringLiteral("<header></header>"));
        ASSERT_TRUE(setup.saveClips());
    }
    // The start's own waits as shipped; only the tries after it come quickly here.
    KELCodeClipsManager::Timing timing;
    timing.firstRetryMs = 50;
    timing.longestRetryMs = 200;
    KELCodeClipsManager::setTimingForTesting(timing);

    auto holder = std::make_unique<testsupport::SqliteLockHolder>(path);
    ASSERT_TRUE(holder->isLocked());
    QElapsedTimer started;
    started.start();
    KELCodeClipsManager::resetSharedInstanceForTesting(path);
    // A guard, not a speed target: the window must not wait seconds for the other program.
    EXPECT_LT(started.elapsed(), 1000);
    KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    EXPECT_FALSE(store.canEdit());

    QMenu menu(QStringLiteral("&Clips"));
    menu.addAction(QStringLiteral("Manage Code Clips…"));
    KELCodeClipMenus::sharedInstance().menuNeedsUpdate(&menu);
    EXPECT_EQ(titles(menu), (QStringList{"Manage Code Clips…", "-",
                                          "Clips Unavailable: the Code Clips file is in use by another program (off)"}));
    KELCodeClipsController& window = KELCodeClipsController::sharedInstance();
    window.manageCodeClips();
    EXPECT_TRUE(window.storeProblemLabel()->isVisible());
    EXPECT_TRUE(window.storeProblemLabel()->text().contains(QStringLiteral("in use by another program")));

    EXPECT_EQ(holder->letGo(), 0);
    holder.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.canEdit(); }, 20000));
    KELCodeClipMenus::sharedInstance().menuNeedsUpdate(&menu);
    EXPECT_EQ(titles(menu), (QStringList{"Manage Code Clips…", "-", "header"}));
    EXPECT_FALSE(window.storeProblemLabel()->isVisible());
    EXPECT_EQ(window.selectedGroupId(), store.defaultGroup().id());
    EXPECT_EQ(window.clipsModel()->rowCount(), 1);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();

    window.hide();
    KELCodeClipsManager::setTimingForTesting({});
    KELCodeClipsManager::resetSharedInstanceForTesting();
    kit::Alert::setResponderForTesting({});
}

} // namespace
