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

} // namespace

TEST(WebEngineOnDemand, IsMappedOnlyOnceALivePreviewShows)
{
    EditorHome home;
    const QString page = home.files("page.html");
    ASSERT_TRUE(writeFile(page, "<!DOCTYPE html>\n<title>Shown</title>\n<h1>Shown</h1>\n"));
    EditorProcess editor(home);
    ASSERT_TRUE(editor.start({page}));
    ASSERT_TRUE(editor.waitForKeyboardIn(page)) << editor.log().toStdString();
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
    editor.setAlertPolicy(EditorProcess::firstButton());
    editor.post("command", {{"action", "terminate:"}});
    EXPECT_EQ(editor.waitForExit(), 0);
}

// Once a user has shown a live preview, a later run brings the engine up while the
// user pauses, before any page is asked for, so that run's first preview needs no
// engine start; the user's keys still reach the page meanwhile.
TEST(WebEngineOnDemand, AfterAPreviewALaterRunBringsItUpWhileTheUserPauses)
{
    EditorHome home;
    const QString page = home.files("page.html");
    ASSERT_TRUE(writeFile(page, "<!DOCTYPE html>\n<title>Shown</title>\n<h1>Shown</h1>\n"));
    {
        EditorProcess editor(home);
        ASSERT_TRUE(editor.start({page}));
        ASSERT_TRUE(editor.waitForKeyboardIn(page)) << editor.log().toStdString();
        ASSERT_TRUE(editor.command("toggleLivePreview:"));
        ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return hasWebEngineHelper(editor.pid()); }))
            << editor.log().toStdString();
        // Closed as the user left it, the page would bring its preview back: hidden first.
        ASSERT_TRUE(editor.command("toggleLivePreview:"));
        editor.setAlertPolicy(EditorProcess::firstButton());
        editor.post("command", {{"action", "terminate:"}});
        ASSERT_EQ(editor.waitForExit(), 0);
    }
    EditorProcess editor(home);
    ASSERT_TRUE(editor.start({page}));
    ASSERT_TRUE(editor.waitForKeyboardIn(page)) << editor.log().toStdString();
    ASSERT_TRUE(editor.type("<p>typed</p>"));
    ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return hasWebEngineHelper(editor.pid()); }))
        << "the engine did not come up ahead of the preview: " << editor.log().toStdString();
    ASSERT_TRUE(editor.type("x"));
    ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return editor.text(page).contains("<p>typed</p>x"); }));
    editor.setAlertPolicy(EditorProcess::firstButton());
    editor.post("command", {{"action", "terminate:"}});
    EXPECT_EQ(editor.waitForExit(), 0);
}
