/*
 * Checks the TabView tab bar, from its layout arithmetic through mouse handling, drags, scroll
 * animation, document lookup and accessibility. The layout test calls the static computeLayout and
 * needs no widget. The other tests use either a bare bar or a BarWindow, which shows a real window
 * so that synthetic mouse events reach the bar. BarWindow puts the bar at the top of a zero-margin
 * layout, so tab rectangles in bar coordinates can be sent to the window's handle unchanged.
 * Several tests call finishAnimation or repaint before reading tab positions or close-button
 * rectangles.
 */
#include "document/TabView.h"

#include "AccessibleEventLog.h"

#include "document/MyDocumentController.h"
#include "kit/NotificationCenter.h"
#include "kit/document/WindowController.h"

#include <gtest/gtest.h>

#include <QAccessible>

#include <QFontMetricsF>

#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace {

// A window holding one bar, placed at a fixed spot on the offscreen screen.
struct BarWindow {
    std::unique_ptr<QWidget> window;
    TabView* bar = nullptr;
    // Each test gives its own position so that two windows can sit side by side. The height is
    // fixed at 100, and the stretch keeps the bar at the top of the window.
    BarWindow(QPoint topLeft, int width, const QStringList& paths)
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new TabView;
        layout->addWidget(bar);
        layout->addStretch();
        window->setGeometry(QRect(topLeft, QSize(width, 100)));
        for (const QString& path : paths)
            bar->addTab(new Tab(path));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Ends the tab animation so the first reads of rectForTab see final positions.
        bar->finishAnimation();
    }
    // Lists the active tabs left to right, with any placeholder shown as "_", so an expected list
    // shows where a dragged tab would land.
    QStringList names() const
    {
        QStringList names;
        for (Tab* tab : bar->activeTabs())
            names << (tab->isPlaceholder() ? QStringLiteral("_") : tab->name());
        return names;
    }
    // Indexes activeTabs, which includes any placeholder, so during a drag the indices count it.
    QPoint centerOf(qsizetype index) const
    {
        return bar->rectForTab(bar->activeTabs()[index]).center().toPoint();
    }
};

} // namespace

// Each row gives the bar width, tab count, requested left tab and selection, then the expected tab
// width, visible count, arrows, clamped left tab and scroll offset. The expected widths are
// consistent with one more point than the bar width: 5 tabs in 400 give 80.2 = 401/5, and with the
// arrows shown, 4 tabs share 361 to give 90.25.
TEST(TabViewTest, LayoutTable)
{
    struct Case {
        double width;
        qsizetype tabs;
        qint64 left;
        qsizetype selected;
        double tabWidth;
        qint64 visible;
        bool scrollers;
        qint64 expectedLeft;
        double offset;
    };
    // The offset -180 is minus the left edge of tab 2, trunc(2 × 90.25) = 180. With 4 of 6 tabs
    // visible, tab 5 cannot be the left one, so it is clamped to 2.
    const Case cases[] = {
        {400, 5, 0, -1, 80.2, 5, false, 0, 0},      // fits exactly
        {400, 6, 0, -1, 90.25, 4, true, 0, 0},      // overflow: U = 361, 4 visible
        {1000, 1, 0, 0, 200, 1, false, 0, 0},       // capped at 200
        {30, 3, 0, -1, 80, 0, true, 0, 0},          // narrower than the arrows
        {400, 6, 0, 5, 90.25, 4, true, 2, -180},    // selection off to the right becomes the last visible
        {400, 6, 2, 0, 90.25, 4, true, 0, 0},       // selection off to the left becomes the first
        {400, 6, 5, -1, 90.25, 4, true, 2, -180},   // left tab clamped so the last tab shows
        {0, 0, 0, -1, 200, 0, false, 0, 0},         // no tabs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("width %1, %2 tabs, selected %3").arg(c.width).arg(c.tabs).arg(c.selected).toStdString());
        const KELTabLayout layout = TabView::computeLayout(c.width, c.tabs, c.left, c.selected, true);
        EXPECT_NEAR(layout.tabWidth, c.tabWidth, 1e-9);
        EXPECT_EQ(layout.numVisibleTabs, c.visible);
        EXPECT_EQ(layout.scrollersVisible, c.scrollers);
        EXPECT_EQ(layout.leftVisibleTab, c.expectedLeft);
        EXPECT_EQ(layout.scrollOffset, c.offset);
        ASSERT_EQ(layout.tabX.size(), c.tabs);
        // With a width of 80.2, the right edges are 80, 160, 240, 320 and 401, so truncation still
        // brings the last edge to the full width.
        for (qsizetype k = 0; k < c.tabs; ++k) {
            // Whole-number edges, each tab starting where the previous ends.
            EXPECT_EQ(layout.tabXRight[k], std::trunc(double(k + 1) * layout.tabWidth));
            EXPECT_EQ(layout.tabX[k], k == 0 ? 0.0 : layout.tabXRight[k - 1]);
        }
    }
}

