#pragma once
// The regular-expression engine used by find, batch find, Open Quickly and the
// template scanner: Oniguruma with Ruby syntax, over UTF-16 so that every index
// and range is a QString index. A compiled expression is immutable: several threads
// may search with one at the same time.

#include "editor/OGRegularExpressionMatch.h"
#include "kit/Error.h"
#include "kit/Types.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

/// Option bits, combined with "|". They carry the engine's own values.
using OgreOption = quint32;
inline constexpr OgreOption OgreNoneOption = 0;
/// Case is ignored.
inline constexpr OgreOption OgreIgnoreCaseOption = 1u << 0;
/// "." also matches a line end.
inline constexpr OgreOption OgreMultilineOption = 1u << 2;

/// Errors of compiling or running an expression; the code is the engine's error code.
inline const QString OgreErrorDomain = QStringLiteral("OGRegularExpressionErrorDomain");
/// The code of a search stopped because it needed too much work (the engine's
/// backtracking limits).
inline constexpr int OgreSearchTookTooLongError = -1000;
/// The code of a search stopped because its caller asked it to stop.
inline constexpr int OgreSearchCancelledError = -1001;
/// Whether the error says that a search was stopped for needing too much work.
bool isSearchTookTooLongError(const kit::Error& error);
bool isSearchCancelledError(const kit::Error& error);

/// Asked between stretches of a long search (from the searching thread): true stops it.
using OgreShouldStop = std::function<bool()>;

class OGRegularExpressionEnumerator;

class OGRegularExpression {
public:
    /// Whether regularExpressionWithString would succeed with these options.
    static bool isValidExpressionString(const QString& pattern, OgreOption options = OgreNoneOption);

    /// The compiled expression, or nothing (and an error) when the pattern is invalid.
    static std::optional<OGRegularExpression> regularExpressionWithString(const QString& pattern,
        OgreOption options = OgreNoneOption, kit::Error* error = nullptr);

    const QString& expressionString() const;
    OgreOption options() const;
    /// The number of capture groups.
    qsizetype numberOfGroups() const;

    /// The pieces of `text` between the matches, in order; an empty text gives no pieces.
    /// Empty matches at the text's ends or right after the previous split are not split points.
    QStringList splitString(const QString& text) const;

    /// The first match that lies inside `range` (the whole text when omitted). The text is
    /// treated as ending at the range's end ("$", "\z"), while "\A" and look-behind still
    /// see the text before the range. `options` are search-time bits; the compile-time
    /// ones (ignore case, multiline) were fixed when the expression was made.
    /// A search that exceeds the engine's backtracking limits gives up: no match, and the
    /// error. A long text is searched a stretch of start positions at a time (a match
    /// and what it looks at reach past its stretch as far as they need); `shouldStop` is
    /// asked between stretches, and a stop gives no match and a cancelled error.
    std::optional<OGRegularExpressionMatch> matchInString(const QString& text) const;
    std::optional<OGRegularExpressionMatch> matchInString(const QString& text, OgreOption options, kit::Range range,
        kit::Error* error = nullptr, const OgreShouldStop& shouldStop = {}) const;

    /// The match that starts last inside the range: the nearest one going back from the
    /// range's end, found by trying the places backwards from there (the matches before
    /// it are never looked at); `shouldStop` is asked each stretch of places. The text
    /// ends at the range's end as for matchInString.
    std::optional<OGRegularExpressionMatch> lastMatchInString(const QString& text, OgreOption options,
        kit::Range range, kit::Error* error = nullptr, const OgreShouldStop& shouldStop = {}) const;

    /// The last of the matches inside the range as allMatchesInString finds them one after
    /// the other ("333" for \d+, not its last digit). For literal text it is found going
    /// back from the range's end a stretch at a time, so it costs the way back to the
    /// match; other expressions are walked from the range's start. `shouldStop` is asked
    /// each stretch.
    std::optional<OGRegularExpressionMatch> lastOfMatchesInString(const QString& text, OgreOption options,
        kit::Range range, kit::Error* error = nullptr, const OgreShouldStop& shouldStop = {}) const;

    /// Every match inside the range, in text order. After an empty match the search
    /// moves on by one character. Stops at the first failure (the matches so far are kept).
    QList<OGRegularExpressionMatch> allMatchesInString(const QString& text) const;
    QList<OGRegularExpressionMatch> allMatchesInString(const QString& text, OgreOption options, kit::Range range,
        kit::Error* error = nullptr, const OgreShouldStop& shouldStop = {}) const;

    /// Successive matches, as allMatchesInString finds them, one at a time.
    OGRegularExpressionEnumerator matchEnumeratorInString(const QString& text) const;
    OGRegularExpressionEnumerator matchEnumeratorInString(const QString& text, OgreOption options, kit::Range range,
        OgreShouldStop shouldStop = {}) const;

    /// Backtracking limits per match attempt and per stretch of a search (0 = none). The
    /// defaults stop a pathological pattern within about a second.
    static void setRetryLimits(unsigned long perMatch, unsigned long perSearch);
    static unsigned long retryLimitInMatch();
    static unsigned long retryLimitInSearch();

    /// How many start positions of a long text one step of a search tries (0: the
    /// default). Tests make it small so that matches cross the steps' ends.
    static void setStretchLengthForTesting(qsizetype length);
    static qsizetype stretchLength();

    struct Impl;

private:
    explicit OGRegularExpression(std::shared_ptr<const Impl> impl) : d(std::move(impl)) {}
    friend class OGRegularExpressionEnumerator;

    std::shared_ptr<const Impl> d;
};

// Callers of matchEnumeratorInString get the enumerator with this header.
#include "editor/OGRegularExpressionEnumerator.h"
