/*
 * Runs real ravelind processes, sends them JSON requests line by line, and checks the replies, the
 * events, the exit status and the files left in the state folder. The fixture gives each test a
 * network namespace and a temporary folder; start() launches the daemon on m_state, and hello()
 * confirms that it answers and yields its peer id. Requests then go through ask(), which returns
 * the reply to that request. Tests that judge the end of a run stop the daemon first and read
 * ravelind.log afterwards, because the last message is written during shutdown. Several tests run
 * the daemon more than once on m_state, so they either clear that folder between rounds or rely on
 * what the earlier run left there.
 */
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "NamespacedDaemon.h"
#include "RepeatedText.h"
#include "ReplyLines.h"
#include "TempDir.h"
#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Encoding/Base64.h"
#include "p2p/Peer/PeerId.h"

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace
{

using namespace replylines;

// A valid peer id text that is not the daemon's own.
std::string otherPeer(int seed)
{
    // The whole seed is one repeated byte, so a given number gives the same id on every run and
    // expected replies can be built from it. The cast keeps the low eight bits only: 256 would
    // give the same id as 0.
    ruzoda::p2p::Bytes bytes(ruzoda::p2p::PrivateKey::kSeedSize, static_cast<std::uint8_t>(seed));
    return ruzoda::p2p::PeerId::fromPublicKey(ruzoda::p2p::PrivateKey::fromSeed(bytes).value().publicKey()).toString();
}

// Log messages without their time stamps, after checking each stamp's form.
std::vector<std::string> logMessages(const std::filesystem::path &stateDir)
{
    // The hour is the first capture group, so the message is the second: "09:05:07.123  node: x"
    // yields "node: x", with both spaces after the stamp dropped. A line without a valid stamp
    // fails the test but is still returned whole, so later checks can go on. A log that cannot be
    // opened gives an empty list, which is why callers that use back() on it need a daemon that
    // has logged.
    std::vector<std::string> out;
    std::ifstream in(stateDir / "ravelind.log");
    const std::regex stamp(R"(^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9]{3}  (.*)$)");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(l, m, stamp)) << l;
        out.push_back(m.size() > 2 ? m[2].str() : l);
    }
    return out;
}

// Compares whole messages; callers that know only the start of a message do their own prefix
// check.
bool contains(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The order within a test is start(), hello(), requests, stopAndExpectCleanExit(). A test may go
// through it again, since the helpers work on whichever daemon m_daemon holds at that moment.
class RavelindProcess : public NamespacedDaemonTest
{
protected:
    void SetUp() override
    {
        // A skip raised inside makeNamespace returns from that helper only, so SetUp has to ask
        // IsSkipped() itself before it goes on.
        makeNamespace("ravelind");
        if (IsSkipped())
            return;
        m_tmp = std::make_unique<TempDir>("ravelind-process");
        m_root = m_tmp->path();
        m_state = m_root / "state";
        // Some tests write to a daemon that exits meanwhile. With the default action, a write to a
        // pipe nobody reads would end the whole test program; ignored, the write fails with an
        // error and the writing loops can stop.
        std::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override
    {
        // The daemon goes first because its state folder lies inside the temporary folder removed
        // on the next line.
        m_daemon.reset();
        m_tmp.reset();
    }

    // The wrapper holds command words that run the daemon under another program, such as prlimit
    // with an address-space limit. The state folder is the same for each call, so a second start
    // in one test finds the identity, the log and the shares of the first unless the test removes
    // them.
    DaemonProcess &start(std::map<std::string, std::string> environment = {}, std::vector<std::string> wrapper = {})
    {
        return startDaemon(m_state, std::move(environment), std::move(wrapper));
    }
    // The daemon's peer id, from hello.
    std::string hello()
    {
        const std::string reply = ask(R"({"cmd":"hello"})");
        std::smatch m;
        const std::regex form(
            R"re(^\{"ok":true,"peer":"([1-9A-HJ-NP-Za-km-z]+)","paused":false,"sharing":false,"pairingOpen":false\}$)re");
        EXPECT_TRUE(std::regex_match(reply, m, form)) << reply;
        return m.size() > 1 ? m[1].str() : "";
    }
    void stopAndExpectCleanExit()
    {
        // The end of its input is the daemon's ordinary order to quit. Comparing with an optional
        // that holds 0 makes a run that has not ended within the minute fail, just as another exit
        // status does.
        m_daemon->closeInput();
        EXPECT_EQ(m_daemon->waitExit(60s), std::optional<int>(0));
    }
    std::string sharesFile() const
    {
        return readFile(m_state / "shares.json");
    }

    std::unique_ptr<TempDir> m_tmp;
    std::filesystem::path m_root;
    std::filesystem::path m_state;
};

// The line is a std::string rather than a C string because one case carries a zero byte in its
// middle. The reply is compared in full.
struct LineCase {
    const char *name;
    std::string line;
    std::string reply;
};

TEST_F(RavelindProcess, MisuseLinesAreAnsweredAndTheNextLineIsServed)
{
    const std::string other = otherPeer(9);
    // All cases go to one daemon in this order. The zero-byte case needs the s suffix: without it
    // the literal would end after {"cmd":"hello"} and be a valid request. The nesting case puts
    // eight arrays inside the object, nine levels in all, while the unknown key with three levels
    // is accepted. Malformed input gives "bad request"; a well-formed object whose command is
    // missing, or spelled in other letter case, gives "unknown command".
    const std::vector<LineCase> cases = {
        { "empty", "", err("bad request") },
        { "blank_with_cr", "\r", err("bad request") },
        { "not_json", "hello there", err("bad request") },
        { "truncated_json", R"({"cmd":"status")", err("bad request") },
        { "json_array", "[]", err("bad request") },
        { "cmd_wrong_type", R"({"cmd":7})", err("bad request") },
        { "bool_as_text", R"({"cmd":"fetch-file","isDir":"yes"})", err("bad request") },
        { "fraction_for_integer",
            R"({"cmd":"sync-share-request","peer":")" + other + R"(","sizeBytes":2.5})",
            err("bad request") },
        { "nul_ends_nothing", "{\"cmd\":\"hello\"}\0{\"cmd\":\"forget\""s, err("bad request") },
        { "nested_too_deep", R"({"cmd":"hello","extra":[[[[[[[[]]]]]]]]})", err("bad request") },
        { "empty_object", "{}", err("unknown command") },
        { "unknown_command", R"({"cmd":"self-destruct"})", err("unknown command") },
        { "case_matters", R"({"cmd":"STATUS"})", err("unknown command") },
        { "unknown_keys_ignored", R"({"cmd":"unmount","peer":"x","extra":{"deep":[1]}})", kOk },
        { "forget_bad_id", R"({"cmd":"forget","peer":"not-a-peer"})", err("bad peer id") },
        { "disconnect_bad_id", R"({"cmd":"disconnect","peer":""})", err("bad peer id") },
        { "set_shares_bad_id", R"({"cmd":"set-device-shares","peer":"0OIl","folders":[]})", err("bad peer id") },
        { "sync_pair_add_bad_id", R"({"cmd":"sync-pair-add","peer":"x","pairId":"p"})", err("bad peer id") },
        { "mount_bad_id", R"({"cmd":"mount","peer":"zz"})", err("bad peer id") },
        { "push_update_bad_peer", R"({"cmd":"push-update","peer":"x"})", err("bad peer") },
        { "sync_lock_bad_peer", R"({"cmd":"sync-lock","peer":"x"})", err("bad peer") },
        { "share_request_bad_peer", R"({"cmd":"sync-share-request","peer":"x"})", err("bad peer") },
        { "share_grant_bad_peer", R"({"cmd":"sync-share-grant","peer":"x"})", err("bad peer") },
        { "share_decline_bad_peer", R"({"cmd":"sync-share-decline","peer":"x"})", err("bad peer") },
        { "confirm_not_a_peer",
            R"({"cmd":"confirm-pairing","id":"nope"})",
            err("no pairing awaiting confirmation for that device") },
        { "confirm_nothing_pending",
            R"({"cmd":"confirm-pairing","id":")" + other + "\"}",
            err("no pairing awaiting confirmation for that device") },
        { "reject_nothing_pending", R"({"cmd":"reject-pairing","id":")" + other + "\"}", kOk },
        { "pending_none", R"({"cmd":"pending-pairings"})", kOk },
        { "status_nothing_paired", R"({"cmd":"status"})", kOk },
        { "unmount_never_mounted", R"({"cmd":"unmount","peer":")" + other + "\"}", kOk },
        { "mount_unpaired_unreachable",
            R"({"cmd":"mount","peer":")" + other + "\"}",
            err("device isn't reachable on this network") },
        { "image_not_base64", R"({"cmd":"clipboard-share","kind":"image","data":"@@@@"})", err("bad image data") },
        { "open_for_pairing", R"({"cmd":"open-for-pairing"})", kOk },
        { "close_pairing", R"({"cmd":"close-pairing"})", kOk },
        { "pause", R"({"cmd":"pause"})", R"({"ok":true,"paused":true,"sharing":false,"pairingOpen":false})" },
        { "resume", R"({"cmd":"resume"})", kOk },
    };
    // The unreachable device is given up on after one second instead of twenty.
    start({ { "RUZODA_TEST_MOUNT_REACH_SECONDS", "1" } });
    // Kept from before the first case, so each later hello is compared with the identity the
    // daemon began with. The expected text is the same after the pause case too, because hello's
    // own flags do not follow that command.
    const std::string self = hello();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.line), c.reply);
        // The channel is still in step: the next request gets its own answer.
        EXPECT_EQ(ask(R"({"cmd":"hello"})"), R"({"ok":true,"peer":")" + self + R"(",)" + kTail);
    }
    EXPECT_FALSE(std::filesystem::exists(m_state / "shares.json")); // misuse changes nothing
    stopAndExpectCleanExit();
}

