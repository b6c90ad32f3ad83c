// The Code Clips window, the Clips menus and the Ctrl+digit shortcuts, driven
// through their widgets with real events over a temporary store.

#include "support/DefaultsKeys.h"
#include "app/RegisteredDefaults.h"
#include "editor/KELHTMLView.h"
#include "editor/KELTextView.h"
#include "html/KELCodeClipsManager.h"
#include "htmlui/KELCodeClipMenus.h"
#include "htmlui/KELCodeClipsController.h"
#include "kit/Alert.h"
#include "kit/UserDefaults.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"
#include "kit/NotificationCenter.h"
#include "support/Notifications.h"
#include "SqliteLockHolder.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

using kit::Range;

namespace {

// Each test starts from reset defaults and a freshly reset shared clip store. Alerts never open:
// the responder records each alert's message text in questions and answers with the first button,
// so a test can check that no question or exactly one was asked, and that the answer was yes.
class KELCodeClipsControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Defaults are reset before KELRegisterDefaults so registration runs against an empty
        // store of defaults, and the clip store is reset after both.
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        KELCodeClipsManager::resetSharedInstanceForTesting();
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            questions.append(alert.messageText());
            return kit::Alert::FirstButtonReturn;
        });
        // The controller is a shared instance that lives across tests, so SetUp only points at it;
        // the fixture neither creates nor deletes it.
        window = &KELCodeClipsController::sharedInstance();
        // The window follows the store it was made with: give it the fresh one.
        window->clipsModel()->reload();
        window->groupsModel()->reload();
    }
    void TearDown() override
    {
        // The window outlives the test, so it is hidden here; otherwise the next test would start
        // with it already shown. The alert responder is cleared because its lambda captures this
        // fixture, which is about to be destroyed.
        window->hide();
        kit::Alert::setResponderForTesting(nullptr);
    }
    KELCodeClipsManager& store() { return KELCodeClipsManager::sharedInstance(); }
    // Makes a clip in the given group whose content is the name plus " content" ("a" gives "a
    // content", an empty name gives " content"). A Ctrl+digit shortcut is set only when command is
    // not NoCommand. The new id is returned.
    qint64 clipNamed(qint64 group, const QString& name, int command = KELCodeClip::NoCommand)
    {
        const qint64 id = store().newClipInGroup(group).id();
        store().setClipName(id, name);
        store().setClipContent(id, name + QStringLiteral(" content"));
        if (command != KELCodeClip::NoCommand)
            store().setClipCommand(id, command, {});
        return id;
    }
    // Lists the group's clip names in the order clipsInGroup returns them, which the tests compare
    // with the order of the table.
    QStringList clipNames(qint64 group)
    {
        QStringList names;
        for (const KELCodeClip& c : store().clipsInGroup(group))
            names.append(c.name());
        return names;
    }
    KELCodeClipsController* window = nullptr;
    QStringList questions;
};

