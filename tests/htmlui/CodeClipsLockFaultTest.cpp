// The code-clips store held by another program while the editor starts: the start
// is never kept waiting for it, the Clips menu and the Code Clips window say the
// clips are unavailable instead of showing nothing, and once the other program
// lets go the clips come, with a group chosen in the window.

#include "app/RegisteredDefaults.h"
#include "html/KELCodeClipsManager.h"
#include "htmlui/KELCodeClipMenus.h"
#include "htmlui/KELCodeClipsController.h"
#include "editor/KELHTMLView.h"
#include "kit/Alert.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"
#include "kit/UserDefaults.h"
#include "SqliteLockHolder.h"

#include <QApplication>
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

// Ctrl+digit while another program holds the clips: what the alert tells the user is
// so. If it promises the clip by itself, the clip comes once the program lets go; if it
// asks for the key again, the key then inserts it. Either way it comes, and only once.
TEST(CodeClipsLockFaultTest, WhatTheAlertSaysOfAHeldClipComesTrue)
{
    kit::UserDefaults::standard().resetForTesting();
    KELRegisterDefaults();
    QStringList said;
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        said << alert.informativeText();
        return kit::Alert::FirstButtonReturn;
    });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("CodeClips.sqlite3"));
    {
        KELCodeClipsManager setup(path);
        const qint64 id = setup.newClipInGroup(setup.defaultGroup().id()).id();
        setup.setClipContent(id, QStringLiteral("<b><##></b>"));
        setup.setClipCommand(id, 5, {});
        ASSERT_TRUE(setup.saveClips());
    }
    KELCodeClipsManager::Timing timing;
    timing.firstRetryMs = 50;
    timing.longestRetryMs = 200;
    KELCodeClipsManager::setTimingForTesting(timing);
    auto holder = std::make_unique<testsupport::SqliteLockHolder>(path);
    ASSERT_TRUE(holder->isLocked());
    KELCodeClipsManager::resetSharedInstanceForTesting(path);
    KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    ASSERT_FALSE(store.canEdit());
    KELCodeClipMenus::install();

    kit::ScrollView scroll;
    auto* view = new KELHTMLView;
    scroll.setDocumentView(view);
    scroll.resize(400, 200);
    scroll.show();
    view->activateWindow();
    view->setFocus();
    QApplication::processEvents();
    view->textStorage()->replaceCharacters(kit::Range(0, 0), QStringLiteral("a word"));
    view->setSelectedRange(kit::Range(2, 4));
    QTest::keyClick(view, Qt::Key_5, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !said.isEmpty(); }, 5000));
    const QString message = said.first();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("a word"));

    EXPECT_EQ(holder->letGo(), 0);
    holder.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.canEdit(); }, 20000));
    const QString inserted = QStringLiteral("a <b>word</b>");
    if (message.contains(QStringLiteral("again"))) {
        QTest::keyClick(view, Qt::Key_5, Qt::ControlModifier);
    } else {
        // Promised by itself: it comes without another key.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->textStorage()->string() == inserted; }, 5000)) << message.toStdString();
    }
    EXPECT_EQ(view->textStorage()->string(), inserted) << message.toStdString();

    KELCodeClipsManager::setTimingForTesting({});
    KELCodeClipsManager::resetSharedInstanceForTesting();
    kit::Alert::setResponderForTesting({});
}

} // namespace
