// Faults around the live preview of PHP pages: the editor killed while a page
// runs. Nothing of the unsaved text stays in the user's site, in the sandbox
// (where none is written there) and without it (where the page's stand-in,
// noted before it was written, goes at the next start).

#include "EditorProcess.h"
#include "TestRequirements.h"

#include <QThread>

using namespace faults;

namespace {

/// The PHP interpreters running a script of the folder.
QList<qint64> interpretersIn(const QString& folder)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QList<QByteArray> arguments = readFile(QStringLiteral("/proc/%1/cmdline").arg(entry)).split('\0');
        if (!QFileInfo(QString::fromLocal8Bit(arguments.value(0))).fileName().startsWith(QLatin1String("php")))
            continue;
        for (const QByteArray& argument : arguments) {
            if (argument.startsWith(QFile::encodeName(folder + "/")))
                found << entry.toLongLong();
        }
    }
    return found;
}

/// Waits for the condition, ending as soon as it holds; false when the time passed.
bool eventually(const std::function<bool()>& condition, int milliseconds = Deadline)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

TEST(PreviewFaults, AKillDuringAPHPPreviewLeavesNothingInTheSite)
{
    // Without the sandbox first: where the machine has none, the other half is skipped.
    for (const bool sandboxed : {false, true}) {
        SCOPED_TRACE(sandboxed ? "in the sandbox" : "without it");
        EditorHome home;
        const QString site = home.files("site");
        const QString page = home.files("site/page.php");
        ASSERT_TRUE(writeFile(home.files("site/index.php"), "<?php echo 'home';"));
        ASSERT_TRUE(writeFile(page, "<?php echo 'saved';\n"));
        const QStringList before = namesIn(site);
        QProcessEnvironment extra;
        if (!sandboxed) {
            // A bubblewrap that cannot make a sandbox, first on the path.
            ASSERT_TRUE(writeFile(home.path("bin/bwrap"), "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n"));
            ::chmod(QFile::encodeName(home.path("bin/bwrap")).constData(), 0755);
            extra.insert("PATH", home.path("bin") + ":" + qEnvironmentVariable("PATH"));
        }
        EditorProcess editor(home);
        // Without the sandbox the user agrees to run the site's pages.
        editor.setAlertPolicy([](const Alert& alert) -> std::optional<QString> {
            if (alert.buttons.contains(QStringLiteral("Run Without Sandbox")))
                return QStringLiteral("Run Without Sandbox");
            return EditorProcess::firstButton()(alert);
        });
        ASSERT_TRUE(editor.start({page}, extra));
        ASSERT_TRUE(editor.waitForKeyboardIn(page));
        // Unsaved text that keeps the page running.
        ASSERT_TRUE(editor.type("<?php sleep(60); ?>"));
        ASSERT_TRUE(editor.command("toggleLivePreview:"));
        ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return !interpretersIn(home.path()).isEmpty(); }))
            << "no PHP ran: " << editor.log().toStdString();
        if (sandboxed && editor.sawAlertWith({"without their sandbox"}))
            KELP_REQUIRE_OR_SKIP("sandbox", "no sandbox here: " + editor.alertTexts());
        if (sandboxed) {
            EXPECT_EQ(namesIn(site), before) << "written into the site while the page runs";
        }
        editor.kill9();
        // Without the sandbox PHP is the editor's own child: it would end when its page ends.
        for (const qint64 pid : interpretersIn(home.path()))
            ::kill(pid_t(pid), SIGKILL);
        if (sandboxed) {
            // The sandbox ends with the editor.
            EXPECT_TRUE(eventually([&] { return interpretersIn(home.path()).isEmpty(); }));
            EXPECT_EQ(namesIn(site), before);
            continue;
        }
        EditorProcess again(home, "again");
        again.setAlertPolicy(EditorProcess::firstButton());
        ASSERT_TRUE(again.start({}, extra));
        ASSERT_TRUE(again.waitForLaunch());
        EXPECT_EQ(namesIn(site), before) << "left in the site after the next start";
        again.post("command", {{"action", "terminate:"}});
        again.waitForExit();
    }
}

// Preview With Browser where no browser can be started (one whose program is gone,
// a desktop entry that starts nothing): the unsaved page made for the browser has
// left the site by the time the user is told.
TEST(PreviewFaults, AFailedBrowserLaunchLeavesNothingInTheSite)
{
    const struct Case {
        const char* name;
        QString browser; // the chosen default browser, under the home's folder
    } cases[] = {
        {"a program that is gone", QStringLiteral("bin/gone-browser")},
        {"a desktop entry of a program that is gone", QStringLiteral("gone-browser.desktop")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorHome home;
        const QString site = home.files("site");
        const QString page = home.files("site/page.html");
        ASSERT_TRUE(writeFile(page, "<p>saved</p>\n"));
        ASSERT_TRUE(writeFile(home.path("data/applications/gone-browser.desktop"),
                              "[Desktop Entry]\nType=Application\nName=Gone Browser\nExec=" + QFile::encodeName(home.path("bin/gone-browser"))
                                  + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n"));
        const QString browser = c.browser.startsWith(QLatin1String("bin/")) ? home.path(c.browser) : c.browser;
        home.writeSettings({{QStringLiteral("User Agrees to the User Agreement"), true},
                            {QStringLiteral("Create New Document"), false},
                            {QStringLiteral("KELCheckSpellingAsYouType"), false},
                            {QStringLiteral("Default Browser"), browser}});
        const QStringList before = namesIn(site);
        EditorProcess editor(home);
        ASSERT_TRUE(editor.start({page}));
        ASSERT_TRUE(editor.waitForKeyboardIn(page));
        ASSERT_TRUE(editor.type("unsaved "));
        // Posted: the alert that follows holds the command until it is answered.
        editor.post("command", {{"action", "previewInDefaultBrowser:"}});
        const std::optional<Alert> told = editor.waitForAlert();
        ASSERT_TRUE(told) << editor.log().toStdString();
        EXPECT_EQ(told->message, QStringLiteral("Cannot Preview")) << told->text().toStdString();
        EXPECT_EQ(namesIn(site), before) << "still in the site when the user is told";
        ASSERT_TRUE(editor.answer(told->buttons.value(0, QStringLiteral("OK"))));
        editor.kill9();
    }
}
