/*
 * Tests the component search index: how a query becomes quoted prefix terms, which components it
 * finds, and how results arrive. performSearch does its work while the test thread waits, and
 * reports progress through results notifications whose object is the search token. Deliveries
 * records each notification as it arrives, and search() starts one query and waits until its token
 * is complete with no notification pending. The tests cover a single empty delivery for no
 * matches, results growing round by round, cancelled tokens that deliver nothing, and stop()
 * ending busy searches and refusing new ones.
 */
#include "componentui/LibraryTestSupport.h"
#include "components/KELComponentSearchIndex.h"
#include "kit/NotificationCenter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace librarytest;

namespace {

// The names and completion are copied when the notification arrives, since the token's results
// keep changing afterwards.
struct Delivery {
    KELComponentSearchToken* token;
    QStringList names;
    bool complete;
};

// Records every results notification, in order.
class Deliveries {
public:
    Deliveries()
    {
        m_id = kit::NotificationCenter::defaultCenter().addObserver(
            KELComponentSearchResultsUpdatedNotification, nullptr, [this](const kit::Notification& n) {
                // The notification's object is the token that was searched; it is stored as a
                // const void*, hence the casts.
                auto* token = static_cast<KELComponentSearchToken*>(const_cast<void*>(n.object));
                list.push_back({token, names(token->searchResults()), token->searchComplete()});
            });
    }
    // Removing the observer keeps the lambda from running after this object, which it captures, is
    // gone.
    ~Deliveries() { kit::NotificationCenter::defaultCenter().removeObserver(m_id); }
    std::vector<Delivery> list;

private:
    quint64 m_id = 0;
};

class KELComponentSearchIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each row gives a name, a group and a text. The cases below find "Drop-down Menus" by its
        // group and "Café Sign" by words of its text.
        catalogue = makeCatalogue(dir.path(), {
            {QStringLiteral("Drop-down Menus"), QStringLiteral("Navigation"), QStringLiteral("Links that open below a bar")},
            {QStringLiteral("Tabs"), QStringLiteral("Layout"), QStringLiteral("Panels behind a row of tabs")},
            {QStringLiteral("OR Gate"), QStringLiteral("Logic"), QStringLiteral("Either input, NOT both")},
            {QStringLiteral("Café Sign"), QStringLiteral("Text"), QStringLiteral("A sign for the menu board")},
        });
    }
    std::shared_ptr<KELComponentSearchToken> search(KELComponentSearchIndex& index, const QString& query)
    {
        auto token = std::make_shared<KELComponentSearchToken>(query);
        index.performSearch(token);
        // Waits until the results are final and no notification for this token is still pending.
        EXPECT_TRUE(waitFor([&] { return token->searchComplete() && !token->awaitingNotification(); }));
        return token;
    }
    QTemporaryDir dir;
    QList<std::shared_ptr<KELComponent>> catalogue;
};

} // namespace

TEST(KELComponentSearchQueryTest, WordsBecomeQuotedPrefixTerms)
{
    const struct {
        const char* query;
        const char* expected;
    } cases[] = {
        {"menu bar", "\"menu\"* \"bar\"*"},
        {"drop-down", "\"drop\"* \"down\"*"},
        {"  spaced   out ", "\"spaced\"* \"out\"*"},
        {"OR NOT", "\"OR\"* \"NOT\"*"},
        {"caf\xC3\xA9 2", "\"caf\xC3\xA9\"* \"2\"*"},
        {"\"*-(!)", ""},
        {"", ""},
    };
    // Words are split at spaces and hyphens, each quoted and given a trailing "*" so it matches as
    // a prefix. OR and NOT thus stay plain words. Punctuation alone leaves no terms and an empty
    // query.
    for (const auto& c : cases)
        EXPECT_EQ(KELComponentSearchIndex::normalizeQuery(QString::fromUtf8(c.query)), QString::fromUtf8(c.expected))
            << c.query;
}

