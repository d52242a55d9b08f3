#include "FatalSignalTrace.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <iterator>

namespace
{

constexpr std::array kFatalSignals { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
// Room for the handler when the fault is a stack overflow.
alignas(16) char s_alternateStack[64 * 1024];

void writeText(const char *text)
{
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    static_cast<void>(ignored);
}

// strsignal() is no call for a handler.
const char *nameOf(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    default:
        return "SIGABRT";
    }
}

void traceAndDie(int signal)
{
    writeText("\n*** fatal signal ");
    writeText(nameOf(signal));
    writeText(", stack:\n");
    void *frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, int(std::size(frames))), STDERR_FILENO);
    // Blocked while this runs: delivered as the default action once it returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

namespace FatalSignalTrace
{

void install()
{
    // The first backtrace() loads the unwinder, which a signal handler must not do.
    void *warmUp[1];
    ::backtrace(warmUp, 1);
    stack_t stack {};
    stack.ss_sp = s_alternateStack;
    stack.ss_size = sizeof s_alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = traceAndDie;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace FatalSignalTrace
