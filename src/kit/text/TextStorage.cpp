#include "kit/text/TextStorage.h"

#include "kit/NotificationCenter.h"
#include "kit/StringEncodings.h"
#include "kit/UserPause.h"
#include "kit/text/LayoutManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QMutex>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kit {


qsizetype TextReplacements::mapPosition(qsizetype p, bool beforeInsertions) const
{
    auto firstFrom = [&](qsizetype v) {
        return size_t(std::lower_bound(ranges.begin(), ranges.end(), v,
                                       [](const Range& r, qsizetype x) { return r.location < x; })
                      - ranges.begin());
    };
    size_t k = firstFrom(p);
    // Inside a replaced stretch: where it starts (insertions there come before or after
    // it as they do for any position there).
    if (k > 0 && ranges[k - 1].end() > p) {
        p = ranges[k - 1].location;
        k = firstFrom(p);
    }
    if (beforeInsertions) {
        // At the end of a stretch taken away: where it was, before what was put in there.
        while (k > 0 && ranges[k - 1].end() == p && ranges[k - 1].length > 0 && text(k - 1).isEmpty()) {
            p = ranges[k - 1].location;
            k = firstFrom(p);
        }
    } else {
        while (k < ranges.size() && ranges[k].location == p && ranges[k].length == 0)
            ++k;
    }
    return p + (k == 0 || k > changes.size() ? qsizetype(0) : changes[k - 1]);
}

void AttributedString::addAttribute(const QString& key, const QVariant& value, Range range)
{
    if (range.length <= 0 || !value.isValid())
        return;
    attributes[key].append(AttributeRun{range.location, range.length, value});
}

// ---------------------------------------------------------------------------------------------
// Keys

namespace {

struct KeyRegistry {
    QMutex mutex;
    QHash<QString, AttributeKey> byName;
    QStringList names;
    // One table per shared key; null for per-storage keys.
    std::vector<std::unique_ptr<AttributeValueTable>> shared;

    KeyRegistry()
    {
        for (const QString& name : { ForegroundColorAttributeName, BackgroundColorAttributeName, FontAttributeName,
                 CursorAttributeName, UnderlineStyleAttributeName })
            add(name, AttributeValues::Shared);
    }
    AttributeKey add(const QString& name, AttributeValues values)
    {
        const AttributeKey key = AttributeKey(names.size());
        names.append(name);
        byName.insert(name, key);
        shared.push_back(values == AttributeValues::Shared ? std::make_unique<AttributeValueTable>() : nullptr);
        return key;
    }
};

KeyRegistry& registry()
{
    static KeyRegistry r;
    return r;
}

// A shared key's table, or null. Tables are never removed, so the pointer stays good.
AttributeValueTable* sharedTable(AttributeKey key)
{
    KeyRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    return key >= 0 && size_t(key) < r.shared.size() ? r.shared[size_t(key)].get() : nullptr;
}

} // namespace

AttributeKey attributeKey(const QString& name, AttributeValues values)
{
    KeyRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    auto it = r.byName.constFind(name);
    if (it != r.byName.constEnd())
        return it.value();
    return r.add(name, values);
}

AttributeKey characterBytesKey()
{
    static const AttributeKey key = attributeKey(CharacterBytesAttributeName);
    return key;
}

QString attributeKeyName(AttributeKey key)
{
    KeyRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    return key >= 0 && key < r.names.size() ? r.names.at(key) : QString();
}

AttributeValueId sharedAttributeValueId(AttributeKey key, const QVariant& value)
{
    KeyRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (key < 0 || size_t(key) >= r.shared.size() || !r.shared[size_t(key)])
        return 0;
    return r.shared[size_t(key)]->intern(value);
}

QVariant sharedAttributeValue(AttributeKey key, AttributeValueId id)
{
    KeyRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (key < 0 || size_t(key) >= r.shared.size() || !r.shared[size_t(key)])
        return QVariant();
    return r.shared[size_t(key)]->value(id);
}

TextStorage::TextStorage(QObject* parent) : QObject(parent) {}

TextStorage::TextStorage(const QString& text, QObject* parent) : QObject(parent), m_buf(text) {}

// ---------------------------------------------------------------------------------------------
// The gap buffer

namespace {
// Below this the text is written anew where it is needed: it costs little.
std::atomic<qsizetype> g_freshTextFrom {1 << 20};
constexpr qsizetype DefaultGapSize = 64 * 1024;
std::atomic<qsizetype> g_gapSize {DefaultGapSize};
qsizetype gapSize() { return g_gapSize.load(std::memory_order_relaxed); }

// A string of the given length, its characters not yet written, whose memory the system
// has already given the process when the text is a large one: its copy then touches no
// new page one by one. (On a virtual machine each first touch of a page can cost tens of
// microseconds: 300 ms for a 37 MB copy, three times that beside busy threads, against a
// tenth asked at once.)
// Characters [from, from + count) of a text kept in `buffer` with a gap of gapLength at
// gapStart, to `to`.
void copyAcrossGap(const QChar* buffer, qsizetype gapStart, qsizetype gapLength, qsizetype from, qsizetype count,
                   QChar* to)
{
    const qsizetype before = std::clamp<qsizetype>(gapStart - from, 0, count);
    std::memcpy(to, buffer + from, size_t(before) * sizeof(QChar));
    std::memcpy(to + before, buffer + from + before + gapLength, size_t(count - before) * sizeof(QChar));
}

QString writableString(qsizetype length)
{
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    QString text(length, Qt::Uninitialized);
    if (length >= g_freshTextFrom.load(std::memory_order_relaxed)) {
        const auto page = quintptr(4096);
        const auto from = (quintptr(text.data()) + page - 1) & ~(page - 1);
        const auto to = quintptr(text.data() + length) & ~(page - 1);
        if (to > from)
            ::madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_POPULATE_WRITE); // a hint only
    }
    return text;
}
}

void TextStorage::setGapSizeForTesting(qsizetype characters)
{
    g_gapSize = characters > 0 ? characters : DefaultGapSize;
}

void TextStorage::closeGap() const
{
    if (m_gapLength == 0)
        return;
    if (!m_buf.isDetached())
        ++m_copiesOfSharedText;
    QChar* d = m_buf.data();
    const qsizetype tail = m_buf.size() - m_gapStart - m_gapLength;
    std::memmove(d + m_gapStart, d + m_gapStart + m_gapLength, size_t(tail) * sizeof(QChar));
    m_buf.truncate(m_buf.size() - m_gapLength);
    m_gapLength = 0;
    m_gapStart = 0;
}

void TextStorage::replaceInClosedString(Range range, const QString& text)
{
    // The side before the edit moves when it is the shorter: the string's storage keeps
    // room at its front (taking characters off the front moves no text). Otherwise the
    // side after it moves, within the room kept at the end.
    const qsizetype n = m_buf.size();
    const qsizetype k = text.size();
    const qsizetype p = range.location;
    const qsizetype tail = n - range.end();
    if (text.isSharedWith(m_buf)) {
        m_buf.replace(p, range.length, text);
        return;
    }
    if (!m_buf.isDetached()) {
        // Another holds the text (an undo step, a worker): a new string of what stays
        // and what comes, instead of a copy of the whole that the edit then changes.
        // Deleting a whole large page copies nothing. Room on both sides, as a text read
        // in has, for the edits that follow.
        const qsizetype length = n - range.length + k;
        const qsizetype room = editingRoomFor(length);
        QString fresh = writableString(room + length + room);
        QChar* d = fresh.data() + room;
        std::memcpy(d, m_buf.constData(), size_t(p) * sizeof(QChar));
        std::memcpy(d + p, text.constData(), size_t(k) * sizeof(QChar));
        std::memcpy(d + p + k, m_buf.constData() + range.end(), size_t(tail) * sizeof(QChar));
        fresh.truncate(room + length);
        fresh.remove(0, room);
        m_buf = std::move(fresh);
        return;
    }
    if (k == range.length) {
        std::memcpy(m_buf.data() + p, text.constData(), size_t(k) * sizeof(QChar));
    } else if (k > range.length) {
        const qsizetype grow = k - range.length;
        if (p < tail) {
            m_buf.prepend(QString(grow, QChar::Null));
            QChar* d = m_buf.data();
            std::memmove(d, d + grow, size_t(p) * sizeof(QChar));
        } else {
            m_buf.resize(n + grow);
            QChar* d = m_buf.data();
            std::memmove(d + p + k, d + range.end(), size_t(tail) * sizeof(QChar));
        }
        std::memcpy(m_buf.data() + p, text.constData(), size_t(k) * sizeof(QChar));
    } else {
        const qsizetype shrink = range.length - k;
        QChar* d = m_buf.data();
        if (p < tail) {
            std::memmove(d + shrink, d, size_t(p) * sizeof(QChar));
            if (k > 0)
                std::memcpy(d + shrink + p, text.constData(), size_t(k) * sizeof(QChar));
            m_buf.remove(0, shrink);
        } else {
            std::memmove(d + p + k, d + range.end(), size_t(tail) * sizeof(QChar));
            if (k > 0)
                std::memcpy(d + p, text.constData(), size_t(k) * sizeof(QChar));
            m_buf.truncate(n - shrink);
        }
    }
}

