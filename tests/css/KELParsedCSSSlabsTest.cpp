// The slabs of parsed style sheet items against a plain model: any sequence of items
// made and let go, with slabs of a few slots so that every boundary is crossed.
#include "css/KELParsedCSSSlabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

// An item of the smallest size, and one of an odd size with a larger subclass (whose
// items are not the slabs' size, and go to the plain allocator).
struct SmallItem {
    KEL_PARSED_CSS_SLABS(SmallItem)
    explicit SmallItem(std::uint64_t tag) { words[0] = tag; }
    virtual ~SmallItem() = default;
    bool holds(std::uint64_t tag) const { return words[0] == tag; }
    std::uint64_t words[1];
};

struct OddItem {
    KEL_PARSED_CSS_SLABS(OddItem)
    explicit OddItem(std::uint64_t tag)
    {
        for (std::uint32_t i = 0; i < std::size(words); ++i)
            words[i] = std::uint32_t(tag * 31 + i);
    }
    virtual ~OddItem() = default;
    virtual bool holds(std::uint64_t tag) const
    {
        for (std::uint32_t i = 0; i < std::size(words); ++i)
            if (words[i] != std::uint32_t(tag * 31 + i))
                return false;
        return true;
    }
    std::uint32_t words[9];
};

struct LargerOddItem : OddItem {
    explicit LargerOddItem(std::uint64_t tag) : OddItem(tag), more(~tag) { }
    bool holds(std::uint64_t tag) const override { return OddItem::holds(tag) && more == ~tag; }
    std::uint64_t more;
};
static_assert(sizeof(LargerOddItem) != sizeof(OddItem));

template <class Item>
Item* makeItem(std::uint64_t tag, bool larger)
{
    if constexpr (std::is_same_v<Item, OddItem>) {
        if (larger)
            return new LargerOddItem(tag);
    }
    (void)larger;
    return new Item(tag);
}

// The model: the items alive with what each holds, and the slabs the pool needs. A
// slab is made only when every slot of those held is taken, so while items live the
// slabs held are those the most items alive at once since the pool was last empty
// needed; once the last goes one slab stays for the next items.
template <class Item>
void runAgainstModel(size_t slots, std::uint32_t seed)
{
    SCOPED_TRACE(testing::Message() << "slots per slab " << slots << ", seed " << seed);
    using Pool = KELParsedCSSSlabs<Item>;
    ASSERT_EQ(Pool::holdingForTesting().live, 0u);
    Pool::setSlotsPerSlabForTesting(slots);
    std::mt19937 random(seed);
    struct Live {
        std::unique_ptr<Item> item;
        std::uint64_t tag;
        bool inSlab;
    };
    std::vector<Live> live;
    size_t inSlabs = 0;
    size_t peak = 0;
    bool slabMade = false;
    std::uint64_t nextTag = 1;
    bool growing = true;

    auto letGo = [&](size_t index) {
        inSlabs -= live[index].inSlab ? 1 : 0;
        std::swap(live[index], live.back());
        live.pop_back();
    };
    for (int step = 0; step < 4000 && !testing::Test::HasFailure(); ++step) {
        const unsigned roll = random() % 100;
        if (roll < 4)
            growing = !growing;
        if (roll == 99) {
            // All at once, in any order.
            std::shuffle(live.begin(), live.end(), random);
            while (!live.empty())
                letGo(live.size() - 1);
            inSlabs = 0;
        } else if (live.empty() || (random() % 100) < (growing ? 70u : 30u)) {
            const bool larger = random() % 10 == 0;
            Item* item = makeItem<Item>(nextTag, larger);
            const bool inSlab = !(std::is_same_v<Item, OddItem> && larger);
            live.push_back({ std::unique_ptr<Item>(item), nextTag++, inSlab });
            inSlabs += inSlab ? 1 : 0;
            slabMade = slabMade || inSlab;
        } else {
            letGo(random() % live.size());
        }
        peak = inSlabs == 0 ? 0 : std::max(peak, inSlabs);

        std::set<const void*> addresses;
        for (const Live& l : live) {
            ASSERT_TRUE(l.item->holds(l.tag)) << "step " << step << ": an item lost what it holds";
            ASSERT_TRUE(addresses.insert(l.item.get()).second) << "step " << step << ": two items share a slot";
        }
        const typename Pool::Holding holding = Pool::holdingForTesting();
        ASSERT_EQ(holding.live, inSlabs) << "step " << step;
        const size_t needed = (peak + slots - 1) / slots;
        ASSERT_EQ(holding.slabs, std::max<size_t>(needed, slabMade ? 1 : 0)) << "step " << step << ", " << inSlabs << " items alive";
    }
    live.clear();
    Pool::setSlotsPerSlabForTesting(0);
}

} // namespace

TEST(KELParsedCSSSlabsTest, ItemsAndSlabsFollowAPlainModelAcrossEveryBoundary)
{
    const std::uint32_t seed = 20261216;
    for (size_t slots : { 1, 2, 3, 7, 64 }) {
        runAgainstModel<SmallItem>(slots, seed);
        runAgainstModel<OddItem>(slots, seed + 1);
    }
}
