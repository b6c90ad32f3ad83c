/*
 * Editor text view that treats placeholder and fold tokens as single units; the shared
 * KELTokenParser marks these tokens as attribute runs in the text storage. Every selection change,
 * caret placement and proposed range goes through normalizedCharacterRangeForRange, which either
 * widens a range over a token it cuts or moves the range past the token. m_currentMovement steers
 * that choice, and withMovement sets it only for the length of a base movement call. Deletions
 * first select a whole adjacent token, and clicks select or unfold tokens. Folding sets or removes
 * the fold token type, then rescans unfolded text. The view makes itself its storage's delegate,
 * so each character edit reaches the parser.
 */
#include "editor/KELTextView.h"

#include "editor/KELLayoutManager.h"
#include "editor/KELTokenParser.h"
#include "kit/Accessibility.h"
#include "kit/text/ScrollView.h"

#include <QAccessible>
#include <QMenu>
#include <QPointer>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <climits>

using kit::Range;

// Installs the layout manager that editorLayoutManager later casts to, and makes the view the
// storage's delegate. The fold and unfold actions are enabled through validateUserInterfaceItem;
// unfoldAll is registered with no validator.
KELTextView::KELTextView(QWidget* parent) : KELSyntaxTextView(parent)
{
    replaceLayoutManager(new KELLayoutManager(this));
    textStorage()->setDelegate(this);
    registerAction(QStringLiteral("foldSelection:"), [this](QObject*) { foldSelection(); },
                   [this](QAction*) { return validateUserInterfaceItem(QStringLiteral("foldSelection:")); });
    registerAction(QStringLiteral("unfoldSelection:"), [this](QObject*) { unfoldSelection(); },
                   [this](QAction*) { return validateUserInterfaceItem(QStringLiteral("unfoldSelection:")); });
    registerAction(QStringLiteral("unfoldAll:"), [this](QObject*) { unfoldAll(); });
}

// Detaches only while the storage still names this view as delegate, so a delegate set by another
// owner is left alone.
KELTextView::~KELTextView()
{
    if (textStorage() && textStorage()->delegate() == this)
        textStorage()->setDelegate(nullptr);
}

KELLayoutManager* KELTextView::editorLayoutManager() const
{
    // The static_cast relies on the constructor having installed a KELLayoutManager through
    // replaceLayoutManager.
    return static_cast<KELLayoutManager*>(layoutManager());
}

void KELTextView::setTextStorage(kit::TextStorage* storage)
{
    // Moves the delegate link: the old storage stops reporting to this view before the new one, if
    // any, starts.
    if (textStorage() && textStorage()->delegate() == this)
        textStorage()->setDelegate(nullptr);
    kit::TextView::setTextStorage(storage);
    if (storage)
        storage->setDelegate(this);
}

// ---------------------------------------------------------------------------------------------
// Tokens

void KELTextView::textStorageDidProcessEditing(kit::TextStorage* storage)
{
    // Edits of any other storage that still names this view are ignored. The parser rescans only
    // when characters changed.
    if (storage == textStorage())
        KELTokenParser::sharedTokenParser().textStorageDidProcessEditing(storage);
}

void KELTextView::updateTokens()
{
    // Bubbles change colour with focus; the visible area is cheap to repaint.
    update();
}

bool KELTextView::isTokenAtCharacterIndex(qsizetype index) const
{
    // Any non-zero token type counts, so placeholders and folds both answer true.
    return KELTokenParser::tokenTypeAt(textStorage(), index) != 0;
}

bool KELTextView::rangeTouchesToken(Range range) const
{
    // Walks the token id runs inside the clamped range and stops at the first run that holds a
    // value. The step max(run.end(), i + 1) always advances. Example: for range (0, 10) with a
    // token at 4..9, the run 0..4 has no value, then the run at 4 returns true.
    const kit::TextStorage* ts = textStorage();
    range = Range::intersection(range, Range(0, ts->length()));
    for (qsizetype i = range.location; i < range.end();) {
        Range run;
        if (ts->attribute(KELTokenIdAttributeName, i, &run, range).isValid())
            return true;
        i = std::max(run.end(), i + 1);
    }
    return false;
}

