#include "syntax/ColoringChunks.h"

#include "kit/FreedMemory.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/KELDocumentStructureHTMLParser.h"
#include "syntax/KELDocumentStructureItemList.h"
#include "syntax/SyntaxInfo.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxStructureObserver.h"
#include "syntax/SyntaxType.h"
#include "syntax/SyntaxXML.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <optional>

using kit::Range;

namespace {

// The outline's parsers read a little around each structure (a quarter of a kilobyte
// before, a kilobyte after), beyond the piece too.
constexpr qsizetype OutlineReadsBefore = 256;
constexpr qsizetype OutlineReadsAfter = 1024;

// Keeps what a piece's pass tells the outline: the items of the structures found are
// made here, from the text around them the piece was given.
class RecordingObserver : public SyntaxStructureObserver
{
public:
    RecordingObserver(kit::OwnPagesList<ColoringChunk::Report>& reports, qsizetype offset, const ColoringChunk::Text& text)
        : m_reports(reports)
        , m_offset(offset)
        , m_text(text)
    {
    }
    void clearedSyntaxStructuresOfType(const QString&, const SyntaxText&, Range range) override
    {
        m_reports.push_back({ qint32(range.location), quint32(range.length), {} });
    }
    void foundSyntaxStructure(const QString& structureName, const QString& typeName, const SyntaxText&,
        Range range) override
    {
        const Range onPage(range.location + m_offset, range.length);
        qsizetype origin = 0;
        const QString& window = windowAround(onPage, &origin);
        Range actual;
        KELDocumentStructureItemRef item
            = KELDocumentStructure::parseFoundStructure(structureName, typeName, window, origin, onPage, &actual);
        if (item)
            m_reports.push_back({ qint32(actual.location - m_offset), quint32(actual.length), std::move(item) });
    }

private:
    // What the parsers read about a structure: the piece's own characters, or, near its
    // ends, those with what comes before and after them (as much as there is).
    const QString& windowAround(Range range, qsizetype* origin)
    {
        const QString& characters = m_text.characters;
        const qsizetype start = m_offset;
        const qsizetype end = start + characters.size();
        const qsizetype from = std::max(start - m_text.before.size(), range.location - OutlineReadsBefore);
        const qsizetype to = std::min(end + m_text.after.size(), range.end() + OutlineReadsAfter);
        *origin = start;
        if (from >= start && to <= end)
            return characters;
        m_joined.resize(0); // keeps its memory for the next
        m_joined.reserve(to - from);
        if (from < start)
            m_joined.append(QStringView(m_text.before).last(start - from));
        m_joined.append(QStringView(characters).sliced(std::max(from, start) - start,
            std::min(to, end) - std::max(from, start)));
        if (to > end)
            m_joined.append(QStringView(m_text.after).first(to - end));
        *origin = from;
        return m_joined;
    }

    kit::OwnPagesList<ColoringChunk::Report>& m_reports;
    qsizetype m_offset;
    const ColoringChunk::Text& m_text;
    QString m_joined;
};

// Registries for the colouring threads, each used by one job at a time and kept for
// the next while the settings stay as they were.
struct Registries
{
    QMutex mutex;
    QString folder;
    SyntaxManager::Settings settings;
    std::vector<std::unique_ptr<SyntaxManager>> idle;
};

Registries& registries()
{
    static Registries* r = new Registries;
    return *r;
}

QThreadPool& pool();

// A piece still being coloured when the application ends uses what the process is
// tearing down: the application waits for it (one piece at most per thread).
void finishColoringThreads()
{
    pool().clear();
    pool().waitForDone();
}

QThreadPool& pool()
{
    static QThreadPool* p = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(coloringchunks::workerCount());
        // A thread goes soon after its last piece: what its passes left in its heap and
        // its caches goes with it (a page's worth of parse state on each), and a page
        // opened later starts the threads again in far less time than it colours.
        made->setExpiryTimeout(1000);
        qAddPostRoutine(finishColoringThreads);
        return made;
    }();
    return *p;
}

QChar charAt(const kit::TextStorage::SharedSnapshot& text, qsizetype i)
{
    return text.buffer.at(i < text.gapStart ? i : i + text.gapLength);
}

qsizetype lengthOf(const kit::TextStorage::SharedSnapshot& text) { return text.buffer.size() - text.gapLength; }

std::atomic<int>& threadsAliveCount()
{
    static std::atomic<int> count { 0 };
    return count;
}

std::atomic<qsizetype>& charactersColouredInPieces()
{
    static std::atomic<qsizetype> count { 0 };
    return count;
}

