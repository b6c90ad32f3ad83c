// Two instances of the editor on one home, as a start on a second display makes:
// each keeps the settings the other changed.

#include "EditorProcess.h"
#include "TestRequirements.h"
#include "VirtualDisplay.h"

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

// Two instances on one home, each on a screen of its own (two sessions, so neither
// hands its files to the other). Each changes settings of its own after the other read
// the file, the last one just before it quits; whichever quits first, the file and the
// next start keep every change of both.
TEST(SettingsFaults, TwoInstancesOnOneHomeKeepEachOthersSettings)
{
    for (const bool firstQuitsFirst : {true, false}) {
        SCOPED_TRACE(firstQuitsFirst ? "the first quits first" : "the second quits first");
        testsupport::VirtualDisplay screenA;
        testsupport::VirtualDisplay screenB;
        if (!screenA.isRunning() || !screenB.isRunning())
            KELP_REQUIRE_OR_SKIP("x11", screenA.isRunning() ? screenB.problem() : screenA.problem());
        EditorHome home;
        const QString first = home.files("first.html");
        const QString second = home.files("second.html");
        ASSERT_TRUE(writeFile(first, "<p>first</p>\n"));
        ASSERT_TRUE(writeFile(second, "<p>second</p>\n"));
        EditorProcess a(home, "a");
        ASSERT_TRUE(a.start({first}, onDisplay(screenA.name()))) << a.log().toStdString();
        ASSERT_TRUE(a.waitForKeyboardIn(first)) << a.log().toStdString();
        EditorProcess b(home, "b");
        ASSERT_TRUE(b.start({second}, onDisplay(screenB.name()))) << b.log().toStdString();
        ASSERT_TRUE(b.waitForKeyboardIn(second)) << b.log().toStdString();
        ASSERT_TRUE(a.isRunning() && a.document(second).isEmpty()) << "the second start was handed to the first";

        // Each changes a setting of its own and waits until the file has it.
        auto change = [&home](EditorProcess& editor, const QString& action, const QString& key) {
            return editor.command(action) && editor.waitForState([&](const QJsonObject&) { return settingsHold(home, {{key, true}}); });
        };
        ASSERT_TRUE(change(a, "toggleAutomaticQuoteSubstitution:", "KELSmartQuotes")) << readFile(home.settingsFile()).toStdString();
        ASSERT_TRUE(change(b, "toggleAutomaticDashSubstitution:", "KELSmartDashes")) << readFile(home.settingsFile()).toStdString();
        EXPECT_TRUE(settingsHold(home, {{"KELSmartQuotes", true}}))
            << "the second wrote over the first's change: " << readFile(home.settingsFile()).toStdString();
        ASSERT_TRUE(change(a, "toggleSmartInsertDelete:", "KELSmartInsertDelete")) << readFile(home.settingsFile()).toStdString();
        EXPECT_TRUE(settingsHold(home, {{"KELSmartQuotes", true}, {"KELSmartDashes", true}}))
            << "the first wrote over the second's change: " << readFile(home.settingsFile()).toStdString();

        // Each quits with a change not written yet, which its quit writes.
        const std::pair<EditorProcess*, QString> quits[] = {{&a, "toggleAutomaticTextReplacement:"},
                                                            {&b, "toggleAutomaticLinkDetection:"}};
        for (int i = 0; i < 2; ++i) {
            const auto& [editor, action] = quits[firstQuitsFirst ? i : 1 - i];
            editor->setAlertPolicy(EditorProcess::firstButton());
            ASSERT_TRUE(editor->command(action));
            editor->post("command", {{"action", "terminate:"}});
            EXPECT_EQ(editor->waitForExit(), 0) << editor->log().toStdString();
        }
        const QVariantMap all{{"KELSmartQuotes", true}, {"KELSmartDashes", true}, {"KELSmartInsertDelete", true},
                              {"KELAutomaticTextReplacement", true}, {"KELLinkDetectors", true},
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
}
