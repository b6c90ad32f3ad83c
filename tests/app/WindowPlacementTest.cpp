// Every kind of window opens wholly on the screen, its window manager's frame
// included: document windows (a second one too), projects, the preferences on
// each pane, a window made by dragging a tab out, and every panel. Meant for a
// real X screen with a window manager (app_x11), where frames have a size.
#include "RunningEditor.h"
#include "SharedWindows.h"

#include "document/StandaloneDocumentController.h"
#include "document/TabView.h"
#include "document/TabbedEditorController.h"
#include "kit/WindowPlacement.h"
#include "project/KELReadOnlyDocumentController.h"
#include "project/ProjectDocumentController.h"
#include "support/HelpUtils.h"
#include "support/KELHelpWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>

#include <functional>
#include <optional>

namespace {

class WindowPlacementTest : public RunningEditor {
protected:
    void SetUp() override
    {
        RunningEditor::SetUp();
        putAwaySharedWindows();
        // Each window must be put wholly on screen by what shows it or moves it: no
        // later check of its moves puts it right.
        kit::setWindowFramingPeriodForTesting(0);
    }
    void TearDown() override
    {
        kit::setWindowFramingPeriodForTesting(-1);
        if (KELHelpWindow* help = KELHelpWindow::existingHelpWindow())
            help->hide();
        putAwaySharedWindows();
        RunningEditor::TearDown();
    }
    static QSet<QWidget*> shownWindows()
    {
        QSet<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
                shown.insert(w);
        return shown;
    }
    // Runs the step and answers the window it showed (the first new one).
    static QWidget* windowShownBy(const std::function<void()>& step)
    {
        const QSet<QWidget*> before = shownWindows();
        step();
        QWidget* shown = nullptr;
        const bool appeared = waitFor([&] {
            for (QWidget* w : shownWindows())
                if (!before.contains(w)) {
                    shown = w;
                    return true;
                }
            return false;
        });
        return appeared ? shown : nullptr;
    }
    // The frame as the X server has it (not as the toolkit believes it is): the
    // window's position from the server, the frame's extents from the window manager.
    static std::optional<QRect> serverFrame(QWidget* window)
    {
        auto run = [](const QString& program, const QStringList& arguments) {
            QProcess process;
            process.start(program, arguments);
            if (!process.waitForFinished(10000) || process.exitCode() != 0)
                return QString();
            return QString::fromLocal8Bit(process.readAllStandardOutput());
        };
        const QString id = QString::number(window->winId());
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        const QString extents = run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
        auto number = [&info](const char* label) {
            const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)")).match(info);
            return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
        };
        const QRegularExpressionMatch e = QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(extents);
        const auto x = number("Absolute upper-left X"), y = number("Absolute upper-left Y");
        const auto w = number("Width"), h = number("Height");
        if (!x || !y || !w || !h || !e.hasMatch())
            return std::nullopt;
        const int left = e.captured(1).toInt(), right = e.captured(2).toInt(), top = e.captured(3).toInt(), bottom = e.captured(4).toInt();
        return QRect(*x - left, *y - top, *w + left + right, *h + top + bottom);
    }
    static bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
    // The frame as the user sees it: with the X server at hand its word counts, else the toolkit's.
    static QRect shownFrame(QWidget* window)
    {
        return onX11() ? serverFrame(window).value_or(QRect()) : window->frameGeometry();
    }
    static std::string describe(const QRect& r)
    {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
            + std::to_string(r.height());
    }
    // Waits until the window's frame, as shown, meets the condition (the window manager
    // moves it a moment after it is asked to); a failure naming the frame it has when
    // it never does.
    static ::testing::AssertionResult frameComesTo(QWidget* window, const std::function<bool(const QRect&)>& condition,
                                                   const std::string& what)
    {
        QRect last;
        if (waitFor([&] {
                last = shownFrame(window);
                return condition(last);
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << what << ": the frame stays at " << describe(last) << " on the screen "
                                             << describe(window->screen()->availableGeometry());
    }
    // Moves the window by its frame and waits until its frame is there.
    static ::testing::AssertionResult moveFrameTo(QWidget* window, const QPoint& topLeft, const std::string& what)
    {
        // Asked again, by where the frame landed, while it is elsewhere: on a busy
        // machine the toolkit may hold the frame's extents as none for a while (its
        // copy was read before the window manager set them), and then puts the inside
        // where the frame was to go. This only places the window for the checks that
        // follow; what the program places itself is checked by them, by the server's frame.
        QElapsedTimer sinceAsked;
        kit::setWindowFrameTopLeft(window, topLeft);
        sinceAsked.start();
        QPoint asked = topLeft;
        return frameComesTo(window, [&](const QRect& frame) {
            if (frame.topLeft() == topLeft)
                return true;
            if (sinceAsked.elapsed() > 3000 && !frame.isNull()) {
                asked += topLeft - frame.topLeft();
                kit::setWindowFrameTopLeft(window, asked);
                sinceAsked.restart();
            }
            return false;
        }, what + " moved to " + std::to_string(topLeft.x()) + "," + std::to_string(topLeft.y()));
    }
    // The window as the window manager shows it: framed and, once placed, wholly on
    // its screen.
    static ::testing::AssertionResult wholyOnScreen(QWidget* window, const std::string& what)
    {
        if (!window)
            return ::testing::AssertionFailure() << what << ": no window showed";
        // Framed once the window manager has put its frame around it, as the server has
        // it (the toolkit may learn the frame's extents late on a busy machine).
        if (onX11() && !waitFor([window] {
                const std::optional<QRect> frame = serverFrame(window);
                return frame && frame->size() != window->size();
            }))
            return ::testing::AssertionFailure() << what << ": never framed (" << window->metaObject()->className() << " \""
                                                 << window->windowTitle().toStdString() << "\")";
        // The frame settles once the window manager has placed it (met at once when it is right).
        const QRect area = window->screen()->availableGeometry();
        return frameComesTo(window, [area](const QRect& frame) { return area.contains(frame); }, what + " wholly on screen");
    }
    static bool send(const QString& action) { return kit::ActionRouter::shared().sendAction(action); }
};

} // namespace

// A shown window moved by its frame lands with its frame where it was put, and one
// that hangs off the screen is brought back wholly onto it.
TEST_F(WindowPlacementTest, AShownWindowMovedByItsFrameLandsThere)
{
    MyDocument* document = open(file(QStringLiteral("moved.html"), "<p>x</p>\n"));
    ASSERT_TRUE(document);
    QWidget* window = document->textView()->window();
    ASSERT_TRUE(wholyOnScreen(window, "document window"));
    const QRect area = window->screen()->availableGeometry();
    const QSize frameSize = shownFrame(window).size();
    EXPECT_TRUE(moveFrameTo(window, QPoint(area.left() + 40, area.bottom() + 1 - frameSize.height() - 30), "document window"));
    // Hanging off the bottom right (as the user sees it, before anything pulls it
    // back): back on the screen, frame included.
    window->setGeometry(QRect(QPoint(area.right() - 200, area.bottom() - 100), window->size()));
    ASSERT_TRUE(frameComesTo(window, [area](const QRect& frame) {
        return frame.right() > area.right() && frame.bottom() > area.bottom();
    }, "document window put hanging off the bottom right"));
    kit::keepWindowOnScreen(window);
    EXPECT_TRUE(wholyOnScreen(window, "document window kept on screen"));
}

TEST_F(WindowPlacementTest, DocumentAndProjectWindowsOpenWhollyOnScreen)
{
    kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInStandaloneDocumentsKey, false);
    MyDocument* first = open(file(QStringLiteral("first.html"), "<p>1</p>\n"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(wholyOnScreen(first->textView()->window(), "standalone window"));
    MyDocument* second = nullptr;
    QWidget* secondWindow = windowShownBy([&] { second = open(file(QStringLiteral("second.html"), "<p>2</p>\n")); });
    EXPECT_TRUE(wholyOnScreen(secondWindow, "second standalone window"));
    ASSERT_TRUE(second && second->windowController() != first->windowController());
    // The first window low on the screen, its frame kept: the next window comes from
    // it, and one step below it would hang off the screen.
    QWidget* firstWindow = first->textView()->window();
    const QRect area = firstWindow->screen()->availableGeometry();
    ASSERT_TRUE(moveFrameTo(firstWindow, QPoint(area.left() + 2, area.bottom() + 1 - shownFrame(firstWindow).height()),
                            "first window"));
    QWidget* thirdWindow = windowShownBy([&] { open(file(QStringLiteral("third.html"), "<p>3</p>\n")); });
    EXPECT_TRUE(wholyOnScreen(thirdWindow, "third standalone window"));

    QDir(dir.path()).mkpath(QStringLiteral("site"));
    auto openProject = [&] {
        return windowShownBy([&] {
            kit::Error error;
            MyDocumentController::sharedDocumentController()->openWindowForURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("site"))), true, &error);
        });
    };
    QPointer<QWidget> project = openProject(); // it may go with its closing
    EXPECT_TRUE(wholyOnScreen(project, "project window"));
    // Left low on the screen and reopened: it comes back where it was, wholly on screen.
    ASSERT_TRUE(project);
    const QPoint low(area.left() + 60, area.bottom() + 1 - shownFrame(project).height());
    ASSERT_TRUE(moveFrameTo(project, low, "project window"));
    project->close();
    ASSERT_TRUE(waitFor([&] { return !project || !project->isVisible(); }));
    drainEvents();
    EXPECT_TRUE(wholyOnScreen(openProject(), "reopened project window"));
}

