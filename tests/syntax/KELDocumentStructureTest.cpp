// The document outline: items kept by relative offsets through edits and
// reports, compared with a plain list of absolute locations; fold segments.

#include "syntax/KELDocumentStructure.h"
#include "kit/Log.h"
#include "kit/OwnPages.h"
#include "kit/text/TextStorage.h"
#include "syntax/KELDocumentStructureBraceItem.h"
#include "syntax/KELDocumentStructureCSSSelectorItem.h"
#include "syntax/KELDocumentStructureHTMLElementItem.h"
#include "syntax/KELDocumentStructureParser.h"
#include "syntax/SyntaxType.h"
#include "SeededRandom.h"

#include <QRandomGenerator>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <latch>
#include <set>
#include <thread>
#include <vector>

using kit::Range;

namespace {

// Structures named "open:x" / "close:x" / anything else become element items.
class FakeParser : public KELDocumentStructureParser
{
public:
    qsizetype minimum = 1;
    QString typeName() const override { return QStringLiteral("Fake"); }
    KELDocumentStructureItemRef parseSyntaxStructure(const QString& name, const QString&, Range range, Range*) override
    {
        auto item = makeDocumentStructureItem<KELDocumentStructureHTMLElementItem>(QStringLiteral("Fake"));
        const QStringList parts = name.split(QLatin1Char(':'));
        item->setName(name);
        item->setElementName(parts.value(1));
        item->setDocStructureLength(range.length);
        if (parts.first() == QLatin1String("open"))
            item->setSegmentType(KELDocumentStructureItem::OpensSegment);
        else if (parts.first() == QLatin1String("close"))
            item->setSegmentType(KELDocumentStructureItem::ClosesSegment);
        return item;
    }
    bool itemClosesItem(
        const KELDocumentStructureItem& closing, const KELDocumentStructureItem& open, bool* matched) override
    {
        *matched = static_cast<const KELDocumentStructureHTMLElementItem&>(closing).elementName()
            == static_cast<const KELDocumentStructureHTMLElementItem&>(open).elementName();
        return true;
    }
    qsizetype minimumFoldLength() const override { return minimum; }
};

class KELDocumentStructureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parser = std::make_shared<FakeParser>();
        KELDocumentStructureParser::registerParser(QStringLiteral("Fake"), parser);
        type = SyntaxType::emptyType(QStringLiteral("Fake"));
        storage = std::make_unique<kit::TextStorage>(QString(1000, QLatin1Char('x')));
        structure = std::make_unique<KELDocumentStructure>(storage.get(), [this] { return type.get(); });
    }
    void TearDown() override { KELDocumentStructureParser::registerParser(QStringLiteral("Fake"), nullptr); }

    void found(const QString& name, Range range)
    {
        structure->foundSyntaxStructure(name, QStringLiteral("Fake"), storage->string(), range);
    }
    QList<Range> locations()
    {
        QList<Range> out;
        for (qsizetype i = 0; i < structure->allItems().size(); ++i)
            out.append(structure->locationRangeOfItemAtIndex(i));
        return out;
    }

    std::shared_ptr<FakeParser> parser;
    std::unique_ptr<SyntaxType> type;
    std::unique_ptr<kit::TextStorage> storage;
    std::unique_ptr<KELDocumentStructure> structure;
};

// Items never overlap, as tags never do; a plain model keeps absolute ranges. A short
// text with a few items, and a long one coloured from the top first (thousands of
// items in many blocks) whose edits are wide: they drop runs of items across blocks
// and move what follows by more than 16 bits.
TEST_F(KELDocumentStructureTest, RandomReportsClearsAndEditsAgreeWithAbsoluteLocations)
{
    struct Case
    {
        const char* what;
        qsizetype textLength;
        qsizetype itemsFromTheTop; // every ~30 characters, as a first colouring makes them
        int steps;
        int widestEdit;
    };
    const Case cases[] = {
        { "short text", 1000, 0, 3000, 5 },
        { "long text coloured first", 400000, 12000, 1500, 90000 },
    };
    for (const Case& c : cases) {
        structure->removeAllItems();
        QList<Range> model;
        QRandomGenerator random(4711);
        qsizetype textLength = c.textLength;
        for (qsizetype at = 0; model.size() < c.itemsFromTheTop; at += 30) {
            const Range r(at + random.bounded(10), 1 + random.bounded(20));
            found(QStringLiteral("tag"), r);
            model.append(r);
        }
        for (int step = 0; step < c.steps; ++step) {
            const int op = random.bounded(3);
            if (op == 0) {
                const qsizetype loc = random.bounded(textLength);
                const Range r(loc, 1 + random.bounded(20));
                bool overlaps = false;
                for (const Range& m : model)
                    overlaps = overlaps || (m.location < r.end() && r.location < m.end()) || m.location == r.location;
                if (overlaps || r.end() > textLength)
                    continue;
                found(QStringLiteral("tag"), r);
                qsizetype at = 0;
                while (at < model.size() && model[at].location <= r.location)
                    ++at;
                model.insert(at, r);
            } else if (op == 1) {
                const Range r(random.bounded(textLength), random.bounded(30));
                structure->clearItemsInRange(r);
                model.removeIf([&](const Range& m) { return m.end() > r.location && r.end() > m.location; });
            } else {
                // An edit at l: k characters now where k - d were; mostly small ones.
                const int widest = random.bounded(8) == 0 ? c.widestEdit : 5;
                const qsizetype l = random.bounded(textLength);
                const qsizetype oldLength = std::min<qsizetype>(random.bounded(widest), textLength - l);
                const qsizetype k = random.bounded(widest);
                const qsizetype d = k - oldLength;
                structure->invalidateStructureForEditInRange(Range(l, k), d);
                const Range old = l > 0 ? Range(l - 1, oldLength + 1) : Range(0, oldLength);
                model.removeIf([&](const Range& m) { return m.end() > old.location && old.end() > m.location; });
                for (Range& m : model)
                    if (m.location > l)
                        m.location += d;
                textLength += d;
            }
            ASSERT_EQ(locations(), model) << c.what << ", step " << step;
        }
    }
}

