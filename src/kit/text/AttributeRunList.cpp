#include "kit/text/AttributeRunList.h"

#include <QColor>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>

namespace kit {

namespace {
qsizetype blockSize = 512;
qsizetype maxStart = AttributeRunList::MostBlockStart;
int paletteSize = AttributeRunList::MostPaletteValues;

// The hashes registered for types of the program's own, by type id: read on every
// intern (on any thread), written a few times at start.
constexpr int RegisteredHashSlots = 4096;
std::array<std::atomic<AttributeValueHash>, RegisteredHashSlots> g_registeredHashes {};

AttributeValueHash registeredHash(int typeId)
{
    const int slot = typeId - QMetaType::User;
    return slot >= 0 && slot < RegisteredHashSlots ? g_registeredHashes[size_t(slot)].load(std::memory_order_acquire)
                                                   : nullptr;
}

// Equal values must hash alike: numbers by their value (QVariant compares them across
// types), strings and colours by content, a type of the program's own by the hash it
// registered, anything else by its type alone.
size_t hashOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return qHash(*static_cast<const QString*>(v.constData()));
    case QMetaType::QColor: {
        const QRgba64 c = v.value<QColor>().rgba64();
        return qHash(quint64(c));
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return qHash(v.toDouble());
    case QMetaType::QByteArray:
        return qHash(*static_cast<const QByteArray*>(v.constData()));
    default:
        if (const AttributeValueHash hash = registeredHash(v.typeId()))
            return hash(v);
        return qHash(v.typeId());
    }
}
} // namespace

void registerAttributeValueHash(QMetaType type, AttributeValueHash hash)
{
    const int slot = type.id() - QMetaType::User;
    Q_ASSERT(slot >= 0 && slot < RegisteredHashSlots);
    if (slot >= 0 && slot < RegisteredHashSlots)
        g_registeredHashes[size_t(slot)].store(hash, std::memory_order_release);
}

AttributeValueTable::AttributeValueTable()
{
    m_values.emplace_back();
}

AttributeValueId AttributeValueTable::intern(const QVariant& value)
{
    if (!value.isValid())
        return 0;
    const size_t h = hashOf(value);
    for (auto it = m_index.constFind(h); it != m_index.constEnd() && it.key() == h; ++it) {
        if (m_values[it.value()] == value)
            return it.value();
    }
    const AttributeValueId id = AttributeValueId(m_values.size());
    m_values.push_back(value);
    m_index.insert(h, id);
    return id;
}

std::vector<AttributeValueId> AttributeValueTable::compact(const std::vector<bool>& used)
{
    std::vector<AttributeValueId> map(m_values.size(), 0);
    std::deque<QVariant> kept;
    kept.emplace_back();
    m_index.clear();
    for (size_t id = 1; id < m_values.size(); ++id) {
        if (id >= used.size() || !used[id])
            continue;
        map[id] = AttributeValueId(kept.size());
        m_index.insert(hashOf(m_values[id]), map[id]);
        kept.push_back(std::move(m_values[id]));
    }
    m_values = std::move(kept);
    return map;
}

qsizetype AttributeValueTable::mostValuesUnderOneHashForTesting() const
{
    qsizetype most = 0;
    for (auto it = m_index.keyBegin(); it != m_index.keyEnd(); ++it)
        most = std::max(most, m_index.count(*it));
    return most;
}

qsizetype AttributeValueTable::bytesUsed() const
{
    // A hash node holds a key and an id, and the hash a span entry per node or so.
    return qsizetype(m_values.size() * sizeof(QVariant)) + m_index.size() * 32;
}

namespace {
// The palette of a block being built: each value's slot, found by a small open hash
// (a block meets at most paletteSize values; a stamp empties the table at once).
// Ids of values are looked up among far more of them (a remap of every value).
class PaletteBuilder {
public:
    void reset()
    {
        palette.clear();
        if (++m_stamp == 0) {
            m_stamps.fill(0);
            m_stamp = 1;
        }
    }
    /// The slot of value, added while there is room; -1 when the palette is full.
    int add(AttributeValueId value)
    {
        size_t h = (value * 2654435761u) >> 22;
        while (m_stamps[h] == m_stamp) {
            if (m_keys[h] == value)
                return m_slots[h];
            h = (h + 1) % Size;
        }
        if (qsizetype(palette.size()) >= paletteSize)
            return -1;
        m_stamps[h] = m_stamp;
        m_keys[h] = value;
        m_slots[h] = quint8(palette.size());
        palette.push_back(value);
        return m_slots[h];
    }