// How long a piece that ends inside a structure may grow at least, taking in the pieces
// after it, however short it was cut.
constexpr qsizetype ShortestExtendedPiece = 64 * 1024;

// The furthest a piece that ends inside a structure may grow.
qsizetype longestEnd(qsizetype start, qsizetype end)
{
    return start + std::max<qsizetype>(2 * (end - start), ShortestExtendedPiece);
}

} // namespace

kit::Range ColoringChunk::reach(qsizetype start, qsizetype end, qsizetype pageLength)
{
    const qsizetype from = std::max<qsizetype>(0, start - OutlineReadsBefore);
    const qsizetype to = std::min(pageLength, end + OutlineReadsAfter);
    return Range(from, std::max<qsizetype>(0, to - from));
}

void ColoringChunk::color(const Text& text, SyntaxManager* registry, const QString& typeName,
    const std::vector<kit::AttributeKey>& keys, bool outline)
{
    SyntaxType* type = registry ? registry->typeForName(typeName) : nullptr;
    m_reports = {};
    m_runs = {};
    m_keyRuns.clear();
    if (type && !isCancelled())
        colorWith(text, type, keys, outline);
    // What this thread kept to share with the next items goes: the pages of its heap
    // around them would stay with it while it waits for the next page.
    KELDocumentStructureItem::forgetRecentTextsOnThisThread();
    KELDocumentStructureHTMLParser::forgetRecentLinksOnThisThread();
    KELDocumentStructureItem::letGoOfChunkOnThisThread();
}

void ColoringChunk::colorWith(const Text& text, SyntaxType* type, const std::vector<kit::AttributeKey>& keys,
    bool outline)
{
    const qsizetype end = m_start + text.characters.size();
    // The storage holds the characters given, never edited: no copy of them.
    kit::TextStorage storage(text.characters);
    // The piece is never shown: its edits stay unprocessed, so that nothing is told
    // of them (observers live on the main thread).
    storage.beginEditing();
    SyntaxInfo info(Range(0, storage.length()));
    info.setSwitchIndex(storage.length());
    info.setMaxColoringLength(quint64(storage.length()) + 1);
    RecordingObserver observer(m_reports, m_start, text);
    if (outline)
        info.setObserver(&observer);
    type->colorHTMLView(&storage, info, false, nullptr);
    charactersColouredInPieces().fetch_add(storage.length(), std::memory_order_relaxed);
    m_endsOutside = info.endedOutsideStructures();
    // Ended inside a structure: the piece after this one could not be taken, as it was
    // coloured from outside every structure. This one takes in the pieces after it,
    // coloured whole again from a text that reaches there, so that the piece after it
    // starts where the colouring before ends outside every structure. Each try at least
    // doubles it, and it grows to twice its own length at most (or a short stretch, for
    // short pieces). A structure left open to the page's end (a comment never closed)
    // would otherwise colour the rest of the page over and over while the window waits;
    // the window then colours on from where the piece ends, as for any cut that does
    // not fit.
    if (!m_endsOutside && m_laterCuts && !isCancelled()) {
        const std::vector<qsizetype>& later = *m_laterCuts;
        const qsizetype longest = std::min(longestEnd(m_start, m_cutEnd), text.pageLength);
        // The first cut that doubles the piece, else the last within reach.
        const auto doubled = std::lower_bound(later.begin(), later.end(), m_start + 2 * (end - m_start));
        const auto reach = std::upper_bound(later.begin(), later.end(), longest);
        const qsizetype cut = doubled < reach ? *doubled : reach != later.begin() ? *(reach - 1) : end;
        if (cut > end) {
            m_end = cut;
            m_reports = {};
            m_wantsLongerText = true;
            return;
        }
    }
    m_end = end;
    // The runs of every key in one block: counted first, then kept.
    auto eachRun = [&](kit::AttributeKey key, auto&& take) {
        bool first = true;
        kit::AttributeValueId last = 0;
        storage.forEachRun(key, Range(0, storage.length()), [&](qsizetype start, qsizetype, kit::AttributeValueId id) {
            if (first || id != last)
                take(Run { quint32(start), id });
            first = false;
            last = id;
            return true;
        });
    };
    std::vector<size_t> counts;
    size_t total = 0;
    for (kit::AttributeKey key : keys) {
        size_t n = 0;
        eachRun(key, [&n](const Run&) { ++n; });
        counts.push_back(n);
        total += n;
    }
    m_runs.reserve(total);
    for (kit::AttributeKey key : keys)
        eachRun(key, [this](const Run& run) { m_runs.push_back(run); });
    size_t at = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
        m_keyRuns.push_back({ keys[k], std::span<const Run>(m_runs.data() + at, counts[k]) });
        at += counts[k];
    }
    m_colored = !isCancelled();
}

