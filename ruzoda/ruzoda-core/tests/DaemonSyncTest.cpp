// Two real paired ravelind processes, each in a network namespace of the test joined by a veth pair,
// keeping real folders in step as the application drives them: pairs registered on both sides through
// the control channel, sweeps, conflicts, share frames and partner locks. Nothing leaves the namespaces.
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

std::string run(const std::string &command)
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
std::string treeDigest(const fs::path &root)
{
    return run(std::string(VELMORA_TOOL_PROGRAM) + " digest '" + root.string() + "' 2>&1");
}

std::int64_t nowUnix()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void writeFile(const fs::path &path, const std::string &content, std::int64_t mtime)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    const struct timespec times[2] = { { mtime, 0 }, { mtime, 0 } };
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::string readFile(const fs::path &path)
{
    return replylines::readFile(path);
}

std::int64_t mtimeOf(const fs::path &path)
{
    struct stat st {
    };
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

std::set<std::string> filesBeneath(const fs::path &root)
{
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_directory())
            out.insert(fs::relative(it->path(), root).string());
    return out;
}

// A valid peer id text of a device that is neither of the two.
std::string otherPeer(int seed)
{
    ruzoda::p2p::Bytes bytes(ruzoda::p2p::PrivateKey::kSeedSize, static_cast<std::uint8_t>(seed));
    return ruzoda::p2p::PeerId::fromPublicKey(ruzoda::p2p::PrivateKey::fromSeed(bytes).value().publicKey()).toString();
}

bool isEvent(const json &e, const std::string &name)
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
    // One sweep of the pair from the device: the final sync-status state ("In sync", "Needs attention"
    // or "Waiting"), after checking that it began with "Syncing…". Events from before are cleared.
    std::string sweep(NamespacedDevice &device, const std::string &pairId = "p")
    {
        const auto ends = [&] {
            return logLines(device, "collabsync: sweep " + pairId + " done").size()
                + logLines(device, "collabsync: reconcile \"" + pairId + "\" failed").size();
        };
        const std::size_t endsBefore = ends();
        device.clearEvents();
        const json reply = device.ask({ { "cmd", "sync-reconcile" }, { "pairId", pairId } });
        EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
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
            while (ends() == endsBefore && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(50ms);
            EXPECT_GT(ends(), endsBefore) << "no log line for the sweep";
        }
        return state;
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

TEST_F(SyncBetweenDaemons, APhotoFolderThatDiffersOnEachSideEndsTheSameOnBoth)
{
    const std::int64_t t = nowUnix() - 3600;
    writeFile(m_folderA / "2024" / "beach.jpg", std::string(300'000, 'b'), t);
    writeFile(m_folderA / "2024" / "dunes.jpg", std::string(700'000, 'd'), t + 10);
    writeFile(m_folderA / "cover.jpg", "cover from A, newer", t + 1000);
    writeFile(m_folderA / "big.raw", std::string(3 * 1024 * 1024 + 17, 'r'), t + 5); // several chunks
    writeFile(m_folderA / ".DS_Store", "never travels", t);
    fs::create_directories(m_folderA / "empty" / "inside"); // empty folders never travel
    writeFile(m_folderB / "2023" / "snow.jpg", std::string(200'000, 's'), t + 20);
    writeFile(m_folderB / "cover.jpg", "cover from B, older", t);
    writeFile(m_folderB / "odd name ü #1.jpg", "unicode", t + 30);
    addBoth();

    EXPECT_EQ(sweep(*m_a), "In sync");
    // B wrote what it lacked or had older, one sync-applied each, and A logged one line for the sweep.
    EXPECT_TRUE(m_b->waitEvent([](const json &e) { return isEvent(e, "sync-applied") && e["syncApplied"]["rel"] == "big.raw"; }));
    EXPECT_EQ(relsOf(*m_b, "sync-applied", "syncApplied"),
        (std::set<std::string> { "2024/beach.jpg", "2024/dunes.jpg", "big.raw", "cover.jpg" }));
    for (const auto &e : m_b->events("sync-applied")) {
        EXPECT_EQ(e["syncApplied"]["root"], m_folderB.string());
        EXPECT_EQ(e["syncApplied"]["mtimeUnix"], mtimeOf(m_folderB / e["syncApplied"].value("rel", "")));
    }
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done").size(), 1u);
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=4 failed=0 remote=3)").size(), 1u);
    EXPECT_EQ(readFile(m_folderB / "cover.jpg"), "cover from A, newer");
    EXPECT_FALSE(fs::exists(m_folderB / ".DS_Store"));
    EXPECT_FALSE(fs::exists(m_folderB / "empty"));

    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_TRUE(m_a->waitEvent([](const json &e) { return isEvent(e, "sync-applied") && e["syncApplied"]["rel"] == "odd name ü #1.jpg"; }));
    EXPECT_EQ(relsOf(*m_a, "sync-applied", "syncApplied"), (std::set<std::string> { "2023/snow.jpg", "odd name ü #1.jpg" }));
    EXPECT_EQ(logLines(*m_b, "collabsync: sweep p done (pushed=2 failed=0 remote=").size(), 1u);

    fs::remove_all(m_folderA / "empty");
    fs::remove(m_folderA / ".DS_Store");
    const std::string digestA = treeDigest(m_folderA);
    EXPECT_EQ(digestA.size(), 65u) << digestA;
    EXPECT_EQ(digestA, treeDigest(m_folderB));
    EXPECT_TRUE(m_a->events("sync-conflict").empty());
    EXPECT_TRUE(m_b->events("sync-conflict").empty());

    // Nothing changed: a sweep pushes nothing and says so.
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=0 failed=0 remote=6)").size(), 1u);

    // Photos added later on either side appear on the other after the next sweep.
    writeFile(m_folderB / "2025" / "new-on-b.jpg", "fresh from B", nowUnix());
    writeFile(m_folderA / "new-on-a.jpg", "fresh from A", nowUnix());
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(readFile(m_folderA / "2025" / "new-on-b.jpg"), "fresh from B");
    EXPECT_EQ(readFile(m_folderB / "new-on-a.jpg"), "fresh from A");
    EXPECT_EQ(treeDigest(m_folderA), treeDigest(m_folderB));
}

// Files of every size in one sweep, more of them than the receiver's disk work and the sender's read-ahead
// hold at once: each lands once, whole, under its name and time, before the other side lists its folder
// for the check, and both sides then agree on all of them.
TEST_F(SyncBetweenDaemons, ASweepOfManyFilesLandsEachOneWholeBeforeTheCheckThatCountsIt)
{
    const std::int64_t t = nowUnix() - 3600;
    const std::vector<std::size_t> sizes = { 0, 1, 4096, 262'143, 262'144, 262'145, 700'000, 1'100'000 };
    constexpr int kFiles = 160;
    for (int i = 0; i < kFiles; ++i) {
        const std::size_t size = sizes[static_cast<std::size_t>(i) % sizes.size()];
        std::string content(size, '\0');
        for (std::size_t at = 0; at < size; ++at)
            content[at] = static_cast<char>((at * 7 + static_cast<std::size_t>(i)) & 0xff);
        writeFile(m_folderA / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i) + ".bin"), content, t + i);
    }
    // Small files last, as many as the receiver lets wait: their disk work is still going on when the
    // sender asks for the listing.
    constexpr int kSmall = 1500;
    for (int i = 0; i < kSmall; ++i)
        writeFile(m_folderA / "zz" / ("s" + std::to_string(i)), std::to_string(i), t);
    constexpr int kAll = kFiles + kSmall;
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=" + std::to_string(kAll) + " failed=0 remote=0)").size(), 1u);
    EXPECT_EQ(treeDigest(m_folderA), treeDigest(m_folderB));
    for (const auto &f : filesBeneath(m_folderB))
        EXPECT_EQ(f.find(".sync-"), std::string::npos) << f;
    for (int i = 0; i < kFiles; i += 17) {
        const fs::path rel = fs::path("d" + std::to_string(i % 7)) / ("f" + std::to_string(i) + ".bin");
        EXPECT_EQ(mtimeOf(m_folderB / rel), t + i) << rel;
    }
    drain(*m_b);
    EXPECT_EQ(m_b->events("sync-applied").size(), static_cast<std::size_t>(kAll));
    EXPECT_EQ(relsOf(*m_b, "sync-applied", "syncApplied").size(), static_cast<std::size_t>(kAll));

    // Agreed on both sides: neither has anything left to send.
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_EQ(logLines(*m_b, "collabsync: sweep p done (pushed=0 failed=0 remote=" + std::to_string(kAll) + ")").size(), 1u);
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=0 failed=0 remote=" + std::to_string(kAll) + ")").size(), 1u);
}

TEST_F(SyncBetweenDaemons, APairRegisteredOnOneSideOnlyIsRefusedAndStaysSyncing)
{
    writeFile(m_folderA / "a.txt", "a", nowUnix() - 10);
    addPair(*m_a, *m_b, "p", m_folderA, m_folderB, "both");
    m_a->clearEvents();
    ASSERT_EQ(m_a->ask({ { "cmd", "sync-reconcile" }, { "pairId", "p" } }).value("ok", false), true);
    EXPECT_TRUE(waitLog(*m_b,
        "collabsync: refused manifest for unregistered root \"" + m_folderB.string() + "\" from "
            + ruzoda::shortPeerText(m_a->id())));
    EXPECT_TRUE(waitLog(*m_a, "collabsync: reconcile \"p\" failed: "));
    m_a->ask({ { "cmd", "status" } });
    const auto states = m_a->events("sync-status");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]["syncStatus"]["state"], "Syncing…");
    EXPECT_FALSE(fs::exists(m_folderB / "a.txt"));
}