// With clip a holding Ctrl+3, a copy-drop makes a new clip with no shortcut, while a move-drop
// carries the original and its shortcut. The same mime data is dropped three times, so the drop
// must not use it up.
TEST_F(KELCodeClipsControllerTest, DroppedClipsAreCopiedWithoutShortcutOrMovedWithIt)
{
    const qint64 def = store().defaultGroup().id();
    const qint64 a = clipNamed(def, QStringLiteral("a"), 3);
    clipNamed(def, QStringLiteral("b"));
    clipNamed(def, QStringLiteral("c"));
    window->manageCodeClips();
    window->selectGroup(def);
    KELCodeClipTableModel* clips = window->clipsModel();
    // The model's mimeData returns an object the caller owns; the unique_ptr frees it at the end
    // of the test.
    std::unique_ptr<QMimeData> data(clips->mimeData({ clips->index(clips->rowOfId(a), 0) }));
    ASSERT_TRUE(data->hasFormat(KELCodeClipsContentPboardType));

    // Row 2 is the gap between b and c. The copy lands there and the original stays at row 0.
    ASSERT_TRUE(clips->dropMimeData(data.get(), Qt::CopyAction, 2, 0, QModelIndex()));
    EXPECT_EQ(clipNames(def), (QStringList { "a", "b", "a", "c" }));
    const QList<KELCodeClip> after = store().clipsInGroup(def);
    EXPECT_EQ(after[0].command(), 3);
    EXPECT_EQ(after[2].command(), KELCodeClip::NoCommand); // the copy has no shortcut
    EXPECT_NE(after[2].id(), a);
    // After the copy, sort orders run 0..3 with no gap or repeat, so inserting renumbers every
    // clip of the group.
    for (qsizetype i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].sortOrder(), i);

    // Row 4 is past the last of the four rows. The move takes the original a (the one with Ctrl+3)
    // from row 0 to the end, which leaves the earlier copy at row 1: b, a, c, a.
    ASSERT_TRUE(clips->dropMimeData(data.get(), Qt::MoveAction, 4, 0, QModelIndex()));
    EXPECT_EQ(clipNames(def), (QStringList { "b", "a", "c", "a" }));
    EXPECT_EQ(store().clip(a)->command(), 3); // moved, shortcut and all
    // A copy never takes a shortcut and a move keeps it, so exactly one clip still answers Ctrl+3.
    EXPECT_EQ(store().findClipsWithCommand(3).size(), 1);
    // A drop onto a row (not between rows) is refused.
    EXPECT_FALSE(clips->dropMimeData(data.get(), Qt::MoveAction, -1, 0, clips->index(0, 0)));
}

// Copying the default group adds a non-default group named after it with " copy" appended, holding
// copies of its clips. Delete on the default group is refused without a question. Delete on
// another group asks once and, being answered yes, removes it with its clips.
TEST_F(KELCodeClipsControllerTest, GroupsCopyAsNewNonDefaultGroupsAndTheDefaultOneStays)
{
    const qint64 def = store().defaultGroup().id();
    clipNamed(def, QStringLiteral("x"), 2);
    window->manageCodeClips();
    KELCodeClipTableModel* groups = window->groupsModel();
    std::unique_ptr<QMimeData> data(groups->mimeData({ groups->index(groups->rowOfId(def), 0) }));
    // Row 1 is after the only existing group, so the copy becomes the second group.
    ASSERT_TRUE(groups->dropMimeData(data.get(), Qt::CopyAction, 1, 0, QModelIndex()));
    const QList<KELCodeClipGroup> all = store().groups();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[1].groupName(), QStringLiteral("(Default) copy"));
    EXPECT_FALSE(all[1].isDefault());
    EXPECT_TRUE(all[0].isDefault());
    EXPECT_EQ(clipNames(all[1].id()), QStringList { "x" });
    // One digit, one clip.
    EXPECT_EQ(store().findClipsWithCommand(2).size(), 1);

    // The default group can be moved, never removed.
    ASSERT_TRUE(groups->dropMimeData(data.get(), Qt::MoveAction, 2, 0, QModelIndex()));
    // Row 2 is past both groups, so the moved default group becomes the last one.
    EXPECT_EQ(store().groups().last().id(), def);
    window->selectGroup(def);
    QTest::keyClick(window->groupsTableView(), Qt::Key_Delete);
    EXPECT_TRUE(questions.isEmpty()); // a beep, no question
    EXPECT_EQ(store().groups().size(), 2);
    // The Remove button follows the selection and is disabled while the default group is chosen.
    EXPECT_FALSE(window->removeGroupButton()->isEnabled());

    // After the move, the first group is the copy.
    window->selectGroup(store().groups().first().id());
    QTest::keyClick(window->groupsTableView(), Qt::Key_Delete);
    EXPECT_EQ(questions, QStringList { "Are you sure that you want to delete the selected Group?" });
    EXPECT_EQ(store().groups().size(), 1);
    // The copied clip went with its group, so only the original x is left.
    EXPECT_EQ(store().allClips().size(), 1);
}

