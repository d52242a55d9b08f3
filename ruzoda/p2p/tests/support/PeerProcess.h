#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A peer process driven by JSON lines (our p2p-peer harness or the js peer): requests carry an "id",
// replies echo it as "req"; every other line is an event, kept until a test asks for it.
class PeerProcess
{
public:
    using Json = nlohmann::json;

    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Starts the program and waits for its "ready" event; false (with error()) when it does not come.
    bool start(const std::vector<std::string> &argv, std::chrono::seconds limit = std::chrono::seconds(30));
    // Sends the request and returns its reply; an object with "ok" false and "error" when none comes.
    Json request(Json request, std::chrono::seconds limit = std::chrono::seconds(120));
    // The first kept or new event the predicate accepts (removed from the kept ones); null when none.
    Json waitEvent(
        const std::function<bool(const Json &)> &match, std::chrono::seconds limit = std::chrono::seconds(30));
    // Events so far that match, without waiting and without removing them.
    std::vector<Json> events(const std::function<bool(const Json &)> &match);
    void stop();

    const Json &ready() const
    {
        return m_ready;
    }
    std::string peer() const
    {
        return m_ready.value("peer", "");
    }
    // The first listen address with "/p2p/<id>" appended.
    std::string dialAddr(const std::string &prefix = "") const;
    const std::string &error() const
    {
        return m_error;
    }

private:
    bool readLine(std::string &line, std::chrono::steady_clock::time_point deadline);
    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    std::deque<Json> m_events;
    Json m_ready;
    std::string m_error;
    int m_nextId = 1;
};
