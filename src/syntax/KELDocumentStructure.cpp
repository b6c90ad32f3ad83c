#include "syntax/KELDocumentStructure.h"

#include "kit/Log.h"
#include "kit/text/TextStorage.h"
#include "syntax/KELDocumentStructureHTMLElementItem.h"
#include "syntax/KELDocumentStructureParser.h"
#include "syntax/KELDocumentStructureSubtypeItem.h"
#include "syntax/KELSyntaxTextView.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxStructure.h"
#include "syntax/SyntaxType.h"

#include <QElapsedTimer>

#include <algorithm>

using kit::Range;

KELDocumentStructure::KELDocumentStructure(
    kit::TextStorage* storage, std::function<SyntaxType*()> syntaxType, QObject* parent)
    : QObject(parent)
    , m_storage(storage)
    , m_syntaxType(std::move(syntaxType))
{
    m_pairingTimer.setSingleShot(true);
    connect(&m_pairingTimer, &QTimer::timeout, this, &KELDocumentStructure::keepPairingInBackground);
}

namespace {
// The language and range each selected range of a structure's last comment command
// worked on: undoing it works on them again, whatever the new marks make of the
// languages around (a mark inside "</script>" moves where the script ends).
QHash<const KELDocumentStructure*, QList<std::pair<QString, Range>>>& lastToggleWork()
{
    static QHash<const KELDocumentStructure*, QList<std::pair<QString, Range>>> work;
    return work;
}
} // namespace

KELDocumentStructure::~KELDocumentStructure()
{
    lastToggleWork().remove(this);
    m_items.clearInSlices();
}

void KELDocumentStructure::setTextView(KELSyntaxTextView* view) { m_textView = view; }

SyntaxType* KELDocumentStructure::syntaxType() const { return m_syntaxType ? m_syntaxType() : nullptr; }

QString KELDocumentStructure::currentString() const { return m_storage ? m_storage->string() : QString(); }

qsizetype KELDocumentStructure::indexOfItem(const KELDocumentStructureItem* item) const
{
    return m_items.indexOf(item);
}

// --- Absolute locations ---------------------------------------------------------------------

qsizetype KELDocumentStructure::absoluteLocationOfItemAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_items.size())
        return kit::NotFound;
    return m_items.locationAt(index);
}

Range KELDocumentStructure::locationRangeOfItemAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_items.size())
        return Range(kit::NotFound, 0);
    return Range(m_items.locationAt(index), m_items.item(index)->length());
}

Range KELDocumentStructure::textRangeOfItemAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_items.size())
        return Range(kit::NotFound, 0);
    return Range(m_items.locationAt(index), m_items.item(index)->docStructureLength());
}

Range KELDocumentStructure::textRangeToSelectForItem(const KELDocumentStructureItem* item)
{
    const qsizetype index = indexOfItem(item);
    if (index < 0)
        return Range(kit::NotFound, 0);
    return Range(absoluteLocationOfItemAtIndex(index), item->selectionLength());
}

// --- Searches -------------------------------------------------------------------------------

qsizetype KELDocumentStructure::indexOfLastItemBeforeLocation(
    qsizetype x, const std::function<qsizetype(KELDocumentStructure*, qsizetype)>& f)
{
    const qsizetype c = m_items.size() - 1;
    // Passes and edits go through the text in order: the answer is mostly a step or
    // two from the last one.
    constexpr int NearSteps = 8;
    qsizetype h = std::clamp<qsizetype>(m_searchHint, -1, c);
    if (h < 0 || f(this, h) <= x) {
        for (int step = 0; step < NearSteps; ++step, ++h)
            if (h == c || f(this, h + 1) > x)
                return m_searchHint = h;
    } else {
        for (int step = 0; step < NearSteps && h >= 0; ++step, --h)
            if (f(this, h) <= x)
                return m_searchHint = h;
        if (h < 0)
            return m_searchHint = -1;
    }
    if (c >= 0 && f(this, c) > x) {
        qsizetype lo = -1;
        qsizetype hi = c;
        while (lo < hi) {
            const qsizetype mid = (lo + 1 + hi) / 2;
            if (f(this, mid) <= x)
                lo = mid;
            else
                hi = mid - 1;
        }
        return m_searchHint = lo;
    }
    return m_searchHint = c;
}

qsizetype KELDocumentStructure::indexOfLastItemStartingBeforeLocation(qsizetype location)
{
    return indexOfLastItemBeforeLocation(
        location, [](KELDocumentStructure* s, qsizetype i) { return s->absoluteLocationOfItemAtIndex(i); });
}

qsizetype KELDocumentStructure::indexOfLastItemEndingBeforeLocation(qsizetype location)
{
    return indexOfLastItemBeforeLocation(
        location, [](KELDocumentStructure* s, qsizetype i) { return s->locationRangeOfItemAtIndex(i).end(); });
}

qsizetype KELDocumentStructure::indexOfLastItemTextEndingBeforeLocation(qsizetype location)
{
    return indexOfLastItemBeforeLocation(
        location, [](KELDocumentStructure* s, qsizetype i) { return s->textRangeOfItemAtIndex(i).end(); });
}

// --- Edits and reports ----------------------------------------------------------------------

Range KELDocumentStructure::invalidateStructureForEditInRange(Range edited, qsizetype d)
{
    const qsizetype l = edited.location;
    const qsizetype k = edited.length;
    // The edit in the old text, with one character of context on the left.
    const Range old = l > 0 ? Range(l - 1, std::max<qsizetype>(0, k - d + 1)) : Range(0, std::max<qsizetype>(0, k - d));
    const qsizetype s = old.location;

    // The whole text replaced (a page read anew): every item lies in the old text, so
    // all go, let go of over the next turns, and the edit is what the items touched;
    // a large page's hundreds of thousands of items are not each looked at.
    if (l == 0 && m_storage && k == m_storage->length() && !m_items.isEmpty()
        && indexOfLastItemEndingBeforeLocation(0) < 0 && locationRangeOfItemAtIndex(m_items.size() - 1).location < old.end()) {
        const qsizetype count = m_items.size();
        Q_EMIT itemsAboutToBeRemoved(0, count);
        invalidatePairingFrom(0, -count);
        m_items.clearInSlices();
        Q_EMIT itemsRemoved(0, count);
        return Range(0, std::max<qsizetype>(0, old.length + d));
    }

    Range affected = old;
    for (qsizetype i = indexOfLastItemTextEndingBeforeLocation(s) + 1; i < m_items.size(); ++i) {
        const Range t = textRangeOfItemAtIndex(i);
        if (t.end() <= s || old.end() <= t.location)
            break;
        affected = Range::unionOf(affected, t);
    }

    clearItemsInRange(old);

    m_items.shiftLocationsFrom(indexOfLastItemStartingBeforeLocation(l) + 1, d);
    return Range(affected.location, std::max<qsizetype>(0, affected.length + d));
}

