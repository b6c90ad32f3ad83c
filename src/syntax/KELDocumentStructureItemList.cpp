/*
 * Keeps an outline's entries in blocks, each holding item slot numbers, either as runs of
 * consecutive slots or listed, plus offsets from the block's base in 16 bits, widened to 32 when
 * one does not fit. The list keeps each block's first index in m_starts, recomputed by
 * updateStartsFrom() from the first block an edit touched onward. insert() picks a block and
 * splits it at 2 * BlockLength. remove() erases across blocks, drops the emptied ones, joins a
 * short pair and releases the items. When many are released at once, release goes a slice per
 * event-loop turn, and g_slicesWaiting counts the slices still pending.
 */
#include "syntax/KELDocumentStructureItemList.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

// --- A block --------------------------------------------------------------------------------

void KELDocumentStructureItemList::Block::widen()
{
    // Widening is one-way: a block goes back to 16 bits only when it empties and insert() resets
    // it.
    if (m_wide)
        return;
    m_wideOffsets.assign(m_offsets.begin(), m_offsets.end());
    // A fresh vector frees the capacity, which memoryBytes() counts and clear() would keep.
    m_offsets = std::vector<quint16>();
    m_wide = true;
}

quint32 KELDocumentStructureItemList::Block::slotInLaterRun(size_t k) const
{
    // Only reached for k at or past the first explicit run, so the run before the first start
    // greater than k holds k. With runs {3, 50} and {7, 90}, k = 8 lands in the second: 90 + 1 =
    // 91.
    const auto run = std::prev(
        std::upper_bound(m_runs.begin(), m_runs.end(), k, [](size_t index, const Run& r) { return index < r.start; }));
    return run->first + quint32(k - run->start);
}

void KELDocumentStructureItemList::Block::setSlots(const std::vector<quint32>& slots)
{
    m_runs.clear();
    // Each break in consecutive slots starts a run. Slots 10, 11, 12, 40, 41 give m_firstSlot 10
    // and one run {3, 40}.
    m_firstSlot = slots.empty() ? 0 : slots.front();
    for (size_t k = 1; k < slots.size(); ++k)
        if (slots[k] != slots[k - 1] + 1)
            m_runs.push_back(Run { quint32(k), slots[k] });
    // A run takes twice a listed slot's bytes.
    m_slotsListed = m_runs.size() * 2 > slots.size();
    if (m_slotsListed) {
        m_runs = std::vector<Run>();
        m_slots = slots;
    } else {
        m_slots = std::vector<quint32>();
        m_runs.shrink_to_fit();
    }
}

void KELDocumentStructureItemList::Block::rebase(qsizetype location)
{
    // A location before the base makes `by` positive. All offsets are checked first, so the block
    // widens before any narrow offset could wrap. With base 1000 and location 990, an offset of
    // 65530 would become 65540, so the block widens.
    const qsizetype by = base - location;
    if (!m_wide)
        for (const quint16 offset : m_offsets)
            if (!fitsNarrow(offset + by)) {
                widen();
                break;
            }
    if (m_wide)
        for (qint32& offset : m_wideOffsets)
            offset = qint32(offset + by);
    else
        for (quint16& offset : m_offsets)
            offset = quint16(offset + by);
    base = location;
}

