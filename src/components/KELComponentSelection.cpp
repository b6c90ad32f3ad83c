#include "components/KELComponentSelection.h"

#include "html/KELHTML5TagChecker.h"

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
    int element = -1; // the element it opens or closes (in a Structure)
};

const QSet<QString>& voidElements()
{
    static const QSet<QString> names { QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("br"), QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"), QStringLiteral("img"), QStringLiteral("input"), QStringLiteral("link"),
        QStringLiteral("meta"), QStringLiteral("param"), QStringLiteral("source"), QStringLiteral("track"), QStringLiteral("wbr"),
        QStringLiteral("keygen"), QStringLiteral("basefont"), QStringLiteral("isindex"), QStringLiteral("frame") };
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

const TagChecker& table()
{
    return KELHTML5TagChecker::sharedInstance();
}

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u':' || c == u'_';
}

QString lowerName(QStringView name)
{
    QString out(name.size(), Qt::Uninitialized);
    QChar* to = out.data();
    for (const QChar c : name)
        *to++ = c.unicode() < 128 ? QChar(char16_t(c.unicode() >= u'A' && c.unicode() <= u'Z' ? c.unicode() + 32 : c.unicode())) : c.toLower();
    return out;
}

// The piece of markup at or after `from` (before `end`); false when there is none.
bool nextPiece(QStringView text, qsizetype from, qsizetype end, Piece& piece)
{
    auto closeAfter = [&](qsizetype at, QStringView mark) {
        const qsizetype found = text.indexOf(mark, at);
        return found < 0 || found + mark.size() > end ? end : found + mark.size();
    };
    for (qsizetype i = text.indexOf(u'<', from); i >= 0 && i < end; i = text.indexOf(u'<', i + 1)) {
        piece = Piece();
        piece.start = i;
        const QStringView rest = text.mid(i, std::min<qsizetype>(end - i, 4));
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
            piece.name = lowerName(text.mid(nameStart, p - nameStart));
            // To the tag's end, past quoted values and PHP.
            QChar quote;
            while (p < end && (!quote.isNull() || text.at(p) != u'>')) {
                const QChar c = text.at(p);
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'<') {
                    if (p + 1 < end && text.at(p + 1) == u'?') {
                        p = closeAfter(p + 2, u"?>");
                        continue;
                    }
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
                    QStringLiteral("title"), QStringLiteral("xmp") };
                if (piece.opens && raw.contains(piece.name)) {
                    // Read whole with its contents, which are no markup.
                    const qsizetype closer = text.indexOf(QString(QStringLiteral("</") + piece.name), piece.end, Qt::CaseInsensitive);
                    piece.end = closer < 0 || closer >= end ? end : closeAfter(closer, u">");
                    piece.kind = Piece::Whole;
                    piece.opens = false;
                }
            }
        } else {
            continue;
        }
        piece.end = std::max(piece.end, i + 1);
        return true;
    }
    return false;
}

// --- The elements of a page as an HTML parser builds them: end tags left out are
// implied where HTML implies them (a list item by the next, a paragraph by a block).

struct Element {
    QString name;
    qsizetype start = 0; // of its start tag
    qsizetype tagEnd = 0; // of its start tag
    qsizetype contentEnd = -1; // where its contents end (-1: not known yet)
    qsizetype end = -1; // after its end tag, or where its end is implied
    bool closedByTag = false;
    bool unclosed = false; // open to the end of the body
    int parent = -1;
};

// The open element (an index into `open`, from the top) that a start tag ends; -1 when none.
template <typename NameAt>
int impliedlyEnded(int count, NameAt nameAt, const QString& name)
{
    const TagChecker& t = table();
    static const QSet<QString> passedByItems { QStringLiteral("address"), QStringLiteral("div"), QStringLiteral("p") };
    const bool item = name == QLatin1String("li");
    const bool term = name == QLatin1String("dt") || name == QLatin1String("dd");
    if (item || term) {
        for (int k = count - 1; k >= 0; --k) {
            const QString& n = nameAt(k);
            if (item ? n == QLatin1String("li") : (n == QLatin1String("dt") || n == QLatin1String("dd")))
                return k;
            if (!passedByItems.contains(n) && !t.phrasingElements().contains(n))
                break;
        }
    }
    const QSet<QString>* paragraphEnders = t.impliedEndStartTags(QStringLiteral("p"));
    if (paragraphEnders && paragraphEnders->contains(name)) {
        static const QSet<QString> scope { QStringLiteral("applet"), QStringLiteral("caption"), QStringLiteral("html"),
            QStringLiteral("table"), QStringLiteral("td"), QStringLiteral("th"), QStringLiteral("marquee"), QStringLiteral("object"),
            QStringLiteral("template"), QStringLiteral("button") };
        for (int k = count - 1; k >= 0; --k) {
            const QString& n = nameAt(k);
            if (n == QLatin1String("p"))
                return k;
            if (scope.contains(n))
                break;
        }
    }
    int ended = -1;
    for (int k = count - 1; k >= 0; --k) {
        const QSet<QString>* enders = t.impliedEndStartTags(nameAt(k));
        if (!enders || !enders->contains(name))
            break;
        ended = k;
    }
    return ended;
}

