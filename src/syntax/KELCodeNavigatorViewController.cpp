/*
 * Keeps the navigator's list in step with a document's outline. A full listing copies the outline
 * a slice per event-loop turn, filters the copy on a worker through KELArrayFilter::filterIndexes,
 * then replays the changes recorded meanwhile onto the flags before resetting the model, after
 * which the list is in step. Once in step, each insertion or removal updates the chunked Flags at
 * once and widens one span of dirty rows, which flushRowChanges applies to ItemModel on a
 * throttled timer. The chosen entry is carried across resets and flushes by item identity or, for
 * an item made anew, by its name, type and location.
 */
#include "syntax/KELCodeNavigatorViewController.h"

#include "syntax/KELSyntaxTextView.h"
#include "kit/Alert.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "syntax/KELCodeNavigatorSearchFieldCell.h"
#include "syntax/KELCodeNavigatorTableView.h"
#include "syntax/KELCodeNavigatorTextValueTransformer.h"
#include "syntax/KELCodeNavigatorView.h"
#include "syntax/KELDocumentStructure.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QSet>
#include <QTimer>

#include <thread>

#include "kit/text/TextStorage.h"

using kit::Range;

namespace {

// The user-defaults key of the chosen view option; every controller follows changes to it,
// whichever navigator made them.
const QString ViewOptionKey = QStringLiteral("KELNavigatorSelectedViewOption");
// The icon column comes before the text column; data answers different roles for each.
constexpr int ImageColumn = 0;
constexpr int TextColumn = 1;

// Whether two items make the same entry of the list (what a row shows).
bool sameEntry(const KELDocumentStructureItem& a, const KELDocumentStructureItem& b)
{
    // Pointers are not compared: two distinct items that read alike count as the same entry.
    return a.typeName() == b.typeName() && a.imageName() == b.imageName() && a.hasSameNameAndLinkAs(b);
}

// Items taken into the filter's copy in one turn: a few milliseconds' worth.
constexpr qsizetype ListingSlice = 32 * 1024;
// Set only through setListingSliceForTesting; zero or below keeps the ListingSlice default.
qsizetype listingSliceForTesting = 0;
qsizetype listingSlice() { return listingSliceForTesting > 0 ? listingSliceForTesting : ListingSlice; }

// Lets go of a copy of the outline on a thread of its own: dropping a million
// references at once held the window.
void letGoOfCopy(QList<KELDocumentStructureItemRef>&& copy)
{
    // The threshold is the default slice, not the test value: a short copy is cleared here at
    // once.
    if (copy.size() < ListingSlice) {
        copy.clear();
        return;
    }
    // The lambda owns the list moved into it, so the last references are dropped on the detached
    // thread.
    std::thread([dropped = std::move(copy)]() mutable { dropped.clear(); }).detach();
}

} // namespace

// One flag per item of the outline, kept in chunks: an item made or dropped
// anywhere in an outline of a million items costs a few thousand bytes moved,
// and the row of an item is the count of the flags before it.
class KELCodeNavigatorViewController::Flags
{
public:
    // size counts every flag, one per outline item; count counts the set ones, which is the number
    // of rows shown.
    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_ones; }

    // Rebuilds the chunks from scratch, each ChunkLength long but the last: 5000 flags give chunks
    // of 2048, 2048 and 904.
    void assign(const std::vector<quint8>& flags)
    {
        m_chunks.clear();
        m_size = 0;
        m_ones = 0;
        for (size_t i = 0; i < flags.size(); i += ChunkLength) {
            Chunk chunk;
            chunk.flags.assign(flags.begin() + qsizetype(i),
                flags.begin() + qsizetype(std::min(flags.size(), i + ChunkLength)));
            chunk.ones = qsizetype(std::count(chunk.flags.begin(), chunk.flags.end(), quint8(1)));
            m_size += qsizetype(chunk.flags.size());
            m_ones += chunk.ones;
            m_chunks.push_back(std::move(chunk));
        }
    }
    // Puts all the values into the one chunk holding the index; an empty Flags first gets an empty
    // chunk so locate has one to return.
    void insert(qsizetype index, const std::vector<quint8>& values)
    {
        if (values.empty())
            return;
        if (m_chunks.empty())
            m_chunks.emplace_back();
        qsizetype offset = 0;
        const size_t c = locate(index, &offset);
        Chunk& chunk = m_chunks[c];
        chunk.flags.insert(chunk.flags.begin() + offset, values.begin(), values.end());
        const qsizetype ones = qsizetype(std::count(values.begin(), values.end(), quint8(1)));
        chunk.ones += ones;
        m_ones += ones;
        m_size += qsizetype(values.size());
        // split cuts once, after the first ChunkLength flags, so a large insertion leaves one long
        // tail chunk.
        if (chunk.flags.size() > 2 * ChunkLength)
            split(c);
    }
    // Clamps n to what lies past the index, then removes chunk by chunk, dropping chunks that
    // become empty: erase(2040, 20) over 2048-long chunks takes 8 from the first and 12 from the
    // next.
    void erase(qsizetype index, qsizetype n)
    {
        n = std::min(n, m_size - index);
        while (n > 0) {
            qsizetype offset = 0;
            const size_t c = locate(index, &offset);
            Chunk& chunk = m_chunks[c];
            const qsizetype take = std::min(n, qsizetype(chunk.flags.size()) - offset);
            const auto from = chunk.flags.begin() + offset;
            const qsizetype ones = qsizetype(std::count(from, from + take, quint8(1)));
            chunk.flags.erase(from, from + take);
            chunk.ones -= ones;
            m_ones -= ones;
            m_size -= take;
            n -= take;
            if (chunk.flags.empty())
                m_chunks.erase(m_chunks.begin() + qsizetype(c));
        }
    }
    /// The set flags in [0, index).
    qsizetype countBefore(qsizetype index) const
    {
        if (index > m_size / 2) {
            // Nearer the end (where colouring adds items): count what follows.
            qsizetype ones = 0;
            qsizetype end = m_size;
            for (auto chunk = m_chunks.rbegin(); chunk != m_chunks.rend(); ++chunk) {
                const qsizetype n = qsizetype(chunk->flags.size());
                if (end - n >= index) {
                    ones += chunk->ones;
                    end -= n;
                    continue;
                }
                // The chunk that straddles the index: end - n is its first index, so counting
                // starts at the index's offset in it.
                ones += qsizetype(std::count(chunk->flags.begin() + (index - (end - n)), chunk->flags.end(), quint8(1)));
                break;
            }
            // Total set flags minus those at or after the index: 10000 flags with 600 set and 40
            // set in [9000, 10000) answer 560 for 9000.
            return m_ones - ones;
        }
        qsizetype ones = 0;
        // Whole chunks are passed by their ones count, and index becomes an offset in the chunk
        // that holds it.
        for (const Chunk& chunk : m_chunks) {
            const qsizetype n = qsizetype(chunk.flags.size());
            if (index >= n) {
                ones += chunk.ones;
                index -= n;
                continue;
            }
            return ones + qsizetype(std::count(chunk.flags.begin(), chunk.flags.begin() + index, quint8(1)));
        }
        // An index at or past the end counts every set flag.
        return ones;
    }
    /// Calls f(index) for each set flag from the one counted as `nth` (from 0) on,
    /// until f answers false.
    template <typename F> void forEachSetFrom(qsizetype nth, F f) const
    {
        // Chunks holding no more set flags than nth are skipped whole; base is the outline index
        // of the current chunk's first flag.
        qsizetype base = 0;
        for (const Chunk& chunk : m_chunks) {
            if (nth >= chunk.ones) {
                nth -= chunk.ones;
                base += qsizetype(chunk.flags.size());
                continue;
            }
            for (size_t i = 0; i < chunk.flags.size(); ++i) {
                if (!chunk.flags[i])
                    continue;
                // Only in the first chunk reached: its first nth set flags are passed over before
                // f is called.
                if (nth > 0) {
                    --nth;
                    continue;
                }
                if (!f(base + qsizetype(i)))
                    return;
            }
            base += qsizetype(chunk.flags.size());
        }
    }

