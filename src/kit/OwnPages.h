#pragma once
// Memory for what one thread makes and another lets go of later (a colouring thread's
// results, which the window applies and frees). A block from the maker's heap would stay
// that heap's once freed, pages and all, with the pages around it that the maker used and
// freed meanwhile: its heaps grow with every block handed on until they are trimmed. A
// large block here is taken from the system in pages of its own, which no heap holds
// once it is freed; a small one, where a page would be mostly empty, comes from the
// heap. A vector is made at its final size (one that grows would take new pages each
// time); a list that grows as it is made keeps its items in blocks of their own pages.
// Pages let go of are kept a while for the next blocks of their size, and given back
// once the job that makes them is done.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kit {

/// Blocks from this many bytes on have pages of their own.
inline constexpr std::size_t OwnPagesFrom = 64 * 1024;

/// How many blocks of pages of their own went back to the system, and how many of
/// those on the window's thread (pages kept for reuse count once they go). Each return
/// is a call into the system that waits for every processor the process runs on to
/// forget the pages, which takes long when the processors are all taken: the window
/// leaves it to another thread.
struct OwnPagesReturns
{
    std::atomic<unsigned long long> all { 0 };
    std::atomic<unsigned long long> onTheWindowThread { 0 };
};
inline OwnPagesReturns& ownPagesReturns()
{
    static OwnPagesReturns returns;
    return returns;
}

/// Gives pages taken from the system with mmap back to it. Each return waits until every
/// processor the process runs on has forgotten the pages, long when they are all taken:
/// on the window's thread the return is left to a pool thread.
void giveBackPages(void* pages, std::size_t bytes) noexcept;

/// Pages of their own for a block of that many bytes (from OwnPagesFrom on): those of a
/// block of about that size let go of earlier when some are kept, else new ones from the
/// system. Throws std::bad_alloc when the system has none.
void* takeOwnPages(std::size_t bytes);
/// Lets go of a block from takeOwnPages() of that many bytes. Its pages are kept for the
/// next block of about its size, up to KeptOwnPagesLimit in all: a thread that colours
/// piece after piece reuses the pages of the pieces the window is done with, where
/// asking the system for new ones each time costs it a fault per page, and each return
/// a wait on every processor. Beyond that limit they go back to the system at once
/// (giveBackPages()).
void letGoOfOwnPages(void* pages, std::size_t bytes) noexcept;
/// Gives every kept page back to the system, for a worker once a long job is done (each
/// return waits on every processor: not on the window's thread).
void giveBackKeptOwnPages();
/// The bytes of the pages kept for reuse.
std::size_t keptOwnPagesBytes();
inline constexpr std::size_t KeptOwnPagesLimit = 4 * 1024 * 1024;

template <class T>
struct OwnPagesAllocator
{
    using value_type = T;

    OwnPagesAllocator() noexcept = default;
    template <class U>
    OwnPagesAllocator(const OwnPagesAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < OwnPagesFrom)
            return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(takeOwnPages(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < OwnPagesFrom)
            ::operator delete(p);
        else
            letGoOfOwnPages(p, bytes);
    }
    template <class U>
    bool operator==(const OwnPagesAllocator<U>&) const noexcept
    {
        return true;
    }
};

/// Items appended one after another and read by their place, in blocks of a fixed number
/// that never move (no copy as the list grows, no block twice its need): the first from
/// the heap, in case the items are few, the others in pages of their own.
template <class T>
class OwnPagesList
{
public:
    static constexpr std::size_t BlockItems = OwnPagesFrom / sizeof(T);
    static_assert(BlockItems >= 64);

    OwnPagesList() = default;
    OwnPagesList(OwnPagesList&& other) noexcept
        : m_blocks(std::move(other.m_blocks))
        , m_size(std::exchange(other.m_size, 0))
    {
        other.m_blocks.clear();
    }
    OwnPagesList& operator=(OwnPagesList&& other) noexcept
    {
        m_blocks = std::move(other.m_blocks);
        other.m_blocks.clear();
        m_size = std::exchange(other.m_size, 0);
        return *this;
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](std::size_t i) { return m_blocks[i / BlockItems][i % BlockItems]; }
    const T& operator[](std::size_t i) const { return m_blocks[i / BlockItems][i % BlockItems]; }
    void push_back(T item)
    {
        if (m_size == m_blocks.size() * BlockItems) {
            m_blocks.emplace_back();
            // The first block as long as it needs be, up to a block's length.
            m_blocks.back().reserve(m_blocks.size() == 1 ? FirstBlockItems : BlockItems);
        }
        std::vector<T, OwnPagesAllocator<T>>& last = m_blocks.back();
        if (last.size() == last.capacity())
            last.reserve(std::min(BlockItems, 2 * last.capacity()));
        last.push_back(std::move(item));
        ++m_size;
    }

private:
    static constexpr std::size_t FirstBlockItems = BlockItems / 16;
    std::vector<std::vector<T, OwnPagesAllocator<T>>> m_blocks;
    std::size_t m_size = 0;
};

} // namespace kit