class Structure {
public:
    // Reads the body (`bounds`) up to `from`: the elements open there are known. From
    // the elements known open at a place before it, when given.
    Structure(QStringView text, Range bounds, qsizetype from, const KELComponentSelection::OpenElements* known = nullptr)
        : m_text(text), m_end(std::min(bounds.end(), text.size())), m_at(std::max<qsizetype>(0, bounds.location))
    {
        if (known && known->position != kit::NotFound && known->position >= m_at && known->position <= from && known->position <= m_end) {
            m_at = known->position;
            for (const auto& open : known->elements) {
                Element e;
                e.name = open.name;
                e.start = open.start;
                e.tagEnd = open.tagEnd;
                e.parent = m_elements.empty() ? -1 : int(m_elements.size()) - 1;
                m_elements.push_back(e);
                m_open.push_back(int(m_elements.size()) - 1);
            }
        }
        Piece piece;
        while (nextPiece(m_text, m_at, m_end, piece)) {
            if (piece.end > from) {
                if (piece.start < from)
                    m_straddling = piece.start;
                break;
            }
            take(piece, false);
            m_at = piece.end;
        }
        m_at = std::max(m_at, std::min(from, m_end));
        if (m_straddling >= 0)
            m_at = m_straddling;
    }

    // The elements open where the reading before `from` stopped.
    KELComponentSelection::OpenElements known() const
    {
        KELComponentSelection::OpenElements open;
        open.position = m_at;
        for (const Element& e : m_elements)
            open.elements.push_back({ e.name, e.start, e.tagEnd });
        return open;
    }

    // Where a piece of markup that holds `from` starts; -1 when none does.
    qsizetype straddling() const { return m_straddling; }
    const Element& element(int index) const { return m_elements[size_t(index)]; }
    int elementCount() const { return int(m_elements.size()); }

    // Reads on until every piece that starts before `position` is read.
    void readTo(qsizetype position)
    {
        Piece piece;
        while (m_at < m_end && m_at < position) {
            if (!nextPiece(m_text, m_at, m_end, piece)) {
                m_at = m_end;
                break;
            }
            if (piece.start >= position)
                break;
            take(piece, true);
            m_at = piece.end;
        }
        if (m_at >= m_end)
            finish();
    }

    // Reads on until the element has ended.
    void readUntilEnded(int index)
    {
        Piece piece;
        while (m_elements[size_t(index)].end < 0) {
            if (m_at >= m_end || !nextPiece(m_text, m_at, m_end, piece)) {
                m_at = m_end;
                finish();
                break;
            }
            take(piece, true);
            m_at = piece.end;
        }
    }

    // The elements open at a position read to (or the start of a known element),
    // outermost first.
    std::vector<int> openAt(qsizetype position)
    {
        readTo(position);
        std::vector<int> open;
        for (int k = 0; k < int(m_elements.size()) && m_elements[size_t(k)].start < position; ++k) {
            const Element& e = m_elements[size_t(k)];
            if (e.tagEnd <= position && (e.contentEnd < 0 || e.contentEnd >= position))
                open.push_back(k);
        }
        return open;
    }