void KELDocumentStructureItemList::Block::insert(size_t k, quint32 slot, qsizetype location)
{
    // A block emptied by erase() keeps its old form and runs, so they are dropped here.
    if (m_size == 0) {
        // An empty block takes the most compact form again.
        *this = Block();
        base = location;
        m_firstSlot = slot;
    } else if (location < base) {
        rebase(location);
    }
    const qsizetype offset = location - base;
    if (!m_wide && !fitsNarrow(offset))
        widen();
    if (m_wide)
        m_wideOffsets.insert(m_wideOffsets.begin() + qsizetype(k), qint32(offset));
    else
        m_offsets.insert(m_offsets.begin() + qsizetype(k), quint16(offset));
    if (m_slotsListed) {
        m_slots.insert(m_slots.begin() + qsizetype(k), slot);
    } else if (k == m_size) {
        // m_size has not been bumped yet, so m_size + 1 is the count after the insert. A slot that
        // follows the last one extends the current run and stores nothing.
        if (m_size > 0 && slot != slotAt(k - 1) + 1) {
            m_runs.push_back(Run { m_size, slot });
            // Example: four entries in slots 4, 5, 9, 20 hold runs {2, 9} and {3, 20}: 4 > 4 is
            // false. Appending 30 makes 3 runs, and 6 > 5 lists the slots.
            if (m_runs.size() * 2 > m_size + 1) {
                std::vector<quint32> slots(m_size + 1);
                for (size_t j = 0; j < m_size; ++j)
                    slots[j] = slotAt(j);
                slots[m_size] = slot;
                setSlots(slots);
            }
        }
    } else {
        insertIntoRuns(k, slot);
    }
    ++m_size;
}

void KELDocumentStructureItemList::Block::insertIntoRuns(size_t k, quint32 slot)
{
    // Recolouring the middle of a page inserts item after item into full blocks: the
    // run holding entry k is cut there and the runs after it move up one entry, in
    // steps of the runs, not of the block's entries.
    const quint32 displaced = slotAt(k);
    // The new slot extends the run of entry k - 1, so it needs no run of its own.
    const bool continuesBefore = k > 0 && slot == slotAt(k - 1) + 1;
    // The runs with the first one's start made explicit.
    std::vector<Run> runs;
    runs.reserve(m_runs.size() + 3);
    // The first run is made explicit at start 0 so it is handled like the rest. It is split off
    // again below.
    runs.push_back(Run { 0, m_firstSlot });
    runs.insert(runs.end(), m_runs.begin(), m_runs.end());
    const size_t r = size_t(std::prev(std::upper_bound(runs.begin(), runs.end(), k,
                                [](size_t index, const Run& run) { return index < run.start; }))
        - runs.begin());
    std::vector<Run> out(runs.begin(), runs.begin() + qsizetype(r));
    // The part of run r before k stays only when it is not empty.
    if (runs[r].start < k)
        out.push_back(runs[r]);
    if (k == 0 || !continuesBefore)
        out.push_back(Run { quint32(k), slot });
    // The entry pushed to k + 1 keeps its slot through a run starting at that slot, unless it
    // directly follows the new one. Example: 5 entries in slots 100..104, and slot 7 inserted at k
    // = 2, give runs {2, 7} and {3, 102}.
    if (displaced != slot + 1)
        out.push_back(Run { quint32(k + 1), displaced });
    for (size_t j = r + 1; j < runs.size(); ++j)
        out.push_back(Run { runs[j].start + 1, runs[j].first });
    m_firstSlot = out.front().first;
    m_runs.assign(out.begin() + 1, out.end());
    // The m_size + 1 bound counts the entry being inserted; insert() bumps m_size after this
    // returns.
    if (m_runs.size() * 2 > m_size + 1) {
        // Runs would take more than the slots listed.
        std::vector<quint32> slots(m_size + 1);
        for (size_t j = 0; j <= m_size; ++j)
            slots[j] = slotAt(j);
        setSlots(slots);
    }
}

void KELDocumentStructureItemList::Block::erase(size_t k, size_t n)
{
    if (n == 0)
        return;
    if (m_wide)
        m_wideOffsets.erase(m_wideOffsets.begin() + qsizetype(k), m_wideOffsets.begin() + qsizetype(k + n));
    else
        m_offsets.erase(m_offsets.begin() + qsizetype(k), m_offsets.begin() + qsizetype(k + n));
    if (m_slotsListed) {
        m_slots.erase(m_slots.begin() + qsizetype(k), m_slots.begin() + qsizetype(k + n));
    } else if (k + n == m_size) {
        // The runs from the end go.
        while (!m_runs.empty() && m_runs.back().start >= k)
            m_runs.pop_back();
    } else {
        // A middle erase rebuilds the slot list and picks runs or a list anew. The base is not
        // moved, so the remaining locations are unchanged.
        std::vector<quint32> slots;
        slots.reserve(m_size - n);
        for (size_t j = 0; j < m_size; ++j)
            if (j < k || j >= k + n)
                slots.push_back(slotAt(j));
        setSlots(slots);
    }
    m_size -= quint32(n);
}

