/*
 * Reads parts of the text for a colouring pass, from either a storage or a string, with every
 * masked index read as MaskCharacter. When a mask or a storage is in play, matchesAt() compares
 * one character at a time through at() or characterAt(). lastIndexOf() builds on matchesAt(),
 * stepping back one start position at a time.
 */
#include "syntax/SyntaxText.h"

#include <algorithm>

QString SyntaxText::mid(qsizetype from, qsizetype length) const
{
    if (m_masked) {
        // With a mask, the unmasked copy is taken first and each masked index is then overwritten.
        // The index is `from + k`, so `from` must already lie inside the text for the mask
        // positions to line up.
        QString copy = m_storage ? m_storage->substring(kit::Range(from, length)) : m_string->mid(std::clamp<qsizetype>(from, 0, m_string->size()), std::max<qsizetype>(0, length));
        for (qsizetype k = 0; k < copy.size(); ++k)
            if (isMasked(from + k))
                copy[k] = MaskCharacter;
        return copy;
    }
    if (m_storage)
        return m_storage->substring(kit::Range(from, length));
    const qsizetype n = m_string->size();
    from = std::clamp<qsizetype>(from, 0, n);
    return m_string->mid(from, std::clamp<qsizetype>(length, 0, n - from));
}

bool SyntaxText::matchesAt(qsizetype i, QStringView what) const
{
    if (i < 0 || what.size() > size() - i)
        return false;
    if (m_masked) {
        for (qsizetype k = 0; k < what.size(); ++k)
            if (at(i + k) != what[k])
                return false;
        return true;
    }
    if (!m_storage)
        return QStringView(*m_string).mid(i, what.size()) == what;
    for (qsizetype k = 0; k < what.size(); ++k)
        if (m_storage->characterAt(i + k) != what[k])
            return false;
    return true;
}

qsizetype SyntaxText::lastIndexOf(QStringView what, qsizetype from) const
{
    if (!m_storage && !m_masked)
        return QStringView(*m_string).lastIndexOf(what, from);
    if (what.isEmpty())
        return std::min(from, size());
    // The search starts no later than the last place where `what` still fits. For example, with
    // size 10, a needle of length 3 and from 20, the search starts at 7.
    for (qsizetype i = std::min(from, size() - what.size()); i >= 0; --i)
        if (matchesAt(i, what))
            return i;
    return -1;
}
