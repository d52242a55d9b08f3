#include "ruzoda-core/Debug.h"

#include <memory>
#include <mutex>

namespace ruzoda
{

namespace
{

std::mutex g_mutex;
std::shared_ptr<const std::function<void(const std::string &)>> g_log;

std::shared_ptr<const std::function<void(const std::string &)>> current()
{
    std::lock_guard lock(g_mutex);
    return g_log;
}

} // namespace

void setNodeDebugLog(std::function<void(const std::string &)> log)
{
    std::lock_guard lock(g_mutex);
    g_log = log ? std::make_shared<const std::function<void(const std::string &)>>(std::move(log)) : nullptr;
}

bool debugLogOn()
{
    return current() != nullptr;
}

void debugLog(const std::string &line)
{
    // Called outside the lock: the log function does its own I/O.
    if (auto log = current())
        (*log)(line);
}

} // namespace ruzoda
