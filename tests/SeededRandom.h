#pragma once
// A small random source for the reference tests: the same seed gives the same run on
// every machine and library, so a failing case can be named by its seed and step.

#include <QtGlobal>

class SeededRandom {
public:
    explicit SeededRandom(quint32 seed) : m_seed(seed) {}
    /// A number in [0, bound), or 0 when bound is not positive.
    qsizetype operator()(qsizetype bound)
    {
        m_seed = m_seed * 1664525u + 1013904223u;
        return bound <= 0 ? 0 : qsizetype((m_seed >> 8) % quint32(bound));
    }

private:
    quint32 m_seed;
};
