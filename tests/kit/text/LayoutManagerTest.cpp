#include "kit/text/LayoutManager.h"
#include "kit/text/LayoutSizes.h"
#include "kit/text/TextStorage.h"
#include "KelpPaths.h"

#include <QFile>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <QScopeGuard>
#include <limits>

using kit::Range;

namespace {
// Units over every "[...]" so the mapping can be tested without the editor.
class BracketLayout : public kit::LayoutManager {
public:
    void displayUnitsInRange(Range range, QList<kit::DisplayUnit>& out) const override
    {
        const QString& s = textStorage()->string();
        qsizetype from = range.location;
        // Find a unit that may begin before range.
        const qsizetype back = s.lastIndexOf(QLatin1Char('['), std::max<qsizetype>(0, range.location));
        if (back >= 0 && (s.indexOf(QLatin1Char(']'), back) >= range.location || back == range.location))
            from = back;
        for (qsizetype i = s.indexOf(QLatin1Char('['), from); i >= 0 && i < range.end(); i = s.indexOf(QLatin1Char('['), i + 1)) {
            const qsizetype e = s.indexOf(QLatin1Char(']'), i);
            if (e < 0)
                break;
            if (e + 1 > range.location)
                out.append(kit::DisplayUnit{Range(i, e + 1 - i), 30.0, 2});
            i = e;
        }
    }
};
} // namespace

TEST(LayoutManagerTest, LaysOutLazilyAndReLaysOnlyTheEditedParagraph)
{
    QString text;
    for (int i = 0; i < 50000; ++i)
        text += QStringLiteral("line %1 of the text\n").arg(i);
    kit::TextStorage ts(text);
    kit::LayoutManager lm;
    lm.setContainerWidth(600);
    lm.setTextStorage(&ts);
    EXPECT_EQ(lm.paragraphCount(), 50001);
    lm.ensureLayoutForRect(QRectF(0, 0, 600, 400));
    EXPECT_LT(lm.laidOutParagraphCount(), 40);
    // Jump to the end: only what is shown is laid out.
    lm.ensureLayoutForRect(QRectF(0, lm.usedHeight() - 400, 600, 400));
    EXPECT_LT(lm.laidOutParagraphCount(), 80);
    const qsizetype middle = text.indexOf(QStringLiteral("line 25000 "));
    lm.ensureLayoutForCharacterRange(Range(middle, 40));
    const int before = lm.laidOutParagraphCount();
    ts.replaceCharacters(Range(middle + 2, 0), QStringLiteral("x"));
    EXPECT_EQ(lm.laidOutParagraphCount(), before - 1);
    EXPECT_FALSE(lm.isLaidOut(middle));
    EXPECT_TRUE(lm.isLaidOut(middle + 30));
    EXPECT_EQ(lm.paragraphRangeAtIndex(25000), Range(middle, QStringLiteral("line 25000 of the text\n").size() + 1));
    // A new line splits the paragraph; deleting it joins them again.
    ts.replaceCharacters(Range(middle + 4, 0), QStringLiteral("\r\n"));
    EXPECT_EQ(lm.paragraphCount(), 50002);
    ts.replaceCharacters(Range(middle + 4, 2), QString());
    EXPECT_EQ(lm.paragraphCount(), 50001);
    // CR then LF typed separately still make one line end.
    ts.replaceCharacters(Range(middle + 4, 0), QStringLiteral("\r"));
    ts.replaceCharacters(Range(middle + 5, 0), QStringLiteral("\n"));
    EXPECT_EQ(lm.paragraphCount(), 50002);
}

TEST(LayoutManagerTest, UnitsAreOneDisplayCharacter)
{
    kit::TextStorage ts(QStringLiteral("ab[") + QString(10000, QLatin1Char('x')) + QStringLiteral("]cd [1][2] e\n[f\ng]h"));
    BracketLayout lm;
    lm.setContainerWidth(100000);
    lm.setWrapMode(kit::WrapMode::NoWrap);
    lm.setTextStorage(&ts);
    // Units share the line with the text around them, however much they hold.
    EXPECT_EQ(lm.caretRect(2).top(), lm.caretRect(0).top());
    EXPECT_EQ(lm.caretRect(10004).top(), lm.caretRect(2).top());
    EXPECT_NEAR(lm.caretRect(10004).left() - lm.caretRect(2).left(), 30.0, 0.01);
    const qreal unitStart = lm.caretRect(10007).left();
    EXPECT_NEAR(lm.caretRect(10010).left() - unitStart, 30.0, 0.01);
    EXPECT_NEAR(lm.caretRect(10013).left() - lm.caretRect(10010).left(), 30.0, 0.01);
    // Caret stops step over a unit at once, a fold over a line end joins the lines.
    EXPECT_EQ(lm.nextCaretPosition(2), 10004);
    EXPECT_EQ(lm.previousCaretPosition(10004), 2);
    const qsizetype f = ts.string().indexOf(QStringLiteral("[f"));
    EXPECT_EQ(lm.caretRect(f).top(), lm.caretRect(f + 5).top());
    // Hit testing maps a point on the unit to one of its ends.
    const QRectF box = lm.boundingRect(Range(10007, 1));
    const qsizetype hit = lm.insertionIndexForPoint(QPointF(box.left() + 2, box.center().y()));
    EXPECT_EQ(hit, 10007);
    EXPECT_EQ(lm.insertionIndexForPoint(QPointF(box.right() - 2, box.center().y())), 10010);
}