TEST_F(SyncBetweenDaemons, ClocksADayApartPushOnlyWhatDiffersInSize)
{
    restart(*m_b, { { "RUZODA_TEST_WALL_CLOCK_OFFSET", "90000" } });
    const std::int64_t t = nowUnix() - 600;
    writeFile(m_folderA / "same-size.txt", "AAAA", t + 400); // newer here, same size there: not pushed
    writeFile(m_folderB / "same-size.txt", "BBBB", t);
    writeFile(m_folderA / "other-size.txt", "AAAAAAAA", t + 400);
    writeFile(m_folderB / "other-size.txt", "BB", t);
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(issues(*m_a), std::vector<std::string> { std::string(kClockIssue) + "|" });
    EXPECT_EQ(readFile(m_folderB / "same-size.txt"), "BBBB");
    EXPECT_EQ(readFile(m_folderB / "other-size.txt"), "AAAAAAAA");
    EXPECT_EQ(relsOf(*m_b, "sync-applied", "syncApplied"), std::set<std::string> { "other-size.txt" });
}

TEST_F(SyncBetweenDaemons, DeclinedPushesLeaveTheStreamUsableAndAreNotCountedAsSynced)
{
    const std::int64_t t = nowUnix() - 600;
    // Same time, other size: the sweep pushes it, the other side declines (its copy is not older).
    writeFile(m_folderA / "a-declined.txt", "longer content from A", t);
    writeFile(m_folderB / "a-declined.txt", "B's own", t);
    writeFile(m_folderA / "z-new.txt", "after the declined one", t);
    // A folder where A has a file: discarded and logged.
    writeFile(m_folderA / "m-folder.txt", "a file here", t);
    fs::create_directories(m_folderB / "m-folder.txt");
    addBoth();
    EXPECT_EQ(sweep(*m_a), "Needs attention");
    EXPECT_EQ(readFile(m_folderB / "a-declined.txt"), "B's own");
    EXPECT_EQ(readFile(m_folderB / "z-new.txt"), "after the declined one");
    EXPECT_TRUE(fs::is_directory(m_folderB / "m-folder.txt"));
    EXPECT_EQ(relsOf(*m_b, "sync-applied", "syncApplied"), std::set<std::string> { "z-new.txt" });
    EXPECT_EQ(issues(*m_a),
        std::vector<std::string> { "Couldn't sync 2 file(s) this time; will try again when something changes.|" });
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=1 failed=2 remote=1)").size(), 1u);
    EXPECT_TRUE(waitLog(*m_b, "collabsync: receive \"m-folder.txt\" failed: discarded: a folder stands at m-folder.txt"));
    // No temporary file is left behind.
    for (const auto &f : filesBeneath(m_folderB))
        EXPECT_EQ(f.find(".sync-"), std::string::npos) << f;
}