void KELDocumentStructureItemList::Block::shiftFrom(size_t k, qsizetype delta)
{
    // Moving the base shifts every entry at once.
    if (k == 0) {
        base += delta;
        return;
    }
    // A negative delta can make an offset negative. Only the signed 32-bit form holds that, so
    // this also widens.
    if (!m_wide)
        for (size_t j = k; j < m_size; ++j)
            if (!fitsNarrow(m_offsets[j] + delta)) {
                widen();
                break;
            }
    if (m_wide)
        for (size_t j = k; j < m_size; ++j)
            m_wideOffsets[j] = qint32(m_wideOffsets[j] + delta);
    else
        for (size_t j = k; j < m_size; ++j)
            m_offsets[j] = quint16(m_offsets[j] + delta);
}

KELDocumentStructureItemList::Block KELDocumentStructureItemList::Block::takeFrom(size_t k)
{
    Block tail;
    // Re-inserting lets the tail take its own base and the most compact form, instead of copying
    // this block's.
    for (size_t j = k; j < m_size; ++j)
        tail.insert(j - k, slotAt(j), locationAt(j));
    erase(k, m_size - k);
    // Capacities are trimmed because memoryBytes() counts capacity, not size.
    m_offsets.shrink_to_fit();
    m_wideOffsets.shrink_to_fit();
    m_slots.shrink_to_fit();
    m_runs.shrink_to_fit();
    return tail;
}

void KELDocumentStructureItemList::Block::appendAll(const Block& other)
{
    // Each insert at the end may rebase, widen or start a run, like any other insert.
    for (size_t j = 0; j < other.m_size; ++j)
        insert(m_size, other.slotAt(j), other.locationAt(j));
}

qsizetype KELDocumentStructureItemList::Block::memoryBytes() const
{
    return qsizetype(m_offsets.capacity() * sizeof(quint16) + m_wideOffsets.capacity() * sizeof(qint32)
        + m_slots.capacity() * sizeof(quint32) + m_runs.capacity() * sizeof(Run));
}

// --- The list -------------------------------------------------------------------------------

void KELDocumentStructureItemList::release(quint32 slot) { KELDocumentStructureItem::itemInSlot(slot)->releaseItem(); }

void KELDocumentStructureItemList::updateStartsFrom(size_t block)
{
    m_starts.resize(m_blocks.size());
    // Each block's start is the previous start plus the previous size. With starts [0, 512] and
    // sizes [512, 300, 200], refreshing from block 1 gives 512 and then 812.
    qsizetype start = block == 0 ? 0 : m_starts[block - 1] + qsizetype(m_blocks[block - 1].size());
    for (size_t b = block; b < m_blocks.size(); ++b) {
        m_starts[b] = start;
        start += qsizetype(m_blocks[b].size());
    }
}

void KELDocumentStructureItemList::insert(qsizetype i, KELDocumentStructureItemRef item, qsizetype location)
{
    // A null item is ignored, and an out-of-range index is clamped to the ends.
    if (!item)
        return;
    i = std::clamp<qsizetype>(i, 0, m_size);
    const quint32 slot = KELDocumentStructureItem::slotNumberOf(item.get());
    size_t b;
    size_t k;
    if (i == m_size) {
        // At the end of the text (colouring goes on from the top) items go into the
        // last block, or start one when it is full or they would make it less compact.
        if (m_blocks.empty() || m_blocks.back().size() >= BlockLength
            || (m_blocks.back().size() >= CompactBlockMinimum && !m_blocks.back().appendKeepsForm(location))) {
            m_blocks.emplace_back();
            m_starts.push_back(m_size);
        }
        b = m_blocks.size() - 1;
        k = m_blocks[b].size();
    } else {
        // Elsewhere into the block holding the item they go before, or at the end of
        // the block before when that item is the first of its block.
        b = blockOf(i);
        k = size_t(i - m_starts[b]);
        // Inserting before a block's first item grows the block before it, leaving the later
        // block's base and runs alone.
        if (k == 0 && b > 0) {
            --b;
            k = m_blocks[b].size();
        }
    }
    Block& block = m_blocks[b];
    block.insert(k, slot, location);
    // The caller's reference becomes the list's own without a retain. release(slot) gives it up
    // later.
    item.take(); // the list's reference
    ++m_size;
    // A block of 1024 entries splits into two of 512.
    if (block.size() >= 2 * BlockLength) {
        Block tail = block.takeFrom(BlockLength);
        m_blocks.insert(m_blocks.begin() + qsizetype(b) + 1, std::move(tail));
    }
    updateStartsFrom(b);
}

