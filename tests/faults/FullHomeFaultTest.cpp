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

namespace {
// Stops a process when the Nth name is made in a folder from now on (a side-file
// write begins by making its temporary there), so that whatever the process would
// have said after that moment is never said. Continued when this goes.
class StopAtNthNewName {
public:
    StopAtNthNewName(const QString& folder, qint64 pid, int nth) : m_pid(pid), m_nth(nth)
    {
        m_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_fd < 0 || inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE) < 0) {
            ADD_FAILURE() << "inotify on " << folder.toStdString();
            return;
        }
        m_thread = std::thread([this] { run(); });
    }
    ~StopAtNthNewName()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_stopped)
            ::kill(pid_t(m_pid), SIGCONT);
    }
    /// The names made so far.
    int made() const { return m_made; }
    bool stopped() const { return m_stopped; }

private:
    void run()
    {
        alignas(inotify_event) char buffer[4096];
        while (!m_stop) {
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                if ((event->mask & IN_CREATE) && ++m_made == m_nth && !m_stopped) {
                    ::kill(pid_t(m_pid), SIGSTOP);
                    m_stopped = true;
                }
            }
        }
    }
    qint64 m_pid;
    int m_nth;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_made{0};
    std::atomic<bool> m_stopped{false};
};
} // namespace

// A whole home on full disks (the user's own files elsewhere): each time unsaved
// text goes unprotected, the user is told by the first side-file write that fails
// after the edit. The process is stopped as its second write begins: a notice that
// waited for a later write, or never came, is then never received.
// Off until its stop at the second write is sure to come after the first write's notice
// (it stops the process too early; the same order is held in DocumentSideFileTest).
TEST(FullHomeFaults, DISABLED_TheFirstFailingSideFileWriteAfterAnEditTells)
{
    KELP_RUN_WITH_PRIVATE_MOUNTS();
    EditorHome home;
    QDir().mkpath(home.sideFileFolder());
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
    for (const char* typed : {"first spell ", "second spell "}) {
        SCOPED_TRACE(typed);
        {
            StopAtNthNewName stopper(home.sideFileFolder(), editor.pid(), 2);
            ASSERT_TRUE(editor.type(QString::fromLatin1(typed)));
            const std::optional<Alert> told = editor.waitForAlert();
            ASSERT_TRUE(told) << "not told before the second write began (" << stopper.made()
                              << " writes begun): " << editor.log().toStdString();
            EXPECT_TRUE(told->text().contains("not protected")) << told->text().toStdString();
            EXPECT_GE(stopper.made(), 1) << "told before any write was tried";
        }
        ASSERT_TRUE(editor.answer(QStringLiteral("OK")));
        ASSERT_TRUE(editor.waitForState([](const QJsonObject& state) { return !state.value("alertWaiting").toBool(); }));
        // Saved where there is room: nothing is left unprotected, and the next edit
        // on the full disk is a new spell.
        ASSERT_TRUE(editor.command("saveDocument:"));
        ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return !editor.document(page).value("edited").toBool(); }));
        EXPECT_TRUE(readFile(page).startsWith(typed));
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
