#pragma once
// The characters a colouring pass reads, by index into the whole text.
//
// Backed by a text storage, reads go through the storage's typing gap: a pass after a
// keystroke reads the few hundred characters it needs and the storage keeps its gap
// at the caret, instead of closing it (moving everything after the caret) so that the
// pass could hold one contiguous string. Backed by a string (checks, completion,
// tests), reads go to the string.

#include "kit/text/TextStorage.h"

#include <QString>
#include <QStringView>

class SyntaxText
{
public:
    /// Reads the string, which must outlive this object.
    SyntaxText(const QString& string) : m_string(&string) {}
    /// Reads the storage's characters as they are at each read.
    explicit SyntaxText(const kit::TextStorage* storage) : m_storage(storage) {}

    qsizetype size() const { return m_storage ? m_storage->length() : m_string->size(); }
    /// The character at i; a null character outside the text.
    QChar at(qsizetype i) const
    {
        if (m_masked && isMasked(i))
            return MaskCharacter;
        if (m_storage)
            return m_storage->characterAt(i);
        return i >= 0 && i < m_string->size() ? m_string->at(i) : QChar();
    }
    /// Reads every character inside `ranges` (sorted, apart) as one neutral letter,
    /// so a grammar takes a stretch of another language as a plain word.
    void setMask(const QList<kit::Range>* ranges) { m_masked = ranges && !ranges->isEmpty() ? ranges : nullptr; }
    static constexpr QChar MaskCharacter = QChar(u'x');
    /// What backs the text: a storage, else a string.
    const kit::TextStorage* storage() const { return m_storage; }
    const QString* string() const { return m_string; }
    /// A copy of part of the text (clipped to it).
    QString mid(qsizetype from, qsizetype length) const;
    /// Whether `what` stands at i.
    bool matchesAt(qsizetype i, QStringView what) const;
    /// Where `what` last begins at or before `from` (-1 when nowhere).
    qsizetype lastIndexOf(QStringView what, qsizetype from) const;

private:
    bool isMasked(qsizetype i) const
    {
        for (const kit::Range& r : *m_masked)
            if (i >= r.location && i < r.end())
                return true;
        return false;
    }
    const QList<kit::Range>* m_masked = nullptr;
    const QString* m_string = nullptr;
    const kit::TextStorage* m_storage = nullptr;
};
