#include "ProcessSignal.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/UniqueFd.h"

namespace ProcessSignal
{
namespace
{

// P_PIDFD, which glibc's headers do not name yet.
constexpr idtype_t kIdPidfd = static_cast<idtype_t>(3);

UniqueFd openPidfd(pid_t pid)
{
    return UniqueFd(int(::syscall(SYS_pidfd_open, pid, 0)));
}

// glibc 2.36 declares pidfd_send_signal without C linkage, so call the kernel directly.
bool sendThrough(const UniqueFd &pidfd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0U) == 0;
}

} // namespace

bool toOwnChild(pid_t pid, int signal)
{
    if (pid <= 0)
        return false;
    const UniqueFd pidfd = openPidfd(pid);
    siginfo_t info {};
    if (!pidfd.valid()) {
        // A kernel without pidfds: the check and the signal are two steps.
        if (errno != ENOSYS)
            return false;
        return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && ::kill(pid, signal) == 0;
    }
    // Waitable through the pidfd only while the process it holds is our child, not yet reaped.
    if (::waitid(kIdPidfd, id_t(pidfd.get()), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return sendThrough(pidfd, signal);
}

bool ifStillTheOne(pid_t pid, int signal, const std::function<bool()> &isTheOne)
{
    if (pid <= 0)
        return false;
    const UniqueFd pidfd = openPidfd(pid);
    if (!pidfd.valid()) {
        if (errno != ENOSYS)
            return false;
        return isTheOne() && ::kill(pid, signal) == 0;
    }
    return isTheOne() && sendThrough(pidfd, signal);
}

} // namespace ProcessSignal