const QString& TextStorage::string() const
{
    if (!m_readSinceEdit)
        ++m_wholeTextReads;
    closeGap();
    m_readSinceEdit = true;
    return m_buf;
}

void TextStorage::moveGapTo(qsizetype position, qsizetype minimumGap)
{
    if (m_gapLength < minimumGap) {
        // Re-open a larger gap at the position: one move of the tail.
        closeGap();
        const qsizetype n = m_buf.size();
        const qsizetype gap = std::max(minimumGap, gapSize());
        if (!m_buf.isDetached()) {
            // Another holds the text (a worker reading it): one copy with the gap in place.
            ++m_copiesOfSharedText;
            QString fresh = writableString(n + gap);
            std::memcpy(fresh.data(), m_buf.constData(), size_t(position) * sizeof(QChar));
            std::memcpy(fresh.data() + position + gap, m_buf.constData() + position, size_t(n - position) * sizeof(QChar));
            m_buf = std::move(fresh);
            m_gapStart = position;
            m_gapLength = gap;
            return;
        }
        m_buf.resize(n + gap);
        QChar* d = m_buf.data();
        std::memmove(d + position + gap, d + position, size_t(n - position) * sizeof(QChar));
        m_gapStart = position;
        m_gapLength = gap;
        return;
    }
    if (!m_buf.isDetached())
        ++m_copiesOfSharedText;
    QChar* d = m_buf.data();
    if (position < m_gapStart) {
        const qsizetype count = m_gapStart - position;
        std::memmove(d + position + m_gapLength, d + position, size_t(count) * sizeof(QChar));
    } else if (position > m_gapStart) {
        const qsizetype count = position - m_gapStart;
        std::memmove(d + m_gapStart, d + m_gapStart + m_gapLength, size_t(count) * sizeof(QChar));
    }
    m_gapStart = position;
}

QString TextStorage::substring(Range range) const
{
    const qsizetype n = length();
    range = Range::intersection(range, Range(0, n));
    if (range.length <= 0)
        return QString();
    if (range.end() <= m_gapStart)
        return m_buf.mid(range.location, range.length);
    if (range.location >= m_gapStart)
        return m_buf.mid(range.location + m_gapLength, range.length);
    QString out;
    out.reserve(range.length);
    out.append(QStringView(m_buf).mid(range.location, m_gapStart - range.location));
    out.append(QStringView(m_buf).mid(m_gapStart + m_gapLength, range.end() - m_gapStart));
    return out;
}

void TextStorage::copyCharacters(Range range, QChar* into) const
{
    range = Range::intersection(range, Range(0, length()));
    if (range.length <= 0)
        return;
    copyAcrossGap(m_buf.constData(), m_gapStart, m_gapLength, range.location, range.length, into);
}

QString TextStorage::uninitializedText(qsizetype length) { return writableString(length); }

QString TextStorage::roomForCopy(qsizetype length)
{
    QString room(length, Qt::Uninitialized);
    // Its pages are made here: each first touch of a page is a wait of its own. (Asking
    // the system to make them in one call left the copy into them slow on a busy machine.)
    if (length > 0)
        std::memset(static_cast<void*>(room.data()), 0, size_t(length) * sizeof(QChar));
    return room;
}

bool TextStorage::copyTextInto(QString& room) const
{
    const qsizetype n = length();
    if (room.isNull() || room.capacity() < n)
        return false;
    if (n == 0) {
        // Nothing to copy: any room of its own holds it, even one without memory yet.
        if (!room.isEmpty() && !room.isDetached())
            return false;
        if (!room.isEmpty())
            room.truncate(0);
        return true;
    }
    if (!room.isDetached())
        return false;
    room.resize(n); // within its capacity
    QChar* d = room.data();
    const qsizetype before = m_gapLength > 0 ? m_gapStart : n;
    std::memcpy(d, m_buf.constData(), size_t(before) * sizeof(QChar));
    if (before < n)
        std::memcpy(d + before, m_buf.constData() + m_gapStart + m_gapLength, size_t(n - before) * sizeof(QChar));
    return true;
}

QString TextStorage::SharedSnapshot::joined() const
{
    if (gapLength == 0)
        return buffer;
    QString out;
    out.reserve(buffer.size() - gapLength);
    out.append(QStringView(buffer).first(gapStart));
    out.append(QStringView(buffer).sliced(gapStart + gapLength));
    return out;
}

bool TextStorage::SharedSnapshot::holds(QStringView text) const
{
    const QStringView all(buffer);
    if (all.size() - gapLength != text.size())
        return false;
    return all.first(gapStart) == text.first(gapStart)
        && all.sliced(gapStart + gapLength) == text.sliced(gapStart);
}

QStringView TextStorage::stringView(Range range) const
{
    range = Range::intersection(range, Range(0, length()));
    if (range.location < m_gapStart && range.end() > m_gapStart && m_gapLength > 0) {
        ++m_wholeTextReads;
        closeGap();
    }
    const qsizetype shift = range.location >= m_gapStart ? m_gapLength : 0;
    return QStringView(m_buf).mid(range.location + shift, range.length);
}

qsizetype TextStorage::nextLineTerminator(qsizetype from, qsizetype to) const
{
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, length());
    if (from >= to)
        return NotFound;
    // Before the gap, then after it.
    const QStringView all(m_buf);
    if (from < m_gapStart) {
        const qsizetype t = nextLineTerminator(all.first(std::min(to, m_gapStart)), from);
        if (t != NotFound || to <= m_gapStart)
            return t;
        from = m_gapStart;
    }
    const qsizetype t = nextLineTerminator(all, from + m_gapLength, to + m_gapLength);
    return t == NotFound ? NotFound : t - m_gapLength;
}

qsizetype TextStorage::previousLineTerminator(qsizetype before, qsizetype from) const
{
    from = std::max<qsizetype>(from, 0);
    before = std::min(before, length());
    if (from >= before)
        return NotFound;
    // After the gap, then before it.
    const QStringView all(m_buf);
    if (before > m_gapStart) {
        const qsizetype t = previousLineTerminator(all, before + m_gapLength, std::max(from, m_gapStart) + m_gapLength);
        if (t != NotFound)
            return t - m_gapLength;
        if (from >= m_gapStart)
            return NotFound;
        before = m_gapStart;
    }
    return previousLineTerminator(all.first(before), before, from);
}

TextStorage::~TextStorage()
{
    for (LayoutManager* lm : std::as_const(m_layoutManagers))
        lm->storageDestroyed(this);
    // A large page's text and runs are let go on a worker: freeing tens of megabytes
    // would hold the window as the page closes.
    if (m_buf.size() >= g_freshTextFrom) {
        // The runs hold plain numbers; the values they name stay here.
        std::vector<AttributeRunList> runs;
        runs.reserve(m_keys.size());
        for (KeyRuns& k : m_keys)
            runs.push_back(std::move(k.runs));
        std::thread([text = std::move(m_buf), runs = std::move(runs)]() mutable {
            text = QString();
            runs.clear();
        }).detach();
    }
}

// ---------------------------------------------------------------------------------------------
// Run lists

TextStorage::KeyRuns& TextStorage::keyRunsForWriting(AttributeKey key)
{
    if (size_t(key) >= m_keys.size())
        m_keys.resize(size_t(key) + 1);
    KeyRuns& k = m_keys[size_t(key)];
    if (!k.present) {
        k.present = true;
        if (!sharedTable(key))
            k.table = std::make_unique<AttributeValueTable>();
    }
    return k;
}