    const std::vector<Piece>& pieces() const { return m_pieces; }
    // The recorded piece that starts (or ends) at a position; null when none.
    const Piece* pieceStartingAt(qsizetype position) const
    {
        const auto it = std::lower_bound(m_pieces.begin(), m_pieces.end(), position, [](const Piece& p, qsizetype at) { return p.start < at; });
        return it != m_pieces.end() && it->start == position ? &*it : nullptr;
    }
    const Piece* pieceEndingAt(qsizetype position) const
    {
        const auto it = std::lower_bound(m_pieces.begin(), m_pieces.end(), position, [](const Piece& p, qsizetype at) { return p.end < at; });
        return it != m_pieces.end() && it->end == position ? &*it : nullptr;
    }
    // The recorded piece that holds a position inside it; null when none.
    const Piece* pieceHolding(qsizetype position) const
    {
        const auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), position, [](qsizetype at, const Piece& p) { return at < p.start; });
        if (it == m_pieces.begin())
            return nullptr;
        const Piece& p = *std::prev(it);
        return p.start < position && position < p.end ? &p : nullptr;
    }

private:
    void close(size_t fromTop, qsizetype contentEnd, qsizetype end, bool byTag)
    {
        // Those above it end where it does, before its end tag.
        while (m_open.size() > fromTop + 1) {
            Element& e = m_elements[size_t(m_open.back())];
            e.contentEnd = e.end = contentEnd;
            m_open.pop_back();
        }
        Element& e = m_elements[size_t(m_open.back())];
        e.contentEnd = contentEnd;
        e.end = end;
        e.closedByTag = byTag;
        m_open.pop_back();
    }

    void take(Piece& piece, bool record)
    {
        if (piece.kind == Piece::Start) {
            const int ended = impliedlyEnded(int(m_open.size()), [this](int k) -> const QString& { return m_elements[size_t(m_open[size_t(k)])].name; }, piece.name);
            if (ended >= 0)
                close(size_t(ended), piece.start, piece.start, false);
            if (piece.opens) {
                Element e;
                e.name = piece.name;
                e.start = piece.start;
                e.tagEnd = piece.end;
                e.parent = m_open.empty() ? -1 : m_open.back();
                m_elements.push_back(e);
                m_open.push_back(int(m_elements.size()) - 1);
                piece.element = m_open.back();
            }
        } else if (piece.kind == Piece::End) {
            for (size_t k = m_open.size(); k-- > 0;) {
                if (m_elements[size_t(m_open[k])].name == piece.name) {
                    piece.element = m_open[k];
                    close(k, piece.start, piece.end, true);
                    break;
                }
            }
        }
        if (record) {
            m_pieces.push_back(piece);
        } else {
            // Before the place asked for, only what is still open there is kept.
            while (!m_elements.empty() && m_elements.back().end >= 0)
                m_elements.pop_back();
        }
    }

    void finish()
    {
        while (!m_open.empty()) {
            Element& e = m_elements[size_t(m_open.back())];
            e.contentEnd = e.end = m_end;
            e.unclosed = true;
            m_open.pop_back();
        }
    }

    QStringView m_text;
    qsizetype m_end;
    qsizetype m_at;
    qsizetype m_straddling = -1;
    std::vector<Element> m_elements;
    std::vector<int> m_open;
    std::vector<Piece> m_pieces;
};

QStringList namesOf(const Structure& structure, const std::vector<int>& elements)
{
    QStringList names;
    names.reserve(qsizetype(elements.size()));
    for (const int k : elements)
        names.append(structure.element(k).name);
    return names;
}

// Whether a position lies inside a character reference ("&am|p;"); its range when it does.
std::optional<Range> referenceAround(QStringView page, qsizetype at, Range bounds)
{
    qsizetype from = at;
    while (from > bounds.location && at - from < 32 && (page.at(from - 1).isLetterOrNumber() || page.at(from - 1) == u'#'))
        --from;
    if (from <= bounds.location || page.at(from - 1) != u'&')
        return std::nullopt;
    qsizetype to = at;
    while (to < bounds.end() && to - from < 32 && (page.at(to).isLetterOrNumber() || page.at(to) == u'#'))
        ++to;
    if (to >= bounds.end() || page.at(to) != u';')
        return std::nullopt;
    return Range(from - 1, to + 1 - (from - 1));
}

bool isBlank(QChar c)
{
    return c.isSpace();
}

// The elements of an insert, each with the names of those round it in the insert.
struct ContentElement {
    QString name;
    QStringList ancestors;
};