private:
    // A chunk is cut back to this length once it passes twice it; erase can leave chunks shorter.
    static constexpr size_t ChunkLength = 2048;
    struct Chunk {
        std::vector<quint8> flags;
        // The set flags of this chunk, kept in step by every change so counts can skip whole
        // chunks.
        qsizetype ones = 0;
    };
    // The chunk holding the index (or the last one, for the end), and the index in it.
    size_t locate(qsizetype index, qsizetype* offset) const
    {
        // An index in the last chunk, or the end itself, is found without a walk; the offset is
        // clamped to that chunk's length.
        if (!m_chunks.empty() && index >= m_size - qsizetype(m_chunks.back().flags.size())) {
            *offset = std::min(index - (m_size - qsizetype(m_chunks.back().flags.size())),
                qsizetype(m_chunks.back().flags.size()));
            return m_chunks.size() - 1;
        }
        for (size_t c = 0; c < m_chunks.size(); ++c) {
            const qsizetype n = qsizetype(m_chunks[c].flags.size());
            // An index past the end lands at the end of the last chunk.
            if (index < n || c + 1 == m_chunks.size()) {
                *offset = std::min(index, n);
                return c;
            }
            index -= n;
        }
        *offset = 0;
        // Reached only with no chunks: insert makes one first, and erase runs only while flags
        // remain.
        return 0;
    }
    // Moves everything past the first ChunkLength flags into a new chunk right after it, moving
    // their ones count with them.
    void split(size_t c)
    {
        Chunk tail;
        Chunk& chunk = m_chunks[c];
        tail.flags.assign(chunk.flags.begin() + qsizetype(ChunkLength), chunk.flags.end());
        chunk.flags.resize(ChunkLength);
        tail.ones = qsizetype(std::count(tail.flags.begin(), tail.flags.end(), quint8(1)));
        chunk.ones -= tail.ones;
        m_chunks.insert(m_chunks.begin() + qsizetype(c) + 1, std::move(tail));
    }

    std::vector<Chunk> m_chunks;
    qsizetype m_size = 0;
    qsizetype m_ones = 0;
};

