#pragma once
// Colouring a long stretch of text on worker threads: the stretch is cut where a
// tag starts a line, and each piece is coloured on a thread of its own, in a
// storage of its own holding only that piece, by a registry of languages of its
// own (the languages keep working state per pass). What a piece's pass gave
// (the runs of its colours and parse states, the structures it reported) is
// only right if the pass before it ends at the cut outside every structure, as
// the worker assumed; the colouring manager checks that when it gets there.

#include "kit/OwnPages.h"
#include "kit/Types.h"
#include "kit/text/TextStorage.h"
#include "syntax/KELDocumentStructureItem.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class SyntaxManager;
class SyntaxStructureObserver;
class SyntaxType;

class ColoringChunk
{
public:
    // Positions from the piece's start: a piece is far shorter than 4 GB. A run lasts
    // until the next one starts, the last to the piece's end.
    struct Run
    {
        quint32 start = 0;
        kit::AttributeValueId id = 0; // 0: no value
    };
    // What a piece hands to the window lives in pages of its own, which go back to the
    // system as soon as the window has applied the piece, not in the worker's heap.
    template <class T>
    using Results = std::vector<T, kit::OwnPagesAllocator<T>>;
    struct KeyRuns
    {
        kit::AttributeKey key = 0;
        std::span<const Run> runs; // in the piece's block of runs
    };
    /// What the pass told the outline, in order: a range cleared of its items (no
    /// item), or the item a structure found makes, with its range.
    struct Report
    {
        qint32 offset = 0; // from the piece's start (an item may begin a little before it)
        quint32 length = 0;
        KELDocumentStructureItemRef item;
        kit::Range range(qsizetype pieceStart) const { return kit::Range(pieceStart + offset, length); }
    };
    static_assert(sizeof(Report) == 16);

    /// `laterCuts`, when given, are where the pieces after this one start, in order:
    /// a pass that ends inside a structure at `end` goes on to the next of them.
    ColoringChunk(qsizetype start, qsizetype end, std::shared_ptr<const std::vector<qsizetype>> laterCuts = {})
        : m_start(start)
        , m_end(end)
        , m_cutEnd(end)
        , m_laterCuts(std::move(laterCuts))
    {
    }
    qsizetype start() const { return m_start; }
    /// Where the piece ends; once it is finished, beyond where it was cut when its pass
    /// ended inside a structure there (it then covers the pieces after it up to the
    /// first cut where its pass ends outside every structure, or the text's end).
    qsizetype end() const { return m_end; }
    /// Set once the worker is done (or gave up); the results are read only then.
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    /// Told by the worker after color(), once the registry it used is idle again.
    void markFinished() { m_finished.store(true, std::memory_order_release); }
    /// Whether the finished pass ended inside a structure with later pieces to take in:
    /// the piece is to be coloured again to end(), which has moved on, from a text that
    /// reaches there (the text it was given held only its own part of the page).
    bool wantsLongerText() const { return m_wantsLongerText; }
    /// Makes a finished piece that wants a longer text unfinished again, before it is
    /// given that text (on the thread that started it).
    void restart()
    {
        m_wantsLongerText = false;
        m_finished.store(false, std::memory_order_relaxed);
    }
    /// Whether the worker coloured the piece (false: cancelled or no language).
    bool isColored() const { return m_colored; }
    /// Whether the piece's pass ended with no structure open.
    bool endsOutsideStructures() const { return m_endsOutside; }
    const std::vector<KeyRuns>& keyRuns() const { return m_keyRuns; }
    const kit::OwnPagesList<Report>& reports() const { return m_reports; }
    /// The main thread takes the items out as it applies the piece.
    kit::OwnPagesList<Report>& reports() { return m_reports; }
    /// Asks the worker to give up; its results are not used.
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    /// The part of the page a piece reads: its own characters, and the little around them
    /// that the outline's parsers read about a structure near its ends. Each is copied
    /// from the page for the piece alone: the piece's storage holds its characters as
    /// they are given, with no copy of its own.
    struct Text
    {
        QString characters; // [start, end) of the page
        QString before; // what comes before start, up to reach()'s start
        QString after; // what comes from end on, up to reach()'s end
        qsizetype pageLength = 0;
    };
    /// What of a page of that length the piece [start, end) may read.
    static kit::Range reach(qsizetype start, qsizetype end, qsizetype pageLength);

    /// Colours the piece, whose text is [start(), end()) of the page, (on the calling
    /// thread) with the type of that name of `registry`, keeping the runs of `keys` and,
    /// with `outline`, what the pass tells an outline.
    void color(const Text& text, SyntaxManager* registry, const QString& typeName,
        const std::vector<kit::AttributeKey>& keys, bool outline);

private:
    void colorWith(const Text& text, SyntaxType* type, const std::vector<kit::AttributeKey>& keys, bool outline);

    qsizetype m_start;
    qsizetype m_end;
    qsizetype m_cutEnd; // where the piece was cut
    std::shared_ptr<const std::vector<qsizetype>> m_laterCuts;
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_cancelled { false };
    bool m_wantsLongerText = false;
    bool m_colored = false;
    bool m_endsOutside = false;
    Results<Run> m_runs;
    std::vector<KeyRuns> m_keyRuns;
    kit::OwnPagesList<Report> m_reports;
};

namespace coloringchunks {

/// The places where the text from `from` on is cut into pieces of about `length`
/// characters each: the start of a line that starts with "<" but not "</", the first at or after
/// each multiple of the length. The first is `from` itself, the last the text's end.
std::vector<qsizetype> cuts(const kit::TextStorage::SharedSnapshot& text, qsizetype from, qsizetype length);

/// Characters the worker threads have coloured in pieces since the program started
/// (a piece that takes in the pieces after it counts each try).
qsizetype charactersColoured();

/// The colouring threads that exist now, idle ones included. A thread ends a moment
/// after its last piece, giving back what its pass kept with it.
int threadsAlive();

/// The threads that colour pieces: one fewer than the processor's cores (at least one).
int workerCount();

/// Runs `job` on a colouring thread with a registry of languages of its own, read from
/// the folder of `settingsFrom` with its settings as they are now (taken on the calling
/// thread, which must be the main one), then `done` there once the registry is idle
/// again (so that releaseIdleRegistries(), called when told, reaches it). A registry
/// serves one job at a time.
void run(const SyntaxManager& settingsFrom, std::function<void(SyntaxManager*)> job, std::function<void()> done);

/// Lets go of the registries no job uses (a page has been coloured whole: they hold
/// megabytes of languages that the next large page can read again). They are
/// destroyed on a colouring thread.
void releaseIdleRegistries();

} // namespace coloringchunks
