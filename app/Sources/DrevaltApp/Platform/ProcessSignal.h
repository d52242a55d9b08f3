#pragma once

#include <functional>
#include <sys/types.h>

// Signals that reach the process they were meant for or none: a pid read earlier may belong to
// another process by now, since the kernel hands an ended process's pid out again.
namespace ProcessSignal
{

// Sends `signal` to `pid` only while it is this process's own child, not yet reaped (running or
// ended): a pid another process took after the child was reaped is left alone. True when sent.
bool toOwnChild(pid_t pid, int signal);

// Sends `signal` to `pid` only when `isTheOne`, asked once the process is held by a pidfd, says
// it is the one meant: the signal goes to the process that was checked, never to one that took
// its pid after the check. True when sent.
bool ifStillTheOne(pid_t pid, int signal, const std::function<bool()> &isTheOne);

} // namespace ProcessSignal