bool KELTextView::tokenAt(qsizetype index, TokenInfo* info) const
{
    // Succeeds only for an index inside the text whose character has both a non-zero type and a
    // token id; info receives the whole id run. Runs shorter than 2 characters are refused, so a
    // one-character token is not reported here.
    const kit::TextStorage* ts = textStorage();
    if (index < 0 || index >= ts->length())
        return false;
    const int type = KELTokenParser::tokenTypeAt(ts, index);
    if (type == 0)
        return false;
    Range run;
    if (!KELTokenParser::tokenIdAt(ts, index, &run) || run.length < 2)
        return false;
    info->range = run;
    info->type = type;
    return true;
}

// Reshapes a range so it neither starts nor ends inside a token. m is 0 for plain placement, 1
// while a selection grows leftward, 2 while it grows rightward, and 3 for moveUp and moveBackward.
// The start side is settled on p first, then the end side on the result r. Example: in "ab<#x#>cd"
// the placeholder spans 2..7. A caret (4, 0) with m = 0 skips the start side, finds the token at
// index 3 and returns (7, 0). The selection (3, 2) becomes (2, 5).
Range KELTextView::normalizedCharacterRangeForRange(Range p, int m) const
{
    const qsizetype n = textStorage()->length();
    // A missing location, or one at or past the text end, has no token to inspect and is returned
    // unchanged.
    if (p.location == kit::NotFound || p.location >= n)
        return p;
    const qsizetype loc = p.location;
    const qsizetype len = p.length;
    Range r = p;
    TokenInfo t;
    // Start side.
    if (len > 0 && tokenAt(loc, &t)) {
        const qsizetype rs = t.range.location, rl = t.range.length, tokenEnd = t.range.end();
        // Placeholder start: growing rightward from inside the token moves the start to the
        // token's end and keeps only the part past it. A start exactly on the token keeps p.
        // Anything else takes in the whole token.
        if (t.type != KELTokenTypeFold) {
            if (m == 2 && rs < loc)
                r = Range(tokenEnd, std::max<qsizetype>(0, loc + len - tokenEnd));
            else if (m == 2 && rs == loc)
                r = p;
            else
                r = Range::unionOf(t.range, p);
        } else {
            // Fold start: growing leftward to exactly the fold's first character, or to all but
            // its last, collapses to a caret at loc. Growing rightward from its second character
            // to or past its end restarts after the fold. Anything else swallows the whole fold.
            if (m == 1 && p == Range(rs, 1))
                r = Range(loc, 0);
            else if (m == 1 && p == Range(rs, rl - 1))
                r = Range(loc, 0);
            else if (m == 2 && loc == rs + 1 && p.end() >= tokenEnd)
                r = Range(tokenEnd, std::max<qsizetype>(0, loc + len - tokenEnd));
            else
                r = Range::unionOf(t.range, p);
        }
    }
    // End side.
    const qsizetype e = r.end();
    // No token at the last character, or a token ending at or before r.location, leaves r as it
    // is, so a caret right after a token stays there. Example: caret (7, 0) finds the token 2..7
    // at index 6, but its end 7 is not past 7, so (7, 0) is returned.
    if (e == 0 || !tokenAt(e - 1, &t) || t.range.end() <= r.location)
        return r;
    const qsizetype rs = t.range.location, tokenEnd = t.range.end();
    // s is where the range starts if it has to stop short of the token: the earlier of r's start
    // and the token's start.
    const qsizetype s = std::min(r.location, rs);
    if (t.type != KELTokenTypeFold) {
        // Growing leftward into a placeholder cuts the range off before the token. Otherwise an
        // empty range moves to the token's end and a non-empty one takes in the whole token.
        if (m == 1)
            return (tokenEnd > e || rs + 1 == loc) ? Range(s, rs - s) : r;
        return r.length == 0 ? Range(tokenEnd, 0) : Range::unionOf(t.range, r);
    }
    // For folds, growing leftward to just the fold's first character stops before it, and growing
    // rightward from its second character restarts after it.
    if (m == 1)
        return e == rs + 1 ? Range(s, rs - s) : r;
    if (m == 2)
        return r.location == rs + 1 ? Range(tokenEnd, std::max<qsizetype>(0, e - tokenEnd)) : Range::unionOf(t.range, r);
    // A non-empty range takes in the whole fold. A caret inside a fold goes to the fold's start
    // for movement 3 and to its end otherwise.
    if (r.length > 0)
        return Range::unionOf(t.range, r);
    return m == 3 ? Range(rs, 0) : Range(tokenEnd, 0);
}