namespace coloringchunks {

qsizetype charactersColoured() { return charactersColouredInPieces().load(std::memory_order_relaxed); }

int threadsAlive() { return threadsAliveCount().load(); }

std::vector<qsizetype> cuts(const kit::TextStorage::SharedSnapshot& text, qsizetype from, qsizetype length)
{
    std::vector<qsizetype> out { from };
    const qsizetype end = lengthOf(text);
    length = std::max<qsizetype>(1, length);
    // The text in the two parts the typing gap leaves, each read with a vectorised search
    // for "<": a page whose lines mostly start otherwise (a million lines of text in a
    // <pre>) is looked through at the speed the memory is read, not a character at a time.
    const QStringView buffer(text.buffer);
    const QStringView parts[2] = { buffer.first(text.gapStart), buffer.sliced(text.gapStart + text.gapLength) };
    auto nextAngle = [&](qsizetype p) -> qsizetype {
        if (p < text.gapStart) {
            const qsizetype at = parts[0].indexOf(u'<', p);
            if (at >= 0)
                return at;
            p = text.gapStart;
        }
        const qsizetype at = parts[1].indexOf(u'<', p - text.gapStart);
        return at >= 0 ? text.gapStart + at : end;
    };
    // A line that starts with a closing tag mostly ends what came before it (a style
    // sheet's or a script's "</style>", "</script>"): the piece before would end inside.
    auto startsPiece = [&](qsizetype p) {
        return charAt(text, p - 1) == u'\n' && (p + 1 >= end || charAt(text, p + 1) != u'/');
    };
    for (qsizetype p = from + length; p < end;) {
        p = nextAngle(p);
        while (p < end && !startsPiece(p))
            p = nextAngle(p + 1);
        if (p >= end)
            break;
        out.push_back(p);
        p += length;
    }
    out.push_back(end);
    return out;
}

int workerCount() { return std::max(1, QThread::idealThreadCount() - 1); }

void run(const SyntaxManager& settingsFrom, std::function<void(SyntaxManager*)> job, std::function<void()> done)
{
    const SyntaxManager::Settings settings = settingsFrom.currentSettings();
    const QString folder = settingsFrom.folder();
    {
        Registries& r = registries();
        QMutexLocker lock(&r.mutex);
        if (r.folder != folder || !(r.settings == settings)) {
            r.idle.clear();
            r.folder = folder;
            r.settings = settings;
        }
    }
    pool().start([job = std::move(job), done = std::move(done), settings, folder] {
        // Counted while the thread lives (its thread-local data goes as it ends).
        thread_local const struct Alive {
            Alive() { threadsAliveCount().fetch_add(1); }
            ~Alive() { threadsAliveCount().fetch_sub(1); }
        } alive;
        Registries& r = registries();
        std::unique_ptr<SyntaxManager> registry;
        {
            QMutexLocker lock(&r.mutex);
            if (!r.idle.empty() && r.folder == folder && r.settings == settings) {
                registry = std::move(r.idle.back());
                r.idle.pop_back();
            }
        }
        if (!registry) {
            // The threads starting together parse each language's file once between them.
            std::optional<SyntaxXMLDocument::KeepParsed> keep;
            if (workerCount() > 1)
                keep.emplace();
            registry = std::make_unique<SyntaxManager>(folder, settings);
            // The parses took megabytes of the heap of the thread that made them, which
            // would stay its own, free, while the page is coloured: they go back now.
            if (keep && keep->release())
                kit::giveBackFreedMemoryNowIfQuick();
        }
        job(registry.get());
        {
            QMutexLocker lock(&r.mutex);
            if (r.folder == folder && r.settings == settings)
                r.idle.push_back(std::move(registry));
            else
                lock.unlock(); // settings changed meanwhile: this one goes
        }
        registry.reset();
        if (done)
            done();
    });
}

void releaseIdleRegistries()
{
    auto idle = std::make_shared<std::vector<std::unique_ptr<SyntaxManager>>>();
    {
        Registries& r = registries();
        QMutexLocker lock(&r.mutex);
        idle->swap(r.idle);
    }
    if (!idle->empty())
        pool().start([idle] { idle->clear(); });
}

} // namespace coloringchunks