// A page read anew replaces its whole text: the outline drops every item at once
// (without looking at each) and asks for the whole text to be coloured, as the edit of
// any other range does for what it touched. Each case is also edited in a structure
// whose text is longer than the edit, so the same edit is not the whole text there:
// both end alike. Items from the text's start to its end, and ones that leave text
// free at both ends; texts that grow and shrink.
TEST_F(KELDocumentStructureTest, AWholeTextReadAnewDropsEveryItemAsAnyEditWould)
{
    struct Case {
        const char* what;
        qsizetype oldLength;
        qsizetype newLength;
        qsizetype firstItem;
        qsizetype lastItemEnd;
    };
    const Case cases[] = {
        { "items from end to end, text grows", 400000, 450000, 0, 400000 },
        { "items inside, text shrinks", 400000, 2000, 15, 399000 },
        { "one item, text the same length", 1000, 1000, 500, 510 },
    };
    for (const Case& c : cases) {
        std::vector<QList<Range>> after;
        std::vector<Range> recolor;
        for (const qsizetype spare : { qsizetype(0), qsizetype(7) }) {
            kit::TextStorage text(QString(c.newLength + spare, QLatin1Char('x')));
            KELDocumentStructure outline(&text, [this] { return type.get(); });
            for (qsizetype at = c.firstItem; at < c.lastItemEnd;) {
                const qsizetype length = std::min<qsizetype>(c.lastItemEnd - at, 1 + (at * 7) % 20);
                outline.foundSyntaxStructure(QStringLiteral("tag"), QStringLiteral("Fake"), text.string(), Range(at, length));
                at += length + (at % 3 == 0 ? 0 : 9);
            }
            ASSERT_GT(outline.allItems().size(), 0) << c.what;
            recolor.push_back(outline.invalidateStructureForEditInRange(Range(0, c.newLength), c.newLength - c.oldLength));
            QList<Range> left;
            for (qsizetype i = 0; i < outline.allItems().size(); ++i)
                left.append(outline.locationRangeOfItemAtIndex(i));
            after.push_back(left);
            // What is let go of over the next turns goes before the text does.
            ASSERT_TRUE(QTest::qWaitFor([] { return !KELDocumentStructureItemList::isReleasingInSlices(); }, 20000)) << c.what;
        }
        EXPECT_EQ(after[0], QList<Range>()) << c.what;
        EXPECT_EQ(after[0], after[1]) << c.what;
        EXPECT_EQ(recolor[0], recolor[1]) << c.what;
        EXPECT_EQ(recolor[0], Range(0, c.newLength)) << c.what;
    }
}

TEST_F(KELDocumentStructureTest, TypingInsideAnItemDropsItAndShiftsTheRest)
{
    found(QStringLiteral("a"), Range(10, 5));
    found(QStringLiteral("b"), Range(20, 5));
    found(QStringLiteral("c"), Range(40, 5));
    // One character typed at 22 (inside b): re-colour b's whole extent.
    const Range recolor = structure->invalidateStructureForEditInRange(Range(22, 1), 1);
    EXPECT_EQ(recolor, Range(20, 6));
    EXPECT_EQ(locations(), (QList<Range> { Range(10, 5), Range(41, 5) }));
    // An edit at 0 has no left context.
    structure->invalidateStructureForEditInRange(Range(0, 2), 2);
    EXPECT_EQ(locations(), (QList<Range> { Range(12, 5), Range(43, 5) }));
}

TEST_F(KELDocumentStructureTest, SearchesTreatEqualityAsBefore)
{
    found(QStringLiteral("a"), Range(10, 5));
    found(QStringLiteral("b"), Range(20, 5));
    EXPECT_EQ(structure->indexOfLastItemStartingBeforeLocation(9), -1);
    EXPECT_EQ(structure->indexOfLastItemStartingBeforeLocation(10), 0);
    EXPECT_EQ(structure->indexOfLastItemStartingBeforeLocation(100), 1);
    EXPECT_EQ(structure->indexOfLastItemEndingBeforeLocation(15), 0);
    EXPECT_EQ(structure->indexOfLastItemEndingBeforeLocation(14), -1);
    EXPECT_EQ(structure->textRangeToSelectForItem(structure->allItems()[1].get()), Range(20, 5));
    KELDocumentStructureItem stray;
    EXPECT_EQ(structure->textRangeToSelectForItem(&stray), Range(kit::NotFound, 0));
}

TEST_F(KELDocumentStructureTest, FoldSegmentsPairItemsByName)
{
    parser->minimum = 80;
    found(QStringLiteral("open:div"), Range(0, 5));
    found(QStringLiteral("open:p"), Range(10, 3));
    found(QStringLiteral("open:span"), Range(20, 6));
    found(QStringLiteral("close:span"), Range(30, 7)); // 4 characters of contents: too short
    found(QStringLiteral("close:div"), Range(200, 6)); // closes p as well
    found(QStringLiteral("open:ul"), Range(300, 4));
    const QList<KELDocumentStructureSegmentRef> segments
        = structure->structureSegmentsInText(storage->string(), Range(0, 1000), false);
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[0]->openItem()->name(), QStringLiteral("open:div"));
    EXPECT_EQ(segments[0]->knownContentsRange(), Range(5, 195));
    EXPECT_EQ(segments[1]->openItem()->name(), QStringLiteral("open:p"));
    EXPECT_EQ(segments[1]->closeItem()->name(), QStringLiteral("close:div"));
    EXPECT_EQ(segments[1]->knownContentsRange(), Range(13, 187));
    // Never closed: contents unknown without force, to the end of the text with it.
    EXPECT_EQ(segments[2]->knownContentsRange().location, kit::NotFound);
    EXPECT_EQ(segments[2]->contentsRange(), Range(304, 696));

    const QList<KELDocumentStructureSegmentRef> forced
        = structure->structureSegmentsInText(storage->string(), Range(300, 1), true);
    ASSERT_EQ(forced.size(), 1);
    EXPECT_EQ(forced[0]->knownContentsRange(), Range(304, 696));
}