void KELDocumentStructure::clearItemsInRange(Range range)
{
    if (m_items.isEmpty())
        return;
    const qsizetype x = range.location;
    const qsizetype n = range.length;
    const qsizetype j = indexOfLastItemEndingBeforeLocation(x);
    qsizetype i = j + 1;
    for (; i < m_items.size(); ++i) {
        const Range r = locationRangeOfItemAtIndex(i);
        if (!(r.end() > x && x + n > r.location))
            break;
    }
    const qsizetype removed = i - (j + 1);
    if (removed <= 0)
        return;
    Q_EMIT itemsAboutToBeRemoved(j + 1, removed);
    invalidatePairingFrom(j + 1, -removed);
    m_items.remove(j + 1, removed);
    Q_EMIT itemsRemoved(j + 1, removed);
}

void KELDocumentStructure::removeAllItems()
{
    const qsizetype count = m_items.size();
    if (count == 0)
        return;
    Q_EMIT itemsAboutToBeRemoved(0, count);
    invalidatePairingFrom(0, -count);
    dropPointsPutAside();
    m_items.clear();
    Q_EMIT itemsRemoved(0, count);
}

void KELDocumentStructure::clearedSyntaxStructuresOfType(const QString&, const SyntaxText&, Range range)
{
    clearItemsInRange(range);
}

QString KELDocumentStructure::textAround(const SyntaxText& text, Range range, qsizetype* origin)
{
    if (!text.storage()) {
        *origin = 0;
        return *text.string();
    }
    // The parsers read the structure and a little around it: a bookmark comment's
    // start up to 150 characters before, a link's text, an included path up to 1,000
    // after. A pass reports its structures in the order of the text, so one piece
    // serves many of them; the storage is never asked for its whole text, which
    // would make it close its typing gap after every keystroke.
    constexpr qsizetype Before = 256;
    constexpr qsizetype After = 1024;
    constexpr qsizetype PieceLength = 64 * 1024;
    const kit::TextStorage* storage = text.storage();
    const qsizetype n = storage->length();
    const qsizetype from = std::clamp<qsizetype>(range.location - Before, 0, n);
    const qsizetype to = std::clamp<qsizetype>(range.end() + After, from, n);
    if (storage != m_storage) {
        // Another storage's text: not kept, our piece's version says nothing of it.
        *origin = from;
        return storage->substring(Range(from, to - from));
    }
    if (m_piece.version != storage->charactersVersion() || from < m_piece.origin
        || to > m_piece.origin + m_piece.text.size()) {
        m_piece.version = storage->charactersVersion();
        m_piece.origin = from;
        m_piece.text = storage->substring(Range(from, std::clamp<qsizetype>(from + PieceLength, to, n) - from));
    }
    *origin = m_piece.origin;
    return m_piece.text;
}

KELDocumentStructureItemRef KELDocumentStructure::parseFoundStructure(const QString& structureName,
    const QString& typeName, const QString& window, qsizetype origin, Range range, Range* actual)
{
    KELDocumentStructureParser* parser = KELDocumentStructureParser::parserForType(typeName);
    if (!parser)
        return nullptr;
    *actual = Range(range.location - origin, range.length);
    KELDocumentStructureItemRef item
        = parser->parseSyntaxStructure(structureName, window, Range(range.location - origin, range.length), actual);
    actual->location += origin;
    return item;
}

void KELDocumentStructure::foundSyntaxStructure(
    const QString& structureName, const QString& typeName, const SyntaxText& text, Range range)
{
    const KELDocumentStructureParser* parser = KELDocumentStructureParser::parserForType(typeName);
    if (!parser || !parser->mayParseStructure(structureName))
        return;
    qsizetype from = 0;
    const QString window = textAround(text, range, &from);
    Range actual;
    KELDocumentStructureItemRef item = parseFoundStructure(structureName, typeName, window, from, range, &actual);
    if (item)
        insertFoundItem(std::move(item), actual);
}

void KELDocumentStructure::insertFoundItem(KELDocumentStructureItemRef item, Range actual)
{
    const qsizetype j = indexOfLastItemStartingBeforeLocation(actual.location);
    item->setLength(actual.length);
    invalidatePairingFrom(j + 1, 1);
    m_items.insert(j + 1, std::move(item), actual.location);
    if (j + 2 == m_items.size())
        pairAddedItems(1);
    Q_EMIT itemsInserted(j + 1, 1);
}

void KELDocumentStructure::insertFoundItems(std::vector<FoundItem>& found)
{
    for (size_t k = 0; k < found.size();) {
        // Those at or after the last listed item's location go at the end, as the
        // search of insertFoundItem() would put them.
        const qsizetype first = m_items.size();
        qsizetype last = first > 0 ? m_items.locationAt(first - 1) : 0;
        size_t e = k;
        for (; e < found.size() && found[e].actual.location >= last; ++e)
            last = found[e].actual.location;
        if (e == k) {
            insertFoundItem(std::move(found[k].item), found[k].actual);
            ++k;
            continue;
        }
        invalidatePairingFrom(first, qsizetype(e - k));
        for (; k < e; ++k) {
            found[k].item->setLength(found[k].actual.length);
            m_items.append(std::move(found[k].item), found[k].actual.location);
        }
        pairAddedItems(m_items.size() - first);
        Q_EMIT itemsInserted(first, m_items.size() - first);
    }
    found.clear();
}

// --- Folding --------------------------------------------------------------------------------

namespace {

// A closing item's pairing with the items open before it (bottom first): how many
// stay open. The parser pairs it with the nearest it closes; the ones above are
// closed with it.
template <typename Entries>
qsizetype entriesKeptOpen(
    const KELDocumentStructureItem& closing, KELDocumentStructureParser& parser, const Entries& open)
{
    for (qsizetype k = qsizetype(open.size()) - 1; k >= 0; --k) {
        const KELDocumentStructureItem& entry = *open[size_t(k)].item;
        if (entry.typeName() != closing.typeName())
            continue;
        bool matched = false;
        if (!parser.itemClosesItem(closing, entry, &matched))
            return k + 1;
        if (matched)
            return k;
    }
    return parser.unpairedItemClosesAll(closing) ? 0 : qsizetype(open.size());
}

// Whether the items pair alike with the items after them: the parsers pair items
// by their kind, and elements by their names too.
bool pairsAlike(const KELDocumentStructureItem& a, const KELDocumentStructureItem& b)
{
    if (a.kind() != b.kind() || a.segmentType() != b.segmentType() || a.typeName() != b.typeName())
        return false;
    const auto* element = documentStructureItemCast<const KELDocumentStructureHTMLElementItem>(&a);
    const auto* other = documentStructureItemCast<const KELDocumentStructureHTMLElementItem>(&b);
    if (!element || !other)
        return !element && !other;
    return element->elementName() == other->elementName();
}

// A pairing deeper than this many open items in all is not kept (a page of endlessly
// nested elements): scans then start from an earlier point.
constexpr qsizetype MostPairingEntries = 1 << 20;

} // namespace

