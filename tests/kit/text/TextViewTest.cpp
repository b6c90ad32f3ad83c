#include "kit/text/TextView.h"

#include "kit/UndoManager.h"
#include "kit/text/LayoutManager.h"
#include "kit/text/RulerView.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <random>
#include <QScopeGuard>
#include <limits>

using kit::Range;

namespace {
class Speller : public kit::TextView {
public:
    QList<Range> checked;
    std::function<QList<Range>(Range)> rule; // in place of the one below, when set
    QList<Range> checkSpellingOfRange(Range range) override
    {
        checked << range;
        if (rule)
            return rule(range);
        QList<Range> bad;
        const qsizetype i = string().indexOf(QStringLiteral("teh"), range.location);
        if (i >= 0 && i < range.end())
            bad.append(Range(i, 3));
        return bad;
    }
};

class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        scroll = std::make_unique<kit::ScrollView>();
        view = new Speller;
        scroll->setDocumentView(view);
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setPixelSize(14);
        view->setFont(f);
        scroll->resize(400, 200);
        scroll->show();
        view->setFocus();
        QApplication::processEvents();
    }
    QPointF docPoint(qsizetype index)
    {
        const QRectF r = view->layoutManager()->caretRect(index);
        return view->documentPointToView(r.topLeft() + view->textContainerOrigin() + QPointF(1, r.height() / 2));
    }
    std::unique_ptr<kit::ScrollView> scroll;
    Speller* view = nullptr;
};
} // namespace

TEST_F(Fixture, DropsInsertAndMoveWithinTheView)
{
    view->setString(QStringLiteral("one two three"));
    QMimeData data;
    data.setText(QStringLiteral("X"));
    QDragEnterEvent enter(docPoint(4).toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDropEvent drop(docPoint(4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(view->string(), QStringLiteral("one Xtwo three"));
    EXPECT_EQ(view->selectedRange(), Range(4, 1));
    // A move from the view itself removes the source text, in one undo step.
    view->setSelectedRange(Range(0, 4));
    EXPECT_TRUE(view->performDrop(view->mimeDataForRanges({Range(0, 4)}), 14, true));
    EXPECT_EQ(view->string(), QStringLiteral("Xtwo threeone "));
    QApplication::processEvents();
    view->undo();
    EXPECT_EQ(view->string(), QStringLiteral("one Xtwo three"));
    // File URLs drop as their paths.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.html"))});
    EXPECT_TRUE(view->performDrop(&files, 0, false));
    EXPECT_TRUE(view->string().startsWith(QStringLiteral("/tmp/a b.html")));
}

TEST_F(Fixture, DragSelectionScrollsBeyondTheView)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    view->setString(text);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, docPoint(2).toPoint());
    const QPoint below(50, view->height() + 40);
    QMouseEvent move(QEvent::MouseMove, below, view->mapToGlobal(below), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    // Held below the view, the drag scrolls on its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->value() > 0; }, 60000));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, below);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view->selectedRange().location, 2);
    EXPECT_GT(view->selectedRange().length, 100);
}

TEST_F(Fixture, SpellingUnderlinesFollowEdits)
{
    view->setString(QStringLiteral("see teh cat"));
    view->setContinuousSpellCheckingEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->isSpellingScheduled(); }, 60000));
    ASSERT_EQ(view->misspelledRanges(), QList<Range>{Range(4, 3)});
    view->setSelectedRange(Range(0, 0));
    QTest::keyClicks(view, QStringLiteral("I "));
    EXPECT_EQ(view->misspelledRanges(), QList<Range>{Range(6, 3)});
    view->setSelectedRange(Range(7, 1));
    QTest::keyClicks(view, QStringLiteral("h"));
    EXPECT_TRUE(view->misspelledRanges().isEmpty()); // an edit inside clears the mark until checked again
    view->showFindIndicatorForRange(Range(2, 3));
    EXPECT_EQ(view->findIndicatorRange(), Range(2, 3));
}

