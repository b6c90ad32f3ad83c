#include "editor/BatchTextFinder.h"
#include "kit/document/FileIdentity.h"

#include "support/DefaultsKeys.h"
#include "editor/DocumentContents.h"
#include "editor/EditorDocument.h"
#include "support/KELErrors.h"
#include "support/Notifications.h"
#include "editor/KELHTMLView.h"
#include "editor/TextFinder.h"
#include "kit/Accessibility.h"
#include "kit/Alert.h"
#include "kit/KeyboardPanes.h"
#include "kit/Error.h"
#include "kit/NotificationCenter.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "support/KELFileTypeManager.h"
#include "support/UtilityFunctions.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QScopeGuard>
#include <QTimer>
#include <limits>
#include <thread>
#include <utility>

using kit::Range;

namespace {

constexpr int kItemRole = Qt::UserRole + 7;
constexpr int kMarkRole = Qt::UserRole + 8;
constexpr qsizetype kHistoryLimit = 10;
// The progress bar counts tenths of a percent: 40 files advance it by 2.5 % each.
constexpr int kProgressScale = 1000;
// Results reach the outline at most this often (ms), so that a long list is laid out
// a few times a second, not once per file.
constexpr qint64 kShowInterval = 100;
// The worker hands over what it found at most this often (ms).
constexpr qint64 kBatchInterval = 30;

// A search lists at most this many matches: more rows than anyone reads, and each
// one costs memory and the outline's time. Replace All is not bound by it.
constexpr qsizetype kResultLimit = 20000;

qsizetype& resultLimitValue()
{
    static qsizetype limit = kResultLimit;
    return limit;
}

// Draws a match row with the match in bold.
class MatchTitleDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QPoint mark = index.data(kMarkRole).toPoint();
        if (mark.y() <= 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        QTextDocument document;
        document.setDefaultFont(opt.font);
        document.setDocumentMargin(0);
        document.setHtml(text.left(mark.x()).toHtmlEscaped() + QStringLiteral("<b>")
            + text.mid(mark.x(), mark.y()).toHtmlEscaped() + QStringLiteral("</b>")
            + text.mid(mark.x() + mark.y()).toHtmlEscaped());
        const QRect area = opt.widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        painter->save();
        painter->translate(area.topLeft() + QPoint(0, (area.height() - int(document.size().height())) / 2));
        painter->setClipRect(QRect(QPoint(0, 0), area.size()));
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = opt.palette;
        if (opt.state & QStyle::State_Selected)
            context.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
        document.documentLayout()->draw(painter, context);
        painter->restore();
    }
};

std::function<void(BatchTextFinder::ReplaceWorkerPoint, const QString&)>& replaceWorkerPause()
{
    static std::function<void(BatchTextFinder::ReplaceWorkerPoint, const QString&)> pause;
    return pause;
}

void pauseAt(BatchTextFinder::ReplaceWorkerPoint point, const QString& path = QString())
{
    if (const auto& pause = replaceWorkerPause())
        pause(point, path);
}

std::function<BatchFindProjectFiles()>& projectFilesProvider()
{
    static std::function<BatchFindProjectFiles()> provider;
    return provider;
}

QString sourceName(DocumentContents& source)
{
    const QUrl url = source.fileURL();
    if (url.isLocalFile())
        return QFileInfo(url.toLocalFile()).fileName();
    return source.displayName();
}

QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isLineTerminator(QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); }

// The line (or lines) holding the range, its terminator included; at most `limit`
// characters are looked at on either side: a side not found within them is reported
// as NotFound (the line is then longer than the limit).
Range lineRangeOf(const QString& text, Range range, qsizetype limit = std::numeric_limits<qsizetype>::max())
{
    const qsizetype first = range.location;
    qsizetype start = first;
    const qsizetype lowest = first - std::min(first, limit);
    while (start > lowest && !isLineTerminator(text.at(start - 1)))
        --start;
    if (start > 0 && !isLineTerminator(text.at(start - 1)))
        return Range(kit::NotFound, 0);
    qsizetype end = range.location + range.length;
    const qsizetype highest = end + std::min(text.size() - end, limit);
    while (end < highest && !isLineTerminator(text.at(end)))
        ++end;
    if (end < text.size() && !isLineTerminator(text.at(end)))
        return Range(kit::NotFound, 0);
    if (end < text.size()) // the line's terminator belongs to it
        end += (text.at(end) == QLatin1Char('\r') && end + 1 < text.size() && text.at(end + 1) == QLatin1Char('\n')) ? 2 : 1;
    return Range(start, end - start);
}

QString spaced(QString s)
{
    for (QChar& c : s)
        if (c.isSpace())
            c = QLatin1Char(' ');
    return s;
}

// The matches of one text, on the worker thread; at most limit of them. A long text is
// searched a stretch at a time, so a cancelled search stops inside it; error receives a
// search that needed too much work (or was stopped).
QList<std::shared_ptr<BatchTextOutlineViewItem>> matchItems(const QString& text, const OGRegularExpression& expression,
    OgreOption options, BatchTextOutlineViewItem* parent, qsizetype limit, const OgreShouldStop& shouldStop,
    kit::Error* error)
{
    QList<std::shared_ptr<BatchTextOutlineViewItem>> items;
    OGRegularExpressionEnumerator matches = expression.matchEnumeratorInString(text, options, Range(0, text.size()), shouldStop);
    // Lines are counted as the matches go, once through the text.
    qsizetype line = 1;
    qsizetype lineStart = 0;
    qsizetype counted = 0;
    BatchFindLongLine longLine;
    while (items.size() < limit) {
        const std::optional<OGRegularExpressionMatch> match = matches.nextObject();
        if (!match)
            break;
        auto item = std::make_shared<BatchTextOutlineViewItem>();
        item->parent = parent;
        item->matchRange = match->rangeOfMatchedString();
        const qsizetype end = qMin(item->matchRange.location, text.size());
        const QStringView between = QStringView(text).mid(counted, end - counted);
        if (!between.contains(QLatin1Char('\r'))) {
            // The common case, counted by the string's own (fast) search.
            line += between.count(QLatin1Char('\n'));
            const qsizetype last = between.lastIndexOf(QLatin1Char('\n'));
            if (last >= 0)
                lineStart = counted + last + 1;
            counted = end;
        }
        for (; counted < end; ++counted) {
            const QChar c = text.at(counted);
            if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && (counted + 1 >= text.size() || text.at(counted + 1) != QLatin1Char('\n')))) {
                ++line;
                lineStart = counted + 1;
            }
        }
        item->lineNumber = line;
        item->columnNumber = item->matchRange.location - lineStart + 1;
        item->title = batchFindSnippet(text, item->matchRange, &item->titleMark, &longLine);
        items << item;
    }
    if (!matches.error().isNull())
        kit::setError(error, matches.error());
    return items;
}

// Binary data (zero bytes) in a file's first block: such a file is never searched.
// UTF-16 and UTF-32 text holds zero bytes; its byte-order mark says so.
bool looksBinary(const QByteArray& head)
{
    const bool wideText = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")
        || head.startsWith(QByteArray("\x00\x00\xFE\xFF", 4));
    return !wideText && head.contains('\0');
}

// The open document of a file item, none when it is a file on disk or has closed.
EditorDocument* liveDocument(const BatchTextOutlineViewItem* item)
{
    return item->wasOpenDocument ? dynamic_cast<EditorDocument*>(item->openDocument.data()) : nullptr;
}

void adoptDocument(BatchTextOutlineViewItem* item, EditorDocument* document)
{
    item->document = std::shared_ptr<DocumentContents>(std::shared_ptr<DocumentContents>(), document);
    item->openDocument = document->documentObject();
    item->wasOpenDocument = true;
}

} // namespace

