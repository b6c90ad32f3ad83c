// Ctrl+N pressed in a project window, whatever the window that takes new documents
// is doing (there is none yet, it is behind, it is minimized): the new document
// shows in front with the keyboard in its text, so what is typed next never lands
// in the project's page. Also run on an X screen with a window manager (app_x11),
// where the keys are real ones.
#include "RunningEditor.h"
#include "TestRequirements.h"
#include "project/ProjectDocumentController.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace {

using NewDocumentFaultTest = RunningEditor;

// Keys as the user types them: through the X server where there is one (window
// activation then follows the user's own keys), else Qt's.
void press(const char* xdotoolKeys, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text = QString())
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(xdotoolKeys)});
            return;
        }
        // Qt's keys then, which skip the window manager: a failure where xdotool is required.
        if (const std::string failure = testsupport::failureForMissing(QStringLiteral("xdotool"), "no xdotool, keys sent through Qt");
            !failure.empty())
            ADD_FAILURE() << failure;
    }
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), key, text, modifiers);
}

} // namespace

TEST_F(NewDocumentFaultTest, CtrlNInAProjectWindowShowsTheNewDocumentInFrontWithTheKeyboard)
{
    kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInStandaloneDocumentsKey, true);
    QDir(dir.path()).mkpath(QStringLiteral("site"));
    const QString page = file(QStringLiteral("site/index.html"), "<p>keep me</p>\n");
    kit::Error error;
    auto* project = qobject_cast<ProjectDocumentController*>(
        MyDocumentController::sharedDocumentController()->openWindowForURL(QUrl::fromLocalFile(dir.filePath("site")), true, &error));
    ASSERT_TRUE(project);
    project->openAndDisplayDocumentWithURL(QUrl::fromLocalFile(page));
    ASSERT_TRUE(waitFor([&] { return project->currentDocument() && project->currentDocument()->filePath() == page; }));
    MyDocument* pageDocument = project->currentDocument();

    const struct {
        const char* standalone; // the window that takes new documents
        std::function<void(QWidget*)> leave;
    } cases[] = {
        {"none yet", {}},
        {"behind the project", [](QWidget*) {}},
        {"minimized", [](QWidget* window) { window->showMinimized(); }},
    };
    QPointer<QWidget> standalone;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standalone);
        if (standalone && c.leave)
            c.leave(standalone);
        ASSERT_TRUE(giveKeyboard(pageDocument->textView()));
        const QList<kit::Document*> before = MyDocumentController::sharedDocumentController()->documents();
        press("ctrl+n", Qt::Key_N, Qt::ControlModifier);
        MyDocument* fresh = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (kit::Document* d : MyDocumentController::sharedDocumentController()->documents())
                if (!before.contains(d))
                    fresh = qobject_cast<MyDocument*>(d);
            return fresh && fresh->textView() && QApplication::focusWidget() == fresh->textView();
        }, 20000)) << "the keyboard is in "
                   << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing")
                   << " of " << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "no window");
        QWidget* window = fresh->textView()->window();
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        EXPECT_EQ(QApplication::activeWindow(), window);
        press("X", Qt::Key_X, Qt::ShiftModifier, QStringLiteral("X"));
        EXPECT_TRUE(waitFor([&] { return text(fresh).startsWith(QLatin1Char('X')); })) << text(fresh).toStdString();
        EXPECT_EQ(text(pageDocument), QStringLiteral("<p>keep me</p>\n"));
        standalone = window;
    }
}
