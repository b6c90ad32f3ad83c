/*
 * Finds "<#name#>" placeholders in a text storage and marks each one with a token type, a token
 * id, and an arrow cursor on its first character; folds use the same attributes with their own
 * type. Each token gets a fresh KELTokenId object, so a run of one id value is exactly one token
 * and adjacent tokens never merge. After a character edit, tokenizeTextStorage widens the edited
 * range over damaged tokens, clears it and rescans it. tokenizeUntokenizedText only adds
 * placeholders where no token lies yet, and setTokenType, removeTokenType and
 * detokenizePartialTokens create or dissolve whole tokens.
 */
#include "editor/KELTokenParser.h"

#include "kit/text/TextStorage.h"

#include <QCursor>
#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using kit::Range;
using kit::TextStorage;

namespace {
// The first "<#" at or after from in s (-1 when none). Eight characters at a time, each
// compared with '<' and the next with '#': a page of markup has a '<' every few words,
// and stopping at each of them cost more than reading the whole text.
qsizetype nextPlaceholderOpening(QStringView s, qsizetype from)
{
    const char16_t* d = s.utf16();
    const qsizetype n = s.size();
    qsizetype k = std::max<qsizetype>(from, 0);
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi16(short(u'<'));
    const __m128i hash = _mm_set1_epi16(short(u'#'));
    // k + 9 <= n keeps the load at k + 1 inside the text. A lane holding '<' followed by '#'
    // becomes all ones, and movemask turns it into two set bits, so half the lowest bit index is
    // the lane: a match in lane 3 sets bits 6 and 7 and gives k + 3.
    for (; k + 9 <= n; k += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k + 1));
        if (const int mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(here, lt), _mm_cmpeq_epi16(next, hash))))
            return k + std::countr_zero(unsigned(mask)) / 2;
    }
#endif
    // The remaining characters, or all of them without SSE2, are checked one pair at a time.
    for (; k + 1 < n; ++k)
        if (d[k] == u'<' && d[k + 1] == u'#')
            return k;
    return -1;
}
} // namespace

KELTokenParser& KELTokenParser::sharedTokenParser()
{
    static KELTokenParser parser;
    return parser;
}

KELTokenParser::KELTokenParser() : m_extraNameCharacters(QStringLiteral("_-. ()*&$!@%^{}[]=+\\|/?")) {}

bool KELTokenParser::isTokenNameCharacter(QChar c) const
{
    // Surrogate halves never belong to a name, so a character outside the Basic Multilingual Plane
    // ends one.
    if (c.isSurrogate())
        return false;
    if (c.isLetterOrNumber() || c.isMark())
        return true;
    // Besides letters, digits and marks, only the constructor's punctuation set, space included,
    // may appear in a name.
    return m_extraNameCharacters.contains(c);
}

KELTokenIdRef KELTokenParser::tokenIdAt(const TextStorage* ts, qsizetype index, Range* run)
{
    const QVariant v = ts->attribute(KELTokenIdAttributeName, index, run);
    return v.isValid() ? v.value<KELTokenIdRef>() : KELTokenIdRef();
}

int KELTokenParser::tokenTypeAt(const TextStorage* ts, qsizetype index)
{
    const QVariant v = ts->attribute(KELTokenTypeAttributeName, index);
    return v.isValid() ? v.toInt() : 0;
}

std::optional<QString> KELTokenParser::tokenNameInTextStorage(const TextStorage* ts, qsizetype index) const
{
    const qsizetype n = ts->length();
    // Needs "<#" at index. The closing "#>" is not checked, so "<#" followed by a non-name
    // character gives an empty name.
    if (index < 0 || index + 1 >= n || ts->characterAt(index) != QLatin1Char('<') || ts->characterAt(index + 1) != QLatin1Char('#'))
        return std::nullopt;
    qsizetype j = index + 2;
    while (j < n && isTokenNameCharacter(ts->characterAt(j)))
        ++j;
    return ts->substring(Range(index + 2, j - index - 2));
}

