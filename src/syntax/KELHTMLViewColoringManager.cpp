#include "syntax/KELHTMLViewColoringManager.h"

#include "support/Notifications.h"
#include "syntax/KELSyntaxTextView.h"
#include "kit/FreedMemory.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/OwnPages.h"
#include "kit/UserPause.h"
#include "kit/Timers.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"
#include "support/PreferenceController2.h"
#include "syntax/ColoringChunks.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/SyntaxInfo.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxStructureObserver.h"
#include "syntax/SyntaxType.h"

#include <QApplication>
#include <QMutex>
#include <QThreadPool>
#include <QWindow>
#include <algorithm>

using kit::Range;

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

qsizetype g_viewableLength = 0;
qsizetype g_parallelMinimum = 0;
qsizetype g_pieceLength = 0;
size_t g_runsPerSweep = 0;
bool g_stepEndsEachBatch = false;
// Characters of the pieces' text copied in one turn of the window at most.
constexpr qsizetype PieceCopyPerTurn = qsizetype(1) << 20;
qsizetype g_pieceCopyPerTurn = PieceCopyPerTurn;

} // namespace

struct KELHTMLViewColoringManager::WorkerLink
{
    QMutex mutex;
    KELHTMLViewColoringManager* manager = nullptr;
};

void KELHTMLViewColoringManager::setParallelColoringForTesting(
    qsizetype minimumLength, qsizetype pieceLength, size_t runsPerSweep, bool stepEndsEachBatch, qsizetype copyPerTurn)
{
    g_pieceCopyPerTurn = copyPerTurn > 0 ? copyPerTurn : PieceCopyPerTurn;
    g_parallelMinimum = minimumLength;
    g_pieceLength = pieceLength;
    g_runsPerSweep = runsPerSweep;
    g_stepEndsEachBatch = stepEndsEachBatch;
}

void KELHTMLViewColoringManager::setViewableColoringLengthForTesting(qsizetype length)
{
    g_viewableLength = std::max<qsizetype>(0, length);
}

KELHTMLViewColoringManager::KELHTMLViewColoringManager(QObject* parent)
    : QObject(parent)
    , m_workerLink(std::make_shared<WorkerLink>())
{
    m_workerLink->manager = this;
    m_segmentTimer.setSingleShot(true);
    m_viewableTimer.setSingleShot(true);
    connect(&m_segmentTimer, &QTimer::timeout, this, [this] { colorSegment(); });
    connect(&m_viewableTimer, &QTimer::timeout, this, [this] {
        if (m_viewableView)
            colorViewableTags(m_viewableView);
    });
    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    m_observerIds.append(center.addObserver(
        KELColoringSettingsChangedNotification, nullptr, [this](const kit::Notification&) { colorSettingsChanged(); },
        this));
    m_observerIds.append(center.addObserver(
        KELTextColorChangedNotification, nullptr, [this](const kit::Notification&) { textColorChanged(); }, this));
    m_observerIds.append(center.addObserver(
        KELUserDidEnterTextNotification, nullptr,
        [this](const kit::Notification& n) {
            for (const QPointer<KELSyntaxTextView>& view : std::as_const(m_textViews))
                if (view && static_cast<const void*>(view.data())
                        == n.object)
                    suggestCompletionIfAvailable(view, n.userInfo.value(KELUserDidEnterTextInsertedString).toString());
        },
        this));
    m_observerIds.append(center.addObserver(
        KELTextDidChangeNotification, nullptr,
        [this](const kit::Notification& n) {
            KELSyntaxTextView* view = m_codeCompletionTextView;
            if (view && static_cast<const void*>(view) == n.object)
                updateCompletions(view, false);
        },
        this));
    // The chain waits while the list is open.
    m_observerIds.append(center.addObserver(
        KELCompletionPanelDidCloseNotification, nullptr, [this](const kit::Notification&) { resumeIfShown(); }, this));
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // The list belongs to a window that is no longer in front.
            KELCompletionPanel* panel = KELCompletionPanel::shared();
            if (state != Qt::ApplicationActive && panel && panel->dataSource() == this && panel->isActive())
                panel->close();
            if (state == Qt::ApplicationActive)
                resumeIfShown();
        });
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            // The list follows the window it completes in: another window in front closes it.
            KELCompletionPanel* panel = KELCompletionPanel::shared();
            if (panel && panel->dataSource() == this && panel->isActive()) {
                QWidget* own = m_codeCompletionTextView ? m_codeCompletionTextView->window() : nullptr;
                const bool ours = window
                    && ((own && own->windowHandle() == window)
                        || (panel->panelWindow() && panel->panelWindow()->windowHandle() == window));
                if (!ours)
                    panel->close();
            }
            for (const QPointer<KELSyntaxTextView>& view : std::as_const(m_textViews))
                if (view && view->window() && view->window()->windowHandle() == window) {
                    windowDidBecomeKey(view->window());
                    return;
                }
        });
    }
}

KELHTMLViewColoringManager::~KELHTMLViewColoringManager()
{
    {
        QMutexLocker lock(&m_workerLink->mutex);
        m_workerLink->manager = nullptr;
    }
    dropPieces();
    invalidateTimers();
    if (KELCompletionPanel* panel = KELCompletionPanel::shared())
        panel->unsetDataSource(this);
    for (quint64 id : std::as_const(m_observerIds))
        kit::NotificationCenter::defaultCenter().removeObserver(id);
}

