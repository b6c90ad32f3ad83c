#include "UnchangedEnds.h"
#include "kit/StringEncodings.h"
#include "kit/text/TextStorage.h"

#include <QColor>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <iterator>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <random>

using kit::Range;
using kit::TextStorage;

namespace {
struct Recorder : kit::TextStorageDelegate {
    QStringList events;
    TextStorage* storage = nullptr;
    bool colourOnProcess = false;
    void textStorageDidProcessEditing(TextStorage* ts) override
    {
        events << QStringLiteral("delegate %1 %2 %3 %4").arg(ts->editedMask()).arg(ts->editedRange().location).arg(ts->editedRange().length).arg(ts->changeInLength());
        if (colourOnProcess)
            ts->addAttribute(QStringLiteral("k"), 7, Range(0, 1));
    }
};
} // namespace

TEST(TextStorageTest, InsertedTextInheritsAttributes)
{
    TextStorage ts(QStringLiteral("abcdef"));
    ts.addAttribute(QStringLiteral("k"), 1, Range(0, 3));
    ts.addAttribute(QStringLiteral("k"), 2, Range(3, 3));
    struct Case {
        Range range;
        QString text;
        qsizetype probe;
        int expected;
    } cases[] = {
        {Range(3, 0), QStringLiteral("X"), 3, 1},  // insertion takes the preceding character's value
        {Range(0, 0), QStringLiteral("X"), 0, 1},  // at the start, the following one's
        {Range(3, 2), QStringLiteral("XY"), 3, 2}, // a replacement takes the first replaced character's
        {Range(1, 3), QStringLiteral("Q"), 1, 1},
    };
    for (const Case& c : cases) {
        TextStorage t(ts.string());
        t.addAttribute(QStringLiteral("k"), 1, Range(0, 3));
        t.addAttribute(QStringLiteral("k"), 2, Range(3, 3));
        t.replaceCharacters(c.range, c.text);
        EXPECT_EQ(t.attribute(QStringLiteral("k"), c.probe).toInt(), c.expected) << c.range.location << " " << c.text.toStdString();
        // Every character still carries a value: nothing lost at the run boundaries.
        for (qsizetype i = 0; i < t.length(); ++i)
            EXPECT_TRUE(t.attribute(QStringLiteral("k"), i).isValid());
    }
}

TEST(TextStorageTest, RunsMergeOnlyForEqualValuesAndIdentity)
{
    TextStorage ts(QStringLiteral("aaaabbbb"));
    auto a = std::make_shared<int>(1);
    auto b = std::make_shared<int>(1); // equal value, other object
    ts.addAttribute(QStringLiteral("id"), QVariant::fromValue(a), Range(0, 4));
    ts.addAttribute(QStringLiteral("id"), QVariant::fromValue(b), Range(4, 4));
    Range r;
    ts.attribute(QStringLiteral("id"), 0, &r);
    EXPECT_EQ(r, Range(0, 4));
    ts.addAttribute(QStringLiteral("n"), 5, Range(0, 4));
    ts.addAttribute(QStringLiteral("n"), 5, Range(4, 4));
    ts.attribute(QStringLiteral("n"), 2, &r);
    EXPECT_EQ(r, Range(0, 8));
    ts.attribute(QStringLiteral("n"), 2, &r, Range(1, 3));
    EXPECT_EQ(r, Range(1, 3));
    ts.removeAttribute(QStringLiteral("n"), Range(2, 2));
    EXPECT_FALSE(ts.attribute(QStringLiteral("n"), 3).isValid());
    EXPECT_EQ(ts.valueRuns(QStringLiteral("n"), Range(0, 8)).size(), 2);
}

TEST(TextStorageTest, BatchesProcessOnceInOrderWithDelegateEditsFolded)
{
    TextStorage ts(QStringLiteral("hello"));
    Recorder rec;
    rec.colourOnProcess = true;
    ts.setDelegate(&rec);
    QStringList notices;
    QObject::connect(&ts, &TextStorage::didProcessEditing, [&] {
        notices << QStringLiteral("did %1 %2 %3").arg(ts.editedMask()).arg(ts.editedRange().location).arg(ts.editedRange().length);
    });
    ts.beginEditing();
    ts.replaceCharacters(Range(0, 0), QStringLiteral("ab"));
    ts.beginEditing();
    ts.replaceCharacters(Range(7, 0), QStringLiteral("!"));
    ts.endEditing();
    EXPECT_TRUE(rec.events.isEmpty());
    ts.endEditing();
    ASSERT_EQ(rec.events.size(), 1);
    EXPECT_EQ(rec.events.first(), QStringLiteral("delegate 3 0 8 3"));
    ASSERT_EQ(notices.size(), 1); // the delegate's attribute change belongs to the same edit
    EXPECT_EQ(notices.first(), QStringLiteral("did 3 0 8"));
    ts.setDelegate(nullptr);
}

TEST(TextStorageTest, LineRangesOverEveryTerminator)
{
    const QString text = QStringLiteral("a\nb\rc\r\nd") + QChar(0x2028) + QStringLiteral("e") + QChar(0x2029) + QStringLiteral("f")
                         + QChar(0x0085) + QStringLiteral("g");
    TextStorage ts(text);
    struct Case {
        qsizetype index;
        Range line;
    } cases[] = {{0, Range(0, 2)}, {1, Range(0, 2)}, {2, Range(2, 2)}, {4, Range(4, 3)}, {6, Range(4, 3)}, {5, Range(4, 3)},
                 {7, Range(7, 2)}, {9, Range(9, 2)}, {11, Range(11, 2)}, {13, Range(13, 1)}, {14, Range(13, 1)}};
    for (const Case& c : cases)
        EXPECT_EQ(ts.lineRange(Range(c.index, 0)), c.line) << c.index;
    qsizetype s, e, ce;
    ts.getLineStart(&s, &e, &ce, Range(4, 0));
    EXPECT_EQ(ce, 5);
    EXPECT_EQ(e, 7);
    // U+2028 does not end a paragraph.
    EXPECT_EQ(ts.paragraphRange(Range(7, 0)), Range(7, 4));
    // A surrogate pair is one composed character.
    TextStorage emoji(QStringLiteral("x") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("y"));
    EXPECT_EQ(emoji.composedCharacterRange(2), Range(1, 2));
}

TEST(TextStorageTest, BadInputKeepsEveryCharacter)
{
    QString text = QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0xD800) + QStringLiteral("c") + QChar(0xDC00);
    TextStorage ts(text);
    ts.replaceCharacters(Range(1, 0), QString(QChar(0)));
    ts.replaceCharacters(Range(100, 5), QStringLiteral("z")); // beyond the end: appended at the end
    ts.replaceCharacters(Range(kit::NotFound, 0), QStringLiteral("never"));
    EXPECT_EQ(ts.string(), QStringLiteral("a") + QChar(0) + QChar(0) + QStringLiteral("b") + QChar(0xD800) + QStringLiteral("c") + QChar(0xDC00) + QStringLiteral("z"));
    EXPECT_EQ(ts.composedCharacterRange(4).length, 1);
}