TEST(LayoutManagerTest, ColourChangesNeverReLay)
{
    kit::TextStorage ts(QStringLiteral("one\ntwo\nthree"));
    kit::LayoutManager lm;
    lm.setTextStorage(&ts);
    lm.ensureLayoutForRect(QRectF(0, 0, 500, 500));
    QSignalSpy invalid(&lm, &kit::LayoutManager::didInvalidateLayout);
    QSignalSpy everything(&lm, &kit::LayoutManager::needsDisplay);
    QSignalSpy band(&lm, &kit::LayoutManager::needsDisplayInBand);
    // Only the line whose colour changed is repainted.
    ts.addAttribute(kit::ForegroundColorAttributeName, QColor(Qt::red), Range(4, 3));
    EXPECT_EQ(invalid.count(), 0);
    EXPECT_EQ(everything.count(), 0);
    ASSERT_EQ(band.count(), 1);
    const QRectF second = lm.lineFragmentRect(4);
    EXPECT_DOUBLE_EQ(band.at(0).at(0).toDouble(), second.top());
    EXPECT_DOUBLE_EQ(band.at(0).at(1).toDouble(), second.bottom());
    EXPECT_EQ(lm.laidOutParagraphCount(), 3);
}

// A unit is drawn as a box in the text's colour, whatever colours the text it hides
// has: the words around it keep their own colours, on its line or on a wrapped line.
TEST(LayoutManagerTest, TheTextAroundAUnitKeepsItsColours)
{
    const QColor red(220, 0, 0), green(0, 160, 0), blue(0, 0, 220), hiddenColour(200, 0, 200);
    struct Case {
        const char* name;
        bool wraps;
        int wordsBefore; // words before the unit, enough to wrap it onto a later line
    };
    for (const Case& c : { Case{ "one line", false, 1 }, Case{ "wrapped", true, 60 } }) {
        SCOPED_TRACE(c.name);
        QString text;
        for (int i = 0; i < c.wordsBefore; ++i)
            text += QStringLiteral("red ");
        const qsizetype unit = text.size();
        QString hidden = QStringLiteral("[");
        for (int i = 0; i < 2000; ++i)
            hidden += QStringLiteral("ab ");
        hidden += QLatin1Char(']');
        text += hidden + QStringLiteral(" green blue\n");
        kit::TextStorage ts(text);
        ts.addAttribute(kit::ForegroundColorAttributeName, red, Range(0, unit));
        // Many runs of another colour in what the unit hides.
        for (qsizetype i = unit + 1; i + 2 < unit + hidden.size(); i += 6)
            ts.addAttribute(kit::ForegroundColorAttributeName, hiddenColour, Range(i, 2));
        const qsizetype greenAt = unit + hidden.size() + 1;
        ts.addAttribute(kit::ForegroundColorAttributeName, green, Range(greenAt, 5));
        ts.addAttribute(kit::ForegroundColorAttributeName, blue, Range(greenAt + 6, 4));
        BracketLayout lm;
        lm.setWrapMode(c.wraps ? kit::WrapMode::WordWrap : kit::WrapMode::NoWrap);
        lm.setContainerWidth(c.wraps ? 400 : 100000);
        lm.setTextStorage(&ts);
        const QRectF redBox = lm.boundingRect(Range(unit - 4, 3));
        const QRectF greenBox = lm.boundingRect(Range(greenAt, 5));
        const QRectF blueBox = lm.boundingRect(Range(greenAt + 6, 4));
        if (c.wraps) {
            ASSERT_GT(greenBox.top(), lm.caretRect(0).top()) << "the unit's line is not the first";
        }
        const QRectF all = redBox.united(greenBox).united(blueBox);
        QImage image(int(std::ceil(all.right())) + 2, int(std::ceil(all.bottom())) + 2, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            kit::DrawContext context;
            context.visibleRect = QRectF(image.rect());
            lm.draw(&painter, QRectF(image.rect()), context);
        }
        // The colours (not white, not anti-aliased to white) drawn inside a box.
        auto coloursIn = [&](const QRectF& box) {
            QSet<QRgb> found;
            for (int y = int(box.top()); y < int(box.bottom()); ++y)
                for (int x = int(box.left()); x < int(box.right()); ++x)
                    for (const QColor& known : { red, green, blue, hiddenColour, QColor(Qt::black) })
                        if (image.pixel(x, y) == known.rgb())
                            found.insert(known.rgb());
            return found;
        };
        EXPECT_EQ(coloursIn(redBox), QSet<QRgb>{ red.rgb() });
        EXPECT_EQ(coloursIn(greenBox), QSet<QRgb>{ green.rgb() });
        EXPECT_EQ(coloursIn(blueBox), QSet<QRgb>{ blue.rgb() });
        EXPECT_FALSE(coloursIn(lm.boundingRect(Range(unit, hidden.size()))).contains(hiddenColour.rgb()));
    }
}