// The list's content: the entries shown, in the order of the text.
class KELCodeNavigatorViewController::ItemModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The rows in outline order, each a shared reference to its outline item; the controller reads
    // and writes it directly.
    QList<KELDocumentStructureItemRef> items;

    // A full reset, which clears the view's selection; callers restore it afterwards under
    // m_restoringSelection.
    void resetTo(QList<KELDocumentStructureItemRef> newItems)
    {
        beginResetModel();
        items = std::move(newItems);
        endResetModel();
    }
    /// The `count` rows from `row` on become `fresh`. A row whose item is among the
    /// fresh ones stays, and so does one whose item was made anew and reads the
    /// same (its item swapped for the new one); the rest are removed and inserted,
    /// run by run.
    void replaceRows(qsizetype row, qsizetype count, const QList<KELDocumentStructureItemRef>& fresh)
    {
        // Identity sets decide what moved: an old item not among the fresh ones has left, a fresh
        // item not among the old ones has come.
        QSet<const KELDocumentStructureItem*> freshItems;
        QSet<const KELDocumentStructureItem*> oldItems;
        freshItems.reserve(fresh.size());
        oldItems.reserve(count);
        for (const KELDocumentStructureItemRef& item : fresh)
            freshItems.insert(item.get());
        for (qsizetype i = row; i < row + count; ++i)
            oldItems.insert(items[i].get());
        qsizetype at = row; // the model's row now
        qsizetype oldLeft = count;
        qsizetype j = 0;
        // Old [A, B, C] and fresh [A, B', D], with B' reading like B: A stays, B's row takes B', C
        // is removed, D is inserted.
        while (oldLeft > 0 || j < fresh.size()) {
            const KELDocumentStructureItemRef* old = oldLeft > 0 ? &items[at] : nullptr;
            // A pair matches when it is the same item, or when an item that left and one that came
            // read alike; the row stays and only its reference is swapped, so views keep its
            // selection.
            if (old && j < fresh.size()
                && (old->get() == fresh[j].get()
                    || (!freshItems.contains(old->get()) && !oldItems.contains(fresh[j].get())
                        && sameEntry(**old, *fresh[j])))) {
                items[at] = fresh[j];
                ++at;
                ++j;
                --oldLeft;
                continue;
            }
            if (old && !freshItems.contains(old->get())) {
                // A run of rows whose items are gone.
                qsizetype n = 1;
                // The run stops before an old row whose item is still listed, or one that reads
                // like the next fresh entry and could take it.
                while (n < oldLeft && !freshItems.contains(items[at + n].get())
                    && !(j < fresh.size() && !oldItems.contains(fresh[j].get()) && sameEntry(*items[at + n], *fresh[j])))
                    ++n;
                beginRemoveRows(QModelIndex(), int(at), int(at + n - 1));
                items.remove(at, n);
                endRemoveRows();
                oldLeft -= n;
                continue;
            }
            if (j < fresh.size() && (oldLeft == 0 || !oldItems.contains(fresh[j].get()))) {
                // A run of new entries.
                qsizetype n = 1;
                // The run stops before a fresh entry that was already listed, or one that reads
                // like the old row at `at` and could take its place.
                while (j + n < fresh.size() && (oldLeft == 0 || !oldItems.contains(fresh[j + n].get()))
                    && !(oldLeft > 0 && !freshItems.contains(items[at].get()) && sameEntry(*items[at], *fresh[j + n])))
                    ++n;
                beginInsertRows(QModelIndex(), int(at), int(at + n - 1));
                // Room is made with null references and filled from fresh before endInsertRows, so
                // views read only filled rows.
                items.insert(at, n, nullptr);
                std::copy(fresh.begin() + j, fresh.begin() + j + n, items.begin() + at);
                endInsertRows();
                at += n;
                j += n;
                continue;
            }
            // Both still listed but out of step (items never change order): take the
            // old row out; the fresh one comes in its turn.
            beginRemoveRows(QModelIndex(), int(at), int(at));
            items.remove(at, 1);
            endRemoveRows();
            --oldLeft;
        }
    }
    // Any image name outside the six known ones reads as "Entry".
    static QString kindForImageName(const QString& imageName)
    {
        static const QHash<QString, QString> kinds = {
            {QStringLiteral("NavElement"), QStringLiteral("Element")}, {QStringLiteral("NavLink"), QStringLiteral("Link")},
            {QStringLiteral("NavBookmark"), QStringLiteral("Bookmark")}, {QStringLiteral("NavFunction"), QStringLiteral("Function")},
            {QStringLiteral("NavClass"), QStringLiteral("Class")}, {QStringLiteral("NavSelector"), QStringLiteral("Selector")},
        };
        return kinds.value(imageName, QStringLiteral("Entry"));
    }
    // A flat table: no children, and two columns.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(items.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= items.size())
            return {};
        const KELDocumentStructureItemRef& item = items[index.row()];
        // The text column shows the name through the transformer, both as text and as its tooltip.
        if (index.column() == TextColumn && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
            return KELCodeNavigatorTextValueTransformer::transformedValue(item->name());
        if (index.column() == ImageColumn && role == Qt::DecorationRole)
            return iconForImageName(item->imageName());
        // A reader is told what the picture shows: the kind of the entry.
        if (index.column() == ImageColumn && role == Qt::AccessibleTextRole)
            return kindForImageName(item->imageName());
        // The icon's tooltip is the linked path, given only for items that link elsewhere.
        if (index.column() == ImageColumn && role == Qt::ToolTipRole && item->hasLinkedPath())
            return item->linkedPath();
        return {};
    }
};

