#pragma once
// What the last checks of texts found, kept while those texts come to no more than a
// bound: a page checked again after an edit elsewhere holds the same style sheets and
// scripts in its head as before, and their checks are much of the cost of checking a
// page that is not large. Safe to share between the threads that check.

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

template<typename Key, typename Found>
class KELRecentChecks {
public:
    /// `mostCharacters`: the most characters of text kept in all; a text longer than
    /// `longestKept` is not kept (checking it costs little beside the rest of its page
    /// only when it is short, and a long one would keep its whole text alive).
    KELRecentChecks(qsizetype mostCharacters, qsizetype longestKept) : m_mostCharacters(mostCharacters), m_longestKept(longestKept) {}

    std::optional<Found> find(const Key& key) const
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_found.constFind(key);
        return it == m_found.constEnd() ? std::nullopt : std::optional<Found>(*it);
    }

    void keep(const Key& key, const Found& found, qsizetype characters)
    {
        if (characters > m_longestKept)
            return;
        const std::lock_guard lock(m_mutex);
        if (m_found.contains(key))
            return;
        // Full: begin again with the texts met from now on.
        if (m_characters + characters > m_mostCharacters) {
            m_found.clear();
            m_characters = 0;
        }
        m_found.insert(key, found);
        m_characters += characters;
    }

    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_found.clear();
        m_characters = 0;
    }

private:
    const qsizetype m_mostCharacters;
    const qsizetype m_longestKept;
    mutable std::mutex m_mutex;
    QHash<Key, Found> m_found;
    qsizetype m_characters = 0;
};
