#include "kit/FreedMemory.h"
#include "kit/UserPause.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <malloc.h>

namespace kit {

namespace {
// What a closed document's windows, views and background jobs hold goes on later turns
// of the event loop; the pages are returned once those are done.
constexpr int SettleMilliseconds = 1000;
// Handing pages back holds each heap's lock for as long as it takes (tens of milliseconds
// on a large heap of a busy machine), and the window waits on the lock at its next
// allocation: it is done only once the user and the window have paused this long.
constexpr qint64 UserPauseMilliseconds = 1500;
constexpr qint64 WindowPauseMilliseconds = 500;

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
            // Off the main thread, which meanwhile allocates as usual (the allocator
            // locks each heap in turn).
            QThreadPool::globalInstance()->start([] {
                malloc_trim(0);
                returns().fetch_add(1);
            });
        });
    }
    timer->start(SettleMilliseconds); // closing several documents returns the pages once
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