void KELHTMLViewColoringManager::addTextView(KELSyntaxTextView* view)
{
    if (!view)
        return;
    if (!m_textViews.isEmpty() && view->textStorage() != textStorage())
        kit::log(QStringLiteral("addTextView: called with textView with a different textStorage"));
    if (m_textViews.isEmpty() && view->textStorage()) {
        m_storage = view->textStorage();
        connect(m_storage, &kit::TextStorage::didProcessEditing, this, [this] { updateAfterEdit(); });
    }
    m_textViews.append(view);
    QPointer<KELSyntaxTextView> weakView(view);
    connect(view, &kit::TextView::selectionDidChange, this, [this, weakView] {
        if (weakView && weakView == m_codeCompletionTextView)
            updateCompletions(weakView, true);
        colorSegmentFromTimer();
    });
    connect(view, &kit::TextView::didMoveToWindow, this, [this] {
        if (resumeColoringWhenWindowBecomesKey())
            colorSegmentFromTimer();
    });
    kit::ScrollView* scrollView = view->enclosingScrollView();
    if (!scrollView) {
        kit::log(
            QStringLiteral("addTextView must be called on a textView that is in a scrollview (that will not change)"));
        return;
    }
    QPointer<KELSyntaxTextView> weak(view);
    connect(scrollView, &kit::ScrollView::boundsChanged, this, [this, weak] {
        if (weak)
            boundsDidChange(weak);
    });
}

kit::TextStorage* KELHTMLViewColoringManager::textStorage() const { return m_storage; }

KELSyntaxTextView* KELHTMLViewColoringManager::primaryTextView() const
{
    KELSyntaxTextView* first = nullptr;
    for (const QPointer<KELSyntaxTextView>& view : m_textViews) {
        if (!view)
            continue;
        if (!first)
            first = view;
        if (view->window() && view->window()->isActiveWindow())
            return view;
    }
    return first;
}

bool KELHTMLViewColoringManager::isPrimaryWindowActive() const
{
    KELSyntaxTextView* view = primaryTextView();
    return view && view->window() && view->window()->isActiveWindow();
}

bool KELHTMLViewColoringManager::isApplicationActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void KELHTMLViewColoringManager::invalidateTimers()
{
    m_segmentTimer.stop();
    m_isColoringWithTimer = false;
    m_viewableTimer.stop();
}

void KELHTMLViewColoringManager::setDisplayOnly(bool on)
{
    for (const QPointer<KELSyntaxTextView>& view : std::as_const(m_textViews))
        if (view)
            view->setInvalidateDisplayOnlyForAttributeChange(on);
}

void KELHTMLViewColoringManager::colorWithInfo(SyntaxInfo& info, qsizetype* correctColoringIndex)
{
    SyntaxType* type = syntaxType();
    kit::TextStorage* storage = textStorage();
    if (!type || !storage)
        return;
    info.setObserver(observer());
    type->colorHTMLView(storage, info, true, correctColoringIndex);
}

void KELHTMLViewColoringManager::colorAllTags()
{
    kit::TextStorage* storage = textStorage();
    if (!storage)
        return;
    const qsizetype length = storage->length();
    SyntaxInfo info(Range(0, length));
    info.setSwitchIndex(length);
    info.setMaxColoringLength(quint64(length));
    colorWithInfo(info, &m_correctColoringIndex);
}

void KELHTMLViewColoringManager::recolorAllTags()
{
    kit::TextStorage* storage = textStorage();
    if (!storage)
        return;
    if (storage->length() <= ColorAllAtOnceLimit) {
        colorAllTags();
        return;
    }
    setCorrectColoringIndex(0);
    if (KELSyntaxTextView* view = primaryTextView())
        colorViewableTags(view);
    else
        colorSegmentFromTimer();
}

void KELHTMLViewColoringManager::colorViewableTags(KELSyntaxTextView* view)
{
    if (!view || !textStorage())
        return;
    handleChangedTextColorIfNeeded();
    const Range visible = view->visibleRange();
    const qsizetype limit = g_viewableLength > 0 ? g_viewableLength : ViewableColoringLength;
    // The pass reads its start from states that may be stale beyond the colouring
    // index and may stop before they agree again: what lies there is no longer known
    // to agree with its own state.
    if (visible.location + 2 * limit > m_correctColoringIndex)
        m_agreedColoringEnd = 0;
    // A page just opened (or to be coloured anew) long enough for pieces: the worker
    // threads start on them now, not once the chain's first step comes round.
    if (m_correctColoringIndex == 0)
        startPiecesIfWorthIt();
    setDisplayOnly(true);
    // What a fold hides is not shown: the text after it is, and is coloured as soon.
    for (const Range& stretch : shownStretches(view, visible)) {
        SyntaxInfo info(stretch);
        info.setMaxColoringLength(quint64(limit));
        info.setLeavesUnfinishedStructures(true);
        // A scratch index: the visible pass neither moves the coloured prefix nor is
        // widened back to it.
        qsizetype scratch = 0;
        colorWithInfo(info, &scratch);
    }
    setDisplayOnly(false);
    colorSegmentFromTimer();
}

QList<Range> KELHTMLViewColoringManager::shownStretches(KELSyntaxTextView* view, Range visible)
{
    // Text hidden in a bubble shorter than this is coloured through: a stretch of its
    // own would cost more than the few characters.
    constexpr qsizetype ShortHiddenText = 64;
    QList<kit::DisplayUnit> units;
    if (view && view->layoutManager() && visible.length > 0)
        view->layoutManager()->displayUnitsInRange(visible, units);
    QList<Range> stretches;
    qsizetype from = visible.location;
    for (const kit::DisplayUnit& unit : std::as_const(units)) {
        if (unit.range.length < ShortHiddenText || unit.range.end() <= from)
            continue;
        // The bubble's first character stands for it on screen.
        const qsizetype shownEnd = std::min(unit.range.location + 1, visible.end());
        if (shownEnd > from)
            stretches.append(Range(from, shownEnd - from));
        from = std::max(from, unit.range.end());
        if (from >= visible.end())
            break;
    }
    if (from < visible.end() || stretches.isEmpty())
        stretches.append(Range(std::min(from, visible.end()), std::max<qsizetype>(0, visible.end() - from)));
    return stretches;
}

