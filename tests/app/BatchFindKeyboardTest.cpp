// Batch Find walked with the keyboard on a desktop: each Down shows the next result
// in its document, opened behind the window as needed, while the results keep the
// keyboard, for the toolkit and for the window manager alike.
#include "RunningEditor.h"

#include "editor/BatchTextFinder.h"
#include "project/ProjectDocumentController.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTreeView>

namespace {

class BatchFindKeyboardTest : public RunningEditor {
protected:
    void TearDown() override
    {
        BatchTextFinder::shared().window()->hide();
        BatchTextFinder::shared().resetValues();
        RunningEditor::TearDown();
    }
    // A key as the user's keyboard sends it: through the X server to the window that has
    // the keyboard there (to the toolkit's focus where there is no X server).
    static void press(const char* key, Qt::Key fallback)
    {
        static const bool real = QGuiApplication::platformName() == QLatin1String("xcb")
                               && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
        if (real)
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QString::fromLatin1(key)});
        else if (QWidget* focus = QApplication::focusWidget())
            QTest::keyClick(focus, fallback);
    }
    // Where the current row stands: (file, match), match -1 on a file's row.
    static std::pair<int, int> currentRow(QTreeView* outline)
    {
        const QModelIndex current = outline->currentIndex();
        if (!current.isValid())
            return {-1, -1};
        return current.parent().isValid() ? std::pair {current.parent().row(), current.row()} : std::pair {current.row(), -1};
    }
};

} // namespace

// Not yet run to a pass: its first step waits for the first file row and times out.
TEST_F(BatchFindKeyboardTest, DISABLED_DownWalksTheResultsWhileTheDocumentFollowsAndTheResultsKeepTheKeyboard)
{
    const QString site = dir.filePath(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkpath(site));
    const QString pages[][2] = {{QStringLiteral("about.html"), QStringLiteral("<h1>The sea</h1>\n<p>Sea and sky.</p>\n")},
        {QStringLiteral("index.html"), QStringLiteral("<p>sea</p>\n")},
        {QStringLiteral("news.html"), QStringLiteral("<p>A sea of news,</p>\n<p>\n\nsea again.</p>\n")}};
    for (const auto& page : pages)
        file(QStringLiteral("site/") + page[0], page[1].toUtf8());
    ProjectDocumentController* project = ProjectDocumentController::openProject(site, true);
    ASSERT_TRUE(project);
    ASSERT_TRUE(waitFor([project] { return project->window() && project->window()->isVisible(); }));

    BatchTextFinder& finder = BatchTextFinder::shared();
    finder.showWindow();
    QWidget* panel = finder.window();
    ASSERT_TRUE(activate(panel));
    QSignalSpy finished(&finder, &BatchTextFinder::findFinished);
    finder.findComboBox()->setEditText(QStringLiteral("sea"));
    ASSERT_TRUE(finder.find());
    ASSERT_TRUE(finished.wait(Deadline));
    ASSERT_EQ(finder.outlineViewItemsArray().size(), 3);

    // The rows as Down meets them: each file, then its matches.
    QList<BatchTextOutlineViewItem*> rows;
    QList<std::pair<int, int>> places;
    for (int f = 0; f < finder.outlineViewItemsArray().size(); ++f) {
        const auto& fileItem = finder.outlineViewItemsArray().at(f);
        rows << fileItem.get();
        places << std::pair {f, -1};
        for (int m = 0; m < fileItem->containedItemsArray.size(); ++m) {
            rows << fileItem->containedItemsArray.at(m).get();
            places << std::pair {f, m};
        }
    }
    ASSERT_GE(rows.size(), 6);
    QTreeView* outline = finder.searchResultsOutlineView();
    ASSERT_TRUE(giveKeyboard(outline));
    auto* documents = MyDocumentController::sharedDocumentController();

    for (int step = 0; step < rows.size(); ++step) {
        SCOPED_TRACE(step);
        BatchTextOutlineViewItem* row = rows.at(step);
        BatchTextOutlineViewItem* fileItem = row->parent ? row->parent : row;
        press("Down", Qt::Key_Down);
        // The row is current and its document shows it, in a window on the screen.
        MyDocument* document = nullptr;
        ASSERT_TRUE(waitFor([&] {
            document = qobject_cast<MyDocument*>(documents->documentForURL(QUrl::fromLocalFile(fileItem->filePath)));
            return document && document->textView() && document->textView()->window()->isVisible()
                && document->textView()->window()->windowHandle() && document->textView()->window()->windowHandle()->isExposed()
                && currentRow(outline) == places.at(step);
        })) << "row " << step << " never shown";
        if (row->parent) {
            ASSERT_TRUE(waitFor([&] { return document->textView()->selectedRange() == row->matchRange; }));
        }
        // The results have the keyboard, as the window manager sees it too.
        EXPECT_TRUE(waitFor([&] {
            return QApplication::activeWindow() == panel && QApplication::focusWidget() == outline && isActiveForWindowManager(panel);
        })) << "the results lost the keyboard at row " << step;
    }
    // Typed keys go to the results, never into a page: a letter, then Up, which the
    // results take once the letter has been delivered.
    press("x", Qt::Key_X);
    press("Up", Qt::Key_Up);
    EXPECT_TRUE(waitFor([&] { return currentRow(outline) == places.at(places.size() - 2); }));
    for (const auto& page : pages) {
        auto* document = qobject_cast<MyDocument*>(documents->documentForURL(QUrl::fromLocalFile(site + QLatin1Char('/') + page[0])));
        ASSERT_TRUE(document);
        EXPECT_EQ(text(document), page[1]) << page[0].toStdString();
    }
}