// m_openURL starts by handing the URL to the desktop.
KELCodeNavigatorViewController::KELCodeNavigatorViewController(QObject* parent)
    : QObject(parent)
    , m_flags(std::make_unique<Flags>())
{
    m_openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

KELCodeNavigatorViewController::~KELCodeNavigatorViewController()
{
    cleanupBindings();
    // A pane nobody placed in a window goes with its controller (unless the pane is
    // what is taking the controller down).
    bool ownedByView = false;
    // Walks the controller's parents to see whether the pane is one of them; without a pane the
    // loop does not run.
    for (QObject* o = parent(); o && m_view; o = o->parent())
        ownedByView = ownedByView || o == m_view;
    if (m_view && !m_view->parentWidget() && !ownedByView)
        delete m_view.data();
}

// The pane, its model and its menu are made on the first request.
KELCodeNavigatorView* KELCodeNavigatorViewController::navigatorView()
{
    if (!m_view)
        loadView();
    return m_view;
}

void KELCodeNavigatorViewController::loadView()
{
    // The filter lists the current document's outline from the start.
    if (!m_arrayFilter)
        m_arrayFilter = new KELArrayFilter(this);

    // The pane has no parent here; whoever places it in a window gives it one, else the destructor
    // deletes it.
    m_view = new KELCodeNavigatorView();
    // The model is a child of the pane and goes with it.
    m_model = new ItemModel(m_view);
    KELCodeNavigatorTableView* table = m_view->itemsTableView();
    table->setModel(m_model);
    table->setIconSize(QSize(14, 14));
    table->horizontalHeader()->setSectionResizeMode(ImageColumn, QHeaderView::Fixed);
    // A fixed 20-pixel icon column; the text column takes the rest, as the last section stretches.
    table->horizontalHeader()->resizeSection(ImageColumn, 20);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &KELCodeNavigatorViewController::selectionChanged);
    connect(table, &QAbstractItemView::clicked, this, &KELCodeNavigatorViewController::tableClicked);

    KELCodeNavigatorSearchFieldCell* field = m_view->searchField();
    // Each keystroke rebuilds the predicate and schedules a refilter; keystrokes within one turn
    // make one job.
    connect(field, &QLineEdit::textChanged, this, &KELCodeNavigatorViewController::setSearchString);

    m_viewOptionMenu = new QMenu(m_view);
    const QStringList titles { tr("All Items"), tr("Content Only"), tr("References Only") };
    for (int tag = 0; tag < titles.size(); ++tag) {
        QAction* action = m_viewOptionMenu->addAction(titles[tag]);
        action->setCheckable(true);
        // The tag, the index of the title, is what selectViewOption stores and what
        // updateViewOptionMenu compares with the stored option.
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, tag] { selectViewOption(tag); });
        m_viewOptionActions.append(action);
    }
    QAction* menuAction = field->addAction(iconForImageName(QStringLiteral("NavSearch")), QLineEdit::LeadingPosition);
    // Named for screen readers, and opened from the keyboard as a pop-up is (Alt+Down).
    menuAction->setText(tr("Show"));
    menuAction->setToolTip(tr("Show All Items, Content Only or References Only"));
    menuAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
    // Only while the field has focus, so Alt+Down elsewhere is left alone.
    menuAction->setShortcutContext(Qt::WidgetShortcut);
    connect(menuAction, &QAction::triggered, this, [this, field] {
        m_viewOptionMenu->popup(field->mapToGlobal(QPoint(0, field->height())));
    });

    // A change of the key from any navigator, or from anything else writing it, refilters this one
    // too.
    connect(&kit::UserDefaults::standard(), &kit::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == ViewOptionKey) {
            updateArrayFilterPredicate();
            updateSearchPlaceholderText();
        }
    });

    m_selectedItems.clear();
    updateArrayFilterPredicate();
    updateSearchPlaceholderText();
}

// Drops the outline's connections and any partial copy, and marks the list out of step, so a
// pending slice returns at once and later signals are not followed.
void KELCodeNavigatorViewController::cleanupBindings()
{
    for (const QMetaObject::Connection& c : std::as_const(m_structureConnections))
        disconnect(c);
    m_structureConnections.clear();
    m_structure = nullptr;
    m_inStep = false;
    m_takingListingCopy = false;
    letGoOfCopy(std::move(m_listingCopy));
    m_listingCopy = QList<KELDocumentStructureItemRef>();
}

// The URL getter and text view are replaced on every call; the rest runs only when the outline
// itself changes.
void KELCodeNavigatorViewController::setCurrentDocument(
    KELDocumentStructure* structure, KELSyntaxTextView* textView, std::function<QUrl()> fileURL)
{
    m_fileURL = std::move(fileURL);
    m_textView = textView;
    if (structure == m_structure)
        return;
    for (const QMetaObject::Connection& c : std::as_const(m_structureConnections))
        disconnect(c);
    m_structureConnections.clear();
    m_structure = structure;
    if (structure) {
        m_structureConnections.append(connect(structure, &KELDocumentStructure::itemsAboutToBeRemoved, this,
            &KELCodeNavigatorViewController::itemsAboutToBeRemoved));
        m_structureConnections.append(connect(structure, &KELDocumentStructure::itemsRemoved, this,
            &KELCodeNavigatorViewController::itemsRemoved));
        m_structureConnections.append(connect(structure, &KELDocumentStructure::itemsInserted, this,
            &KELCodeNavigatorViewController::itemsInserted));
        // When the outline is destroyed the controller unbinds from it, clearing its pointer and
        // the list.
        m_structureConnections.append(
            connect(structure, &QObject::destroyed, this, [this] { setCurrentDocument(nullptr, nullptr); }));
    }
    m_selectedItems.clear();
    m_selectedPlace.reset();
    // Another document's entries are gone at once; its own come with the filter.
    m_inStep = false;
    m_dirtyRow = -1;
    if (m_model) {
        // The reset clears the table's selection; the guard keeps selectionChanged from taking
        // that as the user's choice.
        m_restoringSelection = true;
        m_model->resetTo({});
        m_restoringSelection = false;
    }
    scheduleRefilter();
}

// --- Following the outline ------------------------------------------------------------------

void KELCodeNavigatorViewController::scheduleRefilter()
{
    // A new predicate and a new document within one turn make one job.
    if (m_refilterScheduled)
        return;
    // refilter clears the flag first, so requests made after it starts schedule again.
    m_refilterScheduled = true;
    QTimer::singleShot(0, this, [this] { refilter(); });
}

void KELCodeNavigatorViewController::setListingSliceForTesting(qsizetype items) { listingSliceForTesting = items; }

