/*
 * Tests for the gutter ruler beside an HTML editor view, covering line numbers that count lines
 * hidden in folds, the ruler's width, error and fold markers, tooltips, the gutter's accessibility
 * buttons and the marker fade. The fixture resets user defaults, turns on line numbers, gutter
 * folding, gutter errors and warnings, and builds a scroll view holding a KELHTMLView with a
 * KELLineNumberView as its vertical ruler. Tests change the text or folds through the view, pump
 * the event loop, then read the result back through the gutter's line lists, its visible markers
 * or its accessible children. FakeDataSource supplies fold candidates and counts how often the
 * gutter asks for them. The KELTooltipPlacement tests check tooltip geometry without the fixture.
 */
#include "editor/KELLineNumberView.h"

#include "support/DefaultsKeys.h"
#include "app/RegisteredDefaults.h"
#include "editor/KELHTMLView.h"
#include "editor/KELTokenParser.h"
#include "kit/UserDefaults.h"
#include "kit/text/LayoutManager.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "AccessibleEventLog.h"
#include "AccessibleWalk.h"
#include <QAccessible>
#include <functional>
#include <memory>

using kit::NotFound;
using kit::Range;

namespace {

KELSyntaxCheckError makeError(qint32 level, qsizetype location, quint64 line, const QString& title)
{
    KELSyntaxCheckError e = KELSyntaxCheckError::error();
    e.setLevel(level);
    e.setTextRange(Range(location, 1));
    e.setLineNumber(line);
    e.setTitle(title);
    e.setDescription(title + QStringLiteral(" described"));
    return e;
}

// A fold candidate with a fixed contents location and contents range.
struct FakeOpportunity : KELCodeFoldOpportunity
{
    qsizetype location;
    Range contents;
    FakeOpportunity(qsizetype l, Range c)
        : location(l)
        , contents(c)
    {
    }
    qsizetype contentsLocation() const override { return location; }
    Range contentsRange() const override { return contents; }
};

// asked counts every query, so a test can prove the gutter did not look for fold candidates while
// they were hidden.
struct FakeDataSource : KELCodeFoldDataSource
{
    QList<KELCodeFoldOpportunityRef> all;
    int asked = 0;
    QList<KELCodeFoldOpportunityRef> foldOpportunitiesInRange(Range range) override
    {
        ++asked;
        QList<KELCodeFoldOpportunityRef> out;
        // The range is half-open: for Range(0, 10), a candidate at 5 is returned and one at 10 is
        // not.
        for (const auto& o : all)
            if (o->contentsLocation() >= range.location && o->contentsLocation() < range.end())
                out.append(o);
        return out;
    }
};

class KELLineNumberViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& d = kit::UserDefaults::standard();
        // Reset comes before KELRegisterDefaults so that values set by an earlier test do not
        // outlive it, and the registered defaults are then overridden one by one below.
        d.resetForTesting();
        KELRegisterDefaults();
        d.setValue(KELLineNumbers, true);
        d.setValue(KELShowCodeFoldingInGutter, true);
        d.setValue(KELShowPreviewErrorsInGutter, true);
        d.setValue(KELErrorCheckerShowWarnings, true);
        d.setValue(KELCheckSpellingAsYouType, false);
        scroll = std::make_unique<kit::ScrollView>();
        view = new KELHTMLView;
        scroll->setDocumentView(view);
        // A fixed monospace font at 14 pixels keeps the line geometry the same on each run, which
        // the wrap and tooltip checks rely on.
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setPixelSize(14);
        view->setFont(f);
        // The gutter is created after the view is the scroll view's document view, with the scroll
        // view as its parent, and is then installed as the vertical ruler.
        gutter = new KELLineNumberView(scroll.get());
        scroll->setVerticalRulerView(gutter);
        scroll->setHasVerticalRuler(true);
        scroll->setRulersVisible(true);
        scroll->resize(500, 400);
        scroll->show();
        // Lets show, resize and first layout finish before any test reads geometry.
        QApplication::processEvents();
    }
    // Only the scroll view is released here; view and gutter are raw pointers handed to it and are
    // not deleted separately.
    void TearDown() override { scroll.reset(); }
    void setText(const QString& s)
    {
        view->setString(s);
        // Pumping the loop lets the text's layout and the gutter's update run before the caller
        // checks anything.
        QApplication::processEvents();
    }
    // The numbers the gutter shows, in order, for the visible text.
    std::vector<qint64> shownNumbers()
    {
        // The two lists are read right after a synchronous repaint and are paired by index in the
        // loop below.
        gutter->repaint();
        const auto& starts = gutter->lineIndices();
        const auto& numbers = gutter->displayNumbers();
        std::vector<qint64> out;
        kit::TextStorage* ts = view->textStorage();
        for (size_t i = 0; i < starts.size(); ++i) {
            // A line start just after a character carrying a token id lies on the row of a folded
            // run, so its number is not one the reader sees; the starts[i] > 0 test keeps the
            // lookup from reading before offset 0.
            if (starts[i] > 0 && ts->attribute(KELTokenIdAttributeName, starts[i] - 1).isValid())
                continue;
            out.push_back(numbers[i]);
        }
        return out;
    }
    QPoint markerCentre(const KELGutterMarker& m) { return m.rect.center().toPoint(); }
    // Returns the first visible marker of the given type, or nullopt when the gutter shows none.
    std::optional<KELGutterMarker> markerOfType(qint32 type)
    {
        for (const KELGutterMarker& m : gutter->visibleGutterMarkers())
            if (m.type == type)
                return m;
        return std::nullopt;
    }

    std::unique_ptr<kit::ScrollView> scroll;
    KELHTMLView* view = nullptr;
    KELLineNumberView* gutter = nullptr;
};

