#include "syntax/SyntaxTextAttributes.h"
#include "SeededRandom.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

using kit::Range;
using Id = kit::AttributeValueId;
using Op = std::pair<Range, Id>;

namespace {

using Random = SeededRandom;

// The ops of a structure in one of the shapes the walk gives or could give.
std::vector<Op> makeOps(Random& next, Range base, int shape, int count)
{
    std::vector<Op> ops;
    const qsizetype from = base.location, to = base.end();
    auto colour = [&] { return Id(2 + next(4)); }; // 1 is the base colour; now and then the same as a neighbour
    switch (shape) {
    case 0: { // parts apart from one another, given in any order, some given twice
        for (qsizetype at = from; at < to && int(ops.size()) < count;) {
            const qsizetype length = std::min(to - at, 1 + next(5));
            ops.push_back({Range(at, length), colour()});
            if (next(4) == 0)
                ops.push_back({Range(at, length), colour()});
            at += length + next(3);
        }
        for (size_t i = ops.size(); i > 1; --i)
            if (next(2) == 0)
                std::swap(ops[i - 1], ops[size_t(next(qsizetype(i)))]);
        break;
    }
    case 1: // anywhere: overlapping, nested, empty, some beyond the base
        for (int k = 0; k < count; ++k) {
            const qsizetype at = from - 3 + next(to - from + 6);
            ops.push_back({Range(at, next(4) == 0 ? 0 : next(12)), colour()});
        }
        break;
    default: // children first, then the parent over them
        for (qsizetype at = from + 1; at + 2 < to && int(ops.size()) + 1 < count; at += 3)
            ops.push_back({Range(at, 2), colour()});
        ops.push_back({Range(from, to - from), colour()});
        break;
    }
    return ops;
}

} // namespace

// A structure's colour pieces read as the colours laid one over the other character by
// character do, in every shape of parts and on either side of the most parts taken
// without a sweep.
TEST(SyntaxTextAttributesTest, ColourPiecesAreTheLastColourGivenToEachCharacter)
{
    const char* shapes[] = {"parts apart, in any order", "parts anywhere", "children and their parent"};
    Random next(61);
    for (int shape = 0; shape < 3; ++shape) {
        for (int round = 0; round < 3000; ++round) {
            const std::string where = std::string(shapes[shape]) + ", round " + std::to_string(round);
            const qsizetype origin = 100 + next(50);
            const Range base(origin, next(8) == 0 ? 0 : 1 + next(60));
            const std::vector<Op> ops = makeOps(next, base, shape, int(next(24)));
            // The model: the text around the base, one colour per character (0: none).
            const qsizetype lo = origin - 10, hi = origin + 80;
            std::vector<Id> model(size_t(hi - lo), 0);
            for (qsizetype i = base.location; i < base.end(); ++i)
                model[size_t(i - lo)] = 1;
            for (const Op& op : ops)
                for (qsizetype i = op.first.location; i < op.first.end(); ++i)
                    model[size_t(i - lo)] = op.second;
            syntaxattributes::ColorPieces pieces;
            pieces.push_back({Range(0, 1), 9}); // left from a structure before
            syntaxattributes::overlaidColors(base, 1, ops, pieces);
            std::vector<Id> got(model.size(), 0);
            for (qsizetype k = 0; k < pieces.size(); ++k) {
                const auto& [r, id] = pieces[k];
                ASSERT_GT(r.length, 0) << where;
                ASSERT_NE(id, 0u) << where;
                ASSERT_GE(r.location, lo) << where;
                ASSERT_LE(r.end(), hi) << where;
                if (k > 0) {
                    const auto& [before, beforeId] = pieces[k - 1];
                    ASSERT_GE(r.location, before.end()) << where << ": pieces out of order";
                    ASSERT_FALSE(r.location == before.end() && id == beforeId) << where << ": touching pieces of one colour";
                }
                for (qsizetype i = r.location; i < r.end(); ++i)
                    got[size_t(i - lo)] = id;
            }
            for (size_t i = 0; i < model.size(); ++i)
                ASSERT_EQ(got[i], model[i]) << where << ", index " << qsizetype(i) + lo;
        }
    }
}