// Counting the posts: each addTab selects the new tab (3), and selecting c again posts nothing.
// Selecting b, then each removal that moves the selection to c, to a and to none, brings the total
// to 7. The observer is registered with this bar as its object and is removed before the bar goes
// away.
TEST(TabViewTest, SelectionPostsOncePerChangeAndClosingSelectsNeighbour)
{
    TabView bar;
    bar.resize(600, 24);
    int posts = 0;
    const quint64 id = kit::NotificationCenter::defaultCenter().addObserver(
        KELSelectedTabDidChangeNotification, &bar, [&](const kit::Notification&) { ++posts; });
    auto* a = new Tab(QStringLiteral("/x/a.html"));
    auto* b = new Tab(QStringLiteral("/x/b.html"));
    auto* c = new Tab(QStringLiteral("/x/c.html"));
    bar.addTab(a);
    bar.addTab(b);
    bar.addTab(c);
    EXPECT_EQ(posts, 3);
    bar.setSelectedTab(c);
    EXPECT_EQ(posts, 3);
    bar.setSelectedTab(b);
    bar.removeTab(b); // the tab now at the same index
    EXPECT_EQ(bar.selectedTab(), c);
    bar.removeTab(c); // past the end: the last one
    EXPECT_EQ(bar.selectedTab(), a);
    bar.removeTab(a);
    EXPECT_EQ(bar.selectedTab(), nullptr);
    EXPECT_EQ(posts, 7);
    EXPECT_EQ(bar.tabWithPath(QStringLiteral("/x/a.html")), nullptr);
    kit::NotificationCenter::defaultCenter().removeObserver(id);
}

// Lookups compare paths case-sensitively. The description is the name followed by its folder in
// parentheses, or just the name when the path has no folder, and an empty path yields an empty
// name.
TEST(TabViewTest, TabNamesAndPathsAreExact)
{
    TabView bar;
    auto* tab = new Tab(QStringLiteral("/site/Index.html"));
    bar.addTab(tab);
    EXPECT_EQ(bar.tabWithPath(QStringLiteral("/site/Index.html")), tab);
    EXPECT_EQ(bar.tabWithPath(QStringLiteral("/site/index.html")), nullptr);
    EXPECT_EQ(tab->description(), QStringLiteral("Index.html (/site)"));
    Tab bare(QStringLiteral("index.html"));
    EXPECT_EQ(bare.description(), QStringLiteral("index.html"));
    Tab empty{QString()};
    EXPECT_EQ(empty.name(), QString());
}

