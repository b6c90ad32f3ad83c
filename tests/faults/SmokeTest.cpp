/*
 * Starts the editor on a page, types, saves with Ctrl+S, checks the file on disk, and quits with
 * exit code 0.
 */
#include "EditorProcess.h"

using namespace faults;

TEST(Smoke, StartsTypesAndQuits)
{
    EditorHome home;
    const QString page = home.files("page.html");
    ASSERT_TRUE(writeFile(page, "<p>old</p>\n"));
    EditorProcess editor(home);
    ASSERT_TRUE(editor.start({page}));
    ASSERT_TRUE(editor.waitForKeyboardIn(page)) << editor.log().toStdString();
    ASSERT_TRUE(editor.type("new "));
    qDebug() << editor.document(page);
    ASSERT_TRUE(editor.key("Ctrl+S"));
    // The file is read only after the edited flag clears, so the save has finished before the
    // check.
    ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) { return !editor.document(page).value("edited").toBool(); }));
    // The typed "new " comes before the old text because the caret starts at the front.
    EXPECT_EQ(readFile(page), "new <p>old</p>\n");
    editor.post("command", {{"action", "terminate:"}});
    EXPECT_EQ(editor.waitForExit(), 0);
}
