#include "components/KELComponentSelection.h"

#include <QSet>

#include <algorithm>
#include <vector>

using kit::Range;

namespace {

// One piece of markup: a start or end tag, or something read whole (a comment, a PHP
// block, a declaration, a script or style with its contents).
struct Piece {
    enum Kind { Start, End, Whole };
    qsizetype start = 0;
    qsizetype end = 0;
    Kind kind = Whole;
    QString name; // lower case, for tags
    bool opens = false; // a start tag that has contents and an end
};

const QSet<QString>& voidElements()
{
    static const QSet<QString> names { QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("br"), QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"), QStringLiteral("img"), QStringLiteral("input"), QStringLiteral("link"),
        QStringLiteral("meta"), QStringLiteral("param"), QStringLiteral("source"), QStringLiteral("track"), QStringLiteral("wbr") };
    return names;
}

const QSet<QString>& blockElements()
{
    static const QSet<QString> names { QStringLiteral("address"), QStringLiteral("article"), QStringLiteral("aside"),
        QStringLiteral("blockquote"), QStringLiteral("details"), QStringLiteral("dialog"), QStringLiteral("div"), QStringLiteral("dl"),
        QStringLiteral("fieldset"), QStringLiteral("figcaption"), QStringLiteral("figure"), QStringLiteral("footer"), QStringLiteral("form"),
        QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"),
        QStringLiteral("header"), QStringLiteral("hgroup"), QStringLiteral("hr"), QStringLiteral("main"), QStringLiteral("menu"),
        QStringLiteral("nav"), QStringLiteral("ol"), QStringLiteral("p"), QStringLiteral("pre"), QStringLiteral("section"),
        QStringLiteral("table"), QStringLiteral("ul"), QStringLiteral("li"), QStringLiteral("dd"), QStringLiteral("dt") };
    return names;
}

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u':' || c == u'_';
}

// The pieces of markup of the text in `within`, in order.
std::vector<Piece> piecesOf(QStringView text, Range within)
{
    std::vector<Piece> pieces;
    const qsizetype end = std::min(within.end(), text.size());
    auto closeAfter = [&](qsizetype from, QStringView mark) {
        const qsizetype at = text.indexOf(mark, from);
        return at < 0 || at + mark.size() > end ? end : at + mark.size();
    };
    for (qsizetype i = text.indexOf(u'<', std::max<qsizetype>(0, within.location)); i >= 0 && i < end; i = text.indexOf(u'<', i)) {
        Piece piece;
        piece.start = i;
        const QStringView rest = text.mid(i);
        if (rest.startsWith(u"<!--")) {
            piece.end = closeAfter(i + 4, u"-->");
        } else if (rest.startsWith(u"<?")) {
            piece.end = closeAfter(i + 2, u"?>");
        } else if (rest.startsWith(u"<!")) {
            piece.end = closeAfter(i + 2, u">");
        } else if (i + 1 < end && (text.at(i + 1).isLetter() || (text.at(i + 1) == u'/' && i + 2 < end && text.at(i + 2).isLetter()))) {
            const bool closing = text.at(i + 1) == u'/';
            qsizetype p = i + (closing ? 2 : 1);
            const qsizetype nameStart = p;
            while (p < end && isNameCharacter(text.at(p)))
                ++p;
            piece.name = text.mid(nameStart, p - nameStart).toString().toLower();
            // To the tag's end, past quoted values.
            QChar quote;
            while (p < end && (!quote.isNull() || text.at(p) != u'>')) {
                const QChar c = text.at(p);
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'<') {
                    break; // a tag never closed: it ends where the next one starts
                }
                ++p;
            }
            piece.end = p < end && text.at(p) == u'>' ? p + 1 : p;
            piece.kind = closing ? Piece::End : Piece::Start;
            if (!closing) {
                const bool selfClosing = piece.end - 2 > i && text.at(piece.end - 2) == u'/';
                piece.opens = !selfClosing && !voidElements().contains(piece.name);
                static const QSet<QString> raw { QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("textarea"),
                    QStringLiteral("title") };
                if (piece.opens && raw.contains(piece.name)) {
                    // Read whole with its contents, which are no markup.
                    const qsizetype closer = text.indexOf(QString(QStringLiteral("</") + piece.name), piece.end, Qt::CaseInsensitive);
                    piece.end = closer < 0 || closer >= end ? end : closeAfter(closer, u">");
                    piece.kind = Piece::Whole;
                    piece.opens = false;
                }
            }
        } else {
            ++i;
            continue;
        }
        piece.end = std::max(piece.end, i + 1);
        pieces.push_back(piece);
        i = piece.end;
    }
    return pieces;
}

