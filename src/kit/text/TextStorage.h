#pragma once
// The editor's model: a UTF-16 string plus attribute runs, one run list per key.

#include "kit/CharacterBytes.h"
#include "kit/Types.h"
#include "kit/text/AttributeRunList.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace kit {

class LayoutManager;
class ParagraphIndex;
class TextStorage;

/// An attribute key as a small integer, the same for the whole process. Names are
/// interned once (attributeKey()); the engine's paths use the integers.
using AttributeKey = int;

/// The keys the kit itself reads.
enum : AttributeKey {
    ForegroundColorKey = 0,
    BackgroundColorKey,
    FontKey,
    CursorKey,
    UnderlineStyleKey,
};

/// Where a key's values are interned. Shared: one table for the process, so an id
/// means the same value in every storage (for keys with few distinct values, kept
/// for the life of the process: colours, parse states). PerStorage: each storage
/// interns its own and drops the values no longer used (identity objects and the like).
enum class AttributeValues { PerStorage, Shared };

/// The key of a name, registered on first use. `values` counts only then.
AttributeKey attributeKey(const QString& name, AttributeValues values = AttributeValues::PerStorage);
/// The name of a registered key.
QString attributeKeyName(AttributeKey key);
/// The id of a value of a shared key (process-wide; stable).
AttributeValueId sharedAttributeValueId(AttributeKey key, const QVariant& value);
/// The value of an id of a shared key (an invalid value for 0 or an unknown id).
QVariant sharedAttributeValue(AttributeKey key, AttributeValueId id);

inline const QString ForegroundColorAttributeName = QStringLiteral("ForegroundColor");
inline const QString BackgroundColorAttributeName = QStringLiteral("BackgroundColor");
inline const QString FontAttributeName = QStringLiteral("Font");
inline const QString CursorAttributeName = QStringLiteral("Cursor");
inline const QString UnderlineStyleAttributeName = QStringLiteral("UnderlineStyle");

/// The bytes a file held where its reader put a replacement character (a QByteArray):
/// an attribute of that one character, which text inserted beside it never takes and
/// which undo, redo, cut, copy, paste and drags within the text carry with it.
inline const QString CharacterBytesAttributeName = QStringLiteral("CharacterBytes");
AttributeKey characterBytesKey();

inline const QString TextStorageDidProcessEditingNotification = QStringLiteral("TextStorageDidProcessEditing");
inline const QString TextStorageWillProcessEditingNotification = QStringLiteral("TextStorageWillProcessEditing");

/// Bits of the edited mask.
enum TextStorageEditActions : int { TextStorageEditedAttributes = 1, TextStorageEditedCharacters = 2 };

/// One run of one attribute: [start, start + length) carries value.
struct AttributeRun {
    qsizetype start = 0;
    qsizetype length = 0;
    QVariant value;
};

/// A string with attributes, for attributed reads and replacements.
struct AttributedString {
    QString string;
    /// Only runs with a valid value are listed; ranges are relative to `string`.
    QHash<QString, QList<AttributeRun>> attributes;
    AttributedString() = default;
    explicit AttributedString(const QString& s) : string(s) {}
    void addAttribute(const QString& key, const QVariant& value, Range range);
};

/// Replacements made together: ranges in the text before any of them, in text order and
/// not overlapping, with their new texts kept end to end in one string (a whole-page
/// edit of a line each holds no string per line).
struct TextReplacements {
    std::vector<Range> ranges;
    QString texts;
    std::vector<qsizetype> ends;    // end of each replacement's text in texts
    std::vector<qsizetype> changes; // the change of length up to and with each replacement