// Each source bar lives in its own block and is destroyed before its state map is read back. On
// restore the missing file is dropped and the image flag survives; because the selected tab was
// the missing one, the first kept tab is selected.
TEST(TabViewTest, RestoreSkipsMissingFilesAndFallsBackToFirstTab)
{
    QTemporaryDir dir;
    const QString kept1 = dir.filePath(QStringLiteral("one.html"));
    const QString kept2 = dir.filePath(QStringLiteral("two.css"));
    for (const QString& path : {kept1, kept2}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString missing = dir.filePath(QStringLiteral("gone.html"));
    QVariantMap state;
    {
        TabView source;
        source.addTab(new Tab(kept1));
        source.addTab(new Tab(missing));
        auto* image = new Tab(kept2);
        image->setIsImage(true);
        source.addTab(image);
        source.setSelectedTab(source.tabWithPath(missing));
        source.encodeWithCoder(state);
    }
    TabView restored;
    restored.restoreWithCoder(state);
    ASSERT_EQ(restored.numTabs(), 2);
    EXPECT_EQ(restored.tabs()[0]->path(), kept1);
    EXPECT_EQ(restored.tabs()[1]->path(), kept2);
    EXPECT_TRUE(restored.tabs()[1]->isImage());
    EXPECT_EQ(restored.selectedTab(), restored.tabs()[0]); // the selected one was skipped
    restored.restoreWithCoder({}); // restoration runs once
    EXPECT_EQ(restored.numTabs(), 2);

    QVariantMap onlyMissing;
    {
        TabView source;
        source.addTab(new Tab(missing));
        source.encodeWithCoder(onlyMissing);
    }
    TabView empty;
    // When every saved file is gone, the bar ends up empty with nothing selected.
    empty.restoreWithCoder(onlyMissing);
    EXPECT_EQ(empty.numTabs(), 0);
    EXPECT_EQ(empty.selectedTab(), nullptr);
}

// Selection happens on the press, while a close needs both the press and the release inside the
// close button.
TEST(TabViewTest, ClickSelectsOnPressAndCloseNeedsReleaseInsideButton)
{
    BarWindow w(QPoint(0, 0), 600, {QStringLiteral("/p/a.html"), QStringLiteral("/p/b.html")});
    Tab* a = w.bar->activeTabs()[0];
    Tab* b = w.bar->activeTabs()[1];
    QWindow* handle = w.window->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, w.centerOf(0));
    EXPECT_EQ(w.bar->selectedTab(), a);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, w.centerOf(0));
    w.bar->repaint(); // lays out the close buttons
    ASSERT_FALSE(b->closeRect.isEmpty());

    // Pressing close and releasing elsewhere closes nothing.
    const QPoint close = b->closeRect.center().toPoint();
    QTest::mousePress(handle, Qt::LeftButton, {}, close);
    // A 3-point move (squared distance 9) stays well below the 85 that ShortDragNeverStarts shows
    // does not start a drag, so only the close button's release rule is tested here.
    QTest::mouseMove(handle, close + QPoint(3, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, w.centerOf(0));
    EXPECT_EQ(w.bar->numTabs(), 2);
    EXPECT_EQ(w.bar->selectedTab(), a); // the press on the close button did not select

    QTest::mousePress(handle, Qt::LeftButton, {}, close);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, close);
    EXPECT_EQ(w.bar->numTabs(), 1);
    // With one tab left and no empty bar allowed, no close button.
    w.bar->repaint();
    EXPECT_TRUE(w.bar->tabs()[0]->closeRect.isEmpty());
}

// A 6-by-7 move stays below the drag threshold, while the 20-point move in
// DragReordersWithinOneBar (squared 400) starts a drag. A release without a drag leaves the order
// unchanged.
TEST(TabViewTest, ShortDragNeverStarts)
{
    BarWindow w(QPoint(0, 0), 600, {QStringLiteral("/p/a.html"), QStringLiteral("/p/b.html")});
    QWindow* handle = w.window->windowHandle();
    const QPoint start = w.centerOf(0);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QTest::mouseMove(handle, start + QPoint(6, 7)); // squared distance 85
    EXPECT_FALSE(w.bar->isDragging());
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(6, 7));
    EXPECT_EQ(w.names(), QStringList({QStringLiteral("a.html"), QStringLiteral("b.html")}));
}

