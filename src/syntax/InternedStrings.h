#pragma once
// Strings kept once for the whole process and named by a small number: the
// element names, languages and icons that hundreds of thousands of outline items
// share. A table holds at most `capacity` strings and never lets one go, so only
// strings likely to come again belong in it.

#include "syntax/StableArray.h"

#include <QHash>
#include <QMutex>
#include <QString>

class InternedStrings
{
public:
    explicit InternedStrings(qsizetype capacity);
    InternedStrings(const InternedStrings&) = delete;
    InternedStrings& operator=(const InternedStrings&) = delete;

    /// The id of the string, added when new; 0 for an empty string and when the
    /// table is full.
    int idOf(const QString& string);
    /// The string of an id (an empty string for 0 or an unknown id). Safe from any
    /// thread; the reference stays good for the life of the table.
    const QString& at(int id) const;
    qsizetype size() const { return m_strings.size(); }

private:
    qsizetype m_capacity;
    QMutex m_mutex;
    QHash<QString, int> m_ids;
    StableArray<QString, 10, 64> m_strings;
};
