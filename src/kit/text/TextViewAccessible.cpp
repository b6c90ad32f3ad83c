/*
 * Gives assistive technology a TextView's text, caret, selections, character boxes and undoable
 * editing through Qt's text and editable-text interfaces. A factory registered once creates a
 * TextViewAccessible for each widget whose key is "kit::TextView". Every reader offset passes
 * through the AccessibleTextMap, a list of pieces kept in storage order that records where each
 * named unit's replacement sits in the reader's text. The view owns the map: it rebuilds it lazily
 * when stale and patches it per edit while a reader listens. Boundary queries are worked out in
 * storage offsets by segmentAt and then converted, and the view's event hooks build their insert,
 * remove, update, selection and cursor events from the same map.
 */
#include "kit/text/TextViewAccessible.h"

#include "kit/Accessibility.h"
#include "kit/text/LayoutManager.h"
#include "kit/text/TextStorage.h"
#include "kit/text/TextView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <utility>

namespace kit {

namespace {

// Word and sentence searches read this much text either side of the offset at most, so a
// minified page of one long line costs no more than an ordinary one.
constexpr qsizetype SearchWindow = 2000;

// Qt calls the factory with the key it is looking up; returning nullptr for any other key leaves
// the object to other factories.
QAccessibleInterface* textViewFactory(const QString& key, QObject* object)
{
    // The widget-type check comes before the static_cast, so the key alone never lets a plain
    // QObject be treated as a TextView.
    if (key == QLatin1String("kit::TextView") && object && object->isWidgetType())
        return new TextViewAccessible(static_cast<TextView*>(object));
    return nullptr;
}

} // namespace

void installTextViewAccessibleFactory()
{
    // A function-local static is initialized exactly once, even under concurrent calls, so
    // installFactory runs only on the first call and the factory is never registered twice.
    static const bool installed = [] {
        QAccessible::installFactory(textViewFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// --- The reader's text.

QList<AccessibleTextMap::Piece> AccessibleTextMap::namedUnits(TextView* view, Range range)
{
    // Units with no item or an empty name are skipped and read as their own characters. For
    // example, a unit over storage 10..200 named "Folded text, 8 lines" becomes a piece with
    // storage (10, 190) and the 22-character text " Folded text, 8 lines ". Its start is left for
    // placeFrom to set, and an empty range skips the layout query.
    QList<Piece> pieces;
    QList<DisplayUnit> units;
    if (range.length > 0)
        view->layoutManager()->displayUnitsInRange(range, units);
    for (const DisplayUnit& u : std::as_const(units)) {
        const std::optional<AccessibleItem> item = view->accessibleItemForDisplayUnit(u);
        if (!item || item->name.isEmpty())
            continue;
        Piece p;
        p.storage = u.range;
        p.text = QLatin1Char(' ') + item->name + QLatin1Char(' ');
        pieces.append(p);
    }
    return pieces;
}

void AccessibleTextMap::placeFrom(int index, qsizetype storageLength)
{
    // shift is the reader-minus-storage difference built up by the pieces before index, recovered
    // from the last placed piece. Example: piece A with storage (10, 190) and 22 characters of
    // text gets start 10, and shift becomes -168; piece B with storage (300, 5) and 8 characters
    // gets start 132, and shift becomes -165. The length is then n - 165. The pieces must be
    // sorted by storage location, must not overlap, and the ones before index must already be
    // placed.
    qsizetype shift = index > 0 ? m_pieces[index - 1].end() - m_pieces[index - 1].storage.end() : 0;
    for (int i = index; i < m_pieces.size(); ++i) {
        m_pieces[i].start = m_pieces[i].storage.location + shift;
        shift += m_pieces[i].text.size() - m_pieces[i].storage.length;
    }
    m_length = storageLength + shift;
}

void AccessibleTextMap::rebuild(TextView* view)
{
    // A view without storage is treated as empty text, so the map ends up with no pieces and a
    // length of 0.
    const qsizetype n = view->textStorage() ? view->textStorage()->length() : 0;
    m_pieces = namedUnits(view, Range(0, n));
    placeFrom(0, n);
}

void AccessibleTextMap::relist(TextView* view, qsizetype location, qsizetype oldEnd, qsizetype newEnd)
{
    // location..oldEnd is in the coordinates from before the edit, and location..newEnd in those
    // after it. Example: 3 characters at 50 replaced by 5 gives oldEnd 53, newEnd 55 and delta 2.
    const qsizetype n = view->textStorage()->length();
    const qsizetype delta = newEnd - oldEnd;
    // One character more either side: a unit that ends or begins at the edit may have
    // grown or gone with it.
    const qsizetype from = std::max<qsizetype>(0, location - 1);
    // first is the first piece that ends after from, that is, the first one that touches or
    // follows the edited region.
    int first = 0;
    while (first < m_pieces.size() && m_pieces[first].storage.end() <= from)
        ++first;
    int last = first;
    // Every piece from first that begins no later than oldEnd, in old coordinates, is dropped. In
    // the example, these are pieces whose storage ends after 49 and begins before 54.
    while (last < m_pieces.size() && m_pieces[last].storage.location < oldEnd + 1)
        ++last;
    m_pieces.remove(first, last - first);
    // The pieces after the edit move by delta into new coordinates. Their reader starts are still
    // stale until placeFrom runs.
    for (int i = first; i < m_pieces.size(); ++i)
        m_pieces[i].storage.location += delta;
    // Units are listed again from one before the edit to one past newEnd, clamped to the text. The
    // max keeps the length from going negative when the text has shrunk below from.
    const qsizetype to = std::min(n, newEnd + 1);
    const QList<Piece> fresh = namedUnits(view, Range(from, std::max(from, to) - from));
    for (int i = 0; i < fresh.size(); ++i)
        m_pieces.insert(first + i, fresh[i]);
    // Starts are recomputed from first onwards for both the fresh and the moved pieces, and so is
    // the total length. Pieces before first keep theirs.
    placeFrom(first, n);
}

int AccessibleTextMap::lastPieceAtOrBeforeStorage(qsizetype storageOffset) const
{
    // Binary search by storage location gives the index of the last piece whose unit begins at or
    // before the offset, or -1 when the offset lies before every unit.
    const auto it = std::upper_bound(m_pieces.cbegin(), m_pieces.cend(), storageOffset,
                                     [](qsizetype s, const Piece& p) { return s < p.storage.location; });
    return int(it - m_pieces.cbegin()) - 1;
}

int AccessibleTextMap::lastPieceAtOrBeforeAccessible(qsizetype offset) const
{
    // The same search by reader start, relying on starts rising in the same order as storage
    // locations.
    const auto it = std::upper_bound(m_pieces.cbegin(), m_pieces.cend(), offset,
                                     [](qsizetype a, const Piece& p) { return a < p.start; });
    return int(it - m_pieces.cbegin()) - 1;
}

qsizetype AccessibleTextMap::toAccessible(qsizetype s, bool end) const
{
    // With the piece A above (storage 10..200, reader 10..32): s = 5 precedes every piece and
    // stays 5; s = 250 lies past it and maps to 32 + 50 = 82; s = 100 maps to 10, or to 32 with
    // end.
    const int i = lastPieceAtOrBeforeStorage(s);
    if (i < 0)
        return s;
    const Piece& p = m_pieces[i];
    if (s >= p.storage.end())
        return p.end() + (s - p.storage.end());
    // An end exactly at a unit's first character maps to the replacement's start, so a range that
    // stops at a unit does not take in its name.
    return end && s > p.storage.location ? p.end() : p.start;
}

Range AccessibleTextMap::toAccessible(Range storage) const
{
    const qsizetype a = toAccessible(storage.location);
    // The end is converted with end set so that it rounds out over a unit. The max keeps the
    // length from going negative.
    return Range(a, std::max(a, toAccessible(storage.end(), true)) - a);
}

qsizetype AccessibleTextMap::toStorage(qsizetype a, bool end) const
{
    // Offsets outside the reader's text are clamped to its nearest end. With piece A, reader 20
    // falls inside the replacement and maps to 10, or to 200 with end; reader 40 maps to 200 + 8 =
    // 208.
    a = std::clamp<qsizetype>(a, 0, m_length);
    const int i = lastPieceAtOrBeforeAccessible(a);
    if (i < 0)
        return a;
    const Piece& p = m_pieces[i];
    if (a >= p.end())
        return p.storage.end() + (a - p.end());
    return end && a > p.start ? p.storage.end() : p.storage.location;
}

Range AccessibleTextMap::toStorageRange(qsizetype start, qsizetype end) const
{
    const qsizetype a = toStorage(start);
    return Range(a, std::max(a, toStorage(end, true)) - a);
}

Range AccessibleTextMap::wholeUnits(Range storage) const
{
    // A round trip through reader offsets widens the range to whole units. Storage (100, 5) inside
    // A becomes reader 10..32, which becomes storage 10..200.
    return toStorageRange(toAccessible(storage.location), toAccessible(storage.end(), true));
}

QString AccessibleTextMap::text(const TextStorage* storage, qsizetype start, qsizetype end) const
{
    start = std::clamp<qsizetype>(start, 0, m_length);
    end = std::clamp<qsizetype>(end, start, m_length);
    // With no pieces, reader and storage offsets are the same, so the storage is read directly.
    if (m_pieces.isEmpty())
        return storage->substring(Range(start, end - start));
    QString out;
    qsizetype at = start;
    // The max covers a start that lies before every piece, where the search returns -1.
    int i = std::max(0, lastPieceAtOrBeforeAccessible(at));
    while (at < end) {
        // Pieces whose replacement ends at or before the current position are passed over. The
        // loop then alternates between a replacement and the plain storage text that runs up to
        // the next one.
        while (i < m_pieces.size() && m_pieces[i].end() <= at)
            ++i;
        if (i < m_pieces.size() && at >= m_pieces[i].start) {
            // Inside a unit's replacement.
            const Piece& p = m_pieces[i];
            const qsizetype stop = std::min(end, p.end());
            out += QStringView(p.text).mid(at - p.start, stop - at);
            at = stop;
            continue;
        }
        // Plain text up to the next replacement.
        const qsizetype stop = i < m_pieces.size() ? std::min(end, m_pieces[i].start) : end;
        // Between replacements, reader and storage lengths are equal, so only the start needs
        // converting.
        out += storage->stringView(Range(toStorage(at), stop - at));
        at = stop;
    }
    return out;
}

// range is the edited span after the change, so its old end is range.end() - delta.
void TextView::accessibleTextEdited(Range range, qsizetype delta)
{
    // Typing with a reader listening relists only what the keystroke touched; a long
    // page with many placeholders is never listed whole per key.
    if (!isAccessibilityListening() || !m_accessibleMap || m_accessibleMapStale) {
        // The stale flag stays set until accessibleTextMap rebuilds the map, so a map that missed
        // one edit is never patched by a later one.
        m_accessibleMapStale = true;
        return;
    }
    m_accessibleMap->relist(this, range.location, range.end() - delta, range.end());
}

// The map is created on first use and rebuilt only when marked stale. Callers get a reference to
// the map the view holds.
const AccessibleTextMap& TextView::accessibleTextMap()
{
    if (!m_accessibleMap)
        m_accessibleMap = std::make_unique<AccessibleTextMap>();
    if (m_accessibleMapStale) {
        m_accessibleMap->rebuild(this);
        m_accessibleMapStale = false;
    }
    return *m_accessibleMap;
}

namespace {
AccessibleItemsDescription textViewItems()
{
    AccessibleItemsDescription d;
    d.role = QAccessible::EditableText;
    // The callback lists the units on screen, which become the widget's accessible children.
    d.items = [](QWidget* w) { return static_cast<TextView*>(w)->accessibleItemsOnScreen(); };
    return d;
}
} // namespace

TextViewAccessible::TextViewAccessible(TextView* view) : AccessibleItemsWidget(view, textViewItems()) {}

TextView* TextViewAccessible::view() const
{
    return static_cast<TextView*>(widget());
}

const AccessibleTextMap& TextViewAccessible::map() const
{
    return view()->accessibleTextMap();
}

QAccessible::Role TextViewAccessible::role() const
{
    return QAccessible::EditableText;
}

QAccessible::State TextViewAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    TextView* v = view();
    s.editable = v->isEditable();
    s.readOnly = !v->isEditable();
    // Only a field editor reports as single-line; every other view reports multiLine.
    s.multiLine = !v->isFieldEditor();
    s.selectableText = v->isSelectable();
    s.focusable = true;
    return s;
}

QString TextViewAccessible::text(QAccessible::Text t) const
{
    TextView* v = view();
    // The name falls back in turn: the view's accessible name, then the file name of the window's
    // file path, then a translated label chosen by whether the view is editable.
    if (t == QAccessible::Name) {
        // The document's name where the view's owner gave it, else its window's file.
        if (!v->accessibleName().isEmpty())
            return v->accessibleName();
        const QString path = v->window() ? v->window()->windowFilePath() : QString();
        if (!path.isEmpty())
            return QFileInfo(path).fileName();
        return v->isEditable() ? QCoreApplication::translate("kit::TextView", "Text editor")
                               : QCoreApplication::translate("kit::TextView", "Text");
    }
    if (t == QAccessible::Description)
        return v->accessibleDescription();
    // The value would be the whole text: readers ask for it through the text interface.
    return QString();
}

// Each interface is returned as this, cast to the matching base, so the pointer is adjusted for
// multiple inheritance. Other interface types go to AccessibleItemsWidget.
void* TextViewAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return AccessibleItemsWidget::interface_cast(t);
}

// --- Selection and caret.

namespace {
// Zero-length ranges are carets, not selections. Every selection index and count offered to a
// reader refers only to the non-empty ranges.
QList<Range> nonEmpty(const QList<Range>& ranges)
{
    QList<Range> out;
    for (const Range& r : ranges) {
        if (r.length > 0)
            out.append(r);
    }
    return out;
}
} // namespace

void TextViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    // An index out of range reports an empty selection at 0 rather than leaving the outputs unset.
    const QList<Range> ranges = nonEmpty(view()->selectedRanges());
    *startOffset = *endOffset = 0;
    if (selectionIndex < 0 || selectionIndex >= ranges.size())
        return;
    const Range r = map().toAccessible(ranges[selectionIndex]);
    *startOffset = int(r.location);
    *endOffset = int(r.end());
}

int TextViewAccessible::selectionCount() const
{
    return int(nonEmpty(view()->selectedRanges()).size());
}

namespace {
// A reader's range as a storage range, whole units included.
Range storageRange(const AccessibleTextMap& map, int startOffset, int endOffset)
{
    // Offsets given in either order are sorted first. The end rounds out, so any unit the range
    // touches is included whole.
    return map.toStorageRange(std::min(startOffset, endOffset), std::max(startOffset, endOffset));
}
} // namespace

void TextViewAccessible::addSelection(int startOffset, int endOffset)
{
    // Carets are dropped from the list before the new range is appended, so the view gets only
    // real selections plus the new one.
    QList<Range> ranges = nonEmpty(view()->selectedRanges());
    ranges.append(storageRange(map(), startOffset, endOffset));
    view()->setSelectedRangesFromUser(ranges, SelectionAffinity::Downstream, false);
}

void TextViewAccessible::removeSelection(int selectionIndex)
{
    QList<Range> ranges = nonEmpty(view()->selectedRanges());
    if (selectionIndex < 0 || selectionIndex >= ranges.size())
        return;
    const Range removed = ranges.takeAt(selectionIndex);
    // Removing the only selection leaves a caret at its end, so the view is never handed an empty
    // list.
    if (ranges.isEmpty())
        ranges.append(Range(removed.end(), 0));
    view()->setSelectedRangesFromUser(ranges, SelectionAffinity::Downstream, false);
}

void TextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    QList<Range> ranges = nonEmpty(view()->selectedRanges());
    const Range r = storageRange(map(), startOffset, endOffset);
    // An index that matches no selection replaces all selections with the single new range.
    if (selectionIndex >= 0 && selectionIndex < ranges.size())
        ranges[selectionIndex] = r;
    else
        ranges = {r};
    view()->setSelectedRangesFromUser(ranges, SelectionAffinity::Downstream, false);
}