namespace {
// A random source of its own per use: what one use draws leaves the others' sequences as
// they were, so a check added later does not change the edits that find a fault.
// Holds the worker that gives a large text set anew its room, until opened (or a long
// time passed: then `overran` tells the test that something waited for it).
// Holds the workers that write the room for a large text until opened. Its state is
// shared with the workers it may hold: a worker started before the gate goes but not
// yet run on a busy machine still finds it (open) when it comes.
struct EditingRoomGate {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = true;
        int waiting = 0;
        int passed = 0;
        bool overran = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    EditingRoomGate()
    {
        TextStorage::setEditingRoomGateForTesting([state = state] {
            std::unique_lock lock(state->mutex);
            ++state->waiting;
            state->changed.notify_all();
            if (!state->changed.wait_for(lock, std::chrono::seconds(20), [&] { return state->open; }))
                state->overran = true;
            --state->waiting;
            ++state->passed;
            state->changed.notify_all();
        });
    }
    ~EditingRoomGate()
    {
        TextStorage::setEditingRoomGateForTesting(nullptr);
        setOpen(true);
    }
    void setOpen(bool value)
    {
        const std::lock_guard lock(state->mutex);
        state->open = value;
        state->changed.notify_all();
    }
    bool isHeld(int count)
    {
        const std::lock_guard lock(state->mutex);
        return state->waiting >= count;
    }
    bool hasOverrun()
    {
        const std::lock_guard lock(state->mutex);
        return state->overran;
    }
    // Passed through, none held now.
    bool passedAndNoneHeld(int count)
    {
        const std::lock_guard lock(state->mutex);
        return state->passed == count && state->waiting == 0;
    }
};

struct Draws {
    quint32 seed;
    quint32 operator()(quint32 bound)
    {
        seed = seed * 1103515245u + 12345u;
        return bound == 0 ? 0u : (seed >> 8) % bound;
    }
};
} // namespace

TEST(TextStorageTest, RandomEditsMatchAPlainString)
{
    // The typing gap must be invisible: every read agrees with a plain string edited alike,
    // whether the whole string is read between edits (edits then go into the closed string,
    // moving the shorter side) or not (edits go through the gap), whether another holds
    // the text while it is edited (as an undo step or a worker does: its copy stays), and
    // after the whole text is set anew (as a file read is, given room on a worker). Once
    // with the usual sizes, once with the gap and the size taken for large made small, so
    // the gap fills and reopens and every large text is one.
    struct Sizes {
        qsizetype gap;
        qsizetype large;
    } const table[] = {{0, 0}, {3, 40}};
    const auto restore = qScopeGuard([] {
        TextStorage::setGapSizeForTesting(0);
        TextStorage::setFreshTextFromForTesting(0);
    });
    for (const Sizes sizes : table) {
        SCOPED_TRACE(sizes.gap);
        TextStorage::setGapSizeForTesting(sizes.gap);
        TextStorage::setFreshTextFromForTesting(sizes.large);
        TextStorage ts(QStringLiteral("seed\ntext\r\nhere"));
        QString model = ts.string();
        // The room for a text set anew is ready before the next edit, held back by its
        // worker until some edits later, or left to come when it comes.
        EditingRoomGate gate;
        int heldFor = 0;
        // What each edit replaced, to undo them all at the end; the text every so often.
        struct Done {
            qsizetype location, length;
            QString replaced;
        };
        std::vector<Done> done;
        std::vector<std::pair<size_t, QString>> seen;
        Draws edit {12345}, hold {777}, copy {4242}, probe {99}, read {31337}, room {2024}, slice {5150}, change {6060};
        const QString alphabet = QStringLiteral("ab \n\r<#>") + QChar(0x2028);
        for (int step = 0; step < 3000; ++step) {
            const int kind = int(edit(12));
            // 0: a long insertion; 1: the rest cut; 2: the whole text anew; else short edits.
            const qsizetype loc = kind == 2 ? 0 : edit(quint32(model.size() + 1));
            const qsizetype len = kind == 1 || kind == 2 ? model.size() - loc
                                                         : edit(quint32(std::min<qsizetype>(4, model.size() - loc) + 1));
            QString text;
            const int count = kind == 0 || kind == 2 ? 5000 : int(edit(3));
            for (int k = 0; k < count; ++k)
                text += alphabet.at(edit(quint32(alphabet.size())));
            QString held;
            if (hold(4) == 0)
                held = ts.string();
            const QString heldCopy(held.constData(), held.size());
            if (heldFor > 0 && --heldFor == 0)
                gate.setOpen(true);
            const int roomMode = kind == 2 ? int(room(3)) : -1;
            if (roomMode == 0) {
                gate.setOpen(true);
                heldFor = 0;
            } else if (roomMode == 1) {
                gate.setOpen(false);
                heldFor = 1 + int(room(4));
            }
            if (sizes.gap == 0 && step % 100 == 0)
                seen.emplace_back(done.size(), model);
            done.push_back({loc, text.size(), model.mid(loc, len)});
            ts.replaceCharacters(Range(loc, len), text);
            model.replace(loc, len, text);
            ASSERT_EQ(held, heldCopy);
            if (roomMode == 0 && sizes.large > 0) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !ts.sharedSnapshot().buffer.isSharedWith(text); }, 60000));
            }
            if (read(7) == 0)
                QCoreApplication::processEvents(); // the room made for a text set anew may come
            if (copy(5) == 0) {
                // A copy into memory made ready for it, wherever the gap stands, in that memory;
                // too little of it is refused.
                QString room(model.size() + qsizetype(copy(3)) - 1, Qt::Uninitialized);
                const QChar* memory = room.constData();
                const bool fits = !room.isNull() && room.capacity() >= model.size();
                ASSERT_EQ(ts.copyTextInto(room), fits) << step;
                if (fits) {
                    ASSERT_EQ(room, model);
                    ASSERT_EQ(room.constData(), memory);
                }
            }
            ASSERT_EQ(ts.length(), model.size());
            const qsizetype at = probe(quint32(model.size() + 1));
            ASSERT_EQ(ts.characterAt(at), at < model.size() ? model.at(at) : QChar());
            ASSERT_EQ(ts.substring(Range(at, 7)), model.mid(at, 7));
            {
                // A copy for a reader on another thread, across the gap wherever it stands,
                // into memory of its own.
                const qsizetype from = slice(quint32(model.size() + 1));
                const qsizetype count = slice(quint32(model.size() - from + 1));
                QString copied = TextStorage::uninitializedText(count);
                ts.copyCharacters(Range(from, count), copied.data());
                ASSERT_EQ(copied, model.mid(from, count)) << step;
                ASSERT_FALSE(copied.isSharedWith(ts.sharedSnapshot().buffer));
            }
            ASSERT_EQ(ts.nextLineTerminator(at), TextStorage::nextLineTerminator(model, at));
            // Back from the probe, on either side of the gap, to a start before or after it.
            const qsizetype back = probe(quint32(at + 1));
            qsizetype previous = kit::NotFound;
            for (qsizetype i = at - 1; i >= back && previous == kit::NotFound; --i)
                if (TextStorage::isLineTerminator(model.at(i)))
                    previous = i;
            ASSERT_EQ(ts.previousLineTerminator(at, back), previous);
            ASSERT_EQ(TextStorage::previousLineTerminator(model, at, back), previous);
            // The line as a plain look at each character finds it.
            qsizetype lineStart = at < model.size() && at > 0 && model.at(at) == u'\n' && model.at(at - 1) == u'\r' ? at - 1 : at;
            while (lineStart > 0 && !TextStorage::isLineTerminator(model.at(lineStart - 1)))
                --lineStart;
            TextStorage plain(model);
            ASSERT_EQ(ts.lineRange(Range(at, 0)), plain.lineRange(Range(at, 0)));
            ASSERT_EQ(ts.lineRange(Range(at, 0)).location, lineStart);
            if (read(3) == 0) {
                // A snapshot compared in place, across the gap wherever it stands: the text
                // itself, and the text with one character changed, one more or one less.
                const TextStorage::SharedSnapshot snapshot = ts.sharedSnapshot();
                ASSERT_TRUE(snapshot.holds(model)) << step;
                if (!model.isEmpty()) {
                    QString other = model;
                    const qsizetype i = change(quint32(other.size()));
                    other[i] = QChar(other.at(i).unicode() ^ 1);
                    ASSERT_FALSE(snapshot.holds(other)) << step << " changed at " << i;
                    ASSERT_FALSE(snapshot.holds(QStringView(model).first(model.size() - 1))) << step;
                }
                ASSERT_FALSE(snapshot.holds(model + u'x')) << step;
                ASSERT_EQ(ts.string(), model);
            }
        }
        EXPECT_EQ(ts.string(), model);
        EXPECT_FALSE(gate.hasOverrun()) << "an edit waited for the worker's room";
        // Undone edit by edit, back to the start, through every text seen on the way.
        for (size_t k = done.size(); k-- > 0;) {
            ts.replaceCharacters(Range(done[k].location, done[k].length), done[k].replaced);
            if (!seen.empty() && seen.back().first == k) {
                ASSERT_EQ(ts.string(), seen.back().second) << k;
                seen.pop_back();
            }
        }
        EXPECT_TRUE(seen.empty());
    }
}

