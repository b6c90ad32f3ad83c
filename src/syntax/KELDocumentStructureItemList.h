#pragma once
// The items of an outline in the order of the text, with where each stands, kept in
// blocks of a few hundred: an item found or dropped anywhere in an outline of a
// million moves the entries of its block and a start per block, not every entry
// after it; an edit shifts the locations of one block's entries and a base per block.
// A block keeps its entries' locations from its base in 16 bits while they fit (32
// otherwise), and the numbers of its items' slots by runs: items made one after
// another as colouring goes down a page sit in slots one after another, so a block
// keeps a number for a run of them. An entry then takes about 2 bytes. The list
// holds a reference to each item it lists.

#include "syntax/KELDocumentStructureItem.h"

#include <QList>

#include <iterator>
#include <memory>
#include <vector>

class KELDocumentStructureItemList
{
public:
    KELDocumentStructureItemList() = default;
    ~KELDocumentStructureItemList() { clear(); }
    KELDocumentStructureItemList(const KELDocumentStructureItemList&) = delete;
    KELDocumentStructureItemList& operator=(const KELDocumentStructureItemList&) = delete;

    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    /// The item at i, held by the list.
    KELDocumentStructureItem* item(qsizetype i) const
    {
        const size_t b = blockOf(i);
        return KELDocumentStructureItem::itemInSlot(m_blocks[b].slotAt(size_t(i - m_starts[b])));
    }
    KELDocumentStructureItemRef at(qsizetype i) const { return KELDocumentStructureItemRef(item(i)); }
    KELDocumentStructureItemRef operator[](qsizetype i) const { return at(i); }
    KELDocumentStructureItemRef first() const { return at(0); }
    KELDocumentStructureItemRef last() const { return at(m_size - 1); }
    /// Where the item at i stands in the text.
    qsizetype locationAt(qsizetype i) const
    {
        const size_t b = blockOf(i);
        return m_blocks[b].locationAt(size_t(i - m_starts[b]));
    }

    /// Inserts the item, standing at the location, at i.
    void insert(qsizetype i, KELDocumentStructureItemRef item, qsizetype location);
    void append(KELDocumentStructureItemRef item, qsizetype location) { insert(m_size, std::move(item), location); }
    void remove(qsizetype i, qsizetype n = 1);
    void clear();
    /// Empties the list at once and lets go of its items a slice per turn of the event
    /// loop when there are many: a million at once held the window as a page closed.
    void clearInSlices();
    /// Whether items let go of in slices are still waiting for their turns (tests).
    static bool isReleasingInSlices();
    /// Moves the items from i on by delta characters.
    void shiftLocationsFrom(qsizetype i, qsizetype delta);

    /// Linear searches, by identity.
    qsizetype indexOf(const KELDocumentStructureItemRef& item) const;
    qsizetype indexOf(const KELDocumentStructureItem* item) const;
    bool contains(const KELDocumentStructureItemRef& item) const { return indexOf(item) >= 0; }
    QList<KELDocumentStructureItemRef> mid(qsizetype i, qsizetype n = -1) const;
    QList<KELDocumentStructureItemRef> toList() const { return mid(0); }

private:
    // A block's entries: where each stands from the base, in 16 bits while every one
    // fits (32 otherwise), and the numbers of the items' slots, a number for each run
    // of slots one after another (each one's own when runs are short).
    class Block
    {
    public:
        qsizetype base = 0;

        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        quint32 slotAt(size_t k) const
        {
            if (m_slotsListed)
                return m_slots[k];
            return m_runs.empty() || k < m_runs.front().start ? m_firstSlot + quint32(k) : slotInLaterRun(k);
        }
        qsizetype locationAt(size_t k) const
        {
            return base + (m_wide ? qsizetype(m_wideOffsets[k]) : qsizetype(m_offsets[k]));
        }
        /// Whether an entry appended at the location keeps the block's locations in 16 bits.
        bool appendKeepsForm(qsizetype location) const { return m_wide || fitsNarrow(location - base); }
        void insert(size_t k, quint32 slot, qsizetype location);
        void erase(size_t k, size_t n);
        void shiftFrom(size_t k, qsizetype delta);
        /// Moves the entries from k on into a block of their own.
        Block takeFrom(size_t k);
        void appendAll(const Block& other);
        qsizetype memoryBytes() const;
        template <typename F> void forEachSlot(F f) const
        {
            for (size_t k = 0; k < m_size; ++k)
                f(slotAt(k));
        }