TEST_F(KELLineNumberViewTest, NumbersCountTheLinesHiddenInFolds)
{
    setText(QStringLiteral("one\ntwo <b>\nthree\nfour\nfi</b>ve\nsix\n"));
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> { 1, 2, 3, 4, 5, 6, 7 }));
    // Fold from inside line 2 to inside line 5: lines 2 to 5 become one line numbered 2.
    view->foldTextInRange(Range(11, 17));
    QApplication::processEvents();
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> { 1, 2, 6, 7 }));
    qint64 n = 0;
    EXPECT_EQ(NoodleLineNumberView::nextLineStartInText(view->textStorage(), 4, &n), 32);
    EXPECT_EQ(n, 4);
    view->unfoldTextInRange(Range(11, 17));
    QApplication::processEvents();
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> { 1, 2, 3, 4, 5, 6, 7 }));
}

TEST_F(KELLineNumberViewTest, TheGutterOnScreenFollowsEveryEdit)
{
    // The gutter repaints only the lines the text repaints: after each edit what the
    // window shows of it must still be what a full paint draws.
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("<p>line %1</p>\n").arg(i);
    setText(text);
    view->setSelectedRange(Range(text.indexOf(QStringLiteral("line 4")), 0));
    QApplication::processEvents();
    const struct {
        const char* what;
        std::function<void()> edit;
    } cases[] = {
        {"typing", [&] { view->insertText(QStringLiteral("ab")); }},
        {"new lines", [&] { view->insertNewline(); view->insertNewline(); }},
        {"joining lines", [&] { view->deleteBackward(); }},
        {"a fold", [&] { view->foldTextInRange(Range(text.indexOf(QStringLiteral("line 7")), 40)); }},
        {"an unfold", [&] { view->unfoldAll(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        // Three turns of the loop give deferred repaints time to reach the window before it is
        // captured.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        // The gutter's own rectangle in window coordinates, used to cut the matching area out of
        // the screen capture.
        const QRect area(gutter->mapTo(scroll.get(), QPoint()), gutter->size());
        // Both images are converted to RGB32 so that only pixel differences, not format
        // differences, fail the comparison.
        const QImage shown = scroll->screen()->grabWindow(scroll->winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
        const QImage full = gutter->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown, full);
    }
}

TEST_F(KELLineNumberViewTest, LastLineAndEmptyText)
{
    setText(QString());
    EXPECT_TRUE(shownNumbers().empty());
    setText(QStringLiteral("a\nb"));
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> { 1, 2 }));
    setText(QStringLiteral("a\nb\n"));
    // A trailing newline adds an empty third line that is still numbered.
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> { 1, 2, 3 }));
    // Typed text deleted entirely: the first line keeps its number.
    view->setSelectedRange(Range(0, view->textStorage()->length()));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> { 1 }));
}