int TextViewAccessible::cursorPosition() const
{
    // A head inside a unit reports the start of the unit's replacement.
    return int(map().toAccessible(view()->selectionHead()));
}

void TextViewAccessible::setCursorPosition(int position)
{
    // A position inside a replacement lands on the unit's start. A position past the end is
    // clamped to the end of the text.
    const qsizetype at = map().toStorage(position);
    view()->setSelectedRangesFromUser({Range(at, 0)}, SelectionAffinity::Downstream, false);
}

// --- Text.

int TextViewAccessible::characterCount() const
{
    // The count is the reader's length, in which each unit counts as its name, not the storage
    // length.
    return int(map().length());
}

QString TextViewAccessible::text(int startOffset, int endOffset) const
{
    // A negative end means up to the end of the text.
    if (endOffset < 0)
        endOffset = characterCount();
    return map().text(view()->textStorage(), startOffset, endOffset);
}

QString TextViewAccessible::piece(Range range, int* startOffset, int* endOffset) const
{
    // The storage range is converted to reader offsets, and the text is then cut from the map so
    // that any unit reads as its name.
    const Range r = map().toAccessible(range);
    *startOffset = int(r.location);
    *endOffset = int(r.end());
    return map().text(view()->textStorage(), r.location, r.end());
}

Range TextViewAccessible::segmentAt(qsizetype offset, QAccessible::TextBoundaryType type) const
{
    TextView* v = view();
    const TextStorage* s = v->textStorage();
    LayoutManager* lm = v->layoutManager();
    const qsizetype n = s->length();
    // The result is always a storage range. Offsets outside the text are clamped first.
    offset = std::clamp<qsizetype>(offset, 0, n);
    if (type == QAccessible::NoBoundary)
        return Range(0, n);

    // Example: for "ab\ncd", offset 5 follows 'd', so the last line "cd" is used; for "ab\n",
    // offset 3 gives the empty last line at 3.
    if (type == QAccessible::LineBoundary) {
        if (n == 0)
            return Range(0, 0);
        if (offset == n) {
            // After a final line terminator the caret is on an empty last line.
            if (TextStorage::isLineTerminator(s->characterAt(n - 1)))
                return Range(n, 0);
            offset = n - 1;
        }
        Range line = lm->lineRangeForCharacter(offset);
        const Range paragraph = lm->paragraphRangeAtIndex(lm->paragraphIndexForCharacter(offset));
        // The paragraph's last line reads with its terminator.
        qsizetype end = line.end();
        // The line grows over any terminators that follow it inside the paragraph, so both
        // characters of a "\r\n" belong to the line before them.
        while (end < paragraph.end() && TextStorage::isLineTerminator(s->characterAt(end)))
            ++end;
        line.length = end - line.location;
        return line;
    }

    // At the end of the text, every kind other than a line gives an empty range.
    if (offset == n)
        return Range(n, 0);
    DisplayUnit unit;
    const bool inUnit = lm->unitAt(offset, &unit);
    // A unit is one character and one word, so both boundary kinds return its whole range.
    if (type == QAccessible::CharBoundary || ((type == QAccessible::WordBoundary) && inUnit)) {
        if (inUnit)
            return unit.range;
        // The composed character keeps surrogate pairs and combining marks together. If the offset
        // lands on the LF of a CR LF, the pair is read as one character.
        qsizetype start = s->composedCharacterRange(offset).location;
        if (start > 0 && s->characterAt(start) == QLatin1Char('\n') && s->characterAt(start - 1) == QLatin1Char('\r'))
            --start;
        // The character runs to the next caret stop, and is always at least one character long.
        return Range(start, std::max(lm->nextCaretPosition(start), start + 1) - start);
    }

    const Range paragraph = lm->paragraphRangeAtIndex(lm->paragraphIndexForCharacter(offset));
    if (type == QAccessible::ParagraphBoundary)
        return paragraph;

    // Words and sentences: found in the paragraph around the offset.
    const qsizetype from = std::max(paragraph.location, offset - SearchWindow);
    const qsizetype to = std::min(paragraph.end(), offset + SearchWindow);
    qsizetype start = from;
    qsizetype end = to;
    if (type == QAccessible::WordBoundary) {
        // The words the caret stops at (a run of word characters, a run of markup
        // between them), and a run of white space between words: a reader reads at
        // the caret the word the caret moved by.
        if (s->characterAt(offset).isSpace()) {
            start = offset;
            while (start > from && s->characterAt(start - 1).isSpace())
                --start;
            end = offset + 1;
            while (end < to && s->characterAt(end).isSpace())
                ++end;
        } else {
            // Outside white space, the word is bounded by the view's word-left index from just
            // after the offset and its word-right index from the offset, both held to the window.
            start = std::max(from, v->wordLeftIndex(offset + 1));
            end = std::min(to, v->wordRightIndex(offset));
        }
    } else {
        const QString window = s->substring(Range(from, to - from));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, window);
        const qsizetype rel = offset - from;
        finder.setPosition(rel);
        // Boundary positions are relative to the window, and the finder returns -1 when there is
        // no boundary in that direction. A missing boundary is taken as the window's edge.
        const qsizetype before = finder.isAtBoundary() ? rel : finder.toPreviousBoundary();
        finder.setPosition(rel);
        const qsizetype after = finder.toNextBoundary();
        start = before < 0 ? from : from + before;
        end = after < 0 ? to : from + after;
    }
    // The segment is always made to hold the offset's own character, even when the search ends at
    // or before it.
    if (end <= offset)
        end = offset + 1;
    // A unit next to the word is a word of its own.
    QList<DisplayUnit> units;
    lm->displayUnitsInRange(Range(start, end - start), units);
    // A unit after the offset ends the segment at the unit, and a unit before it starts the
    // segment after the unit. Example: in "foo" followed directly by a unit, a word at 'f' stops
    // where the unit begins.
    for (const DisplayUnit& u : units) {
        if (u.range.location > offset)
            end = std::min(end, u.range.location);
        else if (u.range.end() <= offset)
            start = std::max(start, u.range.end());
    }
    return Range(start, end - start);
}

