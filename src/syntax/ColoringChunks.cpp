#include "syntax/ColoringChunks.h"

#include "syntax/KELDocumentStructure.h"
#include "syntax/KELDocumentStructureHTMLParser.h"
#include "syntax/KELDocumentStructureItemList.h"
#include "syntax/SyntaxInfo.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxStructureObserver.h"
#include "syntax/SyntaxType.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

using kit::Range;

namespace {

// Keeps what a piece's pass tells the outline: the items of the structures found are
// made here, from a window of the text around the piece.
class RecordingObserver : public SyntaxStructureObserver
{
public:
    RecordingObserver(std::deque<ColoringChunk::Report>& reports, qsizetype offset, const QString& window,
        qsizetype windowOrigin)
        : m_reports(reports)
        , m_offset(offset)
        , m_window(window)
        , m_windowOrigin(windowOrigin)
    {
    }
    void clearedSyntaxStructuresOfType(const QString&, const SyntaxText&, Range range) override
    {
        m_reports.push_back({ Range(range.location + m_offset, range.length), {} });
    }
    void foundSyntaxStructure(const QString& structureName, const QString& typeName, const SyntaxText&,
        Range range) override
    {
        Range actual;
        KELDocumentStructureItemRef item = KELDocumentStructure::parseFoundStructure(
            structureName, typeName, m_window, m_windowOrigin, Range(range.location + m_offset, range.length), &actual);
        if (item)
            m_reports.push_back({ actual, std::move(item) });
    }

private:
    std::deque<ColoringChunk::Report>& m_reports;
    qsizetype m_offset;
    const QString& m_window;
    qsizetype m_windowOrigin;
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
        // Threads that wait long for work go; a page opened later starts them again.
        made->setExpiryTimeout(30000);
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

// Characters [start, end) of the text, across its typing gap.
QString piece(const kit::TextStorage::SharedSnapshot& text, qsizetype start, qsizetype end)
{
    if (end <= text.gapStart || text.gapLength == 0)
        return text.buffer.mid(start, end - start);
    if (start >= text.gapStart)
        return text.buffer.mid(start + text.gapLength, end - start);
    return text.buffer.mid(start, text.gapStart - start) + text.buffer.mid(text.gapStart + text.gapLength, end - text.gapStart);
}

} // namespace

void ColoringChunk::color(const kit::TextStorage::SharedSnapshot& text, SyntaxManager* registry, const QString& typeName,
    const std::vector<kit::AttributeKey>& keys, bool outline)
{
    SyntaxType* type = registry ? registry->typeForName(typeName) : nullptr;
    if (type && !isCancelled()) {
        kit::TextStorage storage(piece(text, m_start, m_end));
        // The piece is never shown: its edits stay unprocessed, so that nothing is told
        // of them (observers live on the main thread).
        storage.beginEditing();
        SyntaxInfo info(Range(0, storage.length()));
        info.setSwitchIndex(storage.length());
        info.setMaxColoringLength(quint64(storage.length()) + 1);
        // The outline's parsers read a little around each structure (a quarter of a
        // kilobyte before, a kilobyte after), beyond the piece too.
        const qsizetype origin = std::max<qsizetype>(0, m_start - 256);
        const QString window = outline ? piece(text, origin, std::min(lengthOf(text), m_end + 1024)) : QString();
        RecordingObserver observer(m_reports, m_start, window, origin);
        if (outline)
            info.setObserver(&observer);
        type->colorHTMLView(&storage, info, false, nullptr);
        m_endsOutside = info.endedOutsideStructures();
        for (kit::AttributeKey key : keys) {
            KeyRuns runs { key, {} };
            storage.forEachRun(key, Range(0, storage.length()), [&](qsizetype start, qsizetype, kit::AttributeValueId id) {
                if (runs.runs.empty() || runs.runs.back().id != id)
                    runs.runs.push_back({ quint32(start), id });
                return true;
            });
            runs.runs.shrink_to_fit();
            m_keyRuns.push_back(std::move(runs));
        }
        m_colored = !isCancelled();
    }
    // What this thread kept to share with the next items goes: the pages of its heap
    // around them would stay with it while it waits for the next page.
    KELDocumentStructureItem::forgetRecentTextsOnThisThread();
    KELDocumentStructureHTMLParser::forgetRecentLinksOnThisThread();
}

namespace coloringchunks {

std::vector<qsizetype> cuts(const kit::TextStorage::SharedSnapshot& text, qsizetype from, qsizetype length)
{
    std::vector<qsizetype> out { from };
    const qsizetype end = lengthOf(text);
    length = std::max<qsizetype>(1, length);
    for (qsizetype p = from + length; p < end;) {
        while (p < end && !(charAt(text, p - 1) == u'\n' && charAt(text, p) == u'<'))
            ++p;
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
        Registries& r = registries();
        std::unique_ptr<SyntaxManager> registry;
        {
            QMutexLocker lock(&r.mutex);
            if (!r.idle.empty() && r.folder == folder && r.settings == settings) {
                registry = std::move(r.idle.back());
                r.idle.pop_back();
            }
        }
        if (!registry)
            registry = std::make_unique<SyntaxManager>(folder, settings);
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