TEST(TextStorageTest, AKeyBeforeTheRoomForALargeTextIsReadyDoesNotWaitForIt)
{
    // The worker writing the room for a page just read may not run for a long time on a
    // busy machine: a key typed meanwhile is made at once, its text right, the reader's
    // text untouched, and the worker's late copy changes nothing.
    TextStorage::setFreshTextFromForTesting(1000);
    const auto restore = qScopeGuard([] { TextStorage::setFreshTextFromForTesting(0); });
    EditingRoomGate gate;
    gate.setOpen(false);
    const QString read = QString(3000, QLatin1Char('x')) + QStringLiteral("\n") + QString(3000, QLatin1Char('y'));
    const QString readCopy(read.constData(), read.size());
    TextStorage ts;
    ts.replaceCharacters(Range(0, 0), read);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.isHeld(1); }, 60000));
    ts.replaceCharacters(Range(3000, 0), QStringLiteral("k"));
    ts.replaceCharacters(Range(3001, 0), QStringLiteral("l"));
    EXPECT_FALSE(gate.hasOverrun()) << "the key waited for the worker";
    QString expected = QString(read).insert(3000, QStringLiteral("kl"));
    EXPECT_EQ(ts.string(), expected);
    gate.setOpen(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.passedAndNoneHeld(1); }, 60000));
    QCoreApplication::processEvents();
    ts.replaceCharacters(Range(0, 1), QStringLiteral("m"));
    expected.replace(0, 1, QStringLiteral("m"));
    EXPECT_EQ(ts.string(), expected);
    EXPECT_EQ(read, readCopy);
}

TEST(TextStorageTest, ALargeTextNobodyElseHoldsIsEditedWhereItIs)
{
    // A page read in whose reader let go of it within the turn is the storage's own: no
    // copy of it is written on a worker (for a 19 MB page, 38 MB more while it opens), and
    // keys anywhere edit it where it is, copying nothing.
    TextStorage::setFreshTextFromForTesting(1000);
    const auto restore = qScopeGuard([] { TextStorage::setFreshTextFromForTesting(0); });
    EditingRoomGate gate;
    const QString expected = QString(3000, QLatin1Char('x')) + QStringLiteral("\n") + QString(3000, QLatin1Char('y'));
    TextStorage ts;
    ts.replaceCharacters(Range(0, 0), QString(expected.constData(), expected.size()));
    // The turns that follow the read: whatever was to start has started.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(gate.passedAndNoneHeld(0)) << "a copy of a text nobody else holds was written";
    const quint64 copies = ts.copiesOfSharedText();
    QString model = expected;
    for (const qsizetype at : {qsizetype(6001), qsizetype(3000), qsizetype(0)}) {
        ts.replaceCharacters(Range(at, 0), QStringLiteral("k"));
        model.insert(at, QStringLiteral("k"));
    }
    EXPECT_EQ(ts.copiesOfSharedText(), copies);
    EXPECT_EQ(ts.string(), model);
}

TEST(TextStorageTest, ALargeTextSetAnewIsGivenRoomToEditOffTheWindow)
{
    // A page read in is shared with its reader: the first key would copy it all where it
    // is typed. The copy with room is made on a worker; once it is taken, keys anywhere
    // neither copy the text nor move it to new memory, and the reader's text stays.
    TextStorage::setFreshTextFromForTesting(1000);
    const auto restore = qScopeGuard([] { TextStorage::setFreshTextFromForTesting(0); });
    const QString read = QString(3000, QLatin1Char('x')) + QStringLiteral("\n") + QString(3000, QLatin1Char('y'));
    const QString readCopy(read.constData(), read.size());
    for (const qsizetype at : {qsizetype(6001), qsizetype(3000), qsizetype(0)}) {
        SCOPED_TRACE(at);
        TextStorage ts;
        ts.replaceCharacters(Range(0, 0), read);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ts.sharedSnapshot().buffer.isSharedWith(read); }, 60000));
        const quint64 copies = ts.copiesOfSharedText();
        const QChar* memory = ts.sharedSnapshot().buffer.constData();
        ts.replaceCharacters(Range(at, 0), QStringLiteral("k"));
        ts.replaceCharacters(Range(at + 1, 0), QStringLiteral("l"));
        EXPECT_EQ(ts.copiesOfSharedText(), copies);
        EXPECT_EQ(ts.sharedSnapshot().buffer.constData(), memory);
        EXPECT_EQ(ts.string(), QString(read).insert(at, QStringLiteral("kl")));
        EXPECT_EQ(read, readCopy);
    }
}

