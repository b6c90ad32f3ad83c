#pragma once
// The one Find/Replace panel: searches the active document's editor forwards or
// backwards with wrap-around, replaces one match or all of them (in the whole text or
// the selection) as one undo step, finds the next non-ASCII character and turns the
// selected characters into HTML character references. Its search is also the
// regular-expression search other parts of the program use.
//
// The panel's searches run on a worker over a copy of the text the worker holds, so
// the window answers while a long page is searched; the result is applied when it
// comes back, if the text is still the one searched (else the search runs again).

#include "editor/FindParameters.h"
#include "kit/Types.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kit {
struct TextReplacements;
}
class KELHTMLView;
class QButtonGroup;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

class TextFinder : public QObject
{
    Q_OBJECT
public:
    static constexpr int ReplaceAllScopeEntireText = 42;
    static constexpr int ReplaceAllScopeSelection = 43;

    static TextFinder& sharedInstance();

    // --- Searching (also used by other parts of the program).
    /// The match after (or before) the selection, with wrap when asked; {0, 0} when
    /// nothing matched or the pattern is invalid (then an alert says so).
    kit::Range findString(const QString& search, const QString& text, kit::Range selectedRange, bool forwards,
        OgreOption options, bool wrap, qint64 regexType);
    /// The same on the text of the active editor, with the kind from "Find Regex Type".
    kit::Range findString(const QString& search, kit::Range selectedRange, bool forwards, OgreOption options,
        bool wrap);
    /// The first (forwards) or last (backwards) match inside the range of the active editor's text.
    kit::Range findString(const QString& search, kit::Range range, bool forwards, OgreOption options);

    // --- The search text.
    QString findString() const { return m_findString; }
    void setFindString(const QString& string) { setFindString(string, true); }
    void setFindString(const QString& string, bool writeToPasteboard);
    void loadFindStringFromPasteboard();
    void loadFindStringToPasteboard();

    // --- The panel.
    QDialog* findPanel();
    void orderFrontFindPanel();
    QLineEdit* findTextField() { findPanel(); return m_findField; }
    QLineEdit* replaceTextField() { findPanel(); return m_replaceField; }
    QCheckBox* ignoreCaseButton() { findPanel(); return m_ignoreCase; }
    QButtonGroup* replaceAllScopeMatrix() { findPanel(); return m_scope; }
    QLabel* statusField() { findPanel(); return m_status; }
    bool lastFindWasSuccessful() const { return m_lastFindWasSuccessful; }

    // --- Commands.
    KELHTMLView* textObjectToSearchIn() const;
    /// Menu command with the item's tag: 1 show panel, 2 next, 3 previous, 7 use selection.
    void performFindPanelAction(int tag);
    bool validateFindPanelAction(const QString& action) const;
    void findNext();
    void findPrevious();
    /// Starts a search from the selection (ending one under way); its outcome arrives
    /// later: lastFindWasSuccessful() and searchFinished().
    void find(bool forwards);
    void findNextAndOrderFindPanelOut();
    void replace();
    void replaceAndFind();
    void replaceAll();
    void takeFindStringFromSelection();
    void jumpToSelection();
    void findNonAscii();
    void replaceWithHTMLCode();

    /// Replaces the matches (ranges of the view's text, in text order, apart) by the
    /// replacement as it stands, as Replace All does: one edit and one undo step under
    /// the action name, made a part at a time on a large page so that the window keeps
    /// answering; then the caret stands after the last replacement and `done` runs.
    /// False, changing nothing, when there is nothing to replace or the view refuses.
    /// The matches and what replaces them are prepared beforehand (prepareReplacements(),
    /// on a worker) from the text of the given version; false too when the view's text is
    /// no longer that one.
    struct PreparedReplacements {
        std::shared_ptr<const kit::TextReplacements> edits;
        std::shared_ptr<const kit::TextReplacements> undo; // takes the edits back
        quint64 textVersion = 0;
        qsizetype count() const;
    };
    static bool replaceMatches(KELHTMLView* view, const PreparedReplacements& prepared, const QString& actionName,
        std::function<void()> done = {});
    /// Made away from the window: on a whole page the two records are megabytes of fresh
    /// memory, slow to come by on a busy machine. `text` is the text the matches are of.
    static PreparedReplacements prepareReplacements(const QString& text, const std::vector<kit::Range>& matches,
        const QString& replacement, quint64 textVersion);

    /// Whether a search of the panel (Find, Replace All, Find Non-ASCII) is under way.
    bool isSearching() const { return bool(m_search); }
    /// Ends the search under way; it changes nothing.
    void cancelSearch();
    /// How long a search may run before it is given up with "Search took too long". The
    /// engine's own limits stop patterns that backtrack without end much sooner; this
    /// guards against those whose every step is long (a back-reference compared over
    /// a long text), which the engine cannot stop.
    static constexpr int DefaultSearchTimeLimitMilliseconds = 20000;
    void setSearchTimeLimitForTesting(int milliseconds);

    // --- For tests: the editor searched, and the entity table.
    void setTextViewProviderForTesting(std::function<KELHTMLView*()> provider);
    void setEntityLookupForTesting(std::function<std::optional<QString>(const QString&)> lookup);

Q_SIGNALS:
    /// A search of the panel ended (found, not found, stopped or replaced).
    void searchFinished();

private:
    struct Search;
    enum class SearchKind { Next, Previous, NonAscii, ReplaceAll };
    TextFinder();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void loadUI();
    void setStatus(const QString& text);
    OgreOption panelOptions() const;
    /// Starts a search of the view's text on a worker (ending the one under way).
    void startSearch(std::shared_ptr<Search> search, KELHTMLView* view);
    void searchDidFinish(const std::shared_ptr<Search>& search);
    void finishFind(const Search& search, KELHTMLView* view);
    void finishReplaceAll(const Search& search, KELHTMLView* view);
    void reportSearchTookTooLong();
    std::optional<QString> entityReference(const QString& character) const;

    QString m_findString;
    bool m_lastFindWasSuccessful = false;
    std::shared_ptr<Search> m_search;
    bool m_hidePanelOnSuccess = false;
    // Says "Searching…" when a search takes long enough to notice.
    QTimer m_searchingNotice;
    QTimer m_searchDeadline;
    QPointer<QDialog> m_panel;
    QLineEdit* m_findField = nullptr;
    QLineEdit* m_replaceField = nullptr;
    QCheckBox* m_ignoreCase = nullptr;
    QPushButton* m_findNextButton = nullptr;
    QButtonGroup* m_scope = nullptr;
    QLabel* m_status = nullptr;
    std::function<KELHTMLView*()> m_viewProvider;
    std::function<std::optional<QString>(const QString&)> m_entityLookup;
    // The coding of a large selection under way on a worker (set to cancel it).
    std::shared_ptr<std::atomic<bool>> m_htmlCoding;

    friend class BatchTextFinder;
};

/// The "Invalid Regular Expression" alert for a refused search or file pattern.
void showInvalidRegularExpressionAlert(qint64 regexType, bool fileExpression);

/// The search of the Find panel in a text: the first match after the selection, or
/// (backwards) the last one before it, with wrap-around when asked; {0, 0} when nothing
/// matched. The text counts as ending where the part searched ends. Backwards, the match
/// is the last of those a search from the top finds one after the other.
/// A search that needs too much work, or is stopped, answers {0, 0} and the error.
kit::Range findMatchInText(const OGRegularExpression& expression, const QString& text, kit::Range selectedRange,
    bool forwards, OgreOption options, bool wrap, kit::Error* error = nullptr, const OgreShouldStop& shouldStop = {});