TEST_F(KELDocumentStructureTest, SegmentOfAnItemNoLongerListedIsNullAndLogged)
{
    found(QStringLiteral("open:div"), Range(0, 5));
    found(QStringLiteral("close:div"), Range(100, 6));
    const KELDocumentStructureItemRef item = structure->allItems().first();
    ASSERT_TRUE(structure->structureSegmentForOpenItem(item));
    structure->clearItemsInRange(Range(0, 1));
    kit::LogCapture capture;
    EXPECT_FALSE(structure->structureSegmentForOpenItem(item));
    EXPECT_TRUE(capture.contains(QStringLiteral("allItems does not contain item")));
}

// The outline's list in blocks, against a plain list: items made and dropped
// anywhere (runs across blocks included) and shifted by edits keep their order and
// their locations (far past 16 bits), every way of reading the list agrees, and the
// list's references are its own: an item it dropped is gone once nothing else holds it.
// Items far apart keep their locations in 32 bits, close ones in 16, and a list
// mostly made at its end in slots one after another keeps no slot numbers: the list
// reads the same through every change between those forms.
TEST(KELDocumentStructureItemList, AgreesWithAPlainList)
{
    struct Case
    {
        const char* what;
        int widestGap; // between an item and the next one made
    };
    for (const Case& c : { Case { "far apart", 20000 }, Case { "close together", 40 } }) {
        SCOPED_TRACE(c.what);
        const qsizetype poolBefore = KELDocumentStructureItem::poolBytes();
        auto list = std::make_unique<KELDocumentStructureItemList>();
        QList<KELDocumentStructureItemRef> plain;
        QList<qsizetype> locations;
        QRandomGenerator random(2024);
        for (int step = 0; step < 20000; ++step) {
            const int op = random.bounded(1000);
            if (op < 700 || plain.isEmpty()) {
                // A run of items, mostly at the end, as colouring from the top makes them.
                qsizetype at = random.bounded(4) == 0 ? random.bounded(int(plain.size()) + 1) : plain.size();
                for (int n = random.bounded(1, 9); n > 0; --n, ++at) {
                    const qsizetype before = at > 0 ? locations.at(at - 1) : 0;
                    const qsizetype after = at < locations.size() ? locations.at(at) : before + c.widestGap;
                    const qsizetype location = before + random.bounded(int(after - before) + 1);
                    auto item = KELDocumentStructureItem::itemWithTypeName(QStringLiteral("Fake"));
                    list->insert(at, item, location);
                    plain.insert(at, item);
                    locations.insert(at, location);
                }
            } else if (op < 850) {
                // An edit: what follows it moves, by less than the room before it.
                const qsizetype at = random.bounded(int(plain.size()));
                const qsizetype room = locations.at(at) - (at > 0 ? locations.at(at - 1) : 0);
                const qsizetype delta = random.bounded(2) ? random.bounded(1, 100000) : -random.bounded(int(room) + 1);
                list->shiftLocationsFrom(at, delta);
                for (qsizetype i = at; i < locations.size(); ++i)
                    locations[i] += delta;
            } else if (op < 900) {
                // The last few dropped, to be found again (a pass ends where it began).
                const qsizetype n = std::min<qsizetype>(random.bounded(1, 9), plain.size());
                list->remove(plain.size() - n, n);
                plain.remove(plain.size() - n, n);
                locations.remove(locations.size() - n, n);
            } else {
                const qsizetype at = random.bounded(int(plain.size()));
                const qsizetype n = random.bounded(op >= 998 ? 1500 : 4);
                list->remove(at, n);
                plain.remove(at, std::min(n, plain.size() - at));
                locations.remove(at, std::min(n, locations.size() - at));
            }
            ASSERT_EQ(list->size(), plain.size()) << "step " << step;
            for (qsizetype i = std::max<qsizetype>(0, plain.size() - 16); i < plain.size(); ++i)
                ASSERT_EQ(list->item(i), plain.at(i).get()) << "step " << step << " item " << i;
            if (step % 500 == 0 || plain.size() < 20) {
                ASSERT_EQ(list->toList(), plain) << "step " << step;
                for (qsizetype i = 0; i < plain.size(); i += 97) {
                    ASSERT_EQ(list->at(i), plain.at(i));
                    ASSERT_EQ(list->item(i), plain.at(i).get());
                    ASSERT_EQ(*list->iteratorAt(i), plain.at(i));
                    ASSERT_EQ(list->indexOf(plain.at(i)), i);
                }
                for (qsizetype i = 0; i < locations.size(); ++i)
                    ASSERT_EQ(list->locationAt(i), locations.at(i)) << "step " << step << " item " << i;
            }
        }
        ASSERT_GT(locations.last(), qsizetype(1) << 26) << "locations past 16 and 26 bits were used";
        ASSERT_GT(plain.size(), 2000) << "several blocks were in use";
        EXPECT_EQ(list->mid(100, 50), plain.mid(100, 50));

        // The list alone keeps its items.
        const qsizetype count = plain.size();
        plain.clear();
        ASSERT_EQ(list->size(), count);
        for (auto it = list->begin(); it != list->end(); ++it)
            ASSERT_EQ(it.item()->typeName(), QStringLiteral("Fake"));
        const qsizetype held = KELDocumentStructureItem::poolBytes();
        list->remove(0, list->size() / 2);
        list.reset(); // and lets go of them when it goes
        EXPECT_GE(held - KELDocumentStructureItem::poolBytes(),
            count * qsizetype(sizeof(KELDocumentStructureItem)) - 128 * 1024);
        EXPECT_LE(KELDocumentStructureItem::poolBytes() - poolBefore, 64 * 1024) << "at most one empty chunk is kept";

        KELDocumentStructureItemList empty;
        empty.append(KELDocumentStructureItem::itemWithTypeName(QStringLiteral("Fake")), 5);
        empty.remove(0, empty.size());
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_EQ(empty.begin(), empty.end());
    }
}

