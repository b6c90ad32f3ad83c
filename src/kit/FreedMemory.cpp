#include "kit/FreedMemory.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <malloc.h>

namespace kit {

namespace {
// What a closed document's windows, views and background jobs hold goes on later turns
// of the event loop; the pages are returned once those are done.
constexpr int SettleMilliseconds = 1000;

std::atomic<int>& returns()
{
    static std::atomic<int> count { 0 };
    return count;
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
    if (!timer) {
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setInterval(SettleMilliseconds);
        QObject::connect(timer, &QTimer::timeout, [] {
            // Walking a large heap takes a few milliseconds: off the main thread, which
            // meanwhile allocates as usual (the allocator locks each heap in turn).
            QThreadPool::globalInstance()->start([] {
                malloc_trim(0);
                returns().fetch_add(1);
            });
        });
    }
    timer->start(); // closing several documents returns the pages once
}

void giveBackFreedMemoryNow()
{
    malloc_trim(0);
    returns().fetch_add(1);
}

void giveLargeBlocksBackWhenFreed()
{
    // Setting the limit also fixes the allocator's trim threshold at its default.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

int freedMemoryReturns() { return returns().load(); }

} // namespace kit
