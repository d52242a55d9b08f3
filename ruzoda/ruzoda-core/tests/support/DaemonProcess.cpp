/*
 * Runs a program as a child process behind two pipes, so a test can write to its input, read its
 * output within a time limit, signal it and collect its exit code. start() comes first: it sets
 * m_pid and the two pipe ends the other methods use. Output enters through readLine(), which keeps
 * surplus bytes in m_buffer; readReply() and waitEvents() build on it and store event lines in
 * m_events. Once waitExit() has reaped the child and filled m_status, signal() and the destructor
 * leave the pid alone.
 */
#include "DaemonProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

std::string DaemonProcess::program(const std::string &built)
{
    // A variable that is set but empty counts as unset.
    if (const char *other = std::getenv("RAVELIND_UNDER_TEST"); other && *other)
        return other;
    return built;
}

DaemonProcess::~DaemonProcess()
{
    // After reaping, the system may give the pid to another process, so the kill happens only
    // while m_status is empty. The blocking waitpid then leaves no zombie.
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    if (m_in >= 0)
        ::close(m_in);
    if (m_out >= 0)
        ::close(m_out);
}

bool DaemonProcess::start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &environment)
{
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the started program; if it held in[1],
    // closeInput() would never give it end of input. The dup2 copies on 0 and 1 don't carry the
    // flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> envText;
    for (const char *keep : { "PATH", "HOME" }) {
        // A value in the map wins: with HOME given there, only PATH is inherited, so no name
        // appears twice.
        if (const char *v = std::getenv(keep); v && !environment.count(keep))
            envText.push_back(std::string(keep) + "=" + v);
    }
    for (const auto &[k, v] : environment)
        envText.push_back(k + "=" + v);
    // These arrays point into argv and envText, so both must be complete before this and stay
    // unchanged until the exec.
    std::vector<char *> args, envp;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const auto &e : envText)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid < 0)
        return false;
    if (m_pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 2);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
    // True only means the fork worked; a failed exec shows up later as exit code 127.
    return true;
}

bool DaemonProcess::writeRaw(const std::string &bytes)
{
    // A pipe may take only part of the data, so each write continues at the offset reached so far.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_in, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool DaemonProcess::writeLine(const std::string &line)
{
    return writeRaw(line + "\n");
}

std::optional<std::string> DaemonProcess::readLine(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto newline = m_buffer.find('\n');
        // The buffer is searched before the clock, so a line already received is returned even
        // with a zero limit. From "a\nb" this returns "a" and keeps "b".
        if (newline != std::string::npos) {
            std::string line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_out < 0)
            return std::nullopt;
        pollfd p { m_out, POLLIN, 0 };
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[65536];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means end of output; a last line without a newline stays in m_buffer and isn't
        // returned.
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> DaemonProcess::readReply(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Past the deadline each call still gets 1 ms, so the loop ends on a reply or on the first
        // call that yields no line.
        auto line = readLine(std::max(left, std::chrono::milliseconds(1)));
        if (!line)
            return std::nullopt;
        // A prefix test: "event" must be the first key, with no spaces before it or its colon.
        if (line->rfind("{\"event\":", 0) == 0) {
            m_events.push_back(*line);
            continue;
        }
        return line;
    }
}

std::size_t DaemonProcess::countEvents(const std::string &event) const
{
    return static_cast<std::size_t>(std::count(m_events.begin(), m_events.end(), event));
}

bool DaemonProcess::waitEvents(const std::string &event, std::size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Events stored by earlier reads count too.
    while (countEvents(event) < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        auto line = readLine(left);
        if (!line)
            return false;
        // Any other line is dropped here, so read an expected reply before waiting for events.
        if (line->rfind("{\"event\":", 0) == 0)
            m_events.push_back(*line);
    }
    return true;
}

std::size_t DaemonProcess::unreadOutput() const
{
    int bytes = 0;
    if (m_out < 0 || ::ioctl(m_out, FIONREAD, &bytes) != 0)
        return 0;
    return static_cast<std::size_t>(bytes) + m_buffer.size();
}

void DaemonProcess::closeInput()
{
    if (m_in >= 0) {
        ::close(m_in);
        // Prevents a second close, here or in the destructor, from hitting a reused descriptor
        // number.
        m_in = -1;
    }
}

void DaemonProcess::signal(int signo)
{
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, signo);
}

std::optional<int> DaemonProcess::waitExit(std::chrono::milliseconds limit)
{
    if (m_status)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // Death by signal maps to 128 plus its number: SIGKILL (9) gives 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