TEST(LayoutManagerTest, SelectedEmptyLinesShowTheSelection)
{
    kit::TextStorage ts(QStringLiteral("one\n\n\ntwo\n"));
    kit::LayoutManager lm;
    lm.setContainerWidth(400);
    lm.setTextStorage(&ts);
    // The two empty lines inside the selection get a rectangle each, as wide as the view.
    const QList<QRectF> rects = lm.selectionRects(Range(0, 8));
    ASSERT_EQ(rects.size(), 4);
    EXPECT_GT(rects[1].width(), 100);
    EXPECT_GT(rects[2].width(), 100);
    EXPECT_LT(rects[0].top(), rects[1].top());
    EXPECT_LT(rects[1].top(), rects[2].top());
    // A selection that ends where a line starts leaves that line alone.
    EXPECT_EQ(lm.selectionRects(Range(0, 4)).size(), 1);
}

// Around the place where a long line wraps, the selection lies on the lines it covers
// only: one that starts at the wrapped line's start paints nothing on the line above.
TEST(LayoutManagerTest, ASelectionAtAWrapShowsOnlyOnTheLinesItCovers)
{
    QString text;
    while (text.size() < 300)
        text += QStringLiteral("ab ");
    kit::TextStorage ts(text);
    kit::LayoutManager lm;
    lm.setContainerWidth(200);
    lm.setTextStorage(&ts);
    const qreal firstTop = lm.caretRect(0).top();
    qsizetype wrapped = -1;
    for (qsizetype i = 3; i < text.size() && wrapped < 0; i += 3)
        if (lm.caretRect(i).top() > firstTop)
            wrapped = i;
    ASSERT_GT(wrapped, 0) << "the text wraps";
    const qreal secondTop = lm.caretRect(wrapped).top();
    struct Case {
        Range range;
        int onFirst; // rects on the line above the wrap
        int onSecond;
    };
    const Case cases[] = {
        {Range(wrapped, 3), 0, 1},     // starts at the wrapped line's start
        {Range(wrapped, 1), 0, 1},
        {Range(wrapped - 3, 3), 1, 0}, // ends there
        {Range(wrapped - 3, 6), 1, 1}, // goes over the wrap
    };
    for (const Case& c : cases) {
        int first = 0, second = 0;
        for (const QRectF& r : lm.selectionRects(c.range)) {
            first += qFuzzyCompare(r.top() + 1, firstTop + 1) ? 1 : 0;
            second += qFuzzyCompare(r.top() + 1, secondTop + 1) ? 1 : 0;
        }
        EXPECT_EQ(first, c.onFirst) << c.range.location << "+" << c.range.length;
        EXPECT_EQ(second, c.onSecond) << c.range.location << "+" << c.range.length;
    }
}

namespace {
// A minified page: one line of markup, no line end for a megabyte.
QString minifiedLine(qsizetype size)
{
    QString s;
    for (int i = 0; s.size() < size; ++i)
        s += QStringLiteral("<div class=\"c%1\"><a href=\"/p/%1\">item %1</a></div>").arg(i);
    s.truncate(size);
    return s;
}

// Indents wrapped lines of a paragraph that starts with a tab.
class IndentingLayout : public BracketLayout {
public:
    qreal wrappedLineIndent(Range paragraph) const override
    {
        return paragraph.length > 0 && textStorage()->characterAt(paragraph.location) == QLatin1Char('\t') ? 40 : 0;
    }
};

QList<Range> pieces(const kit::LayoutManager& lm)
{
    QList<Range> out;
    for (int i = 0; i < lm.paragraphCount(); ++i)
        out << lm.paragraphRangeAtIndex(i);
    return out;
}
} // namespace

TEST(LayoutManagerTest, ALongLineIsLaidOutOnlyAroundWhatIsShown)
{
    const QString line = minifiedLine(1000000);
    for (const kit::WrapMode mode : {kit::WrapMode::WordWrap, kit::WrapMode::NoWrap}) {
        kit::TextStorage ts(line + QStringLiteral("\nlast line"));
        kit::LayoutManager lm;
        lm.setContainerWidth(600);
        lm.setWrapMode(mode);
        lm.setTextStorage(&ts);
        // Pieces of a few thousand characters, nearly all cut after a break character.
        const QList<Range> cut = pieces(lm);
        ASSERT_GT(cut.size(), 100);
        int afterBreak = 0;
        for (qsizetype k = 0; k + 2 < cut.size(); ++k) {
            EXPECT_LE(cut[k].length, 8192);
            EXPECT_GE(cut[k].length, 1024);
            afterBreak += QStringLiteral(" \t>;},)").contains(line.at(cut[k].end() - 1));
        }
        EXPECT_GT(afterBreak, cut.size() * 9 / 10);
        // The top, then the end of the line: what is shown (a piece or two, or a line of
        // each piece without wrapping), never the whole line.
        const int shown = mode == kit::WrapMode::NoWrap ? int(400 / lm.lineHeight()) + 1 : 2;
        lm.ensureLayoutForRect(QRectF(0, 0, 600, 400));
        EXPECT_LE(lm.laidOutParagraphCount(), shown);
        const QRectF end = lm.caretRect(line.size());
        EXPECT_LE(lm.laidOutParagraphCount(), shown + 1);
        EXPECT_FALSE(lm.isLaidOut(line.size() / 2));
        // Typing there re-lays that piece alone.
        const int laidOut = lm.laidOutParagraphCount();
        ts.replaceCharacters(Range(line.size(), 0), QStringLiteral("x"));
        EXPECT_EQ(lm.caretRect(line.size() + 1).top(), end.top());
        EXPECT_GT(lm.caretRect(line.size() + 1).left(), end.left());
        EXPECT_EQ(lm.laidOutParagraphCount(), laidOut);
        EXPECT_TRUE(lm.isLaidOut(0));
        // A cut shows as a line end: the piece after it starts a line, and the caret
        // before it stays at the end of the line above (upstream).
        const qsizetype at = cut[3].location;
        lm.ensureLayoutForCharacterRange(Range(cut[2].location, cut[3].end() - cut[2].location));
        const QRectF downstream = lm.caretRect(at);
        const QRectF upstream = lm.caretRect(at, kit::SelectionAffinity::Upstream);
        EXPECT_GT(downstream.top(), upstream.top());
        EXPECT_LT(downstream.left(), upstream.left());
        EXPECT_EQ(lm.characterIndexForPoint(QPointF(downstream.left() + 1, downstream.center().y())), at);
        // Scrolled from top to bottom, the line does not stay laid out behind the view.
        for (qreal y = 0; y < lm.usedHeight(); y += 400)
            lm.ensureLayoutForRect(QRectF(0, y, 600, 400));
        EXPECT_LT(lm.laidOutParagraphCount(), lm.paragraphCount() / 2);
    }
}