QString TextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                         int* endOffset) const
{
    // The reader offset is converted to storage, the segment is found there, and piece converts it
    // back along with its text.
    return piece(segmentAt(map().toStorage(offset), boundaryType), startOffset,
                 endOffset);
}

QString TextViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                             int* endOffset) const
{
    // The segment before is found by asking at the character just before the current one. At the
    // start of the text, or for NoBoundary, an empty piece at 0 is returned.
    const Range here = segmentAt(map().toStorage(offset), boundaryType);
    if (here.location <= 0 || boundaryType == QAccessible::NoBoundary)
        return piece(Range(0, 0), startOffset, endOffset);
    return piece(segmentAt(here.location - 1, boundaryType), startOffset, endOffset);
}

QString TextViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                            int* endOffset) const
{
    const qsizetype n = view()->textStorage()->length();
    // The segment after begins where the current one ends. At the end of the text, or for
    // NoBoundary, an empty piece is returned at the reader's end, since n converts to the map's
    // length.
    const Range here = segmentAt(map().toStorage(offset), boundaryType);
    if (here.end() >= n || boundaryType == QAccessible::NoBoundary)
        return piece(Range(n, 0), startOffset, endOffset);
    return piece(segmentAt(here.end(), boundaryType), startOffset, endOffset);
}