    std::vector<AttributeValueId> palette;

private:
    static constexpr size_t Size = 1024;
    std::array<AttributeValueId, Size> m_keys{};
    std::array<quint8, Size> m_slots{};
    std::array<quint32, Size> m_stamps{};
    quint32 m_stamp = 0;
};

PaletteBuilder& paletteBuilder()
{
    thread_local PaletteBuilder builder;
    return builder;
}
} // namespace

int AttributeRunList::Block::slotOf(Value value)
{
    for (size_t i = 0; i < palette.size(); ++i)
        if (palette[i] == value)
            return int(i);
    if (qsizetype(palette.size()) >= paletteSize && !compactPalette())
        return -1;
    palette.push_back(value);
    return int(palette.size()) - 1;
}

bool AttributeRunList::Block::compactPalette()
{
    std::array<bool, MostPaletteValues> used{};
    for (size_t r = 0; r < runs.size(); ++r)
        used[size_t(slot(r))] = true;
    std::array<int, MostPaletteValues> map{};
    size_t kept = 0;
    for (size_t i = 0; i < palette.size(); ++i) {
        if (!used[i])
            continue;
        map[i] = int(kept);
        palette[kept++] = palette[i];
    }
    if (kept == palette.size())
        return false;
    palette.resize(kept);
    for (size_t r = 0; r < runs.size(); ++r)
        setSlot(r, map[size_t(slot(r))]);
    return true;
}

qsizetype AttributeRunList::bytesUsed() const
{
    // A block's runs are an allocation of their own, with the allocator's header.
    qsizetype bytes = qsizetype(m_blocks.capacity() * sizeof(Block));
    for (const Block& b : m_blocks)
        bytes += qsizetype(b.runs.capacity() * sizeof(quint16) + 16);
    return bytes;
}

void AttributeRunList::setBlockSizeForTesting(qsizetype size)
{
    blockSize = std::max<qsizetype>(2, size);
}

void AttributeRunList::setBlockLimitsForTesting(qsizetype start, int values)
{
    maxStart = std::clamp<qsizetype>(start, 1, MostBlockStart);
    paletteSize = std::clamp(values, 2, MostPaletteValues);
}

bool AttributeRunList::keepsLimitsForTesting() const
{
    for (const Block& b : m_blocks) {
        if (b.size() == 0 || qsizetype(b.size()) > 2 * blockSize || qsizetype(b.palette.size()) > paletteSize)
            return false;
        for (size_t r = 0; r < b.size(); ++r) {
            if (b.start(r) > maxStart || (r > 0 && b.start(r) <= b.start(r - 1)) || size_t(b.slot(r)) >= b.palette.size())
                return false;
        }
    }
    return true;
}

qsizetype AttributeRunList::runCount() const
{
    qsizetype n = 0;
    for (const Block& b : m_blocks)
        n += qsizetype(b.size());
    return n;
}

AttributeRunList::Pos AttributeRunList::find(qsizetype index) const
{
    // The last block whose first run starts at or before index, then the run in it.
    // Reads and writes come in order, mostly within one block: try the last one
    // found and its successor before searching.
    size_t bi = m_hint;
    auto holds = [&](size_t k) {
        return k < m_blocks.size() && (k == 0 || firstOf(k) <= index) && (k + 1 == m_blocks.size() || firstOf(k + 1) > index);
    };
    if (!holds(bi)) {
        if (holds(bi + 1)) {
            ++bi;
        } else if (bi > 0 && holds(bi - 1)) {
            --bi; // edits made last first
        } else {
            // The last block whose first run starts at or before index.
            size_t lo = 0, hi = m_blocks.size();
            while (hi - lo > 1) {
                const size_t mid = (lo + hi) / 2;
                if (firstOf(mid) <= index)
                    lo = mid;
                else
                    hi = mid;
            }
            bi = lo;
        }
        m_hint = bi;
    }
    const Block& b = m_blocks[bi];
    const qsizetype rel = index - offsetOf(bi);
    // Likewise the run: the last one found or one of the next few.
    const size_t n = b.size();
    auto runHolds = [&](size_t r) {
        return r < n && (r == 0 || b.start(r) <= rel) && (r + 1 == n || b.start(r + 1) > rel);
    };
    for (size_t r = m_runHint > 2 ? m_runHint - 3 : 0; r < std::min(m_runHint + 3, n); ++r) {
        if (runHolds(r)) {
            m_runHint = r;
            return Pos{bi, r};
        }
    }
    const size_t after = b.firstAfter(rel);
    const size_t ri = after == 0 ? 0 : after - 1;
    m_runHint = ri;
    return Pos{bi, ri};
}