TEST_F(SyncBetweenDaemons, AMirrorHearsOfDeletionsAndATwoWayPairDoesNot)
{
    const std::int64_t t = nowUnix() - 600;
    writeFile(m_folderA / "kept.txt", "k", t);
    writeFile(m_folderB / "kept.txt", "k", t);
    writeFile(m_folderB / "gone-on-a.txt", "only on the mirror", t);
    writeFile(m_folderB / "sub" / "gone-too.txt", "also", t);
    addBoth("push", "pull", true);
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_TRUE(m_b->waitEvent([](const json &e) { return isEvent(e, "sync-delete") && e["syncDelete"]["rel"] == "sub/gone-too.txt"; }));
    EXPECT_TRUE(m_b->waitEvent([](const json &e) { return isEvent(e, "sync-delete") && e["syncDelete"]["rel"] == "gone-on-a.txt"; }));
    m_b->ask({ { "cmd", "status" } });
    EXPECT_EQ(relsOf(*m_b, "sync-delete", "syncDelete"), (std::set<std::string> { "gone-on-a.txt", "sub/gone-too.txt" }));
    for (const auto &e : m_b->events("sync-delete"))
        EXPECT_EQ(e["syncDelete"]["root"], m_folderB.string());
    // The daemon only reports: the application deletes.
    EXPECT_TRUE(fs::exists(m_folderB / "gone-on-a.txt"));

    // An emptied folder on the pushing side sends no deletion at all.
    fs::remove(m_folderA / "kept.txt");
    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_a), "In sync");
    m_b->ask({ { "cmd", "status" } });
    EXPECT_TRUE(m_b->events("sync-delete").empty());

    // The same frames towards a two-way pair are ignored.
    writeFile(m_folderA / "kept.txt", "k", t);
    addPair(*m_b, *m_a, "p", m_folderB, m_folderA, "both", true);
    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_a), "In sync");
    m_b->ask({ { "cmd", "status" } });
    EXPECT_TRUE(m_b->events("sync-delete").empty());
}

// Each side has a real drive, mounted before the daemons start (a daemon's mount namespace sees the
// mounts it started with and their removal).
class SyncOnDrives : public SyncBetweenDaemons
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_DRIVE(driveA);
        VELMORA_REQUIRE_DRIVE(driveB);
        SyncBetweenDaemons::SetUp();
    }
    // Pulls the drive: gone for the test and inside the daemon's own mount namespace, where the
    // unmount does not arrive by itself.
    bool pull(DriveFixture &drive, const NamespacedDevice &device)
    {
        if (!drive.unplug())
            return false;
        const std::string path = drive.path().toStdString();
        return std::system(("nsenter -t " + std::to_string(device.pid()) + " -m umount -l '" + path + "'").c_str()) == 0;
    }
    DriveFixture driveA;
    DriveFixture driveB;
};

TEST_F(SyncOnDrives, PulledDrivesNeitherWipeTheMirrorNorFillTheirMountPoint)
{
    const fs::path onDriveA = fs::path(driveA.path().toStdString()) / "Photos";
    const fs::path onDriveB = fs::path(driveB.path().toStdString()) / "Photos";
    const std::int64_t t = nowUnix() - 600;
    writeFile(onDriveA / "p1.jpg", "one", t);
    writeFile(onDriveA / "p2.jpg", "two", t);
    writeFile(m_folderB / "p1.jpg", "one", t);
    writeFile(m_folderB / "p2.jpg", "two", t);
    addPair(*m_a, *m_b, "p", onDriveA, m_folderB, "push", true);
    addPair(*m_b, *m_a, "p", m_folderB, onDriveA, "pull", true);
    EXPECT_EQ(sweep(*m_a), "In sync");

    // A's drive is pulled: its folder is gone, and the sweep stops before any push or deletion.
    ASSERT_TRUE(pull(driveA, *m_a));
    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_a), "Needs attention");
    EXPECT_EQ(issues(*m_a), std::vector<std::string> { std::string(kUnreadableFolder) + "|" + onDriveA.string() });
    EXPECT_TRUE(waitLog(*m_a, "collabsync: reconcile \"p\" failed: "));
    m_b->ask({ { "cmd", "status" } });
    EXPECT_TRUE(m_b->events("sync-delete").empty());
    EXPECT_EQ(filesBeneath(m_folderB), (std::set<std::string> { "p1.jpg", "p2.jpg" }));
    ASSERT_TRUE(driveA.replug());

    // B's drive holds the mirror and is pulled: what A pushes is discarded, nothing lands in the empty
    // mount point, and A's sweep does not call it synced.
    writeFile(onDriveB / "old.jpg", "old", t);
    writeFile(m_folderA / "p1.jpg", "one", t);
    addPair(*m_a, *m_b, "q", m_folderA, onDriveB, "push", true);
    addPair(*m_b, *m_a, "q", onDriveB, m_folderA, "pull", true);
    ASSERT_TRUE(pull(driveB, *m_b));
    EXPECT_EQ(sweep(*m_a, "q"), "Needs attention");
    EXPECT_TRUE(waitLog(*m_b, "collabsync: receive \"p1.jpg\" failed: discarded: folder " + onDriveB.string()));
    EXPECT_FALSE(fs::exists(onDriveB));
    EXPECT_TRUE(filesBeneath(driveB.path().toStdString()).empty());
    ASSERT_TRUE(driveB.replug());
    EXPECT_EQ(filesBeneath(onDriveB), std::set<std::string> { "old.jpg" });
}