QString batchFindSnippet(const QString& text, Range match, Range* mark, BatchFindLongLine* longLine)
{
    // A line of at most 200 characters is shown whole: so much is looked at around the
    // match. Past that only a long match needs the line's ends.
    Range line = lineRangeOf(text, match, 200);
    if (line.location == kit::NotFound)
        line = Range(0, std::numeric_limits<qsizetype>::max());
    if (line.length > 200 && match.length > 90) {
        const bool known = longLine && longLine->start >= 0 && match.location >= longLine->start
            && match.location + match.length <= longLine->terminator;
        if (!known) {
            line = lineRangeOf(text, match);
            // Kept only for a match on one line: then the line holds no terminator
            // before its own, and a later match within it is on the same line.
            const QStringView matched = QStringView(text).mid(match.location, match.length);
            if (longLine && !matched.contains(QLatin1Char('\n')) && !matched.contains(QLatin1Char('\r'))) {
                qsizetype terminator = line.location + line.length;
                while (terminator > line.location && isLineTerminator(text.at(terminator - 1)))
                    --terminator;
                *longLine = { line.location, terminator, line.location + line.length };
            }
        } else {
            line = Range(longLine->start, longLine->end - longLine->start);
        }
    }
    QString snippet;
    Range marked(kit::NotFound, 0);
    if (line.length <= 200) {
        snippet = text.mid(line.location, line.length);
        marked = Range(match.location - line.location, match.length);
    } else if (match.length <= 90) {
        const qsizetype start = qMax<qsizetype>(0, match.location - (90 - match.length) / 2);
        snippet = text.mid(start, 90);
        marked = Range(match.location - start, match.length);
    } else {
        snippet = text.mid(line.location, 90) + QStringLiteral("...") + text.mid(line.location + line.length - 90, 90);
    }
    if (mark)
        *mark = marked;
    return spaced(snippet);
}

QString BatchTextOutlineViewItem::fileName() const
{
    if (!filePath.isEmpty()) {
        const QFileInfo info(filePath);
        return QStringLiteral("%1 - %2").arg(info.fileName(), info.dir().dirName());
    }
    return document ? document->displayName() : QString();
}

QString BatchTextOutlineViewItem::generateFileNameTitle() const
{
    return QStringLiteral("(%1) %2").arg(containedItemsArray.size()).arg(fileName());
}

// ---------------------------------------------------------------------------------------------
// The results as a tree: files, and the matches in each.

class BatchFindResultsModel : public QAbstractItemModel
{
public:
    BatchFindResultsModel(const QList<std::shared_ptr<BatchTextOutlineViewItem>>& files, QObject* parent)
        : QAbstractItemModel(parent), m_files(files)
    {
    }
    BatchTextOutlineViewItem* itemForIndex(const QModelIndex& index) const
    {
        return index.isValid() ? static_cast<BatchTextOutlineViewItem*>(index.internalPointer()) : nullptr;
    }
    QModelIndex indexForFile(const BatchTextOutlineViewItem* file) const
    {
        return file && file->row >= 0 ? createIndex(file->row, 0, const_cast<BatchTextOutlineViewItem*>(file)) : QModelIndex();
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (column != 0 || row < 0)
            return QModelIndex();
        if (!parent.isValid())
            return row < m_files.size() ? createIndex(row, 0, m_files[row].get()) : QModelIndex();
        BatchTextOutlineViewItem* file = itemForIndex(parent);
        if (!file || file->parent || row >= file->containedItemsArray.size())
            return QModelIndex();
        return createIndex(row, 0, file->containedItemsArray[row].get());
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        BatchTextOutlineViewItem* item = itemForIndex(child);
        return item && item->parent ? indexForFile(item->parent) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (!parent.isValid())
            return int(m_files.size());
        BatchTextOutlineViewItem* item = itemForIndex(parent);
        return item && !item->parent ? int(item->containedItemsArray.size()) : 0;
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override { return rowCount(parent) > 0; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        BatchTextOutlineViewItem* item = itemForIndex(index);
        if (!item)
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
            return item->title;
        // A reader hears a match by its line, and the file it is in.
        case Qt::AccessibleTextRole:
            return item->parent ? BatchTextFinder::tr("Line %1, column %2: %3").arg(item->lineNumber).arg(item->columnNumber).arg(item->title)
                                : item->title;
        case Qt::AccessibleDescriptionRole:
            return item->parent ? item->parent->fileName() : QVariant();
        case kItemRole:
            return QVariant::fromValue<void*>(item);
        case kMarkRole:
            if (item->parent && item->titleMark.location != kit::NotFound)
                return QPoint(int(item->titleMark.location), int(item->titleMark.length));
            return QVariant();
        default:
            return QVariant();
        }
    }
    void beginAppend(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
    void endAppend() { endInsertRows(); }
    void beginInsertAt(int row) { beginInsertRows(QModelIndex(), row, row); }
    void endInsertAt() { endInsertRows(); }
    void beginRemoveAt(int row) { beginRemoveRows(QModelIndex(), row, row); }
    void endRemoveAt() { endRemoveRows(); }
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }

private:
    const QList<std::shared_ptr<BatchTextOutlineViewItem>>& m_files;
};

// ---------------------------------------------------------------------------------------------
// History

BatchTextFinderHistory::BatchTextFinderHistory()
{
    m_items = kit::UserDefaults::standard().stringListValue(KELBatchFindHistoryKey);
    while (m_items.size() > kHistoryLimit)
        m_items.removeLast();
}

void BatchTextFinderHistory::addHistoryItem(const QString& item)
{
    m_items.removeAll(item);
    m_items.prepend(item);
    trimHistoryItems();
}

void BatchTextFinderHistory::setHistoryItems(const QStringList& items)
{
    m_items = items;
    trimHistoryItems();
}

void BatchTextFinderHistory::trimHistoryItems()
{
    while (m_items.size() > kHistoryLimit)
        m_items.removeLast();
    kit::UserDefaults::standard().setValue(KELBatchFindHistoryKey, m_items);
}

// ---------------------------------------------------------------------------------------------
// The job a worker runs

struct BatchTextFinder::Batch
{
    // File items with matches, and every open document searched.
    QList<std::shared_ptr<BatchTextOutlineViewItem>> items;
    // Files searched that hold no match.
    QStringList unmatched;
    int progress = -1;
};

struct BatchTextFinder::Job
{
    struct OpenSource
    {
        std::shared_ptr<DocumentContents> source;
        // Watched so that a document closed meanwhile is not read (main thread only).
        QPointer<QObject> guard;
        bool isDocument = false;
        QString path;
        // Replace Selected: the chosen matches, as ranges of the text when it was searched.
        std::optional<std::vector<Range>> chosen;
    };

    quint64 id = 0;
    bool refresh = false;
    std::atomic<bool> finding {true};
    OgreOption options = OgreNoneOption;
    // Compiled for this job: only its worker uses them.
    std::optional<OGRegularExpression> expression;
    std::optional<OGRegularExpression> fileExpression;
    QList<OpenSource> openSources;
    // Files searched in their open documents, not on disk: their identities (one file
    // may be open under one spelling of its path and walked under another).
    QSet<QString> openPaths;
    BatchFindProjectFiles projectFiles;
    kit::StringEncoding openDefault = kit::NoEncoding;
    qsizetype limit = 0;
    // Replacing instead of listing: every match of each text (no snippets, no limit)
    // goes to the window to be replaced there.
    bool replacing = false;
    // Replace Selected: the chosen matches of the files on disk, by path (see OpenSource).
    QHash<QString, std::vector<Range>> chosenByPath;

    void run(QPointer<BatchTextFinder> self);
};

// The matches one text is to have replaced, found by the worker.
struct BatchTextFinder::Replacement
{
    std::shared_ptr<DocumentContents> source; // an open source; none for a file on disk
    QPointer<QObject> guard;
    bool isDocument = false;
    QString path;
    // The text as searched: replaced only if the document still holds it.
    std::shared_ptr<const QString> text;
    std::vector<Range> ranges;
    // Chosen matches that are no longer matches of the text.
    qsizetype skipped = 0;
    // The file was asked to open (it is not asked twice).
    bool openTried = false;
};