std::vector<ContentElement> elementsOf(QStringView content)
{
    Structure structure(content, Range(0, content.size()), 0);
    structure.readTo(content.size());
    std::vector<ContentElement> elements;
    for (int k = 0; k < structure.elementCount(); ++k) {
        ContentElement e { structure.element(k).name, {} };
        for (int p = structure.element(k).parent; p >= 0; p = structure.element(p).parent)
            e.ancestors.prepend(structure.element(p).name);
        elements.push_back(std::move(e));
    }
    // Void elements stand somewhere too.
    Piece piece;
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (int k = 0; k < structure.elementCount(); ++k)
        spans.push_back({ structure.element(k).tagEnd, structure.element(k).contentEnd });
    for (qsizetype at = 0; nextPiece(content, at, content.size(), piece); at = piece.end) {
        if (piece.kind != Piece::Start || piece.opens)
            continue;
        ContentElement e { piece.name, {} };
        for (int k = 0; k < structure.elementCount(); ++k) {
            if (spans[size_t(k)].first <= piece.start && piece.start < spans[size_t(k)].second)
                e.ancestors.append(structure.element(k).name);
        }
        elements.push_back(std::move(e));
    }
    return elements;
}

bool fits(const QStringList& around, const std::vector<ContentElement>& elements)
{
    return std::all_of(elements.begin(), elements.end(),
        [&around](const ContentElement& e) { return KELComponentSelection::mayStandIn(around + e.ancestors, e.name); });
}

} // namespace

