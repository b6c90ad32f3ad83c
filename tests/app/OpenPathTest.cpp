// Where an opened thing lands: a file, a file of an open project, a folder, a
// subfolder of an open project, a picture (of the project or not), a PDF file and a
// file of an unknown type, each opened from the Open dialog, the command line, a
// second start and the project's tree, once and again while it is open: the window
// and the tab each one shows in, and that opening it again makes no second one.
#include "RunningEditor.h"

#include "app/KELInstanceServer.h"
#include "editor/BatchTextFinder.h"
#include "project/OpenQuicklyController.h"
#include "document/StandaloneDocumentController.h"
#include "document/TabbedEditorController.h"
#include "project/DirectoryItem.h"
#include "project/KELImageController.h"
#include "project/KELPDFController.h"
#include "project/KELReadOnlyDocumentController.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectOutlineView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollArea>

#include <atomic>
#include <functional>
#include <thread>

namespace {

enum class Way { OpenPanel, CommandLine, SecondStart, Tree, OpenRecent, OpenQuickly, BatchFind, Restoration };

const char* nameOf(Way way)
{
    switch (way) {
    case Way::OpenPanel:
        return "Open dialog";
    case Way::CommandLine:
        return "command line";
    case Way::SecondStart:
        return "second start";
    case Way::Tree:
        return "project tree";
    case Way::OpenRecent:
        return "Open Recent";
    case Way::OpenQuickly:
        return "Open Quickly";
    case Way::BatchFind:
        return "Batch Find's results";
    case Way::Restoration:
        return "windows restored at a start";
    }
    return "";
}

// Where a thing should land.
enum class Landing {
    StandaloneTab,   // a text document, the current one of a standalone window
    SiteTab,         // a text document, the current one of the site's project window
    SitePictureTab,  // the picture shown in the site's project window
    SiteTreeRow,     // the folder selected in the site's tree, no window of its own
    SiteTreeOpen,    // the folder expanded in the site's tree
    ProjectWindow,   // a project window of the folder
    ImageViewer,
    PDFViewer,
    External,        // handed to the desktop's application
};

class OpenPathTest : public RunningEditor {
protected:
    void SetUp() override
    {
        RunningEditor::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("site/pages")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("other")));
        file(QStringLiteral("site/index.html"), "<p>site</p>\n");
        file(QStringLiteral("site/pages/about.html"), "<p>about</p>\n");
        file(QStringLiteral("site/notes.xyz"), "notes of the site\n");
        file(QStringLiteral("page.html"), "<p>page</p>\n");
        file(QStringLiteral("data.xyz"), "plain data\n");
        file(QStringLiteral("other/a.html"), "<p>a</p>\n");
        picture(dir.filePath(QStringLiteral("site/pic.png")), QSize(20, 10));
        picture(dir.filePath(QStringLiteral("photo.png")), QSize(30, 15));
        pdf(dir.filePath(QStringLiteral("site/doc.pdf")));
        pdf(dir.filePath(QStringLiteral("manual.pdf")));
        AppController::sharedInstance().setExternalOpenerForTesting([this](const QString& path) {
            handedOut << path;
            return true;
        });
    }
    void TearDown() override
    {
        AppController::sharedInstance().setExternalOpenerForTesting({});
        closeViewers();
        RunningEditor::TearDown();
    }

    static void picture(const QString& path, QSize size, QColor color = Qt::darkCyan)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(path, "PNG"));
    }
    static void pdf(const QString& path)
    {
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("A page"));
    }
    static void closeViewers()
    {
        for (KELReadOnlyDocumentController* viewer : KELReadOnlyDocumentController::openControllers())
            viewer->close();
        drainEvents();
    }

    QString site() const { return dir.filePath(QStringLiteral("site")); }
    static QList<ProjectDocumentController*> projects()
    {
        QList<ProjectDocumentController*> list;
        for (DocumentWindowController* window : MyDocumentController::sharedDocumentController()->projectDocuments())
            if (auto* project = qobject_cast<ProjectDocumentController*>(window); project && !project->isClosingWindow())
                list << project;
        return list;
    }
    static QList<ProjectDocumentController*> projectsOf(const QString& folder)
    {
        QList<ProjectDocumentController*> list;
        for (ProjectDocumentController* project : projects())
            if (project->directory() == folder)
                list << project;
        return list;
    }
    ProjectDocumentController* siteProject() const
    {
        const QList<ProjectDocumentController*> list = projectsOf(site());
        return list.size() == 1 ? list.constFirst() : nullptr;
    }
    // Every window closed but the site's project window, which is open.
    ::testing::AssertionResult startFromTheSite()
    {
        closeViewers();
        KELCloseAllDocumentsWithoutAsking();
        drainEvents();
        handedOut.clear();
        kit::Error error;
        MyDocumentController::sharedDocumentController()->openWindowForURL(QUrl::fromLocalFile(site()), true, &error);
        if (!waitFor([this] { return siteProject() && siteProject()->window()->isVisible(); }))
            return ::testing::AssertionFailure() << "the site's project did not open";
        return ::testing::AssertionSuccess();
    }

    // Opens the path the way given (with the site open, for the tree).
    void openBy(Way way, const QString& path)
    {
        switch (way) {
        case Way::OpenPanel:
            kit::DocumentController::setOpenPanelResponderForTesting([path] { return QList<QUrl>{QUrl::fromLocalFile(path)}; });
            EXPECT_TRUE(kit::ActionRouter::shared().sendAction(QStringLiteral("openDocument:")));
            kit::DocumentController::setOpenPanelResponderForTesting({});
            break;
        case Way::CommandLine:
            restartWith(path);
            break;
        case Way::SecondStart: {
            // Another process's start, handed to this one over its socket (run beside
            // this thread, whose event loop answers it).
            KELOpenRequest request;
            request.paths << path;
            const QString server = dir.filePath(QStringLiteral("instance-%1").arg(sessions()));
            std::atomic<int> handed{-1};
            std::thread start([&] { handed = KELInstanceServer::handOff(request, server, 30000) ? 1 : 0; });
            EXPECT_TRUE(waitFor([&] { return handed.load() >= 0; }));
            start.join();
            EXPECT_EQ(handed.load(), 1) << "the running program did not take the file";
            break;
        }
        case Way::Tree: {
            ProjectDocumentController* project = siteProject();
            ASSERT_TRUE(project);
            DirectoryItem* item = project->itemForPath(path);
            ASSERT_TRUE(item) << path.toStdString();
            // As a double click on its row.
            project->outlineViewShowItem(project->fileOutlineView(), item, 1);
            break;
        }
        case Way::OpenRecent: {
            MyDocumentController::sharedDocumentController()->noteNewRecentDocumentURL(QUrl::fromLocalFile(path));
            QMenu menu;
            AppController::sharedInstance().buildRecentDocumentsMenu(&menu);
            QAction* entry = nullptr;
            for (QAction* action : menu.actions())
                if (action->toolTip() == path)
                    entry = action;
            ASSERT_TRUE(entry) << "not in the menu";
            entry->trigger();
            break;
        }
        case Way::OpenQuickly: {
            OpenQuicklyController& panel = OpenQuicklyController::sharedInstance();
            panel.showWindow();
            panel.fileRegexField()->setText(QFileInfo(path).fileName());
            ASSERT_TRUE(waitFor([&] { return panel.openButton()->isEnabled() && panel.fileTableView()->model()->rowCount() == 1; }));
            panel.open();
            break;
        }
        case Way::BatchFind: {
            // A match chosen in the list.
            BatchTextFinder& finder = BatchTextFinder::shared();
            finder.showWindow();
            finder.findComboBox()->setEditText(QFileInfo(path).completeBaseName());
            QSignalSpy found(&finder, &BatchTextFinder::findFinished);
            ASSERT_TRUE(finder.find());
            ASSERT_TRUE(found.wait(Deadline));
            BatchTextOutlineViewItem* match = nullptr;
            for (const auto& file : finder.outlineViewItemsArray())
                if (file->filePath == path && !file->containedItemsArray.isEmpty())
                    match = file->containedItemsArray.constFirst().get();
            ASSERT_TRUE(match) << "not found";
            finder.openItem(match);
            break;
        }
        case Way::Restoration:
            // The program starts again with the windows it has now.
            restartWith(QString());
            break;
        }
    }
    // The program starts again with the windows it has now, and the path on its command line.
    void restartWith(const QString& path)
    {
        const QString saved = dir.filePath(QStringLiteral("restart-%1.plist").arg(sessions()));
        ASSERT_TRUE(KELSaveWindowsForRestoration(saved));
        closeViewers();
        endSession();
        KELApplication::Options options;
        options.serverName = dir.filePath(QStringLiteral("instance-%1").arg(++sessions()));
        options.restorationPath = saved;
        app = std::make_unique<KELApplication>(options);
        KELOpenRequest request;
        if (!path.isEmpty())
            request.paths << path;
        ASSERT_TRUE(app->start(request));
        ASSERT_TRUE(waitFor([this] { return app->hasFinishedLaunching() && MyDocumentController::sharedDocumentController(); }));
    }

    static QList<KELReadOnlyDocumentController*> viewersOf(const QString& path)
    {
        QList<KELReadOnlyDocumentController*> list;
        for (KELReadOnlyDocumentController* viewer : KELReadOnlyDocumentController::openControllers())
            if (viewer->documentURL() == QUrl::fromLocalFile(path) && viewer->window() && viewer->window()->isVisible())
                list << viewer;
        return list;
    }
    static MyDocument* documentOf(const QString& path)
    {
        return qobject_cast<MyDocument*>(MyDocumentController::sharedDocumentController()->documentForURL(QUrl::fromLocalFile(path)));
    }

    // Whether the path shows where it should (and only there).
    ::testing::AssertionResult landed(const QString& path, Landing landing) const
    {
        ProjectDocumentController* project = siteProject();
        MyDocument* document = documentOf(path);
        const auto fail = [] { return ::testing::AssertionFailure(); };
        switch (landing) {
        case Landing::StandaloneTab:
        case Landing::SiteTab: {
            if (!document)
                return fail() << "no document";
            DocumentWindowController* window = document->windowController();
            if (landing == Landing::SiteTab && (!project || window != project))
                return fail() << "not in the site's window";
            if (landing == Landing::StandaloneTab && !qobject_cast<StandaloneDocumentController*>(window))
                return fail() << "not in a standalone window";
            if (window->currentDocument() != document)
                return fail() << "not its window's current tab";
            if (!window->window() || !window->window()->isVisible())
                return fail() << "its window is not shown";
            if (!viewersOf(path).isEmpty())
                return fail() << "a viewer too";
            break;
        }
        case Landing::SitePictureTab:
            if (!project || !project->tabbedEditor() || project->tabbedEditor()->currentPath() != path || project->currentDocument())
                return fail() << "not the site window's current tab";
            if (!viewersOf(path).isEmpty() || document)
                return fail() << "a window of its own too";
            break;
        case Landing::SiteTreeRow:
            if (!project || !project->fileOutlineView()->selectedItem() || project->fileOutlineView()->selectedItem()->path() != path)
                return fail() << "not selected in the site's tree";
            if (!projectsOf(path).isEmpty())
                return fail() << "a project window of its own";
            break;
        case Landing::SiteTreeOpen: {
            DirectoryItem* item = project ? project->itemForPath(path) : nullptr;
            if (!item || !project->fileOutlineView()->isItemExpanded(item))
                return fail() << "not open in the site's tree";
            if (!projectsOf(path).isEmpty())
                return fail() << "a project window of its own";
            break;
        }
        case Landing::ProjectWindow:
            if (projectsOf(path).size() != 1)
                return fail() << projectsOf(path).size() << " project windows of it";
            if (!projectsOf(path).constFirst()->window()->isVisible())
                return fail() << "its window is not shown";
            break;
        case Landing::ImageViewer:
        case Landing::PDFViewer: {
            const QList<KELReadOnlyDocumentController*> viewers = viewersOf(path);
            if (viewers.size() != 1)
                return fail() << viewers.size() << " viewers";
            const bool image = qobject_cast<KELImageController*>(viewers.constFirst());
            if (image != (landing == Landing::ImageViewer))
                return fail() << "the wrong kind of viewer";
            if (document)
                return fail() << "a text document too";
            break;
        }
        case Landing::External:
            if (!handedOut.contains(path))
                return fail() << "not handed to the desktop";
            if (document || !viewersOf(path).isEmpty())
                return fail() << "opened here too";
            break;
        }
        return ::testing::AssertionSuccess();
    }

    QStringList handedOut;
};

} // namespace