void BatchTextFinder::Job::run(QPointer<BatchTextFinder> self)
{
    QElapsedTimer clock;
    clock.start();
    qint64 lastPost = 0;
    auto batch = std::make_shared<Batch>();
    qsizetype found = 0;
    bool limited = false;
    // A pattern that needs too much work on one text would on the next ones too.
    bool tooLong = false;
    const OgreShouldStop stopped = [this] { return !finding.load(std::memory_order_relaxed); };
    auto search = [&](const QString& text, BatchTextOutlineViewItem* parent) {
        kit::Error error;
        QList<std::shared_ptr<BatchTextOutlineViewItem>> items
            = matchItems(text, *expression, options, parent, limit - found, stopped, &error);
        tooLong = tooLong || isSearchTookTooLongError(error);
        return items;
    };

    // Replacing: the matches of a text, or those of the chosen ones that still are
    // matches of it, handed to the window as they are found. A text searched only in
    // part (stopped, or too much work) is left as it is.
    auto handOver = [&](const std::shared_ptr<const QString>& text, const std::vector<Range>* chosen,
                        const std::function<void(Replacement&)>& fill) {
        std::vector<Range> found;
        OGRegularExpressionEnumerator matches
            = expression->matchEnumeratorInString(*text, options, Range(0, text->size()), stopped);
        while (const std::optional<OGRegularExpressionMatch> match = matches.nextObject())
            found.push_back(match->rangeOfMatchedString());
        if (!matches.error().isNull()) {
            tooLong = tooLong || isSearchTookTooLongError(matches.error());
            return;
        }
        auto replacement = std::make_shared<Replacement>();
        fill(*replacement);
        replacement->text = text;
        if (chosen) {
            std::vector<Range> wanted = *chosen;
            std::sort(wanted.begin(), wanted.end(), [](Range a, Range b) { return a.location < b.location || (a.location == b.location && a.length < b.length); });
            auto next = found.cbegin();
            for (const Range& r : wanted) {
                while (next != found.cend() && (next->location < r.location || (next->location == r.location && next->length < r.length)))
                    ++next;
                if (next != found.cend() && *next == r)
                    replacement->ranges.push_back(*next++);
                else
                    ++replacement->skipped;
            }
        } else {
            replacement->ranges = std::move(found);
        }
        if (replacement->ranges.empty() && replacement->skipped == 0)
            return;
        pauseAt(ReplaceWorkerPoint::HandingOver, replacement->path);
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [self, jobId = id, replacement] {
                if (self)
                    self->takeReplacement(jobId, replacement);
            }, Qt::QueuedConnection);
    };

    auto post = [&](bool force) {
        if (!force && clock.elapsed() - lastPost < kBatchInterval)
            return;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(app, [self, jobId = id, batch] {
            if (self)
                self->takeBatch(jobId, batch);
        }, Qt::QueuedConnection);
        batch = std::make_shared<Batch>();
        lastPost = clock.elapsed();
    };

    // Progress counts the open documents and the files the projects held last time.
    const qsizetype expected = openSources.size() + (refresh ? 0 : projectFiles.expectedCount);
    qsizetype done = 0;
    auto advance = [&] {
        ++done;
        batch->progress = int(qMin<qsizetype>(done * kProgressScale / qMax<qsizetype>(1, expected), kProgressScale - 1));
    };

    // Open documents: their text, with unsaved changes, is read where they live.
    for (const OpenSource& open : std::as_const(openSources)) {
        if (!finding.load() || limited || tooLong)
            break;
        auto item = std::make_shared<BatchTextOutlineViewItem>();
        item->document = open.source;
        item->filePath = open.path;
        item->wasOpenDocument = open.isDocument;
        item->openDocument = open.guard;
        std::optional<QString> text;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            break;
        // An open document's text is taken as it stands in the window's turn but copied
        // here: the window does not wait for a large page to be joined.
        std::function<QString()> reader;
        bool closed = false;
        if (replacing)
            pauseAt(ReplaceWorkerPoint::Reading, open.path);
        QMetaObject::invokeMethod(app, [&text, &open, &reader, &closed] {
            // A document closed goes a turn later: its text is no longer the page's.
            auto* document = open.guard ? dynamic_cast<EditorDocument*>(open.guard.data()) : nullptr;
            closed = open.isDocument && (!document || document->documentClosed());
            if (closed)
                return;
            if (EditorDocumentSource* documents = open.isDocument ? EditorDocumentSource::shared() : nullptr)
                reader = documents->textReaderForWorker(open.source.get());
            if (!reader)
                text = open.source->docContents();
        }, Qt::BlockingQueuedConnection);
        if (reader)
            text = reader();
        if (!finding.load())
            break;
        if (closed && !open.path.isEmpty()) {
            // Closed since the search began: its file is searched on disk, as the
            // project's other files are.
            openPaths.remove(kit::fileIdentity(open.path));
            advance();
            continue;
        }
        if (text && replacing) {
            handOver(std::make_shared<const QString>(std::move(*text)), open.chosen ? &*open.chosen : nullptr,
                [&open](Replacement& r) {
                    r.source = open.source;
                    r.guard = open.guard;
                    r.isDocument = open.isDocument;
                    r.path = open.path;
                });
            advance();
            post(false);
            continue;
        }
        if (text) {
            if (open.isDocument)
                item->searchedText = std::make_shared<const QString>(*text);
            item->containedItemsArray = search(*text, item.get());
            found += item->containedItemsCount();
            limited = found >= limit;
        }
        batch->items << item;
        advance();
        post(false);
    }

    // The projects' files, read here as the walk through their folders finds them;
    // names and types the search leaves out are passed by, and so is binary data.
    QHash<QString, bool> searchableByExtension;
    // Each file once, however many spellings of it the walk meets (a linked folder).
    QSet<QString> walked;
    auto searchFile = [&](const QString& path) {
        if (!finding.load() || limited || tooLong)
            return false;
        const QString identity = kit::fileIdentity(path);
        if (openPaths.contains(identity) || walked.contains(identity))
            return true;
        walked.insert(identity);
        const QString name = fileNameOf(path);
        if (fileExpression && !fileExpression->matchInString(name, OgreIgnoreCaseOption, Range(0, name.size())))
            return true;
        advance();
        const QString extension = KELFileTypeManager::pathExtension(path).toLower();
        auto searchable = searchableByExtension.constFind(extension);
        if (searchable == searchableByExtension.constEnd()) {
            // The file types live on the main thread: asked once per extension.
            bool yes = true;
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return false;
            QMetaObject::invokeMethod(app, [&yes, &extension, &path] {
                KELFileTypeManager& types = KELFileTypeManager::sharedInstance();
                QString type = types.typeNameForExtension(extension);
                if (type == KELBinaryTypeName)
                    type = types.typeNameForPath(path); // the desktop may give such files to us
                yes = type != KELBinaryTypeName && type != KELImageTypeName;
            }, Qt::BlockingQueuedConnection);
            searchable = searchableByExtension.insert(extension, yes);
        }
        if (!*searchable)
            return true;
        if (replacing)
            pauseAt(ReplaceWorkerPoint::Reading, path);
        QFile file(path);
        std::optional<QString> text;
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray data = file.read(4096);
            if (looksBinary(data)) {
                post(false);
                return true;
            }
            data += file.readAll();
            // Read as its open would read it: Replace All finds the text it searched.
            const UtilityFunctions::ReadingChoices choices = projectFiles.readingChoices
                ? projectFiles.readingChoices(path)
                : UtilityFunctions::ReadingChoices{kit::NoEncoding, kit::NoEncoding, openDefault};
            text = UtilityFunctions::readText(data, path, choices).text;
        }
        if (replacing) {
            if (text) {
                const auto chosen = chosenByPath.constFind(path);
                handOver(std::make_shared<const QString>(std::move(*text)),
                    chosen == chosenByPath.constEnd() ? nullptr : &*chosen, [&path](Replacement& r) { r.path = path; });
            }
            post(false);
            return true;
        }
        QList<std::shared_ptr<BatchTextOutlineViewItem>> matches;
        auto item = std::make_shared<BatchTextOutlineViewItem>();
        if (text)
            matches = search(*text, item.get());
        if (matches.isEmpty()) {
            batch->unmatched << identity;
        } else {
            item->filePath = path;
            item->containedItemsArray = std::move(matches);
            found += item->containedItemsCount();
            limited = found >= limit;
            batch->items << item;
        }
        post(false);
        return true;
    };
    if (!refresh && projectFiles.walk && finding.load() && !limited && !tooLong)
        projectFiles.walk(searchFile);
    post(true);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [self, jobId = id, refresh = refresh, limited, tooLong] {
            if (self)
                self->jobFinished(jobId, refresh, limited, tooLong);
        }, Qt::QueuedConnection);
    }
    if (replacing)
        pauseAt(ReplaceWorkerPoint::Ended);
}