bool AttributeRunList::advance(Pos& p) const
{
    if (p.run + 1 < m_blocks[p.block].size()) {
        ++p.run;
        return true;
    }
    if (p.block + 1 < m_blocks.size()) {
        ++p.block;
        p.run = 0;
        return true;
    }
    return false;
}

void AttributeRunList::shiftFrom(size_t block, qsizetype delta)
{
    if (delta == 0 || block >= m_blocks.size())
        return;
    if (m_pendingFrom >= m_blocks.size()) {
        m_pendingFrom = block;
        m_pendingShift = delta;
        return;
    }
    // The pending shift comes to start at this block: only the blocks between the two
    // are touched (those now inside it give back the shift they do not have).
    if (block < m_pendingFrom) {
        for (size_t j = block; j < m_pendingFrom; ++j)
            m_blocks[j].offset -= m_pendingShift;
    } else {
        for (size_t j = m_pendingFrom; j < block; ++j)
            m_blocks[j].offset += m_pendingShift;
    }
    m_pendingFrom = block;
    m_pendingShift += delta;
}

void AttributeRunList::insertBlock(size_t at, Block block, qsizetype offset)
{
    if (at <= m_pendingFrom && m_pendingFrom < m_blocks.size()) {
        ++m_pendingFrom;
        block.offset = offset;
    } else {
        block.offset = offset - (at >= m_pendingFrom ? m_pendingShift : 0);
    }
    m_blocks.insert(m_blocks.begin() + qsizetype(at), std::move(block));
}

void AttributeRunList::disposeBlocks(std::vector<Block>&& blocks)
{
    // The blocks of a long stretch (a whole large page deleted) take tens of
    // milliseconds to free one by one: many are freed on a worker instead.
    if (blocks.size() < 1024) {
        blocks.clear();
        return;
    }
    auto held = std::make_shared<std::vector<Block>>(std::move(blocks));
    blocks.clear();
    QThreadPool::globalInstance()->start([held] { held->clear(); held->shrink_to_fit(); });
}

void AttributeRunList::eraseBlock(size_t at)
{
    m_blocks.erase(m_blocks.begin() + qsizetype(at));
    if (at < m_pendingFrom && m_pendingFrom != size_t(-1))
        --m_pendingFrom;
    if (m_pendingFrom >= m_blocks.size()) {
        m_pendingFrom = size_t(-1);
        m_pendingShift = 0;
    }
}

void AttributeRunList::replaceSpan(qsizetype a, qsizetype b, qsizetype total, qsizetype newLength, Value value)
{
    const qsizetype delta = newLength - (b - a);
    const qsizetype newTotal = total + delta;
    if (newTotal <= 0) {
        clear();
        return;
    }
    if (m_blocks.empty() || total <= 0) {
        // Only an insertion into an empty text can meet an empty list.
        clear();
        Block block;
        block.runs.push_back(Block::pack(0, 0));
        block.palette.push_back(value);
        m_blocks.push_back(std::move(block));
        return;
    }
    // The usual edits keep the runs as they are, only moved: text typed or inserted
    // that takes the value of the run it joins, and text deleted or replaced inside a
    // run that stays.
    {
        const Pos p = find(std::max<qsizetype>(a - 1, 0));
        Pos n = p;
        const bool hasNext = advance(n);
        const qsizetype runStart = startOf(p);
        const qsizetype runEnd = hasNext ? startOf(n) : total;
        const Value runValue = valueOf(p);
        const bool joins = a == b ? (a == 0 || runEnd >= a) && runValue == value
                                  : a >= runStart && b <= runEnd && (newLength == 0 || runValue == value)
                && (newLength > 0 || runStart < a || runEnd > b);
        if (joins) {
            if (!hasNext || delta == 0)
                return;
            // Every run after this one moves: a whole block by its offset, the rest of
            // this one run by run while its starts still fit.
            if (n.run == 0) {
                shiftFrom(n.block, delta);
                return;
            }
            Block& blk = m_blocks[n.block];
            if (blk.lastStart() + delta <= maxStart) {
                blk.shiftStarts(n.run, delta);
                shiftFrom(n.block + 1, delta);
                return;
            }
        }
    }
    if (!replaceInBlock(a, b, total, newLength, value))
        rewriteSpan(a, b, total, newLength, value);
}

