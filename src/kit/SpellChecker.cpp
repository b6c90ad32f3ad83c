/*
 * Runs the application's spell checker on Enchant. The main thread's broker only lists and finds
 * languages; a language's dictionary opens lazily, either on a pool worker started by
 * isReadyToCheck or on the calling thread when dictionary() needs it at once. An Opening, shared
 * by the checker and the worker's job, carries the result under its mutex; takeOpened installs it,
 * adds the learned words to its session and posts the waiting callbacks. Changing the language
 * drops any opening under way and tells its waiters, so they ask again for the new one.
 * EnchantDictionary keeps its answers and empties them when the stamps of the user's word lists
 * change at the start of an outermost CheckPass.
 */
#include "kit/SpellChecker.h"

#include "kit/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <QWaitCondition>
#include <algorithm>
#include <enchant.h>
#include <sys/stat.h>

namespace kit {

// The main thread's broker lists and finds dictionaries. Each opened dictionary has a
// broker of its own, so one opened on a worker shares nothing with the main thread.
struct SpellChecker::Enchant
{
    // Null when enchant_broker_init failed; setLanguage then refuses every language and
    // availableLanguages answers an empty list.
    EnchantBroker* broker = nullptr;
    ~Enchant()
    {
        if (broker)
            enchant_broker_free(broker);
    }
};

namespace {
class EnchantDictionary : public SpellDictionary
{
public:
    // Each call makes a broker of its own, freed here when no dictionary is found and otherwise
    // owned and freed by the EnchantDictionary it returns.
    static std::unique_ptr<SpellDictionary> open(const QString& language)
    {
        EnchantBroker* broker = enchant_broker_init();
        if (!broker)
            return nullptr;
        EnchantDict* dict = enchant_broker_request_dict(broker, language.toUtf8().constData());
        if (!dict) {
            enchant_broker_free(broker);
            return nullptr;
        }
        return std::unique_ptr<SpellDictionary>(new EnchantDictionary(broker, dict));
    }
    ~EnchantDictionary() override
    {
        enchant_broker_free_dict(m_broker, m_dict);
        enchant_broker_free(m_broker);
    }
    bool check(const QString& word) override
    {
        // Enchant reads the modification time of the word lists at every word; the
        // answers are kept instead, and the lists looked at once per check.
        if (const auto known = m_known.constFind(word); known != m_known.constEnd())
            return *known;
        const QByteArray u = word.toUtf8();
        // A result of zero from enchant_dict_check is taken as a correct word.
        const bool correct = enchant_dict_check(m_dict, u.constData(), u.size()) == 0;
        // The cache is emptied whole rather than trimmed, which bounds its size: the 200001st
        // distinct word first drops all 200000 answers kept.
        if (m_known.size() >= MostKnownWords)
            m_known.clear();
        m_known.insert(word, correct);
        return correct;
    }
    void beginCheck() override
    {
        // Both stamps (existence, size, modification time in nanoseconds) are compared, so any
        // change to either list, even by another program, drops the kept answers.
        const QList<Stamp> stamps = wordListStamps();
        if (stamps != m_stamps) {
            m_stamps = stamps;
            m_known.clear();
        }
    }
    QStringList suggest(const QString& word) override
    {
        QStringList out;
        const QByteArray u = word.toUtf8();
        size_t n = 0;
        // The list may be null with n at zero; it is released through the dictionary that made it.
        char** list = enchant_dict_suggest(m_dict, u.constData(), u.size(), &n);
        for (size_t i = 0; i < n; ++i)
            out.append(QString::fromUtf8(list[i]));
        if (list)
            enchant_dict_free_string_list(m_dict, list);
        return out;
    }
    void add(const QString& word) override
    {
        const QByteArray u = word.toUtf8();
        enchant_dict_add(m_dict, u.constData(), u.size());
        m_known.clear();
        // Restamping after this dictionary's own write keeps the next beginCheck from emptying the
        // cache again for a change it already knows of.
        m_stamps = wordListStamps();
    }
    void addToSession(const QString& word) override
    {
        const QByteArray u = word.toUtf8();
        enchant_dict_add_to_session(m_dict, u.constData(), u.size());
        // Emptied because an answer of false kept for this word would otherwise outlast the
        // session addition.
        m_known.clear();
    }

private:
    static constexpr qsizetype MostKnownWords = 200000;
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        qint64 modified = 0;
        bool operator==(const Stamp&) const = default;
    };