void KELHTMLViewColoringManager::colorViewableTagsFromTimer(KELSyntaxTextView* view)
{
    m_viewableView = view;
    m_viewableTimer.start(100);
}

void KELHTMLViewColoringManager::boundsDidChange(KELSyntaxTextView* view)
{
    kit::ScrollView* scrollView = view->enclosingScrollView();
    if (!scrollView || !scrollView->isVisible() || !scrollView->window())
        return;
    colorViewableTagsFromTimer(view);
}

void KELHTMLViewColoringManager::colorSegmentFromTimer()
{
    // A scheduled step runs soon anyway: steps are short, so an edit or a caret
    // move never needs to hold the chain back.
    if (m_isColoringWithTimer)
        return;
    colorSegmentFromTimer(RestartDelay);
}

bool KELHTMLViewColoringManager::isColoringComplete() const
{
    kit::TextStorage* storage = textStorage();
    // Signed: an empty or one-character text is complete.
    return !storage || m_correctColoringIndex >= storage->length() - 1;
}

void KELHTMLViewColoringManager::colorSegmentFromTimer(double seconds)
{
    if (m_isColoringWithTimer || !textStorage() || isColoringComplete())
        return;
    if (!m_pendingCompletion && (!isPrimaryWindowActive() || isCompletionPanelActive() || !isApplicationActive()))
        return;
    m_isColoringWithTimer = true;
    m_segmentTimer.start(int(std::max(0.0, seconds) * 1000.0 + 0.5));
}

void KELHTMLViewColoringManager::colorPass(double milliseconds)
{
    m_waitingForPiece = false;
    startPiecesIfWorthIt();
    if (applyPiece(milliseconds) || m_waitingForPiece)
        return;
    kit::TextStorage* storage = textStorage();
    const qsizetype from = m_correctColoringIndex;
    const qsizetype n = std::clamp<qsizetype>(qsizetype(m_charactersPerMillisecond * milliseconds), SegmentLength,
        std::max<qsizetype>(SegmentLength, storage->length() - from));
    // After an edit whose pass stopped early, the pass is asked for half its length and
    // may run on to the whole: past the half it stops where the new parse agrees with
    // the stored state again.
    const qsizetype asked = m_agreedColoringEnd > from ? std::max<qsizetype>(1, n / 2) : n;
    SyntaxInfo info(Range::intersection(Range(from, asked), Range(0, storage->length())));
    info.setMaxColoringLength(quint64(n));
    // A pass never runs over the start of the next piece: it stops just before it, where
    // the piece is applied if the pass ends there outside every structure.
    if (!m_pieces.empty() && m_pieces.front()->start() - 1 > from
        && info.switchIndex() > m_pieces.front()->start() - 1)
        info.setSwitchIndex(m_pieces.front()->start() - 1);
    QElapsedTimer clock;
    clock.start();
    setDisplayOnly(true);
    colorWithInfo(info, &m_correctColoringIndex);
    setDisplayOnly(false);
    m_outsideAt = info.endedOutsideStructures() && m_correctColoringIndex == qsizetype(info.finalColoringIndex())
        ? m_correctColoringIndex
        : -1;
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    const qsizetype done = m_correctColoringIndex - from;
    m_charactersColouredByPasses += std::max<qsizetype>(0, done);
    if (done > 0 && elapsed > 0.05) {
        // The text's density changes from part to part (markup dense with tags colours
        // slower than prose): believe a slower pass at once, a faster one by halves.
        const double rate = double(done) / elapsed;
        m_charactersPerMillisecond = std::clamp(
            rate < m_charactersPerMillisecond ? rate : 0.5 * (m_charactersPerMillisecond + rate), 200.0, 1e6);
    }
    // After the rate is learnt: the text passed over was not coloured by this pass.
    if (m_agreedColoringEnd > 0 && (m_correctColoringIndex >= m_agreedColoringEnd || !info.brokeEarly())) {
        // Ended where the new parse agrees with the state stored before an edit: what
        // follows up to where the old colouring was right needs nothing.
        m_correctColoringIndex = std::max(m_correctColoringIndex, std::min(m_agreedColoringEnd, storage->length()));
        m_agreedColoringEnd = 0;
    }
    if (m_correctColoringIndex <= from && !isColoringComplete()) {
        // Nothing gained (a pass that cannot get on): step over the range asked for
        // rather than ask for it again and again.
        m_correctColoringIndex = std::min<qsizetype>(from + n, storage->length());
    }
    m_colouredSinceComplete += std::max<qsizetype>(0, m_correctColoringIndex - from);
}

bool KELHTMLViewColoringManager::colorThroughIndex(qsizetype index, double milliseconds)
{
    kit::TextStorage* storage = textStorage();
    if (!storage || !syntaxType())
        return true;
    index = std::min<qsizetype>(index, storage->length() - 1);
    QElapsedTimer clock;
    clock.start();
    while (m_correctColoringIndex < index && !isColoringComplete()) {
        const double left = milliseconds < 0 ? 1e9 : milliseconds - double(clock.nsecsElapsed()) / 1e6;
        if (left <= 0)
            return false;
        // Passes of a few milliseconds, so that a limit is kept to within one.
        colorPass(std::min(left, StepMilliseconds / 4));
        if (m_waitingForPiece) {
            // A request with a limit leaves the piece to the steps; one without colours
            // that stretch itself.
            if (milliseconds >= 0)
                return false;
            popPiece();
            ++m_discardedPieces;
            m_waitingForPiece = false;
        }
    }
    return true;
}

