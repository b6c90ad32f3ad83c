/*
 * Keeps each paragraph's length, cut flag, height and widest line packed into blocks, and answers
 * lookups by character position, by y and by index. Each lookup first finds a block through sums
 * cached on the blocks, then walks inside that block. A bulk build runs clear(), one append() per
 * paragraph, then finish(). Edits go through replace(), which repacks the blocks it touches,
 * setLengths(), which rewrites in place, and setHeight() and setWidth(). Every edit lowers
 * m_staleFrom to the first block whose start, top or first may have moved, and updateSums()
 * recomputes from there on the next lookup. The widest width is a running maximum; it is flagged
 * stale only when the maximum may have shrunk.
 */
#include "kit/text/ParagraphIndex.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {
// Blocks that an edit leaves smaller than this take in the next one.
constexpr int MinBlock = 32;
} // namespace

namespace {
// Widths are kept in whole pixels, rounded up.
float roundedWidth(double width)
{
    // Zero and negative widths become 0, which means "not laid out"; any other width is rounded
    // up, so 12.2 becomes 13.
    return width > 0 ? float(std::ceil(width)) : 0.0f;
}
} // namespace

double HeightEstimate::operator()(qsizetype length) const
{
    // Without wrapping, every paragraph is one line whatever its length.
    if (!wraps)
        return lineHeight;
    const double w = double(length) * charWidth;
    // At least one line, so an empty paragraph still has height. For example, length 25 at
    // charWidth 8 is 200 wide; with 100 available that is 2 lines, and 2 × 16 gives 32.
    const double lines = std::max(1.0, std::ceil(w / available));
    return lines * lineHeight;
}

ParagraphIndex::~ParagraphIndex() = default;

// ---------------------------------------------------------------------------------------------
// One block

qsizetype ParagraphIndex::Block::lengthAt(int k) const
{
    // The cut flag is masked off first. A value equal to LongLength is only a marker, and the real
    // length is in longer.
    const quint16 v = lengths[k] & ~CutBit;
    if (v != LongLength)
        return v;
    // longer is sorted by local index. lower_bound lands on the entry for k, which exists because
    // the marker is only ever written together with an entry.
    const auto it = std::lower_bound(longer.begin(), longer.end(), k,
                                     [](const std::pair<int, qsizetype>& l, int key) { return l.first < key; });
    return it->second;
}

float ParagraphIndex::Block::widthAt(int k) const
{
    if (!widths)
        return 0;
    // WideWidth marks a width too large for 16 bits; the real width is kept in wider, sorted by
    // index.
    if (widths[k] != WideWidth)
        return widths[k];
    const auto it = std::lower_bound(wider.begin(), wider.end(), k,
                                     [](const std::pair<int, float>& w, int key) { return w.first < key; });
    return it->second;
}

void ParagraphIndex::Block::setWidthAt(int k, float width)
{
    // Needs widths to be allocated. The iterator is found before anything changes so that all four
    // cases can be handled: stays wide (update), becomes wide (insert in order), stops being wide
    // (erase), or neither (the array alone).
    const auto it = std::lower_bound(wider.begin(), wider.end(), k,
                                     [](const std::pair<int, float>& w, int key) { return w.first < key; });
    const bool wasWide = widths[k] == WideWidth;
    const bool wide = width >= float(WideWidth);
    widths[k] = wide ? WideWidth : quint16(width);
    if (wide && wasWide)
        it->second = width;
    else if (wide)
        wider.emplace(it, k, width);
    else if (wasWide)
        wider.erase(it);
}

double ParagraphIndex::Block::heightAt(int k, const HeightEstimate& e) const
{
    // With no heights array, every paragraph's height is the estimate for its length.
    return heights ? double(heights[k]) : e(lengthAt(k));
}

qsizetype ParagraphIndex::Block::lengthBefore(int k) const
{
    qsizetype sum = 0;
    const quint16* l = lengths.get();
    // The first loop counts each long length as LongLength, and the second adds the rest. For
    // lengths 10 and 40000, the first loop adds 10 + 32767 and the second adds 40000 − 32767,
    // giving 40010.
    for (int j = 0; j < k; ++j)
        sum += l[j] & ~CutBit;
    for (const auto& [j, length] : longer) {
        if (j >= k)
            break;
        sum += length - LongLength;
    }
    return sum;
}