    EnchantDictionary(EnchantBroker* broker, EnchantDict* dict)
        : m_broker(broker)
        , m_dict(dict)
    {
        // The describe callback writes the language tag into m_tag, which wordListStamps needs to
        // name the list files, so it must come before the first stamping.
        enchant_dict_describe(m_dict, [](const char* tag, const char*, const char*, const char*, void* data) {
            *static_cast<QString*>(data) = QString::fromUtf8(tag);
        }, &m_tag);
        m_stamps = wordListStamps();
    }
    // The user's word list and list of excluded words of the language, where Enchant
    // keeps them.
    QList<Stamp> wordListStamps() const
    {
        // ENCHANT_CONFIG_DIR wins; otherwise $XDG_CONFIG_HOME/enchant, or ~/.config/enchant when
        // that is unset; the files are <tag>.dic and <tag>.exc.
        QString folder = qEnvironmentVariable("ENCHANT_CONFIG_DIR");
        if (folder.isEmpty()) {
            const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
            folder = (config.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : config) + QStringLiteral("/enchant");
        }
        QList<Stamp> stamps;
        for (const char* suffix : {".dic", ".exc"}) {
            struct stat info;
            const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + m_tag + QLatin1String(suffix));
            // A missing file gives the default Stamp, so a list that appears or disappears also
            // counts as a change.
            if (::stat(path.constData(), &info) == 0)
                stamps << Stamp{true, qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
            else
                stamps << Stamp{};
        }
        return stamps;
    }

    EnchantBroker* m_broker;
    EnchantDict* m_dict;
    QString m_tag;
    QList<Stamp> m_stamps;
    QHash<QString, bool> m_known;
};

// The shared checker lives in a function-local static; sharedSpellChecker fills it on first use
// unless setSharedSpellChecker installed one.
std::unique_ptr<SpellChecker>& sharedSlot()
{
    static std::unique_ptr<SpellChecker> shared;
    return shared;
}

} // namespace

// A dictionary being opened on a worker. The checker and the posted notice meet here;
// both run on the main thread, so only the result needs the lock.
struct SpellChecker::Opening
{
    // Set to null once the checker no longer wants this result (taken or dropped), so a notice
    // still queued for it does nothing.
    const SpellChecker* owner = nullptr;
    QString language;
    // Read and cleared only under the mutex, since the worker clears it as it starts.
    QRunnable* job = nullptr; // until it has started
    QMutex mutex;
    QWaitCondition finished;
    bool done = false;
    std::unique_ptr<SpellDictionary> dictionary;
    // Touched only on the main thread, so it is not guarded by the mutex.
    QList<std::pair<QPointer<QObject>, std::function<void()>>> waiting;

    void finish(std::unique_ptr<SpellDictionary> opened)
    {
        QMutexLocker lock(&mutex);
        dictionary = std::move(opened);
        done = true;
        finished.wakeAll();
    }
    /// Takes the job back from the pool while no worker has begun it (under the lock).
    bool takeBackJob()
    {
        // tryTake succeeds only while the job is still queued and then hands it back to the
        // caller, which must delete it; a job already running cannot be taken.
        if (!job || !QThreadPool::globalInstance()->tryTake(job))
            return false;
        delete job;
        job = nullptr;
        return true;
    }
};

SpellChecker::SpellChecker()
    : m_enchant(std::make_unique<Enchant>())
    , m_opener(&EnchantDictionary::open)
{
    m_enchant->broker = enchant_broker_init();
    QString lang = QLocale::system().name();
    // The system locale (say "de_DE") is tried first, then en_US, then the first of the sorted
    // languages; setLanguage only records the language, nothing is opened here.
    if (!setLanguage(lang) && !setLanguage(QStringLiteral("en_US"))) {
        const QStringList all = availableLanguages();
        if (!all.isEmpty())
            setLanguage(all.first());
    }
    if (!hasDictionary())
        kit::log(QStringLiteral("Spelling: no dictionary is installed; words are not checked"));
}

// Waiters are not told, since the checker they would ask again is going away.
SpellChecker::~SpellChecker() { dropOpening(false); }

