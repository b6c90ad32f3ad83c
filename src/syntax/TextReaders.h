#pragma once
// Readers that go through a language's text character by character and tell where
// an end text a plain search would take lies inside the language's own text: a ">"
// or "<" in a quoted attribute value of a start tag. Stretches of another language
// inside (islands) read as letters.

#include "kit/Types.h"

#include <QList>

namespace textreaders {

// A start or end tag after its "<", read as a browser reads it.
class TagReader
{
public:
    void step(char16_t c)
    {
        const bool space = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
        switch (m_state) {
        case State::Name:
            if (space || c == u'/')
                m_state = State::BeforeAttribute;
            break;
        case State::BeforeAttribute:
            if (!space && c != u'/')
                m_state = State::Attribute;
            break;
        case State::Attribute:
            if (space)
                m_state = State::AfterAttribute;
            else if (c == u'/')
                m_state = State::BeforeAttribute;
            else if (c == u'=')
                m_state = State::BeforeValue;
            break;
        case State::AfterAttribute:
            if (c == u'=')
                m_state = State::BeforeValue;
            else if (c == u'/')
                m_state = State::BeforeAttribute;
            else if (!space)
                m_state = State::Attribute;
            break;
        case State::BeforeValue:
            if (c == u'"')
                m_state = State::Double;
            else if (c == u'\'')
                m_state = State::Single;
            else if (!space)
                m_state = State::Unquoted;
            break;
        case State::Double:
            if (c == u'"')
                m_state = State::BeforeAttribute;
            break;
        case State::Single:
            if (c == u'\'')
                m_state = State::BeforeAttribute;
            break;
        case State::Unquoted:
            if (space)
                m_state = State::BeforeAttribute;
            break;
        }
    }
    /// Whether `c`, read next, is part of a quoted value.
    bool hides(char16_t c) const
    {
        return (m_state == State::Double && c != u'"') || (m_state == State::Single && c != u'\'');
    }

private:
    enum class State { Name, BeforeAttribute, Attribute, AfterAttribute, BeforeValue, Double, Single, Unquoted };
    State m_state = State::Name;
};

// Reads on from where it last stopped while the text read is the same one (`from`).
template <class Reader>
class ReadOn
{
public:
    /// Whether the character at `index` of the text that begins at `from` is hidden.
    template <class Text>
    bool hiddenAt(const Text& text, qsizetype from, qsizetype index, const QList<kit::Range>& islands)
    {
        if (from != m_from || index < m_at) {
            m_from = m_at = from;
            m_reader = Reader();
        }
        for (; m_at < index; ++m_at) {
            bool masked = false;
            for (const kit::Range& r : islands)
                masked = masked || (m_at >= r.location && m_at < r.end());
            m_reader.step(masked ? u'x' : text.at(m_at).unicode());
        }
        return m_reader.hides(index < text.size() ? text.at(index).unicode() : 0);
    }

private:
    Reader m_reader;
    qsizetype m_from = -1;
    qsizetype m_at = -1;
};

} // namespace textreaders