    void append(Range range, QStringView text)
    {
        ranges.push_back(range);
        texts.append(text);
        ends.push_back(texts.size());
        changes.push_back((changes.empty() ? 0 : changes.back()) + text.size() - range.length);
    }
    void reserve(size_t count)
    {
        ranges.reserve(count);
        ends.reserve(count);
        changes.reserve(count);
    }
    size_t size() const { return ranges.size(); }
    bool isEmpty() const { return ranges.empty(); }
    QStringView text(size_t k) const
    {
        const qsizetype from = k == 0 ? 0 : ends[k - 1];
        return QStringView(texts).mid(from, ends[k] - from);
    }
    qsizetype changeInLength() const { return changes.empty() ? 0 : changes.back(); }
    /// The replacements that take these back: each old text (`oldText(range)` of the text
    /// they apply to) where its replacement will stand.
    template <class OldText>
    TextReplacements inverted(OldText&& oldText) const
    {
        TextReplacements inverse;
        inverse.reserve(size());
        qsizetype replaced = 0;
        for (const Range& r : ranges)
            replaced += r.length;
        inverse.texts.reserve(replaced);
        qsizetype shift = 0;
        for (size_t k = 0; k < size(); ++k) {
            const Range r = ranges[k];
            const qsizetype newLength = ends[k] - (k == 0 ? 0 : ends[k - 1]);
            inverse.append(Range(r.location + shift, newLength), oldText(r));
            shift += newLength - r.length;
        }
        return inverse;
    }
    /// Where a position of the text before the replacements stands after them, as each
    /// replacement made alone moves it: one inside a replaced stretch goes to the start of
    /// what replaces it, one where text is only inserted goes after that text, or stays
    /// before it with `beforeInsertions` (the end of a mark that ends there).
    qsizetype mapPosition(qsizetype position, bool beforeInsertions = false) const;
};

/// Receives the storage's edit processing first (token upkeep and the like).
class TextStorageDelegate {
public:
    virtual ~TextStorageDelegate() = default;
    virtual void textStorageWillProcessEditing(TextStorage*) {}
    virtual void textStorageDidProcessEditing(TextStorage*) {}
};

class TextStorage : public QObject {
    Q_OBJECT
public:
    explicit TextStorage(QObject* parent = nullptr);
    explicit TextStorage(const QString& text, QObject* parent = nullptr);
    ~TextStorage() override;

    /// The whole text. Typing keeps a gap in the buffer at the caret; asking for the whole
    /// string closes it, so code on the typing path reads through the accessors below.
    const QString& string() const;
    qsizetype length() const { return m_buf.size() - m_gapLength; }
    QChar characterAt(qsizetype i) const
    {
        if (i < 0 || i >= length())
            return QChar();
        return m_buf.at(i < m_gapStart ? i : i + m_gapLength);
    }
    /// How many edits were followed by a read of the whole text (string(), or a view
    /// across the typing gap), each of which moves the text after the edit. Typing, and
    /// what runs after each keystroke, should read only around the edit.
    quint64 wholeTextReads() const { return m_wholeTextReads; }
    /// Changes with every change of the characters (not of attributes): what was read
    /// of the text at one version is still the text while the version stays.
    quint64 charactersVersion() const { return m_charactersVersion; }
    /// A copy of part of the text (cheap for short ranges, whatever the gap).
    QString substring(Range range) const;
    /// Copies part of the text (within it) to `into`: a reader on another thread is
    /// given a copy of what it reads, never the storage's buffer.
    void copyCharacters(Range range, QChar* into) const;
    /// A string of that length to write a text into, its memory asked for at once when
    /// large (a page touched one by one is slow to come on some systems).
    static QString uninitializedText(qsizetype length);
    /// The text as it stands for a reader on another thread, copying nothing: the
    /// storage's buffer, its typing gap included, which the reader joins there. An edit
    /// made while the reader still holds it writes the storage's text anew.
    struct SharedSnapshot {
        QString buffer;
        qsizetype gapStart = 0;
        qsizetype gapLength = 0;
        /// The text without the gap (the buffer itself when there is none).
        QString joined() const;
        /// Whether the text is `text`, compared across the gap with no copy.
        bool holds(QStringView text) const;
    };
    SharedSnapshot sharedSnapshot() const { return { m_buf, m_gapStart, m_gapLength }; }
    /// The replacement that turns the snapshot's text into `text`: the stretch between
    /// what the two share at their start and at their end (none when they are equal).
    /// No surrogate pair is cut. Meant for a worker thread: it reads the whole of both.
    static TextReplacements replacementsBetween(const SharedSnapshot& from, QStringView text);
    /// Copies the text into `room` when it is its own and has the capacity: no new
    /// memory, whatever the gap. False, and `room` untouched, otherwise.
    bool copyTextInto(QString& room) const;
    /// Room for copyTextInto() of a text of up to `length` characters, its memory made
    /// ready here (meant for a worker), so that the copy in the window's turn only copies.
    static QString roomForCopy(qsizetype length);
    /// The room to make ready for a copy of the text taken a little later: its length
    /// with room for what is typed while the memory is made ready.
    qsizetype copyRoomLength() const { return length() + 4096 + length() / 256; }
    /// How many times typing found the text shared with another holder (a snapshot, a
    /// copy) and so copied all of it first: on a large page each is a wait.
    quint64 copiesOfSharedText() const { return m_copiesOfSharedText; }
    /// A view of part of the text; a range across the typing gap closes the gap first.
    QStringView stringView(Range range) const;
    /// Where the text stands apart in memory (the typing gap; the length when there is
    /// none): a view of a range that does not cross it moves nothing.
    qsizetype splitPosition() const { return m_gapLength > 0 ? m_gapStart : length(); }
    /// The first line terminator at or after from and before to (NotFound when none).
    qsizetype nextLineTerminator(qsizetype from, qsizetype to = std::numeric_limits<qsizetype>::max()) const;
    /// The last line terminator before `before` and at or after `from` (NotFound when none).
    qsizetype previousLineTerminator(qsizetype before, qsizetype from = 0) const;

