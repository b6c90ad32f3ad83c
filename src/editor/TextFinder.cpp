/*
 * Runs the find panel's searches and replacements over the front editor's text. A command such as
 * find, replaceAll or findNonAscii fills in a Search with an expression compiled on the main
 * thread. startSearch copies the text and hands the Search to a detached worker thread, which
 * posts it back to the main thread. There searchDidFinish checks that it is still the current
 * search and that the text version has not changed, then finishFind or finishReplaceAll applies
 * the outcome. Only one search is current at a time: a new search, Escape, the deadline timer or
 * quitting cancels it through an atomic flag that the engine polls between stretches. Replace with
 * HTML Code uses the same worker-and-version scheme for large selections.
 */
#include "editor/TextFinder.h"

#include "support/DefaultsKeys.h"
#include "checker/KELSyntaxCheckTypeHTML.h"
#include "editor/EditorDocument.h"
#include "editor/KELHTMLView.h"
#include "kit/Accessibility.h"
#include "kit/Alert.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"
#include "support/Notifications.h"
#include "support/PreferenceController2.h"

#include <QApplication>
#include <QHash>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBoundaryFinder>

#include <array>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The search text shared by the find panel and batch find (this platform has no
// system-wide find pasteboard).
QString& findPasteboard()
{
    // A function-local static, made on first use and shared by every caller in the process; the
    // panel reads it on activation and writes it when the find string changes.
    static QString text;
    return text;
}

qint64 findRegexType()
{
    // Read afresh on every call, so a change to the preferred regular-expression language applies
    // to the next search.
    return kit::UserDefaults::standard().integerValue(KELFindRegexTypeKey);
}

} // namespace

// Modal alert for a pattern that does not compile; `fileExpression` picks the wording for a file
// expression rather than a find expression, and the language's name comes from the regex type.
void showInvalidRegularExpressionAlert(qint64 regexType, bool fileExpression)
{
    kit::Alert alert;
    alert.setMessageText(QStringLiteral("Invalid Regular Expression"));
    alert.setInformativeText(
        (fileExpression
                ? QStringLiteral("The specified file expression is invalid for the selected regular expression language (%1).")
                : QStringLiteral("The specified find expression is invalid for the selected regular expression language (%1)."))
            .arg(PreferenceController2::nameForRegexType(regexType)));
    alert.addButton(QStringLiteral("OK"));
    // Blocks until OK is pressed.
    alert.runModal();
}

namespace {

// The last of the matches in [from, end] as a search from `from` finds them one after
// the other ("333" for \d+ rather than its last digit, as Next from there would find it).
std::optional<kit::Range> previousMatch(const OGRegularExpression& expression, const QString& text, OgreOption options,
    qsizetype from, qsizetype end, kit::Error* error, const OgreShouldStop& shouldStop)
{
    // Only a reversed span gives nothing; end == from is still searched, so an empty match at that
    // point can be found.
    if (end < from)
        return std::nullopt;
    // A local error keeps a partial result from going back together with an error: on any failure
    // the error is passed up and nothing is returned.
    kit::Error failure;
    // The span becomes a location and a length: from 10 and end 25 give Range(10, 15).
    const auto last = expression.lastOfMatchesInString(text, options, kit::Range(from, end - from), &failure, shouldStop);
    if (!failure.isNull()) {
        kit::setError(error, failure);
        return std::nullopt;
    }
    if (!last)
        return std::nullopt;
    return last->rangeOfMatchedString();
}

} // namespace

// Clamps the selection to the text. Going forwards, it searches from the selection's end to the
// text's end; going backwards, from the text's start to the selection's start. With wrap, the
// other side is tried when nothing was found. The selected characters themselves are never
// searched, so Next from a found match moves past it. Example: on 100 characters with selection
// (40, 5), forwards tries [45, 100) and then [0, 40). Nothing found, or a failure, gives Range(0,
// 0); a failure also sets the error.
kit::Range findMatchInText(const OGRegularExpression& expression, const QString& text, kit::Range selectedRange,
    bool forwards, OgreOption options, bool wrap, kit::Error* error, const OgreShouldStop& shouldStop)
{
    const qsizetype length = text.size();
    // A negative location becomes 0 and one past the end becomes the length.
    const qsizetype start = qBound<qsizetype>(0, selectedRange.location, length);
    // The end is kept between start and the length: selection (90, 30) on 100 characters gives
    // start 90 and end 100.
    const qsizetype end = qBound<qsizetype>(start, selectedRange.location + selectedRange.length, length);
    // Shared by both lambdas. After the first failure every later call returns nothing, so the
    // wrapped search is not tried once a search has failed.
    kit::Error failure;
    auto first = [&](qsizetype from, qsizetype to) -> std::optional<kit::Range> {
        // A reversed span, or an earlier failure, skips the engine call.
        if (to < from || !failure.isNull())
            return std::nullopt;
        if (auto match = expression.matchInString(text, options, kit::Range(from, to - from), &failure, shouldStop))
            return match->rangeOfMatchedString();
        return std::nullopt;
    };
    auto last = [&](qsizetype from, qsizetype to) -> std::optional<kit::Range> {
        if (!failure.isNull())
            return std::nullopt;
        // previousMatch reports into `failure`, which also blocks the next call.
        return previousMatch(expression, text, options, from, to, &failure, shouldStop);
    };
    std::optional<kit::Range> found;
    if (forwards) {
        found = first(end, length);
        if (!found && wrap)
            found = first(0, start);
    } else {
        // Backwards: the last of the matches found walking from the text's start up to the
        // selection's start, the same one Next would reach from there.
        found = last(0, start);
        if (!found && wrap)
            found = last(end, length);
    }
    // An error wins over anything found: the caller gets Range(0, 0) and the error.
    if (!failure.isNull()) {
        kit::setError(error, failure);
        return kit::Range(0, 0);
    }
    // Range(0, 0) is the not-found value; finishFind treats any zero-length result as nothing
    // found.
    return found.value_or(kit::Range(0, 0));
}

