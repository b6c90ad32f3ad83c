/*
 * Checks the accessible interface that Qt hands out for the editor's text view, and the one for
 * the scroll view around it. A fixture builds a shown, focused scroll view holding a text view
 * with a one-box layout. Each test drives the view by key clicks or by calls a screen reader would
 * make. It then checks the text, boundaries, caret, selections, edits and screen boxes that the
 * interface reports, and the events recorded by a log made before the action.
 */
#include "kit/text/TextViewAccessible.h"

#include "AccessibleEventLog.h"
#include "kit/UndoManager.h"
#include "kit/text/LayoutManager.h"
#include "kit/text/RulerView.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"
#include "kit/text/TextView.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using kit::Range;

namespace {

// Shows one stretch of the text as a single box, as the editor shows a fold.
class OneUnitLayout : public kit::LayoutManager {
public:
    // NotFound as the location means no box is produced until a test sets a stretch.
    Range unit = Range(kit::NotFound, 0);
    // Adds the box only when it overlaps the asked range. With unit (16,8), covering 16..24, a
    // query of 20..30 passes both tests (16<30, 24>20); a query of 24..30 fails 24>24 and gets
    // nothing.
    void displayUnitsInRange(Range range, QList<kit::DisplayUnit>& out) const override
    {
        if (unit.location != kit::NotFound && unit.location < range.end() && unit.end() > range.location)
            out.append(kit::DisplayUnit{unit, 30, 1});
    }
};

class AccessibleTextFixture : public ::testing::Test {
protected:
    // The layout is swapped in and the view placed in the scroll view before anything is shown.
    // Showing, focusing and one turn of the event loop come last so that key clicks reach a
    // laid-out view. The view and layout are kept only as raw pointers once handed over.
    void SetUp() override
    {
        scroll = std::make_unique<kit::ScrollView>();
        view = new kit::TextView;
        layout = new OneUnitLayout;
        view->replaceLayoutManager(layout);
        scroll->setDocumentView(view);
        // A fixed family and pixel size keep glyph widths, and so wrapping and character boxes,
        // from depending on the default font.
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setPixelSize(14);
        view->setFont(f);
        scroll->resize(400, 200);
        scroll->show();
        view->setFocus();
        QApplication::processEvents();
    }
    // Asked for afresh on every call rather than cached, so tests see the interface for the view's
    // current state.
    QAccessibleInterface* iface() const { return QAccessible::queryAccessibleInterface(view); }
    QAccessibleTextInterface* text() const { return iface()->textInterface(); }
    // Puts the caret at 0 and empties the undo stack, so a later undo takes back only the test's
    // own edits.
    void setText(const QString& s)
    {
        view->setString(s);
        view->setSelectedRange(Range(0, 0));
        view->undoManager()->removeAllActions();
    }
    // Each key is one turn of the event loop, as in the running program.
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(view, k, m);
        QApplication::processEvents();
    }
    // One click per character, each followed by an event-loop turn, so every character yields its
    // own insertion event; the typing test counts on two events for "xy".
    void type(const QString& s)
    {
        for (QChar c : s) {
            QTest::keyClicks(view, QString(c));
            QApplication::processEvents();
        }
    }
    struct Piece {
        QString text;
        int start;
        int end;
    };
    // Returns the piece's text together with the start and end offsets the interface wrote back.
    Piece at(int offset, QAccessible::TextBoundaryType type) const
    {
        Piece p;
        p.text = text()->textAtOffset(offset, type, &p.start, &p.end);
        return p;
    }

    std::unique_ptr<kit::ScrollView> scroll;
    kit::TextView* view = nullptr;
    OneUnitLayout* layout = nullptr;
};

} // namespace