struct KELDocumentStructure::Scan
{
    qsizetype textLength;
    Range range;
    bool force;
    // Only this item's segment is wanted (a click on it): the scan ends when it closes.
    const KELDocumentStructureItem* only = nullptr;
    bool done = false;
    // Where the item that closed it stands.
    qsizetype closedAt = kit::NotFound;
};

void KELDocumentStructure::setPairingIntervalForTesting(qsizetype items, int pauseMilliseconds)
{
    m_pairing = Pairing();
    m_pairing.interval = std::max<qsizetype>(1, items);
    m_pairingPause = std::max(0, pauseMilliseconds);
}

bool KELDocumentStructure::isPairingKeptToTheEnd() const
{
    return m_pairing.valid > 0 && m_pairing.valid * m_pairing.interval >= m_items.size();
}

void KELDocumentStructure::invalidatePairingFrom(qsizetype index, qsizetype countChange)
{
    Pairing& p = m_pairing;
    // What is open before an item holds while every item before it stays.
    if (index < p.reached) {
        p.reached = -1;
        p.open.clear();
    }
    // The point before item c * interval holds while every item before it stays; those
    // after the change are put aside.
    const qsizetype keep = std::max<qsizetype>(0, index) / p.interval + 1;
    // The points held shifted hold no longer: the pairing past this change tells again.
    p.shifted = false;
    p.moved.clear();
    // Points made since the change, put aside with those it put aside, would mix the
    // indexes of after the change with those of before it.
    if (keep < p.valid && p.kept > p.valid && p.valid > p.asideFrom && (p.countChange != 0 || !p.replaced.empty()))
        dropPointsPutAside();
    if (keep < p.valid) {
        if (p.kept == p.valid) {
            p.changedFrom = p.changedTo = index;
            p.countChange = 0;
            p.replaced.clear();
        }
        p.valid = p.asideFrom = keep;
        schedulePairing(true);
    }
    if (p.kept <= p.valid)
        return;
    // The opening items taken away that the points put aside may hold: those not
    // changed before (the others are not in them), with their indexes there.
    // A few of them are enough for a retyped line; a point that holds one not kept is
    // met as changed.
    constexpr size_t MostReplaced = 64;
    constexpr qsizetype MostLookedAt = 4096;
    const qsizetype end = std::min(m_items.size(), index + std::min(-countChange, MostLookedAt));
    for (qsizetype i = index; i < end && p.replaced.size() < MostReplaced; ++i) {
        const KELDocumentStructureItem* item = m_items.item(i);
        if ((i < p.changedFrom || i >= p.changedTo) && item->opensSegment() && item->typeName() == p.typeName)
            p.replaced.emplace_back(i < p.changedFrom ? i : i - p.countChange, m_items[i]);
    }
    // Where the changed items are, in the indexes of the items as they are now: all of
    // them from changedFrom on and before changedTo, those from changedTo on unchanged.
    p.changedFrom = std::min(p.changedFrom, index);
    p.changedTo = countChange >= 0 ? std::max(p.changedTo, index) + countChange
                                   : std::max(index, p.changedTo + countChange);
    p.countChange += countChange;
}

void KELDocumentStructure::dropPointsPutAside()
{
    Pairing& p = m_pairing;
    for (qsizetype c = p.valid; c < p.kept; ++c) {
        if (p.stacks[size_t(c)])
            p.entries -= qsizetype(p.stacks[size_t(c)]->size());
        p.stacks[size_t(c)].reset();
    }
    p.kept = p.valid;
    p.countChange = 0;
    p.replaced.clear();
    p.shifted = false;
    p.moved.clear();
}

QString KELDocumentStructure::pairingDifferenceForTesting()
{
    const Pairing& p = m_pairing;
    KELDocumentStructureParser* parser = KELDocumentStructureParser::parserForType(p.typeName);
    if (!parser)
        return QString();
    auto text = [](const auto& indexes) {
        QStringList out;
        for (const auto& i : indexes)
            out.append(QString::number(qsizetype(i)));
        return QLatin1Char('[') + out.join(QLatin1Char(' ')) + QLatin1Char(']');
    };
    std::vector<OpenEntry> open;
    std::vector<qsizetype> indexes;
    for (qsizetype i = 0; i <= m_items.size(); ++i) {
        indexes.clear();
        for (const OpenEntry& entry : open)
            indexes.push_back(entry.index);
        if (i % p.interval == 0 && i / p.interval < p.valid && i < m_items.size()) {
            const auto& kept = p.stacks[size_t(i / p.interval)];
            if (kept && !std::equal(kept->begin(), kept->end(), indexes.begin(), indexes.end(),
                            [](quint32 a, qsizetype b) { return qsizetype(a) == b; }))
                return QStringLiteral("the point before item %1 holds %2, pairing from the top %3")
                    .arg(i)
                    .arg(text(*kept), text(indexes));
        }
        if (p.shifted && (i - p.countChange) % p.interval == 0 && (i - p.countChange) / p.interval >= p.valid
            && (i - p.countChange) / p.interval < p.kept && i < m_items.size()) {
            const auto& kept = p.stacks[size_t((i - p.countChange) / p.interval)];
            std::vector<qsizetype> shifted;
            if (kept)
                for (const quint32 k : *kept)
                    shifted.push_back(shiftedIndex(k));
            if (kept && shifted != indexes)
                return QStringLiteral("the point put aside before item %1 holds %2 shifted, pairing from the top %3")
                    .arg(i)
                    .arg(text(shifted), text(indexes));
        }
        if (i == p.reached) {
            std::vector<qsizetype> reached;
            for (const OpenEntry& entry : p.open)
                reached.push_back(entry.index);
            if (reached != indexes)
                return QStringLiteral("carried to item %1 with %2 open, pairing from the top %3")
                    .arg(i)
                    .arg(text(reached), text(indexes));
        }
        if (i == m_items.size())
            break;
        pairItem(open, i, *parser, p.typeName);
    }
    if (p.reached > m_items.size())
        return QStringLiteral("carried to item %1 of %2").arg(p.reached).arg(m_items.size());
    return QString();
}