bool AttributeRunList::replaceInBlock(qsizetype a, qsizetype b, qsizetype total, qsizetype newLength, Value value)
{
    const size_t k = find(std::min(a, total - 1)).block;
    const qsizetype end = k + 1 < m_blocks.size() ? firstOf(k + 1) : total;
    if (b > end)
        return false;
    Block& blk = m_blocks[k];
    const qsizetype offset = offsetOf(k);
    const qsizetype delta = newLength - (b - a);
    const size_t n = blk.size();
    // Runs [from, to) go: those starting in [a, b) and the one holding b, which comes
    // back at the end of the new stretch when b lies inside the block.
    const size_t from = blk.firstFrom(a - offset);
    const bool atB = b < end;
    const size_t to = atB ? blk.firstAfter(b - offset) : n;
    const bool hasBefore = from > 0 || k > 0;
    const Value before = from > 0 ? blk.value(from - 1) : k > 0 ? m_blocks[k - 1].lastValue() : 0;
    const bool putNew = newLength > 0 && !(hasBefore && before == value);
    int slot = 0;
    if (putNew && (a - offset > maxStart || (slot = blk.slotOf(value)) < 0))
        return false;
    // The value of the run before the one at b, and whether that one stays.
    const bool last = newLength > 0 || hasBefore;
    const Value lastValue = newLength > 0 ? value : before;
    const Value atBValue = atB ? blk.value(to - 1) : 0;
    const bool putB = atB && !(last && lastValue == atBValue);
    if (putB && b + delta - offset > maxStart)
        return false;
    if (to < n && blk.start(n - 1) + delta > maxStart)
        return false;
    const size_t count = size_t(putNew) + size_t(putB);
    if (from == 0 && to == n && count == 0)
        return false; // the block empties
    const int atBSlot = atB ? blk.slot(to - 1) : 0;
    // The runs [from, to) become the (at most two) new ones, and those after move.
    const size_t removed = to - from;
    const auto at = qsizetype(from);
    if (count > removed) {
        blk.makeRoom(count - removed);
        blk.runs.insert(blk.runs.begin() + at, count - removed, 0);
    }
    else if (count < removed)
        blk.runs.erase(blk.runs.begin() + at, blk.runs.begin() + at + qsizetype(removed - count));
    size_t w = from;
    if (putNew)
        blk.runs[w++] = Block::pack(a - offset, slot);
    if (putB)
        blk.runs[w++] = Block::pack(b + delta - offset, atBSlot);
    if (delta != 0)
        blk.shiftStarts(w, delta);
    shiftFrom(k + 1, delta);
    // The next block's first run joins when it now carries on the value before it.
    if (!atB && k + 1 < m_blocks.size() && m_blocks[k].lastValue() == m_blocks[k + 1].value(0))
        eraseAt(Pos{k + 1, 0});
    keepSmall(k);
    return true;
}

void AttributeRunList::readBlocks(size_t first, size_t last, std::vector<AbsoluteRun>& runs) const
{
    for (size_t k = first; k <= last; ++k) {
        const Block& blk = m_blocks[k];
        const qsizetype offset = offsetOf(k);
        for (size_t r = 0; r < blk.size(); ++r)
            runs.push_back(AbsoluteRun{blk.start(r) + offset, blk.value(r)});
    }
}

namespace {
// Appends a run to runs being built, keeping no two neighbours equal; a run starting
// where the last one does replaces it.
template <class Run>
void pushRun(std::vector<Run>& out, qsizetype start, AttributeValueId value)
{
    if (!out.empty() && out.back().start == start) {
        out.back().value = value;
        if (out.size() > 1 && out[out.size() - 2].value == value)
            out.pop_back();
    } else if (out.empty() || out.back().value != value) {
        out.push_back(Run{start, value});
    }
}
} // namespace

AttributeRunList::SweepBuffers& AttributeRunList::SweepBuffers::cleared()
{
    thread_local SweepBuffers buffers;
    buffers.runs.clear();
    buffers.out.clear();
    return buffers;
}

void AttributeRunList::startWithOneEmptyRun()
{
    Block block;
    block.runs.push_back(Block::pack(0, 0));
    block.palette.push_back(0);
    m_blocks.push_back(std::move(block));
}

void AttributeRunList::rewriteSpan(qsizetype a, qsizetype b, qsizetype total, qsizetype newLength, Value value)
{
    // The blocks holding the runs that start in [a, b) and the run holding b.
    const size_t first = find(std::min(a, total - 1)).block;
    const size_t last = std::max(first, find(std::min(std::max(a, b), total - 1)).block);
    SweepBuffers& buffers = SweepBuffers::cleared();
    std::vector<AbsoluteRun>& runs = buffers.runs;
    std::vector<AbsoluteRun>& out = buffers.out;
    // The blocks between the two lie inside [a, b): only the runs of the two are read.
    readBlocks(first, first, runs);
    if (last > first)
        readBlocks(last, last, runs);
    const qsizetype regionEnd = last + 1 < m_blocks.size() ? firstOf(last + 1) : total;
    const qsizetype delta = newLength - (b - a);
    size_t i = 0;
    for (; i < runs.size() && runs[i].start < a; ++i)
        pushRun(out, runs[i].start, runs[i].value);
    if (newLength > 0)
        pushRun(out, a, value);
    if (b < regionEnd) {
        // The run holding b, and those after it, moved.
        size_t j = i > 0 ? i - 1 : 0;
        while (j + 1 < runs.size() && runs[j + 1].start <= b)
            ++j;
        pushRun(out, b + delta, runs[j].value);
        for (++j; j < runs.size(); ++j)
            pushRun(out, runs[j].start + delta, runs[j].value);
    }
    writeBlocks(first, last, out, delta);
    if (!m_blocks.empty() && firstOf(0) != 0) {
        // The first run begins the text.
        runs.clear();
        readBlocks(0, 0, runs);
        runs.front().start = 0;
        writeBlocks(0, 0, runs, 0);
    }
}