// A misspelled word that begins a wrapped line is underlined there alone: the end
// of the line above, up to the margin, stays clean.
TEST_F(Fixture, AnUnderlineStaysUnderItsWordAtTheStartOfAWrappedLine)
{
    // Short words and then the misspelled one, which wraps to the next line.
    QString text;
    while (text.size() < 200)
        text += QStringLiteral("ab ");
    view->setString(text + QStringLiteral("teh cat"));
    QApplication::processEvents();
    kit::LayoutManager* layout = view->layoutManager();
    qsizetype wrapped = -1;
    const qreal firstTop = layout->caretRect(0).top();
    for (qsizetype i = 3; i < text.size(); i += 3) {
        if (layout->caretRect(i).top() > firstTop) {
            wrapped = i;
            break;
        }
    }
    ASSERT_GT(wrapped, 0) << "the text wraps";
    // Put the misspelled word at that line's start.
    view->setString(text.left(wrapped) + QStringLiteral("teh cat"));
    QApplication::processEvents();
    ASSERT_GT(layout->caretRect(wrapped).top(), firstTop);
    view->setSpellingState(1, Range(wrapped, 3));
    const QImage shown = view->grab().toImage();
    const QRectF above = layout->caretRect(wrapped - 1).translated(view->textContainerOrigin());
    const QRectF word = layout->boundingRect(Range(wrapped, 3)).translated(view->textContainerOrigin());
    auto redIn = [&](const QRect& area) {
        int red = 0;
        for (int y = std::max(0, area.top()); y <= std::min(shown.height() - 1, area.bottom()); ++y)
            for (int x = std::max(0, area.left()); x <= std::min(shown.width() - 1, area.right()); ++x) {
                const QColor c = shown.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 100 && c.blue() < 100)
                    ++red;
            }
        return red;
    };
    const QPoint aboveView = view->documentPointToView(above.topLeft()).toPoint();
    EXPECT_EQ(redIn(QRect(aboveView.x() + 2, aboveView.y(), view->width(), int(above.height()))), 0) << "the line above";
    const QPoint wordView = view->documentPointToView(word.topLeft()).toPoint();
    EXPECT_GT(redIn(QRect(wordView, word.size().toSize())), 0) << "the word itself";
}

// Edits at both ends of a long text are checked where they are, with the visible
// text, never the text between them; each end's unknown words are marked.
TEST_F(Fixture, SpellingChecksFarEditsWithoutTheTextBetween)
{
    const QString filler = QStringLiteral("some words here\n").repeated(40000);
    view->setString(QStringLiteral("teh start\n") + filler + QStringLiteral("end\n"));
    view->setContinuousSpellCheckingEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSpellingScheduled(); }, 60000));
    view->checked.clear();
    kit::TextStorage* storage = view->textStorage();
    storage->replaceCharacters(Range(0, 0), QStringLiteral("a "));
    storage->replaceCharacters(Range(storage->length(), 0), QStringLiteral("teh end\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSpellingScheduled(); }, 60000));
    qsizetype checkedLength = 0;
    for (const Range& r : std::as_const(view->checked))
        checkedLength += r.length;
    EXPECT_LT(checkedLength, storage->length() / 2);
    const qsizetype last = view->string().lastIndexOf(QStringLiteral("teh"));
    EXPECT_EQ(view->misspelledRanges(), (QList<Range>{Range(2, 3), Range(last, 3)}));
}

// A long check goes in slices over several turns, and edits come between the turns:
// at the end the marks are those of a check of the whole final text at once, whatever
// the slices' length. Unknown words are here the words with a q in them.
TEST_F(Fixture, SpellingInSlicesMarksWhatACheckOfTheWholeTextMarks)
{
    auto wordsWithQ = [](const QString& text, Range range) {
        qsizetype start = range.location;
        while (start > 0 && text.at(start - 1).isLetter())
            --start;
        qsizetype end = range.end();
        while (end < text.size() && text.at(end).isLetter())
            ++end;
        QList<Range> bad;
        for (qsizetype i = start; i < end;) {
            if (!text.at(i).isLetter()) {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < end && text.at(j).isLetter())
                ++j;
            if (text.mid(i, j - i).contains(QLatin1Char('q')))
                bad << Range(i, j - i);
            i = j;
        }
        return bad;
    };
    view->rule = [&](Range range) { return wordsWithQ(view->string(), range); };
    const QStringList words = {QStringLiteral("aq"), QStringLiteral("bb"), QStringLiteral("q"), QStringLiteral("cat"),
                               QStringLiteral("it's"), QStringLiteral("dqq"), QStringLiteral("x9q"), QStringLiteral("\n"),
                               QStringLiteral("<b>"), QStringLiteral("mouse")};
    auto randomText = [&](std::mt19937& random, int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += words[int(random() % words.size())] + (random() % 3 ? QStringLiteral(" ") : QString());
        return text;
    };
    const struct {
        qsizetype slice;
        int perTurn;
    } cases[] = {{1, 1}, {3, 1}, {7, 2}, {50, 1}, {4096, 8}};
    for (const auto& c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            std::mt19937 random(seed);
            view->setContinuousSpellCheckingEnabled(false);
            view->setSpellingSlicesForTesting(c.slice, c.perTurn);
            view->setString(randomText(random, 300));
            view->setContinuousSpellCheckingEnabled(true);
            kit::TextStorage* storage = view->textStorage();
            for (int edit = 0; edit < 12; ++edit) {
                // Some turns of the check, then an edit between two of them.
                view->checked.clear();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !view->checked.isEmpty() || !view->isSpellingScheduled(); }, 60000));
                for (unsigned turns = random() % 4; turns > 0; --turns)
                    QCoreApplication::processEvents();
                const qsizetype at = qsizetype(random() % quint32(storage->length() + 1));
                const qsizetype length = std::min<qsizetype>(qsizetype(random() % 12), storage->length() - at);
                storage->replaceCharacters(Range(at, length), randomText(random, int(random() % 3)));
            }
            view->checked.clear();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSpellingScheduled(); }, 60000));
            const QString text = view->string();
            const QList<Range> expected = wordsWithQ(text, Range(0, text.size()));
            QString differ; // the marks only one side has
            for (const Range& r : view->misspelledRanges())
                if (!expected.contains(r))
                    differ += QStringLiteral(" extra %1 \"%2\"").arg(r.location).arg(text.mid(r.location, r.length));
            for (const Range& r : expected)
                if (!view->misspelledRanges().contains(r))
                    differ += QStringLiteral(" missing %1 \"%2\"").arg(r.location).arg(text.mid(r.location, r.length));
            EXPECT_TRUE(differ.isEmpty()) << "slice " << c.slice << ", seed " << seed << ":" << qPrintable(differ);
            for (const Range& r : std::as_const(view->checked))
                ASSERT_LE(r.length, c.slice + 256) << "slice " << c.slice;
        }
    }
    view->setContinuousSpellCheckingEnabled(false);
}

