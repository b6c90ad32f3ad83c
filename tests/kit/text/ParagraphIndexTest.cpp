#include "kit/text/ParagraphIndex.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using kit::ParagraphIndex;

namespace {
// The index as a plain list of paragraphs.
struct Model {
    std::vector<ParagraphIndex::Entry> entries;
    kit::HeightEstimate estimate;
};

// Lengths as a page has them: mostly short lines, some empty, a few past the 15 bits a
// length takes in a block, and cut pieces.
ParagraphIndex::Entry randomEntry(QRandomGenerator& random, const kit::HeightEstimate& estimate)
{
    ParagraphIndex::Entry e;
    const int kind = random.bounded(20);
    e.length = kind == 0 ? 0 : kind == 1 ? 32767 + random.bounded(3) : kind == 2 ? 40000 + random.bounded(100000) : 1 + random.bounded(120);
    e.cut = random.bounded(6) == 0;
    e.height = random.bounded(4) == 0 ? 17 * (1 + random.bounded(3)) + 0.25 : estimate(e.length);
    e.width = random.bounded(3) == 0 ? 10 + random.bounded(900) / 4.0 : random.bounded(30) == 0 ? 65000 + random.bounded(2000) / 3.0 : 0;
    return e;
}

// Widths are kept in whole pixels, rounded up.
float rounded(double width)
{
    return float(std::ceil(width));
}

void expectSame(const ParagraphIndex& index, const Model& model, QRandomGenerator& random, int step)
{
    const int n = int(model.entries.size());
    ASSERT_EQ(index.count(), n) << "step " << step;
    // Starts and tops by plain sums; one more entry each: the totals.
    std::vector<qsizetype> starts{0};
    std::vector<double> tops{0};
    double widest = 0;
    for (const auto& e : model.entries) {
        starts.push_back(starts.back() + e.length);
        tops.push_back(tops.back() + double(float(e.height)));
        widest = std::max(widest, double(rounded(e.width)));
    }
    const std::vector<ParagraphIndex::Entry> all = index.entries(0, n);
    for (int i = 0; i < n; ++i) {
        const ParagraphIndex::Entry& want = model.entries[size_t(i)];
        ASSERT_EQ(all[size_t(i)].length, want.length) << "step " << step << " paragraph " << i;
        ASSERT_EQ(all[size_t(i)].cut, want.cut) << "step " << step << " paragraph " << i;
        ASSERT_EQ(float(all[size_t(i)].height), float(want.height)) << "step " << step << " paragraph " << i;
        ASSERT_EQ(float(all[size_t(i)].width), rounded(want.width)) << "step " << step << " paragraph " << i;
    }
    EXPECT_EQ(index.start(n), starts.back()) << "step " << step;
    EXPECT_DOUBLE_EQ(index.totalHeight(), tops.back()) << "step " << step;
    EXPECT_DOUBLE_EQ(index.maxWidth(), widest) << "step " << step;
    // Single lookups at random places, and the searches by place, by height and by cut.
    for (int probe = 0; probe < 20 && n > 0; ++probe) {
        const int i = random.bounded(n);
        const ParagraphIndex::Entry& want = model.entries[size_t(i)];
        ASSERT_EQ(index.start(i), starts[size_t(i)]) << "step " << step << " paragraph " << i;
        ASSERT_EQ(index.length(i), want.length) << "step " << step << " paragraph " << i;
        ASSERT_EQ(index.cut(i), want.cut) << "step " << step << " paragraph " << i;
        ASSERT_DOUBLE_EQ(index.top(i), tops[size_t(i)]) << "step " << step << " paragraph " << i;
        ASSERT_EQ(float(index.height(i)), float(want.height)) << "step " << step;
        ASSERT_EQ(float(index.width(i)), rounded(want.width)) << "step " << step;
        // The paragraph holding a character: the last one starting at or before it.
        const qsizetype pos = starts[size_t(i)] + (want.length > 0 ? random.bounded(want.length) : 0);
        int holder = n - 1;
        while (holder > 0 && starts[size_t(holder)] > pos)
            --holder;
        ASSERT_EQ(index.indexForCharacter(pos), holder) << "step " << step << " at " << pos;
        int after = 0;
        while (after < n && starts[size_t(after)] < pos)
            ++after;
        ASSERT_EQ(index.firstStartingAtOrAfter(pos), after) << "step " << step << " at " << pos;
        const double y = tops[size_t(i)] + double(float(want.height)) / 2;
        int atY = 0;
        while (atY + 1 < n && tops[size_t(atY) + 1] <= y)
            ++atY;
        ASSERT_EQ(index.indexForY(y), atY) << "step " << step << " at y " << y;
        int first = i;
        while (first > 0 && model.entries[size_t(first)].cut)
            --first;
        ASSERT_EQ(index.firstPiece(i), first) << "step " << step << " paragraph " << i;
        int whole = i + 1;
        while (whole < n && model.entries[size_t(whole)].cut)
            ++whole;
        ASSERT_EQ(index.nextWhole(i), whole) << "step " << step << " paragraph " << i;
    }
}
} // namespace