QString TextViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // No attributes are offered: the whole text is one run.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

// --- Geometry.

QRect TextViewAccessible::characterRect(int offset) const
{
    TextView* v = view();
    const qsizetype n = v->textStorage()->length();
    // Offsets from 0 through the reader's length are accepted; the end maps to an empty range at
    // n, and its box is taken there.
    if (offset < 0 || offset > map().length())
        return QRect();
    const qsizetype at = map().toStorage(offset);
    const Range r = at == n ? Range(n, 0) : segmentAt(at, QAccessible::CharBoundary);
    const QRectF local = v->firstRectForCharacterRange(r);
    // The view-local rect is moved to global coordinates and given a size of at least 1x1.
    return QRect(v->mapToGlobal(local.topLeft().toPoint()), local.size().toSize().expandedTo(QSize(1, 1)));
}

int TextViewAccessible::offsetAtPoint(const QPoint& point) const
{
    TextView* v = view();
    // A point outside the view's rect gives -1. Inside, the point is converted to document
    // coordinates before the character is looked up.
    const QPoint local = v->mapFromGlobal(point);
    if (!v->rect().contains(local))
        return -1;
    return int(map().toAccessible(v->characterIndexForPoint(v->viewPointToDocument(QPointF(local)))));
}

void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The range is widened to whole units before scrolling.
    view()->scrollRangeToVisible(storageRange(map(), startIndex, endIndex));
}