// Starts a full listing: cancels the running job, forgets recorded changes and leaves step, then
// begins a copy tagged with a new listing number.
void KELCodeNavigatorViewController::refilter()
{
    m_refilterScheduled = false;
    // With no filter or model, which means no pane yet, nothing is listed; loadView's
    // updateArrayFilterPredicate schedules the first listing.
    if (!m_arrayFilter || !m_model)
        return;
    // A job over the outline as it was publishes nothing now.
    m_arrayFilter->cancelJobs();
    // Changes recorded for an older job do not apply to the copy about to be taken.
    m_changesDuringJob.clear();
    m_dirtyRow = -1;
    m_inStep = false;
    // The job reads its own copy of the list and items that no one changes once they
    // are listed. The copy is taken a slice per turn, so the window goes on answering
    // meanwhile; what changes before the slice taken is made again on the job's result.
    letGoOfCopy(std::move(m_listingCopy));
    m_listingCopy = QList<KELDocumentStructureItemRef>();
    // Reserved for the whole outline at once; the slices only append.
    m_listingCopy.reserve(m_structure ? m_structure->allItems().size() : 0);
    m_listingCursor = 0;
    m_takingListingCopy = true;
    // The first slice is taken at once; the rest follow on later turns.
    takeListingSlice(++m_listing);
}

void KELCodeNavigatorViewController::takeListingSlice(quint64 listing)
{
    // A listing begun since (a new search, another document) takes over.
    if (!m_takingListingCopy || listing != m_listing || m_refilterScheduled)
        return;
    // An empty list stands in while no outline is bound, so the copy just ends empty.
    static const KELDocumentStructureItemList none;
    const KELDocumentStructureItemList& items = m_structure ? m_structure->allItems() : none;
    // 100000 items at 32768 per slice take four turns, ending at 32768, 65536, 98304 and then
    // 100000.
    const qsizetype end = std::min(items.size(), m_listingCursor + listingSlice());
    // Walked by iterator from the cursor rather than by looking up each index.
    auto it = items.iteratorAt(m_listingCursor);
    for (qsizetype i = m_listingCursor; i < end; ++i, ++it)
        m_listingCopy.append(*it);
    m_listingCursor = end;
    if (end < items.size()) {
        // The next slice carries the same listing number; a later refilter changes it, and this
        // slice then returns at once.
        QTimer::singleShot(0, this, [this, listing] { takeListingSlice(listing); });
        return;
    }
    m_takingListingCopy = false;
    // The job owns the copy, and lets go of it on its own thread.
    const qsizetype count = m_listingCopy.size();
    // The copy is moved into the test, leaving m_listingCopy empty, and the predicate is copied,
    // so a later predicate change leaves this job alone; with no predicate every item passes.
    m_arrayFilter->filterIndexes(
        count,
        [snapshot = std::exchange(m_listingCopy, {}), predicate = m_predicate](
            qsizetype i) { return !predicate || predicate(*snapshot[i]); },
        [this](const KELArrayFilter::Flags& flags) { refilterDone(flags); });
}

// True while a full listing is under way, the copy being taken or the job running, and no newer
// listing is scheduled; changes are recorded only then.
bool KELCodeNavigatorViewController::isListingAnew() const
{
    return !m_inStep && !m_refilterScheduled
        && (m_takingListingCopy || (m_arrayFilter && m_arrayFilter->isFiltering()));
}

// Takes the job's flags, replays each change recorded meanwhile in order, re-testing inserted
// items with the current predicate, and only then shows the rows.
void KELCodeNavigatorViewController::refilterDone(const std::vector<quint8>& flags)
{
    m_flags->assign(flags);
    // What changed in the outline while the job ran.
    for (const Change& change : m_changesDuringJob) {
        // Each recorded change is either a removal, with nothing inserted, or an insertion, with
        // nothing removed, replayed at its index in the order it came.
        m_flags->erase(change.index, change.removed);
        std::vector<quint8> values;
        values.reserve(size_t(change.inserted.size()));
        for (const KELDocumentStructureItemRef& item : change.inserted)
            values.push_back(!m_predicate || m_predicate(*item) ? 1 : 0);
        m_flags->insert(change.index, values);
    }
    m_changesDuringJob.clear();
    static const KELDocumentStructureItemList none;
    const KELDocumentStructureItemList& items = m_structure ? m_structure->allItems() : none;
    // A count that differs means a change went unrecorded; the whole outline is listed again
    // rather than showing rows out of step.
    if (m_flags->size() != items.size()) {
        kit::log(QStringLiteral("Code navigator: the outline changed unseen; listing it again"));
        scheduleRefilter();
        return;
    }
    // From here on each change of the outline updates the flags and rows as it comes.
    m_inStep = true;
    QList<KELDocumentStructureItemRef> rows;
    rows.reserve(m_flags->count());
    // The rows are the items whose flags are set, in outline order.
    m_flags->forEachSetFrom(0, [&](qsizetype index) {
        rows.append(items[index]);
        return true;
    });
    // The chosen entry stays chosen: the same item, else one made anew at its place.
    const KELDocumentStructureItemRef selected = m_selectedItems.value(0);
    m_restoringSelection = true;
    m_model->resetTo(rows);
    m_restoringSelection = false;
    // The same item first; failing that, an item at the saved place with the same name and type.
    qsizetype row = selected ? rows.indexOf(selected) : -1;
    if (row < 0 && m_selectedPlace) {
        qsizetype i = 0;
        // Walks the whole outline, trying each item that matches name, type and location until one
        // is among the rows.
        for (auto it = items.begin(); it != items.end() && row < 0; ++it, ++i)
            if ((*it)->hasName(m_selectedPlace->name) && (*it)->typeName() == m_selectedPlace->typeName
                && m_structure->absoluteLocationOfItemAtIndex(i) == m_selectedPlace->location)
                row = rows.indexOf(*it);
    }
    // The saved place is used once, found or not.
    m_selectedPlace.reset();
    if (row >= 0)
        selectRow(row);
    else
        m_selectedItems.clear();
}

