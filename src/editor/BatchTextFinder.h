#pragma once
// The Batch Find window: searches every open document and the files of open projects at
// once (files read from disk when they are not open), lists the matches per file, opens a
// picked match, and replaces all or the selected matches.
//
// The search runs on a worker thread that holds shared ownership of the request. The
// unsaved text of an open document is fetched on the main thread; files are listed, read
// and searched on the worker, which sends what it found back in batches by queued calls,
// so the first results show at once and the window keeps answering. The worker and the
// window share only the atomic "finding" flag of the job.
//
// A replace searches the texts again on a worker the same way and hands over each
// text's matches; the window makes them one file at a time, each file's as one edit and
// one undo step (in parts on a large page), if the page still holds the text searched
// when the edit is made (compared on a worker; a page changed meanwhile is looked at
// again, and one closed meanwhile is opened again).

#include "editor/FindParameters.h"
#include "kit/Types.h"
#include "support/UtilityFunctions.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTreeView>
#include <atomic>
#include <functional>
#include <memory>

class BatchFindResultsModel;
class DocumentContents;
class EditorDocument;
class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

/// One row of the results: a file (no parent) or a match in it.
class BatchTextOutlineViewItem
{
public:
    BatchTextOutlineViewItem* parent = nullptr;
    QList<std::shared_ptr<BatchTextOutlineViewItem>> containedItemsArray;
    QString title;
    /// Where the match is marked in the title (NotFound: not marked).
    kit::Range titleMark {kit::NotFound, 0};
    /// The source: an open document, or a file on disk (for a file the window makes it
    /// when it is first needed).
    std::shared_ptr<DocumentContents> document;
    /// The file of a file item; empty for a document that has none.
    QString filePath;
    /// The open document among the sources (main thread only): watched, so a closed
    /// document is never read.
    QPointer<QObject> openDocument;
    bool wasOpenDocument = false;
    /// The text of an open document when it was searched: an edit since shows as a
    /// difference.
    std::shared_ptr<const QString> searchedText;
    kit::Range matchRange;
    /// The line of a match and where on it the match starts, counted from 1.
    qsizetype lineNumber = 0;
    qsizetype columnNumber = 0;
    /// A file item's row in the results (main thread).
    int row = -1;

    qsizetype containedItemsCount() const { return containedItemsArray.size(); }
    QString generateFileNameTitle() const;
    /// "index.html - site": the file and its folder, or the document's name.
    QString fileName() const;
};

/// The 10 most recent distinct search texts, latest first, kept in the defaults.
class BatchTextFinderHistory
{
public:
    BatchTextFinderHistory();
    const QStringList& historyItems() const { return m_items; }
    void addHistoryItem(const QString& item);
    void setHistoryItems(const QStringList& items);

private:
    void trimHistoryItems();
    QStringList m_items;
};

/// What a search needs of the open projects. Made on the main thread when a search
/// starts; walk and readingChoices run on the worker and touch nothing of the main thread.
struct BatchFindProjectFiles
{
    /// Hands the files of the open projects to visit in tree order, each as soon as its
    /// folder is read from the disk; visit answers false to stop.
    std::function<void(const std::function<bool(const QString& path)>& visit)> walk;
    /// About how many files walk will hand over (the last listings' count; 0: unknown).
    qsizetype expectedCount = 0;
    /// The encodings a file is read with before its bytes are looked at (the one the
    /// user chose for the file, the open default), as an open of it would take them.
    std::function<UtilityFunctions::ReadingChoices(const QString& path)> readingChoices;
    /// Whether a file lies in an open project.
    std::function<bool(const QString& path)> contains;
    /// Whether a project is open: the search then covers the projects' files only.
    bool hasProjects = false;
};

class BatchTextFinder : public QObject
{
    Q_OBJECT
public:
    static BatchTextFinder& shared();
    ~BatchTextFinder() override;

    QWidget* window();
    void showWindow();

