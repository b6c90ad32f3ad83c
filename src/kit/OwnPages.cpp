#include "kit/OwnPages.h"

#include <array>
#include <bit>
#include <mutex>
#include <sys/mman.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace kit {

namespace {
// Blocks go in sizes of a power of two from OwnPagesFrom on, so that the pages of one
// serve the next of about its size: the pages past what a block uses are never
// touched, and take no memory.
std::size_t pagesFor(std::size_t bytes) { return std::bit_ceil(std::max(bytes, OwnPagesFrom)); }

struct Kept
{
    std::mutex mutex;
    std::array<std::vector<void*>, 64> bySize; // by the power of two
    std::size_t bytes = 0;
};
Kept& kept()
{
    static Kept* k = new Kept; // outlives every thread that lets go of pages at exit
    return *k;
}

bool onTheWindowThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void unmap(void* pages, std::size_t size) noexcept
{
    ::munmap(pages, size);
    OwnPagesReturns& returns = ownPagesReturns();
    returns.all.fetch_add(1, std::memory_order_relaxed);
    if (onTheWindowThread())
        returns.onTheWindowThread.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

void giveBackPages(void* pages, std::size_t bytes) noexcept
{
    if (onTheWindowThread()) {
        try {
            QThreadPool::globalInstance()->start([pages, bytes] { unmap(pages, bytes); });
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    unmap(pages, bytes);
}

void* takeOwnPages(std::size_t bytes)
{
    const std::size_t size = pagesFor(bytes);
    Kept& k = kept();
    {
        const std::lock_guard lock(k.mutex);
        std::vector<void*>& list = k.bySize[std::size_t(std::countr_zero(size))];
        if (!list.empty()) {
            void* pages = list.back();
            list.pop_back();
            k.bytes -= size;
            return pages;
        }
    }
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    return pages;
}

void letGoOfOwnPages(void* pages, std::size_t bytes) noexcept
{
    const std::size_t size = pagesFor(bytes);
    Kept& k = kept();
    {
        const std::lock_guard lock(k.mutex);
        if (k.bytes + size <= KeptOwnPagesLimit) {
            std::vector<void*>& list = k.bySize[std::size_t(std::countr_zero(size))];
            try {
                list.push_back(pages);
                k.bytes += size;
                return;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    giveBackPages(pages, size);
}

void giveBackKeptOwnPages()
{
    Kept& k = kept();
    std::array<std::vector<void*>, 64> lists;
    {
        const std::lock_guard lock(k.mutex);
        lists.swap(k.bySize);
        k.bytes = 0;
    }
    for (std::size_t power = 0; power < lists.size(); ++power)
        for (void* pages : lists[power])
            giveBackPages(pages, std::size_t(1) << power);
}

std::size_t keptOwnPagesBytes()
{
    Kept& k = kept();
    const std::lock_guard lock(k.mutex);
    return k.bytes;
}

} // namespace kit
