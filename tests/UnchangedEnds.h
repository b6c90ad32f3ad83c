#pragma once

#include <QString>

#include <utility>

// How many characters two texts share at their start and, after that, at their end: a
// plain reference for what an edit or a reload changed.
inline std::pair<qsizetype, qsizetype> unchangedEnds(const QString& a, const QString& b)
{
    qsizetype start = 0;
    while (start < a.size() && start < b.size() && a[start] == b[start])
        ++start;
    qsizetype end = 0;
    while (end < a.size() - start && end < b.size() - start && a[a.size() - 1 - end] == b[b.size() - 1 - end])
        ++end;
    return {start, end};
}
