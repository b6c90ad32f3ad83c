#include "editor/BatchTextFinder.h"
#include "FolderAsProject.h"

#include "AccessibleEventLog.h"
#include "SearchReference.h"
#include "Unprivileged.h"

#include "../html/Printers.h"
#include "support/DefaultsKeys.h"
#include "app/RegisteredDefaults.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "editor/TextFinder.h"
#include "kit/Alert.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

using kit::NotFound;
using kit::Range;

namespace {

TEST(BatchFindSnippetTest, ShowsTheLineOrTheTextAroundTheMatch)
{
    const QString longLine = QString(150, QLatin1Char('a')) + QStringLiteral("NEEDLE") + QString(4844, QLatin1Char('b'));
    const QString longMatch = QString(5000, QLatin1Char('x'));
    struct Case
    {
        QString text;
        Range match;
        QString snippet;
        Range mark;
    } cases[] = {
        {QStringLiteral("one\n\ttwo three\nfour"), Range(9, 5), QStringLiteral(" two three "), Range(5, 5)},
        {longLine, Range(150, 6), QString(42, QLatin1Char('a')) + QStringLiteral("NEEDLE") + QString(42, QLatin1Char('b')),
            Range(42, 6)},
        {QStringLiteral("NEEDLE") + QString(300, QLatin1Char('c')), Range(0, 6),
            QStringLiteral("NEEDLE") + QString(84, QLatin1Char('c')), Range(0, 6)},
        {longMatch, Range(0, 5000), QString(90, QLatin1Char('x')) + QStringLiteral("...") + QString(90, QLatin1Char('x')),
            Range(NotFound, 0)},
    };
    for (const Case& c : cases) {
        Range mark;
        EXPECT_EQ(batchFindSnippet(c.text, c.match, &mark), c.snippet);
        EXPECT_EQ(mark, c.mark);
    }
}

// The snippet, read in part and with a long line's ends kept for the next match, gives
// what reading each whole line gives: on random texts with every kind of line end and
// lines short and very long, asked match after match as a search does (with the kept
// line) and each alone.
TEST(BatchFindSnippetTest, GivesWhatReadingTheWholeLineGives)
{
    auto plain = [](const QString& text, Range match, Range* mark) {
        auto ends = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
        qsizetype start = match.location;
        while (start > 0 && !ends(text.at(start - 1)))
            --start;
        qsizetype end = match.location + match.length;
        while (end < text.size() && !ends(text.at(end)))
            ++end;
        if (end < text.size())
            end += (text.at(end) == QLatin1Char('\r') && end + 1 < text.size() && text.at(end + 1) == QLatin1Char('\n')) ? 2 : 1;
        QString snippet;
        *mark = Range(NotFound, 0);
        if (end - start <= 200) {
            snippet = text.mid(start, end - start);
            *mark = Range(match.location - start, match.length);
        } else if (match.length <= 90) {
            const qsizetype from = qMax<qsizetype>(0, match.location - (90 - match.length) / 2);
            snippet = text.mid(from, 90);
            *mark = Range(match.location - from, match.length);
        } else {
            snippet = text.mid(start, 90) + QStringLiteral("...") + text.mid(end - 90, 90);
        }
        for (QChar& c : snippet)
            if (c.isSpace())
                c = QLatin1Char(' ');
        return snippet;
    };
    QRandomGenerator random(20261213);
    const QString ends[] = { QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\r\n") };
    for (int round = 0; round < 60; ++round) {
        QString text;
        while (text.size() < 3000) {
            const int length = random.bounded(8) == 0 ? random.bounded(150, 900) : random.bounded(0, 120);
            for (int k = 0; k < length; ++k)
                text += QChar(u'a' + char16_t(random.bounded(6)));
            text += ends[random.bounded(3)];
        }
        BatchFindLongLine longLine;
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype length = std::min<qsizetype>(text.size() - at, random.bounded(4) == 0 ? random.bounded(91, 400) : random.bounded(1, 40));
            const Range match(at, length);
            Range want;
            const QString expected = plain(text, match, &want);
            Range got;
            ASSERT_EQ(batchFindSnippet(text, match, &got, &longLine), expected) << "round " << round << " at " << at;
            EXPECT_EQ(got, want) << "round " << round << " at " << at;
            ASSERT_EQ(batchFindSnippet(text, match, &got), expected) << "round " << round << " at " << at;
            at += length + random.bounded(0, 60);
        }
    }
}

// A text whose characters stand in memory pages of their own that a test can watch:
// while watched, a page cannot be read until its first read, which is noted (the page
// is then let be read). So the pages a call reads are known exactly.
class WatchedText
{
public:
    explicit WatchedText(const QString& text)
    {
        s_page = qsizetype(::sysconf(_SC_PAGESIZE));
        m_bytes = (text.size() * qsizetype(sizeof(QChar)) + s_page - 1) / s_page * s_page;
        void* memory = ::mmap(nullptr, size_t(m_bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(memory, MAP_FAILED);
        m_memory = static_cast<char*>(memory);
        std::memcpy(m_memory, text.constData(), size_t(text.size()) * sizeof(QChar));
        m_text = QString::fromRawData(reinterpret_cast<const QChar*>(m_memory), text.size());
    }
    ~WatchedText()
    {
        stopWatching();
        m_text = QString();
        ::munmap(m_memory, size_t(m_bytes));
    }
    WatchedText(const WatchedText&) = delete;
    WatchedText& operator=(const WatchedText&) = delete;

    const QString& text() const { return m_text; }
    static qsizetype charactersPerPage() { return s_page / qsizetype(sizeof(QChar)); }

    /// From now on the pages read are noted, each once.
    void watch()
    {
        s_start = m_memory;
        s_end = m_memory + m_bytes;
        s_readCount = 0;
        struct sigaction action = {};
        action.sa_sigaction = &WatchedText::pageRead;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGSEGV, &action, &s_before);
        m_watching = true;
        ::mprotect(m_memory, size_t(m_bytes), PROT_NONE);
    }
    /// The pages read since watch(), by number (a page holds charactersPerPage()).
    QList<qsizetype> stopWatching()
    {
        QList<qsizetype> read;
        if (!m_watching)
            return read;
        ::mprotect(m_memory, size_t(m_bytes), PROT_READ | PROT_WRITE);
        ::sigaction(SIGSEGV, &s_before, nullptr);
        m_watching = false;
        for (int k = 0; k < s_readCount; ++k)
            read << s_read[k];
        std::sort(read.begin(), read.end());
        return read;
    }

private:
    static void pageRead(int, siginfo_t* info, void*)
    {
        char* at = static_cast<char*>(info->si_addr);
        if (at < s_start || at >= s_end || s_readCount == int(std::size(s_read))) {
            // Not ours: as it would have been without the watch.
            ::sigaction(SIGSEGV, &s_before, nullptr);
            return;
        }
        const qsizetype page = (at - s_start) / s_page;
        s_read[s_readCount++] = page;
        ::mprotect(s_start + page * s_page, size_t(s_page), PROT_READ);
    }

    static inline qsizetype s_page = 4096;
    static inline char* s_start = nullptr;
    static inline char* s_end = nullptr;
    static inline qsizetype s_read[4096] = {};
    static inline int s_readCount = 0;
    static inline struct sigaction s_before = {};
    char* m_memory = nullptr;
    qsizetype m_bytes = 0;
    QString m_text;
    bool m_watching = false;
};

// The pages that hold characters of [from, to).
QList<qsizetype> pagesOf(qsizetype from, qsizetype to)
{
    QList<qsizetype> pages;
    const qsizetype per = WatchedText::charactersPerPage();
    for (qsizetype page = qMax<qsizetype>(0, from) / per; page * per < to; ++page)
        pages << page;
    return pages;
}

// Each snippet of a match on a line of a megabyte reads only the text around the match
// it shows (at most 200 characters on each side, to learn that the line is longer),
// and, for a match too long to show whole, the line's two ends it shows: the whole
// line is read for the first such match only, and its ends are kept for the others.
// What it reads is the pages of memory it touches, watched one by one.
TEST(BatchFindSnippetTest, ReadsOnlyWhatItShowsAndALongLineOnce)
{
    const qsizetype lineLength = 1000000;
    QString page = QStringLiteral("<p>short line</p>\n");
    const qsizetype lineStart = page.size();
    for (qsizetype k = 0; k < lineLength; ++k)
        page += QChar(u'a' + char16_t(k % 23));
    const qsizetype lineEnd = page.size(); // where its terminator stands
    page += QStringLiteral("\r\n<p>after</p>\n");
    WatchedText watched(page);
    const QString& text = watched.text();
    // Matches in text order, as a search lists them: short ones, long ones, and one on
    // the short line before.
    QList<Range> matches {Range(3, 5)};
    for (qsizetype at = lineStart; at + 400 < lineEnd; at += 9973)
        matches << Range(at, (at / 9973) % 3 == 0 ? 150 : 7);
    BatchFindLongLine longLine;
    bool wholeLineRead = false;
    qsizetype pagesRead = 0;
    for (const Range match : matches) {
        const bool onTheLongLine = match.location >= lineStart;
        const bool longMatch = onTheLongLine && match.length > 90;
        // What it may read: around the match; a long match's line ends; the whole line
        // once, for the first long match.
        QList<qsizetype> may = pagesOf(match.location - 201, match.end() + 201);
        if (longMatch)
            may << pagesOf(lineStart - 1, lineStart + 90) << pagesOf(lineEnd + 2 - 90, lineEnd + 3);
        if (longMatch && !wholeLineRead) {
            may << pagesOf(lineStart - 1, lineEnd + 3);
            wholeLineRead = true;
        }
        Range mark;
        watched.watch();
        const QString snippet = batchFindSnippet(text, match, &mark, &longLine);
        const QList<qsizetype> read = watched.stopWatching();
        pagesRead += read.size();
        for (const qsizetype p : read)
            ASSERT_TRUE(may.contains(p)) << "the snippet of " << match.location << "+" << match.length << " read page " << p
                                         << " (characters " << p * WatchedText::charactersPerPage() << " on)";
        ASSERT_FALSE(snippet.isEmpty());
    }
    // The line (some 500 pages) was read once, not once for each of its long matches.
    const qsizetype linePages = lineLength / WatchedText::charactersPerPage();
    EXPECT_LT(pagesRead, linePages + 4 * matches.size()) << pagesRead << " pages read for " << matches.size() << " matches";
}

class BatchTextFinderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        controller = new MyDocumentController(qApp);
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            alerts << alert.informativeText();
            return kit::Alert::FirstButtonReturn;
        });
        write(QStringLiteral("index.html"), "<p>The sea is blue.</p>\n<p>Sea and sky.</p>\n");
        write(QStringLiteral("about.html"), "<h1>About the sea</h1>\n");
        write(QStringLiteral("style.css"), "/* sea */ body { color: blue }\n");
        write(QStringLiteral("notes.txt"), "nothing here\n");
        QFile image(path(QStringLiteral("sea.png")));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        image.write(QByteArray("\x89PNG\r\n\x1a\nsea", 11));
        image.close();
        const QString folder = dir.path();
        // The folder stands for an open project.
        searchFolderAsProject(folder);
        finder().resetValues();
        finder().fileField()->clear();
        finder().ignoreCaseButton()->setChecked(true);
        kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(0));
    }
    void TearDown() override
    {
        finder().window()->hide();
        finder().resetValues();
        // Document windows opened at a match go away with their documents.
        for (kit::Document* document : controller->documents())
            document->close();
        for (QWidget* window : QApplication::topLevelWidgets())
            window->hide();
        QApplication::processEvents();
        BatchTextFinder::setProjectFilesProvider({});
        BatchTextFinder::setResultLimitForTesting(0);
        kit::Alert::setResponderForTesting({});
        kit::DocumentController::resetSharedForTesting();
        KELFilePrefsManager::resetSharedForTesting();
    }
    static BatchTextFinder& finder() { return BatchTextFinder::shared(); }
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString& name)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    MyDocument* open(const QString& name)
    {
        kit::Error error;
        return qobject_cast<MyDocument*>(
            controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path(name)), false, &error));
    }
    // Searches and waits for the worker with the event loop running.
    void search(const QString& text)
    {
        QSignalSpy finished(&finder(), &BatchTextFinder::findFinished);
        finder().findComboBox()->setEditText(text);
        ASSERT_TRUE(finder().find());
        ASSERT_TRUE(finished.wait(60000));
    }
    // Replaces on the worker and waits until every file is replaced.
    void replace(const QList<BatchTextOutlineViewItem*>* items = nullptr)
    {
        QSignalSpy replaced(&finder(), &BatchTextFinder::replaceFinished);
        if (items)
            finder().doReplaceForItems(*items);
        else
            finder().replaceAll();
        ASSERT_TRUE(replaced.wait(60000));
    }
    QStringList results() const
    {
        QStringList out;
        for (const auto& file : finder().outlineViewItemsArray()) {
            QStringList ranges;
            for (const auto& match : file->containedItemsArray)
                ranges << QString::number(match->matchRange.location);
            out << QFileInfo(file->filePath).fileName() + QLatin1Char(':') + ranges.join(QLatin1Char(','));
        }
        out.sort();
        return out;
    }

    QTemporaryDir dir;
    MyDocumentController* controller = nullptr;
    QStringList alerts;
};