// ---------------------------------------------------------------------------------------------
// The finder

BatchTextFinder& BatchTextFinder::shared()
{
    static BatchTextFinder* finder = new BatchTextFinder; // kept for the process
    return *finder;
}

BatchTextFinder::BatchTextFinder()
{
    auto& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(KELDocumentDidCloseNotification, nullptr, [this](const kit::Notification&) { scheduleUpdate(); }, this);
    center.addObserver(QStringLiteral("KELProjectDidCloseNotification"), nullptr, [this](const kit::Notification&) {
        m_projectClosed = true;
        scheduleUpdate();
    }, this);
    // A worker must not outlive the application it reports to.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &BatchTextFinder::cancel);
    // The text of the last find may have changed in another window.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            loadFindStringFromPasteboard();
    });
}

BatchTextFinder::~BatchTextFinder()
{
    if (m_job)
        m_job->finding = false;
}

void BatchTextFinder::setReplaceWorkerPauseForTesting(std::function<void(ReplaceWorkerPoint, const QString&)> pause)
{
    replaceWorkerPause() = std::move(pause);
}

void BatchTextFinder::setProjectFilesProvider(std::function<BatchFindProjectFiles()> provider)
{
    projectFilesProvider() = std::move(provider);
}

qsizetype BatchTextFinder::resultLimit()
{
    return resultLimitValue();
}

void BatchTextFinder::setResultLimitForTesting(qsizetype limit)
{
    resultLimitValue() = limit > 0 ? limit : kResultLimit;
}

BatchFindProjectFiles BatchTextFinder::projectFiles() const
{
    return projectFilesProvider() ? projectFilesProvider()() : BatchFindProjectFiles();
}

QWidget* BatchTextFinder::window()
{
    if (m_window)
        return m_window;
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("KELBatchFindPanelFrame"));
    window->setWindowTitle(tr("Batch Find"));
    auto* grid = new QGridLayout(window);
    m_findCombo = new QComboBox(window);
    m_findCombo->setEditable(true);
    m_findCombo->setInsertPolicy(QComboBox::NoInsert);
    // The history completes what is typed only where it begins with it exactly: a
    // search that differs in case is another search ("MOZ" is not "Mozilla").
    m_findCombo->completer()->setCaseSensitivity(Qt::CaseSensitive);
    m_replaceField = new QLineEdit(window);
    m_fileField = new QLineEdit(window);
    m_fileField->setPlaceholderText(tr("*.html, *.css"));
    m_findCombo->setAccessibleName(tr("Find"));
    m_replaceField->setAccessibleName(tr("Replace"));
    m_fileField->setAccessibleName(tr("Files"));
    m_ignoreCase = new QCheckBox(tr("Ignore case"), window);
    grid->addWidget(new QLabel(tr("Find:"), window), 0, 0);
    grid->addWidget(m_findCombo, 0, 1);
    grid->addWidget(new QLabel(tr("Replace:"), window), 1, 0);
    grid->addWidget(m_replaceField, 1, 1);
    grid->addWidget(new QLabel(tr("Files:"), window), 2, 0);
    grid->addWidget(m_fileField, 2, 1);
    grid->addWidget(m_ignoreCase, 3, 1);
    m_outline = new QTreeView(window);
    m_outline->setObjectName(QStringLiteral("searchResultsOutlineView"));
    m_outline->setAccessibleName(tr("Results"));
    m_outline->setHeaderHidden(true);
    m_outline->setUniformRowHeights(true);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outline->setItemDelegate(new MatchTitleDelegate(m_outline));
    kit::markCurrentItemOnlyWithKeyboard(m_outline);
    m_model = new BatchFindResultsModel(m_shownItems, this);
    m_outline->setModel(m_model);
    QFont small = m_outline->font();
    small.setPointSize(11);
    m_outline->setFont(small);
    grid->addWidget(m_outline, 4, 0, 1, 2);
    m_progress = new QProgressBar(window);
    m_progress->setRange(0, kProgressScale);
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_status = new QLabel(window);
    grid->addWidget(m_status, 5, 0, 1, 2);
    grid->addWidget(m_progress, 6, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    m_replaceAllButton = new QPushButton(tr("Replace All"), window);
    m_replaceSelectedButton = new QPushButton(tr("Replace Selected"), window);
    m_findButton = new QPushButton(tr("Find"), window);
    m_findButton->setDefault(true);
    buttons->addWidget(m_replaceAllButton);
    buttons->addWidget(m_replaceSelectedButton);
    buttons->addStretch();
    buttons->addWidget(m_findButton);
    grid->addLayout(buttons, 7, 0, 1, 2);
    connect(m_findButton, &QPushButton::clicked, this, [this] {
        if (isFinding())
            cancel();
        else
            find();
    });
    // Return in the fields finds, as the default button of a dialog would; while a
    // search runs the button is Cancel, which Return does not press.
    for (QLineEdit* field : {m_findCombo->lineEdit(), m_replaceField, m_fileField}) {
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (!isFinding())
                find();
        });
    }
    connect(m_replaceAllButton, &QPushButton::clicked, this, &BatchTextFinder::replaceAll);
    connect(m_replaceSelectedButton, &QPushButton::clicked, this, &BatchTextFinder::replaceSelected);
    connect(m_findCombo, &QComboBox::editTextChanged, this,
        [this](const QString& text) { m_findButton->setEnabled(isFinding() || !text.isEmpty()); });
    // Picking a row, with the mouse or the arrow keys, shows its match behind the
    // window, the keyboard staying in the results; Return (or a double click) goes to it.
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { currentRowChanged(); });
    connect(m_outline, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        openItem(static_cast<BatchTextOutlineViewItem*>(index.data(kItemRole).value<void*>()), true);
    });
    window->installEventFilter(this);
    m_window = window;
    resetValues();
    m_findCombo->addItems(m_history.historyItems());
    loadFindStringFromPasteboard();
    window->resize(560, 480);
    return window;
}