KELDocumentStructureParser* KELDocumentStructure::pairingParserFor(const QString& t)
{
    KELDocumentStructureParser* parser = KELDocumentStructureParser::parserForType(t);
    if (!parser)
        return nullptr;
    Pairing& p = m_pairing;
    if (p.typeName != t) {
        const qsizetype interval = p.interval;
        p = Pairing();
        p.typeName = t;
        p.interval = interval;
    }
    if (p.valid == 0) {
        p.stacks.assign(1, std::vector<quint32>());
        p.valid = p.kept = 1;
    }
    return parser;
}

void KELDocumentStructure::keepPoint(qsizetype i, const std::vector<OpenEntry>& open)
{
    Pairing& p = m_pairing;
    // The items after the change moved: the first point past it tells whether those
    // put aside hold shifted, or say nothing.
    if (p.valid < p.kept && p.countChange != 0 && !p.shifted && i >= p.changedTo && !confirmShiftedPoints(i, open))
        dropPointsPutAside();
    const size_t c = size_t(p.valid);
    if (p.valid < p.kept && p.countChange == 0 && i >= p.changedTo && p.stacks[c] && p.stacks[c]->size() == open.size()
        && std::equal(
            p.stacks[c]->begin(), p.stacks[c]->end(), open.begin(), [&](quint32 kept, const OpenEntry& entry) {
                if (qsizetype(kept) != entry.index)
                    return false;
                if (entry.index < p.changedFrom || entry.index >= p.changedTo)
                    return true;
                // An item open here that the change made pairs as the one it replaced
                // only when it is of the same kind and name.
                for (const auto& [index, item] : p.replaced)
                    if (index == entry.index)
                        return pairsAlike(*item, *entry.item);
                return false;
            })) {
        // A point put aside met unchanged: the pairing goes on from here as it did
        // before the change, and the points after it hold again.
        p.valid = p.kept;
        p.replaced.clear();
        return;
    }
    if (c >= p.stacks.size())
        p.stacks.resize(c + 1);
    if (p.stacks[c]) {
        p.entries -= qsizetype(p.stacks[c]->size());
        p.stacks[c].reset();
    }
    if (p.entries + qsizetype(open.size()) <= MostPairingEntries) {
        std::vector<quint32> kept;
        kept.reserve(open.size());
        for (const OpenEntry& entry : open)
            kept.push_back(quint32(entry.index));
        p.entries += qsizetype(kept.size());
        p.stacks[c] = std::move(kept);
    }
    ++p.valid;
    if (p.valid >= p.kept)
        dropPointsPutAside(); // none left aside
    p.kept = std::max(p.kept, p.valid);
}

qsizetype KELDocumentStructure::shiftedIndex(qsizetype index) const
{
    const Pairing& p = m_pairing;
    if (index < p.changedFrom)
        return index;
    if (index >= p.changedTo - p.countChange)
        return index + p.countChange;
    for (const auto& [before, now] : p.moved)
        if (before == index)
            return now;
    return -1;
}

qsizetype KELDocumentStructure::unshiftedIndex(qsizetype index) const
{
    const Pairing& p = m_pairing;
    if (index < p.changedFrom)
        return index;
    if (index >= p.changedTo)
        return index - p.countChange;
    for (const auto& [before, now] : p.moved)
        if (now == index)
            return before;
    return -1;
}

bool KELDocumentStructure::shiftedPoint(qsizetype c, std::vector<OpenEntry>* open)
{
    const std::vector<quint32>& stack = *m_pairing.stacks[size_t(c)];
    std::vector<OpenEntry> shifted;
    shifted.reserve(stack.size());
    for (const quint32 k : stack) {
        const qsizetype now = shiftedIndex(k);
        if (now < 0)
            return false;
        shifted.push_back({ m_items.item(now), now });
    }
    *open = std::move(shifted);
    return true;
}

bool KELDocumentStructure::confirmShiftedPoints(qsizetype i, const std::vector<OpenEntry>& open)
{
    Pairing& p = m_pairing;
    // The next point put aside stands before item c * interval + countChange now, at
    // most `interval` items on: the pairing is carried there to meet it.
    const qsizetype c = (i - p.countChange + p.interval - 1) / p.interval;
    const qsizetype at = c * p.interval + p.countChange;
    KELDocumentStructureParser* parser = KELDocumentStructureParser::parserForType(p.typeName);
    if (c < p.valid || c >= p.kept || !p.stacks[size_t(c)] || at < i || at > m_items.size() || !parser)
        return false;
    std::vector<OpenEntry> ahead = open;
    m_itemsScanned += at - i;
    for (qsizetype k = i; k < at; ++k)
        pairItem(ahead, k, *parser, p.typeName);
    const std::vector<quint32>& stack = *p.stacks[size_t(c)];
    if (stack.size() != ahead.size())
        return false;
    std::vector<std::pair<qsizetype, qsizetype>> moved;
    for (size_t e = 0; e < stack.size(); ++e) {
        const qsizetype before = stack[e];
        const qsizetype now = ahead[e].index;
        if (before < p.changedFrom || before >= p.changedTo - p.countChange) {
            if (now != (before < p.changedFrom ? before : before + p.countChange))
                return false;
            continue;
        }
        // Made anew by the change: it pairs as the one it replaced when it is alike.
        if (now < p.changedFrom || now >= p.changedTo)
            return false;
        const auto replaced = std::find_if(
            p.replaced.begin(), p.replaced.end(), [&](const auto& entry) { return entry.first == before; });
        if (replaced == p.replaced.end() || !pairsAlike(*replaced->second, *ahead[e].item))
            return false;
        moved.emplace_back(before, now);
    }
    // Those before it stand before items that the change made anew.
    for (qsizetype s = p.valid; s < c; ++s) {
        if (p.stacks[size_t(s)])
            p.entries -= qsizetype(p.stacks[size_t(s)]->size());
        p.stacks[size_t(s)].reset();
    }
    p.shifted = true;
    p.moved = std::move(moved);
    return true;
}

void KELDocumentStructure::restorePointsPutAside()
{
    const Pairing& p = m_pairing;
    if (p.kept <= p.valid || p.shifted)
        return;
    // As far as the first point after the change, and a little further.
    keepPairingOn(p.changedTo - std::max(p.reached, (p.valid - 1) * p.interval) + 2 * p.interval);
}