void AttributeRunList::writeBlocks(size_t first, size_t last, const std::vector<AbsoluteRun>& out, qsizetype shift)
{
    // A first run that carries on the value of the block before joins it.
    size_t skip = 0;
    if (first > 0 && !out.empty() && m_blocks[first - 1].lastValue() == out.front().value)
        skip = 1;
    settlePendingBefore(last + 1);
    shiftFrom(last + 1, shift);
    // The runs go into blocks of up to twice the block size when they fit one, else of
    // the block size; a block also ends before a start that would not fit its 12 bits
    // and before a value its palette has no room for. Each block gets exactly the room
    // it holds.
    const size_t count = out.size() - skip;
    const size_t per = count <= size_t(2 * blockSize) ? count : size_t(blockSize);
    PaletteBuilder& builder = paletteBuilder();
    thread_local std::vector<int> runSlots;
    runSlots.resize(std::min(per, count));
    std::vector<Block> made;
    for (size_t i = skip; i < out.size();) {
        builder.reset();
        size_t j = i;
        for (int slot = 0; j < out.size() && j - i < per && out[j].start - out[i].start <= maxStart
             && (slot = builder.add(out[j].value)) >= 0;
             ++j)
            runSlots[j - i] = slot;
        Block block;
        block.offset = out[i].start;
        block.runs.resize(j - i);
        for (size_t r = i; r < j; ++r)
            block.runs[r - i] = Block::pack(out[r].start - out[i].start, runSlots[r - i]);
        block.palette.assign(builder.palette);
        made.push_back(std::move(block));
        i = j;
    }
    const size_t newBlocks = made.size();
    const size_t oldBlocks = last + 1 - first;
    if (newBlocks > oldBlocks)
        m_blocks.insert(m_blocks.begin() + qsizetype(last + 1), newBlocks - oldBlocks, Block());
    else if (newBlocks < oldBlocks) {
        const auto from = m_blocks.begin() + qsizetype(first + newBlocks), to = m_blocks.begin() + qsizetype(last + 1);
        disposeBlocks(std::vector<Block>(std::make_move_iterator(from), std::make_move_iterator(to)));
        m_blocks.erase(from, to);
    }
    for (size_t i = 0; i < newBlocks; ++i)
        m_blocks[first + i] = std::move(made[i]);
    if (m_pendingFrom != size_t(-1))
        m_pendingFrom = m_pendingFrom + newBlocks - oldBlocks;
    if (m_pendingFrom >= m_blocks.size()) {
        m_pendingFrom = size_t(-1);
        m_pendingShift = 0;
    }
    // The block after joins likewise when its first run now carries on the value before it.
    const size_t next = first + newBlocks;
    if (next > 0 && next < m_blocks.size() && m_blocks[next - 1].lastValue() == m_blocks[next].value(0))
        eraseAt(Pos{next, 0});
}

void AttributeRunList::settlePendingBefore(size_t block)
{
    if (m_pendingFrom >= block || m_pendingFrom >= m_blocks.size())
        return;
    for (size_t j = m_pendingFrom; j < std::min(block, m_blocks.size()); ++j)
        m_blocks[j].offset += m_pendingShift;
    if (block >= m_blocks.size()) {
        m_pendingFrom = size_t(-1);
        m_pendingShift = 0;
    } else {
        m_pendingFrom = block;
    }
}