    // --- Characters. Inserted text inherits the attributes of the first replaced character,
    // or for an insertion those of the preceding character, else of the following one.
    void replaceCharacters(Range range, const QString& text);
    /// Replaces the range with exactly the given attributes (no inheritance).
    void replaceCharacters(Range range, const AttributedString& text);
    /// Makes the replacements (ranges in the text before them, in order, not overlapping)
    /// in one sweep over the text and the runs of each key, as one edit of the stretch from
    /// the first to the last: the text and attributes are those of making them one by one,
    /// last first. Answers false, changing nothing, when the ranges are out of order or
    /// outside the text.
    bool replaceCharacters(const TextReplacements& edits);
    /// While the storage reports a sweep of replacements (charactersReplaced, of the
    /// stretch they span), the replacements; null otherwise.
    const TextReplacements* sweptReplacements() const { return m_swept; }
    /// Makes a batch too large for one step of the event loop (every line of a page) in
    /// steps of up to piecesPerStep replacements and StepSpan characters, one a turn from
    /// the next on, last first, so that the
    /// window paints and keys come between them; done runs after the last. Each step
    /// is an edit of its own. Any other change of the characters (an undo, typing) first
    /// makes the rest at once, so it never meets a half-made batch. Answers false,
    /// changing nothing, for a batch that replaceCharacters() would refuse.
    bool replaceCharactersInSteps(TextReplacements edits, size_t piecesPerStep, std::function<void()> done);
    /// The same with a batch that others (an undo record) hold too: it is read, never copied whole.
    bool replaceCharactersInSteps(std::shared_ptr<const TextReplacements> edits, size_t piecesPerStep,
                                  std::function<void()> done);
    /// The most characters a step of replaceCharactersInSteps() spans (but for one piece).
    static constexpr qsizetype StepSpan = 2000000;
    /// Whether a batch made in steps is still under way.
    bool hasPendingReplacements() const { return m_pending != nullptr; }
    /// Makes what is left of a batch made in steps now, as one edit.
    void finishPendingReplacements();
    /// From how many characters on a batch made in steps that needs the text written
    /// anew (shared with a reader, or growing past its room) has that done on a worker
    /// before its first step. Tests make it small.
    static void setFreshTextFromForTesting(qsizetype length);
    /// The room the typing gap opens with (0: the usual). Tests make it small.
    static void setGapSizeForTesting(qsizetype characters);
    /// How long a step of a batch made in steps may hold the window before the next ones
    /// are made smaller (0: the usual). Tests that count steps make it too long to reach.
    static void setStepTimeForTesting(qint64 milliseconds);
    /// Called on the worker before it writes the room for a large text set anew (null:
    /// nothing). Tests hold the worker there to see an edit does not wait for it.
    static void setEditingRoomGateForTesting(std::function<void()> gate);
    void setString(const QString& text);
    /// The same with the text's paragraphs found ahead (LayoutManager::paragraphsOfPlainText
    /// of that very text, on a worker): a layout of the text takes them rather than look
    /// for every line itself, for as long as the text stays this one.
    void setString(const QString& text, std::shared_ptr<ParagraphIndex> paragraphs);
    /// The paragraphs handed in with the text as it stands, given once; null when there
    /// are none or the text changed since.
    std::shared_ptr<ParagraphIndex> takePreparedParagraphs();
    bool hasPreparedParagraphs() const { return m_prepared && m_preparedVersion == m_charactersVersion; }
    void insertString(const QString& text, qsizetype index) { replaceCharacters(Range(index, 0), text); }
    void deleteCharacters(Range range) { replaceCharacters(range, QString()); }
    AttributedString attributedSubstring(Range range) const;

