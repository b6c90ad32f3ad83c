#include "kit/FreedMemory.h"
#include "kit/UserPause.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

#if KELP_HAVE_MIMALLOC
#include <mimalloc.h>
#else
#include <QThreadPool>
#include <malloc.h>
#endif

namespace kit {

namespace {
// What a closed document's windows, views and background jobs hold goes on later turns
// of the event loop; the pages are returned once those are done.
constexpr int SettleMilliseconds = 1000;
// Returning pages is work of its own (and, with the C library's allocator, holds each
// heap's lock while the window may wait on it): it is done only once the user and the
// window have paused this long.
constexpr qint64 UserPauseMilliseconds = 1500;
constexpr qint64 WindowPauseMilliseconds = 500;

std::atomic<int>& returns()
{
    static std::atomic<int> count { 0 };
    return count;
}

#if KELP_HAVE_MIMALLOC
// Each thread has a heap of its own, which only that thread trims; blocks other threads
// freed into it are taken back then too. Heaps of threads gone are taken in and trimmed
// by the thread that asks for everything (force).
void giveBackThisThreadsPages(bool everything) { mi_collect(everything); }
#endif

void giveBackEveryHeap()
{
#if KELP_HAVE_MIMALLOC
    // The main thread's own heap (the page's text, runs and layout come and go there)
    // and what threads that have ended left: no lock another thread waits on.
    giveBackThisThreadsPages(true);
    returns().fetch_add(1);
#else
    // Off the main thread, which meanwhile allocates as usual (the allocator locks each
    // heap in turn).
    QThreadPool::globalInstance()->start([] {
        malloc_trim(0);
        returns().fetch_add(1);
    });
#endif
}
} // namespace

void giveBackFreedMemorySoon()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [] { giveBackFreedMemorySoon(); }, Qt::QueuedConnection);
        return;
    }
    static QTimer* timer = nullptr;
    static InputWatch* input = nullptr;
    if (!timer) {
        input = new InputWatch;
        input->setParent(app);
        timer = new QTimer(app);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [] {
            const qint64 wait = std::max(UserPauseMilliseconds - input->idleMilliseconds(),
                                         WindowPauseMilliseconds - millisecondsSinceWindowStep());
            if (wait > 0) {
                timer->start(int(wait));
                return;
            }
            giveBackEveryHeap();
        });
    }
    timer->start(SettleMilliseconds); // closing several documents returns the pages once
}

void giveBackFreedMemoryNow()
{
#if KELP_HAVE_MIMALLOC
    giveBackThisThreadsPages(true);
#else
    malloc_trim(0);
#endif
    returns().fetch_add(1);
}

void giveBackThisThreadsFreedMemory()
{
#if KELP_HAVE_MIMALLOC
    giveBackThisThreadsPages(true);
#endif
}

void giveLargeBlocksBackWhenFreed()
{
#if KELP_HAVE_MIMALLOC
    // Pages of a heap that empty go back at once, not a moment later: while a large page
    // is coloured, each worker's heap frees pages as fast as it fills others, and the
    // delay kept tens of megabytes more at the peak.
    mi_option_set(mi_option_decommit_delay, 0);
    mi_option_enable(mi_option_page_reset);
#else
    // Setting the limit also fixes the allocator's trim threshold at its default.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

int freedMemoryReturns() { return returns().load(); }

namespace {
#if KELP_HAVE_MIMALLOC
bool addArea(const mi_heap_t*, const mi_heap_area_t* area, void* block, size_t, void* sum)
{
    if (!block)
        *static_cast<size_t*>(sum) += area->used * area->block_size;
    return true;
}
#endif
} // namespace

size_t heapBytesInUse()
{
#if KELP_HAVE_MIMALLOC
    size_t sum = 0;
    mi_heap_visit_blocks(mi_heap_get_default(), false, &addArea, &sum);
    return sum;
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

} // namespace kit
