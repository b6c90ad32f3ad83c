#include "kit/SpellChecker.h"
#include "TestRequirements.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

#include <malloc.h>

using kit::NotFound;
using kit::Range;
using kit::SpellChecker;

namespace {

// A checker that knows a fixed set of bad words.
std::unique_ptr<SpellChecker> fakeChecker(const QStringList& bad)
{
    auto checker = std::make_unique<SpellChecker>();
    const QSet<QString> set(bad.begin(), bad.end());
    checker->setWordCheckerForTesting([set](const QString& w) { return !set.contains(w); });
    return checker;
}

TEST(SpellChecker, WordByWordFindsTheFirstMisspellingAtOrAfterTheStart)
{
    auto c = fakeChecker({ QStringLiteral("teh"), QStringLiteral("wrold") });
    const QString s = QStringLiteral("say teh wrold's end");
    EXPECT_EQ(c->checkSpellingOfString(s, 0, {}, false, 0, nullptr), Range(4, 3));
    // A start inside a word checks that whole word.
    EXPECT_EQ(c->checkSpellingOfString(s, 5, {}, false, 0, nullptr), Range(4, 3));
    // The inner apostrophe stays in the word; "wrold's" is not "wrold".
    EXPECT_EQ(c->checkSpellingOfString(s, 7, {}, false, 0, nullptr), Range(NotFound, 0));
    // Wrapping goes on from the start and ends where it began.
    EXPECT_EQ(c->checkSpellingOfString(s, 8, {}, true, 0, nullptr), Range(4, 3));
    EXPECT_EQ(c->checkSpellingOfString(QString(), 0, {}, true, 0, nullptr), Range(NotFound, 0));
}

TEST(SpellChecker, WrappedSearchEndsForEveryStart)
{
    auto c = fakeChecker({});
    const QString s = QStringLiteral("all words here are fine");
    for (qsizetype start : { qsizetype(0), qsizetype(3), s.size(), s.size() + 40 })
        EXPECT_EQ(c->checkSpellingOfString(s, start, {}, true, 0, nullptr), Range(NotFound, 0)) << start;
}

TEST(SpellChecker, CombinedCheckingStopsAtTheRangeEndAndSorts)
{
    auto c = fakeChecker({ QStringLiteral("aaa"), QStringLiteral("bbb"), QStringLiteral("bb") });
    const QString s = QStringLiteral("aaa x bbb aaa");
    const QList<kit::TextCheckingResult> all
        = c->checkString(s, Range(0, s.size()), kit::TextCheckingTypeSpelling, 0, nullptr);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].range, Range(0, 3));
    EXPECT_EQ(all[1].range, Range(6, 3));
    EXPECT_EQ(all[2].range, Range(10, 3));
    // The text after the range is cut off: "bbb" is checked as "bb".
    const QList<kit::TextCheckingResult> cut
        = c->checkString(s, Range(4, 4), kit::TextCheckingTypeSpelling, 0, nullptr);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut[0].range, Range(6, 2));
    // Grammar has no service here: nothing is added, spelling still answers.
    EXPECT_EQ(
        c->checkString(s, Range(0, 3), kit::TextCheckingTypeSpelling | kit::TextCheckingTypeGrammar, 0, nullptr).size(),
        1);
    EXPECT_TRUE(c->checkString(s, Range(0, s.size()), kit::TextCheckingTypeGrammar, 0, nullptr).isEmpty());
}

TEST(SpellChecker, IgnoredWordsBelongToTheirDocumentLearnedWordsToAll)
{
    auto c = fakeChecker({ QStringLiteral("kelp"), QStringLiteral("zork") });
    c->ignoreWord(QStringLiteral("kelp"), 1);
    EXPECT_TRUE(c->isWordCorrect(QStringLiteral("kelp"), 1));
    EXPECT_FALSE(c->isWordCorrect(QStringLiteral("kelp"), 2));
    c->closeSpellDocument(1);
    EXPECT_FALSE(c->isWordCorrect(QStringLiteral("kelp"), 1));
    c->learnWord(QStringLiteral("zork"));
    EXPECT_TRUE(c->isWordCorrect(QStringLiteral("zork"), 7));
}

