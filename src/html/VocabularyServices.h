#pragma once
// What the HTML vocabulary reads from the rest of the system: the setting that
// picks the HTML5 or the HTML 4 table, and the known colour names.

#include <QString>

/// The user default "KELShowHTML5Completions", read at every call.
bool showHTML5Completions();

/// Work on another thread than the main one must not read the defaults: while an object
/// of this class lives, showHTML5Completions() answers on its thread the value it was
/// given (read on the main thread when the work was handed over).
class ShowHTML5CompletionsOnThisThread {
public:
    explicit ShowHTML5CompletionsOnThisThread(bool show);
    ~ShowHTML5CompletionsOnThisThread();
    ShowHTML5CompletionsOnThisThread(const ShowHTML5CompletionsOnThisThread&) = delete;
    ShowHTML5CompletionsOnThisThread& operator=(const ShowHTML5CompletionsOnThisThread&) = delete;

private:
    int m_previous;
};

/// Whether a lower-case text is a known colour name ("red", "rebeccapurple" ...).
bool isHTMLColorName(const QString& lowerCaseName);