// The start tag that the end tag at `index` closes, looked for before it; -1 when none.
qsizetype openerOf(const std::vector<Piece>& pieces, size_t index)
{
    const QString& name = pieces[index].name;
    std::vector<QString> closed;
    for (size_t k = index; k-- > 0;) {
        const Piece& p = pieces[k];
        if (p.kind == Piece::End) {
            closed.push_back(p.name);
        } else if (p.kind == Piece::Start && p.opens) {
            if (!closed.empty() && closed.back() == p.name)
                closed.pop_back();
            else if (closed.empty() && p.name == name)
                return qsizetype(k);
        }
    }
    return -1;
}

// The end tag that closes the start tag at `index`, looked for after `from`; -1 when
// none does before an element round them both ends.
qsizetype closerOf(const std::vector<Piece>& pieces, size_t index, size_t from)
{
    const QString& name = pieces[index].name;
    std::vector<QString> open;
    for (size_t k = from; k < pieces.size(); ++k) {
        const Piece& p = pieces[k];
        if (p.kind == Piece::Start && p.opens) {
            open.push_back(p.name);
        } else if (p.kind == Piece::End) {
            const auto it = std::find(open.rbegin(), open.rend(), p.name);
            if (it != open.rend())
                open.erase(std::prev(it.base()), open.end());
            else if (p.name == name)
                return qsizetype(k);
            else
                return -1; // the end of an element the start tag is inside
        }
    }
    return -1;
}

} // namespace