TEST_F(BatchTextFinderTest, SearchesFolderFilesAndTheUnsavedTextOfAnOpenDocument)
{
    MyDocument* about = open(QStringLiteral("about.html"));
    ASSERT_TRUE(about);
    KELHTMLView* view = about->textView();
    ASSERT_TRUE(view);
    // Unsaved edit: a second match that is not on disk.
    view->setSelectedRange(Range(view->string().size(), 0));
    view->insertText(QStringLiteral("<p>Deep SEA</p>\n"));

    search(QStringLiteral("sea"));
    EXPECT_EQ(results(), (QStringList {QStringLiteral("about.html:14,31"), QStringLiteral("index.html:7,27"),
                             QStringLiteral("style.css:3")}));
    EXPECT_EQ(finder().findStatusField()->text(), QStringLiteral("5 Found"));
    EXPECT_EQ(finder().numberOfResults(), 5);
    EXPECT_EQ(finder().history().historyItems().first(), QStringLiteral("sea"));
    finder().window()->resize(500, 400);
    EXPECT_FALSE(finder().searchResultsOutlineView()->grab().isNull()); // matches drawn in bold

    // Cancelled before the worker got its first text: nothing found, and it says so.
    QSignalSpy finished(&finder(), &BatchTextFinder::findFinished);
    ASSERT_TRUE(finder().find());
    finder().cancel();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finder().findStatusField()->text(), QStringLiteral("Find Cancelled"));
    EXPECT_FALSE(finder().isFinding());

    // File patterns of the Simple kind: only style sheets.
    finder().fileField()->setText(QStringLiteral("*.css"));
    search(QStringLiteral("sea"));
    EXPECT_EQ(results(), QStringList {QStringLiteral("style.css:3")});

    // Picking a match in a file that is not open opens it at the match.
    finder().fileField()->clear();
    search(QStringLiteral("sky"));
    ASSERT_EQ(finder().outlineViewItemsArray().size(), 1);
    auto match = finder().outlineViewItemsArray().first()->containedItemsArray.first();
    finder().openItem(match.get());
    MyDocument* index = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path("index.html"))));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->textView()->selectedRange(), Range(35, 3));
}