AttributeValueId TextStorage::valueId(AttributeKey key, const QVariant& value)
{
    if (!value.isValid() || key < 0)
        return 0;
    if (sharedTable(key))
        return sharedAttributeValueId(key, value);
    KeyRuns& k = keyRunsForWriting(key);
    const AttributeValueId id = k.table->intern(value);
    if (k.table->size() > k.compactAt) {
        // Values no run holds any more go (identity objects of dissolved tokens and
        // the like); the value about to be written is kept.
        std::vector<bool> used(size_t(k.table->size()), false);
        k.runs.markValues(used);
        used[id] = true;
        const std::vector<AttributeValueId> map = k.table->compact(used);
        k.runs.remapValues(map);
        k.compactAt = std::max<qsizetype>(256, 2 * k.table->size());
        return map[id];
    }
    return id;
}

const QVariant& TextStorage::valueForId(AttributeKey key, AttributeValueId id) const
{
    static const QVariant none;
    if (id == 0)
        return none;
    const KeyRuns* k = keyRuns(key);
    if (k && k->table)
        return k->table->value(id);
    KeyRegistry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (key >= 0 && size_t(key) < r.shared.size() && r.shared[size_t(key)])
        return r.shared[size_t(key)]->value(id);
    return none;
}

AttributeValueId TextStorage::valueIdAt(AttributeKey key, qsizetype index, Range* run) const
{
    const qsizetype len = length();
    if (index < 0 || index >= len) {
        if (run)
            *run = Range(std::clamp<qsizetype>(index, 0, len), 0);
        return 0;
    }
    const KeyRuns* k = keyRuns(key);
    if (!k || k->runs.isEmpty()) {
        if (run)
            *run = Range(0, len);
        return 0;
    }
    return k->runs.valueAt(index, len, run);
}

bool TextStorage::holdsValueId(AttributeKey key, AttributeValueId id, Range range) const
{
    const KeyRuns* k = keyRuns(key);
    if (!k || k->runs.isEmpty())
        return id == 0;
    return k->runs.holds(range, length(), id);
}

bool TextStorage::setValueId(AttributeKey key, AttributeValueId id, Range range)
{
    const std::pair<Range, AttributeValueId> piece(range, id);
    return setValueIds(key, std::span(&piece, 1));
}

bool TextStorage::setValueIds(AttributeKey key, std::span<const std::pair<Range, AttributeValueId>> pieces)
{
    const qsizetype total = length();
    if (key < 0)
        return false;
    KeyRuns* k = nullptr;
    qsizetype from = total;
    qsizetype to = 0;
    for (const auto& [piece, id] : pieces) {
        const Range range = Range::intersection(piece, Range(0, total));
        if (range.length <= 0)
            continue;
        if (!k) {
            if (id == 0 && !keyRuns(key))
                continue;
            k = &keyRunsForWriting(key);
        }
        if (!k->runs.assign(range.location, range.end(), total, id))
            continue;
        from = std::min(from, range.location);
        to = std::max(to, range.end());
    }
    if (from >= to)
        return false;
    noteEditedKey(key);
    edited(TextStorageEditedAttributes, Range(from, to - from), 0);
    return true;
}

CharacterBytes TextStorage::characterBytes(Range range) const
{
    CharacterBytes found;
    const AttributeKey key = characterBytesKey();
    if (!hasRunsFor(key))
        return found;
    forEachRun(key, range, [&](qsizetype start, qsizetype length, AttributeValueId id) {
        if (id != 0) {
            const QByteArray bytes = valueForId(key, id).toByteArray();
            for (qsizetype at = start; at < start + length; ++at)
                found.emplace_back(at - range.location, bytes);
        }
        return true;
    });
    return found;
}

void TextStorage::setCharacterBytes(qsizetype location, const CharacterBytes& bytes)
{
    const AttributeKey key = characterBytesKey();
    std::vector<std::pair<Range, AttributeValueId>> pieces;
    for (const auto& [at, held] : bytes) {
        const qsizetype index = location + at;
        if (index < 0 || index >= length() || held.isEmpty() || characterAt(index) != QChar(0xFFFD))
            continue;
        pieces.emplace_back(Range(index, 1), valueId(key, QVariant(held)));
    }
    if (!pieces.empty())
        setValueIds(key, pieces);
}

void TextStorage::setValueRuns(AttributeKey key, Range range, const std::vector<AttributeRunList::RunStart>& runs)
{
    const qsizetype total = length();
    range = Range::intersection(range, Range(0, total));
    if (range.length <= 0 || key < 0 || runs.empty())
        return;
    if (!keyRuns(key) && std::all_of(runs.begin(), runs.end(), [](const AttributeRunList::RunStart& r) { return r.value == 0; }))
        return;
    keyRunsForWriting(key).runs.assignRuns(range.location, range.end(), total, runs);
    noteEditedKey(key);
    edited(TextStorageEditedAttributes, range, 0);
}

void TextStorage::noteEditedKey(AttributeKey key)
{
    if ((m_acc.keys.isEmpty() || m_acc.keys.constLast() != key) && !m_acc.keys.contains(key))
        m_acc.keys.append(key);
}

void TextStorage::setRunValue(KeyRuns& k, Range range, AttributeValueId value)
{
    const qsizetype total = length();
    if (range.length <= 0 || total == 0)
        return;
    if (k.runs.isEmpty())
        k.runs.replaceSpan(0, 0, 0, total, 0);
    const qsizetype end = std::min(range.end(), total);
    k.runs.replaceSpan(range.location, end, total, end - range.location, value);
}

void TextStorage::replaceRuns(Range range, qsizetype newLength)
{
    // Called before the text changes: lengths are the old ones.
    const qsizetype oldTotal = length();
    for (KeyRuns& k : m_keys) {
        if (!k.present)
            continue;
        AttributeRunList& list = k.runs;
        AttributeValueId inherited = 0;
        // Bytes belong to their own character: text inserted beside it holds none.
        if (!list.isEmpty() && size_t(&k - m_keys.data()) != size_t(characterBytesKey())) {
            if (range.length > 0)
                inherited = list.valueAt(range.location, oldTotal);
            else if (range.location > 0)
                inherited = list.valueAt(range.location - 1, oldTotal);
            else if (oldTotal > 0)
                inherited = list.valueAt(0, oldTotal);
        }
        list.replaceSpan(range.location, range.end(), oldTotal, newLength, inherited);
    }
}

// ---------------------------------------------------------------------------------------------
// Characters

void TextStorage::replaceCharacters(Range range, const QString& text)
{
    finishPendingReplacements();
    takeEditingRoom();
    const qsizetype len = length();
    if (range.location == NotFound || range.location < 0)
        return;
    range.location = std::min(range.location, len);
    range.length = std::clamp<qsizetype>(range.length, 0, len - range.location);
    if (range.length == 0 && text.isEmpty())
        return;
    Q_EMIT charactersWillBeReplaced(range);
    replaceRuns(range, text.size());
    ++m_charactersVersion;
    dropStalePreparedParagraphs();
    const bool readBetweenEdits = m_readSinceEdit && m_gapLength == 0;
    m_readSinceEdit = false;
    if (range.location == 0 && range.length == len && text.size() > 4096) {
        // The whole text anew (a file read, a revert): the storage shares the new string
        // rather than copying it; the first edit gives it a copy of its own.
        m_buf = text;
        m_gapStart = 0;
        m_gapLength = 0;
        prepareEditingRoom();
    } else if (readBetweenEdits) {
        replaceInClosedString(range, text);
    } else if (text.size() <= 4096) {
        // Typing and small edits: move the gap to the edit and fill it.
        moveGapTo(range.location, text.size() - range.length + 1);
        m_gapLength += range.length;
        if (!text.isEmpty())
            std::memcpy(m_buf.data() + m_gapStart, text.constData(), size_t(text.size()) * sizeof(QChar));
        m_gapStart += text.size();
        m_gapLength -= text.size();
    } else {
        closeGap();
        m_buf.replace(range.location, range.length, text);
    }
    Q_EMIT charactersReplaced(range, text.size() - range.length);
    edited(TextStorageEditedCharacters | (text.isEmpty() ? 0 : TextStorageEditedAttributes), range,
           text.size() - range.length);
}

