// Two real paired ravelind processes, each in a network namespace of the test joined by a veth pair,
// exchanging clipboard items and offered files over their control channels as the application drives
// them. Nothing leaves the namespaces.
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "NamespacedDaemon.h"
#include "ReplyLines.h"
#include "TempDir.h"
#include "TestNetwork.h"
#include "p2p/Encoding/Base64.h"

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{

using ruzoda::p2p::test::LinkedNamespaces;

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

std::string quoted(const fs::path &p)
{
    return "'" + p.string() + "'";
}

std::string sha256(const fs::path &file)
{
    return run("sha256sum " + quoted(file) + " | cut -d' ' -f1");
}

// Digests of every file beneath the folder, by relative path.
std::string treeDigest(const fs::path &folder)
{
    return run("cd " + quoted(folder) + " && find . -type f -print0 | sort -z | xargs -0 sha256sum");
}

void writeRandom(const fs::path &path, std::size_t bytes, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 16);
    for (std::size_t done = 0; done < bytes;) {
        for (auto &w : block)
            w = random();
        const std::size_t n = std::min(bytes - done, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char *>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

bool isTransfer(const json &e, const std::string &dir)
{
    return e.value("event", "") == "transfer" && e["transfer"].value("dir", "") == dir;
}

// A on one side of the veth pair, B on the other, paired through their pinned.json files.
class TransferBetweenDaemons : public testing::Test
{
protected:
    void SetUp() override
    {
        m_net = std::make_unique<LinkedNamespaces>("xfer");
        if (!m_net->skip().empty())
            GTEST_SKIP() << "skipped: " << m_net->skip();
        ASSERT_TRUE(m_net->error().empty()) << m_net->error();
        m_a = std::make_unique<NamespacedDevice>(m_net->a(), fs::path(m_tmp.path()) / "a");
        m_b = std::make_unique<NamespacedDevice>(m_net->b(), fs::path(m_tmp.path()) / "b");
        startA();
        m_b->start();
        ASSERT_FALSE(HasFatalFailure());
        m_a->stop();
        m_b->stop();
        pinEachOther(*m_a, *m_b);
        startA();
        m_b->start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(m_b->waitConnected(m_a->id()));
        ASSERT_TRUE(m_a->waitConnected(m_b->id()));
    }
    void TearDown() override
    {
        if (m_b)
            m_b->stop();
        if (m_a)
            m_a->stop();
    }
    // A's archives go to a folder of the test, so one left by a crash goes with it.
    void startA(std::map<std::string, std::string> env = {})
    {
        const fs::path temporary = fs::path(m_tmp.path()) / "a-tmp";
        fs::create_directories(temporary);
        env.emplace("TMPDIR", temporary.string());
        env.insert(m_transport.begin(), m_transport.end());
        m_a->start(std::move(env));
    }
    // Both devices again, listening on TCP alone: a killed device's connections then end with it
    // (its kernel closes them), where over QUIC the other side would first sit out the idle
    // timeout, which the QUIC tests hold to the real clock.
    void overTcpOnly()
    {
        m_a->stop();
        m_b->stop();
        m_transport = { { "RUZODA_TEST_TRANSPORT", "TCP" } };
        startA();
        m_b->start(m_transport);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(m_b->waitConnected(m_a->id()));
        ASSERT_TRUE(m_a->waitConnected(m_b->id()));
    }
    fs::path pulled() const
    {
        return m_b->state() / "ruzoda-received" / "pulled";
    }
    json offer(const fs::path &path)
    {
        const json reply = m_a->ask({ { "cmd", "offer-file" }, { "path", path.string() } });
        EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
        return reply;
    }
    // B fetches and waits for its fetch-done.
    json fetch(const json &offered, std::chrono::seconds limit = 300s)
    {
        m_b->clearEvents();
        const std::string id = offered.value("fileID", "");
        const std::string name = offered.value("name", "") + (offered.value("isDir", false) ? ".zip" : "");
        const json reply = m_b->ask({ { "cmd", "fetch-file" },
            { "peer", m_a->id() },
            { "id", id },
            { "name", name },
            { "isDir", offered.value("isDir", false) } });
        EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
        const auto done = m_b->waitEvent(
            [&](const json &e) { return e.value("event", "") == "fetch-done" && e["transfer"].value("id", "") == id; },
            limit);
        EXPECT_TRUE(done) << "no fetch-done for " << name;
        return done.value_or(json { { "transfer", json::object() } });
    }
    json offersFile() const
    {
        return json::parse(replylines::readFile(m_a->state() / "offers.json"), nullptr, false);
    }

    TempDir m_tmp { "ravelind-transfer" };
    std::unique_ptr<LinkedNamespaces> m_net;
    std::unique_ptr<NamespacedDevice> m_a;
    std::unique_ptr<NamespacedDevice> m_b;
    // Added to every later start of either device.
    std::map<std::string, std::string> m_transport;
};

TEST_F(TransferBetweenDaemons, ClipboardItemsReachThePairedDevice)
{
    // Text: no progress on either side.
    json reply = m_b->ask({ { "cmd", "clipboard-share" }, { "peer", m_a->id() }, { "kind", "text" }, { "text", "hello A" } });
    ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    auto clip = m_a->waitEvent([](const json &e) { return e.value("event", "") == "clipboard"; });
    ASSERT_TRUE(clip);
    const json c = (*clip)["clip"];
    EXPECT_EQ(c["kind"], "text");
    EXPECT_EQ(c["text"], "hello A");
    EXPECT_EQ(c["fromPeer"], m_b->id());
    EXPECT_FALSE(c.value("from", "").empty()) << "the sender's device name";
    EXPECT_FALSE(c.contains("unix"));

    // An image of 3 MiB, to every connected device: progress on both sides, bytes intact.
    std::string image(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 13 + 7);
    const std::string data = ruzoda::p2p::Base64::encode(ruzoda::p2p::toBytes(image));
    reply = m_b->ask({ { "cmd", "clipboard-share" }, { "kind", "image" }, { "data", data } });
    ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    clip = m_a->waitEvent([](const json &e) { return e.value("event", "") == "clipboard" && e["clip"]["kind"] == "image"; });
    ASSERT_TRUE(clip);
    EXPECT_EQ((*clip)["clip"]["data"], data);
    const auto received = m_a->waitEvent([](const json &e) {
        return isTransfer(e, "receive") && e["transfer"]["done"] == true;
    });
    ASSERT_TRUE(received);
    EXPECT_EQ((*received)["transfer"]["name"], "an image");
    EXPECT_EQ((*received)["transfer"]["ok"], true);
    EXPECT_EQ((*received)["transfer"]["peer"], m_b->id());
    const auto incoming = m_a->events("transfer");
    ASSERT_GE(incoming.size(), 3u);
    EXPECT_EQ(incoming.front()["transfer"]["name"], "incoming file");
    EXPECT_EQ(incoming.front()["transfer"]["sent"], 0);
    const auto sent = m_b->waitEvent([](const json &e) { return isTransfer(e, "send") && e["transfer"]["done"] == true; });
    ASSERT_TRUE(sent);
    EXPECT_EQ((*sent)["transfer"]["ok"], true);
    EXPECT_EQ((*sent)["transfer"]["name"], "an image");
    EXPECT_EQ((*sent)["transfer"]["peer"], m_a->id());
    EXPECT_GE(m_b->events("transfer").size(), 3u);

    // Files carry their bytes, id and size unchanged.
    reply = m_b->ask({ { "cmd", "clipboard-share" },
        { "peer", m_a->id() },
        { "kind", "files" },
        { "files", json::array({ { { "name", "n.txt" }, { "isDir", false }, { "data", "bm90ZQ==" }, { "id", "x1" }, { "size", 4 } } }) } });
    ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    clip = m_a->waitEvent([](const json &e) { return e.value("event", "") == "clipboard" && e["clip"]["kind"] == "files"; });
    ASSERT_TRUE(clip);
    EXPECT_EQ((*clip)["clip"]["files"],
        json::parse(R"([{"name":"n.txt","isDir":false,"data":"bm90ZQ==","id":"x1","size":4}])"));

    // Not connected: a device that is not paired; nothing is opened.
    const std::string stranger = "12D3KooWDpJ7As7BWAwRMfu1VU2WCqNjvq387JEYKDBj4kx6nXTN";
    reply = m_b->ask({ { "cmd", "clipboard-share" }, { "peer", stranger }, { "kind", "text" }, { "text", "x" } });
    EXPECT_EQ(reply.value("error", ""), "device not connected");
    reply = m_b->ask({ { "cmd", "clipboard-share" }, { "peer", "not a peer" }, { "kind", "text" }, { "text", "x" } });
    EXPECT_EQ(reply.value("ok", true), false);
    // Too large, before any stream: the content size and the limit in the text.
    // A 128 MiB request line takes the channel minutes to read and parse on a loaded machine.
    reply = m_b->ask({ { "cmd", "clipboard-share" }, { "kind", "text" }, { "text", std::string(134217729, 'x') } },
        400s);
    EXPECT_EQ(reply.value("error", ""), "clipboard item too large (134217729 bytes; max 134217728)");
}

TEST_F(TransferBetweenDaemons, PauseAndTheRateLimitHoldBetweenProcesses)
{
    fs::create_directories(m_tmp.path() + "/o");
    std::ofstream(m_tmp.path() + "/o/x") << "x";
    const json offered = offer(m_tmp.path() + "/o/x");
    // The sender paused: success, and nothing travels.
    m_b->ask({ { "cmd", "pause" } });
    json reply = m_b->ask({ { "cmd", "clipboard-share" }, { "peer", m_a->id() }, { "kind", "text" }, { "text", "p1" } });
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    m_b->ask({ { "cmd", "resume" } });
    // The receiver paused: the item is refused. B answers once the item is written, which may be
    // before A has read it; a fetch that A refuses on a stream opened after it shows that A has.
    m_a->ask({ { "cmd", "pause" } });
    (void)m_b->ask({ { "cmd", "clipboard-share" }, { "peer", m_a->id() }, { "kind", "text" }, { "text", "p2" } });
    const json refused = fetch(offered);
    EXPECT_EQ(refused["transfer"].value("ok", true), false) << refused.dump();
    m_a->ask({ { "cmd", "resume" } });
    // Thirty-one items in a row: the thirty-first is refused.
    for (int i = 0; i < 31; ++i)
        (void)m_b->ask({ { "cmd", "clipboard-share" }, { "peer", m_a->id() }, { "kind", "text" }, { "text", "n" + std::to_string(i) } });
    const auto count = [&] { return m_a->events("clipboard").size(); };
    ASSERT_TRUE(m_a->waitEvent([&](const json &) { return count() >= 30; }) || count() >= 30);
    // A round trip on another stream between the two, after which no late item may appear.
    const json done = fetch(offered);
    EXPECT_EQ(done["transfer"].value("ok", false), true) << done.dump();
    m_a->ask({ { "cmd", "status" } });
    std::set<std::string> texts;
    for (const auto &e : m_a->events("clipboard"))
        texts.insert(e["clip"].value("text", ""));
    EXPECT_EQ(count(), 30u);
    EXPECT_EQ(texts.size(), 30u);
    EXPECT_FALSE(texts.count("p1") || texts.count("p2")) << "items shared or received while paused";
}

TEST_F(TransferBetweenDaemons, OfferedFileAndFolderArriveWhole)
{
    const fs::path big = fs::path(m_tmp.path()) / "offered" / "big.bin";
    fs::create_directories(big.parent_path());
    writeRandom(big, 200u << 20, 1);
    const json offered = offer(big);
    EXPECT_EQ(offered["name"], "big.bin");
    EXPECT_EQ(offered["size"], 200 << 20);
    EXPECT_EQ(offered.value("isDir", false), false);
    EXPECT_EQ(offered.value("fileID", "").size(), 32u);

    const json done = fetch(offered);
    ASSERT_EQ(done["transfer"].value("ok", false), true) << done.dump();
    const fs::path stored = pulled() / "big.bin";
    EXPECT_EQ(done["transfer"]["path"], stored.string());
    EXPECT_EQ(sha256(stored), sha256(big));
    // B's events: transfers from 0 up to the whole, then fetch-done last.
    std::vector<json> receive;
    for (const auto &e : m_b->events("transfer"))
        if (e["transfer"]["dir"] == "receive")
            receive.push_back(e["transfer"]);
    ASSERT_GE(receive.size(), 3u);
    EXPECT_EQ(receive.front()["sent"], 0);
    EXPECT_EQ(receive.back()["sent"], 200 << 20);
    EXPECT_EQ(receive.back()["done"], true);
    EXPECT_EQ(receive.back()["ok"], true);
    for (std::size_t i = 1; i < receive.size(); ++i)
        EXPECT_GE(receive[i]["sent"].get<std::int64_t>(), receive[i - 1]["sent"].get<std::int64_t>());
    const auto sendDone = m_a->waitEvent([](const json &e) { return isTransfer(e, "send") && e["transfer"]["done"] == true; });
    ASSERT_TRUE(sendDone);
    EXPECT_EQ((*sendDone)["transfer"]["ok"], true);
    EXPECT_EQ((*sendDone)["transfer"]["peer"], m_b->id());

    // A folder: a zip whose every entry begins with the folder's name, unpacking to the same tree.
    const fs::path folder = fs::path(m_tmp.path()) / "offered" / "Photos";
    fs::create_directories(folder / "2024" / "trip");
    writeRandom(folder / "a.jpg", 3u << 20, 2);
    writeRandom(folder / "2024" / "trip" / "b.jpg", 100000, 3);
    std::ofstream(folder / "2024" / "note.txt") << "note";
    const json folderOffer = offer(folder);
    EXPECT_EQ(folderOffer["isDir"], true);
    EXPECT_EQ(folderOffer["size"], (3 << 20) + 100000 + 4);
    const json folderDone = fetch(folderOffer);
    ASSERT_EQ(folderDone["transfer"].value("ok", false), true) << folderDone.dump();
    const fs::path zip = pulled() / "Photos.zip";
    const std::string entries = run("unzip -Z1 " + quoted(zip));
    EXPECT_FALSE(entries.empty());
    std::istringstream lines(entries);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.starts_with("Photos/")) << line;
    const fs::path unpacked = fs::path(m_tmp.path()) / "unpacked";
    ASSERT_EQ(std::system(("unzip -q " + quoted(zip) + " -d " + quoted(unpacked)).c_str()), 0);
    EXPECT_EQ(treeDigest(unpacked / "Photos"), treeDigest(folder));
}

TEST_F(TransferBetweenDaemons, AFetchCutByTheServersCrashResumesOnceItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(overTcpOnly());
    const fs::path big = fs::path(m_tmp.path()) / "offered" / "cut.bin";
    fs::create_directories(big.parent_path());
    writeRandom(big, 200u << 20, 4);
    const json offered = offer(big);
    const std::string id = offered.value("fileID", "");
    // Slow A's side of the link so the cut falls mid-transfer.
    ASSERT_EQ(std::system(("ip netns exec " + m_net->a().name() + " tc qdisc add dev veth-a root tbf rate 80mbit burst 64kb latency 400ms").c_str()), 0);

    const json reply = m_b->ask({ { "cmd", "fetch-file" }, { "peer", m_a->id() }, { "id", id }, { "name", "cut.bin" } });
    ASSERT_EQ(reply.value("ok", false), true);
    ASSERT_TRUE(m_b->waitEvent([](const json &e) {
        return isTransfer(e, "receive") && e["transfer"]["sent"].get<std::int64_t>() > (8 << 20);
    }));
    m_a->kill();
    const auto cut = m_b->waitEvent([&](const json &e) { return e.value("event", "") == "fetch-done"; }, 120s);
    ASSERT_TRUE(cut);
    EXPECT_EQ((*cut)["transfer"]["ok"], false);
    const fs::path partial = pulled() / ("cut.bin." + id.substr(0, 16) + ".part");
    ASSERT_TRUE(fs::exists(partial));
    const auto kept = fs::file_size(partial);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, std::uintmax_t(200u << 20));
    const std::string log = replylines::readFile(m_b->state() / "ravelind.log");
    EXPECT_NE(log.find("fetch-file \"cut.bin\" failed: interrupted at "), std::string::npos);
    EXPECT_NE(log.find(" bytes — will resume"), std::string::npos);

    ASSERT_EQ(std::system(("ip netns exec " + m_net->a().name() + " tc qdisc del dev veth-a root").c_str()), 0);
    m_b->clearEvents();
    startA();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_b->waitConnected(m_a->id()));
    const json done = fetch(offered);
    ASSERT_EQ(done["transfer"].value("ok", false), true) << done.dump();
    EXPECT_EQ(sha256(pulled() / "cut.bin"), sha256(big));
    EXPECT_FALSE(fs::exists(partial));
    // It went on from the partial's size.
    const auto first = m_b->waitEvent([](const json &e) { return isTransfer(e, "receive"); });
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["transfer"]["sent"].get<std::int64_t>(), std::int64_t(kept));
}