// The bar is 600 wide with three tabs: x = 1 puts the placeholder first, and x = 599 puts it past
// the last tab, at index 3.
TEST(TabViewTest, PlaceholderGoesToEitherEndAndFollowsMidpoints)
{
    BarWindow w(QPoint(0, 0), 600, {QStringLiteral("/p/a"), QStringLiteral("/p/b"), QStringLiteral("/p/c")});
    w.bar->updatePlaceholderForDragPoint(QPointF(1, 10));
    EXPECT_EQ(w.bar->placeholderIndex(), 0);
    w.bar->updatePlaceholderForDragPoint(QPointF(599, 10));
    EXPECT_EQ(w.bar->placeholderIndex(), 3);
    w.bar->finishAnimation();
    // Tabs are 200 wide with the placeholder; the left half of "b" puts it before b.
    w.bar->removePlaceholders();
    // Clearing placeholders and re-measuring without scrolling gives a clean layout before the
    // midpoint check.
    w.bar->invalidateTabDimensionsWithScrollToSelection(false, false);
    w.bar->updatePlaceholderForDragPoint(QPointF(250, 10));
    EXPECT_EQ(w.names(), QStringList({QStringLiteral("a"), QStringLiteral("_"), QStringLiteral("b"), QStringLiteral("c")}));
    // The window is only 100 high, so y = 200 is below the bar; there the placeholder is removed
    // and reported as index -1.
    w.bar->updatePlaceholderForDragPoint(QPointF(400, 200)); // outside the bar
    EXPECT_EQ(w.bar->placeholderIndex(), -1);
}

TEST(TabViewTest, SlideAnimationSpeedsAndSnap)
{
    TabView bar;
    // Room for one 100-wide tab between the arrows makes each tab a 100-point scroll step, so
    // selecting tab 3 aims at -3 × 100 = -300.
    bar.resize(139, 24); // W = 140: one tab of 100 visible between the arrows
    QList<Tab*> tabs;
    for (int i = 0; i < 5; ++i) {
        tabs << new Tab(QStringLiteral("/p/%1").arg(i));
        bar.addTab(tabs.last());
    }
    bar.setSelectedTab(tabs[0]);
    bar.invalidateTabDimensionsWithScrollToSelection(true);
    bar.finishAnimation();
    ASSERT_EQ(bar.scrollOffset(), 0);
    bar.setSelectedTab(tabs[3]);
    bar.invalidateTabDimensionsWithScrollToSelection(true);
    ASSERT_EQ(bar.targetScrollOffset(), -300);
    // animationStep takes the elapsed seconds and returns true while the offset has yet to reach
    // the target.
    EXPECT_TRUE(bar.animationStep(0.01));
    EXPECT_NEAR(bar.scrollOffset(), -10, 1e-9); // 6 x 300 capped at 1000 points per second
    // Steps until fewer than 40 points remain. From there 6 × distance is under the 1000 cap (6 ×
    // 40 = 240), so the measured speed is exactly six times the remaining distance.
    while (bar.targetScrollOffset() - bar.scrollOffset() < -40)
        bar.animationStep(0.01);
    const double before = bar.scrollOffset();
    bar.animationStep(0.01);
    const double speed = (before - bar.scrollOffset()) / 0.01;
    EXPECT_NEAR(speed, 6 * std::abs(bar.targetScrollOffset() - before), 1e-6);
    // Under 2.5 points, 6 × distance is at most 15 points per second, so the 200 floor governs and
    // 0.001 s moves the offset 0.2 points.
    while (bar.targetScrollOffset() - bar.scrollOffset() < -2.5)
        bar.animationStep(0.01);
    const double near = bar.scrollOffset();
    bar.animationStep(0.001);
    EXPECT_NEAR(near - bar.scrollOffset(), 0.2, 1e-9); // at least 200 points per second
    // Runs until animationStep reports no more motion; the offset then sits exactly on the target
    // rather than approaching it.
    while (bar.animationStep(0.001)) {
    }
    EXPECT_EQ(bar.scrollOffset(), -300); // snapped
}