TEST_F(KELLineNumberViewTest, WidthGrowsWithDigitsAndNeverNarrowsWhileShown)
{
    setText(QStringLiteral("x"));
    const qreal small = gutter->ruleThickness();
    // Even a one-line text gets a ruler at least 22 wide.
    EXPECT_GE(small, 22.0);
    QString many;
    // 12000 lines need five-digit numbers; scrolling to the end makes those widest numbers be
    // painted.
    for (int i = 0; i < 12000; ++i)
        many += QStringLiteral("line\n");
    setText(many);
    view->scrollRangeToVisible(Range(many.size() - 1, 0));
    QApplication::processEvents();
    gutter->repaint();
    QApplication::processEvents();
    const qreal wide = gutter->ruleThickness();
    EXPECT_GT(wide, small);
    setText(QStringLiteral("x"));
    gutter->repaint();
    QApplication::processEvents();
    // Going back to one line keeps the width reached, so the text does not shift sideways as
    // numbers shrink.
    EXPECT_EQ(gutter->ruleThickness(), wide);

    // The screen ruler follows KELLineNumbers only; the strip stays.
    kit::UserDefaults::standard().setValue(KELPrintDocumentEnableLineNumbering, false);
    EXPECT_EQ(gutter->ruleThickness(), wide);
    kit::UserDefaults::standard().setValue(KELLineNumbers, false);
    EXPECT_EQ(gutter->ruleThickness(), 0.0);
    // With numbers off, the strip for fold and error markers stays while either of those gutter
    // settings is on; turning both off below removes it.
    EXPECT_EQ(gutter->reservedThicknessForMarkers(), KELLineNumberView::MarkerStripWidth);
    kit::UserDefaults::standard().setValue(KELShowCodeFoldingInGutter, false);
    kit::UserDefaults::standard().setValue(KELShowPreviewErrorsInGutter, false);
    EXPECT_EQ(gutter->reservedThicknessForMarkers(), 0.0);

    // Once updating stopped, nothing changes the width.
    gutter->stopUpdating();
    kit::UserDefaults::standard().setValue(KELLineNumbers, true);
    QApplication::processEvents();
    // After stopUpdating, turning line numbers back on leaves the width at 0.
    EXPECT_EQ(gutter->ruleThickness(), 0.0);
}

TEST_F(KELLineNumberViewTest, ErrorsGroupPerLineWithTheStrongestIcon)
{
    setText(QStringLiteral("<p>one</p>\n<p>two</p>\n<p>three</p>\n"));
    gutter->setDocumentErrors({ makeError(0, 14, 2, QStringLiteral("Warn")), makeError(1, 2, 1, QStringLiteral("B")),
        makeError(1, 0, 1, QStringLiteral("A")), makeError(0, 5, 1, QStringLiteral("W1")) });
    QList<KELGutterMarker> markers = gutter->visibleGutterMarkers();
    ASSERT_EQ(markers.size(), 2);
    EXPECT_EQ(markers[0].type, KELGutterMarker::ErrorGroup);
    EXPECT_EQ(markers[0].imageName, QStringLiteral("FileError"));
    EXPECT_EQ(markers[0].errors.size(), 3);
    // A, at offset 0, comes first though B was passed before it, and the group's text range is A's
    // Range(0, 1).
    EXPECT_EQ(markers[0].errors[0].title(), QStringLiteral("A"));
    EXPECT_EQ(markers[0].textRange, Range(0, 1));
    EXPECT_EQ(markers[1].imageName, QStringLiteral("FileWarning"));

    kit::UserDefaults::standard().setValue(KELErrorCheckerShowWarnings, false);
    markers = gutter->visibleGutterMarkers();
    ASSERT_EQ(markers.size(), 1);
    EXPECT_EQ(markers[0].errors.size(), 2);

    const std::optional<QString> tip = KELLineNumberView::tooltipStringForErrors(
        { makeError(1, 0, 4, QStringLiteral("Bad tag")), makeError(0, 3, 4, QStringLiteral("Odd")) });
    ASSERT_TRUE(tip);
    QTextDocument doc;
    doc.setHtml(*tip);
    EXPECT_EQ(doc.toPlainText(),
        QStringLiteral("\uFFFC Bad tag\nLine 4: Bad tag described\n\n\uFFFC Odd\nLine 4: Odd described"));
    // No errors gives no tooltip string rather than an empty one.
    EXPECT_FALSE(KELLineNumberView::tooltipStringForErrors({}));
}