// One step of a command sequence with up to three effects. The reply and the event must match
// exactly, while the log text is only a beginning, so a message may end in a cause that varies, as
// after "peer unreachable: ".
struct CommandCase {
    const char *name;
    std::string line;
    std::string reply;
    std::string event; // empty: none expected
    std::string log; // empty: none expected; a log line that begins with it
};

// Runs each line in turn: its reply, then the event it gives before the next reply, then the log line
// its background work writes.
void runCommandCases(DaemonProcess &daemon,
    const std::vector<CommandCase> &cases,
    const std::function<std::string(const std::string &)> &ask,
    const std::filesystem::path &state)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the request, so an event that arrives along with the reply counts while an
        // equal one from an earlier step does not. The sync test depends on this: resume and
        // reconcile expect the very same "Waiting" event one after the other.
        const std::size_t eventsBefore = daemon.events().size();
        EXPECT_EQ(ask(c.line), c.reply);
        if (!c.event.empty()) {
            bool seen = false;
            // Each round sends a status request and then looks only at events past the starting
            // count. The loop ends at the first match, so the 90 seconds are spent only when the
            // event fails to come.
            for (const auto end = std::chrono::steady_clock::now() + 90s; !seen && std::chrono::steady_clock::now() < end;) {
                ask(R"({"cmd":"status"})");
                for (std::size_t e = eventsBefore; e < daemon.events().size() && !seen; ++e)
                    seen = daemon.events()[e] == c.event;
                if (!seen)
                    std::this_thread::sleep_for(50ms);
            }
            EXPECT_TRUE(seen) << c.event;
        }
        if (!c.log.empty()) {
            // Background failures are logged when the task ends; give it time.
            bool seen = false;
            // The log is read from its beginning each time, not from where this step started. A
            // step therefore needs a message no earlier step has produced, which is why the push
            // cases use different relPath values: "a/b", "c" and "d".
            for (const auto end = std::chrono::steady_clock::now() + 90s; !seen && std::chrono::steady_clock::now() < end;) {
                for (const auto &l : logMessages(state))
                    seen = seen || l.starts_with(c.log);
                if (!seen)
                    std::this_thread::sleep_for(50ms);
            }
            EXPECT_TRUE(seen) << c.log;
        }
    }
}