bool BatchTextFinder::eventFilter(QObject* watched, QEvent* event)
{
    // Coming back to the window shows what changed meanwhile.
    if (watched == m_window && event->type() == QEvent::WindowActivate)
        scheduleUpdate();
    // Escape closes the window, as it closes a dialog, once no field or list of the
    // window kept it for itself.
    if (watched == m_window && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            m_window->close();
            return true;
        }
        // Find is the window's default button: Return from a control that has no use
        // for it (the check box) finds. The fields find on their own and the results
        // open their row; while a search runs the button is Cancel, which no key presses.
        const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        QWidget* focus = QApplication::focusWidget();
        if (returnKey && !(key->modifiers() & ~Qt::KeypadModifier) && !qobject_cast<QLineEdit*>(focus)
            && !qobject_cast<QAbstractItemView*>(focus)) {
            if (!isFinding() && m_findButton->isEnabled())
                find();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void BatchTextFinder::showWindow()
{
    QWidget* w = window();
    w->show();
    w->raise();
    w->activateWindow();
    m_findCombo->setFocus();
}

void BatchTextFinder::loadFindStringFromPasteboard()
{
    if (!m_window)
        return;
    if (m_window->isVisible() && !m_findCombo->currentText().isEmpty())
        return;
    const QString text = TextFinder::sharedInstance().findString();
    if (!text.isEmpty())
        m_findCombo->setEditText(text);
}

void BatchTextFinder::resetValues()
{
    window();
    m_findCombo->setEditText(QString());
    m_replaceField->clear();
    m_findButton->setEnabled(false);
    m_replaceAllButton->setEnabled(false);
    m_replaceSelectedButton->setEnabled(false);
    clearResults();
}

void BatchTextFinder::clearResults()
{
    m_pendingBatches.clear();
    if (m_model)
        m_model->beginReset();
    m_shownItems.clear();
    m_allItems.clear();
    m_itemsByPath.clear();
    m_unmatchedFiles.clear();
    if (m_model)
        m_model->endReset();
}

bool BatchTextFinder::isFinding() const
{
    return m_job && m_job->finding.load();
}

void BatchTextFinder::cancel()
{
    if (m_job)
        m_job->finding = false;
    // A replace stops after the file being replaced.
    m_replace.queue.clear();
}

std::shared_ptr<BatchTextFinder::Job> BatchTextFinder::makeJob(const FindParameters& parameters, bool alert,
    QList<std::shared_ptr<DocumentContents>>* keptSources)
{
    std::optional<OGRegularExpression> findExpression = parameters.findExpression();
    if (!findExpression) {
        if (alert)
            showInvalidRegularExpressionAlert(parameters.searchRegexType(), false);
        return nullptr;
    }
    std::optional<OGRegularExpression> fileExpression = parameters.fileExpression();
    if (!fileExpression) {
        if (alert)
            showInvalidRegularExpressionAlert(parameters.fileRegexType(), true);
        return nullptr;
    }
    auto& defaults = kit::UserDefaults::standard();
    auto job = std::make_shared<Job>();
    job->options = parameters.options();
    job->expression = std::move(findExpression);
    job->limit = resultLimit();
    job->openDefault = kit::StringEncoding(defaults.integerValue(KELDefaultEncodingForOpen));
    job->projectFiles = projectFiles();
    // Open documents and tabs not loaded yet: few, taken here. The project's files
    // are listed, filtered and read by the worker.
    KELFileTypeManager& types = KELFileTypeManager::sharedInstance();
    if (EditorDocumentSource* controller = EditorDocumentSource::available()) {
        for (const std::shared_ptr<DocumentContents>& source : controller->allDocumentsAndPlaceholders()) {
            const QUrl url = source->fileURL();
            const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
            // With projects open the search is theirs: a page open outside them is left
            // alone, by the search and by a replace.
            if (job->projectFiles.hasProjects && (path.isEmpty() || !job->projectFiles.contains || !job->projectFiles.contains(path)))
                continue;
            const QString identity = kit::fileIdentity(path);
            if (!identity.isEmpty() && job->openPaths.contains(identity))
                continue;
            if (!identity.isEmpty())
                job->openPaths.insert(identity); // searched here or left out by its name, never on disk
            const QString name = sourceName(*source);
            if (!fileExpression->matchInString(name, OgreIgnoreCaseOption, Range(0, name.size())))
                continue;
            const QString type = types.typeNameForDocumentURL(url);
            if (type == KELBinaryTypeName || type == KELImageTypeName)
                continue;
            auto* document = dynamic_cast<EditorDocument*>(source.get());
            job->openSources.append(
                Job::OpenSource {source, QPointer<QObject>(document ? document->documentObject() : nullptr), document != nullptr, path, {}});
            if (keptSources)
                *keptSources << source;
        }
    }
    job->fileExpression = std::move(fileExpression);
    return job;
}

bool BatchTextFinder::find()
{
    window();
    const QString search = m_findCombo->currentText();
    if (search.isEmpty())
        return false;
    TextFinder::sharedInstance().setFindString(search);
    auto& defaults = kit::UserDefaults::standard();
    OgreOption options = OgreMultilineOption;
    if (m_ignoreCase->isChecked())
        options |= OgreIgnoreCaseOption;
    FindParameters parameters(search, m_fileField->text(), options, defaults.integerValue(KELBatchFindRegexTypeKey),
        defaults.integerValue(KELBatchFindRegexTypeForFilesKey));
    QList<std::shared_ptr<DocumentContents>> kept;
    std::shared_ptr<Job> job = makeJob(parameters, true, &kept);
    if (!job)
        return false;
    parameters.setDocuments(kept);

    clearResults();
    m_history.addHistoryItem(search);
    m_findCombo->blockSignals(true);
    m_findCombo->clear();
    m_findCombo->addItems(m_history.historyItems());
    m_findCombo->setEditText(search);
    m_findCombo->blockSignals(false);
    m_lastFindParameters = parameters;
    m_replacedNote.clear();
    m_status->setText(tr("Performing Find..."));
    startJob(job);
    return true;
}

void BatchTextFinder::setFindingWidgets(bool finding)
{
    m_progress->setValue(0);
    m_progress->setVisible(finding);
    m_findButton->setText(finding ? tr("Cancel") : tr("Find"));
    m_findButton->setDefault(!finding);
    m_findButton->setEnabled(finding || !m_findCombo->currentText().isEmpty());
    if (finding) {
        m_replaceAllButton->setEnabled(true);
        m_replaceSelectedButton->setEnabled(true);
    }
}

void BatchTextFinder::startJob(std::shared_ptr<Job> job)
{
    if (m_job)
        m_job->finding = false; // a job still running stops before its next file
    if (!job->replacing && m_replace.active) {
        // What a replace had not made yet is left: a new search shows the texts as they are.
        m_replace.queue.clear();
        m_replace.active = false;
    }
    job->id = ++m_jobCounter;
    m_job = job;
    m_pendingBatches.clear();
    m_lastShown = 0;
    setFindingWidgets(true);
    // Before the projects were ever listed there is no count to measure against.
    const bool unknownTotal = !job->refresh && job->projectFiles.walk && job->projectFiles.expectedCount == 0;
    m_progress->setRange(0, unknownTotal ? 0 : kProgressScale);
    QPointer<BatchTextFinder> self(this);
    if (job->replacing)
        pauseAt(ReplaceWorkerPoint::Started);
    std::thread([job, self] { job->run(self); }).detach();
}

void BatchTextFinder::takeBatch(quint64 jobId, std::shared_ptr<Batch> batch)
{
    if (!m_job || m_job->id != jobId)
        return; // a cancelled job's late result
    m_pendingBatches << batch;
    if (m_showScheduled)
        return;
    m_showScheduled = true;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 wait = m_lastShown == 0 ? 0 : qBound<qint64>(0, kShowInterval - (now - m_lastShown), kShowInterval);
    QTimer::singleShot(int(wait), this, [this] { showPendingResults(); });
}

void BatchTextFinder::showPendingResults()
{
    m_showScheduled = false;
    if (m_pendingBatches.isEmpty())
        return;
    m_lastShown = QDateTime::currentMSecsSinceEpoch();
    const bool refresh = m_job && m_job->refresh;
    const QList<std::shared_ptr<Batch>> batches = std::exchange(m_pendingBatches, {});
    QList<std::shared_ptr<BatchTextOutlineViewItem>> added;
    int progress = -1;
    for (const std::shared_ptr<Batch>& batch : batches) {
        if (batch->progress >= 0)
            progress = batch->progress;
        for (const QString& path : std::as_const(batch->unmatched))
            m_unmatchedFiles.insert(path);
        for (const std::shared_ptr<BatchTextOutlineViewItem>& item : std::as_const(batch->items)) {
            item->title = item->generateFileNameTitle();
            if (refresh) {
                replaceItem(item);
                continue;
            }
            m_allItems << item;
            if (!item->filePath.isEmpty())
                m_itemsByPath.insert(item->filePath, item.get());
            if (item->containedItemsCount() > 0)
                added << item;
        }
    }
    addShownItems(added);
    if (progress >= 0 && m_progress)
        m_progress->setValue(progress);
    Q_EMIT resultsAdded();
}

void BatchTextFinder::addShownItems(const QList<std::shared_ptr<BatchTextOutlineViewItem>>& items)
{
    if (items.isEmpty())
        return;
    const int first = int(m_shownItems.size());
    m_model->beginAppend(first, first + int(items.size()) - 1);
    for (const auto& item : items) {
        item->row = int(m_shownItems.size());
        m_shownItems << item;
    }
    m_model->endAppend();
    // New files show their matches; the outline lays itself out once for all of them.
    for (const auto& item : items)
        m_outline->expand(m_model->indexForFile(item.get()));
}

void BatchTextFinder::removeShownItems(const QSet<BatchTextOutlineViewItem*>& items)
{
    if (items.isEmpty())
        return;
    if (items.size() <= 8) {
        for (BatchTextOutlineViewItem* item : items)
            removeShownItem(item);
        return;
    }
    // Many at once (a project closed): one new list.
    m_model->beginReset();
    QList<std::shared_ptr<BatchTextOutlineViewItem>> shown;
    for (const auto& item : std::as_const(m_shownItems)) {
        if (items.contains(item.get())) {
            item->row = -1;
            continue;
        }
        item->row = int(shown.size());
        shown << item;
    }
    m_shownItems = shown;
    m_model->endReset();
    for (const auto& item : std::as_const(m_shownItems))
        m_outline->expand(m_model->indexForFile(item.get()));
}

void BatchTextFinder::removeShownItem(BatchTextOutlineViewItem* item)
{
    if (!item || item->row < 0 || item->row >= m_shownItems.size() || m_shownItems.at(item->row).get() != item)
        return;
    const int row = item->row;
    m_model->beginRemoveAt(row);
    m_shownItems.removeAt(row);
    item->row = -1;
    for (int i = row; i < m_shownItems.size(); ++i)
        m_shownItems[i]->row = i;
    m_model->endRemoveAt();
}

void BatchTextFinder::replaceItem(const std::shared_ptr<BatchTextOutlineViewItem>& item)
{
    // The earlier result of the same source: the same open document or the same file.
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_allItems.size() && at < 0; ++i) {
        const auto& existing = m_allItems.at(i);
        if ((item->openDocument && existing->openDocument == item->openDocument)
            || (!item->filePath.isEmpty() && existing->filePath == item->filePath)
            || existing->document == item->document)
            at = i;
    }
    std::shared_ptr<BatchTextOutlineViewItem> old = at >= 0 ? m_allItems.at(at) : nullptr;
    if (old)
        m_allItems[at] = item;
    else
        m_allItems << item;
    if (!item->filePath.isEmpty())
        m_itemsByPath.insert(item->filePath, item.get());
    const int row = old ? old->row : -1;
    if (row >= 0 && item->containedItemsCount() > 0) {
        // In the same place, so the rows around keep their selection.
        m_model->beginRemoveAt(row);
        m_shownItems.removeAt(row);
        old->row = -1;
        m_model->endRemoveAt();
        m_model->beginInsertAt(row);
        item->row = row;
        m_shownItems.insert(row, item);
        m_model->endInsertAt();
        m_outline->expand(m_model->indexForFile(item.get()));
    } else if (row >= 0) {
        removeShownItem(old.get());
    } else if (item->containedItemsCount() > 0) {
        addShownItems({item});
    }
}

void BatchTextFinder::jobFinished(quint64 jobId, bool refresh, bool limited, bool tooLong)
{
    if (!m_job || m_job->id != jobId)
        return;
    if (m_job->replacing) {
        if (!m_replace.active || m_replace.jobId != jobId)
            return;
        m_replace.workerDone = true;
        m_replace.cancelled = !m_job->finding.load();
        m_replace.tooLong = tooLong;
        if (m_appliesInFlight == 0 && m_replace.queue.isEmpty())
            finishReplace();
        return;
    }
    if (!refresh)
        m_lastSearchLimited = limited;
    showPendingResults();
    const bool completed = m_job->finding.exchange(false);
    QString status;
    if (completed && tooLong)
        status = tr("%1 Found (the search took too long and was stopped; try a simpler regular expression)")
                     .arg(numberOfResults());
    else if (completed && limited)
        status = tr("%1 Found (a search lists at most %2 matches; Replace All replaces every match)")
                     .arg(numberOfResults())
                     .arg(resultLimit());
    else if (completed)
        status = tr("%1 Found").arg(numberOfResults());
    else
        status = refresh ? tr("Update Cancelled") : tr("Find Cancelled");
    // What a replace did stays said while the results are searched again after it.
    if (refresh && !m_replacedNote.isEmpty())
        status = m_replacedNote + QStringLiteral(". ") + status;
    m_replacedNote.clear();
    m_status->setText(status);
    kit::announceStatus(m_status, status);
    setFindingWidgets(false);
    Q_EMIT findFinished();
}

qsizetype BatchTextFinder::numberOfResults() const
{
    qsizetype count = 0;
    for (const auto& item : m_shownItems)
        count += item->containedItemsCount();
    return count;
}

// ---------------------------------------------------------------------------------------------
// Refreshing

void BatchTextFinder::scheduleUpdate()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(0, this, [this] {
        m_updatePending = false;
        updateFindResults();
    });
}