TEST_F(TransferBetweenDaemons, ASecondFetchOfTheSameOfferWaitsForTheFirst)
{
    const fs::path file = fs::path(m_tmp.path()) / "offered" / "twice.bin";
    fs::create_directories(file.parent_path());
    writeRandom(file, 40u << 20, 6);
    const json offered = offer(file);
    const std::string id = offered.value("fileID", "");
    ASSERT_EQ(std::system(("ip netns exec " + m_net->a().name() + " tc qdisc add dev veth-a root tbf rate 200mbit burst 64kb latency 400ms").c_str()), 0);
    const json request = { { "cmd", "fetch-file" }, { "peer", m_a->id() }, { "id", id }, { "name", "twice.bin" } };
    EXPECT_EQ(m_b->ask(request).value("ok", false), true);
    EXPECT_EQ(m_b->ask(request).value("ok", false), true);
    std::size_t ended = 0;
    ASSERT_TRUE(m_b->waitEvent([&](const json &e) { return e.value("event", "") == "fetch-done" && ++ended == 2; }, 300s));
    for (const auto &e : m_b->events("fetch-done")) {
        EXPECT_EQ(e["transfer"]["ok"], true) << e.dump();
        EXPECT_EQ(e["transfer"]["path"], (pulled() / "twice.bin").string());
    }
    EXPECT_EQ(sha256(pulled() / "twice.bin"), sha256(file));
    // A served it once.
    ASSERT_TRUE(m_a->waitEvent([](const json &e) { return isTransfer(e, "send") && e["transfer"]["done"] == true; }));
    m_a->ask({ { "cmd", "status" } });
    std::size_t served = 0;
    for (const auto &e : m_a->events("transfer"))
        if (e["transfer"]["dir"] == "send" && e["transfer"]["done"] == true)
            ++served;
    EXPECT_EQ(served, 1u);
}