void KELHTMLViewColoringManager::colorSegment()
{
    m_segmentTimer.stop();
    m_isColoringWithTimer = false;
    kit::TextStorage* storage = textStorage();
    if (!storage || !syntaxType() || isColoringComplete()) {
        runPendingCompletion();
        return;
    }
    kit::noteWindowStep();
    const double budget = isPrimaryWindowActive() ? StepMilliseconds : StepMilliseconds / 10;
    QElapsedTimer clock;
    clock.start();
    do {
        // Passes of a quarter of the step each: each pass has a cost of its own (its
        // resume, its edit batch), but one sized by the text just before may meet
        // markup ten times as dense, and a quarter of a step ten times over is still
        // far from holding up the window.
        const double left = budget - double(clock.nsecsElapsed()) / 1e6;
        colorPass(std::clamp(left, budget / 8, budget / 4));
    } while (!isColoringComplete() && !m_waitingForPiece && double(clock.nsecsElapsed()) / 1e6 < budget
        && !(m_pendingCompletion && m_pendingCompletion->selection.location <= m_correctColoringIndex));
    runPendingCompletion();
    if (isColoringComplete()) {
        // Colouring a long stretch anew (a page opened or replaced, a large edit undone)
        // let go of runs and outline items in many small blocks that the allocator
        // keeps for itself: they go back to the system.
        if (m_colouredSinceComplete >= LongRecolouring) {
            coloringchunks::releaseIdleRegistries();
            kit::giveBackFreedMemorySoon();
        }
        m_colouredSinceComplete = 0;
    }
    // The next step once the events that came meanwhile are handled; or once the piece
    // the colouring waits for is done.
    if (!m_waitingForPiece)
        colorSegmentFromTimer(0.0);
}

void KELHTMLViewColoringManager::startPiecesIfWorthIt()
{
    kit::TextStorage* storage = textStorage();
    SyntaxType* type = syntaxType();
    if (!storage || !type || !m_pieces.empty() || m_correctColoringIndex != 0)
        return;
    const qsizetype minimum = g_parallelMinimum > 0 ? g_parallelMinimum : ParallelColoringLength;
    const qsizetype length = storage->length();
    SyntaxManager* registry = type->manager();
    if (length < minimum || !registry || registry->folder().isEmpty() || m_piecesVersion == storage->charactersVersion())
        return;
    m_piecesVersion = storage->charactersVersion();
    // Four pieces a thread at least, so that the last ones to finish are short.
    const qsizetype pieceLength = g_pieceLength > 0
        ? g_pieceLength
        : std::clamp<qsizetype>(length / (4 * coloringchunks::workerCount()), SegmentLength, LongestPiece);
    const kit::TextStorage::SharedSnapshot text = storage->sharedSnapshot();
    // The first piece is short: the steps can start applying soon after the threads
    // have read their languages.
    const std::vector<qsizetype> head = coloringchunks::cuts(text, 0, std::max<qsizetype>(1, pieceLength / 8));
    std::vector<qsizetype> cuts { 0 };
    if (head.size() > 2) {
        const std::vector<qsizetype> rest = coloringchunks::cuts(text, head[1], pieceLength);
        cuts.insert(cuts.end(), rest.begin(), rest.end());
    } else {
        cuts.push_back(length);
    }
    std::vector<kit::AttributeKey> keys { kit::ForegroundColorKey };
    for (const SyntaxType* t : registry->allTypes())
        keys.push_back(t->typeKey());
    const QString typeName = type->typeName();
    // The outline's items are made on the worker threads too; another observer is told
    // by the passes here.
    const bool parseItems = dynamic_cast<KELDocumentStructure*>(observer()) != nullptr;
    if (observer() && !parseItems)
        return;
    std::weak_ptr<WorkerLink> link = m_workerLink;
    m_startPiece = [registry, typeName, keys, parseItems, link](const std::shared_ptr<ColoringChunk>& piece,
                                                                ColoringChunk::Text text) {
        coloringchunks::run(
            *registry,
            [piece, text = std::move(text), typeName, keys, parseItems](SyntaxManager* workerRegistry) mutable {
                piece->color(text, workerRegistry, typeName, keys, parseItems);
                text = {}; // before the window hears of the piece and copies the next
            },
            [piece, link] {
                // Only now: the page coloured whole lets go of the idle registries.
                piece->markFinished();
                if (const std::shared_ptr<WorkerLink> alive = link.lock()) {
                    QMutexLocker lock(&alive->mutex);
                    if (KELHTMLViewColoringManager* manager = alive->manager)
                        QMetaObject::invokeMethod(manager, [manager] { manager->pieceFinished(); }, Qt::QueuedConnection);
                }
            });
    };
    const auto laterCuts = std::make_shared<const std::vector<qsizetype>>(cuts);
    for (size_t k = 0; k + 1 < cuts.size(); ++k)
        m_pieces.push_back(std::make_shared<ColoringChunk>(cuts[k], cuts[k + 1], laterCuts));
    m_startedPieces = 0;
    startMorePieces();
}

