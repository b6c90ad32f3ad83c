#pragma once
// The items of an outline in the order of the text, kept in blocks of a few
// hundred: an item found or dropped anywhere in an outline of a million moves
// the items of its block and a start per block, not every item after it.

#include "syntax/KELDocumentStructureItem.h"

#include <QList>

#include <iterator>
#include <vector>

class KELDocumentStructureItemList
{
public:
    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    const KELDocumentStructureItemRef& at(qsizetype i) const
    {
        const size_t b = blockOf(i);
        return m_blocks[b][size_t(i - m_starts[b])];
    }
    const KELDocumentStructureItemRef& operator[](qsizetype i) const { return at(i); }
    const KELDocumentStructureItemRef& first() const { return at(0); }
    const KELDocumentStructureItemRef& last() const { return at(m_size - 1); }

    void insert(qsizetype i, KELDocumentStructureItemRef item);
    void append(KELDocumentStructureItemRef item) { insert(m_size, std::move(item)); }
    void remove(qsizetype i, qsizetype n = 1);
    void clear();

    /// Linear searches, by identity.
    qsizetype indexOf(const KELDocumentStructureItemRef& item) const;
    qsizetype indexOf(const KELDocumentStructureItem* item) const;
    bool contains(const KELDocumentStructureItemRef& item) const { return indexOf(item) >= 0; }
    QList<KELDocumentStructureItemRef> mid(qsizetype i, qsizetype n = -1) const;
    QList<KELDocumentStructureItemRef> toList() const { return mid(0); }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = KELDocumentStructureItemRef;
        using difference_type = std::ptrdiff_t;
        using pointer = const KELDocumentStructureItemRef*;
        using reference = const KELDocumentStructureItemRef&;

        const_iterator() = default;
        reference operator*() const { return (*m_blocks)[m_block][m_offset]; }
        pointer operator->() const { return &**this; }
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
        const_iterator(const std::vector<std::vector<KELDocumentStructureItemRef>>* blocks, size_t block, size_t offset)
            : m_blocks(blocks)
            , m_block(block)
            , m_offset(offset)
        {
        }
        const std::vector<std::vector<KELDocumentStructureItemRef>>* m_blocks = nullptr;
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
    // The block holding item i (0 <= i < size).
    size_t blockOf(qsizetype i) const;
    void updateStartsFrom(size_t block);

    std::vector<std::vector<KELDocumentStructureItemRef>> m_blocks;
    // The index of each block's first item.
    std::vector<qsizetype> m_starts;
    qsizetype m_size = 0;
};
