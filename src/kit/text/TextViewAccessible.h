#pragma once
// What assistive technology (a screen reader, a magnifier) sees of a TextView: its
// text, caret, selections and character boxes, and editing through the view's own
// undoable path.
//
// The text a reader gets is the document's, but for the display units the view names
// (a placeholder, a fold): each reads as " NAME " in place of the characters it holds,
// so a folded block is announced as "Folded text, 8 lines", never read out whole. Such
// a unit is one character, one word and part of one line, as the caret steps over it.
// Offsets are those of this text (UTF-16), converted to and from the storage's by an
// AccessibleTextMap; with no named unit the two are the same. The units on screen are
// also the view's children, with their boxes and a press action.

#include "kit/AccessibleItems.h"
#include "kit/Types.h"

#include <QAccessibleWidget>
#include <QPointer>

namespace kit {

class TextStorage;
class TextView;

/// The reader's text of a view: the storage's text with each named unit replaced by
/// its name between spaces. Positions inside a replaced unit have no place of their
/// own: they convert to the start (or, for an end, the end) of its replacement. A
/// reader's offset out of the text is taken as its nearest end.
class AccessibleTextMap {
public:
    struct Piece {
        Range storage;        // the unit's characters
        qsizetype start = 0;  // where its replacement begins in the reader's text
        QString text;         // the replacement
        qsizetype end() const { return start + text.size(); }
    };
    /// Lists the view's named units anew (the whole text's).
    void rebuild(TextView* view);
    /// Follows an edit: the characters from location to oldEnd became those from
    /// location to newEnd. The units there are listed anew, those after it move.
    void relist(TextView* view, qsizetype location, qsizetype oldEnd, qsizetype newEnd);
    bool isIdentity() const { return m_pieces.isEmpty(); }
    qsizetype length() const { return m_length; }
    /// With end, a position inside a unit converts to the end of its replacement.
    qsizetype toAccessible(qsizetype storageOffset, bool end = false) const;
    Range toAccessible(Range storage) const;
    /// With end, a position inside a unit's replacement converts to the unit's end.
    qsizetype toStorage(qsizetype offset, bool end = false) const;
    Range toStorageRange(qsizetype start, qsizetype end) const;
    /// The storage range grown to the whole of every unit it touches.
    Range wholeUnits(Range storage) const;
    /// The reader's text from start to end (reader's offsets, clamped).
    QString text(const TextStorage* storage, qsizetype start, qsizetype end) const;

private:
    /// The view's named units that meet the storage range, as pieces (start unset).
    static QList<Piece> namedUnits(TextView* view, Range range);
    /// Sets where the replacements of the pieces from index on begin, and the length.
    void placeFrom(int index, qsizetype storageLength);
    int lastPieceAtOrBeforeStorage(qsizetype storageOffset) const;
    int lastPieceAtOrBeforeAccessible(qsizetype offset) const;
    QList<Piece> m_pieces;
    qsizetype m_length = 0;
};

class TextViewAccessible : public AccessibleItemsWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit TextViewAccessible(TextView* view);

    // QAccessibleInterface.
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    // QAccessibleTextInterface.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

    /// The piece of text of the given kind that holds the storage offset (empty at the
    /// end of the text, except for a line: the last one), in storage offsets.
    Range segmentAt(qsizetype offset, QAccessible::TextBoundaryType type) const;

private:
    TextView* view() const;
    const AccessibleTextMap& map() const;
    /// The reader's text of a storage range, with its reader's offsets.
    QString piece(Range range, int* startOffset, int* endOffset) const;
};

/// Registers the factory that gives every TextView its TextViewAccessible (once).
void installTextViewAccessibleFactory();

} // namespace kit
