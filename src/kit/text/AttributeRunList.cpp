#include "kit/text/AttributeRunList.h"

#include <QColor>
#include <algorithm>

namespace kit {

namespace {
qsizetype blockSize = 512;

// Equal values must hash alike: numbers by their value (QVariant compares them across
// types), strings and colours by content, anything else by its type alone.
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
        // A value type of the program's own that converts to a number (a parse
        // state names itself by one) hashes by it: a table of many such values
        // would otherwise keep them all under one hash.
        if (v.typeId() >= QMetaType::User && QMetaType::canConvert(v.metaType(), QMetaType::fromType<qulonglong>()))
            return qHash(v.value<qulonglong>());
        return qHash(v.typeId());
    }
}
} // namespace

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

qsizetype AttributeValueTable::bytesUsed() const
{
    // A hash node holds a key and an id, and the hash a span entry per node or so.
    return qsizetype(m_values.size() * sizeof(QVariant)) + m_index.size() * 32;
}

qsizetype AttributeRunList::bytesUsed() const
{
    qsizetype bytes = qsizetype(m_blocks.capacity() * sizeof(Block));
    for (const Block& b : m_blocks)
        bytes += qsizetype(b.runs.capacity() * sizeof(Run));
    return bytes;
}

void AttributeRunList::setBlockSizeForTesting(qsizetype size)
{
    blockSize = std::max<qsizetype>(2, size);
}

qsizetype AttributeRunList::runCount() const
{
    qsizetype n = 0;
    for (const Block& b : m_blocks)
        n += qsizetype(b.runs.size());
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
    const size_t n = b.runs.size();
    auto runHolds = [&](size_t r) {
        return r < n && (r == 0 || b.runs[r].start <= rel) && (r + 1 == n || b.runs[r + 1].start > rel);
    };
    for (size_t r = m_runHint > 2 ? m_runHint - 3 : 0; r < std::min(m_runHint + 3, n); ++r) {
        if (runHolds(r)) {
            m_runHint = r;
            return Pos{bi, r};
        }
    }
    auto rit = std::upper_bound(b.runs.begin(), b.runs.end(), rel, [](qsizetype v, const Run& r) { return v < r.start; });
    const size_t ri = rit == b.runs.begin() ? 0 : size_t(rit - b.runs.begin()) - 1;
    m_runHint = ri;
    return Pos{bi, ri};
}