// A list names its items' slots by runs of slots one after another: whatever run
// an item starts, ends or breaks as items come and go, the list names the same items.
TEST(KELDocumentStructureItemList, KeepsItsItemsWhereverTheirSlotsRun)
{
    // Eight items in slots one after another (held, so the slots stay theirs).
    std::vector<KELDocumentStructureItemRef> made;
    std::vector<KELDocumentStructureItemRef> items;
    while (items.size() < 8) {
        made.push_back(KELDocumentStructureItem::itemWithTypeName(QStringLiteral("Fake")));
        if (!items.empty()
            && KELDocumentStructureItem::slotNumberOf(made.back().get())
                != KELDocumentStructureItem::slotNumberOf(items.back().get()) + 1)
            items.clear();
        items.push_back(made.back());
    }
    struct Step
    {
        char op; // 'a': append the item; 'i': insert it at `at`; 'r': remove `count` at `at`
        int item;
        int at;
        int count;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        { "a run ended, then one that follows on",
            { { 'a', 0, 0, 0 }, { 'a', 2, 0, 0 }, { 'r', 0, 1, 1 }, { 'a', 1, 0, 0 } }, { 0, 1 } },
        { "a gap made and filled",
            { { 'a', 0, 0, 0 }, { 'a', 1, 0, 0 }, { 'a', 2, 0, 0 }, { 'a', 3, 0, 0 }, { 'r', 0, 1, 1 },
                { 'i', 1, 1, 0 } },
            { 0, 1, 2, 3 } },
        { "the first run dropped",
            { { 'a', 3, 0, 0 }, { 'a', 0, 0, 0 }, { 'a', 1, 0, 0 }, { 'a', 2, 0, 0 }, { 'r', 0, 0, 1 } }, { 0, 1, 2 } },
        { "runs of one, listed",
            { { 'a', 0, 0, 0 }, { 'a', 2, 0, 0 }, { 'a', 4, 0, 0 }, { 'a', 6, 0, 0 }, { 'r', 0, 1, 2 },
                { 'a', 7, 0, 0 } },
            { 0, 6, 7 } },
        { "items before the first",
            { { 'a', 5, 0, 0 }, { 'a', 6, 0, 0 }, { 'i', 4, 0, 0 }, { 'i', 0, 0, 0 }, { 'r', 0, 1, 1 } }, { 0, 5, 6 } },
    };
    for (const Case& c : cases) {
        KELDocumentStructureItemList list;
        QList<int> plain;
        for (const Step& step : c.steps) {
            if (step.op == 'r') {
                list.remove(step.at, step.count);
                plain.remove(step.at, step.count);
                continue;
            }
            const int at = step.op == 'a' ? int(plain.size()) : step.at;
            list.insert(at, items[size_t(step.item)], 10 * step.item);
            plain.insert(at, step.item);
            ASSERT_EQ(list.size(), plain.size()) << c.what;
            for (qsizetype i = 0; i < plain.size(); ++i)
                ASSERT_EQ(list.item(i), items[size_t(plain[i])].get()) << c.what << ", item " << i;
        }
        ASSERT_EQ(list.size(), qsizetype(c.expected.size())) << c.what;
        for (qsizetype i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list.item(i), items[size_t(c.expected[size_t(i)])].get()) << c.what << ", item " << i;
            EXPECT_EQ(list.locationAt(i), 10 * c.expected[size_t(i)]) << c.what << ", item " << i;
        }
    }
}

// A page coloured from the top makes its items one after another: the list keeps 2
// bytes for each (its location) and a little for its block, not the 8 of a slot
// number and a 32-bit location.
TEST(KELDocumentStructureItemList, ItemsMadeInOrderTakeAboutTwoBytesAnEntry)
{
    KELDocumentStructureItemList list;
    constexpr int Count = 100000;
    for (int i = 0; i < Count; ++i)
        list.append(KELDocumentStructureItem::itemWithTypeName(QStringLiteral("Fake")), qsizetype(i) * 23);
    EXPECT_LE(list.memoryBytes(), Count * 3);
    // An edit at the top moves every location without touching an entry.
    list.shiftLocationsFrom(0, 70000);
    EXPECT_EQ(list.locationAt(Count - 1), qsizetype(Count - 1) * 23 + 70000);
    EXPECT_LE(list.memoryBytes(), Count * 3);
}

