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
        editor.setAlertPolicy(EditorProcess::firstButton());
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