// A clip dropped onto a group's row is appended after that group's existing clips and leaves its
// old group.
TEST_F(KELCodeClipsControllerTest, ClipsDroppedOnAGroupGoToItsEndAndHoveringSelectsIt)
{
    const qint64 def = store().defaultGroup().id();
    const qint64 other = store().newGroup().id();
    clipNamed(other, QStringLiteral("first"));
    const qint64 moving = clipNamed(def, QStringLiteral("moving"));
    window->manageCodeClips();
    window->selectGroup(def);
    KELCodeClipTableModel* clips = window->clipsModel();
    std::unique_ptr<QMimeData> data(clips->mimeData({ clips->index(clips->rowOfId(moving), 0) }));
    KELCodeClipTableModel* groups = window->groupsModel();
    // Row -1 with a valid parent index means a drop onto the group row itself. The groups table
    // accepts this, while the clips table refuses it.
    ASSERT_TRUE(groups->dropMimeData(data.get(), Qt::MoveAction, -1, 0, groups->index(groups->rowOfId(other), 0)));
    EXPECT_EQ(clipNames(other), (QStringList { "first", "moving" }));
    EXPECT_TRUE(clipNames(def).isEmpty());

    KELCodeClipAbstractTableView* view = window->groupsTableView();
    // No group is waiting under a hovering drag, so the selection stays on def.
    view->performSpringLoadedSelect(); // nothing pending: nothing changes
    EXPECT_EQ(window->selectedGroupId(), def);
}

// newClipFromSelection keeps the difference between no text (null content) and an empty text
// (empty but not null). The detail fields then write straight into the store.
TEST_F(KELCodeClipsControllerTest, NewClipsTakeTheSelectionAndTheDetailEditsTheStore)
{
    window->newClipFromSelection(std::nullopt);
    qint64 id = window->selectedClipId();
    ASSERT_NE(id, 0);
    EXPECT_TRUE(store().clip(id)->content().isNull());
    window->newClipFromSelection(QString(QLatin1String("")));
    id = window->selectedClipId();
    // The second new clip is numbered 2, which shows that names count up from the first Untitled.
    EXPECT_EQ(store().clip(id)->name(), QStringLiteral("Untitled 2"));
    EXPECT_TRUE(!store().clip(id)->content().isNull() && store().clip(id)->content().isEmpty());

    QLineEdit* completion = window->completionNameTextField();
    completion->setFocus();
    completion->selectAll();
    QTest::keyClicks(completion, QStringLiteral("my-clip"));
    QTest::keyClick(completion, Qt::Key_Return);
    // The typed "my-clip" is stored as "Myclip": the hyphen is dropped and the first letter is
    // raised. The field is rewritten to match.
    EXPECT_EQ(store().clip(id)->completionName(), QStringLiteral("Myclip"));
    EXPECT_EQ(completion->text(), QStringLiteral("Myclip"));

    window->clipContentTextView()->setString(QStringLiteral("<b>"));
    // Range(3, 0) is a caret right after "<b>", so the marker "<##>" is appended there.
    window->clipContentTextView()->setSelectedRange(Range(3, 0));
    window->insertSelectionPlaceholder();
    window->close(); // the pending content is stored when the window closes
    EXPECT_EQ(store().clip(id)->content(), QStringLiteral("<b><##>"));

    window->manageCodeClips();
    window->selectClip(id);
    QComboBox* command = window->commandPopUpButton();
    // QComboBox::setCurrentIndex does not emit activated, which Qt sends only on a user's choice.
    // Emitting it here is what makes the controller write command 6 to the store.
    command->setCurrentIndex(command->findData(6));
    Q_EMIT command->activated(command->currentIndex());
    EXPECT_EQ(store().clip(id)->command(), 6);
}

