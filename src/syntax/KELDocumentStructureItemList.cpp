#include "syntax/KELDocumentStructureItemList.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

void KELDocumentStructureItemList::release(const Entry& entry)
{
    KELDocumentStructureItem::itemInSlot(entry.slot)->releaseItem();
}

void KELDocumentStructureItemList::updateStartsFrom(size_t block)
{
    m_starts.resize(m_blocks.size());
    qsizetype start = block == 0 ? 0 : m_starts[block - 1] + qsizetype(m_blocks[block - 1].entries.size());
    for (size_t b = block; b < m_blocks.size(); ++b) {
        m_starts[b] = start;
        start += qsizetype(m_blocks[b].entries.size());
    }
}

void KELDocumentStructureItemList::insert(qsizetype i, KELDocumentStructureItemRef item, qsizetype location)
{
    if (!item)
        return;
    i = std::clamp<qsizetype>(i, 0, m_size);
    if (m_blocks.empty()) {
        m_blocks.emplace_back();
        m_blocks.back().entries.reserve(BlockLength);
        m_blocks.back().base = location;
        m_starts.push_back(0);
    }
    // At the end of the text (colouring goes on from the top) items go into the
    // last block; elsewhere into the block holding the item they go before.
    const size_t b = i == m_size ? m_blocks.size() - 1 : blockOf(i);
    Block& block = m_blocks[b];
    const Entry entry { KELDocumentStructureItem::slotNumberOf(item.get()), qint32(location - block.base) };
    item.take(); // the list's reference
    block.entries.insert(block.entries.begin() + (i - m_starts[b]), entry);
    ++m_size;
    if (block.entries.size() >= 2 * BlockLength) {
        Block tail;
        tail.base = block.base;
        tail.entries.assign(block.entries.begin() + qsizetype(BlockLength), block.entries.end());
        block.entries.resize(BlockLength);
        block.entries.shrink_to_fit();
        m_blocks.insert(m_blocks.begin() + qsizetype(b) + 1, std::move(tail));
    }
    updateStartsFrom(b);
}

void KELDocumentStructureItemList::shiftLocationsFrom(qsizetype i, qsizetype delta)
{
    if (i < 0 || i >= m_size || delta == 0)
        return;
    const size_t b = blockOf(i);
    std::vector<Entry>& entries = m_blocks[b].entries;
    for (size_t k = size_t(i - m_starts[b]); k < entries.size(); ++k)
        entries[k].offset += qint32(delta);
    for (size_t later = b + 1; later < m_blocks.size(); ++later)
        m_blocks[later].base += delta;
}

void KELDocumentStructureItemList::remove(qsizetype i, qsizetype n)
{
    if (i < 0 || i >= m_size)
        return;
    n = std::min(n, m_size - i);
    if (n <= 0)
        return;
    size_t b = blockOf(i);
    const size_t first = b;
    qsizetype offset = i - m_starts[b];
    qsizetype left = n;
    while (left > 0 && b < m_blocks.size()) {
        std::vector<Entry>& entries = m_blocks[b].entries;
        const qsizetype take = std::min(left, qsizetype(entries.size()) - offset);
        std::for_each(entries.begin() + offset, entries.begin() + offset + take, release);
        entries.erase(entries.begin() + offset, entries.begin() + offset + take);
        left -= take;
        offset = 0;
        ++b;
    }
    m_size -= n;
    // Blocks emptied go; a small block joins the next one while they stay short.
    size_t from = first;
    m_blocks.erase(std::remove_if(m_blocks.begin() + qsizetype(first), m_blocks.begin() + qsizetype(b),
                       [](const Block& block) { return block.entries.empty(); }),
        m_blocks.begin() + qsizetype(b));
    if (from < m_blocks.size() && from + 1 < m_blocks.size()
        && m_blocks[from].entries.size() + m_blocks[from + 1].entries.size() <= BlockLength) {
        Block& block = m_blocks[from];
        const Block& next = m_blocks[from + 1];
        const qint32 rebase = qint32(next.base - block.base);
        block.entries.reserve(block.entries.size() + next.entries.size());
        for (const Entry& entry : next.entries)
            block.entries.push_back(Entry { entry.slot, entry.offset + rebase });
        m_blocks.erase(m_blocks.begin() + qsizetype(from) + 1);
    }
    if (from > 0)
        --from;
    updateStartsFrom(std::min(from, m_blocks.empty() ? 0 : m_blocks.size() - 1));
    if (m_blocks.empty())
        m_starts.clear();
}

void KELDocumentStructureItemList::clear()
{
    for (const Block& block : m_blocks)
        std::for_each(block.entries.begin(), block.entries.end(), release);
    m_blocks.clear();
    m_starts.clear();
    m_size = 0;
}

void KELDocumentStructureItemList::clearInSlices()
{
    constexpr size_t FewBlocks = 64;
    if (m_blocks.size() <= FewBlocks || !QCoreApplication::instance()) {
        clear();
        return;
    }
    auto blocks = std::make_shared<std::vector<Block>>(std::move(m_blocks));
    m_blocks.clear();
    m_starts.clear();
    m_size = 0;
    m_lastBlock = 0;
    releaseSlice(blocks);
}

void KELDocumentStructureItemList::releaseSlice(const std::shared_ptr<std::vector<Block>>& blocks)
{
    // About 32,000 items a turn, a few milliseconds.
    constexpr size_t SliceBlocks = 64;
    for (size_t k = 0; k < SliceBlocks && !blocks->empty(); ++k) {
        std::for_each(blocks->back().entries.begin(), blocks->back().entries.end(), release);
        blocks->pop_back();
    }
    if (!blocks->empty())
        QTimer::singleShot(0, [blocks] { releaseSlice(blocks); });
}

qsizetype KELDocumentStructureItemList::indexOf(const KELDocumentStructureItem* item) const
{
    if (!item)
        return -1;
    // Compared by address: the item may be one the list has never held.
    qsizetype index = 0;
    for (const Block& block : m_blocks)
        for (const Entry& entry : block.entries) {
            if (KELDocumentStructureItem::itemInSlot(entry.slot) == item)
                return index;
            ++index;
        }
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
    n = n < 0 ? m_size - i : std::min(n, m_size - i);
    out.reserve(n);
    for (auto it = iteratorAt(i); n > 0; ++it, --n)
        out.append(*it);
    return out;
}

KELDocumentStructureItemList::const_iterator KELDocumentStructureItemList::iteratorAt(qsizetype i) const
{
    if (i >= m_size || i < 0)
        return end();
    const size_t b = blockOf(i);
    return const_iterator(&m_blocks, b, size_t(i - m_starts[b]));
}

qsizetype KELDocumentStructureItemList::memoryBytes() const
{
    qsizetype bytes = qsizetype(m_blocks.capacity() * sizeof(Block) + m_starts.capacity() * sizeof(qsizetype));
    for (const Block& block : m_blocks)
        bytes += qsizetype(block.entries.capacity() * sizeof(Entry));
    return bytes;
}