TEST_F(OpenPathTest, EachThingOpenedLandsInItsWindowAndTabOnceWhateverTheWay)
{
    struct Row {
        const char* what;
        QString path;
        Landing landing;
        Landing byTree; // opened from the site's tree (things outside the site are not in it)
    };
    const QList<Row> rows = {
        {"a file", dir.filePath(QStringLiteral("page.html")), Landing::StandaloneTab, Landing::StandaloneTab},
        {"a file of the project", dir.filePath(QStringLiteral("site/index.html")), Landing::SiteTab, Landing::SiteTab},
        {"a folder", dir.filePath(QStringLiteral("other")), Landing::ProjectWindow, Landing::ProjectWindow},
        {"a subfolder of the project", dir.filePath(QStringLiteral("site/pages")), Landing::SiteTreeRow, Landing::SiteTreeOpen},
        {"a picture of the project", dir.filePath(QStringLiteral("site/pic.png")), Landing::SitePictureTab, Landing::SitePictureTab},
        {"a picture", dir.filePath(QStringLiteral("photo.png")), Landing::ImageViewer, Landing::ImageViewer},
        {"a PDF file of the project", dir.filePath(QStringLiteral("site/doc.pdf")), Landing::PDFViewer, Landing::PDFViewer},
        {"a PDF file", dir.filePath(QStringLiteral("manual.pdf")), Landing::PDFViewer, Landing::PDFViewer},
        {"a file of an unknown type", dir.filePath(QStringLiteral("data.xyz")), Landing::StandaloneTab, Landing::StandaloneTab},
        {"a file of an unknown type in the project", dir.filePath(QStringLiteral("site/notes.xyz")), Landing::SiteTab,
         Landing::External},
    };
    for (const Way way : {Way::OpenPanel, Way::SecondStart, Way::CommandLine, Way::Tree}) {
        for (const Row& row : rows) {
            const bool insideSite = row.path.startsWith(site() + QLatin1Char('/'));
            if (way == Way::Tree && !insideSite)
                continue;
            const Landing landing = way == Way::Tree ? row.byTree : row.landing;
            for (const bool alreadyOpen : {false, true}) {
                SCOPED_TRACE(std::string(nameOf(way)) + ", " + row.what + (alreadyOpen ? ", already open" : ""));
                ASSERT_TRUE(startFromTheSite());
                if (alreadyOpen) {
                    openBy(way, row.path);
                    ASSERT_TRUE(waitFor([&] { return bool(landed(row.path, landing)); })) << landed(row.path, landing).message();
                    // Something else in front between the two opens.
                    if (ProjectDocumentController* project = siteProject())
                        project->showWindow();
                    drainEvents();
                }
                const qsizetype alertsBefore = alerts.size();
                const qsizetype handedBefore = handedOut.size();
                openBy(way, row.path);
                if (landing == Landing::External) {
                    EXPECT_TRUE(waitFor([&] { return handedOut.size() > handedBefore; }));
                }
                EXPECT_TRUE(waitFor([&] { return bool(landed(row.path, landing)); })) << landed(row.path, landing).message();
                // What is open already comes forward without a question.
                if (alreadyOpen && landing != Landing::External) {
                    EXPECT_EQ(alerts.mid(alertsBefore).join(QStringLiteral(" | ")).toStdString(), "");
                }
            }
        }
    }
}