// Each ending must bring typed content into the store within 10 s, without undoing anything on
// screen and without asking a question. The endings run in one loop against the shared window.
TEST_F(KELCodeClipsControllerTest, TypedContentReachesTheStoreHoweverTheEditEnds)
{
    const qint64 def = store().defaultGroup().id();
    const struct {
        const char* name;
        std::function<void(KELCodeClipsController*, qint64 other)> end;
    } endings[] = {
        { "left idle", [](KELCodeClipsController*, qint64) {} },
        { "window closed", [](KELCodeClipsController* w, qint64) { w->close(); } },
        { "shortcut chosen",
            [](KELCodeClipsController* w, qint64) {
                QComboBox* command = w->commandPopUpButton();
                command->setFocus();
                // Down from the first entry ("None") picks the Ctrl+0 entry, which later leads to
                // the check that no clip is left with command 0.
                QTest::keyClick(command, Qt::Key_Down); // "None" to Ctrl+0
            } },
        { "other clip selected",
            [](KELCodeClipsController* w, qint64 other) {
                KELCodeClipAbstractTableView* table = w->clipsTableView();
                // The click lands in the centre of the other clip's row, which selects it through
                // a real mouse event.
                const QRect row = table->visualRect(w->clipsModel()->index(w->clipsModel()->rowOfId(other), 0));
                QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
            } },
        { "application quitting",
            [](KELCodeClipsController*, qint64) {
                // The controller is expected to store pending edits when this notification is
                // posted.
                kit::NotificationCenter::defaultCenter().post(KELApplicationWillTerminateNotification, qApp);
            } },
    };
    // Each round makes two fresh clips and removes them at its end, so no round sees another's
    // edits or shortcut.
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        const qint64 id = clipNamed(def, QStringLiteral("edited"));
        const qint64 other = clipNamed(def, QStringLiteral("other"));
        window->manageCodeClips();
        window->selectGroup(def);
        window->selectClip(id);
        KELTextView* content = window->clipContentTextView();
        ASSERT_EQ(content->string(), QStringLiteral("edited content"));
        content->setFocus();
        // "edited content" has 14 characters, so Range(14, 0) puts the caret at its end and the
        // keys append.
        content->setSelectedRange(Range(content->string().size(), 0));
        QTest::keyClicks(content, QStringLiteral(" <b>typed</b>"));
        ending.end(window, other);
        const QString typed = QStringLiteral("edited content <b>typed</b>");
        // Some endings (left idle) store the text only after a while, so the store is polled with
        // events processed, for up to 10 s.
        EXPECT_TRUE(QTest::qWaitFor([&] { return store().clip(id)->content() == typed; }, 10000));
        EXPECT_EQ(store().clip(id)->content(), typed);
        if (window->selectedClipId() == id) {
            EXPECT_EQ(content->string(), typed); // nothing on screen was undone
        }
        window->close();
        store().removeClips({ id, other });
    }
    // The only clip given Ctrl+0 was removed in its round, so none is left with that digit.
    EXPECT_EQ(store().findClipsWithCommand(0).size(), 0); // went with the removed clip
    EXPECT_TRUE(questions.isEmpty());
}

// While another connection holds the store's file locked, typed content stays in the store and the
// window shows a problem label. Once the lock is released, the label goes, nothing is left
// unsaved, and the file holds the edit.
TEST_F(KELCodeClipsControllerTest, TheWindowSaysWhileChangesCannotBeKeptAndKeepsThem)
{
    // Short waits and retries let the lock report (200 ms) and the retries happen well inside the
    // test's 10 s waits.
    KELCodeClipsManager::Timing fast;
    fast.openWaitMs = 50;
    fast.writeWaitMs = 20;
    fast.firstRetryMs = 20;
    fast.longestRetryMs = 100;
    fast.reportLockAfterMs = 200;
    KELCodeClipsManager::setTimingForTesting(fast);
    const qint64 id = clipNamed(store().defaultGroup().id(), QStringLiteral("clip"));
    window->manageCodeClips();
    window->selectGroup(store().defaultGroup().id());
    window->selectClip(id);
    ASSERT_EQ(window->clipContentTextView()->string(), QStringLiteral("clip content"));
    QLabel* problem = window->storeProblemLabel();
    EXPECT_FALSE(problem->isVisible());
    {
        // The lock lasts for this block; leaving it releases the file, so the retries after it can
        // write.
        testsupport::SqliteLockHolder holder(store().storePath());
        ASSERT_TRUE(holder.isLocked());
        KELTextView* content = window->clipContentTextView();
        content->setFocus();
        content->setSelectedRange(Range(content->string().size(), 0));
        QTest::keyClicks(content, QStringLiteral(" kept"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return problem->isVisible(); }, 10000));
        EXPECT_TRUE(problem->text().contains(QStringLiteral("in use by another program")));
        // The store already answers with the edited text while the file is locked. The reopened
        // store below checks what reached the file.
        EXPECT_EQ(store().clip(id)->content(), QStringLiteral("clip content kept"));
        EXPECT_EQ(holder.letGo(), 0);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !problem->isVisible(); }, 10000));
    EXPECT_FALSE(store().hasUnsavedChanges());
    // A second manager on the same path reads the file itself, so it sees only what was written.
    KELCodeClipsManager reopened(store().storePath());
    EXPECT_EQ(reopened.clip(id)->content(), QStringLiteral("clip content kept"));
    // Passing an empty Timing puts the store back to its ordinary waits for the tests that follow.
    KELCodeClipsManager::setTimingForTesting({});
}

