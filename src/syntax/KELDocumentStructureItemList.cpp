#include "syntax/KELDocumentStructureItemList.h"

#include <algorithm>

size_t KELDocumentStructureItemList::blockOf(qsizetype i) const
{
    // The last block starting at or before i.
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), i);
    return size_t(it - m_starts.begin()) - 1;
}

void KELDocumentStructureItemList::updateStartsFrom(size_t block)
{
    m_starts.resize(m_blocks.size());
    qsizetype start = block == 0 ? 0 : m_starts[block - 1] + qsizetype(m_blocks[block - 1].size());
    for (size_t b = block; b < m_blocks.size(); ++b) {
        m_starts[b] = start;
        start += qsizetype(m_blocks[b].size());
    }
}

void KELDocumentStructureItemList::insert(qsizetype i, KELDocumentStructureItemRef item)
{
    i = std::clamp<qsizetype>(i, 0, m_size);
    if (m_blocks.empty()) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(BlockLength);
        m_starts.push_back(0);
    }
    // At the end of the text (colouring goes on from the top) items go into the
    // last block; elsewhere into the block holding the item they go before.
    const size_t b = i == m_size ? m_blocks.size() - 1 : blockOf(i);
    std::vector<KELDocumentStructureItemRef>& block = m_blocks[b];
    block.insert(block.begin() + (i - m_starts[b]), std::move(item));
    ++m_size;
    if (block.size() >= 2 * BlockLength) {
        std::vector<KELDocumentStructureItemRef> tail(
            std::make_move_iterator(block.begin() + qsizetype(BlockLength)), std::make_move_iterator(block.end()));
        block.resize(BlockLength);
        block.shrink_to_fit();
        m_blocks.insert(m_blocks.begin() + qsizetype(b) + 1, std::move(tail));
    }
    updateStartsFrom(b);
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
        std::vector<KELDocumentStructureItemRef>& block = m_blocks[b];
        const qsizetype take = std::min(left, qsizetype(block.size()) - offset);
        block.erase(block.begin() + offset, block.begin() + offset + take);
        left -= take;
        offset = 0;
        ++b;
    }
    m_size -= n;
    // Blocks emptied go; a small block joins the next one while they stay short.
    size_t from = first;
    m_blocks.erase(std::remove_if(m_blocks.begin() + qsizetype(first), m_blocks.begin() + qsizetype(b),
                       [](const std::vector<KELDocumentStructureItemRef>& block) { return block.empty(); }),
        m_blocks.begin() + qsizetype(b));
    if (from < m_blocks.size() && from + 1 < m_blocks.size()
        && m_blocks[from].size() + m_blocks[from + 1].size() <= BlockLength) {
        std::vector<KELDocumentStructureItemRef>& next = m_blocks[from + 1];
        m_blocks[from].insert(
            m_blocks[from].end(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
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
    m_blocks.clear();
    m_starts.clear();
    m_size = 0;
}

qsizetype KELDocumentStructureItemList::indexOf(const KELDocumentStructureItem* item) const
{
    qsizetype index = 0;
    for (const std::vector<KELDocumentStructureItemRef>& block : m_blocks)
        for (const KELDocumentStructureItemRef& candidate : block) {
            if (candidate.get() == item)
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
    qsizetype bytes = qsizetype(m_blocks.capacity() * sizeof(m_blocks[0]) + m_starts.capacity() * sizeof(qsizetype));
    for (const std::vector<KELDocumentStructureItemRef>& block : m_blocks)
        bytes += qsizetype(block.capacity() * sizeof(KELDocumentStructureItemRef));
    return bytes;
}
