#pragma once

// Two real paired ravelind processes in network namespaces of the test joined by a veth pair, and
// what their tests share to drive and read them. Nothing leaves the namespaces.
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QString>

#include "NamespacedDaemon.h"
#include "ReplyLines.h"
#include "TempDir.h"
#include "Support/DriveFixture.h"
#include "TestNetwork.h"
#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Peer/PeerId.h"
#include "ruzoda-core/PeerText.h"

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{

using ruzoda::p2p::test::LinkedNamespaces;

constexpr const char *kUnreadableFolder = "Couldn't read this folder, so nothing was synced or deleted.";
constexpr const char *kClockIssue = "One of these Macs has the wrong date & time, so newest-wins can't be trusted. Please "
                                    "check the clock on the other Mac.";

inline std::string run(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The tree digest of the house's own tool: paths, modes and contents of everything beneath.
inline std::string treeDigest(const fs::path &root)
{
    return run(std::string(VELMORA_TOOL_PROGRAM) + " digest '" + root.string() + "' 2>&1");
}

inline std::int64_t nowUnix()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

inline void writeFile(const fs::path &path, const std::string &content, std::int64_t mtime)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    const struct timespec times[2] = { { mtime, 0 }, { mtime, 0 } };
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline std::string readFile(const fs::path &path)
{
    return replylines::readFile(path);
}

// The size of the file at `path`; none when nothing is there (a partial renamed or removed meanwhile).
inline std::optional<std::uintmax_t> sizeOf(const fs::path &path)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? std::nullopt : std::optional<std::uintmax_t>(size);
}

inline std::int64_t mtimeOf(const fs::path &path)
{
    struct stat st {
    };
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

inline std::set<std::string> filesBeneath(const fs::path &root)
{
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_directory())
            out.insert(fs::relative(it->path(), root).string());
    return out;
}

// A valid peer id text of a device that is neither of the two.
inline std::string otherPeer(int seed)
{
    ruzoda::p2p::Bytes bytes(ruzoda::p2p::PrivateKey::kSeedSize, static_cast<std::uint8_t>(seed));
    return ruzoda::p2p::PeerId::fromPublicKey(ruzoda::p2p::PrivateKey::fromSeed(bytes).value().publicKey()).toString();
}

inline bool isEvent(const json &e, const std::string &name)
{
    return e.value("event", "") == name;
}

// A on one side of the veth pair, B on the other, paired through their pinned.json files and connected.
class SyncBetweenDaemons : public testing::Test
{
protected:
    void SetUp() override
    {
        m_net = std::make_unique<LinkedNamespaces>("sync");
        if (!m_net->skip().empty())
            GTEST_SKIP() << "skipped: " << m_net->skip();
        ASSERT_TRUE(m_net->error().empty()) << m_net->error();
        m_a = std::make_unique<NamespacedDevice>(m_net->a(), m_root / "a-state");
        m_b = std::make_unique<NamespacedDevice>(m_net->b(), m_root / "b-state");
        m_a->start();
        m_b->start();
        ASSERT_FALSE(HasFatalFailure());
        m_a->stop();
        m_b->stop();
        pinEachOther(*m_a, *m_b);
        m_a->start();
        m_b->start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(m_b->waitConnected(m_a->id()));
        ASSERT_TRUE(m_a->waitConnected(m_b->id()));
        m_folderA = m_root / "A" / "Photos";
        m_folderB = m_root / "B" / "Photos";
        fs::create_directories(m_folderA);
        fs::create_directories(m_folderB);
    }
    void TearDown() override
    {
        if (m_b)
            m_b->stop();
        if (m_a)
            m_a->stop();
    }
    // Restarts the device with the environment given and waits until both see each other again.
    void restart(NamespacedDevice &device, std::map<std::string, std::string> env = {})
    {
        device.stop();
        device.start(std::move(env));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(m_a->waitConnected(m_b->id(), 120s));
        ASSERT_TRUE(m_b->waitConnected(m_a->id(), 120s));
    }
    static void addPair(NamespacedDevice &device,
        const NamespacedDevice &other,
        const std::string &pairId,
        const fs::path &local,
        const fs::path &remote,
        const std::string &direction,
        bool propagateDeletes = false,
        std::vector<std::string> excludes = {})
    {
        json request = { { "cmd", "sync-pair-add" },
            { "peer", other.id() },
            { "pairId", pairId },
            { "localRoot", local.string() },
            { "remoteRoot", remote.string() },
            { "direction", direction },
            { "excludes", excludes },
            { "propagateDeletes", propagateDeletes } };
        const json reply = device.ask(request);
        EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    }
    // Both devices register the pair "p" between their Photos folders.
    void addBoth(const std::string &dirA = "both", const std::string &dirB = "both", bool propagate = false)
    {
        addPair(*m_a, *m_b, "p", m_folderA, m_folderB, dirA, propagate);
        addPair(*m_b, *m_a, "p", m_folderB, m_folderA, dirB, propagate);
    }
    // A sweep asked of a device and not yet waited for.
    struct BegunSweep {
        NamespacedDevice *device = nullptr;
        std::string pairId;
        std::size_t endsBefore = 0;
    };
    std::size_t sweepEnds(const NamespacedDevice &device, const std::string &pairId) const
    {
        return logLines(device, "collabsync: sweep " + pairId + " done").size()
            + logLines(device, "collabsync: reconcile \"" + pairId + "\" failed").size();
    }
    BegunSweep beginSweep(NamespacedDevice &device, const std::string &pairId = "p")
    {
        BegunSweep begun { &device, pairId, sweepEnds(device, pairId) };
        device.clearEvents();
        const json reply = device.ask({ { "cmd", "sync-reconcile" }, { "pairId", pairId } });
        EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
        return begun;
    }
    // The final sync-status state of a begun sweep ("In sync", "Needs attention" or "Waiting"), after
    // checking that it began with "Syncing…".
    std::string endSweep(const BegunSweep &begun)
    {
        NamespacedDevice &device = *begun.device;
        const std::string &pairId = begun.pairId;
        const auto ended = device.waitEvent(
            [&](const json &e) {
                if (!isEvent(e, "sync-status") || e["syncStatus"].value("pairId", "") != pairId)
                    return false;
                const std::string state = e["syncStatus"].value("state", "");
                return state == "In sync" || state == "Needs attention" || state == "Waiting";
            },
            300s);
        EXPECT_TRUE(ended) << "the sweep of " << pairId << " never ended";
        if (!ended)
            return "";
        const auto states = device.events("sync-status");
        EXPECT_FALSE(states.empty());
        if (!states.empty()) {
            EXPECT_EQ(states.front()["syncStatus"].value("state", ""), "Syncing…");
        }
        const std::string state = (*ended)["syncStatus"].value("state", "");
        if (state != "Waiting") {
            EXPECT_GT((*ended)["syncStatus"].value("lastSyncedUnix", 0), nowUnix() - 600);
            // Its log line follows the status.
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (sweepEnds(device, pairId) == begun.endsBefore && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(50ms);
            EXPECT_GT(sweepEnds(device, pairId), begun.endsBefore) << "no log line for the sweep";
        }
        return state;
    }
    // One sweep of the pair from the device: the final sync-status state, after checking that it began
    // with "Syncing…". Events from before are cleared.
    std::string sweep(NamespacedDevice &device, const std::string &pairId = "p")
    {
        return endSweep(beginSweep(device, pairId));
    }
    // The events a device wrote before now: its reply to a status request comes after them.
    static void drain(NamespacedDevice &device)
    {
        device.ask({ { "cmd", "status" } });
    }
    std::vector<std::string> logLines(const NamespacedDevice &device, const std::string &containing) const
    {
        std::vector<std::string> out;
        std::istringstream in(readFile(device.state() / "ravelind.log"));
        for (std::string line; std::getline(in, line);)
            if (line.find(containing) != std::string::npos)
                out.push_back(line);
        return out;
    }
    bool waitLog(const NamespacedDevice &device, const std::string &text, std::chrono::seconds limit = 120s) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (!logLines(device, text).empty())
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // The rel of every event of that kind (sync-applied, sync-delete).
    static std::set<std::string> relsOf(NamespacedDevice &device, const std::string &event, const char *member)
    {
        drain(device);
        std::set<std::string> out;
        for (const auto &e : device.events(event))
            out.insert(e[member].value("rel", ""));
        return out;
    }
    static std::vector<std::string> issues(NamespacedDevice &device)
    {
        drain(device);
        std::vector<std::string> out;
        for (const auto &e : device.events("sync-issue"))
            out.push_back(e["syncIssue"].value("message", "") + "|" + e["syncIssue"].value("pathHint", ""));
        return out;
    }

    TempDir m_tmp { "ravelind-sync" };
    fs::path m_root = m_tmp.path();
    std::unique_ptr<LinkedNamespaces> m_net;
    std::unique_ptr<NamespacedDevice> m_a;
    std::unique_ptr<NamespacedDevice> m_b;
    fs::path m_folderA;
    fs::path m_folderB;
};

} // namespace