// A viewer (a PDF file, an image) opens over the window it was opened from, not in a
// corner of the screen away from it.
TEST_F(WindowPlacementTest, AViewerOpensOverTheWindowItWasOpenedFrom)
{
    QDir(dir.path()).mkpath(QStringLiteral("site"));
    {
        QPdfWriter writer(dir.filePath(QStringLiteral("site/book.pdf")));
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("page"));
    }
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("site/logo.png"))));
    kit::Error error;
    QWidget* project = windowShownBy([&] {
        MyDocumentController::sharedDocumentController()->openWindowForURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("site"))), true, &error);
    });
    ASSERT_TRUE(wholyOnScreen(project, "project window"));
    // Away from the top-left corner, where a window put nowhere lands.
    const QRect area = project->screen()->availableGeometry();
    const QRect frame = shownFrame(project);
    const QPoint away(area.right() + 1 - frame.width() - 10, area.bottom() + 1 - frame.height() - 10);
    ASSERT_TRUE(moveFrameTo(project, away, "project window"));
    for (const char* name : {"book.pdf", "logo.png"}) {
        SCOPED_TRACE(name);
        project->activateWindow();
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == project; }));
        QWidget* viewer = windowShownBy([&] {
            KELReadOnlyDocumentController::openReadOnlyDocument(QUrl::fromLocalFile(dir.filePath(QStringLiteral("site/") + QString::fromLatin1(name))), true);
        });
        ASSERT_TRUE(wholyOnScreen(viewer, name));
        const QRect opener = shownFrame(project);
        EXPECT_TRUE(frameComesTo(viewer, [&](const QRect& f) { return opener.contains(f.center()); }, std::string(name) + " over the project window at " + describe(opener)));
        viewer->close();
        drainEvents();
    }
    project->close();
    drainEvents();
}