SpellChecker& SpellChecker::sharedSpellChecker()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<SpellChecker>();
    return *slot;
}

void SpellChecker::setSharedSpellChecker(std::unique_ptr<SpellChecker> checker) { sharedSlot() = std::move(checker); }

bool SpellChecker::sharedSpellCheckerExists() { return bool(sharedSlot()); }

bool SpellChecker::setLanguage(const QString& language)
{
    // Both refusals come before anything is dropped, so a failed call keeps the old language and
    // dictionary.
    if (!m_enchant->broker || language.isEmpty())
        return false;
    if (!enchant_broker_dict_exists(m_enchant->broker, language.toUtf8().constData()))
        return false;
    // The old language's opening is dropped and its waiters are told, so they ask again and start
    // the new one.
    dropOpening();
    m_dictionary.reset();
    m_unopened = language;
    m_language = language;
    return true;
}

void SpellChecker::setDictionaryOpenerForTesting(const QString& language, SpellDictionaryOpener opener)
{
    dropOpening();
    m_dictionary.reset();
    m_opener = std::move(opener);
    m_unopened = language;
    m_language = language;
}

static void collectDict(const char* langTag, const char*, const char*, const char*, void* userData)
{
    auto* list = static_cast<QStringList*>(userData);
    const QString tag = QString::fromUtf8(langTag);
    if (!list->contains(tag))
        list->append(tag);
}

QStringList SpellChecker::availableLanguages() const
{
    QStringList list;
    if (m_enchant->broker)
        enchant_broker_list_dicts(m_enchant->broker, collectDict, &list);
    list.sort();
    return list;
}

bool SpellChecker::hasDictionary() const { return m_dictionary || !m_unopened.isEmpty(); }

void SpellChecker::startOpening() const
{
    auto opening = std::make_shared<Opening>();
    opening->owner = this;
    opening->language = m_unopened;
    // The job holds the Opening and a copy of the opener, so it may outlive the checker; the
    // notice it posts holds only a weak pointer and dies quietly once the Opening is released.
    QRunnable* job = QRunnable::create([opening, opener = m_opener] {
        {
            QMutexLocker lock(&opening->mutex);
            // Cleared under the lock before the work starts, so takeBackJob can never delete a
            // running job.
            opening->job = nullptr; // no longer in the queue, so no longer to be taken back
        }
        opening->finish(opener(opening->language));
        QCoreApplication* app = QCoreApplication::instance();
        // Without an application there is no event loop to post to; the result then waits for
        // dictionary() or isReadyToCheck to take it.
        if (!app)
            return;
        QMetaObject::invokeMethod(app, [weak = std::weak_ptr<Opening>(opening)] {
            if (const std::shared_ptr<Opening> o = weak.lock(); o && o->owner)
                o->owner->takeOpened(o);
        }, Qt::QueuedConnection);
    });
    {
        QMutexLocker lock(&opening->mutex);
        opening->job = job;
    }
    m_opening = opening;
    QThreadPool::globalInstance()->start(job);
}

void SpellChecker::takeOpened(const std::shared_ptr<Opening>& opening) const
{
    // A notice for an opening since replaced or already taken is ignored.
    if (opening != m_opening)
        return;
    std::unique_ptr<SpellDictionary> dictionary;
    {
        QMutexLocker lock(&opening->mutex);
        if (!opening->done)
            return;
        dictionary = std::move(opening->dictionary);
    }
    m_opening.reset();
    // Once taken, any later notice for this opening finds no owner.
    opening->owner = nullptr;
    install(std::move(dictionary));
    // Callbacks are posted after install, so when they run the dictionary is already in place.
    tellWaiting(*opening);
}

// On a later turn: a check may be what took the dictionary.
void SpellChecker::tellWaiting(Opening& opening)
{
    // Contexts destroyed meanwhile are skipped; the calls are queued, so they run on a later turn
    // even when this runs inside a check.
    for (auto& [context, whenReady] : opening.waiting)
        if (context)
            QMetaObject::invokeMethod(context, whenReady, Qt::QueuedConnection);
    opening.waiting.clear();
}

