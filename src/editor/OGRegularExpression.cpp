#include "editor/OGRegularExpression.h"

#include "kit/Log.h"

#include <oniguruma.h>

#include <atomic>
#include <limits>
#include <mutex>

static_assert(OgreIgnoreCaseOption == ONIG_OPTION_IGNORECASE);
static_assert(OgreMultilineOption == ONIG_OPTION_MULTILINE);

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
OnigEncoding utf16() { return ONIG_ENCODING_UTF16_LE; }
#else
OnigEncoding utf16() { return ONIG_ENCODING_UTF16_BE; }
#endif

// Defaults measured on typical hardware: 10 million retries take about 0.1 s.
std::atomic<unsigned long> g_retryLimitInMatch{10'000'000};
std::atomic<unsigned long> g_retryLimitInSearch{100'000'000};

// A long text is searched this many start positions at a time: between two stretches
// the search can be stopped, and each stretch has the per-search backtracking limit
// of its own, so a long text is not refused for its length alone. A stretch bounds
// only where matches start: a match, and what the expression looks at around it,
// reach as far into the text as they need.
constexpr qsizetype DefaultStretchLength = 1 << 18;
std::atomic<qsizetype> g_stretchLength{DefaultStretchLength};

// What the watch at the head of a stretched expression answers to end an engine call:
// the search reached the end of its stretch, or was asked to stop.
constexpr int StretchEndedCode = -31001;
constexpr int StopRequestedCode = -31002;

void initializeEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {utf16()};
        onig_initialize(encodings, 1);
    });
}

const OnigUChar* bytes(const QString& s, qsizetype index = 0)
{
    return reinterpret_cast<const OnigUChar*>(s.utf16() + index);
}

QString errorText(int code, OnigErrorInfo* info)
{
    OnigUChar buffer[ONIG_MAX_ERROR_MESSAGE_LEN];
    const int length = info ? onig_error_code_to_str(buffer, code, info) : onig_error_code_to_str(buffer, code);
    return QString::fromLatin1(reinterpret_cast<const char*>(buffer), length);
}