    // --- Attributes. Value equality per key is QVariant equality; identity objects
    // (shared pointers) therefore compare by identity.
    QVariant attribute(const QString& key, qsizetype index, Range* effectiveRange = nullptr) const;
    /// The run of equal values at index, clipped to limit.
    QVariant attribute(const QString& key, qsizetype index, Range* longestEffectiveRange, Range limit) const;
    QHash<QString, QVariant> attributes(qsizetype index, Range* effectiveRange = nullptr) const;
    void addAttribute(const QString& key, const QVariant& value, Range range);
    void addAttributes(const QHash<QString, QVariant>& attrs, Range range);
    void removeAttribute(const QString& key, Range range);
    /// Replaces all attributes over the range.
    void setAttributes(const QHash<QString, QVariant>& attrs, Range range);
    /// The runs of one key that meet the range (absent values included), clipped to it.
    QList<AttributeRun> runs(const QString& key, Range range) const;
    /// Runs with a valid value only.
    QList<AttributeRun> valueRuns(const QString& key, Range range) const;
    bool hasAttribute(const QString& key) const;
    QStringList attributeKeys() const;
    /// What the text and each key's runs hold in memory (bytes), for measuring. (The
    /// text's buffer may reserve more, which stays untouched until the text grows.)
    qsizetype textBytes() const { return m_buf.size() * qsizetype(sizeof(QChar)); }
    qsizetype attributeBytes(const QString& key, qsizetype* runCount = nullptr) const;

    // --- Attributes by key and value id: no string keys, no QVariant per read or write.
    // A value id belongs to the key's table (sharedAttributeValueId() for shared keys,
    // valueId() for either kind).
    AttributeValueId valueId(AttributeKey key, const QVariant& value);
    const QVariant& valueForId(AttributeKey key, AttributeValueId id) const;
    /// The value id at index and its whole run (0 and the clamped index outside the text).
    AttributeValueId valueIdAt(AttributeKey key, qsizetype index, Range* run = nullptr) const;
    /// Whether every character of the range holds the value id (0: no value).
    bool holdsValueId(AttributeKey key, AttributeValueId id, Range range) const;
    /// Whether any run of the key was ever set (false: the key holds 0 everywhere).
    /// The characters of the range that carry bytes (CharacterBytesAttributeName), by
    /// their places from the range's start; empty at once when no character does.
    CharacterBytes characterBytes(Range range) const;
    /// The characters from `location` on carry the bytes at their places from there (a
    /// character there that is no replacement character any more is passed over).
    void setCharacterBytes(qsizetype location, const CharacterBytes& bytes);
    bool hasRunsFor(AttributeKey key) const
    {
        const KeyRuns* k = keyRuns(key);
        return k && !k->runs.isEmpty();
    }
    /// Sets the value id over the range (0 removes) unless every character already holds
    /// it; answers whether it wrote (only a write is recorded as an edit).
    bool setValueId(AttributeKey key, AttributeValueId id, Range range);
    /// Sets each piece's range to its id (0 removes), the pieces in the order of the text
    /// and not overlapping: what setValueId() piece by piece would make, with one edit
    /// recorded over the pieces that wrote; answers whether any did.
    bool setValueIds(AttributeKey key, std::span<const std::pair<Range, AttributeValueId>> pieces);
    /// Sets the range to the runs (starts in the text, rising, the first at the range's
    /// start, the last lasting to its end) in one write, recorded as one edit: what
    /// setValueId() run by run would make.
    void setValueRuns(AttributeKey key, Range range, const std::vector<AttributeRunList::RunStart>& runs);
    /// Calls f(start, length, id) for each run of the key meeting range, clipped to it;
    /// stop by returning false. A key never set reads as one run without a value.
    template <class F>
    void forEachRun(AttributeKey key, Range range, F&& f) const
    {
        const KeyRuns* k = keyRuns(key);
        if (!k) {
            range = Range::intersection(range, Range(0, length()));
            if (range.length > 0)
                f(range.location, range.length, AttributeValueId(0));
            return;
        }
        k->runs.forEachRun(range, length(), f);
    }