TEST_F(BatchTextFinderTest, ReplaceSkipsMatchesWhoseTextChangedSinceTheSearch)
{
    MyDocument* indexDocument = open(QStringLiteral("index.html"));
    ASSERT_TRUE(indexDocument);
    search(QStringLiteral("sea"));
    ASSERT_EQ(finder().numberOfResults(), 4);

    // After the search the second match's text is changed in the open document.
    KELHTMLView* view = indexDocument->textView();
    view->replaceCharactersWithUndoInRange(Range(27, 3), QStringLiteral("Sky"));

    finder().replaceField()->setText(QStringLiteral("ocean"));
    QList<BatchTextOutlineViewItem*> all;
    for (const auto& file : finder().outlineViewItemsArray())
        for (const auto& m : file->containedItemsArray)
            all << m.get();
    replace(&all);
    EXPECT_EQ(finder().lastSkippedCount(), 1);
    EXPECT_EQ(finder().lastReplacedCount(), 3);
    // The changed text stays; the first match is replaced.
    EXPECT_EQ(view->string(), QStringLiteral("<p>The ocean is blue.</p>\n<p>Sky and sky.</p>\n"));
    EXPECT_TRUE(finder().findStatusField()->text().contains(QStringLiteral("1 skipped")));
    EXPECT_EQ(view->editorUndoManager()->undoActionName(), QStringLiteral("Replace Selected"));
    // A file that was not open is opened, replaced and left unsaved.
    MyDocument* about = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path("about.html"))));
    ASSERT_TRUE(about);
    EXPECT_EQ(about->textView()->string(), QStringLiteral("<h1>About the ocean</h1>\n"));
    EXPECT_EQ(read(QStringLiteral("about.html")), QByteArray("<h1>About the sea</h1>\n"));
}