void KELDocumentStructureItemList::shiftLocationsFrom(qsizetype i, qsizetype delta)
{
    if (i < 0 || i >= m_size || delta == 0)
        return;
    // Only the block holding i changes offsets; each later block only moves its base.
    const size_t b = blockOf(i);
    m_blocks[b].shiftFrom(size_t(i - m_starts[b]), delta);
    for (size_t later = b + 1; later < m_blocks.size(); ++later)
        m_blocks[later].base += delta;
}

void KELDocumentStructureItemList::remove(qsizetype i, qsizetype n)
{
    if (i < 0 || i >= m_size)
        return;
    // n is clipped to the entries that exist; zero or negative does nothing.
    n = std::min(n, m_size - i);
    if (n <= 0)
        return;
    size_t b = blockOf(i);
    const size_t first = b;
    qsizetype offset = i - m_starts[b];
    qsizetype left = n;
    // Let go of last first: the slots of items made last are taken again in order.
    std::vector<quint32> released;
    released.reserve(size_t(n));
    // b ends one past the last block touched, so only blocks in [first, b) can have emptied.
    while (left > 0 && b < m_blocks.size()) {
        Block& block = m_blocks[b];
        const qsizetype take = std::min(left, qsizetype(block.size()) - offset);
        for (qsizetype k = offset; k < offset + take; ++k)
            released.push_back(block.slotAt(size_t(k)));
        block.erase(size_t(offset), size_t(take));
        left -= take;
        offset = 0;
        ++b;
    }
    m_size -= n;
    // An edit of a whole large page drops 800,000 items at once: letting go of them
    // takes ~100 ms, so beyond a slice's worth it goes on over the next turns.
    if (released.size() > ReleaseSliceItems && QCoreApplication::instance())
        releaseSlotsInSlices(std::make_shared<std::vector<quint32>>(std::move(released)));
    else
        std::for_each(released.rbegin(), released.rend(), release);
    // Blocks emptied go; a small block joins the next one while they stay short.
    size_t from = first;
    m_blocks.erase(std::remove_if(m_blocks.begin() + qsizetype(first), m_blocks.begin() + qsizetype(b),
                       [](const Block& block) { return block.empty(); }),
        m_blocks.begin() + qsizetype(b));
    // Only the first surviving block and its neighbour are checked for joining, and only when
    // together they hold at most BlockLength entries.
    if (from < m_blocks.size() && from + 1 < m_blocks.size()
        && m_blocks[from].size() + m_blocks[from + 1].size() <= BlockLength) {
        m_blocks[from].appendAll(m_blocks[from + 1]);
        m_blocks.erase(m_blocks.begin() + qsizetype(from) + 1);
    }
    if (from > 0)
        --from;
    // Refreshing starts from the block before is bounded so it never indexes past the blocks left.
    updateStartsFrom(std::min(from, m_blocks.empty() ? 0 : m_blocks.size() - 1));
    if (m_blocks.empty())
        m_starts.clear();
}

void KELDocumentStructureItemList::clear()
{
    for (const Block& block : m_blocks)
        block.forEachSlot(release);
    m_blocks.clear();
    m_starts.clear();
    m_size = 0;
}

