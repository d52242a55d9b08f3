#pragma once

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DaemonProcess.h"
#include "TestNetwork.h"

// Base of fixtures that drive a real ravelind (the test target defines RAVELIND_PROGRAM). The daemon
// listens on all interfaces and multicasts, so it only ever runs inside a namespace the test made.
class NamespacedDaemonTest : public testing::Test
{
protected:
    static std::string program()
    {
        return DaemonProcess::program(RAVELIND_PROGRAM);
    }

    // Call first in SetUp, and return when IsSkipped(): namespaces can't be made here.
    void makeNamespace(const std::string &tag)
    {
        std::string whyNot;
        m_ns = ruzoda::p2p::test::NetNamespace::create(tag, whyNot);
        if (!m_ns)
            GTEST_SKIP() << "skipped: " << whyNot;
    }
    // ravelind started as the application starts it, inside the namespace, keeping its state in
    // `stateDir` and on the local network only, unless `environment` says otherwise. `wrapper` runs
    // before it (a resource limit, a mount namespace) and must exec the program it is given last.
    DaemonProcess &startDaemon(const std::filesystem::path &stateDir,
        std::map<std::string, std::string> environment = {},
        std::vector<std::string> wrapper = {})
    {
        environment.emplace("RUZODA_STATE_DIR", stateDir.string());
        environment.emplace("RUZODA_LOCAL_ONLY", "1");
        m_daemon = std::make_unique<DaemonProcess>();
        wrapper.push_back(program());
        EXPECT_TRUE(m_daemon->start(m_ns->exec(std::move(wrapper)), environment));
        return *m_daemon;
    }
    // The reply to one line; empty (and a failure) when none comes.
    std::string ask(const std::string &line)
    {
        EXPECT_TRUE(m_daemon->writeLine(line));
        const std::optional<std::string> reply = m_daemon->readReply(std::chrono::seconds(60));
        EXPECT_TRUE(reply) << "no reply to " << line;
        return reply.value_or("");
    }

    std::unique_ptr<ruzoda::p2p::test::NetNamespace> m_ns;
    std::unique_ptr<DaemonProcess> m_daemon;
};

// One device of a two-device test: a ravelind in a namespace the test made (one side of a
// LinkedNamespaces pair), with its state folder, peer id and every event it wrote, parsed.
class NamespacedDevice
{
public:
    using Json = nlohmann::json;

    NamespacedDevice(ruzoda::p2p::test::NetNamespace &ns, std::filesystem::path state)
        : m_ns(ns)
        , m_state(std::move(state))
    {
    }
    // Starts it on the local network only, with debug lines on; `environment` adds to that.
    void start(std::map<std::string, std::string> environment = {})
    {
        environment.emplace("RUZODA_STATE_DIR", m_state.string());
        environment.emplace("RUZODA_LOCAL_ONLY", "1");
        environment.emplace("RUZODA_DEBUG", "1");
        m_process = std::make_unique<DaemonProcess>();
        m_seen = 0;
        ASSERT_TRUE(m_process->start(m_ns.exec({ DaemonProcess::program(RAVELIND_PROGRAM) }), environment));
        const Json hello = ask(Json { { "cmd", "hello" } });
        ASSERT_TRUE(hello.contains("peer")) << hello.dump();
        m_id = hello["peer"].get<std::string>();
    }
    void stop()
    {
        if (!m_process)
            return;
        m_process->closeInput();
        EXPECT_EQ(m_process->waitExit(std::chrono::seconds(60)), std::optional<int>(0));
        m_process.reset();
    }
    // Ends it as a crash would: no clean-up of its own.
    void kill()
    {
        if (!m_process)
            return;
        m_process->signal(SIGKILL);
        EXPECT_TRUE(m_process->waitExit(std::chrono::seconds(60)));
        m_process.reset();
    }
    bool running() const
    {
        return m_process != nullptr;
    }
    // The daemon's process id (`ip netns exec` runs it in its own place), or -1 when it is not running.
    int pid() const
    {
        return m_process ? m_process->pid() : -1;
    }
    // The reply to one request; events read on the way are kept.
    Json ask(const Json &request, std::chrono::seconds limit = std::chrono::seconds(90))
    {
        EXPECT_TRUE(m_process->writeLine(request.dump()));
        const auto reply = m_process->readReply(limit);
        takeEvents();
        EXPECT_TRUE(reply) << "no reply to " << request.dump().substr(0, 200);
        if (!reply)
            return Json::object();
        auto parsed = Json::parse(*reply, nullptr, false);
        return parsed.is_object() ? parsed : Json::object();
    }
    // Reads events until one satisfies `holds` (also one read before); none when the limit passes.
    std::optional<Json> waitEvent(const std::function<bool(const Json &)> &holds,
        std::chrono::seconds limit = std::chrono::seconds(120))
    {
        for (const auto &e : m_events)
            if (holds(e))
                return e;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            const auto line = m_process->readLine(std::max(left, std::chrono::milliseconds(1)));
            if (!line)
                return std::nullopt;
            auto parsed = Json::parse(*line, nullptr, false);
            if (!parsed.is_object() || !parsed.contains("event"))
                continue;
            m_events.push_back(parsed);
            if (holds(parsed))
                return parsed;
        }
        return std::nullopt;
    }
    // Asks for status until the other device's row shows it connected.
    bool waitConnected(const std::string &peer, std::chrono::seconds limit = std::chrono::seconds(90))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const Json status = ask(Json { { "cmd", "status" } });
            for (const auto &d : status.value("devices", Json::array()))
                if (d.value("peer", "") == peer && d.value("connected", false))
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }
    // Events named `name` seen so far.
    std::vector<Json> events(const std::string &name) const
    {
        std::vector<Json> out;
        for (const auto &e : m_events)
            if (e.value("event", "") == name)
                out.push_back(e);
        return out;
    }
    void clearEvents()
    {
        m_events.clear();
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
    void takeEvents()
    {
        const auto &raw = m_process->events();
        for (; m_seen < raw.size(); ++m_seen) {
            auto parsed = Json::parse(raw[m_seen], nullptr, false);
            if (parsed.is_object())
                m_events.push_back(parsed);
        }
    }

    ruzoda::p2p::test::NetNamespace &m_ns;
    std::filesystem::path m_state;
    std::unique_ptr<DaemonProcess> m_process;
    std::size_t m_seen = 0;
    std::string m_id;
    std::vector<Json> m_events;
};

// Each device's pinned.json names the other, as after a pairing; both must be stopped.
inline void pinEachOther(const NamespacedDevice &a, const NamespacedDevice &b)
{
    std::ofstream(a.state() / "pinned.json") << nlohmann::json::array({ b.id() }).dump();
    std::ofstream(b.state() / "pinned.json") << nlohmann::json::array({ a.id() }).dump();
}
