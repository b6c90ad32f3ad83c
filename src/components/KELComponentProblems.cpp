#include "components/KELComponentProblems.h"

#include "kit/Log.h"

namespace {
thread_local KELComponentProblemScope* innermost = nullptr;
} // namespace

KELComponentProblemScope::KELComponentProblemScope() : m_outer(innermost)
{
    innermost = this;
}

KELComponentProblemScope::~KELComponentProblemScope()
{
    innermost = m_outer;
}

void KELNoteComponentProblem(const QString& problem)
{
    kit::log(problem);
    // A template run in a loop says the same thing many times.
    if (innermost && !innermost->m_problems.contains(problem) && innermost->m_problems.size() < 50)
        innermost->m_problems.append(problem);
}
