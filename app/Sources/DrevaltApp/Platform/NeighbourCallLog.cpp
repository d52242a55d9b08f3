/*
 * Keeps one process-wide list of calls behind a mutex, handing out copies so that callers never
 * hold the guarded list.
 */
#include "Platform/NeighbourCallLog.h"

#include <mutex>

#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}

QStringList &entries()
{
    static QStringList list;
    return list;
}

} // namespace

namespace NeighbourCallLog
{

void record(const QString &call)
{
    {
        std::lock_guard lock(logMutex());
        entries().append(call);
    }
    // Written after the lock is released, so a slow log does not hold up other callers of the
    // list.
    SystemLog::write(u"Neighbour fake: "_s + call);
}

QStringList calls()
{
    std::lock_guard lock(logMutex());
    return entries();
}

void clear()
{
    std::lock_guard lock(logMutex());
    entries().clear();
}

} // namespace NeighbourCallLog