TEST_F(WindowPlacementTest, ATabDraggedOutOpensItsWindowWhollyOnScreen)
{
    kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInStandaloneDocumentsKey, true);
    MyDocument* one = open(file(QStringLiteral("one.html"), "<p>1</p>\n"));
    MyDocument* two = open(file(QStringLiteral("two.html"), "<p>2</p>\n"));
    ASSERT_TRUE(one && two && one->windowController() == two->windowController());
    TabView* bar = two->windowController()->tabbedEditor()->tabView();
    const QRect area = bar->window()->screen()->availableGeometry();
    // The window in the middle of the screen, where the window manager finds no
    // room beside it for another of its size.
    QWidget* first = bar->window();
    const QSize firstSize = shownFrame(first).size();
    ASSERT_TRUE(moveFrameTo(first, area.center() - QPoint(firstSize.width() / 2, firstSize.height() / 2), "first window"));
    // Open Tab in New Window (the window manager places it), then dropped near each
    // corner of the screen.
    const QList<std::optional<QPoint>> drops = {std::nullopt, area.bottomRight() - QPoint(5, 5), area.bottomLeft() + QPoint(5, -5),
                                                area.topRight() + QPoint(-5, 5)};
    for (const std::optional<QPoint>& drop : drops) {
        Tab* tab = bar->tabs().size() > 1 ? bar->tabs().last() : nullptr;
        ASSERT_TRUE(tab);
        const QPointer<MyDocument> moved = tab->document(); // the tab goes with the drag
        QWidget* made = windowShownBy([&] {
            if (drop)
                bar->openInNewWindow(tab, true, *drop);
            else
                bar->openInNewWindow(tab);
        });
        EXPECT_TRUE(wholyOnScreen(made, "window of a dragged-out tab"));
        // Back into the first window for the next drop.
        if (made && moved) {
            auto* controller = dynamic_cast<DocumentWindowController*>(kit::ActionRouter::shared().windowResponder(made));
            ASSERT_TRUE(controller);
            controller->removeDocument(moved);
            one->windowController()->addDocument(moved);
            one->windowController()->setCurrentDocument(moved);
            drainEvents();
        }
        bar = one->windowController()->tabbedEditor()->tabView();
    }
}