void KELTextView::normalizeSelection()
{
    // Resubmits the current selection and affinity as a finished user selection, with
    // stillSelecting false.
    setSelectedRangesFromUser(selectedRanges(), selectionAffinity(), false);
}

Range KELTextView::visibleRange()
{
    // Maps the visible container rectangle to the characters laid out in it.
    return layoutManager()->characterRangeForRect(visibleContainerRect());
}

void KELTextView::layoutVisibleText()
{
    // Laying out repaints what changed: edits, folds and colours ask for their own lines.
    if (window())
        visibleRange();
}

void KELTextView::setInvalidateDisplayOnlyForAttributeChange(bool on)
{
    if (KELLayoutManager* lm = editorLayoutManager())
        lm->setInvalidateDisplayOnlyForAttributeChange(on);
}

// ---------------------------------------------------------------------------------------------
// Selection

QList<Range> KELTextView::willChangeSelection(const QList<Range>& oldRanges, const QList<Range>& proposed)
{
    // A single proposal still goes through sorting and merging, which leaves it as one range.
    if (proposed.isEmpty())
        return oldRanges; // an empty proposal keeps the selection
    QList<Range> normalized;
    // Each proposal is normalized with the movement in progress, so the same range can land
    // differently for a left and a right extension.
    for (const Range& r : proposed)
        normalized.append(normalizedCharacterRangeForRange(r, m_currentMovement));
    // Ranges are sorted by start, then overlapping or touching ones are merged. Example: (2, 3)
    // and (5, 1) touch at 5 and become (2, 4), while (2, 3) and (6, 1) stay apart.
    std::sort(normalized.begin(), normalized.end(), [](const Range& a, const Range& b) { return a.location < b.location; });
    QList<Range> out;
    Range built = normalized.first();
    for (qsizetype i = 1; i < normalized.size(); ++i) {
        if (built.end() >= normalized[i].location)
            built = Range::unionOf(built, normalized[i]);
        else {
            out.append(built);
            built = normalized[i];
        }
    }
    out.append(built);
    return out;
}

Range KELTextView::selectionRangeForProposedRange(Range proposed, kit::SelectionGranularity granularity)
{
    // The base view's range for the granularity is normalized afterwards, so a token it cuts is
    // handled with the current movement.
    return normalizedCharacterRangeForRange(kit::TextView::selectionRangeForProposedRange(proposed, granularity), m_currentMovement);
}

qsizetype KELTextView::characterIndexForInsertionAtPoint(const QPointF& viewPoint)
{
    const qsizetype i = kit::TextView::characterIndexForInsertionAtPoint(viewPoint);
    // Normalized with movement 0: a point inside a placeholder or a fold gives the index just
    // after the token.
    return normalizedCharacterRangeForRange(Range(i, 0), 0).location;
}

void KELTextView::setSelectedRange(Range range)
{
    // Any token the new range cuts loses its attributes first, so it becomes plain text rather
    // than being widened. A caret set at 4 inside the placeholder 2..7 removes that placeholder's
    // attributes; a caret at 7 does not.
    KELTokenParser::sharedTokenParser().detokenizePartialTokens(textStorage(), range);
    kit::TextView::setSelectedRange(range);
}

