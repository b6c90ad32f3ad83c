#include "kit/FreedMemory.h"
#include "kit/OwnPages.h"
#include "kit/UserPause.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <mutex>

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
// How often a give-back put off by a busy machine looks again.
constexpr int BusyRetryMilliseconds = 5000;

std::atomic<int>& returns()
{
    static std::atomic<int> count { 0 };
    return count;
}
// Set from the moment a give-back of much is asked for until it is done.
std::atomic<bool> g_muchWaiting { false };
// Work whose result the window waits for, under way (see holdGiveBacks()).
std::atomic<int> g_holds { 0 };
std::mutex g_probeMutex;
std::function<bool()> g_busyProbe;

// The share of the last ten seconds in which some task of the system waited for a
// processor (the kernel's pressure figure), or -1 where the system does not keep it.
double processorPressure()
{
    QFile file(QStringLiteral("/proc/pressure/cpu"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = file.readLine();
    const qsizetype at = line.indexOf("avg10=");
    if (!line.startsWith("some") || at < 0)
        return -1;
    bool ok = false;
    const double value = line.mid(at + 6, line.indexOf(' ', at) - at - 6).toDouble(&ok);
    return ok ? value : -1;
}

bool processorsAreBusy()
{
    {
        const std::lock_guard lock(g_probeMutex);
        if (g_busyProbe)
            return g_busyProbe();
    }
    // The trimming worker gets about cores / runnable of a processor: with more runnable
    // threads than cores its hold on the locks stretches (seen: 1.8 s for a return that
    // takes 50 ms on a quiet machine, while the window waited).
    const double pressure = processorPressure();
    if (pressure >= 0)
        return pressure >= 50;
    double load[1] = {0};
    if (getloadavg(load, 1) != 1)
        return false;
    return load[0] >= double(std::max(1, QThread::idealThreadCount()));
}
} // namespace

void setProcessorsBusyProbeForTesting(std::function<bool()> probe)
{
    const std::lock_guard lock(g_probeMutex);
    g_busyProbe = std::move(probe);
}

void giveBackFreedMemorySoon(FreedInWindowHeap freed)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (freed == FreedInWindowHeap::Much)
        g_muchWaiting.store(true);
    if (QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [freed] { giveBackFreedMemorySoon(freed); }, Qt::QueuedConnection);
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
            if (g_holds.load() > 0) {
                timer->start(int(WindowPauseMilliseconds));
                return;
            }
            if (processorsAreBusy()) {
                timer->start(BusyRetryMilliseconds);
                return;
            }
            // Off the main thread, which meanwhile allocates as usual (the allocator
            // locks each heap in turn).
            QThreadPool::globalInstance()->start([] {
                // Cleared first: a give-back of much asked for meanwhile keeps it set.
                g_muchWaiting.store(false);
                giveBackKeptOwnPages();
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

std::shared_ptr<void> holdGiveBacks()
{
    g_holds.fetch_add(1);
    return std::shared_ptr<void>(nullptr, [](void*) { g_holds.fetch_sub(1); });
}

bool giveBackFreedMemoryNowIfQuick()
{
    if (g_muchWaiting.load() || g_holds.load() > 0 || processorsAreBusy())
        return false;
    malloc_trim(0);
    returns().fetch_add(1);
    return true;
}

void giveLargeBlocksBackWhenFreed()
{
    // Setting the limit also fixes the allocator's trim threshold at its default.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

int freedMemoryReturns() { return returns().load(); }

void adviseLargePages(void* block, size_t size)
{
    constexpr uintptr_t Large = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + Large - 1) & ~(Large - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(Large - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE); // a hint: refused is fine
}

} // namespace kit