void SpellChecker::install(std::unique_ptr<SpellDictionary> dictionary) const
{
    m_dictionary = std::move(dictionary);
    // A failed opening clears m_unopened all the same: it is not retried, and hasDictionary
    // becomes false.
    if (!m_dictionary)
        kit::log(QStringLiteral("Spelling: the dictionary of %1 could not be opened; words are not checked")
                     .arg(m_unopened));
    m_unopened.clear();
    // The learned words are added to the new dictionary's session, so they count whatever its
    // personal list holds.
    for (const QString& w : m_learned)
        if (m_dictionary)
            m_dictionary->addToSession(w);
}

void SpellChecker::dropOpening(bool askAgain) const
{
    if (!m_opening)
        return;
    const std::shared_ptr<Opening> opening = std::move(m_opening);
    opening->owner = nullptr;
    // Those waiting ask again, and so start the opening of the language now wanted.
    if (askAgain)
        tellWaiting(*opening);
    // The lock is needed because the worker may be clearing `job` at this moment.
    QMutexLocker lock(&opening->mutex);
    opening->takeBackJob();
}

bool SpellChecker::isReadyToCheck(QObject* context, std::function<void()> whenReady)
{
    // With no language left to open, every check can go ahead: without a dictionary every word
    // passes.
    if (m_testChecker || m_dictionary || m_unopened.isEmpty())
        return true;
    if (!m_opening)
        startOpening();
    const std::shared_ptr<Opening> opening = m_opening;
    bool done = false;
    {
        QMutexLocker lock(&opening->mutex);
        done = opening->done;
    }
    // Finished, but the notice has not arrived yet: the result is taken now instead of waiting for
    // it.
    if (done) {
        takeOpened(opening);
        return true;
    }
    opening->waiting.append({ QPointer<QObject>(context), std::move(whenReady) });
    return false;
}

SpellDictionary* SpellChecker::dictionary() const
{
    if (m_dictionary || m_unopened.isEmpty())
        return m_dictionary.get();
    const std::shared_ptr<Opening> opening = m_opening;
    if (!opening) {
        // No opening under way: the dictionary is opened on this thread.
        install(m_opener(m_unopened));
        return m_dictionary.get();
    }
    bool openHere = false;
    {
        QMutexLocker lock(&opening->mutex);
        // One still waiting for a worker is opened here rather than waited for.
        openHere = opening->takeBackJob();
        // A job already running on a worker is waited for until finish wakes this thread.
        while (!openHere && !opening->done)
            opening->finished.wait(&opening->mutex);
    }
    // finish takes the mutex itself, so it is called after the lock above has been released.
    if (openHere)
        opening->finish(m_opener(opening->language));
    takeOpened(opening);
    return m_dictionary.get();
}

SpellChecker::CheckPass::CheckPass(const SpellChecker& checker)
    : m_checker(checker)
{
    // A dictionary not open yet is stamped as it opens.
    if (m_checker.m_passDepth++ == 0 && m_checker.m_dictionary)
        m_checker.m_dictionary->beginCheck();
}

SpellChecker::CheckPass::~CheckPass() { --m_checker.m_passDepth; }

bool SpellChecker::isWordCorrect(const QString& word, int tag) const
{
    if (word.isEmpty())
        return true;
    // Learned and ignored words pass before the test checker or the dictionary is asked.
    if (m_learned.contains(word) || m_ignored.value(tag).contains(word))
        return true;
    if (m_testChecker)
        return m_testChecker(word);
    const CheckPass pass(*this);
    SpellDictionary* dict = dictionary();
    // With no dictionary (none installed or the opening failed) every word counts as correct.
    return !dict || dict->check(word);
}

QStringList SpellChecker::guessesForWord(const QString& word) const
{
    // An empty word or one longer than LongestWord never reaches the speller, nor does it open the
    // dictionary.
    SpellDictionary* dict = word.isEmpty() || word.size() > LongestWord ? nullptr : dictionary();
    return dict ? dict->suggest(word) : QStringList();
}

bool SpellChecker::learnWord(const QString& word)
{
    if (!canLearnWord(word))
        return false;
    m_learned.insert(word);
    // Under a test checker the learned word is kept only in memory.
    if (m_testChecker)
        return true;
    if (SpellDictionary* dict = dictionary())
        dict->add(word);
    return true;
}

