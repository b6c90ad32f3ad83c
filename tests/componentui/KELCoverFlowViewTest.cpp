/*
 * Tests the cover-flow view against a fixed catalogue of six components kept in a temporary
 * directory. SetUp gives the view a loader that yields no pictures, one Source object as both data
 * source and delegate, a fixed size, and a first reload. Tests then narrow or restore source.list
 * and call reloadComponents to change what is shown. They read the result back through the view's
 * images, selection, texts and scroller, and through the Source's record of chosen components.
 * Key, wheel, mouse, full-screen and accessibility input each reach the same selection state.
 */
#include "componentui/KELComponentLibrarySelectButton.h"
#include "componentui/KELCoverFlowImage.h"
#include "componentui/KELCoverFlowImageLoader.h"
#include "componentui/KELCoverFlowView.h"
#include "componentui/LibraryTestSupport.h"

#include <QPainter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "AccessibleEventLog.h"
#include <QAccessible>

using namespace librarytest;

namespace {

// One object plays both roles, so the components a test hands the view and the ones the view
// reports back sit side by side. components() hands back the current list on each call, so edits
// to list show only after the next reloadComponents.
class Source : public KELComponentViewDataSource, public KELComponentViewDelegate {
public:
    QList<std::shared_ptr<KELComponent>> components() const override { return list; }
    // Appends every selection the view reports, repeats included, so tests can count them.
    void componentWasSelected(const std::shared_ptr<KELComponent>& component) override { chosen << component; }
    QList<std::shared_ptr<KELComponent>> list;
    QList<std::shared_ptr<KELComponent>> chosen;
};

// A picture whose top-left quarter is clear.
QImage cornerImage()
{
    // Premultiplied ARGB keeps an alpha channel, so the cleared quarter stays fully transparent
    // for hit testing.
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    QPainter painter(&image);
    // With Source mode the transparent fill replaces the blue. Under the default SourceOver,
    // painting transparent over blue would leave it blue.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, 32, 32, Qt::transparent);
    return image;
}

class KELCoverFlowViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The names mix case and spaces so the sort order is telling: "audio" is expected first,
        // ahead of "Image Map". Only "Tabs" gets the third field, which the accessibility test
        // reads back as its description "Panels".
        catalogue = makeCatalogue(dir.path(), {
            {QStringLiteral("Tabs"), {}, QStringLiteral("Panels")},
            {QStringLiteral("audio"), {}, {}},
            {QStringLiteral("Simple List"), {}, {}},
            {QStringLiteral("Image Map"), {}, {}},
            {QStringLiteral("Simple Font"), {}, {}},
            {QStringLiteral("Menu"), {}, {}},
        });
        // The source starts with the whole catalogue; tests restore it by assigning catalogue
        // again.
        source.list = catalogue;
        // This loader returns a null image for every path, so no picture is decoded here; the
        // click test swaps in a real loader.
        view.setImageLoader(&loader);
        view.resize(900, 500);
        view.setDataSource(&source);
        view.setDelegate(&source);
        view.reloadComponents();
    }
    // The names in the order the view lays them out.
    QStringList order() const
    {
        QStringList list;
        for (const auto& image : view.desktopImages())
            list << image->name();
        return list;
    }
    // Empty both when nothing is selected and when the selected component has no name.
    QString selectedName() const
    {
        auto component = view.selectedComponent();
        return component ? component->name().value_or(QString()) : QString();
    }
    // Searches the full catalogue rather than source.list, so it still finds components after a
    // test has narrowed the list. Returns null when no name matches.
    std::shared_ptr<KELComponent> named(const QString& name) const
    {
        for (const auto& c : catalogue)
            if (c->name() == name)
                return c;
        return nullptr;
    }
    // Members are destroyed in reverse order, so view goes first, before the loader and source it
    // was given pointers to.
    QTemporaryDir dir;
    QList<std::shared_ptr<KELComponent>> catalogue;
    Source source;
    KELCoverFlowImageLoader loader {[](const QString&) { return QImage(); }};
    KELCoverFlowView view;
};

} // namespace