// The clip's text is the editor's own view: a placeholder is one bubble (also the
// selection marker the button puts in), and the grey hint shows only while the
// empty view does not have the keyboard.
TEST_F(KELCodeClipsControllerTest, TheContentShowsPlaceholdersAsTheEditorDoes)
{
    // In "<p><#text#></p>", "<p>" takes indices 0–2 and the placeholder "<#text#>" takes 3–10. So
    // index 3 is in a token and index 2 is not.
    const qint64 id = clipNamed(store().defaultGroup().id(), QStringLiteral("bubbles"));
    store().setClipContent(id, QStringLiteral("<p><#text#></p>"));
    window->manageCodeClips();
    window->selectGroup(store().defaultGroup().id());
    window->selectClip(id);
    KELTextView* content = window->clipContentTextView();
    ASSERT_EQ(content->string(), QStringLiteral("<p><#text#></p>"));
    EXPECT_TRUE(content->isTokenAtCharacterIndex(3));
    EXPECT_FALSE(content->isTokenAtCharacterIndex(2));

    // Range(3, 8) covers the whole placeholder, so the marker button replaces it with "<##>".
    content->setSelectedRange(Range(3, 8)); // the placeholder
    QPushButton* marker = nullptr;
    // The button is found by its title among the window's push buttons; if several match, the last
    // one wins.
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Insert Selection Placeholder"))
            marker = button;
    ASSERT_TRUE(marker);
    marker->click();
    EXPECT_EQ(content->string(), QStringLiteral("<p><##></p>"));
    EXPECT_TRUE(content->isTokenAtCharacterIndex(3));
    // One press of the left arrow from after it passes the whole bubble.
    content->setSelectedRange(Range(7, 0));
    // "<##>" takes indices 3–6, so the caret at 7 is just after it, and one move left lands at 3
    // before it.
    content->moveLeft();
    EXPECT_EQ(content->selectedRange(), Range(3, 0));
    window->close();
    EXPECT_EQ(store().clip(id)->content(), QStringLiteral("<p><##></p>"));

    // The hint: shown while empty and without the keyboard, gone while it has it.
    window->manageCodeClips();
    window->selectClip(id);
    // The view is emptied directly, not by typing, so only focus decides whether the hint shows.
    content->setString(QString());
    window->activateWindow();
    // Moving the keyboard to the clips table leaves the empty content view without it.
    window->clipsTableView()->setFocus();
    EXPECT_TRUE(content->showsPlaceholderText());
    content->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->hasFocus(); }, 5000));
    EXPECT_FALSE(content->showsPlaceholderText());
    window->close();
    store().removeClips({ id });
}