double ParagraphIndex::Block::heightBefore(int k, const HeightEstimate& e) const
{
    if (heights) {
        double sum = 0;
        for (int j = 0; j < k; ++j)
            sum += double(heights[j]);
        return sum;
    }
    // Without wrapping, all estimated heights are equal, so no walk is needed.
    if (!e.wraps)
        return double(k) * e.lineHeight;
    double sum = 0;
    for (int j = 0; j < k; ++j)
        sum += e(lengthAt(j));
    return sum;
}

// Recomputes the block's own totals. It must run after lengths, heights or widths change, because
// updateSums() builds the later blocks' start and top from these totals.
void ParagraphIndex::Block::sum(const HeightEstimate& e)
{
    characters = lengthBefore(count);
    height = heightBefore(count, e);
    maxWidth = 0;
    if (widths)
        for (int k = 0; k < count; ++k)
            maxWidth = std::max(maxWidth, widthAt(k));
}

qsizetype ParagraphIndex::Block::bytes() const
{
    // Counts vector capacity, not size, since capacity is what is held.
    qsizetype b = qsizetype(sizeof(Block)) + qsizetype(count) * qsizetype(sizeof(quint16))
        + qsizetype(longer.capacity() * sizeof(longer[0]));
    if (heights)
        b += qsizetype(count) * qsizetype(sizeof(float));
    if (widths)
        b += qsizetype(count) * qsizetype(sizeof(quint16)) + qsizetype(wider.capacity() * sizeof(wider[0]));
    return b;
}

std::unique_ptr<ParagraphIndex::Block> ParagraphIndex::makeBlock(const Entry* entries, int n) const
{
    auto b = std::make_unique<Block>();
    b->count = n;
    b->lengths = std::make_unique<quint16[]>(size_t(n));
    bool explicitHeights = false;
    bool anyWidth = false;
    for (int k = 0; k < n; ++k) {
        const Entry& e = entries[k];
        // Lengths at or above LongLength are stored as the marker. Their entries are pushed in
        // index order, which keeps longer sorted.
        quint16 v = e.length >= LongLength ? LongLength : quint16(e.length);
        if (v == LongLength)
            b->longer.emplace_back(k, e.length);
        if (e.cut)
            v |= CutBit;
        b->lengths[k] = v;
        // A heights array is made only when some height differs from its estimate, compared as the
        // floats that would be stored. Otherwise the block stays at two bytes per paragraph.
        if (float(e.height) != float(m_estimate(e.length)))
            explicitHeights = true;
        if (e.width > 0)
            anyWidth = true;
    }
    b->longer.shrink_to_fit();
    if (explicitHeights) {
        b->heights = std::make_unique<float[]>(size_t(n));
        for (int k = 0; k < n; ++k)
            b->heights[k] = float(entries[k].height);
    }
    // A widths array is made only when some entry has been laid out.
    if (anyWidth) {
        b->widths = std::make_unique<quint16[]>(size_t(n));
        for (int k = 0; k < n; ++k)
            b->setWidthAt(k, roundedWidth(entries[k].width));
    }
    b->sum(m_estimate);
    return b;
}

// ---------------------------------------------------------------------------------------------
// Building

void ParagraphIndex::clear()
{
    m_blocks.clear();
    m_count = 0;
    m_staleFrom = 0;
    m_maxWidth = 0;
    m_maxWidthStale = false;
    m_pending.clear();
}

void ParagraphIndex::append(qsizetype length, bool cut)
{
    m_pending.push_back(Entry{length, cut, m_estimate(length), 0});
    // Every MaxBlock appended entries are packed into a full block, and the pending buffer is
    // reused.
    if (int(m_pending.size()) == MaxBlock) {
        m_blocks.push_back(makeBlock(m_pending.data(), MaxBlock));
        m_count += MaxBlock;
        m_pending.clear();
    }
}

void ParagraphIndex::finish()
{
    if (!m_pending.empty()) {
        m_blocks.push_back(makeBlock(m_pending.data(), int(m_pending.size())));
        m_count += int(m_pending.size());
    }
    // Swapping with an empty vector releases the pending buffer's memory, which clear() would
    // keep.
    std::vector<Entry>().swap(m_pending);
    m_blocks.shrink_to_fit();
    // Start, top and first of the appended blocks have never been computed.
    markStale(0);
}