// Replace All opens the files that are not open as any open does, reading each on a
// worker while the window goes on answering: every file it opens is seen being read
// before its document exists. A file the user opens meanwhile is replaced in that one
// document.
TEST_F(BatchTextFinderTest, ReplaceAllReadsTheFilesItOpensOffTheWindowsTurn)
{
    finder().replaceField()->setText(QStringLiteral("ocean"));
    search(QStringLiteral("sea"));
    ASSERT_EQ(finder().numberOfResults(), 4);
    const QStringList opened { QStringLiteral("index.html"), QStringLiteral("about.html"), QStringLiteral("style.css") };
    QSet<QString> seenReading;
    QSet<QString> openBeforeRead;
    QSignalSpy replaced(&finder(), &BatchTextFinder::replaceFinished);
    finder().replaceAll();
    // The user opens one of them in the first turns, while Replace All has not yet.
    bool userOpened = false;
    const bool ended = QTest::qWaitFor([&] {
        for (const QString& name : opened) {
            const QUrl url = QUrl::fromLocalFile(path(name));
            if (controller->isOpeningURL(url))
                seenReading.insert(name);
            else if (controller->documentForURL(url) && !seenReading.contains(name))
                openBeforeRead.insert(name);
        }
        if (!userOpened && seenReading.contains(QStringLiteral("index.html"))) {
            userOpened = true;
            controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path(QStringLiteral("index.html"))), true,
                kit::DocumentController::OpenDone());
        }
        return !replaced.isEmpty();
    }, 60000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(openBeforeRead, QSet<QString>());
    EXPECT_EQ(seenReading, QSet<QString>(opened.begin(), opened.end()));
    EXPECT_EQ(finder().lastReplacedCount(), 4);
    EXPECT_TRUE(finder().findStatusField()->text().startsWith(QStringLiteral("4 replaced in 3 files")))
        << finder().findStatusField()->text().toStdString();
    int indexDocuments = 0;
    for (kit::Document* document : controller->documents())
        indexDocuments += document->fileURL() == QUrl::fromLocalFile(path(QStringLiteral("index.html"))) ? 1 : 0;
    EXPECT_EQ(indexDocuments, 1);
    MyDocument* index = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path(QStringLiteral("index.html")))));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->textView()->string(), QStringLiteral("<p>The ocean is blue.</p>\n<p>ocean and sky.</p>\n"));
    MyDocument* about = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path(QStringLiteral("about.html")))));
    ASSERT_TRUE(about);
    EXPECT_EQ(about->textView()->string(), QStringLiteral("<h1>About the ocean</h1>\n"));
    EXPECT_EQ(read(QStringLiteral("about.html")), QByteArray("<h1>About the sea</h1>\n"));
}