void KELTokenParser::textStorageDidProcessEditing(TextStorage* ts)
{
    // Only changes to characters trigger a rescan; edits to attributes alone, the parser's own
    // included, do not.
    if (ts->editedMask() & kit::TextStorageEditedCharacters)
        tokenizeTextStorage(ts, ts->editedRange());
}

void KELTokenParser::tokenizeTextStorage(TextStorage* ts, Range range)
{
    const qsizetype n = ts->length();
    if (range.location == kit::NotFound || range.location > n)
        return;
    range = Range::intersection(range, Range(0, n));
    // Widen over tokens that the edit damaged or touches.
    if (range.location > 0) {
        Range run;
        ts->attribute(KELTokenIdAttributeName, range.location - 1, &run, Range(0, range.location));
        const KELTokenIdRef id = tokenIdAt(ts, range.location - 1);
        if (id && qsizetype(id->length()) != run.length)
            range = Range::unionOf(range, run);
    }
    const qsizetype end = range.end();
    // Likewise at the end: a token whose run differs from its length, or starts before the end, is
    // taken in whole.
    if (end < n) {
        Range run;
        const KELTokenIdRef id = tokenIdAt(ts, end, &run);
        if (id && (qsizetype(id->length()) != run.length || run.location < end))
            range = Range::unionOf(range, run);
    }
    ts->beginEditing();
    // All token attributes in the widened range are cleared before the rescan, so no stale token
    // survives.
    clearTokenAttributes(ts, range);
    // Scan a copy of the range only: the whole text may be huge and typing keeps a gap in it.
    const qsizetype base = range.location;
    QString copy;
    QStringView s;
    if (range.length > 65536) {
        s = ts->stringView(range); // loading a file: no copy of it
    } else {
        copy = ts->substring(range);
        s = QStringView(copy);
    }
    const qsizetype stop = range.end();
    // Offsets into s are relative to base, so storage indices are converted both ways here.
    auto nextOpening = [&s, base](qsizetype i) -> qsizetype {
        const qsizetype at = nextPlaceholderOpening(s, i - base);
        return at < 0 ? -1 : base + at;
    };
    qsizetype i = range.location;
    while (i < stop) {
        const qsizetype p = nextOpening(i);
        if (p < 0)
            break;
        if (p + 2 >= stop)
            break;
        qsizetype j = p + 2;
        while (j < stop && isTokenNameCharacter(s.at(j - base)))
            ++j;
        // The closing "#>" needs two characters before stop.
        if (j >= stop || j >= stop - 1)
            break;
        // Example: "<##>" has an empty name, j is p + 2, and the token spans 4 characters. Without
        // "#>", the scan resumes at the first non-name character, which may open the next
        // placeholder.
        if (s.at(j - base) == QLatin1Char('#') && s.at(j + 1 - base) == QLatin1Char('>')) {
            setTokenType(KELTokenTypePlaceholder, ts, Range(p, j + 2 - p));
            i = j + 2;
        } else {
            i = j;
        }
    }
    ts->endEditing();
}

void KELTokenParser::tokenizeUntokenizedText(TextStorage* ts)
{
    // Fewer than 4 characters cannot hold even "<##>".
    if (ts->length() < 4)
        return;
    // One pass over the text without a copy: a large page without placeholders costs one
    // search for "<#"; attributes are touched only where a placeholder is found.
    const QStringView s = ts->stringView(Range(0, ts->length()));
    tokenizeUntokenized(ts, s, [s](qsizetype i) { return nextPlaceholderOpening(s, i); });
}

