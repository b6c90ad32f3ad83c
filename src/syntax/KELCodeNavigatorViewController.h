#pragma once
// The code navigator: lists the current document's outline, filtered off the
// main thread by the view option and the search field. Choosing an entry selects
// and shows its text; the icon of a linked entry opens the file or web page.
//
// The list follows the outline by the items that change: a colouring step that
// makes a few items anew changes those rows only (entries that read the same
// keep their rows), and the chosen entry stays chosen when its item is made anew
// at the same place, so the arrow keys go on from it.
//
// A window makes one controller, hosts navigatorView() beside its editor and calls
// setCurrentDocument() whenever its current document changes (with nulls when it
// has none), and cleanupBindings() before it lets the navigator go.

#include "kit/Types.h"
#include "syntax/KELArrayFilter.h"
#include "syntax/KELDocumentStructureItem.h"

#include <QElapsedTimer>
#include <QObject>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KELCodeNavigatorView;
class KELDocumentStructure;
class KELSyntaxTextView;
class QAction;

class QModelIndex;

Q_DECLARE_METATYPE(KELDocumentStructureItemRef)

class KELCodeNavigatorViewController : public QObject
{
    Q_OBJECT
public:
    /// Values of the "KELNavigatorSelectedViewOption" default.
    enum ViewOption { ShowAll = 0, ShowContentOnly = 1, ShowReferencesOnly = 2 };

    explicit KELCodeNavigatorViewController(QObject* parent = nullptr);
    ~KELCodeNavigatorViewController() override;

    /// The pane, made on first use. A window that places it takes it over; an
    /// unplaced pane goes with the controller.
    KELCodeNavigatorView* navigatorView();
    /// Stops following the document's outline.
    void cleanupBindings();

    /// The document shown: its outline, its text view and where it is saved (an
    /// empty URL for an untitled document). A different document clears the selection.
    void setCurrentDocument(
        KELDocumentStructure* structure, KELSyntaxTextView* textView, std::function<QUrl()> fileURL = {});
    KELDocumentStructure* currentStructure() const { return m_structure; }
    KELSyntaxTextView* currentTextView() const { return m_textView; }

    /// Whether an entry is listed.
    using Predicate = std::function<bool(const KELDocumentStructureItem&)>;
    /// The search field's predicate; none when the search is empty.
    const Predicate& searchPredicate() const { return m_searchPredicate; }
    void setSearchPredicate(Predicate predicate);
    /// What the search field sets: entries whose name holds the text, ignoring case.
    void setSearchString(const QString& text);

    /// Opens the linked file or page of the selected entry.
    void goToFile();
    /// Stores the view option 0, 1 or 2; other values do nothing.
    void selectViewOption(int tag);
    static int viewOption();

    static Predicate displayedItemsPredicate(int viewOption);
    void updateArrayFilterPredicate();
    void updateSearchPlaceholderText();

    KELArrayFilter* arrayFilter() const { return m_arrayFilter; }
    /// The entries the list shows now.
    QList<KELDocumentStructureItemRef> arrangedObjects() const;
    /// Whether the list has still to catch up with the outline (a filter job runs
    /// or changes wait for the next turn).
    bool isUpdatePending() const;
    QList<KELDocumentStructureItemRef> selectedItems() const { return m_selectedItems; }
    /// The view option menu of the search field.
    QMenu* viewOptionMenu() const { return m_viewOptionMenu; }

    /// Opens a local file in the program; answers whether it did. The window sets it.
    using OpenFileHandler = std::function<bool(const QString& path)>;
    void setOpenFileHandler(OpenFileHandler handler) { m_openFile = std::move(handler); }
    /// Hands a web address to the desktop (by default the desktop's browser).
    using OpenURLHandler = std::function<void(const QUrl& url)>;
    void setOpenURLHandler(OpenURLHandler handler) { m_openURL = std::move(handler); }

    /// An icon for an item's image name ("NavLink", "NavFunction" ...).
    static QIcon iconForImageName(const QString& imageName);

    /// How many of the outline's items the list takes into its filter's copy in one turn
    /// of the event loop when it lists the outline anew; tests make it small (0: the
    /// program's own).
    static void setListingSliceForTesting(qsizetype items);

Q_SIGNALS:
    /// An entry was chosen; its text range was selected in the text view.
    void didSelectRange(kit::Range range);

private:
    class ItemModel;
    class Flags;
    // Where an entry stood: found again when a colouring pass makes its item anew.
    struct Place {
        qsizetype location = kit::NotFound;
        QString name;
        QString typeName;
    };
    void loadView();
    void selectionChanged();
    void tableClicked(const QModelIndex& index);
    void updateViewOptionMenu();
    // Following the outline.
    void refilter();
    void scheduleRefilter();
    void takeListingSlice(quint64 listing);
    void refilterDone(const std::vector<quint8>& flags);
    // Whether a change of the outline is to be made again on the filter's result.
    bool isListingAnew() const;
    void itemsAboutToBeRemoved(qsizetype index, qsizetype count);
    void itemsInserted(qsizetype index, qsizetype count);
    void itemsRemoved(qsizetype index, qsizetype count);
    void noteRowChange(qsizetype row, qsizetype removed, qsizetype inserted);
    void flushRowChanges();
    void selectRow(qsizetype row);

    KELArrayFilter* m_arrayFilter = nullptr;
    QPointer<KELCodeNavigatorView> m_view;
    QPointer<ItemModel> m_model;
    QPointer<QMenu> m_viewOptionMenu;
    QList<QAction*> m_viewOptionActions;
    QList<KELDocumentStructureItemRef> m_selectedItems;
    QPointer<KELDocumentStructure> m_structure;
    QPointer<KELSyntaxTextView> m_textView;
    std::function<QUrl()> m_fileURL;
    QList<QMetaObject::Connection> m_structureConnections;
    bool m_restoringSelection = false;
    Predicate m_searchPredicate;
    Predicate m_predicate;
    OpenFileHandler m_openFile;
    OpenURLHandler m_openURL;

    // Which of the outline's items the list shows, one flag per item, in step with
    // the outline while no filter job runs.
    std::unique_ptr<Flags> m_flags;
    bool m_inStep = false;
    bool m_refilterScheduled = false;
    // The outline's changes while a filter job runs, made again on its result.
    struct Change {
        qsizetype index = 0;
        qsizetype removed = 0;
        QList<KELDocumentStructureItemRef> inserted;
    };
    std::vector<Change> m_changesDuringJob;
    // The copy of the outline the next filter job reads, taken a slice per turn (a
    // large page's outline holds millions of items): the items before m_listingCursor
    // (as the outline stands now) are taken, those changed since in m_changesDuringJob.
    QList<KELDocumentStructureItemRef> m_listingCopy;
    qsizetype m_listingCursor = 0;
    bool m_takingListingCopy = false;
    quint64 m_listing = 0;
    // The rows changed since the list last caught up: the old rows from
    // m_dirtyRow on (m_dirtyOldCount of them) are now m_dirtyNewCount rows.
    qsizetype m_dirtyRow = -1;
    qsizetype m_dirtyOldCount = 0;
    qsizetype m_dirtyNewCount = 0;
    bool m_flushScheduled = false;
    QElapsedTimer m_lastFlush;
    static constexpr qint64 FlushInterval = 100; // milliseconds
    // The chosen entry's place once a pass took its item away.
    std::optional<Place> m_selectedPlace;
};