TEST_F(KELLineNumberViewTest, ClickingAnErrorMarkerShowsItsTooltip)
{
    setText(QStringLiteral("<p>one</p>\n<p>two</p>\n"));
    gutter->setDocumentErrors({ makeError(1, 12, 2, QStringLiteral("Broken")) });
    const std::optional<KELGutterMarker> m = markerOfType(KELGutterMarker::ErrorGroup);
    ASSERT_TRUE(m);
    QTest::mouseClick(gutter, Qt::LeftButton, Qt::NoModifier, markerCentre(*m));
    ASSERT_TRUE(gutter->displayedTooltip());
    QTextDocument* text = gutter->displayedTooltip()->tooltipView()->textDocument();
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Line 2: Broken described")));
    // The tooltip is laid out at a fixed width of 250.
    EXPECT_EQ(gutter->displayedTooltip()->width(), 250);
    // Typing hides it.
    view->setSelectedRange(Range(0, 0));
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("x"));
    EXPECT_FALSE(gutter->displayedTooltip());

    // Resting on the marker arms the timer; leaving the gutter cancels it.
    QTest::mouseMove(gutter, markerCentre(*markerOfType(KELGutterMarker::ErrorGroup)));
    EXPECT_TRUE(gutter->isTooltipTimerActive());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(gutter, &leave);
    EXPECT_FALSE(gutter->isTooltipTimerActive());
}

TEST_F(KELLineNumberViewTest, FoldTrianglesFoldAndUnfoldOnClick)
{
    // "<div>\n" ends at 5 and "</div>" starts at 14, so Range(5, 9) covers the newline after the
    // opening tag and the two indented lines.
    setText(QStringLiteral("<div>\n  a\n  b\n</div>\nend\n"));
    FakeDataSource source;
    source.all = { std::make_shared<FakeOpportunity>(5, Range(5, 9)) };
    gutter->setFoldDataSource(&source);

    // Candidates show only while the mouse is over the gutter: the pointer leaves it
    // first (an earlier test may have left it where this window now lies, and its fade
    // in may have run for a while on a busy machine).
    QEvent leave(QEvent::Leave);
    // Sending Leave and forcing opacity 0 puts the gutter in the hidden state whatever the real
    // pointer position is.
    QApplication::sendEvent(gutter, &leave);
    gutter->setMarkerOpacity(0.0);
    // What the fade-in asked before the pointer left does not count.
    source.asked = 0;
    EXPECT_FALSE(markerOfType(KELGutterMarker::FoldControl));
    // With opacity 0 the candidate is neither shown nor asked for.
    EXPECT_EQ(source.asked, 0);
    gutter->setMarkerOpacity(1.0);
    std::optional<KELGutterMarker> candidate = markerOfType(KELGutterMarker::FoldControl);
    ASSERT_TRUE(candidate);
    QTest::mouseClick(gutter, Qt::LeftButton, Qt::NoModifier, markerCentre(*candidate));
    // A token type of 2 at the start of the range marks folded text.
    EXPECT_EQ(view->textStorage()->attribute(KELTokenTypeAttributeName, 5).toInt(), 2);

    // The folded triangle unfolds and leaves the down/up pair.
    std::optional<KELGutterMarker> folded = markerOfType(KELGutterMarker::FoldedRange);
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->textRange, Range(5, 9));
    QTest::mouseClick(gutter, Qt::LeftButton, Qt::NoModifier, markerCentre(*folded));
    EXPECT_FALSE(view->textStorage()->attribute(KELTokenTypeAttributeName, 5).isValid());
    // After the unfold the gutter remembers the range it opened, which is what shows the down and
    // up triangles.
    EXPECT_EQ(gutter->unfoldedRange(), Range(5, 9));
    QStringList images;
    for (const KELGutterMarker& m : gutter->visibleGutterMarkers())
        images.append(m.imageName);
    EXPECT_TRUE(images.contains(QStringLiteral("DisclosureTriangleUp")));

    // Changing attributes keeps the pair; typing drops it.
    view->setColor(Qt::red, Range(0, 3));
    EXPECT_EQ(gutter->unfoldedRange(), Range(5, 9));
    view->setSelectedRange(Range(22, 0));
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("z"));
    // A colour change keeps the remembered range; a typed character at 22, inside "end", resets it
    // to NotFound.
    EXPECT_EQ(gutter->unfoldedRange(), Range(NotFound, 0));

    // An error on the same line hides the candidate's triangle.
    gutter->setDocumentErrors({ makeError(1, 1, 1, QStringLiteral("E")) });
    const QList<KELGutterMarker> markers = gutter->visibleGutterMarkers();
    ASSERT_FALSE(markers.isEmpty());
    EXPECT_EQ(markers[0].type, KELGutterMarker::ErrorGroup);
    // Detached before the local source goes out of scope at the end of the test.
    gutter->setFoldDataSource(nullptr);
}