TEST_F(SyncBetweenDaemons, EditsOnBothSidesWithinFiveMinutesKeepTheOlderAsAConflictCopy)
{
    const std::int64_t t = nowUnix() - 3600;
    writeFile(m_folderA / "close.txt", "A's edit, newer", t + 120);
    writeFile(m_folderB / "close.txt", "B's edit, two minutes older", t);
    writeFile(m_folderA / "far.txt", "A's edit, newer", t + 600);
    writeFile(m_folderB / "far.txt", "B's edit, ten minutes older", t);
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    const auto conflict = m_b->waitEvent([](const json &e) { return isEvent(e, "sync-conflict"); });
    ASSERT_TRUE(conflict);
    m_b->ask({ { "cmd", "status" } });
    EXPECT_EQ(m_b->events("sync-conflict").size(), 1u);
    const json c = (*conflict)["syncConflict"];
    EXPECT_EQ(c["pairId"], "p");
    EXPECT_EQ(c["rel"], "close.txt");
    EXPECT_EQ(c["keptSide"], "remote");
    const fs::path copy = c.value("conflictCopyPath", "");
    EXPECT_EQ(copy.parent_path(), m_folderB);
    EXPECT_TRUE(copy.filename().string().starts_with("close.conflict-")) << copy;
    EXPECT_TRUE(copy.filename().string().ends_with(".txt")) << copy;
    EXPECT_EQ(readFile(copy), "B's edit, two minutes older");
    EXPECT_EQ(mtimeOf(copy), t);
    // The newer content won on both files.
    EXPECT_EQ(readFile(m_folderB / "close.txt"), "A's edit, newer");
    EXPECT_EQ(readFile(m_folderB / "far.txt"), "A's edit, newer");
    EXPECT_EQ(issues(*m_b),
        std::vector<std::string> {
            "Both Macs changed “close.txt”. Kept the newer version and saved the other copy next to it.|close.txt" });
    // The conflict copy itself never travels back.
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_FALSE(fs::exists(m_folderA / copy.filename()));
}

// Two edits of the same length a second apart once looked like an unchanged file (equal size, times
// within 2 s): nothing was pushed and nobody heard of a conflict. Now the content decides, and the edit
// the other side turned down is not taken as agreed, so the two meet as a conflict.
TEST_F(SyncBetweenDaemons, SameSizeEditsASecondApartStillMeetAsAConflict)
{
    const std::int64_t t = nowUnix() - 3600;
    writeFile(m_folderA / "both.txt", "agreed text!", t);
    writeFile(m_folderA / "untouched.txt", "stays as is", t);
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    ASSERT_EQ(readFile(m_folderB / "both.txt"), "agreed text!");
    EXPECT_EQ(sweep(*m_b), "In sync");

    writeFile(m_folderA / "both.txt", "A's edit #1!", t + 100);
    writeFile(m_folderB / "both.txt", "B's edit #2!", t + 101);
    // A's edit goes out and B, holding a newer one, turns it down; B's then goes out and meets A's.
    (void)sweep(*m_a);
    EXPECT_EQ(readFile(m_folderB / "both.txt"), "B's edit #2!");
    EXPECT_EQ(sweep(*m_b), "In sync");
    const auto conflict = m_a->waitEvent([](const json &e) { return isEvent(e, "sync-conflict"); });
    ASSERT_TRUE(conflict) << "the same-size edits never met";
    const json c = (*conflict)["syncConflict"];
    EXPECT_EQ(c["rel"], "both.txt");
    EXPECT_EQ(readFile(c.value("conflictCopyPath", "")), "A's edit #1!");
    EXPECT_EQ(readFile(m_folderA / "both.txt"), "B's edit #2!");
    // Agreed now: no side pushes again, and the untouched file never travelled again.
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=0 failed=0 remote=2)").size(), 1u);
    EXPECT_EQ(logLines(*m_b, "collabsync: sweep p done (pushed=0 failed=0 remote=2)").size(), 2u);
}

TEST_F(SyncBetweenDaemons, AgreementsOutliveARestartSoLateEditsOnBothSidesStillConflict)
{
    const std::int64_t t = nowUnix() - 7200;
    writeFile(m_folderA / "doc.txt", "agreed", t);
    writeFile(m_folderA / "solo.txt", "agreed", t);
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    ASSERT_EQ(readFile(m_folderB / "doc.txt"), "agreed");
    // Written a few seconds after the change, and on the way out at the latest.
    restart(*m_b);
    const json saved = json::parse(readFile(m_b->state() / "sync-baselines.json"), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << readFile(m_b->state() / "sync-baselines.json");
    EXPECT_EQ(saved["p"].value("doc.txt", ""), run("printf %s agreed | sha256sum | cut -c1-64 | tr -d '\\n'"));
    addPair(*m_b, *m_a, "p", m_folderB, m_folderA, "both"); // the application registers again after a start

    // Both edit doc.txt, ten minutes apart; only A edits solo.txt.
    writeFile(m_folderB / "doc.txt", "B's later edit", t + 600);
    writeFile(m_folderA / "doc.txt", "A's edit, newest", t + 1200);
    writeFile(m_folderA / "solo.txt", "A alone changed this", t + 1200);
    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_a), "In sync");
    const auto conflict = m_b->waitEvent([](const json &e) { return isEvent(e, "sync-conflict"); });
    ASSERT_TRUE(conflict) << "the agreement from before the restart was lost";
    m_b->ask({ { "cmd", "status" } });
    EXPECT_EQ(relsOf(*m_b, "sync-conflict", "syncConflict"), std::set<std::string> { "doc.txt" });
    EXPECT_EQ(readFile((*conflict)["syncConflict"].value("conflictCopyPath", "")), "B's later edit");
    EXPECT_EQ(readFile(m_folderB / "solo.txt"), "A alone changed this");

    // Removing the pair removes its agreements from the file.
    EXPECT_EQ(m_b->ask({ { "cmd", "sync-pair-remove" }, { "pairId", "p" } }).value("ok", false), true);
    m_b->stop();
    const json after = json::parse(readFile(m_b->state() / "sync-baselines.json"), nullptr, false);
    EXPECT_TRUE(after.is_object() && !after.contains("p")) << after.dump();

    // A file that does not decode is kept aside and counts as empty.
    std::ofstream(m_b->state() / "sync-baselines.json") << "{not json";
    restart(*m_b);
    addPair(*m_b, *m_a, "p", m_folderB, m_folderA, "both");
    writeFile(m_folderA / "solo.txt", "again from A", nowUnix());
    EXPECT_EQ(sweep(*m_a), "In sync");
    m_b->stop();
    EXPECT_EQ(readFile(m_b->state() / "sync-baselines.json.unreadable"), "{not json");
    EXPECT_TRUE(json::parse(readFile(m_b->state() / "sync-baselines.json"), nullptr, false).is_object());
}