// One search of the panel: what it looks for, a copy of the text it searches (owned by
// the worker), and what it found. The worker writes the outcome before it hands the
// search back; the main thread reads it after.
struct TextFinder::Search {
    SearchKind kind = SearchKind::Next;
    // Becomes null if the view is destroyed while the worker runs; searchDidFinish checks it
    // before using the view.
    QPointer<KELHTMLView> view;
    // Compiled on the main thread before the search starts; the worker only searches with it,
    // which the engine allows from any thread.
    std::optional<OGRegularExpression> expression;
    // The pattern as typed, kept for the log line written when the deadline stops the search.
    QString pattern;
    qint64 regexType = FindRegexTypeNone;
    OgreOption options = OgreNoneOption;
    bool wholeText = true; // Replace All's scope
    QString replacement;
    bool hidePanelOnSuccess = false;
    // Counts the starts of this search; searchDidFinish reruns it on a changed text only while
    // this is below 5.
    int runs = 0;

    // Set when the search starts.
    kit::Range selection;
    // The storage's characters version when the text was copied; a different version when the
    // search comes back means the outcome describes other text.
    quint64 textVersion = 0;
    // Atomic because the main thread sets it while the worker reads it through the engine's stop
    // callback.
    std::atomic<bool> cancelled {false};

    // The outcome.
    kit::Range found {0, 0};
    // Replace All's match ranges, in text order.
    std::vector<kit::Range> matches;
    PreparedReplacements prepared; // Replace All's
    // Set by the engine on failure: too much backtracking, or a cancel.
    kit::Error error;

    // Runs on the worker thread over the worker's copy of the text, and writes only this Search's
    // outcome fields.
    void run(const QString& text)
    {
        // The engine asks this between stretches; a relaxed load is enough because the flag
        // carries no other data.
        const OgreShouldStop stop = [this] { return cancelled.load(std::memory_order_relaxed); };
        switch (kind) {
        case SearchKind::Next:
        case SearchKind::Previous:
        case SearchKind::NonAscii:
            // Non-ASCII search goes forwards like Next; every panel search wraps.
            found = findMatchInText(*expression, text, selection, kind != SearchKind::Previous, options, true, &error, stop);
            break;
        case SearchKind::ReplaceAll: {
            // The enumerator is bounded by `selection`, which startSearch set to Replace All's
            // scope.
            OGRegularExpressionEnumerator all = expression->matchEnumeratorInString(text, options, selection, stop);
            // Each match once, empty ones too (the replacement goes in where they stand):
            // the enumerator looks for the next a character further after an empty one.
            while (const auto match = all.nextObject())
                matches.push_back(match->rangeOfMatchedString());
            // A failed or cancelled enumeration keeps no matches, so Replace All never replaces
            // only part of them.
            if (!all.error().isNull()) {
                error = all.error();
                matches.clear();
            }
            // Skipped when cancelled: searchDidFinish would drop the result anyway, because the
            // search is no longer current.
            if (!matches.empty() && !cancelled.load(std::memory_order_relaxed))
                prepared = prepareReplacements(text, matches, replacement, textVersion);
            break;
        }
        }
    }
};

TextFinder& TextFinder::sharedInstance()
{
    // A function-local static pointer: made on the first call and never deleted.
    static TextFinder* finder = new TextFinder; // lives for the process
    return *finder;
}

TextFinder::TextFinder()
{
    // Picks up a search string left in the shared string before the finder existed.
    loadFindStringFromPasteboard();
    // Each time the application becomes active the shared string is read again, so a string set
    // elsewhere in the meantime shows up in the panel.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            loadFindStringFromPasteboard();
    });
    // What the status line says (a count of replacements, "Not found") is about the
    // document it was said of: another document in front starts with a clear line.
    kit::NotificationCenter::defaultCenter().addObserver(KELActiveDocumentDidChangeNotification, nullptr,
        [this](const kit::Notification&) {
            // Cleared only while no search is running, so a running search's "Searching…" stays.
            if (!m_search && m_status)
                m_status->clear();
        }, this);
    m_searchingNotice.setSingleShot(true);
    // "Searching…" shows only when a search runs longer than 250 ms, so quick searches do not make
    // the status line flicker.
    m_searchingNotice.setInterval(250);
    connect(&m_searchingNotice, &QTimer::timeout, this, [this] { setStatus(tr("Searching…")); });
    m_searchDeadline.setSingleShot(true);
    // The deadline for a whole search; setSearchTimeLimitForTesting changes it.
    m_searchDeadline.setInterval(DefaultSearchTimeLimitMilliseconds);
    connect(&m_searchDeadline, &QTimer::timeout, this, [this] {
        if (!m_search)
            return;
        // The engine's step cannot be broken into: the worker is left to end on its own.
        kit::log(QStringLiteral("Regular expression search stopped after %1 ms: %2")
                     .arg(m_searchDeadline.interval())
                     .arg(m_search->pattern));
        // Cancelling sets the worker's flag and forgets the search, so its late result is ignored
        // when it arrives.
        cancelSearch();
        // A search stopped by the deadline counts as an unsuccessful find.
        m_lastFindWasSuccessful = false;
        reportSearchTookTooLong();
        // Observers learn that the search is over without waiting for the worker.
        Q_EMIT searchFinished();
    });
    // A worker must not outlive the application it reports to.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TextFinder::cancelSearch);
}

