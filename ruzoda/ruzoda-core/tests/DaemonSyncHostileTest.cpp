// Two real paired ravelind processes (DaemonSyncFixture.h) given what a disk or a peer may hand a sync:
// names at the length limit and not in UTF-8, a file shrinking while it is pushed, planted links and
// hostile frames. Nothing leaves the namespaces.
#include "DaemonSyncFixture.h"
#include "p2p/Encoding/Base64.h"

namespace
{

// A name that is not UTF-8, and the text it reads as (U+FFFD in place of the odd byte): its twin.
constexpr const char *kOddName = "caf\xe9.txt";
constexpr const char *kOddNameShown = "caf\xef\xbf\xbd.txt";

// The odd name and its twin side by side in the folder, each with its own content.
void writeOddAndTwin(const fs::path &folder)
{
    const std::int64_t t = nowUnix() - 3600;
    writeFile(folder / kOddName, "the odd one", t);
    writeFile(folder / kOddNameShown, "the shown one", t);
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

// A name that is not UTF-8 ("caf\xe9.txt") beside one that reads the same once shown ("caf\uFFFD.txt"):
// every event about it carries its bytes beside its text, so the application can act on the right file;
// a name that is UTF-8 carries none.
TEST_F(SyncBetweenDaemons, EventsAboutANameThatIsNotUtf8CarryItsBytes)
{
    const std::string odd = kOddName;
    const std::string shown = kOddNameShown;
    writeOddAndTwin(m_folderA);
    addBoth("push", "pull", true);
    EXPECT_EQ(sweep(*m_a), "In sync");
    const auto bytesOf = [](const json &payload) -> std::optional<std::string> {
        if (!payload.contains("relBytes"))
            return std::nullopt;
        const auto decoded = ruzoda::p2p::Base64::decode(payload.value("relBytes", ""));
        return decoded ? std::optional<std::string>(std::string(decoded.value().begin(), decoded.value().end())) : "";
    };
    drain(*m_b);
    std::multiset<std::optional<std::string>> applied;
    for (const auto &e : m_b->events("sync-applied")) {
        EXPECT_EQ(e["syncApplied"].value("rel", ""), shown);
        applied.insert(bytesOf(e["syncApplied"]));
    }
    EXPECT_EQ(applied, (std::multiset<std::optional<std::string>> { std::nullopt, odd }));

    // Deleted on A: B hears of the odd one by its bytes.
    fs::remove(m_folderA / odd);
    m_b->clearEvents();
    EXPECT_EQ(sweep(*m_a), "In sync");
    drain(*m_b);
    const auto deletes = m_b->events("sync-delete");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0]["syncDelete"].value("rel", ""), shown);
    EXPECT_EQ(bytesOf(deletes[0]["syncDelete"]), odd);
}

// The application names a file whose name is not UTF-8 by its bytes too (its text names the U+FFFD
// twin beside it): a single push sends that very file, a lock reaches the other device under its bytes,
// and bytes that do not decode are refused.
TEST_F(SyncBetweenDaemons, APushOrLockNamedByItsBytesActsOnThatFileAndNotItsTwin)
{
    const std::string odd = kOddName;
    const std::string shown = kOddNameShown;
    writeOddAndTwin(m_folderA);
    addBoth("push", "pull");
    const std::string oddBytes = ruzoda::p2p::Base64::encode(
        ruzoda::p2p::BytesView(reinterpret_cast<const std::uint8_t *>(odd.data()), odd.size()));
    const json push = { { "cmd", "sync-push" }, { "pairId", "p" }, { "relPath", shown }, { "relPathBytes", oddBytes } };
    EXPECT_EQ(m_a->ask(push).value("ok", false), true);
    EXPECT_TRUE(m_b->waitEvent([&](const json &e) {
        return isEvent(e, "sync-applied") && e["syncApplied"].value("relBytes", "") == oddBytes;
    })) << "the odd name never arrived";
    EXPECT_EQ(readFile(m_folderB / odd), "the odd one");
    EXPECT_FALSE(fs::exists(m_folderB / shown));

    json undecodable = push;
    undecodable["relPathBytes"] = "not base64!";
    EXPECT_EQ(m_a->ask(undecodable).value("ok", true), false);
    EXPECT_EQ(sweep(*m_a), "In sync"); // the twin goes only now, by a sweep
    EXPECT_EQ(readFile(m_folderB / shown), "the shown one");
    EXPECT_EQ(logLines(*m_a, "collabsync: sweep p done (pushed=1 failed=0 remote=1)").size(), 1u);

    // A lock on the odd name reaches the other device as that name's bytes.
    json lock = { { "cmd", "sync-lock" }, { "peer", m_b->id() }, { "pairId", "p" }, { "relPath", shown },
        { "relPathBytes", oddBytes }, { "byName", "Ana" }, { "acquire", true } };
    EXPECT_EQ(m_a->ask(lock).value("ok", false), true);
    const auto change = m_b->waitEvent([](const json &e) { return isEvent(e, "sync-lock"); });
    ASSERT_TRUE(change);
    const json locks = (*change)["lockChange"]["locks"];
    ASSERT_EQ(locks.size(), 1u) << change->dump();
    EXPECT_EQ(locks[0].value("rel", ""), shown);
    EXPECT_EQ(locks[0].value("relBytes", ""), oddBytes);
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
    EXPECT_EQ(sizeOf(m_folderB / "a-shrinks.bin"), std::optional<std::uintmax_t>(1024u * 1024u));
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

} // namespace
