#include "kit/FreedMemory.h"
#include "kit/UserPause.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <functional>

namespace {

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
