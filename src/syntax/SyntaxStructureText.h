#pragma once
// A text matcher of the grammar: literal values (compared without regard to
// case), a run of characters from a set, exclusions and an escape character.

#include "kit/Types.h"
#include "syntax/SyntaxCharacterSet.h"
#include "syntax/SyntaxText.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

class SyntaxXMLNode;

/// The "unlimited" marker of occurrence counts and lengths.
inline constexpr quint64 SyntaxUnlimited = std::numeric_limits<quint64>::max();

class SyntaxStructureText
{
public:
    SyntaxStructureText() = default;
    explicit SyntaxStructureText(const SyntaxXMLNode& node);

    /// Reads the children of a "values" or "exclude" element: the text of each
    /// child, whatever its name; a child without text gives the empty value.
    static QStringList readValuesNode(const SyntaxXMLNode& node);
    static SyntaxCharacterSet readCharacterSetNode(const SyntaxXMLNode& node);

    quint64 minCharLength() const { return m_minCharLength; }
    quint64 maxCharLength() const { return m_maxCharLength; }
    bool matchOutsideRange() const { return m_matchOutsideRange; }
    bool endOfContents() const { return m_endOfContents; }
    const std::optional<SyntaxCharacterSet>& characters() const { return m_characters; }
    const std::optional<QStringList>& values() const { return m_values; }
    const std::optional<QStringList>& excludeValues() const { return m_excludeValues; }
    char16_t escapeChar() const { return m_escapeChar; }
    /// An end text that closes a here-document: a line holding only the name that
    /// followed the nearest "<<<" before it (blanks may indent it).
    bool hereDocumentEnd() const { return m_hereDocumentEnd; }
    void setHereDocumentEnd(bool v)
    {
        m_hereDocumentEnd = v;
        updateEdgeFilters();
    }

    void setMinCharLength(quint64 v)
    {
        m_minCharLength = v;
        updateEdgeFilters();
    }
    void setMaxCharLength(quint64 v) { m_maxCharLength = v; }
    void setMatchOutsideRange(bool v)
    {
        m_matchOutsideRange = v;
        updateEdgeFilters();
    }
    void setEndOfContents(bool v) { m_endOfContents = v; }
    void setCharacters(std::optional<SyntaxCharacterSet> set)
    {
        m_characters = std::move(set);
        updateEdgeFilters();
    }
    void setValues(std::optional<QStringList> values);
    void setExcludeValues(std::optional<QStringList> values);
    void setEscapeChar(char16_t c) { m_escapeChar = c; }

    /// The longest value; else the character run's maximum, or 500 when unlimited.
    qsizetype maxLength() const;

