#pragma once
// The runs of one attribute over a text: (start, value id) pairs covering the text, no
// two neighbours equal. Kept in blocks whose starts move together, so an edit shifts
// a few block offsets instead of every later run, whatever the number of runs; and the
// blocks after an edit move by one pending shift, so that edits made one after the
// other, forwards (typing) or backwards (a change of every line, made last first),
// each move only the blocks between them and the one before.
// Values are small ids into a value table (0: no value), so comparing two values is
// comparing two integers. A coloured page holds millions of runs, so a run costs 2 bytes:
// its start relative to its block in the upper 12 bits, and its value as a 4-bit slot in
// the block's own palette of sixteen values (a stretch of a page a block covers meets
// a handful of colours, and the value of what is not coloured yet). A block whose
// starts would pass 12 bits, or that meets more values than its palette holds, is
// split; the last run of a block may reach any length.

#include "kit/Types.h"

#include <QHash>
#include <QMutex>
#include <QVariant>
#include <algorithm>
#include <array>
#include <deque>
#include <vector>

namespace kit {

/// The id of an attribute value in its table; 0 is "no value".
using AttributeValueId = quint32;

/// How the value table files the values of one type: equal values (as QVariant
/// compares them) must hash alike. Strings, colours, numbers and byte arrays are known;
/// a type of the program's own registers its hash before its first value is interned
/// (a type without one is filed by its type alone: every new value of it is compared
/// with all the others of that type in the table).
using AttributeValueHash = size_t (*)(const QVariant& value);
void registerAttributeValueHash(QMetaType type, AttributeValueHash hash);

/// Interned attribute values: equal values (QVariant equality) share one id.
class AttributeValueTable {
public:
    AttributeValueTable();
    /// The id of the value, added when new; 0 for an invalid value.
    AttributeValueId intern(const QVariant& value);
    /// The value of an id (an invalid value for 0 or an unknown id).
    /// The reference stays good while the table grows (not across compact()).
    const QVariant& value(AttributeValueId id) const
    {
        return id < m_values.size() ? m_values[id] : m_values.front();
    }
    qsizetype size() const { return qsizetype(m_values.size()); }
    /// Bytes the table holds (the values' own payloads left out).
    qsizetype bytesUsed() const;
    /// Keeps only the ids marked in `used` (indexed by id); answers the old-to-new map.
    std::vector<AttributeValueId> compact(const std::vector<bool>& used);
    /// Tests: the most values filed under one hash (a new value is compared with each).
    qsizetype mostValuesUnderOneHashForTesting() const;

private:
    std::deque<QVariant> m_values;
    QMultiHash<size_t, AttributeValueId> m_index;
};

class AttributeRunList {
public:
    using Value = AttributeValueId;

    bool isEmpty() const { return m_blocks.empty(); }
    void clear()
    {
        disposeBlocks(std::move(m_blocks));
        m_blocks.clear();
        m_pendingFrom = size_t(-1);
        m_pendingShift = 0;
    }
    qsizetype runCount() const;
    /// Bytes the list holds.
    qsizetype bytesUsed() const;

    /// The old stretch [a, b) of a text of length total becomes [a, a + newLength) with
    /// value (nothing when newLength is 0); what follows moves by newLength - (b - a).
    void replaceSpan(qsizetype a, qsizetype b, qsizetype total, qsizetype newLength, Value value);
    /// One replacement of a sweep: the old stretch [a, b) becomes newLength characters.
    struct Span {
        qsizetype a = 0;
        qsizetype b = 0;
        qsizetype newLength = 0;
    };
    /// Replacements sorted by position and not overlapping (as TextStorage takes them),
    /// made in one sweep over the runs they meet; the blocks between and after them only
    /// move. The new characters of each take the value text typed there would: that of
    /// the first character it replaces, for an insertion that of the character before,
    /// at the start of the text that of the character after. The result is that of
    /// replaceSpan() for each, last first.
    void replaceSpans(const std::vector<Span>& spans, qsizetype total);
    /// Sets [a, b) of a text of length total to value, the length unchanged; answers
    /// whether anything changed. One lookup when the stretch lies within one run, the
    /// common case of colouring, and an append when writes come in order.
    bool assign(qsizetype a, qsizetype b, qsizetype total, Value value);
    /// A run given by where it starts and its value; it lasts until the next one starts.
    struct RunStart {
        qsizetype start = 0;
        Value value = 0;
    };
    /// Sets [a, b) of a text of length total to the runs (rising starts, the first at a,
    /// the last lasting to b), the length unchanged, in one sweep over the blocks it
    /// meets: what many assign() calls in a row would make, at a fraction of the cost.
    void assignRuns(qsizetype a, qsizetype b, qsizetype total, const std::vector<RunStart>& runs);
    /// The value at index and its run (the whole run of equal values).
    Value valueAt(qsizetype index, qsizetype total, Range* run = nullptr) const;
    /// Calls f(start, length, value) for each run meeting range, clipped to it, in order;
    /// stop by returning false.
    template <class F>
    void forEachRun(Range range, qsizetype total, F&& f) const;
    /// Whether every character of the range (within the text) holds the value.
    bool holds(Range range, qsizetype total, Value value) const;
    /// Replaces every value v by map[v]; runs that come to hold their neighbour's value join it.
    void remapValues(const std::vector<Value>& map);
    /// Marks the values in use.
    void markValues(std::vector<bool>& used) const;