// As a user would: a photo folder offered on A, fetched on B, cut by A's crash, fetched again.
TEST_F(TransferBetweenDaemons, PhotoFolderFetchedAgainAfterTheServerCameBack)
{
    ASSERT_NO_FATAL_FAILURE(overTcpOnly());
    const fs::path photos = fs::path(m_tmp.path()) / "offered" / "Holiday photos";
    for (int i = 0; i < 30; ++i) {
        const fs::path day = photos / ("day " + std::to_string(i / 10));
        fs::create_directories(day);
        writeRandom(day / ("IMG_" + std::to_string(1000 + i) + ".jpg"), 1u << 20, 100 + i);
    }
    const json offered = offer(photos);
    ASSERT_EQ(offered["isDir"], true);
    const std::string id = offered.value("fileID", "");
    // 30 MiB at 16 Mbit/s: the cut after 8 MiB falls mid-transfer, and zipping the folder twice stays quick.
    ASSERT_EQ(std::system(("ip netns exec " + m_net->a().name() + " tc qdisc add dev veth-a root tbf rate 16mbit burst 64kb latency 400ms").c_str()), 0);
    const json reply = m_b->ask({ { "cmd", "fetch-file" }, { "peer", m_a->id() }, { "id", id }, { "name", "Holiday photos.zip" }, { "isDir", true } });
    ASSERT_EQ(reply.value("ok", false), true);
    ASSERT_TRUE(m_b->waitEvent([](const json &e) {
        return isTransfer(e, "receive") && e["transfer"]["sent"].get<std::int64_t>() > (8 << 20);
    }, 300s));
    m_a->kill();
    const auto cut = m_b->waitEvent([](const json &e) { return e.value("event", "") == "fetch-done"; }, 120s);
    ASSERT_TRUE(cut);
    EXPECT_EQ((*cut)["transfer"]["ok"], false);
    ASSERT_EQ(std::system(("ip netns exec " + m_net->a().name() + " tc qdisc del dev veth-a root").c_str()), 0);
    startA();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_b->waitConnected(m_a->id()));
    const json done = fetch(offered);
    ASSERT_EQ(done["transfer"].value("ok", false), true) << done.dump();
    // One zip of the folder, and nothing partial left.
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(pulled()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "Holiday photos.zip" });
    const fs::path unpacked = fs::path(m_tmp.path()) / "unpacked";
    ASSERT_EQ(std::system(("unzip -q " + quoted(pulled() / "Holiday photos.zip") + " -d " + quoted(unpacked)).c_str()), 0);
    EXPECT_EQ(treeDigest(unpacked / "Holiday photos"), treeDigest(photos));
}

