// Two instances of the editor on one home, as a start on a second display makes:
// each keeps the settings the other changed.

#include "EditorProcess.h"

using namespace faults;

namespace {
// The settings file holds all of these values.
bool settingsHold(const EditorHome& home, const QVariantMap& values)
{
    const QByteArray file = readFile(home.settingsFile());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QByteArray entry = "<key>" + it.key().toUtf8() + "</key>\n";
        const qsizetype at = file.indexOf(entry);
        if (at < 0)
            return false;
        const QByteArray value = it.value().toBool() ? "<true/>" : "<false/>";
        if (file.mid(at + entry.size()).trimmed().left(value.size()) != value)
            return false;
    }
    return true;
}
} // namespace

// Off until the second instance gets a screen of its own: two headless starts are one
// session, so the second is handed to the first (the merge is held in UserDefaultsTest).
TEST(SettingsFaults, DISABLED_TwoInstancesOnOneHomeKeepEachOthersSettings)
{
    EditorHome home;
    const QString first = home.files("first.html");
    const QString second = home.files("second.html");
    ASSERT_TRUE(writeFile(first, "<p>first</p>\n"));
    ASSERT_TRUE(writeFile(second, "<p>second</p>\n"));
    EditorProcess a(home, "a");
    ASSERT_TRUE(a.start({first}));
    ASSERT_TRUE(a.waitForKeyboardIn(first));
    // A runtime folder of its own, as a start on another display has a session of
    // its own: a second instance, not a hand-off to the first.
    const QString otherRuntime = home.path("run-b");
    ASSERT_TRUE(QDir().mkpath(otherRuntime));
    ::chmod(QFile::encodeName(otherRuntime).constData(), 0700);
    QProcessEnvironment otherSession;
    otherSession.insert("XDG_RUNTIME_DIR", otherRuntime);
    EditorProcess b(home, "b");
    ASSERT_TRUE(b.start({second}, otherSession)) << b.log().toStdString();
    ASSERT_TRUE(b.waitForKeyboardIn(second)) << b.log().toStdString();
    ASSERT_TRUE(a.isRunning()) << "the second start was handed to the first";

    // Each changes a setting of its own, after the other read the file at its start.
    ASSERT_TRUE(a.command("toggleAutomaticQuoteSubstitution:"));
    ASSERT_TRUE(a.waitForState([&](const QJsonObject&) { return settingsHold(home, {{"KELSmartQuotes", true}}); }))
        << readFile(home.settingsFile()).toStdString();
    ASSERT_TRUE(b.command("toggleAutomaticDashSubstitution:"));
    ASSERT_TRUE(b.waitForState([&](const QJsonObject&) { return settingsHold(home, {{"KELSmartDashes", true}}); }))
        << readFile(home.settingsFile()).toStdString();
    EXPECT_TRUE(settingsHold(home, {{"KELSmartQuotes", true}})) << "the second wrote over the first's change: "
                                                               << readFile(home.settingsFile()).toStdString();
    // The first writes again: the second's change stays.
    ASSERT_TRUE(a.command("toggleSmartInsertDelete:"));
    ASSERT_TRUE(a.waitForState([&](const QJsonObject&) { return settingsHold(home, {{"KELSmartInsertDelete", true}}); }))
        << readFile(home.settingsFile()).toStdString();
    EXPECT_TRUE(settingsHold(home, {{"KELSmartQuotes", true}, {"KELSmartDashes", true}}))
        << "the first wrote over the second's change: " << readFile(home.settingsFile()).toStdString();

    // Both quit; the next start has all three.
    for (EditorProcess* editor : {&a, &b}) {
        editor->setAlertPolicy(EditorProcess::firstButton());
        editor->post("command", {{"action", "terminate:"}});
        EXPECT_EQ(editor->waitForExit(), 0) << editor->log().toStdString();
    }
    const QVariantMap all{{"KELSmartQuotes", true}, {"KELSmartDashes", true}, {"KELSmartInsertDelete", true},
                          {"User Agrees to the User Agreement", true}, {"Create New Document", false}};
    EXPECT_TRUE(settingsHold(home, all)) << readFile(home.settingsFile()).toStdString();
    EditorProcess again(home, "again");
    again.setAlertPolicy(EditorProcess::firstButton());
    ASSERT_TRUE(again.start({first}));
    ASSERT_TRUE(again.waitForKeyboardIn(first));
    again.post("command", {{"action", "terminate:"}});
    EXPECT_EQ(again.waitForExit(), 0) << again.log().toStdString();
    EXPECT_TRUE(settingsHold(home, all)) << readFile(home.settingsFile()).toStdString();
}