TEST_F(KELCoverFlowViewTest, ShowsComponentsSortedByNameWithTheCount)
{
    // Sorting ignores case: "audio" precedes "Image Map". The first name is selected and shown as
    // the header after a reload.
    EXPECT_EQ(order(), QStringList({"audio", "Image Map", "Menu", "Simple Font", "Simple List", "Tabs"}));
    EXPECT_EQ(view.countText(), QStringLiteral("6 Components"));
    EXPECT_EQ(selectedName(), QStringLiteral("audio"));
    EXPECT_EQ(view.headerText(), QStringLiteral("audio"));
    EXPECT_TRUE(view.selectButton()->isEnabled());
    EXPECT_FALSE(view.scroller()->isHidden());

    // With a single component the count turns singular and the scroller hides at position 0.
    source.list = {named(QStringLiteral("Tabs"))};
    view.reloadComponents();
    EXPECT_EQ(view.countText(), QStringLiteral("1 Component"));
    EXPECT_TRUE(view.scroller()->isHidden());
    EXPECT_EQ(view.scroller()->sliderPosition(), 0);

    source.list.clear();
    view.reloadComponents();
    EXPECT_EQ(view.countText(), QStringLiteral("0 Components"));
    EXPECT_EQ(view.noSearchResultsText(), QStringLiteral("No Search Results"));
    EXPECT_EQ(view.selectedComponent(), nullptr);
    EXPECT_TRUE(view.headerText().isEmpty());
    EXPECT_FALSE(view.selectButton()->isEnabled());
    // Selecting with nothing selected reports nothing to the delegate.
    view.select();
    EXPECT_TRUE(source.chosen.isEmpty());
}

TEST_F(KELCoverFlowViewTest, NarrowingKeepsTheSelectionOrMovesToTheNextName)
{
    // From index 0 ("audio"), three steps in sorted order land on "Simple Font".
    view.moveSelection(3); // Simple Font
    ASSERT_EQ(selectedName(), QStringLiteral("Simple Font"));
    source.list = {named("Tabs"), named("Simple Font"), named("audio")};
    view.reloadComponents();
    EXPECT_EQ(selectedName(), QStringLiteral("Simple Font"));
    // "Simple Font" is now absent; the sorted list is audio, Menu, Tabs. "audio" and "Menu" sort
    // before it, so the selection moves to "Tabs".
    source.list = {named("Tabs"), named("audio"), named("Menu")};
    view.reloadComponents();
    EXPECT_EQ(selectedName(), QStringLiteral("Tabs")); // the first not sorting before it
    source.list = {named("audio")};
    view.reloadComponents();
    EXPECT_EQ(selectedName(), QStringLiteral("audio")); // all sort before: the last
}

TEST_F(KELCoverFlowViewTest, RemovedComponentsLoseTheirLayersAndGetNewOnesWhenBack)
{
    // Index 2 in sorted order is "Menu". The pointer is kept only to ask the view about it
    // afterwards.
    const KELCoverFlowImage* menu = view.desktopImages().at(2).get();
    ASSERT_EQ(menu->name(), QStringLiteral("Menu"));
    EXPECT_TRUE(view.hasLayerForDesktopImage(menu));
    source.list.removeAll(named("Menu"));
    view.reloadComponents();
    EXPECT_FALSE(view.hasLayerForDesktopImage(menu));
    source.list = catalogue;
    view.reloadComponents();
    // Read afresh after the reload: the returning "Menu" gets a new image that has a layer of its
    // own.
    const KELCoverFlowImage* back = view.desktopImages().at(2).get();
    EXPECT_TRUE(view.hasLayerForDesktopImage(back));
    EXPECT_EQ(back->name(), QStringLiteral("Menu"));
}

TEST_F(KELCoverFlowViewTest, KeysMoveJumpTypeAheadAndChoose)
{
    // Right moves one place; Control+Right and Control+Left jump to the last and first; Right at
    // the end stays put.
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(selectedName(), QStringLiteral("Image Map"));
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(selectedName(), QStringLiteral("Tabs"));
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(selectedName(), QStringLiteral("Tabs"));
    QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(selectedName(), QStringLiteral("audio"));
    EXPECT_EQ(view.animationDuration(), 600);
    // Shift lengthens the animation from 600 to 2000 ms.
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view.animationDuration(), 2000);

    // "s" then "i" within a second searches "si"; after a pause "i" alone.
    QTest::keyClicks(&view, QStringLiteral("si"));
    EXPECT_EQ(view.searchString(), QStringLiteral("si"));
    EXPECT_EQ(selectedName(), QStringLiteral("Simple Font"));
    // Dating the last keystroke 1.5 s back puts it outside the one-second window, so the next key
    // starts a fresh search.
    view.setLastSearchDate(QDateTime::currentDateTimeUtc().addMSecs(-1500));
    QTest::keyClick(&view, Qt::Key_I);
    EXPECT_EQ(view.searchString(), QStringLiteral("i"));
    EXPECT_EQ(selectedName(), QStringLiteral("Image Map"));
    view.setLastSearchDate({});
    // No name begins with "zz".
    QTest::keyClicks(&view, QStringLiteral("zz"));
    EXPECT_EQ(selectedName(), QStringLiteral("Tabs")); // past every name: the last

    // Return hands the selected component to the delegate once.
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(source.chosen.size(), 1);
    EXPECT_EQ(source.chosen.first(), named("Tabs"));
}