void KELTokenParser::tokenizeUntokenizedText(TextStorage* ts, const std::vector<qsizetype>& openings)
{
    if (ts->length() < 4 || openings.empty())
        return;
    // openings must hold ascending offsets of "<#" in this same text, as placeholderOpenings
    // returns. Since the scan index only grows, each search starts from the previous hit and never
    // revisits earlier entries.
    auto next = openings.begin();
    tokenizeUntokenized(ts, ts->stringView(Range(0, ts->length())), [&openings, &next](qsizetype i) -> qsizetype {
        next = std::lower_bound(next, openings.end(), i);
        return next == openings.end() ? -1 : *next;
    });
}

std::vector<qsizetype> KELTokenParser::placeholderOpenings(QStringView text)
{
    std::vector<qsizetype> openings;
    // Restarting at p + 1 finds every "<#" position, including one right after another.
    for (qsizetype p = nextPlaceholderOpening(text, 0); p >= 0; p = nextPlaceholderOpening(text, p + 1))
        openings.push_back(p);
    return openings;
}

template <class NextOpening>
void KELTokenParser::tokenizeUntokenized(TextStorage* ts, QStringView s, NextOpening&& nextOpening)
{
    const qsizetype n = s.size();
    bool editing = false;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype p = nextOpening(i);
        if (p < 0)
            break;
        // Fewer than four characters from p to the end cannot form "<##>".
        if (p + 3 >= n)
            break;
        qsizetype j = p + 2;
        while (j < n && isTokenNameCharacter(s.at(j)))
            ++j;
        if (j + 1 >= n)
            break;
        if (s.at(j) != QLatin1Char('#') || s.at(j + 1) != QLatin1Char('>')) {
            i = j;
            continue;
        }
        const Range placeholder(p, j + 2 - p);
        Range run;
        // Inside or over a token (a saved fold) already: left as it is.
        ts->attribute(KELTokenIdAttributeName, p, &run, placeholder);
        // Skipped when p already carries an id, or when the id run from p ends before the
        // placeholder does, meaning a token begins inside it.
        if (tokenIdAt(ts, p) || run.end() < placeholder.end()) {
            i = j + 2;
            continue;
        }
        // Editing begins only at the first placeholder set, so text without new placeholders
        // produces no edit.
        if (!editing) {
            ts->beginEditing();
            editing = true;
        }
        setTokenType(KELTokenTypePlaceholder, ts, placeholder);
        i = j + 2;
    }
    if (editing)
        ts->endEditing();
}

qsizetype KELTokenParser::countNewLines(const TextStorage* ts, Range range)
{
    // The lines that end in the range (their terminator whole inside it), and the last
    // line of the text when the range ends with it. Terminator to terminator: a fold of
    // the whole page counts its lines at the speed the text is read.
    const qsizetype n = ts->length();
    const qsizetype end = std::min(range.end(), n);
    qsizetype pos = std::max<qsizetype>(range.location, 0);
    qsizetype count = 0;
    while (pos < end) {
        const qsizetype t = ts->nextLineTerminator(pos, end);
        if (t == kit::NotFound) {
            if (end == n)
                ++count;
            break;
        }
        qsizetype lineEnd = t + 1;
        // A "\r\n" pair counts once, and a line whose '\n' lies past the range end is not counted.
        // Example: "a\nb" over (0, 3) counts the line ended at 1, then the final unterminated
        // line, 2 in all.
        if (ts->characterAt(t) == QLatin1Char('\r') && lineEnd < n && ts->characterAt(lineEnd) == QLatin1Char('\n'))
            ++lineEnd;
        if (lineEnd > end)
            break;
        ++count;
        pos = lineEnd;
    }
    return count;
}

