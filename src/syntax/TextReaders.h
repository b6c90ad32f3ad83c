#pragma once
// Readers that go through a language's text character by character and tell where
// an end text a plain search would take lies inside the language's own text: a ">"
// or "<" in a quoted attribute value of a start tag. Stretches of another language
// inside (islands) read as letters.

#include "kit/Types.h"

#include <QList>
#include <QString>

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

// PHP code after its "<?php", read as PHP reads it: a "?>" ends it at the top level and
// in a line comment, not inside a quoted string, a here-document or a block comment.
// Code inside a string ("{$a['k']}") is read as code until its brace closes.
class PHPReader
{
public:
    void step(char16_t c)
    {
        const bool newline = c == u'\n' || c == u'\r';
        const bool braceBefore = m_brace;
        m_brace = c == u'{';
        switch (m_state) {
        case State::Code:
            code(c);
            break;
        case State::Slash:
            m_state = State::Code;
            if (c == u'/')
                m_state = State::Line;
            else if (c == u'*') {
                m_state = State::Block;
                m_star = false;
            } else
                code(c);
            break;
        case State::Hash:
            // "#[" opens an attribute, which is code.
            m_state = c == u'[' || newline ? State::Code : State::Line;
            break;
        case State::Line:
            if (newline)
                m_state = State::Code;
            break;
        case State::Block:
            if (m_star && c == u'/')
                m_state = State::Code;
            m_star = c == u'*';
            break;
        case State::Quoted:
            if (m_escaped)
                m_escaped = false;
            else if (c == u'\\' && m_quote != 0)
                m_escaped = true;
            else if (c == m_quote)
                m_state = State::Code;
            else if (c == u'$' && braceBefore && m_quote != u'\'')
                enterCode();
            break;
        case State::HereOpen:
            hereOpen(c, newline);
            break;
        case State::HereLineStart:
            // The closing name may stand after blanks, followed by no name character.
            if (m_blank && m_matched == 0 && (c == u' ' || c == u'\t'))
                break;
            m_blank = false;
            if (m_matched < m_label.size() && c == m_label.at(m_matched).unicode()) {
                ++m_matched;
                break;
            }
            if (m_matched == m_label.size() && !isNameChar(c)) {
                m_state = State::Code;
                code(c);
                break;
            }
            m_matched = 0;
            m_blank = true;
            m_state = newline ? State::HereLineStart : State::HereLine;
            hereText(c, braceBefore);
            break;
        case State::HereLine:
            if (newline) {
                m_state = State::HereLineStart;
                m_matched = 0;
                m_blank = true;
            } else
                hereText(c, braceBefore);
            break;
        }
    }
    /// Whether a "?>" that begins with `c`, read next, is PHP's text rather than its end.
    bool hides(char16_t) const
    {
        return m_state == State::Block || m_state == State::Quoted || m_state == State::HereLine
            || m_state == State::HereLineStart;
    }

private:
    static bool isNameChar(char16_t c)
    {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c >= 0x80;
    }
    void code(char16_t c)
    {
        m_lessThans = c == u'<' ? m_lessThans + 1 : 0;
        if (c == u'\'' || c == u'"' || c == u'`') {
            m_state = State::Quoted;
            m_quote = c;
            m_escaped = false;
        } else if (c == u'/')
            m_state = State::Slash;
        else if (c == u'#')
            m_state = State::Hash;
        else if (c == u'{' && !m_frames.isEmpty())
            ++m_frames.last().depth;
        else if (c == u'}' && !m_frames.isEmpty() && m_frames.last().depth-- == 0) {
            // The code inside a string ends: the string goes on.
            const Frame f = m_frames.takeLast();
            m_state = f.state;
            m_quote = f.quote;
            m_label = f.label;
            m_nowdoc = f.nowdoc;
            m_escaped = false;
        } else if (m_lessThans == 3) {
            m_state = State::HereOpen;
            m_lessThans = 0;
            m_label.clear();
            m_pending.clear();
            m_quote = 0;
            m_quoted = false;
            m_closed = false;
        }
    }
    // "<<<", blanks, the name (quoted or not), the end of the line; anything else was
    // no here-document: what was read after "<<<" is code.
    void hereOpen(char16_t c, bool newline)
    {
        const bool blank = c == u' ' || c == u'\t';
        if (newline && !m_label.isEmpty() && (!m_quoted || m_closed)) {
            m_state = State::HereLineStart;
            m_nowdoc = m_quote == u'\'';
            m_matched = 0;
            m_blank = true;
            return;
        }
        m_pending.append(QChar(c));
        if (m_closed) {
        } else if (blank && m_label.isEmpty() && !m_quoted) {
            return;
        } else if ((c == u'\'' || c == u'"') && m_label.isEmpty() && !m_quoted) {
            m_quote = c;
            m_quoted = true;
            return;
        } else if (m_quoted && c == m_quote && !m_label.isEmpty()) {
            m_closed = true;
            return;
        } else if (isNameChar(c) && (!m_label.isEmpty() || !(c >= u'0' && c <= u'9'))) {
            m_label.append(QChar(c));
            return;
        }
        m_state = State::Code;
        const QString read = m_pending;
        m_pending.clear();
        for (const QChar ch : read)
            step(ch.unicode());
    }
    void hereText(char16_t c, bool braceBefore)
    {
        if (c == u'$' && braceBefore && !m_nowdoc)
            enterCode();
    }
    void enterCode()
    {
        m_frames.append(Frame { m_state, m_quote, m_label, m_nowdoc, 0 });
        m_state = State::Code;
        m_lessThans = 0;
    }
    enum class State { Code, Slash, Hash, Line, Block, Quoted, HereOpen, HereLineStart, HereLine };
    struct Frame {
        State state;
        char16_t quote;
        QString label;
        bool nowdoc;
        int depth;
    };
    State m_state = State::Code;
    char16_t m_quote = 0;
    bool m_escaped = false;
    bool m_star = false;
    bool m_brace = false;
    bool m_quoted = false;
    bool m_closed = false;
    bool m_nowdoc = false;
    bool m_blank = true;
    int m_lessThans = 0;
    qsizetype m_matched = 0;
    QString m_label;
    QString m_pending;
    QList<Frame> m_frames;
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
