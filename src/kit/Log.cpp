#include "kit/Log.h"
#include "kit/LogOnce.h"

#include <QMutex>
#include <QSet>
#include <cstdio>

namespace kit {

namespace {
QMutex g_logMutex;
LogCapture* g_capture = nullptr;
QSet<QString>* g_loggedKeys = nullptr; // under g_logMutex
// The lines written so far (the first ones, should there be a great many), under g_logMutex.
QSet<QString>* g_written = nullptr;
constexpr qsizetype MostRemembered = 4096;
thread_local int t_onceScopes = 0;
}

void log(const QString& line)
{
    QMutexLocker lock(&g_logMutex);
    if (!g_written)
        g_written = new QSet<QString>;
    if (t_onceScopes > 0 && g_written->contains(line))
        return;
    if (g_written->size() < MostRemembered)
        g_written->insert(line);
    if (g_capture)
        g_capture->m_lines.append(line);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

bool isFirstLogOf(const QString& key)
{
    // Asked again and again by a worker (once per cut of a long text): what this thread
    // asked already is answered without the lock.
    thread_local QSet<QString> asked;
    if (asked.contains(key))
        return false;
    asked.insert(key);
    QMutexLocker lock(&g_logMutex);
    if (!g_loggedKeys)
        g_loggedKeys = new QSet<QString>;
    if (g_loggedKeys->contains(key))
        return false;
    g_loggedKeys->insert(key);
    return true;
}

LogOnceScope::LogOnceScope() { ++t_onceScopes; }

LogOnceScope::~LogOnceScope() { --t_onceScopes; }

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_logMutex);
    m_previous = g_capture;
    g_capture = this;
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&g_logMutex);
    g_capture = m_previous;
}

bool LogCapture::contains(const QString& fragment) const
{
    for (const QString& l : m_lines)
        if (l.contains(fragment))
            return true;
    return false;
}

} // namespace kit