// --- Editing: the view's own undoable path.

void TextViewAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void TextViewAccessible::insertText(int offset, const QString& text)
{
    replaceText(offset, offset, text);
}

// A deletion or replacement that touches a unit removes the unit whole. An insertion lands at the
// unit's start.
void TextViewAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    // A unit the range touches is replaced whole; an insertion inside a unit's name
    // goes before the unit.
    const Range r = startOffset == endOffset
                        ? Range(map().toStorage(startOffset), 0)
                        : storageRange(map(), startOffset, endOffset);
    view()->breakUndoCoalescing();
    view()->replaceWithUndo(r, text, QCoreApplication::translate("kit::TextView", "Typing"));
}

// --- The view's side.

std::optional<AccessibleItem> TextView::accessibleItemForDisplayUnit(const DisplayUnit&)
{
    // No unit is named here, so every unit reads as its own characters and the map stays the
    // identity.
    return std::nullopt;
}

QList<AccessibleItem> TextView::accessibleItemsOnScreen()
{
    QList<AccessibleItem> out;
    // Empty or absent storage lists no items, so the layout is never queried.
    if (!m_storage || m_storage->length() == 0)
        return out;
    LayoutManager* lm = layoutManager();
    QList<DisplayUnit> units;
    // Only units within the visible rect are listed. Each item's box is the rect of the unit's
    // first line, aligned outward to whole pixels.
    lm->displayUnitsInRange(lm->characterRangeForRect(visibleContainerRect()), units);
    for (const DisplayUnit& u : std::as_const(units)) {
        std::optional<AccessibleItem> item = accessibleItemForDisplayUnit(u);
        if (!item)
            continue;
        item->rect = firstRectForCharacterRange(u.range).toAlignedRect();
        out.append(std::move(*item));
    }
    return out;
}