// Cuts depend on the text alone: after any edits the pieces are those of the same text
// laid out afresh, and no cut falls inside a unit.
TEST(LayoutManagerTest, EditsLeaveThePiecesOfAFreshLayout)
{
    const QStringList inserts{QStringLiteral("x"), QStringLiteral(" "), QStringLiteral(">"), QStringLiteral("\n"),
                              QStringLiteral("[unit with\na line end]"), QString(3000, QLatin1Char('w')),
                              minifiedLine(5000)};
    QRandomGenerator random(5150);
    kit::TextStorage ts(minifiedLine(60000) + QStringLiteral("[x]") + minifiedLine(40000));
    BracketLayout live;
    live.setContainerWidth(500);
    live.setTextStorage(&ts);
    for (int step = 0; step < 150; ++step) {
        const qsizetype n = ts.length();
        const qsizetype at = random.bounded(n + 1);
        if (random.bounded(3) == 0) {
            ts.replaceCharacters(Range(at, std::min<qsizetype>(random.bounded(200), n - at)), QString());
        } else {
            const QString& text = inserts[random.bounded(int(inserts.size()))];
            // Not inside a unit: that would make a different one.
            const QString& s = ts.string();
            if (s.lastIndexOf(QLatin1Char('['), at - 1) > s.lastIndexOf(QLatin1Char(']'), at - 1))
                continue;
            ts.replaceCharacters(Range(at, 0), text);
        }
        kit::TextStorage copy(ts.string());
        BracketLayout fresh;
        fresh.setContainerWidth(500);
        fresh.setTextStorage(&copy);
        const QList<Range> expected = pieces(fresh);
        ASSERT_EQ(pieces(live), expected) << "step " << step;
        for (const Range& piece : expected) {
            kit::DisplayUnit unit;
            EXPECT_FALSE(piece.location > 0 && fresh.unitAt(piece.location, &unit) && unit.range.location < piece.location)
                << "a cut inside a unit at " << piece.location;
            EXPECT_LE(piece.length, 8192 + 3000);
        }
    }
}

TEST(LayoutManagerTest, PiecesOfALongIndentedLineAreIndentedAsItsWrappedLines)
{
    kit::TextStorage ts(QStringLiteral("\t") + minifiedLine(100000));
    IndentingLayout lm;
    lm.setContainerWidth(500);
    lm.setTextStorage(&ts);
    const Range second = lm.paragraphRangeAtIndex(1);
    ASSERT_GT(second.location, 0);
    const qreal wrapped = lm.caretRect(lm.lineRangeForCharacter(2).end()).left();
    EXPECT_EQ(lm.caretRect(second.location).left(), wrapped);
    EXPECT_GT(wrapped, lm.caretRect(0).left());
    // Without the tab the whole line, every piece of it, loses the indent.
    lm.ensureLayoutForRect(QRectF(0, 0, 500, 5000));
    ts.replaceCharacters(Range(0, 1), QString());
    EXPECT_EQ(lm.caretRect(second.location - 1).left(), lm.caretRect(0).left());
}

namespace {
// Top and bottom of each paragraph.
QList<std::pair<qreal, qreal>> bands(const kit::LayoutManager& lm)
{
    QList<std::pair<qreal, qreal>> out;
    for (int i = 0; i < lm.paragraphCount(); ++i)
        out << lm.paragraphBand(Range(lm.paragraphRangeAtIndex(i).location, 0));
    return out;
}

void layOutWhole(kit::LayoutManager& lm)
{
    lm.ensureLayoutForRect(QRectF(0, 0, 1000, 1e9));
}

// The live layout is that of the same text laid out afresh: the same paragraphs, each
// with a band of its own, the bands adding up to the height, and a caret (at random
// places) where it stands in the fresh layout, within its paragraph.
void expectLayoutOfAFreshOne(kit::LayoutManager& live, kit::LayoutManager& fresh, qsizetype length,
    QRandomGenerator& random, int probes, int step)
{
    ASSERT_EQ(pieces(live), pieces(fresh)) << "step " << step;
    const auto liveBands = bands(live);
    for (qsizetype i = 0; i < liveBands.size(); ++i) {
        ASSERT_GT(liveBands[i].second, liveBands[i].first) << "step " << step << " paragraph " << i;
        if (i > 0) {
            ASSERT_EQ(liveBands[i].first, liveBands[i - 1].second) << "step " << step << " paragraph " << i;
        }
    }
    ASSERT_EQ(liveBands.last().second, live.usedHeight()) << "step " << step;
    for (int probe = 0; probe < probes; ++probe) {
        const qsizetype at = random.bounded(length + 1);
        const QRectF caret = live.caretRect(at);
        const QRectF expected = fresh.caretRect(at);
        ASSERT_EQ(caret.left(), expected.left()) << "step " << step << " at " << at;
        ASSERT_EQ(caret.top() - live.paragraphBand(Range(at, 0)).first, expected.top() - fresh.paragraphBand(Range(at, 0)).first)
            << "step " << step << " at " << at;
    }
}
} // namespace

