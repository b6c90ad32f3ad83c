// The fault-injection suite: each test starts the real program as a process of
// its own (tests/faults/EditorProcess.h) and injects a fault from outside.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