TEST_F(AccessibleTextFixture, IsAnEditableTextWithTheDocumentsText)
{
    setText(QStringLiteral("<p>one</p>\n<div>\nfolded\n</div>\ntail"));
    // In this string "<p>one</p>" takes 0..9, "\n" is 10 and "<div>" is 11..15, so 16..24 is
    // "\nfolded\n".
    layout->unit = Range(16, 8); // "\nfolded\n" shown as one box
    // Without invalidating, the layout could keep boxes computed before the unit was set.
    view->layoutManager()->invalidateAllLayout();
    QAccessibleInterface* a = iface();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    ASSERT_TRUE(a->textInterface());
    ASSERT_TRUE(a->editableTextInterface());
    EXPECT_TRUE(a->state().editable);
    EXPECT_TRUE(a->state().multiLine);
    // A name is reported even before one is set on the view.
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
    view->setAccessibleName(QStringLiteral("index.html"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("index.html"));

    // The text is the document's, the box's characters included.
    EXPECT_EQ(text()->characterCount(), view->textStorage()->length());
    EXPECT_EQ(text()->text(0, text()->characterCount()), view->string());
    EXPECT_EQ(text()->text(3, 6), QStringLiteral("one"));
    // The box is one character and one word: it reads as the text it stands for.
    const Piece folded = at(18, QAccessible::CharBoundary);
    EXPECT_EQ(folded.text, QStringLiteral("\nfolded\n"));
    EXPECT_EQ(folded.start, 16);
    EXPECT_EQ(folded.end, 24);
    EXPECT_EQ(at(20, QAccessible::WordBoundary).text, QStringLiteral("\nfolded\n"));

    view->setEditable(false);
    EXPECT_TRUE(a->state().readOnly);
    EXPECT_FALSE(a->state().editable);
}

TEST_F(AccessibleTextFixture, ReadsByCharacterWordLineAndParagraph)
{
    setText(QStringLiteral("alpha beta\ngamma\n"));
    struct Case {
        int offset;
        QAccessible::TextBoundaryType type;
        QString at, before, after;
    };
    // Text is "alpha beta\ngamma\n", 17 characters: "beta" is 6..9 and "gamma" is 11..15. A space
    // and a newline each read as a word of their own, and offset 17 is the end of the text.
    const Case cases[] = {
        {1, QAccessible::CharBoundary, "l", "a", "p"},
        {0, QAccessible::CharBoundary, "a", "", "l"},
        {7, QAccessible::WordBoundary, "beta", " ", "\n"},
        {2, QAccessible::WordBoundary, "alpha", "", " "},
        {3, QAccessible::LineBoundary, "alpha beta\n", "", "gamma\n"},
        {13, QAccessible::LineBoundary, "gamma\n", "alpha beta\n", ""},
        {17, QAccessible::LineBoundary, "", "gamma\n", ""}, // the empty last line
        {12, QAccessible::ParagraphBoundary, "gamma\n", "alpha beta\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(int(c.type));
        int s = -1, e = -1;
        const QString at = text()->textAtOffset(c.offset, c.type, &s, &e);
        EXPECT_EQ(at, c.at);
        // The returned bounds must pick out exactly the returned text from the view's string.
        EXPECT_EQ(view->string().mid(s, e - s), at);
        EXPECT_EQ(text()->textBeforeOffset(c.offset, c.type, &s, &e), c.before);
        EXPECT_EQ(text()->textAfterOffset(c.offset, c.type, &s, &e), c.after);
    }
    // A wrapped line reads as shown, not as the whole paragraph.
    setText(QStringLiteral("word ").repeated(60));
    const Piece line = at(0, QAccessible::LineBoundary);
    EXPECT_EQ(line.start, 0);
    EXPECT_GT(line.end, 5);
    EXPECT_LT(line.end, 300);
    // The next shown line begins exactly where the first one ends, with no gap or overlap.
    EXPECT_EQ(at(line.end, QAccessible::LineBoundary).start, line.end);
}

TEST_F(AccessibleTextFixture, CaretAndSelectionFollowTheKeysAndCanBeSet)
{
    setText(QStringLiteral("one two\nthree"));
    AccessibleEventLog log;
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(text()->cursorPosition(), 2);
    EXPECT_EQ(text()->selectionCount(), 0);
    // "one two\n" is 8 characters, so Down from column 2 lands on 8+2 = 10.
    key(Qt::Key_Down);
    EXPECT_EQ(text()->cursorPosition(), 10);
    ASSERT_FALSE(log.ofType(QAccessible::TextCaretMoved, view).isEmpty());
    EXPECT_EQ(log.ofType(QAccessible::TextCaretMoved, view).last().position, 10);

    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_Left, Qt::ShiftModifier);
    // Two Shift+Left from 10 move the caret to 8 while the anchor stays at 10, so the selection is
    // 8..10 and the event's position is the caret, 8.
    EXPECT_EQ(text()->cursorPosition(), 8);
    ASSERT_EQ(text()->selectionCount(), 1);
    int s = -1, e = -1;
    text()->selection(0, &s, &e);
    EXPECT_EQ(s, 8);
    EXPECT_EQ(e, 10);
    const auto selections = log.ofType(QAccessible::TextSelectionChanged, view);
    ASSERT_FALSE(selections.isEmpty());
    EXPECT_EQ(selections.last().selectionStart, 8);
    EXPECT_EQ(selections.last().selectionEnd, 10);
    EXPECT_EQ(selections.last().position, 8);

    // A reader sets them too.
    text()->setSelection(0, 4, 7);
    // Offsets 4..7 become a range of location 4 and length 3.
    EXPECT_EQ(view->selectedRange(), Range(4, 3));
    text()->addSelection(0, 3);
    EXPECT_EQ(text()->selectionCount(), 2);
    // The added 0..3 is listed before 4..7, so removing index 0 drops the added selection.
    text()->removeSelection(0);
    EXPECT_EQ(view->selectedRanges(), QList<Range>{Range(4, 3)});
    // Setting the caret collapses every selection to an empty range at 11.
    text()->setCursorPosition(11);
    EXPECT_EQ(view->selectedRange(), Range(11, 0));
    EXPECT_EQ(text()->selectionCount(), 0);
    EXPECT_EQ(log.ofType(QAccessible::TextCaretMoved, view).last().position, 11);
}

TEST_F(AccessibleTextFixture, TypingAndUndoSendTheChangedPieceOnly)
{
    setText(QStringLiteral("ab\ncd"));
    // The caret sits at 3, the start of "cd".
    view->setSelectedRange(Range(3, 0));
    AccessibleEventLog log;
    type(QStringLiteral("xy"));
    auto inserted = log.ofType(QAccessible::TextInserted, view);
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted[0].position, 3);
    EXPECT_EQ(inserted[0].inserted, QStringLiteral("x"));
    EXPECT_EQ(inserted[1].position, 4);
    EXPECT_EQ(inserted[1].inserted, QStringLiteral("y"));
    EXPECT_EQ(log.ofType(QAccessible::TextCaretMoved, view).last().position, 5);

    key(Qt::Key_Backspace);
    auto removed = log.ofType(QAccessible::TextRemoved, view);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0].position, 4);
    EXPECT_EQ(removed[0].removed, QStringLiteral("y"));

    // Undo takes the typing back as one removal of what was typed.
    log.events.clear();
    view->undo();
    ASSERT_EQ(view->string(), QStringLiteral("ab\ncd"));
    removed = log.ofType(QAccessible::TextRemoved, view);
    ASSERT_EQ(removed.size(), 1);
    // The undo takes back the typing and the backspace together; only "x" was still in the text,
    // so it alone is removed, at 3.
    EXPECT_EQ(removed[0].position, 3);
    EXPECT_EQ(removed[0].removed, QStringLiteral("x"));
    EXPECT_EQ(log.ofType(QAccessible::TextCaretMoved, view).last().position, 3);

    // Typing over a selection is one update with the old and new piece.
    log.events.clear();
    // Selecting "ab" makes the typed "Z" a replacement, reported as one update and not as a
    // removal plus an insertion.
    view->setSelectedRange(Range(0, 2));
    type(QStringLiteral("Z"));
    const auto updated = log.ofType(QAccessible::TextUpdated, view);
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated[0].position, 0);
    EXPECT_EQ(updated[0].removed, QStringLiteral("ab"));
    EXPECT_EQ(updated[0].inserted, QStringLiteral("Z"));
}