namespace KELComponentSelection {

void OpenElements::textWasInserted(qsizetype location, qsizetype length)
{
    if (position == kit::NotFound)
        return;
    // What goes in after the place changes nothing read; what goes in before it (the
    // head's links) moves it.
    if (location > position)
        return;
    position += length;
    for (Open& open : elements) {
        if (open.start >= location) {
            open.start += length;
            open.tagEnd += length;
        }
    }
}

OpenElements openElementsAt(QStringView page, Range bounds, qsizetype position)
{
    if (bounds.location < 0 || bounds.end() > page.size())
        bounds = Range(0, page.size());
    return Structure(page, bounds, std::clamp(position, bounds.location, bounds.end())).known();
}

std::optional<Range> bodyContents(QStringView page)
{
    Piece piece;
    qsizetype start = -1;
    for (qsizetype at = 0; nextPiece(page, at, page.size(), piece); at = piece.end) {
        if (piece.kind == Piece::Start && piece.name == QLatin1String("body")) {
            start = piece.end;
            break;
        }
    }
    if (start <= 0)
        return std::nullopt;
    for (qsizetype end = page.lastIndexOf(u"</body", -1, Qt::CaseInsensitive); end >= start;
         end = end > 0 ? page.lastIndexOf(u"</body", end - 1, Qt::CaseInsensitive) : -1) {
        if (end + 6 >= page.size() || !isNameCharacter(page.at(end + 6)))
            return Range(start, end - start);
    }
    return std::nullopt;
}

bool mayStandIn(const QStringList& ancestors, const QString& name)
{
    const TagChecker& t = table();
    for (const QString& ancestor : ancestors) {
        if (const QSet<QString>* refused = t.refusedWithin(ancestor); refused && refused->contains(name))
            return false;
    }
    // What the element round it holds decides; one that is transparent, or a phrasing
    // element the table says nothing more of, holds what the one round it may hold.
    qsizetype k = ancestors.size() - 1;
    while (k >= 0 && (t.isTransparent(ancestors.at(k)) || (t.phrasingElements().contains(ancestors.at(k)) && !t.heldOnly(ancestors.at(k)))))
        --k;
    if (k >= 0) {
        if (const QSet<QString>* held = t.heldOnly(ancestors.at(k)); held && !held->contains(name))
            return false;
    }
    // A start tag that ends a paragraph ends one round it, whatever stands between them.
    if (const QSet<QString>* enders = t.impliedEndStartTags(QStringLiteral("p")); enders && enders->contains(name)) {
        static const QSet<QString> scope { QStringLiteral("applet"), QStringLiteral("caption"), QStringLiteral("html"),
            QStringLiteral("table"), QStringLiteral("td"), QStringLiteral("th"), QStringLiteral("marquee"), QStringLiteral("object"),
            QStringLiteral("template"), QStringLiteral("button") };
        for (qsizetype a = ancestors.size() - 1; a >= 0 && !scope.contains(ancestors.at(a)); --a)
            if (ancestors.at(a) == QLatin1String("p"))
                return false;
    }
    // One that needs a parent of its own (a list item, a table cell) has it.
    if (const Tag* tag = t.tag(name); tag && !tag->containedBy().isEmpty() && !tag->containedBy().contains(QLatin1String("head"))) {
        const QString parent = ancestors.isEmpty() ? QStringLiteral("body") : ancestors.last();
        if (!tag->containedBy().contains(parent))
            return false;
    }
    return true;
}

Range selectionTaken(QStringView page, Range selection, Range bounds, bool usesSelection, const QSet<QString>& inserted,
    const OpenElements* known)
{
    if (bounds.location < 0 || bounds.end() > page.size())
        bounds = Range(0, page.size());
    qsizetype s = std::clamp(selection.location, bounds.location, bounds.end());
    qsizetype e = std::clamp(selection.end(), s, bounds.end());
    Structure structure(page, bounds, s, known);
    if (structure.straddling() >= 0)
        s = structure.straddling();
    const auto point = [&] {
        // A point inside a character reference goes before it.
        if (const std::optional<Range> r = referenceAround(page, s, bounds))
            s = r->location;
        return Range(s, 0);
    };
    if (selection.length <= 0 || e <= s)
        return point();
    structure.readTo(e);
    if (!usesSelection) {
        // As it is, when it holds whole elements and cuts no tag nor reference.
        const bool whole = s == std::clamp(selection.location, bounds.location, bounds.end()) && !structure.pieceHolding(e)
            && !referenceAround(page, s, bounds) && !referenceAround(page, e, bounds)
            && structure.openAt(s) == structure.openAt(e);
        return whole ? Range(s, e - s) : point();
    }
    // Ends inside a tag, a comment, PHP, a script or a reference take it whole.
    if (const Piece* p = structure.pieceHolding(e))
        e = p->end;
    if (const std::optional<Range> r = referenceAround(page, s, bounds))
        s = r->location;
    if (const std::optional<Range> r = referenceAround(page, e, bounds))
        e = std::max(e, r->end());
    structure.readTo(e);

    for (int round = 0; round < 16; ++round) {
        // Tags at its edges that open or close elements outside it are left out, with
        // the blanks beside them.
        for (bool changed = true; changed && s < e;) {
            changed = false;
            qsizetype a = s;
            while (a < e && isBlank(page.at(a)))
                ++a;
            if (const Piece* p = structure.pieceStartingAt(a); p && p->end <= e) {
                const bool openPastEnd = p->kind == Piece::Start && p->opens && p->element >= 0
                    && (structure.element(p->element).end < 0 || structure.element(p->element).end > e);
                if (p->kind == Piece::End || openPastEnd) {
                    s = p->end;
                    changed = true;
                }
            }
            qsizetype b = e;
            while (b > s && isBlank(page.at(b - 1)))
                --b;
            if (const Piece* p = structure.pieceEndingAt(b); p && p->start >= s) {
                if ((p->kind == Piece::Start && p->opens) || (p->kind == Piece::End && (p->element < 0 || structure.element(p->element).start < s))) {
                    e = p->start;
                    changed = true;
                }
            }
        }
        if (e <= s || QStringView(page).mid(s, e - s).trimmed().isEmpty())
            return Range(std::min(s, e), 0);
        // An element it half holds is taken whole: from its start, to its end (or, for
        // one the page never closes, up to its start).
        const std::vector<int> atStart = structure.openAt(s);
        const std::vector<int> atEnd = structure.openAt(e);
        size_t shared = 0;
        while (shared < atStart.size() && shared < atEnd.size() && atStart[shared] == atEnd[shared])
            ++shared;
        if (shared < atStart.size())
            s = structure.element(atStart[shared]).start;
        if (shared < atEnd.size()) {
            const int k = atEnd[shared];
            structure.readUntilEnded(k);
            e = structure.element(k).unclosed ? structure.element(k).start : structure.element(k).end;
        }
        if (e <= s)
            return Range(s, 0);
        // Elements that need a parent of their own (list items, cells) are not taken out
        // of it: the selection keeps to the contents of the first it touches.
        const int parent = shared > 0 ? atStart[shared - 1] : -1;
        int first = -1;
        for (int k = 0; k < structure.elementCount(); ++k) {
            const Element& el = structure.element(k);
            if (el.parent != parent || el.start < s || el.start >= e)
                continue;
            const Tag* tag = table().tag(el.name);
            if (tag && !tag->containedBy().isEmpty() && !tag->containedBy().contains(QLatin1String("head"))) {
                first = k;
                break;
            }
        }
        if (first < 0)
            break;
        structure.readUntilEnded(first);
        const Element& item = structure.element(first);
        const qsizetype from = std::clamp(selection.location, item.tagEnd, item.contentEnd);
        const qsizetype to = std::clamp(selection.end(), from, item.contentEnd);
        if (to <= from || QStringView(page).mid(from, to - from).trimmed().isEmpty()) {
            // Nothing of the item's own text was selected: its whole contents.
            s = item.tagEnd;
            e = item.contentEnd;
        } else {
            s = from;
            e = to;
        }
        selection = Range(s, e - s);
        if (const Piece* p = structure.pieceHolding(s))
            s = p->start;
        if (const Piece* p = structure.pieceHolding(e))
            e = p->end;
    }
    // One that holds what the insert's elements may not hold (a field inside a link) is
    // not taken: the insert goes in at its start.
    for (qsizetype at = s; at < e;) {
        Piece piece;
        if (!nextPiece(page, at, e, piece))
            break;
        at = piece.end;
        if (piece.kind != Piece::Start || piece.name == QLatin1String("a"))
            continue;
        for (const QString& name : inserted) {
            if (const QSet<QString>* refused = table().refusedWithin(name); refused && refused->contains(piece.name))
                return Range(s, 0);
        }
    }
    // An element round it that cannot hold what the insert puts in: a link in a link
    // takes the link round it whole (its text stays), a block the paragraph (or heading)
    // it fills.
    for (int round = 0; round < 64; ++round) {
        const std::vector<int> around = structure.openAt(s);
        if (around.empty())
            break;
        structure.readUntilEnded(around.back());
        bool grown = false;
        for (size_t k = 0; k < around.size() && !grown; ++k) {
            const Element& el = structure.element(around[k]);
            const QSet<QString>* refused = table().refusedWithin(el.name);
            const bool refuses = refused && std::any_of(inserted.begin(), inserted.end(), [refused](const QString& n) { return refused->contains(n); });
            const bool innermost = k + 1 == around.size();
            const bool filled = innermost && QStringView(page).mid(el.tagEnd, std::max<qsizetype>(0, s - el.tagEnd)).trimmed().isEmpty()
                && el.contentEnd >= e && QStringView(page).mid(e, std::max<qsizetype>(0, el.contentEnd - e)).trimmed().isEmpty();
            const QStringList outside = namesOf(structure, std::vector<int>(around.begin(), around.begin() + qsizetype(k) + 1));
            const bool holdsNot = filled && std::any_of(inserted.begin(), inserted.end(), [&outside](const QString& n) { return !mayStandIn(outside, n); });
            if (!refuses && !holdsNot)
                continue;
            structure.readUntilEnded(around[k]);
            const Element& whole = structure.element(around[k]);
            if (!whole.unclosed && whole.contentEnd >= e) {
                s = whole.start;
                e = std::max(e, whole.end);
                grown = true;
            }
        }
        if (!grown)
            break;
    }
    return Range(s, e - s);
}

Placement placement(QStringView page, Range taken, Range bounds, QStringView content, bool carries, const OpenElements* known)
{
    Placement placed;
    placed.replaced = taken;
    if (bounds.location < 0 || bounds.end() > page.size())
        bounds = Range(0, page.size());
    const std::vector<ContentElement> elements = elementsOf(content);
    if (elements.empty() || taken.location < bounds.location || taken.end() > bounds.end())
        return placed;
    Structure structure(page, bounds, taken.location, known);
    std::vector<int> around = structure.openAt(taken.location);
    QStringList names = namesOf(structure, around);
    if (fits(names, elements))
        return placed;
    // After the elements round it that refuse it, innermost first. Where an element's
    // end tag is left out, what follows it still stands in it: past the one round it too.
    qsizetype at = taken.end();
    while (!around.empty()) {
        structure.readUntilEnded(around.back());
        const Element& el = structure.element(around.back());
        at = el.end;
        around.pop_back();
        names.removeLast();
        if (el.unclosed || (el.closedByTag && fits(names, elements)))
            break;
    }
    placed.replaced = Range(at, 0);
    if (carries && taken.length > 0)
        placed.moved = taken;
    return placed;
}

QString withNestingMended(const QString& insert)
{
    // Read as a parser reads it: an end tag left out is implied where HTML implies it.
    Structure structure(insert, Range(0, insert.size()), 0);
    structure.readTo(insert.size());
    const int count = structure.elementCount();
    enum Action { Keep, Drop, ToDivision };
    std::vector<Action> actions(size_t(count), Keep);
    for (int k = 0; k < count; ++k) {
        const Element& element = structure.element(k);
        // A link inside a link: the one round it stands, this one's text stays.
        if (element.name == QLatin1String("a")) {
            for (int p = element.parent; p >= 0; p = structure.element(p).parent) {
                if (structure.element(p).name == QLatin1String("a") && actions[size_t(p)] != Drop) {
                    actions[size_t(k)] = Drop;
                    break;
                }
            }
        }
    }
    // A block inside a paragraph or a span (an element, or a tag without contents):
    // those round it become divisions.
    const auto isBlock = [](const QString& name) {
        return blockElements().contains(name) || (table().tag(name) && !table().phrasingElements().contains(name));
    };
    const auto holdBlock = [&](int parent) {
        for (int p = parent; p >= 0; p = structure.element(p).parent) {
            const Element& around = structure.element(p);
            if ((around.name == QLatin1String("p") || around.name == QLatin1String("span")) && actions[size_t(p)] == Keep && around.closedByTag)
                actions[size_t(p)] = ToDivision;
        }
    };
    for (int k = 0; k < count; ++k) {
        if (isBlock(structure.element(k).name))
            holdBlock(structure.element(k).parent);
    }
    for (const Piece& piece : structure.pieces()) {
        // Tags without contents, and elements read whole (a title, a style sheet).
        if ((piece.kind == Piece::Start || piece.kind == Piece::Whole) && !piece.opens && !piece.name.isEmpty() && isBlock(piece.name)) {
            const std::vector<int> around = structure.openAt(piece.start);
            if (!around.empty())
                holdBlock(around.back());
        }
    }
    // A paragraph closed by a block it was written to hold (its end tag then stands
    // alone): it becomes a division that holds it, up to that end tag.
    std::vector<std::pair<qsizetype, qsizetype>> paragraphEnds(size_t(count), { -1, -1 });
    for (const Piece& piece : structure.pieces()) {
        if (piece.kind != Piece::End || piece.element >= 0 || piece.name != QLatin1String("p"))
            continue;
        for (int k = count; k-- > 0;) {
            const Element& element = structure.element(k);
            if (element.start >= piece.start || element.name != QLatin1String("p") || element.closedByTag || actions[size_t(k)] != Keep)
                continue;
            actions[size_t(k)] = ToDivision;
            paragraphEnds[size_t(k)] = { piece.start, piece.end };
            break;
        }
    }
    // The tags to change, in order: (start, end of the tag, action).
    struct Edit {
        qsizetype start;
        qsizetype end;
        qsizetype nameAt;
        qsizetype nameLength;
        Action action;
    };
    std::vector<Edit> edits;
    for (int k = 0; k < count; ++k) {
        const Element& element = structure.element(k);
        if (actions[size_t(k)] == Keep)
            continue;
        edits.push_back({ element.start, element.tagEnd, element.start + 1, element.name.size(), actions[size_t(k)] });
        if (element.closedByTag)
            edits.push_back({ element.contentEnd, element.end, element.contentEnd + 2, element.name.size(), actions[size_t(k)] });
        else if (paragraphEnds[size_t(k)].first >= 0)
            edits.push_back({ paragraphEnds[size_t(k)].first, paragraphEnds[size_t(k)].second, paragraphEnds[size_t(k)].first + 2, 1, actions[size_t(k)] });
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    QString out;
    out.reserve(insert.size());
    qsizetype from = 0;
    for (const Edit& edit : edits) {
        out += QStringView(insert).mid(from, edit.start - from);
        if (edit.action == ToDivision) {
            out += QStringView(insert).mid(edit.start, edit.nameAt - edit.start);
            out += QStringLiteral("div");
            out += QStringView(insert).mid(edit.nameAt + edit.nameLength, edit.end - edit.nameAt - edit.nameLength);
        }
        from = edit.end;
    }
    out += QStringView(insert).mid(from);
    return out;
}

} // namespace KELComponentSelection