bool AttributeRunList::advance(Pos& p) const
{
    if (p.run + 1 < m_blocks[p.block].runs.size()) {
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

void AttributeRunList::splitAt(qsizetype p, qsizetype total)
{
    if (p <= 0 || p >= total || m_blocks.empty())
        return;
    const Pos pos = find(p);
    if (startOf(pos) == p)
        return;
    Block& b = m_blocks[pos.block];
    b.runs.insert(b.runs.begin() + qsizetype(pos.run) + 1, Run{qint32(p - offsetOf(pos.block)), b.runs[pos.run].value});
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
    if (m_blocks.empty()) {
        // Only an insertion into an empty text can meet an empty list.
        Block block;
        block.runs.push_back(Run{0, value});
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
        const Value runValue = m_blocks[p.block].runs[p.run].value;
        const bool joins = a == b ? (a == 0 || runEnd >= a) && runValue == value
                                  : a >= runStart && b <= runEnd && (newLength == 0 || runValue == value)
                && (newLength > 0 || runStart < a || runEnd > b);
        if (joins) {
            if (hasNext && delta != 0) {
                // Every run after this one moves.
                std::vector<Run>& runs = m_blocks[n.block].runs;
                for (size_t j = n.run; j < runs.size(); ++j)
                    runs[j].start += qint32(delta);
                shiftFrom(n.block + 1, delta);
            }
            return;
        }
    }
    splitAt(a, total);
    splitAt(b, total);
    // Only the blocks that meet [a, b) change inside; later ones move by their offset.
    const size_t firstBlock = a < total ? find(a).block : m_blocks.size() - 1;
    const size_t none = size_t(-1);
    size_t insertBlock = none, insertRun = 0;
    size_t k = firstBlock;
    for (; k < m_blocks.size(); ++k) {
        Block& blk = m_blocks[k];
        if (blk.runs.empty())
            continue;
        if (firstOf(k) >= b)
            break;
        const qsizetype offset = offsetOf(k);
        auto from = std::lower_bound(blk.runs.begin(), blk.runs.end(), a - offset, [](const Run& r, qsizetype v) { return r.start < v; });
        auto to = std::lower_bound(from, blk.runs.end(), b - offset, [](const Run& r, qsizetype v) { return r.start < v; });
        const size_t at = size_t(from - blk.runs.begin());
        blk.runs.erase(from, to);
        for (size_t j = at; j < blk.runs.size(); ++j)
            blk.runs[j].start += qint32(delta);
        if (insertBlock == none) {
            insertBlock = k;
            insertRun = at;
        }
    }
    shiftFrom(k, delta);
    if (insertBlock == none) {
        if (k < m_blocks.size()) {
            insertBlock = k;
            insertRun = 0;
        } else {
            insertBlock = m_blocks.size() - 1;
            insertRun = m_blocks[insertBlock].runs.size();
        }
    }
    if (newLength > 0) {
        Block& blk = m_blocks[insertBlock];
        blk.runs.insert(blk.runs.begin() + qsizetype(insertRun), Run{qint32(a - offsetOf(insertBlock)), value});
    }
    // Empty blocks go (only those just touched can be empty).
    const size_t touchedEnd = std::min(k + 1, m_blocks.size());
    for (size_t j = touchedEnd; j-- > firstBlock;) {
        if (m_blocks[j].runs.empty())
            eraseBlock(j);
    }
    if (m_blocks.empty()) {
        clear();
        return;
    }
    if (firstOf(0) != 0)
        m_blocks.front().runs.front().start = qint32(-offsetOf(0));
    // Merge equal neighbours around the changed stretch.
    if (a > 0 && a < newTotal) {
        const Pos p = find(a);
        if (startOf(p) == a && valueAt(a - 1, newTotal) == m_blocks[p.block].runs[p.run].value)
            eraseAt(p);
    }
    const qsizetype after = a + newLength;
    if (newLength > 0 && after < newTotal) {
        const Pos p = find(after);
        if (startOf(p) == after && valueAt(after - 1, newTotal) == m_blocks[p.block].runs[p.run].value)
            eraseAt(p);
    }
    // Keep the changed block small.
    if (!m_blocks.empty())
        keepSmall(std::min(insertBlock, m_blocks.size() - 1));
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
        Block block;
        block.runs.push_back(Run{0, 0});
        m_blocks.push_back(std::move(block));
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
    size_t walked = 0;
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
    if (!m_blocks.empty() && firstOf(0) != 0)
        m_blocks.front().runs.front().start = qint32(-offsetOf(0));
}

void AttributeRunList::replaceSpansInBlocks(const std::vector<Span>& spans, size_t from, size_t to, size_t firstBlock,
                                            size_t lastBlock, qsizetype total, SweepBuffers& buffers)
{
    // The runs of the blocks, where they stand in the text.
    std::vector<AbsoluteRun>& runs = buffers.runs;
    runs.clear();
    for (size_t b = firstBlock; b <= lastBlock; ++b) {
        const qsizetype offset = offsetOf(b);
        for (const Run& r : m_blocks[b].runs)
            runs.push_back(AbsoluteRun{r.start + offset, r.value});
    }
    const qsizetype regionEnd = lastBlock + 1 < m_blocks.size() ? firstOf(lastBlock + 1) : total;
    size_t ri = 0; // the run read last; reads only go forwards
    auto valueAt = [&](qsizetype x) {
        while (ri + 1 < runs.size() && runs[ri + 1].start <= x)
            ++ri;
        return runs[ri].value;
    };
    std::vector<AbsoluteRun>& out = buffers.out;
    out.clear();
    auto push = [&](qsizetype start, Value value) {
        if (!out.empty() && out.back().start == start) {
            out.back().value = value;
            if (out.size() > 1 && out[out.size() - 2].value == value)
                out.pop_back();
        } else if (out.empty() || out.back().value != value) {
            out.push_back(AbsoluteRun{start, value});
        }
    };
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
    // A first run that carries on the value of the block before joins it.
    size_t skip = 0;
    if (firstBlock > 0 && !out.empty() && m_blocks[firstBlock - 1].runs.back().value == out.front().value)
        skip = 1;

    // The blocks after move by the change; the swept ones take the new runs, in blocks of
    // their own again (each keeps the room it has), one of up to twice the block size.
    settlePendingBefore(lastBlock + 1);
    shiftFrom(lastBlock + 1, shift);
    const size_t count = out.size() - skip;
    const size_t oldBlocks = lastBlock + 1 - firstBlock;
    const size_t newBlocks = count == 0 ? 0 : count <= size_t(2 * blockSize) ? 1 : (count + size_t(blockSize) - 1) / size_t(blockSize);
    if (newBlocks > oldBlocks)
        m_blocks.insert(m_blocks.begin() + qsizetype(lastBlock + 1), newBlocks - oldBlocks, Block());
    else if (newBlocks < oldBlocks)
        m_blocks.erase(m_blocks.begin() + qsizetype(firstBlock + newBlocks), m_blocks.begin() + qsizetype(lastBlock + 1));
    const size_t per = newBlocks <= 1 ? count : size_t(blockSize);
    for (size_t i = 0; i < newBlocks; ++i) {
        Block& block = m_blocks[firstBlock + i];
        const size_t begin = skip + i * per;
        const size_t end = std::min(out.size(), begin + per);
        block.offset = out[begin].start;
        block.runs.resize(end - begin);
        for (size_t j = begin; j < end; ++j)
            block.runs[j - begin] = Run{qint32(out[j].start - block.offset), out[j].value};
    }
    if (m_pendingFrom != size_t(-1))
        m_pendingFrom = m_pendingFrom + newBlocks - oldBlocks;
    if (m_pendingFrom >= m_blocks.size()) {
        m_pendingFrom = size_t(-1);
        m_pendingShift = 0;
    }
    // The block after joins likewise when its first run now carries on the value before it.
    const size_t next = firstBlock + newBlocks;
    if (next > 0 && next < m_blocks.size() && m_blocks[next - 1].runs.back().value == m_blocks[next].runs.front().value)
        eraseAt(Pos{next, 0});
}

void AttributeRunList::eraseAt(Pos p)
{
    std::vector<Run>& runs = m_blocks[p.block].runs;
    runs.erase(runs.begin() + qsizetype(p.run));
    if (runs.empty())
        eraseBlock(p.block);
}

void AttributeRunList::keepSmall(size_t block)
{
    if (qsizetype(m_blocks[block].runs.size()) <= 2 * blockSize)
        return;
    // Both halves get exactly the room they hold: a vector keeps the capacity it grew
    // to, and a block filled by appends would hold four times its runs.
    Block tail;
    tail.runs.assign(m_blocks[block].runs.begin() + blockSize, m_blocks[block].runs.end());
    m_blocks[block].runs.resize(size_t(blockSize));
    m_blocks[block].runs.shrink_to_fit();
    insertBlock(block + 1, std::move(tail), offsetOf(block));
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
        Block block;
        block.runs.push_back(Run{0, 0});
        m_blocks.push_back(std::move(block));
    }
    const Pos p = find(a);
    Pos n = p;
    const bool hasNext = advance(n);
    const qsizetype s = startOf(p);
    const qsizetype e = hasNext ? startOf(n) : total;
    const Value old = m_blocks[p.block].runs[p.run].value;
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
        && (p.run > 0 ? m_blocks[p.block].runs[p.run - 1].value : m_blocks[p.block - 1].runs.back().value) == value;
    if (!tail && hasNext && m_blocks[n.block].runs[n.run].value == value)
        eraseAt(n); // the next run joins; it sits after p, so p stays where it is
    Block& blk = m_blocks[p.block];
    const auto at = blk.runs.begin() + qsizetype(p.run);
    const qsizetype offset = offsetOf(p.block);
    const Run after{qint32(b - offset), old};
    if (head) {
        const Run here{qint32(a - offset), value};
        if (tail)
            blk.runs.insert(at + 1, {here, after});
        else
            blk.runs.insert(at + 1, here);
    } else if (prevSame) {
        // The previous run grows over [a, b).
        if (tail) {
            at->start = after.start;
        } else {
            eraseAt(p);
            return true;
        }
    } else {
        at->value = value;
        if (tail)
            blk.runs.insert(at + 1, after);
    }
    keepSmall(p.block);
    return true;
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
    const Value v = m_blocks[p.block].runs[p.run].value;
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
    if (m_blocks[p.block].runs[p.run].value != value)
        return false;
    Pos n = p;
    const qsizetype e = advance(n) ? startOf(n) : total;
    return e >= range.end();
}

void AttributeRunList::remapValues(const std::vector<Value>& map)
{
    for (Block& b : m_blocks)
        for (Run& r : b.runs)
            r.value = r.value < map.size() ? map[r.value] : 0;
}

void AttributeRunList::markValues(std::vector<bool>& used) const
{
    for (const Block& b : m_blocks)
        for (const Run& r : b.runs) {
            if (r.value >= used.size())
                used.resize(size_t(r.value) + 1, false);
            used[r.value] = true;
        }
}

} // namespace kit
