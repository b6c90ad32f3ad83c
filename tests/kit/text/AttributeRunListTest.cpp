#include "kit/text/AttributeRunList.h"
#include "SeededRandom.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <vector>

using kit::AttributeRunList;
using kit::Range;
using Value = AttributeRunList::Value;

namespace {
// Limits of a block made small, put back when the case ends.
struct Limits {
    const char* name;
    qsizetype blockSize;
    qsizetype maxStart;
    int paletteSize;
};

struct LimitsInForce {
    explicit LimitsInForce(const Limits& l)
    {
        AttributeRunList::setBlockSizeForTesting(l.blockSize);
        AttributeRunList::setBlockLimitsForTesting(l.maxStart, l.paletteSize);
    }
    ~LimitsInForce()
    {
        AttributeRunList::setBlockSizeForTesting(512);
        AttributeRunList::setBlockLimitsForTesting(AttributeRunList::MostBlockStart, AttributeRunList::MostPaletteValues);
    }
};

using Random = SeededRandom;

// The value each character holds: what the list must read as.
using Model = std::vector<Value>;

// The value new characters of a replacement take, as the text system gives it.
Value inherited(const Model& m, qsizetype a, qsizetype b)
{
    if (b > a)
        return m[size_t(a)];
    if (a > 0)
        return m[size_t(a - 1)];
    return m.empty() ? 0 : m[0];
}

void replaceInModel(Model& m, qsizetype a, qsizetype b, qsizetype newLength, Value value)
{
    m.erase(m.begin() + a, m.begin() + b);
    m.insert(m.begin() + a, size_t(newLength), value);
}

// Every run read back agrees with the model: covering the text in order, each of one
// value, no two neighbours equal; single reads, clipped walks and holds() likewise.
void expectSame(const AttributeRunList& list, const Model& m, Random& next, const std::string& where)
{
    const qsizetype n = qsizetype(m.size());
    ASSERT_TRUE(list.keepsLimitsForTesting()) << where;
    qsizetype at = 0, runs = 0;
    Value before = Value(-1);
    list.forEachRun(Range(0, n), n, [&](qsizetype s, qsizetype len, Value v) {
        EXPECT_EQ(s, at) << where;
        EXPECT_GT(len, 0) << where;
        EXPECT_NE(v, before) << where << " two neighbours hold one value at " << s;
        for (qsizetype i = s; i < s + len && i < n; ++i) {
            if (m[size_t(i)] != v) {
                ADD_FAILURE() << where << " index " << i << " holds " << v << ", expected " << m[size_t(i)];
                return false;
            }
        }
        at = s + len;
        before = v;
        ++runs;
        return true;
    });
    ASSERT_EQ(at, n) << where;
    ASSERT_FALSE(::testing::Test::HasFailure()) << where;
    if (!list.isEmpty()) {
        EXPECT_EQ(list.runCount(), runs) << where;
    }
    for (int probe = 0; probe < 8 && n > 0; ++probe) {
        const qsizetype i = next(n);
        Range run;
        ASSERT_EQ(list.valueAt(i, n, &run), m[size_t(i)]) << where << " index " << i;
        qsizetype s = i, e = i + 1;
        while (s > 0 && m[size_t(s - 1)] == m[size_t(i)])
            --s;
        while (e < n && m[size_t(e)] == m[size_t(i)])
            ++e;
        ASSERT_EQ(run, Range(s, e - s)) << where << " index " << i;
        // holds() over a stretch from here.
        const qsizetype len = next(std::min<qsizetype>(6, n - i) + 1);
        bool same = true;
        for (qsizetype j = i; j < i + len; ++j)
            same = same && m[size_t(j)] == m[size_t(i)];
        ASSERT_EQ(list.holds(Range(i, len), n, m[size_t(i)]), same) << where << " index " << i;
        // A walk over part of the text, clipped to it, stopped after two runs.
        const qsizetype from = next(n), to = from + next(n - from + 1);
        qsizetype pos = from;
        int seen = 0;
        list.forEachRun(Range(from, to - from), n, [&](qsizetype s2, qsizetype len2, Value v) {
            EXPECT_EQ(s2, pos) << where;
            EXPECT_EQ(v, m[size_t(s2)]) << where;
            pos = s2 + len2;
            return ++seen < 2;
        });
        if (seen < 2)
            ASSERT_EQ(pos, std::max(from, to)) << where << " walk " << from << ".." << to;
        else
            ASSERT_LE(pos, to) << where;
    }
}
} // namespace