void KELTextView::setSelectedRanges(const QList<Range>& ranges)
{
    // Same rule, applied to each range against the storage before the base call.
    for (const Range& r : ranges)
        KELTokenParser::sharedTokenParser().detokenizePartialTokens(textStorage(), r);
    kit::TextView::setSelectedRanges(ranges);
}

void KELTextView::setSelectedRanges(const QList<Range>& ranges, kit::SelectionAffinity affinity, bool stillSelecting)
{
    // This variant detokenizes only while spell checking is on; otherwise the ranges reach the
    // base view untouched.
    if (m_isSpellChecking) {
        for (const Range& r : ranges)
            KELTokenParser::sharedTokenParser().detokenizePartialTokens(textStorage(), r);
    }
    kit::TextView::setSelectedRanges(ranges, affinity, stillSelecting);
}

// ---------------------------------------------------------------------------------------------
// Movement and deletion

template <typename F>
void KELTextView::withMovement(int movement, F&& f)
{
    // The guard sets m_currentMovement back to 0 when f returns or throws, so normalization
    // outside a movement command sees 0. A nested call also resets to 0, not to the outer value.
    struct Reset {
        int& value;
        ~Reset() { value = 0; }
    } reset{m_currentMovement};
    m_currentMovement = movement;
    f();
}

void KELTextView::moveLeft()
{
    // The caret is the start of the first selection. When the character before it is a token,
    // normalizing that one character yields the whole token, and the caret jumps to its start:
    // from 7 past the token 2..7 it lands at 2.
    const qsizetype l = selectedRanges().isEmpty() ? 0 : selectedRanges().first().location;
    if (l > 0 && isTokenAtCharacterIndex(l - 1)) {
        const Range token = normalizedCharacterRangeForRange(Range(l - 1, 1));
        setSelectedRange(Range(token.location, 0));
        scrollRangeToVisible(selectedRange());
        return;
    }
    kit::TextView::moveLeft();
}

void KELTextView::moveWordLeft()
{
    const qsizetype l = selectedRanges().isEmpty() ? 0 : selectedRanges().first().location;
    // A token right before the caret counts as one word, passed with the token jump of moveLeft.
    if (l > 0 && isTokenAtCharacterIndex(l - 1)) {
        moveLeft();
        return;
    }
    kit::TextView::moveWordLeft();
}

void KELTextView::moveWordRight()
{
    // The move starts from the end of the last selection. A token there gets the base
    // one-character move instead of a word move.
    const qsizetype e = selectedRanges().isEmpty() ? 0 : selectedRanges().last().end();
    if (e < textStorage()->length() && isTokenAtCharacterIndex(e)) {
        kit::TextView::moveRight();
        return;
    }
    kit::TextView::moveWordRight();
}

void KELTextView::moveUp()
{
    // Movement 3: a caret that ends inside a fold is placed at the fold's start instead of its
    // end.
    withMovement(3, [this] { kit::TextView::moveUp(); });
}

void KELTextView::moveBackward()
{
    withMovement(3, [this] { kit::TextView::moveBackward(); });
}

void KELTextView::moveLeftAndModifySelection()
{
    // Movement 1 marks a leftward extension for normalizedCharacterRangeForRange while the base
    // command runs.
    withMovement(1, [this] { kit::TextView::moveLeftAndModifySelection(); });
}

void KELTextView::moveRightAndModifySelection()
{
    // Movement 2 marks a rightward extension.
    withMovement(2, [this] { kit::TextView::moveRightAndModifySelection(); });
}

void KELTextView::moveWordLeftAndModifySelection()
{
    withMovement(1, [this] {
        // Remembered so that a word step leaving a single selection unchanged falls back to a
        // one-character extension.
        const bool single = selectedRanges().size() == 1;
        const Range before = selectedRange();
        kit::TextView::moveWordLeftAndModifySelection();
        if (single && selectedRange() == before)
            kit::TextView::moveLeftAndModifySelection();
    });
}

