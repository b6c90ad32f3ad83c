#pragma once
// The application's spell checker on Enchant (Hunspell dictionaries). One shared
// instance serves every text view; start-up may install a subclass in its place.
// Words the user ignores are kept per spelling document (a tag); learned words go to
// the personal word list.

#include "kit/Types.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QObject;

namespace kit {

/// One language's open dictionary.
class SpellDictionary
{
public:
    virtual ~SpellDictionary() = default;
    virtual bool check(const QString& word) = 0;
    virtual QStringList suggest(const QString& word) = 0;
    /// Adds the word to the user's personal word list, kept across runs.
    virtual void add(const QString& word) = 0;
    /// Accepts the word until the dictionary closes.
    virtual void addToSession(const QString& word) = 0;
    /// A check of some text begins: a dictionary that keeps its answers looks here,
    /// once, whether its word lists changed since, rather than at every word.
    virtual void beginCheck() {}
};

/// Opens the dictionary of a language, or answers null; it runs on a worker thread.
using SpellDictionaryOpener = std::function<std::unique_ptr<SpellDictionary>(const QString& language)>;

enum TextCheckingType : quint64 {
    TextCheckingTypeOrthography = 1,
    TextCheckingTypeSpelling = 2,
    TextCheckingTypeGrammar = 4,
};

struct TextCheckingResult
{
    quint64 resultType = TextCheckingTypeSpelling;
    Range range;
    bool operator==(const TextCheckingResult&) const = default;
};

class SpellChecker
{
public:
    SpellChecker();
    virtual ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    /// Whether the character continues a word: a letter, a mark, an apostrophe.
    static bool isWordCharacter(QChar c)
    {
        return c.isLetter() || c.isMark() || c == QLatin1Char('\'') || c == QChar(0x2019);
    }

    /// The shared checker; a plain SpellChecker unless one was installed first.
    static SpellChecker& sharedSpellChecker();
    static void setSharedSpellChecker(std::unique_ptr<SpellChecker> checker);
    static bool sharedSpellCheckerExists();

    // --- Language and dictionaries.
    QString language() const { return m_language; }
    /// Opens the dictionary of a language ("en_US"); false (and the old one kept) when none.
    bool setLanguage(const QString& language);
    QStringList availableLanguages() const;
    bool hasDictionary() const;
    /// Whether words can be checked at once. Opening a dictionary reads megabytes (a tenth
    /// of a second, more on a busy machine), so when it is not open yet this starts
    /// opening it on a worker and answers false; `whenReady` then runs on the main thread,
    /// if `context` still exists, once it is open. The checks of the other calls wait
    /// for it instead.
    bool isReadyToCheck(QObject* context, std::function<void()> whenReady);

    // --- Words.
    /// No dictionary holds a word longer than this: the speller is never asked about a
    /// longer one (checked or guessed, it would hold the window for seconds over a word
    /// of a few hundred thousand letters).
    static constexpr qsizetype LongestWord = 128;
    /// Whether one word is spelled right for the tag's document (ignored and learned words count).
    virtual bool isWordCorrect(const QString& word, int tag) const;
    /// None for a word longer than `LongestWord`.
    QStringList guessesForWord(const QString& word) const;
    /// Whether Learn can keep the word in the user's personal list, across runs: none
    /// longer than `LongestWord`, which the speller refuses to read back at every start.
    static bool canLearnWord(const QString& word) { return !word.isEmpty() && word.size() <= LongestWord; }
    /// Keeps the word in the user's personal list; false when it cannot.
    bool learnWord(const QString& word);
    bool hasLearnedWord(const QString& word) const;
    void ignoreWord(const QString& word, int tag);
    QStringList ignoredWords(int tag) const;
    void closeSpellDocument(int tag);

    /// The first misspelled word at or after start (a word the start lies in counts
    /// whole), or (NotFound, 0). With wrap the search goes on from the text's start
    /// and ends where it began.
    virtual Range checkSpellingOfString(
        const QString& string, qsizetype start, const QString& language, bool wrap, int tag, qint64* wordCount);

    /// Combined checking of a range: the spelling part through checkSpellingOfString
    /// over the text cut at the range's end; other kinds have no service here and add
    /// nothing. Sorted by start, end and type.
    QList<TextCheckingResult> checkString(
        const QString& string, Range range, quint64 types, int tag, qint64* wordCount);

    /// Tests: decide correctness without a dictionary (null restores Enchant).
    void setWordCheckerForTesting(std::function<bool(const QString& word)> isCorrect);
    /// Tests: the language is taken as given, and its dictionary opened by `opener`.
    void setDictionaryOpenerForTesting(const QString& language, SpellDictionaryOpener opener);

protected:
    /// Other kinds of checking (grammar and the rest): nothing on this platform.
    virtual QList<TextCheckingResult> checkOtherTypes(const QString& string, Range range, quint64 types, int tag);

    /// Held over a check of some text: the dictionary looks at its word lists once,
    /// when the outermost one begins.
    class CheckPass
    {
    public:
        explicit CheckPass(const SpellChecker& checker);
        ~CheckPass();
        CheckPass(const CheckPass&) = delete;
        CheckPass& operator=(const CheckPass&) = delete;

    private:
        const SpellChecker& m_checker;
    };

private:
    struct Enchant;
    struct Opening;
    /// The dictionary, opened now if it is not yet (waiting for an opening under way).
    SpellDictionary* dictionary() const;
    void startOpening() const;
    void takeOpened(const std::shared_ptr<Opening>& opening) const;
    void install(std::unique_ptr<SpellDictionary> dictionary) const;
    static void tellWaiting(Opening& opening);
    void dropOpening(bool askAgain = true) const;

    std::unique_ptr<Enchant> m_enchant;
    SpellDictionaryOpener m_opener;
    mutable std::unique_ptr<SpellDictionary> m_dictionary;
    // The language whose dictionary opens when first needed: a dictionary takes some
    // megabytes, which an editor with no page open, or one not checking spelling,
    // has no use for. Empty once it is open.
    mutable QString m_unopened;
    mutable std::shared_ptr<Opening> m_opening;
    QString m_language;
    QSet<QString> m_learned;
    QHash<int, QSet<QString>> m_ignored;
    std::function<bool(const QString&)> m_testChecker;
    mutable int m_passDepth = 0;
};

} // namespace kit