    // --- Editing batches and edit processing.
    void beginEditing();
    void endEditing();
    int editingLevel() const { return m_editLevel; }
    bool isProcessingEditing() const { return m_processing; }
    /// Records a change: range in the coordinates before the change.
    void edited(int mask, Range range, qsizetype changeInLength);
    int editedMask() const { return m_cur.mask; }
    Range editedRange() const { return m_cur.range; }
    qsizetype changeInLength() const { return m_cur.delta; }
    /// Keys whose values changed in the edit being processed.
    const QSet<QString>& editedAttributeKeys() const { return m_cur.keyNames; }
    const QList<AttributeKey>& editedKeys() const { return m_cur.keys; }

    void setDelegate(TextStorageDelegate* d) { m_delegate = d; }
    TextStorageDelegate* delegate() const { return m_delegate; }
    void addLayoutManager(LayoutManager* lm);
    void removeLayoutManager(LayoutManager* lm);
    const QList<LayoutManager*>& layoutManagers() const { return m_layoutManagers; }

    // --- Lines, paragraphs and composed characters.
    static bool isLineTerminator(QChar c);
    /// Start of the line holding range.location, end past its terminator, contentsEnd before it.
    void getLineStart(qsizetype* start, qsizetype* end, qsizetype* contentsEnd, Range range) const;
    Range lineRange(Range range) const;
    /// As lineRange, but U+2028 does not end a paragraph.
    Range paragraphRange(Range range) const;
    Range composedCharacterRange(qsizetype index) const;
    static void getLineStart(const QString& s, qsizetype* start, qsizetype* end, qsizetype* contentsEnd, Range range);
    /// Index of the first line terminator at or after from and before to (NotFound when none).
    static qsizetype nextLineTerminator(QStringView s, qsizetype from, qsizetype to = std::numeric_limits<qsizetype>::max());
    /// Index of the last line terminator before `before` and at or after `from` (NotFound when none).
    static qsizetype previousLineTerminator(QStringView s, qsizetype before, qsizetype from = 0);
    /// The first place of a short mark (a comment's start or end) at or after from, -1 when
    /// none: a vectorised search for the mark's character least common in markup, then a
    /// look at the mark round each find, where a search for the whole mark reads the
    /// text a character at a time.
    static qsizetype indexOfMark(QStringView s, QStringView mark, qsizetype from);

Q_SIGNALS:
    /// Just before a replacement of characters (range clamped to the text), while the
    /// text it replaces can still be read.
    void charactersWillBeReplaced(kit::Range range);
    /// Each replacement of characters as it is made, inside a batch too (range in the
    /// coordinates before it), for positions that must follow every piece of a batched
    /// edit: the batch as a whole reports only the union of its pieces. A sweep of many
    /// replacements reports the stretch they span, and sweptReplacements() the pieces.
    void charactersReplaced(kit::Range range, qsizetype changeInLength);
    void willProcessEditing();
    /// After the delegate and the layout managers have seen an edit.
    void didProcessEditing();

private:
    struct KeyRuns {
        bool present = false;
        AttributeRunList runs;
        // Own table of a per-storage key; null for a shared key.
        std::unique_ptr<AttributeValueTable> table;
        qsizetype compactAt = 256;
    };
    const KeyRuns* keyRuns(AttributeKey key) const
    {
        return key >= 0 && size_t(key) < m_keys.size() && m_keys[size_t(key)].present ? &m_keys[size_t(key)] : nullptr;
    }
    KeyRuns& keyRunsForWriting(AttributeKey key);
    void compactValues(KeyRuns& k);
    void replaceRuns(Range range, qsizetype newLength);
    void setRunValue(KeyRuns& list, Range range, AttributeValueId value);
    void noteEditedKey(AttributeKey key);
    void processEditing();