// ------------------------------------------------------------------------------ searching

kit::Range TextFinder::findString(const QString& search, const QString& text, kit::Range selectedRange,
    bool forwards, OgreOption options, bool wrap, qint64 regexType)
{
    // Built the same way as the panel builds its expression, with the given regex type in both
    // places.
    const FindParameters parameters(search, std::nullopt, options, regexType, regexType);
    const std::optional<OGRegularExpression> expression = parameters.findExpression();
    if (!expression) {
        showInvalidRegularExpressionAlert(regexType, false);
        return kit::Range(0, 0);
    }
    // Runs on the calling thread, with no stop callback and no error out-parameter.
    return findMatchInText(*expression, text, selectedRange, forwards, options, wrap);
}

void TextFinder::reportSearchTookTooLong()
{
    // The beep and the status line come in every case; the modal alert only when the panel is not
    // showing, since the visible panel's status line already says it.
    QApplication::beep();
    setStatus(tr("Search took too long"));
    if (m_panel && m_panel->isVisible())
        return;
    kit::Alert alert;
    alert.setMessageText(QStringLiteral("Search took too long"));
    alert.setInformativeText(QStringLiteral(
        "The regular expression needs too much work on this text, so the search was stopped. Try a simpler regular expression."));
    alert.addButton(QStringLiteral("OK"));
    alert.runModal();
}

void TextFinder::startSearch(std::shared_ptr<Search> search, KELHTMLView* view)
{
    // Only one search is current: the one before is cancelled before this one takes its place,
    // including when this is a rerun of the same Search.
    cancelSearch();
    search->view = view;
    // A rerun increments the count again; searchDidFinish limits the number of runs.
    ++search->runs;
    // A search run again (its text changed meanwhile) starts from nothing found.
    search->found = kit::Range(0, 0);
    search->matches.clear();
    search->prepared = {};
    search->error = kit::Error();
    kit::TextStorage* storage = view->textStorage();
    // The version is read before the text is copied, both on the main thread, so the two describe
    // the same text.
    search->textVersion = storage->charactersVersion();
    // The worker's own reference to the text: the editor's next edit gives the editor
    // a copy of its own while the worker still reads this one.
    auto text = std::make_shared<const QString>(storage->string());
    // Replace All's scope is clamped against this copy's length.
    const qsizetype length = text->size();
    if (search->kind == SearchKind::ReplaceAll && !search->wholeText) {
        const kit::Range selected = view->selectedRange();
        // The scope is clamped: on 100 characters, selection (90, 30) becomes (90, 10).
        search->selection.location = qBound<qsizetype>(0, selected.location, length);
        search->selection.length = qBound<qsizetype>(0, selected.length, length - search->selection.location);
    } else if (search->kind == SearchKind::ReplaceAll) {
        // Entire text: the scope is the whole copy.
        search->selection = kit::Range(0, length);
    } else {
        // Left unclamped here; findMatchInText clamps it.
        search->selection = view->selectedRange();
    }
    // From here m_search identifies the current search, and searchDidFinish compares against it.
    m_search = search;
    m_searchingNotice.start();
    m_searchDeadline.start();
    // A guarded pointer: the posted call checks it on the main thread before using the finder.
    QPointer<TextFinder> self(this);
    // Detached, so nothing joins the thread; the captured shared pointer keeps the Search alive
    // until both the worker and the posted call have finished with it.
    std::thread([search, text = std::move(text), self]() mutable {
        search->run(*text);
        // Releases the worker's copy before posting back, so the copy is not kept alive until the
        // main thread runs the call.
        text.reset();
        // Posted to the application object through a queued connection, so searchDidFinish runs on
        // the main thread; nothing is posted when no application exists.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [search, self] {
                if (self)
                    self->searchDidFinish(search);
            }, Qt::QueuedConnection);
    }).detach();
}

void TextFinder::cancelSearch()
{
    if (!m_search)
        return;
    // Asks the engine to stop at its next check. The worker still finishes and posts, but its
    // Search no longer equals m_search, so searchDidFinish ignores it.
    m_search->cancelled = true;
    m_search.reset();
    m_searchingNotice.stop();
    m_searchDeadline.stop();
    // Clears "Searching…" or any earlier status.
    setStatus(QString());
}

void TextFinder::setSearchTimeLimitForTesting(int milliseconds)
{
    // Zero or a negative value restores the default limit.
    m_searchDeadline.setInterval(milliseconds > 0 ? milliseconds : DefaultSearchTimeLimitMilliseconds);
}

void TextFinder::searchDidFinish(const std::shared_ptr<Search>& search)
{
    // Compares pointers: a cancelled search, or one replaced by a newer search, is ignored.
    if (search != m_search)
        return; // ended, or followed by another
    m_search.reset();
    m_searchingNotice.stop();
    m_searchDeadline.stop();
    KELHTMLView* view = search->view;
    // When the text changed during the search it runs again on the current text. runs is 1 after
    // the first start, so at most four reruns follow.
    if (view && view->textStorage()->charactersVersion() != search->textVersion && search->runs < 5) {
        // The text changed while it was searched: search it as it is now.
        startSearch(search, view);
        return;
    }
    // The view is gone, or the text still differs after the last run: the outcome is dropped and
    // the status cleared.
    if (!view || view->textStorage()->charactersVersion() != search->textVersion) {
        setStatus(QString());
    } else if (isSearchTookTooLongError(search->error)) {
        m_lastFindWasSuccessful = false;
        reportSearchTookTooLong();
    } else if (search->kind == SearchKind::ReplaceAll) {
        finishReplaceAll(*search, view);
    } else {
        finishFind(*search, view);
    }
    // Emitted on every path that reaches here, including a dropped outcome; a rerun returns before
    // this and emits once it is done.
    Q_EMIT searchFinished();
}