// The engine reads a high surrogate as the first half of a pair whatever follows
// it, so a lone one would swallow the next character (hiding a match there) or,
// at the end, reach past the text. Searches run on a copy of the same length in
// which such halves are U+FFFD; the copy is made only when one occurs.
QString withoutLoneSurrogates(const QString& text)
{
    const qsizetype n = text.size();
    const QChar* p = text.constData();
    qsizetype i = 0;
    for (; i < n; ++i) {
        if (p[i].isHighSurrogate()) {
            if (i + 1 < n && p[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            break;
        }
        if (p[i].isLowSurrogate())
            break;
    }
    if (i >= n)
        return text;
    QString copy = text;
    QChar* q = copy.data();
    for (; i < n; ++i) {
        if (q[i].isHighSurrogate() && i + 1 < n && q[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (q[i].isSurrogate())
            q[i] = QChar::ReplacementCharacter;
    }
    return copy;
}

// The text a search of range sees: a pair that an end of the range cuts through
// is two lone halves there (the half outside is never reached), so that forward
// and backward searches agree on what lies inside.
QString searchableText(const QString& text, kit::Range range)
{
    QString searched = withoutLoneSurrogates(text);
    const auto cutsPair = [&](qsizetype at) {
        return at > 0 && at < searched.size() && searched[at - 1].isHighSurrogate() && searched[at].isLowSurrogate();
    };
    for (const qsizetype at : {range.location, range.end()}) {
        if (cutsPair(at)) {
            searched[at - 1] = QChar::ReplacementCharacter;
            searched[at] = QChar::ReplacementCharacter;
        }
    }
    return searched;
}

bool isRetryLimitCode(int code) { return code == ONIGERR_RETRY_LIMIT_IN_MATCH_OVER || code == ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER; }

// Search-time bits only: compile-time ones are part of the compiled expression.
OnigOptionType searchOptions(OgreOption options)
{
    return options & (ONIG_OPTION_NOTBOL | ONIG_OPTION_NOTEOL);
}

// The engine's own syntax, plus the callouts the watch of a stretched expression needs.
OnigSyntaxType* stretchedSyntax()
{
    static OnigSyntaxType syntax = [] {
        OnigSyntaxType s;
        onig_copy_syntax(&s, ONIG_SYNTAX_RUBY);
        onig_set_syntax_op2(&s, onig_get_syntax_op2(&s) | ONIG_SYN_OP2_QMARK_BRACE_CALLOUT_CONTENTS);
        return s;
    }();
    return &syntax;
}

// A product that stays within an unsigned long.
unsigned long saturatingProduct(unsigned long a, qsizetype b)
{
    if (a == 0 || b <= 0)
        return a;
    const unsigned long most = std::numeric_limits<unsigned long>::max();
    return a > most / static_cast<unsigned long>(b) ? most : a * static_cast<unsigned long>(b);
}

// What one engine call over a stretched expression watches for. The callout at the
// head of the expression runs each time a match is tried, with where the try began:
// going forwards, a try at or past `limit` ends the call (the search goes on from
// there in a call of its own); going backwards, each time the tries pass below
// `limit` the caller is asked whether to stop.
struct StretchWatch {
    const OnigUChar* text = nullptr;
    bool forwards = true;
    qsizetype limit = 0;
    qsizetype stretch = 0;
    const OgreShouldStop* shouldStop = nullptr;
    qsizetype endedAt = -1; // where the try that ended the call began
};

int watchStretches(OnigCalloutArgs* args, void* data)
{
    auto* watch = static_cast<StretchWatch*>(data);
    const qsizetype at = (onig_get_start_by_callout_args(args) - watch->text) / 2;
    if (watch->forwards) {
        if (at < watch->limit)
            return ONIG_CALLOUT_SUCCESS;
        watch->endedAt = at;
        return StretchEndedCode;
    }
    if (at >= watch->limit)
        return ONIG_CALLOUT_SUCCESS;
    if (watch->shouldStop && *watch->shouldStop && (*watch->shouldStop)())
        return StopRequestedCode;
    watch->limit = at - watch->stretch;
    return ONIG_CALLOUT_SUCCESS;
}

// Whether the pattern begins with zero-width assertions that can fail ("^", "$", "\b",
// look-around...), perhaps inside plain groups, and then "." repeated greedily without
// bound (".*", ".+", ".{2,}").
bool assertsBeforeLeadingRun(const QString& p)
{
    const qsizetype n = p.size();
    // The end of the group that opens at `at`, escapes and bracket classes passed over.
    auto groupEnd = [&](qsizetype at) -> qsizetype {
        int depth = 0;
        for (qsizetype i = at; i < n; ++i) {
            const QChar c = p.at(i);
            if (c == u'\\') {
                ++i;
            } else if (c == u'[') {
                int classDepth = 1;
                for (++i; i < n && classDepth > 0; ++i) {
                    if (p.at(i) == u'\\')
                        ++i;
                    else if (p.at(i) == u'[')
                        ++classDepth;
                    else if (p.at(i) == u']')
                        --classDepth;
                }
                --i;
            } else if (c == u'(') {
                ++depth;
            } else if (c == u')' && --depth == 0) {
                return i + 1;
            }
        }
        return -1;
    };
    bool asserts = false;
    for (qsizetype i = 0; i < n;) {
        const QStringView rest = QStringView(p).mid(i);
        if (rest.startsWith(u'^') || rest.startsWith(u'$')) {
            asserts = true;
            i += 1;
        } else if (rest.startsWith(u"\\b") || rest.startsWith(u"\\B") || rest.startsWith(u"\\z") || rest.startsWith(u"\\Z")) {
            asserts = true;
            i += 2;
        } else if (rest.startsWith(u"\\A") || rest.startsWith(u"\\G") || rest.startsWith(u"\\K")) {
            i += 2;
        } else if (rest.startsWith(u"(?=") || rest.startsWith(u"(?!") || rest.startsWith(u"(?<=") || rest.startsWith(u"(?<!")) {
            asserts = true;
            i = groupEnd(i);
            if (i < 0)
                return false;
        } else if (rest.startsWith(u"(?:")) {
            i += 3;
        } else if (rest.startsWith(u"(?<") || rest.startsWith(u"(?P<")) {
            const qsizetype close = p.indexOf(u'>', i);
            if (close < 0)
                return false;
            i = close + 1;
        } else if (rest.startsWith(u"(?")) {
            // Options alone, "(?im-x)": nothing to match.
            qsizetype j = i + 2;
            while (j < n && (p.at(j).isLetter() || p.at(j) == u'-'))
                ++j;
            if (j >= n || p.at(j) != u')')
                return false;
            i = j + 1;
        } else if (rest.startsWith(u'(')) {
            i += 1;
        } else {
            // "." repeated without bound, greedily: ".*", ".+", ".{2,}", ".*+".
            if (!asserts || !rest.startsWith(u'.') || rest.size() < 2)
                return false;
            qsizetype q = 2;
            if (rest.at(1) == u'{') {
                while (q < rest.size() && rest.at(q).isDigit())
                    ++q;
                if (q == 2 || !rest.mid(q).startsWith(u",}"))
                    return false;
                q += 2;
            } else if (rest.at(1) != u'*' && rest.at(1) != u'+') {
                return false;
            }
            return !rest.mid(q).startsWith(u'?');
        }
    }
    return false;
}

// The most characters a match spans when the pattern is literal text (plain characters
// and escaped punctuation, as a search for text as it stands makes it); nothing for any
// other pattern. With case ignored a character may match a few (a ligature, a sharp s):
// at most three code points, each of two units at most.
std::optional<qsizetype> longestLiteralMatch(const QString& p, OgreOption options)
{
    static const QString special = QStringLiteral("|().?*+{}^$[]-&#:=!<>@\\");
    qsizetype units = 0;
    for (qsizetype i = 0; i < p.size(); ++i, ++units) {
        if (p.at(i) == u'\\') {
            if (++i >= p.size() || !special.contains(p.at(i)))
                return std::nullopt;
        } else if (special.contains(p.at(i))) {
            return std::nullopt;
        }
    }
    if (units == 0)
        return std::nullopt;
    return options & OgreIgnoreCaseOption ? units * 6 : units;
}

} // namespace

struct OGRegularExpression::Impl {
    regex_t* regex = nullptr;
    QString pattern;
    // The pattern as compiled: the same expression, perhaps with a neutral head.
    QString compiled;
    OgreOption options = OgreNoneOption;
    // The most characters a match spans, when the pattern says (literal text).
    std::optional<qsizetype> longestMatch;
    // The same expression with the watch at its head, made when a long text is first
    // searched (none when it cannot be made: such texts are then searched in one call).
    mutable regex_t* stretched = nullptr;
    mutable std::once_flag stretchedOnce;

    ~Impl()
    {
        if (regex)
            onig_free(regex);
        if (stretched)
            onig_free(stretched);
    }

    regex_t* stretchedRegex() const
    {
        std::call_once(stretchedOnce, [this] {
            // The watch matches nothing and always lets the try go on, so the
            // expression means what it meant. Patterns were checked with the plain
            // syntax, so the watch is the only callout in it.
            const QString watched = QStringLiteral("(?{})") + compiled;
            OnigErrorInfo info;
            const OnigOptionType compileOptions = options & (ONIG_OPTION_IGNORECASE | ONIG_OPTION_MULTILINE);
            if (onig_new(&stretched, bytes(watched), bytes(watched, watched.size()), compileOptions, utf16(),
                    stretchedSyntax(), &info)
                != ONIG_NORMAL) {
                stretched = nullptr;
                kit::log(QStringLiteral("Regular expression searched in one piece (no stretches): %1").arg(pattern));
            }
        });
        return stretched;
    }

    enum class Result { Match, NoMatch, Failed, StretchEnded };

    // The first match starting in [start, end] of `text`, which counts as ending at `end`.
    // Each stretch of start positions is one engine call: the call tries the
    // positions from where it begins on and ends at the first try past its stretch;
    // the next call begins at that try. No position is tried twice, none is left
    // out, and what each try sees is the whole text.
    Result search(const QString& text, qsizetype start, qsizetype end, OgreOption opts, QList<kit::Range>* groups,
        kit::Error* error, const OgreShouldStop& shouldStop = {}) const
    {
        const qsizetype stretch = g_stretchLength;
        regex_t* watched = end - start > stretch ? stretchedRegex() : nullptr;
        Result result;
        qsizetype triedAt = -1;
        if (!watched) {
            Searcher searcher(regex, *this, text, end, opts, groups, error);
            searcher.scaleSearchLimit(stretchesIn(start, end, stretch));
            result = searcher.run(start, end);
            triedAt = searcher.triedAt();
        } else {
            StretchWatch watch;
            watch.text = bytes(text);
            watch.stretch = stretch;
            Searcher searcher(watched, *this, text, end, opts, groups, error, &watch);
            for (qsizetype from = start;;) {
                watch.limit = from + stretch;
                // After the first call the search only goes on: "\G" is where it began.
                result = searcher.run(from, end, from > start ? ONIG_OPTION_NOT_BEGIN_POSITION : 0);
                triedAt = searcher.triedAt();
                if (result != Result::StretchEnded)
                    break;
                if (shouldStop && shouldStop())
                    return searcher.cancelled();
                from = watch.endedAt;
            }
        }
        if (result != Result::NoMatch && !(result == Result::Match && triedAt == end))
            return result;
        // The place at the text's end is tried alone: where that is the only place the
        // engine's search tries (an expression anchored there), it looks behind as if
        // nothing came before ("(?<=a)\z" is missed, "(?<!b)\z" found after a "b").
        Searcher last(regex, *this, text, end, opts, groups, error);
        return last.runAt(end, end > start ? ONIG_OPTION_NOT_BEGIN_POSITION : 0);
    }

    // The match starting last in [start, end] of `text`, which counts as ending at `end`:
    // the engine tries the positions from the end backwards, in one call (a try must
    // see the whole text after it) that asks between stretches whether to stop; the
    // call has the backtracking limit of all its stretches together.
    Result searchBackward(const QString& text, qsizetype start, qsizetype end, OgreOption opts,
        QList<kit::Range>* groups, kit::Error* error, const OgreShouldStop& shouldStop = {}) const
    {
        // The place at the text's end first, alone (see search()).
        Searcher atEnd(regex, *this, text, end, opts, groups, error);
        const Result last = atEnd.runAt(end);
        if (last != Result::NoMatch || end <= start)
            return last;
        // A try at a place below the end sees the text to its end: starting the engine
        // one character below it leaves out only the end.
        const qsizetype below = end - (end - 1 > start && text.at(end - 1).isLowSurrogate() && text.at(end - 2).isHighSurrogate() ? 2 : 1);
        const qsizetype stretch = g_stretchLength;
        regex_t* watched = end - start > stretch && shouldStop ? stretchedRegex() : nullptr;
        StretchWatch watch;
        watch.text = bytes(text);
        watch.forwards = false;
        watch.stretch = stretch;
        watch.limit = end - stretch;
        watch.shouldStop = &shouldStop;
        Searcher searcher(watched ? watched : regex, *this, text, end, opts, groups, error, watched ? &watch : nullptr);
        searcher.scaleSearchLimit(stretchesIn(start, end, stretch));
        return searcher.run(below, start);
    }

    // The last match of the walk from `start` (each search going on where the match before
    // it ended) over the text ending at `end`, for an expression whose matches span at
    // most longestMatch characters, found going back from the end a stretch at a time.
    // A place x that no match tried before it reaches past is one the walk from any
    // earlier place comes to, or passes by finding the match the walk from x finds first:
    // the walk's matches that begin at or after x are the walk from x, and those that
    // begin before x end by x. Each stretch begins at such a place, and the walk through
    // the nearest stretch that holds a match gives its last.
    Result searchLastOfWalk(const QString& text, qsizetype start, qsizetype end, OgreOption opts,
        QList<kit::Range>* groups, kit::Error* error, const OgreShouldStop& shouldStop) const
    {
        const qsizetype longest = *longestMatch;
        QList<kit::Range> found;
        Searcher searcher(regex, *this, text, end, opts, &found, error);
        // The first match that begins in [from, to). The engine looks for literal text
        // only where all of it lies before the end of the places it is given.
        auto firstIn = [&](qsizetype from, qsizetype to) {
            if (from >= to)
                return Result::NoMatch;
            const Result result = searcher.run(from, qMin(end, to + longest));
            return result == Result::Match && searcher.triedAt() >= to ? Result::NoMatch : result;
        };
        auto nextStart = [&](qsizetype at) {
            return at + (at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate() ? 2 : 1);
        };
        qsizetype stretch = qMin<qsizetype>(g_stretchLength, 4096);
        for (qsizetype to = end;;) {
            qsizetype x = qMax(start, to - stretch);
            if (x > start && text.at(x).isLowSurrogate() && text.at(x - 1).isHighSurrogate())
                --x;
            // Back to a place no match tried before it reaches past.
            while (x > start) {
                qsizetype crossing = -1;
                for (qsizetype from = qMax(start, x - longest); from < x;) {
                    const Result result = firstIn(from, x);
                    if (result == Result::Failed)
                        return result;
                    if (result != Result::Match)
                        break;
                    if (found.first().end() > x) {
                        crossing = searcher.triedAt();
                        break;
                    }
                    from = nextStart(searcher.triedAt());
                }
                if (crossing < 0)
                    break;
                x = crossing;
            }
            // The walk from there through the stretch.
            QList<kit::Range> last;
            for (qsizetype from = x; from < to;) {
                const Result result = firstIn(from, to);
                if (result == Result::Failed)
                    return result;
                if (result != Result::Match)
                    break;
                last = found;
                from = qMax(advance(text, found.first()), nextStart(searcher.triedAt()));
            }
            if (!last.isEmpty()) {
                *groups = std::move(last);
                return Result::Match;
            }
            if (x <= start)
                return Result::NoMatch;
            if (shouldStop && shouldStop())
                return searcher.cancelled();
            to = x;
            stretch = qMin<qsizetype>(g_stretchLength, stretch * 2);
        }
    }

    static qsizetype stretchesIn(qsizetype start, qsizetype end, qsizetype stretch)
    {
        return (end - start) / stretch + 1;
    }

    // One engine search at a time over a text: forward when from <= to (start positions
    // [from, to], the text's end included when to is the end), backward otherwise
    // (start positions from `from` down to `to`). Each try sees the text up to `end`.
    class Searcher {
    public:
        Searcher(regex_t* regex, const Impl& impl, const QString& text, qsizetype end, OgreOption opts,
            QList<kit::Range>* groups, kit::Error* error, StretchWatch* watch = nullptr)
            : m_regex(regex), m_impl(impl), m_text(text), m_end(end), m_opts(opts), m_groups(groups), m_error(error)
        {
            m_region = onig_region_new();
            m_param = onig_new_match_param();
            onig_initialize_match_param(m_param);
            onig_set_retry_limit_in_match_of_match_param(m_param, g_retryLimitInMatch.load());
            onig_set_retry_limit_in_search_of_match_param(m_param, g_retryLimitInSearch.load());
            if (watch) {
                onig_set_progress_callout_of_match_param(m_param, &watchStretches);
                onig_set_callout_user_data_of_match_param(m_param, watch);
            }
        }
        ~Searcher()
        {
            onig_free_match_param(m_param);
            onig_region_free(m_region, 1);
        }
        Searcher(const Searcher&) = delete;
        Searcher& operator=(const Searcher&) = delete;

        // One call that may try the positions of several stretches gets their limits together.
        void scaleSearchLimit(qsizetype stretches)
        {
            onig_set_retry_limit_in_search_of_match_param(m_param, saturatingProduct(g_retryLimitInSearch.load(), stretches));
        }

        Result run(qsizetype from, qsizetype to, OnigOptionType extraOptions = 0)
        {
            const int r = onig_search_with_param(m_regex, bytes(m_text), bytes(m_text, m_end), bytes(m_text, from),
                bytes(m_text, to), m_region, searchOptions(m_opts) | extraOptions, m_param);
            return result(r, from, to);
        }

        // A match tried at one place only.
        Result runAt(qsizetype at, OnigOptionType extraOptions = 0)
        {
            const int r = onig_match_with_param(m_regex, bytes(m_text), bytes(m_text, m_end), bytes(m_text, at),
                m_region, searchOptions(m_opts) | extraOptions, m_param);
            return result(r >= 0 ? int(at * 2) : r, at, at);
        }

        // Where the match last found was tried.
        qsizetype triedAt() const { return m_triedAt; }

        Result result(int r, qsizetype from, qsizetype to)
        {
            m_triedAt = r >= 0 ? r / 2 : -1;
            // The engine answers where the match was tried. Going backwards with case
            // ignored it can answer a try below the lowest place asked for (after
            // having tried every place asked for): that is no match.
            if (r >= 0 && (r / 2 < qMin(from, to) || r / 2 > qMax(from, to)))
                return Result::NoMatch;
            if (r >= 0) {
                m_groups->clear();
                for (int i = 0; i < m_region->num_regs; ++i) {
                    if (m_region->beg[i] == ONIG_REGION_NOTPOS)
                        m_groups->append(kit::Range(kit::NotFound, 0));
                    else
                        m_groups->append(kit::Range(m_region->beg[i] / 2, (m_region->end[i] - m_region->beg[i]) / 2));
                }
                return Result::Match;
            }
            if (r == ONIG_MISMATCH)
                return Result::NoMatch;
            if (r == StretchEndedCode)
                return Result::StretchEnded;
            if (r == StopRequestedCode)
                return cancelled();
            const QString message = errorText(r, nullptr);
            kit::log(QStringLiteral("Regular expression search stopped (%1): %2").arg(message, m_impl.pattern));
            if (isRetryLimitCode(r))
                kit::setError(m_error, tooLongError());
            else
                kit::setError(m_error, kit::Error::withDescription(OgreErrorDomain, r, message));
            return Result::Failed;
        }

        Result cancelled()
        {
            kit::setError(m_error, kit::Error::withDescription(OgreErrorDomain, OgreSearchCancelledError,
                QStringLiteral("The search was stopped.")));
            return Result::Failed;
        }

    private:
        regex_t* m_regex;
        const Impl& m_impl;
        const QString& m_text;
        qsizetype m_end;
        OgreOption m_opts;
        QList<kit::Range>* m_groups;
        kit::Error* m_error;
        OnigRegion* m_region;
        OnigMatchParam* m_param;
        qsizetype m_triedAt = -1;
    };

    static kit::Error tooLongError()
    {
        return kit::Error::withDescription(OgreErrorDomain, OgreSearchTookTooLongError,
            QStringLiteral("The search took too long."),
            QStringLiteral("The regular expression needs too much work on this text. Try a simpler expression."));
    }

    // The next search position after a match ending at `end`: an empty match steps
    // over one character (both halves of a surrogate pair).
    static qsizetype advance(const QString& text, kit::Range match)
    {
        if (match.length > 0)
            return match.end();
        qsizetype next = match.location + 1;
        if (next < text.size() && text.at(next - 1).isHighSurrogate() && text.at(next).isLowSurrogate())
            ++next;
        return next;
    }
};

namespace {

// Clamps a caller's range to the text.
kit::Range clampRange(const QString& text, kit::Range range)
{
    if (range.isNotFound() || range.location < 0 || range.length < 0)
        return kit::Range(0, 0);
    const qsizetype start = qMin(range.location, text.size());
    const qsizetype end = qMin(start + qMin(range.length, text.size()), text.size());
    return kit::Range(start, end - start);
}

} // namespace

std::optional<OGRegularExpression> OGRegularExpression::regularExpressionWithString(const QString& pattern,
    OgreOption options, kit::Error* error)
{
    initializeEngine();
    auto impl = std::make_shared<Impl>();
    impl->pattern = pattern;
    impl->compiled = pattern;
    impl->options = options;
    impl->longestMatch = longestLiteralMatch(pattern, options);
    OnigErrorInfo info;
    const OnigOptionType compileOptions = options & (ONIG_OPTION_IGNORECASE | ONIG_OPTION_MULTILINE);
    const int r = onig_new(&impl->regex, bytes(pattern), bytes(pattern, pattern.size()), compileOptions, utf16(),
        ONIG_SYNTAX_RUBY, &info);
    if (r != ONIG_NORMAL) {
        impl->regex = nullptr;
        kit::setError(error, kit::Error::withDescription(OgreErrorDomain, r, errorText(r, &info)));
        return std::nullopt;
    }
    if (assertsBeforeLeadingRun(pattern)) {
        // The engine tries an expression that begins with ".*" (or ".+"...) only where
        // the search starts (and, without "." crossing lines, after each line end),
        // which is right only when nothing before the run can fail: "^.*x" from the
        // middle of a line would never find the next line's match. A first element that
        // can take a character (and never does) keeps it from taking that shortcut.
        const QString compiled = QStringLiteral("(?:|(?!)x)") + pattern;
        regex_t* regex = nullptr;
        if (onig_new(&regex, bytes(compiled), bytes(compiled, compiled.size()), compileOptions, utf16(),
                ONIG_SYNTAX_RUBY, &info)
            == ONIG_NORMAL) {
            onig_free(impl->regex);
            impl->regex = regex;
            impl->compiled = compiled;
        }
    }
    return OGRegularExpression(std::move(impl));
}

bool OGRegularExpression::isValidExpressionString(const QString& pattern, OgreOption options)
{
    return regularExpressionWithString(pattern, options).has_value();
}

const QString& OGRegularExpression::expressionString() const { return d->pattern; }
OgreOption OGRegularExpression::options() const { return d->options; }
qsizetype OGRegularExpression::numberOfGroups() const { return onig_number_of_captures(d->regex); }

void OGRegularExpression::setRetryLimits(unsigned long perMatch, unsigned long perSearch)
{
    g_retryLimitInMatch = perMatch;
    g_retryLimitInSearch = perSearch;
}
unsigned long OGRegularExpression::retryLimitInMatch() { return g_retryLimitInMatch; }
unsigned long OGRegularExpression::retryLimitInSearch() { return g_retryLimitInSearch; }

void OGRegularExpression::setStretchLengthForTesting(qsizetype length)
{
    g_stretchLength = length > 0 ? length : DefaultStretchLength;
}
qsizetype OGRegularExpression::stretchLength() { return g_stretchLength; }

std::optional<OGRegularExpressionMatch> OGRegularExpression::matchInString(const QString& text) const
{
    return matchInString(text, OgreNoneOption, kit::Range(0, text.size()));
}

std::optional<OGRegularExpressionMatch> OGRegularExpression::matchInString(const QString& text, OgreOption options,
    kit::Range range, kit::Error* error, const OgreShouldStop& shouldStop) const
{
    const kit::Range r = clampRange(text, range);
    QList<kit::Range> groups;
    if (d->search(searchableText(text, r), r.location, r.end(), options, &groups, error, shouldStop)
        != Impl::Result::Match)
        return std::nullopt;
    return OGRegularExpressionMatch(text, std::move(groups));
}

std::optional<OGRegularExpressionMatch> OGRegularExpression::lastMatchInString(const QString& text,
    OgreOption options, kit::Range range, kit::Error* error, const OgreShouldStop& shouldStop) const
{
    const kit::Range r = clampRange(text, range);
    QList<kit::Range> groups;
    if (d->searchBackward(searchableText(text, r), r.location, r.end(), options, &groups, error, shouldStop)
        != Impl::Result::Match)
        return std::nullopt;
    return OGRegularExpressionMatch(text, std::move(groups));
}

std::optional<OGRegularExpressionMatch> OGRegularExpression::lastOfMatchesInString(const QString& text,
    OgreOption options, kit::Range range, kit::Error* error, const OgreShouldStop& shouldStop) const
{
    const kit::Range r = clampRange(text, range);
    if (!d->longestMatch) {
        std::optional<OGRegularExpressionMatch> last;
        OGRegularExpressionEnumerator matches = matchEnumeratorInString(text, options, r, shouldStop);
        while (auto match = matches.nextObject())
            last = std::move(match);
        if (!matches.error().isNull()) {
            kit::setError(error, matches.error());
            return std::nullopt;
        }
        return last;
    }
    QList<kit::Range> groups;
    if (d->searchLastOfWalk(searchableText(text, r), r.location, r.end(), options, &groups, error, shouldStop)
        != Impl::Result::Match)
        return std::nullopt;
    return OGRegularExpressionMatch(text, std::move(groups));
}

bool isSearchTookTooLongError(const kit::Error& error)
{
    return error.domain() == OgreErrorDomain && error.code() == OgreSearchTookTooLongError;
}

bool isSearchCancelledError(const kit::Error& error)
{
    return error.domain() == OgreErrorDomain && error.code() == OgreSearchCancelledError;
}

QList<OGRegularExpressionMatch> OGRegularExpression::allMatchesInString(const QString& text) const
{
    return allMatchesInString(text, OgreNoneOption, kit::Range(0, text.size()));
}

QList<OGRegularExpressionMatch> OGRegularExpression::allMatchesInString(const QString& text, OgreOption options,
    kit::Range range, kit::Error* error, const OgreShouldStop& shouldStop) const
{
    OGRegularExpressionEnumerator matches = matchEnumeratorInString(text, options, range, shouldStop);
    QList<OGRegularExpressionMatch> result = matches.allObjects();
    if (!matches.error().isNull())
        kit::setError(error, matches.error());
    return result;
}

OGRegularExpressionEnumerator OGRegularExpression::matchEnumeratorInString(const QString& text) const
{
    return matchEnumeratorInString(text, OgreNoneOption, kit::Range(0, text.size()));
}

OGRegularExpressionEnumerator OGRegularExpression::matchEnumeratorInString(const QString& text, OgreOption options,
    kit::Range range, OgreShouldStop shouldStop) const
{
    return OGRegularExpressionEnumerator(*this, text, options, clampRange(text, range), std::move(shouldStop));
}

QStringList OGRegularExpression::splitString(const QString& text) const
{
    QStringList pieces;
    if (text.isEmpty())
        return pieces;
    qsizetype pieceStart = 0;
    OGRegularExpressionEnumerator matches = matchEnumeratorInString(text);
    while (const auto match = matches.nextObject()) {
        const kit::Range r = match->rangeOfMatchedString();
        if (r.length == 0 && (r.location == 0 || r.location == text.size() || r.location == pieceStart))
            continue;
        pieces.append(text.mid(pieceStart, r.location - pieceStart));
        pieceStart = r.end();
    }
    pieces.append(text.mid(pieceStart));
    return pieces;
}

OGRegularExpressionEnumerator::OGRegularExpressionEnumerator(OGRegularExpression expression, QString text,
    OgreOption options, kit::Range range, OgreShouldStop shouldStop)
    : m_expression(std::move(expression)), m_text(std::move(text)), m_searched(searchableText(m_text, range)),
      m_options(options), m_shouldStop(std::move(shouldStop)), m_position(range.location), m_end(range.end())
{
}

std::optional<OGRegularExpressionMatch> OGRegularExpressionEnumerator::nextObject()
{
    if (m_done || m_position > m_end) {
        m_done = true;
        return std::nullopt;
    }
    QList<kit::Range> groups;
    const auto result
        = m_expression.d->search(m_searched, m_position, m_end, m_options, &groups, &m_error, m_shouldStop);
    if (result != OGRegularExpression::Impl::Result::Match) {
        m_done = true;
        return std::nullopt;
    }
    // Always onwards, whatever a \K made of the reported match.
    m_position = qMax(OGRegularExpression::Impl::advance(m_searched, groups.first()), m_position + 1);
    return OGRegularExpressionMatch(m_text, std::move(groups));
}

QList<OGRegularExpressionMatch> OGRegularExpressionEnumerator::allObjects()
{
    QList<OGRegularExpressionMatch> result;
    while (auto match = nextObject())
        result.append(std::move(*match));
    return result;
}