void KELCodeNavigatorViewController::itemsAboutToBeRemoved(qsizetype index, qsizetype count)
{
    // The chosen entry's item is going: keep where it stood, to find it again.
    const KELDocumentStructureItemRef selected = m_selectedItems.value(0);
    if (!selected || !m_structure)
        return;
    const KELDocumentStructureItemList& items = m_structure->allItems();
    auto it = items.iteratorAt(index);
    // Bounded by the outline's size too, should the range run past its end.
    for (qsizetype i = index; i < index + count && i < items.size(); ++i, ++it) {
        if (*it == selected) {
            // Saved before removal, while the item's location can still be asked by its index.
            m_selectedPlace
                = Place { m_structure->absoluteLocationOfItemAtIndex(i), selected->name(), selected->typeName() };
            return;
        }
    }
}

// Out of step with no listing under way: nothing is tracked, since the next listing reads the
// outline as it is then.
void KELCodeNavigatorViewController::itemsRemoved(qsizetype index, qsizetype count)
{
    if (!m_inStep) {
        if (!isListingAnew())
            return;
        if (m_takingListingCopy) {
            // Only what the copy holds already is made again; the rest is taken as it is now.
            if (index >= m_listingCursor)
                return;
            // Cursor 40000 and 100 removed at 39950: the 50 already copied are recorded, the
            // cursor goes back to 39950, and the other 50 are never copied.
            count = std::min(count, m_listingCursor - index);
            m_listingCursor -= count;
        }
        // Recorded also while only the job runs, since its flags describe the outline as it was
        // copied.
        m_changesDuringJob.push_back(Change { index, count, {} });
        return;
    }
    // Rows are counted before the erase: the shown items among the removed ones tell how many rows
    // go.
    const qsizetype row = m_flags->countBefore(index);
    const qsizetype shown = m_flags->countBefore(index + count) - row;
    m_flags->erase(index, count);
    if (shown > 0)
        noteRowChange(row, shown, 0);
}

void KELCodeNavigatorViewController::itemsInserted(qsizetype index, qsizetype count)
{
    if (!m_structure)
        return;
    if (!m_inStep) {
        if (!isListingAnew())
            return;
        if (m_takingListingCopy) {
            // Items that come where the copy is still to go are taken with it.
            if (index >= m_listingCursor)
                return;
            // Inserted before the cursor: the cursor moves past them, so the copy goes on at the
            // same item, and they are recorded to be replayed.
            m_listingCursor += count;
        }
        // The inserted items themselves are kept, to be tested with the predicate when the job
        // returns.
        m_changesDuringJob.push_back(Change { index, 0, m_structure->allItems().mid(index, count) });
        return;
    }
    // In step: the new items are tested now on the main thread, one flag each.
    std::vector<quint8> values;
    values.reserve(size_t(count));
    qsizetype shown = 0;
    auto it = m_structure->allItems().iteratorAt(index);
    for (qsizetype i = 0; i < count; ++i, ++it) {
        const bool passes = !m_predicate || m_predicate(**it);
        values.push_back(passes ? 1 : 0);
        shown += passes ? 1 : 0;
    }
    // Counted before the insert, which is where the first new row will stand.
    const qsizetype row = m_flags->countBefore(index);
    m_flags->insert(index, values);
    if (shown > 0)
        noteRowChange(row, 0, shown);
}

void KELCodeNavigatorViewController::noteRowChange(qsizetype row, qsizetype removed, qsizetype inserted)
{
    // One span of rows holds every change of the turn: a colouring step makes and
    // drops items in one stretch of the text.
    if (m_dirtyRow < 0) {
        m_dirtyRow = row;
        m_dirtyOldCount = removed;
        m_dirtyNewCount = inserted;
    } else {
        // Span at row 10 with old 2 and new 3, then a change at row 20 removing 1: start 10, end
        // 21, old becomes 2 + 11 - 3 = 10 and new becomes 11 - 1 + 0 = 10.
        const qsizetype start = std::min(m_dirtyRow, row);
        // The merged span covers the rows the span holds now and the rows this change touched.
        const qsizetype end = std::max(m_dirtyRow + m_dirtyNewCount, row + removed);
        // Rows the span grows by were old rows too; the new count is the merged length after this
        // change.
        m_dirtyOldCount += (end - start) - m_dirtyNewCount;
        m_dirtyNewCount = (end - start) - removed + inserted;
        m_dirtyRow = start;
    }
    if (!m_flushScheduled) {
        // Each flush repaints the list: while the outline keeps changing (a page
        // coloured in the background), the list catches up a few times a second.
        m_flushScheduled = true;
        // The first flush comes at once; after that at most one per FlushInterval milliseconds.
        const qint64 since = m_lastFlush.isValid() ? m_lastFlush.elapsed() : FlushInterval;
        QTimer::singleShot(int(std::max<qint64>(0, FlushInterval - since)), this, [this] {
            // Checked again because selectionChanged may already have flushed and cleared the
            // flag.
            if (m_flushScheduled)
                flushRowChanges();
        });
    }
}