void AttributeRunList::replaceSpans(const std::vector<Span>& spans, qsizetype total)
{
    if (spans.empty())
        return;
    qsizetype delta = 0;
    for (const Span& s : spans)
        delta += s.newLength - (s.b - s.a);
    if (total + delta <= 0) {
        clear();
        return;
    }
    if (m_blocks.empty() || total <= 0) {
        // An empty list holds no value anywhere; nor does what comes in.
        clear();
        startWithOneEmptyRun();
        return;
    }
    // Spans that meet one block are swept together; the groups are swept last first, so
    // that each sees the positions and values of the text before the batch, and only
    // the blocks between them move (by one pending shift).
    struct Group {
        size_t from, to, firstBlock, lastBlock;
    };
    std::vector<Group> groups;
    // The block holding a position, found by walking on from the one found last: the
    // spans come in order, so the walk crosses the blocks once.
    // The walk begins at the first span's block, found by search: a part of a batch
    // made in steps may begin anywhere in a long text.
    size_t walked = find(std::clamp<qsizetype>(spans.front().a - 1, 0, total - 1)).block;
    auto blockAt = [&](qsizetype index) {
        while (walked > 0 && firstOf(walked) > index)
            --walked; // the character before a span can lie before the last one's end
        while (walked + 1 < m_blocks.size() && firstOf(walked + 1) <= index)
            ++walked;
        return walked;
    };
    for (size_t k = 0; k < spans.size(); ++k) {
        // One character before the span (the value an insertion takes), and the
        // character after it (the value text inserted at the start takes).
        const size_t first = blockAt(std::max<qsizetype>(spans[k].a - 1, 0));
        const size_t last = std::max(first, blockAt(std::min(spans[k].b, total - 1)));
        if (!groups.empty() && first <= groups.back().lastBlock) {
            groups.back().to = k + 1;
            groups.back().lastBlock = std::max(groups.back().lastBlock, last);
        } else {
            groups.push_back(Group{k, k + 1, first, last});
        }
    }
    SweepBuffers buffers;
    for (size_t g = groups.size(); g-- > 0;)
        replaceSpansInBlocks(spans, groups[g].from, groups[g].to, groups[g].firstBlock, groups[g].lastBlock, total,
                             buffers);
    m_hint = 0;
    m_runHint = 0;
    if (!m_blocks.empty() && firstOf(0) != 0) {
        // The first run begins the text.
        std::vector<AbsoluteRun>& runs = buffers.runs;
        runs.clear();
        readBlocks(0, 0, runs);
        runs.front().start = 0;
        writeBlocks(0, 0, runs, 0);
    }
}

void AttributeRunList::replaceSpansInBlocks(const std::vector<Span>& spans, size_t from, size_t to, size_t firstBlock,
                                            size_t lastBlock, qsizetype total, SweepBuffers& buffers)
{
    // The runs of the blocks, where they stand in the text.
    std::vector<AbsoluteRun>& runs = buffers.runs;
    runs.clear();
    readBlocks(firstBlock, lastBlock, runs);
    const qsizetype regionEnd = lastBlock + 1 < m_blocks.size() ? firstOf(lastBlock + 1) : total;
    size_t ri = 0; // the run read last; reads only go forwards
    auto valueAt = [&](qsizetype x) {
        while (ri + 1 < runs.size() && runs[ri + 1].start <= x)
            ++ri;
        return runs[ri].value;
    };
    std::vector<AbsoluteRun>& out = buffers.out;
    out.clear();
    auto push = [&](qsizetype start, Value value) { pushRun(out, start, value); };
    qsizetype shift = 0;
    // The old text [a, b), moved by the replacements before it.
    auto copy = [&](qsizetype a, qsizetype b) {
        push(a + shift, valueAt(a));
        while (ri + 1 < runs.size() && runs[ri + 1].start < b) {
            ++ri;
            push(runs[ri].start + shift, runs[ri].value);
        }
    };
    qsizetype cursor = runs.front().start;
    for (size_t k = from; k < to; ++k) {
        const Span& s = spans[k];
        if (s.a > cursor)
            copy(cursor, s.a);
        if (s.newLength > 0) {
            Value value;
            if (s.b > s.a) {
                value = valueAt(s.a);
            } else if (s.a > 0) {
                value = valueAt(s.a - 1);
            } else {
                // At the start of the text: the value of the character that then follows,
                // the first one left or put in by the replacements after it there.
                qsizetype p = 0;
                size_t j = k + 1;
                for (; j < to && spans[j].a == p && (spans[j].newLength == 0 || (p == 0 && spans[j].b == 0)); ++j)
                    p = spans[j].b;
                if (j < to && spans[j].a == p && spans[j].newLength > 0 && spans[j].b == p)
                    --p; // an insertion there takes the value before it
                value = 0; // nothing follows: the text is empty then
                if (p < total) {
                    auto r = std::upper_bound(runs.begin(), runs.end(), p,
                                              [](qsizetype v, const AbsoluteRun& run) { return v < run.start; });
                    value = std::prev(r)->value;
                }
            }
            push(s.a + shift, value);
        }
        shift += s.newLength - (s.b - s.a);
        cursor = s.b;
    }
    if (cursor < regionEnd)
        copy(cursor, regionEnd);
    // The swept blocks take the new runs, in blocks of their own again; the blocks after
    // move by the change.
    writeBlocks(firstBlock, lastBlock, out, shift);
}