void BatchTextFinder::updateFindResults()
{
    if (isFinding() || m_disableFindUpdates || !m_lastFindParameters)
        return;
    EditorDocumentSource* controller = EditorDocumentSource::available();
    QList<std::shared_ptr<BatchTextOutlineViewItem>> edited;

    // Files opened since they were searched are searched again in their documents.
    if (controller) {
        for (const std::shared_ptr<DocumentContents>& source : controller->allDocumentsAndPlaceholders()) {
            auto* document = dynamic_cast<EditorDocument*>(source.get());
            const QUrl url = document ? document->fileURL() : QUrl();
            if (!url.isLocalFile())
                continue;
            const QString path = url.toLocalFile();
            if (m_unmatchedFiles.remove(kit::fileIdentity(path))) {
                auto item = std::make_shared<BatchTextOutlineViewItem>();
                item->filePath = path;
                adoptDocument(item.get(), document);
                m_allItems << item;
                m_itemsByPath.insert(path, item.get());
            }
        }
        for (const auto& item : std::as_const(m_allItems)) {
            if (item->wasOpenDocument || item->filePath.isEmpty())
                continue;
            if (EditorDocument* open = controller->documentForURL(QUrl::fromLocalFile(item->filePath)))
                adoptDocument(item.get(), open);
        }
    }

    // Closed documents and the files of closed projects leave the results.
    const BatchFindProjectFiles projects = projectFiles();
    QList<std::shared_ptr<BatchTextOutlineViewItem>> kept;
    QSet<BatchTextOutlineViewItem*> dropped;
    for (const auto& item : std::as_const(m_allItems)) {
        EditorDocument* document = liveDocument(item.get());
        bool drop = false;
        if (item->wasOpenDocument)
            drop = !document || document->documentClosed();
        else
            drop = !item->filePath.isEmpty() && (!projects.contains || !projects.contains(item->filePath));
        if (drop) {
            dropped.insert(item.get());
            if (m_itemsByPath.value(item->filePath) == item.get())
                m_itemsByPath.remove(item->filePath);
            continue;
        }
        kept << item;
        if (document) {
            const std::optional<QString> now = document->docContents();
            if (!item->searchedText || !now || *now != *item->searchedText)
                edited << item;
        }
    }
    removeShownItems(dropped);
    m_allItems = kept;
    if (m_projectClosed) {
        m_projectClosed = false;
        for (auto it = m_unmatchedFiles.begin(); it != m_unmatchedFiles.end();) {
            if (!projects.contains || !projects.contains(*it))
                it = m_unmatchedFiles.erase(it);
            else
                ++it;
        }
    }

    if (!edited.isEmpty() && m_window && m_window->isVisible()) {
        auto job = std::make_shared<Job>();
        job->refresh = true;
        job->options = m_lastFindParameters->options();
        job->expression = m_lastFindParameters->findExpression();
        job->limit = resultLimit();
        if (!job->expression)
            return;
        for (const auto& item : std::as_const(edited)) {
            auto* document = liveDocument(item.get());
            job->openSources.append(Job::OpenSource {item->document, item->openDocument, document != nullptr, item->filePath, {}});
        }
        m_status->setText(m_replacedNote.isEmpty() ? tr("Updating Results...")
                                                   : m_replacedNote + QStringLiteral(". ") + tr("Updating Results..."));
        startJob(job);
    }
}