void KELDocumentStructure::pairItems(std::vector<OpenEntry>& open, qsizetype from, qsizetype to,
    KELDocumentStructureParser& parser, const QString& t)
{
    Pairing& p = m_pairing;
    m_itemsScanned += std::max<qsizetype>(0, to - from);
    for (qsizetype i = from; i < to; ++i) {
        if (i % p.interval == 0 && i / p.interval == p.valid)
            keepPoint(i, open);
        pairItem(open, i, parser, t);
    }
}

void KELDocumentStructure::pairItem(
    std::vector<OpenEntry>& open, qsizetype i, KELDocumentStructureParser& parser, const QString& t)
{
    KELDocumentStructureItem* item = m_items.item(i);
    if (item->typeName() != t)
        return;
    if (item->closesSegment())
        open.resize(size_t(entriesKeptOpen(*item, parser, open)));
    if (item->opensSegment())
        open.push_back({ item, i });
}

std::vector<KELDocumentStructure::OpenEntry> KELDocumentStructure::openEntriesBefore(
    qsizetype index, const QString& t)
{
    std::vector<OpenEntry> open;
    KELDocumentStructureParser* parser = pairingParserFor(t);
    if (!parser || index <= 0)
        return open;
    const Pairing& p = m_pairing;
    // From the nearest point kept at or before the index.
    qsizetype c = std::min(index / p.interval, p.valid - 1);
    while (c > 0 && !p.stacks[size_t(c)])
        --c;
    qsizetype from = c * p.interval;
    for (const quint32 i : *p.stacks[size_t(c)])
        open.push_back({ m_items.item(i), qsizetype(i) });
    // Or from a point put aside that holds shifted, nearer.
    for (qsizetype s = p.shifted ? std::min(p.kept - 1, (index - p.countChange) / p.interval) : -1; s >= p.valid; --s) {
        const qsizetype at = s * p.interval + p.countChange;
        if (at <= from)
            break;
        if (at > index || !p.stacks[size_t(s)])
            continue;
        if (shiftedPoint(s, &open))
            from = at;
        break;
    }
    pairItems(open, from, index, *parser, t);
    return open;
}

bool KELDocumentStructure::keepPairingOn(qsizetype items)
{
    if (m_pairing.typeName.isEmpty())
        return true; // nothing of a language that folds listed yet
    SyntaxType* type = syntaxType();
    const QString t = type && type->rootType() ? type->rootType()->typeName() : QString();
    KELDocumentStructureParser* parser = pairingParserFor(t);
    if (!parser || isPairingKeptToTheEnd())
        return true;
    Pairing& p = m_pairing;
    const qsizetype last = (p.valid - 1) * p.interval;
    if (p.reached < last) {
        // A point too deep to keep: the pairing is kept no further.
        if (!p.stacks[size_t(p.valid - 1)])
            return true;
        p.open.clear();
        for (const quint32 i : *p.stacks[size_t(p.valid - 1)])
            p.open.push_back({ m_items.item(i), qsizetype(i) });
        p.reached = last;
    }
    const qsizetype to = std::min(m_items.size(), p.reached + std::max<qsizetype>(1, items));
    std::vector<OpenEntry> open = std::move(p.open);
    pairItems(open, p.reached, to, *parser, t);
    p.open = std::move(open);
    p.reached = to;
    return isPairingKeptToTheEnd();
}

void KELDocumentStructure::pairAddedItems(qsizetype added)
{
    // The items are paired as the colouring adds them, for about as long as making
    // them took: the pairing is kept to the end once the page is coloured, and one
    // left behind (an edit dropped it) catches up as the colouring goes on. Items
    // added before the next point to keep need nothing yet.
    if (!m_pairing.typeName.isEmpty() && isPairingKeptToTheEnd())
        return;
    SyntaxType* type = syntaxType();
    if (!type || !type->rootType() || !pairingParserFor(type->rootType()->typeName()))
        return;
    const Pairing& p = m_pairing;
    const qsizetype unpaired = m_items.size() - std::max<qsizetype>(p.reached, (p.valid - 1) * p.interval);
    if (!keepPairingOn(std::min(unpaired, 2 * added + p.interval)))
        schedulePairing(false);
}

void KELDocumentStructure::schedulePairing(bool changed)
{
    if (m_pairing.typeName.isEmpty())
        return;
    if (changed || !m_pairingTimer.isActive())
        m_pairingTimer.start(m_pairingPause);
}

void KELDocumentStructure::keepPairingInBackground()
{
    // A few milliseconds at a time, so that a key or a repaint waits for no more.
    constexpr qsizetype SliceItems = 4096;
    constexpr qint64 SliceNanoseconds = 4'000'000;
    QElapsedTimer clock;
    clock.start();
    while (!keepPairingOn(SliceItems)) {
        if (clock.nsecsElapsed() >= SliceNanoseconds) {
            m_pairingTimer.start(0);
            return;
        }
    }
}

QList<KELDocumentStructureSegmentRef> KELDocumentStructure::structureSegmentsInText(
    const QString& text, Range range, bool force)
{
    return segmentsFrom(text.size(), range, force, nullptr);
}

QList<KELDocumentStructureSegmentRef> KELDocumentStructure::structureSegmentsInRange(Range range, bool force)
{
    return segmentsFrom(m_storage ? m_storage->length() : 0, range, force, nullptr);
}

QList<KELDocumentStructureSegmentRef> KELDocumentStructure::segmentsFrom(
    qsizetype textLength, Range range, bool force, const KELDocumentStructureItem* only, qsizetype* closedAt)
{
    SyntaxType* type = syntaxType();
    const QString rootName = type && type->rootType() ? type->rootType()->typeName() : QString();
    qsizetype index = indexOfLastItemTextEndingBeforeLocation(range.location) + 1;
    Scan scan { textLength, range, force, only };
    // The elements open where the scan starts end where their closing tags come in it,
    // and with them whatever was opened inside them: a scan from the middle of a page
    // pairs as one from its top does.
    QList<KELDocumentStructureSegmentRef> result
        = scanSegments(scan, rootName, Range(0, textLength), &index, openEntriesBefore(index, rootName), true);
    if (closedAt)
        *closedAt = scan.closedAt;
    // A pairing short of the end (a change of language dropped it) is carried on, so
    // that a click finds where its fold closes from point to point.
    if (!isPairingKeptToTheEnd())
        schedulePairing(false);
    std::stable_sort(result.begin(), result.end(),
        [](const KELDocumentStructureSegmentRef& a, const KELDocumentStructureSegmentRef& b) {
            return a->compareByLocation(*b) < 0;
        });
    return result;
}

