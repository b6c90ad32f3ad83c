/*
 * Hands out small ids for strings under a mutex, appending each new string to a stable array whose
 * slot 0 holds the empty string, so id 0 answers both empty and unknown.
 */
#include "syntax/InternedStrings.h"

InternedStrings::InternedStrings(qsizetype capacity)
    : m_capacity(std::min(capacity, decltype(m_strings)::Capacity))
{
    m_strings.append(QString());
}

int InternedStrings::idOf(const QString& string)
{
    if (string.isEmpty())
        return 0;
    QMutexLocker lock(&m_mutex);
    const auto it = m_ids.constFind(string);
    if (it != m_ids.constEnd())
        return it.value();
    if (m_strings.size() >= m_capacity)
        return 0;
    const int id = int(m_strings.append(string));
    // An id of 0 or below is not remembered, so the same string is tried again on its next call;
    // the caller gets 0.
    if (id > 0)
        m_ids.insert(string, id);
    return std::max(id, 0);
}

const QString& InternedStrings::at(int id) const
{
    return id > 0 && id < m_strings.size() ? m_strings.at(id) : m_strings.at(0);
}