    private:
        static bool fitsNarrow(qsizetype offset) { return offset >= 0 && offset <= 0xFFFF; }
        void widen();
        quint32 slotInLaterRun(size_t k) const;
        // Inserts the slot at entry k (not the end) of a block that keeps its slots in runs.
        void insertIntoRuns(size_t k, quint32 slot);
        // Keeps the slots in runs, or listed when runs would take more.
        void setSlots(const std::vector<quint32>& slots);
        // Moves the base to the location, keeping every entry where it stands.
        void rebase(qsizetype location);

        std::vector<quint16> m_offsets;
        std::vector<qint32> m_wideOffsets;
        // Entries from `start` on sit in slots one after another from `first`.
        struct Run
        {
            quint32 start;
            quint32 first;
        };
        // The slots: of a first run from m_firstSlot and of the runs after it, or listed.
        std::vector<Run> m_runs;
        std::vector<quint32> m_slots;
        quint32 m_firstSlot = 0;
        quint32 m_size = 0;
        bool m_wide = false;
        bool m_slotsListed = false;
    };

public:
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = KELDocumentStructureItemRef;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        // The list keeps slot numbers: an entry is handed out as a new reference.
        using reference = KELDocumentStructureItemRef;

        const_iterator() = default;
        reference operator*() const { return KELDocumentStructureItemRef(item()); }
        KELDocumentStructureItem* item() const
        {
            return KELDocumentStructureItem::itemInSlot((*m_blocks)[m_block].slotAt(m_offset));
        }
        const_iterator& operator++()
        {
            if (++m_offset == (*m_blocks)[m_block].size()) {
                ++m_block;
                m_offset = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& o) const { return m_block == o.m_block && m_offset == o.m_offset; }
        bool operator!=(const const_iterator& o) const { return !(*this == o); }

    private:
        friend class KELDocumentStructureItemList;
        const_iterator(const std::vector<Block>* blocks, size_t block, size_t offset)
            : m_blocks(blocks)
            , m_block(block)
            , m_offset(offset)
        {
        }
        const std::vector<Block>* m_blocks = nullptr;
        size_t m_block = 0;
        size_t m_offset = 0;
    };
    const_iterator begin() const { return const_iterator(&m_blocks, 0, 0); }
    const_iterator end() const { return const_iterator(&m_blocks, m_blocks.size(), 0); }
    /// The bytes the list itself takes (its entries and blocks).
    qsizetype memoryBytes() const;
    /// The iterator at item i (end() for the size).
    const_iterator iteratorAt(qsizetype i) const;

private:
    static constexpr size_t BlockLength = 512;
    /// Items let go of in one turn of the event loop when many go at once.
    static constexpr size_t ReleaseSliceItems = 32 * 1024;
    // A block this long whose locations an item at the end would take past 16 bits is
    // left as it is: the item starts a block of its own.
    static constexpr size_t CompactBlockMinimum = 64;
    // The block holding item i (0 <= i < size).
    size_t blockOf(qsizetype i) const
    {
        // Readers go through the list in order: mostly the block read last.
        const size_t last = m_lastBlock;
        if (last < m_starts.size() && m_starts[last] <= i && i - m_starts[last] < qsizetype(m_blocks[last].size()))
            return last;
        // The last block starting at or before i.
        size_t lo = 0;
        size_t hi = m_starts.size();
        while (hi - lo > 1) {
            const size_t mid = (lo + hi) / 2;
            if (m_starts[mid] <= i)
                lo = mid;
            else
                hi = mid;
        }
        m_lastBlock = lo;
        return lo;
    }
    void updateStartsFrom(size_t block);
    static void release(quint32 slot);
    static void releaseSlice(const std::shared_ptr<std::vector<Block>>& blocks);
    /// Lets go of the slots, last first, about 32,000 a turn of the event loop.
    static void releaseSlotsInSlices(const std::shared_ptr<std::vector<quint32>>& slots);

    std::vector<Block> m_blocks;
    // The index of each block's first item.
    std::vector<qsizetype> m_starts;
    qsizetype m_size = 0;
    // The block blockOf() found last (read on the main thread only, like the list).
    mutable size_t m_lastBlock = 0;
};
