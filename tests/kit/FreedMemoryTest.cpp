#include "kit/FreedMemory.h"
#include "kit/UserPause.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Freed pages go back only once the user and the window pause, and the processors are
// not all taken: handing them back holds the allocator's locks, and the window would
// wait on them at its next allocation (for as long as the worker, short of processor
// time, takes). While keys come, the window works a step a turn, the machine is busy or a
// page is read for the window (which then takes it), nothing goes back; once that stops,
// the pages do.
TEST(FreedMemoryTest, PagesGoBackOnlyOnceTheUserTheWindowAndTheProcessorsPause)
{
    QLineEdit field;
    field.show();
    bool machineBusy = false;
    kit::setProcessorsBusyProbeForTesting([&machineBusy] { return machineBusy; });
    const struct {
        const char* name;
        std::function<void()> busy;
        bool pageRead;
    } cases[] = {
        {"typing", [&field] { QTest::keyClick(&field, Qt::Key_A); }, false},
        {"window steps", [] { kit::noteWindowStep(); }, false},
        {"processors taken", [&machineBusy] { machineBusy = true; }, false},
        {"a page read for the window", [] {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<void> hold = c.pageRead ? kit::holdGiveBacks() : nullptr;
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
        machineBusy = false;
        hold.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return kit::freedMemoryReturns() > before; }, 10000));
    }
    kit::setProcessorsBusyProbeForTesting({});
}

// A worker hands its freed pages back at once only when that cannot hold the window: not
// while the processors are all taken, nor while a give-back of much waits for the user to
// pause (a closed document's memory lies free in the window's heap); once that one is
// done, at once again. What start-up left free is little, and does not hold it back.
TEST(FreedMemoryTest, AWorkerGivesBackAtOnceOnlyWhenThatIsQuick)
{
    bool machineBusy = false;
    kit::setProcessorsBusyProbeForTesting([&machineBusy] { return machineBusy; });
    auto onAWorker = [] {
        bool returned = false;
        std::thread([&returned] { returned = kit::giveBackFreedMemoryNowIfQuick(); }).join();
        return returned;
    };
    int before = kit::freedMemoryReturns();
    EXPECT_TRUE(onAWorker()) << "quiet";
    EXPECT_EQ(kit::freedMemoryReturns(), before + 1);

    machineBusy = true;
    before = kit::freedMemoryReturns();
    EXPECT_FALSE(onAWorker()) << "processors taken";
    EXPECT_EQ(kit::freedMemoryReturns(), before);
    machineBusy = false;
    {
        const std::shared_ptr<void> hold = kit::holdGiveBacks();
        const std::shared_ptr<void> another = kit::holdGiveBacks();
        EXPECT_FALSE(onAWorker()) << "pages read for the window";
        EXPECT_EQ(kit::freedMemoryReturns(), before);
    }
    EXPECT_TRUE(onAWorker()) << "the reads done";
    EXPECT_EQ(kit::freedMemoryReturns(), before + 1);

    const struct {
        const char* name;
        std::vector<kit::FreedInWindowHeap> asked;
        bool atOnce;
    } cases[] = {
        {"start-up's leftovers waiting", {kit::FreedInWindowHeap::Little}, true},
        {"a closed document's memory waiting", {kit::FreedInWindowHeap::Much}, false},
        {"much, then little asked for", {kit::FreedInWindowHeap::Much, kit::FreedInWindowHeap::Little}, false},
        {"little, then much asked for", {kit::FreedInWindowHeap::Little, kit::FreedInWindowHeap::Much}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (kit::FreedInWindowHeap freed : c.asked)
            kit::giveBackFreedMemorySoon(freed);
        before = kit::freedMemoryReturns();
        EXPECT_EQ(onAWorker(), c.atOnce);
        EXPECT_EQ(kit::freedMemoryReturns(), before + (c.atOnce ? 1 : 0));
        // The waiting one is counted once its pages are back; then a worker's goes at once.
        before = kit::freedMemoryReturns();
        ASSERT_TRUE(QTest::qWaitFor([&] { return kit::freedMemoryReturns() > before; }, 10000));
        before = kit::freedMemoryReturns();
        EXPECT_TRUE(onAWorker()) << "after the waiting give-back";
        EXPECT_EQ(kit::freedMemoryReturns(), before + 1);
    }
    kit::setProcessorsBusyProbeForTesting({});
}

} // namespace