// Learn keeps a word in the user's personal list, across runs. No dictionary holds a
// word longer than `LongestWord` and the speller refuses such a line in its list at
// every start, so a longer word is refused: not kept for the session either, where it
// would seem learned until quit. Ignore holds for a word of any length.
TEST(SpellChecker, LearnKeepsWordsUpToTheLongestAndRefusesLonger)
{
    for (const qsizetype length : { qsizetype(1), SpellChecker::LongestWord - 1, SpellChecker::LongestWord,
             SpellChecker::LongestWord + 1, qsizetype(300000) }) {
        SCOPED_TRACE(length);
        const QString word(length, QLatin1Char('q'));
        const bool learnable = length <= 128;
        SpellChecker c;
        auto added = std::make_shared<QStringList>();
        c.setDictionaryOpenerForTesting(QStringLiteral("en_US"), [added](const QString&) -> std::unique_ptr<kit::SpellDictionary> {
            struct Dictionary : kit::SpellDictionary
            {
                std::shared_ptr<QStringList> added;
                bool check(const QString& w) override { return !w.startsWith(QLatin1Char('q')); }
                QStringList suggest(const QString&) override { return {}; }
                void add(const QString& w) override { added->append(w); }
                void addToSession(const QString&) override { }
            };
            auto d = std::make_unique<Dictionary>();
            d->added = added;
            return d;
        });
        EXPECT_EQ(c.canLearnWord(word), learnable);
        EXPECT_EQ(c.learnWord(word), learnable);
        EXPECT_EQ(c.isWordCorrect(word, 1), learnable);
        EXPECT_EQ(c.hasLearnedWord(word), learnable);
        // Into the personal list only when learned.
        EXPECT_EQ(added->size(), learnable ? 1 : 0);
        EXPECT_EQ(added->value(0) == word, learnable);
        c.ignoreWord(word, 1);
        EXPECT_TRUE(c.isWordCorrect(word, 1));
        EXPECT_EQ(c.isWordCorrect(word, 2), learnable);
    }
    SpellChecker c;
    EXPECT_FALSE(c.canLearnWord(QString()));
    EXPECT_FALSE(c.learnWord(QString()));
}

// The dictionary (megabytes) opens when a word is first checked, not when the
// checker is made: an editor with no page open does not hold it.
TEST(SpellChecker, EnchantDictionaryChecksAndGuesses)
{
    const auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return qint64(m.uordblks + m.hblkhd);
    };
    const qint64 before = heap();
    SpellChecker c;
    if (!c.setLanguage(QStringLiteral("en_US")))
        KELP_REQUIRE_OR_SKIP("dictionary", "no en_US dictionary installed");
    EXPECT_TRUE(c.hasDictionary());
    const qint64 made = heap() - before;
    EXPECT_LT(made, 512 * 1024) << "the dictionary waits until it is needed";
    EXPECT_TRUE(c.isWordCorrect(QStringLiteral("house"), 0));
    EXPECT_GT(heap() - before, made + 512 * 1024) << "and opens when a word is checked";
    EXPECT_FALSE(c.isWordCorrect(QStringLiteral("hosue"), 0));
    EXPECT_TRUE(c.guessesForWord(QStringLiteral("hosue")).contains(QStringLiteral("house")));
    EXPECT_EQ(c.checkSpellingOfString(QStringLiteral("a big hosue"), 0, c.language(), false, 0, nullptr), Range(6, 5));
}