TEST_F(Fixture, WrappingCommandsAndRuler)
{
    view->setString(QString(300, QLatin1Char('w')) + QStringLiteral("\nend"));
    EXPECT_GT(view->layoutManager()->caretRect(299).top(), 0);
    view->setWrapsLines(false);
    EXPECT_EQ(view->layoutManager()->caretRect(299).top(), 0);
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
    // Commands arrive through the responder interface too.
    view->setSelectedRange(Range(0, 3));
    EXPECT_TRUE(view->respondsToAction(QStringLiteral("cut:")));
    EXPECT_TRUE(view->validateAction(QStringLiteral("cut:"), nullptr));
    view->performAction(QStringLiteral("cut:"), nullptr);
    EXPECT_EQ(view->string().size(), 301);
    view->setEditable(false);
    EXPECT_FALSE(view->validateAction(QStringLiteral("cut:"), nullptr));
    QTest::keyClicks(view, QStringLiteral("zz"));
    EXPECT_EQ(view->string().size(), 301);
    // A ruler takes its width from the text on the left.
    auto* ruler = new kit::RulerView(scroll.get());
    ruler->setRuleThickness(30);
    scroll->setVerticalRulerView(ruler);
    scroll->setHasVerticalRuler(true);
    scroll->setRulersVisible(true);
    QApplication::processEvents();
    EXPECT_TRUE(ruler->isVisible());
    EXPECT_EQ(view->geometry().left(), ruler->geometry().right() + 1);
    EXPECT_EQ(ruler->clientView(), view);
}

// Turning wrapping on or off keeps the line at the top of the view where it was: the
// same scroll offset lands elsewhere once long lines take more or fewer rows (line 96
// or 289 instead of 200 here).
TEST_F(Fixture, TurningWrappingOnOrOffKeepsTheTopLine)
{
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("L%1 ").arg(i, 3, 10, QLatin1Char('0')) + QString(120, QLatin1Char('w')) + QLatin1Char('\n');
    view->setString(text);
    const qsizetype lineLength = text.indexOf(QLatin1Char('\n')) + 1;
    auto topLine = [this, lineLength] {
        return view->layoutManager()->characterIndexForPoint(QPointF(0, view->visibleContainerRect().top() + 1)) / lineLength;
    };
    const QRectF line200 = view->layoutManager()->lineFragmentRect(200 * lineLength);
    scroll->verticalScrollBar()->setValue(qRound(line200.top() + view->textContainerOrigin().y()));
    ASSERT_EQ(topLine(), 200);
    for (const bool wraps : { false, true, false }) {
        SCOPED_TRACE(wraps ? "wrapping on" : "wrapping off");
        view->setWrapsLines(wraps);
        QApplication::processEvents();
        // Heights above that are still estimates may be refined by a row as more is laid out.
        EXPECT_NEAR(topLine(), 200, 1);
    }
}