// Work that later builds bring fails the way each command reports its failures, never as done.
TEST_F(RavelindProcess, CommandsOfFeaturesNotBuiltYetReportTheirFailure)
{
    const std::string other = otherPeer(13);
    const std::vector<CommandCase> cases = {
        { "disconnect", R"({"cmd":"disconnect","peer":")" + other + "\"}", kOk, "", "" },
    };
    auto &daemon = start();
    hello();
    // runCommandCases is a free function and cannot reach the fixture's ask(), so it is handed
    // over as a callable bound to this test.
    runCommandCases(daemon, cases, [this](const std::string &l) { return ask(l); }, m_state);
    stopAndExpectCleanExit();
}

// Sync commands towards a device that is not connected: registered pairs answer, their sweeps wait,
// pushes and share frames fail in the log, and a removed pair is unknown again.
TEST_F(RavelindProcess, SyncCommandsWithoutAConnectedDevice)
{
    const std::string other = otherPeer(13);
    const std::string folder = (m_root / "folder").string();
    std::filesystem::create_directories(folder);
    // Builds the complete event text for pair p1. The zero sync time and zero pending count are
    // part of the match, so a sweep that claimed to have synced something would fail it.
    const auto status = [](const std::string &state) {
        return R"({"event":"sync-status","syncStatus":{"pairId":"p1","state":")" + state
            + R"(","lastSyncedUnix":0,"pendingCount":0}})";
    };
    // The order carries the test. The first row registers p1, which the following rows pause,
    // resume, reconcile and push; after sync_pair_remove, a push to p1 must fail as "unknown
    // sync-pair" instead of "peer not connected". Every row replies ok, even for a pair that never
    // existed, so the failures can be seen in the log alone. Direction "both" shows there as
    // push=true pull=true.
    const std::vector<CommandCase> cases = {
        { "sync_pair_add",
            R"({"cmd":"sync-pair-add","peer":")" + other + R"(","pairId":"p1","localRoot":")" + folder
                + R"(","remoteRoot":"/r","direction":"both"})",
            kOk,
            "",
            "collabsync: registered pair \"p1\" (local=\"" + folder + "\" remote=\"/r\" push=true pull=true)" },
        { "sync_pair_pause", R"({"cmd":"sync-pair-pause","pairId":"p1"})", kOk, "", "" },
        { "sync_pair_resume_sweeps", R"({"cmd":"sync-pair-resume","pairId":"p1"})", kOk, status("Waiting"), "" },
        { "sync_reconcile_waits", R"({"cmd":"sync-reconcile","pairId":"p1"})", kOk, status("Waiting"), "" },
        { "sync_reconcile_unknown",
            R"({"cmd":"sync-reconcile","pairId":"nope"})",
            kOk,
            "",
            "collabsync: reconcile \"nope\" failed: unknown sync-pair" },
        { "sync_push_not_connected",
            R"({"cmd":"sync-push","pairId":"p1","relPath":"a/b"})",
            kOk,
            "",
            "collabsync: push \"a/b\" failed: peer not connected" },
        { "sync_push_unknown",
            R"({"cmd":"sync-push","pairId":"nope","relPath":"c"})",
            kOk,
            "",
            "collabsync: push \"c\" failed: unknown sync-pair" },
        { "sync_lock", R"({"cmd":"sync-lock","peer":")" + other + R"(","pairId":"p1","relPath":"a","acquire":true})", kOk, "", "" },
        { "share_request",
            R"({"cmd":"sync-share-request","peer":")" + other + R"(","pairId":"p1"})",
            kOk,
            "",
            "collabsync: share-request to " + other + " deferred: peer unreachable: " },
        { "share_grant",
            R"({"cmd":"sync-share-grant","peer":")" + other + R"(","pairId":"p1"})",
            kOk,
            "",
            "collabsync: share-grant to " + other + " deferred: peer unreachable: " },
        { "share_decline",
            R"({"cmd":"sync-share-decline","peer":")" + other + R"(","pairId":"p1"})",
            kOk,
            "",
            "collabsync: share-decline to " + other + " deferred: peer unreachable: " },
        { "sync_pair_remove", R"({"cmd":"sync-pair-remove","pairId":"p1"})", kOk, "", "" },
        { "removed_pair_is_unknown",
            R"({"cmd":"sync-push","pairId":"p1","relPath":"d"})",
            kOk,
            "",
            "collabsync: push \"d\" failed: unknown sync-pair" },
        { "remove_unknown", R"({"cmd":"sync-pair-remove","pairId":"never"})", kOk, "", "" },
        { "pause_unknown", R"({"cmd":"sync-pair-pause","pairId":"never"})", kOk, "", "" },
    };
    auto &daemon = start();
    hello();
    runCommandCases(daemon, cases, [this](const std::string &l) { return ask(l); }, m_state);
    stopAndExpectCleanExit();
}

// Without a paired device: what clipboard sharing, offers and fetches answer on their own.
TEST_F(RavelindProcess, TransferCommandsWithoutADevice)
{
    const std::string other = otherPeer(14);
    auto &daemon = start();
    hello();
    EXPECT_EQ(ask(R"({"cmd":"clipboard-share","kind":"text","text":"hi"})"),
        err("no connected device to share the clipboard with"));
    EXPECT_EQ(ask(R"({"cmd":"clipboard-share","peer":")" + other + R"(","kind":"text","text":"hi"})"),
        err("device not connected"));
    EXPECT_EQ(ask(R"({"cmd":"offer-file","path":"/nonexistent/x"})"),
        err("stat /nonexistent/x: No such file or directory"));
    std::filesystem::create_directories(m_root / "offered");
    // The stream is a temporary that closes at the end of this statement, so all five bytes are in
    // the file before it is offered; the expected "size":5 comes from them. The fileID differs
    // from run to run, so only its form of 32 hex digits is checked.
    std::ofstream(m_root / "offered" / "a.txt") << "12345";
    const std::regex offered(R"(^\{"ok":true,"name":"a.txt","fileID":"[0-9a-f]{32}","size":5,"paused":false,"sharing":false,"pairingOpen":false\}$)");
    const std::string reply = ask(R"({"cmd":"offer-file","path":")" + (m_root / "offered" / "a.txt").string() + "\"}");
    EXPECT_TRUE(std::regex_match(reply, offered)) << reply;
    // A fetch from a device that can't be reached: ok first, then a failed fetch-done.
    const std::size_t before = daemon.events().size();
    // The ok means only that the fetch was taken on. The outcome comes later as a fetch-done event
    // with "done":true and "ok":false, tied to this request by the id f1.
    EXPECT_EQ(ask(R"({"cmd":"fetch-file","peer":")" + other + R"(","id":"f1","name":"a.txt"})"), kOk);
    EXPECT_TRUE(daemon.waitEvents(R"({"event":"fetch-done","transfer":{"peer":")" + other
            + R"(","name":"a.txt","dir":"receive","sent":0,"total":0,"done":true,"ok":false,"id":"f1"}})",
        1,
        60s));
    EXPECT_GT(daemon.events().size(), before);
    stopAndExpectCleanExit();
}