TEST(TextStorageTest, AttributeRunsMatchPerCharacterValuesOverRandomEdits)
{
    // Tiny blocks so the runs spread over many of them.
    kit::AttributeRunList::setBlockSizeForTesting(3);
    TextStorage ts(QString(50, QLatin1Char('x')));
    std::vector<int> model(50, 0); // 0: no value
    quint32 seed = 777;
    auto next = [&](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return bound == 0 ? 0u : (seed >> 8) % bound;
    };
    const QString key = QStringLiteral("k");
    const kit::AttributeKey keyId = kit::attributeKey(key);
    for (int step = 0; step < 6000; ++step) {
        const qsizetype n = qsizetype(model.size());
        const qsizetype loc = next(quint32(n + 1));
        const qsizetype len = next(quint32(std::min<qsizetype>(8, n - loc) + 1));
        switch (next(6)) {
        case 5: { // pieces in order (gaps, neighbours, none) set by id in one write: one edit over those that changed
            std::vector<std::pair<Range, kit::AttributeValueId>> pieces;
            qsizetype changedFrom = n, changedTo = 0;
            for (qsizetype p = loc; p < n && pieces.size() < 6;) {
                const qsizetype end = std::min(n, p + qsizetype(next(6)));
                const int v = int(next(4));
                bool changes = false;
                for (qsizetype i = p; i < end; ++i) {
                    changes = changes || model[size_t(i)] != v;
                    model[size_t(i)] = v;
                }
                if (changes) {
                    changedFrom = std::min(changedFrom, p);
                    changedTo = std::max(changedTo, end);
                }
                pieces.push_back({ Range(p, end - p), v == 0 ? 0 : ts.valueId(keyId, v) });
                p = end + qsizetype(next(3));
            }
            Range edited(kit::NotFound, 0);
            const QMetaObject::Connection seen = QObject::connect(&ts, &TextStorage::didProcessEditing, [&] {
                ASSERT_EQ(ts.editedMask(), kit::TextStorageEditedAttributes);
                edited = ts.editedRange();
            });
            if (next(2) == 0) {
                ASSERT_EQ(ts.setValueIds(keyId, pieces), changedFrom < changedTo) << "step " << step;
            } else { // in two writes of one batch, last pieces first: one edit all the same
                const size_t half = size_t(next(quint32(pieces.size() + 1)));
                const std::vector<std::pair<Range, kit::AttributeValueId>> first(pieces.begin(), pieces.begin() + qsizetype(half));
                const std::vector<std::pair<Range, kit::AttributeValueId>> last(pieces.begin() + qsizetype(half), pieces.end());
                ts.beginEditing();
                ASSERT_FALSE(ts.setValueIds(keyId, {}));
                const bool wroteLast = ts.setValueIds(keyId, last);
                const bool wroteFirst = ts.setValueIds(keyId, first);
                // Writing what the pieces hold already is no edit.
                ASSERT_FALSE(ts.setValueIds(keyId, pieces)) << "step " << step;
                ts.endEditing();
                ASSERT_EQ(wroteLast || wroteFirst, changedFrom < changedTo) << "step " << step;
            }
            QObject::disconnect(seen);
            ASSERT_EQ(edited, changedFrom < changedTo ? Range(changedFrom, changedTo - changedFrom) : Range(kit::NotFound, 0))
                << "step " << step;
            break;
        }
        case 0: { // set a value
            const int v = int(next(3)) + 1;
            ts.addAttribute(key, v, Range(loc, len));
            for (qsizetype i = loc; i < loc + len; ++i)
                model[size_t(i)] = v;
            break;
        }
        case 4: { // set a value (or none) by id, told whether anything changed
            const int v = int(next(4));
            const kit::AttributeValueId id = v == 0 ? 0 : ts.valueId(keyId, v);
            bool changes = false;
            for (qsizetype i = loc; i < loc + len; ++i) {
                changes = changes || model[size_t(i)] != v;
                model[size_t(i)] = v;
            }
            ASSERT_EQ(ts.setValueId(keyId, id, Range(loc, len)), changes) << "step " << step;
            break;
        }
        case 1:
            ts.removeAttribute(key, Range(loc, len));
            for (qsizetype i = loc; i < loc + len; ++i)
                model[size_t(i)] = 0;
            break;
        default: { // replace characters: new ones inherit
            const qsizetype count = next(4);
            int inherited = 0;
            if (len > 0)
                inherited = model[size_t(loc)];
            else if (loc > 0)
                inherited = model[size_t(loc - 1)];
            else if (n > 0)
                inherited = model[0];
            ts.replaceCharacters(Range(loc, len), QString(count, QLatin1Char('y')));
            model.erase(model.begin() + loc, model.begin() + loc + len);
            model.insert(model.begin() + loc, size_t(count), inherited);
            if (model.empty())
                model.clear();
            break;
        }
        }
        ASSERT_EQ(ts.length(), qsizetype(model.size()));
        // Every value and every run boundary agrees with the model.
        for (qsizetype i = 0; i < ts.length(); ++i) {
            Range r;
            const QVariant v = ts.attribute(key, i, &r);
            ASSERT_EQ(v.isValid() ? v.toInt() : 0, model[size_t(i)]) << "step " << step << " index " << i;
            ASSERT_TRUE(r.contains(i));
            if (r.location > 0) {
                ASSERT_NE(model[size_t(r.location - 1)], model[size_t(i)]);
            }
            if (r.end() < ts.length()) {
                ASSERT_NE(model[size_t(r.end())], model[size_t(i)]);
            }
        }
        if (model.size() < 5) { // keep the text from dying out
            ts.replaceCharacters(Range(0, 0), QStringLiteral("zzzzzzzzzz"));
            model.insert(model.begin(), 10, model.empty() ? 0 : model[0]);
        }
    }
    kit::AttributeRunList::setBlockSizeForTesting(512);
}

// Edits in a row, as a change of every line makes them (last first) and as typing does
// (each after the one before), over runs spread across many blocks.
TEST(TextStorageTest, AttributeRunsFollowEditsMadeInARowEitherWay)
{
    kit::AttributeRunList::setBlockSizeForTesting(3);
    const QString key = QStringLiteral("k");
    for (const bool lastFirst : {true, false}) {
        TextStorage ts(QString(300, QLatin1Char('x')));
        std::vector<int> model(300);
        for (qsizetype i = 0; i < 300; i += 3) {
            const int v = int(i / 3 % 4); // 0: no value
            if (v != 0)
                ts.addAttribute(key, v, Range(i, 3));
            std::fill(model.begin() + i, model.begin() + i + 3, v);
        }
        ts.beginEditing();
        for (int k = 0; k < 40; ++k) {
            // An insertion, a deletion and a replacement, moving through the text.
            const qsizetype at = lastFirst ? 280 - 7 * k : 3 + 7 * k;
            const qsizetype length = k % 3 == 0 ? 0 : k % 3;
            const QString text = k % 3 == 1 ? QString() : QStringLiteral("ab");
            const int inherited = length > 0 ? model[size_t(at)] : model[size_t(at - 1)];
            ts.replaceCharacters(Range(at, length), text);
            model.erase(model.begin() + at, model.begin() + at + length);
            model.insert(model.begin() + at, size_t(text.size()), inherited);
            // Reads between the edits see them all.
            const qsizetype probe = (at * 7 + k) % ts.length();
            ASSERT_EQ(ts.attribute(key, probe).toInt(), model[size_t(probe)]) << k;
        }
        ts.endEditing();
        ASSERT_EQ(ts.length(), qsizetype(model.size()));
        for (qsizetype i = 0; i < ts.length(); ++i) {
            Range r;
            ASSERT_EQ(ts.attribute(key, i, &r).toInt(), model[size_t(i)]) << (lastFirst ? "last first " : "forwards ") << i;
            ASSERT_TRUE(r.contains(i));
            if (r.end() < ts.length()) {
                ASSERT_NE(model[size_t(r.end())], model[size_t(i)]);
            }
        }
    }
    kit::AttributeRunList::setBlockSizeForTesting(512);
}

// A page read from a file takes its first edits, at either end, without a copy of the
// whole text (a large page on a busy machine: a visible stall at the first keystroke).
TEST(TextStorageTest, ADecodedTextTakesItsFirstEditsWithoutACopy)
{
    TextStorage ts;
    {
        QByteArray bytes;
        for (int i = 0; i < 20000; ++i)
            bytes += "<p>line</p>\n";
        const std::optional<QString> text = kit::decodeString(bytes, kit::UTF8StringEncoding);
        ASSERT_TRUE(text);
        ts.setString(*text);
    }
    const QChar* before = ts.string().constData();
    ts.replaceCharacters(Range(10, 0), QStringLiteral("x"));
    const QChar* after = ts.string().constData();
    EXPECT_EQ(after, before - 1) << "the text was copied";
    ts.replaceCharacters(Range(ts.length() - 10, 0), QStringLiteral("y"));
    EXPECT_EQ(ts.string().constData(), after) << "the text was copied";
    EXPECT_EQ(ts.substring(Range(8, 5)), QStringLiteral("/px>\n"));
}