// A page with bytes its encoding does not read tells so when it shows, whichever way it
// comes to the screen, once: shown again, it says nothing more.
TEST_F(OpenPathTest, APageReadWithFaultyBytesSaysSoOnceWhateverTheWay)
{
    int n = 0;
    for (const Way way : {Way::OpenPanel, Way::OpenRecent, Way::CommandLine, Way::SecondStart, Way::Tree, Way::OpenQuickly,
                          Way::BatchFind, Way::Restoration}) {
        SCOPED_TRACE(nameOf(way));
        // A page of its own each time: the site's window brings back the tabs it had.
        const QString name = QStringLiteral("broken%1").arg(++n);
        const QString page = file(QStringLiteral("site/%1.html").arg(name),
                                  "<meta charset=\"utf-8\">\n<p>" + name.toUtf8() + " caf\xC3\x28 \xFF</p>\n");
        const QString notice = QStringLiteral("The file \"%1.html\" has bytes that are not valid Unicode (UTF-8).").arg(name);
        ASSERT_TRUE(startFromTheSite());
        if (way == Way::Restoration) {
            // Open when the program ends: its window is restored at the next start.
            openBy(Way::OpenPanel, page);
            ASSERT_TRUE(waitFor([&] { return alerts.contains(notice); }));
        }
        alerts.clear();
        openBy(way, page);
        ASSERT_TRUE(waitFor([&] { return bool(landed(page, Landing::SiteTab)); })) << landed(page, Landing::SiteTab).message();
        EXPECT_TRUE(waitFor([&] { return alerts.contains(notice); })) << alerts.join(QStringLiteral(" | ")).toStdString();
        // Shown again the same way (a start of the program anew reads it anew), and by
        // the tree: the notice was told already.
        if (way != Way::Restoration && way != Way::CommandLine)
            openBy(way, page);
        openBy(Way::Tree, page);
        ASSERT_TRUE(waitFor([&] { return bool(landed(page, Landing::SiteTab)); })) << landed(page, Landing::SiteTab).message();
        // A notice is told on the turn after its document shows: two turns on, all are in.
        bool settled = false;
        QTimer::singleShot(0, [&] { QTimer::singleShot(0, [&] { settled = true; }); });
        ASSERT_TRUE(waitFor([&] { return settled; }));
        drainEvents();
        EXPECT_EQ(alerts.count(notice), 1) << alerts.join(QStringLiteral(" | ")).toStdString();
    }
    BatchTextFinder::shared().window()->hide();
    BatchTextFinder::shared().resetValues();
}