void KELHTMLViewColoringManager::startMorePieces()
{
    // A thread that finished its piece takes the next at once, whether or not the steps
    // have applied it yet; what waits to be applied stays bounded all the same.
    const size_t threads = size_t(coloringchunks::workerCount());
    size_t running = 0;
    for (size_t k = 0; k < m_startedPieces; ++k)
        running += m_pieces[k]->isFinished() ? 0 : 1;
    kit::TextStorage* storage = textStorage();
    // Each piece is given its own copy of what it reads, made here as it starts: the
    // threads never hold the page's text, so that a key typed meanwhile edits it where
    // it is, and only the pieces under way are held twice. A turn copies a few
    // megabytes at most; the next turn goes on. (A piece started after an edit is given
    // the text as it is then: what it gives back does not fit, and is left, as for any
    // piece of a text edited meanwhile.) The budget is the turn's, whatever calls come in
    // it (a step that lets go of several pieces starts the next after each): it comes
    // back on the next turn.
    PieceCopy& copy = m_pieceCopy;
    while (storage && m_startPiece && running < threads + 1) {
        // A piece that ended inside a structure goes again first, over the pieces after it:
        // it comes before those not started yet.
        size_t next = 0;
        while (next < m_startedPieces && !(m_pieces[next]->isFinished() && m_pieces[next]->wantsLongerText()))
            ++next;
        const bool again = next < m_startedPieces;
        if (!again && (m_startedPieces >= m_pieces.size() || m_startedPieces >= 3 * threads + 2))
            break;
        const std::shared_ptr<ColoringChunk>& piece = m_pieces[again ? next : m_startedPieces];
        if (copy.copiedThisTurn >= g_pieceCopyPerTurn) {
            scheduleNextCopyTurn();
            break;
        }
        if (copy.piece != piece || copy.version != storage->charactersVersion() || copy.end != piece->end()) {
            const qsizetype length = storage->length();
            const Range reach = ColoringChunk::reach(piece->start(), piece->end(), length);
            copy.piece = piece;
            copy.version = storage->charactersVersion();
            copy.end = std::min(piece->end(), length);
            const qsizetype start = std::min(piece->start(), copy.end);
            copy.text.characters = kit::TextStorage::uninitializedText(copy.end - start);
            copy.text.before = storage->substring(Range(reach.location, start - reach.location));
            copy.text.after = storage->substring(Range(copy.end, std::max<qsizetype>(0, reach.end() - copy.end)));
            copy.text.pageLength = length;
            copy.copied = 0;
            copy.copiedThisTurn += copy.text.before.size() + copy.text.after.size();
            m_charactersCopiedForPieces += copy.text.before.size() + copy.text.after.size();
        }
        const qsizetype part = std::clamp<qsizetype>(g_pieceCopyPerTurn - copy.copiedThisTurn, 0,
                                                     copy.text.characters.size() - copy.copied);
        storage->copyCharacters(Range(piece->start() + copy.copied, part), copy.text.characters.data() + copy.copied);
        copy.copied += part;
        copy.copiedThisTurn += part;
        m_charactersCopiedForPieces += part;
        scheduleNextCopyTurn(); // which gives the budget back
        if (copy.copied < copy.text.characters.size())
            break;
        if (again)
            piece->restart();
        m_startPiece(piece, std::exchange(copy.text, {}));
        copy.piece.reset();
        if (!again)
            ++m_startedPieces;
        ++running;
    }
}

void KELHTMLViewColoringManager::scheduleNextCopyTurn()
{
    if (m_pieceCopy.resumeScheduled)
        return;
    m_pieceCopy.resumeScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_pieceCopy.resumeScheduled = false;
        m_pieceCopy.copiedThisTurn = 0;
        startMorePieces();
    });
}

namespace {
// A piece's results live in pages of their own, whose return to the system waits on
// every processor (long when they are all taken): the pieces the window is done with
// are let go on a pool thread. Their pages serve the pieces after them; once the last
// piece is let go of, they go back to the system.
void letGoOffTheWindow(std::vector<std::shared_ptr<ColoringChunk>> pieces, bool lastOfThem)
{
    if (pieces.empty())
        return;
    QThreadPool::globalInstance()->start([pieces = std::move(pieces), lastOfThem]() mutable {
        pieces.clear();
        if (lastOfThem)
            kit::giveBackKeptOwnPages();
    });
}
} // namespace

void KELHTMLViewColoringManager::popPiece()
{
    m_pieces.front()->cancel();
    std::vector<std::shared_ptr<ColoringChunk>> done(1);
    done.front().swap(m_pieces.front());
    m_pieces.erase(m_pieces.begin());
    m_applyKey = m_applyRun = m_applyReport = 0;
    if (m_startedPieces > 0)
        --m_startedPieces;
    if (m_pieces.empty())
        m_startPiece = nullptr;
    startMorePieces();
    letGoOffTheWindow(std::move(done), m_pieces.empty());
}

void KELHTMLViewColoringManager::dropPieces()
{
    for (const std::shared_ptr<ColoringChunk>& piece : m_pieces)
        piece->cancel();
    letGoOffTheWindow(std::exchange(m_pieces, {}), true);
    m_startedPieces = 0;
    m_startPiece = nullptr;
    m_pieceCopy.piece.reset();
    m_pieceCopy.text = {};
    m_applyKey = m_applyRun = m_applyReport = 0;
    m_waitingForPiece = false;
    m_piecesVersion = ~quint64(0);
}

void KELHTMLViewColoringManager::pieceFinished()
{
    startMorePieces();
    if (m_waitingForPiece && !m_pieces.empty() && m_pieces.front()->isFinished()
        && !m_pieces.front()->wantsLongerText()) {
        m_waitingForPiece = false;
        colorSegmentFromTimer(0.0);
    }
}