TEST_F(AccessibleTextFixture, KeystrokesOnALargePageSendOnlyTheirCharacter)
{
    QString big;
    for (int i = 0; i < 2000; ++i)
        big += QStringLiteral("line %1 of a long page\n").arg(i);
    setText(big);
    view->setSelectedRange(Range(1000, 0));
    AccessibleEventLog log;
    // The storage's count of whole-text reads must be the same after the keystrokes, so no event
    // may be built from the whole page.
    const quint64 reads = view->textStorage()->wholeTextReads();
    type(QStringLiteral("abc"));
    key(Qt::Key_Backspace);
    // Each keystroke tells of its own character, never of the page.
    const auto inserted = log.ofType(QAccessible::TextInserted, view);
    ASSERT_EQ(inserted.size(), 3);
    for (const AccessibleEventRecord& e : inserted)
        EXPECT_EQ(e.inserted.size(), 1);
    ASSERT_EQ(log.ofType(QAccessible::TextRemoved, view).size(), 1);
    EXPECT_EQ(log.ofType(QAccessible::TextRemoved, view)[0].removed, QStringLiteral("c"));
    EXPECT_EQ(view->textStorage()->wholeTextReads(), reads);
}

TEST_F(AccessibleTextFixture, EditsByAReaderAreUndoable)
{
    setText(QStringLiteral("hello world"));
    QAccessibleEditableTextInterface* edit = iface()->editableTextInterface();
    edit->insertText(5, QStringLiteral(","));
    EXPECT_EQ(view->string(), QStringLiteral("hello, world"));
    // In "hello, world", offsets 7..12 hold "world".
    edit->replaceText(7, 12, QStringLiteral("there"));
    EXPECT_EQ(view->string(), QStringLiteral("hello, there"));
    edit->deleteText(0, 7);
    EXPECT_EQ(view->string(), QStringLiteral("there"));
    // Each reader edit is its own undo step, so three undos are needed to get back to the starting
    // text.
    view->undo();
    view->undo();
    view->undo();
    EXPECT_EQ(view->string(), QStringLiteral("hello world"));
    // A read-only view refuses them.
    view->setEditable(false);
    // The insertion is ignored rather than applied, and the text stays as it was.
    edit->insertText(0, QStringLiteral("x"));
    EXPECT_EQ(view->string(), QStringLiteral("hello world"));
}