TEST_F(KELLineNumberViewTest, ReadersFindFoldAndErrorMarkersAsButtons)
{
    setText(QStringLiteral("<div>\n  a\n  b\n</div>\nend\n<p>x</p>\n"));
    FakeDataSource source;
    source.all = { std::make_shared<FakeOpportunity>(5, Range(5, 9)) };
    gutter->setFoldDataSource(&source);
    gutter->setDocumentErrors({ makeError(1, 27, 6, QStringLiteral("Broken")) });
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(gutter);
    ASSERT_TRUE(strip);
    auto buttons = [&] {
        QStringList names;
        for (int i = 0; i < strip->childCount(); ++i) {
            QAccessibleInterface* child = strip->child(i);
            // Only children with the Button role and no backing QObject are counted, which are the
            // gutter's marker buttons.
            if (child->role() == QAccessible::Button && !child->object())
                names << child->text(QAccessible::Name);
        }
        return names;
    };
    // The fold candidate is there for a reader though the triangles are not shown (the
    // pointer, wherever an earlier test left it, may have started a fade: stop it).
    if (gutter->markerAnimation())
        gutter->markerAnimation()->stop();
    gutter->setMarkerOpacity(0.0);
    EXPECT_EQ(buttons(), (QStringList{QStringLiteral("Fold lines 1\u20133"), QStringLiteral("Broken")}));
    EXPECT_EQ(strip->child(1)->text(QAccessible::Description), QStringLiteral("Line 6: Broken described"));
    // The reader comes to them from the scroll view, and goes back up the same way.
    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(scroll.get());
    const QList<AccessibleNode> all = accessibleWalk(area);
    const QList<AccessibleNode> found = accessibleFind(all, QAccessible::Button);
    ASSERT_EQ(found.size(), 2);
    for (const AccessibleNode& node : found) {
        // Path index 0 means the gutter is the scroll view's first accessible child, ahead of the
        // text.
        EXPECT_EQ(node.path.first(), 0) << "the gutter comes before the text";
        EXPECT_EQ(node.iface->parent(), strip);
        EXPECT_EQ(accessibleWayBackFault(area, node), QString());
    }

    // Pressing the fold button folds; the button becomes an unfold button that unfolds.
    strip->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(view->textStorage()->attribute(KELTokenTypeAttributeName, 5).toInt(), 2);
    // The same child now offers the opposite action, named "Unfold".
    EXPECT_EQ(buttons().first(), QStringLiteral("Unfold lines 1\u20133"));
    strip->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(view->textStorage()->attribute(KELTokenTypeAttributeName, 5).isValid());

    // Pressing the error button shows what the click shows.
    strip->child(int(buttons().indexOf(QStringLiteral("Broken"))))->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(gutter->displayedTooltip());
    gutter->setFoldDataSource(nullptr);
}

