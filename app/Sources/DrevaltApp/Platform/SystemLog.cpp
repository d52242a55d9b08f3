/*
 * Sends each line to its outputs and to every living Capture under one mutex, which guards both
 * the list of captures and the lines they hold. Lines from several threads thus reach all of them
 * in the same order.
 */
#include "Platform/SystemLog.h"

#include <cstdio>
#include <mutex>
#include <syslog.h>
#include <vector>

namespace {

std::mutex s_logMutex;
std::vector<SystemLog::Capture *> s_captures;

} // namespace

namespace SystemLog {

void write(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    std::lock_guard lock(s_logMutex);
    std::fprintf(stderr, "%s\n", utf8.constData());
    std::fflush(stderr);
    syslog(LOG_USER | LOG_NOTICE, "%s", utf8.constData());
    for (Capture *capture : s_captures)
        capture->append(line);
}

Capture::Capture()
{
    std::lock_guard lock(s_logMutex);
    s_captures.push_back(this);
}

Capture::~Capture()
{
    std::lock_guard lock(s_logMutex);
    std::erase(s_captures, this);
}

// Called by write() with s_logMutex already held; locking it here too would deadlock, as
// std::mutex is not recursive.
void Capture::append(const QString &line)
{
    m_lines.append(line);
}

QStringList Capture::lines() const
{
    std::lock_guard lock(s_logMutex);
    return m_lines;
}

bool Capture::contains(const QString &text) const
{
    std::lock_guard lock(s_logMutex);
    for (const QString &line : m_lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

} // namespace SystemLog