TEST_F(AccessibleTextFixture, CharacterBoxesAndPointsAgree)
{
    setText(QStringLiteral("abc\ndef"));
    const QRect b = text()->characterRect(1);
    // Offset 5 is the 'e' of "def", on the second line.
    const QRect e = text()->characterRect(5);
    ASSERT_TRUE(b.isValid());
    EXPECT_GT(b.width(), 0);
    EXPECT_GT(e.top(), b.top()); // the second line is below the first
    EXPECT_EQ(text()->offsetAtPoint(b.center()), 1);
    EXPECT_EQ(text()->offsetAtPoint(e.center()), 5);
    // Points take screen coordinates; a point above and left of the view maps to no character, -1.
    EXPECT_EQ(text()->offsetAtPoint(view->mapToGlobal(QPoint(-50, -50))), -1);
    // Screen coordinates: the box lies within the view on the screen.
    EXPECT_TRUE(QRect(view->mapToGlobal(QPoint(0, 0)), view->size()).contains(b.center()));
}

TEST_F(AccessibleTextFixture, TheScrollViewListsItsRulerBesideTheText)
{
    auto* ruler = new kit::RulerView(scroll.get());
    ruler->setRuleThickness(30);
    scroll->setVerticalRulerView(ruler);
    scroll->setHasVerticalRuler(true);
    scroll->setRulersVisible(true);
    // A hundred lines overflow the 200-pixel height, which brings up a vertical scroll bar.
    setText(QString(QStringLiteral("line\n")).repeated(100)); // a vertical scroll bar too
    QApplication::processEvents();
    ASSERT_TRUE(ruler->isVisible());

    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(scroll.get());
    ASSERT_TRUE(area);
    // Collects the object behind each listed child, with null where a child interface is missing.
    auto children = [&] {
        QList<QObject*> list;
        for (int i = 0; i < area->childCount(); ++i)
            list.append(area->child(i) ? area->child(i)->object() : nullptr);
        return list;
    };
    // The ruler first (it stands left of the text), then the text; each child leads
    // back to the scroll view and to its own index.
    QList<QObject*> shown = children();
    ASSERT_GE(shown.size(), 3) << "the ruler, the text and the vertical scroll bar";
    EXPECT_EQ(shown[0], ruler);
    EXPECT_EQ(shown[1], view);
    // The vertical scroll bar is listed through its parent widget, not as a direct child.
    EXPECT_TRUE(shown.contains(scroll->verticalScrollBar()->parentWidget()));
    for (int i = 0; i < area->childCount(); ++i) {
        QAccessibleInterface* child = area->child(i);
        EXPECT_EQ(area->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), area);
    }
    EXPECT_EQ(area->indexOfChild(QAccessible::queryAccessibleInterface(scroll->horizontalScrollBar())), -1)
        << "a scroll bar belongs to its container, not to the scroll view";

    // A hidden ruler is not listed.
    scroll->setRulersVisible(false);
    QApplication::processEvents();
    shown = children();
    EXPECT_FALSE(shown.contains(ruler));
    EXPECT_EQ(shown.value(0), view);
    // Once hidden, the ruler has no index among the scroll view's children.
    EXPECT_EQ(area->indexOfChild(QAccessible::queryAccessibleInterface(ruler)), -1);
}