// A file the user may not write is left as it is, said so in one alert naming it (or
// the documents, when several are), and the other files are replaced.
TEST_F(BatchTextFinderTest, LockedFilesAreLeftAsTheyAreAndTheOthersReplaced)
{
    KELP_RUN_UNPRIVILEGED();
    QStringList messages;
    kit::Alert::setResponderForTesting([&messages](const kit::Alert& alert) {
        messages << alert.messageText();
        return kit::Alert::FirstButtonReturn;
    });
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("about.html")), readOnly));
    finder().replaceField()->setText(QStringLiteral("ocean"));
    search(QStringLiteral("sea"));
    replace();
    EXPECT_EQ(messages,
        QStringList { QStringLiteral("Replace could not be performed for the document \"about.html\" because it is locked.") });
    MyDocument* about = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path("about.html"))));
    ASSERT_TRUE(about);
    EXPECT_EQ(about->textView()->string(), QStringLiteral("<h1>About the sea</h1>\n"));
    MyDocument* index = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path("index.html"))));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->textView()->string(), QStringLiteral("<p>The ocean is blue.</p>\n<p>ocean and sky.</p>\n"));

    // The replaced files, unsaved, both locked now.
    messages.clear();
    ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("index.html")), readOnly));
    ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("style.css")), readOnly));
    finder().replaceField()->setText(QStringLiteral("lake"));
    search(QStringLiteral("ocean"));
    ASSERT_EQ(finder().numberOfResults(), 3);
    replace();
    EXPECT_EQ(messages,
        QStringList { QStringLiteral("Replace could not be performed for some documents because they are locked.") });
    EXPECT_EQ(index->textView()->string(), QStringLiteral("<p>The ocean is blue.</p>\n<p>ocean and sky.</p>\n"));
    EXPECT_EQ(read(QStringLiteral("style.css")), QByteArray("/* sea */ body { color: blue }\n"));
}

TEST_F(BatchTextFinderTest, TwoMatchesOnOneLineAndInvalidPatterns)
{
    write(QStringLiteral("index.html"), "sea sea\n");
    search(QStringLiteral("sea"));
    finder().replaceField()->setText(QStringLiteral("ocean"));
    replace();
    MyDocument* index = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path("index.html"))));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->textView()->string(), QStringLiteral("ocean ocean\n"));

    kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(2));
    finder().findComboBox()->setEditText(QStringLiteral("("));
    EXPECT_FALSE(finder().find());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("find expression")));
}

TEST_F(BatchTextFinderTest, RefreshSearchesEditedDocumentsAgainAndDropsClosedOnes)
{
    MyDocument* index = open(QStringLiteral("index.html"));
    MyDocument* about = open(QStringLiteral("about.html"));
    ASSERT_TRUE(index && about);
    finder().showWindow();
    search(QStringLiteral("sea"));
    ASSERT_EQ(results(), (QStringList {QStringLiteral("about.html:14"), QStringLiteral("index.html:7,27"),
                             QStringLiteral("style.css:3")}));

    index->textView()->replaceCharactersWithUndoInRange(Range(0, 0), QStringLiteral("sea "));
    QSignalSpy finished(&finder(), &BatchTextFinder::findFinished);
    finder().updateFindResults();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(results(), (QStringList {QStringLiteral("about.html:14"), QStringLiteral("index.html:0,11,31"),
                             QStringLiteral("style.css:3")}));

    about->close();
    finder().updateFindResults();
    EXPECT_EQ(results(), (QStringList {QStringLiteral("index.html:0,11,31"), QStringLiteral("style.css:3")}));
}