TEST_F(Fixture, ChangesMadeThroughApprovalAreUndoable)
{
    view->setString(QStringLiteral("abc def"));
    view->undoManager()->removeAllActions();
    // The pattern of callers that edit the storage themselves.
    ASSERT_TRUE(view->shouldChangeTextInRange(Range(4, 3), QStringLiteral("xyz!")));
    view->textStorage()->replaceCharacters(Range(4, 3), QStringLiteral("xyz!"));
    view->didChangeText();
    view->undoManager()->setActionName(QStringLiteral("Replace"));
    QApplication::processEvents();
    EXPECT_EQ(view->undoManager()->undoActionName(), QStringLiteral("Replace"));
    view->undo();
    EXPECT_EQ(view->string(), QStringLiteral("abc def"));
    EXPECT_EQ(view->undoManager()->redoActionName(), QStringLiteral("Replace"));
    view->redo();
    EXPECT_EQ(view->string(), QStringLiteral("abc xyz!"));
    view->setEditable(false);
    EXPECT_FALSE(view->shouldChangeTextInRange(Range(0, 1), QString()));
}


TEST_F(Fixture, SeveralReplacementsUndoAndRedoAsOneEdit)
{
    view->setString(QStringLiteral("one\ntwo\nthree\nfour"));
    view->undoManager()->removeAllActions();
    view->setSelectedRange(Range(4, 3));
    int edits = 0;
    QObject::connect(view->textStorage(), &kit::TextStorage::didProcessEditing, view, [&] { ++edits; });
    // Insertions, a deletion and a replacement of another length, as one change.
    kit::TextReplacements batch;
    batch.append(Range(0, 0), u"> ");
    batch.append(Range(4, 3), u"2");
    batch.append(Range(8, 1), u"");
    batch.append(Range(14, 4), u"IV!");
    ASSERT_TRUE(view->replaceWithUndo(batch, {Range(0, 1)}, QStringLiteral("Mark")));
    const QString edited = QStringLiteral("> one\n2\nhree\nIV!");
    EXPECT_EQ(view->string(), edited);
    EXPECT_EQ(edits, 1);
    QApplication::processEvents();
    EXPECT_EQ(view->undoManager()->undoActionName(), QStringLiteral("Mark"));
    for (int round = 0; round < 2; ++round) {
        edits = 0;
        view->undo();
        EXPECT_EQ(view->string(), QStringLiteral("one\ntwo\nthree\nfour"));
        EXPECT_EQ(view->selectedRange(), Range(4, 3));
        EXPECT_EQ(edits, 1) << "the undo is one edit";
        edits = 0;
        view->redo();
        EXPECT_EQ(view->string(), edited);
        EXPECT_EQ(edits, 1) << "the redo is one edit";
    }
    // One refused replacement refuses them all.
    view->setEditable(false);
    EXPECT_FALSE(view->replaceWithUndo(batch, {}));
    EXPECT_EQ(view->string(), edited);
}
// A long stretch given back with a few characters added or taken off around it (a tag
// or comment round the selection) is changed only there: the stretch keeps its
// colours; anything else replaces the range whole. Either way the text is what was
// asked, the selection is the one given, and one undo brings the text back.
TEST_F(Fixture, ALongStretchWrappedOrUnwrappedChangesOnlyAroundIt)
{
    QString body;
    for (int i = 0; i < 400; ++i)
        body += QStringLiteral("<p>line %1 of the page</p>\n").arg(i);
    const QString page = QStringLiteral("<body>\n") + body + QStringLiteral("</body>\n");
    const Range stretch(7, body.size());
    const struct {
        const char* name;
        QString text;
        bool keepsColours;
    } cases[] = {
        {"a tag round it", QStringLiteral("<b>") + body + QStringLiteral("</b>"), true},
        {"a comment that begins as it does", QStringLiteral("<p>") + body + QStringLiteral("</p>\n"), true},
        {"its first and last characters taken off", body.mid(3, body.size() - 8), true},
        // One end common with the whole stretch: the marks must not be looked for as
        // what lies between the common ends (nothing), nor split the stretch's first tag.
        {"a tag before it", QStringLiteral("<br>") + body, true},
        {"a tag after it", body + QStringLiteral("<hr>\n"), true},
        {"its first tag taken off", body.mid(3), true},
        {"its last line's end taken off", body.chopped(5), true},
        {"an insertion in its middle", body.left(2000) + QStringLiteral("<hr>") + body.mid(2000), false},
        {"another text", body.toUpper(), false},
        {"much more added", QStringLiteral("x").repeated(300) + body, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->setString(page);
        view->undoManager()->removeAllActions();
        // Red, with a word of blue in the middle of the stretch.
        kit::TextStorage* storage = view->textStorage();
        storage->addAttribute(kit::ForegroundColorAttributeName, QColor(Qt::red), Range(0, page.size()));
        storage->addAttribute(kit::ForegroundColorAttributeName, QColor(Qt::blue), Range(stretch.location + body.size() / 2, 4));
        const Range after(stretch.location, c.text.size());
        ASSERT_TRUE(view->replaceWithUndo(stretch, c.text, QStringLiteral("Format"), after));
        const QString expected = page.left(stretch.location) + c.text + page.mid(stretch.end());
        ASSERT_TRUE(view->string() == expected);
        EXPECT_EQ(view->selectedRange(), after);
        qsizetype blue = 0;
        for (qsizetype i = 0; i < storage->length();) {
            Range run;
            if (storage->attribute(kit::ForegroundColorAttributeName, i, &run).value<QColor>() == QColor(Qt::blue))
                blue += run.length;
            i = std::max(run.end(), i + 1);
        }
        EXPECT_EQ(blue, c.keepsColours ? 4 : 0);
        view->undo();
        EXPECT_TRUE(view->string() == page);
    }
}

// A batch too large for one turn is made in steps: a key typed meanwhile waits and
// then goes where the batch leaves the caret, and the batch undoes and redoes as one
// step, in steps again.
TEST_F(Fixture, ALargeBatchIsMadeInStepsWithTypedKeysHeldAndUndoesAsOne)
{
    // Steps of the size asked for, however busy the machine.
    kit::TextStorage::setStepTimeForTesting(std::numeric_limits<qint64>::max() / 8);
    const auto stepTime = qScopeGuard([] { kit::TextStorage::setStepTimeForTesting(0); });
    const size_t pieces = kit::TextView::PiecesPerStep * 2 + 100;
    const QString original(qsizetype(pieces) * 2, QLatin1Char('x'));
    view->setString(original);
    view->undoManager()->removeAllActions();
    kit::TextReplacements batch;
    QString edited;
    for (size_t k = 0; k < pieces; ++k) {
        batch.append(Range(qsizetype(k) * 2, 1), u"ab");
        edited += QStringLiteral("abx");
    }
    kit::TextStorage* storage = view->textStorage();
    auto made = [&] { return !storage->hasPendingReplacements(); };
    ASSERT_TRUE(view->replaceWithUndo(batch, {Range(0, 0)}, QStringLiteral("Mark")));
    EXPECT_TRUE(storage->hasPendingReplacements());
    QTest::keyClick(view, Qt::Key_Z);
    EXPECT_TRUE(storage->hasPendingReplacements()) << "the key waits for the batch";
    ASSERT_TRUE(QTest::qWaitFor([&] { return made() && view->string().startsWith(QLatin1Char('z')); }, 10000));
    EXPECT_EQ(view->string(), QStringLiteral("z") + edited);
    view->undo(); // the typing
    ASSERT_TRUE(QTest::qWaitFor(made, 10000));
    EXPECT_EQ(view->string(), edited);
    EXPECT_EQ(view->undoManager()->undoActionName(), QStringLiteral("Mark"));
    view->undo();
    ASSERT_TRUE(QTest::qWaitFor(made, 10000));
    EXPECT_EQ(view->string(), original);
    view->redo();
    // An undo while the redo is still being made lands on the whole of it.
    view->undo();
    ASSERT_TRUE(QTest::qWaitFor(made, 10000));
    EXPECT_EQ(view->string(), original);
}

namespace {
class Correcting : public Speller {
public:
    QString correctionForWord(const QString& word, Range) override { return word == QLatin1String("teh") ? QStringLiteral("the") : QString(); }
};
} // namespace

TEST(TextViewSubstitutionTest, QuotesDashesCorrectionAndSmartInsertDelete)
{
    kit::ScrollView scroll;
    auto* view = new Correcting;
    scroll.setDocumentView(view);
    scroll.resize(300, 100);
    scroll.show();
    view->setFocus();
    auto type = [&](const QString& s) {
        for (QChar c : s) {
            QTest::keyClicks(view, QString(c));
            QApplication::processEvents();
        }
    };
    // Off by default: typed as is.
    type(QStringLiteral("\"a\" -- teh "));
    EXPECT_EQ(view->string(), QStringLiteral("\"a\" -- teh "));
    view->setString(QString());
    view->setAutomaticQuoteSubstitutionEnabled(true);
    view->setAutomaticDashSubstitutionEnabled(true);
    view->setAutomaticSpellingCorrectionEnabled(true);
    type(QStringLiteral("\"a\" it's -- teh."));
    EXPECT_EQ(view->string(), QString::fromUtf8("\u201Ca\u201D it\u2019s \u2014 the."));
    view->undo(); // the correction is its own step
    EXPECT_TRUE(view->string().endsWith(QStringLiteral("teh")) || view->string().endsWith(QStringLiteral("teh.")));

    view->setString(QStringLiteral("one three"));
    view->setSmartInsertDeleteEnabled(true);
    view->setSelectedRange(Range(3, 0));
    QApplication::clipboard()->setText(QStringLiteral("two"));
    view->paste();
    EXPECT_EQ(view->string(), QStringLiteral("one two three"));
    // A double-clicked word goes with one of its spaces.
    const QRectF r = view->layoutManager()->caretRect(5);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, view->documentPointToView(r.center() + QPointF(2, 0)).toPoint());
    EXPECT_EQ(view->selectedRange(), Range(4, 3));
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(view->string(), QStringLiteral("one three"));
}