void AttributeRunList::eraseAt(Pos p)
{
    Block& blk = m_blocks[p.block];
    blk.erase(p.run);
    if (blk.size() == 0)
        eraseBlock(p.block);
}

void AttributeRunList::keepSmall(size_t block)
{
    Block& blk = m_blocks[block];
    if (qsizetype(blk.size()) <= 2 * blockSize)
        return;
    // A block is split in halves. But the last block grows by appends while a text is
    // coloured for the first time: it keeps all the runs a block may hold, and those
    // beyond begin a new last block, made with room for all a block holds, so that
    // appends neither copy runs nor grow a vector. A vector keeps the capacity it grew
    // to (a block filled by appends would hold four times its runs): a half left with
    // much more room than it holds gives it back. The second half's starts count from
    // its own first run.
    const bool appending = block + 1 == m_blocks.size();
    const size_t half = size_t(appending ? 2 * blockSize : blockSize);
    const qsizetype base = blk.start(half);
    Block tail;
    const size_t room = appending ? size_t(2 * blockSize + 2) : blk.size() - half;
    tail.runs.reserve(room);
    for (size_t r = half; r < blk.size(); ++r)
        tail.runs.push_back(Block::pack(blk.start(r) - base, blk.slot(r)));
    tail.palette = blk.palette;
    tail.compactPalette();
    blk.runs.resize(half);
    if (blk.runs.capacity() > half + half / 4)
        blk.runs.shrink_to_fit();
    blk.compactPalette();
    const qsizetype offset = offsetOf(block) + base;
    insertBlock(block + 1, std::move(tail), offset);
}

bool AttributeRunList::assign(qsizetype a, qsizetype b, qsizetype total, Value value)
{
    a = std::max<qsizetype>(a, 0);
    b = std::min(b, total);
    if (a >= b)
        return false;
    if (m_blocks.empty()) {
        if (value == 0)
            return false;
        startWithOneEmptyRun();
    }
    // A pass colouring a text for the first time writes at the end of what it has
    // written, inside the last run, which lasts to the end of the text: that run is
    // taken without a search.
    const size_t lastBlock = m_blocks.size() - 1;
    const bool inLastRun = a >= offsetOf(lastBlock) + m_blocks[lastBlock].lastStart();
    const Pos p = inLastRun ? Pos{lastBlock, m_blocks[lastBlock].size() - 1} : find(a);
    Pos n = p;
    const bool hasNext = !inLastRun && advance(n);
    const qsizetype s = startOf(p);
    const qsizetype e = hasNext ? startOf(n) : total;
    const Value old = valueOf(p);
    if (old == value && e >= b)
        return false;
    if (e < b) {
        // Across runs: the general replacement.
        replaceSpan(a, b, total, b - a, value);
        return true;
    }
    // [a, b) lies inside the run [s, e) of another value: at most two run starts come
    // in, and the neighbours' starts go where they hold the value already.
    const bool head = a > s;
    const bool tail = b < e;
    const bool prevSame = !head && (p.run > 0 || p.block > 0)
        && (p.run > 0 ? m_blocks[p.block].value(p.run - 1) : m_blocks[p.block - 1].lastValue()) == value;
    const qsizetype offset = offsetOf(p.block);
    int slot = 0;
    if (head || !prevSame)
        slot = m_blocks[p.block].slotOf(value);
    if (slot < 0 || (head && a - offset > maxStart) || (tail && b - offset > maxStart)) {
        // The block cannot take it as it is: it is rewritten, split where needed.
        rewriteSpan(a, b, total, b - a, value);
        return true;
    }
    const int oldSlot = m_blocks[p.block].slot(p.run);
    if (!tail && hasNext && valueOf(n) == value)
        eraseAt(n); // the next run joins; it sits after p, so p stays where it is
    Block& blk = m_blocks[p.block];
    const auto at = qsizetype(p.run);
    const qsizetype after = b - offset;
    if (head) {
        const qsizetype here = a - offset;
        if (tail) {
            blk.makeRoom(2);
            blk.runs.insert(blk.runs.begin() + at + 1, {Block::pack(here, slot), Block::pack(after, oldSlot)});
        }
        else
            blk.insert(size_t(at) + 1, here, slot);
    } else if (prevSame) {
        // The previous run grows over [a, b).
        if (tail) {
            blk.setStart(size_t(at), after);
        } else {
            eraseAt(p);
            return true;
        }
    } else {
        blk.setSlot(size_t(at), slot);
        if (tail)
            blk.insert(size_t(at) + 1, after, oldSlot);
    }
    keepSmall(p.block);
    return true;
}

