// Faults around opening: a file far over the size limit, from every way a file
// comes in, and a syntax definition of the program that cannot be read.

#include "EditorProcess.h"

using namespace faults;

// A file over the size limit is refused with a message, from the command line,
// the Open panel and a second start alike, without being read: the editor holds
// no more memory than it did.
TEST(OpenFaults, AFileOverTheSizeLimitIsRefusedUnread)
{
    EditorHome home;
    const QString big = home.files("huge.html");
    {
        // Text where the editor looks for binary data, then sparse: it takes no room
        // on the disk, but reading it would take 2.1 GB.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.write(QByteArray("<p>text</p>\n").repeated(8000)));
        ASSERT_TRUE(file.resize(qint64(2100) << 20));
    }
    constexpr qint64 MostGrowthMiB = 300;
    for (const QString way : {"file manager", "Open panel", "second start"}) {
        SCOPED_TRACE(way.toStdString());
        EditorProcess editor(home);
        ASSERT_TRUE(editor.start());
        ASSERT_TRUE(editor.waitForLaunch());
        const qint64 before = editor.peakMemoryMiB();
        if (way == "file manager") {
            editor.post("open", {{"paths", QJsonArray{big}}});
        } else if (way == "Open panel") {
            editor.post("command", {{"action", "openDocument:"}});
            const std::optional<Alert> panel = editor.waitForAlert();
            ASSERT_TRUE(panel && panel->message == "openPanel");
            ASSERT_TRUE(editor.answer(big));
        } else {
            EditorProcess second(home, "second");
            second.launch({big});
            EXPECT_EQ(second.waitForExit(), 0) << second.log().toStdString();
        }
        const std::optional<Alert> refused = editor.waitForAlert();
        ASSERT_TRUE(refused) << editor.log().toStdString();
        EXPECT_TRUE(refused->text().contains("too large")) << refused->text().toStdString();
        EXPECT_TRUE(refused->text().contains("huge.html")) << refused->text().toStdString();
        EXPECT_LT(editor.peakMemoryMiB() - before, MostGrowthMiB) << "the file was read";
        ASSERT_TRUE(editor.answer(refused->buttons.value(0, "OK")));
        ASSERT_TRUE(editor.waitForState([](const QJsonObject& state) { return !state.value("alertWaiting").toBool(); }));
        editor.setAlertPolicy(EditorProcess::firstButton());
        editor.post("command", {{"action", "terminate:"}});
        EXPECT_EQ(editor.waitForExit(), 0);
    }
    // And on the command line of the first start.
    EditorProcess editor(home, "started");
    editor.launch({big});
    ASSERT_TRUE(editor.connectToHook());
    const std::optional<Alert> refused = editor.waitForAlert();
    ASSERT_TRUE(refused) << editor.log().toStdString();
    EXPECT_TRUE(refused->text().contains("too large")) << refused->text().toStdString();
    EXPECT_LT(editor.peakMemoryMiB(), 1024) << "the file was read";
}

// A syntax definition of the program that cannot be read is named, with the
// line where it breaks, where it matters: a page of its type is not recognized.
TEST(OpenFaults, ABrokenSyntaxDefinitionIsNamedWithItsLine)
{
    EditorHome home;
    // The program's resources, with its HTML definition cut short.
    const QString resources = home.path("resources");
    const QString real = qEnvironmentVariable("KELP_STUDIO_RESOURCES");
    ASSERT_FALSE(real.isEmpty());
    QDir().mkpath(resources + "/Syntax");
    for (const QString& name : QDir(real).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (name != "Syntax") {
            ASSERT_TRUE(QFile::link(real + "/" + name, resources + "/" + name));
        }
    }
    for (const QString& name : QDir(real + "/Syntax").entryList(QDir::Files)) {
        if (name != "HTML.xml") {
            ASSERT_TRUE(QFile::link(real + "/Syntax/" + name, resources + "/Syntax/" + name));
        }
    }
    const QByteArray definition = readFile(real + "/Syntax/HTML.xml");
    ASSERT_FALSE(definition.isEmpty());
    const qsizetype cut = definition.indexOf('\n', definition.size() / 2);
    ASSERT_TRUE(writeFile(resources + "/Syntax/HTML.xml", definition.left(cut) + "\n<broken\n"));
    const QString page = home.files("page.html");
    ASSERT_TRUE(writeFile(page, "<p>page</p>\n"));
    QProcessEnvironment extra;
    extra.insert("KELP_STUDIO_RESOURCES", resources);
    EditorProcess editor(home);
    editor.launch({page}, extra);
    ASSERT_TRUE(editor.connectToHook());
    const std::optional<Alert> told = editor.waitForAlert();
    ASSERT_TRUE(told) << editor.log().toStdString();
    EXPECT_TRUE(told->text().contains("HTML.xml")) << told->text().toStdString();
    EXPECT_TRUE(told->text().contains("line ")) << told->text().toStdString();
}
