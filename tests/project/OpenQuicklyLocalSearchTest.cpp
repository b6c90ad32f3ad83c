/*
 * Runs OpenQuicklyLocalSearch over lists of placeholder documents to check how typed text matches
 * file names, how results group by name, and how overlapping runs end. Searches run on a worker
 * and report back through a delegate: Listener counts updates and completions, and Recorder
 * snapshots the rows at each completion. The tests pump the event loop so those reports arrive. A
 * static worker gate is called for each candidate to slow a run or hold it so runs overlap, and
 * each test that sets it clears it afterward.
 */
#include "project/OpenQuicklyLocalSearch.h"

#include "document/MyDocumentPlaceholder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

// A document that was never saved: no file, only a name.
class UntitledContents : public DocumentContents {
public:
    // An empty fileURL marks the document as unsaved, and the grouping test counts on that to see
    // it sorted first.
    explicit UntitledContents(QString name) : m_name(std::move(name)) {}
    QString displayName() const override { return m_name; }
    QUrl fileURL() const override { return QUrl(); }
    std::optional<QString> docContents() override { return QString(); }
    kit::StringEncoding encoding() override { return 0; }

private:
    QString m_name;
};

// Wraps each path in a MyDocumentPlaceholder so searches see names and URLs without opening any
// file.
QList<std::shared_ptr<DocumentContents>> placeholders(const QStringList& paths)
{
    QList<std::shared_ptr<DocumentContents>> list;
    for (const QString& path : paths)
        list << std::make_shared<MyDocumentPlaceholder>(path);
    return list;
}

class Listener : public OpenQuicklySearchDelegate {
public:
    int completions = 0;
    int updates = 0;
    void didUpdateSearchResults() override { ++updates; }
    void searchComplete() override { ++completions; }
};

// Sorted so that comparisons do not depend on the order results are delivered in.
QStringList names(const OpenQuicklySearch& search)
{
    QStringList list;
    for (const OpenQuicklyResultRef& result : search.currentResults())
        list << result->fileName();
    list.sort();
    return list;
}

TEST(OpenQuicklyLocalSearchTest, TypedTextMatchesWholeNamesIgnoringCase)
{
    OpenQuicklyLocalSearch search(placeholders({"/s/index.html", "/s/Index.php", "/s/main-index.html", "/s/a.b", "/s/aXb",
                                                "/s/what?.txt", "/s/whatX.txt", QStringLiteral("/s/\u00c9t\u00e9.html"),
                                                "/s/abcabc.css"}),
                                  QString());
    struct Case {
        const char* text;
        QStringList expected;
    };
    // Only '*' is a wildcard: "a.b*" leaves out aXb and "what?*" leaves out whatX.txt, so '.' and
    // '?' match themselves, and "(*" simply finds nothing. Case is ignored for accented letters
    // too.
    const Case cases[] = {
        {"ind*", {"index.html", "Index.php"}},
        {"*ind*", {"index.html", "Index.php", "main-index.html"}},
        {"INDEX.HTML", {"index.html"}},
        {"a.b*", {"a.b"}},
        {"what?*", {"what?.txt"}},
        {"*.php", {"Index.php"}},
        {"(*", {}},
        {"*c*c*", {"abcabc.css"}},
        {"a*c.css", {"abcabc.css"}},
        {"abc*abc.*", {"abcabc.css"}},
        {"\u00e9t\u00c9*", {"\u00c9t\u00e9.html"}},
    };
    for (const Case& c : cases) {
        QStringList found = search.matchingFileNames(QString::fromUtf8(c.text));
        found.sort();
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(found, expected) << c.text;
    }
}

TEST(OpenQuicklyLocalSearchTest, ResultsGroupByNameWithUnsavedDocumentsFirst)
{
    QList<std::shared_ptr<DocumentContents>> candidates = placeholders({"/z/site/index.html", "/a/index.html"});
    candidates << std::make_shared<UntitledContents>("index.html");
    OpenQuicklyLocalSearch search(candidates, QString());
    // Three documents share one name and count as one candidate, so grouping by name happens
    // before any search.
    EXPECT_EQ(search.candidateCount(), 1);
    Listener listener;
    search.setDelegate(&listener);
    search.setSearchString("index*");
    (void)QTest::qWaitFor([&] { return listener.completions == 1; }, 60000);
    ASSERT_EQ(listener.completions, 1);
    ASSERT_EQ(search.currentResults().size(), 1);
    const auto& documents = search.currentResults().first()->documents();
    ASSERT_EQ(documents.size(), 3);
    // Untitled comes first, then saved files by path, so /a/ comes before /z/site/.
    EXPECT_TRUE(documents[0]->fileURL().isEmpty());
    EXPECT_EQ(documents[1]->fileURL().toLocalFile(), "/a/index.html");
    EXPECT_EQ(documents[2]->fileURL().toLocalFile(), "/z/site/index.html");
}