void AttributeRunList::assignRuns(qsizetype a, qsizetype b, qsizetype total, const std::vector<RunStart>& runs)
{
    a = std::max<qsizetype>(a, 0);
    b = std::min(b, total);
    if (a >= b || runs.empty())
        return;
    if (m_blocks.empty()) {
        startWithOneEmptyRun();
    }
    // The blocks holding a and b - 1: the runs that start in [a, b) lie in them, and the
    // run holding b too unless the next block starts at b.
    const size_t first = find(a).block;
    const size_t last = std::max(first, find(b - 1).block);
    SweepBuffers& buffers = SweepBuffers::cleared();
    std::vector<AbsoluteRun>& old = buffers.runs;
    std::vector<AbsoluteRun>& out = buffers.out;
    readBlocks(first, last, old);
    const qsizetype regionEnd = last + 1 < m_blocks.size() ? firstOf(last + 1) : total;
    size_t i = 0;
    for (; i < old.size() && old[i].start < a; ++i)
        pushRun(out, old[i].start, old[i].value);
    for (size_t r = 0; r < runs.size(); ++r) {
        const qsizetype start = r == 0 ? a : std::clamp(runs[r].start, a, b);
        if (start < b)
            pushRun(out, start, runs[r].value);
    }
    if (b < regionEnd) {
        // The run holding b goes on after the new ones, and those after it stay.
        size_t j = i > 0 ? i - 1 : 0;
        while (j + 1 < old.size() && old[j + 1].start <= b)
            ++j;
        pushRun(out, b, old[j].value);
        for (++j; j < old.size(); ++j)
            pushRun(out, old[j].start, old[j].value);
    }
    writeBlocks(first, last, out, 0);
}

AttributeRunList::Value AttributeRunList::valueAt(qsizetype index, qsizetype total, Range* run) const
{
    if (m_blocks.empty() || index < 0 || index >= total) {
        if (run)
            *run = Range(std::clamp<qsizetype>(index, 0, total), 0);
        return 0;
    }
    Pos p = find(index);
    const qsizetype s = startOf(p);
    const Value v = valueOf(p);
    if (run) {
        Pos n = p;
        const qsizetype e = advance(n) ? startOf(n) : total;
        *run = Range(s, e - s);
    }
    return v;
}

bool AttributeRunList::holds(Range range, qsizetype total, Value value) const
{
    range = Range::intersection(range, Range(0, total));
    if (range.length <= 0)
        return true;
    if (m_blocks.empty())
        return value == 0;
    const Pos p = find(range.location);
    if (valueOf(p) != value)
        return false;
    Pos n = p;
    const qsizetype e = advance(n) ? startOf(n) : total;
    return e >= range.end();
}

void AttributeRunList::remapValues(const std::vector<Value>& map)
{
    // Values may come to be equal (those no run holds become 0): each palette is built
    // again, and runs that now hold their neighbour's value join it.
    PaletteBuilder& builder = paletteBuilder();
    bool joined = false;
    for (Block& b : m_blocks) {
        builder.reset();
        for (size_t r = 0; r < b.size(); ++r) {
            const Value v = b.value(r);
            b.setSlot(r, builder.add(v < map.size() ? map[v] : 0));
        }
        b.palette.assign(builder.palette);
        for (size_t r = 1; r < b.size() && !joined; ++r)
            joined = b.slot(r) == b.slot(r - 1);
    }
    for (size_t k = 1; k < m_blocks.size() && !joined; ++k)
        joined = m_blocks[k - 1].lastValue() == m_blocks[k].value(0);
    if (joined) {
        std::vector<AbsoluteRun> runs, out;
        readBlocks(0, m_blocks.size() - 1, runs);
        for (const AbsoluteRun& r : runs)
            pushRun(out, r.start, r.value);
        writeBlocks(0, m_blocks.size() - 1, out, 0);
    }
}

void AttributeRunList::markValues(std::vector<bool>& used) const
{
    for (const Block& b : m_blocks) {
        std::array<bool, MostPaletteValues> inBlock{};
        for (size_t r = 0; r < b.size(); ++r)
            inBlock[size_t(b.slot(r))] = true;
        for (size_t i = 0; i < b.palette.size(); ++i) {
            if (!inBlock[i])
                continue;
            const Value v = b.palette[i];
            if (v >= used.size())
                used.resize(size_t(v) + 1, false);
            used[v] = true;
        }
    }
}

} // namespace kit
