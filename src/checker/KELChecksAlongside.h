#pragma once
// The style sheets and scripts of a page checked beside the walk over its tags: a
// page's head often holds hundreds of kilobytes of them, whose checks would otherwise
// add tens of milliseconds to the walk of a page of any length. The style checks of a
// walk go to one thread and its script checks to another, each in the order the walk
// met them (the style checks from the first long style sheet on, those before it being
// checked in place); what they find is added to the walk's result when the walk ends,
// as if checked in place.

#include "checker/KELSyntaxCheckResult.h"
#include "kit/Types.h"

#include <QString>

#include <memory>

class KELChecksAlongside {
public:
    explicit KELChecksAlongside(KELSyntaxCheckResult& result);
    /// Waits for what is still being checked (without adding it).
    ~KELChecksAlongside();
    KELChecksAlongside(const KELChecksAlongside&) = delete;
    KELChecksAlongside& operator=(const KELChecksAlongside&) = delete;

    void checkStyleSheet(const QString& text, kit::Range range, bool generatedSource);
    void checkStyleAttribute(const QString& text, kit::Range range, bool generatedSource);
    void checkScript(const QString& text, kit::Range range, bool generatedSource, bool module);

    /// Waits for the checks beside the walk and adds what they found to the result.
    void finish();

    /// A style sheet of at least this many characters, and every style check after it
    /// in the walk, is checked beside the walk.
    static constexpr qsizetype ShortestStyleSheetCheckedAlongside = 8192;
    /// Scripts are all checked beside the walk: the script engine then keeps its
    /// context (megabytes) on the one thread that checks them.
    static constexpr qsizetype ShortestScriptCheckedAlongside = 0;
    /// Tests: another length for both (0: everything is checked beside the walk; a
    /// length no text reaches: everything in place); negative restores the usual ones.
    static void setShortestCheckedAlongsideForTesting(qsizetype characters);
    /// How many texts were checked beside a walk since the program started.
    static qsizetype textsCheckedAlongside();

private:
    struct Lane;
    KELSyntaxCheckResult& m_result;
    std::unique_ptr<Lane> m_styles;
    std::unique_ptr<Lane> m_scripts;
};