// A single push counts as agreed only when the other side takes it. One it declines (its copy is
// newer) leaves this side's edit unagreed, so the newer edit coming back meets it as a conflict and
// it is kept as a copy; one it takes is agreed, so a later edit there replaces it plainly.
TEST_F(SyncBetweenDaemons, ASinglePushIsAgreedOnlyWhenTheOtherSideTakesIt)
{
    const std::int64_t t = nowUnix() - 3600;
    writeFile(m_folderA / "declined.txt", "agreed", t);
    writeFile(m_folderA / "taken.txt", "agreed", t);
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    ASSERT_EQ(readFile(m_folderB / "declined.txt"), "agreed");
    ASSERT_EQ(readFile(m_folderB / "taken.txt"), "agreed");

    const std::int64_t now = nowUnix();
    writeFile(m_folderA / "declined.txt", "A's newer edit", now);
    writeFile(m_folderB / "declined.txt", "B's older edit", now - 60);
    writeFile(m_folderB / "taken.txt", "B's edit", now - 60);
    for (const char *rel : { "declined.txt", "taken.txt" })
        ASSERT_EQ(m_b->ask({ { "cmd", "sync-push" }, { "pairId", "p" }, { "relPath", rel } }).value("ok", false), true);
    EXPECT_TRUE(waitLog(*m_b, "collabsync: push \"declined.txt\" failed: declined by the other side"));
    EXPECT_TRUE(m_a->waitEvent([](const json &e) { return isEvent(e, "sync-applied") && e["syncApplied"]["rel"] == "taken.txt"; }));
    EXPECT_EQ(readFile(m_folderA / "declined.txt"), "A's newer edit");
    EXPECT_EQ(readFile(m_folderA / "taken.txt"), "B's edit");

    writeFile(m_folderA / "taken.txt", "A's later edit", now);
    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(relsOf(*m_b, "sync-conflict", "syncConflict"), std::set<std::string> { "declined.txt" });
    const auto conflicts = m_b->events("sync-conflict");
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(readFile(conflicts[0]["syncConflict"].value("conflictCopyPath", "")), "B's older edit");
    EXPECT_EQ(readFile(m_folderB / "declined.txt"), "A's newer edit");
    EXPECT_EQ(readFile(m_folderB / "taken.txt"), "A's later edit");
}

TEST_F(SyncBetweenDaemons, AConflictCopyThatCannotBeMadeLeavesTheLocalEditInPlace)
{
    const std::int64_t t = nowUnix() - 3600;
    writeFile(m_folderA / "doc.txt", "A's edit", t + 60);
    writeFile(m_folderB / "doc.txt", "B's edit", t);
    // Folders stand at every name the copy could take in the next few minutes.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string hostName = host;
    for (std::size_t at; (at = hostName.find(".local")) != std::string::npos;)
        hostName.erase(at, 6);
    const std::time_t now = std::time(nullptr);
    for (std::time_t s = now - 5; s < now + 400; ++s) {
        std::tm local {};
        ::localtime_r(&s, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        fs::create_directory(m_folderB / ("doc.conflict-" + hostName + "-" + stamp + ".txt"));
    }
    addBoth();
    EXPECT_EQ(sweep(*m_a), "Needs attention");
    EXPECT_TRUE(waitLog(*m_b, "collabsync: receive \"doc.txt\" failed: conflict copy: "));
    EXPECT_EQ(readFile(m_folderB / "doc.txt"), "B's edit");
    EXPECT_EQ(mtimeOf(m_folderB / "doc.txt"), t);
    m_b->ask({ { "cmd", "status" } });
    EXPECT_TRUE(m_b->events("sync-conflict").empty());
    EXPECT_TRUE(m_b->events("sync-applied").empty());
    ASSERT_EQ(m_b->events("sync-issue").size(), 1u);
    EXPECT_EQ(m_b->events("sync-issue")[0]["syncIssue"]["pathHint"], "doc.txt");
    for (const auto &f : filesBeneath(m_folderB))
        EXPECT_EQ(f.find(".sync-"), std::string::npos) << f;
}

// Names as a disk allows them: one byte short of the limit (no room for a temporary suffix) and bytes that
// are not UTF-8 arrive under exactly their own names, and a sweep after that has nothing left to push.
TEST_F(SyncBetweenDaemons, NamesAtTheLengthLimitAndNotInUtf8ArriveUnderTheirOwnNames)
{
    const std::int64_t t = nowUnix() - 3600;
    const std::string longName = std::string(250, 'n') + ".jpg"; // 254 bytes
    const std::vector<std::string> names = { longName, "caf\xe9 latin-1.txt", "sub\xff\xfe/inner \x80.txt",
        "half \xe2\x82.txt", std::string(255, 'm') };
    for (std::size_t i = 0; i < names.size(); ++i)
        writeFile(m_folderA / names[i], "content " + std::to_string(i), t + static_cast<std::int64_t>(i));
    addBoth();
    EXPECT_EQ(sweep(*m_a), "In sync");
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(readFile(m_folderB / names[i]), "content " + std::to_string(i)) << i;
        EXPECT_EQ(mtimeOf(m_folderB / names[i]), t + static_cast<std::int64_t>(i)) << i;
    }
    EXPECT_EQ(filesBeneath(m_folderB).size(), names.size());
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=0 failed=0 remote=" + std::to_string(names.size()) + ")").size(),
        1u);
    EXPECT_EQ(sweep(*m_b), "In sync");
    EXPECT_EQ(filesBeneath(m_folderA).size(), names.size());

    // Edits on both sides a minute apart: the conflict copy's name would be too long, so B keeps its own
    // edit where it is and says so.
    writeFile(m_folderA / longName, "A's edit", nowUnix());
    writeFile(m_folderB / longName, "B's edit", nowUnix() - 60);
    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_a), "Needs attention");
    EXPECT_EQ(readFile(m_folderB / longName), "B's edit");
    const auto said = issues(*m_b);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("Couldn't keep a copy of “" + longName + "”")) << said[0];
    for (const auto &f : filesBeneath(m_folderB))
        EXPECT_EQ(f.find(".sync-"), std::string::npos) << f;
}

