#pragma once
// A plain model of searching, for tests: the expression is tried on its own at each
// start position in turn, with the text ending where the searched range ends. Nothing
// is skipped ahead and nothing is cut into stretches, so what it finds is what a
// search of the range must find. Texts given to it hold no lone surrogate halves, and
// ranges begin and end between characters ("\G" is left out: it is where a search
// begins, which a try at one place does not know).

#include "KelpPaths.h"
#include "editor/FindParameters.h"
#include "editor/OGRegularExpression.h"
#include "kit/Types.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <vector>
#include <string>

class SearchReference
{
public:
    /// A match: the whole match, then each group ({NotFound, 0} for one that took no part).
    using Match = QList<kit::Range>;

    SearchReference(const QString& pattern, OgreOption options);
    ~SearchReference();
    SearchReference(const SearchReference&) = delete;
    SearchReference& operator=(const SearchReference&) = delete;

    bool isValid() const;
    /// Whether a try gave up for needing too much work (the engine's limits): what the
    /// model found is then not the whole answer.
    bool gaveUp() const { return m_gaveUp; }

    /// The match of a try at `at`, the text ending at `end`.
    std::optional<Match> matchAt(const QString& text, qsizetype at, qsizetype end) const
    {
        // Tries are remembered for the few ends asked about last.
        if (text.constData() != m_memoText || text.size() != m_memoSize) {
            m_memo.clear();
            m_memoText = text.constData();
            m_memoSize = text.size();
        }
        Memo* memo = nullptr;
        for (Memo& m : m_memo)
            if (m.end == end)
                memo = &m;
        if (!memo) {
            if (m_memo.size() >= 3)
                m_memo.erase(std::min_element(m_memo.begin(), m_memo.end(),
                    [](const Memo& a, const Memo& b) { return a.used < b.used; }));
            m_memo.push_back(Memo {end, 0, std::vector<std::optional<std::optional<Match>>>(size_t(end + 1))});
            memo = &m_memo.back();
        }
        memo->used = ++m_uses;
        auto& tried = memo->tries[size_t(at)];
        if (!tried)
            tried = tryAt(text, at, end);
        return *tried;
    }

private:
    std::optional<Match> tryAt(const QString& text, qsizetype at, qsizetype end) const;

public:
    /// The next place a try can start after `at`: a surrogate pair is one character.
    static qsizetype nextStart(const QString& text, qsizetype at)
    {
        return at + (at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate() ? 2 : 1);
    }
    static qsizetype previousStart(const QString& text, qsizetype at)
    {
        return at - (at >= 2 && text.at(at - 1).isLowSurrogate() && text.at(at - 2).isHighSurrogate() ? 2 : 1);
    }

    /// The match of the first try that succeeds in [from, end].
    std::optional<Match> first(const QString& text, qsizetype from, qsizetype end) const
    {
        for (qsizetype at = from; at <= end; at = nextStart(text, at))
            if (auto match = matchAt(text, at, end))
                return match;
        return std::nullopt;
    }

    /// The match of the last place in [from, end] where a try succeeds.
    std::optional<Match> last(const QString& text, qsizetype from, qsizetype end) const
    {
        for (qsizetype at = end; at >= from; at = previousStart(text, at))
            if (auto match = matchAt(text, at, end))
                return match;
        return std::nullopt;
    }

    /// The matches of [from, end] one after the other: each search goes on where the
    /// match before it ended, or a character further after an empty one.
    QList<Match> all(const QString& text, qsizetype from, qsizetype end) const
    {
        QList<Match> matches;
        for (qsizetype at = from; at <= end;) {
            const std::optional<Match> match = first(text, at, end);
            if (!match)
                break;
            matches.append(*match);
            const kit::Range whole = match->first();
            at = whole.length > 0 ? whole.end() : nextStart(text, whole.location);
        }
        return matches;
    }

    /// What Replace All makes of the text: each of the matches one after the other in
    /// the scope (empty ones too, as the replacement put in where they stand) replaced
    /// by the replacement as it stands, and how many.
    std::pair<QString, qsizetype> replaceAll(const QString& text, kit::Range scope, const QString& replacement) const
    {
        QString result;
        qsizetype copied = 0, count = 0;
        for (const Match& match : all(text, scope.location, scope.end())) {
            const kit::Range whole = match.first();
            result += text.mid(copied, whole.location - copied) + replacement;
            copied = whole.end();
            ++count;
        }
        return {result + text.mid(copied), count};
    }

    static std::string show(const std::optional<Match>& match)
    {
        if (!match)
            return "none";
        std::string s;
        for (const kit::Range& r : *match)
            s += (s.empty() ? "" : " ")
                + (r.isNotFound() ? std::string("-") : std::to_string(r.location) + "+" + std::to_string(r.length));
        return s;
    }
    static std::string show(const std::optional<OGRegularExpressionMatch>& match)
    {
        if (!match)
            return "none";
        Match ranges;
        for (qsizetype i = 0; i < match->count(); ++i)
            ranges.append(match->rangeOfSubstringAtIndex(i));
        return show(std::optional<Match>(ranges));
    }

private:
    struct Memo {
        qsizetype end;
        quint64 used;
        std::vector<std::optional<std::optional<Match>>> tries;
    };
    struct Engine;
    std::unique_ptr<Engine> m_engine;
    mutable const QChar* m_memoText = nullptr;
    mutable qsizetype m_memoSize = -1;
    mutable std::vector<Memo> m_memo;
    mutable quint64 m_uses = 0;
    mutable bool m_gaveUp = false;
};