// What a writer elsewhere keeps of the text (the side file's) is the text, costs no
// read of the whole text while typing, and is the storage's own when there is no gap.
TEST(TextStorageTest, SnapshotsAreTheTextWithoutReadingItWhole)
{
    TextStorage ts(QString(10000, QLatin1Char('a')));
    const QString closed = ts.sharedSnapshot().joined();
    EXPECT_EQ(closed.constData(), ts.string().constData());
    const quint64 reads = ts.wholeTextReads();
    ts.replaceCharacters(Range(5000, 0), QStringLiteral("typed"));
    ts.replaceCharacters(Range(5005, 0), QStringLiteral("!"));
    const QString open = ts.sharedSnapshot().joined();
    EXPECT_EQ(ts.wholeTextReads(), reads);
    EXPECT_EQ(closed, QString(10000, QLatin1Char('a'))) << "an edit changed the snapshot taken before it";
    EXPECT_EQ(open, QString(5000, QLatin1Char('a')) + QStringLiteral("typed!") + QString(5000, QLatin1Char('a')));
    EXPECT_EQ(ts.string(), open);

    // Shared with the reader, gap and all: edits made while it holds the buffer, in
    // front of the gap, in it and behind it, leave what it reads as it was.
    ts.replaceCharacters(Range(10, 0), QStringLiteral("g"));
    ts.replaceCharacters(Range(11, 0), QStringLiteral("ap"));
    const quint64 readsBefore = ts.wholeTextReads();
    const TextStorage::SharedSnapshot shared = ts.sharedSnapshot();
    EXPECT_EQ(ts.wholeTextReads(), readsBefore);
    EXPECT_GT(shared.gapLength, 0);
    ts.replaceCharacters(Range(13, 0), QStringLiteral("later"));
    ts.replaceCharacters(Range(0, 3), QString());
    ts.replaceCharacters(Range(9000, 1), QStringLiteral("Z"));
    const QString withGap = open.left(10) + QStringLiteral("gap") + open.mid(10);
    EXPECT_EQ(shared.joined(), withGap);
    QString edited = withGap;
    edited.insert(13, QStringLiteral("later"));
    edited.remove(0, 3);
    edited.replace(9000, 1, QStringLiteral("Z"));
    EXPECT_EQ(ts.string(), edited);
}

// What a page read again replaces: the replacement worked out between the text as it
// stands (typing gap and all) and the new one makes the one into the other, and replaces
// no more than the stretch between what both share at their start and end (a surrogate
// pair is replaced whole, never cut).
TEST(TextStorageTest, TheReplacementsBetweenTwoTextsMakeOneIntoTheOther)
{
    const QString alphabet = QStringLiteral("ab\n\r<>é") + QStringLiteral("😀😁");
    std::mt19937 random(7);
    auto randomText = [&](int most) {
        QString text;
        const int n = int(random() % unsigned(most + 1));
        for (int k = 0; k < n; ++k) {
            const int pick = int(random() % 9);
            text += pick < 7 ? QString(alphabet[pick]) : alphabet.mid(7 + (pick - 7) * 2, 2);
        }
        return text;
    };
    auto check = [&](const QString& before, const QString& after, qsizetype gapAt) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2, gap at %3").arg(before.left(40), after.left(40)).arg(gapAt).toStdString());
        TextStorage ts(before);
        if (gapAt >= 0) { // typed there: the text stands apart around the gap
            ts.replaceCharacters(Range(gapAt, 0), QStringLiteral("x"));
            ts.replaceCharacters(Range(gapAt, 1), QString());
        }
        const kit::TextReplacements edits = TextStorage::replacementsBetween(ts.sharedSnapshot(), after);
        qsizetype replaced = 0, inserted = 0;
        EXPECT_LE(edits.size(), 1u);
        for (size_t k = 0; k < edits.size(); ++k) {
            replaced += edits.ranges[k].length;
            inserted += edits.text(k).size();
        }
        if (!edits.isEmpty()) {
            const qsizetype from = edits.ranges.front().location, to = edits.ranges.back().end();
            EXPECT_FALSE(from > 0 && from < before.size() && before[from - 1].isHighSurrogate() && before[from].isLowSurrogate());
            EXPECT_FALSE(to < before.size() && to > 0 && before[to].isLowSurrogate() && before[to - 1].isHighSurrogate());
            EXPECT_TRUE(ts.replaceCharacters(edits));
        }
        EXPECT_EQ(ts.string(), after);
        const auto [start, end] = unchangedEnds(before, after);
        const qsizetype shared = std::min(start + end, std::min(before.size(), after.size()));
        EXPECT_LE(replaced, before.size() - shared + 2);
        EXPECT_LE(inserted, after.size() - shared + 2);
    };
    for (int round = 0; round < 3000; ++round) {
        const QString before = randomText(round % 3 == 0 ? 6 : 40);
        QString after = before;
        switch (round % 4) {
        case 0: after = randomText(40); break;                                  // anything
        case 1: after.insert(qsizetype(random() % unsigned(after.size() + 1)), randomText(5)); break; // added
        case 2: if (!after.isEmpty()) after.remove(qsizetype(random() % unsigned(after.size())), 3); break; // removed
        case 3: after = randomText(4) + before + randomText(4); break;          // both ends
        }
        const qsizetype gapAt = before.isEmpty() || round % 2 ? -1 : qsizetype(random() % unsigned(before.size() + 1));
        check(before, after, gapAt > 0 && gapAt < before.size() && before[gapAt].isLowSurrogate() ? gapAt - 1 : gapAt);
    }
    // Longer than a step of the window: still one replacement (the reader decides how it goes in).
    const QString longBefore = QString(TextStorage::StepSpan * 2 + 10, QLatin1Char('a'));
    QString longAfter = QString(TextStorage::StepSpan * 2 + 500, QLatin1Char('b'));
    longAfter[TextStorage::StepSpan] = QChar(0xD83D);
    longAfter[TextStorage::StepSpan + 1] = QChar(0xDE00);
    check(longBefore, longAfter, TextStorage::StepSpan);
}