void KELDocumentStructureItemList::clearInSlices()
{
    constexpr size_t FewBlocks = 64;
    // Up to 64 blocks, or no application, are released at once.
    if (m_blocks.size() <= FewBlocks || !QCoreApplication::instance()) {
        clear();
        return;
    }
    // The list is empty before any item is released. The shared pointer keeps the blocks alive
    // across the timer callbacks.
    auto blocks = std::make_shared<std::vector<Block>>(std::move(m_blocks));
    m_blocks.clear();
    m_starts.clear();
    m_size = 0;
    // m_lastBlock is reset because it may point past the empty list's blocks.
    m_lastBlock = 0;
    releaseSlice(blocks);
}

namespace {
// Slices of items let go of, waiting for their turn (all on the window's thread).
int g_slicesWaiting = 0;
} // namespace

void KELDocumentStructureItemList::releaseSlotsInSlices(const std::shared_ptr<std::vector<quint32>>& slots)
{
    // Slots are taken from the back, so the items made last are released first.
    for (size_t k = 0; k < ReleaseSliceItems && !slots->empty(); ++k) {
        release(slots->back());
        slots->pop_back();
    }
    if (!slots->empty()) {
        ++g_slicesWaiting;
        // A zero-time single shot runs on a later turn of this thread's event loop. The counter
        // drops before the next slice, which may schedule one again.
        QTimer::singleShot(0, [slots] {
            --g_slicesWaiting;
            releaseSlotsInSlices(slots);
        });
    }
}

void KELDocumentStructureItemList::releaseSlice(const std::shared_ptr<std::vector<Block>>& blocks)
{
    // About 32,000 items a turn, a few milliseconds.
    constexpr size_t SliceBlocks = ReleaseSliceItems / BlockLength;
    for (size_t k = 0; k < SliceBlocks && !blocks->empty(); ++k) {
        blocks->back().forEachSlot(release);
        blocks->pop_back();
    }
    if (!blocks->empty()) {
        ++g_slicesWaiting;
        QTimer::singleShot(0, [blocks] {
            --g_slicesWaiting;
            releaseSlice(blocks);
        });
    }
}

bool KELDocumentStructureItemList::isReleasingInSlices()
{
    // Stays true until the last scheduled slice has run.
    return g_slicesWaiting > 0;
}

qsizetype KELDocumentStructureItemList::indexOf(const KELDocumentStructureItem* item) const
{
    if (!item)
        return -1;
    // Compared by address: the item may be one the list has never held.
    qsizetype index = 0;
    // Every entry's slot is turned back into an item and compared, so the cost grows with the
    // whole list.
    for (const Block& block : m_blocks)
        for (size_t k = 0; k < block.size(); ++k, ++index)
            if (KELDocumentStructureItem::itemInSlot(block.slotAt(k)) == item)
                return index;
    return -1;
}

qsizetype KELDocumentStructureItemList::indexOf(const KELDocumentStructureItemRef& item) const
{
    return indexOf(item.get());
}

QList<KELDocumentStructureItemRef> KELDocumentStructureItemList::mid(qsizetype i, qsizetype n) const
{
    QList<KELDocumentStructureItemRef> out;
    i = std::clamp<qsizetype>(i, 0, m_size);
    // A negative n means up to the end.
    n = n < 0 ? m_size - i : std::min(n, m_size - i);
    out.reserve(n);
    for (auto it = iteratorAt(i); n > 0; ++it, --n)
        out.append(*it);
    return out;
}

KELDocumentStructureItemList::const_iterator KELDocumentStructureItemList::iteratorAt(qsizetype i) const
{
    // An index equal to the size, or one out of range, gives end().
    if (i >= m_size || i < 0)
        return end();
    const size_t b = blockOf(i);
    return const_iterator(&m_blocks, b, size_t(i - m_starts[b]));
}

qsizetype KELDocumentStructureItemList::memoryBytes() const
{
    // Capacities of the block vector, the starts and each block's vectors are counted, but not the
    // items themselves.
    qsizetype bytes = qsizetype(m_blocks.capacity() * sizeof(Block) + m_starts.capacity() * sizeof(qsizetype));
    for (const Block& block : m_blocks)
        bytes += block.memoryBytes();
    return bytes;
}