void TextFinder::finishFind(const Search& search, KELHTMLView* view)
{
    const kit::Range found = search.found;
    if (search.kind == SearchKind::NonAscii) {
        // Non-ASCII search only beeps when it finds nothing, and leaves the status line and
        // m_lastFindWasSuccessful unchanged.
        if (found.length == 0) {
            QApplication::beep();
            return;
        }
        view->setSelectedRange(found);
        view->scrollRangeToVisible(found);
        view->showFindIndicatorForRange(found);
        return;
    }
    // An empty match counts as not found.
    if (found.length > 0) {
        view->setSelectedRange(found);
        view->scrollRangeToVisible(found);
        view->showFindIndicatorForRange(found);
        m_lastFindWasSuccessful = true;
        setStatus(QString());
        // Only the Return-key path hides the panel, and only on success.
        if (search.hidePanelOnSuccess && m_panel)
            m_panel->hide();
        return;
    }
    m_lastFindWasSuccessful = false;
    QApplication::beep();
    setStatus(tr("Not found"));
    // After a failed Return-key search the field's text is selected, so typing replaces it.
    if (search.hidePanelOnSuccess && m_findField)
        m_findField->selectAll();
}

void TextFinder::finishReplaceAll(const Search& search, KELHTMLView* view)
{
    const qsizetype count = search.prepared.count();
    QPointer<TextFinder> self(this);
    // The "N replaced" status is set in the done callback, once the view has applied the edits,
    // which may be later. A zero count, or a refusal by replaceMatches, gives "Not found".
    if (count == 0 || !replaceMatches(view, search.prepared, QStringLiteral("Replace All"), [self, count] {
            if (self)
                self->setStatus(tr("%1 replaced").arg(count));
        })) {
        QApplication::beep();
        setStatus(tr("Not found"));
    }
}

// Zero when nothing was prepared.
qsizetype TextFinder::PreparedReplacements::count() const { return edits ? qsizetype(edits->size()) : 0; }

// Called on the worker. Each match range gets the same replacement text, and the undo is built
// from the original characters at each range in `text`.
TextFinder::PreparedReplacements TextFinder::prepareReplacements(const QString& text,
    const std::vector<kit::Range>& matches, const QString& replacement, quint64 textVersion)
{
    PreparedReplacements prepared;
    prepared.textVersion = textVersion;
    // No matches give no edits, so count() is 0.
    if (matches.empty())
        return prepared;
    auto edits = std::make_shared<kit::TextReplacements>();
    edits->reserve(matches.size());
    // Reserves room for every replacement's characters: 1000 matches of a 5-character replacement
    // reserve 5000.
    edits->texts.reserve(qsizetype(matches.size()) * replacement.size());
    for (const kit::Range& r : matches)
        edits->append(r, replacement);
    prepared.undo = std::make_shared<const kit::TextReplacements>(
        edits->inverted([&text](kit::Range r) { return QStringView(text).mid(r.location, r.length); }));
    // Moved only after the undo is built, since building the undo reads the edits.
    prepared.edits = std::move(edits);
    return prepared;
}

bool TextFinder::replaceMatches(KELHTMLView* view, const PreparedReplacements& prepared, const QString& actionName,
    std::function<void()> done)
{
    // Returns false with nothing changed when there is no view, no edits, or the view is not
    // editable. Returns true once the edits are handed to the view, and `done` runs later.
    if (!view || !prepared.edits || prepared.edits->isEmpty() || !view->isEditable())
        return false;
    // A batch still being made is finished first: the matches are of the text after it.
    kit::TextStorage* storage = view->textStorage();
    storage->finishPendingReplacements();
    // A text that changed since the matches were found is not replaced: the ranges would point at
    // other characters.
    if (storage->charactersVersion() != prepared.textVersion)
        return false;
    // Every match is replaced in one sweep over the text (a few on a large page, so that
    // the window keeps answering), and undone in one step; the text between the matches
    // keeps its attributes.
    view->breakUndoCoalescing();
    // The undo step is closed at once, not at the next turn of the event loop: by the
    // time a batch replace says it is done, every document it changed counts as edited.
    kit::UndoManager* um = view->editorUndoManager();
    // The group is opened and closed around the change, so the whole Replace All undoes as one
    // step.
    if (um)
        um->beginUndoGrouping();
    const bool accepted = view->shouldChangeTextInRanges(prepared.edits, prepared.undo);
    if (um) {
        // The action name is set only when the change was accepted.
        if (accepted)
            um->setActionName(actionName);
        um->endUndoGrouping();
    }
    if (!accepted)
        return false;
    // Nothing stays selected: a selection over the replaced text would be replaced by
    // the next key. The caret goes after the last replacement.
    const qsizetype caret = prepared.edits->ranges.back().end() + prepared.edits->changeInLength();
    QPointer<KELHTMLView> target(view);
    // Applying may finish after this returns; the callback checks again that the view still
    // exists.
    view->applyReplacements(prepared.edits, [target, caret, done = std::move(done)] {
        if (target) {
            // Clamped to the current length in case the text got shorter by then.
            target->setSelectedRange(kit::Range(qMin(caret, target->textStorage()->length()), 0));
            target->didChangeText();
        }
        if (done)
            done();
    });
    return true;
}