bool KELHTMLViewColoringManager::applyPiece(double milliseconds)
{
    kit::TextStorage* storage = textStorage();
    SyntaxType* type = syntaxType();
    // Pieces the colouring has gone past are of no use.
    while (!m_pieces.empty() && m_correctColoringIndex > m_pieces.front()->start() - 1
        && !(m_pieces.front()->start() == 0 && m_correctColoringIndex == 0)) {
        popPiece();
        ++m_discardedPieces;
    }
    if (m_pieces.empty() || !storage || !type)
        return false;
    ColoringChunk& piece = *m_pieces.front();
    if (m_correctColoringIndex != std::max<qsizetype>(0, piece.start() - 1))
        return false;
    if (!piece.isFinished() || piece.wantsLongerText()) {
        m_waitingForPiece = true;
        return false;
    }
    if (m_applyKey == 0 && m_applyRun == 0 && m_applyReport == 0) {
        // The worker began the piece outside every structure: so must the colouring here.
        const bool fits = piece.isColored() && piece.end() <= storage->length()
            && m_piecesVersion == storage->charactersVersion()
            && (piece.start() == 0 || m_outsideAt == piece.start() - 1);
        if (!fits) {
            popPiece();
            ++m_discardedPieces;
            return false;
        }
    }
    if (g_stepEndsEachBatch)
        milliseconds = 0;
    QElapsedTimer clock;
    clock.start();
    int operations = 0;
    auto timeIsUp = [&] { return (++operations & 127) == 0 && double(clock.nsecsElapsed()) / 1e6 >= milliseconds; };
    bool done = true;
    setDisplayOnly(true);
    storage->beginEditing();
    // A key's runs go in a few thousand at a time, each batch in one sweep over the
    // blocks it meets: a piece is long where the threads are few.
    const size_t runsPerSweep = g_runsPerSweep > 0 ? g_runsPerSweep : 4096;
    const std::vector<ColoringChunk::KeyRuns>& keyRuns = piece.keyRuns();
    thread_local std::vector<kit::AttributeRunList::RunStart> starts;
    for (; done && m_applyKey < keyRuns.size(); ++m_applyKey, m_applyRun = 0) {
        const ColoringChunk::KeyRuns& runs = keyRuns[m_applyKey];
        while (m_applyRun < runs.runs.size()) {
            const size_t first = m_applyRun;
            const size_t last = std::min(runs.runs.size(), first + runsPerSweep);
            starts.resize(last - first);
            for (size_t r = first; r < last; ++r)
                starts[r - first] = { piece.start() + qsizetype(runs.runs[r].start), runs.runs[r].id };
            const qsizetype end = last < runs.runs.size() ? piece.start() + qsizetype(runs.runs[last].start) : piece.end();
            storage->setValueRuns(runs.key, Range(starts.front().start, end - starts.front().start), starts);
            m_applyRun = last;
            if (double(clock.nsecsElapsed()) / 1e6 >= milliseconds
                && (m_applyRun < runs.runs.size() || m_applyKey + 1 < keyRuns.size())) {
                done = false;
                break;
            }
        }
        if (!done)
            break;
    }
    if (done) {
        auto* outline = dynamic_cast<KELDocumentStructure*>(observer());
        kit::OwnPagesList<ColoringChunk::Report>& reports = piece.reports();
        // Items found one after another go in together, in order with the clearings.
        thread_local std::vector<KELDocumentStructure::FoundItem> found;
        auto insertFound = [&] {
            if (!found.empty())
                outline->insertFoundItems(found);
        };
        while (outline && m_applyReport < reports.size()) {
            ColoringChunk::Report& report = reports[m_applyReport++];
            if (report.item) {
                found.push_back({ std::move(report.item), report.range(piece.start()) });
            } else {
                insertFound();
                outline->clearItemsInRange(report.range(piece.start()));
            }
            if (timeIsUp()) {
                done = m_applyReport >= reports.size();
                break;
            }
        }
        if (outline)
            insertFound();
    }
    storage->endEditing();
    setDisplayOnly(false);
    if (done) {
        const qsizetype before = m_correctColoringIndex;
        // As a pass leaves it: before the next piece's start, or the text's end.
        const qsizetype reached = piece.end() >= storage->length() ? storage->length() : piece.end() - 1;
        m_correctColoringIndex = std::max(m_correctColoringIndex, reached);
        m_outsideAt = piece.endsOutsideStructures() ? m_correctColoringIndex : -1;
        m_colouredSinceComplete += m_correctColoringIndex - before;
        popPiece();
        ++m_appliedPieces;
    }
    return true;
}

void KELHTMLViewColoringManager::runPendingCompletion()
{
    if (!m_pendingCompletion)
        return;
    const PendingCompletion pending = *m_pendingCompletion;
    if (pending.selection.location > m_correctColoringIndex && !isColoringComplete())
        return;
    m_pendingCompletion.reset();
    // Asked for at a caret that has moved since: the user went on.
    if (!pending.view || pending.view->selectedRange() != pending.selection)
        return;
    if (pending.automatic)
        suggestCompletionIfAvailable(pending.view, pending.inserted);
    else
        suggestCompletion(pending.view);
}

void KELHTMLViewColoringManager::resumeIfShown()
{
    KELSyntaxTextView* view = primaryTextView();
    if (view && view->isVisible())
        colorSegmentFromTimer();
}

Range KELHTMLViewColoringManager::rangeToColorAfterEditWithRange(Range editedRange, qsizetype) { return editedRange; }