// The runs under random edits, colouring, sweeps of replacements and value remaps read
// as a plain value per character does, with blocks at their shipped size and made small
// enough that starts outgrow a block and a block meets more values than its palette holds.
TEST(AttributeRunListTest, RunsReadAsAValuePerCharacterUnderRandomEdits)
{
    const Limits cases[] = {
        {"as shipped", 512, AttributeRunList::MostBlockStart, AttributeRunList::MostPaletteValues},
        {"tiny blocks", 3, AttributeRunList::MostBlockStart, AttributeRunList::MostPaletteValues},
        {"starts outgrowing their block", 4, 12, AttributeRunList::MostPaletteValues},
        {"more values than a palette holds", 16, AttributeRunList::MostBlockStart, 3},
        {"every limit small", 3, 7, 2},
    };
    for (const Limits& limits : cases) {
        LimitsInForce inForce(limits);
        Random next(2024);
        AttributeRunList list;
        Model m(200, 0);
        list.replaceSpan(0, 0, 0, 200, 0);
        for (int step = 0; step < 2500; ++step) {
            const std::string where = std::string(limits.name) + ", step " + std::to_string(step);
            const qsizetype n = qsizetype(m.size());
            const qsizetype a = next(n + 1);
            const qsizetype b = a + next(std::min<qsizetype>(40, n - a) + 1);
            const Value value = Value(next(9));
            switch (next(10)) {
            case 0:
            case 1: { // a replacement of a given value, now and then long enough to outgrow a block
                const qsizetype length = next(4) == 0 ? next(60) : next(4);
                list.replaceSpan(a, b, n, length, value);
                replaceInModel(m, a, b, length, value);
                break;
            }
            case 2: { // typing and deleting a character: the new text takes its neighbour's value
                const qsizetype end = next(3) == 0 ? std::min(a + 1, n) : a;
                const qsizetype length = end > a ? 0 : 1 + next(2);
                const Value v = inherited(m, a, end);
                list.replaceSpan(a, end, n, length, v);
                replaceInModel(m, a, end, length, v);
                break;
            }
            case 3:
            case 4: { // colouring: tokens written in order, told whether anything changed
                qsizetype p = a;
                for (int t = 0; t < 12 && p < n; ++t) {
                    const qsizetype e = std::min(n, p + 1 + next(9));
                    const Value v = Value(next(9));
                    bool changes = false;
                    for (qsizetype i = p; i < e; ++i) {
                        changes = changes || m[size_t(i)] != v;
                        m[size_t(i)] = v;
                    }
                    ASSERT_EQ(list.assign(p, e, n, v), changes) << where;
                    p = e + next(3);
                }
                break;
            }
            case 5:
            case 6: { // a sweep: replacements in order, some adjacent, some insertions at one place
                std::vector<AttributeRunList::Span> spans;
                qsizetype at = next(3) == 0 ? 0 : next(n / 3 + 1);
                while (at <= n && spans.size() < 16) {
                    const qsizetype length = next(std::min<qsizetype>(5, n - at) + 1);
                    spans.push_back({at, at + length, next(5) == 0 ? next(40) : next(4)});
                    at += length + (next(3) == 0 ? 0 : next(30));
                }
                list.replaceSpans(spans, n);
                for (size_t k = spans.size(); k-- > 0;)
                    replaceInModel(m, spans[k].a, spans[k].b, spans[k].newLength,
                                   inherited(m, spans[k].a, spans[k].b));
                break;
            }
            case 7: { // a stretch set to runs at once (a piece coloured elsewhere), often across blocks
                const qsizetype end = std::min(n, a + (next(3) == 0 ? next(300) : next(40)) + 1);
                std::vector<AttributeRunList::RunStart> runs;
                for (qsizetype p = a; p < end; p += 1 + next(next(4) == 0 ? 70 : 6))
                    runs.push_back({p, Value(next(4))}); // neighbours of one value now and then
                list.assignRuns(a, end, n, runs);
                for (size_t r = 0; r < runs.size(); ++r)
                    for (qsizetype i = runs[r].start; i < (r + 1 < runs.size() ? runs[r + 1].start : end); ++i)
                        m[size_t(i)] = runs[r].value;
                break;
            }
            case 8: { // a first colouring: the rest of the text made one run, then tokens written on from its start
                const Value rest = Value(next(3));
                ASSERT_EQ(list.assign(a, n, n, rest), std::any_of(m.begin() + a, m.end(), [&](Value v) { return v != rest; }))
                    << where;
                std::fill(m.begin() + a, m.end(), rest);
                qsizetype p = a;
                for (int t = 0; t < 40 && p < n; ++t) {
                    const qsizetype e = std::min(n, p + 1 + next(next(6) == 0 ? 90 : 5));
                    const Value v = Value(next(4)); // now and then that of the token before, or of the rest
                    bool changes = false;
                    for (qsizetype i = p; i < e; ++i) {
                        changes = changes || m[size_t(i)] != v;
                        m[size_t(i)] = v;
                    }
                    ASSERT_EQ(list.assign(p, e, n, v), changes) << where << " token " << t;
                    p = e + (next(3) == 0 ? 0 : next(4));
                }
                break;
            }
            default: { // values renumbered, some coming to be one
                std::vector<Value> map(9);
                for (Value& v : map)
                    v = Value(next(4) == 0 ? next(9) : 0);
                for (size_t i = 0; i < map.size(); ++i)
                    if (next(2) == 0)
                        map[i] = Value((i * 5 + 3) % 9);
                list.remapValues(map);
                for (Value& v : m)
                    v = map[v];
                break;
            }
            }
            ASSERT_NO_FATAL_FAILURE(expectSame(list, m, next, where));
            if (m.size() < 20) { // keep the text from dying out
                const Value v = Value(next(9));
                list.replaceSpan(0, 0, qsizetype(m.size()), 30, v);
                replaceInModel(m, 0, 0, 30, v);
            } else if (m.size() > 1500) {
                list.replaceSpan(0, 600, qsizetype(m.size()), 0, 0);
                replaceInModel(m, 0, 600, 0, 0);
            }
        }
    }
}