// Random edits of every kind against the plain list: replacing runs of paragraphs (a
// keystroke, a new line, a pasted page, a deleted stretch), new lengths in place, laying
// out (heights, widths) and a new estimate (a font or width change).
TEST(ParagraphIndexTest, AgreesWithAPlainListThroughRandomEdits)
{
    for (const quint32 seed : {1u, 50u, 2026u}) {
        QRandomGenerator random(seed);
        kit::HeightEstimate estimate{true, 17, 7.5, 600};
        ParagraphIndex index;
        index.setEstimate(estimate);
        Model model{{}, estimate};
        const int initial = random.bounded(3000);
        for (int i = 0; i < initial; ++i) {
            ParagraphIndex::Entry e = randomEntry(random, estimate);
            e.height = estimate(e.length);
            e.width = 0;
            index.append(e.length, e.cut);
            model.entries.push_back(e);
        }
        index.finish();
        expectSame(index, model, random, -1);
        for (int step = 0; step < 400; ++step) {
            const int n = int(model.entries.size());
            const int kind = random.bounded(11);
            if (kind < 5) {
                const int first = random.bounded(n + 1);
                const int spans = random.bounded(8) == 0 ? 700 : 3;
                const int oldCount = std::min(n - first, int(random.bounded(spans)));
                const int newCount = random.bounded(6) == 0 ? int(random.bounded(spans * 2)) : oldCount + int(random.bounded(3)) - 1;
                std::vector<ParagraphIndex::Entry> fresh;
                for (int k = 0; k < std::max(0, newCount); ++k)
                    fresh.push_back(randomEntry(random, estimate));
                index.replace(first, oldCount, fresh);
                model.entries.erase(model.entries.begin() + first, model.entries.begin() + first + oldCount);
                model.entries.insert(model.entries.begin() + first, fresh.begin(), fresh.end());
            } else if (kind < 8 && n > 0) {
                // Lay out a screenful: heights and widths become exact.
                const int from = random.bounded(n);
                for (int i = from; i < std::min(n, from + 40); ++i) {
                    auto& e = model.entries[size_t(i)];
                    e.height = random.bounded(2) ? estimate(e.length) : 17 * (1 + random.bounded(4)) + 0.5;
                    e.width = random.bounded(5) == 0 ? 0.0 : random.bounded(9) == 0 ? 65530 + random.bounded(80) / 8.0 : 5 + random.bounded(4000) / 8.0;
                    index.setHeight(i, e.height);
                    index.setWidth(i, e.width);
                }
            } else if (kind == 8 && n > 0) {
                // The widest paragraph narrows.
                int widest = 0;
                for (int i = 0; i < n; ++i)
                    if (model.entries[size_t(i)].width > model.entries[size_t(widest)].width)
                        widest = i;
                model.entries[size_t(widest)].width /= 2;
                index.setWidth(widest, model.entries[size_t(widest)].width);
            } else if (kind == 10) {
                // New lengths for a run of paragraphs (a replace that keeps the lines):
                // heights, estimated ones too, and widths stay.
                const int first = random.bounded(n + 1);
                const int count = std::min(n - first, int(random.bounded(random.bounded(4) == 0 ? 900 : 5)));
                std::vector<std::pair<qsizetype, bool>> lengths;
                for (int k = 0; k < count; ++k) {
                    const ParagraphIndex::Entry e = randomEntry(random, estimate);
                    lengths.emplace_back(e.length, e.cut);
                    model.entries[size_t(first + k)].length = e.length;
                    model.entries[size_t(first + k)].cut = e.cut;
                }
                size_t handed = 0;
                index.setLengths(first, count, [&] { return lengths[handed++]; });
                ASSERT_EQ(handed, lengths.size()) << "step " << step;
            } else if (kind == 9) {
                estimate = kit::HeightEstimate{random.bounded(2) == 0, 15.0 + random.bounded(5), 6.5, 200.0 + random.bounded(800)};
                index.setEstimate(estimate);
                model.estimate = estimate;
                for (auto& e : model.entries) {
                    e.height = estimate(e.length);
                    e.width = 0;
                }
            }
            expectSame(index, model, random, step);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

// A page of 200,000 lines costs a few bytes a line, laid out or not, and a keystroke's
// edit rebuilds one block, not the page.
TEST(ParagraphIndexTest, APageOfShortLinesTakesAFewBytesALine)
{
    const kit::HeightEstimate estimate{false, 17, 7.5, 600};
    ParagraphIndex index;
    index.setEstimate(estimate);
    for (int i = 0; i < 200000; ++i)
        index.append(20 + i % 80, false);
    index.finish();
    EXPECT_LT(index.bytes(), 200000 * 3);
    // Every line laid out, with heights other than the estimate and widths.
    for (int i = 0; i < index.count(); ++i) {
        index.setHeight(i, 18.5);
        index.setWidth(i, 100 + i % 300);
    }
    EXPECT_LT(index.bytes(), 200000 * 9);
    EXPECT_DOUBLE_EQ(index.totalHeight(), 200000 * 18.5);
    EXPECT_DOUBLE_EQ(index.maxWidth(), 399);
    // A new line in the middle: one more paragraph, those after it move down.
    const qsizetype middle = index.start(100000);
    const qsizetype length = index.length(100000);
    index.replace(100000, 1, {{5, false, 17, 0}, {length - 5, false, 17, 0}});
    EXPECT_EQ(index.count(), 200001);
    EXPECT_EQ(index.start(100002), middle + length);
    EXPECT_DOUBLE_EQ(index.top(100002), 100000 * 18.5 + 34);
    EXPECT_EQ(index.indexForCharacter(middle + 5), 100001);
}