// Random searches and texts, for the tests that hold the engine to the model. Text in
// small pieces: ASCII, letters whose case folds oddly, other scripts, pairs of
// surrogates, and every kind of line end.
inline const QStringList searchPieces = {
    QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("A"), QStringLiteral("B"),
    QStringLiteral(" "), QStringLiteral("1"), QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("\n"),
    QStringLiteral("\r\n"), QStringLiteral("\r"), QStringLiteral("\u00e9"), QStringLiteral("\u00c9"),
    QStringLiteral("\u00df"), QStringLiteral("\u03c3"), QStringLiteral("\u03a3"), QStringLiteral("\u03c2"),
    QStringLiteral("\u0436"), QStringLiteral("\U0001F600"), QStringLiteral("\U0001D49C"), QStringLiteral("\ufb00"),
};

class SearchRandom {
public:
    explicit SearchRandom(unsigned seed) : m_engine(seed) {}
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_engine); }
    bool chance(int inN) { return below(inN) == 0; }
    const QString& piece() { return searchPieces.at(below(int(searchPieces.size()))); }
    QString text(int most)
    {
        QString s;
        for (int n = below(most + 1); n > 0; --n)
            s += piece();
        return s;
    }

    // A regular expression of the constructs people write: characters and classes,
    // groups, alternatives, repeats greedy and lazy, anchors, look-around and \K.
    QString expression(int depth = 0)
    {
        QString out;
        for (int n = 1 + below(3); n > 0; --n) {
            QString atom;
            switch (below(depth < 2 ? 12 : 9)) {
            case 0: case 1: case 2: atom = FindParameters::getRegexForSearchString(piece(), FindRegexTypeNone, false); break;
            case 3: atom = QStringLiteral("."); break;
            case 4: atom = QStringList {QStringLiteral("[abc]"), QStringLiteral("[^a ]"), QStringLiteral("\\d"),
                               QStringLiteral("\\s"), QStringLiteral("\\w"), QStringLiteral("[[:^ascii:]]")}.at(below(6)); break;
            case 5: atom = QStringList {QStringLiteral("^"), QStringLiteral("$"), QStringLiteral("\\A"), QStringLiteral("\\z"),
                               QStringLiteral("\\b"), QStringLiteral("\\K")}.at(below(6)); break;
            case 6: atom = QStringList {QStringLiteral("(?<=a)"), QStringLiteral("(?<!b)"), QStringLiteral("(?<=\\s)"),
                               QStringLiteral("(?=b)"), QStringLiteral("(?!a)"), QStringLiteral("(?=\\n)")}.at(below(6)); break;
            case 7: case 8: atom = FindParameters::getRegexForSearchString(piece() + piece(), FindRegexTypeNone, false); break;
            case 9: atom = QStringLiteral("(") + expression(depth + 1) + QStringLiteral(")"); break;
            case 10: atom = QStringLiteral("(?:") + expression(depth + 1) + QStringLiteral(")"); break;
            default: atom = QStringLiteral("(") + expression(depth + 1) + QStringLiteral("|") + expression(depth + 1) + QStringLiteral(")"); break;
            }
            if (!atom.startsWith(QStringLiteral("(?")) && atom != QStringLiteral("^") && atom != QStringLiteral("$")
                && !atom.startsWith(QLatin1Char('\\')) && chance(2))
                atom += QStringList {QStringLiteral("*"), QStringLiteral("+"), QStringLiteral("?"), QStringLiteral("{1,3}"),
                                     QStringLiteral("*?"), QStringLiteral("+?"), QStringLiteral("{2}")}.at(below(7));
            out += atom;
        }
        if (depth == 0 && chance(4))
            out += QStringLiteral("|") + expression(1);
        return out;
    }

    // A regular expression that can match the empty string: one of the above that may
    // be there no time, a character repeated any number of times, or a place only.
    QString expressionMatchingEmpty()
    {
        switch (below(4)) {
        case 0: return QStringLiteral("(?:") + expression() + QStringLiteral(")?");
        case 1: return QStringLiteral("(?:") + expression() + QStringLiteral(")*?");
        case 2: return FindParameters::getRegexForSearchString(piece(), FindRegexTypeNone, false) + QStringLiteral("*");
        default:
            return QStringList {QStringLiteral("^"), QStringLiteral("$"), QStringLiteral("\\b"), QStringLiteral("\\B"),
                QStringLiteral("(?=a)"), QStringLiteral("(?<=\\s)"), QStringLiteral("(?!b)"), QStringLiteral("\\z")}
                .at(below(8));
        }
    }

    // A search as the Find panel makes it: literal, simple with stars, or as written.
    std::pair<QString, qint64> search()
    {
        switch (below(3)) {
        case 0: return {text(3) + piece(), FindRegexTypeNone};
        case 1: {
            QString s = piece();
            for (int n = below(3); n > 0; --n)
                s += (chance(2) ? QStringLiteral("*") : QString()) + piece();
            return {s, FindRegexTypeSimple};
        }
        default: return {expression(), FindRegexTypeAdvanced};
        }
    }

private:
    std::mt19937 m_engine;
};

/// A real page (trimmed from a documentation page) repeated to 300,000 characters:
/// longer than the first stretch of a search (OGRegularExpression::stretchLength()).
inline QString realPageLongerThanAStretch()
{
    QFile file(QStringLiteral(KELP_TEST_FIXTURES "/checker/node-synopsis.html"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString real = QString::fromUtf8(file.readAll());
    QString page;
    while (page.size() < 300000)
        page += real;
    return page;
}
