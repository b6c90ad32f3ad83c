#pragma once
// What goes wrong while a component's files are read or its code is made: logged
// as always, and gathered for the user while a scope is open on the thread, so
// that the component window (or an alert) says it rather than only the log.

#include <QString>
#include <QStringList>

class KELComponentProblemScope {
public:
    KELComponentProblemScope();
    ~KELComponentProblemScope();
    KELComponentProblemScope(const KELComponentProblemScope&) = delete;
    KELComponentProblemScope& operator=(const KELComponentProblemScope&) = delete;
    /// The problems noted since the scope opened, each once, in order.
    const QStringList& problems() const { return m_problems; }

private:
    friend void KELNoteComponentProblem(const QString& problem);
    QStringList m_problems;
    KELComponentProblemScope* m_outer = nullptr;
};

/// Logs the problem; the innermost scope open on this thread keeps it too.
void KELNoteComponentProblem(const QString& problem);