// ---------------------------------------------------------------------------------------------
// Opening and replacing

EditorDocument* BatchTextFinder::openDocumentOf(BatchTextOutlineViewItem* file, bool display, QString* failure)
{
    EditorDocumentSource* controller = EditorDocumentSource::available();
    EditorDocument* document = liveDocument(file);
    if (document && (!controller || !controller->isOpenDocument(document)))
        document = nullptr;
    if (document)
        return document;
    if (file->filePath.isEmpty() || !controller)
        return nullptr;
    const QUrl url = QUrl::fromLocalFile(file->filePath);
    document = controller->documentForURL(url);
    if (!document) {
        kit::Error error;
        document = controller->openDocument(url, display, &error);
        if (!document) {
            if (failure && error)
                *failure = error.localizedDescription();
            if (!failure && error && !error.isUserCancelled())
                kit::Alert::presentError(error, m_window);
            return nullptr;
        }
    }
    adoptDocument(file, document);
    return document;
}

void BatchTextFinder::currentRowChanged()
{
    if (!m_outline || !m_outline->selectionModel())
        return;
    const QModelIndex current = m_outline->currentIndex();
    if (!current.isValid() || !m_outline->selectionModel()->isSelected(current))
        return;
    openItem(static_cast<BatchTextOutlineViewItem*>(current.data(kItemRole).value<void*>()));
}

void BatchTextFinder::openItem(BatchTextOutlineViewItem* item, bool takeKeyboard)
{
    if (!item)
        return;
    BatchTextOutlineViewItem* file = item->parent ? item->parent : item;
    const bool wasOpen = liveDocument(file) != nullptr;
    // Opened unseen, then shown behind the window: a window shown the usual way would
    // take the keyboard from the results.
    EditorDocument* document = openDocumentOf(file, takeKeyboard, nullptr);
    if (!document)
        return;
    if (!wasOpen && !file->searchedText) {
        // The file was searched on disk and has just been read from there: only an
        // edit from now on needs a new search.
        if (const std::optional<QString> text = document->docContents())
            file->searchedText = std::make_shared<const QString>(*text);
    }
    m_disableFindUpdates = true;
    if (takeKeyboard)
        document->showWindows();
    else
        document->revealWindows();
    if (item->parent) {
        if (KELHTMLView* view = document->textView()) {
            const qsizetype length = view->string().size();
            const Range range = Range::intersection(item->matchRange, Range(0, length));
            view->setSelectedRange(range);
            view->scrollRangeToVisible(range);
            QPointer<KELHTMLView> guard(view);
            QTimer::singleShot(0, view, [guard, range] {
                if (guard)
                    guard->showFindIndicatorForRange(range);
            });
        }
    }
    if (m_window && !takeKeyboard) {
        m_window->raise();
        m_window->activateWindow();
    }
    m_disableFindUpdates = false;
}

void BatchTextFinder::replaceAll()
{
    window();
    if (!m_lastFindParameters || m_replace.active)
        return;
    // Every match the criteria select: the sources are searched again, whatever the
    // list shows (a search stops listing at the result limit, and texts change).
    std::shared_ptr<Job> job = makeJob(*m_lastFindParameters, false, nullptr);
    if (!job)
        return;
    job->replacing = true;
    startReplace(job, true);
}

void BatchTextFinder::replaceSelected()
{
    QSet<BatchTextOutlineViewItem*> chosen;
    for (const QModelIndex& row : m_outline->selectionModel()->selectedRows()) {
        auto* item = static_cast<BatchTextOutlineViewItem*>(row.data(kItemRole).value<void*>());
        if (!item)
            continue;
        if (item->parent) {
            chosen.insert(item);
        } else {
            for (const auto& match : item->containedItemsArray)
                chosen.insert(match.get());
        }
    }
    doReplaceForItems(QList<BatchTextOutlineViewItem*>(chosen.begin(), chosen.end()));
}

void BatchTextFinder::doReplaceForItems(const QList<BatchTextOutlineViewItem*>& items)
{
    window();
    if (!m_lastFindParameters || m_replace.active)
        return;
    std::optional<OGRegularExpression> expression = m_lastFindParameters->findExpression();
    if (!expression)
        return;
    auto job = std::make_shared<Job>();
    job->replacing = true;
    job->options = m_lastFindParameters->options();
    job->expression = std::move(expression);
    job->openDefault = kit::StringEncoding(kit::UserDefaults::standard().integerValue(KELDefaultEncodingForOpen));
    const BatchFindProjectFiles projects = projectFiles();
    job->projectFiles.readingChoices = projects.readingChoices;
    // The chosen matches by file: an open document is searched as it is now, a file on
    // disk as it is there.
    QList<BatchTextOutlineViewItem*> files;
    QHash<BatchTextOutlineViewItem*, std::vector<Range>> chosen;
    for (BatchTextOutlineViewItem* item : items) {
        if (!item || !item->parent)
            continue;
        auto& ranges = chosen[item->parent];
        if (ranges.empty())
            files << item->parent;
        ranges.push_back(item->matchRange);
    }
    EditorDocumentSource* controller = EditorDocumentSource::available();
    QStringList paths;
    for (BatchTextOutlineViewItem* file : std::as_const(files)) {
        EditorDocument* document = liveDocument(file);
        if (!document && controller && !file->filePath.isEmpty())
            document = controller->documentForURL(QUrl::fromLocalFile(file->filePath));
        if (document) {
            std::shared_ptr<DocumentContents> source(std::shared_ptr<DocumentContents>(), document);
            job->openSources.append(Job::OpenSource {source, QPointer<QObject>(document->documentObject()), true, file->filePath, chosen.value(file)});
        } else if (!file->filePath.isEmpty()) {
            job->chosenByPath.insert(file->filePath, chosen.value(file));
            paths << file->filePath;
        } else if (file->document) {
            job->openSources.append(Job::OpenSource {file->document, QPointer<QObject>(), false, QString(), chosen.value(file)});
        }
    }
    job->projectFiles.walk = [paths](const std::function<bool(const QString&)>& visit) {
        for (const QString& path : paths)
            if (!visit(path))
                return;
    };
    startReplace(job, false);
}

bool BatchTextFinder::isReplacing() const
{
    return m_replace.active;
}

void BatchTextFinder::startReplace(std::shared_ptr<Job> job, bool wholeSearch)
{
    const qsizetype shown = numberOfResults();
    m_replace = ReplaceState();
    m_replace.active = true;
    m_replace.wholeSearch = wholeSearch;
    m_replace.replacement = m_replaceField->text();
    m_replace.rowsShown = shown;
    m_replace.listLimited = m_lastSearchLimited;
    m_replacedNote.clear();
    startJob(job);
    m_replace.jobId = job->id;
    m_replaceAllButton->setEnabled(false);
    m_replaceSelectedButton->setEnabled(false);
    m_status->setText(tr("Replacing..."));
}

void BatchTextFinder::takeReplacement(quint64 jobId, std::shared_ptr<Replacement> replacement)
{
    if (!m_replace.active || m_replace.jobId != jobId)
        return;
    m_replace.queue << replacement;
    if (m_appliesInFlight == 0 && m_replace.queue.size() == 1)
        applyNextReplacement();
}

