#include "kit/FreedMemory.h"
#include "kit/UserPause.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The process's own memory (its heaps, not the libraries it shares), in MB.
double anonymousMegabytes()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Pss_Anon:"))
            return line.mid(9).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// A worker builds much in small blocks and lets go of nearly all of it (one block in
// many stays, as the pieces of an outline do, so no heap can shrink from its end alone);
// then, still alive and waiting for work, returns its heap's free pages: the process's
// memory falls back near where it was. Whether the blocks are freed by the worker or by
// another thread (the window frees the runs a worker made once it has applied them).
TEST(FreedMemoryTest, AWorkerReturnsWhatItFreedWhileItLives)
{
    constexpr size_t Blocks = 320 * 1024;
    constexpr size_t BlockBytes = 200; // 64 MB in all
    constexpr size_t KeptOneIn = 8192;
    for (const bool freedByOtherThread : {false, true}) {
        SCOPED_TRACE(freedByOtherThread ? "freed by another thread" : "freed by the worker");
        std::mutex mutex;
        std::condition_variable changed;
        int stage = 0; // 1: built; 2: freed (by either); 3: returned; 4: may end
        std::vector<char*> blocks;
        auto advance = [&](int to) {
            std::lock_guard lock(mutex);
            stage = to;
            changed.notify_all();
        };
        auto await = [&](int at) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stage >= at; });
        };
        auto freeMost = [&] {
            for (size_t i = 0; i < blocks.size(); ++i)
                if (i % KeptOneIn != 0)
                    std::free(std::exchange(blocks[i], nullptr));
        };
        const double before = anonymousMegabytes();
        std::thread worker([&] {
            blocks.reserve(Blocks);
            for (size_t i = 0; i < Blocks; ++i) {
                blocks.push_back(static_cast<char*>(std::malloc(BlockBytes)));
                std::memset(blocks.back(), int(i), BlockBytes);
            }
            advance(1);
            if (!freedByOtherThread) {
                freeMost();
                advance(2);
            }
            await(2);
            kit::giveBackThisThreadsFreedMemory();
            advance(3);
            await(4);
        });
        await(1);
        const double built = anonymousMegabytes();
        if (freedByOtherThread) {
            freeMost();
            advance(2);
        }
        await(3);
        const double returned = anonymousMegabytes();
        advance(4);
        worker.join();
        for (char* kept : blocks)
            std::free(kept);
        EXPECT_GT(built - before, 56) << "the blocks took their room";
        EXPECT_LT(returned - before, 16) << "built " << built - before << " MB, kept " << returned - before << " MB";
    }
}

// Freed pages go back only once the user and the window pause: handing them back holds
// the allocator's locks, and the window would wait on them at its next allocation. While
// keys come or the window works a step a turn, nothing goes back; once they stop, the
// pages do.
TEST(FreedMemoryTest, PagesGoBackOnlyOnceTheUserAndTheWindowPause)
{
    QLineEdit field;
    field.show();
    const struct {
        const char* name;
        std::function<void()> busy;
    } cases[] = {
        {"typing", [&field] { QTest::keyClick(&field, Qt::Key_A); }},
        {"window steps", [] { kit::noteWindowStep(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = kit::freedMemoryReturns();
        kit::giveBackFreedMemorySoon();
        // Busy for well past the moment a return would come to an idle program.
        QElapsedTimer busyFor;
        busyFor.start();
        while (busyFor.elapsed() < 4000) {
            c.busy();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ASSERT_EQ(kit::freedMemoryReturns(), before) << "returned while busy";
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return kit::freedMemoryReturns() > before; }, 10000));
    }
}

} // namespace