// Ctrl+Right and Ctrl+Left stop at the ends of words and of the markup between them,
// so that each stop passes one word or one run of punctuation (a reader says what was
// passed: `">` and `Shop`, never `">Shop`); Ctrl+Backspace deletes as far.
TEST_F(Fixture, WordMovesStopAtWordsAndAtTheMarkupBetweenThem)
{
    const QString text = QStringLiteral("<p>Buy <a href=\"shop.html\">Shop</a> now.</p>");
    view->setString(text);
    view->setSelectedRange(Range(0, 0));
    QStringList passed;
    qsizetype at = 0;
    while (at < text.size()) {
        QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
        const qsizetype now = view->selectedRange().location;
        ASSERT_GT(now, at);
        passed << text.mid(at, now - at).trimmed();
        at = now;
    }
    EXPECT_EQ(passed, (QStringList{"<", "p", ">", "Buy", "<", "a", "href", "=\"", "shop", ".", "html", "\">", "Shop", "</", "a", ">",
                                   "now", ".</", "p", ">"}));
    QStringList back;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(view, Qt::Key_Left, Qt::ControlModifier);
        const qsizetype now = view->selectedRange().location;
        back << text.mid(now, at - now).trimmed();
        at = now;
    }
    EXPECT_EQ(back, (QStringList{">", "p", ".</", "now"}));
    view->setSelectedRange(Range(text.indexOf(QStringLiteral("</a>")), 0));
    QTest::keyClick(view, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(view->string().contains(QStringLiteral("html\"></a>"))) << view->string().toStdString();
    QTest::keyClick(view, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(view->string().contains(QStringLiteral("html</a>"))) << view->string().toStdString();
}

TEST_F(Fixture, EditsBehindTheTypingRunEndIt)
{
    QTest::keyClicks(view, QStringLiteral("ab"));
    QApplication::processEvents();
    view->textStorage()->replaceCharacters(Range(0, 0), QStringLiteral("Z")); // e.g. another view of the same text
    view->setSelectedRange(Range(2, 0));
    QTest::keyClicks(view, QStringLiteral("c"));
    QApplication::processEvents();
    view->undo();
    EXPECT_EQ(view->string(), QStringLiteral("Zab"));
}

// A plain key goes into the text; a letter with Alt, Control or the Meta key is a command's,
// and one no command takes leaves the text as it was.
TEST_F(Fixture, KeysWithAltControlOrMetaAreNotTyped)
{
    const struct {
        Qt::KeyboardModifiers modifiers;
        const char* typed;
    } cases[] = {
        {Qt::NoModifier, "k"},
        {Qt::AltModifier, ""},
        {Qt::AltModifier | Qt::ShiftModifier, ""},
        {Qt::ControlModifier, ""},
        {Qt::MetaModifier, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.modifiers));
        view->setString(QStringLiteral("ab"));
        view->setSelectedRange(Range(1, 0));
        QTest::keyClick(view, Qt::Key_K, c.modifiers);
        EXPECT_EQ(view->string(), QStringLiteral("a%1b").arg(QLatin1String(c.typed)));
    }
}