// Applies the one dirty span to the model: reads from the flags the items its rows hold now and
// lets replaceRows match them against the rows shown.
void KELCodeNavigatorViewController::flushRowChanges()
{
    m_flushScheduled = false;
    m_lastFlush.start();
    const qsizetype row = m_dirtyRow;
    const qsizetype oldCount = m_dirtyOldCount;
    const qsizetype newCount = m_dirtyNewCount;
    m_dirtyRow = -1;
    // A refilter since then makes the span meaningless; the flag and span are cleared all the
    // same.
    if (row < 0 || !m_model || !m_inStep || !m_structure)
        return;
    // A span reaching past the shown rows means the list and the flags lost step.
    if (row + oldCount > m_model->items.size()) {
        kit::log(QStringLiteral("Code navigator: the list lost step with the outline; listing it again"));
        scheduleRefilter();
        return;
    }
    // The entries the changed rows show now.
    const KELDocumentStructureItemList& items = m_structure->allItems();
    QList<KELDocumentStructureItemRef> fresh;
    QList<qsizetype> freshIndexes;
    fresh.reserve(newCount);
    // From the span's first set flag on, takes as many set items as the span now holds.
    m_flags->forEachSetFrom(row, [&](qsizetype index) {
        if (fresh.size() >= newCount || index >= items.size())
            return false;
        fresh.append(items[index]);
        freshIndexes.append(index);
        return true;
    });
    m_restoringSelection = true;
    m_model->replaceRows(row, oldCount, fresh);
    // A chosen entry whose item was made anew at its place stays chosen.
    if (m_selectedPlace) {
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            if (fresh[i]->hasName(m_selectedPlace->name) && fresh[i]->typeName() == m_selectedPlace->typeName
                && m_structure->absoluteLocationOfItemAtIndex(freshIndexes[i]) == m_selectedPlace->location) {
                selectRow(row + i);
                break;
            }
        }
        m_selectedPlace.reset();
    }
    m_restoringSelection = false;
    // What the list has chosen now (an item swapped for its new one, or nothing).
    QList<KELDocumentStructureItemRef> now;
    // Read back from the table, since replaceRows may have removed the chosen row or swapped its
    // item.
    if (m_view)
        for (const QModelIndex& index : m_view->itemsTableView()->selectionModel()->selectedRows())
            if (index.row() < m_model->items.size())
                now.append(m_model->items[index.row()]);
    m_selectedItems = now;
}

// Keeps the caller's restoring state, so a call from inside a restore does not end it early;
// m_selectedItems is set directly.
void KELCodeNavigatorViewController::selectRow(qsizetype row)
{
    if (!m_view || !m_model || row < 0 || row >= m_model->items.size())
        return;
    const bool restoring = m_restoringSelection;
    m_restoringSelection = true;
    // The current row too: the arrow keys go on from the chosen entry.
    m_view->itemsTableView()->selectionModel()->setCurrentIndex(
        m_model->index(int(row), TextColumn), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_restoringSelection = restoring;
    m_selectedItems = { m_model->items[row] };
}

bool KELCodeNavigatorViewController::isUpdatePending() const
{
    // Any pending turn, flush, copy or job counts, and so does an outline bound but not yet in
    // step.
    return m_refilterScheduled || m_flushScheduled || m_takingListingCopy || (m_arrayFilter && m_arrayFilter->isFiltering())
        || (m_structure && !m_inStep);
}

void KELCodeNavigatorViewController::setSearchPredicate(Predicate predicate)
{
    m_searchPredicate = std::move(predicate);
    updateArrayFilterPredicate();
}

void KELCodeNavigatorViewController::setSearchString(const QString& text)
{
    // Empty text clears the search; otherwise the test is a case-insensitive substring of the
    // item's name.
    if (text.isEmpty()) {
        setSearchPredicate({});
        return;
    }
    setSearchPredicate(
        [text](const KELDocumentStructureItem& item) { return item.name().contains(text, Qt::CaseInsensitive); });
}

int KELCodeNavigatorViewController::viewOption()
{
    return int(kit::UserDefaults::standard().integerValue(ViewOptionKey));
}

void KELCodeNavigatorViewController::selectViewOption(int tag)
{
    // Tags outside the three options are ignored.
    if (tag < ShowAll || tag > ShowReferencesOnly)
        return;
    kit::UserDefaults::standard().setValue(ViewOptionKey, tag);
    updateViewOptionMenu();
}

KELCodeNavigatorViewController::Predicate KELCodeNavigatorViewController::displayedItemsPredicate(int option)
{
    // Items not meant for the outline are hidden under every option; content-only keeps items
    // without a link, references-only those with one, any other option keeps all.
    return [option](const KELDocumentStructureItem& item) {
        if (!item.appearsInOutline())
            return false;
        if (option == ShowContentOnly)
            return !item.hasLinkedPath();
        if (option == ShowReferencesOnly)
            return item.hasLinkedPath();
        return true;
    };
}

void KELCodeNavigatorViewController::updateArrayFilterPredicate()
{
    // The search test runs first, and the view option only for the items it keeps.
    Predicate displayed = displayedItemsPredicate(viewOption());
    if (m_searchPredicate) {
        Predicate search = m_searchPredicate;
        m_predicate = [displayed, search](const KELDocumentStructureItem& item) {
            return search(item) && displayed(item);
        };
    } else {
        m_predicate = displayed;
    }
    scheduleRefilter();
}

void KELCodeNavigatorViewController::updateSearchPlaceholderText()
{
    updateViewOptionMenu();
    if (!m_view)
        return;
    QString placeholder;
    // Any option but the two restricting ones, ShowAll among them, shows the plain title.
    switch (viewOption()) {
    case ShowContentOnly:
        placeholder = tr("Showing Content Only");
        break;
    case ShowReferencesOnly:
        placeholder = tr("Showing References Only");
        break;
    default:
        placeholder = tr("Navigator");
        break;
    }
    m_view->searchField()->setPlaceholderText(placeholder);
}

void KELCodeNavigatorViewController::updateViewOptionMenu()
{
    if (!m_viewOptionMenu)
        return;
    const int option = viewOption();
    for (QAction* action : std::as_const(m_viewOptionActions))
        action->setChecked(action->data().toInt() == option);
}

QList<KELDocumentStructureItemRef> KELCodeNavigatorViewController::arrangedObjects() const
{
    // A copy of the rows shown; empty before the pane exists.
    return m_model ? m_model->items : QList<KELDocumentStructureItemRef>();
}

void KELCodeNavigatorViewController::selectionChanged()
{
    // Ignored while the controller itself changes the selection.
    if (!m_view || !m_model || m_restoringSelection)
        return;
    if (m_flushScheduled) {
        // The list catches up with the outline first, so the entry chosen goes to
        // its item as it is now; the choice just made is the one that counts.
        const QList<KELDocumentStructureItemRef> before = m_selectedItems;
        m_selectedPlace.reset();
        flushRowChanges();
        m_selectedItems = before;
    }
    QList<KELDocumentStructureItemRef> selection;
    for (const QModelIndex& index : m_view->itemsTableView()->selectionModel()->selectedRows())
        if (index.row() < m_model->items.size())
            selection.append(m_model->items[index.row()]);
    // A click first empties the selection, as the table drops it, so clicking the chosen row again
    // counts as a change.
    const bool changed = selection != m_selectedItems;
    m_selectedItems = selection;
    if (!changed || selection.isEmpty() || !m_structure)
        return;
    // NotFound means the outline gives the item no text range.
    const Range r = m_structure->textRangeToSelectForItem(selection.first().get());
    if (r.location == kit::NotFound)
        return;
    // An entry whose text has gone (the outline lags behind an edit) moves nothing.
    if (m_textView) {
        if (!m_textView->textStorage() || r.end() > m_textView->textStorage()->length())
            return;
        m_textView->setSelectedRange(r);
        m_textView->scrollRangeToVisible(r);
        m_textView->showFindIndicatorForRange(r);
    }
    // Emitted even without a text view.
    Q_EMIT didSelectRange(r);
}

void KELCodeNavigatorViewController::tableClicked(const QModelIndex& index)
{
    // A click on the icon of a linked entry follows the link; the click has already selected that
    // row.
    if (index.column() == ImageColumn && index.row() < m_model->items.size()
        && m_model->items[index.row()]->hasLinkedPath())
        goToFile();
}

void KELCodeNavigatorViewController::goToFile()
{
    if (!m_view || !m_model)
        return;
    const QModelIndexList rows = m_view->itemsTableView()->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= m_model->items.size())
        return;
    const KELDocumentStructureItemRef item = m_model->items[rows.first().row()];
    if (!item->hasLinkedPath())
        return;
    // Links resolve against the document's URL, or against the home folder when there is none.
    const QUrl documentURL = m_fileURL ? m_fileURL() : QUrl();
    const QUrl base = documentURL.isEmpty() ? QUrl::fromLocalFile(QDir::homePath() + QLatin1Char('/')) : documentURL;
    const QUrl url = item->linkedURLWithBase(base);

    if (url.isLocalFile()) {
        // A link that resolves to the document itself does nothing.
        if (!documentURL.isEmpty() && url.adjusted(QUrl::NormalizePathSegments) == base.adjusted(QUrl::NormalizePathSegments))
            return; // a link to the document itself
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isFile()) {
            // Opening is left to m_openFile; without it, or when it answers false, only a log line
            // is written.
            if (!m_openFile || !m_openFile(path))
                kit::log(QStringLiteral("Code navigator: no way to open %1").arg(path));
            return;
        }
        // A local path with no file at it, a folder or nothing, gets a modal alert over the pane.
        kit::Alert alert;
        alert.setWindow(navigatorView());
        alert.setMessageText(tr("No file exists at ") + QLatin1Char('"') + path + QLatin1Char('"'));
        alert.setInformativeText(QString());
        alert.addButton(tr("OK"));
        alert.runModal();
        return;
    }
    // Links come from the document's text: only web pages go to the desktop, never
    // another scheme's handler.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (m_openURL)
            m_openURL(url);
        return;
    }
    // Any other scheme gets an alert naming the link as written.
    kit::Alert alert;
    alert.setWindow(navigatorView());
    alert.setMessageText(tr("The link \"%1\" was not opened.").arg(item->linkedPath()));
    alert.setInformativeText(tr("Only web pages (http and https) and local files are opened from the navigator."));
    alert.addButton(tr("OK"));
    alert.runModal();
}