// Colouring a long text in order, as a page is coloured, with the blocks at their shipped
// limits: runs farther apart than a block's starts reach, and more values than a palette
// holds, read back run for run; with as many colours as a stretch of a page shows, a run
// takes little more than its 2 bytes.
TEST(AttributeRunListTest, ColouringInOrderReadsBackAtAnySpacingAndAnyNumberOfValues)
{
    struct Case {
        const char* name;
        qsizetype spacing; // characters from one token to the next
        Value values; // distinct values written
        double mostBytesPerRun = 0; // 0: not counted
    };
    const Case cases[] = {
        {"short tokens, a page's colours", 5, 5, 2.2},
        {"short tokens, more colours than a palette holds", 5, 12},
        {"tokens farther apart than a block reaches", 70001, 12},
        {"a value per token", 5, 100000},
    };
    for (const Case& c : cases) {
        const qsizetype tokens = 100000;
        const qsizetype total = tokens * c.spacing + 10;
        AttributeRunList list;
        list.replaceSpan(0, 0, 0, total, 0);
        for (qsizetype t = 0; t < tokens; ++t)
            ASSERT_TRUE(list.assign(t * c.spacing, t * c.spacing + c.spacing / 2 + 1, total, Value(t % c.values) + 1)) << c.name;
        EXPECT_EQ(list.runCount(), 2 * tokens) << c.name; // each token and the gap after it
        qsizetype runs = 0;
        bool agrees = true;
        list.forEachRun(Range(0, total), total, [&](qsizetype s, qsizetype len, Value v) {
            const qsizetype t = s / c.spacing;
            const bool token = s % c.spacing == 0 && t < tokens;
            agrees = token ? v == Value(t % c.values) + 1 && len == c.spacing / 2 + 1 : v == 0;
            ++runs;
            return agrees;
        });
        EXPECT_TRUE(agrees) << c.name << ", run " << runs;
        if (c.mostBytesPerRun > 0) {
            EXPECT_LE(double(list.bytesUsed()), c.mostBytesPerRun * double(list.runCount())) << c.name;
        }
        // A long insertion near the start moves every later run past its block's reach.
        list.replaceSpan(3, 3, total, 100000, 0);
        EXPECT_EQ(list.valueAt(0, total + 100000), 1u) << c.name;
        EXPECT_EQ(list.valueAt(c.spacing + 100000, total + 100000), Value(1 % c.values) + 1) << c.name;
        EXPECT_EQ(list.valueAt((tokens - 1) * c.spacing + 100000, total + 100000), Value((tokens - 1) % c.values) + 1)
            << c.name;
    }
}