TEST_F(WindowPlacementTest, ThePreferencesOnEveryPaneStayWhollyOnScreen)
{
    QWidget* window = windowShownBy([] { send(QStringLiteral("showPreferencePanel2:")); });
    ASSERT_TRUE(wholyOnScreen(window, "preferences"));
    const QRect area = window->screen()->availableGeometry();
    // At the bottom of the screen, where each taller pane would run past its bottom.
    // Placed by the frame as the server has it: the toolkit may learn the frame's
    // extents late on a busy machine.
    int taller = 0; // the panes that would have run past the bottom
    for (const PreferenceItem& item : PreferenceController2::sharedInstance().items()) {
        const QRect placed = shownFrame(window);
        ASSERT_TRUE(moveFrameTo(window, QPoint(placed.x(), area.bottom() + 1 - placed.height()), "preferences"));
        const int height = window->height();
        PreferenceController2::sharedInstance().showPreferencesPane(item.identifier);
        if (window->height() > height)
            ++taller;
        EXPECT_TRUE(wholyOnScreen(window, "preferences, " + item.name.toStdString()));
    }
    EXPECT_GT(taller, 0) << "no pane is taller than the one before it: nothing had to be kept on screen";
    // Closed there and opened again.
    window->close();
    QWidget* again = windowShownBy([] { send(QStringLiteral("showPreferencePanel2:")); });
    EXPECT_TRUE(wholyOnScreen(again, "preferences opened again"));
}

TEST_F(WindowPlacementTest, EveryPanelOpensWhollyOnScreen)
{
    MyDocument* document = open(file(QStringLiteral("page.html"), "<html><body><p>x</p></body></html>\n"));
    ASSERT_TRUE(document);
    QWidget* main = document->textView()->window();
    // The document window low on the screen: panels placed over it must stay on screen.
    const QRect area = main->screen()->availableGeometry();
    const QSize mainSize = shownFrame(main).size();
    ASSERT_TRUE(moveFrameTo(main, QPoint(area.right() + 1 - mainSize.width(), area.bottom() + 1 - mainSize.height()), "document window"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString picturePath = dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(picturePath));
    HelpUtils::setOpenerForTesting({});
    const struct {
        const char* name;
        QString action;
    } panels[] = {
        {"Find", QStringLiteral("orderFrontFindPanel:")},
        {"Batch Find", QStringLiteral("showBatchTextFinderPanel:")},
        {"Go to Line", QStringLiteral("showGoToLineNumberPanel:")},
        {"Advanced Insert", QStringLiteral("showAdvancedInsertPanel:")},
        {"Insert Color", QStringLiteral("showInsertColorPanel:")},
        {"Insert Meta Tag", QStringLiteral("showInsertMetaTagPanel:")},
        {"Component Library", QStringLiteral("showComponentLibrary:")},
        {"Code Clips", QStringLiteral("manageCodeClips:")},
        {"Open Quickly", QStringLiteral("openQuickly:")},
        {"Get Info", QStringLiteral("getInfo:")},
        {"Error Checker", QStringLiteral("showErrorChecker:")},
        {"Help", QStringLiteral("showHelp:")},
        {"Link component", QStringLiteral("showInsertLinkPanel:")},
        {"Image Map", QStringLiteral("showInsertImageMapPanel:")},
    };
    for (const auto& panel : panels) {
        ASSERT_TRUE(bringToFront(document)) << panel.name;
        QWidget* window = windowShownBy([&] { EXPECT_TRUE(send(panel.action)) << panel.name; });
        EXPECT_TRUE(wholyOnScreen(window, panel.name));
        if (window && window != main)
            window->hide();
        closeComponentWindows();
    }
    QWidget* viewer = windowShownBy([&] { AppController::sharedInstance().openFile(picturePath); });
    EXPECT_TRUE(wholyOnScreen(viewer, "picture viewer"));
}