void KELTextView::moveWordRightAndModifySelection()
{
    withMovement(2, [this] { kit::TextView::moveWordRightAndModifySelection(); });
}

void KELTextView::deleteBackward()
{
    const QList<Range> sel = selectedRanges();
    // With a lone caret right after a token, the whole token is selected first, so the base
    // deletion removes all of it rather than its last character.
    if (sel.size() == 1 && sel.first().length == 0 && sel.first().location > 0 && isTokenAtCharacterIndex(sel.first().location - 1))
        setSelectedRange(normalizedCharacterRangeForRange(Range(sel.first().location - 1, 1)));
    kit::TextView::deleteBackward();
}

void KELTextView::deleteForward()
{
    const QList<Range> sel = selectedRanges();
    // Same rule for a token right after the caret.
    if (sel.size() == 1 && sel.first().length == 0 && sel.first().location < textStorage()->length()
        && isTokenAtCharacterIndex(sel.first().location))
        setSelectedRange(normalizedCharacterRangeForRange(Range(sel.first().location, 1)));
    kit::TextView::deleteForward();
}

void KELTextView::deleteWordBackward()
{
    const QList<Range> sel = selectedRanges();
    // A lone caret grows a word leftward and deletes that selection; at index 0 nothing happens.
    // Several or non-empty selections use the base command.
    if (sel.size() == 1 && sel.first().length == 0) {
        if (sel.first().location == 0)
            return;
        moveWordLeftAndModifySelection();
        deleteBackward();
        return;
    }
    kit::TextView::deleteWordBackward();
}

void KELTextView::deleteWordForward()
{
    const QList<Range> sel = selectedRanges();
    // A lone caret grows a word rightward and deletes it; at the text end nothing happens.
    if (sel.size() == 1 && sel.first().length == 0) {
        if (sel.first().location >= textStorage()->length())
            return;
        moveWordRightAndModifySelection();
        deleteForward();
        return;
    }
    kit::TextView::deleteWordForward();
}

// ---------------------------------------------------------------------------------------------
// Mouse

void KELTextView::mouseDown(QMouseEvent* event)
{
    // Shift-clicks and buttons other than the left one keep the base behaviour, so extending a
    // selection is not intercepted.
    if (event->modifiers() & Qt::ShiftModifier || event->button() != Qt::LeftButton) {
        kit::TextView::mouseDown(event);
        return;
    }
    const QPointF doc = viewPointToDocument(event->position());
    const qsizetype c = characterIndexForPoint(doc);
    KELTokenParser& parser = KELTokenParser::sharedTokenParser();
    // Only a click inside the box of a token's first character is taken. The box is moved from
    // container to view-document coordinates by the container origin.
    if (c < textStorage()->length() && parser.textStorageHasTokenStartingAtIndex(textStorage(), c)) {
        const QRectF box = layoutManager()->boundingRect(Range(c, 1)).translated(textContainerOrigin());
        if (box.contains(doc)) {
            if (!hasFocus())
                setFocus(Qt::MouseFocusReason);
            // A single click selects the whole token and a double click unfolds a fold. Every
            // other click on the box, such as a double click on a placeholder, is consumed with no
            // effect.
            if (clickCount() == 1) {
                setSelectedRangesFromUser({normalizedCharacterRangeForRange(Range(c, 1))}, kit::SelectionAffinity::Downstream, false);
            } else if (clickCount() == 2 && KELTokenParser::tokenTypeAt(textStorage(), c) == KELTokenTypeFold) {
                unfoldTextInRange(normalizedCharacterRangeForRange(Range(c, 1)));
                layoutVisibleText();
            }
            return;
        }
    }
    kit::TextView::mouseDown(event);
}

// ---------------------------------------------------------------------------------------------
// What screen readers are told of the bubbles