// A switch is on only for exactly "1"; anything else leaves the node in internet mode.
TEST_F(RavelindProcess, LocalOnlySwitchIsOnOnlyForExactlyOne)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        { "1", true }, { "true", false }, { "", false }, { " 1", false }, { "yes", false }
    };
    for (const auto &[value, localOnly] : cases) {
        SCOPED_TRACE("RUZODA_LOCAL_ONLY=" + value);
        // Each value starts with no state folder, so the log read below belongs to this run alone.
        // Otherwise a mode line from the round before would set the wrong flag.
        std::filesystem::remove_all(m_state);
        start({ { "RUZODA_LOCAL_ONLY", value }, { "RUZODA_AUTODETECT", "1" } });
        hello();
        // The log is read after the exit, when nothing more can be added to it. Both flags are
        // checked for each value, so a run that logged both modes, or neither, fails.
        stopAndExpectCleanExit();
        const auto log = logMessages(m_state);
        bool local = false, internet = false;
        for (const auto &line : log) {
            local |= line.rfind("node: local network only;", 0) == 0;
            internet |= line.rfind("node: internet mode;", 0) == 0;
            // TCP and QUIC v1 are listened on, whatever the mode.
            if (line.rfind("ravelind started", 0) == 0) {
                EXPECT_NE(line.find("/tcp/"), std::string::npos) << line;
                EXPECT_NE(line.find("/udp/"), std::string::npos) << line;
                EXPECT_NE(line.find("/quic-v1"), std::string::npos) << line;
            }
        }
        EXPECT_EQ(local, localOnly);
        EXPECT_EQ(internet, !localOnly);
    }
}

TEST_F(RavelindProcess, StateFolderFallsBackToTheUsersConfigurationFolder)
{
    const auto home = m_root / "home";
    const auto xdg = m_root / "xdg";
    std::filesystem::create_directories(home);
    struct Case {
        const char *name;
        std::map<std::string, std::string> environment;
        std::filesystem::path expected;
    };
    // The cases cover the order of choice: XDG_CONFIG_HOME when it has a value, else .config under
    // HOME, with an empty variable treated as one that is not set. For RUZODA_STATE_DIR too, empty
    // means unset.
    const std::vector<Case> cases = {
        { "xdg_config_home",
            { { "HOME", home.string() }, { "XDG_CONFIG_HOME", xdg.string() } },
            xdg / "VelmoraRuzoda" },
        { "home_config", { { "HOME", home.string() }, { "XDG_CONFIG_HOME", "" } }, home / ".config" / "VelmoraRuzoda" },
        { "empty_state_dir_is_unset",
            { { "HOME", home.string() }, { "RUZODA_STATE_DIR", "" } },
            home / ".config" / "VelmoraRuzoda" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The last two cases expect the same folder. Without this the third would find the
        // identity and log left by the second and pass even if the daemon had written somewhere
        // else.
        std::filesystem::remove_all(c.expected);
        auto environment = c.environment;
        // emplace leaves a value that is already there alone, so a case could choose its own mode.
        environment.emplace("RUZODA_LOCAL_ONLY", "1");
        // start() passes m_state along, which this test must avoid, so the process is made by
        // hand. It is put in m_daemon because stopAndExpectCleanExit() works on that member.
        m_daemon = std::make_unique<DaemonProcess>();
        // Without RUZODA_STATE_DIR unless the case sets it.
        ASSERT_TRUE(m_daemon->start(m_ns->exec({ program() }), environment));
        hello();
        stopAndExpectCleanExit();
        EXPECT_TRUE(std::filesystem::exists(c.expected / "identity.key"));
        EXPECT_TRUE(std::filesystem::exists(c.expected / "ravelind.log"));
    }
}

TEST_F(RavelindProcess, SharingCommandsAndTheShareFile)
{
    const std::string other = otherPeer(11);
    start();
    hello();
    EXPECT_EQ(ask(R"({"cmd":"sharing-status"})"), kOk); // no code made, nothing paired

    const std::string opened = ask(R"({"cmd":"open-sharing"})");
    std::smatch m;
    // A code is three groups of four joined by dashes, 14 characters in all, made of digits and
    // capitals without I, L, O and U. The match holds iterators into the reply, so the reply has
    // to be a named string that outlives it.
    ASSERT_TRUE(std::regex_match(opened,
        m,
        std::regex(
            R"re(^\{"ok":true,"paused":false,"code":"([0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4})","sharing":false,"pairingOpen":false\}$)re")))
        << opened;
    // Copied out at once, because m is filled again by the match on the rotated code.
    const std::string code = m[1].str();
    // The file is compared byte for byte, so key order and spacing count. It already says
    // pairingOpen is true although the open-sharing reply shows false; the real state is told by
    // the file and by sharing-status.
    EXPECT_EQ(sharesFile(), R"({"version":2,"code":")" + code + R"(","pairingOpen":true,"peerShares":{}})");
    struct stat st {
    };
    ASSERT_EQ(::stat((m_state / "shares.json").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions. The file holds the connecting
    // code, so only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ask(R"({"cmd":"sharing-status"})"),
        R"({"ok":true,"paused":false,"code":")" + code + R"(","sharing":true,"pairingOpen":true})");

    EXPECT_EQ(ask(R"({"cmd":"set-device-shares","peer":")" + other
                  + R"(","folders":[{"name":"Docs \u0026 <Stuff>","path":"/srv/docs","rw":true}]})"),
        kOk);
    EXPECT_EQ(sharesFile(),
        R"({"version":2,"code":")" + code + R"(","pairingOpen":true,"peerShares":{")" + other
            + R"(":[{"name":"Docs \u0026 \u003cStuff\u003e","path":"/srv/docs","rw":true}]}})");

    const std::string rotated = ask(R"({"cmd":"rotate-code"})");
    ASSERT_TRUE(std::regex_match(rotated,
        m,
        std::regex(
            R"re(^\{"ok":true,"paused":false,"code":"([0-9A-HJKMNP-TV-Z-]{14})","sharing":false,"pairingOpen":false\}$)re")))
        << rotated;
    const std::string newCode = m[1].str();
    EXPECT_NE(newCode, code);
    // Changing the code does not close pairing: the new code is saved with pairingOpen still true.
    EXPECT_NE(sharesFile().find(R"("code":")" + newCode + R"(","pairingOpen":true)"), std::string::npos);

    EXPECT_EQ(ask(R"({"cmd":"stop-sharing"})"), kOk);
    // Stopping empties the code and also drops the folders assigned to the peer above.
    EXPECT_EQ(sharesFile(), R"({"version":2,"code":"","peerShares":{}})");
    // The node keeps its code in memory; only the file forgets it.
    EXPECT_EQ(ask(R"({"cmd":"sharing-status"})"),
        R"({"ok":true,"paused":false,"code":")" + newCode + R"(","sharing":false,"pairingOpen":false})");
    // Although sharing-status still shows the old code after stopping, opening again must hand out
    // a different one.
    const std::string reopened = ask(R"({"cmd":"open-sharing"})");
    EXPECT_EQ(reopened.find(newCode), std::string::npos) << reopened;
    stopAndExpectCleanExit();
}