void KELHTMLViewColoringManager::updateAfterEdit()
{
    kit::TextStorage* storage = textStorage();
    if (!storage || !(storage->editedMask() & kit::TextStorageEditedCharacters))
        return;
    // The pieces were coloured from the text before the edit.
    dropPieces();
    const Range edited = storage->editedRange();
    const qsizetype l = edited.location;
    const qsizetype k = edited.length;
    const qsizetype d = storage->changeInLength();
    const Range extra = rangeToColorAfterEditWithRange(edited, d);
    SyntaxInfo info(extra.location == kit::NotFound ? edited : Range::unionOf(edited, extra));
    const qsizetype length = storage->length();
    if (length >= 10 && k >= length - 10) {
        // A paste over the whole text: colour a bounded part now, the rest later.
        info.setSwitchIndex(l + 5 * SyntaxInfo::defaultColoringLength());
        info.setMaxColoringLength(quint64(5 * SyntaxInfo::defaultColoringLength()));
    }
    qsizetype& c = m_correctColoringIndex;
    const qsizetype oldEnd = l + k - d;
    qsizetype& agreed = m_agreedColoringEnd;
    if (agreed > l) {
        // Text after an edit before the colouring index keeps its colours, moved; an
        // edit beyond it is not coloured yet, so only the text before it is known.
        if (l < c && agreed >= oldEnd)
            agreed += d;
        else
            agreed = l;
    }
    bool colorNow = true;
    if (c >= oldEnd)
        c += d;
    else if (l < c)
        c = l;
    else if (c + 1000 < l)
        colorNow = false; // the background chain gets there
    if (colorNow) {
        // Colour the edit, what it touched and about a screen after it now, a large
        // edit (a paste, a step of Replace All) only from its start; where the old
        // state does not meet the new one soon after (a style sheet on one line, a
        // comment opened) the pass stops there, the colouring index falls back to that
        // point and the background chain colours the rest in steps.
        Range touched = info.colorRange();
        if (c == 0 && touched.location > 0) {
            // Nothing is known coloured yet (the page's first pieces still out): the pass
            // starts at the text's start, or the text before the edit would count as
            // coloured once it has passed the edit.
            SyntaxInfo fromStart(Range(0, touched.end()));
            fromStart.setSwitchIndex(info.switchIndex());
            fromStart.setMaxColoringLength(info.maxColoringLength() + quint64(touched.location));
            info = fromStart;
            touched = info.colorRange();
        }
        const qsizetype stop = std::min(std::max(l + k, touched.end()), touched.location + EditColoringLength)
            + EditColoringLength;
        if (info.switchIndex() > stop)
            info.setSwitchIndex(stop);
        const qsizetype known = c;
        colorWithInfo(info, &c);
        // Stopped before the index: the text up to it was right, and what lay beyond it
        // was right only if the parse agreed there, which no pass has seen yet.
        if (c < known)
            agreed = known;
    }
    if (agreed <= c)
        agreed = 0;
    colorSegmentFromTimer();
    QPointer<KELSyntaxTextView> view = primaryTextView();
    kit::performOnNextTurn(this, [view] {
        if (view)
            view->layoutVisibleText();
    });
}

void KELHTMLViewColoringManager::windowDidBecomeKey(QWidget* window)
{
    KELCompletionPanel* panel = KELCompletionPanel::shared();
    if (panel && panel->dataSource() == this && panel->isActive() && window != panel->panelWindow()
        && (!m_codeCompletionTextView || window != m_codeCompletionTextView->window()))
        panel->close();
    for (const QPointer<KELSyntaxTextView>& view : std::as_const(m_textViews))
        if (view && view->window() == window) {
            // The chain paused while the window was behind. A document's view that
            // shows resumes too; one in a hidden tab waits for its document's turn.
            if (resumeColoringWhenWindowBecomesKey() || view->isVisible())
                colorSegmentFromTimer();
            return;
        }
}

void KELHTMLViewColoringManager::colorSettingsChanged() { setCorrectColoringIndex(0); }

void KELHTMLViewColoringManager::handleChangedTextColorIfNeeded()
{
    if (!m_textColorChanged)
        return;
    m_textColorChanged = false;
    if (KELSyntaxTextView* view = primaryTextView())
        view->setTextColor(PreferenceController2::colorForKey(QStringLiteral("Text Color")));
}

// ---------------------------------------------------------------------------------------------
// Completion

KELCompletionPanel* g_completionPanel = nullptr;

KELCompletionPanel* KELCompletionPanel::shared() { return g_completionPanel; }

void KELCompletionPanel::setShared(KELCompletionPanel* panel) { g_completionPanel = panel; }

bool KELHTMLViewColoringManager::isCompletionPanelActive() const
{
    const KELCompletionPanel* panel = KELCompletionPanel::shared();
    return panel && panel->isActive();
}

std::optional<SyntaxCompletionResult> KELHTMLViewColoringManager::completionsAtCaret(
    KELSyntaxTextView* view, bool startCompletions)
{
    SyntaxType* type = syntaxType();
    kit::TextStorage* storage = view ? view->textStorage() : nullptr;
    if (!type || !storage)
        return std::nullopt;
    const qsizetype s = view->selectedRange().location;
    SyntaxInfo info(Range::intersection(Range(s, 1), Range(0, storage->length())));
    info.setCursorIndex(s);
    info.setMaxColoringLength(3000);
    info.setObserver(observer());
    return type->colorHTMLView(storage, info, startCompletions, &m_correctColoringIndex);
}

void KELHTMLViewColoringManager::setCompletions(const QList<std::shared_ptr<KELCompletion>>& completions)
{
    m_completions = completions;
    KELCompletionPanel* panel = KELCompletionPanel::shared();
    if (panel && panel->dataSource() == this)
        panel->reloadCompletions();
}

std::shared_ptr<KELCompletion> KELHTMLViewColoringManager::completionAtIndex(qsizetype index) const
{
    return index >= 0 && index < m_completions.size() ? m_completions.at(index) : nullptr;
}

