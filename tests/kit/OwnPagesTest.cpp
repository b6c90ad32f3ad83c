#include "kit/OwnPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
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

} // namespace
