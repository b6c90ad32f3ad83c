#pragma once
// Storage that never moves what it holds: a reader may look at an entry while
// another thread adds one, without a lock. Entries are only ever added, up to a
// fixed capacity, and live as long as the array.

#include <QtGlobal>

#include <array>
#include <atomic>
#include <utility>

template <typename T, int ChunkBits, int Chunks>
class StableArray
{
public:
    static constexpr qsizetype Capacity = qsizetype(Chunks) << ChunkBits;

    StableArray() = default;
    StableArray(const StableArray&) = delete;
    StableArray& operator=(const StableArray&) = delete;
    ~StableArray()
    {
        for (auto& chunk : m_chunks)
            delete[] chunk.load();
    }

    const T& at(qsizetype i) const
    {
        return m_chunks[size_t(i >> ChunkBits)].load(std::memory_order_acquire)[i & Mask];
    }
    qsizetype size() const { return m_size.load(std::memory_order_acquire); }
    /// Adds at the end (the caller holds the writers' lock); the index, or -1 when full.
    qsizetype append(T value)
    {
        const qsizetype i = m_size.load(std::memory_order_relaxed);
        if (i >= Capacity)
            return -1;
        std::atomic<T*>& chunk = m_chunks[size_t(i >> ChunkBits)];
        if (!chunk.load(std::memory_order_relaxed))
            chunk.store(new T[size_t(1) << ChunkBits], std::memory_order_release);
        chunk.load(std::memory_order_relaxed)[i & Mask] = std::move(value);
        m_size.store(i + 1, std::memory_order_release);
        return i;
    }

private:
    static constexpr qsizetype Mask = (qsizetype(1) << ChunkBits) - 1;
    std::array<std::atomic<T*>, Chunks> m_chunks {};
    std::atomic<qsizetype> m_size { 0 };
};