// An open document is searched in its unsaved text as it stands, wherever the typing gap
// is or with none, without the window reading the whole text (a large page joined there
// is a wait) and without the text left shared with the document, whose next key would
// then copy all of it.
TEST_F(BatchTextFinderTest, AnOpenDocumentIsSearchedWithoutTheWindowReadingOrSharingItsText)
{
    MyDocument* about = open(QStringLiteral("about.html"));
    ASSERT_TRUE(about);
    KELHTMLView* view = about->textView();
    ASSERT_TRUE(view);
    kit::TextStorage* storage = about->textStorage();
    // The text as it stands, copied (a copy that shared the storage's would itself make
    // the next key copy the text).
    auto current = [storage] {
        const QString shared = storage->substring(Range(0, storage->length()));
        return QString(shared.constData(), shared.size());
    };
    enum class Gap { InAMatch, None };
    for (const Gap gap : {Gap::InAMatch, Gap::None}) {
        SCOPED_TRACE(gap == Gap::None ? "no typing gap" : "the typing gap inside a match");
        // Read whole (the gap closed), then edited once: the edit is made in the closed
        // text, the next key opens the gap.
        (void)storage->string();
        storage->replaceCharacters(Range(0, 0), QStringLiteral("<p>sea</p>"));
        if (gap == Gap::InAMatch) {
            const qsizetype about = current().indexOf(QStringLiteral("the sea"));
            ASSERT_GE(about, 0);
            storage->replaceCharacters(Range(about + 5, 0), QStringLiteral("e"));
            storage->replaceCharacters(Range(about + 5, 1), QString());
            ASSERT_GT(storage->sharedSnapshot().gapLength, 0);
            ASSERT_EQ(storage->sharedSnapshot().gapStart, about + 5);
        } else {
            ASSERT_EQ(storage->sharedSnapshot().gapLength, 0);
        }
        const QString text = current();
        const quint64 reads = storage->wholeTextReads();
        search(QStringLiteral("sea"));
        QStringList expected;
        for (qsizetype at = text.indexOf(QStringLiteral("sea"), 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(QStringLiteral("sea"), at + 1, Qt::CaseInsensitive))
            expected << QString::number(at);
        ASSERT_GE(expected.size(), 2);
        EXPECT_TRUE(results().contains(QStringLiteral("about.html:") + expected.join(QLatin1Char(','))))
            << results().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(storage->wholeTextReads(), reads) << "the window read the whole text";
        if (gap == Gap::InAMatch) {
            // A key in the gap, then one elsewhere: neither finds the text held by another.
            const quint64 copies = storage->copiesOfSharedText();
            storage->replaceCharacters(Range(1, 0), QStringLiteral("k"));
            storage->replaceCharacters(Range(storage->length(), 0), QStringLiteral("k"));
            EXPECT_EQ(storage->copiesOfSharedText(), copies) << "the search left the text shared";
        }
    }
}

TEST_F(BatchTextFinderTest, ReturnInTheFindFieldSearchesTheArrowKeysShowEachMatchAndReturnGoesToIt)
{
    // The files' windows are up already: the window shown for a file opened at a match
    // takes the keyboard on this test platform, whatever it is asked.
    for (const char* name : {"about.html", "index.html"}) {
        MyDocument* document = open(QString::fromLatin1(name));
        ASSERT_TRUE(document);
        document->showWindows();
    }
    finder().showWindow();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == finder().window(); }, 10000));
    // Counts each time the window lets the keyboard go.
    struct Deactivations : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::WindowDeactivate;
            return false;
        }
    } deactivations;
    finder().window()->installEventFilter(&deactivations);
    QSignalSpy finished(&finder(), &BatchTextFinder::findFinished);
    finder().findComboBox()->setEditText(QStringLiteral("sea"));
    AccessibleEventLog log;
    QTest::keyClick(finder().findComboBox()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(results(), (QStringList {QStringLiteral("about.html:14"), QStringLiteral("index.html:7,27"),
                             QStringLiteral("style.css:3")}));
    // A reader hears the count without leaving the search field.
    EXPECT_EQ(log.announcements(), QStringList{QStringLiteral("4 Found")});

    // From the first file down, each match row opens its file at the match, behind the
    // window: the keyboard stays in the results, and a reader hears the row.
    QTreeView* outline = finder().searchResultsOutlineView();
    outline->setFocus();
    outline->setCurrentIndex(outline->model()->index(0, 0));
    auto documentOf = [this](const char* name) {
        return qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path(QString::fromLatin1(name)))));
    };
    ASSERT_TRUE(documentOf("about.html"));
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(outline);
    ASSERT_TRUE(tree);
    const QString folder = QDir(dir.path()).dirName();
    // A file row opens the file; a match row selects the match (NotFound: a file row).
    const struct
    {
        const char* file;
        Range selected;
        QString heard;
        QString described;
    } steps[] = {{"about.html", Range(14, 3), QStringLiteral("Line 1, column 15: <h1>About the sea</h1> "), QStringLiteral("about.html - ") + folder},
        {"index.html", Range(NotFound, 0), QStringLiteral("(2) index.html - ") + folder, QString()},
        {"index.html", Range(7, 3), QStringLiteral("Line 1, column 8: <p>The sea is blue.</p> "), QStringLiteral("index.html - ") + folder},
        {"index.html", Range(27, 3), QStringLiteral("Line 2, column 4: <p>Sea and sky.</p> "), QStringLiteral("index.html - ") + folder}};
    for (const auto& step : steps) {
        QTest::keyClick(outline, Qt::Key_Down);
        MyDocument* document = documentOf(step.file);
        ASSERT_TRUE(document) << step.file;
        if (step.selected.location != NotFound) {
            EXPECT_EQ(document->textView()->selectedRange(), step.selected) << step.file;
        }
        QApplication::processEvents();
        EXPECT_EQ(deactivations.count, 0) << step.file;
        EXPECT_EQ(QApplication::focusWidget(), outline) << step.file;
        QAccessibleInterface* row = tree->focusChild();
        ASSERT_TRUE(row) << step.file;
        EXPECT_EQ(row->text(QAccessible::Name), step.heard);
        EXPECT_EQ(row->text(QAccessible::Description), step.described);
    }
    // Coming back to the window searches nothing again: the rows stay as they are.
    QApplication::processEvents();
    EXPECT_FALSE(finder().isFinding());
    EXPECT_EQ(outline->currentIndex().data().toString(), finder().outlineViewItemsArray().at(1)->containedItemsArray.at(1)->title);

    // Return goes to the match: its document takes the keyboard.
    QTest::keyClick(outline, Qt::Key_Return);
    MyDocument* index = documentOf("index.html");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == index->textView(); }, 10000));
    EXPECT_EQ(index->textView()->selectedRange(), Range(27, 3));
}