TEST_F(KELLineNumberViewTest, FadeResumesFromTheOpacityReached)
{
    gutter->setMarkerOpacity(0.0);
    KELGutterAnimation in(gutter, 1.0);
    // A fade from opacity 0 towards 1 starts at progress 0.
    EXPECT_DOUBLE_EQ(in.currentProgress(), 0.0);
    EXPECT_EQ(in.duration(), KELGutterAnimation::FullDurationMs);
    in.setCurrentProgress(0.4);
    EXPECT_DOUBLE_EQ(gutter->markerOpacity(), 0.4);
    KELGutterAnimation out(gutter, 0.0);
    // Fading out from 0.4 to 0 starts at progress 0.6, the point where an in-fade reaches 0.4, so
    // the fade resumes from the opacity reached instead of jumping.
    EXPECT_DOUBLE_EQ(out.currentProgress(), 0.6);
    EXPECT_EQ(out.duration(), 80);
    out.setCurrentProgress(0.6);
    EXPECT_DOUBLE_EQ(gutter->markerOpacity(), 0.4);
    out.setCurrentProgress(1.0);
    // Progress 0.6 still maps to opacity 0.4 and progress 1.0 to the target 0.
    EXPECT_DOUBLE_EQ(gutter->markerOpacity(), 0.0);
    // Already at the target: no animation runs.
    gutter->startMarkerAnimationWithTargetOpacity(0.0);
    // When the current opacity already equals the target, the animation is not left running.
    EXPECT_NE(gutter->markerAnimation()->state(), QAbstractAnimation::Running);
}

TEST(KELTooltipPlacement, SideAndVerticalClamp)
{
    const QRect screen(0, 0, 1000, 800);
    struct Case
    {
        QPoint anchor;
        qreal height;
        int direction;
        QRect frame;
        qreal arrow;
    } cases[] = {
        { QPoint(256, 400), 60, 0, QRect(262, 370, 250, 60), 30 }, // 256 points of room: bubble on the right
        { QPoint(257, 400), 60, 1, QRect(1, 370, 250, 60), 30 }, // more room: on the left
        { QPoint(500, 10), 60, 1, QRect(244, 0, 250, 60), 10 }, // kept below the top
        { QPoint(500, 790), 60, 1, QRect(244, 740, 250, 60), 50 }, // kept above the bottom
    };
    for (const Case& c : cases) {
        const KELTooltip::Placement p = KELTooltip::placement(c.anchor, 6, c.height, screen);
        EXPECT_EQ(p.direction, c.direction);
        EXPECT_EQ(p.frame, c.frame);
        EXPECT_EQ(p.arrowPosition, c.arrow);
    }
    KELTooltipView small(QStringLiteral("x"), 250, 0);
    // Even a single character gives a view at least 20 high.
    EXPECT_GE(small.height(), 20);
    QString longText;
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("word ");
    KELTooltipView tall(longText, 250, 0);
    // Forty words wrap at the fixed width of 250, so the view grows taller and stays that wide.
    EXPECT_GT(tall.height(), small.height());
    EXPECT_EQ(tall.width(), 250);
    tall.setArrowPosition(2);
    // An arrow position of 2 is raised to 10.
    EXPECT_EQ(tall.clampedArrowPosition(), 10);
}