// A file of an unknown type that is open as text: a double click on it in the tree
// brings its tab forward, it does not go to another application.
TEST_F(OpenPathTest, AnUnknownTypeOpenAsTextComesForwardFromTheTree)
{
    ASSERT_TRUE(startFromTheSite());
    const QString notes = dir.filePath(QStringLiteral("site/notes.xyz"));
    openBy(Way::OpenPanel, notes);
    ASSERT_TRUE(waitFor([&] { return bool(landed(notes, Landing::SiteTab)); })) << landed(notes, Landing::SiteTab).message();
    openBy(Way::Tree, dir.filePath(QStringLiteral("site/index.html")));
    ASSERT_TRUE(waitFor([&] { return bool(landed(dir.filePath(QStringLiteral("site/index.html")), Landing::SiteTab)); }));
    const qsizetype alertsBefore = alerts.size();
    openBy(Way::Tree, notes);
    EXPECT_TRUE(waitFor([&] { return bool(landed(notes, Landing::SiteTab)); })) << landed(notes, Landing::SiteTab).message();
    EXPECT_TRUE(handedOut.isEmpty());
    EXPECT_EQ(alerts.mid(alertsBefore).join(QStringLiteral(" | ")).toStdString(), "");
}

// A picture shown already is read again when it is opened again: the file may have
// changed meanwhile (an image editor saved it).
TEST_F(OpenPathTest, APictureShownAgainIsReadAgain)
{
    for (const bool ofTheProject : {false, true}) {
        SCOPED_TRACE(ofTheProject ? "a tab of the project" : "a viewer");
        ASSERT_TRUE(startFromTheSite());
        const QString path = dir.filePath(ofTheProject ? QStringLiteral("site/pic.png") : QStringLiteral("photo.png"));
        picture(path, QSize(20, 10));
        const QUrl url = QUrl::fromLocalFile(path);
        kit::Error error;
        MyDocumentController::sharedDocumentController()->openWindowForURL(url, true, &error);
        auto shownSize = [&]() -> QSize {
            QWidget* window = nullptr;
            if (ofTheProject)
                window = siteProject() ? siteProject()->window() : nullptr;
            else if (!viewersOf(path).isEmpty())
                window = viewersOf(path).constFirst()->window();
            if (!window)
                return {};
            // The picture's view is as large as the picture, one point a pixel.
            for (QScrollArea* scroll : window->findChildren<QScrollArea*>())
                if (scroll->isVisible() && scroll->widget() && scroll->widget()->isVisible())
                    return scroll->widget()->size();
            return {};
        };
        ASSERT_TRUE(waitFor([&] { return shownSize() == QSize(20, 10); })) << shownSize().width() << "x" << shownSize().height();
        picture(path, QSize(40, 25), Qt::darkRed);
        MyDocumentController::sharedDocumentController()->openWindowForURL(url, true, &error);
        EXPECT_TRUE(waitFor([&] { return shownSize() == QSize(40, 25); })) << shownSize().width() << "x" << shownSize().height();
        EXPECT_EQ(viewersOf(path).size(), ofTheProject ? 0 : 1);
    }
}

namespace {

// A name that names no file, given on the command line or by a second start, is
// said to, as every other failure to open is; nothing opens in its place.
TEST_F(OpenPathTest, ANameThatNamesNoFileSaysSo)
{
    const QString missing = dir.filePath(QStringLiteral("site/newpage.html"));
    for (Way way : {Way::CommandLine, Way::SecondStart}) {
        SCOPED_TRACE(nameOf(way));
        alerts.clear();
        openBy(way, missing);
        ASSERT_TRUE(waitFor([&] { return !alerts.isEmpty(); }));
        EXPECT_EQ(alerts.first().toStdString(), "The file “newpage.html” couldn’t be opened because there is no such file.");
        EXPECT_FALSE(MyDocumentController::sharedDocumentController()->documentForURL(QUrl::fromLocalFile(missing)));
    }
}

} // namespace