std::optional<kit::AccessibleItem> KELTextView::accessibleItemForDisplayUnit(const kit::DisplayUnit& unit)
{
    kit::TextStorage* ts = textStorage();
    const qsizetype at = unit.range.location;
    // Only display units starting on a token become items. The press handlers keep a QPointer and
    // the start index, and do nothing once the view is gone or the text has become shorter than
    // that index.
    if (!ts || at >= ts->length() || !KELTokenParser::tokenIdAt(ts, at))
        return std::nullopt;
    kit::AccessibleItem item;
    item.role = QAccessible::Button;
    const QPointer<KELTextView> self(this);
    if (KELTokenParser::tokenTypeAt(ts, at) == KELTokenTypeFold) {
        // Counted as the gutter counts a fold's lines: a break at its very end starts no line of it.
        QStringView hidden = ts->stringView(unit.range);
        // Example: "a\nb\n" is trimmed to "a\nb", which has one break and is announced as 2 lines.
        // '\r' is counted only when there is no '\n' at all, and text with no break gets no line
        // count.
        if (!hidden.isEmpty() && (hidden.back() == QLatin1Char('\n') || hidden.back() == QLatin1Char('\r')))
            hidden.chop(1);
        qsizetype breaks = hidden.count(QLatin1Char('\n'));
        if (breaks == 0)
            breaks = hidden.count(QLatin1Char('\r'));
        item.name = breaks > 0 ? tr("Folded text, %n lines", nullptr, int(std::min<qsizetype>(breaks + 1, INT_MAX)))
                               : tr("Folded text");
        // What was folded: its first line with words on it (the tag that opens the block).
        constexpr qsizetype shown = 60;
        // The first non-blank line is cut to 60 characters. The scan runs one character further,
        // so a line of 61 or more gets a marker appended and one of exactly 60 does not.
        qsizetype from = 0;
        while (from < hidden.size() && hidden[from].isSpace())
            ++from;
        qsizetype to = from;
        while (to < hidden.size() && to - from <= shown && hidden[to] != QLatin1Char('\n') && hidden[to] != QLatin1Char('\r'))
            ++to;
        if (to > from) {
            const QStringView line = hidden.mid(from, std::min(to - from, shown)).trimmed();
            item.name += tr(", starting with %1").arg(line.toString() + (to - from > shown ? QString(QChar(0x2026)) : QString()));
        }
        item.description = tr("Press to unfold");
        item.press = [self, at] {
            if (!self || at >= self->textStorage()->length())
                return;
            self->unfoldTextInRange(self->normalizedCharacterRangeForRange(kit::Range(at, 1)));
            self->layoutVisibleText();
        };
        return item;
    }
    const std::optional<QString> name = KELTokenParser::sharedTokenParser().tokenNameInTextStorage(ts, at);
    // The name is what follows "<#" up to the first character that cannot be part of a name; an
    // empty or absent name gives plain "Placeholder".
    item.name = name && !name->isEmpty() ? tr("Placeholder %1").arg(*name) : tr("Placeholder");
    item.description = tr("Press to select it; typing replaces it");
    item.press = [self, at] {
        if (!self || at >= self->textStorage()->length())
            return;
        // Pressing focuses the view and selects the whole placeholder, as a single click does.
        self->setFocus(Qt::OtherFocusReason);
        self->setSelectedRangesFromUser({self->normalizedCharacterRangeForRange(kit::Range(at, 1))},
                                        kit::SelectionAffinity::Downstream, false);
    };
    return item;
}

// ---------------------------------------------------------------------------------------------
// Folding

void KELTextView::foldTextInRange(Range range)
{
    // The range is clamped to the text. A NotFound start or an empty clamp folds nothing, but the
    // selection is normalized in every case.
    const Range r = Range::intersection(range, Range(0, textStorage()->length()));
    if (r.length > 0 && range.location != kit::NotFound) {
        // Normalized with movement 0, so a fold edge falling inside a placeholder takes in the
        // whole placeholder.
        const Range normalized = normalizedCharacterRangeForRange(r, 0);
        KELTokenParser::sharedTokenParser().setTokenType(KELTokenTypeFold, textStorage(), normalized);
        // The folded words are out of sight: their spelling marks go with them.
        setSpellingState(0, normalized);
    }
    normalizeSelection();
}

