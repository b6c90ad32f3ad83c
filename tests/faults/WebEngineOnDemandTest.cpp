// The web engine (tens of megabytes of libraries) is loaded by the running program
// only when a page is first shown: an editor that only edits never maps it.

#include "EditorProcess.h"

#include <QRegularExpression>


using namespace faults;

namespace {

/// The web engine's libraries (and the Quick and QML ones only it brings) mapped
/// into the process.
QStringList webEngineLibraries(qint64 pid)
{
    static const QRegularExpression engine(QStringLiteral("/(libQt6(WebEngine|Quick|Qml)[^/]*)$"));
    QStringList found;
    for (const QString& line : QString::fromLatin1(readFile(QStringLiteral("/proc/%1/maps").arg(pid))).split('\n')) {
        const QRegularExpressionMatch match = engine.match(line);
        if (match.hasMatch() && !found.contains(match.captured(1)))
            found << match.captured(1);
    }
    return found;
}

/// Whether the web engine runs a renderer for the process (its helper is a child).
bool hasWebEngineHelper(qint64 pid)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(entry));
        // pid (comm) state ppid ...
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0 || !stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1).startsWith("QtWebEngine"))
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            return true;
    }
    return false;
}

/// A small page among the home's files.
QString writePage(EditorHome& home)
{
    const QString page = home.files("page.html");
    EXPECT_TRUE(writeFile(page, "<!DOCTYPE html>\n<title>Shown</title>\n<h1>Shown</h1>\n"));
    return page;
}

/// Starts the editor on the page, until the page takes keys.
::testing::AssertionResult startOn(EditorProcess& editor, const QString& page)
{
    if (!editor.start({page}) || !editor.waitForKeyboardIn(page))
        return ::testing::AssertionFailure() << "no keyboard in the page: " << editor.log().toStdString();
    return ::testing::AssertionSuccess();
}

/// Whether the page shows its live preview.
bool previewing(EditorProcess& editor, const QString& page)
{
    return editor.document(page).value("livePreviewing").toBool();
}

/// Quits, answering any question with its first button; the exit code.
int quit(EditorProcess& editor)
{
    editor.setAlertPolicy(EditorProcess::firstButton());
    editor.post("command", {{"action", "terminate:"}});
    return editor.waitForExit();
}

} // namespace

TEST(WebEngineOnDemand, IsMappedOnlyOnceALivePreviewShows)
{
    EditorHome home;
    const QString page = writePage(home);
    EditorProcess editor(home);
    ASSERT_TRUE(startOn(editor, page));
    // Typing, saving and the rest of start-up need no web engine.
    ASSERT_TRUE(editor.type("<p>more</p>"));
    ASSERT_TRUE(editor.key("Ctrl+S"));
    ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return !editor.document(page).value("edited").toBool(); }));
    const QStringList atStart = webEngineLibraries(editor.pid());
    EXPECT_TRUE(atStart.isEmpty()) << "mapped before any page: " << atStart.join(' ').toStdString();

    ASSERT_TRUE(editor.command("toggleLivePreview:"));
    ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return hasWebEngineHelper(editor.pid()); }))
        << "no page was rendered: " << editor.log().toStdString();
    const QStringList mapped = webEngineLibraries(editor.pid());
    EXPECT_FALSE(mapped.filter(QRegularExpression("^libQt6WebEngineCore\\.so")).isEmpty()) << mapped.join(' ').toStdString();
    EXPECT_FALSE(editor.log().contains("web view module")) << editor.log().toStdString();
    // The editor goes on taking keys beside the page.
    ASSERT_TRUE(editor.type("x"));
    ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return editor.text(page).contains("<p>more</p>x"); }));
    EXPECT_EQ(quit(editor), 0);
}

// Help needs no web engine: its pages show in a window of their own.
TEST(WebEngineOnDemand, HelpShowsWithoutTheEngine)
{
    EditorHome home;
    const QString page = writePage(home);
    EditorProcess editor(home);
    ASSERT_TRUE(startOn(editor, page));
    ASSERT_TRUE(editor.command("showHelp:"));
    ASSERT_TRUE(editor.waitForState([](const QJsonObject& state) {
        return state.value("activeWindow").toString().endsWith(QStringLiteral("Kelp Studio Help"));
    })) << "no help window: " << editor.log().toStdString();
    const QStringList mapped = webEngineLibraries(editor.pid());
    EXPECT_TRUE(mapped.isEmpty()) << "mapped for help: " << mapped.join(' ').toStdString();
    EXPECT_FALSE(hasWebEngineHelper(editor.pid()));
    EXPECT_EQ(quit(editor), 0);
}

