// The Open dialog as the user types a name in it.
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QRect onScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The name's completion list, whenever it shows (a name typed, or erased again), leaves
// "Open Folder as Project" in sight.
TEST(OpenPanelTest, TheNamesCompletionListLeavesOpenFolderAsProjectInSight)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"about.html", "alpha.css", "archive.php", "apps.js"})
        ASSERT_TRUE(testsupport::writeBytes(QDir(dir.path()).filePath(QString::fromLatin1(name)), "x\n"));
    QDir(dir.path()).mkpath(QStringLiteral("assets"));
    kit::UserDefaults::standard().resetForTesting();
    kit::DocumentController::resetSharedForTesting();
    auto* controller = new MyDocumentController(qApp); // the shared one, until the reset below

    int looked = 0;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }, 5000));
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        panel->setDirectory(dir.path());
        auto* openFolder = panel->findChild<QPushButton*>(QStringLiteral("openFolderButton"));
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(openFolder && name && name->completer());
        ASSERT_TRUE(QTest::qWaitFor([&] { return openFolder->isVisible() && name->isVisible(); }, 5000));
        // The list comes only for a name typed with the keyboard in the dialog.
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel, 5000));
        name->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 5000));
        QAbstractItemView* completions = name->completer()->popup();
        struct Step {
            const char* what;
            Qt::Key key;
        } steps[] = {{"typed", Qt::Key_A}, {"erased", Qt::Key_Backspace}};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            QTest::keyClick(name, step.key);
            // A list may take a moment to come (the folder is read on a worker).
            if (step.key == Qt::Key_A) {
                // (The folder is read on a worker: the names come after the key, and the list
                // is then asked for as the next key would.)
                EXPECT_TRUE(QTest::qWaitFor([&] {
                    if (!completions->isVisible() && name->completer()->completionCount() > 0)
                        name->completer()->complete();
                    return completions->isVisible();
                }, 5000)) << name->completer()->completionCount() << " names for \"" << name->completer()->completionPrefix().toStdString() << "\"";
            } else {
                QCoreApplication::processEvents();
            }
            if (completions->isVisible()) {
                ++looked;
                EXPECT_FALSE(onScreen(completions).intersects(onScreen(openFolder)))
                    << "list " << onScreen(completions).top() << ".." << onScreen(completions).bottom() << ", button at "
                    << onScreen(openFolder).top();
            }
        }
        panel->reject();
    });
    EXPECT_TRUE(controller->URLsFromRunningOpenPanel().isEmpty());
    EXPECT_GE(looked, 1);
    kit::DocumentController::resetSharedForTesting();
}

} // namespace
