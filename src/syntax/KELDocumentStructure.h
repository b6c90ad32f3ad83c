#pragma once
// The outline of one document's text: a flat list of items in text order, made
// by the language parsers from the structures the colouring passes report. It
// follows edits without re-parsing: an edit drops the items it touched and the
// next colouring pass finds them again. Fold segments and the comment commands
// are worked out from the items.

#include "syntax/KELSyntaxTextView.h"
#include "kit/Types.h"
#include "syntax/KELDocumentStructureItem.h"
#include "syntax/KELDocumentStructureItemList.h"
#include "syntax/KELDocumentStructureSegment.h"
#include "syntax/SyntaxStructureObserver.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

namespace kit {
class TextStorage;
}
class KELDocumentStructureParser;
class SyntaxType;

class KELDocumentStructure : public QObject, public SyntaxStructureObserver
{
    Q_OBJECT
public:
    /// `storage` holds the document's text and parse state; `syntaxType` answers the
    /// document's current language (it may change while the document lives).
    KELDocumentStructure(kit::TextStorage* storage, std::function<SyntaxType*()> syntaxType, QObject* parent = nullptr);
    ~KELDocumentStructure() override;

    /// The view whose selection the comment commands work on.
    void setTextView(KELSyntaxTextView* view);
    KELSyntaxTextView* textView() const { return m_textView; }
    kit::TextStorage* textStorage() const { return m_storage; }
    SyntaxType* syntaxType() const;

    const KELDocumentStructureItemList& allItems() const { return m_items; }
    /// Index of the item in allItems(); -1 when it is not there.
    qsizetype indexOfItem(const KELDocumentStructureItem* item) const;

    /// Drops the items an edit touched and shifts the rest. `editedRange` is in the
    /// new text. Answers the range to re-colour so the dropped items are found again.
    kit::Range invalidateStructureForEditInRange(kit::Range editedRange, qsizetype changeInLength);
    /// Drops the items whose location range overlaps the range.
    void clearItemsInRange(kit::Range range);
    /// Drops every item (a new text or language).
    void removeAllItems();

    // SyntaxStructureObserver.
    void clearedSyntaxStructuresOfType(const QString& typeName, const SyntaxText& text, kit::Range range) override;
    void foundSyntaxStructure(
        const QString& structureName, const QString& typeName, const SyntaxText& text, kit::Range range) override;
    /// The item a found structure makes, read from `window`, a part of the text that
    /// begins at `origin` and holds the structure with a little around it (a quarter
    /// of a kilobyte before, a kilobyte after); null when it makes none. `actual` gets
    /// the item's range in the text. Safe on any thread.
    static KELDocumentStructureItemRef parseFoundStructure(const QString& structureName, const QString& typeName,
        const QString& window, qsizetype origin, kit::Range range, kit::Range* actual);
    /// Takes an item parseFoundStructure() made, as foundSyntaxStructure() would.
    void insertFoundItem(KELDocumentStructureItemRef item, kit::Range actual);
    struct FoundItem
    {
        KELDocumentStructureItemRef item;
        kit::Range actual;
    };
    /// Takes items parseFoundStructure() made, in the order found, as insertFoundItem()
    /// one by one would; a stretch of them after every listed item goes in as one
    /// insertion, told once. Empties `found`.
    void insertFoundItems(std::vector<FoundItem>& found);

    // Searches: the index of the last item whose location (or location + length, or
    // location + docStructureLength) is at or before the location; -1 when none.
    qsizetype indexOfLastItemStartingBeforeLocation(qsizetype location);
    qsizetype indexOfLastItemEndingBeforeLocation(qsizetype location);
    qsizetype indexOfLastItemTextEndingBeforeLocation(qsizetype location);
    qsizetype indexOfLastItemBeforeLocation(
        qsizetype location, const std::function<qsizetype(KELDocumentStructure*, qsizetype)>& locationFunction);

    qsizetype absoluteLocationOfItemAtIndex(qsizetype index);
    /// (location, length)
    kit::Range locationRangeOfItemAtIndex(qsizetype index);
    /// (location, docStructureLength)
    kit::Range textRangeOfItemAtIndex(qsizetype index);
    /// (location, selectionLength); (NotFound, 0) when the item is not listed.
    kit::Range textRangeToSelectForItem(const KELDocumentStructureItem* item);

    // Folding.
    /// The fold segments starting in the range, sorted by contentsLocation: the folds
    /// its language suggests (for a page, elements that take a closing tag) long enough
    /// to fold. Items open where the range starts pair with what closes in it as from
    /// the top of the text: a fold ends at its own closing item, or with the item that
    /// closes one it is inside. With `forceCompletion`, segments still open are
    /// completed to the end of their language's region and the scan runs on until they
    /// close.
    QList<KELDocumentStructureSegmentRef> structureSegmentsInText(
        const QString& text, kit::Range range, bool forceCompletion);
    /// The same over the storage's text, without reading it.
    QList<KELDocumentStructureSegmentRef> structureSegmentsInRange(kit::Range range, bool forceCompletion);
    /// The segment the item opens; null (and a log line) when it is not listed or
    /// opens none. When the colouring has not yet reached where the segment closes,
    /// it colours on (see setColorThrough) until it does. `itemLocation`, where the
    /// item is believed to stand, spares a search of the whole list for it.
    KELDocumentStructureSegmentRef structureSegmentForOpenItem(
        const KELDocumentStructureItemRef& item, qsizetype itemLocation = kit::NotFound);