TEST_F(Fixture, WheelAndPageKeysScroll)
{
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("row %1\n").arg(i);
    view->setString(text);
    QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    scroll->verticalScrollBar()->setValue(0);
    view->setSelectedRange(Range(0, 0));
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    const qsizetype afterPage = view->selectedRange().location;
    EXPECT_GT(afterPage, 0);
    // The caret stays visible.
    EXPECT_TRUE(view->visibleRect().intersects(view->caretRect()));
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedRange(), Range(0, afterPage));
}

// ---------------------------------------------------------------------------------------------
// Input methods

namespace {
void preedit(QWidget* w, const QString& text)
{
    QList<QInputMethodEvent::Attribute> attrs{{QInputMethodEvent::Cursor, int(text.size()), 1, QVariant()}};
    QInputMethodEvent e(text, attrs);
    QApplication::sendEvent(w, &e);
}
void commit(QWidget* w, const QString& text, int replaceFrom = 0, int replaceLength = 0)
{
    QInputMethodEvent e;
    e.setCommitString(text, replaceFrom, replaceLength);
    QApplication::sendEvent(w, &e);
}
} // namespace

// Composed text that the user leaves by clicking, by moving the focus or by undoing
// stays as typed text with its own undo step: nothing is left behind that undo does not know.
TEST_F(Fixture, CompositionEndsAsTypedTextOnClickFocusAndUndo)
{
    enum class End { Click, Focus, Undo, Key };
    for (const End how : {End::Click, End::Focus, End::Undo, End::Key}) {
        view->setFocus();
        view->setString(QString());
        view->undoManager()->removeAllActions();
        QTest::keyClicks(view, QStringLiteral("ab "));
        QApplication::processEvents();
        preedit(view, QStringLiteral("k"));
        preedit(view, QStringLiteral("ka"));
        ASSERT_TRUE(view->hasMarkedText());
        EXPECT_EQ(view->string(), QStringLiteral("ab ka"));
        EXPECT_EQ(view->markedRange(), Range(3, 2));
        QLineEdit other;
        switch (how) {
        case End::Click:
            QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, docPoint(1).toPoint());
            EXPECT_EQ(view->selectedRange(), Range(1, 0)); // the click itself still counts
            break;
        case End::Focus:
            other.show();
            other.setFocus();
            QApplication::processEvents();
            if (view->hasFocus()) { // without a window manager the focus can stay: send the event
                QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
                QApplication::sendEvent(view, &out);
            }
            break;
        case End::Undo:
            view->undo();
            // Undo took back the composed text as its own step, then nothing more.
            EXPECT_FALSE(view->hasMarkedText());
            EXPECT_EQ(view->string(), QStringLiteral("ab "));
            view->redo();
            EXPECT_EQ(view->string(), QStringLiteral("ab ka"));
            break;
        case End::Key:
            QTest::keyClick(view, Qt::Key_Left);
            break;
        }
        EXPECT_FALSE(view->hasMarkedText()) << int(how);
        EXPECT_EQ(view->string(), QStringLiteral("ab ka")) << int(how);
        view->undo();
        EXPECT_EQ(view->string(), QStringLiteral("ab ")) << int(how);
        view->undo();
        EXPECT_EQ(view->string(), QString()) << int(how);
    }
}