Range KELDocumentStructure::wholeNestedRegion(SyntaxType* type, const QString& enclosingTypeName,
    SyntaxType* nested, qsizetype location, Range region, qsizetype limit)
{
    // The structure of the enclosing language that opened the region, when it is known.
    SyntaxType* enclosing = type->manager() ? type->manager()->typeForName(enclosingTypeName) : nullptr;
    SyntaxStructureStack opened;
    if (enclosing) {
        opened = enclosing->storedStackAt(m_storage, location);
        const SyntaxStructure* top
            = opened.isEmpty() ? nullptr : enclosing->structureWithName(opened.currentStructureName());
        if (!top || top->typeRef() != nested->typeName())
            opened = SyntaxStructureStack();
    }
    while (region.end() < limit) {
        const qsizetype end = region.end();
        // The grammar may cut one region of a language into several runs (the rules
        // inside an @media block): the runs that follow on are the same region, so
        // that its folds pair across them.
        Range more(kit::NotFound, 0);
        if (type->nestedSyntaxTypeForKELHTMLView(m_storage, end, &more) == nested && more.location == end
            && more.length > 0) {
            region.length += more.length;
            continue;
        }
        // A structure of the enclosing language inside the region (a string in a CSS
        // declaration block belongs to the style sheet) does not end it: the region
        // goes on while the enclosing state still holds what opened it.
        Range run;
        if (opened.isEmpty() || !enclosing->storedStackAt(m_storage, end, &run).startsWith(opened)
            || run.location == kit::NotFound || run.end() <= end)
            break;
        region.length = std::min(run.end(), limit) - region.location;
    }
    return region;
}

void KELDocumentStructure::skipWhileOpen(qsizetype* index, std::vector<OpenEntry>& open, size_t position)
{
    // An item stays at its place in the stack while it is open, and once closed it
    // is never open again: the points at which it is open come first.
    const Pairing& p = m_pairing;
    const qsizetype opened = open[position].index;
    qsizetype last = -1;
    bool closed = false;
    for (qsizetype c = *index / p.interval + 1; c < p.valid && c * p.interval < m_items.size(); ++c) {
        if (!p.stacks[size_t(c)])
            continue; // too deep to keep: the next one kept tells
        const std::vector<quint32>& stack = *p.stacks[size_t(c)];
        if (stack.size() <= position || qsizetype(stack[position]) != opened) {
            closed = true;
            break;
        }
        last = c;
    }
    // On over the points put aside that hold shifted.
    const qsizetype before = closed || !p.shifted ? -1 : unshiftedIndex(opened);
    qsizetype lastShifted = -1;
    for (qsizetype c = p.valid; before >= 0 && c < p.kept; ++c) {
        const qsizetype at = c * p.interval + p.countChange;
        if (at <= *index || !p.stacks[size_t(c)])
            continue;
        if (at >= m_items.size())
            break;
        const std::vector<quint32>& stack = *p.stacks[size_t(c)];
        if (stack.size() <= position || qsizetype(stack[position]) != before)
            break;
        lastShifted = c;
    }
    if (lastShifted >= 0 && shiftedPoint(lastShifted, &open)) {
        *index = lastShifted * p.interval + p.countChange;
        return;
    }
    if (last < 0)
        return;
    open.clear();
    for (const quint32 i : *p.stacks[size_t(last)])
        open.push_back({ m_items.item(i), qsizetype(i) });
    *index = last * p.interval;
}

namespace {
constexpr qsizetype ScanPrefetchDistance = 32;
} // namespace

