#pragma once

// A ravelind device in a network namespace the test made, and the pair of them the pairing and
// internet tests drive: requests, status rows, its files and its log.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DaemonProcess.h"
#include "ReplyLines.h"
#include "TempDir.h"
#include "TestNetwork.h"
#include "p2p/Encoding/Base64.h"
#include "ruzoda-core/PeerText.h"

namespace pairingtest
{

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
using ruzoda::p2p::test::NetNamespace;

// One device: a ravelind in a namespace, with its state folder, id and listening address.
class Device
{
public:
    Device(NetNamespace &ns, fs::path state, std::string addrPrefix, std::map<std::string, std::string> env = {})
        : m_ns(ns)
        , m_state(std::move(state))
        , m_addrPrefix(std::move(addrPrefix))
        , m_env(std::move(env))
    {
    }
    void start()
    {
        m_process = std::make_unique<DaemonProcess>();
        std::map<std::string, std::string> env = m_env;
        env.emplace("RUZODA_STATE_DIR", m_state.string());
        env.emplace("RUZODA_LOCAL_ONLY", "1");
        env.emplace("RUZODA_DEBUG", "1");
        ASSERT_TRUE(m_process->start(m_ns.exec({ DaemonProcess::program(RAVELIND_PROGRAM) }), env));
        const json hello = ask(R"({"cmd":"hello"})");
        ASSERT_TRUE(hello.contains("peer")) << hello.dump();
        m_id = hello["peer"].get<std::string>();
        // The address of the start line of the log on this device's interface.
        std::ifstream log(m_state / "ravelind.log");
        std::string last;
        for (std::string l; std::getline(log, l);)
            if (l.find("ravelind started") != std::string::npos)
                last = l;
        std::smatch m;
        const std::regex form("(" + std::regex_replace(m_addrPrefix, std::regex(R"(\.)"), R"(\.)") + "/tcp/[0-9]+)");
        ASSERT_TRUE(std::regex_search(last, m, form)) << last;
        m_addr = m[1].str() + "/p2p/" + m_id;
    }
    // A variable for the next start.
    void setEnv(const std::string &name, const std::string &value)
    {
        m_env[name] = value;
    }
    // Waits until this device's log says mDNS found `other`.
    bool waitFound(const Device &other, std::chrono::seconds limit = 30s) const
    {
        return waitLog("mdns: found " + ruzoda::shortPeerText(other.id()), limit);
    }
    // Waits until this device's log holds the text.
    bool waitLog(const std::string &text, std::chrono::seconds limit = 30s) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (replylines::readFile(m_state / "ravelind.log").find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // Asks for status until an event line holding every one of `texts` has arrived, at most `limit`.
    bool waitEventLine(const std::vector<std::string> &texts, std::chrono::seconds limit = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            for (const auto &line : m_process->events())
                if (std::all_of(texts.begin(), texts.end(), [&](const std::string &t) { return line.find(t) != std::string::npos; }))
                    return true;
            (void)ask(R"({"cmd":"status"})");
            std::this_thread::sleep_for(250ms);
        }
        return false;
    }
    void stop()
    {
        if (!m_process)
            return;
        m_process->closeInput();
        EXPECT_EQ(m_process->waitExit(60s), std::optional<int>(0));
        m_process.reset();
    }
    json ask(const json &request, std::chrono::seconds limit = 90s)
    {
        EXPECT_TRUE(m_process->writeLine(request.dump()));
        const auto reply = m_process->readReply(limit);
        EXPECT_TRUE(reply) << "no reply to " << request.dump();
        if (!reply)
            return json::object();
        auto parsed = json::parse(*reply, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << *reply;
        return parsed.is_object() ? parsed : json::object();
    }
    json ask(const char *line)
    {
        return ask(json::parse(line));
    }
    // The status row of the other device, or null.
    json row(const std::string &peer)
    {
        const json status = ask(R"({"cmd":"status"})");
        if (status.contains("devices"))
            for (const auto &d : status["devices"])
                if (d["peer"] == peer)
                    return d;
        return nullptr;
    }
    // Asks for status until `holds` is true of the peer's row (null when absent) or the limit passes.
    bool waitRow(
        const std::string &peer, const std::function<bool(const json &)> &holds, std::chrono::seconds limit = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (holds(row(peer)))
                return true;
            std::this_thread::sleep_for(250ms);
        }
        return false;
    }
    json file(const char *name) const
    {
        const std::string text = replylines::readFile(m_state / name);
        return json::parse(text, nullptr, false);
    }
    std::string appId() const
    {
        std::string text = replylines::readFile(m_state / "appid");
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }
    mode_t fileMode(const char *name) const
    {
        struct stat st {
        };
        ::stat((m_state / name).c_str(), &st);
        return st.st_mode & 0777;
    }
    std::string openSharing()
    {
        const json reply = ask(R"({"cmd":"open-sharing"})");
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        const json status = ask(R"({"cmd":"sharing-status"})");
        EXPECT_EQ(status["pairingOpen"], true) << status.dump();
        return status.value("code", "");
    }
    const std::string &id() const
    {
        return m_id;
    }
    const std::string &addr() const
    {
        return m_addr;
    }
    const fs::path &state() const
    {
        return m_state;
    }

private:
    NetNamespace &m_ns;
    fs::path m_state;
    std::string m_addrPrefix;
    std::map<std::string, std::string> m_env;
    std::unique_ptr<DaemonProcess> m_process;
    std::string m_id;
    std::string m_addr;
};

// Device A, which shows the code, and device B, which types it; both stopped at the end.
class TwoDevices : public testing::Test
{
protected:
    // Makes the namespaces: skips the test where none can be made, fails it when joining them failed.
    template <typename Net> void makeNetwork(std::unique_ptr<Net> &net, const std::string &tag)
    {
        net = std::make_unique<Net>(tag);
        if (!net->skip().empty())
            GTEST_SKIP() << "skipped: " << net->skip();
        ASSERT_TRUE(net->error().empty()) << net->error();
    }
    void TearDown() override
    {
        if (m_b)
            m_b->stop();
        if (m_a)
            m_a->stop();
    }
    TempDir m_tmp { "ravelind-pairing" };
    std::unique_ptr<Device> m_a;
    std::unique_ptr<Device> m_b;
};

// The addresses a `direct-link` reply's link carries, decoded; empty when it has none.
inline std::string decodedLink(const json &reply)
{
    const std::string text = reply.value("link", "");
    if (text.size() < 5)
        return {};
    const auto payload = ruzoda::p2p::Base64::decodeUrl(text.substr(5));
    return payload ? std::string(payload.value().begin(), payload.value().end()) : std::string();
}

} // namespace pairingtest