// --- Events sent by the view.

void TextView::accessibleCharactersWillChange(Range range)
{
    // Only the replaced piece is copied (with a unit it touches, as the reader had it),
    // and only while a reader listens.
    m_accessibleRemoved.clear();
    if (!isAccessibilityListening())
        return;
    const AccessibleTextMap& map = accessibleTextMap();
    const Range removed = map.toAccessible(map.wholeUnits(range));
    // The removed text and its reader start are recorded in reader terms, grown to whole units,
    // before the edit changes the map.
    m_accessibleRemovedAt = removed.location;
    if (removed.length > 0)
        m_accessibleRemoved = map.text(m_storage, removed.location, removed.end());
}

void TextView::accessibleCharactersChanged(Range range, qsizetype delta)
{
    // The map is patched, or marked stale, even when no reader listens, so it never lags behind
    // the storage.
    accessibleTextEdited(Range(range.location, range.length + delta), delta);
    if (!isAccessibilityListening()) {
        m_accessibleRemoved.clear();
        return;
    }
    const AccessibleTextMap& map = accessibleTextMap();
    // The inserted text is read from the updated map, grown to whole units, so a unit the edit
    // touched is announced by its name.
    const Range added = map.toAccessible(map.wholeUnits(Range(range.location, range.length + delta)));
    const QString inserted = map.text(m_storage, added.location, added.end());
    const QString removed = std::exchange(m_accessibleRemoved, QString());
    // The event is placed at the earlier of the removed start and the added start. Example: typing
    // "x" over a selected "abc" at 10 removes "abc" and inserts "x", giving one update event at
    // 10.
    const int at = int(std::min(m_accessibleRemovedAt, added.location));
    if (!removed.isEmpty() && !inserted.isEmpty()) {
        QAccessibleTextUpdateEvent event(this, at, removed, inserted);
        sendAccessibilityEvent(event);
    } else if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, at, removed);
        sendAccessibilityEvent(event);
    } else if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent event(this, at, inserted);
        sendAccessibilityEvent(event);
    }
}

