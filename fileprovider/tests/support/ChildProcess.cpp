/*
 * Starts a program with posix_spawnp, with its standard output and error joined in one pipe and a
 * second pipe as its input. A reader thread appends what arrives to m_output under m_lock and
 * signals m_changed, on which waitForOutput and wait sleep. The end of the output sets m_closed,
 * which wait takes as the program's end before it collects the exit status. The destructor goes
 * through stop, which joins the reader before the members it uses are destroyed.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &extra)
{
    // Going through a map lets `extra` replace an inherited variable instead of adding a second
    // line with the same name.
    std::map<std::string, std::string> variables;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto &[name, value] : extra)
        variables[name] = value;
    std::vector<std::string> environment;
    for (const auto &[name, value] : variables)
        environment.push_back(name + "=" + value);
    // These pointers refer to the text held in `environment`, which must stay unchanged until the
    // spawn; the closing null marks the end of the list.
    std::vector<char *> envp;
    for (auto &line : environment)
        envp.push_back(line.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = argv;
    std::vector<char *> args;
    for (auto &word : words)
        args.push_back(word.data());
    args.push_back(nullptr);

    int pipeFds[2];
    int inputFds[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child, while the copies made by dup2 on 0,
    // 1 and 2 stay open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(inputFds, O_CLOEXEC) != 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_adddup2(&actions, inputFds[0], 0);
    const int failed = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data());
    // The parent then closes its copies of the child's ends; with the write end still open here,
    // the reader would never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ::close(inputFds[0]);
    m_input = inputFds[1];
    if (failed != 0) {
        ::close(pipeFds[0]);
        m_pid = -1;
        return false;
    }
    m_reader = std::thread([this, fd = pipeFds[0]] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // Taken only after read returns, so output() is not blocked while the program is
            // silent.
            std::lock_guard lock(m_lock);
            if (n <= 0) {
                m_closed = true;
                m_changed.notify_all();
                break;
            }
            m_output.append(buffer, std::size_t(n));
            m_changed.notify_all();
        }
        ::close(fd);
    });
    return true;
}

std::optional<std::string> ChildProcess::waitForOutput(const std::string &text, std::chrono::seconds limit)
{
    std::unique_lock lock(m_lock);
    const bool found =
        m_changed.wait_for(lock, limit, [&] { return m_output.find(text) != std::string::npos || m_closed; });
    // The wait also ends when the output closes, so the text has to be looked for again.
    if (!found || m_output.find(text) == std::string::npos)
        return std::nullopt;
    return m_output;
}

std::optional<int> ChildProcess::wait(std::chrono::seconds limit)
{
    {
        // The output closes when the program (and whatever inherited it) has ended.
        std::unique_lock lock(m_lock);
        if (!m_changed.wait_for(lock, limit, [&] { return m_closed; }))
            return std::nullopt;
    }
    reap(0);
    return m_status;
}

void ChildProcess::reap(int options)
{
    // A pid may be waited for only once, so a stored status ends the matter.
    if (m_pid <= 0 || m_status)
        return;
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(m_pid, &status, options)) < 0 && errno == EINTR) {}
    // A program ended by a signal gives 128 plus its number: 143 for SIGTERM, which is 15.
    if (done == m_pid)
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::stop()
{
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGTERM);
        reap(0);
    }
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
    // Joined last, because the reader returns only once the program's side of the output pipe is
    // closed.
    if (m_reader.joinable())
        m_reader.join();
}

std::string ChildProcess::output()
{
    std::lock_guard lock(m_lock);
    return m_output;
}

std::pair<int, std::string> ChildProcess::run(const std::vector<std::string> &argv)
{
    ChildProcess child;
    if (!child.start(argv))
        return { -1, {} };
    const auto status = child.wait(std::chrono::seconds(120));
    // A program still running after the limit also gives -1, and the destructor then stops it.
    return { status.value_or(-1), child.output() };
}