TEST_F(SyncBetweenDaemons, AFileThatShrinksWhileItIsPushedEndsTheSweepAndLandsNowhere)
{
    // A slow link, so the file is still on its way when it shrinks.
    ASSERT_EQ(std::system(("ip netns exec " + m_net->a().name() + " tc qdisc add dev veth-a root tbf rate 8mbit burst 32kbit latency 400ms").c_str()), 0);
    const std::int64_t t = nowUnix() - 600;
    const std::size_t size = 16 * 1024 * 1024;
    writeFile(m_folderA / "a-shrinks.bin", std::string(size, 'x'), t);
    writeFile(m_folderA / "b-after.txt", "never reached in this sweep", t);
    addBoth();
    m_a->clearEvents();
    ASSERT_EQ(m_a->ask({ { "cmd", "sync-reconcile" }, { "pairId", "p" } }).value("ok", false), true);
    const auto sending = m_a->waitEvent([](const json &e) {
        return isEvent(e, "transfer") && e["transfer"]["name"] == "a-shrinks.bin" && e["transfer"].value("sent", 0) > 0;
    });
    ASSERT_TRUE(sending);
    ::truncate((m_folderA / "a-shrinks.bin").c_str(), 1024 * 1024);
    const auto ended = m_a->waitEvent([](const json &e) {
        return isEvent(e, "sync-status") && e["syncStatus"]["state"] != "Syncing…";
    }, 300s);
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["syncStatus"]["state"], "Needs attention");
    EXPECT_TRUE(waitLog(*m_a, "collabsync: push \"a-shrinks.bin\" failed: read a-shrinks.bin: the file became shorter while it was sent"));
    EXPECT_TRUE(waitLog(*m_a, "collabsync: sweep p done (pushed=0 failed=1 remote=0)"));
    EXPECT_TRUE(waitLog(*m_b, "collabsync: receive \"a-shrinks.bin\" failed: short read "));
    EXPECT_TRUE(filesBeneath(m_folderB).empty()) << "nothing half-received stays";
    const auto done = m_a->events("transfer").back()["transfer"];
    EXPECT_EQ(done["done"], true);
    EXPECT_EQ(done["ok"], false);

    // The next sweep sends what the file now holds.
    ASSERT_EQ(std::system(("ip netns exec " + m_net->a().name() + " tc qdisc del dev veth-a root").c_str()), 0);
    EXPECT_EQ(sweep(*m_a), "In sync");
    EXPECT_EQ(fs::file_size(m_folderB / "a-shrinks.bin"), 1024u * 1024u);
    EXPECT_EQ(readFile(m_folderB / "b-after.txt"), "never reached in this sweep");
}

TEST_F(SyncBetweenDaemons, LinksPlantedInTheFolderAreNeverWrittenThrough)
{
    const std::int64_t t = nowUnix() - 600;
    const fs::path outside = m_root / "outside";
    writeFile(outside / "target.txt", "outside, untouched", t - 1000);
    writeFile(m_folderA / "docs" / "x.txt", "into a linked folder", t);
    writeFile(m_folderA / "t.txt", "onto a linked file", t);
    writeFile(m_folderA / "fine.txt", "an ordinary file", t);
    fs::create_directory_symlink(outside, m_folderB / "docs");
    fs::create_symlink(outside / "target.txt", m_folderB / "t.txt");
    addBoth();
    EXPECT_EQ(sweep(*m_a), "Needs attention");
    EXPECT_EQ(readFile(m_folderB / "fine.txt"), "an ordinary file");
    EXPECT_EQ(filesBeneath(outside), std::set<std::string> { "target.txt" });
    EXPECT_EQ(readFile(outside / "target.txt"), "outside, untouched");
    EXPECT_TRUE(fs::is_symlink(m_folderB / "t.txt"));
    EXPECT_TRUE(waitLog(*m_b, "collabsync: receive \"docs/x.txt\" failed: discarded: Permission denied"));
    EXPECT_TRUE(waitLog(*m_b, "collabsync: receive \"t.txt\" failed: discarded: not a regular file at t.txt"));
}

// Frames B's identity sends on one sync stream to A (p2p-peer in B's namespace), and what came back.
struct RawExchange {
    std::vector<json> answers; // the JSON frames A wrote, in order
    std::string rest; // bytes after the last whole frame
};

std::string frameBytes(const std::string &body)
{
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string out { char(n >> 24), char(n >> 16), char(n >> 8), char(n) };
    return out + body;
}