void TextView::accessibleSelectionChanged()
{
    if (!isAccessibilityListening())
        return;
    // Only the first non-empty selected range is reported; with none, the caret stands for the
    // selection.
    Range selected(m_head, 0);
    for (const Range& r : std::as_const(m_selection)) {
        if (r.length > 0) {
            selected = r;
            break;
        }
    }
    const AccessibleTextMap& map = accessibleTextMap();
    const qsizetype caret = map.toAccessible(m_head);
    // A selection made while another window has the keyboard (the checker going
    // through its errors) is shown, not told: a reader would speak it over that window.
    const QWidget* active = QApplication::activeWindow();
    const bool elsewhere = active && active != window();
    // An event is considered only when there is a selection now or there was one before, so plain
    // caret moves send a cursor event alone.
    if (selected.length > 0 || m_accessibleSelection.length > 0) {
        const Range shown = map.toAccessible(selected);
        if (shown != m_accessibleSelection && !elsewhere) {
            QAccessibleTextSelectionEvent event(this, int(shown.location), int(shown.end()));
            event.setCursorPosition(int(caret));
            sendAccessibilityEvent(event);
        }
        // The shown selection is recorded even when it was not sent, so it is not announced later.
        // An empty selection is stored as (0, 0).
        m_accessibleSelection = shown.length > 0 ? shown : Range(0, 0);
    }
    // A cursor event is sent only when the caret has moved in reader offsets, so a move within a
    // unit's characters stays silent.
    if (caret != m_accessibleCaret) {
        m_accessibleCaret = caret;
        QAccessibleTextCursorEvent event(this, int(caret));
        sendAccessibilityEvent(event);
    }
}

} // namespace kit
