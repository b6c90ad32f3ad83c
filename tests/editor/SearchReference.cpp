// The library is reached here only: its names would meet those of <regex.h>, which
// the test framework reads.
#include "SearchReference.h"

#include <oniguruma.h>

struct SearchReference::Engine {
    regex_t* regex = nullptr;
    OnigRegion* region = nullptr;
    OnigMatchParam* param = nullptr;
};

SearchReference::SearchReference(const QString& pattern, OgreOption options) : m_engine(std::make_unique<Engine>())
{
    // The engine sets the library up on its first expression.
    (void)OGRegularExpression::isValidExpressionString(QString());
    OnigErrorInfo info;
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.utf16());
    if (onig_new(&m_engine->regex, begin, begin + pattern.size() * 2,
            options & (ONIG_OPTION_IGNORECASE | ONIG_OPTION_MULTILINE), ONIG_ENCODING_UTF16_LE, ONIG_SYNTAX_RUBY, &info)
        != ONIG_NORMAL)
        m_engine->regex = nullptr;
    m_engine->region = onig_region_new();
    // A try that backtracks this much is given up (see gaveUp()): the model tries every
    // place for every end, so a pattern that backtracks without end would take hours.
    m_engine->param = onig_new_match_param();
    onig_initialize_match_param(m_engine->param);
    onig_set_retry_limit_in_match_of_match_param(m_engine->param, 200000);
}

SearchReference::~SearchReference()
{
    if (m_engine->regex)
        onig_free(m_engine->regex);
    onig_region_free(m_engine->region, 1);
    onig_free_match_param(m_engine->param);
}

bool SearchReference::isValid() const
{
    return m_engine->regex != nullptr;
}

std::optional<SearchReference::Match> SearchReference::tryAt(const QString& text, qsizetype at, qsizetype end) const
{
    const auto* str = reinterpret_cast<const OnigUChar*>(text.utf16());
    OnigRegion* region = m_engine->region;
    const int r = onig_match_with_param(m_engine->regex, str, str + end * 2, str + at * 2, region, ONIG_OPTION_NONE,
        m_engine->param);
    if (r < 0) {
        if (r != ONIG_MISMATCH)
            m_gaveUp = true;
        return std::nullopt;
    }
    Match match;
    for (int i = 0; i < region->num_regs; ++i) {
        if (region->beg[i] == ONIG_REGION_NOTPOS)
            match.append(kit::Range(kit::NotFound, 0));
        else
            match.append(kit::Range(region->beg[i] / 2, (region->end[i] - region->beg[i]) / 2));
    }
    return match;
}