    /// Colours the text at least through the index and answers how far it is
    /// coloured now: the items describe only the coloured part of the text.
    using ColorThrough = std::function<qsizetype(qsizetype index)>;
    void setColorThrough(ColorThrough colorThrough) { m_colorThrough = std::move(colorThrough); }

    // Comments (over the text view's selection).
    bool isSelectionCommented();
    bool canAddOrRemoveCommentsForSelection(bool* isCommented = nullptr);
    void addCommentsForSelection();
    void removeCommentsForSelection();
    /// The part of the range a comment command may work on, inside the innermost
    /// language at its start; (NotFound, 0) when the range crosses a nested region
    /// of that same language. `typeName` receives that language.
    kit::Range rangeForCommentOperation(kit::Range range, QString* typeName = nullptr);

    /// The bytes the outline holds: its list and its items (an estimate of the heap
    /// they take, names included).
    qsizetype memoryBytes() const;

    /// How many items apart the pairing of the items from the top of the text is
    /// kept (small in tests, so that a scan starts between many of them), and the
    /// pause after a change before it is carried on in the background.
    void setPairingIntervalForTesting(qsizetype items, int pauseMilliseconds = PairingPauseMilliseconds);
    /// Whether the pairing is kept to the last item: it is carried on as the colouring
    /// adds items, and after a change in the background, a slice at a time.
    bool isPairingKeptToTheEnd() const;
    /// How many items the fold scans and the pairing have gone over, all told.
    qsizetype itemsScannedForTesting() const { return m_itemsScanned; }
    /// Where the pairing kept (the points that hold, and how far it was carried) differs
    /// from pairing the items from the top of the text; empty when it does not.
    QString pairingDifferenceForTesting();

Q_SIGNALS:
    /// Before `count` items at `index` are removed (they are still listed).
    void itemsAboutToBeRemoved(qsizetype index, qsizetype count);
    /// After `count` items were inserted at `index`.
    void itemsInserted(qsizetype index, qsizetype count);
    /// After `count` items were removed from `index`.
    void itemsRemoved(qsizetype index, qsizetype count);

private:
    // An item open at a point of the fold scan, and its index in allItems().
    struct OpenEntry
    {
        KELDocumentStructureItem* item;
        qsizetype index;
    };
    struct Scan;
    /// `paired`: `open` is what the kept pairing has open before the item at *itemIndex.
    QList<KELDocumentStructureSegmentRef> scanSegments(Scan& scan, const QString& typeName, kit::Range typeRange,
        qsizetype* itemIndex, std::vector<OpenEntry> open, bool paired = false);
    /// `closedAt` receives where the item that closes `only`'s segment stands (NotFound: none).
    QList<KELDocumentStructureSegmentRef> segmentsFrom(qsizetype textLength, kit::Range range, bool force,
        const KELDocumentStructureItem* only, qsizetype* closedAt = nullptr);
    /// From the item at `index` of a scan for `only` (a fold clicked), open at `position`
    /// of `open`: moves the scan on to the last point of the kept pairing at which the
    /// item is still open, and `open` to what is open there.
    void skipWhileOpen(qsizetype* index, std::vector<OpenEntry>& open, size_t position);
    /// The items of the language open before item `index`, bottom first, as pairing
    /// the items from the top of the text leaves them.
    std::vector<OpenEntry> openEntriesBefore(qsizetype index, const QString& typeName);
    /// The parser that pairs the items of the language; the pairing kept for another
    /// language is dropped.
    KELDocumentStructureParser* pairingParserFor(const QString& typeName);
    /// Pairs the items from `from` up to `to` with those open before them, keeping the
    /// points of the pairing passed.
    void pairItems(std::vector<OpenEntry>& open, qsizetype from, qsizetype to, KELDocumentStructureParser& parser,
        const QString& typeName);
    /// Item `i` of type `t` paired with what is open before it: what it closes goes,
    /// what it opens comes.
    void pairItem(std::vector<OpenEntry>& open, qsizetype i, KELDocumentStructureParser& parser, const QString& t);
    /// Carries the pairing on over at most about `items` items; answers whether it is
    /// kept to the last item now.
    bool keepPairingOn(qsizetype items);
    /// Carries the pairing on after `added` items were added at the end, over at most
    /// about twice as many; leaves the rest to the background.
    void pairAddedItems(qsizetype added);
    /// Carries the pairing on in the background, after a pause when the items changed.
    void schedulePairing(bool changed);
    void keepPairingInBackground();
    /// Forgets the pairing kept from the item at `index` on, where `countChange` items
    /// came (or went, when negative); the points after it are put aside.
    void invalidatePairingFrom(qsizetype index, qsizetype countChange);
    void dropPointsPutAside();
    /// Keeps the point of the pairing before item `i`, where `open` is open.
    void keepPoint(qsizetype i, const std::vector<OpenEntry>& open);
    /// At point `i` past a change of the number of items, where `open` is open: whether
    /// the next point put aside holds, shifted (see Pairing::shifted).
    bool confirmShiftedPoints(qsizetype i, const std::vector<OpenEntry>& open);
    /// The index now of an item at `index` in the points put aside and back, when the
    /// points hold shifted; -1 when it has none.
    qsizetype shiftedIndex(qsizetype index) const;
    qsizetype unshiftedIndex(qsizetype index) const;
    /// What is open at point `c` put aside, shifted into `open`; false (and `open` as it
    /// was) when one of its items has no index now.
    bool shiftedPoint(qsizetype c, std::vector<OpenEntry>* open);
    /// Carries the pairing on over the items a change made, so that the points put
    /// aside after it hold again (shifted, when their number changed) when nothing after
    /// the change pairs otherwise.
    void restorePointsPutAside();
    /// The index of the item, looked for first among those at the location.
    qsizetype indexOfItemAt(const KELDocumentStructureItem* item, qsizetype location);