TEST(TextStorageTest, KeysAndValueIdsReadAndWriteWithoutNames)
{
    // A shared key: one id per value for the whole process, whatever the storage.
    const kit::AttributeKey colour = kit::ForegroundColorKey;
    EXPECT_EQ(kit::attributeKey(kit::ForegroundColorAttributeName), colour);
    EXPECT_EQ(kit::attributeKeyName(colour), kit::ForegroundColorAttributeName);
    const kit::AttributeValueId red = kit::sharedAttributeValueId(colour, QColor(Qt::red));
    EXPECT_EQ(kit::sharedAttributeValueId(colour, QColor(255, 0, 0)), red);
    EXPECT_NE(kit::sharedAttributeValueId(colour, QColor(Qt::blue)), red);
    EXPECT_EQ(kit::sharedAttributeValueId(colour, QVariant()), 0u);

    TextStorage one(QStringLiteral("abcdefgh"));
    TextStorage two(QStringLiteral("abcdefgh"));
    one.addAttribute(kit::ForegroundColorAttributeName, QColor(Qt::red), Range(2, 3));
    two.setValueId(colour, red, Range(2, 3));
    for (TextStorage* ts : { &one, &two }) {
        Range run;
        EXPECT_EQ(ts->valueIdAt(colour, 3, &run), red);
        EXPECT_EQ(run, Range(2, 3));
        EXPECT_EQ(ts->valueIdAt(colour, 0, &run), 0u);
        EXPECT_EQ(run, Range(0, 2));
        EXPECT_EQ(ts->attribute(kit::ForegroundColorAttributeName, 4).value<QColor>(), QColor(Qt::red));
        EXPECT_TRUE(ts->holdsValueId(colour, red, Range(2, 3)));
        EXPECT_FALSE(ts->holdsValueId(colour, red, Range(1, 3)));
        EXPECT_TRUE(ts->holdsValueId(colour, 0, Range(5, 3)));
        QList<std::pair<Range, kit::AttributeValueId>> runs;
        ts->forEachRun(colour, Range(1, 6), [&](qsizetype s, qsizetype l, kit::AttributeValueId id) {
            runs.append({ Range(s, l), id });
            return true;
        });
        const QList<std::pair<Range, kit::AttributeValueId>> expected { { Range(1, 1), 0u }, { Range(2, 3), red },
            { Range(5, 2), 0u } };
        EXPECT_EQ(runs, expected);
    }

    // A write by id is an attribute edit of that key, named for observers.
    TextStorage ts(QStringLiteral("abc"));
    QSet<QString> seen;
    QObject::connect(&ts, &TextStorage::didProcessEditing, [&] { seen = ts.editedAttributeKeys(); });
    ts.setValueId(colour, red, Range(0, 2));
    EXPECT_EQ(seen, QSet<QString> { kit::ForegroundColorAttributeName });
    EXPECT_EQ(ts.attributeKeys(), QStringList { kit::ForegroundColorAttributeName });
    // Nothing to remove from a key never set: no edit.
    seen.clear();
    ts.setValueId(kit::BackgroundColorKey, 0, Range(0, 2));
    EXPECT_TRUE(seen.isEmpty());
    // A conditional write of what the text already holds is no edit either.
    EXPECT_FALSE(ts.setValueId(colour, red, Range(1, 1)));
    EXPECT_FALSE(ts.setValueId(kit::BackgroundColorKey, 0, Range(0, 3)));
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_TRUE(ts.setValueId(colour, red, Range(1, 2)));
    EXPECT_EQ(seen, QSet<QString> { kit::ForegroundColorAttributeName });
    EXPECT_TRUE(ts.holdsValueId(colour, red, Range(0, 3)));
}