TEST(OpenQuicklyLocalSearchTest, RapidTypingEndsWithTheResultsOfTheLastText)
{
    QStringList paths;
    // Odd i gives alpha and even i gives beta, so each prefix names 1500 of the 3000 files.
    for (int i = 0; i < 3000; ++i)
        paths << QStringLiteral("/p/%1file%2.html").arg(i % 2 ? "alpha" : "beta").arg(i);
    OpenQuicklyLocalSearch search(placeholders(paths), QString());
    Listener listener;
    search.setDelegate(&listener);
    // Each candidate waits a little so that runs overlap with newer texts.
    std::atomic<int> seen{0};
    OpenQuicklyLocalSearch::setWorkerGateForTesting([&seen] {
        // Only every 200th candidate sleeps, so runs overlap with newer texts without making the
        // test slow.
        if (++seen % 200 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    const QStringList texts{"a*", "al*", "alp*", "b*", "be*", "bet*", "beta*", "alpha*"};
    for (const QString& text : texts) {
        search.setSearchString(text);
        QCoreApplication::processEvents();
    }
    // The last run has ended once its token is stopped or gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searchToken() || search.searchToken()->isStopped(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.completions >= 1; }, 60000));
    // What the stopped runs had already queued is delivered (and must change nothing).
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    OpenQuicklyLocalSearch::setWorkerGateForTesting(nullptr);
    const QStringList found = names(search);
    // Only the run for "alpha*" may leave rows: 1500 names, all with odd i.
    EXPECT_EQ(found.size(), 1500);
    for (const QString& name : found)
        ASSERT_TRUE(name.startsWith("alpha")) << name.toStdString();
}

// A run stopped by newer text must not report the search complete: when the newer
// run has ended but its rows are not delivered yet, the panel would hear "complete"
// over the old rows (and say "No files found" for text that finds files).
TEST(OpenQuicklyLocalSearchTest, EveryCompletionComesWithTheRowsOfTheTextSearched)
{
    OpenQuicklyLocalSearch search(placeholders({"/s/index.html", "/s/about.html", "/s/css/site.css"}), QString());
    struct Recorder : OpenQuicklySearchDelegate {
        OpenQuicklyLocalSearch* search = nullptr;
        QList<QStringList> rowsAtCompletion;
        void searchComplete() override { rowsAtCompletion << names(*search); }
    } recorder;
    recorder.search = &search;
    search.setDelegate(&recorder);
    // The first run holds at its first candidate until the second text is asked for.
    std::atomic<bool> release{false};
    // Spins inside the worker, so no candidate is checked until release is set.
    OpenQuicklyLocalSearch::setWorkerGateForTesting([&release] {
        while (!release.load())
            std::this_thread::yield();
    });
    search.setSearchString(QStringLiteral("zzz*"));
    // Asked for while the first run is held, so the "zzz*" run is stopped by the newer text.
    search.setSearchString(QStringLiteral("ind*"));
    release = true;
    // Both runs end before the main thread hears of either.
    QElapsedTimer waited;
    waited.start();
    // This is a busy-wait without the event loop, so nothing either run posted is delivered until
    // both have ended.
    while (!search.searchToken()->isStopped() && waited.elapsed() < 60000)
        std::this_thread::yield();
    ASSERT_TRUE(search.searchToken()->isStopped());
    OpenQuicklyLocalSearch::setWorkerGateForTesting(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.rowsAtCompletion.isEmpty(); }, 60000));
    // Delivers anything still queued, so a completion sent late by the stopped run would be
    // recorded too.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    for (const QStringList& rows : std::as_const(recorder.rowsAtCompletion))
        EXPECT_EQ(rows.join(QLatin1Char(',')).toStdString(), "index.html");
    // Exactly one completion, the one for "ind*"; the stopped run reports none.
    EXPECT_EQ(recorder.rowsAtCompletion.size(), 1);
}

} // namespace
