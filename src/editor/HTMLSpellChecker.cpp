/*
 * Spell-checks markup by walking the text and handing each run of letters, one word at a time, to
 * the base checker. Tags and PHP blocks are jumped over with the two static scanners, and entity
 * names such as "amp" in "&amp;" are skipped. A wrapped search goes on from the start of the text
 * back up to where it began. Words longer than LongestWord bypass the speller.
 */
#include "editor/HTMLSpellChecker.h"

#include <algorithm>

using kit::NotFound;
using kit::Range;

void HTMLSpellChecker::installAsSharedSpellChecker()
{
    kit::SpellChecker::setSharedSpellChecker(std::make_unique<HTMLSpellChecker>());
}

qsizetype HTMLSpellChecker::locationOfTagEndContainingIndex(qsizetype index, const QString& s)
{
    const qsizetype len = s.size();
    // At or next to the end there is nothing to scan; index + 1 may equal the length.
    if (index + 1 >= len)
        return index + 1;
    // For example in "a<b>c" with index 1 this returns 3, and in "x < y <i>" with index 2 the next
    // "<" comes first, so only the lone "<" is skipped.
    for (qsizetype j = index + 1; j < len; ++j) {
        if (s.at(j) == QLatin1Char('>'))
            return j;
        if (s.at(j) == QLatin1Char('<'))
            return index + 1;
    }
    return len;
}

qsizetype HTMLSpellChecker::locationOfPHPTagEndContainingIndex(qsizetype index, const QString& s)
{
    const qsizetype len = s.size();
    if (index + 2 >= len)
        return len;
    // The search starts two past index, after "<?"; for "<?php x ?>" at 0 it finds 8 and returns
    // 10.
    const qsizetype found = s.indexOf(QStringLiteral("?>"), index + 2);
    return found < 0 ? len : found + 2;
}

bool HTMLSpellChecker::isWordCorrect(const QString& word, int tag) const
{
    // A word within the limit goes to the speller; a longer one passes only if it is in the tag's
    // ignored words.
    if (word.size() <= LongestWord)
        return kit::SpellChecker::isWordCorrect(word, tag);
    return ignoredWords(tag).contains(word);
}

Range HTMLSpellChecker::checkSpellingOfString(
    const QString& s, qsizetype start, const QString& language, bool wrap, int tag, qint64* wordCount)
{
    const CheckPass pass(*this);
    const qsizetype len = s.size();
    if (len == 0)
        return Range(NotFound, 0);
    // A start past the end would never be reached again by a wrapped search.
    start = std::clamp<qsizetype>(start, 0, len);

    qsizetype pos = start;
    QChar previous = QLatin1Char(' ');
    // A start inside a word backs up to the word's first letter so the word is checked whole;
    // previous becomes the character before it for the entity test.
    if (start < len && s.at(start).isLetter()) {
        while (pos > 0 && s.at(pos - 1).isLetter())
            --pos;
        if (pos > 0)
            previous = s.at(pos - 1);
    }

    bool wrapped = false;
    for (;;) {
        while (pos < len) {
            const QChar c = s.at(pos);
            if (c.isLetter()) {
                qsizetype runEnd = pos;
                // The run covers every word character, but trailing non-letters are dropped from
                // the checked word (at least one character is kept); the scan still resumes at
                // runEnd.
                while (runEnd < len && isWordCharacter(s.at(runEnd)))
                    ++runEnd;
                qsizetype wordEnd = runEnd;
                while (wordEnd > pos + 1 && !s.at(wordEnd - 1).isLetter())
                    --wordEnd;
                // A run right after "&" and followed by ";" is an entity name and is not checked.
                const bool entityName
                    = previous == QLatin1Char('&') && runEnd < len && s.at(runEnd) == QLatin1Char(';');
                if (!entityName) {
                    const QString word = s.mid(pos, wordEnd - pos);
                    // The word is checked as a string of its own, so a miss is reported at pos
                    // with the word's length.
                    const Range r = kit::SpellChecker::checkSpellingOfString(word, 0, language, false, tag, wordCount);
                    if (r.location != NotFound)
                        return Range(pos, wordEnd - pos);
                }
                // After wrapping, a run that reaches past start means the whole text has been
                // seen.
                if (wrapped && runEnd > start)
                    return Range(NotFound, 0);
                pos = runEnd;
                continue;
            }
            qsizetype next = pos + 1;
            if (c == QLatin1Char('<')) {
                if (pos + 1 < len && s.at(pos + 1) == QLatin1Char('?'))
                    next = locationOfPHPTagEndContainingIndex(pos, s);
                else
                    next = locationOfTagEndContainingIndex(pos, s);
                // The scanners return a later index, and the max keeps the scan moving at least
                // one character.
                next = std::max(next, pos + 1);
            }
            previous = c;
            pos = next;
            // After wrapping, a non-letter step that reaches start ends the search with nothing
            // found.
            if (wrapped && pos >= start)
                return Range(NotFound, 0);
        }
        // The end is reached at most twice: once before and once after wrapping.
        if (!wrap || wrapped)
            return Range(NotFound, 0);
        wrapped = true;
        pos = 0;
        // The character before the text's start counts as a space, so no entity name is taken at
        // position 0.
        previous = QLatin1Char(' ');
    }
}