TEST_F(KELCoverFlowViewTest, WheelAndScrollerPositions)
{
    // The table fits this rule: the sign is reversed and the size truncated toward zero, but any
    // nonzero delta moves at least one step. So 0.3 gives -1, -2.7 gives 2, 3.9 gives -3, and 0
    // gives 0.
    const struct {
        double delta;
        qint64 steps;
    } wheel[] = {{0.3, -1}, {-2.7, 2}, {1.0, -1}, {-0.2, 1}, {0.0, 0}, {3.9, -3}};
    for (const auto& c : wheel)
        EXPECT_EQ(KELCoverFlowView::wheelSteps(c.delta), c.steps) << c.delta;

    // With six components the index fits round(fraction × 5) after clamping the fraction to [0,
    // 1]. So 0.5 gives 2.5 and then 3, 0.34 gives 1.7 and then 2, and -1 or 7 clamp to 0 or 5.
    const struct {
        double fraction;
        qint64 index;
    } positions[] = {{-1, 0}, {0, 0}, {0.5, 3}, {0.99, 5}, {1.0, 5}, {7, 5}, {0.34, 2}};
    for (const auto& c : positions) {
        view.scrollToPosition(c.fraction);
        EXPECT_EQ(view.selectedIndex(), c.index) << c.fraction;
    }
    // One picture per move, whatever the distance.
    view.moveScrollView(0.001);
    EXPECT_EQ(view.selectedIndex(), 3);
    view.moveScrollView(-100);
    EXPECT_EQ(view.selectedIndex(), 2);
}

// The slider stands where the selection stands along the list, at any size of the
// view: after a resize, as after a change of the selection.
TEST_F(KELCoverFlowViewTest, TheSliderFollowsTheSelectionAtEverySize)
{
    // The slider's travel is the tray width less the slider's own. Index i of 5 sits i/5 of the
    // way along it, so index 5 is at the far end.
    auto expectedX = [this] {
        const SFScrollerLayer* scroller = view.scroller();
        const double range = scroller->trayRect().width() - scroller->sliderWidth();
        return range * double(view.selectedIndex()) / double(catalogue.size() - 1);
    };
    const struct {
        qint64 selected;
        QSize size;
    } cases[] = {{5, {900, 500}}, {5, {1600, 900}}, {5, {700, 400}}, {2, {1920, 1080}}, {2, {640, 480}}, {0, {1400, 600}}, {3, {800, 500}}};
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const auto& c : cases) {
        // index/5 is exactly a rounding point, so this selects c.selected.
        view.scrollToPosition(double(c.selected) / double(catalogue.size() - 1));
        ASSERT_EQ(view.selectedIndex(), c.selected);
        view.resize(c.size);
        // Delivers the posted resize and layout events before the slider is measured.
        QCoreApplication::sendPostedEvents();
        ASSERT_FALSE(view.scroller()->isHidden());
        EXPECT_NEAR(view.scroller()->sliderPosition(), expectedX(), 0.5) << c.size.width() << "x" << c.size.height();
    }
}