    // --- Widgets (created with the window).
    QComboBox* findComboBox() { window(); return m_findCombo; }
    QLineEdit* replaceField() { window(); return m_replaceField; }
    QLineEdit* fileField() { window(); return m_fileField; }
    QCheckBox* ignoreCaseButton() { window(); return m_ignoreCase; }
    QLabel* findStatusField() { window(); return m_status; }
    QProgressBar* progressIndicator() { window(); return m_progress; }
    QPushButton* findButton() { window(); return m_findButton; }
    QTreeView* searchResultsOutlineView() { window(); return m_outline; }

    // --- Commands.
    /// Starts a search; false when the text is empty or a pattern is invalid.
    bool find();
    void cancel();
    bool isFinding() const;
    /// Replaces every match the last search's criteria select, in every source they
    /// select, also those the list does not show (it stops at resultLimit() rows).
    void replaceAll();
    void replaceSelected();
    /// Replaces the given match items. The texts are searched again on a worker: an item
    /// that is no longer a match there (its text changed since the search) is skipped.
    /// Each file's replacements are one edit and one undo step. It ends with
    /// replaceFinished(); the results are then searched again.
    void doReplaceForItems(const QList<BatchTextOutlineViewItem*>& items);
    /// Whether a Replace All or Replace Selected is under way.
    bool isReplacing() const;
    /// What the last replace did: the matches replaced, and those skipped.
    qsizetype lastReplacedCount() const { return m_replace.replaced; }
    qsizetype lastSkippedCount() const { return m_replace.skipped; }
    /// Searches again the files whose text changed since they were searched, and drops
    /// closed documents and the files of closed projects.
    void updateFindResults();
    void resetValues();
    /// Unless the window shows a search text, the text of the last find becomes it.
    void loadFindStringFromPasteboard();

    const QList<std::shared_ptr<BatchTextOutlineViewItem>>& outlineViewItemsArray() const { return m_shownItems; }
    qsizetype numberOfResults() const;
    /// Files searched that hold no match.
    qsizetype filesWithoutMatchesCount() const { return m_unmatchedFiles.size(); }
    const BatchTextFinderHistory& history() const { return m_history; }

    /// The project layer tells a search what the open projects hold.
    static void setProjectFilesProvider(std::function<BatchFindProjectFiles()> provider);
    /// A search lists at most this many matches (so that one letter cannot fill the
    /// memory); Replace All replaces every match all the same.
    static qsizetype resultLimit();
    static void setResultLimitForTesting(qsizetype limit);

    /// Opens the match or file of a row and shows it behind the window, which keeps the
    /// keyboard; with takeKeyboard the document comes forward with it.
    void openItem(BatchTextOutlineViewItem* item, bool takeKeyboard = false);

    /// Where the workers of a replace stop for a test that holds them: before a text is
    /// read (an open page's or a file's), before a text's matches go to the window, and
    /// before a page's text is compared with the text searched and its edit made ready.
    /// Started (told where the worker is made) and Ended only count them.
    enum class ReplaceWorkerPoint { Started, Reading, HandingOver, Preparing, Ended };
    static void setReplaceWorkerPauseForTesting(std::function<void(ReplaceWorkerPoint point, const QString& path)> pause);

Q_SIGNALS:
    /// A search or refresh ended (also when cancelled).
    void findFinished();
    /// Results of the running search reached the window.
    void resultsAdded();
    /// A replace ended (also when cancelled); lastReplacedCount() says what it did.
    void replaceFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Job;
    struct Batch;
    struct Replacement;
    BatchTextFinder();
    BatchFindProjectFiles projectFiles() const;
    /// A job over the sources the parameters select (open documents now, project files
    /// as the worker lists them); none when a pattern is refused (alerted when asked).
    std::shared_ptr<Job> makeJob(const FindParameters& parameters, bool alert, QList<std::shared_ptr<DocumentContents>>* kept);
    void startJob(std::shared_ptr<Job> job);
    void startReplace(std::shared_ptr<Job> job, bool wholeSearch);
    void takeReplacement(quint64 jobId, std::shared_ptr<Replacement> replacement);
    void applyNextReplacement();
    /// Replaces a text's matches in its page, opened first when it is not open.
    void replaceIn(const std::shared_ptr<Replacement>& replacement, quint64 jobId);
    void finishReplace();
    void takeBatch(quint64 jobId, std::shared_ptr<Batch> batch);
    void showPendingResults();
    void jobFinished(quint64 jobId, bool refresh, bool limited, bool tooLong);
    void setFindingWidgets(bool finding);
    void addShownItems(const QList<std::shared_ptr<BatchTextOutlineViewItem>>& items);
    void replaceItem(const std::shared_ptr<BatchTextOutlineViewItem>& item);
    void removeShownItem(BatchTextOutlineViewItem* item);
    void removeShownItems(const QSet<BatchTextOutlineViewItem*>& items);
    void clearResults();
    void scheduleUpdate();
    void currentRowChanged();
    /// The file item's document, opened (shown when display) if need be; a file that cannot
    /// be opened is alerted unless failure is given to take the reason.
    EditorDocument* openDocumentOf(BatchTextOutlineViewItem* file, bool display, QString* failure);