// Whatever was edited, laid out, wrapped, re-fonted or narrowed, the paragraphs and their
// places are those of the same text laid out afresh: each paragraph has a band of its
// own, the bands add up to the height, and once both are laid out whole every band and
// the width are the fresh layout's.
TEST(LayoutManagerTest, RandomEditsKeepThePlacesOfAFreshLayout)
{
    const QStringList inserts{QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("some words "),
                              QStringLiteral("[fold\nover\nlines]"), QStringLiteral("\n\n\n"),
                              QStringLiteral("a long line of words that wraps in a narrow view ").repeated(8),
                              QStringLiteral("[") + QString(40000, QLatin1Char('f')) + QStringLiteral("]")};
    QRandomGenerator random(1414);
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("line %1 ").arg(i).repeated(1 + i % 7) + QLatin1Char('\n');
    kit::TextStorage ts(text);
    BracketLayout live;
    live.setContainerWidth(400);
    live.setTextStorage(&ts);
    QFont font = live.font();
    for (int step = 0; step < 160; ++step) {
        const qsizetype n = ts.length();
        const int kind = random.bounded(20);
        if (kind < 4) {
            const qsizetype at = random.bounded(n + 1);
            const QString& s = ts.string();
            // Not inside a unit: that would make a different one.
            if (s.lastIndexOf(QLatin1Char('['), at - 1) <= s.lastIndexOf(QLatin1Char(']'), at - 1))
                ts.replaceCharacters(Range(at, 0), inserts[random.bounded(int(inserts.size()))]);
        } else if (kind < 7) {
            const qsizetype at = random.bounded(n + 1);
            const qsizetype length = std::min<qsizetype>(random.bounded(random.bounded(10) == 0 ? 50000 : 300), n - at);
            ts.replaceCharacters(Range(at, length), QString());
        } else if (kind < 17) {
            live.ensureLayoutForRect(QRectF(0, random.bounded(int(std::max<qreal>(1, live.usedHeight()))), 400, 300));
        } else if (kind == 17) {
            live.setWrapMode(live.wrapMode() == kit::WrapMode::NoWrap ? kit::WrapMode::WordWrap : kit::WrapMode::NoWrap);
        } else if (kind == 18) {
            font.setPixelSize(10 + random.bounded(8));
            live.setFont(font);
        } else {
            live.setContainerWidth(250 + random.bounded(400));
        }
        kit::TextStorage copy(ts.string());
        BracketLayout fresh;
        fresh.setContainerWidth(live.containerWidth());
        fresh.setWrapMode(live.wrapMode());
        fresh.setFont(live.font());
        fresh.setTextStorage(&copy);
        // A layout kept is that of the paragraph it stands for.
        expectLayoutOfAFreshOne(live, fresh, ts.length(), random, 20, step);
        if (HasFatalFailure())
            return;
        if (step % 10 == 9) {
            layOutWhole(live);
            layOutWhole(fresh);
            ASSERT_EQ(bands(live), bands(fresh)) << "step " << step;
            // The layouts kept are those of the paragraphs they stand for.
            for (const Range& paragraph : pieces(fresh)) {
                for (const qsizetype at : {paragraph.location + paragraph.length / 2, std::max(paragraph.location, paragraph.end() - 1)})
                    ASSERT_EQ(live.caretRect(at), fresh.caretRect(at)) << "step " << step << " at " << at;
            }
            ASSERT_EQ(live.usedHeight(), fresh.usedHeight()) << "step " << step;
            ASSERT_EQ(live.usedWidth(), fresh.usedWidth()) << "step " << step;
        }
    }
}

