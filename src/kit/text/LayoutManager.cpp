#include "kit/text/LayoutManager.h"
#include "kit/text/LayoutSizes.h"

#include "kit/text/TextStorage.h"
#include "kit/text/TextView.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

namespace kit {

namespace {
constexpr char16_t UnitCharacter = 0x00A0;
constexpr qreal NoWrapWidth = 1.0e6;
constexpr int MaxCachedLayouts = 3000;
// Characters of kept layouts (a laid-out character costs some 40 bytes).
constexpr qsizetype MaxCachedCharacters = 256 * 1024;

// A paragraph longer than MaxPiece characters is laid out in pieces, each a line of its
// own, so that an edit or a caret move in a minified file of one long line lays out a
// few thousand characters, never the whole line. A piece ends where the text itself
// says (after a space, a tag's end or a semicolon whose characters before it hash to
// a chosen value), so that cuts do not depend on where layout began: an edit moves
// only the cuts next to it, and the same text is always cut the same way.
constexpr qsizetype DefaultMinPiece = 1024;
constexpr qsizetype DefaultMaxPiece = 8192;
qsizetype MinPiece = DefaultMinPiece;
qsizetype MaxPiece = DefaultMaxPiece;
// New paragraphs are handed to the index this many at a time: the entries of a whole
// unfolded page at once would be megabytes touched for the first time.
constexpr int DefaultParagraphsAtATime = 2048;
int ParagraphsAtATime = DefaultParagraphsAtATime;
constexpr qsizetype HashSpan = 32;    // characters before a cut that decide it
constexpr quint32 BreakModulus = 256; // a cut after a break character
constexpr quint32 AnyModulus = 64;    // else after any character, in the piece's second half
constexpr quint32 HashBase = 0x01000193u;

bool breaksAfter(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'>' || c == u';' || c == u'}' || c == u',' || c == u')';
}

// The end of the piece that begins at pos in a paragraph that goes on past pos + MaxPiece.
// text holds the characters from base on, from pos + MinPiece - HashSpan at least to
// pos + MaxPiece; units are the display units that meet the piece (never cut through).
qsizetype pieceCut(QStringView text, qsizetype base, qsizetype pos, const QList<DisplayUnit>& units)
{
    auto at = [&](qsizetype i) { return text[i - base]; };
    // A unit holding b, or a cut inside a character (a surrogate pair, a base and its mark).
    auto insideUnit = [&](qsizetype b) -> const DisplayUnit* {
        for (const DisplayUnit& u : units)
            if (u.range.location < b && b < u.range.end())
                return &u;
        return nullptr;
    };
    auto splitsCharacter = [&](qsizetype b) { return at(b).isLowSurrogate() || at(b).isMark(); };
    // A hash of the HashSpan characters before each position, rolled along.
    quint32 out = 1; // HashBase to the power HashSpan
    for (qsizetype k = 0; k < HashSpan; ++k)
        out *= HashBase;
    quint32 h = 0;
    for (qsizetype i = pos + MinPiece - HashSpan; i < pos + MinPiece; ++i)
        h = h * HashBase + at(i).unicode();
    qsizetype fallback = NotFound;
    for (qsizetype b = pos + MinPiece; b < pos + MaxPiece; ++b) {
        if (b > pos + MinPiece)
            h = h * HashBase + at(b - 1).unicode() - out * at(b - 1 - HashSpan).unicode();
        const quint32 mixed = (h ^ (h >> 15)) * 0x2c1b3c6du;
        const bool breaking = breaksAfter(at(b - 1).unicode());
        if (breaking ? (mixed >> 16) % BreakModulus != 0
                     : (fallback != NotFound || b < pos + MaxPiece / 2 || (mixed >> 16) % AnyModulus != 0))
            continue;
        if (splitsCharacter(b) || insideUnit(b))
            continue;
        if (breaking)
            return b;
        fallback = b;
    }
    if (fallback != NotFound)
        return fallback;
    qsizetype b = pos + MaxPiece - 1;
    if (const DisplayUnit* u = insideUnit(b))
        b = u->range.location > pos ? u->range.location : u->range.end();
    while (b > pos + 1 && b < pos + MaxPiece && splitsCharacter(b))
        --b;
    return b;
}

// The paragraphs an edit makes, in order: two bytes each (its length, and whether it
// begins at a cut), the rare longer length kept aside. Unfolding a page makes a paragraph
// per line, and memory touched for the first time is slow to come by.
class FreshParagraphs {
public:
    explicit FreshParagraphs(qsizetype start, bool cut) : m_last(start) { m_packed.push_back(cut ? CutBit : 0); }
    void reserve(size_t n) { m_packed.reserve(n); }
    int count() const { return int(m_packed.size()); }
    /// The next paragraph, from start on: the one before ends there.
    void add(qsizetype start, bool cut)
    {
        setLastLength(start - m_last);
        m_last = start;
        m_packed.push_back(cut ? CutBit : 0);
    }
    /// The last paragraph ends at end.
    void finish(qsizetype end) { setLastLength(end - m_last); }

    /// Reads the paragraphs in order, from the first, which starts at start.
    class Reader {
    public:
        Reader(const FreshParagraphs& p, qsizetype start) : m_p(p), m_start(start) {}
        qsizetype start() const { return m_start; }
        qsizetype length() const
        {
            const quint16 v = m_p.m_packed[m_k] & ~CutBit;
            return v == LongLength ? m_p.m_longer[m_aside] : v;
        }
        qsizetype end() const { return m_start + length(); }
        bool cut() const { return (m_p.m_packed[m_k] & CutBit) != 0; }
        void next()
        {
            m_start = end();
            if ((m_p.m_packed[m_k] & ~CutBit) == LongLength)
                ++m_aside;
            ++m_k;
        }