// Find is the window's default button: Return from the check box, which has no use
// for it, finds and leaves the box as it was; Escape closes the window as a dialog's.
TEST_F(BatchTextFinderTest, ReturnFromTheCheckBoxFindsAndEscapeClosesTheWindow)
{
    finder().showWindow();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == finder().window(); }, 10000));
    finder().findComboBox()->setEditText(QStringLiteral("sea"));
    QCheckBox* box = finder().ignoreCaseButton();
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([box] { return box->hasFocus(); }, 10000));
    QSignalSpy finished(&finder(), &BatchTextFinder::findFinished);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000));
    EXPECT_EQ(results(), (QStringList {QStringLiteral("about.html:14"), QStringLiteral("index.html:7,27"),
                             QStringLiteral("style.css:3")}));
    EXPECT_TRUE(box->isChecked());
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_FALSE(finder().window()->isVisible());
}

// A match knows its line and column whatever ends the lines (a reader hears them).
TEST_F(BatchTextFinderTest, MatchesKnowTheirLineAndColumnWhateverEndsTheLines)
{
    write(QStringLiteral("ends.html"), "one\r\ntwo sea\rthree sea\nsea\r\n\r\n  sea");
    search(QStringLiteral("sea"));
    QStringList places;
    for (const auto& file : finder().outlineViewItemsArray()) {
        if (QFileInfo(file->filePath).fileName() != QLatin1String("ends.html"))
            continue;
        for (const auto& match : file->containedItemsArray)
            places << QStringLiteral("%1:%2").arg(match->lineNumber).arg(match->columnNumber);
    }
    EXPECT_EQ(places, (QStringList{"2:5", "3:7", "4:1", "6:3"}));
}

TEST_F(BatchTextFinderTest, TheLastFindTextIsTakenWhenTheApplicationBecomesActive)
{
    finder().window()->hide();
    TextFinder::sharedInstance().setFindString(QStringLiteral("sky"), false);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(finder().findComboBox()->currentText(), QStringLiteral("sky"));

    // A window on screen keeps the text the user is working with.
    finder().showWindow();
    finder().findComboBox()->setEditText(QStringLiteral("sea"));
    TextFinder::sharedInstance().setFindString(QStringLiteral("blue"), false);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(finder().findComboBox()->currentText(), QStringLiteral("sea"));
}

TEST_F(BatchTextFinderTest, BinaryFilesArePassedByAndASearchStopsAtTheResultLimit)
{
    // Text by its name, binary inside: never searched.
    write(QStringLiteral("data.html"), QByteArray("sea\0sea\n", 8));
    search(QStringLiteral("sea"));
    EXPECT_EQ(results(), (QStringList {QStringLiteral("about.html:14"), QStringLiteral("index.html:7,27"),
                             QStringLiteral("style.css:3")}));
    EXPECT_EQ(finder().filesWithoutMatchesCount(), 1); // notes.txt

    BatchTextFinder::setResultLimitForTesting(3);
    search(QStringLiteral("sea"));
    EXPECT_EQ(finder().numberOfResults(), 3);
    EXPECT_TRUE(finder().findStatusField()->text().startsWith(QStringLiteral("3 Found (a search lists at most 3 matches")))
        << finder().findStatusField()->text().toStdString();
}

// A pattern that needs too much work ends the search with the matches found so far and
// says why (before, the file's matches were silently left out and the search went on).
TEST_F(BatchTextFinderTest, ARunawayPatternEndsTheSearchWithAMessage)
{
    write(QStringLiteral("zz-long.html"), QByteArray(20000, 'a') + "!b sea\n");
    kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(2));
    search(QStringLiteral("sea|(a|a|aa)*b"));
    EXPECT_TRUE(finder().findStatusField()->text().contains(QStringLiteral("took too long")))
        << finder().findStatusField()->text().toStdString();
    EXPECT_FALSE(finder().isFinding());
    EXPECT_GT(finder().numberOfResults(), 0); // the files before it

}

