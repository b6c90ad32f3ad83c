#pragma once
// Memory taken from the system in whole pages for each request and given back to it
// when freed, never from a heap. For what a worker thread makes and another thread lets
// go of later: from the worker's heap, each such block would keep the pages around it
// (which the worker's pass used and freed) from going back until the heap is trimmed,
// and freeing it would take that heap's lock, which the trim holds for as long as it
// hands pages back.

#include <cstddef>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace kit {

template <class T>
struct SystemPagesAllocator
{
    using value_type = T;

    SystemPagesAllocator() noexcept = default;
    template <class U>
    SystemPagesAllocator(const SystemPagesAllocator<U>&) noexcept
    {
    }

    static std::size_t bytesFor(std::size_t n)
    {
        static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        return (n * sizeof(T) + page - 1) / page * page;
    }
    T* allocate(std::size_t n)
    {
        if (n == 0)
            return nullptr;
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void* pages = ::mmap(nullptr, bytesFor(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(pages);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (p)
            ::munmap(p, bytesFor(n));
    }
    template <class U>
    bool operator==(const SystemPagesAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace kit