QList<KELDocumentStructureSegmentRef> KELDocumentStructure::scanSegments(
    Scan& scan, const QString& t, Range typeRange, qsizetype* itemIndex, std::vector<OpenEntry> open, bool paired)
{
    QList<KELDocumentStructureSegmentRef> results;
    const qsizetype rangeEnd = scan.range.end();
    const qsizetype typeEnd = typeRange.end();
    const qsizetype limit = std::min<qsizetype>(scan.textLength, typeEnd);
    KELDocumentStructureParser* parser = KELDocumentStructureParser::parserForType(t);
    // The entries below this one were opened before the scan: their folds start before
    // the range and are not this scan's to give.
    size_t before = open.size();
    // The scan runs a little past the range, and on until each fold opened in the
    // range has closed or is known to be long enough to offer.
    qsizetype extra = 0;
    qsizetype decidedBy = rangeEnd;
    // Where the scan ended: what is still open runs at least to here.
    qsizetype stoppedAt = limit;
    qsizetype& i = *itemIndex;

    auto makeSegment = [&](const OpenEntry& entry) {
        const qsizetype location = m_items.locationAt(entry.index);
        return std::make_shared<KELDocumentStructureSegment>(
            this, KELDocumentStructureItemRef(entry.item), location + entry.item->preFoldLength());
    };
    auto suggested = [](const KELDocumentStructureItem& item, qsizetype length) {
        KELDocumentStructureParser* itemParser = KELDocumentStructureParser::parserForType(item.typeName());
        return itemParser && length >= itemParser->minimumFoldLength() && itemParser->itemIsSuggestedCodeFold(item);
    };

    // A click's search goes on from point to point of the kept pairing while its item
    // stays open, once past the range (no nested scan takes items of this language
    // after it) and while what is open is what the pairing has open.
    bool mayskip = paired && scan.only && scan.force && t == m_pairing.typeName;
    for (; i < m_items.size(); ++i) {
        ++m_itemsScanned;
        // The items lie apart from the list: a scan over a long fold (a click right
        // after an edit, before the pairing is kept again) waits on the memory of each
        // unless it is asked for a few items ahead.
        if (i + ScanPrefetchDistance < m_items.size())
            __builtin_prefetch(m_items.item(i + ScanPrefetchDistance));
        KELDocumentStructureItem* item = m_items.item(i);
        qsizetype location = m_items.locationAt(i);
        if (mayskip && location >= rangeEnd) {
            mayskip = false;
            size_t position = open.size();
            while (position > before && open[position - 1].item != scan.only)
                --position;
            if (position > before) {
                const qsizetype from = i;
                restorePointsPutAside();
                skipWhileOpen(&i, open, position - 1);
                if (i != from) {
                    item = m_items.item(i);
                    location = m_items.locationAt(i);
                }
            }
        }
        if (location >= limit)
            break;
        if (location >= std::max(rangeEnd + extra, decidedBy) && !(scan.force && open.size() > before)) {
            stoppedAt = location;
            break;
        }
        if (item->typeName() != t) {
            if (location < std::min(rangeEnd, typeEnd) && m_storage) {
                SyntaxType* type = syntaxType();
                Range nestedRange(kit::NotFound, 0);
                SyntaxType* nested
                    = type ? type->nestedSyntaxTypeForKELHTMLView(m_storage, location, &nestedRange) : nullptr;
                if (nested && nested->typeName() == item->typeName() && nestedRange.location != kit::NotFound) {
                    nestedRange = wholeNestedRegion(type, t, nested, location, nestedRange, limit);
                    const qsizetype nestedFirst = i;
                    results += scanSegments(scan, item->typeName(), nestedRange, itemIndex, {});
                    if (scan.done)
                        return results;
                    if (i > nestedFirst)
                        --i; // the item where the nested scan stopped is looked at here next
                    // Items of this language that the nested scan went over are not
                    // paired here as the kept pairing pairs them.
                    for (qsizetype k = nestedFirst + 1; mayskip && k < i; ++k)
                        mayskip = m_items.item(k)->typeName() != t;
                }
            }
            continue;
        }
        if (!parser)
            continue;
        if (item->closesSegment()) {
            const size_t kept = size_t(entriesKeptOpen(*item, *parser, open));
            for (size_t e = open.size(); e > std::max(kept, before); --e) {
                const OpenEntry& entry = open[e - 1];
                if (scan.only && entry.item != scan.only)
                    continue;
                KELDocumentStructureSegmentRef segment = makeSegment(entry);
                segment->setCloseItem(KELDocumentStructureItemRef(item));
                const qsizetype contents = segment->contentsLocation();
                segment->setContentsRange(Range(contents, std::max<qsizetype>(0, location - contents)));
                if (scan.only) {
                    results.append(segment);
                    scan.done = true;
                    scan.closedAt = location;
                } else if (location > contents && suggested(*entry.item, location - contents)) {
                    results.append(segment);
                }
            }
            open.resize(std::min(open.size(), kept));
            before = std::min(before, open.size());
            if (scan.done)
                return results;
        }
        if (item->opensSegment()) {
            extra = std::max(extra, parser->minimumFoldLength());
            if (location < rangeEnd)
                decidedBy = std::max(decidedBy, location + item->preFoldLength() + parser->minimumFoldLength());
            open.push_back({ item, i });
        }
    }
    // What is still open: with force, to the end of its language's region; else offered
    // as far as the scan can tell, its end found when it is folded.
    for (size_t e = before; e < open.size(); ++e) {
        const OpenEntry& entry = open[e];
        if (scan.only && entry.item != scan.only)
            continue;
        KELDocumentStructureSegmentRef segment = makeSegment(entry);
        const qsizetype contents = segment->contentsLocation();
        if (scan.force) {
            segment->setContentsRange(Range(contents, std::max<qsizetype>(0, typeEnd - contents)));
        } else if (!suggested(*entry.item, stoppedAt - contents)) {
            continue;
        }
        results.append(segment);
        if (scan.only)
            scan.done = true;
    }
    return results;
}

qsizetype KELDocumentStructure::indexOfItemAt(const KELDocumentStructureItem* item, qsizetype location)
{
    if (location != kit::NotFound) {
        for (qsizetype i = indexOfLastItemStartingBeforeLocation(location);
             i >= 0 && absoluteLocationOfItemAtIndex(i) == location; --i)
            if (m_items.item(i) == item)
                return i;
    }
    return indexOfItem(item);
}

KELDocumentStructureSegmentRef KELDocumentStructure::structureSegmentForOpenItem(
    const KELDocumentStructureItemRef& item, qsizetype itemLocation)
{
    const qsizetype index = indexOfItemAt(item.get(), itemLocation);
    if (index < 0) {
        kit::log(QStringLiteral("allItems does not contain item (structureSegmentForOpenItem:)"));
        return nullptr;
    }
    const qsizetype location = absoluteLocationOfItemAtIndex(index);
    KELDocumentStructureItemRef openItem = item;
    // Until the colouring has passed where the segment closes, its close is not
    // known and the scan would end it where the coloured part ends. Colour on in
    // growing stretches until the close turns up or the whole text is coloured.
    qsizetype coloredThrough = m_colorThrough ? m_colorThrough(location) : kit::NotFound;
    qsizetype stretch = 64 * 1024;
    for (;;) {
        // A pass that went over the opening again made a new item for it.
        if (indexOfItemAt(openItem.get(), location) < 0 && !(openItem = sameItemAtLocation(*openItem, location))) {
            kit::log(QStringLiteral("No matching segment found (structureSegmentForOpenItem:)"));
            return nullptr;
        }
        qsizetype closeLocation = kit::NotFound;
        const QList<KELDocumentStructureSegmentRef> segments = segmentsFrom(
            m_storage ? m_storage->length() : 0, Range(location, 1), true, openItem.get(), &closeLocation);
        const KELDocumentStructureSegmentRef found = segments.isEmpty() ? nullptr : segments.first();
        if (!found) {
            kit::log(QStringLiteral("No matching segment found (structureSegmentForOpenItem:)"));
            return nullptr;
        }
        if (!m_colorThrough)
            return found;
        const qsizetype before = coloredThrough;
        if (found->closeItem() && closeLocation != kit::NotFound) {
            // A close found ahead of the colouring (a stretch coloured because it
            // showed) holds only once the colouring has got there.
            if (closeLocation <= coloredThrough)
                return found;
            coloredThrough = m_colorThrough(closeLocation);
        } else {
            coloredThrough = m_colorThrough(coloredThrough + stretch);
            stretch *= 2;
        }
        if (coloredThrough <= before)
            return found;
    }
}

KELDocumentStructureItemRef KELDocumentStructure::sameItemAtLocation(
    const KELDocumentStructureItem& item, qsizetype location)
{
    for (qsizetype i = indexOfLastItemStartingBeforeLocation(location);
         i >= 0 && absoluteLocationOfItemAtIndex(i) == location; --i) {
        const KELDocumentStructureItemRef& candidate = m_items[i];
        if (candidate->segmentType() == item.segmentType() && candidate->typeName() == item.typeName()
            && candidate->hasName(item.name()))
            return candidate;
    }
    return nullptr;
}

// --- Comments -------------------------------------------------------------------------------