bool TextStorage::replaceCharacters(const TextReplacements& edits)
{
    finishPendingReplacements();
    takeEditingRoom();
    const qsizetype n = length();
    if (edits.isEmpty() || edits.ends.size() != edits.ranges.size() || edits.changes.size() != edits.ranges.size())
        return false;
    bool inserts = false;
    // The stretch from the first replacement that changes something to the last.
    qsizetype from = n, to = -1;
    for (size_t k = 0; k < edits.size(); ++k) {
        const Range r = edits.ranges[k];
        if (r.location < 0 || r.length < 0 || r.end() > n || (k > 0 && r.location < edits.ranges[k - 1].end()))
            return false;
        if (r.length > 0 || !edits.text(k).isEmpty()) {
            from = std::min(from, r.location);
            to = r.end();
        }
        inserts = inserts || !edits.text(k).isEmpty();
    }
    if (edits.size() == 1) {
        replaceCharacters(edits.ranges[0], edits.text(0).toString());
        return true;
    }
    if (to < 0)
        return true; // nothing to change
    const Range span(from, to - from);
    const qsizetype delta = edits.changeInLength();
    Q_EMIT charactersWillBeReplaced(span);
    std::vector<AttributeRunList::Span> spans;
    spans.reserve(edits.size());
    for (size_t k = 0; k < edits.size(); ++k)
        spans.push_back({ edits.ranges[k].location, edits.ranges[k].end(), edits.text(k).size() });
    for (KeyRuns& k : m_keys)
        if (k.present)
            k.runs.replaceSpans(spans, n);
    if (const AttributeKey bytesKey = characterBytesKey(); keyRuns(bytesKey) && !m_keys[size_t(bytesKey)].runs.isEmpty()) {
        // Bytes belong to their own character: the texts put in hold none.
        AttributeRunList& list = m_keys[size_t(bytesKey)].runs;
        for (size_t k = 0; k < edits.size(); ++k) {
            const qsizetype at = edits.ranges[k].location + (k == 0 ? 0 : edits.changes[k - 1]);
            if (edits.text(k).size() > 0)
                list.assign(at, at + edits.text(k).size(), n + delta, 0);
        }
    }
    ++m_charactersVersion;
    dropStalePreparedParagraphs();
    m_readSinceEdit = false;
    replaceInString(edits);
    m_swept = &edits;
    Q_EMIT charactersReplaced(span, delta);
    m_swept = nullptr;
    edited(TextStorageEditedCharacters | (inserts ? TextStorageEditedAttributes : 0), span, delta);
    return true;
}

void TextStorage::replaceInString(const TextReplacements& edits)
{
    if (m_makingStep && (m_buf.isDetached() || m_gapLength == 0)) {
        replaceBeforeGap(edits);
        return;
    }
    closeGap();
    const qsizetype n = m_buf.size();
    const qsizetype newLength = n + edits.changeInLength();
    const size_t count = edits.size();
    // Between the replacements lie count + 1 stretches of the old text; stretch k moves by
    // the change of the replacements before it.
    auto stretchStart = [&](size_t k) { return k == 0 ? qsizetype(0) : edits.ranges[k - 1].end(); };
    auto stretchEnd = [&](size_t k) { return k == count ? n : edits.ranges[k].location; };
    auto shiftOf = [&](size_t k) { return k == 0 ? qsizetype(0) : edits.changes[k - 1]; };
    if (!m_buf.isDetached()) {
        // Shared with a reader (a file just read, the side file's writer): write anew once,
        // with room for a batch made in steps to grow on.
        QString out;
        if (newLength > n)
            out.reserve(newLength + newLength / 16);
        out.resize(newLength);
        QChar* d = out.data();
        const QChar* from = m_buf.constData();
        for (size_t k = 0; k <= count; ++k) {
            const qsizetype s = stretchStart(k);
            std::memcpy(d + s + shiftOf(k), from + s, size_t(stretchEnd(k) - s) * sizeof(QChar));
            if (k < count) {
                const QStringView t = edits.text(k);
                std::memcpy(d + edits.ranges[k].location + shiftOf(k), t.data(), size_t(t.size()) * sizeof(QChar));
            }
        }
        m_buf = std::move(out);
        return;
    }
    // In place: in the new text the stretches keep their order, so those moving left can
    // move first to last and those moving right last to first without one overwriting
    // another before it has moved; the new texts go in after.
    if (newLength > n)
        m_buf.resize(newLength);
    QChar* d = m_buf.data();
    for (size_t k = 1; k <= count; ++k)
        if (shiftOf(k) < 0)
            std::memmove(d + stretchStart(k) + shiftOf(k), d + stretchStart(k), size_t(stretchEnd(k) - stretchStart(k)) * sizeof(QChar));
    for (size_t k = count + 1; k-- > 1;)
        if (shiftOf(k) > 0)
            std::memmove(d + stretchStart(k) + shiftOf(k), d + stretchStart(k), size_t(stretchEnd(k) - stretchStart(k)) * sizeof(QChar));
    for (size_t k = 0; k < count; ++k) {
        const QStringView t = edits.text(k);
        if (!t.isEmpty())
            std::memcpy(d + edits.ranges[k].location + shiftOf(k), t.data(), size_t(t.size()) * sizeof(QChar));
    }
    if (newLength < n)
        m_buf.truncate(newLength);
}

void TextStorage::replaceBeforeGap(const TextReplacements& edits)
{
    // A part of a batch made in steps, last part first: the gap stands at the end of
    // the part and the part is rewritten from its end back into the room the gap gives,
    // so the gap ends at the part's start, where the next part ends. Each part then
    // moves the characters of its own stretch, not the whole text after it.
    const size_t count = edits.size();
    const qsizetype spanStart = edits.ranges.front().location;
    const qsizetype spanEnd = edits.ranges.back().end();
    const qsizetype delta = edits.changeInLength();
    // The rewrite never overtakes what it has still to read while the gap holds the
    // largest growth of any run of pieces up to the part's end.
    qsizetype need = 0;
    for (size_t k = 0; k < count; ++k)
        need = std::max(need, delta - (k == 0 ? 0 : edits.changes[k - 1]));
    const QChar* from = nullptr;
    QChar* d = nullptr;
    qsizetype write = 0;
    if (!m_buf.isDetached()) {
        // Shared with a reader (the text just read, a snapshot being saved): written anew
        // once, with the gap already at the part and room for the rest of the batch.
        const qsizetype n = m_buf.size();
        const qsizetype room = std::max(need, m_pendingGrowth) + gapSize();
        QString out;
        out.resize(n + room);
        d = out.data();
        from = m_buf.constData();
        std::memcpy(d, from, size_t(spanStart) * sizeof(QChar));
        write = n + room - (n - spanEnd);
        std::memcpy(d + write, from + spanEnd, size_t(n - spanEnd) * sizeof(QChar));
        rewriteBackwards(edits, from, d, write);
        m_buf = std::move(out);
    } else {
        if (m_gapLength < need) {
            // Room for the rest of the batch too, so that the text moves once, not per part.
            moveGapTo(spanEnd, std::max(need, m_pendingGrowth) + gapSize());
        } else {
            moveGapTo(spanEnd, 0);
        }
        d = m_buf.data();
        write = spanEnd + m_gapLength;
        rewriteBackwards(edits, d, d, write);
    }
    m_gapStart = spanStart;
    m_gapLength = write - spanStart;
    Q_ASSERT(m_gapLength >= 0);
}

void TextStorage::rewriteBackwards(const TextReplacements& edits, const QChar* from, QChar* to, qsizetype& write)
{
    // From the last piece to the first: the stretch after each piece, then its text,
    // each ending where the one after it begins.
    qsizetype read = edits.ranges.back().end();
    for (size_t k = edits.size(); k-- > 0;) {
        const Range r = edits.ranges[k];
        const qsizetype stretch = read - r.end();
        write -= stretch;
        std::memmove(to + write, from + r.end(), size_t(stretch) * sizeof(QChar));
        const QStringView t = edits.text(k);
        write -= t.size();
        if (!t.isEmpty())
            std::memcpy(to + write, t.data(), size_t(t.size()) * sizeof(QChar));
        read = r.location;
    }
}