struct HostileCase {
    const char *name;
    std::string bytes;
    std::vector<std::string> answers; // the frames' types A answers with
    std::string log; // empty: none expected
};

TEST_F(SyncBetweenDaemons, HostileFramesEndOrSkipAndNeverTheDaemon)
{
    const std::int64_t t = nowUnix() - 600;
    writeFile(m_folderA / "mine.txt", "A's", t);
    fs::create_directories(m_folderA / "a-folder");
    addPair(*m_a, *m_b, "p", m_folderA, m_folderB, "both");
    const std::string root = m_folderA.string();
    const auto push = [&](const std::string &rel, std::int64_t size) {
        return frameBytes(json { { "t", "push" }, { "root", root }, { "rel", rel }, { "size", size }, { "mtime", t + 100 } }.dump());
    };
    const std::string bye = frameBytes(R"({"t":"bye"})");
    const std::vector<HostileCase> cases = {
        { "frame_above_limit", std::string("\x00\x10\x00\x01", 4) + std::string(64, '{'), {}, "" },
        { "not_json", frameBytes("{{{{") + bye, {}, "" },
        { "unknown_type", frameBytes(R"({"t":"self-destruct"})") + bye, {}, "" },
        { "wrong_member_type", frameBytes(R"({"t":"push","size":"9"})") + bye, {}, "" },
        { "negative_size", push("neg.txt", -5) + bye, {}, "" },
        { "push_onto_folder_then_bye",
            push("a-folder", 4) + "abcd" + bye,
            { "done" },
            "collabsync: receive \"a-folder\" failed: discarded: a folder stands at a-folder" },
        { "push_out_of_the_folder_then_bye",
            push("../escaped.txt", 3) + "xyz" + bye,
            { "done" },
            "collabsync: receive \"../escaped.txt\" failed: discarded: Permission denied" },
        { "push_for_unregistered_root_then_bye",
            frameBytes(json { { "t", "push" }, { "root", "/nowhere" }, { "rel", "x" }, { "size", 2 }, { "mtime", t } }.dump()) + "zz" + bye,
            { "done" },
            "" },
        { "push_cut_short", push("short.txt", 1000) + "only this", {}, "collabsync: receive \"short.txt\" failed: short read 9/1000" },
        { "manifest_then_bye",
            frameBytes(json { { "t", "manifest-req" }, { "root", root + "/" } }.dump()) + bye,
            { "manifest", "done" },
            "" },
        { "bad_share_payload",
            frameBytes(R"({"t":"share-request","payload":"not an object"})"),
            {},
            "collabsync: bad share-request from " + ruzoda::shortPeerText(m_b->id()) + ": share-request: not an object" },
        { "lock_for_unknown_pair", frameBytes(R"({"t":"lock-acquire","payload":{"pairId":"zz","rel":"a","by":"x"}})"), { "share-ack" }, "" },
        { "lock_payload_undecodable", frameBytes(R"({"t":"lock-release","payload":[1]})"), { "share-ack" }, "" },
    };
    // B's identity, so the stream is a paired device's.
    std::ifstream keyFile(m_b->state() / "identity.key", std::ios::binary);
    std::string keyHex;
    for (unsigned char c : std::string((std::istreambuf_iterator<char>(keyFile)), {})) {
        static constexpr char kHex[] = "0123456789abcdef";
        keyHex += kHex[c >> 4];
        keyHex += kHex[c & 15];
    }
    const std::string ports = run("ip netns exec " + m_net->a().name() + " ss -ltnH | awk '$4 ~ /^0.0.0.0:/ {print $4}'");
    ASSERT_EQ(ports.rfind("0.0.0.0:", 0), 0u) << ports;
    const std::string address = "/ip4/10.77.0.1/tcp/" + ports.substr(8, ports.find('\n') - 8) + "/p2p/" + m_a->id();
    const fs::path in = m_root / "frames.in", out = m_root / "frames.out";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(in, std::ios::binary) << c.bytes;
        run("ip netns exec " + m_net->b().name() + " timeout 60 " + P2P_PEER_PROGRAM + " --key " + keyHex + " --pipe " + address
            + " /velmora/ruzoda/1.0.0/sync < '" + in.string() + "' > '" + out.string() + "' 2>/dev/null");
        const std::string got = readFile(out);
        std::vector<std::string> types;
        for (std::size_t at = 0; at + 4 <= got.size();) {
            const std::size_t n = (std::size_t(std::uint8_t(got[at])) << 24) | (std::size_t(std::uint8_t(got[at + 1])) << 16)
                | (std::size_t(std::uint8_t(got[at + 2])) << 8) | std::uint8_t(got[at + 3]);
            if (at + 4 + n > got.size())
                break;
            types.push_back(json::parse(got.substr(at + 4, n), nullptr, false).value("t", "?"));
            at += 4 + n;
        }
        EXPECT_EQ(types, c.answers);
        if (!c.log.empty()) {
            EXPECT_TRUE(waitLog(*m_a, c.log, 60s)) << c.log;
        }
        // The daemon is still there and answers.
        EXPECT_EQ(m_a->ask({ { "cmd", "hello" } }).value("peer", ""), m_a->id());
    }
    EXPECT_FALSE(fs::exists(m_root / "escaped.txt"));
    EXPECT_FALSE(fs::exists(m_folderA / "neg.txt"));
    EXPECT_EQ(filesBeneath(m_folderA), std::set<std::string> { "mine.txt" }) << "nothing half-received or pushed onto a folder stays";
    m_a->ask({ { "cmd", "status" } });
    EXPECT_TRUE(m_a->events("sync-lock").empty());
    EXPECT_TRUE(m_a->events("sync-share-request").empty());
}