TEST_F(BatchTextFinderTest, HistoryKeepsTenDistinctLatestFirst)
{
    BatchTextFinderHistory history;
    history.setHistoryItems({});
    for (int i = 0; i < 12; ++i)
        history.addHistoryItem(QStringLiteral("t%1").arg(i));
    history.addHistoryItem(QStringLiteral("t5"));
    EXPECT_EQ(history.historyItems().size(), 10);
    EXPECT_EQ(history.historyItems().first(), QStringLiteral("t5"));
    EXPECT_EQ(history.historyItems().at(1), QStringLiteral("t11"));
    EXPECT_EQ(BatchTextFinderHistory().historyItems(), history.historyItems());
}

// A real page longer than the first stretch of a search, with a match across the
// stretch's end and one near the page's end.
QString pageLongerThanAStretch(qsizetype shift)
{
    QString page = realPageLongerThanAStretch();
    const qsizetype stretch = OGRegularExpression::stretchLength();
    EXPECT_LT(stretch, page.size());
    page.insert(stretch - 2 - shift, QStringLiteral("Sea"));
    page.insert(page.size() - 100, QStringLiteral("sea"));
    return page;
}

// Batch Find over two pages longer than a stretch of the search, one open and one on
// disk, lists every match the plain model of SearchReference.h finds; Replace All
// replaces each of them in one edit per file, the count it reports is the count
// replaced, and one Undo in each file takes it back.
TEST_F(BatchTextFinderTest, OnPagesLongerThanAStretchEveryMatchIsListedReplacedAndUndoneFileByFile)
{
    const QString onDisk = pageLongerThanAStretch(0);
    const QString opened = pageLongerThanAStretch(1);
    write(QStringLiteral("long.html"), onDisk.toUtf8());
    write(QStringLiteral("open.html"), opened.toUtf8());
    MyDocument* openDocument = open(QStringLiteral("open.html"));
    ASSERT_TRUE(openDocument);
    const SearchReference model(QStringLiteral("sea"), OgreMultilineOption | OgreIgnoreCaseOption);
    auto locations = [&](const QString& text) {
        QStringList at;
        for (const SearchReference::Match& m : model.all(text, 0, text.size()))
            at << QString::number(m.first().location);
        return at.join(QLatin1Char(','));
    };
    search(QStringLiteral("sea"));
    const QStringList listed = results();
    EXPECT_TRUE(listed.contains(QStringLiteral("long.html:") + locations(onDisk)));
    EXPECT_TRUE(listed.contains(QStringLiteral("open.html:") + locations(opened)));
    const qsizetype inLongPages = model.all(onDisk, 0, onDisk.size()).size() + model.all(opened, 0, opened.size()).size();
    EXPECT_EQ(finder().numberOfResults(), inLongPages + 4); // and 4 in the small files

    finder().replaceField()->setText(QStringLiteral("ocean"));
    replace();
    EXPECT_EQ(finder().lastReplacedCount(), inLongPages + 4);
    EXPECT_TRUE(finder().findStatusField()->text().startsWith(QStringLiteral("%1 replaced in 5 files").arg(inLongPages + 4)))
        << finder().findStatusField()->text().toStdString();
    MyDocument* longDocument = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path("long.html"))));
    ASSERT_TRUE(longDocument);
    for (const auto& [document, original] : {std::pair {longDocument, onDisk}, std::pair {openDocument, opened}}) {
        KELHTMLView* view = document->textView();
        EXPECT_TRUE(view->string() == model.replaceAll(original, Range(0, original.size()), QStringLiteral("ocean")).first);
        EXPECT_EQ(view->editorUndoManager()->undoActionName(), QStringLiteral("Replace Selected"));
        view->editorUndoManager()->undo();
        EXPECT_TRUE(view->string() == original);
        // The records of the edit and of its undo go to and fro.
        view->editorUndoManager()->redo();
        EXPECT_TRUE(view->string() == model.replaceAll(original, Range(0, original.size()), QStringLiteral("ocean")).first);
        view->editorUndoManager()->undo();
        EXPECT_TRUE(view->string() == original);
    }
}

// A search lists at most the result limit of matches and says so; Replace All replaces
// every match all the same, in the files past the limit too, and says how many the list
// showed.
TEST_F(BatchTextFinderTest, ReplaceAllReplacesEveryMatchAlsoPastTheListsLimit)
{
    BatchTextFinder::setResultLimitForTesting(2);
    search(QStringLiteral("sea"));
    ASSERT_EQ(finder().numberOfResults(), 2);
    finder().replaceField()->setText(QStringLiteral("lake"));
    replace();
    EXPECT_EQ(finder().lastReplacedCount(), 4);
    EXPECT_TRUE(finder().findStatusField()->text().startsWith(QStringLiteral("4 replaced in 3 files (the list showed 2 of them)")))
        << finder().findStatusField()->text().toStdString();
    for (const char* name : {"index.html", "about.html", "style.css"}) {
        MyDocument* document = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path(QString::fromLatin1(name)))));
        ASSERT_TRUE(document) << name;
        EXPECT_FALSE(document->textView()->string().contains(QStringLiteral("sea"), Qt::CaseInsensitive)) << name;
    }
}

} // namespace