namespace {
const QString FoldKey = QStringLiteral("fold");

// Units over the runs of a fold attribute, as the editor's folds are: folding and
// unfolding change the layout without changing a character.
class FoldLayout : public kit::LayoutManager {
public:
    void displayUnitsInRange(Range range, QList<kit::DisplayUnit>& out) const override
    {
        const kit::TextStorage* ts = textStorage();
        const Range all(0, ts->length());
        for (const kit::AttributeRun& run : ts->runs(FoldKey, Range::intersection(range, all))) {
            if (!run.value.isValid())
                continue;
            Range whole;
            ts->attribute(FoldKey, run.start, &whole, all);
            if (out.isEmpty() || out.last().range != whole)
                out.append(kit::DisplayUnit{whole, 30.0, 2});
        }
    }
    bool attributeAffectsLayout(const QString& key) const override
    {
        return key == FoldKey || kit::LayoutManager::attributeAffectsLayout(key);
    }
};

// The paragraphs are lines as a plain look at each character finds them: every line ends
// where a paragraph does (after its terminator, CR LF as one), and no paragraph holds a
// terminator but at its end; a long line may be cut into pieces of at most maxPiece.
void expectLinesOfAPlainLook(const QList<Range>& paragraphs, const QString& text, qsizetype maxPiece, int step)
{
    QSet<qsizetype> ends;
    for (const Range& p : paragraphs)
        ends.insert(p.end());
    qsizetype at = 0;
    for (const Range& p : paragraphs) {
        ASSERT_EQ(p.location, at) << "step " << step;
        at = p.end();
        ASSERT_LE(p.length, maxPiece + 2) << "step " << step << " at " << p.location;
        for (qsizetype i = p.location; i < p.end(); ++i) {
            if (!kit::TextStorage::isLineTerminator(text[i]))
                continue;
            const bool crlf = text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
            const qsizetype lineEnd = i + (crlf ? 2 : 1);
            ASSERT_EQ(lineEnd, p.end()) << "step " << step << ": a terminator at " << i << " inside a paragraph";
            break;
        }
    }
    ASSERT_EQ(at, text.size()) << "step " << step;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!kit::TextStorage::isLineTerminator(text[i]) || (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')))
            continue;
        ASSERT_TRUE(ends.contains(i + 1)) << "step " << step << ": no paragraph ends after the terminator at " << i;
    }
}

// Short pieces and index hand-overs for the length of a test.
struct SmallLayoutSizes {
    SmallLayoutSizes() { kit::setLayoutSizesForTesting(64, 256, 3); }
    ~SmallLayoutSizes() { kit::setLayoutSizesForTesting(0, 0, 0); }
};
} // namespace

