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

// A whole home on full disks (the user's own files elsewhere), its side files on a
// disk of their own that is full only for the first side-file write after each
// edit: the process is held the moment that write lets its temporary go, and goes
// on once the disk has room again, so no later write fails. The user is told, each
// time unsaved text goes unprotected, by that one failing write: a notice that
// waited for a second failure, or for a time, never comes.
TEST(FullHomeFaults, TheFirstFailingSideFileWriteAfterAnEditTells)
{
    KELP_RUN_WITH_PRIVATE_MOUNTS();
    EditorHome home;
    std::vector<std::unique_ptr<testsupport::SmallDisk>> disks;
    for (const char* folder : {"home", "config", "data", "cache"}) {
        // What the settings hold stays across the mount.
        const QByteArray settings = readFile(home.settingsFile());
        disks.push_back(std::make_unique<testsupport::SmallDisk>(home.path(QString::fromLatin1(folder)), 256));
        ASSERT_TRUE(disks.back()->isMounted());
        if (!settings.isEmpty() && !QFileInfo::exists(home.settingsFile())) {
            ASSERT_TRUE(writeFile(home.settingsFile(), settings));
        }
    }
    ASSERT_TRUE(QDir().mkpath(home.sideFileFolder()));
    testsupport::SmallDisk sideFiles(home.sideFileFolder(), 256);
    ASSERT_TRUE(sideFiles.isMounted());
    for (const auto& disk : disks)
        ASSERT_FALSE(disk->fill().isEmpty());
    const QString page = home.files("page.html");
    ASSERT_TRUE(writeFile(page, "<p>page</p>\n"));
    EditorProcess editor(home);
    // What else a full home brings at start (the code clips cannot be kept) is answered.
    editor.setAlertPolicy([](const Alert& alert) -> std::optional<QString> {
        if (alert.text().contains("not protected"))
            return std::nullopt;
        return alert.buttons.value(0, QStringLiteral("OK"));
    });
    ASSERT_TRUE(editor.start({page}));
    ASSERT_TRUE(editor.waitForKeyboardIn(page));
    QByteArray typedSoFar;
    for (const char* typed : {"first spell ", "second spell "}) {
        SCOPED_TRACE(typed);
        typedSoFar += typed;
        const QString filler = sideFiles.fill();
        ASSERT_FALSE(filler.isEmpty());
        {
            OnFolderEvent failed(OnFolderEvent::Stop, home.sideFileFolder(), OnFolderEvent::Removed, editor.pid(),
                                 {.ignored = namesIn(home.sideFileFolder())});
            ASSERT_TRUE(editor.type(QString::fromLatin1(typed)));
            ASSERT_TRUE(failed.waitUntilFired()) << "no side-file write failed: " << editor.log().toStdString();
            ASSERT_TRUE(QFile::remove(filler));
        }
        const std::optional<Alert> told = editor.waitForAlert();
        ASSERT_TRUE(told) << "the failing write did not tell: " << editor.log().toStdString();
        EXPECT_TRUE(told->text().contains("not protected")) << told->text().toStdString();
        EXPECT_TRUE(told->text().contains("space", Qt::CaseInsensitive)) << told->text().toStdString();
        ASSERT_TRUE(editor.answer(QStringLiteral("OK")));
        ASSERT_TRUE(editor.waitForState([](const QJsonObject& state) { return !state.value("alertWaiting").toBool(); }));
        // Saved where there is room: the next edit on a full disk is a new spell.
        ASSERT_TRUE(editor.command("saveDocument:"));
        ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return !editor.document(page).value("edited").toBool(); }));
        EXPECT_TRUE(readFile(page).startsWith(typedSoFar)) << readFile(page).toStdString();
    }
    int notices = 0;
    for (const Alert& alert : editor.alerts())
        notices += alert.text().contains("not protected") ? 1 : 0;
    EXPECT_EQ(notices, 2) << editor.alertTexts().toStdString();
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