// Without a compositing window manager a window has no see-through parts: the
// bubble's window takes the shape of the bubble and its arrow, so the room beside
// the arrow shows the desktop, not a black band.
TEST(KELTooltipPlacement, TheWindowHasTheShapeOfTheBubble)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One anchor near the screen's left edge and one further in, so the loop can exercise both
    // bubble directions.
    for (const QPoint anchor : {screen.topLeft() + QPoint(20, 200), screen.topLeft() + QPoint(600, 200)}) {
        KELTooltip tooltip(QStringLiteral("An error\nLine 3: something"), anchor, 6);
        KELTooltipView* view = tooltip.tooltipView();
        const QRegion shape = tooltip.mask();
        ASSERT_FALSE(shape.isEmpty());
        const QRectF body = view->bodyRect();
        SCOPED_TRACE(view->direction());
        EXPECT_TRUE(shape.contains(body.center().toPoint()));
        // The arrow's tip is part of it; the margin above and below the arrow is not.
        const qreal tip = view->clampedArrowPosition();
        // The arrow sits on the left edge when direction is 0 and on the right edge otherwise, so
        // the points probed mirror across the window.
        const int marginX = view->direction() == 0 ? 2 : tooltip.width() - 3;
        const int tipX = view->direction() == 0 ? 4 : tooltip.width() - 5;
        EXPECT_TRUE(shape.contains(QPoint(tipX, int(tip))));
        EXPECT_FALSE(shape.contains(QPoint(marginX, 1)));
        EXPECT_FALSE(shape.contains(QPoint(marginX, tooltip.height() - 2)));
    }
}

} // namespace

// An opening tag long enough to wrap shows its triangle on its first row, beside its line
// number, before folding, folded and once unfolded again.
TEST_F(KELLineNumberViewTest, AWrappedOpeningTagShowsItsTriangleOnItsFirstRow)
{
    const QString tag = QStringLiteral("<div class=\"container main-content wide-layout with-sidebar\" id=\"first\" "
                                       "data-role=\"region\" title=\"An opening tag long enough to wrap in the view\">");
    setText(QStringLiteral("<p>before</p>\n") + tag + QStringLiteral("\n  a\n  b\n</div>\nend\n"));
    // 14 is the length of "<p>before</p>\n", so the tag starts the second line.
    const qsizetype start = 14;
    const qsizetype contents = start + tag.size();
    kit::LayoutManager* lm = view->layoutManager();
    // The assertion fails early if the tag fits on one row, since the test would then prove
    // nothing.
    ASSERT_LT(lm->lineFragmentRect(start).bottom(), lm->lineFragmentRect(contents - 1).top()) << "the tag does not wrap";
    FakeDataSource source;
    // The candidate's contents start just past the tag's ">", on its last wrapped row, so the
    // check is whether the triangle moves up to the first row.
    source.all = { std::make_shared<FakeOpportunity>(contents, Range(contents, 9)) };
    gutter->setFoldDataSource(&source);
    gutter->setMarkerOpacity(1.0);
    // The row of the tag's "<", in gutter coordinates.
    const QRectF row = lm->lineFragmentRect(start).translated(0, view->textContainerInset().height() - view->visibleContainerRect().y());
    // A marker is on the row when its centre lies in the row's half-open vertical span.
    auto onFirstRow = [&row](const KELGutterMarker& m) { return m.rect.center().y() >= row.top() && m.rect.center().y() < row.bottom(); };

    std::optional<KELGutterMarker> candidate = markerOfType(KELGutterMarker::FoldControl);
    ASSERT_TRUE(candidate);
    EXPECT_TRUE(onFirstRow(*candidate)) << candidate->rect.y() << " not in " << row.top() << ".." << row.bottom();
    QTest::mouseClick(gutter, Qt::LeftButton, Qt::NoModifier, markerCentre(*candidate));
    std::optional<KELGutterMarker> folded = markerOfType(KELGutterMarker::FoldedRange);
    ASSERT_TRUE(folded);
    EXPECT_TRUE(onFirstRow(*folded)) << folded->rect.y();
    QTest::mouseClick(gutter, Qt::LeftButton, Qt::NoModifier, markerCentre(*folded));
    ASSERT_EQ(gutter->unfoldedRange(), Range(contents, 9));
    // After the unfold only the down triangle has to sit on the tag's first row.
    for (const KELGutterMarker& m : gutter->visibleGutterMarkers())
        if (m.imageName == QLatin1String("DisclosureTriangleDown")) {
            EXPECT_TRUE(onFirstRow(m)) << m.rect.y();
        }
    gutter->setFoldDataSource(nullptr);
}
