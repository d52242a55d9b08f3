/*
 * Sends each message to syslog and then, as one prefixed line written under a lock, to standard
 * error.
 */
#include "FPLog.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <syslog.h>

namespace
{

constexpr char kIdent[] = "com.velmora.app.FileProvider";
constexpr char kCategory[] = "ext";

std::once_flag s_opened;
std::mutex s_stderrLock;

} // namespace

void fpLog(std::string_view message)
{
    // openlog keeps the pointer it is given, so kIdent must live as long as the process does.
    std::call_once(s_opened, [] { openlog(kIdent, LOG_PID, LOG_USER); });
    const std::string text(message);
    syslog(LOG_ERR, "[%s] %s", kCategory, text.c_str());
    const std::string line = std::string(kIdent) + " [" + kCategory + "] " + text + "\n";
    std::lock_guard lock(s_stderrLock);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