namespace {

// Pieces [from, to) of a batch as a batch of their own.
TextReplacements sliceOf(const TextReplacements& edits, size_t from, size_t to)
{
    TextReplacements out;
    out.reserve(to - from);
    const qsizetype textFrom = from == 0 ? 0 : edits.ends[from - 1];
    out.texts.reserve(edits.ends[to - 1] - textFrom);
    for (size_t k = from; k < to; ++k)
        out.append(edits.ranges[k], edits.text(k));
    return out;
}

} // namespace

bool TextStorage::checkReplacements(const TextReplacements& edits) const
{
    const qsizetype n = length();
    if (edits.isEmpty() || edits.ends.size() != edits.ranges.size() || edits.changes.size() != edits.ranges.size())
        return false;
    for (size_t k = 0; k < edits.size(); ++k) {
        const Range r = edits.ranges[k];
        if (r.location < 0 || r.length < 0 || r.end() > n || (k > 0 && r.location < edits.ranges[k - 1].end()))
            return false;
    }
    return true;
}

void TextStorage::setFreshTextFromForTesting(qsizetype length)
{
    g_freshTextFrom = length > 0 ? length : qsizetype(1 << 20);
}

struct TextStorage::FreshText {
    // What the worker reads: the storage's buffer as it was (shared, so nobody writes
    // it), with its gap.
    QString source;
    qsizetype sourceGapStart = 0;
    qsizetype sourceGapLength = 0;
    quint64 version = 0;
    qsizetype gapAt = 0;
    qsizetype gapLength = 0;
    QString text; // written by the worker, read once `ready`
    std::atomic<bool> ready {false};
    std::atomic<bool> cancelled {false}; // given up: the worker stops
};

namespace {
// The worker's part: the text without its gap, written anew with the gap asked for.
template <typename Fresh>
void writeFreshText(Fresh* fresh)
{
    const QChar* from = fresh->source.constData();
    const qsizetype gs = fresh->sourceGapStart, gl = fresh->sourceGapLength;
    const qsizetype n = fresh->source.size() - gl;
    QString text(n + fresh->gapLength, Qt::Uninitialized);
    QChar* to = text.data();
    copyAcrossGap(from, gs, gl, 0, fresh->gapAt, to);
    copyAcrossGap(from, gs, gl, fresh->gapAt, n - fresh->gapAt, to + fresh->gapAt + fresh->gapLength);
    fresh->text = std::move(text);
    fresh->ready.store(true, std::memory_order_release);
}
} // namespace

void TextStorage::prepareFreshText()
{
    m_fresh.reset();
    const qsizetype n = length();
    if (!m_pending || n < g_freshTextFrom)
        return;
    const TextReplacements& edits = *m_pending->edits;
    // Room for every piece that lengthens the text: the rewrite of any part then stays
    // within the gap, and the text moves once.
    qsizetype growth = 0;
    for (size_t k = 0; k < edits.size(); ++k)
        growth += std::max<qsizetype>(0, edits.text(k).size() - edits.ranges[k].length);
    const qsizetype room = growth + gapSize();
    const qsizetype gapAt = edits.ranges.back().end();
    const bool fits = m_gapLength >= growth || m_buf.capacity() - m_buf.size() >= room;
    if (m_buf.isDetached() && fits)
        return; // made in place
    auto fresh = std::make_shared<FreshText>();
    fresh->source = m_buf;
    fresh->sourceGapStart = m_gapStart;
    fresh->sourceGapLength = m_gapLength;
    fresh->version = m_charactersVersion;
    fresh->gapAt = gapAt;
    fresh->gapLength = room;
    m_fresh = fresh;
    std::thread([fresh] { writeFreshText(fresh.get()); }).detach();
}

bool TextStorage::takeFreshText(bool wait)
{
    if (!m_fresh)
        return true;
    if (!m_fresh->ready.load(std::memory_order_acquire)) {
        if (!wait)
            return false;
        // Made at once instead: the worker's text is left to it.
        m_fresh.reset();
        return true;
    }
    std::shared_ptr<FreshText> fresh = std::move(m_fresh);
    if (fresh->version != m_charactersVersion)
        return true; // changed meanwhile: made where it is
    m_buf = std::move(fresh->text);
    m_gapStart = fresh->gapAt;
    m_gapLength = fresh->gapLength;
    m_readSinceEdit = false;
    // The text it was made from is let go away from the window too, should this be
    // its last holder.
    std::thread([source = std::move(fresh->source)]() mutable { source = QString(); }).detach();
    return true;
}

namespace {
std::mutex g_editingRoomGateMutex;
std::function<void()> g_editingRoomGate;
} // namespace

void TextStorage::setEditingRoomGateForTesting(std::function<void()> gate)
{
    const std::lock_guard lock(g_editingRoomGateMutex);
    g_editingRoomGate = std::move(gate);
}

void TextStorage::prepareEditingRoom()
{
    if (m_pending)
        return; // the batch's own text is left alone
    if (m_fresh)
        m_fresh->cancelled.store(true, std::memory_order_relaxed);
    m_fresh.reset();
    if (m_gapLength != 0 || m_buf.size() < g_freshTextFrom)
        return;
    // Whoever handed the text in may let go of it within this turn (a file read does):
    // the copy is made only for a text another still holds at the next turn (a reader,
    // an undo step); a text that is the storage's own is edited where it is.
    QTimer::singleShot(0, this, [this, version = m_charactersVersion] {
        if (m_charactersVersion == version && !m_pending && !m_fresh && m_gapLength == 0 && !m_buf.isDetached())
            startEditingRoom();
    });
}

void TextStorage::startEditingRoom()
{
    auto fresh = std::make_shared<FreshText>();
    fresh->source = m_buf;
    fresh->version = m_charactersVersion;
    m_fresh = fresh;
    std::function<void()> gate;
    {
        const std::lock_guard lock(g_editingRoomGateMutex);
        gate = g_editingRoomGate;
    }
    std::thread([fresh, gate = std::move(gate), self = QPointer<TextStorage>(this)]() mutable {
        if (gate)
            gate();
        // The same text with room on both sides, as a text read in has: edits at either
        // end, or a gap opened anywhere, stay in this memory. Written in parts, so a copy
        // given up stops soon.
        const qsizetype length = fresh->source.size();
        const qsizetype room = std::max(editingRoomFor(length), gapSize());
        QString text = writableString(room + length + room);
        constexpr qsizetype Part = 1 << 20;
        for (qsizetype at = 0; at < length; at += Part) {
            if (fresh->cancelled.load(std::memory_order_relaxed))
                return;
            std::memcpy(text.data() + room + at, fresh->source.constData() + at,
                        size_t(std::min(Part, length - at)) * sizeof(QChar));
        }
        text.truncate(room + length);
        text.remove(0, room);
        fresh->text = std::move(text);
        fresh->ready.store(true, std::memory_order_release);
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [fresh = std::move(fresh), self = std::move(self)] {
                if (self && self->m_fresh == fresh)
                    self->takeEditingRoom();
            }, Qt::QueuedConnection);
    }).detach();
}

void TextStorage::takeEditingRoom()
{
    // A batch made in steps takes the text written for it by its own steps.
    if (!m_fresh || m_pending)
        return;
    std::shared_ptr<FreshText> fresh = std::move(m_fresh);
    if (!fresh->ready.load(std::memory_order_acquire)) {
        // Still being written: the window never waits for a worker (it may not even be
        // running on a busy machine). The edit copies the text where it is, as it would
        // without the worker, and the worker stops.
        fresh->cancelled.store(true, std::memory_order_relaxed);
        return;
    }
    // Taken only while another still holds the text read in (otherwise it is this
    // storage's own, with its room, and the copy goes), and only when it is the same
    // text: what is read stays as it was, only its memory differs.
    QString old;
    if (fresh->version == m_charactersVersion && m_gapLength == 0 && !m_buf.isDetached()) {
        old = std::move(m_buf);
        m_buf = std::move(fresh->text);
    }
    // Let go away from the window, should this be its last holder.
    std::thread([old = std::move(old), fresh = std::move(fresh)]() mutable {
        old = QString();
        fresh.reset();
    }).detach();
}