void ParagraphIndex::setEstimate(const HeightEstimate& estimate)
{
    // Explicit heights and widths were measured under the old settings and are dropped. sum() then
    // re-totals each block from the new estimate alone, so no width is left to track.
    m_estimate = estimate;
    for (auto& b : m_blocks) {
        b->heights.reset();
        b->widths.reset();
        b->sum(m_estimate);
    }
    m_maxWidth = 0;
    m_maxWidthStale = false;
    markStale(0);
}

// ---------------------------------------------------------------------------------------------
// Sums

void ParagraphIndex::markStale(int block) const
{
    // Only ever lowers the mark, clamped at 0; updateSums() is what raises it, to the block count.
    m_staleFrom = std::min(m_staleFrom, std::max(block, 0));
}

void ParagraphIndex::updateSums() const
{
    const int n = int(m_blocks.size());
    // Each block takes its sums from its predecessor, which is already valid, so this must run
    // front to back.
    for (int b = m_staleFrom; b < n; ++b) {
        Block& blk = *m_blocks[size_t(b)];
        if (b == 0) {
            blk.start = 0;
            blk.top = 0;
            blk.first = 0;
        } else {
            const Block& prev = *m_blocks[size_t(b) - 1];
            blk.start = prev.start + prev.characters;
            blk.top = prev.top + prev.height;
            blk.first = prev.first + prev.count;
        }
    }
    m_staleFrom = n;
}

int ParagraphIndex::blockOf(int i, int* local) const
{
    updateSums();
    // Picks the last block whose first is at or before i. An i at or past count() lands in the
    // last block with a local index at or beyond its count, which start() and top() cap with min.
    const auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), i,
                                     [](int v, const std::unique_ptr<Block>& b) { return v < b->first; });
    const int b = std::max(0, int(it - m_blocks.begin()) - 1);
    *local = i - m_blocks[size_t(b)]->first;
    return b;
}

// ---------------------------------------------------------------------------------------------
// Queries

qsizetype ParagraphIndex::start(int i) const
{
    if (m_blocks.empty())
        return 0;
    int k = 0;
    const Block& b = *m_blocks[size_t(blockOf(i, &k))];
    // Capping k at the block's count makes start(count()) the total character count.
    return b.start + b.lengthBefore(std::min(k, b.count));
}

qsizetype ParagraphIndex::length(int i) const
{
    if (i < 0 || i >= m_count)
        return 0;
    int k = 0;
    return m_blocks[size_t(blockOf(i, &k))]->lengthAt(k);
}

bool ParagraphIndex::cut(int i) const
{
    if (i < 0 || i >= m_count)
        return false;
    int k = 0;
    return m_blocks[size_t(blockOf(i, &k))]->lengths[k] & CutBit;
}

double ParagraphIndex::top(int i) const
{
    if (m_blocks.empty())
        return 0;
    int k = 0;
    const Block& b = *m_blocks[size_t(blockOf(i, &k))];
    return b.top + b.heightBefore(std::min(k, b.count), m_estimate);
}

double ParagraphIndex::height(int i) const
{
    if (i < 0 || i >= m_count)
        return 0;
    int k = 0;
    return m_blocks[size_t(blockOf(i, &k))]->heightAt(k, m_estimate);
}

double ParagraphIndex::totalHeight() const
{
    if (m_blocks.empty())
        return 0;
    updateSums();
    return m_blocks.back()->top + m_blocks.back()->height;
}

double ParagraphIndex::width(int i) const
{
    if (i < 0 || i >= m_count)
        return 0;
    int k = 0;
    const Block& b = *m_blocks[size_t(blockOf(i, &k))];
    return b.widthAt(k);
}

double ParagraphIndex::maxWidth() const
{
    // Rescans the block maxima only when a shrink may have lowered the overall maximum.
    if (m_maxWidthStale) {
        m_maxWidth = 0;
        for (const auto& b : m_blocks)
            m_maxWidth = std::max(m_maxWidth, double(b->maxWidth));
        m_maxWidthStale = false;
    }
    return m_maxWidth;
}

void ParagraphIndex::setHeight(int i, double height)
{
    if (i < 0 || i >= m_count)
        return;
    int k = 0;
    const int bi = blockOf(i, &k);
    Block& b = *m_blocks[size_t(bi)];
    const float h = float(height);
    if (!b.heights) {
        // A height equal to the estimate needs no array. Otherwise every paragraph's estimate is
        // written out first, so the other paragraphs keep their heights.
        if (h == float(m_estimate(b.lengthAt(k))))
            return;
        b.heights = std::make_unique<float[]>(size_t(b.count));
        for (int j = 0; j < b.count; ++j)
            b.heights[j] = float(m_estimate(b.lengthAt(j)));
    }
    if (b.heights[k] == h)
        return;
    b.heights[k] = h;
    // Only the block's total changes, and this block's own top stays valid, so marking starts at
    // the next block.
    b.height = b.heightBefore(b.count, m_estimate);
    markStale(bi + 1);
}