    /// Length of the longest match anchored at the range's start (atEnd false) or
    /// ending at its end (atEnd true); kit::NotFound when nothing matches.
    qsizetype longestMatchInString(const SyntaxText& string, kit::Range range, bool atEnd) const
    {
        // The engine asks at nearly every character and most answers are a quick
        // no from the edge character: that much is answered here, without a call.
        if (edgeRejects(string, range, atEnd))
            return kit::NotFound;
        // Values that all start with the same character ("<!--", "</", "<?php")
        // mostly differ at the next.
        if (m_second.active && !atEnd) {
            const qsizetype next = range.location + 1;
            if (range.length < 2 || next >= string.size() || m_second.rejects(string.at(next).unicode()))
                return kit::NotFound;
        }
        return fullMatchInString(string, range, atEnd);
    }
    /// Whether the edge character alone says longestMatchInString() finds nothing
    /// (false when only the full test can tell).
    bool edgeRejects(const SyntaxText& string, kit::Range range, bool atEnd) const
    {
        if (!m_first.active)
            return false;
        const qsizetype n = string.size();
        if (range.location < 0 || range.location > n)
            return true;
        const qsizetype length = std::clamp<qsizetype>(range.length, 0, n - range.location);
        if (!m_matchOutsideRange) {
            if (length == 0)
                return true;
            const char16_t edge = string.at(atEnd ? range.location + length - 1 : range.location).unicode();
            return (atEnd ? m_last : m_first).rejects(edge);
        }
        // A match outside the range begins right after it (at its end) or ends right
        // before it (at its start); the end of the text is left to the full test.
        const qsizetype at = atEnd ? range.location + length : range.location - 1;
        return at >= 0 && at < n && (atEnd ? m_first : m_last).rejects(string.at(at).unicode());
    }
    /// For a scan over the text as an end text (atEnd): whether the quick test turns
    /// away every match when the edge character is `c` (the last of a non-empty range,
    /// or for a match outside the range the one right after it).
    bool endRejectsEdge(char16_t c) const
    {
        return m_first.active && (m_matchOutsideRange ? m_first : m_last).rejects(c);
    }
    /// Whether the quick test is on at all (else it turns nothing away).
    bool hasEdgeTest() const { return m_first.active; }
    /// The same answer as longestMatchInString() without the quick test of the edge
    /// character: what that test must never change.
    qsizetype fullMatchForTesting(const SyntaxText& string, kit::Range range, bool atEnd) const
    {
        return fullMatchInString(string, range, atEnd);
    }
    /// Whether a match anchored at a range's start may begin with the character
    /// (false only when it surely cannot).
    bool mayBeginWith(QChar c) const { return m_matchOutsideRange || !m_first.rejects(c.unicode()); }
    /// Whether a match anchored at a range's start may begin with `c` and then `next`
    /// (false only when it surely cannot).
    bool mayBeginWith(QChar c, QChar next) const
    {
        return mayBeginWith(c) && !(m_second.active && m_second.rejects(next.unicode()));
    }
    /// The value test alone, over the given list (lower-cased copies in `lowered`).
    qsizetype longestMatchInString(
        const SyntaxText& string, kit::Range range, const QStringList& lowered, bool atEnd) const;

private:
    // The ASCII characters a match can begin (first) or end (last) with: the colouring
    // engine asks at nearly every character, and most answers are a quick no. A
    // character outside ASCII always goes on to the full test.
    struct EdgeFilter {
        bool active = false;
        std::array<quint64, 2> bits { 0, 0 };
        void add(char16_t c) { bits[c >> 6] |= quint64(1) << (c & 63); }
        bool rejects(char16_t c) const { return active && c < 128 && !((bits[c >> 6] >> (c & 63)) & 1); }
    };
    // The values of a list by the lower-cased first (or last) character: an ASCII
    // character has a slot of its own, all others share the last one, and empty
    // values are in every slot. Indexes ascend, so the first listed still wins.
    struct ValueIndex {
        static constexpr size_t Slots = 129;
        std::vector<quint32> offsets; // Slots + 1 entries; empty when not built
        std::vector<quint32> items;
        void build(const QStringList& lowered, bool byLast);
    };
    struct ValueIndexes {
        ValueIndex byFirst;
        ValueIndex byLast;
        void build(const QStringList& lowered);
    };
    void updateEdgeFilters();
    qsizetype fullMatchInString(const SyntaxText& string, kit::Range range, bool atEnd) const;
    qsizetype matchHereDocumentEnd(const SyntaxText& string, kit::Range range, bool atEnd) const;
    qsizetype matchValues(const SyntaxText& s, kit::Range range, const QStringList& lowered, bool atEnd,
        const ValueIndexes* index = nullptr) const;

    quint64 m_minCharLength = 1;
    quint64 m_maxCharLength = SyntaxUnlimited;
    bool m_matchOutsideRange = false;
    bool m_endOfContents = false;
    std::optional<SyntaxCharacterSet> m_characters;
    std::optional<QStringList> m_values;
    std::optional<QStringList> m_excludeValues;
    // Lower-cased copies, so matching allocates nothing.
    QStringList m_loweredValues;
    QStringList m_loweredExcludes;
    ValueIndexes m_valueIndex;
    ValueIndexes m_excludeIndex;
    char16_t m_escapeChar = 0;
    bool m_hereDocumentEnd = false;
    EdgeFilter m_first;
    EdgeFilter m_last;
    // The ASCII characters a match anchored at the start has second: on only when
    // the match is one of the values, each at least two characters long.
    EdgeFilter m_second;
};