// One file a turn of the event loop: its document opened when it is not (not shown, left
// unsaved), then its matches replaced as one edit, itself made a part a turn on a
// large page.
void BatchTextFinder::applyNextReplacement()
{
    // One edit at a time: a replacement made in parts is never crossed by another.
    if (!m_replace.active || m_appliesInFlight > 0)
        return;
    if (m_replace.queue.isEmpty()) {
        if (m_replace.workerDone)
            finishReplace();
        return;
    }
    const std::shared_ptr<Replacement> r = m_replace.queue.takeFirst();
    m_replace.skipped += r->skipped;
    replaceIn(r, m_replace.jobId);
}

void BatchTextFinder::replaceIn(const std::shared_ptr<Replacement>& r, quint64 jobId)
{
    QPointer<BatchTextFinder> self(this);
    auto goOn = [self] {
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->applyNextReplacement();
        });
    };
    if (m_replace.jobId != jobId) {
        goOn();
        return;
    }
    EditorDocument* document = r->isDocument && r->guard ? dynamic_cast<EditorDocument*>(r->guard.data()) : nullptr;
    EditorDocumentSource* controller = EditorDocumentSource::available();
    if (document && controller && !controller->isOpenDocument(document))
        document = nullptr;
    if (!document && !r->path.isEmpty() && controller) {
        const QUrl url = QUrl::fromLocalFile(r->path);
        document = controller->documentForURL(url);
        if (!document && !r->openTried) {
            // The file is read and decoded on a worker, as any open is: a large page
            // does not hold the window. Its turn comes again once it is open.
            r->openTried = true;
            ++m_appliesInFlight;
            controller->openDocumentInBackground(url, false, [self, r, jobId](EditorDocument*, const kit::Error&) {
                if (!self)
                    return;
                --self->m_appliesInFlight;
                // A file under way is replaced also when the replace was stopped meanwhile.
                if (self->m_replace.jobId == jobId)
                    self->replaceIn(r, jobId);
                else
                    self->applyNextReplacement();
            });
            return;
        }
    }
    if (!document) {
        // A document that cannot be opened is passed by.
        m_replace.failed << (r->path.isEmpty() && r->source ? r->source->displayName() : fileNameOf(r->path));
        m_replace.skipped += qsizetype(r->ranges.size());
        goOn();
        return;
    }
    if (document->isDocumentLocked()) {
        m_replace.locked << document->displayName();
        goOn();
        return;
    }
    if (r->ranges.empty()) {
        goOn();
        return;
    }
    if (!document->hasTextView()) {
        // A page opened for the replace has no editor yet: on a large page making it
        // is a wait, made a part a turn.
        ++m_appliesInFlight;
        document->prepareTextViewInSteps([self, r, jobId] {
            if (!self)
                return;
            --self->m_appliesInFlight;
            self->replaceIn(r, jobId);
        });
        return;
    }
    KELHTMLView* view = document->textView();
    if (!view) {
        m_replace.skipped += qsizetype(r->ranges.size());
        goOn();
        return;
    }
    if (view->textStorage()->hasPendingReplacements()) {
        // A change made in parts (a page read again) ends first: the text compared is
        // the whole one.
        ++m_appliesInFlight;
        QTimer::singleShot(10, this, [self, r, jobId] {
            if (!self)
                return;
            --self->m_appliesInFlight;
            self->replaceIn(r, jobId);
        });
        return;
    }
    // The text the edit goes into, as it stands now, is shared rather than copied and
    // compared with the text searched on a worker, which also makes the edit and its undo
    // record ready: a large page is neither copied nor compared in the window's turn, and
    // the worker lets go of it as soon as it is compared (an edit meanwhile copies it).
    auto snapshot = std::make_shared<kit::TextStorage::SharedSnapshot>(view->textStorage()->sharedSnapshot());
    const qsizetype count = qsizetype(r->ranges.size());
    QPointer<KELHTMLView> target(view);
    QPointer<QObject> page(document->documentObject());
    ++m_appliesInFlight;
    pauseAt(ReplaceWorkerPoint::Started);
    std::thread([self, target, page, r, jobId, count, goOn, snapshot = std::move(snapshot),
                    version = view->textStorage()->charactersVersion(), replacement = m_replace.replacement]() mutable {
        pauseAt(ReplaceWorkerPoint::Preparing, r->path);
        const bool same = snapshot->holds(*r->text);
        snapshot.reset();
        auto prepared = std::make_shared<const TextFinder::PreparedReplacements>(same
                ? TextFinder::prepareReplacements(*r->text, r->ranges, replacement, version)
                : TextFinder::PreparedReplacements());
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [self, target, page, r, jobId, count, goOn, same, prepared, version] {
                if (!self)
                    return;
                --self->m_appliesInFlight;
                if (self->m_replace.jobId != jobId) {
                    goOn();
                    return;
                }
                EditorDocumentSource* documents = EditorDocumentSource::available();
                auto* document = page ? dynamic_cast<EditorDocument*>(page.data()) : nullptr;
                const bool stillOpen = document && target && (!documents || documents->isOpenDocument(document));
                if (!stillOpen || target->textStorage()->charactersVersion() != version) {
                    // Typed into, undone, read again or closed while it was compared: the
                    // page is looked at again as it is now (a closed one opened again).
                    r->openTried = false;
                    self->replaceIn(r, jobId);
                    return;
                }
                if (!same) {
                    // Changed since it was searched (typed into meanwhile, or changed on disk).
                    self->m_replace.skipped += count;
                    goOn();
                    return;
                }
                ++self->m_appliesInFlight;
                const bool started = TextFinder::replaceMatches(target, *prepared, QStringLiteral("Replace Selected"),
                    [self, jobId, count, goOn] {
                        if (!self)
                            return;
                        --self->m_appliesInFlight;
                        if (self->m_replace.jobId == jobId) {
                            self->m_replace.replaced += count;
                            ++self->m_replace.files;
                        }
                        goOn();
                    });
                if (!started) {
                    --self->m_appliesInFlight;
                    self->m_replace.skipped += count;
                    goOn();
                }
            }, Qt::QueuedConnection);
        }
        pauseAt(ReplaceWorkerPoint::Ended);
    }).detach();
}

void BatchTextFinder::finishReplace()
{
    if (!m_replace.active)
        return;
    m_replace.active = false;
    if (m_job && m_job->id == m_replace.jobId)
        m_job->finding = false;
    setFindingWidgets(false);
    m_replaceAllButton->setEnabled(true);
    m_replaceSelectedButton->setEnabled(true);
    if (!m_replace.locked.isEmpty()) {
        const QString description = m_replace.locked.size() == 1
            ? QStringLiteral("Replace could not be performed for the document \"%1\" because it is locked.").arg(m_replace.locked.first())
            : QStringLiteral("Replace could not be performed for some documents because they are locked.");
        kit::Error error = kit::Error::withDescription(KELErrorDomain, KELErrorLockedDocument, description);
        error.setRecoveryOptions({QStringLiteral("OK")});
        kit::Alert::presentError(error, m_window);
    }
    // Kept beside the results of the search that follows.
    const qsizetype replaced = m_replace.replaced;
    QString note = m_replace.files == 1 ? tr("%1 replaced in 1 file").arg(replaced)
                                        : tr("%1 replaced in %2 files").arg(replaced).arg(m_replace.files);
    if (m_replace.wholeSearch && m_replace.listLimited && replaced > m_replace.rowsShown)
        note += tr(" (the list showed %1 of them)").arg(m_replace.rowsShown);
    if (m_replace.skipped > 0)
        note += tr(", %1 skipped because the text changed since the search").arg(m_replace.skipped);
    if (!m_replace.failed.isEmpty())
        note += tr(", %n file(s) could not be opened", nullptr, int(m_replace.failed.size()));
    if (m_replace.tooLong)
        note += tr("; the search took too long in some files and they were left as they were");
    if (m_replace.cancelled)
        note += QStringLiteral(". ") + tr("Replace Cancelled");
    m_replacedNote = note;
    m_status->setText(note);
    kit::announceStatus(m_status, note);
    Q_EMIT replaceFinished();
    updateFindResults();
}