TEST_F(TransferBetweenDaemons, OffersFileFollowsEveryStepAcrossRestartsAndDays)
{
    const fs::path dir = fs::path(m_tmp.path()) / "offered";
    fs::create_directories(dir);
    std::ofstream(dir / "keep.txt") << "keep";
    std::ofstream(dir / "gone.txt") << "gone";
    const json keep = offer(dir / "keep.txt");
    const json gone = offer(dir / "gone.txt");
    json file = offersFile();
    ASSERT_TRUE(file.is_array()) << file.dump();
    ASSERT_EQ(file.size(), 2u);
    for (const auto &entry : file) {
        EXPECT_EQ(entry.size(), 6u) << entry.dump();
        EXPECT_TRUE(entry["at"].is_number_integer());
    }
    const auto mode = fs::status(m_a->state() / "offers.json").permissions();
    EXPECT_EQ(mode & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A restart drops an offer whose file is gone and writes the file again.
    fs::remove(dir / "gone.txt");
    m_a->stop();
    startA();
    ASSERT_FALSE(HasFatalFailure());
    file = offersFile();
    ASSERT_EQ(file.size(), 1u) << file.dump();
    EXPECT_EQ(file[0]["id"], keep["fileID"]);
    EXPECT_EQ(file[0]["path"], (dir / "keep.txt").string());
    EXPECT_EQ(file[0]["name"], "keep.txt");
    EXPECT_EQ(file[0]["size"], 4);
    EXPECT_EQ(file[0]["isDir"], false);
    const std::int64_t madeAt = file[0]["at"].get<std::int64_t>();

    // 23 hours later a request keeps it for another day.
    m_a->stop();
    startA({ { "RUZODA_TEST_WALL_CLOCK_OFFSET", "82800" } });
    ASSERT_TRUE(m_b->waitConnected(m_a->id()));
    const json done = fetch(keep);
    ASSERT_EQ(done["transfer"].value("ok", false), true) << done.dump();
    file = offersFile();
    ASSERT_EQ(file.size(), 1u);
    EXPECT_GE(file[0]["at"].get<std::int64_t>(), madeAt + 82800);
    // 46 hours after it was made, 23 after the request: still there.
    m_a->stop();
    startA({ { "RUZODA_TEST_WALL_CLOCK_OFFSET", "165600" } });
    EXPECT_EQ(offersFile().size(), 1u);
    // Past a day after the request: gone at start, and a fetch of it is refused.
    m_a->stop();
    startA({ { "RUZODA_TEST_WALL_CLOCK_OFFSET", "259200" } });
    EXPECT_EQ(offersFile(), json::array());
    ASSERT_TRUE(m_b->waitConnected(m_a->id()));
    const json refused = fetch(keep);
    EXPECT_EQ(refused["transfer"].value("ok", true), false);

    // A second offer made 25 hours after the first removes the first.
    const json first = offer(dir / "keep.txt");
    m_a->stop();
    startA({ { "RUZODA_TEST_WALL_CLOCK_OFFSET", std::to_string(259200 + 90000) } });
    const json second = offer(dir / "keep.txt");
    file = offersFile();
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0]["id"], second["fileID"]);
    EXPECT_NE(second["fileID"], first["fileID"]);

    // A file that is no JSON is kept aside before the next write replaces it.
    m_a->stop();
    std::ofstream(m_a->state() / "offers.json") << "not json";
    startA({ { "RUZODA_TEST_WALL_CLOCK_OFFSET", std::to_string(259200 + 90000) } });
    offer(dir / "keep.txt");
    EXPECT_EQ(replylines::readFile(m_a->state() / "offers.json.unreadable"), "not json");
    EXPECT_EQ(offersFile().size(), 1u);
    (void)gone;
}

} // namespace