// Once a user has shown a live preview, a later run brings the engine up while the user
// pauses, before any page is asked for, so that run's first preview needs no engine
// start; the user's keys still reach the page meanwhile.
TEST(WebEngineOnDemand, AfterAWebViewALaterRunBringsItUpWhileTheUserPauses)
{
    EditorHome home;
    const QString page = writePage(home);
    {
        // The first run shows the preview and puts it away again: closed as the user
        // left it, the page would bring its preview back.
        EditorProcess editor(home);
        ASSERT_TRUE(startOn(editor, page));
        ASSERT_TRUE(editor.command("toggleLivePreview:"));
        ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return previewing(editor, page); }))
            << "no preview: " << editor.log().toStdString();
        ASSERT_TRUE(hasWebEngineHelper(editor.pid())) << "no engine helper beside the preview";
        ASSERT_TRUE(editor.command("toggleLivePreview:"));
        ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return !previewing(editor, page); })) << "the preview stayed";
        ASSERT_EQ(quit(editor), 0);
    }
    EditorProcess editor(home);
    ASSERT_TRUE(startOn(editor, page));
    ASSERT_TRUE(editor.type("<p>typed</p>"));
    ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return hasWebEngineHelper(editor.pid()); }))
        << "the engine did not come up ahead of the page: " << editor.log().toStdString();
    ASSERT_TRUE(editor.type("x"));
    ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return editor.text(page).contains("<p>typed</p>x"); }));
    EXPECT_EQ(quit(editor), 0);
}

// Live Preview asked for twice before the engine is up (a key pressed twice, a menu
// chosen again while the first preview was on its way) ends with no preview, as it
// does once the engine runs; asked a third time, the preview shows. The engine's start
// is held until both requests are in, so the second surely comes while it is down.
TEST(WebEngineOnDemand, AskedAgainBeforeTheEngineIsUpThePreviewIsNoLongerShown)
{
    EditorHome home;
    const QString page = writePage(home);
    EditorProcess editor(home);
    ASSERT_TRUE(startOn(editor, page));
    ASSERT_TRUE(editor.send("holdWebViews"));
    ASSERT_TRUE(editor.command("toggleLivePreview:"));
    ASSERT_TRUE(editor.waitForState([&](const QJsonObject& state) { return state.value("webViewsHeld").toBool(); }))
        << "the first request did not bring the engine's start: " << editor.log().toStdString();
    ASSERT_TRUE(editor.command("toggleLivePreview:"));
    const QJsonObject between = editor.state();
    ASSERT_FALSE(between.value("webViewsReady").toBool()) << "the engine was up before the second request";
    EXPECT_TRUE(between.value("webViewsHeld").toBool());
    EXPECT_FALSE(previewing(editor, page));
    ASSERT_TRUE(editor.send("releaseWebViews"));
    ASSERT_TRUE(editor.waitForState([&](const QJsonObject& state) { return state.value("webViewsReady").toBool(); }))
        << editor.log().toStdString();
    // A key after the engine is up reaches the page after anything the engine's end queued.
    ASSERT_TRUE(editor.type("x"));
    ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return editor.text(page).contains("x"); }));
    EXPECT_FALSE(previewing(editor, page));

    ASSERT_TRUE(editor.command("toggleLivePreview:"));
    ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return previewing(editor, page); }));
    EXPECT_EQ(quit(editor), 0);
}

// A component window left open at quit: its page goes before the engine's profile, so
// the engine shuts down with no page of its own still standing (it says so, and expects
// trouble, when one is).
TEST(WebEngineOnDemand, AComponentWindowOpenAtQuitLetsItsPageGoFirst)
{
    EditorHome home;
    const QString page = writePage(home);
    EditorProcess editor(home);
    ASSERT_TRUE(startOn(editor, page));
    ASSERT_TRUE(editor.command("showComponentLibrary:"));
    ASSERT_TRUE(editor.waitForState([](const QJsonObject& state) {
        return state.value("activeWindow").toString() == QStringLiteral("Component Library");
    })) << "no library: " << editor.log().toStdString();
    // The component the library shows first, chosen as its Select button is.
    ASSERT_TRUE(editor.key("Return"));
    ASSERT_TRUE(editor.waitForState([&](const QJsonObject& state) {
        const QString active = state.value("activeWindow").toString();
        return !active.isEmpty() && active != QStringLiteral("Component Library") && !active.endsWith(QStringLiteral("page.html"))
            && state.value("webViewsShown").toInt() > 0;
    })) << "no component window with its preview: " << editor.log().toStdString();
    EXPECT_EQ(quit(editor), 0);
    EXPECT_FALSE(editor.log().contains(QStringLiteral("still not deleted"))) << editor.log().toStdString();
}