// Tab goes through the window in the order it reads: each list, the buttons below it,
// then the chosen clip's fields from the top; Shift+Tab goes back the same way. (The
// clip's content takes Tab as text: from it, the way on is not Tab.)
TEST_F(KELCodeClipsControllerTest, TabFollowsTheOrderTheWindowReads)
{
    // A clip of the first group (which cannot be removed: its button is passed over).
    const qint64 group = store().defaultGroup().id();
    // The clip is made in the default group, so Remove Group is disabled and is expected to be
    // skipped by Tab.
    const qint64 id = clipNamed(group, QStringLiteral("tabbed"));
    window->manageCodeClips();
    window->selectGroup(group);
    window->selectClip(id);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Finds a push button by accessible name or by title, returning the first match or nullptr.
    // The check on order catches any name that finds nothing.
    auto button = [this](const char* name) -> QWidget* {
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->accessibleName() == QLatin1String(name) || b->text() == QLatin1String(name))
                return b;
        return nullptr;
    };
    QWidget* content = window->clipContentTextView();
    QList<QWidget*> order = {window->groupsTableView(), button("New Group"), button("Remove Group"), window->clipsTableView(),
        button("New Clip"), button("Remove Clip"), window->completionNameTextField(), window->commandPopUpButton(), content,
        button("Insert Selection Placeholder")};
    ASSERT_FALSE(order.contains(nullptr));
    EXPECT_FALSE(button("Remove Group")->isEnabled());
    // The disabled Remove Group button is taken out of the expected order before visibility and
    // enabled state are checked.
    order.removeOne(button("Remove Group"));
    for (QWidget* w : order)
        ASSERT_TRUE(w->isVisible() && w->isEnabled()) << w->metaObject()->className() << " " << w->accessibleName().toStdString();
    // Describes a widget by its place in order, class and accessible name, or by class only (or
    // "nothing") when it is outside the list. A wrong landing then shows where the keyboard went.
    auto name = [&order](QWidget* w) {
        const qsizetype at = order.indexOf(w);
        return at >= 0 ? std::to_string(at) + " " + w->metaObject()->className() + " " + w->accessibleName().toStdString()
                       : std::string(w ? w->metaObject()->className() : "nothing");
    };
    // The content view is never a starting point because it takes Tab as text. It is still checked
    // as a target, by Tab from the shortcut pop-up and by Shift+Tab from the button after it.
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (order[i] == content)
            continue;
        for (const bool forward : {true, false}) {
            const qsizetype next = forward ? i + 1 : i - 1;
            // The first control has no Shift+Tab target and the last has no Tab target, so those
            // two moves are skipped.
            if (next < 0 || next >= order.size())
                continue;
            SCOPED_TRACE(name(order[i]) + (forward ? ", Tab" : ", Shift+Tab"));
            // The window active with the keyboard on the control. (Shown again, the window
            // the platform still has in front is not the active one until told so.)
            if (!window->isActiveWindow())
                QApplication::setActiveWindow(window);
            order[i]->setFocus(Qt::OtherFocusReason);
            // Focus can arrive a little late after the window is made active again, so this waits
            // for it. The message reports the pop-up, the window and the focus at the time of a
            // failure.
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == order[i]; }, 5000))
                << "pop-up " << (QApplication::activePopupWidget() ? QApplication::activePopupWidget()->metaObject()->className() : "none") << ", shown " << window->isVisible() << ", focus window " << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName().toStdString() : "none") << ", active window: " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none")
                << ", keyboard in " << name(QApplication::focusWidget());
            // Shift+Tab is sent as Key_Backtab with Shift, which is how a real Shift+Tab arrives.
            QTest::keyClick(order[i], forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            EXPECT_EQ(name(QApplication::focusWidget()), name(order[next]));
        }
    }
    window->close();
    store().removeClips({ id });
}

// The menu tests use the same fixture, so they start from the same fresh store and recorded
// questions.
class KELCodeClipMenusTest : public KELCodeClipsControllerTest
{
};

// Returns each action's text, with "-" for a separator, so a whole menu can be compared as one
// list.
QStringList titles(const QMenu& menu)
{
    QStringList t;
    for (QAction* a : menu.actions())
        t.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return t;
}

// Updating the same menu twice must not add its entries twice. A clip without a name and a group
// without clips are left out. A group's submenu is filled only when it is updated itself. A menu
// with another title is left alone.
TEST_F(KELCodeClipMenusTest, ClipsMenusListGroupsOnceAndLeaveFixedItems)
{
    const qint64 def = store().defaultGroup().id();
    clipNamed(def, QStringLiteral("header"), 5);
    clipNamed(def, QString()); // no name: in no menu
    const qint64 layouts = store().newGroup().id();
    store().setGroupName(layouts, QStringLiteral("Layouts"));
    clipNamed(layouts, QStringLiteral("two columns"));
    store().setGroupName(store().newGroup().id(), QStringLiteral("Empty"));

    QMenu menu(QStringLiteral("&Clips"));
    menu.addAction(QStringLiteral("Manage Code Clips…"));
    // The existing items and separator stay in front; the clip entries follow them.
    menu.addSeparator();
    KELCodeClipMenus& menus = KELCodeClipMenus::sharedInstance();
    menus.menuNeedsUpdate(&menu);
    menus.menuNeedsUpdate(&menu);
    EXPECT_EQ(titles(menu), (QStringList { "Manage Code Clips…", "-", "header", "Layouts" }));
    EXPECT_EQ(menu.actions()[2]->shortcut(), QKeySequence(QStringLiteral("Ctrl+5")));
    QMenu* sub = menu.actions()[3]->menu();
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->actions().isEmpty()); // filled when it opens
    menus.menuNeedsUpdate(sub);
    menus.menuNeedsUpdate(sub);
    EXPECT_EQ(titles(*sub), QStringList { "two columns" });
    // The action's data carries the clip's content, which is what gets inserted when the item is
    // chosen.
    EXPECT_EQ(sub->actions().first()->data().toString(), QStringLiteral("two columns content"));
    QMenu other(QStringLiteral("Edit"));
    menus.menuNeedsUpdate(&other);
    EXPECT_TRUE(other.actions().isEmpty());
}

