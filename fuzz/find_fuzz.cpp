// libFuzzer target for Find's expressions: the input gives the pattern kind and
// options, a search string and a text (as raw UTF-16, lone surrogates and all).
// The search string is turned into an expression as the Find panel does and
// searched for over the text: matches stay inside the text and the range, come in
// order, and a literal search finds exactly what a plain string search finds.
// Searching backwards finds the match that starts last: none of the forward matches
// starts after it, and a forward search from its start finds it again. A long text
// is searched in stretches of start positions; every input is searched again with
// stretches of a few characters, and finds the same.
#include "editor/FindParameters.h"
#include "editor/OGRegularExpression.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool sameMatch(const OGRegularExpressionMatch& a, const OGRegularExpressionMatch& b)
{
    if (a.count() != b.count())
        return false;
    for (qsizetype g = 0; g < a.count(); ++g)
        if (a.rangeOfSubstringAtIndex(g) != b.rangeOfSubstringAtIndex(g))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool limited = [] {
        // Small texts only: keep each search short, as the panel's time limit would.
        OGRegularExpression::setRetryLimits(200000, 2000000);
        return true;
    }();
    (void)limited;
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const qint64 kind = flags % 3;
    OgreOption options = OgreNoneOption;
    if (flags & 0x10)
        options |= OgreIgnoreCaseOption;
    if (flags & 0x20)
        options |= OgreMultilineOption;
    const bool commas = flags & 0x40;

    // The search string (UTF-8) runs up to the first NUL; the text follows as UTF-16.
    const char* begin = reinterpret_cast<const char*>(data) + 1;
    const char* end = reinterpret_cast<const char*>(data) + size;
    const char* nul = static_cast<const char*>(memchr(begin, 0, size_t(end - begin)));
    if (!nul)
        return 0;
    const QString search = QString::fromUtf8(begin, qsizetype(nul - begin));
    const qsizetype units = (end - nul - 1) / 2;
    QString text(units, Qt::Uninitialized);
    memcpy(text.data(), nul + 1, size_t(units) * 2);

    const FindParameters parameters(search, std::nullopt, options, kind, kind);
    const std::optional<OGRegularExpression> expression = parameters.findExpression();
    if (!expression)
        return 0;
    (void)FindParameters::getRegexForSearchString(search, kind, commas);

    const qsizetype from = text.isEmpty() ? 0 : qsizetype(flags) % (text.size() + 1);
    const kit::Range range(from, text.size() - from);
    kit::Error error;
    const QList<OGRegularExpressionMatch> all = expression->allMatchesInString(text, options, range, &error);
    qsizetype previous = -1;
    for (const OGRegularExpressionMatch& match : all) {
        const kit::Range r = match.rangeOfMatchedString();
        check(r.location >= range.location && r.end() <= range.end());
        check(r.location > previous || (r.location == previous && r.length == 0) || previous < 0);
        previous = r.location;
        for (qsizetype g = 1; g < match.count(); ++g) {
            const kit::Range group = match.rangeOfSubstringAtIndex(g);
            check(group.isNotFound() || (group.location >= 0 && group.end() <= text.size()));
        }
        (void)match.matchedString();
    }
    kit::Error firstError;
    const std::optional<OGRegularExpressionMatch> first = expression->matchInString(text, options, range, &firstError);
    if (error.isNull() && firstError.isNull()) {
        check(first.has_value() == !all.isEmpty());
        if (first)
            check(first->rangeOfMatchedString().location == all.first().rangeOfMatchedString().location);
    }

    kit::Error lastError;
    const std::optional<OGRegularExpressionMatch> last = expression->lastMatchInString(text, options, range, &lastError);
    // "\G" is where a search starts, which differs between the two directions.
    if (error.isNull() && firstError.isNull() && lastError.isNull() && !search.contains(QLatin1String("\\G"))) {
        // Both directions try the same places: one finds a match when the other does.
        check(last.has_value() == !all.isEmpty());
        // A match reports its start where a "\K" in it was passed, after where it was
        // tried: the forward matches may then report starts after the last one's, and
        // a search from its reported start need not find it again.
        if (last && !search.contains(QLatin1String("\\K"))) {
            const kit::Range r = last->rangeOfMatchedString();
            check(r.location >= range.location && r.end() <= range.end());
            for (const OGRegularExpressionMatch& match : all)
                check(match.rangeOfMatchedString().location <= r.location);
            kit::Error againError;
            const auto again = expression->matchInString(text, options, kit::Range(r.location, range.end() - r.location),
                &againError);
            if (againError.isNull())
                check(again && again->rangeOfMatchedString().location == r.location
                    && again->rangeOfMatchedString().length == r.length);
        }
    }

    // The same searches in stretches of a few characters, so that matches cross their ends.
    if (error.isNull() && firstError.isNull() && lastError.isNull()) {
        for (const qsizetype stretch : {1, 2, 5}) {
            OGRegularExpression::setStretchLengthForTesting(stretch);
            kit::Error stretchedError;
            const auto stretchedAll = expression->allMatchesInString(text, options, range, &stretchedError);
            const auto stretchedFirst = expression->matchInString(text, options, range, &stretchedError);
            const auto stretchedLast = expression->lastMatchInString(text, options, range, &stretchedError);
            OGRegularExpression::setStretchLengthForTesting(0);
            // Each stretch has a search's limits of its own: no fewer for the text.
            check(stretchedError.isNull());
            check(stretchedAll.size() == all.size());
            for (qsizetype i = 0; i < all.size() && i < stretchedAll.size(); ++i)
                check(sameMatch(stretchedAll[i], all[i]));
            check(stretchedFirst.has_value() == first.has_value() && (!first || sameMatch(*stretchedFirst, *first)));
            check(stretchedLast.has_value() == last.has_value() && (!last || sameMatch(*stretchedLast, *last)));
        }
    }

    // A literal search finds what a plain search finds (case kept; the engine
    // sees U+FFFD where the text has an unpaired surrogate).
    if (kind == FindRegexTypeNone && !(options & OgreIgnoreCaseOption) && !search.isEmpty() && firstError.isNull()
        && !search.contains(QChar::ReplacementCharacter)) {
        const qsizetype plain = text.indexOf(search, from);
        if (first)
            check(first->rangeOfMatchedString().location == plain && first->rangeOfMatchedString().length == search.size());
        else
            check(plain < 0);
    }
    return 0;
}