void KELTextView::unfoldTextInRange(Range range)
{
    // Each fold touching the range is cleared whole, even its part outside the range. The range is
    // then rescanned so placeholders inside the unfolded text get their tokens back.
    const Range r = Range::intersection(range, Range(0, textStorage()->length()));
    if (r.length <= 0 || range.location == kit::NotFound)
        return;
    KELTokenParser& parser = KELTokenParser::sharedTokenParser();
    // One edit: the layout takes in the range once, not once for the folds going and
    // again for the placeholders found in them (a whole-page fold is the whole page).
    textStorage()->beginEditing();
    parser.removeTokenType(KELTokenTypeFold, textStorage(), r);
    parser.tokenizeTextStorage(textStorage(), r);
    textStorage()->endEditing();
}

void KELTextView::foldSelection()
{
    // Captured before folding, since each fold normalizes the selection.
    const QList<Range> ranges = selectedRanges();
    // The text goes out of sight where the caret is: a reader is told how much.
    qsizetype lines = 0;
    // Lines are counted only when accessibility is listening: every '\n' inside, plus one when the
    // last character is not '\n'. So "a\nb" counts 2 and "a\n" counts 1.
    if (kit::isAccessibilityListening()) {
        for (const Range& r : ranges) {
            if (r.length <= 0 || r.location == kit::NotFound)
                continue;
            // Each line ended inside, and the last one when it runs on past the selection.
            const qsizetype end = std::min(r.end(), textStorage()->length());
            for (qsizetype i = r.location; i < end; ++i)
                lines += textStorage()->characterAt(i) == QLatin1Char('\n');
            lines += end > r.location && textStorage()->characterAt(end - 1) != QLatin1Char('\n');
        }
    }
    for (const Range& r : ranges)
        foldTextInRange(r);
    // Nothing selected: nothing to show.
    if (!selectedRanges().isEmpty()) {
        // The union of all ranges, from the earliest start to the latest end, is scrolled into
        // view.
        Range all = selectedRanges().first();
        for (const Range& r : selectedRanges())
            all = Range::unionOf(all, r);
        scrollRangeToVisible(all);
    }
    layoutVisibleText();
    if (lines > 0)
        kit::announceStatus(this, lines == 1 ? tr("1 line folded") : tr("%1 lines folded").arg(lines));
}

void KELTextView::unfoldSelection()
{
    const QList<Range> ranges = selectedRanges();
    for (const Range& r : ranges)
        unfoldTextInRange(r);
    layoutVisibleText();
}

void KELTextView::unfoldAll()
{
    // The folds go out of sight all at once: a reader is told how many there were.
    qsizetype folds = 0;
    // Walks the token id runs over the whole text. Each run of one id value is one token, and it
    // is counted when that token is a fold.
    if (kit::isAccessibilityListening()) {
        kit::TextStorage* ts = textStorage();
        const Range all(0, ts->length());
        for (qsizetype i = 0; i < all.length;) {
            Range run;
            ts->attribute(KELTokenIdAttributeName, i, &run, all);
            folds += KELTokenParser::tokenIdAt(ts, i) && KELTokenParser::tokenTypeAt(ts, i) == KELTokenTypeFold;
            i = std::max(run.end(), i + 1);
        }
    }
    unfoldTextInRange(Range(0, textStorage()->length()));
    layoutVisibleText();
    // Clamped to int for the message; a status is announced whatever the count.
    const int count = int(std::min<qsizetype>(folds, INT_MAX));
    kit::announceStatus(this, count == 0 ? tr("No folds to unfold") : count == 1 ? tr("1 fold unfolded") : tr("%1 folds unfolded").arg(count));
}