bool TextStorage::replaceCharactersInSteps(TextReplacements edits, size_t piecesPerStep, std::function<void()> done)
{
    return replaceCharactersInSteps(std::make_shared<const TextReplacements>(std::move(edits)), piecesPerStep,
                                    std::move(done));
}

bool TextStorage::replaceCharactersInSteps(std::shared_ptr<const TextReplacements> edits, size_t piecesPerStep,
                                           std::function<void()> done)
{
    finishPendingReplacements();
    if (!edits || !checkReplacements(*edits))
        return false;
    auto pending = std::make_unique<PendingReplacements>();
    pending->left = edits->size();
    pending->edits = std::move(edits);
    pending->piecesPerStep = std::max<size_t>(piecesPerStep, 1);
    pending->mostPiecesPerStep = pending->piecesPerStep;
    pending->done = std::move(done);
    pending->generation = ++m_pendingGeneration;
    m_pendingGrowth = std::max<qsizetype>(0, pending->edits->changeInLength());
    m_pending = std::move(pending);
    prepareFreshText();
    // The first step too waits for the next turn: the turn that asks has already made
    // the batch and its undo record, which on a whole page cost as much as a step.
    schedulePendingStep();
    return true;
}

void TextStorage::schedulePendingStep()
{
    QTimer::singleShot(0, this, [this, generation = m_pending->generation] {
        if (m_pending && m_pending->generation == generation)
            makePendingStep();
    });
}

namespace {
// The longest a step of a batch made in steps should hold the window (ms).
constexpr qint64 DefaultStepTime = 40;
std::atomic<qint64> g_stepTime {DefaultStepTime};
} // namespace

void TextStorage::setStepTimeForTesting(qint64 milliseconds)
{
    g_stepTime = milliseconds > 0 ? milliseconds : DefaultStepTime;
}

void TextStorage::makePendingStep()
{
    if (!m_pending)
        return;
    noteWindowStep();
    if (!takeFreshText(false)) {
        // The text written anew is not ready: the window goes on answering meanwhile.
        QTimer::singleShot(2, this, [this, generation = m_pending->generation] {
            if (m_pending && m_pending->generation == generation)
                makePendingStep();
        });
        return;
    }
    PendingReplacements* pending = m_pending.get();
    // Last first: the pieces still to be made lie before, where nothing has moved.
    // A step ends after piecesPerStep pieces or once it spans StepSpan characters: what
    // follows an edit (layout, colouring, the outline) costs by the stretch it spans.
    const size_t to = pending->left;
    const qsizetype end = pending->edits->ranges[to - 1].end();
    size_t from = to - 1;
    while (from > 0 && to - from < pending->piecesPerStep && end - pending->edits->ranges[from - 1].location <= StepSpan)
        --from;
    pending->left = from;
    m_makingStep = true;
    const quint64 generation = pending->generation;
    QElapsedTimer clock;
    clock.start();
    replaceCharacters(sliceOf(*pending->edits, from, to));
    const qint64 took = clock.elapsed();
    const qint64 StepTime = g_stepTime.load(std::memory_order_relaxed);
    m_makingStep = false;
    if (!m_pending || m_pending->generation != generation)
        return; // made to the end meanwhile
    // What follows each piece (colours, outline, layout) differs from page to page and
    // the machine may be busy: a step that held the window too long makes the next ones
    // smaller in proportion (to an eighth at most, should a stall of the machine have
    // stretched it).
    // One well under it makes them larger again, up to the size asked for: each step has
    // its own cost (a turn, a paint, the work after the edit), so steps kept needlessly
    // small make the whole late.
    if (took > StepTime && to - from > 1)
        pending->piecesPerStep = std::max<size_t>({1, (to - from) / 8, size_t(double(to - from) * double(StepTime) / double(took))});
    else if (took < StepTime / 4 && to - from == pending->piecesPerStep)
        pending->piecesPerStep = std::min(pending->piecesPerStep * 2, pending->mostPiecesPerStep);
    if (pending->left == 0) {
        std::function<void()> done = std::move(pending->done);
        m_pending.reset();
        if (done)
            done();
        return;
    }
    schedulePendingStep();
}

void TextStorage::finishPendingReplacements()
{
    if (!m_pending || m_makingStep)
        return;
    takeFreshText(true);
    std::unique_ptr<PendingReplacements> pending = std::move(m_pending);
    if (pending->left > 0) {
        m_makingStep = true;
        replaceCharacters(sliceOf(*pending->edits, 0, pending->left));
        m_makingStep = false;
    }
    if (pending->done)
        pending->done();
}

void TextStorage::replaceCharacters(Range range, const AttributedString& text)
{
    finishPendingReplacements();
    beginEditing();
    const qsizetype start = std::min(std::max<qsizetype>(range.location, 0), length());
    replaceCharacters(range, text.string);
    const Range newRange(start, text.string.size());
    for (size_t key = 0; key < m_keys.size(); ++key) {
        if (!m_keys[key].present)
            continue;
        setRunValue(m_keys[key], newRange, 0);
        noteEditedKey(AttributeKey(key));
    }
    for (auto it = text.attributes.begin(); it != text.attributes.end(); ++it) {
        for (const AttributeRun& r : it.value())
            addAttribute(it.key(), r.value, Range(start + r.start, r.length));
    }
    endEditing();
}