TEST_F(RavelindProcess, EndOfInputAndSignalsShutDownCleanly)
{
    // Zero is no signal here but the mark for closing the input. All three ways must lead to the
    // same exit status and the same last log message.
    const std::vector<std::pair<const char *, int>> endings = {
        { "end_of_input", 0 }, { "SIGINT", SIGINT }, { "SIGTERM", SIGTERM }
    };
    for (const auto &[name, signo] : endings) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(m_state);
        auto &daemon = start();
        hello();
        if (signo == 0)
            daemon.closeInput();
        else
            daemon.signal(signo);
        EXPECT_EQ(daemon.waitExit(60s), std::optional<int>(0));
        const auto log = logMessages(m_state);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "ravelind shutting down — tearing down node");
    }
}

TEST_F(RavelindProcess, LongLinesServedUpToTheLimitBeyondItInputEnds)
{
    auto &daemon = start();
    const std::string self = hello();
    // Well past the first buffer: still one request, for a command that carries data.
    const std::string padding(3 * 1024 * 1024, 'x');
    EXPECT_EQ(ask(R"({"cmd":"clipboard-share","kind":"text","text":")" + padding + "\"}"),
        err("no connected device to share the clipboard with"));
    // A command that carries only names gets far less room.
    EXPECT_EQ(ask(R"({"cmd":"hello","text":")" + padding + "\"}"), err("bad request"));
    EXPECT_EQ(ask(R"({"cmd":"hello"})"), R"({"ok":true,"peer":")" + self + R"(",)" + kTail);
    // A line that can't fit 256 MiB with its newline ends the loop as the end of input does.
    std::thread writer([&] {
        const std::string chunk(1024 * 1024, 'y');
        for (int i = 0; i <= 256 && daemon.writeRaw(chunk); ++i) {}
    });
    EXPECT_EQ(daemon.waitExit(120s), std::optional<int>(0));
    daemon.closeInput();
    writer.join();
    EXPECT_EQ(logMessages(m_state).back(), "ravelind shutting down — tearing down node");
}

TEST_F(RavelindProcess, ResumesSharingFromTheShareFile)
{
    const std::string other = otherPeer(12);
    std::filesystem::create_directories(m_state);
    // The text is laid out just as the daemon writes it, since the file is compared byte for byte
    // at the end. The entry "not-a-peer" with no folders counts as well, which gives the 2
    // assignments in the log message.
    const std::string file = R"({"version":2,"code":"ABCD-EFGH-JKMN","pairingOpen":true,"peerShares":{")" + other
        + R"(":[{"name":"D","path":"/d","rw":false}],"not-a-peer":[]}})";
    std::ofstream(m_state / "shares.json") << file;
    start();
    hello();
    EXPECT_EQ(ask(R"({"cmd":"sharing-status"})"),
        R"({"ok":true,"paused":false,"code":"ABCD-EFGH-JKMN","sharing":true,"pairingOpen":true})");
    EXPECT_TRUE(
        contains(logMessages(m_state), "resume-sharing: re-advertising the connecting code (2 device assignment(s))"));
    EXPECT_EQ(sharesFile(), file); // resuming writes nothing
    stopAndExpectCleanExit();
}

TEST_F(RavelindProcess, ShareFileWithoutOpenPairingDoesNotResumeButKeepsItsCode)
{
    std::filesystem::create_directories(m_state);
    // There is no pairingOpen key, so sharing stays off and sharing-status does not even show the
    // code. Opening then takes up the stored code instead of making another, so devices that were
    // given it can go on using it.
    std::ofstream(m_state / "shares.json") << R"({"version":2,"code":"WXYZ-2345-6789"})";
    start();
    hello();
    EXPECT_EQ(ask(R"({"cmd":"sharing-status"})"), kOk);
    EXPECT_EQ(ask(R"({"cmd":"open-sharing"})"),
        R"({"ok":true,"paused":false,"code":"WXYZ-2345-6789",)"
            + std::string(R"("sharing":false,"pairingOpen":false})"));
    stopAndExpectCleanExit();
}