// A dictionary that knows one bad word; its opening waits until the test lets it go on,
// and says which thread made it.
struct SlowOpener
{
    QSemaphore go;
    std::atomic<QThread*> openedOn { nullptr };
    std::atomic<int> openings { 0 };
    kit::SpellDictionaryOpener opener()
    {
        return [this](const QString&) -> std::unique_ptr<kit::SpellDictionary> {
            // Not for ever: opened on the main thread, it would hold the test.
            go.tryAcquire(1, 10000);
            openedOn = QThread::currentThread();
            ++openings;
            struct Dictionary : kit::SpellDictionary
            {
                bool check(const QString& w) override { return w != QLatin1String("teh"); }
                QStringList suggest(const QString&) override { return { QStringLiteral("the") }; }
                void add(const QString&) override { }
                void addToSession(const QString&) override { }
            };
            return std::make_unique<Dictionary>();
        };
    }
};

// A checker whose dictionary opens slowly.
struct SlowChecker : SlowOpener
{
    SpellChecker checker;
    SlowChecker() { checker.setDictionaryOpenerForTesting(QStringLiteral("en_US"), opener()); }
};

// A view asks whether the dictionary is open before it checks: it opens on a worker,
// and the view is told once it is; a check that cannot wait for that (a word looked up
// now) takes it as soon as it is open, or opens it itself when no worker has begun.
TEST(SpellChecker, TheDictionaryOpensOnAWorkerAndTheAskersAreToldWhenItIs)
{
    {
        SCOPED_TRACE("asked by a view");
        SlowChecker slow;
        SpellChecker& c = slow.checker;
        QObject view;
        int told = 0;
        EXPECT_FALSE(c.isReadyToCheck(&view, [&told] { ++told; }));
        EXPECT_FALSE(c.isReadyToCheck(&view, [&told] { ++told; })) << "asked again while it opens";
        EXPECT_TRUE(c.hasDictionary());
        slow.go.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return told == 2; }, 30000));
        EXPECT_NE(slow.openedOn.load(), QThread::currentThread());
        EXPECT_TRUE(c.isReadyToCheck(&view, [] { ADD_FAILURE() << "told though it was ready"; }));
        EXPECT_FALSE(c.isWordCorrect(QStringLiteral("teh"), 0));
        EXPECT_TRUE(c.isWordCorrect(QStringLiteral("the"), 0));
        EXPECT_EQ(slow.openings.load(), 1);
    }
    {
        SCOPED_TRACE("a word looked up while it opens");
        SlowChecker slow;
        SpellChecker& c = slow.checker;
        QObject view;
        EXPECT_FALSE(c.isReadyToCheck(&view, [] { }));
        slow.go.release();
        EXPECT_EQ(c.guessesForWord(QStringLiteral("teh")), QStringList { QStringLiteral("the") });
        EXPECT_EQ(slow.openings.load(), 1);
    }
    {
        SCOPED_TRACE("every worker busy: the word's lookup opens it");
        SlowChecker slow;
        SpellChecker& c = slow.checker;
        QSemaphore busy;
        QThreadPool* pool = QThreadPool::globalInstance();
        const int workers = pool->maxThreadCount();
        for (int i = 0; i < workers; ++i)
            pool->start([&busy] { busy.acquire(); });
        QObject view;
        EXPECT_FALSE(c.isReadyToCheck(&view, [] { }));
        slow.go.release();
        EXPECT_FALSE(c.isWordCorrect(QStringLiteral("teh"), 0));
        EXPECT_EQ(slow.openedOn.load(), QThread::currentThread());
        busy.release(workers);
        pool->waitForDone();
        EXPECT_EQ(slow.openings.load(), 1);
    }
    {
        SCOPED_TRACE("the asker or the checker gone before it opens");
        SlowOpener slow;
        int told = 0;
        {
            SpellChecker c;
            c.setDictionaryOpenerForTesting(QStringLiteral("en_US"), slow.opener());
            auto view = std::make_unique<QObject>();
            EXPECT_FALSE(c.isReadyToCheck(view.get(), [&told] { ++told; }));
            view.reset();
        }
        slow.go.release();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(told, 0);
    }
}

