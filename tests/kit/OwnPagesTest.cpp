#include "kit/OwnPages.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Whether the address lies in memory the process's heap would hand out (a block of pages
// of its own is mapped apart, and its address is a page's start).
bool onAPageStart(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 4095) == 0; }

// A list read back by place holds every item appended, in order, whatever the number:
// none, a few in the first block, a first block grown to its full length, a block just
// filled, one item past it, several blocks and part of another. Items that own something
// (here a count shared with the test) are each kept once and all let go with the list or
// handed whole to another by a move.
TEST(OwnPagesTest, ListsHoldEveryItemInOrderAcrossTheirBlocks)
{
    using Item = std::shared_ptr<int>;
    constexpr std::size_t Block = kit::OwnPagesList<Item>::BlockItems;
    const std::size_t counts[] = { 0, 1, 7, Block / 16 + 1, Block - 1, Block, Block + 1, 3 * Block + 7 };
    for (const std::size_t count : counts) {
        const std::string where = std::to_string(count) + " items";
        const auto owner = std::make_shared<int>(0);
        {
            kit::OwnPagesList<Item> list;
            for (std::size_t i = 0; i < count; ++i)
                list.push_back(std::make_shared<int>(int(i)));
            ASSERT_EQ(list.size(), count) << where;
            EXPECT_EQ(list.empty(), count == 0) << where;
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_TRUE(list[i] && *list[i] == int(i)) << where << ", at " << i;
            if (count > 0) {
                list[count - 1] = owner;
                EXPECT_EQ(owner.use_count(), 2) << where;
            }
            kit::OwnPagesList<Item> moved(std::move(list));
            ASSERT_EQ(moved.size(), count) << where;
            EXPECT_TRUE(list.empty()) << where << ": a list moved from still counts items";
            for (std::size_t i = 0; i + 1 < count; ++i)
                ASSERT_EQ(*moved[i], int(i)) << where << ", moved, at " << i;
            if (count > 0) {
                EXPECT_EQ(moved[count - 1], owner) << where;
            }
            kit::OwnPagesList<Item> assigned;
            assigned.push_back(std::make_shared<int>(-1));
            assigned = std::move(moved);
            EXPECT_EQ(assigned.size(), count) << where;
            if (count > 0) {
                EXPECT_EQ(owner.use_count(), 2) << where;
            }
        }
        EXPECT_EQ(owner.use_count(), 1) << where << ": an item outlived its list";
    }
}

// A large block has pages of its own (and goes back to the system when freed); a small
// one comes from the heap. Both hold what was put in them.
TEST(OwnPagesTest, LargeBlocksHavePagesOfTheirOwn)
{
    for (const std::size_t bytes : { std::size_t(64), kit::OwnPagesFrom - 8, kit::OwnPagesFrom, 3 * kit::OwnPagesFrom + 8 }) {
        std::vector<std::uint64_t, kit::OwnPagesAllocator<std::uint64_t>> block;
        block.reserve(bytes / 8);
        for (std::size_t i = 0; i < bytes / 8; ++i)
            block.push_back(i * 3);
        for (std::size_t i = 0; i < bytes / 8; ++i)
            ASSERT_EQ(block[i], i * 3) << bytes << " bytes, at " << i;
        if (bytes >= kit::OwnPagesFrom) {
            EXPECT_TRUE(onAPageStart(block.data())) << bytes << " bytes";
        }
    }
}

// Pages let go of serve the next block of about their size (the same power of two),
// never one twice as large; beyond the limit, or when asked, they go back to the system.
TEST(OwnPagesTest, PagesLetGoOfServeTheNextBlockOfTheirSizeUpToALimit)
{
    kit::giveBackKeptOwnPages();
    kit::OwnPagesReturns& returns = kit::ownPagesReturns();
    constexpr std::size_t KB = 1024;

    void* first = kit::takeOwnPages(100 * KB);
    std::memset(first, 1, 100 * KB);
    kit::letGoOfOwnPages(first, 100 * KB);
    EXPECT_EQ(kit::keptOwnPagesBytes(), 128 * KB);
    void* larger = kit::takeOwnPages(200 * KB);
    EXPECT_NE(larger, first) << "a block got the pages of one half its size";
    void* alike = kit::takeOwnPages(70 * KB);
    EXPECT_EQ(alike, first) << "the kept pages went unused";
    EXPECT_EQ(kit::keptOwnPagesBytes(), 0u);
    std::memset(alike, 2, 70 * KB);
    std::memset(larger, 3, 200 * KB);
    kit::letGoOfOwnPages(alike, 70 * KB);
    kit::letGoOfOwnPages(larger, 200 * KB);

    // Past the limit, what is let go of goes back at once.
    constexpr std::size_t Block = 1024 * KB;
    const std::size_t count = kit::KeptOwnPagesLimit / Block + 4;
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < count; ++i)
        blocks.push_back(kit::takeOwnPages(Block));
    kit::giveBackKeptOwnPages();
    QThreadPool::globalInstance()->waitForDone();
    const unsigned long long before = returns.all.load();
    for (void* block : blocks)
        kit::letGoOfOwnPages(block, Block);
    EXPECT_EQ(kit::keptOwnPagesBytes(), kit::KeptOwnPagesLimit);
    // (Pages let go of on the window's thread go back from a pool thread.)
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(returns.all.load() - before, 4u);
    kit::giveBackKeptOwnPages();
    EXPECT_EQ(kit::keptOwnPagesBytes(), 0u);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(returns.all.load() - before, count);
}

// Threads taking and letting go of blocks at once never share one: each finds in its
// block what it wrote there.
TEST(OwnPagesTest, ThreadsNeverShareABlock)
{
    constexpr std::size_t Bytes = kit::OwnPagesFrom;
    std::atomic<int> clashes { 0 };
    std::vector<std::thread> threads;
    for (int t = 1; t <= 8; ++t)
        threads.emplace_back([t, &clashes] {
            for (int round = 0; round < 2000; ++round) {
                auto* words = static_cast<int*>(kit::takeOwnPages(Bytes));
                const std::size_t last = Bytes / sizeof(int) - 1;
                words[0] = words[last] = t;
                std::this_thread::yield();
                if (words[0] != t || words[last] != t)
                    clashes.fetch_add(1);
                kit::letGoOfOwnPages(words, Bytes);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(clashes.load(), 0);
    kit::giveBackKeptOwnPages();
}

} // namespace