TEST_F(SyncBetweenDaemons, ShareRequestsAndAnswersReachTheOtherDevice)
{
    const json request = { { "cmd", "sync-share-request" },
        { "peer", m_b->id() },
        { "pairId", "share-1" },
        { "fromName", "Ana's Mac" },
        { "sourceRoot", m_folderA.string() },
        { "name", "Photos" },
        { "sizeBytes", 123456789 },
        { "fileCount", 42 },
        { "direction", "twoWay" },
        { "excludes", { "*.tmp" } },
        { "propagateDeletes", true } };
    ASSERT_EQ(m_a->ask(request).value("ok", false), true);
    const auto asked = m_b->waitEvent([](const json &e) { return isEvent(e, "sync-share-request"); });
    ASSERT_TRUE(asked);
    const json r = (*asked)["shareRequest"];
    EXPECT_EQ(r["peer"], m_a->id());
    EXPECT_EQ(r["pairId"], "share-1");
    EXPECT_EQ(r["fromName"], "Ana's Mac");
    EXPECT_EQ(r["sourceRoot"], m_folderA.string());
    EXPECT_EQ(r["name"], "Photos");
    EXPECT_EQ(r["sizeBytes"], 123456789);
    EXPECT_EQ(r["fileCount"], 42);
    EXPECT_EQ(r["direction"], "twoWay");
    EXPECT_EQ(r["excludes"], json::array({ "*.tmp" }));
    EXPECT_EQ(r["propagateDeletes"], true);
    EXPECT_LE(std::abs(r.value("createdUnix", 0) - nowUnix()), 600);

    ASSERT_EQ(m_b->ask({ { "cmd", "sync-share-grant" },
                           { "peer", m_a->id() },
                           { "pairId", "share-1" },
                           { "boundRoot", m_folderB.string() },
                           { "direction", "twoWay" },
                           { "byName", "Ben" } })
                  .value("ok", false),
        true);
    const auto granted = m_a->waitEvent([](const json &e) { return isEvent(e, "sync-share-result"); });
    ASSERT_TRUE(granted);
    EXPECT_EQ((*granted)["shareResult"],
        (json { { "peer", m_b->id() }, { "pairId", "share-1" }, { "granted", true }, { "boundRoot", m_folderB.string() },
            { "direction", "twoWay" }, { "byName", "Ben" } }));

    m_a->clearEvents();
    ASSERT_EQ(m_b->ask({ { "cmd", "sync-share-decline" }, { "peer", m_a->id() }, { "pairId", "share-2" }, { "byName", "Ben" } })
                  .value("ok", false),
        true);
    const auto declined = m_a->waitEvent([](const json &e) { return isEvent(e, "sync-share-result"); });
    ASSERT_TRUE(declined);
    EXPECT_EQ((*declined)["shareResult"],
        (json { { "peer", m_b->id() }, { "pairId", "share-2" }, { "granted", false }, { "byName", "Ben" } }));

    // An empty pair id is refused by the receiver; the sender logs the request as deferred.
    m_b->clearEvents();
    ASSERT_EQ(m_a->ask({ { "cmd", "sync-share-request" }, { "peer", m_b->id() }, { "pairId", "" } }).value("ok", false), true);
    EXPECT_TRUE(waitLog(*m_b,
        "collabsync: bad share-request from " + ruzoda::shortPeerText(m_a->id()) + ": share-request missing pairId"));
    EXPECT_TRUE(waitLog(*m_a, "collabsync: share-request to " + m_b->id() + " deferred: "));
    m_b->ask({ { "cmd", "status" } });
    EXPECT_TRUE(m_b->events("sync-share-request").empty());
}

TEST_F(SyncBetweenDaemons, PartnerLocksAreReportedOnlyFromThePairsOwnDevice)
{
    addBoth();
    // B also has a pair with another device: A's frames for it change nothing.
    ASSERT_EQ(m_b->ask({ { "cmd", "sync-pair-add" },
                           { "peer", otherPeer(21) },
                           { "pairId", "elsewhere" },
                           { "localRoot", m_folderB.string() },
                           { "remoteRoot", "/x" },
                           { "direction", "both" } })
                  .value("ok", false),
        true);
    const auto lock = [&](const std::string &pairId, const std::string &rel, bool acquire, const std::string &by) {
        const json reply = m_a->ask({ { "cmd", "sync-lock" },
            { "peer", m_b->id() },
            { "pairId", pairId },
            { "relPath", rel },
            { "byName", by },
            { "acquire", acquire } });
        EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    };
    const auto nextLockEvent = [&]() -> json {
        const std::size_t before = m_b->events("sync-lock").size();
        const auto e = m_b->waitEvent([&](const json &ev) {
            return isEvent(ev, "sync-lock") && m_b->events("sync-lock").size() > before;
        });
        EXPECT_TRUE(e) << "no sync-lock event";
        return e ? (*e)["lockChange"] : json();
    };
    lock("elsewhere", "x.txt", true, "Ana");
    lock("p", "notes.txt", true, "Ana");
    json change = nextLockEvent();
    EXPECT_EQ(change["pairId"], "p");
    ASSERT_EQ(change["locks"].size(), 1u);
    EXPECT_EQ(change["locks"][0]["rel"], "notes.txt");
    EXPECT_EQ(change["locks"][0]["by"], "Ana");
    EXPECT_LE(std::abs(change["locks"][0].value("sinceUnix", 0) - nowUnix()), 600);
    EXPECT_EQ(m_b->events("sync-lock").size(), 1u) << "the other pair's lock was reported";

    // Another holder takes the same path; releasing a path that is not locked reports the same list.
    lock("p", "notes.txt", true, "Ben");
    change = nextLockEvent();
    ASSERT_EQ(change["locks"].size(), 1u);
    EXPECT_EQ(change["locks"][0]["by"], "Ben");
    lock("p", "never-locked.txt", false, "Ana");
    change = nextLockEvent();
    ASSERT_EQ(change["locks"].size(), 1u);
    EXPECT_EQ(change["locks"][0]["rel"], "notes.txt");
    lock("p", "notes.txt", false, "Ben");
    change = nextLockEvent();
    EXPECT_TRUE(change["locks"].is_null()) << change.dump();
}

} // namespace