// A dictionary that counts how often it is asked to look at its word lists.
struct CountingDictionary : kit::SpellDictionary
{
    std::shared_ptr<std::atomic<int>> looks = std::make_shared<std::atomic<int>>(0);
    bool check(const QString& w) override { return w != QLatin1String("teh"); }
    QStringList suggest(const QString&) override { return {}; }
    void add(const QString&) override { }
    void addToSession(const QString&) override { }
    void beginCheck() override { ++*looks; }
};

// Every way a text is checked looks at the word lists once, however many words it
// holds; a word checked alone looks once too.
TEST(SpellChecker, ACheckLooksAtTheWordListsOncePerTextNotPerWord)
{
    SpellChecker c;
    auto looks = std::make_shared<std::atomic<int>>(0);
    c.setDictionaryOpenerForTesting(QStringLiteral("en_US"), [looks](const QString&) {
        auto dictionary = std::make_unique<CountingDictionary>();
        dictionary->looks = looks;
        return std::unique_ptr<kit::SpellDictionary>(std::move(dictionary));
    });
    ASSERT_TRUE(c.isWordCorrect(QStringLiteral("open"), 0)); // opens the dictionary
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("one two three ");
    text += QStringLiteral("teh end");
    const qsizetype bad = text.indexOf(QStringLiteral("teh"));
    struct Case {
        const char* name;
        std::function<Range()> check;
    };
    const Case cases[] = {
        {"checkSpellingOfString", [&] { return c.checkSpellingOfString(text, 0, c.language(), false, 0, nullptr); }},
        {"checkSpellingOfString wrapped", [&] { return c.checkSpellingOfString(text, 10, c.language(), true, 0, nullptr); }},
        {"checkString", [&] {
             const auto found = c.checkString(text, Range(0, text.size()), kit::TextCheckingTypeSpelling, 0, nullptr);
             return found.size() == 1 ? found.first().range : Range(NotFound, 0);
         }},
        {"isWordCorrect", [&] { return c.isWordCorrect(QStringLiteral("teh"), 0) ? Range(NotFound, 0) : Range(bad, 3); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        *looks = 0;
        EXPECT_EQ(each.check(), Range(bad, 3));
        EXPECT_EQ(looks->load(), 1);
    }
}

// The answers a dictionary keeps follow its word lists: a word another program adds
// to the user's list is right at the next check, one learned here at once.
TEST(SpellChecker, EnchantAnswersFollowTheUsersWordList)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray before = qgetenv("ENCHANT_CONFIG_DIR");
    qputenv("ENCHANT_CONFIG_DIR", QFile::encodeName(config.path()));
    const auto restore = qScopeGuard([&before] {
        if (before.isEmpty())
            qunsetenv("ENCHANT_CONFIG_DIR");
        else
            qputenv("ENCHANT_CONFIG_DIR", before);
    });
    SpellChecker c;
    if (!c.setLanguage(QStringLiteral("en_US")))
        KELP_REQUIRE_OR_SKIP("dictionary", "no en_US dictionary installed");
    const QString text = QStringLiteral("the zorblat and the quuxish zorblat");
    EXPECT_EQ(c.checkSpellingOfString(text, 0, c.language(), false, 0, nullptr), Range(4, 7));

    QFile list(config.path() + QStringLiteral("/en_US.dic"));
    ASSERT_TRUE(list.open(QIODevice::Append));
    list.write("zorblat\n");
    list.close();
    // Enchant reads the list again when its time changes, in seconds.
    ASSERT_TRUE(list.open(QIODevice::ReadWrite));
    ASSERT_TRUE(list.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    list.close();
    EXPECT_EQ(c.checkSpellingOfString(text, 0, c.language(), false, 0, nullptr), Range(20, 7));

    c.learnWord(QStringLiteral("quuxish"));
    EXPECT_EQ(c.checkSpellingOfString(text, 0, c.language(), false, 0, nullptr), Range(NotFound, 0));
}

} // namespace
