#pragma once
// Log lines said once by the process, whichever thread meets their cause first.

#include <QString>

namespace kit {

/// Whether this is the first time the key is asked about, from any thread: a fault
/// that every worker reading the same input meets is said once
/// (`if (kit::isFirstLogOf(key)) kit::log(...)`).
bool isFirstLogOf(const QString& key);

/// While one lives on a thread, a line the process has written before, from any
/// thread, is not written again: work repeated on several threads over the same input
/// (each colouring thread reads the languages again) says its faults once.
class LogOnceScope {
public:
    LogOnceScope();
    ~LogOnceScope();
    LogOnceScope(const LogOnceScope&) = delete;
    LogOnceScope& operator=(const LogOnceScope&) = delete;
};

} // namespace kit