namespace {
// How many characters from the start of `a` and `b` are the same (of the first n).
qsizetype sameFromStart(const QChar* a, const QChar* b, qsizetype n)
{
    constexpr qsizetype Block = 2048;
    qsizetype i = 0;
    while (i + Block <= n && std::memcmp(a + i, b + i, size_t(Block) * sizeof(QChar)) == 0)
        i += Block;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// How many characters before the ends `a` and `b` are the same (of the last n).
qsizetype sameBeforeEnd(const QChar* a, const QChar* b, qsizetype n)
{
    constexpr qsizetype Block = 2048;
    qsizetype i = 0;
    while (i + Block <= n && std::memcmp(a - i - Block, b - i - Block, size_t(Block) * sizeof(QChar)) == 0)
        i += Block;
    while (i < n && a[-i - 1] == b[-i - 1])
        ++i;
    return i;
}
} // namespace

TextReplacements TextStorage::replacementsBetween(const SharedSnapshot& from, QStringView text)
{
    // The snapshot's text is the buffer without its gap: two parts.
    const QStringView buffer(from.buffer);
    const QStringView parts[2] = {buffer.first(from.gapStart), buffer.sliced(from.gapStart + from.gapLength)};
    const qsizetype oldLength = parts[0].size() + parts[1].size();
    const qsizetype shorter = std::min(oldLength, text.size());

    qsizetype start = sameFromStart(parts[0].data(), text.data(), std::min(parts[0].size(), shorter));
    if (start == parts[0].size())
        start += sameFromStart(parts[1].data(), text.data() + start, std::min(parts[1].size(), shorter - start));
    const qsizetype most = shorter - start; // the shared end never overlaps the shared start
    const qsizetype afterGap = std::min(parts[1].size(), most);
    qsizetype end = sameBeforeEnd(parts[1].data() + parts[1].size(), text.data() + text.size(), afterGap);
    if (end == parts[1].size() && end < most)
        end += sameBeforeEnd(parts[0].data() + parts[0].size(), text.data() + text.size() - end, most - end);

    auto oldAt = [&](qsizetype i) { return i < parts[0].size() ? parts[0][i] : parts[1][i - parts[0].size()]; };
    // A pair is replaced whole: the stretch neither starts nor ends between its halves.
    if (start > 0 && (oldAt(start - 1).isHighSurrogate() || text[start - 1].isHighSurrogate()))
        --start;
    if (end > 0 && (oldAt(oldLength - end).isLowSurrogate() || text[text.size() - end].isLowSurrogate()))
        --end;

    TextReplacements edits;
    const qsizetype oldSpan = oldLength - start - end;
    const qsizetype newSpan = text.size() - start - end;
    if (oldSpan > 0 || newSpan > 0)
        edits.append(Range(start, oldSpan), text.sliced(start, newSpan));
    return edits;
}

void TextStorage::setString(const QString& text)
{
    replaceCharacters(Range(0, length()), text);
}

void TextStorage::setString(const QString& text, std::shared_ptr<ParagraphIndex> paragraphs)
{
    finishPendingReplacements();
    // The version the text will have once set: a layout takes the paragraphs as the
    // edit is processed, or later (one made after).
    m_prepared = std::move(paragraphs);
    m_preparedVersion = m_charactersVersion + 1;
    replaceCharacters(Range(0, length()), text);
    if (m_preparedVersion != m_charactersVersion)
        m_prepared.reset();
}

std::shared_ptr<ParagraphIndex> TextStorage::takePreparedParagraphs()
{
    std::shared_ptr<ParagraphIndex> prepared = std::exchange(m_prepared, nullptr);
    return prepared && m_preparedVersion == m_charactersVersion ? prepared : nullptr;
}

AttributedString TextStorage::attributedSubstring(Range range) const
{
    AttributedString out;
    range = Range::intersection(range, Range(0, length()));
    out.string = substring(range);
    for (size_t key = 0; key < m_keys.size(); ++key) {
        if (!m_keys[key].present)
            continue;
        const QString name = attributeKeyName(AttributeKey(key));
        forEachRun(AttributeKey(key), range, [&](qsizetype s, qsizetype l, AttributeValueId id) {
            if (id != 0)
                out.attributes[name].append(AttributeRun{s - range.location, l, valueForId(AttributeKey(key), id)});
            return true;
        });
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Attributes

QVariant TextStorage::attribute(const QString& key, qsizetype index, Range* effectiveRange) const
{
    const AttributeKey k = attributeKey(key);
    return valueForId(k, valueIdAt(k, index, effectiveRange));
}

QVariant TextStorage::attribute(const QString& key, qsizetype index, Range* longest, Range limit) const
{
    Range r;
    QVariant v = attribute(key, index, &r);
    if (longest) {
        Range clipped = Range::intersection(r, limit);
        if (!(index >= limit.location && index < limit.end()))
            clipped = Range(std::clamp(index, limit.location, limit.end()), 0);
        *longest = clipped;
    }
    return v;
}

QStringList TextStorage::attributeKeys() const
{
    QStringList out;
    for (size_t key = 0; key < m_keys.size(); ++key)
        if (m_keys[key].present)
            out.append(attributeKeyName(AttributeKey(key)));
    return out;
}

qsizetype TextStorage::attributeBytes(const QString& key, qsizetype* runCount) const
{
    const KeyRuns* k = keyRuns(attributeKey(key));
    if (runCount)
        *runCount = k ? k->runs.runCount() : 0;
    if (!k)
        return 0;
    return k->runs.bytesUsed() + (k->table ? k->table->bytesUsed() : 0);
}

QHash<QString, QVariant> TextStorage::attributes(qsizetype index, Range* effectiveRange) const
{
    QHash<QString, QVariant> out;
    Range eff(0, length());
    for (size_t key = 0; key < m_keys.size(); ++key) {
        if (!m_keys[key].present)
            continue;
        Range r;
        const AttributeValueId id = valueIdAt(AttributeKey(key), index, &r);
        eff = Range::intersection(eff, r);
        if (id != 0)
            out.insert(attributeKeyName(AttributeKey(key)), valueForId(AttributeKey(key), id));
    }
    if (effectiveRange)
        *effectiveRange = eff;
    return out;
}

void TextStorage::addAttribute(const QString& key, const QVariant& value, Range range)
{
    range = Range::intersection(range, Range(0, length()));
    if (range.length <= 0)
        return;
    const AttributeKey k = attributeKey(key);
    const AttributeValueId id = valueId(k, value);
    setRunValue(keyRunsForWriting(k), range, id);
    noteEditedKey(k);
    edited(TextStorageEditedAttributes, range, 0);
}

void TextStorage::addAttributes(const QHash<QString, QVariant>& attrs, Range range)
{
    beginEditing();
    for (auto it = attrs.begin(); it != attrs.end(); ++it)
        addAttribute(it.key(), it.value(), range);
    endEditing();
}

void TextStorage::removeAttribute(const QString& key, Range range)
{
    range = Range::intersection(range, Range(0, length()));
    const AttributeKey k = attributeKey(key);
    if (range.length <= 0 || !keyRuns(k))
        return;
    setRunValue(keyRunsForWriting(k), range, 0);
    noteEditedKey(k);
    edited(TextStorageEditedAttributes, range, 0);
}

void TextStorage::setAttributes(const QHash<QString, QVariant>& attrs, Range range)
{
    beginEditing();
    for (const QString& key : attributeKeys()) {
        if (!attrs.contains(key))
            removeAttribute(key, range);
    }
    addAttributes(attrs, range);
    endEditing();
}

QList<AttributeRun> TextStorage::runs(const QString& key, Range range) const
{
    QList<AttributeRun> out;
    const AttributeKey k = attributeKey(key);
    forEachRun(k, range, [&](qsizetype s, qsizetype l, AttributeValueId id) {
        out.append(AttributeRun{s, l, valueForId(k, id)});
        return true;
    });
    return out;
}

QList<AttributeRun> TextStorage::valueRuns(const QString& key, Range range) const
{
    QList<AttributeRun> out;
    const AttributeKey k = attributeKey(key);
    if (!keyRuns(k))
        return out;
    forEachRun(k, range, [&](qsizetype s, qsizetype l, AttributeValueId id) {
        if (id != 0)
            out.append(AttributeRun{s, l, valueForId(k, id)});
        return true;
    });
    return out;
}

bool TextStorage::hasAttribute(const QString& key) const
{
    const AttributeKey k = attributeKey(key);
    if (!keyRuns(k))
        return false;
    bool found = false;
    forEachRun(k, Range(0, length()), [&](qsizetype, qsizetype, AttributeValueId id) {
        found = id != 0;
        return !found;
    });
    return found;
}

// ---------------------------------------------------------------------------------------------
// Edit processing

void TextStorage::beginEditing()
{
    ++m_editLevel;
}

void TextStorage::endEditing()
{
    if (m_editLevel == 0)
        return;
    if (--m_editLevel == 0 && !m_processing && m_acc.mask != 0)
        processEditing();
}

void TextStorage::EditRecord::add(int m, Range r, qsizetype d, qsizetype newLength)
{
    const Range now(r.location, std::max<qsizetype>(0, r.length + d));
    if (mask == 0 || range.location == NotFound) {
        range = now;
    } else {
        // Map the range edited so far through this change, then join.
        auto mapEnd = [&](qsizetype x) {
            if (x <= r.location)
                return x;
            if (x >= r.end())
                return x + d;
            return r.location + r.length + d;
        };
        const qsizetype st = std::min(range.location, now.location);
        const qsizetype e = std::max(mapEnd(range.end()), now.end());
        range = Range(st, e - st);
    }
    range = Range::intersection(range, Range(0, newLength));
    mask |= m;
    delta += d;
}

void TextStorage::EditRecord::nameKeys()
{
    keyNames.clear();
    for (AttributeKey key : std::as_const(keys))
        keyNames.insert(attributeKeyName(key));
}

void TextStorage::edited(int mask, Range range, qsizetype delta)
{
    m_acc.add(mask, range, delta, length());
    if (m_editLevel == 0 && !m_processing)
        processEditing();
}

void TextStorage::processEditing()
{
    m_processing = true;
    m_cur = std::move(m_acc);
    m_acc = EditRecord();
    for (int round = 0; round < 8 && m_cur.mask != 0; ++round) {
        m_cur.nameKeys();
        Q_EMIT willProcessEditing();
        if (m_delegate) {
            m_delegate->textStorageWillProcessEditing(this);
            m_delegate->textStorageDidProcessEditing(this);
        }
        // What the delegate changed belongs to the same edit.
        if (m_acc.mask != 0) {
            m_cur.add(m_acc.mask, Range(m_acc.range.location, m_acc.range.length - m_acc.delta), m_acc.delta, length());
            for (AttributeKey key : std::as_const(m_acc.keys))
                if (!m_cur.keys.contains(key))
                    m_cur.keys.append(key);
            m_acc = EditRecord();
        }
        m_cur.nameKeys();
        const QList<LayoutManager*> lms = m_layoutManagers;
        for (LayoutManager* lm : lms)
            lm->textStorageEdited(this, m_cur.mask, m_cur.range, m_cur.delta, m_cur.range);
        Q_EMIT didProcessEditing();
        NotificationCenter::defaultCenter().post(TextStorageDidProcessEditingNotification, this);
        // Edits made by observers start another round.
        m_cur = std::move(m_acc);
        m_acc = EditRecord();
    }
    m_cur = EditRecord();
    m_processing = false;
}

void TextStorage::addLayoutManager(LayoutManager* lm)
{
    if (lm && !m_layoutManagers.contains(lm))
        m_layoutManagers.append(lm);
}

void TextStorage::removeLayoutManager(LayoutManager* lm)
{
    m_layoutManagers.removeAll(lm);
}

// ---------------------------------------------------------------------------------------------
// Lines

bool TextStorage::isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

qsizetype TextStorage::indexOfMark(QStringView s, QStringView mark, qsizetype from)
{
    if (mark.isEmpty())
        return -1;
    qsizetype pivot = 0;
    for (qsizetype i = 0; i < mark.size(); ++i) {
        const QChar c = mark[i];
        if (!c.isLetterOrNumber() && !c.isSpace() && c != u'<' && c != u'>' && c != u'/') {
            pivot = i;
            break;
        }
    }
    for (qsizetype at = std::max<qsizetype>(from, 0) + pivot;;) {
        at = s.indexOf(mark[pivot], at);
        if (at < 0)
            return -1;
        const qsizetype start = at - pivot;
        if (start + mark.size() <= s.size() && s.mid(start, mark.size()) == mark)
            return start;
        ++at;
    }
}

qsizetype TextStorage::nextLineTerminator(QStringView s, qsizetype from, qsizetype to)
{
    const char16_t* d = s.utf16();
    const qsizetype n = std::min(s.size(), to);
    qsizetype i = std::max<qsizetype>(from, 0);
#if defined(__SSE2__)
    // Eight characters at a time, each compared with every terminator (U+2028 and U+2029
    // differ in their last bit only): the lines of a whole page are found at the speed
    // the memory is read, not a character at a time.
    const __m128i lf = _mm_set1_epi16(0x000A);
    const __m128i cr = _mm_set1_epi16(0x000D);
    const __m128i nel = _mm_set1_epi16(0x0085);
    const __m128i separator = _mm_set1_epi16(0x2028);
    const __m128i allButLastBit = _mm_set1_epi16(short(0xFFFE));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, nel),
                                                      _mm_cmpeq_epi16(_mm_and_si128(v, allButLastBit), separator)));
        if (const int mask = _mm_movemask_epi8(hit))
            return i + std::countr_zero(unsigned(mask)) / 2;
    }
