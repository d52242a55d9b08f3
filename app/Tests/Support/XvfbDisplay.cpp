/*
 * Starts Xvfb in a forked child and blocks in the constructor until the server has written its
 * display number into a pipe. No failure throws: when the program is missing, the fork fails or no
 * number arrives, display() stays empty. A server that is running belongs to the object, and the
 * destructor ends and reaps it.
 */
#include "XvfbDisplay.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr int kStartTimeoutMs = 10000;
constexpr int kStopGraceMs = 3000;
constexpr const char *kXvfb = "/usr/bin/Xvfb";

// The server can take a SIGTERM just before it sleeps in its poll and then sleep until its
// next timeout, ten minutes later; after a grace period it is killed outright.
void stopServer(pid_t pid)
{
    ::kill(pid, SIGTERM);
    // Up to 300 checks, 10 ms apart, so a server that ends promptly costs little of the 3 seconds.
    for (int waited = 0; waited < kStopGraceMs; waited += 10) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        ::usleep(10 * 1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

XvfbDisplay::XvfbDisplay()
    : XvfbDisplay(std::vector<std::string> { "-screen", "0", "1280x800x24" })
{
}

XvfbDisplay::XvfbDisplay(const std::vector<std::string> &serverArguments)
{
    if (::access(kXvfb, X_OK) != 0)
        return;
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        // The display goes with the test, also when the test crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        // The number of the pipe's write end, which stays open across execv() because pipe() sets
        // no close-on-exec flag.
        const std::string fd = std::to_string(fds[1]);
        std::vector<const char *> argv { kXvfb, "-displayfd", fd.c_str() };
        for (const std::string &argument : serverArguments)
            argv.push_back(argument.c_str());
        argv.push_back("-nolisten");
        argv.push_back("tcp");
        argv.push_back(nullptr);
        ::execv(kXvfb, const_cast<char *const *>(argv.data()));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (m_pid < 0) {
        ::close(fds[0]);
        return;
    }
    std::string number;
    pollfd waiter { fds[0], POLLIN, 0 };
    // The timeout applies to each byte anew. For "99" and a newline the loop stores two digits and
    // stops; a server that exits early closes the pipe, and the failed read stops it too.
    while (::poll(&waiter, 1, kStartTimeoutMs) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        stopServer(m_pid);
        m_pid = -1;
        return;
    }
    m_display = QString::fromStdString(":" + number);
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_pid > 0)
        stopServer(m_pid);
}

QString XvfbDisplay::display() const
{
    return m_display;
}