bool SpellChecker::hasLearnedWord(const QString& word) const { return m_learned.contains(word); }

void SpellChecker::ignoreWord(const QString& word, int tag)
{
    if (!word.isEmpty())
        m_ignored[tag].insert(word);
}

QStringList SpellChecker::ignoredWords(int tag) const
{
    QStringList out = m_ignored.value(tag).values();
    out.sort();
    return out;
}

void SpellChecker::closeSpellDocument(int tag) { m_ignored.remove(tag); }

Range SpellChecker::checkSpellingOfString(
    const QString& s, qsizetype start, const QString&, bool wrap, int tag, qint64* wordCount)
{
    const CheckPass pass(*this);
    qint64 words = 0;
    const qsizetype len = s.size();
    if (len == 0) {
        if (wordCount)
            *wordCount = 0;
        return Range(NotFound, 0);
    }
    start = std::clamp<qsizetype>(start, 0, len);
    qsizetype pos = start;
    // Steps back to the start of a word that `start` lies inside: in "hello world" a start of 8
    // moves back to 6.
    while (pos > 0 && pos < len && s.at(pos).isLetter() && s.at(pos - 1).isLetter())
        --pos;
    bool wrapped = false;
    Range found(NotFound, 0);
    for (;;) {
        while (pos < len) {
            // After wrapping, the scan stops on reaching where it began.
            if (wrapped && pos >= start)
                goto done;
            // A word begins only at a letter; marks and apostrophes merely continue one.
            if (!s.at(pos).isLetter()) {
                ++pos;
                continue;
            }
            qsizetype end = pos;
            while (end < len && isWordCharacter(s.at(end)))
                ++end;
            qsizetype wordEnd = end;
            // Trailing apostrophes leave the checked word but are still passed over: "dogs'" is
            // checked as "dogs". The word keeps at least its first letter.
            while (wordEnd > pos + 1 && !s.at(wordEnd - 1).isLetter())
                --wordEnd;
            ++words;
            if (!isWordCorrect(s.mid(pos, wordEnd - pos), tag)) {
                found = Range(pos, wordEnd - pos);
                goto done;
            }
            pos = end;
        }
        // A start of zero means the first pass already covered the whole text.
        if (!wrap || wrapped || start == 0)
            break;
        wrapped = true;
        pos = 0;
    }
done:
    if (wordCount)
        *wordCount = words;
    return found;
}

QList<TextCheckingResult> SpellChecker::checkString(
    const QString& s, Range range, quint64 types, int tag, qint64* wordCount)
{
    const CheckPass pass(*this);
    QList<TextCheckingResult> results;
    range = Range::intersection(range, Range(0, s.size()));
    if (types & TextCheckingTypeSpelling) {
        const qsizetype end = range.end();
        // Cutting the text at the range's end keeps any word from being read past it; a word
        // crossing the end is checked only up to it.
        const QString prefix = s.left(end);
        qsizetype pos = range.location;
        while (pos < end) {
            const Range r = checkSpellingOfString(prefix, pos, m_language, false, tag, wordCount);
            if (r.location == NotFound || r.length <= 0)
                break;
            results.append({ TextCheckingTypeSpelling, r });
            // Always move forward, whatever a subclass answered.
            pos = std::max(r.end(), pos + 1);
        }
    }
    const quint64 others = types & ~quint64(TextCheckingTypeSpelling);
    // Each kind but spelling goes to checkOtherTypes, which finds nothing here.
    if (others)
        results.append(checkOtherTypes(s, range, others, tag));
    // The sort is stable, so results with equal ranges and types keep the order they were added
    // in.
    std::stable_sort(results.begin(), results.end(), [](const TextCheckingResult& a, const TextCheckingResult& b) {
        if (a.range.location != b.range.location)
            return a.range.location < b.range.location;
        if (a.range.end() != b.range.end())
            return a.range.end() < b.range.end();
        return a.resultType < b.resultType;
    });
    return results;
}

QList<TextCheckingResult> SpellChecker::checkOtherTypes(const QString&, Range, quint64, int) { return {}; }

void SpellChecker::setWordCheckerForTesting(std::function<bool(const QString&)> isCorrect)
{
    m_testChecker = std::move(isCorrect);
}

} // namespace kit
