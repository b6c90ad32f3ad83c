// A home on a full disk: the side files that keep unsaved text for a crash, and
// the settings and the window store kept for the next start. The user is told
// once, in the window, that unsaved text is not protected; the editor keeps
// trying and keeps the text as soon as there is room again; at quit it says what
// it could not keep.

#include "EditorProcess.h"
#include "PrivateMounts.h"

using namespace faults;

TEST(FullHomeFaults, AFullSideFileDiskIsToldOnceAndTheTextIsKeptWhenThereIsRoom)
{
    KELP_RUN_WITH_PRIVATE_MOUNTS();
    EditorHome home;
    testsupport::SmallDisk disk(home.sideFileFolder(), 256);
    ASSERT_TRUE(disk.isMounted());
    const QString filler = disk.fill();
    ASSERT_FALSE(filler.isEmpty());
    const QString page = home.files("page.html");
    ASSERT_TRUE(writeFile(page, QByteArray("<p>old</p>\n").repeated(4000)));
    EditorProcess editor(home);
    ASSERT_TRUE(editor.start({page}));
    ASSERT_TRUE(editor.waitForKeyboardIn(page));
    ASSERT_TRUE(editor.type("typed while full "));
    const std::optional<Alert> told = editor.waitForAlert(30000);
    ASSERT_TRUE(told) << "not told: " << editor.log().toStdString();
    EXPECT_TRUE(told->text().contains("not protected")) << told->text().toStdString();
    EXPECT_TRUE(told->text().contains("space", Qt::CaseInsensitive)) << told->text().toStdString();
    ASSERT_TRUE(editor.answer(told->buttons.value(0, "OK")));
    ASSERT_TRUE(editor.waitForState([](const QJsonObject& state) { return !state.value("alertWaiting").toBool(); }));
    ASSERT_TRUE(editor.type("and more "));
    // Room again: the text is kept without another keystroke, and the user was told once.
    ASSERT_TRUE(QFile::remove(filler));
    ASSERT_TRUE(editor.waitForSideFileHolding(page, "typed while full and more")) << editor.log().toStdString();
    EXPECT_EQ(editor.alerts().size(), 1) << editor.alertTexts().toStdString();
    editor.kill9();

    EditorProcess again(home, "again");
    again.setAlertPolicy(EditorProcess::firstButton());
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.waitForDocument(page));
    EXPECT_TRUE(again.text(page).startsWith("typed while full and more"));
}

TEST(FullHomeFaults, WhatCannotBeKeptForTheNextStartIsSaidAtQuit)
{
    KELP_RUN_WITH_PRIVATE_MOUNTS();
    EditorHome home;
    testsupport::SmallDisk settings(home.settingsFolder(), 64);
    testsupport::SmallDisk windows(home.dataFolder() + "/Saved Application State", 64);
    ASSERT_TRUE(settings.isMounted() && windows.isMounted());
    // The settings of the home, on the disk that then fills up.
    home.writeSettings({{QStringLiteral("User Agrees to the User Agreement"), true},
                        {QStringLiteral("Create New Document"), false},
                        {QStringLiteral("KELCheckSpellingAsYouType"), false}});
    ASSERT_FALSE(settings.fill().isEmpty());
    ASSERT_FALSE(windows.fill().isEmpty());
    const QString page = home.files("page.html");
    ASSERT_TRUE(writeFile(page, "<p>page</p>\n"));
    EditorProcess editor(home);
    ASSERT_TRUE(editor.start({page}));
    ASSERT_TRUE(editor.waitForKeyboardIn(page));
    // A setting changed in this session.
    ASSERT_TRUE(editor.command("toggleAutomaticQuoteSubstitution:"));
    editor.post("command", {{"action", "terminate:"}});
    const std::optional<Alert> told = editor.waitForAlert(30000);
    ASSERT_TRUE(told) << "quit without a word: " << editor.log().toStdString();
    EXPECT_TRUE(told->text().contains("settings", Qt::CaseInsensitive)) << told->text().toStdString();
    EXPECT_TRUE(told->text().contains("windows", Qt::CaseInsensitive)) << told->text().toStdString();
    ASSERT_TRUE(editor.answer(told->buttons.value(0)));
    EXPECT_EQ(editor.waitForExit(), 0);
}