void KELTokenParser::setTokenType(int type, TextStorage* ts, Range range)
{
    range = Range::intersection(range, Range(0, ts->length()));
    if (range.length <= 0)
        return;
    const qsizetype loc = range.location;
    const qsizetype end = range.end();
    ts->beginEditing();
    // Dissolve tokens that the new range would cut at either boundary.
    if (loc > 0) {
        Range run;
        // A run of 2 over loc - 1 and loc means one token covers both, so the new range would cut
        // it and that whole token is dissolved. The same test is made at end - 1 and end.
        ts->attribute(KELTokenIdAttributeName, loc - 1, &run, Range(loc - 1, 2));
        if (tokenIdAt(ts, loc - 1) && run.length == 2)
            removeTokenType(tokenTypeAt(ts, loc - 1), ts, run);
    }
    if (end < ts->length()) {
        Range run;
        ts->attribute(KELTokenIdAttributeName, end - 1, &run, Range(end - 1, 2));
        if (tokenIdAt(ts, end - 1) && run.length == 2)
            removeTokenType(tokenTypeAt(ts, end), ts, run);
    }
    // A fresh id object keeps this token distinct from any neighbour, even one of the same type.
    // Tokens lying wholly inside the range are overwritten.
    const qsizetype newLines = countNewLines(ts, range);
    ts->addAttribute(KELTokenTypeAttributeName, type, range);
    ts->addAttribute(KELTokenIdAttributeName, QVariant::fromValue(KELTokenId::tokenIdWithLength(quint64(range.length), quint64(newLines))), range);
    // Only the first character gets the arrow cursor.
    ts->addAttribute(kit::CursorAttributeName, int(Qt::ArrowCursor), Range(loc, 1));
    ts->endEditing();
}

void KELTokenParser::removeTokenType(int type, TextStorage* ts, Range range)
{
    range = Range::intersection(range, Range(0, ts->length()));
    if (range.length <= 0)
        return;
    ts->beginEditing();
    qsizetype i = range.location;
    while (i < range.end()) {
        Range run;
        ts->attribute(KELTokenIdAttributeName, i, &run, range);
        const KELTokenIdRef id = tokenIdAt(ts, i);
        // Tokens of the given type are cleared over their whole extent, even beyond range. Other
        // runs are skipped, and each step advances at least one character.
        if (id && tokenTypeAt(ts, i) == type) {
            Range whole;
            tokenIdAt(ts, i, &whole);
            clearTokenAttributes(ts, whole);
            i = std::max(whole.end(), i + 1);
        } else {
            i = std::max(run.end(), i + 1);
        }
    }
    ts->endEditing();
}

void KELTokenParser::clearTokenAttributes(TextStorage* ts, Range range)
{
    // Nested inside the callers' edits, so the three removals arrive as one change.
    ts->beginEditing();
    ts->removeAttribute(KELTokenTypeAttributeName, range);
    ts->removeAttribute(KELTokenIdAttributeName, range);
    ts->removeAttribute(kit::CursorAttributeName, range);
    ts->endEditing();
}

void KELTokenParser::detokenizePartialTokens(TextStorage* ts, Range range)
{
    const qsizetype n = ts->length();
    if (range.location == kit::NotFound || range.location < 0)
        return;
    // A non-empty range whose first character lies in a token that began earlier cuts that token.
    if (range.length > 0 && range.location < n) {
        Range run;
        if (tokenIdAt(ts, range.location, &run) && run.location < range.location)
            clearTokenAttributes(ts, run);
    }
    // The last character inside the range is checked, and for a caret that is the character before
    // it. So a caret at 4 inside the token 2..7 clears it, while a caret at 7 does not.
    const qsizetype last = range.location + range.length - 1;
    if (range.location + range.length > 0 && last < n) {
        Range run;
        if (tokenIdAt(ts, last, &run) && run.end() > range.location + range.length)
            clearTokenAttributes(ts, run);
    }
}

bool KELTokenParser::textStorageHasTokenStartingAtIndex(const TextStorage* ts, qsizetype index) const
{
    if (index < 0 || index >= ts->length())
        return false;
    const KELTokenIdRef id = tokenIdAt(ts, index);
    if (!id)
        return false;
    // A token starts at index when the previous character holds a different id object, or none.
    return index == 0 || tokenIdAt(ts, index - 1) != id;
}