TEST(TextStorageTest, PerStorageValuesNoRunHoldsAreDroppedAndTheRestStayIntact)
{
    // Identity values (a new object per write, as tokens are) would pile up in the
    // storage's table; the ones no run holds go, and the remaining runs keep theirs.
    TextStorage ts(QString(400, QLatin1Char('x')));
    const QString key = QStringLiteral("identity");
    std::weak_ptr<int> first;
    {
        auto value = std::make_shared<int>(-1);
        first = value;
        ts.addAttribute(key, QVariant::fromValue(value), Range(0, 400));
    }
    std::vector<std::shared_ptr<int>> model(400);
    quint32 seed = 99;
    auto next = [&](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (int step = 0; step < 3000; ++step) {
        const qsizetype loc = next(400);
        const qsizetype len = std::min<qsizetype>(next(30) + 1, 400 - loc);
        auto value = std::make_shared<int>(step);
        ts.addAttribute(key, QVariant::fromValue(value), Range(loc, len));
        for (qsizetype i = loc; i < loc + len; ++i)
            model[size_t(i)] = value;
    }
    for (qsizetype i = 0; i < 400; ++i) {
        const auto held = ts.attribute(key, i).value<std::shared_ptr<int>>();
        ASSERT_EQ(held, model[size_t(i)] ? model[size_t(i)] : first.lock()) << i;
    }
    // Cover the first value everywhere, then write on: it is let go.
    auto last = std::make_shared<int>(-2);
    ts.addAttribute(key, QVariant::fromValue(last), Range(0, 400));
    for (int step = 0; step < 1000; ++step)
        ts.addAttribute(key, QVariant::fromValue(std::make_shared<int>(step)), Range(0, 1));
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(ts.attribute(key, 1).value<std::shared_ptr<int>>(), last);
    Range run;
    ts.attribute(key, 200, &run);
    EXPECT_EQ(run, Range(1, 399));
}

// Replacements made in one sweep leave the text and the runs of every key as making them
// one by one (last first) does, as one edit of the stretch they span; positions follow
// them as each made alone would move them. Over runs spread across many tiny blocks, with
// the typing gap open or closed and the text shared with a reader.
TEST(TextStorageTest, ASweepOfReplacementsEqualsMakingThemOneByOne)
{
    kit::AttributeRunList::setBlockSizeForTesting(3);
    quint32 seed = 4242;
    auto next = [&](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return bound == 0 ? 0u : (seed >> 8) % bound;
    };
    const QString shared = QStringLiteral("k");
    const QString own = QStringLiteral("identity");
    auto runsOf = [](TextStorage& ts, const QString& key) {
        QStringList out;
        for (const kit::AttributeRun& r : ts.runs(key, Range(0, ts.length())))
            out << QStringLiteral("%1+%2=%3").arg(r.start).arg(r.length).arg(r.value.isValid() ? r.value.toString() : QStringLiteral("-"));
        return out;
    };
    for (int round = 0; round < 400; ++round) {
        // The same text and runs in both storages.
        QString text;
        const int size = int(next(60));
        for (int i = 0; i < size; ++i)
            text += QLatin1Char("ab\ncd"[next(5)]);
        TextStorage sweep(text);
        TextStorage single(text);
        for (int k = 0; k < int(next(12)); ++k) {
            const qsizetype at = next(quint32(size + 1));
            const Range r(at, next(quint32(size - at + 1)));
            const int v = int(next(4));
            for (TextStorage* ts : {&sweep, &single}) {
                if (v == 0)
                    ts->removeAttribute(shared, r);
                else
                    ts->addAttribute(shared, v, r);
                ts->addAttribute(own, QStringLiteral("o%1").arg(v), r);
            }
        }
        const int state = int(next(3));
        if (state == 1 && size > 2) { // the typing gap open somewhere
            for (TextStorage* ts : {&sweep, &single})
                ts->replaceCharacters(Range(size / 2, 1), QStringLiteral("z"));
        }
        const QString reader = state == 2 ? sweep.sharedSnapshot().buffer : QString(); // shared with a reader
        const QString before = single.string();
        const qsizetype n = sweep.length();
        // Replacements in order, some adjacent, some insertions at one place, at either end.
        kit::TextReplacements edits;
        qsizetype at = next(3) == 0 ? 0 : next(quint32(n / 3 + 1));
        while (at <= n && edits.size() < 12) {
            const qsizetype length = next(quint32(std::min<qsizetype>(4, n - at) + 1));
            QString with;
            for (int i = 0; i < int(next(4)); ++i)
                with += QLatin1Char("XY\n"[next(3)]);
            edits.append(Range(at, length), with);
            at += length + (next(3) == 0 ? 0 : next(6));
        }
        if (edits.isEmpty())
            continue;
        QStringList sweepNotices, singleNotices;
        QObject::connect(&sweep, &TextStorage::didProcessEditing, [&] {
            sweepNotices << QStringLiteral("%1 %2 %3").arg(sweep.editedMask()).arg(sweep.editedRange().location).arg(sweep.changeInLength());
        });
        QObject::connect(&single, &TextStorage::didProcessEditing, [&] {
            singleNotices << QStringLiteral("%1 %2 %3").arg(single.editedMask()).arg(single.editedRange().location).arg(single.changeInLength());
        });
        // Positions moved piece by piece as each replacement made alone moves them.
        std::vector<qsizetype> starts, ends;
        for (qsizetype p = 0; p <= n; ++p) {
            starts.push_back(p);
            ends.push_back(p);
        }
        QObject::connect(&single, &TextStorage::charactersReplaced, [&](Range r, qsizetype d) {
            for (size_t i = 0; i < starts.size(); ++i) {
                const qsizetype s = starts[i], e = ends[i];
                starts[i] = s < r.location ? s : s >= r.end() ? s + d : r.location;
                ends[i] = e <= r.location ? e : e >= r.end() ? e + d : r.location;
            }
        });
        ASSERT_TRUE(sweep.replaceCharacters(edits));
        single.beginEditing();
        for (size_t k = edits.size(); k-- > 0;)
            single.replaceCharacters(edits.ranges[k], edits.text(k).toString());
        single.endEditing();
        ASSERT_EQ(sweep.string(), single.string()) << "round " << round;
        ASSERT_EQ(runsOf(sweep, shared), runsOf(single, shared)) << "round " << round;
        ASSERT_EQ(runsOf(sweep, own), runsOf(single, own)) << "round " << round;
        ASSERT_EQ(sweepNotices, singleNotices) << "round " << round;
        for (qsizetype p = 0; p <= n; ++p) {
            ASSERT_EQ(edits.mapPosition(p), starts[size_t(p)]) << "round " << round << " position " << p;
            ASSERT_EQ(edits.mapPosition(p, true), ends[size_t(p)]) << "round " << round << " position " << p;
        }
        if (state == 2) {
            ASSERT_EQ(reader, before); // the reader's text stays as it was
        }
    }
    kit::AttributeRunList::setBlockSizeForTesting(512);
}

TEST(TextStorageTest, ASweepOutOfOrderOrOutsideTheTextChangesNothing)
{
    TextStorage ts(QStringLiteral("abcdef"));
    int notices = 0;
    QObject::connect(&ts, &TextStorage::didProcessEditing, [&] { ++notices; });
    const Range bad[][2] = {
        {Range(3, 1), Range(1, 1)}, // out of order
        {Range(1, 3), Range(2, 1)}, // overlapping
        {Range(1, 1), Range(5, 2)}, // past the end
        {Range(-1, 1), Range(2, 1)},
    };
    for (const auto& pair : bad) {
        kit::TextReplacements edits;
        edits.append(pair[0], u"X");
        edits.append(pair[1], u"Y");
        EXPECT_FALSE(ts.replaceCharacters(edits));
    }
    EXPECT_EQ(ts.string(), QStringLiteral("abcdef"));
    EXPECT_EQ(notices, 0);
}

// Each step of a batch made in steps leaves the text as the sweep of the pieces made so
// far (the last ones): whether the storage's text was shared with a reader, had a typing
// gap elsewhere, was read whole between steps, or a piece grew the text by more than the
// room kept for typing.
TEST(TextStorageTest, EachStepOfABatchLeavesTheTextOfThePiecesMadeSoFar)
{
    // Steps of the size asked for, however busy the machine.
    TextStorage::setStepTimeForTesting(std::numeric_limits<qint64>::max() / 8);
    const auto usualSteps = qScopeGuard([] { TextStorage::setStepTimeForTesting(0); });
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QLatin1Char("ab\tc\n"[i % 5]);
    kit::TextReplacements edits;
    const QString big(70000, QLatin1Char('#'));
    for (int k = 0; k < 400; ++k) {
        if (k == 250)
            edits.append(Range(k * 7, 1), big);
        else if (k % 3 == 0)
            edits.append(Range(k * 7, 0), u"\t\t");
        else if (k % 3 == 1)
            edits.append(Range(k * 7, 1), u"");
        else
            edits.append(Range(k * 7 + 1, 2), u"xyz");
    }
    constexpr size_t PerStep = 7;
    // The text once the pieces [from, end) are made.
    auto madeFrom = [&](size_t from) {
        TextStorage sweep(text);
        kit::TextReplacements tail;
        for (size_t k = from; k < edits.size(); ++k)
            tail.append(edits.ranges[k], edits.text(k));
        if (!tail.isEmpty())
            sweep.replaceCharacters(tail);
        return sweep.string();
    };
    struct Case {
        const char* what;
        std::function<void(TextStorage&)> before; // before the batch
        bool readBetweenSteps;
    };
    const Case cases[] = {
        {"shared with the string it was made from", [](TextStorage&) {}, false},
        {"a typing gap near the end", [](TextStorage& ts) {
             ts.replaceCharacters(Range(2990, 0), QStringLiteral("!"));
             ts.replaceCharacters(Range(2990, 1), QString());
         }, false},
        {"a typing gap at the start", [](TextStorage& ts) {
             ts.replaceCharacters(Range(0, 0), QStringLiteral("!"));
             ts.replaceCharacters(Range(0, 1), QString());
         }, false},
        {"read whole between steps", [](TextStorage&) {}, true},
    };
    // The text written anew where it is needed, then on a worker before the first step.
    for (const qsizetype freshFrom : {qsizetype(0), qsizetype(1)})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(freshFrom ? "written anew on a worker" : "written anew in the step");
        TextStorage::setFreshTextFromForTesting(freshFrom);
        const auto restore = qScopeGuard([] { TextStorage::setFreshTextFromForTesting(0); });
        TextStorage ts(text);
        c.before(ts);
        ASSERT_EQ(ts.substring(Range(0, ts.length())), text);
        QStringList afterSteps;
        QObject::connect(&ts, &TextStorage::didProcessEditing, [&] {
            afterSteps << (c.readBetweenSteps ? ts.string() : ts.substring(Range(0, ts.length())));
        });
        ASSERT_TRUE(ts.replaceCharactersInSteps(edits, PerStep, {}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ts.hasPendingReplacements(); }, 5000));
        ASSERT_EQ(afterSteps.size(), qsizetype((edits.size() + PerStep - 1) / PerStep));
        for (qsizetype step = 0; step < afterSteps.size(); ++step) {
            const size_t from = edits.size() - std::min(edits.size(), size_t(step + 1) * PerStep);
            ASSERT_EQ(afterSteps[step], madeFrom(from)) << "after step " << step + 1;
        }
        // Typing after the batch goes where the caret is.
        ts.replaceCharacters(Range(5, 0), QStringLiteral("typed"));
        EXPECT_EQ(ts.string(), madeFrom(0).insert(5, QStringLiteral("typed")));
    }
}