// Draws each icon once and caches it for the process; an empty name gives a null icon, an unknown
// one a transparent icon, cached too.
QIcon KELCodeNavigatorViewController::iconForImageName(const QString& imageName)
{
    static QHash<QString, QIcon> cache;
    if (imageName.isEmpty())
        return QIcon();
    const auto it = cache.constFind(imageName);
    if (it != cache.constEnd())
        return it.value();
    struct Glyph
    {
        const char* name;
        const char* text;
        QColor colour;
    };
    static const Glyph glyphs[] = {
        { "NavElement", "<>", QColor(0x3a, 0x7b, 0xd5) },
        { "NavLink", "@", QColor(0x2e, 0x9d, 0x5b) },
        { "NavBookmark", "!", QColor(0xd9, 0x8c, 0x1f) },
        { "NavFunction", "f", QColor(0x8e, 0x44, 0xad) },
        { "NavClass", "C", QColor(0xc0, 0x39, 0x2b) },
        { "NavSelector", "#", QColor(0x16, 0xa0, 0x85) },
        { "NavSearch", "\xe2\x96\xbe", QColor(0x80, 0x80, 0x80) },
    };
    // Drawn at 28 pixels, twice the 14-pixel icon size set on the table.
    QPixmap pixmap(28, 28);
    pixmap.fill(Qt::transparent);
    for (const Glyph& glyph : glyphs) {
        if (imageName != QLatin1String(glyph.name))
            continue;
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glyph.colour);
        // A rounded square inset by one pixel, with the glyph's text centred on it in bold white.
        painter.drawRoundedRect(QRectF(1, 1, 26, 26), 6, 6);
        QFont font = painter.font();
        font.setPixelSize(16);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, 28, 28), Qt::AlignCenter, QString::fromUtf8(glyph.text));
    }
    QIcon icon(pixmap);
    cache.insert(imageName, icon);
    return icon;
}