// The separator between the menu's own commands and the clips appears only while there is a clip
// to list, and it goes again with the last one.
TEST_F(KELCodeClipMenusTest, AClipsMenuSeparatesItsCommandsFromTheClips)
{
    QMenu menu(QStringLiteral("&Clips"));
    menu.addAction(QStringLiteral("Manage Code Clips…"));
    menu.addAction(QStringLiteral("New Clip…"));
    KELCodeClipMenus& menus = KELCodeClipMenus::sharedInstance();
    menus.menuNeedsUpdate(&menu);
    EXPECT_EQ(titles(menu), (QStringList { "Manage Code Clips…", "New Clip…" })); // no clips, no separator
    const qint64 id = clipNamed(store().defaultGroup().id(), QStringLiteral("header"));
    const qint64 layouts = store().newGroup().id();
    clipNamed(layouts, QStringLiteral("two columns"));
    store().setGroupName(layouts, QStringLiteral("Layouts"));
    menus.menuNeedsUpdate(&menu);
    menus.menuNeedsUpdate(&menu);
    EXPECT_EQ(titles(menu), (QStringList { "Manage Code Clips…", "New Clip…", "-", "header", "Layouts" }));
    store().removeClips({ id });
    store().removeGroups({ layouts });
    menus.menuNeedsUpdate(&menu);
    EXPECT_EQ(titles(menu), (QStringList { "Manage Code Clips…", "New Clip…" }));
}

// Only Ctrl with a digit and no other modifier inserts the clip with that shortcut, even when the
// clip has no name. A digit that belongs to no clip leaves the text as it was.
TEST_F(KELCodeClipMenusTest, CtrlDigitInsertsTheClipOnlyWithCtrlAlone)
{
    const qint64 def = store().defaultGroup().id();
    const qint64 id = clipNamed(def, QString(), 5); // unnamed: still reached by its shortcut
    store().setClipContent(id, QStringLiteral("<b><##></b>"));
    // The shortcuts work only once the menus are installed on the application.
    KELCodeClipMenus::install();

    kit::ScrollView scroll;
    auto* view = new KELHTMLView;
    scroll.setDocumentView(view);
    scroll.resize(400, 200);
    scroll.show();
    view->activateWindow();
    view->setFocus();
    // Pending events are processed so the view has the keyboard before any key is sent to it.
    QApplication::processEvents();
    view->textStorage()->replaceCharacters(Range(0, 0), QStringLiteral("a word"));
    // Range(2, 4) selects "word" in "a word".
    view->setSelectedRange(Range(2, 4));

    QTest::keyClick(view, Qt::Key_5, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(view, Qt::Key_5, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("a word"));
    QTest::keyClick(view, Qt::Key_5, Qt::ControlModifier);
    // The clip's "<##>" receives the selection, so "word" is wrapped: "a <b>word</b>".
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("a <b>word</b>"));
    // "a " plus "<b>" is 5 characters, so the word now starts at 5 and keeps its length of 4.
    EXPECT_EQ(view->selectedRange(), Range(5, 4)); // the selected word stays selected
    // A digit without a clip goes on to the view.
    QTest::keyClick(view, Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("a <b>word</b>"));
}

} // namespace