namespace {
// Texts of every kind of line: each terminator (CR LF, a CR alone, U+2028), empty lines,
// lines longer than a piece (a surrogate pair or a mark where a cut may fall), with and
// without a terminator at the end.
QString mixedLines(quint32 seed)
{
    QRandomGenerator random(seed);
    const QString ends[] = {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"), QString(QChar(0x2028))};
    QString text;
    for (int i = 0; i < 300; ++i) {
        switch (random.bounded(6)) {
        case 0: text += minifiedLine(200 + random.bounded(900)); break;
        case 1: break;
        case 2: text += QString(random.bounded(600), QLatin1Char('w')) + QStringLiteral("\U0001F600e\u0301"); break;
        default: text += QStringLiteral("<li>item %1</li> ").repeated(1 + random.bounded(4)).arg(i);
        }
        text += ends[random.bounded(4)];
    }
    if (random.bounded(2) == 0)
        text += minifiedLine(random.bounded(700));
    return text;
}

QString fixtureText(const char* name)
{
    QFile f(QStringLiteral(KELP_TEST_FIXTURES "/syntax/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

// The paragraphs of a text found ahead (on a worker, as a page is read) are taken by its
// layout, whether made after the text was set or before (a page read again), and are
// those it makes itself; they are not taken for a text edited since, or where a display
// unit joins lines. Pieces shrunk so that lines are cut; wrapped, so heights tell.
TEST(LayoutManagerTest, ParagraphsFoundAheadAreThoseTheLayoutMakes)
{
    const SmallLayoutSizes sizes;
    struct Case {
        const char* what;
        QString text;
    };
    const Case cases[] = {
        {"mixed lines 1", mixedLines(1)},
        {"mixed lines 2", mixedLines(2)},
        {"one long line", minifiedLine(5000)},
        {"a terminator at the end", QStringLiteral("a\r\nb\r")},
        {"a few characters", QStringLiteral("ab")},
        {"python-os.html", fixtureText("python-os.html")},
        {"rust-book-print.html", fixtureText("rust-book-print.html")},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.text.isEmpty()) << c.what;
        enum Order { LayoutAfter, LayoutBefore, EditedBetween };
        for (Order order : {LayoutAfter, LayoutBefore, EditedBetween}) {
            SCOPED_TRACE(std::string(c.what) + (order == LayoutAfter ? ", laid out after" : order == LayoutBefore ? ", laid out before" : ", edited between"));
            kit::TextStorage plain(c.text);
            kit::LayoutManager fresh;
            fresh.setContainerWidth(300);
            fresh.setTextStorage(&plain);
            expectLinesOfAPlainLook(pieces(fresh), c.text, 256, 0);
            kit::TextStorage ts(QStringLiteral("the text before\n"));
            kit::LayoutManager live;
            live.setContainerWidth(300);
            if (order == LayoutBefore)
                live.setTextStorage(&ts);
            std::shared_ptr<kit::ParagraphIndex> found = kit::LayoutManager::paragraphsOfPlainText(c.text);
            const std::weak_ptr<kit::ParagraphIndex> handed = found;
            ts.setString(c.text, std::move(found));
            if (order == EditedBetween) {
                ts.replaceCharacters(Range(1, 0), QStringLiteral("\n"));
                // No layout ever takes paragraphs of a text that is gone (a page opened
                // unseen and edited keeps no line index of its old text).
                EXPECT_TRUE(handed.expired()) << "an edit left the paragraphs of the old text held";
                ts.replaceCharacters(Range(1, 1), QString());
            }
            if (order != LayoutBefore)
                live.setTextStorage(&ts);
            EXPECT_FALSE(ts.hasPreparedParagraphs());
            QRandomGenerator random(7);
            expectLayoutOfAFreshOne(live, fresh, c.text.size(), random, 20, 0);
            EXPECT_EQ(live.usedHeight(), fresh.usedHeight());
            // Edits go on from the paragraphs taken as from the layout's own.
            ts.replaceCharacters(Range(c.text.size() / 2, 0), QStringLiteral("x\ny"));
            plain.replaceCharacters(Range(c.text.size() / 2, 0), QStringLiteral("x\ny"));
            expectLayoutOfAFreshOne(live, fresh, ts.length(), random, 20, 1);
            EXPECT_EQ(live.usedHeight(), fresh.usedHeight());
        }
    }
    // A unit over a line end joins two lines the paragraphs found ahead keep apart.
    const QString text = QStringLiteral("one\n[two\nthree]\nfour\n") + minifiedLine(900);
    kit::TextStorage plain(text);
    BracketLayout fresh;
    fresh.setTextStorage(&plain);
    for (bool before : {false, true}) {
        kit::TextStorage ts;
        BracketLayout live;
        if (before)
            live.setTextStorage(&ts);
        ts.setString(text, kit::LayoutManager::paragraphsOfPlainText(text));
        live.setTextStorage(&ts);
        EXPECT_EQ(pieces(live), pieces(fresh)) << (before ? "laid out before" : "laid out after");
    }
}

// Folds over a few characters or nearly all of the text, unfolding a part or all of it,
// and edits between, with pieces and index hand-overs shrunk so every boundary is crossed:
// the paragraphs, their bands and the caret places are those of the text laid out afresh.
TEST(LayoutManagerTest, FoldsUnfoldsAndEditsKeepTheParagraphsOfAFreshLayout)
{
    const SmallLayoutSizes sizes;
    const QStringList inserts{QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("<p>words</p>\n"),
                              QString(700, QLatin1Char('w')), minifiedLine(900), QStringLiteral("\n\n\n")};
    QRandomGenerator random(6161);
    QString text;
    for (int i = 0; i < 400; ++i) {
        const int kind = random.bounded(10);
        text += kind == 0 ? minifiedLine(300 + random.bounded(900)) : kind == 1 ? QString() : QStringLiteral("<li>item %1</li> ").repeated(1 + i % 5);
        text += i % 37 == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n");
    }
    kit::TextStorage ts(text);
    FoldLayout live;
    live.setContainerWidth(420);
    live.setTextStorage(&ts);
    int nextId = 1;
    for (int step = 0; step < 220; ++step) {
        const qsizetype n = ts.length();
        const int kind = random.bounded(20);
        if (kind < 5) {
            // A fold of a few characters, of some lines, or of nearly everything.
            const qsizetype at = random.bounded(n + 1);
            const qsizetype reach = kind == 0 ? n : kind < 3 ? 4000 : 80;
            const qsizetype length = std::min<qsizetype>(1 + random.bounded(reach), n - at);
            if (length > 0)
                ts.addAttribute(FoldKey, nextId++, Range(at, length));
        } else if (kind < 8) {
            // Unfold All, or the folds in a stretch.
            const qsizetype at = kind == 5 ? 0 : random.bounded(n + 1);
            const qsizetype length = kind == 5 ? n : std::min<qsizetype>(random.bounded(6000), n - at);
            ts.removeAttribute(FoldKey, Range(at, length));
        } else if (kind < 11) {
            const qsizetype at = random.bounded(n + 1);
            ts.replaceCharacters(Range(at, 0), inserts[random.bounded(int(inserts.size()))]);
        } else if (kind < 13) {
            const qsizetype at = random.bounded(n + 1);
            ts.replaceCharacters(Range(at, std::min<qsizetype>(random.bounded(random.bounded(8) == 0 ? 5000 : 200), n - at)), QString());
        } else if (kind == 13) {
            live.setWrapMode(live.wrapMode() == kit::WrapMode::NoWrap ? kit::WrapMode::WordWrap : kit::WrapMode::NoWrap);
        } else {
            live.ensureLayoutForRect(QRectF(0, random.bounded(int(std::max<qreal>(1, live.usedHeight()))), 420, 300));
        }
        kit::TextStorage copy(ts.string());
        for (const kit::AttributeRun& run : ts.runs(FoldKey, Range(0, ts.length())))
            if (run.value.isValid())
                copy.addAttribute(FoldKey, run.value, Range(run.start, run.length));
        FoldLayout fresh;
        fresh.setContainerWidth(live.containerWidth());
        fresh.setWrapMode(live.wrapMode());
        fresh.setTextStorage(&copy);
        expectLayoutOfAFreshOne(live, fresh, ts.length(), random, 10, step);
        if (HasFatalFailure())
            return;
        if (step % 20 == 19) {
            layOutWhole(live);
            layOutWhole(fresh);
            ASSERT_EQ(bands(live), bands(fresh)) << "step " << step;
            ASSERT_EQ(live.usedHeight(), fresh.usedHeight()) << "step " << step;
        }
    }
}

// A batch made in steps (a Replace All over a page) leaves, after every step, the
// paragraphs of the same text laid out afresh, with lines of every ending and pieces cut
// from long lines crossing the place each step leaves the text apart at; and no step joins
// the text up to read it (which would move all of it after that place, at every step).
TEST(LayoutManagerTest, EachStepOfABatchLeavesAFreshLayoutWithoutJoiningTheText)
{
    // Steps of the size asked for, however busy the machine.
    kit::TextStorage::setStepTimeForTesting(std::numeric_limits<qint64>::max() / 8);
    const auto stepTime = qScopeGuard([] { kit::TextStorage::setStepTimeForTesting(0); });
    SmallLayoutSizes small;
    QRandomGenerator random(6060);
    const QStringList lineEnds{QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"), QString(QChar(0x2028)),
                               QString(QChar(0x0085))};
    const QStringList texts{QString(), QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"),
                            QStringLiteral("ab\r"), QStringLiteral("\nzz"), minifiedLine(700), QString(QChar(0x2029))};
    for (int round = 0; round < 8; ++round) {
        QString text;
        while (text.size() < 40000) {
            text += minifiedLine(random.bounded(random.bounded(4) == 0 ? 1500 : 90));
            text += lineEnds[random.bounded(int(lineEnds.size()))];
        }
        kit::TextStorage ts(text);
        kit::LayoutManager live;
        live.setContainerWidth(400);
        live.setTextStorage(&ts);
        kit::TextReplacements batch;
        for (qsizetype at = random.bounded(50); at < text.size() - 10; at += 1 + random.bounded(round % 2 ? 300 : 2500)) {
            const qsizetype length = random.bounded(4);
            batch.append(Range(at, length), texts[random.bounded(int(texts.size()))]);
            at += length;
        }
        const quint64 reads = ts.wholeTextReads();
        ASSERT_TRUE(ts.replaceCharactersInSteps(batch, 6 + round, {}));
        QElapsedTimer clock;
        clock.start();
        for (int step = 0; ts.hasPendingReplacements(); ++step) {
            ASSERT_LT(clock.elapsed(), 60000) << "the batch did not end";
            QCoreApplication::processEvents();
            kit::TextStorage copy(ts.substring(Range(0, ts.length())));
            kit::LayoutManager fresh;
            fresh.setContainerWidth(400);
            fresh.setTextStorage(&copy);
            ASSERT_EQ(pieces(live), pieces(fresh)) << "round " << round << " step " << step;
            expectLinesOfAPlainLook(pieces(live), copy.string(), 256, step);
            if (HasFatalFailure())
                return;
        }
        EXPECT_EQ(ts.wholeTextReads(), reads) << "round " << round;
    }
}

// A folded stretch shows as one character coloured as its first: however the hidden text
// is coloured (runs ending and starting anywhere, in pieces of long lines, wrapped or not),
// the page draws as it does with the hidden text all of its first character's colour.
TEST(LayoutManagerTest, WhatAFoldHidesNeverColoursWhatShows)
{
    const SmallLayoutSizes sizes;
    const QColor palette[] = {QColor(220, 0, 0), QColor(0, 160, 0), QColor(0, 0, 220), QColor(200, 0, 200), QColor(0, 150, 150)};
    QRandomGenerator random(4242);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        QString text;
        for (int i = 0, lines = 2 + random.bounded(6); i < lines; ++i)
            text += (random.bounded(3) == 0 ? minifiedLine(100 + random.bounded(700)) : QStringLiteral("<li>item</li> ").repeated(1 + random.bounded(6)))
                + QLatin1Char('\n');
        kit::TextStorage coloured(text);
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype length = 1 + random.bounded(12);
            coloured.addAttribute(kit::ForegroundColorAttributeName, palette[random.bounded(int(std::size(palette)))],
                                  Range(at, std::min(length, text.size() - at)));
            at += length;
        }
        kit::TextStorage plain(text);
        for (const kit::AttributeRun& run : coloured.runs(kit::ForegroundColorAttributeName, Range(0, text.size())))
            plain.addAttribute(kit::ForegroundColorAttributeName, run.value, Range(run.start, run.length));
        // A few folds, each a fold of both; in the plain text what it hides takes its first colour.
        for (int f = 0, folds = 1 + random.bounded(3); f < folds; ++f) {
            const qsizetype at = random.bounded(int(text.size()) - 1);
            const qsizetype length = std::min<qsizetype>(2 + random.bounded(f == 0 ? 400 : 60), text.size() - at);
            if (coloured.attribute(FoldKey, at).isValid() || coloured.attribute(FoldKey, at + length - 1).isValid())
                continue;
            coloured.addAttribute(FoldKey, f + 1, Range(at, length));
            plain.addAttribute(FoldKey, f + 1, Range(at, length));
            plain.addAttribute(kit::ForegroundColorAttributeName, plain.attribute(kit::ForegroundColorAttributeName, at),
                               Range(at + 1, length - 1));
        }
        const bool wraps = round % 2 == 1;
        auto drawn = [&](kit::TextStorage& ts) {
            FoldLayout lm;
            lm.setWrapMode(wraps ? kit::WrapMode::WordWrap : kit::WrapMode::NoWrap);
            lm.setContainerWidth(wraps ? 300 : 4000);
            lm.setTextStorage(&ts);
            layOutWhole(lm);
            QImage image(wraps ? 300 : 4000, int(std::ceil(lm.usedHeight())) + 2, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            kit::DrawContext context;
            context.visibleRect = QRectF(image.rect());
            lm.draw(&painter, QRectF(image.rect()), context);
            return image;
        };
        ASSERT_TRUE(drawn(coloured) == drawn(plain)) << (wraps ? "wrapped" : "one line each");
    }
}