TEST(TabViewTest, ContextMenuOfATab)
{
    // With drags across bars allowed, the menu gains Open Tab in New Window; its first action
    // selects the tab under the point.
    BarWindow w(QPoint(0, 0), 600, {QStringLiteral("/p/a"), QStringLiteral("/p/b")});
    w.bar->setAllowsDragAcrossTabViews(true);
    std::unique_ptr<QMenu> menu(w.bar->menuForPoint(w.centerOf(0)));
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* a : menu->actions())
        titles << a->text();
    EXPECT_EQ(titles, QStringList({QStringLiteral("Select Tab"), QStringLiteral("Close Tab"),
                                   QStringLiteral("Open Tab in New Window")}));
    menu->actions()[0]->trigger();
    EXPECT_EQ(w.bar->selectedTab()->name(), QStringLiteral("a"));
    // Two tabs capped at 200 wide cover only 0 to 400 of the 600-wide bar, so x = 590 hits no tab
    // and yields no menu.
    EXPECT_EQ(w.bar->menuForPoint(QPointF(590, 10)), nullptr); // no tab there
}

TEST(TabViewTest, DragReordersWithinOneBar)
{
    BarWindow w(QPoint(0, 0), 600, {QStringLiteral("/p/a"), QStringLiteral("/p/b"), QStringLiteral("/p/c")});
    QWindow* handle = w.window->windowHandle();
    const QPoint start = w.centerOf(0);
    const QPoint end(560, 12);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // The tab leaves the active list and a placeholder takes its slot, so the count stays at 3.
    // Moving through x = 400 to x = 560 carries the placeholder to the end, and the release puts a
    // there.
    QTest::mouseMove(handle, start + QPoint(20, 0)); // starts the drag
    EXPECT_TRUE(w.bar->isDragging());
    EXPECT_EQ(w.bar->activeTabs().size(), 3); // the tab left, a placeholder came
    QTest::mouseMove(handle, QPoint(400, 12));
    QTest::mouseMove(handle, end);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, end);
    EXPECT_FALSE(w.bar->isDragging());
    EXPECT_EQ(w.names(), QStringList({QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
    EXPECT_EQ(w.bar->numTabs(), 3);
}

TEST(TabViewTest, DragMovesATabIntoAnotherWindow)
{
    BarWindow a(QPoint(0, 0), 600, {QStringLiteral("/p/a1"), QStringLiteral("/p/a2"), QStringLiteral("/p/a3")});
    // The two windows sit 100 points apart on one screen. Moves on the second window's handle use
    // that window's own coordinates.
    BarWindow b(QPoint(700, 0), 500, {QStringLiteral("/q/b1")});
    a.bar->setAllowsDragAcrossTabViews(true);
    b.bar->setAllowsDragAcrossTabViews(true);
    // Records the delegate calls, so the test can check that each side hears of the move once: the
    // source is told "from" and the target is told "to".
    struct Recorder : TabViewDelegate {
        QStringList events;
        void tabViewTabDraggedTo(TabView*, Tab* t) override { events << "to " + t->name(); }
        void tabViewTabDraggedFrom(TabView*, Tab* t) override { events << "from " + t->name(); }
    } ra, rb;
    a.bar->setDelegate(&ra);
    b.bar->setDelegate(&rb);
    QWindow* from = a.window->windowHandle();
    QWindow* to = b.window->windowHandle();
    const QPoint start = a.centerOf(1);
    QTest::mousePress(from, Qt::LeftButton, {}, start);
    // A 15-point move downward (squared 225) starts the drag while the pointer is still over the
    // source window.
    QTest::mouseMove(from, start + QPoint(0, 15));
    QTest::mouseMove(to, QPoint(20, 12));
    QTest::mouseMove(to, QPoint(10, 12)); // left half of b1: before it
    QTest::mouseRelease(to, Qt::LeftButton, {}, QPoint(10, 12));
    EXPECT_EQ(a.names(), QStringList({QStringLiteral("a1"), QStringLiteral("a3")}));
    EXPECT_EQ(b.names(), QStringList({QStringLiteral("a2"), QStringLiteral("b1")}));
    EXPECT_EQ(a.bar->numTabs(), 2);
    EXPECT_EQ(b.bar->numTabs(), 2);
    EXPECT_EQ(b.bar->tabs().last()->tabView(), b.bar);
    EXPECT_EQ(ra.events, QStringList({QStringLiteral("from a2")}));
    EXPECT_EQ(rb.events, QStringList({QStringLiteral("to a2")}));
    EXPECT_TRUE(a.bar->activeTabs().contains(a.bar->selectedTab())); // the source selects a neighbour

    // A bar that does not allow drags across windows refuses them.
    b.bar->setAllowsDragAcrossTabViews(false);
    // Because b now refuses, no placeholder appears in it, and releasing there returns the tab to
    // its place in a, leaving b with two tabs.
    const QPoint again = a.centerOf(0);
    QTest::mousePress(from, Qt::LeftButton, {}, again);
    QTest::mouseMove(from, again + QPoint(0, 15));
    QTest::mouseMove(to, QPoint(20, 12));
    EXPECT_EQ(b.bar->placeholderIndex(), -1);
    QTest::mouseRelease(to, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_EQ(a.names(), QStringList({QStringLiteral("a1"), QStringLiteral("a3")})); // back in place
    EXPECT_EQ(b.bar->numTabs(), 2);
}

TEST(TabTest, AttachesOnlyTheDocumentOpenInItsOwnWindow)
{
    kit::DocumentController::resetSharedForTesting();
    // Two documents are each attached to a different window controller, and the bar lives in the
    // first one's window. Only the tab whose document has a controller for that window resolves
    // it.
    auto* controller = new MyDocumentController(qApp);
    QTemporaryDir dir;
    auto openDocument = [&](const QString& name) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        auto* d = new MyDocument;
        d->setFileURL(QUrl::fromLocalFile(f.fileName()));
        controller->addDocument(d);
        return d;
    };
    MyDocument* here = openDocument(QStringLiteral("here.html"));
    MyDocument* elsewhere = openDocument(QStringLiteral("elsewhere.html"));
    auto* window = new QWidget;
    auto* bar = new TabView(window);
    kit::WindowController own(window);
    kit::WindowController other(new QWidget);
    here->addWindowController(&own);
    elsewhere->addWindowController(&other);
    auto* hereTab = new Tab(here->fileURLPath());
    auto* elsewhereTab = new Tab(elsewhere->fileURLPath());
    bar->addTab(hereTab);
    bar->addTab(elsewhereTab);
    EXPECT_EQ(hereTab->safeDocument(), nullptr); // nothing attaches until asked
    EXPECT_EQ(hereTab->document(), here);
    EXPECT_EQ(elsewhereTab->document(), nullptr);
    EXPECT_EQ(bar->tabWithDocument(here), hereTab);
    // The attached document's edits show; its close takes the tab with it.
    here->closeWithWindowUpdate();
    EXPECT_EQ(bar->numTabs(), 1);
    // Detaches the stack-held window controllers before the shared controller is reset.
    here->removeWindowController(&own);
    elsewhere->removeWindowController(&other);
    kit::DocumentController::resetSharedForTesting();
}

TEST(TabViewTest, NarrowTabsCutTheirTitlesAtTheEnd)
{
    const QFont font;
    const QStringList names = {QStringLiteral("index-of-the-site.html"), QStringLiteral("index-of-the-site.css"),
                               QStringLiteral("index-of-the-site.js")};
    // The three names share a long beginning, and the limit is 60% of the first name's width, so
    // each must be cut. Checking that the title without its last character starts the name proves
    // the cut is at the end.
    const qreal narrow = QFontMetricsF(font).horizontalAdvance(names[0]) * 0.6;
    for (const QString& name : names) {
        const QString title = TabView::displayTitle(name, font, narrow);
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(title), narrow) << title.toStdString();
        // The name's beginning, then the ellipsis.
        ASSERT_TRUE(title.endsWith(QChar(0x2026))) << title.toStdString();
        EXPECT_TRUE(name.startsWith(title.chopped(1))) << title.toStdString();
        // More than the ellipsis alone is kept at this width.
        EXPECT_GT(title.size(), 1);
    }
    // With 1000 points the name fits and is returned unchanged.
    EXPECT_EQ(TabView::displayTitle(names[0], font, 1000), names[0]);
}

TEST(TabViewTest, ReadersSeeEachTabAndItsCloseButton)
{
    BarWindow w(QPoint(0, 0), 600, {QStringLiteral("/p/a.html"), QStringLiteral("/p/b.html")});
    // Walks the bar's accessibility tree. The bar is a page tab list whose children are the tabs,
    // each with a name, the tab's description, a selection state and a screen rectangle.
    // AccessibleEventLog collects the events the bar sends.
    AccessibleEventLog log;
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.bar);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->role(), QAccessible::PageTabList);
    ASSERT_EQ(bar->childCount(), 2);
    QAccessibleInterface* a = bar->child(0);
    QAccessibleInterface* b = bar->child(1);
    EXPECT_EQ(a->role(), QAccessible::PageTab);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("a.html"));
    EXPECT_EQ(b->text(QAccessible::Name), QStringLiteral("b.html"));
    EXPECT_EQ(a->text(QAccessible::Description), w.bar->tabs()[0]->description());
    EXPECT_EQ(bar->indexOfChild(b), 1);
    EXPECT_EQ(b->parent(), bar);
    // The last added tab is the selected one; boxes are where the tabs are drawn.
    EXPECT_TRUE(b->state().selected);
    EXPECT_FALSE(a->state().selected);
    // The interfaces report global rectangles, so the tab centres are mapped from bar coordinates
    // before the check.
    EXPECT_TRUE(a->rect().contains(w.bar->mapToGlobal(w.centerOf(0))));
    EXPECT_FALSE(a->rect().contains(w.bar->mapToGlobal(w.centerOf(1))));
    EXPECT_EQ(bar->childAt(a->rect().center().x(), a->rect().center().y()), a);

    // Pressing a tab selects it, and readers are told.
    ASSERT_TRUE(a->actionInterface());
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.bar->selectedTab(), w.bar->tabs()[0]);
    EXPECT_TRUE(a->state().selected);
    const auto selections = log.ofType(QAccessible::Selection, w.bar);
    // Exactly one Selection event for the bar, naming child 0, the pressed tab.
    ASSERT_EQ(selections.size(), 1);
    EXPECT_EQ(selections[0].child, 0);

    // The close button of a tab closes that tab.
    ASSERT_EQ(b->childCount(), 1);
    QAccessibleInterface* close = b->child(0);
    EXPECT_EQ(close->role(), QAccessible::Button);
    EXPECT_EQ(close->text(QAccessible::Name), QStringLiteral("Close b.html"));
    EXPECT_EQ(close->parent(), b);
    EXPECT_EQ(b->indexOfChild(close), 0);
    EXPECT_EQ(b->child(0), close) << "one interface per item, or the reader sees a new object each time";
    EXPECT_EQ(bar->indexOfChild(close), -1) << "the close button is the tab's, not the bar's";
    // Pressing the close button closes that tab, after which the bar reports a single child.
    close->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.bar->numTabs(), 1);
    EXPECT_EQ(bar->childCount(), 1);
    EXPECT_FALSE(b->isValid()); // the second place is empty now
    // A lone tab has no close button.
    EXPECT_EQ(bar->child(0)->childCount(), 0);
}
