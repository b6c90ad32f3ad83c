#include "editor/OGRegularExpression.h"

#include "kit/Log.h"

#include <oniguruma.h>

#include <atomic>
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
// of its own, so a long text is not refused for its length alone.
constexpr qsizetype StretchLength = 1 << 18;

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

} // namespace

struct OGRegularExpression::Impl {
    regex_t* regex = nullptr;
    QString pattern;
    OgreOption options = OgreNoneOption;

    ~Impl()
    {
        if (regex)
            onig_free(regex);
    }

    enum class Result { Match, NoMatch, Failed };

    // The first match starting in [start, end] of `text`, which counts as ending at `end`.
    Result search(const QString& text, qsizetype start, qsizetype end, OgreOption opts, QList<kit::Range>* groups,
        kit::Error* error, const OgreShouldStop& shouldStop = {}) const
    {
        Searcher searcher(*this, text, end, opts, groups, error);
        for (qsizetype from = start;;) {
            // The last stretch includes the end itself (where only an empty match fits).
            const qsizetype to = end - from > StretchLength ? stretchBoundary(text, from + StretchLength) : end;
            const Result result = searcher.run(from, to);
            if (result != Result::NoMatch || to >= end)
                return result;
            if (shouldStop && shouldStop())
                return searcher.cancelled();
            from = to;
        }
    }

    // The match starting last in [start, end] of `text`, which counts as ending at `end`:
    // the engine searches backwards, one stretch at a time from the end.
    Result searchBackward(const QString& text, qsizetype start, qsizetype end, OgreOption opts,
        QList<kit::Range>* groups, kit::Error* error, const OgreShouldStop& shouldStop = {}) const
    {
        Searcher searcher(*this, text, end, opts, groups, error);
        for (qsizetype last = end;;) {
            // Start positions [first, last], both included.
            const qsizetype first = last - start > StretchLength ? stretchBoundary(text, last - StretchLength) : start;
            const Result result = searcher.run(last, first);
            if (result != Result::NoMatch || first <= start)
                return result;
            if (shouldStop && shouldStop())
                return searcher.cancelled();
            last = first - 1;
            if (last > start && text.at(last).isLowSurrogate() && text.at(last - 1).isHighSurrogate())
                --last; // a pair is one start position, at its first half
        }
    }

    // Never between the halves of a surrogate pair.
    static qsizetype stretchBoundary(const QString& text, qsizetype at)
    {
        if (at > 0 && at < text.size() && text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate())
            ++at;
        return at;
    }

    // One engine search at a time over a text: forward when from <= to (start positions
    // [from, to), the text's end included when to is the end), backward otherwise
    // (start positions from `from` down to `to`).
    class Searcher {
    public:
        Searcher(const Impl& impl, const QString& text, qsizetype end, OgreOption opts, QList<kit::Range>* groups,
            kit::Error* error)
            : m_impl(impl), m_text(text), m_end(end), m_opts(opts), m_groups(groups), m_error(error)
        {
            m_region = onig_region_new();
            m_param = onig_new_match_param();
            onig_initialize_match_param(m_param);
            onig_set_retry_limit_in_match_of_match_param(m_param, g_retryLimitInMatch.load());
            onig_set_retry_limit_in_search_of_match_param(m_param, g_retryLimitInSearch.load());
        }
        ~Searcher()
        {
            onig_free_match_param(m_param);
            onig_region_free(m_region, 1);
        }
        Searcher(const Searcher&) = delete;
        Searcher& operator=(const Searcher&) = delete;

        Result run(qsizetype from, qsizetype to)
        {
            const int r = onig_search_with_param(m_impl.regex, bytes(m_text), bytes(m_text, m_end), bytes(m_text, from),
                bytes(m_text, to), m_region, searchOptions(m_opts), m_param);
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
        const Impl& m_impl;
        const QString& m_text;
        qsizetype m_end;
        OgreOption m_opts;
        QList<kit::Range>* m_groups;
        kit::Error* m_error;
        OnigRegion* m_region;
        OnigMatchParam* m_param;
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
    impl->options = options;
    OnigErrorInfo info;
    const OnigOptionType compileOptions = options & (ONIG_OPTION_IGNORECASE | ONIG_OPTION_MULTILINE);
    const int r = onig_new(&impl->regex, bytes(pattern), bytes(pattern, pattern.size()), compileOptions, utf16(),
        ONIG_SYNTAX_RUBY, &info);
    if (r != ONIG_NORMAL) {
        impl->regex = nullptr;
        kit::setError(error, kit::Error::withDescription(OgreErrorDomain, r, errorText(r, &info)));
        return std::nullopt;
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
    m_position = OGRegularExpression::Impl::advance(m_searched, groups.first());
    return OGRegularExpressionMatch(m_text, std::move(groups));
}

QList<OGRegularExpressionMatch> OGRegularExpressionEnumerator::allObjects()
{
    QList<OGRegularExpressionMatch> result;
    while (auto match = nextObject())
        result.append(std::move(*match));
    return result;
}