    QPointer<QWidget> m_window;
    QComboBox* m_findCombo = nullptr;
    QLineEdit* m_replaceField = nullptr;
    QLineEdit* m_fileField = nullptr;
    QCheckBox* m_ignoreCase = nullptr;
    QPushButton* m_findButton = nullptr;
    QPushButton* m_replaceAllButton = nullptr;
    QPushButton* m_replaceSelectedButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QString m_replacedNote; // what the last replace did, said until the next search ends
    QTreeView* m_outline = nullptr;
    BatchFindResultsModel* m_model = nullptr;

    // Files with matches, as shown.
    QList<std::shared_ptr<BatchTextOutlineViewItem>> m_shownItems;
    // Every file item searched with matches, and every open document searched.
    QList<std::shared_ptr<BatchTextOutlineViewItem>> m_allItems;
    QHash<QString, BatchTextOutlineViewItem*> m_itemsByPath;
    // Files searched without a match (only their paths are kept).
    QSet<QString> m_unmatchedFiles; // by file identity
    // What arrived from the worker and is not shown yet.
    QList<std::shared_ptr<Batch>> m_pendingBatches;
    bool m_showScheduled = false;
    qint64 m_lastShown = 0;

    std::optional<FindParameters> m_lastFindParameters;
    std::shared_ptr<Job> m_job;
    quint64 m_jobCounter = 0;
    // The replace under way: what the worker found, waiting its turn on this thread.
    struct ReplaceState {
        quint64 jobId = 0;
        bool active = false;
        bool workerDone = false;
        bool cancelled = false;
        bool wholeSearch = false;
        bool tooLong = false;
        QString replacement;
        qsizetype rowsShown = 0;
        bool listLimited = false;
        QList<std::shared_ptr<Replacement>> queue;
        qsizetype replaced = 0;
        qsizetype skipped = 0;
        qsizetype files = 0;
        QStringList locked;
        QStringList failed;
    } m_replace;
    // Replacements being made (in parts, on a large page).
    int m_appliesInFlight = 0;
    bool m_lastSearchLimited = false;
    bool m_updatePending = false;
    bool m_disableFindUpdates = false;
    bool m_projectClosed = false;
    BatchTextFinderHistory m_history;
};

/// The last long line a snippet was made on, for the next match of the same text: the
/// matches of one line of megabytes then look for its ends once.
struct BatchFindLongLine {
    qsizetype start = -1; // the line's first character
    qsizetype terminator = -1; // where its terminator starts (or the text's end)
    qsizetype end = -1; // after its terminator
};

/// The text shown for a match: the whole line when short, else 90 characters around
/// the match, else the line's two ends; white space shown as spaces. mark receives the
/// match's place in the snippet (NotFound when it is not marked). Only as much of the
/// line is read as the snippet needs; longLine, when given, keeps the last long line's
/// ends for the next match of the same text.
QString batchFindSnippet(const QString& text, kit::Range match, kit::Range* mark, BatchFindLongLine* longLine = nullptr);