#endif
    for (; i < n; ++i) {
        const char16_t u = d[i];
        if (u == u'\n' || u == u'\r' || (u >= 0x85 && (u == 0x0085 || u == 0x2028 || u == 0x2029)))
            return i;
    }
    return NotFound;
}

qsizetype TextStorage::previousLineTerminator(QStringView s, qsizetype before, qsizetype from)
{
    const char16_t* d = s.utf16();
    qsizetype i = std::min(s.size(), before);
    from = std::max<qsizetype>(from, 0);
#if defined(__SSE2__)
    // Eight characters at a time, as nextLineTerminator(): the start of a line of megabytes
    // is found at the speed the memory is read.
    const __m128i lf = _mm_set1_epi16(0x000A);
    const __m128i cr = _mm_set1_epi16(0x000D);
    const __m128i nel = _mm_set1_epi16(0x0085);
    const __m128i separator = _mm_set1_epi16(0x2028);
    const __m128i allButLastBit = _mm_set1_epi16(short(0xFFFE));
    for (; i - 8 >= from; i -= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i - 8));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, nel),
                                                      _mm_cmpeq_epi16(_mm_and_si128(v, allButLastBit), separator)));
        if (const int mask = _mm_movemask_epi8(hit))
            return i - 8 + (31 - std::countl_zero(unsigned(mask))) / 2;
    }
#endif
    while (i > from) {
        const char16_t u = d[--i];
        if (u == u'\n' || u == u'\r' || (u >= 0x85 && (u == 0x0085 || u == 0x2028 || u == 0x2029)))
            return i;
    }
    return NotFound;
}

void TextStorage::getLineStart(const QString& s, qsizetype* start, qsizetype* end, qsizetype* contentsEnd, Range range)
{
    const qsizetype n = s.size();
    const qsizetype loc = std::clamp<qsizetype>(range.location, 0, n);
    auto isCRLFTail = [&](qsizetype i) { return i > 0 && i < n && s.at(i) == QLatin1Char('\n') && s.at(i - 1) == QLatin1Char('\r'); };
    qsizetype st = isCRLFTail(loc) ? loc - 1 : loc;
    if (const qsizetype t = previousLineTerminator(s, st); t != NotFound)
        st = t + 1;
    else
        st = 0;
    const qsizetype p = std::clamp<qsizetype>(range.length > 0 ? range.location + range.length - 1 : loc, loc, n);
    qsizetype ce, e;
    if (isCRLFTail(p)) {
        ce = p - 1;
        e = p + 1;
    } else {
        const qsizetype t = nextLineTerminator(s, p);
        if (t == NotFound) {
            ce = e = n;
        } else {
            ce = t;
            e = t + 1;
            if (s.at(t) == QLatin1Char('\r') && t + 1 < n && s.at(t + 1) == QLatin1Char('\n'))
                e = t + 2;
        }
    }
    if (start)
        *start = st;
    if (end)
        *end = e;
    if (contentsEnd)
        *contentsEnd = ce;
}

void TextStorage::getLineStart(qsizetype* start, qsizetype* end, qsizetype* contentsEnd, Range range) const
{
    // Gap-aware version of the string routine below.
    const qsizetype n = length();
    const qsizetype loc = std::clamp<qsizetype>(range.location, 0, n);
    auto at = [this](qsizetype i) { return characterAt(i); };
    auto isCRLFTail = [&](qsizetype i) { return i > 0 && i < n && at(i) == QLatin1Char('\n') && at(i - 1) == QLatin1Char('\r'); };
    qsizetype st = isCRLFTail(loc) ? loc - 1 : loc;
    if (const qsizetype t = previousLineTerminator(st); t != NotFound)
        st = t + 1;
    else
        st = 0;
    const qsizetype p = std::clamp<qsizetype>(range.length > 0 ? range.location + range.length - 1 : loc, loc, n);
    qsizetype ce, e;
    if (isCRLFTail(p)) {
        ce = p - 1;
        e = p + 1;
    } else {
        const qsizetype t = nextLineTerminator(p);
        if (t == NotFound) {
            ce = e = n;
        } else {
            ce = t;
            e = t + 1;
            if (at(t) == QLatin1Char('\r') && t + 1 < n && at(t + 1) == QLatin1Char('\n'))
                e = t + 2;
        }
    }
    if (start)
        *start = st;
    if (end)
        *end = e;
    if (contentsEnd)
        *contentsEnd = ce;
}

Range TextStorage::lineRange(Range range) const
{
    qsizetype s = 0, e = 0;
    getLineStart(&s, &e, nullptr, range);
    return Range(s, e - s);
}

Range TextStorage::paragraphRange(Range range) const
{
    // Like lineRange, but a line separator does not end a paragraph.
    Range r = lineRange(range);
    while (r.location > 0 && characterAt(r.location - 1).unicode() == 0x2028)
        r = Range::unionOf(r, lineRange(Range(r.location - 1, 0)));
    while (r.end() < length() && r.length > 0 && characterAt(r.end() - 1).unicode() == 0x2028)
        r = Range::unionOf(r, lineRange(Range(r.end(), 0)));
    return r;
}

Range TextStorage::composedCharacterRange(qsizetype index) const
{
    const qsizetype n = length();
    if (index < 0 || index >= n)
        return Range(std::clamp<qsizetype>(index, 0, n), 0);
    // Look only at a small window: composed sequences are short.
    const qsizetype from = std::max<qsizetype>(0, index - 32);
    const qsizetype to = std::min<qsizetype>(n, index + 32);
    const QString window = substring(Range(from, to - from));
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, window);
    f.setPosition(index - from);
    qsizetype s = index - from;
    if (!f.isAtBoundary())
        s = f.toPreviousBoundary();
    f.setPosition(s);
    qsizetype e = f.toNextBoundary();
    if (s < 0)
        s = index - from;
    if (e <= s)
        e = s + 1;
    return Range(from + s, e - s);
}

} // namespace kit