TEST_F(KELComponentSearchIndexTest, FindsComponentsByPrefixesOfEveryWord)
{
    KELComponentSearchIndex index(catalogue);
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"menu", {QStringLiteral("Drop-down Menus"), QStringLiteral("Café Sign")}},
        {"drop-down", {QStringLiteral("Drop-down Menus")}},
        {"menu board", {QStringLiteral("Café Sign")}},
        {"navig", {QStringLiteral("Drop-down Menus")}},
        {"cafe", {QStringLiteral("Café Sign")}},
        // Operator words of the query syntax are plain words here.
        {"or", {QStringLiteral("OR Gate")}},
        {"not both", {QStringLiteral("OR Gate")}},
        {"tabs nothing", {}},
    };
    // Every word of a query must match, so "tabs nothing" finds none. "cafe" finds "Café", so
    // accents do not keep a match apart.
    for (const auto& c : cases) {
        auto token = search(index, QString::fromUtf8(c.query));
        QStringList found = names(token->searchResults());
        QStringList expected = c.expected;
        found.sort();
        expected.sort();
        EXPECT_EQ(found, expected) << c.query;
    }
}

TEST_F(KELComponentSearchIndexTest, QueriesWithoutMatchesCompleteWithOneEmptyNotification)
{
    KELComponentSearchIndex index(catalogue);
    for (const char* query : {"zzz", "-!?", "\"*"}) {
        Deliveries deliveries;
        auto token = search(index, QString::fromUtf8(query));
        // Delivers notifications still queued for this thread before the count is checked.
        QCoreApplication::processEvents();
        ASSERT_EQ(deliveries.list.size(), 1u) << query;
        EXPECT_TRUE(deliveries.list.front().names.isEmpty());
        EXPECT_TRUE(deliveries.list.front().complete);
    }
}

TEST_F(KELComponentSearchIndexTest, LargeResultsGrowInRoundsAndTheLastDeliveryIsComplete)
{
    QTemporaryDir many;
    QList<ComponentSpec> specs;
    for (int i = 0; i < 130; ++i)
        specs << ComponentSpec {QStringLiteral("Widget %1").arg(i), QStringLiteral("Group"), QStringLiteral("common")};
    KELComponentSearchIndex index(makeCatalogue(many.path(), specs));
    std::atomic<int> rounds {0};
    index.setRoundHook([&] { ++rounds; });
    Deliveries deliveries;
    auto token = search(index, QStringLiteral("common"));
    QCoreApplication::processEvents();
    EXPECT_EQ(rounds.load(), 3); // 50 + 50 + 30, the last round finding the end
    ASSERT_FALSE(deliveries.list.empty());
    EXPECT_EQ(deliveries.list.back().names.size(), 130);
    EXPECT_TRUE(deliveries.list.back().complete);
    // Each delivery holds at least as many names as the one before.
    for (size_t i = 1; i < deliveries.list.size(); ++i)
        EXPECT_GE(deliveries.list[i].names.size(), deliveries.list[i - 1].names.size());
}

TEST_F(KELComponentSearchIndexTest, CancelledTokenDeliversNothing)
{
    KELComponentSearchIndex index(catalogue);
    Deliveries deliveries;
    auto stale = std::make_shared<KELComponentSearchToken>(QStringLiteral("menu"));
    index.performSearch(stale);
    // Cancelled just after starting, maybe while it already runs; even so, no delivery may carry
    // this token.
    stale->setCancelled(true);
    auto current = search(index, QStringLiteral("tabs"));
    ASSERT_TRUE(waitFor([&] { return index.runningSearches() == 0; }));
    QCoreApplication::processEvents();
    for (const Delivery& d : deliveries.list)
        EXPECT_EQ(d.token, current.get());
    EXPECT_FALSE(deliveries.list.empty());
}

TEST_F(KELComponentSearchIndexTest, StopCancelsBusySearchesAndWaitsForThem)
{
    KELComponentSearchIndex index(catalogue);
    // Each round sleeps 100 ms so the searches are still busy when stop() is called.
    index.setRoundHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    std::vector<std::shared_ptr<KELComponentSearchToken>> tokens;
    for (const char* query : {"menu", "tabs", "or", "sign"}) {
        tokens.push_back(std::make_shared<KELComponentSearchToken>(QString::fromUtf8(query)));
        index.performSearch(tokens.back());
    }
    ASSERT_TRUE(waitFor([&] { return index.runningSearches() > 0; }));
    index.stop();
    // stop() returns only once every running search has ended.
    EXPECT_EQ(index.runningSearches(), 0);
    for (const auto& token : tokens)
        EXPECT_TRUE(token->cancelled());
    // Nothing starts after the stop.
    auto late = std::make_shared<KELComponentSearchToken>(QStringLiteral("menu"));
    // After stop(), a new search starts nothing and its token is never completed.
    index.performSearch(late);
    EXPECT_EQ(index.runningSearches(), 0);
    EXPECT_FALSE(late->searchComplete());
}
