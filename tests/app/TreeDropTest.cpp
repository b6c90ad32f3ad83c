// A file dragged from the project's tree into the text: the link goes in, and the
// text has the keyboard, so Ctrl+Z right after takes the drop back.
#include "RunningEditor.h"

#include "project/DirectoryItem.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectOutlineView.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>

using TreeDropTest = RunningEditor;

TEST_F(TreeDropTest, CtrlZRightAfterADropFromTheTreeTakesItBack)
{
    QDir(dir.path()).mkpath(QStringLiteral("site"));
    const QString page = file(QStringLiteral("site/index.html"), "<p>x</p>\n");
    const QString style = file(QStringLiteral("site/style.css"), "p { color: red }\n");
    kit::Error error;
    auto* project = qobject_cast<ProjectDocumentController*>(
        MyDocumentController::sharedDocumentController()->openWindowForURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("site"))), true, &error));
    ASSERT_TRUE(project);
    project->showItemAtPath(page);
    ASSERT_TRUE(waitFor([&] { return project->currentDocument() && project->currentDocument()->filePath() == page; }));
    MyDocument* document = project->currentDocument();
    const QString before = text(document);
    // The drag starts in the tree, which has the keyboard.
    ProjectOutlineView* tree = project->fileOutlineView();
    ASSERT_TRUE(giveKeyboard(tree));
    KELHTMLView* view = document->textView();
    QMimeData data;
    QList<DirectoryItem*> items{project->itemForPath(style)};
    ASSERT_TRUE(items.constFirst());
    ASSERT_TRUE(project->writeItemsToPasteboard(items, &data));
    const QPointF at(4, 4);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    ASSERT_TRUE(text(document).contains(QStringLiteral("style.css"))) << text(document).toStdString();
    // The next key goes to the text.
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == view; }, 10000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return text(document) == before; }, 10000)) << text(document).toStdString();
}