// The colouring threads make items at the same time, each for a piece of the page that
// the window then lists in order: each thread's items sit in slots one after another
// however the threads take turns, so each piece's entries keep to about 2 bytes, not a
// slot number of 4 more each.
TEST(KELDocumentStructureItemList, ItemsMadeOnThreadsTakingTurnsTakeAboutTwoBytesAnEntry)
{
    constexpr int Threads = 3;
    constexpr int PerThread = 30000;
    std::vector<std::vector<KELDocumentStructureItemRef>> made(Threads);
    std::atomic<int> turn { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                // Strictly in turn: one item of each thread after another.
                while (turn.load() % Threads != t)
                    std::this_thread::yield();
                made[size_t(t)].push_back(KELDocumentStructureItem::itemWithTypeName(QStringLiteral("Fake")));
                turn.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    KELDocumentStructureItemList list;
    qsizetype location = 0;
    for (const auto& piece : made)
        for (const KELDocumentStructureItemRef& item : piece)
            list.append(item, location += 23);
    ASSERT_EQ(list.size(), Threads * PerThread);
    EXPECT_LE(list.memoryBytes(), Threads * PerThread * 3);
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(list.item(qsizetype(t) * PerThread + PerThread - 1), made[size_t(t)].back().get());
}

// The pool of item slots under threads that make and let go of items at random, each
// from chunks it holds and from those others let go of, across many chunk boundaries,
// now and then leaving its chunk to the others (as a colouring thread does after each
// piece): against a plain model of what each thread holds, every live item keeps its own
// slot and what it was given (a length, and for some a name of its own, whose blocks
// and rare parts live in pools of their own), and once all are gone the pool gives its
// chunks back.
TEST(KELDocumentStructureItem, SlotsMadeAndLetGoOnManyThreadsAtRandomKeepTheirItems)
{
    const qsizetype before = KELDocumentStructureItem::poolBytes();
    constexpr int Threads = 4;
    struct Held
    {
        KELDocumentStructureItemRef item;
        qsizetype length = 0;
        QString name;
    };
    std::vector<std::vector<Held>> held(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&held, t] {
            SeededRandom next(quint32(100 + t));
            SeededRandom extra(quint32(200 + t)); // (the steps above stay as they were)
            auto& mine = held[size_t(t)];
            for (int step = 0; step < 60000; ++step) {
                if (extra(500) == 0)
                    KELDocumentStructureItem::letGoOfChunkOnThisThread();
                if (mine.empty() || next(3) > 0) {
                    auto item = KELDocumentStructureItem::itemWithTypeName(QStringLiteral("Fake"));
                    const qsizetype length = 1 + (t * 60000 + step) % 30000;
                    item->setDocStructureLength(length);
                    QString name;
                    if (extra(8) == 0) {
                        // Of every block size, and past the largest (those come from the heap).
                        name = QStringLiteral("%1.%2:").arg(t).arg(step);
                        name += QString(extra(300), QChar(u'a' + char16_t(step % 26)));
                        item->setName(name);
                    }
                    mine.push_back(Held { std::move(item), length, name });
                } else {
                    // Let go of one anywhere: slots come free in the middle of chunks.
                    const size_t at = size_t(next(qsizetype(mine.size())));
                    std::swap(mine[at], mine.back());
                    mine.pop_back();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<quint32> slots;
    size_t live = 0;
    for (const auto& mine : held) {
        for (const auto& [item, length, name] : mine) {
            ASSERT_EQ(item->docStructureLength(), length);
            ASSERT_EQ(item->typeName(), QStringLiteral("Fake"));
            ASSERT_EQ(item->name(), name);
            ASSERT_EQ(KELDocumentStructureItem::itemInSlot(KELDocumentStructureItem::slotNumberOf(item.get())), item.get());
            slots.insert(KELDocumentStructureItem::slotNumberOf(item.get()));
            ++live;
        }
    }
    EXPECT_EQ(slots.size(), live) << "two live items share a slot";
    EXPECT_GT(live, size_t(Threads) * 20000);
    // Let go of them on other threads than made them.
    std::vector<std::thread> lettingGo;
    for (int t = 0; t < Threads; ++t)
        lettingGo.emplace_back([&held, t] { held[size_t((t + 1) % Threads)].clear(); });
    for (std::thread& thread : lettingGo)
        thread.join();
    EXPECT_LE(KELDocumentStructureItem::poolBytes() - before, 64 * 1024) << "at most one empty chunk is kept";
}

// A colouring thread whose piece is done leaves its chunk to the threads making items
// next (the window, typing after a pass): they find room there, where a chunk of their
// own would be mapped, a wait on every return of pages made meanwhile.
TEST(KELDocumentStructureItem, ChunksLetGoOfByThreadsDoneWithThemServeTheNextItems)
{
    using Items = std::vector<KELDocumentStructureItemRef>;
    const auto make = [](Items& into, int count) {
        for (int i = 0; i < count; ++i)
            into.push_back(KELDocumentStructureItem::itemWithTypeName(QStringLiteral("Fake")));
    };
    // Every thread lives to the end (a thread that has ended may pass its identity on).
    std::latch end(1);
    std::vector<std::thread> threads;
    const auto onThread = [&](auto work) {
        std::latch done(1);
        threads.emplace_back([&, work] {
            work();
            done.count_down();
            end.wait();
        });
        done.wait();
    };
    // A thread that keeps its chunk takes up the room of every chunk no thread holds,
    // until the pool maps a new one for it.
    Items filler;
    onThread([&] {
        const qsizetype before = KELDocumentStructureItem::poolBytes();
        while (KELDocumentStructureItem::poolBytes() == before)
            make(filler, 1);
    });
    // Threads done with their pieces; each made a few items in a chunk mapped for it.
    std::vector<Items> pieces(3);
    for (Items& piece : pieces)
        onThread([&] {
            make(piece, 100);
            KELDocumentStructureItem::letGoOfChunkOnThisThread();
        });
    const qsizetype afterPieces = KELDocumentStructureItem::poolBytes();
    Items typed;
    onThread([&] { make(typed, 20); });
    EXPECT_EQ(KELDocumentStructureItem::poolBytes(), afterPieces) << "a new chunk was mapped for a few items";
    end.count_down();
    for (std::thread& thread : threads)
        thread.join();
    // Every item has a slot of its own.
    std::set<quint32> slots;
    for (const Items* items : { &filler, &pieces[0], &pieces[1], &pieces[2], &typed })
        for (const KELDocumentStructureItemRef& item : *items)
            slots.insert(KELDocumentStructureItem::slotNumberOf(item.get()));
    EXPECT_EQ(slots.size(), filler.size() + 300 + typed.size());
}

// Items keep what they are given, however it is stored: names and languages
// shared with other items, or of their own.
TEST(KELDocumentStructureItem, KeepsWhatItIsGiven)
{
    const QString longName = QStringLiteral("A heading of some length, unique to its page");
    KELDocumentStructureHTMLElementItem item(QStringLiteral("HTML"));
    EXPECT_EQ(item.typeName(), QStringLiteral("HTML"));
    EXPECT_TRUE(item.name().isEmpty());
    EXPECT_TRUE(item.linkedPath().isEmpty());
    for (const QString& name : { QStringLiteral("div"), longName, QString(), QStringLiteral("p") }) {
        item.setName(name);
        EXPECT_EQ(item.name(), name);
    }
    for (const QString& element : { QStringLiteral("section"), QStringLiteral("my-very-long-custom-element-name") }) {
        item.setElementName(element);
        EXPECT_EQ(item.elementName(), element);
    }
    item.setLinkedPath(QStringLiteral("https://example.com/"));
    item.setImageName(QStringLiteral("NavLink"));
    item.setLength(40);
    item.setDocStructureLength(20);
    EXPECT_EQ(item.linkedPath(), QStringLiteral("https://example.com/"));
    EXPECT_EQ(item.imageName(), QStringLiteral("NavLink"));
    EXPECT_EQ(item.elementName(), QStringLiteral("my-very-long-custom-element-name"));
    EXPECT_EQ(item.name(), QStringLiteral("p"));
    EXPECT_EQ(item.selectionLength(), 20);
    EXPECT_TRUE(item.appearsInOutline());
    item.setSegmentType(KELDocumentStructureItem::ClosesSegment);
    item.setAppearsInOutline(false);
    EXPECT_FALSE(item.appearsInOutline());
    EXPECT_TRUE(item.closesSegment());
    EXPECT_FALSE(item.opensSegment());
    item.setSegmentType(KELDocumentStructureItem::OpensSegment);
    EXPECT_EQ(item.segmentType(), KELDocumentStructureItem::OpensSegment);
    EXPECT_FALSE(item.appearsInOutline());

    KELDocumentStructureCSSSelectorItem selector(QStringLiteral("CSS"));
    selector.setDocStructureLength(12);
    EXPECT_EQ(selector.selectionLength(), 12);
    selector.setSelectionLength(9);
    selector.setName(longName);
    EXPECT_EQ(selector.selectionLength(), 9);
    EXPECT_EQ(selector.name(), longName);

    // A plain tag's item is small: far less than the 200 bytes it once took.
    KELDocumentStructureHTMLElementItem tag(QStringLiteral("HTML"));
    tag.setName(QStringLiteral("span"));
    tag.setElementName(QStringLiteral("span"));
    EXPECT_LE(tag.memoryBytes(), 40);
    EXPECT_GT(item.memoryBytes(), tag.memoryBytes());
}

// A tag's name is mostly its element's, kept as a flag, and lengths mostly fit 16 bits:
// whatever the order things are given in and whatever their size, the item answers
// with what it was given last.
TEST(KELDocumentStructureItem, NamesAndLengthsComeBackWhateverTheirOrderAndSize)
{
    struct Step {
        const char* name; // null: not set in this step
        const char* element;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* name;
        const char* element;
    };
    const std::vector<Case> cases = {
        { "element, then its name", { { nullptr, "div" }, { "div", nullptr } }, "div", "div" },
        { "name, then its element", { { "div", nullptr }, { nullptr, "div" } }, "div", "div" },
        { "an id after the element", { { nullptr, "div" }, { "div", nullptr }, { "main", nullptr } }, "main", "div" },
        { "the element changes under its name", { { nullptr, "div" }, { "div", nullptr }, { nullptr, "section" } },
            "div", "section" },
        { "a name set back to the element's", { { nullptr, "p" }, { "intro", nullptr }, { "p", nullptr } }, "p", "p" },
        { "an empty name", { { nullptr, "p" }, { "p", nullptr }, { "", nullptr } }, "", "p" },
        { "a long element", { { nullptr, "my-very-long-custom-element" }, { "my-very-long-custom-element", nullptr } },
            "my-very-long-custom-element", "my-very-long-custom-element" },
        { "a long element renamed", { { "my-very-long-custom-element", "my-very-long-custom-element" },
            { nullptr, "another-very-long-custom-element" } }, "my-very-long-custom-element",
            "another-very-long-custom-element" },
    };
    for (const Case& c : cases) {
        KELDocumentStructureHTMLElementItem item(QStringLiteral("HTML"));
        for (const Step& step : c.steps) {
            if (step.name)
                item.setName(QString::fromLatin1(step.name));
            if (step.element)
                item.setElementName(QString::fromLatin1(step.element));
        }
        EXPECT_EQ(item.name(), QString::fromLatin1(c.name)) << c.what;
        EXPECT_EQ(item.elementName(), QString::fromLatin1(c.element)) << c.what;
    }

    // A name that is its element's takes nothing apart.
    KELDocumentStructureHTMLElementItem plain(QStringLiteral("HTML"));
    plain.setName(QStringLiteral("li"));
    plain.setElementName(QStringLiteral("li"));
    EXPECT_EQ(plain.memoryBytes(), qsizetype(sizeof(KELDocumentStructureItem)) + KELDocumentStructureItem::ListEntryBytes);

    for (const qsizetype length : { qsizetype(0), qsizetype(1), qsizetype(65534), qsizetype(65535), qsizetype(65536),
             qsizetype(3000000), qsizetype(-1) }) {
        KELDocumentStructureBraceItem item(QStringLiteral("JavaScript"));
        item.setName(QStringLiteral("brace"));
        item.setLength(length);
        item.setDocStructureLength(length / 2);
        EXPECT_EQ(item.length(), length);
        EXPECT_EQ(item.docStructureLength(), length / 2);
        EXPECT_EQ(item.selectionLength(), length / 2);
        EXPECT_EQ(item.preFoldLength(), length / 2);
        item.setLength(7); // back under 16 bits
        EXPECT_EQ(item.length(), 7);
        EXPECT_EQ(item.docStructureLength(), length / 2);
        EXPECT_EQ(item.name(), QStringLiteral("brace"));
    }

    // A length mostly equals the extent and is then not kept apart: a length given
    // stays what it was whatever extent comes after it, and the other way round.
    struct LengthStep
    {
        bool isLength; // else the extent
        qsizetype value;
    };
    const std::vector<std::vector<LengthStep>> orders = {
        { { false, 10 }, { true, 10 }, { false, 25 } },
        { { true, 10 }, { false, 10 }, { false, 4 } },
        { { false, 10 }, { true, 12 }, { false, 12 }, { false, 70000 } },
        { { false, 70000 }, { true, 70000 }, { false, 3 }, { true, 3 } },
    };
    for (const std::vector<LengthStep>& order : orders) {
        KELDocumentStructureBraceItem item(QStringLiteral("JavaScript"));
        qsizetype length = 0;
        qsizetype extent = 0;
        for (const LengthStep& step : order) {
            (step.isLength ? length : extent) = step.value;
            if (step.isLength)
                item.setLength(step.value);
            else
                item.setDocStructureLength(step.value);
            EXPECT_EQ(item.length(), length);
            EXPECT_EQ(item.docStructureLength(), extent);
        }
    }
}

// Names and links are compared where they are kept (a string shared by many items,
// the element's name, or the item's own, a byte or two a character), without making
// them: every way of keeping them compares as the names and links made would.
TEST(KELDocumentStructureItem, NamesAndLinksCompareAsTheirStrings)
{
    const QString longName = QStringLiteral("a name long enough to be the item's own");
    const QString wideName = QStringLiteral("ein l\u00e4ngerer Name \u2014 mit Zeichen \u00fcber einem Byte");
    struct Made
    {
        const char* element; // null: a plain item
        QString name;
        QString link;
    };
    const std::vector<Made> made = {
        { "div", QStringLiteral("div"), {} },
        { "div", QStringLiteral("main"), {} },
        { nullptr, QStringLiteral("main"), {} },
        { nullptr, QStringLiteral("div"), {} },
        { "a", longName, QStringLiteral("https://example.com/") },
        { "a", longName, QStringLiteral("https://example.com/other") },
        { nullptr, longName, {} },
        { nullptr, longName + QLatin1Char('!'), {} },
        { nullptr, wideName, {} },
        { "p", wideName, QStringLiteral("https://example.com/") },
        { nullptr, {}, {} },
        { "span", {}, {} },
    };
    std::vector<KELDocumentStructureItemRef> items;
    for (const Made& m : made) {
        KELDocumentStructureItemRef item;
        if (m.element) {
            auto element = makeDocumentStructureItem<KELDocumentStructureHTMLElementItem>(QStringLiteral("HTML"));
            element->setElementName(QString::fromLatin1(m.element));
            item = element;
        } else {
            item = KELDocumentStructureItem::itemWithTypeName(QStringLiteral("HTML"));
        }
        item->setName(m.name);
        item->setLinkedPath(m.link);
        ASSERT_EQ(item->name(), m.name);
        ASSERT_EQ(item->linkedPath(), m.link);
        ASSERT_EQ(item->hasLinkedPath(), !m.link.isEmpty());
        items.push_back(item);
    }
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = 0; j < items.size(); ++j) {
            const KELDocumentStructureItem& a = *items[i];
            const KELDocumentStructureItem& b = *items[j];
            EXPECT_EQ(a.hasName(b.name()), a.name() == b.name()) << i << " " << j;
            EXPECT_EQ(a.hasSameNameAndLinkAs(b), a.name() == b.name() && a.linkedPath() == b.linkedPath())
                << i << " " << j;
        }
}

// A large list emptied, or a large stretch of it removed (an edit of a whole page), is
// changed at once, and the items go back over the following turns of the event loop
// (a page closing or replaced does not wait for a million). The pages of their chunks
// go back to the system from another thread than the window's, whose turns would
// otherwise wait on every processor (long while colouring threads keep them busy).
TEST(KELDocumentStructureItemList, ManyItemsDroppedAtOnceAreLetGoOfOverTheNextTurns)
{
    const struct {
        const char* name;
        std::function<void(KELDocumentStructureItemList&)> drop;
        qsizetype left;
    } cases[] = {
        { "emptied", [](KELDocumentStructureItemList& list) { list.clearInSlices(); }, 0 },
        { "a stretch removed", [](KELDocumentStructureItemList& list) { list.remove(10, 199980); }, 20 },
    };
    kit::OwnPagesReturns& returns = kit::ownPagesReturns();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned long long returnsBefore = returns.all.load();
        const unsigned long long onTheWindowBefore = returns.onTheWindowThread.load();
        const qsizetype before = KELDocumentStructureItem::poolBytes();
        KELDocumentStructureItemList list;
        for (int i = 0; i < 200000; ++i)
            list.append(KELDocumentStructureItem::itemWithTypeName(QStringLiteral("Fake")), i * 3);
        const KELDocumentStructureItemRef kept = list.at(100000);
        const KELDocumentStructureItemRef last = list.at(199999);
        const qsizetype held = KELDocumentStructureItem::poolBytes() - before;
        ASSERT_GE(held, 190000 * qsizetype(sizeof(KELDocumentStructureItem)));
        c.drop(list);
        ASSERT_EQ(list.size(), c.left);
        EXPECT_EQ(std::distance(list.begin(), list.end()), c.left);
        if (c.left) {
            EXPECT_EQ(list.at(c.left - 1), last);
            EXPECT_EQ(list.locationAt(c.left - 1), 199999 * 3);
        }
        // The pool's chunks that the items still held (first, middle, last) keep.
        const qsizetype room = 3 * 64 * 1024 + 4096;
        EXPECT_TRUE(QTest::qWaitFor([before, room] { return KELDocumentStructureItem::poolBytes() - before <= room; }, 60000))
            << "the items went back";
        // One still referred to elsewhere stays whole.
        EXPECT_EQ(kept->typeName(), QStringLiteral("Fake"));
        QThreadPool::globalInstance()->waitForDone();
        // All but the few chunks that the items still held.
        EXPECT_GE(qsizetype(returns.all.load() - returnsBefore), (held - room) / (64 * 1024))
            << "the chunks' pages did not go back";
        EXPECT_EQ(returns.onTheWindowThread.load() - onTheWindowBefore, 0u);
    }
}

// Items are let go of on whichever thread holds the last reference (a filter job's
// copy of the outline): the memory of a large outline goes back once it is gone, and
// an item made afterwards has nothing of the ones before it.
TEST(KELDocumentStructureItem, ItemsLetGoOnAnyThreadGiveTheirMemoryBack)
{
    const qsizetype before = KELDocumentStructureItem::poolBytes();
    const qsizetype rareBefore = KELDocumentStructureItem::rarePartBytes();
    std::vector<KELDocumentStructureItemRef> mine;
    std::vector<KELDocumentStructureItemRef> theirs;
    for (int i = 0; i < 200000; ++i) {
        auto item = makeDocumentStructureItem<KELDocumentStructureCSSSelectorItem>(QStringLiteral("CSS"));
        item->setName(QStringLiteral("#a-selector-of-its-own-%1").arg(i));
        item->setLinkedPath(QStringLiteral("https://example.com/%1").arg(i));
        item->setSelectionLength(3);
        (i % 2 ? mine : theirs).push_back(std::move(item));
    }
    EXPECT_GE(KELDocumentStructureItem::poolBytes() - before, 190000 * qsizetype(sizeof(KELDocumentStructureItem)))
        << "they live in the pool";
    const qsizetype rareUsed = KELDocumentStructureItem::rarePartBytes() - rareBefore;
    EXPECT_GE(rareUsed, 190000 * 24) << "their names and links live in the table";
    std::thread other([&theirs] { theirs.clear(); });
    mine.clear();
    other.join();
    EXPECT_LE(KELDocumentStructureItem::poolBytes() - before, 64 * 1024) << "at most one empty chunk is kept";
    EXPECT_LE(KELDocumentStructureItem::rarePartBytes() - rareBefore, rareUsed / 50)
        << "the table's chunks go back too";

    auto fresh = makeDocumentStructureItem<KELDocumentStructureCSSSelectorItem>(QStringLiteral("CSS"));
    fresh->setDocStructureLength(7);
    EXPECT_TRUE(fresh->name().isEmpty());
    EXPECT_TRUE(fresh->linkedPath().isEmpty());
    EXPECT_EQ(fresh->selectionLength(), 7);
    fresh->setName(QStringLiteral("a selector long enough to be its own"));
    EXPECT_TRUE(fresh->linkedPath().isEmpty()) << "a rare part used again starts empty";
}

// Names and links kept apart live in blocks of a few sizes of their own, made and let
// go of on any thread at once (the colouring threads make items while the window
// drops others): every length reads back as it was, on both sides of each size of
// block and past the largest, in one byte or two a character, and once the items are
// gone their blocks are too.
TEST(KELDocumentStructureItem, NamesAndLinksOfEveryLengthMadeOnManyThreadsReadBackAndGoBack)
{
    const qsizetype before = KELDocumentStructureItem::rareTextBytes();
    // A text of each thread and round of its own (a thread shares a text it made a
    // moment ago).
    auto text = [](int thread, int round, int length, bool wide) {
        QString made;
        for (int i = 0; i < length; ++i)
            made += QChar(wide && i % 7 == 3 ? char16_t(0x2014 + thread) : char16_t(u'a' + (i + round) % 26));
        return made + (wide ? QString() : QStringLiteral(" of an item of its own"));
    };
    constexpr int Threads = 4;
    constexpr int Longest = 300; // the largest block holds a few hundred bytes
    constexpr int Rounds = 20;
    std::vector<std::vector<KELDocumentStructureItemRef>> made(Threads);
    std::vector<std::thread> makers;
    for (int t = 0; t < Threads; ++t)
        makers.emplace_back([&made, &text, t] {
            for (int round = 0; round < Rounds; ++round)
                for (int length = 1; length <= Longest; ++length) {
                    auto item = KELDocumentStructureItem::itemWithTypeName(QStringLiteral("HTML"));
                    item->setName(text(t, round, length, false));
                    item->setLinkedPath(text(t, round, length, true));
                    made[size_t(t)].push_back(std::move(item));
                }
            KELDocumentStructureItem::forgetRecentTextsOnThisThread();
        });
    for (std::thread& maker : makers)
        maker.join();
    EXPECT_GT(KELDocumentStructureItem::rareTextBytes() - before, Threads * Rounds * Longest * Longest / 2);
    for (int t = 0; t < Threads; ++t)
        for (size_t k = 0; k < made[size_t(t)].size(); ++k) {
            const int round = int(k) / Longest;
            const int length = int(k % Longest) + 1;
            ASSERT_EQ(made[size_t(t)][k]->name(), text(t, round, length, false)) << t << " " << k;
            ASSERT_EQ(made[size_t(t)][k]->linkedPath(), text(t, round, length, true)) << t << " " << k;
        }
    // Let go of on other threads than made them, every other one first.
    std::vector<std::thread> droppers;
    for (int t = 0; t < Threads; ++t)
        droppers.emplace_back([&made, t] {
            std::vector<KELDocumentStructureItemRef>& mine = made[size_t((t + 1) % Threads)];
            for (size_t k = 0; k < mine.size(); k += 2)
                mine[k] = nullptr;
            mine.clear();
        });
    for (std::thread& dropper : droppers)
        dropper.join();
    EXPECT_EQ(KELDocumentStructureItem::rareTextBytes(), before);
}

} // namespace