TEST_F(KELCoverFlowViewTest, ClicksHitOnlyOpaquePartsOfPictures)
{
    QTemporaryDir pictures;
    auto a = makeComponent(pictures.path(), {QStringLiteral("A"), {}, {}, cornerImage()});
    auto b = makeComponent(pictures.path(), {QStringLiteral("B"), {}, {}, cornerImage()});
    // A real loader decodes the pictures in the background, hence the wait until both images
    // report one.
    KELCoverFlowImageLoader realLoader;
    view.setImageLoader(&realLoader);
    source.list = {a, b};
    view.reloadComponents();
    view.show();
    ASSERT_TRUE(waitFor([&] {
        return view.desktopImages().size() == 2 && view.desktopImages().at(0)->hasImage() && view.desktopImages().at(1)->hasImage();
    }));
    view.moveSelection(-1);
    // Ends the movement so the transforms below describe where the pictures rest.
    view.finishAnimation();
    ASSERT_EQ(selectedName(), QStringLiteral("A"));
    // Points on the selected picture (A), in picture coordinates (y down).
    const QTransform t = view.pictureTransform(0);
    const QPoint clearCorner = t.map(QPointF(20, 20)).toPoint();
    const QPoint opaque = t.map(QPointF(120, 120)).toPoint();
    QTest::mouseClick(&view, Qt::LeftButton, {}, clearCorner);
    EXPECT_EQ(selectedName(), QStringLiteral("A"));
    // Neither click of the double click lands on an opaque pixel, so nothing is chosen.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, clearCorner);
    EXPECT_TRUE(source.chosen.isEmpty()); // the first click hit nothing
    // A double click reaches a widget as a press, a release and a double-click event.
    QTest::mouseClick(&view, Qt::LeftButton, {}, opaque);
    // The single click first selects the picture, so the double click that follows chooses it.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, opaque);
    ASSERT_EQ(source.chosen.size(), 1);
    EXPECT_EQ(source.chosen.first(), a);
    // A click on the turned neighbour selects it.
    const QPoint neighbour = view.pictureTransform(1).map(QPointF(120, 120)).toPoint();
    QTest::mouseClick(&view, Qt::LeftButton, {}, neighbour);
    EXPECT_EQ(selectedName(), QStringLiteral("B"));
    view.hide();
    // The view is hidden and the real loader stopped before the loader goes out of scope at the
    // end of the test.
    realLoader.stop();
}

TEST_F(KELCoverFlowViewTest, FullScreenShowsTheViewAloneAndEscapeBringsItHome)
{
    QWidget window;
    // The view is page 1 of three, so returning home must restore its exact index and make it
    // current again.
    auto* stack = new QStackedWidget(&window);
    stack->addWidget(new QWidget);
    stack->addWidget(&view);
    stack->addWidget(new QWidget);
    stack->setCurrentWidget(&view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Full screen moves the view into its own top-level window and takes it out of the stack.
    view.fullScreenAction();
    ASSERT_TRUE(view.isInFullScreenMode());
    QWidget* host = view.window();
    EXPECT_NE(host, &window);
    EXPECT_TRUE(host->windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(stack->indexOf(&view), -1);
    EXPECT_EQ(selectedName(), QStringLiteral("audio"));

    // The keys still move the pictures; Escape leaves full screen.
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(selectedName(), QStringLiteral("Image Map"));
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isInFullScreenMode());
    EXPECT_EQ(view.window(), &window);
    EXPECT_EQ(stack->indexOf(&view), 1);
    EXPECT_EQ(stack->currentWidget(), &view);

    // Closing the full-screen window brings the view home too.
    view.fullScreenAction();
    ASSERT_TRUE(view.isInFullScreenMode());
    view.window()->close();
    // Closing the window is handled through events, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isInFullScreenMode(); }, 5000));
    EXPECT_EQ(stack->indexOf(&view), 1);

    // The fixture owns view as a member. Leaving it in the stack would let the local window delete
    // it again when the test ends.
    stack->removeWidget(&view);
    view.setParent(nullptr);
}

TEST_F(KELCoverFlowViewTest, ReadersSeeEachComponentAndTheSelectedOne)
{
    view.show();
    // Started before any selection change, so the Selection event from moveSelection is recorded.
    AccessibleEventLog log;
    QAccessibleInterface* flow = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->role(), QAccessible::List);
    // The pictures first, then the view's own controls.
    ASSERT_GE(flow->childCount(), int(view.desktopImages().size()));
    QStringList names;
    for (int i = 0; i < int(view.desktopImages().size()); ++i)
        names << flow->child(i)->text(QAccessible::Name);
    EXPECT_EQ(names, order());
    const int tabs = int(order().indexOf(QStringLiteral("Tabs")));
    EXPECT_EQ(flow->child(tabs)->text(QAccessible::Description), QStringLiteral("Panels"));
    // The accessible children share the view's indices, so the selected index marks the selected
    // child.
    EXPECT_TRUE(flow->child(int(view.selectedIndex()))->state().selected);

    view.moveSelection(1);
    const int now = int(view.selectedIndex());
    EXPECT_TRUE(flow->child(now)->state().selected);
    EXPECT_FALSE(flow->child(now - 1)->state().selected);
    ASSERT_FALSE(log.ofType(QAccessible::Selection, &view).isEmpty());
    // The event names the newly selected child by its index.
    EXPECT_EQ(log.ofType(QAccessible::Selection, &view).last().child, now);
    // The selected picture faces the reader in the middle of the view.
    EXPECT_TRUE(QRect(view.mapToGlobal(QPoint(0, 0)), view.size()).contains(flow->child(now)->rect().center()));
    // Pressing an accessible child selects that component.
    flow->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(view.selectedIndex(), 0);
}