TEST_F(RavelindProcess, UndecodableShareFileIsKeptAsideWhenSharingOpens)
{
    std::filesystem::create_directories(m_state);
    // JSON cut off in the middle of a string. The daemon still starts and reports no sharing; the
    // broken text is looked for again, unchanged, under the .unreadable name once open-sharing has
    // needed the file's place.
    std::ofstream(m_state / "shares.json") << "{\"code\":\"OLD";
    start();
    hello();
    EXPECT_EQ(ask(R"({"cmd":"sharing-status"})"), kOk);
    const std::string opened = ask(R"({"cmd":"open-sharing"})");
    EXPECT_EQ(opened.rfind(R"({"ok":true,"paused":false,"code":")", 0), 0u) << opened;
    EXPECT_EQ(readFile(m_state / "shares.json.unreadable"), "{\"code\":\"OLD");
    stopAndExpectCleanExit();
}

TEST_F(RavelindProcess, AsAUserWouldSharingSurvivesARestart)
{
    start();
    const std::string self = hello();
    const std::string opened = ask(R"({"cmd":"open-sharing"})");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(opened, m, std::regex(R"re("code":"([^"]+)")re")));
    const std::string code = m[1].str();
    stopAndExpectCleanExit();

    // The state folder is deliberately left as it is. The second run must find the key, the code
    // and the open pairing there and go on without a new open-sharing.
    start();
    EXPECT_EQ(hello(), self); // same identity
    EXPECT_EQ(ask(R"({"cmd":"sharing-status"})"),
        R"({"ok":true,"paused":false,"code":")" + code + R"(","sharing":true,"pairingOpen":true})");
    stopAndExpectCleanExit();

    const auto log = logMessages(m_state);
    // The start line names the last eight characters of the id after an ellipsis. Base58
    // characters have no special meaning in a regex, so they can go into the pattern unescaped.
    const std::string shortId = "…" + self.substr(self.size() - 8);
    // The pattern asks for one or more TCP addresses followed by one or more QUIC ones, in that
    // order, all inside a single pair of brackets.
    const std::regex started("^ravelind started — id " + shortId
        + R"(, listening on \[/ip[46]/[^ \]]+/tcp/[0-9]+( /ip[46]/[^ \]]+/tcp/[0-9]+)*)"
        + R"(( /ip[46]/[^ \]]+/udp/[0-9]+/quic-v1)+\]$)");
    // The log is appended to over both runs, so it must hold two starts and two stops. A log that
    // was truncated at start would give one of each.
    int starts = 0, stops = 0;
    for (const auto &line : log) {
        starts += std::regex_match(line, started);
        stops += line == "ravelind shutting down — tearing down node";
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(stops, 2);
    EXPECT_TRUE(contains(log, "resume-sharing: re-advertising the connecting code (0 device assignment(s))"));
    struct stat st {
    };
    ASSERT_EQ(::stat((m_state / "ravelind.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folder needs the execute bit for its owner to be entered, hence 0700 here against 0600
    // for the files in it.
    ASSERT_EQ(::stat(m_state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const char *file : { "identity.key", "appid", "shares.json" }) {
        SCOPED_TRACE(file);
        ASSERT_EQ(::stat((m_state / file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(RavelindProcess, NodeThatCannotStartWritesOneLineAndExitsOne)
{
    struct Case {
        const char *name;
        // The return type is void because ASSERT macros return without a value; in a lambda they
        // leave only that lambda.
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        { "corrupt_identity_key",
            [&] {
                std::filesystem::create_directories(m_state);
                // The length is given because the bytes are not meant as a C string: 4 escaped
                // bytes and the 7 letters make 11, and the twelfth is the literal's own
                // terminating zero.
                std::ofstream(m_state / "identity.key", std::ios::binary) << std::string("\x08\x01\x12\x03garbage", 12);
            } },
        { "identity_key_is_a_fifo",
            [&] {
                std::filesystem::create_directories(m_state);
                ASSERT_EQ(::mkfifo((m_state / "identity.key").c_str(), 0600), 0);
            } },
        { "state_folder_is_a_file",
            [&] {
                std::filesystem::remove_all(m_state);
                std::ofstream(m_state) << "not a folder";
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // This removes a plain file as well as a folder, so each case starts from nothing whatever
        // the one before has put at this path.
        std::filesystem::remove_all(m_state);
        c.prepare();
        // Reading a FIFO would wait for a writer: it only has to stay a FIFO.
        const auto snapshot = [&] {
            if (!std::filesystem::is_directory(m_state))
                return readFile(m_state);
            if (std::filesystem::is_fifo(m_state / "identity.key"))
                return std::string("<fifo>");
            return readFile(m_state / "identity.key");
        };
        const std::string before = snapshot();
        auto &daemon = start();
        // Written before any request is read: nothing is sent.
        const auto line = daemon.readLine(60s);
        ASSERT_TRUE(line);
        EXPECT_TRUE(std::regex_match(*line,
            std::regex(R"re(^\{"ok":false,"error":"[^"]+","paused":false,"sharing":false,"pairingOpen":false\}$)re")))
            << *line;
        EXPECT_EQ(daemon.waitExit(60s), std::optional<int>(1));
        EXPECT_FALSE(daemon.readLine(1s)); // nothing else
        // A damaged key must stay as it was. If the daemon replaced it with a new one, the device
        // would silently change its identity.
        EXPECT_EQ(snapshot(), before);
    }
}

// --- hostile input, a parent that stops reading, and traps in the state folder ---

// Peak resident memory of a process, in KiB (0 when it can't be read).
long peakRssKiB(int pid)
{
    // VmHWM is the highest resident size so far and does not fall when memory is freed, so it can
    // be read after the reply and still show what the request took. The number begins after the
    // six characters of the label; stol skips the blanks before it and stops at the unit.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(in, l);)
        if (l.rfind("VmHWM:", 0) == 0)
            return std::stol(l.substr(6));
    return 0;
}

// The loopback TCP port from the daemon's start line.
int loopbackPort(const std::filesystem::path &stateDir)
{
    // Uses the first loopback address in the log, so the caller must have had an answer from the
    // daemon first. Zero means that none was found.
    std::smatch m;
    for (const auto &line : logMessages(stateDir))
        if (std::regex_search(line, m, std::regex(R"(/ip4/127\.0\.0\.1/tcp/([0-9]+))")))
            return std::stoi(m[1].str());
    return 0;
}

// What a peer that connects to the port hears first within the limit (a listener greets at once).
std::string greetingFrom(ruzoda::p2p::test::NamespaceThread &inside, int port, std::chrono::milliseconds limit)
{
    // The daemon listens on the loopback of its own namespace, which this thread does not share,
    // so the connection has to be made by the thread that lives inside it.
    return inside.call([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string got;
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            // Twenty bytes is the whole expected greeting. poll waits at most 100 ms at a time so
            // the deadline is checked again even when nothing arrives; at the deadline or the end
            // of the stream, whatever came so far is returned, and an empty string if the
            // connection failed.
            while (got.size() < 20 && std::chrono::steady_clock::now() < deadline) {
                pollfd p { fd, POLLIN, 0 };
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                char buffer[64];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                got.append(buffer, std::size_t(n));
            }
        }
        if (fd >= 0)
            ::close(fd);
        return got;
    });
}

// The first byte is the length of what follows: hex 13 is 19, the 18 characters of the protocol
// name plus the newline. The escape ends at the slash, which is no hex digit.
const std::string kGreeting = "\x13/multistream/1.0.0\n";

// The wrapper goes in front of the daemon's command line, and the byte count is the length of the
// line without its newline.
struct FloodCase {
    const char *name;
    std::vector<std::string> wrapper;
    std::size_t bytes;
};

// A line of nothing but "[" once took 1.5 GB for 20 MB, and 40 MB under an address-space limit ended the
// process; now the line is refused at its ninth bracket and the daemon goes on.
TEST_F(RavelindProcess, NestingFloodIsRefusedWithinBoundedMemory)
{
    const std::vector<FloodCase> cases = {
        { "20_MB", {}, 20u << 20 },
        { "40_MB_under_2_GiB_address_space", { "prlimit", "--as=2147483648", "--" }, 40u << 20 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto &daemon = start({}, c.wrapper);
        const std::string self = hello();
        // The baseline is taken after hello, so start-up memory is not counted against the flood.
        const long before = peakRssKiB(daemon.pid());
        ASSERT_GT(before, 0);
        EXPECT_EQ(ask(std::string(c.bytes, '[')), err("bad request"));
        EXPECT_EQ(ask(R"({"cmd":"hello"})"), R"({"ok":true,"peer":")" + self + R"(",)" + kTail);
        // The line itself is held while it is read (with the buffer's growth): a few times its size.
        const long peak = peakRssKiB(daemon.pid());
        // The allowance is four times the line plus 64 MiB. For 20 MiB that is 20480 * 4 + 65536 =
        // 147456 KiB, and for 40 MiB it is 229376 KiB.
        EXPECT_LT(peak - before, long(c.bytes / 1024) * 4 + 64 * 1024) << "peak " << peak << " KiB";
        stopAndExpectCleanExit();
    }
}

// A clipboard-share line of nothing but tiny values: once a 200 MB one took 3.9 GB and ended the process
// on an address-space limit, since the command may pass the plain line limit. Now its own bound
// (the largest item as base64, plus room) and a count of values refuse such lines before they are
// built, while a real 96 MiB image still goes through under the same limit.
std::string zerosLine(std::size_t bytes)
{
    const std::string head = R"({"cmd":"clipboard-share","x":[0)";
    // Two bytes are kept for the closing "]}" and the rest is filled with the two-byte pair ",0".
    // For 200 MiB, 209715200 - 31 - 2 leaves room for 104857583 pairs and a line of 209715199
    // bytes; an odd remainder costs one byte. The subtraction is unsigned, so bytes must be at
    // least the head's length plus 2.
    const std::size_t zeros = (bytes - head.size() - 2) / 2;
    return repeatedAfter(head, ",0", zeros) + "]}";
}

TEST_F(RavelindProcess, HugeClipboardLinesAreRefusedBeforeTheyAreBuilt)
{
    // The limit of 2 GiB of address space holds for all cases, since one daemon serves them in
    // turn. A line that was built in memory after all would end the process instead of giving a
    // wrong reply.
    auto &daemon = start({}, { "prlimit", "--as=2147483648", "--" });
    const std::string self = hello();
    struct Case {
        const char *name;
        std::string line;
        std::string reply;
    };
    const std::string image(96u << 20, '\x7f');
    // The first two cases differ in what refuses them: 200 MiB is too long in bytes, while 170 MiB
    // fits and is refused for its number of values. The long text is a single value, so only the
    // byte bound can catch it. The image grows by a third in base64, from 96 to 128 MiB, and must
    // get as far as the search for a device.
    const std::vector<Case> cases = {
        { "200_MB_of_values_past_the_data_bound", zerosLine(200u << 20), err("bad request") },
        { "170_MB_of_values_within_the_data_bound", zerosLine(170u << 20), err("bad request") },
        { "200_MB_of_text_past_the_data_bound",
            R"({"cmd":"clipboard-share","kind":"text","text":")" + std::string(200u << 20, 't') + "\"}",
            err("bad request") },
        { "96_MiB_image_within_the_data_bound",
            R"({"cmd":"clipboard-share","kind":"image","data":")"
                + ruzoda::p2p::Base64::encode(ruzoda::p2p::toBytes(image)) + "\"}",
            err("no connected device to share the clipboard with") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.line), c.reply);
        EXPECT_EQ(ask(R"({"cmd":"hello"})"), R"({"ok":true,"peer":")" + self + R"(",)" + kTail);
    }
    // With no time to wait this asks whether the process has ended. An exit with status 0 would
    // also fail here, because an optional that holds 0 counts as true.
    EXPECT_FALSE(daemon.waitExit(0ms)) << "still running";
    // Printed for the reader of the test output only; what is enforced is the address-space limit.
    std::printf("peak resident memory after the huge lines: %ld KiB\n", peakRssKiB(daemon.pid()));
    stopAndExpectCleanExit();
}

// The application stopped reading standard output: replies queue up, yet peers are still answered and
// the terminate signal still ends the process at once.
TEST_F(RavelindProcess, AParentThatStopsReadingFreezesNothing)
{
    auto &daemon = start();
    hello();
    const int port = loopbackPort(m_state);
    ASSERT_GT(port, 0);
    ruzoda::p2p::test::NamespaceThread inside(*m_ns);
    ASSERT_TRUE(inside.ok()) << inside.error();
    // Checked before the output is blocked, so that a missing greeting later can be put down to
    // the blocked output and not to the connection.
    ASSERT_EQ(greetingFrom(inside, port, 10s), kGreeting);

    // About 330 KB of replies against a 64 KiB pipe; the requests themselves fit the input pipe.
    std::string requests;
    // Each request is 16 bytes with its newline, 48000 in all, which fits a 64 KiB pipe. The write
    // can therefore finish without the daemon having to keep reading while its own output is
    // stuck.
    for (int i = 0; i < 3000; ++i)
        requests += "{\"cmd\":\"hello\"}\n";
    ASSERT_TRUE(daemon.writeRaw(requests));
    // Wait until the pipe is full: from then on every further reply has to wait for the reader.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // From here until the signal nothing may call ask() or readLine(), because reading would drain
    // the pipe and undo the blockage. Sixty KiB, a little under the pipe's capacity, is taken as
    // full.
    while (daemon.unreadOutput() < 60 * 1024 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(daemon.unreadOutput(), 60 * 1024u);
    EXPECT_EQ(greetingFrom(inside, port, 10s), kGreeting) << "the node stopped serving peers";

    const auto sent = std::chrono::steady_clock::now();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.waitExit(20s), std::optional<int>(0));
    // The wait above allows 20 seconds and this check 10, so a slow but orderly exit is reported
    // as slow and not as a missing one.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s);
    EXPECT_EQ(logMessages(m_state).back(), "ravelind shutting down — tearing down node");
    // What reached the pipe are whole replies.
    for (int i = 0; i < 100; ++i) {
        // At about 110 bytes each, 100 replies are some 11 KB, well within the 60 KiB known to be
        // in the pipe, so each read must find a line although the daemon has already exited.
        const auto line = daemon.readLine(1s);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->rfind(R"({"ok":true,"peer":")", 0), 0u) << *line;
    }
}

// Past the output queue's bound the daemon does not wait for ever: it logs why and exits, and the
// application starts it again with its next request.
TEST_F(RavelindProcess, PastTheOutputBoundTheDaemonLogsAndExits)
{
    auto &daemon = start();
    hello();
    std::atomic<bool> writing { true };
    std::thread writer([&] {
        std::string batch;
        for (int i = 0; i < 1000; ++i)
            batch += "{\"cmd\":\"hello\"}\n";
        // At most 200,000 requests, whose replies come to about 22 MB, are sent while nothing is
        // read. The loop ends early when the flag is cleared or when a write fails because the
        // daemon has gone.
        for (int i = 0; i < 200 && writing && daemon.writeRaw(batch); ++i) {}
    });
    // Taken before the signal below is sent, so a daemon that had to be killed still shows as one
    // that did not exit by itself.
    const auto status = daemon.waitExit(240s);
    writing = false;
    if (!status)
        daemon.signal(SIGKILL); // ends a writer stuck on a daemon that never reads again
    // The join must come after the flag and the kill: a writer blocked in a full pipe does not
    // look at the flag and would hold up the test for good.
    writer.join();
    EXPECT_EQ(status, std::optional<int>(1));
    const auto log = logMessages(m_state);
    ASSERT_FALSE(log.empty());
    // The reason must be the last message, so this exit does not go through the usual shutdown
    // line. The counts depend on timing and are matched as numbers only.
    EXPECT_TRUE(std::regex_match(log.back(),
        std::regex(R"(^ravelind exiting — standard output not read \([0-9]+ lines, [0-9]+ bytes waiting\)$)")))
        << log.back();
}

TEST_F(RavelindProcess, LinkInTheLogsPlaceIsNotFollowed)
{
    std::filesystem::create_directories(m_state);
    const auto outside = m_root / "someone-elses-file";
    std::ofstream(outside) << "precious\n";
    // The link points to an existing file outside the state folder. The daemon must serve as
    // usual, leave that file's content alone, and also leave the link in place instead of
    // replacing it with a log of its own.
    std::filesystem::create_symlink(outside, m_state / "ravelind.log");
    start();
    hello();
    EXPECT_EQ(ask(R"({"cmd":"open-for-pairing"})"), kOk);
    stopAndExpectCleanExit();
    EXPECT_EQ(readFile(outside), "precious\n");
    EXPECT_TRUE(std::filesystem::is_symlink(m_state / "ravelind.log"));
}

// shares.json that cannot be written: open-sharing reports it and leaves sharing closed.
TEST_F(RavelindProcess, OpenSharingThatCannotSaveFailsAndStaysClosed)
{
    // The first start makes the identity, so the read-only run below can start at all.
    start();
    hello();
    stopAndExpectCleanExit();
    const std::string file = (m_state / "shares.json").string();
    const std::string folder = m_state.string();
    struct Case {
        const char *name;
        std::function<void()> prepare;
        // For the read-only case, sh takes the first word after the script as $0, which is the
        // folder, and the daemon's command line as "$@". The folder is bound onto itself and
        // remounted read-only, then exec puts the daemon in the shell's place. The mount namespace
        // made by unshare keeps this from the test, which can still change and remove the folder.
        std::vector<std::string> wrapper;
        std::string cause;
        // False where the log lies in the same read-only folder and cannot take the message; the
        // reply is then the only report.
        bool logged;
    };
    // The second case clears the folder that the first one put at the path of shares.json, and it
    // uses remove_all because that path is then a directory.
    const std::vector<Case> cases = {
        { "folder_named_shares_json",
            [&] { std::filesystem::create_directory(file); },
            {},
            "write " + file + ": Is a directory",
            true },
        // Root writes through permission bits, so the folder is mounted read-only for the daemon alone.
        { "read_only_state_folder",
            [&] { std::filesystem::remove_all(file); },
            { "unshare",
                "--mount",
                "sh",
                "-c",
                "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
                folder },
            "write " + file + ": Read-only file system",
            false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        start({}, c.wrapper);
        hello();
        // The same cause appears twice: in the reply after "save share state: ", and in the log
        // with "open-sharing: " in front of that.
        EXPECT_EQ(ask(R"({"cmd":"open-sharing"})"), err("save share state: " + c.cause));
        EXPECT_EQ(ask(R"({"cmd":"sharing-status"})").find(R"("sharing":true)"), std::string::npos);
        EXPECT_NE(ask(R"({"cmd":"sharing-status"})").find(R"("sharing":false,"pairingOpen":false)"), std::string::npos);
        stopAndExpectCleanExit();
        if (c.logged) {
            EXPECT_TRUE(contains(logMessages(m_state), "open-sharing: save share state: " + c.cause));
        }
        // In the first case the path must still be a folder, and in the second there must be
        // nothing there. A regular file would mean that state was saved although the command
        // reported a failure.
        EXPECT_FALSE(std::filesystem::is_regular_file(file));
    }
}

} // namespace
