/*
 * Tells the HTML vocabulary whether the HTML5 table is in use and which colour names exist. A
 * scoped object sets a per-thread answer and, when it dies, restores the one before it, so these
 * objects nest.
 */
#include "html/VocabularyServices.h"

#include "support/DefaultsKeys.h"
#include "support/KELColorUtils.h"
#include "kit/UserDefaults.h"

namespace {
// -1: read the defaults (the main thread); else the value handed to this thread.
thread_local int t_showHTML5Completions = -1;
} // namespace

bool showHTML5Completions()
{
    if (t_showHTML5Completions >= 0)
        return t_showHTML5Completions == 1;
    return kit::UserDefaults::standard().boolValue(KELShowHTML5Completions);
}

ShowHTML5CompletionsOnThisThread::ShowHTML5CompletionsOnThisThread(bool show)
    : m_previous(t_showHTML5Completions)
{
    t_showHTML5Completions = show ? 1 : 0;
}

ShowHTML5CompletionsOnThisThread::~ShowHTML5CompletionsOnThisThread()
{
    // The saved value is restored rather than -1, so an inner object that ends does not clear an
    // outer one.
    t_showHTML5Completions = m_previous;
}

bool isHTMLColorName(const QString& lowerCaseName)
{
    return KELColorUtils::knownColorNames().contains(lowerCaseName);
}
