#include "kit/FreedMemory.h"
#include "kit/UserPause.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <functional>

namespace {

// Freed pages go back only once the user and the window pause, and the processors are
// not all taken: handing them back holds the allocator's locks, and the window would
// wait on them at its next allocation (for as long as the worker, short of processor
// time, takes). While keys come, the window works a step a turn or the machine is busy,
// nothing goes back; once that stops, the pages do.
TEST(FreedMemoryTest, PagesGoBackOnlyOnceTheUserTheWindowAndTheProcessorsPause)
{
    QLineEdit field;
    field.show();
    bool machineBusy = false;
    kit::setProcessorsBusyProbeForTesting([&machineBusy] { return machineBusy; });
    const struct {
        const char* name;
        std::function<void()> busy;
    } cases[] = {
        {"typing", [&field] { QTest::keyClick(&field, Qt::Key_A); }},
        {"window steps", [] { kit::noteWindowStep(); }},
        {"processors taken", [&machineBusy] { machineBusy = true; }},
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
        machineBusy = false;
        EXPECT_TRUE(QTest::qWaitFor([&] { return kit::freedMemoryReturns() > before; }, 10000));
    }
    kit::setProcessorsBusyProbeForTesting({});
}

} // namespace