kit::Range TextFinder::findString(const QString& search, kit::Range selectedRange, bool forwards, OgreOption options,
    bool wrap)
{
    // Searches the front editor with the preferred regex type; with no editor the result is
    // Range(0, 0).
    KELHTMLView* view = textObjectToSearchIn();
    if (!view)
        return kit::Range(0, 0);
    return findString(search, view->string(), selectedRange, forwards, options, wrap, findRegexType());
}

kit::Range TextFinder::findString(const QString& search, kit::Range range, bool forwards, OgreOption options)
{
    // Unlike findMatchInText, this searches the range itself and never wraps: forwards gives the
    // first match inside it, backwards the last of its matches.
    KELHTMLView* view = textObjectToSearchIn();
    if (!view)
        return kit::Range(0, 0);
    const qint64 kind = findRegexType();
    const FindParameters parameters(search, std::nullopt, options, kind, kind);
    const std::optional<OGRegularExpression> expression = parameters.findExpression();
    if (!expression) {
        showInvalidRegularExpressionAlert(kind, false);
        return kit::Range(0, 0);
    }
    const QString text = view->string();
    const qsizetype from = qBound<qsizetype>(0, range.location, text.size());
    const qsizetype to = qBound<qsizetype>(from, range.location + range.length, text.size());
    if (forwards) {
        // No error out-parameter and no stop callback: a failure reads as not found.
        const auto match = expression->matchInString(text, options, kit::Range(from, to - from));
        return match ? match->rangeOfMatchedString() : kit::Range(0, 0);
    }
    return previousMatch(*expression, text, options, from, to, nullptr, {}).value_or(kit::Range(0, 0));
}

// ------------------------------------------------------------------------------ search text

void TextFinder::setFindString(const QString& string, bool writeToPasteboard)
{
    // An unchanged string does nothing: the field is not reselected and the shared string is not
    // written.
    if (string == m_findString)
        return;
    m_findString = string;
    if (m_findField) {
        m_findField->setText(string);
        m_findField->selectAll();
    }
    if (writeToPasteboard)
        loadFindStringToPasteboard();
}

void TextFinder::loadFindStringFromPasteboard()
{
    // An empty shared string never clears the current find string.
    if (!findPasteboard().isEmpty())
        setFindString(findPasteboard(), false);
}

void TextFinder::loadFindStringToPasteboard()
{
    findPasteboard() = m_findString;
}

// ------------------------------------------------------------------------------ panel

QDialog* TextFinder::findPanel()
{
    // The panel is built on first use; every panel command goes through here before it reads a
    // field.
    if (!m_panel)
        loadUI();
    return m_panel;
}

void TextFinder::loadUI()
{
    // A parentless tool window, not modal, so the editor stays usable while it is open.
    auto* panel = new QDialog(nullptr, Qt::Tool);
    panel->setObjectName(QStringLiteral("Find"));
    panel->setWindowTitle(tr("Find"));
    panel->setModal(false);
    auto* grid = new QGridLayout(panel);
    m_findField = new QLineEdit(panel);
    m_findField->setObjectName(QStringLiteral("findTextField"));
    m_findField->setAccessibleName(tr("Find"));
    m_replaceField = new QLineEdit(panel);
    m_replaceField->setObjectName(QStringLiteral("replaceTextField"));
    m_replaceField->setAccessibleName(tr("Replace with"));
    grid->addWidget(new QLabel(tr("Find:"), panel), 0, 0);
    grid->addWidget(m_findField, 0, 1, 1, 4);
    grid->addWidget(new QLabel(tr("Replace with:"), panel), 1, 0);
    grid->addWidget(m_replaceField, 1, 1, 1, 4);
    m_ignoreCase = new QCheckBox(tr("Ignore case"), panel);
    m_ignoreCase->setObjectName(QStringLiteral("ignoreCaseButton"));
    grid->addWidget(m_ignoreCase, 2, 1);
    m_scope = new QButtonGroup(panel);
    auto* whole = new QRadioButton(tr("Entire text"), panel);
    auto* selection = new QRadioButton(tr("Selection"), panel);
    whole->setChecked(true);
    // The button ids are what replaceAll reads to choose the scope.
    m_scope->addButton(whole, ReplaceAllScopeEntireText);
    m_scope->addButton(selection, ReplaceAllScopeSelection);
    grid->addWidget(new QLabel(tr("Replace All scope:"), panel), 3, 0);
    grid->addWidget(whole, 3, 1);
    grid->addWidget(selection, 3, 2);
    m_status = new QLabel(panel);
    m_status->setObjectName(QStringLiteral("statusField"));
    grid->addWidget(m_status, 4, 0, 1, 5);
    auto* buttons = new QHBoxLayout;
    auto addButton = [&](const QString& title, const QString& name, void (TextFinder::*action)()) {
        auto* button = new QPushButton(title, panel);
        button->setObjectName(name);
        // Not auto-default, so Return in the find field is not also taken by a button.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
        return button;
    };
    addButton(tr("Replace All"), QStringLiteral("replaceAll"), &TextFinder::replaceAll);
    addButton(tr("Replace"), QStringLiteral("replace"), &TextFinder::replace);
    addButton(tr("Replace && Find"), QStringLiteral("replaceAndFind"), &TextFinder::replaceAndFind);
    addButton(tr("Previous"), QStringLiteral("findPrevious"), &TextFinder::findPrevious);
    // Kept so other code can reach the Next button.
    m_findNextButton = addButton(tr("Next"), QStringLiteral("findNext"), &TextFinder::findNext);
    // Return in the find field finds and puts the panel away (no default button, so
    // the key is not taken twice).
    grid->addLayout(buttons, 5, 0, 1, 5);
    // The field shows the current find string from the moment it is built.
    m_findField->setText(m_findString);
    connect(m_findField, &QLineEdit::returnPressed, this, &TextFinder::findNextAndOrderFindPanelOut);
    // The Find Next and Find Previous keys work in the panel too (it has no menu bar).
    for (const auto& [keys, method] : {std::pair{QKeySequence::FindNext, &TextFinder::findNext},
                                       std::pair{QKeySequence::FindPrevious, &TextFinder::findPrevious}}) {
        auto* shortcut = new QShortcut(keys, panel);
        // Each shortcut belongs to the panel, so it works only while the panel is the active
        // window.
        connect(shortcut, &QShortcut::activated, this, method);
    }
    // Escape stops a search under way; without one it puts the panel away.
    panel->installEventFilter(this);
    m_panel = panel;
}

