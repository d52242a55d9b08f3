// Node start-up: the state folder, identity key and app id files, the device name, relay parsing,
// connecting codes, the gater's verdicts and the reconnect schedule.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "IoThread.h"
#include "NetnsChild.h"
#include "p2p/Transport/Quic/QuicEndpoint.h"
#include "TempDir.h"
#include "ruzoda-core/ConnectingCode.h"
#include "ruzoda-core/DeviceName.h"
#include "ruzoda-core/Gater.h"
#include "ruzoda-core/Identity.h"
#include "ruzoda-core/Node.h"
#include "ruzoda-core/RelayConfig.h"
#include "ruzoda-core/StateFile.h"

using namespace ruzoda;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

// Each call makes a new key pair and keeps only the public half as text, so the id parses as a
// real peer id while no private key for it is left.
std::string freshPeerText()
{
    return ruzoda::p2p::PeerId::fromPublicKey(ruzoda::p2p::PrivateKey::generate().value().publicKey()).toString();
}

// These must stay above kRelayCases. Within one source file such objects are initialised in order
// of definition, and the table joins both texts into its settings. The ids change with each run,
// so expectations have to refer to these constants and not to literals.
const std::string kRelayA = freshPeerText();
const std::string kRelayB = freshPeerText();

std::string slurp(const std::string &path)
{
    // Binary mode keeps the bytes as stored, which the key and NUL-byte checks rely on. A file
    // that can't be opened yields an empty string and no error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spill(const std::string &path, const std::string &bytes)
{
    // The stream is a temporary, so it is flushed and closed before spill returns and the code
    // under test sees the whole content. An existing file is truncated first.
    std::ofstream(path, std::ios::binary) << bytes;
}

unsigned modeOf(const std::string &path)
{
    // The struct starts zeroed and the result of stat is ignored, so a missing path gives mode 0,
    // which fails the comparisons with 0600 and 0700.
    struct stat st {
    };
    ::stat(path.c_str(), &st);
    // The mask drops the file type bits, so a folder and a regular file compare against the same
    // kind of number. Setuid, setgid and sticky stay in and would make a comparison fail.
    return st.st_mode & 07777;
}

// --- relays ---

struct RelayCase {
    // Also used as the gtest parameter name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char *name;
    std::string setting;
    std::vector<std::pair<std::string, std::size_t>> relays; // id, address count, in order
    friend void PrintTo(const RelayCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// In the merged case the setting holds four addresses around an empty entry: B, A, B over IPv6,
// and the first B address again. The repeat is dropped, so B ends with 2 addresses and A with 1,
// and B stays first because it was seen first.
const RelayCase kRelayCases[] = {
    { "empty", "", {} },
    { "blank", "  \t ", {} },
    { "one_valid_one_garbage", "/ip4/192.0.2.1/tcp/4001/p2p/" + kRelayA + ",not-an-address", { { kRelayA, 1 } } },
    { "missing_peer_id_skipped",
        "/ip4/192.0.2.1/tcp/4001, /ip4/192.0.2.2/tcp/4001/p2p/" + kRelayB,
        { { kRelayB, 1 } } },
    { "same_relay_merged_order_kept",
        " /ip4/192.0.2.2/tcp/1/p2p/" + kRelayB + " ,, /ip4/192.0.2.1/tcp/1/p2p/" + kRelayA
            + ",/ip6/2001:db8::1/tcp/2/p2p/" + kRelayB + ",/ip4/192.0.2.2/tcp/1/p2p/" + kRelayB,
        { { kRelayB, 2 }, { kRelayA, 1 } } },
    { "bad_peer_id_skipped", "/ip4/192.0.2.1/tcp/1/p2p/12D3KooWnotanid", {} },
};

class RelayConfigTest : public testing::TestWithParam<RelayCase>
{
};

TEST_P(RelayConfigTest, parsesTheSetting)
{
    const auto &c = GetParam();
    const auto relays = staticRelayInfos(c.setting);
    // This has to be fatal: the loop uses one index for both lists and would read past the shorter
    // one.
    ASSERT_EQ(relays.size(), c.relays.size());
    for (std::size_t i = 0; i < relays.size(); ++i) {
        EXPECT_EQ(relays[i].id.toString(), c.relays[i].first);
        EXPECT_EQ(relays[i].addrs.size(), c.relays[i].second);
    }
}

INSTANTIATE_TEST_SUITE_P(Node, RelayConfigTest, testing::ValuesIn(kRelayCases), [](const auto &info) {
    return std::string(info.param.name);
});

// --- device name ---

TEST(DeviceNameTest, trimsAndCutsLocal)
{
    // Blanks go first, then a single ".local" at the very end, then the fallback applies. So
    // "studio.local.local" loses one suffix and keeps "studio.local", "studio.localdomain" is left
    // alone, and ".local" is cut down to nothing and becomes "Device".
    const struct {
        const char *host;
        const char *name;
    } cases[] = {
        { "studio.local", "studio" },
        { "  studio.local \n", "studio" },
        { "studio", "studio" },
        { "studio.localdomain", "studio.localdomain" },
        { "studio.local.local", "studio.local" },
        { ".local", "Device" },
        { " \t ", "Device" },
        { "", "Device" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(deviceName(c.host), c.name);
    }
}

// --- connecting codes ---

TEST(ConnectingCodeTest, formsGroupsFromTheFirstSixtyBits)
{
    // Twelve symbols of five bits use 60 of the 120 bits passed in. The explicit lengths matter:
    // built from a plain literal, the strings would end at their first zero byte. All bits set
    // gives symbol 31, "Z", in each place.
    const struct {
        std::string bytes;
        const char *code;
    } cases[] = {
        { std::string(15, '\0'), "0000-0000-0000" },
        { std::string(15, '\xff'), "ZZZZ-ZZZZ-ZZZZ" },
        // 0x08 0x42 0x10 … : five-bit groups 00001 00001 00001 … give "1" each time.
        { std::string("\x08\x42\x10\x84\x21\x08\x42\x10\x84\x21\x00\x00\x00\x00\x00", 15), "1111-1111-1111" },
        // Symbol 18 is "J": I and L are not in the alphabet.
        { std::string("\x94\xa5\x29\x4a\x52\x94\xa5\x29\x00\x00\x00\x00\x00\x00\x00", 15), "JJJJ-JJJJ-JJJJ" },
        // Bits 56 to 59 end the last symbol (01111 = "F"); the bits after the first 60 change nothing.
        { std::string(7, '\0') + std::string(8, '\xff'), "0000-0000-000F" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(connectingCodeFromBytes(c.bytes), c.code);
    }
}

TEST(ConnectingCodeTest, freshCodesUseTheAlphabet)
{
    // The ranges leave out I, L, O and U, which makes 32 symbols, one for each five-bit value.
    const std::regex shape("[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}");
    auto first = newConnectingCode();
    auto second = newConnectingCode();
    // Both results are checked before value() is read from either of them.
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(std::regex_match(first.value(), shape)) << first.value();
    EXPECT_TRUE(std::regex_match(second.value(), shape)) << second.value();
    // Twelve symbols allow 2^60 codes, so two equal ones point to a generator that repeats itself
    // and not to chance.
    EXPECT_NE(first.value(), second.value());
}

// --- gater verdicts ---

TEST(GaterTest, securedVerdicts)
{
    using ruzoda::p2p::Direction;
    // The facts are filled in by position: pinned, suppressed, window open, dial-back awaited. All
    // are bools, so reordering the fields of Gater::Facts would still compile and quietly change
    // what these rows mean. Suppression outranks the rest: it refuses a pinned peer with the
    // window open, and an awaited dial-back as well.
    const struct {
        const char *name;
        Direction direction;
        Gater::Facts facts;
        bool allow;
        const char *reason;
    } cases[] = {
        { "inbound_unpinned_window_closed", Direction::Inbound, { false, false, false }, false, "inbound-unpinned" },
        { "inbound_unpinned_window_open", Direction::Inbound, { false, false, true }, true, "ok" },
        { "inbound_pinned_window_closed", Direction::Inbound, { true, false, false }, true, "ok" },
        { "outbound_unpinned", Direction::Outbound, { false, false, false }, true, "ok" },
        { "suppressed_pinned_inbound", Direction::Inbound, { true, true, true }, false, "disconnected" },
        { "suppressed_outbound", Direction::Outbound, { true, true, false }, false, "disconnected" },
        { "unknown_direction_unpinned", Direction::Unknown, { false, false, false }, true, "ok" },
        { "inbound_unpinned_dial_back_awaited", Direction::Inbound, { false, false, false, true }, true, "autonat-dial-back" },
        { "suppressed_dial_back_awaited", Direction::Inbound, { false, true, false, true }, false, "disconnected" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto verdict = Gater::securedVerdict(c.direction, c.facts);
        EXPECT_EQ(verdict.allow, c.allow);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(verdict.reason, c.reason);
    }
}

TEST(GaterTest, dialsAndUpgradesRefusedForSuppressedPeersAndOnceTheNodeIsGone)
{
    auto peer = ruzoda::p2p::PeerId::parse(kRelayA).value();
    Gater::Facts facts;
    bool gone = false;
    // Both locals are captured by reference, so the test changes what the gater learns between
    // calls without building a new one. An empty optional stands for a node that no longer exists.
    Gater gater([&](const ruzoda::p2p::PeerId &) -> std::optional<Gater::Facts> {
        if (gone)
            return std::nullopt;
        return facts;
    });
    ruzoda::p2p::Connection upgraded;
    upgraded.peer = peer;
    // With default facts the peer is neither pinned nor suppressed, and outbound traffic passes
    // all three checks. This is the baseline that the refusals below are measured against.
    EXPECT_TRUE(gater.interceptPeerDial(peer));
    EXPECT_TRUE(gater.interceptSecured(ruzoda::p2p::Direction::Outbound, peer, {}));
    EXPECT_TRUE(gater.interceptUpgraded(upgraded));
    // Disconnected while a connection that passed its secured check still negotiates: it goes no further.
    facts.suppressed = true;
    EXPECT_FALSE(gater.interceptPeerDial(peer));
    EXPECT_FALSE(gater.interceptAddrDial(peer, ruzoda::p2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/1").value()));
    EXPECT_FALSE(gater.interceptUpgraded(upgraded));
    // Suppression is lifted before the node goes away, so the refusals that follow can only come
    // from the missing facts.
    facts.suppressed = false;
    gone = true;
    EXPECT_FALSE(gater.interceptPeerDial(peer));
    EXPECT_FALSE(gater.interceptSecured(ruzoda::p2p::Direction::Outbound, peer, {}));
    EXPECT_FALSE(gater.interceptUpgraded(upgraded));
}

// --- reconnect schedule ---

TEST(ReconnectScheduleTest, eightSecondsThenFortyAfterSeventy)
{
    using namespace std::chrono_literals;
    const auto start = ReconnectSchedule::Clock::time_point() + 1000s;
    ReconnectSchedule schedule(start);
    // Time here is simulated: it advances by just the period that next returned, so the test never
    // sleeps. The twelve rounds fall at 0, 8 and so on up to 72 s, then at 112 and 152 s.
    auto now = start;
    std::vector<long> periods;
    for (int i = 0; i < 12; ++i) {
        const auto period = schedule.next(now);
        periods.push_back(long(std::chrono::duration_cast<std::chrono::seconds>(period).count()));
        now += period;
    }
    // Rounds at 0, 8, …, 64 wait 8 s; the round at 72 s is past the 70 s mark.
    const std::vector<long> expected { 8, 8, 8, 8, 8, 8, 8, 8, 8, 40, 40, 40 };
    EXPECT_EQ(periods, expected);
    // Once late, a clock that jumps back does not bring the early period back.
    EXPECT_EQ(schedule.next(start), ReconnectSchedule::kLatePeriod);
}

// --- state files ---

TEST(StateFileTest, writesWholeFilesWithTheModeAndLeavesNoTemporaries)
{
    TempDir dir;
    const std::string path = dir.path() + "/shares.json";
    // With the umask cleared, the mode seen below is the one writeStateFile asks for itself. Under
    // a umask of 077 a file requested as 0666 would also show 0600 and hide a mistake. The umask
    // belongs to the whole process, so it is put back before an assertion can leave the test.
    const mode_t old = ::umask(0);
    auto first = writeStateFile(path, "first");
    ::umask(old);
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(modeOf(path), 0600u);
    // The length 12 counts the NUL in the middle; without it the string would stop at "second".
    // This write also replaces an existing file, where the first one created it.
    ASSERT_TRUE(writeStateFile(path, std::string("second\0bytes", 12)));
    EXPECT_EQ(slurp(path), std::string("second\0bytes", 12));
    // One entry means that neither write left a helper file beside shares.json.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);

    auto read = readStateFile(path);
    // There are two layers to check: the outer result says whether reading worked, the inner
    // optional whether there was a file.
    ASSERT_TRUE(read && read.value());
    EXPECT_EQ(*read.value(), std::string("second\0bytes", 12));
    auto missing = readStateFile(dir.path() + "/absent");
    // An absent file is a success without a value, while a path that exists but can't be read is
    // an error. Callers can thus start afresh in the first case without overwriting data in the
    // second.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing.value().has_value());
    EXPECT_FALSE(readStateFile(dir.path())) << "a folder is not a missing file";
    // The missing parent folders are not created on the way; making the state folder is left to
    // the caller.
    EXPECT_FALSE(writeStateFile(dir.path() + "/no/such/folder/file", "x"));
}

// --- identity and app id ---

TEST(IdentityTest, keyKeptAcrossLoadsAndWrittenPrivate)
{
    TempDir dir;
    auto first = loadOrCreateIdentity(dir.path());
    ASSERT_TRUE(first) << first.error().text;
    const std::string keyFile = dir.path() + "/identity.key";
    EXPECT_EQ(modeOf(keyFile), 0600u);
    // The bytes are taken between the two loads, so the later comparison shows that loading an
    // existing key does not rewrite its file.
    const std::string bytes = slurp(keyFile);
    auto second = loadOrCreateIdentity(dir.path());
    ASSERT_TRUE(second);
    EXPECT_EQ(ruzoda::p2p::PeerId::fromPublicKey(first.value().publicKey()),
        ruzoda::p2p::PeerId::fromPublicKey(second.value().publicKey()));
    EXPECT_EQ(slurp(keyFile), bytes);
    // The libp2p protobuf form: key type Ed25519 (1), then 64 key bytes.
    ASSERT_EQ(bytes.size(), 68u);
    // 0x08 0x01 is protobuf field 1 with the value 1, and 0x12 0x40 opens field 2 with a length of
    // 64. These 4 bytes and the 64 of the key give the 68 checked above.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x08\x01\x12\x40", 4));
}

TEST(IdentityTest, badKeyFilesFailAndStayUnchanged)
{
    // "truncated" announces 64 key bytes but carries 3. "other_key_type" has consistent lengths, 4
    // announced and 4 present, so it has to be refused for its type. An empty file counts as a bad
    // key too and not as a missing one, so no new identity is made for it.
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        { "garbage", "not a key at all" },
        { "truncated", std::string("\x08\x01\x12\x40\x01\x02\x03", 7) },
        { "empty", "" },
        { "other_key_type", std::string("\x08\x00\x12\x04\x01\x02\x03\x04", 8) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string keyFile = dir.path() + "/identity.key";
        spill(keyFile, c.bytes);
        auto key = loadOrCreateIdentity(dir.path());
        EXPECT_FALSE(key);
        EXPECT_EQ(slurp(keyFile), c.bytes);
    }
    TempDir dir;
    fs::create_directory(dir.path() + "/identity.key");
    EXPECT_FALSE(loadOrCreateIdentity(dir.path())) << "an unreadable key is never replaced";
    EXPECT_TRUE(fs::is_directory(dir.path() + "/identity.key"));

    // A FIFO in the key's place fails at once instead of waiting for a writer that never comes.
    TempDir fifoDir;
    const std::string fifo = fifoDir.path() + "/identity.key";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The load runs on its own thread because opening a FIFO for reading can block; this thread
    // stays free to notice after 10 s.
    auto loading = std::async(std::launch::async, [&] { return loadOrCreateIdentity(fifoDir.path()); });
    const bool returned = loading.wait_for(10s) == std::future_status::ready;
    // A reader blocked in open is released once a writer opens the FIFO, and closing the writer
    // then gives it end of file. Without this, loading.get() and the future's destructor would
    // hang instead of letting the test fail. O_NONBLOCK makes the open return at once when no
    // reader is there.
    if (!returned) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); // lets a stuck reader go
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_TRUE(returned);
    const auto fromFifo = loading.get();
    ASSERT_FALSE(fromFifo);
    EXPECT_NE(fromFifo.error().text.find("not a regular file"), std::string::npos) << fromFifo.error().text;
    // The refusal must leave the FIFO in place and not swap it for a new key file.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(IdentityTest, appIdRules)
{
    // A fresh id is 32 lowercase hex digits, well above the 16 characters needed to be kept on the
    // next load.
    const std::regex fresh("[0-9a-f]{32}");
    const struct {
        const char *name;
        // No value means the file is not created at all, which differs from an empty file.
        std::optional<std::string> content;
        std::optional<std::string> kept; // none: a fresh id replaces it
    } cases[] = {
        { "missing", std::nullopt, std::nullopt },
        { "fifteen_chars", "abcdefghijklmno", std::nullopt },
        { "fifteen_after_trim", "  abcdefghijklmno \n", std::nullopt },
        { "sixteen_chars", "abcdefghijklmnop", "abcdefghijklmnop" },
        { "sixteen_after_trim", "\t abcdefghijklmnop\n", "abcdefghijklmnop" },
        { "long_with_inner_blank", "installation id 42", "installation id 42" },
    };
    // The minimum of 16 characters is applied after trimming. "fifteen_after_trim" holds 19 bytes
    // but only 15 count, so it is replaced; blanks inside the text do count and are kept.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.path() + "/appid";
        if (c.content)
            spill(file, *c.content);
        const std::string id = loadOrCreateAppId(dir.path());
        if (c.kept) {
            EXPECT_EQ(id, *c.kept);
            // Compared with the raw content, blanks included: the id is trimmed in memory only.
            EXPECT_EQ(slurp(file), *c.content) << "a kept id is not rewritten";
        } else {
            EXPECT_TRUE(std::regex_match(id, fresh)) << id;
            EXPECT_EQ(slurp(file), id) << "no line end";
            EXPECT_EQ(modeOf(file), 0600u);
            EXPECT_EQ(loadOrCreateAppId(dir.path()), id);
        }
    }
}

// --- the node itself (in a network namespace of its own) ---

struct StartedNode {
    // Null when Node::create failed; error then holds the text.
    std::shared_ptr<Node> node;
    std::string error;
    // A copy taken when startNode returns; lines logged after that are not in it.
    std::vector<std::string> log;
};

StartedNode startNode(IoThread &io,
    const std::string &stateDir,
    bool localOnly,
    std::string relays = "",
    std::string hostName = "bench-mac.local")
{
    // The node keeps the log callback beyond this function, so list and mutex are owned jointly
    // with it. Plain locals would dangle at the first line logged after the return.
    auto log = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    NodeOptions options;
    options.stateDir = stateDir;
    options.localOnly = localOnly;
    options.relaySetting = relays;
    options.hostName = [hostName] {
        return hostName;
    };
    options.log = [log, mutex](const std::string &line) {
        std::lock_guard lock(*mutex);
        log->push_back(line);
    };
    // Creation is handed to io, the same object whose executor the node gets. Capturing options by
    // reference works because the call hands back its result before this function goes on.
    auto made = io.call([&] { return Node::create(io.executor(), options); });
    StartedNode out;
    if (made)
        out.node = made.value();
    else
        out.error = made.error().text;
    // The node is already running and may be logging, so the copy needs the lock as well.
    std::lock_guard lock(*mutex);
    out.log = *log;
    return out;
}

// Closes the node and drops this reference inside io.call, not on the test's thread. The caller's
// pointer is emptied through the reference, so anything needed from the node must be read
// beforehand; a null pointer is accepted and ignored.
void closeNode(IoThread &io, std::shared_ptr<Node> &node)
{
    if (!node)
        return;
    io.call([&] {
        node->close();
        node.reset();
    });
}

TEST(NodeStartTest, samePeerIdAcrossRestartsWithPrivateFiles)
{
    // Comes before the IoThread is created, since on Linux a thread keeps the network namespace it
    // was started in.
    RUN_IN_FRESH_NETNS();
    TempDir dir;
    IoThread io;
    // None of these folders exists yet. The node has to create the whole chain, and the check on
    // "deep" shows that the parents become private too, not just the last folder.
    const std::string stateDir = dir.path() + "/deep/state/ruzoda";
    auto first = startNode(io, stateDir, true, "", "  studio.local ");
    ASSERT_TRUE(first.node) << first.error;
    const auto id = first.node->peerId();
    EXPECT_EQ(first.node->name(), "studio");
    const std::string appId = first.node->appId();
    closeNode(io, first.node);

    EXPECT_EQ(modeOf(stateDir), 0700u);
    EXPECT_EQ(modeOf(dir.path() + "/deep"), 0700u);
    EXPECT_EQ(modeOf(stateDir + "/identity.key"), 0600u);
    EXPECT_EQ(modeOf(stateDir + "/appid"), 0600u);

    // This start uses the default host name. The peer id and app id come back from the files,
    // while the name follows the host and changes to "bench-mac".
    auto second = startNode(io, stateDir, true);
    ASSERT_TRUE(second.node) << second.error;
    EXPECT_EQ(second.node->peerId(), id);
    EXPECT_EQ(second.node->appId(), appId);
    EXPECT_EQ(second.node->name(), "bench-mac");
    closeNode(io, second.node);
}

TEST(NodeStartTest, unusableStateFolderOrCorruptKeyFails)
{
    RUN_IN_FRESH_NETNS();
    TempDir dir;
    IoThread io;
    // A regular file in the middle of the path blocks folder creation for root as well, which
    // permission bits would not do.
    spill(dir.path() + "/plain-file", "x");
    auto blocked = startNode(io, dir.path() + "/plain-file/ruzoda", true);
    EXPECT_FALSE(blocked.node);
    // rfind with position 0 looks only at the start, so the result is 0 exactly when the text
    // begins with this prefix.
    EXPECT_EQ(blocked.error.rfind("state dir: ", 0), 0u) << blocked.error;

    const std::string stateDir = dir.path() + "/state";
    fs::create_directory(stateDir);
    spill(stateDir + "/identity.key", "corrupt key bytes");
    auto corrupt = startNode(io, stateDir, true);
    EXPECT_FALSE(corrupt.node);
    EXPECT_NE(corrupt.error.find("identity key"), std::string::npos) << corrupt.error;
    EXPECT_EQ(slurp(stateDir + "/identity.key"), "corrupt key bytes");
}

TEST(NodeStartTest, startLinesAndAddressesInBothModes)
{
    RUN_IN_FRESH_NETNS();
    // One usable relay and one bad entry: both modes must report a single static relay, although
    // only internet mode gets a relay client to use it.
    const std::string relays = "/ip4/192.0.2.1/tcp/4001/p2p/" + kRelayA + ",garbage";
    for (const bool localOnly : { true, false }) {
        SCOPED_TRACE(localOnly ? "local only" : "internet mode");
        TempDir dir;
        IoThread io;
        auto started = startNode(io, dir.path(), localOnly, relays);
        ASSERT_TRUE(started.node) << started.error;
        ASSERT_EQ(started.node->staticRelays().size(), 1u);
        const auto addrs = started.node->listenAddrs();
        ASSERT_FALSE(addrs.empty());
        // Each listen address is TCP or QUIC v1, and both are there.
        std::size_t tcp = 0;
        std::size_t quic = 0;
        for (const auto &a : addrs) {
            // Two bools that differ mean exactly one is true, so an address that is both or
            // neither fails.
            EXPECT_NE(a.hasTcp(), a.hasQuic()) << a.toString();
            tcp += a.hasTcp() ? 1 : 0;
            quic += ruzoda::p2p::QuicEndpoint::endpointOf(a) ? 1 : 0;
        }
        EXPECT_GT(tcp, 0u);
        // Every address that is not TCP must also convert to a QUIC endpoint. With 5 addresses of
        // which 2 are TCP, quic has to be 3.
        EXPECT_EQ(quic, addrs.size() - tcp);
        EXPECT_GT(quic, 0u);
        std::string joined;
        for (const auto &line : started.log)
            joined += line + "\n";
        EXPECT_NE(joined.find("listening on TCP and QUIC"), std::string::npos) << joined;
        EXPECT_EQ(joined.find("not available in this build"), std::string::npos) << joined;
        // The DHT runs in internet mode: the start line no longer names it among what is left out.
        EXPECT_EQ(joined.find("available in this build: DHT"), std::string::npos) << joined;
        // Port mapping runs in internet mode, never local only.
        EXPECT_EQ(joined.find("NAT port mapping"), std::string::npos) << joined;
        // The right-hand side states the expectation for both passes of the loop: the port mapper,
        // DHT and relay client exist in internet mode and are null in local only.
        EXPECT_EQ(static_cast<bool>(started.node->portMapper()), !localOnly);
        EXPECT_EQ(static_cast<bool>(started.node->dht()), !localOnly);
        EXPECT_EQ(joined.find("no DHT bootstrap peers are set") != std::string::npos, !localOnly) << joined;
        // Static relays are used now: no line calls them unused.
        EXPECT_EQ(joined.find("unused"), std::string::npos) << joined;
        EXPECT_EQ(static_cast<bool>(started.node->relayClient()), !localOnly);
        EXPECT_FALSE(started.node->autoDetectOn());
        // In local-only mode this request has no effect and the setting stays off.
        started.node->setAutoDetect(true);
        EXPECT_EQ(started.node->autoDetectOn(), !localOnly);
        closeNode(io, started.node);
    }
}

TEST(NodeStartTest, listensWhereItCanAndFailsOnlyWhenNowhere)
{
    RUN_IN_FRESH_NETNS();
    TempDir dir;
    IoThread io;
    // 192.0.2.0/24 is on no interface here, as an address family the system lacks would be.
    NodeOptions options;
    options.stateDir = dir.path();
    std::vector<std::string> log;
    options.log = [&log](const std::string &line) {
        log.push_back(line);
    };
    // Port 0 lets the system choose a free port. One address that can't be bound is logged and
    // skipped as long as another one works.
    options.listenAddrs = { "/ip4/192.0.2.1/tcp/0", "/ip4/0.0.0.0/tcp/0" };
    auto partly = io.call([&] { return Node::create(io.executor(), options); });
    ASSERT_TRUE(partly) << partly.error().text;
    auto node = partly.value();
    ASSERT_FALSE(node->listenAddrs().empty());
    for (const auto &a : node->listenAddrs())
        EXPECT_EQ(a.toString().find("192.0.2.1"), std::string::npos) << a.toString();
    // Only the start of the line is matched, because a reason follows the colon.
    const auto said = std::find_if(log.begin(), log.end(), [](const std::string &l) {
        return l.rfind("node: not listening on /ip4/192.0.2.1/tcp/0: ", 0) == 0;
    });
    EXPECT_NE(said, log.end());
    closeNode(io, node);

    // Now neither address can be bound, so creation as a whole fails.
    options.listenAddrs = { "/ip4/192.0.2.1/tcp/0", "/ip4/192.0.2.2/tcp/0" };
    auto nowhere = io.call([&] { return Node::create(io.executor(), options); });
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().text.rfind("libp2p host: ", 0), 0u) << nowhere.error().text;
}

TEST(NodeStartTest, pinnedFileReadAndOwnIdDropped)
{
    RUN_IN_FRESH_NETNS();
    TempDir dir;
    IoThread io;
    // The first start serves to create the identity. Its key stays in the folder, so the second
    // node has the same id and the files written in between can name it.
    auto first = startNode(io, dir.path(), true);
    ASSERT_TRUE(first.node) << first.error;
    const std::string self = first.node->peerId().toString();
    closeNode(io, first.node);
    // Of the four entries only the first survives: the node's own id, a text that is no peer id
    // and a number are dropped.
    spill(dir.path() + "/pinned.json", "[\"" + kRelayA + "\",\"" + self + "\",\"junk\",7]");
    spill(dir.path() + "/paired-names.json", "{\"" + kRelayA + "\":\"Laptop\",\"" + self + "\":\"Me\"}");
    spill(dir.path() + "/paired-meta.json",
        "{\"" + kRelayA + "\":{\"product\":\"velmora\",\"version\":\"2.1\",\"caps\":[\"collab_sync\"]}}");
    auto second = startNode(io, dir.path(), true);
    ASSERT_TRUE(second.node) << second.error;
    const auto rows = second.node->listPaired();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id.toString(), kRelayA);
    EXPECT_EQ(rows[0].name, "Laptop");
    EXPECT_EQ(rows[0].version, "2.1");
    EXPECT_TRUE(rows[0].collabSync);
    EXPECT_FALSE(rows[0].connected);
    // The cleaned lists are written back to disk, not just filtered in memory. The comparison is
    // exact, so it also fixes the compact form without blanks or a line end.
    EXPECT_EQ(slurp(dir.path() + "/pinned.json"), "[\"" + kRelayA + "\"]");
    EXPECT_EQ(slurp(dir.path() + "/paired-names.json"), "{\"" + kRelayA + "\":\"Laptop\"}");
    closeNode(io, second.node);
}

TEST(NodeStartTest, codesAndShareLists)
{
    RUN_IN_FRESH_NETNS();
    TempDir dir;
    IoThread io;
    auto started = startNode(io, dir.path(), true);
    ASSERT_TRUE(started.node) << started.error;
    auto &node = *started.node;
    EXPECT_EQ(node.code(), "");
    ASSERT_TRUE(node.startSharingWithCode({}, "ABCD-EFGH-JKMN"));
    EXPECT_EQ(node.code(), "ABCD-EFGH-JKMN");
    // An empty code asks for a new one, whereas a given code is used as it is.
    ASSERT_TRUE(node.startSharingWithCode({}, ""));
    const std::string made = node.code();
    EXPECT_NE(made, "ABCD-EFGH-JKMN");
    // Twelve symbols and two hyphens.
    EXPECT_EQ(made.size(), 14u);
    auto rotated = node.rotateCode();
    ASSERT_TRUE(rotated);
    EXPECT_NE(rotated.value(), made);
    EXPECT_EQ(node.code(), rotated.value());

    const auto a = ruzoda::p2p::PeerId::parse(kRelayA).value();
    const auto b = ruzoda::p2p::PeerId::parse(kRelayB).value();
    node.setSharesForPeer(a, { { "Photos", "/srv/photos", false }, { "Work", "/srv/work", true } });
    node.setSharesForPeer(b, { { "Music", "/srv/music", false } });
    // With two peers present only the count is checked, so the test does not depend on their
    // order. The index 0 further down is used once a single entry is left.
    auto all = node.allPeerShares();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(node.sharesForPeer(a).size(), 2u);
    EXPECT_EQ(node.sharesForPeer(a)[1].path, "/srv/work");
    EXPECT_TRUE(node.sharesForPeer(a)[1].readWrite);
    // An empty list removes the peer's entry instead of storing an empty one, so the total falls
    // from 2 to 1.
    node.setSharesForPeer(b, {});
    all = node.allPeerShares();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, a);
    EXPECT_TRUE(node.sharesForPeer(b).empty()) << "falls back to the (empty) default list";
    node.clearAllPeerShares();
    EXPECT_TRUE(node.allPeerShares().empty());
    EXPECT_EQ(node.code(), rotated.value()) << "clearing shares keeps the code";
    closeNode(io, started.node);
}

TEST(NodeStartTest, syncAndPairingHaveNothingToDoWithoutADevice)
{
    RUN_IN_FRESH_NETNS();
    TempDir dir;
    IoThread io;
    auto started = startNode(io, dir.path(), true);
    ASSERT_TRUE(started.node) << started.error;
    auto node = started.node;
    const auto peer = ruzoda::p2p::PeerId::parse(kRelayA).value();
    const auto ctx = ruzoda::p2p::Context::background();
    // A pair without an identifier is ignored; one with it is kept until removed.
    EXPECT_TRUE(node->registerSyncPair({}));
    ruzoda::SyncPairReg pair;
    pair.pairId = "p";
    pair.peer = peer;
    pair.localRoot = dir.path();
    pair.remoteRoot = "/r";
    pair.push = true;
    EXPECT_TRUE(node->registerSyncPair(pair));
    // Folds a result into one text, empty on success, so a single comparison covers both the
    // outcome and the reason.
    const auto failure = [](const ruzoda::p2p::P2pResult<void> &r) { return r ? std::string() : r.error().text; };
    // The pair is known, so the missing connection is what stops this push. An unknown id gives a
    // different error even though the device is just as absent.
    EXPECT_EQ(failure(io.await(node->pushOne(ctx, "p", "a.txt"))), "peer not connected");
    EXPECT_EQ(failure(io.await(node->pushOne(ctx, "", "a.txt"))), "unknown sync-pair");
    EXPECT_EQ(failure(io.await(node->reconcile(ctx, "nope"))), "unknown sync-pair");
    EXPECT_EQ(failure(io.await(node->reconcile(ctx, "p"))), "") << "waits for the device without an error";
    EXPECT_TRUE(node->setSyncPairPaused("p", true));
    // The same call failed with "peer not connected" before the pause, so the pause is looked at
    // ahead of the connection.
    EXPECT_EQ(failure(io.await(node->pushOne(ctx, "p", "a.txt"))), "") << "a paused pair pushes nothing";
    EXPECT_TRUE(node->syncPairByID("p"));
    EXPECT_FALSE(node->syncPairInbound(peer, dir.path())) << "a paused pair serves no stream";
    EXPECT_TRUE(node->setSyncPairPaused("p", false));
    // The path is spelled differently but names the same folder as localRoot, and still finds the
    // pair.
    EXPECT_TRUE(node->syncPairInbound(peer, dir.path() + "/./"));
    EXPECT_TRUE(node->lockedSet("p").empty());
    EXPECT_TRUE(node->removeSyncPair("p"));
    EXPECT_FALSE(node->syncPairByID("p"));
    // Nothing found and nothing connecting: reaching a device waits out its limit and fails.
    EXPECT_FALSE(io.await(node->ensureConnected(ctx.withTimeout(std::chrono::milliseconds(1200)), peer)));
    // Pairing's operations are built: with nothing paired, pending or public they have nothing to do.
    const auto link = node->directLink();
    // Having no address to offer is a success with an empty link, not an error.
    ASSERT_TRUE(link);
    EXPECT_EQ(link.value().link, "") << "loopback only: nothing to put in a link";
    EXPECT_FALSE(link.value().reachable);
    EXPECT_TRUE(io.await(node->sendHeartbeats()));
    EXPECT_TRUE(node->pendingConfirmations().empty());
    // A well-formed id that is not pending and a text that does not parse are both refused.
    EXPECT_FALSE(io.await(node->confirmPairingById(kRelayA)));
    EXPECT_FALSE(io.await(node->confirmPairingById("not a peer id")));
    EXPECT_FALSE(io.await(node->rejectPairingById(kRelayA)));
    closeNode(io, started.node);
    // closeNode emptied only started.node; this second reference has kept the closed node object
    // alive until here.
    node.reset();
}

} // namespace