    void commentSelection(bool add);
    /// Whether the selection is the one the last comment command left, the text unchanged.
    bool selectionIsLastToggle() const;
    /// The region of the nested language at the location, with the runs that belong
    /// to it after the first.
    kit::Range wholeNestedRegion(SyntaxType* type, const QString& enclosingTypeName, SyntaxType* nested,
        qsizetype location, kit::Range region, qsizetype limit);
    /// The item at the location that stands for `item` after a pass made it anew.
    KELDocumentStructureItemRef sameItemAtLocation(const KELDocumentStructureItem& item, qsizetype location);
    QString currentString() const;
    /// The text the parsers read for a found structure: a piece of the storage around
    /// it, with its place in the text.
    QString textAround(const SyntaxText& text, kit::Range range, qsizetype* origin);

    kit::TextStorage* m_storage = nullptr;
    std::function<SyntaxType*()> m_syntaxType;
    ColorThrough m_colorThrough;
    QPointer<KELSyntaxTextView> m_textView;
    KELDocumentStructureItemList m_items;
    // What the last comment command left: pressed again on it, the command undoes it
    // exactly (a comment of a comment, or lines commented twice, would else lose a level).
    struct LastToggle
    {
        quint64 version = 0;
        QList<kit::Range> ranges;
        bool added = false;
        bool valid = false;
    } m_lastToggle;
    // Where the last search ended.
    qsizetype m_searchHint = -1;
    // A piece of the storage's text kept for the structures a pass reports one after
    // another, valid while the storage's characters keep their version.
    struct Piece {
        quint64 version = 0;
        qsizetype origin = 0;
        QString text;
    } m_piece;
    // The items of the root language open before every `interval`-th item, as pairing
    // from the top leaves them (indexes into allItems()): a fold scan from anywhere
    // starts from the nearest one before it, not from the top, and the search for
    // where a clicked fold closes goes from point to point while it is open. The
    // first `valid` hold; one too deep to keep is left empty, and a scan starts from
    // an earlier one. The points up to `kept` after those were put aside by a change
    // of the items from changedFrom up to before changedTo (their indexes now), which
    // changed their number by countChange: when it did not, the pairing carried on
    // past the change may meet one of them unchanged, and then they hold again (the
    // colouring makes a typed line's items anew). `replaced` holds the opening items
    // the change took away, with their indexes in those points: one the change made
    // anew at the same index pairs as it did when it is of the same kind and name (the
    // element of a retyped line). `reached` is how far the pairing was carried last
    // (-1: not past the last point kept), with what is open there.
    struct Pairing {
        QString typeName;
        qsizetype interval = 1024;
        qsizetype valid = 0;
        qsizetype kept = 0;
        qsizetype entries = 0;
        std::vector<std::optional<std::vector<quint32>>> stacks;
        qsizetype changedFrom = 0;
        qsizetype changedTo = 0;
        qsizetype countChange = 0;
        // The first point put aside: those from it up to `valid` were made since.
        qsizetype asideFrom = 0;
        std::vector<std::pair<qsizetype, KELDocumentStructureItemRef>> replaced;
        // A change of the number of items: the points put aside hold, shifted by
        // countChange items, once the pairing past the change met one of them so
        // (`shifted`); `moved` has the indexes there and now of the items the change
        // made anew that were open at it.
        bool shifted = false;
        std::vector<std::pair<qsizetype, qsizetype>> moved;
        qsizetype reached = -1;
        std::vector<OpenEntry> open;
    } m_pairing;
    // While the text changes (typing), the pairing waits for a pause: each change
    // drops it from where the change is.
    static constexpr int PairingPauseMilliseconds = 250;
    int m_pairingPause = PairingPauseMilliseconds;
    QTimer m_pairingTimer;
    qsizetype m_itemsScanned = 0;
};