TEST_F(Fixture, CommitsReplaceTheRangeTheInputMethodNames)
{
    struct Case {
        const char* text;
        qsizetype caret;
        const char* composing; // preedit before the commit, if any
        const char* commit;
        int from, length;
        const char* result;
        qsizetype caretAfter;
    } cases[] = {
        {"abc", 3, "", "X", -1, 1, "abX", 3},
        {"abc", 3, "", "XY", -2, 2, "aXY", 3},
        {"abc", 1, "", "X", 0, 1, "aXc", 2},
        {"abc", 3, "", "", -1, 1, "ab", 2},  // a deletion the input method asks for
        {"abc", 3, "k", "X", -1, 1, "abX", 3}, // relative to the composition's place
        {"abc", 3, "k", "X", 0, 0, "abcX", 4},
        {"abc", 2, "", "X", -5, 9, "X", 1}, // clamped to the text
    };
    for (const Case& c : cases) {
        view->setString(QString::fromUtf8(c.text));
        view->undoManager()->removeAllActions();
        view->setSelectedRange(Range(c.caret, 0));
        if (*c.composing)
            preedit(view, QString::fromUtf8(c.composing));
        commit(view, QString::fromUtf8(c.commit), c.from, c.length);
        EXPECT_EQ(view->string(), QString::fromUtf8(c.result)) << c.text << " " << c.commit << " " << c.from;
        EXPECT_EQ(view->selectedRange(), Range(c.caretAfter, 0)) << c.text << " " << c.commit << " " << c.from;
        EXPECT_FALSE(view->hasMarkedText());
        view->undo();
        EXPECT_EQ(view->string(), QString::fromUtf8(c.text)) << c.text << " " << c.commit << " " << c.from;
    }
}