void ParagraphIndex::setWidth(int i, double width)
{
    if (i < 0 || i >= m_count)
        return;
    int k = 0;
    Block& b = *m_blocks[size_t(blockOf(i, &k))];
    const float w = roundedWidth(width);
    // A block that has never been laid out stays without a widths array when it is given a width
    // of 0.
    if (!b.widths) {
        if (w <= 0)
            return;
        b.widths = std::make_unique<quint16[]>(size_t(b.count));
    }
    const float old = b.widthAt(k);
    b.setWidthAt(k, w);
    // A larger width raises the block's maximum directly. If the maximum itself shrank, the block
    // is rescanned: for widths 50 and 80, setting 80 to 30 rescans and gives 50.
    if (w >= b.maxWidth) {
        b.maxWidth = w;
    } else if (old == b.maxWidth) {
        b.maxWidth = 0;
        for (int j = 0; j < b.count; ++j)
            b.maxWidth = std::max(b.maxWidth, b.widthAt(j));
    }
    // The overall maximum is only flagged stale when the paragraph that held it got narrower.
    if (double(w) > m_maxWidth)
        m_maxWidth = w;
    else if (double(old) == m_maxWidth && w < old)
        m_maxWidthStale = true;
}

int ParagraphIndex::indexForCharacter(qsizetype pos) const
{
    if (m_blocks.empty())
        return 0;
    updateSums();
    // Picks the last block starting at or before pos, then walks its paragraphs. The walk stops at
    // the block's last paragraph, so a pos past the text gives the last paragraph. Empty
    // paragraphs are walked past: for lengths 3, 0, 4, pos 3 gives paragraph 2.
    const auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), pos,
                                     [](qsizetype v, const std::unique_ptr<Block>& b) { return v < b->start; });
    const int bi = std::max(0, int(it - m_blocks.begin()) - 1);
    const Block& b = *m_blocks[size_t(bi)];
    qsizetype s = b.start;
    int k = 0;
    while (k + 1 < b.count) {
        const qsizetype next = s + b.lengthAt(k);
        if (next > pos)
            break;
        s = next;
        ++k;
    }
    return b.first + k;
}

int ParagraphIndex::firstStartingAtOrAfter(qsizetype pos) const
{
    if (pos <= 0 || m_count == 0)
        return 0;
    // Takes the paragraph holding the character before pos, then checks its start. For lengths 3
    // and 4, pos 3 gives 1 and pos 5 gives 2, which is count().
    const int i = indexForCharacter(pos - 1);
    return start(i) >= pos ? i : i + 1;
}

int ParagraphIndex::indexForY(double y) const
{
    if (m_blocks.empty())
        return 0;
    updateSums();
    // Same search as indexForCharacter(), on tops. A y past the bottom gives the last paragraph,
    // and paragraphs of zero height at y are walked past to the last one there.
    const auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), y,
                                     [](double v, const std::unique_ptr<Block>& b) { return v < b->top; });
    const int bi = std::max(0, int(it - m_blocks.begin()) - 1);
    const Block& b = *m_blocks[size_t(bi)];
    double t = b.top;
    int k = 0;
    while (k + 1 < b.count) {
        const double next = t + b.heightAt(k, m_estimate);
        if (next > y)
            break;
        t = next;
        ++k;
    }
    return b.first + k;
}

int ParagraphIndex::firstPiece(int i) const
{
    if (i <= 0 || m_blocks.empty())
        return 0;
    // Steps back over pieces with the cut bit set, crossing into earlier blocks as needed. If
    // every piece before i is cut, the answer is 0.
    i = std::min(i, m_count - 1);
    int k = 0;
    int bi = blockOf(i, &k);
    for (;;) {
        const Block& b = *m_blocks[size_t(bi)];
        for (; k >= 0; --k)
            if (!(b.lengths[k] & CutBit))
                return b.first + k;
        if (bi == 0)
            return 0;
        --bi;
        k = m_blocks[size_t(bi)]->count - 1;
    }
}