Range KELDocumentStructure::rangeForCommentOperation(Range range, QString* typeName)
{
    SyntaxType* type = syntaxType();
    Range region(0, m_storage ? m_storage->length() : 0);
    SyntaxType* inner
        = type && m_storage ? type->nestedSyntaxTypeForKELHTMLView(m_storage, range.location, &region) : type;
    const QString name = inner ? inner->typeName() : QString();
    if (typeName)
        *typeName = name;
    Range r = range.length == 0 ? Range(range.location, 0) : Range::intersection(range, region);
    const qsizetype regionEnd = region.end();
    // From the item that ends at the range (an opening just before it) on, to the last
    // one that starts in it. Only the openings and ends of languages count: the others
    // are passed over without finding where they stand (Edit's menu asks this of a
    // whole-page selection as it opens).
    // A caret right before an opening ("|<?php") stands outside the language it opens.
    const qsizetype last = r.length == 0 ? indexOfLastItemStartingBeforeLocation(r.location)
        : r.end() > 0                    ? indexOfLastItemStartingBeforeLocation(r.end() - 1)
                                         : -1;
    for (qsizetype i = std::max<qsizetype>(0, indexOfLastItemEndingBeforeLocation(r.location)); i <= last; ++i) {
        if (!documentStructureItemCast<KELDocumentStructureSubtypeItem>(m_items.item(i)))
            continue;
        const Range item = locationRangeOfItemAtIndex(i);
        if (item.location >= r.end() && !(r.length == 0 && item.location == r.location))
            break;
        if (m_items.item(i)->typeName() != name) {
            // The opening or end of another language's region ("<?php") is never split.
            if (item.location < r.location && item.end() > r.location)
                r = Range(item.end(), std::max<qsizetype>(0, r.end() - item.end()));
            else if (item.location > r.location && item.location < r.end() && item.end() > r.end())
                r.length = item.location - r.location;
            continue;
        }
        if (item.location > r.location) {
            r.length = item.location - r.location;
        } else {
            const qsizetype e = item.end();
            if (e > r.end())
                return Range(kit::NotFound, 0);
            if (r.location <= e) {
                // A comment right after the opening would join it ("<?php//" opens nothing):
                // it starts after the blanks that follow.
                const bool hadText = r.end() > e;
                r = Range(e, r.end() - e);
                const QString text = currentString();
                while (r.length > 0 && r.location < text.size() && text.at(r.location).isSpace()) {
                    ++r.location;
                    --r.length;
                }
                while (!hadText && r.location < text.size()
                    && (text.at(r.location) == QLatin1Char(' ') || text.at(r.location) == QLatin1Char('\t')))
                    ++r.location;
                if (hadText && r.length == 0)
                    return Range(kit::NotFound, 0);
            }
        }
    }
    // Past the language's end (a selection from the last character of "?>"): its
    // comments would be text of the language around it.
    if (range.length > 0 && r.location >= regionEnd && regionEnd < (m_storage ? m_storage->length() : 0))
        return Range(kit::NotFound, 0);
    return r;
}

bool KELDocumentStructure::selectionIsLastToggle() const
{
    return m_lastToggle.valid && m_textView && m_textView->textStorage()
        && m_textView->textStorage()->charactersVersion() == m_lastToggle.version
        && m_textView->selectedRanges() == m_lastToggle.ranges;
}

bool KELDocumentStructure::canAddOrRemoveCommentsForSelection(bool* isCommented)
{
    if (selectionIsLastToggle()) {
        if (isCommented)
            *isCommented = m_lastToggle.added;
        return true;
    }
    bool commented = true;
    bool any = false;
    if (m_textView) {
        const QList<Range> ranges = m_textView->selectedRanges();
        for (const Range& selected : ranges) {
            QString typeName;
            const Range r = rangeForCommentOperation(selected, &typeName);
            KELDocumentStructureParser* parser = KELDocumentStructureParser::parserForType(typeName);
            if (r.location == kit::NotFound || !parser || !parser->supportsComments())
                continue;
            any = true;
            if (commented)
                commented = parser->isCommented(m_textView, r);
        }
    }
    if (!any)
        commented = false;
    if (isCommented)
        *isCommented = commented;
    return any;
}

bool KELDocumentStructure::isSelectionCommented()
{
    bool commented = false;
    canAddOrRemoveCommentsForSelection(&commented);
    return commented;
}

void KELDocumentStructure::addCommentsForSelection() { commentSelection(true); }

void KELDocumentStructure::removeCommentsForSelection() { commentSelection(false); }

void KELDocumentStructure::commentSelection(bool add)
{
    if (!m_textView)
        return;
    // Undoing the last press: the marks go back exactly where they were.
    const bool exact = selectionIsLastToggle() && m_lastToggle.added != add;
    const QList<std::pair<QString, Range>> previous = exact ? lastToggleWork().value(this) : QList<std::pair<QString, Range>>();
    m_lastToggle.valid = false;
    lastToggleWork().remove(this);
    const QList<Range> ranges = m_textView->selectedRanges();
    QList<Range> result;
    QList<std::pair<QString, Range>> work;
    qsizetype shift = 0;
    bool changed = false;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        Range moved(ranges[i].location + shift, ranges[i].length);
        QString typeName;
        Range r(kit::NotFound, 0);
        if (exact && i < previous.size() && ranges.size() == previous.size()) {
            typeName = previous[i].first;
            r = previous[i].second;
            if (r.location != kit::NotFound)
                r.location += shift;
        } else {
            r = rangeForCommentOperation(moved, &typeName);
        }
        KELDocumentStructureParser* parser = KELDocumentStructureParser::parserForType(typeName);
        if (r.location != kit::NotFound && parser && parser->supportsComments()) {
            qsizetype change = 0;
            const quint64 before = m_textView->textStorage()->charactersVersion();
            moved = add ? parser->addComments(m_textView, r, &change, exact)
                        : parser->removeComments(m_textView, r, &change);
            changed = changed || m_textView->textStorage()->charactersVersion() != before;
            shift += change;
            work.append({ typeName, moved });
        } else {
            work.append({ QString(), Range(kit::NotFound, 0) });
        }
        result.append(moved);
    }
    if (!result.isEmpty())
        m_textView->setSelectedRanges(result);
    if (changed && m_textView->textStorage()) {
        m_lastToggle = { m_textView->textStorage()->charactersVersion(), m_textView->selectedRanges(), add, true };
        // The ranges worked on, as they stand in the new text.
        lastToggleWork().insert(this, work);
    }
}

qsizetype KELDocumentStructure::memoryBytes() const
{
    // The list's entries are counted with each item.
    qsizetype bytes = m_items.memoryBytes() - m_items.size() * KELDocumentStructureItem::ListEntryBytes;
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        bytes += it.item()->memoryBytes();
    return bytes;
}