bool TextFinder::eventFilter(QObject* watched, QEvent* event)
{
    // Escape is taken only while a search is running; otherwise the key goes on to the dialog,
    // which closes on Escape.
    if (watched == m_panel && event->type() == QEvent::KeyPress && m_search
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelSearch();
        // Observers learn that the search is over, as they do for any other ending.
        Q_EMIT searchFinished();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TextFinder::orderFrontFindPanel()
{
    QDialog* panel = findPanel();
    // The field's text is selected so that typing replaces it.
    m_findField->selectAll();
    panel->show();
    panel->raise();
    panel->activateWindow();
    m_findField->setFocus();
}

void TextFinder::setStatus(const QString& text)
{
    if (m_status)
        m_status->setText(text);
    // A reader hears the outcome wherever the search was started from.
    kit::announceStatus(m_status && m_status->isVisible() ? static_cast<QWidget*>(m_status) : QApplication::activeWindow(), text);
}

OgreOption TextFinder::panelOptions() const
{
    // Multiline is always on, so "." also matches a line end; ignore case comes from the checkbox
    // and is off before the panel exists.
    OgreOption options = OgreMultilineOption;
    if (m_ignoreCase && m_ignoreCase->isChecked())
        options |= OgreIgnoreCaseOption;
    return options;
}

// ------------------------------------------------------------------------------ commands

void TextFinder::setTextViewProviderForTesting(std::function<KELHTMLView*()> provider)
{
    m_viewProvider = std::move(provider);
}

void TextFinder::setEntityLookupForTesting(std::function<std::optional<QString>(const QString&)> lookup)
{
    m_entityLookup = std::move(lookup);
}

KELHTMLView* TextFinder::textObjectToSearchIn() const
{
    // A provider installed for testing takes precedence; otherwise the active document's text
    // view, or null when there is none.
    if (m_viewProvider)
        return m_viewProvider();
    EditorDocumentSource* documents = EditorDocumentSource::available();
    EditorDocument* document = documents ? documents->activeDocument() : nullptr;
    return document ? document->textView() : nullptr;
}

void TextFinder::performFindPanelAction(int tag)
{
    // Tag 1 shows the panel, 2 finds forwards, 3 backwards, 7 takes the find string from the
    // selection; any other tag beeps.
    switch (tag) {
    case 1:
        orderFrontFindPanel();
        break;
    case 2:
    case 3:
        // What the panel's field shows now is what the keys find.
        if (m_findField)
            setFindString(m_findField->text());
        // Runs even when the panel was never built; the find string is then the one already held.
        find(tag == 2);
        break;
    case 7:
        takeFindStringFromSelection();
        break;
    default:
        QApplication::beep();
        break;
    }
}

bool TextFinder::validateFindPanelAction(const QString&) const
{
    // Viewing mode does not exist here, so every command needs only an editor.
    return textObjectToSearchIn() != nullptr;
}

void TextFinder::findNext()
{
    // Builds the panel if needed, so m_findField exists before it is read.
    findPanel();
    setFindString(m_findField->text());
    find(true);
}

void TextFinder::findPrevious()
{
    findPanel();
    setFindString(m_findField->text());
    find(false);
}

void TextFinder::find(bool forwards)
{
    // Reset first, so every early return leaves it false.
    m_lastFindWasSuccessful = false;
    KELHTMLView* view = textObjectToSearchIn();
    // The hide-on-success request is read and cleared, so it applies to this find only.
    const bool hidePanel = std::exchange(m_hidePanelOnSuccess, false);
    // An empty text or an empty find string ends as "Not found" without starting a worker, and any
    // running search is cancelled.
    if (!view || view->textStorage()->length() == 0 || m_findString.isEmpty()) {
        cancelSearch();
        QApplication::beep();
        setStatus(tr("Not found"));
        if (hidePanel && m_findField)
            m_findField->selectAll();
        Q_EMIT searchFinished();
        return;
    }
    auto search = std::make_shared<Search>();
    search->kind = forwards ? SearchKind::Next : SearchKind::Previous;
    search->regexType = findRegexType();
    search->options = panelOptions();
    search->pattern = m_findString;
    search->hidePanelOnSuccess = hidePanel;
    // Compiled here on the main thread; an invalid pattern never reaches a worker.
    search->expression = FindParameters(m_findString, std::nullopt, search->options, search->regexType, search->regexType)
                             .findExpression();
    if (!search->expression) {
        cancelSearch();
        showInvalidRegularExpressionAlert(search->regexType, false);
        QApplication::beep();
        setStatus(tr("Not found"));
        Q_EMIT searchFinished();
        return;
    }
    // Results arrive later through searchDidFinish.
    startSearch(search, view);
}

void TextFinder::findNextAndOrderFindPanelOut()
{
    // The panel goes away when the search finds something.
    m_hidePanelOnSuccess = true;
    findNext();
}

void TextFinder::replace()
{
    findPanel();
    KELHTMLView* view = textObjectToSearchIn();
    // With no editable view nothing is replaced and the status is cleared.
    if (!view || !view->isEditable()) {
        QApplication::beep();
        setStatus(QString());
        return;
    }
    const kit::Range selected = view->selectedRange();
    const QString replacement = m_replaceField->text();
    // The selected characters, whatever they are, are replaced as one undoable "Replace" with the
    // replace field's text.
    view->replaceCharactersWithUndoInRange(selected, replacement, kit::Range(selected.location, replacement.size()),
        selected, QStringLiteral("Replace"));
    setStatus(QString());
}

void TextFinder::replaceAndFind()
{
    replace();
    // Runs even when the replace before it beeped.
    findNext();
}

void TextFinder::replaceAll()
{
    findPanel();
    KELHTMLView* view = textObjectToSearchIn();
    if (!view || !view->isEditable()) {
        cancelSearch();
        setStatus(QString());
        QApplication::beep();
        return;
    }
    setFindString(m_findField->text());
    auto search = std::make_shared<Search>();
    search->kind = SearchKind::ReplaceAll;
    search->regexType = findRegexType();
    search->options = panelOptions();
    search->pattern = m_findString;
    // The radio button's id chooses between the entire text and the selection.
    search->wholeText = m_scope->checkedId() == ReplaceAllScopeEntireText;
    search->replacement = m_replaceField->text();
    // An empty find string leaves no expression, which ends as "Not found" without an alert.
    if (!m_findString.isEmpty())
        search->expression = FindParameters(m_findString, std::nullopt, search->options, search->regexType,
            search->regexType).findExpression();
    if (!search->expression) {
        cancelSearch();
        if (!m_findString.isEmpty())
            showInvalidRegularExpressionAlert(search->regexType, false);
        QApplication::beep();
        setStatus(tr("Not found"));
        Q_EMIT searchFinished();
        return;
    }
    startSearch(search, view);
}

void TextFinder::takeFindStringFromSelection()
{
    KELHTMLView* view = textObjectToSearchIn();
    if (!view)
        return;
    const kit::Range selected = view->selectedRange();
    // The selected characters become the find string, and the field when the panel exists.
    setFindString(view->string().mid(selected.location, selected.length));
}

void TextFinder::jumpToSelection()
{
    KELHTMLView* view = textObjectToSearchIn();
    if (!view)
        return;
    // Brings the selection into view and marks it, without changing it.
    view->scrollRangeToVisible(view->selectedRange());
    view->showFindIndicatorForRange(view->selectedRange());
}

void TextFinder::findNonAscii()
{
    KELHTMLView* view = textObjectToSearchIn();
    if (!view) {
        QApplication::beep();
        return;
    }
    auto search = std::make_shared<Search>();
    // A fixed pattern that matches any non-ASCII character. It is compiled without options, so the
    // panel's checkbox does not apply, and the search goes forwards with wrap from the selection's
    // end.
    search->kind = SearchKind::NonAscii;
    search->regexType = FindRegexTypeAdvanced;
    search->pattern = QStringLiteral("[[:^ascii:]]");
    search->expression = OGRegularExpression::regularExpressionWithString(search->pattern);
    startSearch(search, view);
}

std::optional<QString> TextFinder::entityReference(const QString& character) const
{
    // A lookup installed for testing takes precedence over the HTML table.
    if (m_entityLookup)
        return m_entityLookup(character);
    return KELSyntaxCheckTypeHTML::sharedInstance().entityReferenceForCharacter(character);
}

namespace {

using EntityLookup = std::function<std::optional<QString>(const QString&)>;

// The selected text with every composed character sequence as its named reference when
// the table has one, else as hexadecimal references of its code points. A character
// of ASCII followed by another (the bulk of a page) is a sequence alone, save a CR
// before LF; the boundary finder is asked only about the rest, and each sequence is
// looked up once.
QString htmlCodeFor(QStringView selected, const EntityLookup& lookup, const std::atomic<bool>* cancelled = nullptr)
{
    // The boundary finder works on this copy, and every index below is an index into it.
    const QString text = selected.toString();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // One cached code per ASCII character; an empty slot means the character has not been looked
    // up yet, since codeOf never returns an empty string for one character.
    std::array<QString, 128> ascii;
    QHash<QString, QString> others;
    // The named reference when the lookup has one; otherwise each code point as a hexadecimal
    // reference, so U+00E9 gives "&#xe9;".
    auto codeOf = [&lookup](const QString& character) {
        if (std::optional<QString> entity = lookup(character))
            return *entity;
        const QList<uint> codePoints = character.toUcs4();
        if (codePoints.size() > 1)
            kit::log(QStringLiteral("Error getting utf32 code for character: %1").arg(character));
        // A sequence of several code points keeps every one of them.
        QString coded;
        for (uint codePoint : codePoints)
            coded += QStringLiteral("&#x%1;").arg(codePoint, 0, 16);
        return coded;
    };
    QString coded;
    // Reserves six characters per input character, the size of a short hexadecimal reference.
    coded.reserve(text.size() * 6);
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        // The cancel flag is read when the position lands on a multiple of 65536; a cancel returns
        // an empty string.
        if ((start & 0xFFFF) == 0 && cancelled && cancelled->load(std::memory_order_relaxed))
            return QString();
        const char16_t c = text[start].unicode();
        // The fast path covers an ASCII character, other than CR, that is followed by ASCII or by
        // the end. CR LF, and an ASCII base followed by a combining mark, go to the boundary
        // finder so each stays one sequence.
        if (c < 0x80 && c != u'\r' && (start + 1 == n || text[start + 1].unicode() < 0x80)) {
            QString& known = ascii[c];
            if (known.isEmpty())
                known = codeOf(QString(QChar(c)));
            coded += known;
            ++start;
            continue;
        }
        graphemes.setPosition(start);
        qsizetype next = graphemes.toNextBoundary();
        // When no later boundary is found, the rest of the text is taken as one piece, so the loop
        // still ends.
        if (next <= start)
            next = n;
        const QString character = text.mid(start, next - start);
        auto it = others.constFind(character);
        // Each distinct sequence is looked up once and then reused from the hash.
        if (it == others.constEnd())
            it = others.insert(character, codeOf(character));
        coded += *it;
        start = next;
    }
    return coded;
}

} // namespace

void TextFinder::replaceWithHTMLCode()
{
    KELHTMLView* view = textObjectToSearchIn();
    if (!view)
        return;
    QList<kit::Range> ranges;
    qsizetype total = 0;
    // Empty selections are skipped; total counts the characters to be coded.
    for (const kit::Range range : view->selectedRanges())
        if (range.length > 0) {
            ranges << range;
            total += range.length;
        }
    // Sorted from the last range to the first, so replacing one range does not move the ones still
    // to be replaced: a range at 50 is replaced before one at 10.
    std::sort(ranges.begin(), ranges.end(), [](kit::Range a, kit::Range b) { return a.location > b.location; });
    // Each range becomes its own undoable replacement; codes[k] belongs to ranges[k].
    auto apply = [](KELHTMLView* view, const QList<kit::Range>& ranges, const std::vector<QString>& codes) {
        for (qsizetype k = 0; k < ranges.size(); ++k) {
            // Checked for each range, and a range that cannot be changed is logged and skipped.
            if (!view->isEditable()) {
                kit::log(QStringLiteral("Couldn't change text in replaceWithHTMLCode"));
                continue;
            }
            const kit::Range range = ranges[k];
            const QString& coded = codes[size_t(k)];
            view->replaceCharactersWithUndoInRange(range, coded, kit::Range(range.location, coded.size()), range,
                QStringLiteral("Replace with HTML Code"));
        }
    };
    // By default the lookup is the HTML table.
    EntityLookup lookup = m_entityLookup ? m_entityLookup : EntityLookup([](const QString& character) {
        return KELSyntaxCheckTypeHTML::sharedInstance().entityReferenceForCharacter(character);
    });
    // A few screens are coded at once; more (a whole large page selected) on a worker,
    // and put in place when it is done, unless the text changed meanwhile.
    constexpr qsizetype AtOnce = 65536;
    // Up to 65536 selected characters in total are coded at once on the main thread.
    if (total <= AtOnce) {
        std::vector<QString> codes;
        for (const kit::Range range : ranges)
            codes.push_back(htmlCodeFor(QStringView(view->string()).mid(range.location, range.length), lookup));
        apply(view, ranges, codes);
        return;
    }
    // The table is read before the worker starts, so the worker only looks things up.
    lookup(QStringLiteral("&"));
    if (m_htmlCoding)
        m_htmlCoding->store(true); // the one before gives way
    m_htmlCoding = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> cancelled = m_htmlCoding;
    auto text = std::make_shared<const QString>(view->string());
    // The version at the time of the copy; the result is applied only if the text still has it.
    const quint64 version = view->textStorage()->charactersVersion();
    QPointer<KELHTMLView> target(view);
    QPointer<TextFinder> self(this);
    std::thread([text = std::move(text), ranges, lookup = std::move(lookup), cancelled, version, target, self,
                    apply]() mutable {
        auto codes = std::make_shared<std::vector<QString>>();
        for (const kit::Range range : ranges) {
            codes->push_back(htmlCodeFor(QStringView(*text).mid(range.location, range.length), lookup, cancelled.get()));
            // Checked after each range; a cancelled worker stops without posting anything.
            if (cancelled->load())
                return;
        }
        text.reset();
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [ranges, codes, cancelled, version, target, self, apply] {
                // The member is cleared only if it still holds this job's flag and not a newer
                // job's.
                if (self && self->m_htmlCoding == cancelled)
                    self->m_htmlCoding.reset();
                // A job that was cancelled, or whose view is gone, changes nothing.
                if (cancelled->load() || !target)
                    return;
                if (target->textStorage()->charactersVersion() != version) {
                    // Typed over while it was coded: what was selected is gone.
                    QApplication::beep();
                    return;
                }
                // The ranges index the text as it was copied, which the version check shows is
                // unchanged.
                apply(target, ranges, *codes);
            }, Qt::QueuedConnection);
    }).detach();
}