int ParagraphIndex::nextWhole(int i) const
{
    // Steps forward from i + 1 over pieces with the cut bit set, across blocks, and returns
    // count() if none is found.
    if (i + 1 >= m_count)
        return m_count;
    int k = 0;
    int bi = blockOf(i + 1, &k);
    for (; bi < int(m_blocks.size()); ++bi, k = 0) {
        const Block& b = *m_blocks[size_t(bi)];
        for (; k < b.count; ++k)
            if (!(b.lengths[k] & CutBit))
                return b.first + k;
    }
    return m_count;
}

std::vector<ParagraphIndex::Entry> ParagraphIndex::entries(int first, int n) const
{
    std::vector<Entry> out;
    // Clamping means a range past the end gives fewer entries rather than failing.
    first = std::clamp(first, 0, m_count);
    n = std::clamp(n, 0, m_count - first);
    out.reserve(size_t(n));
    if (n == 0)
        return out;
    int k = 0;
    int bi = blockOf(first, &k);
    for (; int(out.size()) < n; ++bi, k = 0) {
        const Block& b = *m_blocks[size_t(bi)];
        // Long lengths come up in index order, so one iterator per block moves along with k
        // instead of a binary search per entry.
        auto longer = b.longer.begin();
        for (; k < b.count && int(out.size()) < n; ++k) {
            Entry e;
            const quint16 v = b.lengths[k];
            e.cut = v & CutBit;
            e.length = v & ~CutBit;
            if (e.length == LongLength) {
                while (longer->first < k)
                    ++longer;
                e.length = longer->second;
            }
            // An implicit height comes out as its estimate. replace() passes it back through
            // makeBlock(), which then finds it equal to the estimate and keeps it implicit.
            e.height = b.heights ? double(b.heights[k]) : m_estimate(e.length);
            e.width = b.widthAt(k);
            out.push_back(e);
        }
    }
    return out;
}

void ParagraphIndex::setLengths(int first, int n, const std::function<std::pair<qsizetype, bool>()>& next)
{
    first = std::clamp(first, 0, m_count);
    n = std::clamp(n, 0, m_count - first);
    if (n == 0)
        return;
    int local = 0;
    int bi = blockOf(first, &local);
    // The first touched block's character total changes, so sums are stale from it on.
    markStale(bi);
    // Indexed by local place; MaxBlock covers any block.
    std::pair<qsizetype, bool> fresh[MaxBlock];
    for (int done = 0; done < n; ++bi, local = 0) {
        Block& b = *m_blocks[size_t(bi)];
        const int upTo = std::min(b.count, local + (n - done));
        bool estimatesMove = false;
        for (int k = local; k < upTo; ++k) {
            // next() is called exactly n times, in paragraph order. Any change to an estimate is
            // noted so that the current heights can be frozen before the lengths change.
            fresh[k] = next();
            estimatesMove = estimatesMove || m_estimate(fresh[k].first) != m_estimate(b.lengthAt(k));
        }
        // A height left to the estimate would follow the new length: it is kept as it stood.
        if (!b.heights && estimatesMove) {
            b.heights = std::make_unique<float[]>(size_t(b.count));
            for (int k = 0; k < b.count; ++k)
                b.heights[k] = float(m_estimate(b.lengthAt(k)));
        }
        // longer is rebuilt from three runs: kept entries before local, new long ones, then kept
        // entries from upTo on. This keeps it sorted by index.
        std::vector<std::pair<int, qsizetype>> longer;
        for (const auto& l : b.longer)
            if (l.first < local)
                longer.push_back(l);
        for (int k = local; k < upTo; ++k) {
            const auto [length, cut] = fresh[k];
            quint16 v = length >= LongLength ? LongLength : quint16(length);
            if (v == LongLength)
                longer.emplace_back(k, length);
            b.lengths[k] = cut ? quint16(v | CutBit) : v;
        }
        for (const auto& l : b.longer)
            if (l.first >= upTo)
                longer.push_back(l);
        b.longer = std::move(longer);
        b.longer.shrink_to_fit();
        // Re-totals characters; the height total is unchanged whether heights were frozen or
        // already explicit.
        b.sum(m_estimate);
        done += upTo - local;
    }
}