    private:
        const FreshParagraphs& m_p;
        size_t m_k = 0;
        size_t m_aside = 0;
        qsizetype m_start;
    };

private:
    static constexpr quint16 CutBit = 0x8000;
    static constexpr quint16 LongLength = 0x7fff;
    void setLastLength(qsizetype length)
    {
        if (length < LongLength) {
            m_packed.back() |= quint16(length);
        } else {
            m_packed.back() |= LongLength;
            m_longer.push_back(length);
        }
    }
    std::vector<quint16> m_packed;
    std::vector<qsizetype> m_longer;
    qsizetype m_last;
};

qsizetype terminatorLength(const TextStorage* s, qsizetype t)
{
    if (t >= s->length())
        return 0;
    if (s->characterAt(t) == QLatin1Char('\r') && s->characterAt(t + 1) == QLatin1Char('\n'))
        return 2;
    return 1;
}
} // namespace

void setLayoutSizesForTesting(qsizetype minPiece, qsizetype maxPiece, int paragraphsAtATime)
{
    const bool sound = minPiece > HashSpan && maxPiece >= 2 * minPiece;
    MinPiece = sound ? minPiece : DefaultMinPiece;
    MaxPiece = sound ? maxPiece : DefaultMaxPiece;
    ParagraphsAtATime = paragraphsAtATime > 0 ? paragraphsAtATime : DefaultParagraphsAtATime;
}

LayoutManager::LayoutManager(QObject* parent) : QObject(parent)
{
    m_font = QFont(QStringLiteral("DejaVu Sans Mono"));
    m_font.setStyleHint(QFont::Monospace);
    updateMetrics();
}

LayoutManager::~LayoutManager()
{
    if (m_storage)
        m_storage->removeLayoutManager(this);
}

void LayoutManager::setTextStorage(TextStorage* storage)
{
    if (m_storage == storage)
        return;
    if (m_storage)
        m_storage->removeLayoutManager(this);
    m_storage = storage;
    if (m_storage)
        m_storage->addLayoutManager(this);
    rebuildAll();
}

void LayoutManager::storageDestroyed(TextStorage* storage)
{
    if (m_storage == storage) {
        m_storage = nullptr;
        rebuildAll();
    }
}

void LayoutManager::setTextView(TextView* view)
{
    m_textView = view;
    m_view = view;
}

TextView* LayoutManager::textView() const
{
    return m_view ? m_textView : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Settings

void LayoutManager::updateMetrics()
{
    QFontMetricsF fm(m_font);
    m_lineHeight = defaultLineHeight(m_font);
    m_avgCharWidth = std::max<qreal>(1.0, fm.horizontalAdvance(QLatin1Char('n')));
    m_nbspAdvance = fm.horizontalAdvance(QChar(UnitCharacter));
    if (m_tabDistance <= 0)
        m_tabDistance = 4 * m_avgCharWidth;
}

qreal LayoutManager::defaultLineHeight(const QFont& font)
{
    QFontMetricsF fm(font);
    return std::ceil(fm.ascent()) + std::ceil(fm.descent());
}

qreal LayoutManager::defaultBaselineOffset(const QFont& font)
{
    return std::ceil(QFontMetricsF(font).ascent());
}

void LayoutManager::settingsChanged()
{
    updateMetrics();
    // Re-estimate every paragraph and drop every layout.
    dropLayouts();
    m_index.setEstimate(heightEstimate());
    Q_EMIT didInvalidateLayout();
    Q_EMIT heightChanged();
    Q_EMIT needsDisplay();
}

void LayoutManager::setContainerWidth(qreal width)
{
    width = std::max<qreal>(width, 2 * m_padding + 1);
    if (qFuzzyCompare(width, m_containerWidth))
        return;
    m_containerWidth = width;
    if (m_wrapMode != WrapMode::NoWrap)
        settingsChanged();
}

void LayoutManager::setWrapMode(WrapMode mode)
{
    if (mode == m_wrapMode)
        return;
    m_wrapMode = mode;
    settingsChanged();
}

void LayoutManager::setLineFragmentPadding(qreal pad)
{
    m_padding = pad;
    settingsChanged();
}

void LayoutManager::setFont(const QFont& font)
{
    m_font = font;
    m_tabDistance = 0;
    settingsChanged();
}

void LayoutManager::setTabStopDistance(qreal distance)
{
    m_tabDistance = distance;
    settingsChanged();
}

void LayoutManager::setTabStops(const QList<qreal>& stops)
{
    m_tabStops = stops;
    settingsChanged();
}

// ---------------------------------------------------------------------------------------------
// Hooks

void LayoutManager::displayUnitsInRange(Range, QList<DisplayUnit>&) const {}

qreal LayoutManager::wrappedLineIndent(Range) const
{
    return 0;
}

bool LayoutManager::shouldBreakLineBeforeCharacterAtIndex(qsizetype) const
{
    return true;
}

bool LayoutManager::attributeAffectsLayout(const QString& key) const
{
    return key == FontAttributeName;
}

void LayoutManager::drawDisplayUnit(QPainter* painter, const DisplayUnit&, const QRectF& rect, qreal, const QRectF&,
                                    const DrawContext& context)
{
    painter->save();
    painter->setPen(context.textColor);
    painter->drawRect(rect.adjusted(0.5, 2.5, -0.5, -2.5));
    painter->restore();
}

QColor LayoutManager::selectionColor(const DrawContext& context) const
{
    if (context.focused)
        return context.selectionColor;
    const QColor c = context.selectionColor;
    const int grey = (c.red() + c.green() + c.blue()) / 3;
    return QColor(grey, grey, grey, c.alpha());
}

bool LayoutManager::unitAt(qsizetype index, DisplayUnit* unit) const
{
    if (!m_storage || index < 0 || index >= m_storage->length())
        return false;
    QList<DisplayUnit> units;
    displayUnitsInRange(Range(index, 1), units);
    for (const DisplayUnit& u : units) {
        if (u.range.contains(index)) {
            if (unit)
                *unit = u;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Paragraph partition

qsizetype LayoutManager::paragraphEnd(int i) const
{
    if (i + 1 < m_index.count())
        return m_index.start(i) + m_index.length(i);
    return m_storage ? m_storage->length() : 0;
}

qsizetype LayoutManager::contentEnd(int i) const
{
    const qsizetype s = m_index.start(i);
    const qsizetype e = paragraphEnd(i);
    if (e <= s || !m_storage)
        return e;
    const TextStorage* str = m_storage;
    if (!TextStorage::isLineTerminator(str->characterAt(e - 1)))
        return e;
    // A terminator inside a unit is content.
    DisplayUnit u;
    if (unitAt(e - 1, &u) && u.range.location >= s)
        return e;
    if (e - 2 >= s && str->characterAt(e - 1) == QLatin1Char('\n') && str->characterAt(e - 2) == QLatin1Char('\r'))
        return unitAt(e - 2, &u) && u.range.location >= s ? e - 1 : e - 2; // a CR a unit holds is content
    return e - 1;
}

qsizetype LayoutManager::nextParagraphEnd(qsizetype pos, bool* terminated, qsizetype limit) const
{
    const TextStorage* s = m_storage;
    const qsizetype n = s->length();
    limit = std::min(limit, n);
    *terminated = false;
    QList<DisplayUnit> units;
    qsizetype scan = pos;
    // A unit shows as one character, however much it holds: what it hides does not
    // count towards the limit, so a fold stays on the line of the text around it.
    qsizetype counted = pos;
    while (true) {
        const qsizetype t = s->nextLineTerminator(scan, limit);
        units.clear();
        const qsizetype to = t == NotFound ? limit : t + 1;
        if (to > scan && !(scan >= m_unitFree.location && to <= m_unitFree.end()))
            displayUnitsInRange(Range(scan, to - scan), units);
        bool rescanned = false;
        bool widened = false;
        for (const DisplayUnit& u : units) {
            if (u.range.end() <= scan && u.range.location < pos)
                continue;
            if (u.range.end() > counted) {
                const qsizetype hidden = u.range.end() - std::max(u.range.location, counted) - 1;
                counted = u.range.end();
                if (hidden > 0 && limit < n) {
                    limit = std::min(n, limit + hidden);
                    widened = true;
                }
            }
            if (t != NotFound && u.range.contains(t)) {
                // A terminator inside a unit does not end the paragraph.
                scan = u.range.end();
                rescanned = true;
                break;
            }
        }
        if (rescanned) {
            if (scan >= n)
                return n;
            if (scan >= limit)
                return NotFound;
            continue;
        }
        if (t == NotFound) {
            if (widened) {
                scan = std::max(to, counted);
                if (scan >= n)
                    return n;
                if (scan < limit)
                    continue;
            }
            return limit >= n ? n : NotFound;
        }
        *terminated = true;
        return std::min(n, t + terminatorLength(s, t));
    }
}

qsizetype LayoutManager::paragraphStartOfPiece(int i) const
{
    return m_index.start(m_index.firstPiece(i));
}

qsizetype LayoutManager::nextPieceEnd(qsizetype pos, bool* terminated, bool* cut) const
{
    *cut = false;
    const qsizetype end = nextParagraphEnd(pos, terminated, pos + MaxPiece);
    if (end != NotFound)
        return end;
    *terminated = false;
    *cut = true;
    const qsizetype from = pos + MinPiece - HashSpan;
    const QString window = m_storage->substring(Range(from, pos + MaxPiece - from));
    QList<DisplayUnit> units;
    if (!(pos >= m_unitFree.location && pos + MaxPiece <= m_unitFree.end()))
        displayUnitsInRange(Range(pos, MaxPiece), units);
    return pieceCut(window, from, pos, units);
}

namespace {
// The paragraphs of a text without display units, appended to the index: every line
// terminator ends one (CR LF as one), and a line longer than a piece is cut into pieces.
// An empty text, and a text ending with a line terminator, end with an empty paragraph.
void appendPlainParagraphs(QStringView text, ParagraphIndex& index)
{
    const qsizetype n = text.size();
    const char16_t* d = text.utf16();
    const QList<DisplayUnit> none;
    qsizetype pos = 0;
    qsizetype last = 0; // start of the paragraph not yet added
    bool lastCut = false;
    auto push = [&](qsizetype start, bool cut) {
        index.append(start - last, lastCut);
        last = start;
        lastCut = cut;
    };
    // Pieces of the paragraph from pos that ends (its terminator, or the text's end) at e.
    auto cutUpTo = [&](qsizetype e, bool terminated) {
        while (terminated ? e >= pos + MaxPiece : e > pos + MaxPiece) {
            pos = pieceCut(text, 0, pos, none);
            push(pos, true);
        }
    };
    for (qsizetype t = TextStorage::nextLineTerminator(text, 0, n); t != NotFound;
         t = TextStorage::nextLineTerminator(text, pos, n)) {
        cutUpTo(t, true);
        const qsizetype end = d[t] == u'\r' && t + 1 < n && d[t + 1] == u'\n' ? t + 2 : t + 1;
        push(end, false);
        pos = end;
    }
    cutUpTo(n, false);
    index.append(n - last, lastCut);
}
} // namespace

std::shared_ptr<ParagraphIndex> LayoutManager::paragraphsOfPlainText(QStringView text)
{
    auto index = std::make_shared<ParagraphIndex>();
    appendPlainParagraphs(text, *index);
    index->finish();
    return index;
}

void LayoutManager::partition()
{
    const qsizetype n = m_storage->length();
    QList<DisplayUnit> units;
    displayUnitsInRange(Range(0, n), units);
    if (units.isEmpty()) {
        // No units anywhere (most large files): every line terminator ends a paragraph,
        // found in one pass over the characters.
        appendPlainParagraphs(m_storage->stringView(Range(0, n)), m_index);
        return;
    }
    qsizetype pos = 0;
    qsizetype last = 0; // start of the paragraph not yet added
    bool lastCut = false;
    while (pos < n) {
        bool terminated = false;
        bool cut = false;
        pos = nextPieceEnd(pos, &terminated, &cut);
        if (pos >= n && !terminated)
            break;
        m_index.append(pos - last, lastCut);
        last = pos;
        lastCut = cut;
    }
    m_index.append(n - last, lastCut);
}

qreal LayoutManager::estimateHeight(qsizetype start, qsizetype end) const
{
    return m_index.estimate()(end - start);
}

HeightEstimate LayoutManager::heightEstimate() const
{
    HeightEstimate e;
    e.wraps = m_wrapMode != WrapMode::NoWrap;
    e.lineHeight = m_lineHeight;
    e.charWidth = m_avgCharWidth;
    e.available = std::max<qreal>(1.0, m_containerWidth - 2 * m_padding);
    return e;
}

void LayoutManager::rebuildAll()
{
    dropLayouts();
    m_index.clear();
    m_knownLength = m_storage ? m_storage->length() : 0;
    if (!takePreparedParagraphs()) {
        m_index.setEstimate(heightEstimate());
        if (m_storage)
            partition();
        else
            m_index.append(0, false);
        m_index.finish();
    }
    Q_EMIT didInvalidateLayout();
    Q_EMIT heightChanged();
    Q_EMIT needsDisplay();
}

bool LayoutManager::takePreparedParagraphs()
{
    std::shared_ptr<ParagraphIndex> prepared = m_storage ? m_storage->takePreparedParagraphs() : nullptr;
    // Made for the text as it stands, and as this layout would make them: only where no
    // display unit joins lines or keeps a cut from falling inside it.
    const qsizetype n = m_storage ? m_storage->length() : 0;
    if (!prepared || prepared.use_count() != 1 || prepared->count() == 0 || prepared->end(prepared->count() - 1) != n)
        return false;
    QList<DisplayUnit> units;
    displayUnitsInRange(Range(0, n), units);
    if (!units.isEmpty())
        return false;
    m_index = std::move(*prepared);
    m_index.setEstimate(heightEstimate());
    return true;
}

int LayoutManager::paragraphIndexForCharacter(qsizetype index) const
{
    return m_index.indexForCharacter(index);
}

std::pair<qreal, qreal> LayoutManager::paragraphBand(Range range) const
{
    if (m_index.count() == 0)
        return {0, 0};
    const int a = paragraphIndexForCharacter(range.location);
    const int b = paragraphIndexForCharacter(range.end());
    return {qreal(m_index.top(a)), qreal(m_index.top(b + 1))};
}

Range LayoutManager::paragraphRangeAtIndex(int i) const
{
    if (i < 0 || i >= paragraphCount())
        return Range(NotFound, 0);
    const qsizetype start = m_index.start(i);
    return Range(start, paragraphEnd(i) - start);
}

int LayoutManager::paragraphIndexForY(qreal y) const
{
    return m_index.indexForY(double(y));
}

void LayoutManager::textStorageEdited(TextStorage* storage, int mask, Range range, qsizetype delta, Range)
{
    if (storage != m_storage)
        return;
    if (!(mask & TextStorageEditedCharacters)) {
        bool affects = false;
        for (const QString& key : storage->editedAttributeKeys()) {
            if (attributeAffectsLayout(key)) {
                affects = true;
                break;
            }
        }
        if (!affects) {
            invalidateDisplay(range);
            return;
        }
    }
    const qsizetype oldLength = m_knownLength;
    m_knownLength = storage->length();
    if (m_index.count() == 0 || range.location == NotFound) {
        rebuildAll();
        return;
    }
    if (!(mask & TextStorageEditedCharacters))
        delta = 0;
    const qsizetype n = storage->length();
    const qsizetype loc = std::clamp<qsizetype>(range.location, 0, n);
    const qsizetype newEnd = std::clamp<qsizetype>(range.end(), loc, n);
    if (oldLength + delta != n || newEnd - delta < loc || newEnd - delta > oldLength) {
        // The notice does not add up with what was laid out: start afresh.
        rebuildAll();
        return;
    }
    if (loc == 0 && newEnd == n && newEnd - delta == oldLength && m_storage->hasPreparedParagraphs()) {
        // The whole text anew, its paragraphs found ahead (a page read again).
        rebuildAll();
        return;
    }
    repartition(loc, newEnd, delta);
}

void LayoutManager::repartition(qsizetype loc, qsizetype newEnd, qsizetype delta)
{
    // The text before loc is unchanged, the text from newEnd on is the old text from oldEnd
    // on. Paragraphs are partitioned afresh from a start safely before the edit until a
    // start falls on an old start past the edit: from there the old paragraphs hold, moved.
    const int count = paragraphCount();
    const qsizetype n = m_storage->length();
    int first = paragraphIndexForCharacter(loc);
    // The paragraph before may join the edited one (a CR before an LF, a unit now reaching
    // over its terminator): partition from one paragraph earlier.
    if (first > 0)
        --first;
    // A unit that reaches into the paragraph from before pulls earlier paragraphs in; so
    // does a cut whose piece looked ahead into the edit to find it.
    DisplayUnit u;
    qsizetype firstStart = m_index.start(first);
    // A piece's look-ahead passes over what units hide, beyond MaxPiece.
    auto lookedAhead = [&](int i) {
        const qsizetype start = m_index.start(i);
        if (start + MaxPiece >= loc)
            return true;
        QList<DisplayUnit> units;
        displayUnitsInRange(Range(start, std::min(m_storage->length(), start + MaxPiece) - start), units);
        return !units.isEmpty();
    };
    while (first > 0
           && ((unitAt(firstStart - 1, &u) && u.range.end() > firstStart)
               || (m_index.cut(first) && lookedAhead(first - 1)))) {
        --first;
        firstStart = m_index.start(first);
    }

    // Units are looked for once over the edit (a change of every line of a page is one
    // edit), not again for each of its paragraphs: up to the first one, there are none.
    if (newEnd - firstStart > 4 * MaxPiece) {
        QList<DisplayUnit> units;
        displayUnitsInRange(Range(firstStart, newEnd - firstStart), units);
        const qsizetype free = units.isEmpty() ? newEnd : units.first().range.location;
        m_unitFree = Range(firstStart, std::max<qsizetype>(0, free - firstStart));
    }
    struct Forget {
        Range& range;
        ~Forget() { range = Range(0, 0); }
    } forget{m_unitFree};
    // In that stretch (most of a page just unfolded) paragraph ends are found straight in
    // the characters.
    const bool direct = m_unitFree.length > 0;
    // Each side of where the text stands apart (a batch made in steps leaves its gap at
    // the edit) is read where it is: a view across it would move the whole text after it,
    // at every step of the batch. The one paragraph that crosses it is found as usual.
    const qsizetype split = m_storage->splitPosition();
    const QStringView beforeSplit = direct ? m_storage->stringView(Range(0, split)) : QStringView();
    const QStringView afterSplit = direct ? m_storage->stringView(Range(split, n - split)) : QStringView();
    auto nextEnd = [&](qsizetype from, bool* terminated, bool* cut) {
        const qsizetype limit = std::min(n, from + MaxPiece);
        if (!direct || from < m_unitFree.location || limit > m_unitFree.end())
            return nextPieceEnd(from, terminated, cut);
        // The characters looked at: up to limit, and the LF after a CR at limit - 1.
        const qsizetype readTo = std::min(n, limit + 1);
        if (from < split && readTo > split)
            return nextPieceEnd(from, terminated, cut);
        const QStringView text = from < split ? beforeSplit : afterSplit;
        const qsizetype base = from < split ? 0 : split;
        *terminated = false;
        *cut = false;
        const qsizetype t = TextStorage::nextLineTerminator(text, from - base, limit - base);
        if (t != NotFound) {
            *terminated = true;
            return base + t + (text[t] == u'\r' && base + t + 1 < n && text[t + 1] == u'\n' ? 2 : 1);
        }
        if (limit >= n)
            return n;
        *cut = true;
        return pieceCut(text, base, from, {});
    };
    FreshParagraphs fresh(firstStart, m_index.cut(first));
    // Room for a paragraph per 16 characters is only reserved, not touched: growing would
    // copy (and so touch) all of it again.
    fresh.reserve(size_t(std::min<qsizetype>(newEnd - firstStart, qsizetype(1) << 28) / 16) + 16);
    qsizetype pos = firstStart;
    int resume = count; // the first old paragraph kept after the edit
    int j = first + 1;
    while (pos < n) {
        bool terminated = false;
        bool cut = false;
        pos = nextEnd(pos, &terminated, &cut);
        if (pos >= n && !terminated)
            break;
        if (pos >= newEnd) {
            // The first old paragraph that, moved, starts at or after pos.
            j = std::max(j, m_index.firstStartingAtOrAfter(pos - delta));
            if (j < count && m_index.start(j) + delta == pos && m_index.cut(j) == cut) {
                resume = j;
                break;
            }
        }
        fresh.add(pos, cut);
    }

    const int oldCount = resume - first;
    const int newCount = fresh.count();
    fresh.finish(resume < count ? m_index.start(resume) + delta : n);
    // Paragraphs that end before the edit are unchanged: they keep their layout and height.
    int kept = 0;
    for (FreshParagraphs::Reader p(fresh, firstStart); kept < oldCount && kept < newCount; ++kept, p.next()) {
        if (p.length() != m_index.length(first + kept) || p.end() > loc)
            break;
    }
    // The usual keystroke keeps the paragraph count: heights stay until laid out, and so
    // do widths (the widest line may go with them only when paragraphs are replaced).
    // So does a whole-page replace that keeps the page's lines: their lengths are
    // rewritten in place.
    const std::vector<ParagraphIndex::Entry> old = m_index.entries(first, newCount == oldCount ? 0 : kept);
    const double oldHeight = m_index.top(resume) - m_index.top(first);
    dropLayouts(first + kept, resume);
    // The layouts kept after the edit move with their paragraphs.
    if (newCount != oldCount)
        for (auto& [index, layout] : m_layouts)
            if (index >= resume)
                index += newCount - oldCount;
    // Otherwise the new paragraphs replace the old ones a few thousand at a time, the first
    // batch in their place and each further one after it.
    std::vector<ParagraphIndex::Entry> made;
    made.reserve(size_t(std::min(newCount, ParagraphsAtATime)));
    double newHeight = newCount == oldCount ? oldHeight : 0;
    FreshParagraphs::Reader p(fresh, firstStart);
    if (newCount == oldCount)
        m_index.setLengths(first, newCount, [&p] {
            const std::pair<qsizetype, bool> paragraph(p.length(), p.cut());
            p.next();
            return paragraph;
        });
    for (int done = 0; newCount != oldCount && done < newCount;) {
        const int upTo = std::min(newCount, done + ParagraphsAtATime);
        made.clear();
        for (int k = done; k < upTo; ++k, p.next()) {
            ParagraphIndex::Entry& e = made.emplace_back();
            e.length = p.length();
            e.cut = p.cut();
            if (k < kept) {
                e.height = old[size_t(k)].height;
                e.width = old[size_t(k)].width;
            } else {
                e.height = estimateHeight(p.start(), p.end());
            }
            newHeight += e.height;
        }
        m_index.replace(first + done, done == 0 ? oldCount : 0, made);
        done = upTo;
    }
    const double shift = newHeight - oldHeight;
    const int after = first + newCount;
    // The pieces of a long paragraph are indented as its first line: an edit of that
    // indentation re-lays them all.
    if (m_wrapMode != WrapMode::NoWrap && after < paragraphCount() && m_index.cut(after)) {
        const qsizetype paragraphStart = paragraphStartOfPiece(after);
        qsizetype k = paragraphStart;
        while (k < loc && (m_storage->characterAt(k) == QLatin1Char(' ') || m_storage->characterAt(k) == QLatin1Char('\t')))
            ++k;
        if (k >= loc) {
            dropLayouts(after, m_index.nextWhole(after));
            displayParagraphs(after, paragraphCount() - 1, true);
        }
    }
    Q_EMIT didInvalidateLayout();
    Q_EMIT heightChanged();
    // The usual keystroke re-lays one paragraph in place: repaint that one; otherwise
    // everything below moved.
    if (newCount > kept)
        displayParagraphs(first + kept, after - 1, newCount != oldCount || shift != 0);
    else if (newCount != oldCount || shift != 0)
        displayParagraphs(std::min(after, paragraphCount() - 1), paragraphCount() - 1, true);
}

void LayoutManager::invalidateLayout(Range range)
{
    if (!m_storage || m_index.count() == 0)
        return;
    const qsizetype n = m_storage->length();
    range = Range::intersection(range, Range(0, n));
    if (range.location == NotFound)
        return;
    repartition(range.location, range.end(), 0);
}

void LayoutManager::invalidateAllLayout()
{
    settingsChanged();
}

void LayoutManager::invalidateDisplay(Range range)
{
    if (!m_storage || m_index.count() == 0 || range.location == NotFound) {
        Q_EMIT needsDisplay();
        return;
    }
    const qsizetype n = m_storage->length();
    const int a = paragraphIndexForCharacter(std::clamp<qsizetype>(range.location, 0, n));
    const int b = paragraphIndexForCharacter(std::clamp<qsizetype>(range.end(), 0, n));
    // Colours may have changed: the kept glyphs of those paragraphs go.
    auto it = std::lower_bound(m_layouts.begin(), m_layouts.end(), a,
                               [](const auto& slot, int i) { return slot.first < i; });
    for (; it != m_layouts.end() && it->first <= b; ++it)
        it->second->glyphs.clear();
    displayParagraphs(a, b);
}

void LayoutManager::displayParagraphs(int first, int last, bool andBelow)
{
    const int n = paragraphCount();
    if (n == 0) {
        Q_EMIT needsDisplay();
        return;
    }
    first = std::clamp(first, 0, n - 1);
    last = std::clamp(last, first, n - 1);
    const qreal top = qreal(m_index.top(first));
    const qreal bottom = andBelow ? std::numeric_limits<qreal>::infinity() : qreal(m_index.top(last + 1));
    Q_EMIT needsDisplayInBand(top, bottom);
}

qreal LayoutManager::usedWidth() const
{
    return m_index.maxWidth();
}

LayoutManager::Paragraph* LayoutManager::laidOut(int i) const
{
    const auto it = std::lower_bound(m_layouts.begin(), m_layouts.end(), i,
                                     [](const auto& slot, int index) { return slot.first < index; });
    return it != m_layouts.end() && it->first == i ? it->second.get() : nullptr;
}

void LayoutManager::dropLayouts(int from, int to)
{
    const auto a = std::lower_bound(m_layouts.begin(), m_layouts.end(), from,
                                    [](const auto& slot, int index) { return slot.first < index; });
    auto b = a;
    for (; b != m_layouts.end() && b->first < to; ++b)
        m_cachedCharacters -= b->second->display.size();
    m_layouts.erase(a, b);
}

void LayoutManager::dropLayouts()
{
    m_layouts.clear();
    m_layouts.shrink_to_fit();
    m_cachedCharacters = 0;
}

void LayoutManager::evictIfNeeded(int keepFrom, int keepTo)
{
    auto drop = [&](auto&& goes) {
        auto kept = std::remove_if(m_layouts.begin(), m_layouts.end(), [&](const auto& slot) {
            if (!goes(slot))
                return false;
            m_cachedCharacters -= slot.second->display.size();
            return true;
        });
        m_layouts.erase(kept, m_layouts.end());
    };
    if (int(m_layouts.size()) > MaxCachedLayouts)
        drop([&](const auto& slot) { return slot.first < keepFrom - 200 || slot.first > keepTo + 200; });
    if (m_cachedCharacters <= MaxCachedCharacters)
        return;
    // Long paragraphs (pieces of a long line) are costly to keep: the least recently used
    // go, down to three quarters of the budget; what is shown stays.
    std::vector<std::pair<qsizetype, int>> byUse;
    for (const auto& [i, p] : m_layouts)
        if (i < keepFrom || i > keepTo)
            byUse.emplace_back(p->lastUse, i);
    std::sort(byUse.begin(), byUse.end());
    qsizetype characters = m_cachedCharacters;
    qsizetype lastUse = -1;
    for (const auto& [use, i] : byUse) {
        if (characters <= MaxCachedCharacters * 3 / 4)
            break;
        characters -= laidOut(i)->display.size();
        lastUse = use;
    }
    drop([&](const auto& slot) {
        return (slot.first < keepFrom || slot.first > keepTo) && slot.second->lastUse <= lastUse;
    });
}

// ---------------------------------------------------------------------------------------------
// Laying out one paragraph

LayoutManager::Paragraph* LayoutManager::layoutParagraph(int i)
{
    if (i < 0 || i >= paragraphCount() || !m_storage)
        return nullptr;
    if (Paragraph* kept = laidOut(i)) {
        kept->lastUse = ++m_useClock;
        return kept;
    }
    auto p = std::make_unique<Paragraph>();
    const qsizetype start = m_index.start(i);
    const qsizetype ce = contentEnd(i);
    p->contentLength = ce - start;
    QList<DisplayUnit> units;
    if (ce > start)
        displayUnitsInRange(Range(start, ce - start), units);
    // Only the text shown is read: a unit stands for what it covers, which for a fold
    // can be most of a page.
    auto unitRange = [start, ce](const DisplayUnit& u, qsizetype pos) {
        const qsizetype us = std::max(u.range.location, start);
        const qsizetype ue = std::min(u.range.end(), ce);
        return ue <= us || us < pos ? Range(kit::NotFound, 0) : Range(us, ue - us);
    };
    qsizetype shown = ce - start;
    for (qsizetype pos = start; const DisplayUnit& u : units)
        if (const Range r = unitRange(u, pos); r.location != kit::NotFound) {
            shown -= r.length - 1;
            pos = r.end();
        }
    QList<QTextLayout::FormatRange> formats;
    qsizetype pos = start;
    p->display.reserve(shown);
    for (const DisplayUnit& u : units) {
        const Range r = unitRange(u, pos);
        if (r.location == kit::NotFound)
            continue;
        const qsizetype us = r.location;
        const qsizetype ue = r.end();
        p->display.append(m_storage->substring(Range(pos, us - pos)));
        Segment seg{p->display.size(), us - start, ue - us, u.width, u.kind};
        p->segments.push_back(seg);
        p->display.append(QChar(UnitCharacter));
        QTextLayout::FormatRange fr;
        fr.start = int(seg.display);
        fr.length = 1;
        fr.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        fr.format.setFontLetterSpacing(u.width - m_nbspAdvance);
        formats.append(fr);
        pos = ue;
    }
    p->display.append(m_storage->substring(Range(pos, ce - pos)));

    p->layout = std::make_unique<QTextLayout>(p->display, m_font);
    QTextOption opt;
    switch (m_wrapMode) {
    case WrapMode::NoWrap:
        opt.setWrapMode(QTextOption::NoWrap);
        break;
    case WrapMode::WordWrap:
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        break;
    case WrapMode::CharacterWrap:
        opt.setWrapMode(QTextOption::WrapAnywhere);
        break;
    }
    opt.setTabStopDistance(m_tabDistance);
    if (!m_tabStops.isEmpty()) {
        QList<QTextOption::Tab> tabs;
        for (qreal t : m_tabStops)
            tabs.append(QTextOption::Tab(t, QTextOption::LeftTab));
        opt.setTabs(tabs);
    }
    p->layout->setTextOption(opt);
    p->layout->setCacheEnabled(true);
    if (!formats.isEmpty())
        p->layout->setFormats(formats);
    const bool wraps = m_wrapMode != WrapMode::NoWrap;
    const qreal avail = wraps ? std::max<qreal>(1.0, m_containerWidth - 2 * m_padding) : NoWrapWidth;
    // A piece of a long paragraph goes on from the piece before: all its lines are
    // continuation lines, indented as the paragraph's.
    const bool continued = m_index.cut(i);
    qreal indent = 0;
    if (wraps) {
        const qsizetype paragraphStart = continued ? paragraphStartOfPiece(i) : start;
        indent = wrappedLineIndent(Range(paragraphStart, ce - paragraphStart));
    }
    if (indent < 0 || indent >= avail)
        indent = 0;
    const bool noWrap = m_wrapMode == WrapMode::NoWrap;
    const qreal widthBefore = noWrap ? usedWidth() : 0;
    // A break the typesetting rules forbid (inside the indentation that starts a line)
    // moves: that line alone wraps anywhere, the lines after it wrap as usual.
    const bool checkBreaks = wraps && opt.wrapMode() != QTextOption::WrapAnywhere;
    QTextOption anywhere = opt;
    anywhere.setWrapMode(QTextOption::WrapAnywhere);
    qreal y = 0;
    p->layout->beginLayout();
    for (bool first = true;; first = false) {
        QTextLine line = p->layout->createLine();
        if (!line.isValid())
            break;
        const bool indented = !first || continued;
        const qreal width = indented ? std::max<qreal>(1.0, avail - indent) : avail;
        line.setLineWidth(width);
        line.setPosition(QPointF(indented ? m_padding + indent : m_padding, y));
        if (checkBreaks) {
            const qsizetype end = line.textStart() + line.textLength();
            if (end < p->display.size() && !shouldBreakLineBeforeCharacterAtIndex(start + toStorage(*p, end))) {
                p->layout->setTextOption(anywhere);
                line.setLineWidth(width);
                p->layout->setTextOption(opt);
            }
        }
        y += line.height();
    }
    p->layout->endLayout();
    double width = 0;
    for (int k = 0; k < p->layout->lineCount(); ++k) {
        QTextLine line = p->layout->lineAt(k);
        width = std::max<double>(width, line.x() + line.naturalTextWidth() + m_padding);
    }
    m_index.setWidth(i, width);
    // As the index keeps it.
    p->height = double(float(std::max(y, m_lineHeight)));
    p->lastUse = ++m_useClock;

    const double oldHeight = m_index.height(i);
    m_index.setHeight(i, p->height);
    m_cachedCharacters += p->display.size();
    const auto at = std::lower_bound(m_layouts.begin(), m_layouts.end(), i,
                                     [](const auto& slot, int index) { return slot.first < index; });
    Paragraph* const laid = m_layouts.emplace(at, i, std::move(p))->second.get();
    if (!m_deferShift && std::abs(oldHeight - laid->height) > 0.001) {
        Q_EMIT heightChanged();
        displayParagraphs(i, paragraphCount() - 1, true);
    } else if (noWrap && usedWidth() > widthBefore) {
        Q_EMIT heightChanged(); // the document got wider
    }
    return laid;
}

void LayoutManager::ensureLayoutForRect(const QRectF& rect)
{
    if (!m_storage || m_index.count() == 0)
        return;
    int i = paragraphIndexForY(rect.top());
    const int firstIndex = i;
    const int n = paragraphCount();
    // Heights become exact paragraph by paragraph; the tail below is repainted once.
    double y = m_index.top(i);
    double shift = 0;
    int firstMoved = -1; // the first paragraph whose height turned out other than estimated
    m_deferShift = true;
    while (i < n && y <= rect.bottom()) {
        const double oldHeight = m_index.height(i);
        Paragraph* p = layoutParagraph(i);
        const double h = p ? p->height : oldHeight;
        if (h != oldHeight && firstMoved < 0)
            firstMoved = i;
        shift += h - oldHeight;
        y += h;
        ++i;
    }
    m_deferShift = false;
    if (shift != 0)
        Q_EMIT heightChanged();
    if (firstMoved >= 0)
        displayParagraphs(firstMoved, n - 1, true);
    evictIfNeeded(firstIndex, i);
}

void LayoutManager::ensureLayoutForCharacterRange(Range range)
{
    if (!m_storage || m_index.count() == 0)
        return;
    const int a = paragraphIndexForCharacter(range.location);
    const int b = paragraphIndexForCharacter(range.end());
    for (int i = a; i <= b && i < paragraphCount(); ++i)
        layoutParagraph(i);
}

qsizetype LayoutManager::indexBytes() const
{
    return m_index.bytes() + qsizetype(m_layouts.capacity() * sizeof(m_layouts[0]));
}

bool LayoutManager::isLaidOut(qsizetype charIndex) const
{
    return laidOut(paragraphIndexForCharacter(charIndex)) != nullptr;
}

qreal LayoutManager::usedHeight() const
{
    return m_index.count() == 0 ? m_lineHeight : m_index.totalHeight();
}

// ---------------------------------------------------------------------------------------------
// Index mapping

qsizetype LayoutManager::toDisplay(const Paragraph& p, qsizetype rel, bool insideToEnd) const
{
    rel = std::clamp<qsizetype>(rel, 0, p.contentLength);
    const auto& segs = p.segments;
    auto it = std::upper_bound(segs.begin(), segs.end(), rel, [](qsizetype v, const Segment& s) { return v < s.storage; });
    if (it == segs.begin())
        return rel;
    const Segment& seg = *(it - 1);
    if (rel == seg.storage)
        return seg.display;
    if (rel < seg.storage + seg.length)
        return seg.display + (insideToEnd ? 1 : 0);
    return seg.display + 1 + (rel - seg.storage - seg.length);
}

qsizetype LayoutManager::toStorage(const Paragraph& p, qsizetype d) const
{
    const auto& segs = p.segments;
    auto it = std::lower_bound(segs.begin(), segs.end(), d, [](const Segment& s, qsizetype v) { return s.display < v; });
    if (it == segs.begin())
        return std::min<qsizetype>(d, p.contentLength);
    const Segment& seg = *(it - 1);
    return std::min<qsizetype>(seg.storage + seg.length + (d - seg.display - 1), p.contentLength);
}

// ---------------------------------------------------------------------------------------------
// Geometry

namespace {
QTextLine lineFor(QTextLayout* layout, qsizetype disp, SelectionAffinity affinity)
{
    const int count = layout->lineCount();
    if (count == 0)
        return QTextLine();
    // Binary search over line starts.
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (layout->lineAt(mid).textStart() <= disp)
            lo = mid;
        else
            hi = mid - 1;
    }
    QTextLine line = layout->lineAt(lo);
    if (affinity == SelectionAffinity::Upstream && lo > 0 && disp == line.textStart())
        line = layout->lineAt(lo - 1);
    return line;
}

QTextLine lineForY(QTextLayout* layout, qreal y)
{
    const int count = layout->lineCount();
    if (count == 0)
        return QTextLine();
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (layout->lineAt(mid).y() <= y)
            lo = mid;
        else
            hi = mid - 1;
    }
    return layout->lineAt(lo);
}
} // namespace

QRectF LayoutManager::caretRect(qsizetype index, SelectionAffinity affinity)
{
    if (!m_storage || m_index.count() == 0)
        return QRectF(m_padding, 0, 1, m_lineHeight);
    index = std::clamp<qsizetype>(index, 0, m_storage->length());
    int i = paragraphIndexForCharacter(index);
    // Upstream, a position that ends a paragraph without a line end (a large unit) stays on it.
    if (affinity == SelectionAffinity::Upstream && i > 0 && index == m_index.start(i) && contentEnd(i - 1) == index)
        --i;
    Paragraph* p = layoutParagraph(i);
    if (!p)
        return QRectF();
    const qsizetype d = toDisplay(*p, index - m_index.start(i), true);
    QTextLine line = lineFor(p->layout.get(), d, affinity);
    if (!line.isValid())
        return QRectF(m_padding, m_index.top(i), 1, m_lineHeight);
    const qreal x = line.cursorToX(int(d));
    return QRectF(x, m_index.top(i) + line.y(), 1, line.height());
}

QPointF LayoutManager::locationForCharacter(qsizetype index)
{
    const QRectF r = caretRect(index, SelectionAffinity::Downstream);
    const int i = paragraphIndexForCharacter(index);
    Paragraph* p = layoutParagraph(i);
    qreal ascent = defaultBaselineOffset(m_font);
    if (p) {
        QTextLine line = lineFor(p->layout.get(), toDisplay(*p, index - m_index.start(i), false), SelectionAffinity::Downstream);
        if (line.isValid())
            ascent = line.ascent();
    }
    return QPointF(r.x(), ascent);
}

QRectF LayoutManager::lineFragmentRect(qsizetype index, Range* lineCharacters, SelectionAffinity affinity)
{
    if (!m_storage || m_index.count() == 0)
        return QRectF(0, 0, m_containerWidth, m_lineHeight);
    index = std::clamp<qsizetype>(index, 0, m_storage->length());
    const int i = paragraphIndexForCharacter(index);
    Paragraph* p = layoutParagraph(i);
    const qsizetype start = m_index.start(i);
    const qsizetype d = toDisplay(*p, index - start, false);
    QTextLine line = lineFor(p->layout.get(), d, affinity);
    if (!line.isValid())
        return QRectF(0, m_index.top(i), m_containerWidth, m_lineHeight);
    if (lineCharacters) {
        const qsizetype a = start + toStorage(*p, line.textStart());
        qsizetype b = start + toStorage(*p, line.textStart() + line.textLength());
        if (line.lineNumber() == p->layout->lineCount() - 1)
            b = paragraphEnd(i);
        *lineCharacters = Range(a, b - a);
    }
    return QRectF(0, m_index.top(i) + line.y(), m_containerWidth, line.height());
}

QRectF LayoutManager::lineFragmentUsedRect(qsizetype index, SelectionAffinity affinity)
{
    if (!m_storage || m_index.count() == 0)
        return QRectF(0, 0, 2 * m_padding, m_lineHeight);
    index = std::clamp<qsizetype>(index, 0, m_storage->length());
    const int i = paragraphIndexForCharacter(index);
    Paragraph* p = layoutParagraph(i);
    QTextLine line = lineFor(p->layout.get(), toDisplay(*p, index - m_index.start(i), false), affinity);
    if (!line.isValid())
        return QRectF(0, m_index.top(i), 2 * m_padding, m_lineHeight);
    return QRectF(line.x() - m_padding, m_index.top(i) + line.y(), line.naturalTextWidth() + 2 * m_padding, line.height());
}

QRectF LayoutManager::extraLineFragmentRect()
{
    if (!m_storage)
        return QRectF(0, 0, m_containerWidth, m_lineHeight);
    const int last = paragraphCount() - 1;
    if (last < 0 || m_index.start(last) != m_storage->length() || paragraphEnd(last) != m_index.start(last))
        return QRectF();
    return QRectF(0, m_index.top(last), m_containerWidth, m_lineHeight);
}

QRectF LayoutManager::boundingRect(Range range)
{
    QRectF out;
    if (range.length <= 0)
        return caretRect(range.location);
    for (const QRectF& r : selectionRects(range))
        out = out.isNull() ? r : out.united(r);
    return out;
}

qsizetype LayoutManager::insertionIndexForPoint(const QPointF& point)
{
    if (!m_storage || m_index.count() == 0)
        return 0;
    if (point.y() < 0)
        return 0;
    if (point.y() >= usedHeight())
        return m_storage->length();
    ensureLayoutForRect(QRectF(0, point.y(), 1, 1));
    const int i = paragraphIndexForY(point.y());
    Paragraph* p = layoutParagraph(i);
    QTextLine line = lineForY(p->layout.get(), point.y() - m_index.top(i));
    if (!line.isValid())
        return m_index.start(i);
    int d = line.xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
    // A point past the end of a wrapped line stays on that line.
    const int lineEnd = line.textStart() + line.textLength();
    if (d >= lineEnd && line.lineNumber() < p->layout->lineCount() - 1) {
        d = lineEnd;
        // Before the trailing space that ends the wrapped line, not after it.
        if (d > line.textStart() && p->display.at(d - 1).isSpace())
            d -= 1;
    }
    return m_index.start(i) + toStorage(*p, d);
}

qsizetype LayoutManager::characterIndexForPoint(const QPointF& point, qreal* fraction)
{
    if (!m_storage || m_index.count() == 0)
        return 0;
    const qsizetype n = m_storage->length();
    if (point.y() >= usedHeight())
        return n;
    ensureLayoutForRect(QRectF(0, std::max<qreal>(0, point.y()), 1, 1));
    const int i = paragraphIndexForY(std::max<qreal>(0, point.y()));
    Paragraph* p = layoutParagraph(i);
    QTextLine line = lineForY(p->layout.get(), point.y() - m_index.top(i));
    if (!line.isValid())
        return m_index.start(i);
    int d = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
    const int lineEnd = line.textStart() + line.textLength();
    if (d >= lineEnd && lineEnd > line.textStart())
        d = lineEnd - 1;
    const qsizetype rel = toStorage(*p, d);
    if (fraction) {
        const qreal x0 = line.cursorToX(d);
        const qreal x1 = line.cursorToX(d + 1);
        *fraction = x1 > x0 ? std::clamp((point.x() - x0) / (x1 - x0), 0.0, 1.0) : 0.0;
    }
    return std::min(m_index.start(i) + rel, n);
}

QList<QRectF> LayoutManager::selectionRects(Range range)
{
    QList<QRectF> out;
    if (!m_storage || m_index.count() == 0 || range.location == NotFound)
        return out;
    range = Range::intersection(range, Range(0, m_storage->length()));
    if (range.length <= 0)
        return out;
    const int a = paragraphIndexForCharacter(range.location);
    const int b = paragraphIndexForCharacter(range.end() - 1);
    const qreal rightEdge = m_wrapMode == WrapMode::NoWrap ? std::max(usedWidth(), m_containerWidth) : m_containerWidth;
    for (int i = a; i <= b; ++i) {
        Paragraph* p = layoutParagraph(i);
        if (!p)
            continue;
        const qsizetype start = m_index.start(i);
        const double top = m_index.top(i);
        const qsizetype ds = toDisplay(*p, range.location - start, false);
        const qsizetype de = toDisplay(*p, range.end() - start, true);
        const bool throughEnd = range.end() > start + p->contentLength;
        const int lines = p->layout->lineCount();
        for (int k = 0; k < lines; ++k) {
            QTextLine line = p->layout->lineAt(k);
            const qsizetype ls = line.textStart();
            const qsizetype le = ls + line.textLength();
            const bool lastLine = k == lines - 1;
            if (de < ls || ds > le)
                continue;
            // A selection that starts where a wrapped line ends starts on the next line:
            // this one gets no band from its end to the margin.
            if (ds == le && !lastLine)
                continue;
            // A selection that ends where a line starts leaves that line alone, unless
            // it goes on through the paragraph's end (an empty line it spans).
            if (de == ls && !(ds < ls) && !(lastLine && throughEnd))
                continue;
            const qsizetype x1d = std::max(ds, ls);
            const qsizetype x2d = std::min(de, le);
            qreal x1 = line.cursorToX(int(x1d));
            qreal x2 = line.cursorToX(int(x2d));
            if (x1 > x2)
                std::swap(x1, x2);
            if ((!lastLine && de > le) || (lastLine && throughEnd))
                x2 = std::max(x2, rightEdge - m_padding);
            if (x2 <= x1 && !(lastLine && throughEnd))
                continue;
            out.append(QRectF(x1, top + line.y(), std::max<qreal>(x2 - x1, 1.0), line.height()));
        }
    }
    return out;
}

Range LayoutManager::lineRangeForCharacter(qsizetype index, SelectionAffinity affinity)
{
    Range r;
    lineFragmentRect(index, &r, affinity);
    return r;
}

qsizetype LayoutManager::nextCaretPosition(qsizetype index) const
{
    if (!m_storage)
        return 0;
    const qsizetype n = m_storage->length();
    if (index >= n)
        return n;
    DisplayUnit u;
    if (unitAt(index, &u))
        return u.range.end();
    return std::min(n, m_storage->composedCharacterRange(index).end());
}

qsizetype LayoutManager::previousCaretPosition(qsizetype index) const
{
    if (!m_storage || index <= 0)
        return 0;
    index = std::min(index, m_storage->length());
    DisplayUnit u;
    if (unitAt(index - 1, &u))
        return u.range.location;
    return m_storage->composedCharacterRange(index - 1).location;
}

Range LayoutManager::characterRangeForRect(const QRectF& rect)
{
    if (!m_storage || m_index.count() == 0)
        return Range(0, 0);
    ensureLayoutForRect(rect);
    const int a = paragraphIndexForY(rect.top());
    const int b = paragraphIndexForY(rect.bottom());
    qsizetype start = m_index.start(a);
    qsizetype end = paragraphEnd(b);
    // Narrow the first and last paragraphs to their visible lines.
    if (Paragraph* p = layoutParagraph(a)) {
        QTextLine line = lineForY(p->layout.get(), rect.top() - m_index.top(a));
        if (line.isValid())
            start += toStorage(*p, line.textStart());
    }
    if (Paragraph* p = layoutParagraph(b)) {
        QTextLine line = lineForY(p->layout.get(), rect.bottom() - m_index.top(b));
        if (line.isValid() && line.lineNumber() < p->layout->lineCount() - 1)
            end = m_index.start(b) + toStorage(*p, line.textStart() + line.textLength());
    }
    if (end < start)
        end = start;
    return Range(start, end - start);
}

void LayoutManager::enumerateLineFragments(Range range, const std::function<bool(const QRectF&, const QRectF&, Range)>& f)
{
    if (!m_storage || m_index.count() == 0)
        return;
    range = Range::intersection(range, Range(0, m_storage->length()));
    const int a = paragraphIndexForCharacter(range.location);
    const int b = paragraphIndexForCharacter(range.end());
    for (int i = a; i <= b && i < paragraphCount(); ++i) {
        Paragraph* p = layoutParagraph(i);
        const qsizetype start = m_index.start(i);
        const double paragraphTop = m_index.top(i);
        const int lines = p->layout->lineCount();
        for (int k = 0; k < lines; ++k) {
            QTextLine line = p->layout->lineAt(k);
            const qsizetype cs = start + toStorage(*p, line.textStart());
            qsizetype ce = start + toStorage(*p, line.textStart() + line.textLength());
            if (k == lines - 1)
                ce = paragraphEnd(i);
            if (ce < range.location || (cs > range.end()) || (cs == range.end() && range.length > 0))
                continue;
            const QRectF frag(0, paragraphTop + line.y(), m_containerWidth, line.height());
            const QRectF used(line.x() - m_padding, frag.y(), line.naturalTextWidth() + 2 * m_padding, line.height());
            if (!f(frag, used, Range(cs, ce - cs)))
                return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

QColor LayoutManager::colourForId(AttributeValueId id, const DrawContext& context) const
{
    return id == 0 ? context.textColor : m_storage->valueForId(ForegroundColorKey, id).value<QColor>();
}

std::vector<LayoutManager::ColouredGlyphs> LayoutManager::colouredGlyphs(const Paragraph& p, qsizetype start, const QTextLine& line) const
{
    // The line's stretches of one colour, in display positions.
    struct Piece {
        qsizetype from;
        qsizetype to;
        AttributeValueId colour;
    };
    QVarLengthArray<Piece, 16> pieces;
    const qsizetype ls = line.textStart();
    const qsizetype le = ls + line.textLength();
    bool more = true;
    auto runsOf = [&](qsizetype from, qsizetype to) {
        m_storage->forEachRun(ForegroundColorKey, Range(start + from, to - from), [&](qsizetype s, qsizetype l, AttributeValueId id) {
            const qsizetype end = toDisplay(p, s + l - start, true);
            qsizetype a = std::max(toDisplay(p, s - start, false), ls);
            if (!pieces.isEmpty())
                a = std::max(a, pieces.last().to);
            const qsizetype b = std::min(end, le);
            if (b > a)
                pieces.append(Piece{a, b, id});
            more = end < le;
            return more;
        });
    };
    // A unit shows as one character, coloured as its first: the runs of what it hides
    // (a fold's whole text) are not looked at.
    qsizetype from = toStorage(p, ls);
    for (const Segment& seg : p.segments) {
        if (!more || seg.display >= le)
            break;
        if (seg.storage + seg.length <= from)
            continue;
        if (seg.storage > from)
            runsOf(from, seg.storage);
        if (more)
            runsOf(seg.storage, seg.storage + 1);
        from = seg.storage + seg.length;
    }
    if (more && from < p.contentLength)
        runsOf(from, p.contentLength);
    std::vector<ColouredGlyphs> out;
    if (pieces.size() <= 1) {
        // One colour: the whole line at once.
        const AttributeValueId colour = pieces.isEmpty() ? 0 : pieces.first().colour;
        for (const QGlyphRun& g : line.glyphRuns())
            out.push_back(ColouredGlyphs{colour, g});
        return out;
    }
    for (const Piece& piece : pieces) {
        for (const QGlyphRun& g : line.glyphRuns(int(piece.from), int(piece.to - piece.from)))
            out.push_back(ColouredGlyphs{piece.colour, g});
    }
    return out;
}

const std::vector<LayoutManager::ColouredGlyphs>& LayoutManager::glyphsOfLine(Paragraph& p, int paragraph, int k)
{
    if (p.glyphs.empty())
        p.glyphs.resize(size_t(p.layout->lineCount()));
    std::optional<std::vector<ColouredGlyphs>>& line = p.glyphs[size_t(k)];
    if (!line)
        line = colouredGlyphs(p, m_index.start(paragraph), p.layout->lineAt(k));
    return *line;
}

void LayoutManager::draw(QPainter* painter, const QRectF& rect, const DrawContext& context)
{
    if (!m_storage || m_index.count() == 0)
        return;
    ensureLayoutForRect(rect);
    const int n = paragraphCount();
    const QColor selColor = selectionColor(context);
    for (int i = paragraphIndexForY(rect.top()); i < n; ++i) {
        const double paragraphTop = m_index.top(i);
        if (paragraphTop > rect.bottom())
            break;
        Paragraph* p = layoutParagraph(i);
        if (!p)
            continue;
        const qsizetype start = m_index.start(i);
        const QPointF origin(0, paragraphTop);
        const Range paraRange(start, paragraphEnd(i) - start);
        // 1. Selection backgrounds.
        if (context.drawSelection) {
            for (const Range& sel : context.selectedRanges) {
                if (sel.length <= 0 || sel.end() <= paraRange.location || sel.location >= std::max(paraRange.end(), paraRange.location + 1))
                    continue;
                const Range part = Range::intersection(sel, paraRange);
                for (const QRectF& r : selectionRects(part)) {
                    if (r.intersects(rect))
                        painter->fillRect(r, selColor);
                }
            }
        }
        // 2. Glyphs, coloured per run, kept from the paint before when nothing changed.
        const int lines = p->layout->lineCount();
        for (int k = 0; k < lines; ++k) {
            QTextLine line = p->layout->lineAt(k);
            const qreal top = paragraphTop + line.y();
            if (top > rect.bottom() || top + line.height() < rect.top())
                continue;
            for (const ColouredGlyphs& g : glyphsOfLine(*p, i, k)) {
                painter->setPen(colourForId(g.colour, context));
                painter->drawGlyphRun(origin, g.glyphs);
            }
        }
        // 3. Units on top.
        for (const Segment& seg : p->segments) {
            QTextLine line = lineFor(p->layout.get(), seg.display, SelectionAffinity::Downstream);
            if (!line.isValid())
                continue;
            const qreal x = line.cursorToX(int(seg.display));
            const qreal top = paragraphTop + line.y();
            const QRectF box(x, top, seg.width, line.height());
            if (!box.intersects(rect.adjusted(-1, -1, 1, 1)))
                continue;
            DisplayUnit u{Range(start + seg.storage, seg.length), seg.width, seg.kind};
            drawDisplayUnit(painter, u, box, top + line.ascent(), QRectF(0, top, m_containerWidth, line.height()), context);
        }
    }
}

} // namespace kit
