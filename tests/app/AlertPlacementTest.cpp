// An alert stands over the window it belongs to, also while another window is in
// front: the question about a document's encoding over that document's window, the
// rename alerts of a project over the project's window. (Every alert of the
// end-to-end tests is checked for a window by RunningEditor as well.)
#include "RunningEditor.h"

#include "kit/StringEncodings.h"
#include "kit/WindowPlacement.h"
#include "project/DirectoryItem.h"
#include "project/ProjectDocumentController.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

class AlertPlacementTest : public RunningEditor {
protected:
    void SetUp() override
    {
        RunningEditor::SetUp();
        kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInStandaloneDocumentsKey, false);
        kit::Alert::setObserverForTesting([this](const kit::Alert& alert) {
            shownOver << alert.windowShownOver();
            if (!alertLiesOverAWindow(alert))
                alertsAwayFromTheirWindow << alert.messageText();
        });
    }
    QList<QWidget*> shownOver;
};

} // namespace

TEST_F(AlertPlacementTest, EachAlertStandsOverItsOwnWindowWhateverIsInFront)
{
    QDir(dir.path()).mkpath(QStringLiteral("site"));
    file(QStringLiteral("site/a.html"), "<p>a</p>\n");
    file(QStringLiteral("site/b.html"), "<p>b</p>\n");
    struct Case {
        const char* what;
        // Does what shows the alert; answers the window it belongs to.
        std::function<QWidget*()> act;
        const char* message;
    };
    MyDocument* front = nullptr;
    const Case cases[] = {
        {"typing a character the page's encoding cannot hold", [&]() -> QWidget* {
             MyDocument* latin = open(file(QStringLiteral("latin.html"), "<p>caf\xE9 cr\xE8me br\xFBl\xE9" "e</p>\n"));
             if (!latin)
                 return nullptr;
             // "ő" is in no Western encoding.
             EXPECT_FALSE(kit::canEncodeString(QString(QChar(0x0151)), latin->encoding()));
             front = open(file(QStringLiteral("front.html"), "<p>front</p>\n"));
             latin->textView()->setSelectedRange(kit::Range(3, 0));
             latin->textView()->insertText(QString(QChar(0x0151)));
             EXPECT_TRUE(waitFor([&] { return !latin->willShowEncodingAlert(); }));
             return latin->textView()->window();
         },
         "can no longer be saved"},
        {"saving in an encoding the page does not declare", [&]() -> QWidget* {
             MyDocument* page = open(file(QStringLiteral("declared.html"), "<meta charset=\"utf-8\"><p>caf\xC3\xA9</p>\n"));
             if (!page)
                 return nullptr;
             front = open(file(QStringLiteral("front2.html"), "<p>front</p>\n"));
             page->setEncodingForSaving(kit::ISOLatin1StringEncoding);
             kit::Error error;
             page->saveToURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("declared-latin.html"))), page->fileType(),
                             kit::SaveOperation::SaveAs, &error);
             return page->textView()->window();
         },
         "declares the encoding"},
        {"renaming onto a name that exists", [&]() -> QWidget* {
             kit::Error error;
             auto* project = qobject_cast<ProjectDocumentController*>(MyDocumentController::sharedDocumentController()->openWindowForURL(
                 QUrl::fromLocalFile(dir.filePath(QStringLiteral("site"))), true, &error));
             if (!project)
                 return nullptr;
             front = open(file(QStringLiteral("front3.html"), "<p>front</p>\n"));
             project->renameItem(project->itemForPath(dir.filePath(QStringLiteral("site/a.html"))), QStringLiteral("b.html"));
             return project->window();
         },
         "File Name Exists"},
        {"renaming to no name", [&]() -> QWidget* {
             auto* project = ProjectDocumentController::projectForDirectory(dir.filePath(QStringLiteral("site")));
             if (!project)
                 return nullptr;
             front = open(file(QStringLiteral("front4.html"), "<p>front</p>\n"));
             project->renameItem(project->itemForPath(dir.filePath(QStringLiteral("site/a.html"))), QString());
             return project->window();
         },
         "Rename Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shownOver.clear();
        alerts.clear();
        QWidget* own = c.act();
        ASSERT_TRUE(own);
        ASSERT_TRUE(front);
        ASSERT_NE(front->textView()->window(), own);
        ASSERT_EQ(alerts.size(), 1) << alerts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(alerts.constFirst().contains(QLatin1String(c.message))) << alerts.constFirst().toStdString();
        ASSERT_EQ(shownOver.size(), 1);
        EXPECT_EQ(shownOver.constFirst(), own) << (shownOver.constFirst() ? shownOver.constFirst()->windowTitle().toStdString() : "none");
    }
}

// A real alert (not answered for the test) stands centred over its window, which it
// keeps waiting; without a window it stands over the window in front.
TEST_F(AlertPlacementTest, ARealAlertIsCentredOverItsWindow)
{
    kit::Alert::setResponderForTesting({});
    MyDocument* document = open(file(QStringLiteral("own.html"), "<p>own</p>\n"));
    ASSERT_TRUE(document);
    QWidget* window = document->textView()->window();
    kit::setWindowFrameTopLeft(window, QPoint(200, 120));
    ASSERT_TRUE(waitFor([&] { return window->pos() == QPoint(200, 120) || window->frameGeometry().topLeft() == QPoint(200, 120); }));
    QRect alertFrame;
    QRect windowFrame;
    QWidget* parent = nullptr;
    QTimer::singleShot(0, window, [&] {
        // Once the alert shows: where it stands, then its answer.
        QTimer* poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, window, [&, poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Both as they stand when the alert shows: a window manager may still
            // be placing the window, and a shown alert does not follow it.
            alertFrame = box->frameGeometry();
            windowFrame = window->frameGeometry();
            parent = box->parentWidget();
            poll->deleteLater();
            box->buttons().constFirst()->click();
        });
        poll->start(10);
    });
    kit::Alert alert;
    alert.setWindow(document->textView());
    alert.setMessageText(QStringLiteral("Over its window"));
    alert.addButton(QStringLiteral("OK"));
    alert.runModal();
    kit::Alert::setResponderForTesting([this](const kit::Alert& a) {
        alerts << a.messageText();
        return kit::Alert::FirstButtonReturn;
    });
    EXPECT_EQ(parent, window);
    ASSERT_TRUE(alertFrame.isValid());
    // Where windows stand is up to a window system (the tests run on X as well).
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    EXPECT_TRUE(windowFrame.contains(alertFrame.center()))
        << alertFrame.center().x() << "," << alertFrame.center().y() << " not over the window at " << windowFrame.x()
        << "," << windowFrame.y();
}