// A batch made in steps ends as the same batch made in one sweep, each step an edit of
// its own; any other change of the characters meanwhile first makes the rest of it, so
// that it lands on the whole batch, never on half of it.
TEST(TextStorageTest, ABatchMadeInStepsEndsAsOneSweepAndOtherEditsWaitForIt)
{
    // Steps of the size asked for, however busy the machine.
    TextStorage::setStepTimeForTesting(std::numeric_limits<qint64>::max() / 8);
    const auto usualSteps = qScopeGuard([] { TextStorage::setStepTimeForTesting(0); });
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QLatin1Char("abc\n"[i % 4]);
    kit::TextReplacements edits;
    for (int k = 0; k < 60; ++k)
        edits.append(Range(k * 3, k % 3), k % 2 ? u"XY" : u"");
    TextStorage sweep(text);
    ASSERT_TRUE(sweep.replaceCharacters(edits));
    const QString whole = sweep.string();

    struct Case {
        const char* what;
        std::function<void(TextStorage&)> meanwhile; // after the first step
        QString expected;
    };
    const Case cases[] = {
        {"left alone", [](TextStorage&) {}, whole},
        {"typing at the start", [](TextStorage& ts) { ts.replaceCharacters(Range(0, 0), QStringLiteral("!")); }, QStringLiteral("!") + whole},
        {"the whole text anew", [](TextStorage& ts) { ts.setString(QStringLiteral("new")); }, QStringLiteral("new")},
        {"another batch", [](TextStorage& ts) {
             kit::TextReplacements more;
             more.append(Range(ts.length(), 0), u"#");
             ts.replaceCharacters(more);
         }, whole + QStringLiteral("#")},
    };
    for (const qsizetype freshFrom : {qsizetype(0), qsizetype(1)})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(freshFrom ? "written anew on a worker" : "written anew in the step");
        TextStorage::setFreshTextFromForTesting(freshFrom);
        const auto restore = qScopeGuard([] { TextStorage::setFreshTextFromForTesting(0); });
        TextStorage ts(text);
        // Shared with a reader, so that the text is written anew.
        const QString reader = ts.sharedSnapshot().buffer;
        QStringList order;
        int steps = 0;
        QObject::connect(&ts, &TextStorage::didProcessEditing, [&] { ++steps; });
        ASSERT_TRUE(ts.replaceCharactersInSteps(edits, 7, [&] { order << QStringLiteral("done"); }));
        EXPECT_TRUE(ts.hasPendingReplacements());
        EXPECT_EQ(steps, 0) << "the turn that asks makes no step: it has made the batch";
        ASSERT_TRUE(QTest::qWaitFor([&] { return steps >= 1; }, 5000));
        ASSERT_TRUE(ts.hasPendingReplacements());
        c.meanwhile(ts);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ts.hasPendingReplacements(); }, 5000));
        EXPECT_EQ(ts.string(), c.expected);
        EXPECT_EQ(order, QStringList{QStringLiteral("done")});
        EXPECT_EQ(reader, text) << "the reader's text stays as it was";
    }
    {
        // Left alone, one step a turn: sixty pieces seven at a time.
        TextStorage ts(text);
        int steps = 0;
        QObject::connect(&ts, &TextStorage::didProcessEditing, [&] { ++steps; });
        ASSERT_TRUE(ts.replaceCharactersInSteps(edits, 7, {}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ts.hasPendingReplacements(); }, 5000));
        EXPECT_EQ(steps, 9);
    }
    // A batch the storage refuses leaves nothing pending.
    TextStorage ts(text);
    kit::TextReplacements bad;
    bad.append(Range(5, 1), u"x");
    bad.append(Range(2, 1), u"y");
    EXPECT_FALSE(ts.replaceCharactersInSteps(bad, 1, {}));
    EXPECT_FALSE(ts.hasPendingReplacements());
    EXPECT_EQ(ts.string(), text);
}

// A mark is found where a plain search finds it, from every position: near misses of
// its least common character, a mark that overlaps a longer run ("--->"), a mark cut off
// by the end of the text, and marks whose every character is common.
TEST(TextStorageTest, AMarkIsFoundWhereAPlainSearchFindsIt)
{
    const struct {
        const char* text;
        const char* mark;
    } cases[] = {
        {"<p>a-b <!- x <!-- one --> two --->", "<!--"},
        {"<p>a-b <!- x <!-- one --> two --->", "-->"},
        {"a / b */ c /* d */", "/*"},
        {"a / b */ c /* d */", "*/"},
        {"no mark here <!-", "<!--"},
        {"<p>x</p> <p>y</p>", "</p>"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const QString mark = QString::fromLatin1(c.mark);
        for (qsizetype from = 0; from <= text.size(); ++from)
            EXPECT_EQ(TextStorage::indexOfMark(text, mark, from), text.indexOf(mark, from))
                << c.text << " " << c.mark << " from " << from;
    }
}

// The line terminators are found where a plain look at each character finds them, wherever
// they stand in the eight characters read at a time, among characters that differ from
// one only in a bit or a byte, from every start and up to every end, forwards and back.
TEST(TextStorageTest, LineTerminatorsAreFoundWhereAPlainLookFindsThem)
{
    const char16_t alphabet[] = {u'\n', u'\r', 0x0085, 0x2028, 0x2029, u'a', u' ', 0x000B, 0x000C, 0x000E, 0x0084, 0x0086,
                                 0x2027, 0x202A, 0x2038, 0x3028, 0x010A, 0x0A00, 0x0D0D, 0x8500, 0xA028, 0xFFFF, 0xD83D};
    auto plain = [](QStringView s, qsizetype from, qsizetype to) -> qsizetype {
        for (qsizetype i = std::max<qsizetype>(from, 0); i < std::min(s.size(), to); ++i)
            if (TextStorage::isLineTerminator(s[i]))
                return i;
        return kit::NotFound;
    };
    auto plainBack = [](QStringView s, qsizetype before, qsizetype from) -> qsizetype {
        for (qsizetype i = std::min(s.size(), before) - 1; i >= std::max<qsizetype>(from, 0); --i)
            if (TextStorage::isLineTerminator(s[i]))
                return i;
        return kit::NotFound;
    };
    quint32 seed = 2028;
    auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (int round = 0; round < 300; ++round) {
        // Mostly plain characters, a terminator or a near miss now and then (none in some).
        QString text;
        const qsizetype length = next(70);
        const quint32 rarity = 1 + next(round % 5 == 0 ? 1000 : 12);
        for (qsizetype i = 0; i < length; ++i)
            text += QChar(next(rarity) == 0 ? alphabet[next(std::size(alphabet))] : u'x');
        // From the string's start and from a few characters into it, so the groups of eight
        // start at each place in it.
        for (qsizetype offset = 0; offset < 8 && offset <= text.size(); ++offset) {
            const QStringView s = QStringView(text).mid(offset);
            for (qsizetype from = -1; from <= s.size() + 1; ++from)
                for (const qsizetype to : {from, from + 1, from + 7, from + 8, from + 9, s.size() - 1, s.size(), s.size() + 5})
                    ASSERT_EQ(TextStorage::nextLineTerminator(s, from, to), plain(s, from, to))
                        << "round " << round << " offset " << offset << " from " << from << " to " << to;
            // And back: the last before each place, from every start.
            for (qsizetype before = -1; before <= s.size() + 1; ++before)
                for (const qsizetype from : {qsizetype(-1), qsizetype(0), before - 9, before - 8, before - 7, before - 1, before})
                    ASSERT_EQ(TextStorage::previousLineTerminator(s, before, from), plainBack(s, before, from))
                        << "round " << round << " offset " << offset << " before " << before << " from " << from;
        }
    }
}
