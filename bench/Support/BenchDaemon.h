#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "DaemonProcess.h"
#include "TestNetwork.h"

// One ravelind of a benchmark, in a namespace the benchmark made, local network only: requests,
// events, and pairing two of them through their pinned.json files.
class BenchDaemon
{
public:
    using Json = nlohmann::json;
    using Clock = std::chrono::steady_clock;

    BenchDaemon(ruzoda::p2p::test::NetNamespace &ns, std::filesystem::path state)
        : m_ns(ns)
        , m_state(std::move(state))
    {
    }
    // Set for every later start: a variable the daemon reads, such as RUZODA_TEST_TRANSPORT.
    void setEnvironment(const std::string &name, const std::string &value)
    {
        m_environment[name] = value;
    }
    bool start()
    {
        m_process = std::make_unique<DaemonProcess>();
        m_seen = 0;
        std::map<std::string, std::string> environment = m_environment;
        environment["RUZODA_STATE_DIR"] = m_state.string();
        environment["RUZODA_LOCAL_ONLY"] = "1";
        if (!m_process->start(m_ns.exec({ DaemonProcess::program(RAVELIND_PROGRAM) }), environment))
            return false;
        m_id = ask({ { "cmd", "hello" } }).value("peer", "");
        return !m_id.empty();
    }
    void stop()
    {
        if (!m_process)
            return;
        m_process->closeInput();
        m_process->waitExit(std::chrono::seconds(60));
        m_process.reset();
    }
    Json ask(const Json &request)
    {
        if (!m_process->writeLine(request.dump()))
            return Json::object();
        const auto reply = m_process->readReply(std::chrono::seconds(90));
        auto parsed = Json::parse(reply.value_or(""), nullptr, false);
        return parsed.is_object() ? parsed : Json::object();
    }
    // The transport of the connection to `peer` ("TCP", "QUIC"), as status shows it; empty when none.
    std::string transportTo(const std::string &peer)
    {
        for (const auto &d : ask({ { "cmd", "status" } }).value("devices", Json::array()))
            if (d.value("peer", "") == peer && d.value("connected", false))
                return d.value("transport", "");
        return "";
    }
    bool waitConnected(const std::string &peer)
    {
        const auto end = Clock::now() + std::chrono::seconds(90);
        while (Clock::now() < end) {
            for (const auto &d : ask({ { "cmd", "status" } }).value("devices", Json::array()))
                if (d.value("peer", "") == peer && d.value("connected", false))
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }
    // Reads output until an event not seen by an earlier wait satisfies `holds`; none when it doesn't
    // come within the limit.
    std::optional<Json> waitEvent(const std::function<bool(const Json &)> &holds, std::chrono::seconds limit)
    {
        const auto end = Clock::now() + limit;
        for (const auto &events = m_process->events(); m_seen < events.size();) {
            auto e = Json::parse(events[m_seen++], nullptr, false);
            if (e.is_object() && holds(e))
                return e;
        }
        while (Clock::now() < end) {
            const auto line = m_process->readLine(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
            if (!line)
                return std::nullopt;
            auto e = Json::parse(*line, nullptr, false);
            if (e.is_object() && e.contains("event") && holds(e))
                return e;
        }
        return std::nullopt;
    }
    const std::string &id() const
    {
        return m_id;
    }
    const std::filesystem::path &state() const
    {
        return m_state;
    }

private:
    ruzoda::p2p::test::NetNamespace &m_ns;
    std::filesystem::path m_state;
    std::map<std::string, std::string> m_environment;
    std::unique_ptr<DaemonProcess> m_process;
    std::size_t m_seen = 0;
    std::string m_id;
};

// Starts both, writes each one's pinned.json naming the other, starts them again and waits until both
// see the other connected; false when any step fails.
inline bool pairAndConnect(BenchDaemon &a, BenchDaemon &b)
{
    if (!a.start() || !b.start())
        return false;
    a.stop();
    b.stop();
    std::ofstream(a.state() / "pinned.json") << nlohmann::json::array({ b.id() }).dump();
    std::ofstream(b.state() / "pinned.json") << nlohmann::json::array({ a.id() }).dump();
    return a.start() && b.start() && b.waitConnected(a.id()) && a.waitConnected(b.id());
}