    void moveGapTo(qsizetype position, qsizetype minimumGap);
    /// The characters of a sweep of replacements (checked and clamped).
    void replaceInString(const TextReplacements& edits);
    /// A part of a batch made in steps, through the gap.
    void replaceBeforeGap(const TextReplacements& edits);
    static void rewriteBackwards(const TextReplacements& edits, const QChar* from, QChar* to, qsizetype& write);
    /// An edit of the string while it has no gap.
    void replaceInClosedString(Range range, const QString& text);
    void closeGap() const;

    mutable QString m_buf;
    mutable qsizetype m_gapStart = 0;
    mutable qsizetype m_gapLength = 0;
    // Whether the whole string was read since the last edit. Typing in an editor reads
    // the string between keystrokes (colouring): then an edit goes straight into the
    // closed string, one move of the text after it, instead of opening a gap that the
    // next read closes again (two moves).
    mutable bool m_readSinceEdit = false;
    mutable quint64 m_wholeTextReads = 0;
    mutable quint64 m_copiesOfSharedText = 0;
    quint64 m_charactersVersion = 0;
    std::vector<KeyRuns> m_keys; // by key
    int m_editLevel = 0;
    bool m_processing = false;
    struct EditRecord {
        int mask = 0;
        Range range = Range(NotFound, 0);
        qsizetype delta = 0;
        QList<AttributeKey> keys;
        QSet<QString> keyNames; // filled when the edit is processed
        void nameKeys();
        void add(int mask, Range oldRange, qsizetype delta, qsizetype newLength);
    };
    EditRecord m_acc;  // edits not yet processed
    EditRecord m_cur;  // the edit being processed
    TextStorageDelegate* m_delegate = nullptr;
    const TextReplacements* m_swept = nullptr;
    // A batch made in steps: the pieces [0, left) are still to be made.
    struct PendingReplacements {
        std::shared_ptr<const TextReplacements> edits;
        size_t left = 0;
        size_t piecesPerStep = 0;
        size_t mostPiecesPerStep = 0; // as asked: steps made smaller grow back to it
        quint64 generation = 0;
        std::function<void()> done;
    };
    std::unique_ptr<PendingReplacements> m_pending;
    // The text written anew for a batch made in steps, with the gap where its first
    // step ends, made on a worker (allocating and first writing a large text holds the
    // thread that does it): taken by the first step when the text is still the one it
    // was made from.
    struct FreshText;
    std::shared_ptr<FreshText> m_fresh;
    void prepareFreshText();
    bool takeFreshText(bool wait);
    // A whole large text set anew (a file read) is shared with its reader: a text of its
    // own, with room to edit at its end, is written on a worker and taken once ready or
    // by the first edit, so that edit does not copy the page on the window's thread. An
    // edit that comes before it is ready does not wait for the worker: it copies the
    // text itself, as it would without one, and the worker's copy is given up.
    void prepareEditingRoom();
    void startEditingRoom();
    void takeEditingRoom();
    quint64 m_pendingGeneration = 0;
    bool m_makingStep = false;
    // How much the batch made in steps lengthens the text: the gap opened for its first
    // part holds it all.
    qsizetype m_pendingGrowth = 0;
    void makePendingStep();
    void schedulePendingStep();
    bool checkReplacements(const TextReplacements& edits) const;
    QList<LayoutManager*> m_layoutManagers;
    std::shared_ptr<ParagraphIndex> m_prepared;
    quint64 m_preparedVersion = 0;
    // Paragraphs handed over for a text that an edit has since changed go at once: a page
    // opened unseen (Batch Replace All) would otherwise keep the line index of its old text.
    void dropStalePreparedParagraphs()
    {
        if (m_prepared && m_preparedVersion != m_charactersVersion)
            m_prepared.reset();
    }
};

} // namespace kit