void KELHTMLViewColoringManager::suggestCompletion(KELSyntaxTextView* view)
{
    if (!view || !view->textStorage())
        return;
    m_lastSelectedRange = view->selectedRange();
    view->scrollRangeToVisible(m_lastSelectedRange);
    m_pendingCompletion.reset();
    // The entries depend on what the text before the caret opened: colour up to it
    // first. Far beyond the coloured part, the chain gets there in steps and the
    // list opens then.
    if (m_lastSelectedRange.location > m_correctColoringIndex
        && !colorThroughIndex(m_lastSelectedRange.location, CompletionColoringMilliseconds)) {
        m_pendingCompletion = PendingCompletion { view, m_lastSelectedRange, false, QString() };
        colorSegmentFromTimer(0.0);
        return;
    }
    std::optional<SyntaxCompletionResult> result;
    if (m_lastSelectedRange.location <= m_correctColoringIndex || isColoringComplete())
        result = completionsAtCaret(view, true);
    if (!result)
        result.emplace();
    m_completions = result->completions();
    m_initialCompletionRange = result->maxCompletionRange();
    KELCompletionPanel* panel = KELCompletionPanel::shared();
    if (panel && panel->dataSource() == this) {
        m_codeCompletionTextView = view;
        panel->reloadCompletions();
        panel->showWindowWithCursorRect(view->cursorRectInScreenCoordinates());
    }
}

void KELHTMLViewColoringManager::suggestCompletionIfAvailable(KELSyntaxTextView* view, const QString& inserted)
{
    kit::TextStorage* storage = view ? view->textStorage() : nullptr;
    SyntaxType* type = syntaxType();
    KELCompletionPanel* panel = KELCompletionPanel::shared();
    if (!storage || !type || !panel || panel->isActive() || panel->dataSource() != this)
        return;
    const qsizetype s = view->selectedRange().location;
    if (s > m_correctColoringIndex && !isColoringComplete()) {
        // Typing ahead of the colouring: the list may open once the chain gets here.
        if (!inserted.isEmpty() && (inserted.back().isSpace() || kit::TextStorage::isLineTerminator(inserted.back())))
            return;
        m_pendingCompletion = PendingCompletion { view, view->selectedRange(), true, inserted };
        colorSegmentFromTimer(0.0);
        return;
    }
    SyntaxType* inner = type->nestedSyntaxTypeForKELHTMLView(storage, s, nullptr);
    if (!inner || !inner->usesAutoCompletion())
        return;
    if (!inserted.isEmpty() && (inserted.back().isSpace() || kit::TextStorage::isLineTerminator(inserted.back())))
        return;
    m_lastSelectedRange = view->selectedRange();
    std::optional<SyntaxCompletionResult> result = completionsAtCaret(view, false);
    if (!result || result->completions().isEmpty())
        return;
    m_completions = result->completions();
    m_initialCompletionRange = result->maxCompletionRange();
    m_codeCompletionTextView = view;
    // The list first, then the panel, which selects its first row: shown first, it
    // would select in the list before (none when that was empty) and keep that.
    panel->reloadCompletions();
    panel->showWindowWithCursorRect(view->cursorRectInScreenCoordinates());
}

void KELHTMLViewColoringManager::updateCompletions(KELSyntaxTextView* view, bool selectionChange)
{
    if (!view || view != m_codeCompletionTextView)
        return;
    kit::TextStorage* storage = view->textStorage();
    if (selectionChange
        && (view->selectedRange() == m_lastSelectedRange
            || (storage && (storage->editedMask() & kit::TextStorageEditedAttributes))))
        return;
    KELCompletionPanel* panel = KELCompletionPanel::shared();
    if (!panel || !panel->isActive())
        return;
    m_lastSelectedRange = view->selectedRange();
    std::optional<SyntaxCompletionResult> result = completionsAtCaret(view, true);
    const Range m = result ? result->maxCompletionRange() : Range(kit::NotFound, 0);
    const Range i = m_initialCompletionRange;
    if (m.location != kit::NotFound && i.location != kit::NotFound && i.location <= m.end() && i.end() >= m.location) {
        setCompletions(result->completions());
    } else {
        m_initialCompletionRange = Range(kit::NotFound, 0);
        panel->animateFadeOut();
    }
}

void KELHTMLViewColoringManager::applyCompletion(const std::shared_ptr<KELCompletion>& completion)
{
    if (!completion)
        return;
    const QString value = completion->value();
    if (value.isNull()) {
        kit::log(QStringLiteral("Completion has no value: %1").arg(completion->name()));
        return;
    }
    KELSyntaxTextView* view = m_codeCompletionTextView.data();
    if (!view || !view->textStorage())
        return;
    const Range range = completion->range();
    // The entry was found before later edits: never replace text that is not there.
    if (range.location == kit::NotFound || range.location < 0 || range.end() > view->textStorage()->length()) {
        kit::log(QStringLiteral("Completion range lies outside the text: %1").arg(completion->name()));
        return;
    }
    const qsizetype r = range.location;
    QString text = view->indentedStringForString(value, r);
    Range selection(r + text.size(), 0);
    // The first placeholder is a "<#" with its "#>" on the same line: a "<#" whose
    // line has none is text, and the search goes on after it.
    qsizetype open = -1;
    qsizetype close = -1;
    for (qsizetype from = 0; (open = text.indexOf(QLatin1String("<#"), from)) >= 0; from = open + 1) {
        qsizetype p = open + 2;
        while (p + 1 < text.size() && !(text.at(p) == u'#' && text.at(p + 1) == u'>') && !isLineBreak(text.at(p)))
            ++p;
        if (p + 1 < text.size() && text.at(p) == u'#' && text.at(p + 1) == u'>') {
            close = p;
            break;
        }
    }
    if (close >= 0) {
        const qsizetype length = close + 2 - open;
        if (length == 4) {
            text.remove(open, 4);
            selection = Range(r + open, 0);
        } else {
            selection = Range(r + open, length);
        }
    }
    view->replaceTextForCompletion(range, text, selection);
}