TEST_F(Fixture, SurroundingTextLeavesOutThePreedit)
{
    view->setString(QStringLiteral("first\nhello world\nlast"));
    view->setSelectedRange(Range(11, 0)); // after "hello"
    auto query = [&](Qt::InputMethodQuery q) { return static_cast<QWidget*>(view)->inputMethodQuery(q); };
    EXPECT_EQ(query(Qt::ImSurroundingText).toString(), QStringLiteral("hello world\n"));
    EXPECT_EQ(query(Qt::ImCursorPosition).toInt(), 5);
    preedit(view, QStringLiteral("ZZ"));
    EXPECT_EQ(view->string(), QStringLiteral("first\nhelloZZ world\nlast"));
    EXPECT_EQ(query(Qt::ImSurroundingText).toString(), QStringLiteral("hello world\n"));
    EXPECT_EQ(query(Qt::ImCursorPosition).toInt(), 5);
    EXPECT_EQ(query(Qt::ImAnchorPosition).toInt(), 5);
    EXPECT_EQ(query(Qt::ImTextBeforeCursor).toString(), QStringLiteral("hello"));
    EXPECT_EQ(query(Qt::ImTextAfterCursor).toString(), QStringLiteral(" world\n"));
    EXPECT_EQ(query(Qt::ImCurrentSelection).toString(), QString());
    // A selection outside a composition is reported with its anchor.
    commit(view, QString());
    EXPECT_EQ(view->string(), QStringLiteral("first\nhello world\nlast"));
    view->setSelectedRange(Range(6, 5));
    EXPECT_EQ(query(Qt::ImCurrentSelection).toString(), QStringLiteral("hello"));
    EXPECT_EQ(query(Qt::ImAnchorPosition).toInt() + query(Qt::ImCursorPosition).toInt(), 5);
}

TEST_F(Fixture, EditsFromElsewhereMoveOrEndTheComposition)
{
    view->setString(QStringLiteral("one two"));
    view->setSelectedRange(Range(7, 0));
    preedit(view, QStringLiteral("xy"));
    view->textStorage()->replaceCharacters(Range(0, 0), QStringLiteral(">> "));
    EXPECT_EQ(view->markedRange(), Range(10, 2));
    commit(view, QStringLiteral("Z"));
    EXPECT_EQ(view->string(), QStringLiteral(">> one twoZ"));
    preedit(view, QStringLiteral("xy"));
    view->textStorage()->replaceCharacters(Range(10, 2), QStringLiteral("q"));
    EXPECT_FALSE(view->hasMarkedText());
}

namespace {
// The region a widget was asked to paint.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
    QRegion painted;
};

void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}
} // namespace

TEST_F(Fixture, EditsRepaintWhatTheyChangeAndTheWindowShowsTheResult)
{
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("line %1 of the text\n").arg(i);
    view->setString(text);
    view->clearFocus(); // no blinking caret between the two pictures
    settle();
    const qreal lineHeight = view->layoutManager()->caretRect(0).height();
    const qsizetype line3 = text.indexOf(QStringLiteral("line 3 "));
    const qsizetype line5 = text.indexOf(QStringLiteral("line 5 "));
    view->setSelectedRange(Range(line3 + 4, 0));
    settle();
    struct Case {
        const char* what;
        std::function<void()> edit;
        bool toBottom; // everything below the edit moved
    };
    const Case cases[] = {
        {"typing in a line", [&] { view->insertText(QStringLiteral("x")); }, false},
        {"a colour change", [&] { view->textStorage()->addAttribute(kit::ForegroundColorAttributeName, QColor(Qt::red), Range(line5, 6)); }, false},
        {"deleting a character", [&] { view->deleteBackward(); }, false},
        {"a new line", [&] { view->insertNewline(); }, true},
        {"joining lines", [&] { view->deleteBackward(); }, true},
    };
    PaintSpy spy(view);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spy.painted = QRegion();
        c.edit();
        settle();
        const QRect r = spy.painted.boundingRect();
        ASSERT_FALSE(r.isEmpty());
        if (c.toBottom)
            EXPECT_GE(r.bottom(), view->height() - 1);
        else
            EXPECT_LE(r.height(), 2 * lineHeight + 4);
        // What the window shows is what a full paint of the view draws.
        const QImage shown = scroll->screen()->grabWindow(scroll->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage full = scroll->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown, full);
    }
    // The recoloured word is drawn in its new colour.
    const QRectF word = view->layoutManager()->boundingRect(Range(line5, 4)).translated(view->textContainerOrigin() - view->visibleRect().topLeft());
    const QImage picture = view->grab(word.toAlignedRect()).toImage();
    bool red = false;
    for (int y = 0; y < picture.height() && !red; ++y) {
        for (int x = 0; x < picture.width() && !red; ++x) {
            const QColor c = picture.pixelColor(x, y);
            red = c.red() > 150 && c.green() < 100 && c.blue() < 100;
        }
    }
    EXPECT_TRUE(red);
}