namespace KELComponentSelection {

Range wholeElementsRange(QStringView page, Range selection, Range bounds)
{
    if (selection.length <= 0 || selection.location < bounds.location || selection.end() > bounds.end() || bounds.end() > page.size())
        return selection;
    const std::vector<Piece> pieces = piecesOf(page, bounds);
    qsizetype s = selection.location;
    qsizetype e = selection.end();
    // Ends inside a tag, a comment, PHP or a script take it whole.
    for (const Piece& p : pieces) {
        if (p.start < s && s < p.end)
            s = p.start;
        if (p.start < e && e < p.end)
            e = p.end;
    }
    // Ends inside a character reference ("&am|p;") take it whole.
    auto referenceAround = [&](qsizetype at) -> Range {
        qsizetype from = at;
        while (from > bounds.location && at - from < 32 && (page.at(from - 1).isLetterOrNumber() || page.at(from - 1) == u'#'))
            --from;
        if (from <= bounds.location || page.at(from - 1) != u'&')
            return Range(kit::NotFound, 0);
        qsizetype to = at;
        while (to < bounds.end() && to - from < 32 && (page.at(to).isLetterOrNumber() || page.at(to) == u'#'))
            ++to;
        if (to >= bounds.end() || page.at(to) != u';')
            return Range(kit::NotFound, 0);
        return Range(from - 1, to + 1 - (from - 1));
    };
    if (const Range r = referenceAround(s); r.location != kit::NotFound && r.location < s)
        s = r.location;
    if (const Range r = referenceAround(e); r.location != kit::NotFound && r.end() > e && r.location < e)
        e = r.end();
    // Then whole elements, until what is taken holds no end without its start nor a
    // start (that has an end in the page) without its end.
    for (int round = 0; round < 1000; ++round) {
        bool changed = false;
        std::vector<size_t> open;
        size_t k = 0;
        while (k < pieces.size() && pieces[k].start < s)
            ++k;
        size_t after = k;
        for (; k < pieces.size() && pieces[k].end <= e && !changed; ++k) {
            after = k + 1;
            const Piece& p = pieces[k];
            if (p.kind == Piece::Start && p.opens) {
                open.push_back(k);
            } else if (p.kind == Piece::End) {
                const auto it = std::find_if(open.rbegin(), open.rend(), [&](size_t o) { return pieces[o].name == p.name; });
                if (it != open.rend()) {
                    open.erase(std::prev(it.base()), open.end());
                } else if (const qsizetype opener = openerOf(pieces, k); opener >= 0) {
                    s = pieces[size_t(opener)].start;
                    changed = true;
                } else {
                    // No start to take along (a page closing what it never opened):
                    // the selection starts after it.
                    s = p.end;
                    changed = true;
                }
            }
        }
        for (auto it = open.begin(); it != open.end() && !changed; ++it) {
            if (const qsizetype closer = closerOf(pieces, *it, after); closer >= 0) {
                e = std::max(e, pieces[size_t(closer)].end);
            } else {
                // Its end cannot be found (the page leaves it open, or closes what
                // holds it first): the selection ends before it.
                e = pieces[*it].start;
            }
            changed = true;
        }
        e = std::max(e, s);
        if (!changed)
            break;
    }
    return Range(s, e - s);
}

Range rangeClearOfEnclosing(QStringView page, Range selection, Range bounds, const QSet<QString>& inserted)
{
    // The elements an inserted one cannot sit in: a link holds no link.
    struct Rule {
        QLatin1StringView inserted;
        QLatin1StringView enclosing;
    };
    static constexpr Rule rules[] = { { QLatin1StringView("a"), QLatin1StringView("a") } };
    QSet<QString> refused;
    for (const Rule& rule : rules) {
        if (inserted.contains(QString(rule.inserted)))
            refused.insert(QString(rule.enclosing));
    }
    if (refused.isEmpty() || selection.location < bounds.location || selection.end() > bounds.end() || bounds.end() > page.size())
        return selection;
    const std::vector<Piece> pieces = piecesOf(page, bounds);
    // The elements open where the selection starts, outermost first.
    std::vector<size_t> open;
    for (size_t k = 0; k < pieces.size() && pieces[k].end <= selection.location; ++k) {
        const Piece& p = pieces[k];
        if (p.kind == Piece::Start && p.opens) {
            open.push_back(k);
        } else if (p.kind == Piece::End) {
            const auto it = std::find_if(open.rbegin(), open.rend(), [&](size_t o) { return pieces[o].name == p.name; });
            if (it != open.rend())
                open.erase(std::prev(it.base()), open.end());
        }
    }
    for (const size_t opener : open) {
        if (!refused.contains(pieces[opener].name))
            continue;
        const qsizetype closer = closerOf(pieces, opener, opener + 1);
        // One the page never closes (or closes past the selection's end) is left as it is.
        if (closer < 0 || pieces[size_t(closer)].start < selection.end())
            continue;
        if (selection.length == 0)
            return Range(pieces[size_t(closer)].end, 0);
        return Range(pieces[opener].start, pieces[size_t(closer)].end - pieces[opener].start);
    }
    return selection;
}

QString withNestingMended(const QString& insert)
{
    const std::vector<Piece> pieces = piecesOf(insert, Range(0, insert.size()));
    enum Action { Keep, Drop, ToDivision };
    std::vector<Action> actions(pieces.size(), Keep);
    struct Open {
        size_t index;
        QString name;
    };
    std::vector<Open> open;
    for (size_t k = 0; k < pieces.size(); ++k) {
        const Piece& p = pieces[k];
        if (p.kind == Piece::Start) {
            // A link inside a link: the one round it stands, this one's text stays.
            if (p.name == QLatin1String("a") && std::any_of(open.begin(), open.end(), [&](const Open& o) { return o.name == QLatin1String("a") && actions[o.index] != Drop; }))
                actions[k] = Drop;
            // A block inside a paragraph or a span: those round it become divisions.
            if (blockElements().contains(p.name))
                for (const Open& o : open)
                    if ((o.name == QLatin1String("p") || o.name == QLatin1String("span")) && actions[o.index] == Keep)
                        actions[o.index] = ToDivision;
            if (p.opens)
                open.push_back({ k, p.name });
        } else if (p.kind == Piece::End) {
            const auto it = std::find_if(open.rbegin(), open.rend(), [&](const Open& o) { return o.name == p.name; });
            if (it == open.rend())
                continue;
            actions[k] = actions[it->index];
            open.erase(std::prev(it.base()), open.end());
        }
    }
    QString out;
    out.reserve(insert.size());
    qsizetype from = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        if (actions[k] == Keep)
            continue;
        const Piece& p = pieces[k];
        out += QStringView(insert).mid(from, p.start - from);
        if (actions[k] == ToDivision) {
            const qsizetype nameAt = p.start + (p.kind == Piece::End ? 2 : 1);
            out += QStringView(insert).mid(p.start, nameAt - p.start);
            out += QStringLiteral("div");
            out += QStringView(insert).mid(nameAt + p.name.size(), p.end - nameAt - p.name.size());
        }
        from = p.end;
    }
    out += QStringView(insert).mid(from);
    return out;
}

} // namespace KELComponentSelection
