#include "PeerProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const std::vector<std::string> &argv, std::chrono::seconds limit)
{
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
    if (rc != 0) {
        m_pid = -1;
        m_error = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    m_ready = waitEvent([](const Json &e) { return e.value("event", "") == "ready"; }, limit);
    if (m_ready.is_null()) {
        m_error = "no ready line from " + argv[0];
        return false;
    }
    return true;
}

bool PeerProcess::readLine(std::string &line, std::chrono::steady_clock::time_point deadline)
{
    while (true) {
        const auto nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_out < 0)
            return false;
        pollfd p { m_out, POLLIN, 0 };
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

PeerProcess::Json PeerProcess::request(Json request, std::chrono::seconds limit)
{
    const int id = m_nextId++;
    request["id"] = id;
    const std::string line = request.dump() + "\n";
    if (m_in < 0 || write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return { { "ok", false }, { "error", "cannot write to the peer" } };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    while (readLine(text, deadline)) {
        auto parsed = Json::parse(text, nullptr, false);
        if (parsed.is_discarded())
            continue;
        if (parsed.contains("req") && parsed["req"] == id)
            return parsed;
        if (parsed.contains("event"))
            m_events.push_back(parsed);
    }
    return { { "ok", false }, { "error", "no reply to " + request.value("cmd", std::string("?")) } };
}

PeerProcess::Json PeerProcess::waitEvent(const std::function<bool(const Json &)> &match, std::chrono::seconds limit)
{
    for (auto it = m_events.begin(); it != m_events.end(); ++it) {
        if (match(*it)) {
            Json found = *it;
            m_events.erase(it);
            return found;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    while (readLine(text, deadline)) {
        auto parsed = Json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.contains("event"))
            continue;
        if (match(parsed))
            return parsed;
        m_events.push_back(parsed);
    }
    return nullptr;
}

std::vector<PeerProcess::Json> PeerProcess::events(const std::function<bool(const Json &)> &match)
{
    // Take in whatever is already written, without blocking.
    std::string text;
    while (readLine(text, std::chrono::steady_clock::now() + std::chrono::milliseconds(1))) {
        auto parsed = Json::parse(text, nullptr, false);
        if (!parsed.is_discarded() && parsed.contains("event"))
            m_events.push_back(parsed);
    }
    std::vector<Json> out;
    for (const auto &e : m_events)
        if (match(e))
            out.push_back(e);
    return out;
}

std::string PeerProcess::dialAddr(const std::string &prefix) const
{
    for (const auto &a : m_ready.value("addrs", Json::array())) {
        const std::string addr = a.get<std::string>();
        if (addr.rfind(prefix, 0) == 0)
            return addr + "/p2p/" + peer();
    }
    return "";
}

void PeerProcess::stop()
{
    if (m_in >= 0) {
        close(m_in);
        m_in = -1;
    }
    if (m_pid > 0) {
        // End of input makes both peers quit; a peer that does not is ended.
        for (int i = 0; i < 100; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            usleep(20000);
        }
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    if (m_out >= 0) {
        close(m_out);
        m_out = -1;
    }
}