void ParagraphIndex::replace(int first, int oldCount, const std::vector<Entry>& fresh)
{
    first = std::clamp(first, 0, m_count);
    oldCount = std::clamp(oldCount, 0, m_count - first);
    // With nothing indexed, the fresh entries are packed into blocks of MaxBlock, the last one
    // partial. Their maximum width is not tracked, so it is flagged stale.
    if (m_blocks.empty()) {
        for (size_t at = 0; at < fresh.size(); at += MaxBlock) {
            const int n = int(std::min<size_t>(MaxBlock, fresh.size() - at));
            m_blocks.push_back(makeBlock(fresh.data() + at, n));
        }
        m_count = int(fresh.size());
        markStale(0);
        m_maxWidthStale = true;
        return;
    }
    // The blocks that hold the replaced paragraphs (or the place of an insertion) are
    // unpacked, edited and packed again; the others stay as they are.
    int local = 0;
    // first may equal m_count, which is an insertion at the end; the min puts it in the last
    // block. With oldCount 0, the range is that single block.
    const int b0 = blockOf(std::min(first, m_count - 1), &local);
    const int b1 = oldCount > 0 ? blockOf(first + oldCount - 1, &local) : b0;
    // touched is the paragraph count of blocks b0 to b1, and size is that count after the edit.
    // Replacing 10 paragraphs by 3 inside one block of 256 gives 249.
    const int touched = m_blocks[size_t(b1)]->first + m_blocks[size_t(b1)]->count - m_blocks[size_t(b0)]->first;
    const int size = touched - oldCount + int(fresh.size());
    // A block left small takes in the one after it (or joins the one before).
    int from = b0;
    int to = b1;
    // If the edited range would leave a block under MinBlock paragraphs, a neighbour is taken in
    // so the repacked result is spread over more paragraphs.
    if (size < MinBlock) {
        if (to + 1 < int(m_blocks.size()))
            ++to;
        else if (from > 0)
            --from;
    }
    const int unpackFrom = m_blocks[size_t(from)]->first;
    const int unpackTo = m_blocks[size_t(to)]->first + m_blocks[size_t(to)]->count;
    // What the unpacked blocks keep before and after the replaced paragraphs, with the
    // fresh ones between, packed a block at a time (a pasted page is not copied whole).
    const std::vector<Entry> before = entries(unpackFrom, first - unpackFrom);
    const std::vector<Entry> after = entries(first + oldCount, unpackTo - first - oldCount);
    auto entryAt = [&](size_t i) -> const Entry& {
        if (i < before.size())
            return before[i];
        i -= before.size();
        return i < fresh.size() ? fresh[i] : after[i - fresh.size()];
    };

    // The maximum of the blocks about to go shows whether the overall maximum may leave with them.
    float oldMax = 0;
    for (int b = from; b <= to; ++b)
        oldMax = std::max(oldMax, m_blocks[size_t(b)]->maxWidth);
    std::vector<std::unique_ptr<Block>> made;
    std::vector<Entry> chunk;
    chunk.reserve(MaxBlock);
    const size_t total = before.size() + fresh.size() + after.size();
    // The entries are split evenly over the fewest blocks that hold them. A total of 300 makes two
    // blocks of 150 rather than 256 and 44.
    const size_t pieces = (total + MaxBlock - 1) / MaxBlock;
    for (size_t p = 0; p < pieces; ++p) {
        chunk.clear();
        for (size_t i = total * p / pieces; i < total * (p + 1) / pieces; ++i)
            chunk.push_back(entryAt(i));
        made.push_back(makeBlock(chunk.data(), int(chunk.size())));
    }
    float newMax = 0;
    for (const auto& b : made)
        newMax = std::max(newMax, b->maxWidth);
    m_blocks.erase(m_blocks.begin() + from, m_blocks.begin() + to + 1);
    m_blocks.insert(m_blocks.begin() + from, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    m_count += int(fresh.size()) - oldCount;
    // The new blocks' sums are unknown, and every later block's first and start shift.
    markStale(from);
    // Same rule as setWidth(): a larger maximum is taken directly, and a stale flag is set only if
    // the removed maximum was the overall one and the replacement is narrower.
    if (double(newMax) > m_maxWidth)
        m_maxWidth = newMax;
    else if (double(oldMax) >= m_maxWidth && newMax < oldMax)
        m_maxWidthStale = true;
}

qsizetype ParagraphIndex::bytes() const
{
    // Counts capacities of the index's own vectors plus each block's bytes.
    qsizetype b = qsizetype(sizeof(*this)) + qsizetype(m_blocks.capacity() * sizeof(m_blocks[0]))
        + qsizetype(m_pending.capacity() * sizeof(Entry));
    for (const auto& blk : m_blocks)
        b += blk->bytes();
    return b;
}

} // namespace kit