bool KELTextView::validateUserInterfaceItem(const QString& action) const
{
    // Both fold commands need a non-empty primary selection; other actions keep the base rule.
    if (action == QLatin1String("foldSelection:") || action == QLatin1String("unfoldSelection:"))
        return selectedRange().length > 0;
    return kit::TextView::validateUserInterfaceItem(action);
}

QMenu* KELTextView::menuForEvent(QContextMenuEvent* event)
{
    QMenu* menu = kit::TextView::menuForEvent(event);
    // No base menu means no folding submenu either.
    if (!menu)
        return menu;
    QMenu* folding = menu->addMenu(tr("Code Folding"));
    folding->setTitle(tr("Code Folding"));
    QAction* fold = folding->addAction(tr("Fold Selection"), this, &KELTextView::foldSelection);
    // The object names match the action identifiers registered in the constructor. Each item is
    // enabled by the same validation, evaluated when the menu is built.
    fold->setObjectName(QStringLiteral("foldSelection:"));
    fold->setEnabled(validateUserInterfaceItem(QStringLiteral("foldSelection:")));
    QAction* unfold = folding->addAction(tr("Unfold Selection"), this, &KELTextView::unfoldSelection);
    unfold->setObjectName(QStringLiteral("unfoldSelection:"));
    unfold->setEnabled(validateUserInterfaceItem(QStringLiteral("unfoldSelection:")));
    return menu;
}

// ---------------------------------------------------------------------------------------------
// Hint, focus and drawing

void KELTextView::setPlaceholderText(const QString& text)
{
    // Setting the same text again skips the repaint.
    if (text == m_placeholderText)
        return;
    m_placeholderText = text;
    update();
}

bool KELTextView::showsPlaceholderText() const
{
    return !m_placeholderText.isEmpty() && textStorage()->length() == 0 && isEditable() && !hasFocus();
}

void KELTextView::drawOverlay(QPainter* painter)
{
    if (!showsPlaceholderText())
        return;
    painter->save();
    painter->setPen(Qt::gray);
    painter->setFont(QWidget::font());
    // The hint is drawn in gray, in the widget's font, 5 pixels in from the left edge and at the
    // top.
    painter->drawText(QRectF(5.0, 0.0, width() - 5.0, height()), Qt::AlignLeft | Qt::AlignTop, m_placeholderText);
    painter->restore();
}

void KELTextView::drawViewBackgroundInRect(QPainter* painter, const QRectF& rect)
{
    // With a translucent background, Source composition replaces the pixels in rect with the
    // colour instead of blending, so repeated fills do not build up opacity.
    if (drawsBackground() && backgroundColor().alphaF() < 1.0) {
        painter->save();
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->fillRect(rect, backgroundColor());
        painter->restore();
        return;
    }
    kit::TextView::drawViewBackgroundInRect(painter, rect);
}

void KELTextView::drawInsertionPoint(QPainter* painter, const QRectF& rect, const QColor& color, bool turnedOn)
{
    // On a translucent background, a caret turned off is erased by repainting the background over
    // its rect with the same Source fill.
    if (drawsBackground() && backgroundColor().alphaF() < 1.0) {
        if (turnedOn)
            painter->fillRect(rect, color);
        else
            drawViewBackgroundInRect(painter, rect);
        return;
    }
    kit::TextView::drawInsertionPoint(painter, rect, color, turnedOn);
}

void KELTextView::focusInEvent(QFocusEvent* event)
{
    kit::TextView::focusInEvent(event);
    // updateTokens runs on a later event-loop pass, after the focus change has finished. The hint
    // depends on focus, so an empty view repaints.
    QTimer::singleShot(0, this, &KELTextView::updateTokens);
    if (!m_placeholderText.isEmpty() && textStorage()->length() == 0)
        update();
}

void KELTextView::focusOutEvent(QFocusEvent* event)
{
    kit::TextView::focusOutEvent(event);
    // Same deferral and repaint as on focus in.
    QTimer::singleShot(0, this, &KELTextView::updateTokens);
    if (!m_placeholderText.isEmpty() && textStorage()->length() == 0)
        update();
}