    /// Tests: small blocks exercise the block boundaries.
    static void setBlockSizeForTesting(qsizetype size);
    /// The greatest start within a block, and the values a block's palette holds.
    static constexpr qsizetype MostBlockStart = 4095;
    static constexpr int MostPaletteValues = 16;
    /// Tests: those limits made small to exercise the splits they cause.
    static void setBlockLimitsForTesting(qsizetype maxStart, int paletteSize);
    /// Tests: whether every block keeps within those limits (starts rising from its
    /// offset up to the greatest start, no more values than its palette holds, each run's
    /// slot in it, no more than twice the block size of runs, none empty).
    bool keepsLimitsForTesting() const;

private:
    // A block's palette: the distinct values its runs hold, kept in the block.
    class Palette {
    public:
        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        Value operator[](size_t i) const { return m_values[i]; }
        Value& operator[](size_t i) { return m_values[i]; }
        void push_back(Value v) { m_values[m_size++] = v; }
        void resize(size_t n) { m_size = quint8(n); }
        void assign(const std::vector<Value>& values)
        {
            std::copy(values.begin(), values.end(), m_values.begin());
            m_size = quint8(values.size());
        }

    private:
        std::array<Value, MostPaletteValues> m_values{};
        quint8 m_size = 0;
    };
    struct Block {
        static constexpr int SlotBits = 4;
        static constexpr quint16 SlotMask = (1 << SlotBits) - 1;
        qsizetype offset = 0; // of blocks from m_pendingFrom on, without the pending shift
        // Each run's start relative to offset (rising) above its value's slot in the palette.
        std::vector<quint16> runs;
        Palette palette; // distinct values
        static quint16 pack(qsizetype start, int slot) { return quint16(start << SlotBits | slot); }
        size_t size() const { return runs.size(); }
        qsizetype start(size_t run) const { return runs[run] >> SlotBits; }
        qsizetype lastStart() const { return runs.back() >> SlotBits; }
        int slot(size_t run) const { return runs[run] & SlotMask; }
        void setStart(size_t run, qsizetype start) { runs[run] = pack(start, slot(run)); }
        void setSlot(size_t run, int slot) { runs[run] = quint16((runs[run] & ~SlotMask) | slot); }
        /// The runs from `from` on start delta later (their starts stay within 12 bits).
        void shiftStarts(size_t from, qsizetype delta)
        {
            const auto by = quint16(delta * (1 << SlotBits));
            for (size_t j = from; j < runs.size(); ++j)
                runs[j] = quint16(runs[j] + by);
        }
        /// The first run starting after rel (size() when none).
        size_t firstAfter(qsizetype rel) const
        {
            return size_t(std::upper_bound(runs.begin(), runs.end(), rel,
                                           [](qsizetype v, quint16 r) { return v < qsizetype(r >> SlotBits); })
                          - runs.begin());
        }
        /// The first run starting at or after rel (size() when none).
        size_t firstFrom(qsizetype rel) const
        {
            return size_t(std::lower_bound(runs.begin(), runs.end(), rel,
                                           [](quint16 r, qsizetype v) { return qsizetype(r >> SlotBits) < v; })
                          - runs.begin());
        }
        Value value(size_t run) const { return palette[size_t(slot(run))]; }
        Value lastValue() const { return palette[size_t(runs.back() & SlotMask)]; }
        /// Room for n more runs. A block grows by an eighth, not by doubling: one that is
        /// appended to and then left (its palette full) keeps little room it never uses.
        void makeRoom(size_t n)
        {
            if (runs.size() + n > runs.capacity())
                runs.reserve(runs.size() + n + runs.size() / 8 + 8);
        }
        void insert(size_t at, qsizetype start, int slot)
        {
            makeRoom(1);
            runs.insert(runs.begin() + qsizetype(at), pack(start, slot));
        }
        void erase(size_t at) { runs.erase(runs.begin() + qsizetype(at)); }
        /// The palette slot of a value, added when absent; -1 when the palette is full
        /// of values the runs use.
        int slotOf(Value value);
        /// Drops the palette's values no run holds; answers whether any went.
        bool compactPalette();
    };
    struct Pos {
        size_t block;
        size_t run;
    };
    qsizetype offsetOf(size_t block) const
    {
        return m_blocks[block].offset + (block >= m_pendingFrom ? m_pendingShift : 0);
    }
    qsizetype firstOf(size_t block) const { return m_blocks[block].start(0) + offsetOf(block); }
    /// Blocks from `block` on move by delta.
    void shiftFrom(size_t block, qsizetype delta);
    /// Inserts a block whose first run starts at offset + its first start.
    void insertBlock(size_t at, Block block, qsizetype offset);
    void eraseBlock(size_t at);
    /// Frees blocks taken out of the list (on a worker when there are many).
    static void disposeBlocks(std::vector<Block>&& blocks);
    Pos find(qsizetype index) const;
    qsizetype startOf(Pos p) const { return m_blocks[p.block].start(p.run) + offsetOf(p.block); }
    Value valueOf(Pos p) const { return m_blocks[p.block].value(p.run); }
    bool advance(Pos& p) const;
    /// Removes the run at p, and its block when that empties.
    void eraseAt(Pos p);
    /// Splits the block in two when it has grown past twice the block size.
    void keepSmall(size_t block);
    /// Blocks before `block` hold their offsets without a pending shift.
    void settlePendingBefore(size_t block);
    struct AbsoluteRun {
        qsizetype start;
        Value value;
    };
    // Room kept from one group of a sweep to the next.
    struct SweepBuffers {
        std::vector<AbsoluteRun> runs;
        std::vector<AbsoluteRun> out;
        /// This thread's buffers, emptied; their room stays from sweep to sweep.
        static SweepBuffers& cleared();
    };
    /// Adds the first block: one run, without a value.
    void startWithOneEmptyRun();
    /// replaceSpans() for spans [from, to) whose blocks, first to last, no other span meets.
    void replaceSpansInBlocks(const std::vector<Span>& spans, size_t from, size_t to, size_t firstBlock,
                              size_t lastBlock, qsizetype total, SweepBuffers& buffers);
    /// Appends the runs of blocks [first, last] where they stand in the text.
    void readBlocks(size_t first, size_t last, std::vector<AbsoluteRun>& runs) const;
    /// Blocks [first, last] become the runs out (where they stand in the new text, no two
    /// neighbours equal), in blocks that fit; the blocks after move by shift; equal runs
    /// at either edge join their neighbours.
    void writeBlocks(size_t first, size_t last, const std::vector<AbsoluteRun>& out, qsizetype shift);
    /// replaceSpan() made inside the block holding a, when it holds b too (or b ends
    /// it) and the result fits it; answers false, changing no run, otherwise.
    bool replaceInBlock(qsizetype a, qsizetype b, qsizetype total, qsizetype newLength, Value value);
    /// The general replaceSpan(): the blocks it meets are rewritten.
    void rewriteSpan(qsizetype a, qsizetype b, qsizetype total, qsizetype newLength, Value value);

    std::vector<Block> m_blocks;
    // Blocks from this one on move by m_pendingShift beyond their stored offset.
    size_t m_pendingFrom = size_t(-1);
    qsizetype m_pendingShift = 0;
    // Block and run of the last find (the run index may belong to another block).
    mutable size_t m_hint = 0;
    mutable size_t m_runHint = 0;
};

template <class F>
void AttributeRunList::forEachRun(Range range, qsizetype total, F&& f) const
{
    range = Range::intersection(range, Range(0, total));
    if (range.length <= 0)
        return;
    if (m_blocks.empty()) {
        f(range.location, range.length, Value(0));
        return;
    }
    Pos p = find(range.location);
    while (true) {
        Pos n = p;
        const bool more = advance(n);
        const qsizetype s = std::max(startOf(p), range.location);
        const qsizetype e = std::min(more ? startOf(n) : total, range.end());
        if (s >= range.end())
            break;
        if (e > s && !f(s, e - s, valueOf(p)))
            break;
        if (!more)
            break;
        p = n;
    }
}

} // namespace kit
