#include "ruzoda-core/Dispatcher.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "FakeNode.h"
#include "ReplyLines.h"
#include "TempDir.h"
#include "ruzoda-core/JsonLine.h"

using namespace ruzoda;
using namespace std::chrono_literals;

namespace
{

using namespace replylines;

std::string okWith(const std::string &keys)
{
    return R"({"ok":true,)" + keys + "," + kTail;
}

const std::string P2 = FakeNode::testPeer(2).toString();
const std::string P3 = FakeNode::testPeer(3).toString();

class DispatcherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_log = std::make_unique<DaemonLog>((m_dir / "ravelind.log").string());
        m_dispatcher = std::make_unique<Dispatcher>(node, m_out, *m_log, m_dir.string(), m_io.get_executor());
        m_dispatcher->registerCallbacks();
    }
    // Serves the lines one after another, runs background work to its end, and returns every output line.
    std::vector<std::string> sendAll(const std::vector<std::string> &lines)
    {
        for (const auto &line : lines) {
            auto request = decodeRequest(line);
            EXPECT_TRUE(request) << line;
            if (!request)
                continue;
            asio::co_spawn(m_io, m_dispatcher->handle(std::move(*request)), [](std::exception_ptr e) {
                if (e)
                    std::rethrow_exception(e);
            });
        }
        m_io.run();
        m_io.restart();
        auto out = std::move(m_lines);
        m_lines.clear();
        return out;
    }
    std::vector<std::string> send(const std::string &line)
    {
        return sendAll({ line });
    }
    std::string reply(const std::string &line)
    {
        const auto out = send(line);
        EXPECT_EQ(out.size(), 1u) << line;
        return out.empty() ? "" : out[0];
    }
    // Log messages without their time stamps.
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_dir / "ravelind.log");
        for (std::string l; std::getline(in, l);)
            lines.push_back(l.size() > 14 ? l.substr(14) : l);
        return lines;
    }
    void resumeSharing()
    {
        m_dispatcher->resumeSharingFromDisk();
    }
    std::vector<std::string> takeLines()
    {
        auto out = std::move(m_lines);
        m_lines.clear();
        return out;
    }
    std::string sharesFile() const
    {
        return readFile(m_dir / "shares.json");
    }

    FakeNode node;
    TempDir m_tmp { "ravelind-dispatch" };
    std::filesystem::path m_dir { m_tmp.path() };

private:
    std::vector<std::string> m_lines;
    DaemonOutput m_out { [this](const std::string &line) {
        m_lines.push_back(line.substr(0, line.size() - 1));
    } };
    std::unique_ptr<DaemonLog> m_log;
    asio::io_context m_io;
    std::unique_ptr<Dispatcher> m_dispatcher;
};

// One request against a freshly set up node: its lines, the node calls it made, its log lines.
struct CommandCase {
    std::string name;
    std::function<void(FakeNode &)> setup;
    std::string request;
    std::vector<std::string> lines;
    std::vector<std::string> calls;
    std::vector<std::string> log;
};

std::vector<CommandCase> commandCases()
{
    const auto none = [](FakeNode &) {
    };
    PairedRow ben;
    ben.id = FakeNode::testPeer(2);
    ben.name = "Ben's Mac";
    ben.connected = true;
    ben.confirm = "123456";
    ben.transport = "TCP";
    ben.ip = "10.1.1.2";
    ben.overLan = true;
    ben.rateIn = 512;
    const std::string benInfo = R"({"peer":")" + P2
        + R"(","name":"Ben's Mac","connected":true,"confirm":"123456","ip":"10.1.1.2","transport":"TCP","overLAN":true,"relayed":false,"paused":false,"rateIn":512})";
    const std::string shortP2 = "…" + P2.substr(P2.size() - 8);
    const std::string notAvail = "pairing isn't available in this build yet";

    return {
        { "hello",
            none,
            R"({"cmd":"hello"})",
            { okWith(R"("peer":")" + FakeNode::testPeer(1).toString() + "\"") },
            {},
            {} },
        { "status_empty", none, R"({"cmd":"status"})", { kOk }, {}, {} },
        { "status_devices_and_rates",
            [ben](FakeNode &n) {
                n.paired = { ben };
                n.rates = { 2048, 10.5 };
                n.pausedFlag = true;
            },
            R"({"cmd":"status"})",
            { R"({"ok":true,"devices":[)" + benInfo
                + R"(],"rateIn":2048,"rateOut":10.5,"paused":true,"sharing":false,"pairingOpen":false})" },
            {},
            {} },
        { "pause",
            none,
            R"({"cmd":"pause"})",
            { R"({"ok":true,"paused":true,"sharing":false,"pairingOpen":false})" },
            { "pause", "sendHeartbeats" },
            {} },
        { "resume",
            [](FakeNode &n) { n.pausedFlag = true; },
            R"({"cmd":"resume"})",
            { kOk },
            { "resume", "sendHeartbeats" },
            {} },
        { "pair_success",
            [](FakeNode &n) {
                n.pairedPeer = { FakeNode::testPeer(2), "Ben's Mac" };
            },
            R"({"cmd":"pair","code":"ABCD-EFGH-JKMN"})",
            { okWith(R"("peer":")" + P2 + R"(","name":"Ben's Mac")") },
            { "connectByCode ABCD-EFGH-JKMN" },
            { "pair: begin (code length 14)",
                "connect-by-code: trying",
                "pair: SUCCESS with " + shortP2 + " (\"Ben's Mac\")" } },
        { "pair_wrong_code",
            [](FakeNode &n) {
                n.failConnectByCode = PairFailure { "wrong connecting code", "wrong-code" };
            },
            R"({"cmd":"pair","code":"X"})",
            { R"({"ok":false,"error":"wrong connecting code","reason":"wrong-code",)" + kTail },
            { "connectByCode X" },
            { "pair: begin (code length 1)",
                "connect-by-code: trying",
                "pair: giving up — wrong connecting code (reason=\"wrong-code\")" } },
        { "pair_not_available_no_reason",
            [notAvail](FakeNode &n) {
                n.failConnectByCode = PairFailure { notAvail, "" };
            },
            R"({"cmd":"pair"})",
            { err(notAvail) },
            { "connectByCode " },
            { "pair: begin (code length 0)",
                "connect-by-code: trying",
                "pair: giving up — " + notAvail + " (reason=\"\")" } },
        { "open_for_pairing", none, R"({"cmd":"open-for-pairing"})", { kOk }, { "openForPairing" }, {} },
        { "close_pairing", none, R"({"cmd":"close-pairing"})", { kOk }, { "closePairing" }, {} },
        { "pending_empty_leaves_key_out", none, R"({"cmd":"pending-pairings"})", { kOk }, {}, {} },
        { "pending_listed",
            [](FakeNode &n) {
                n.pending = { { FakeNode::testPeer(3), "Cleo", "654321", "1.0" } };
            },
            R"({"cmd":"pending-pairings"})",
            { R"({"ok":true,"paused":false,"sharing":false,"pairingOpen":false,"pending":[{"id":")" + P3
                + R"(","name":"Cleo","sas":"654321"}]})" },
            {},
            {} },
        { "confirm_nothing_pending",
            none,
            R"({"cmd":"confirm-pairing","id":"not-a-peer"})",
            { err("no pairing awaiting confirmation for that device") },
            { "confirmPairingById not-a-peer" },
            {} },
        { "confirm_pending",
            [](FakeNode &n) { n.confirmAnswer = true; },
            R"({"cmd":"confirm-pairing","id":")" + P3 + "\"}",
            { kOk },
            { "confirmPairingById " + P3 },
            {} },
        { "reject_always_ok",
            none,
            R"({"cmd":"reject-pairing","id":"zzz"})",
            { kOk },
            { "rejectPairingById zzz" },
            {} },
        { "forget_bad_peer", none, R"({"cmd":"forget","peer":"nope"})", { err("bad peer id") }, {}, {} },
        { "forget_empty_peer", none, R"({"cmd":"forget"})", { err("bad peer id") }, {}, {} },
        { "forget", none, R"({"cmd":"forget","peer":")" + P2 + "\"}", { kOk }, { "unpair " + P2 }, {} },
        { "forget_node_failure",
            [notAvail](FakeNode &n) { n.failUnpair = Error(notAvail); },
            R"({"cmd":"forget","peer":")" + P2 + "\"}",
            { err(notAvail) },
            { "unpair " + P2 },
            {} },
        { "disconnect_bad_peer", none, R"({"cmd":"disconnect","peer":"0OIl"})", { err("bad peer id") }, {}, {} },
        { "disconnect_close_error_ignored",
            none,
            R"({"cmd":"disconnect","peer":")" + P2 + "\"}",
            { kOk },
            { "disconnect " + P2 },
            {} },
        { "direct_link",
            [](FakeNode &n) {
                n.directLinkAnswer = DirectLinkInfo { "vlb1:abc", true };
            },
            R"({"cmd":"direct-link"})",
            { okWith(R"("link":"vlb1:abc","reachable":true)") },
            { "directLink" },
            {} },
        { "direct_link_none_leaves_both_out", none, R"({"cmd":"direct-link"})", { kOk }, { "directLink" }, {} },
        { "direct_link_failure",
            [](FakeNode &n) {
                n.directLinkAnswer = P2pResult<DirectLinkInfo>::failure(notAvailable(kFeatureDirectLinks));
            },
            R"({"cmd":"direct-link"})",
            { err("direct links isn't available in this build yet") },
            { "directLink" },
            {} },
        { "connect_link",
            [](FakeNode &n) {
                n.pairedPeer = { FakeNode::testPeer(2), "Ben" };
            },
            R"({"cmd":"connect-link","link":"vlb1:x","code":"AB"})",
            { okWith(R"("peer":")" + P2 + R"(","name":"Ben")") },
            { "dialAndPair vlb1:x AB" },
            { "connect-link: begin (code length 2)", "connect-link: SUCCESS with " + shortP2 + " (\"Ben\")" } },
        { "connect_link_failure",
            [](FakeNode &n) { n.failDial = Error("direct links isn't available in this build yet"); },
            R"({"cmd":"connect-link","link":"vlb1:x"})",
            { err("direct links isn't available in this build yet") },
            { "dialAndPair vlb1:x " },
            { "connect-link: begin (code length 0)", "connect-link: direct links isn't available in this build yet" } },
        { "reconnect_addr",
            [](FakeNode &n) {
                n.pairedPeer = { FakeNode::testPeer(2), "" };
            },
            R"({"cmd":"reconnect-addr","link":"/ip4/10.0.0.1/tcp/1"})",
            { okWith(R"("peer":")" + P2 + "\"") },
            { "dialAddr /ip4/10.0.0.1/tcp/1" },
            { "reconnect-addr: begin", "reconnect-addr: SUCCESS with " + shortP2 } },
        { "reconnect_addr_failure",
            [](FakeNode &n) { n.failDial = Error("bad link"); },
            R"({"cmd":"reconnect-addr"})",
            { err("bad link") },
            { "dialAddr " },
            { "reconnect-addr: begin", "reconnect-addr: bad link" } },
        { "rotate_code", none, R"({"cmd":"rotate-code"})", { okCode("ROTATED-1") }, { "rotateCode" }, {} },
        { "rotate_code_failure",
            [](FakeNode &n) { n.failRotate = Error("no randomness"); },
            R"({"cmd":"rotate-code"})",
            { err("no randomness") },
            { "rotateCode" },
            {} },
        { "set_device_shares_bad_peer",
            none,
            R"({"cmd":"set-device-shares","peer":"x","folders":[]})",
            { err("bad peer id") },
            {},
            {} },
        { "set_device_shares",
            none,
            R"({"cmd":"set-device-shares","peer":")" + P2 + R"(","folders":[{"name":"Docs","path":"/d","rw":true}]})",
            { kOk },
            { "setSharesForPeer " + P2 + " 1" },
            {} },
        { "clipboard_text_to_all",
            none,
            R"({"cmd":"clipboard-share","kind":"text","text":"hi"})",
            { kOk },
            { "shareClipboard" },
            {} },
        { "clipboard_to_one",
            none,
            R"({"cmd":"clipboard-share","peer":"anything","kind":"text","text":"hi"})",
            { kOk },
            { "shareClipboardTo anything" },
            {} },
        { "clipboard_bad_image",
            none,
            R"({"cmd":"clipboard-share","kind":"image","data":"not base64!"})",
            { err("bad image data") },
            {},
            {} },
        { "clipboard_image_unpadded_is_bad",
            none,
            R"({"cmd":"clipboard-share","kind":"image","data":"aGk"})",
            { err("bad image data") },
            {},
            {} },
        { "clipboard_text_ignores_bad_data",
            none,
            R"({"cmd":"clipboard-share","kind":"text","data":"not base64!"})",
            { kOk },
            { "shareClipboard" },
            {} },
        { "clipboard_node_error",
            [](FakeNode &n) { n.failClipboard = Error("no connected device to share the clipboard with"); },
            R"({"cmd":"clipboard-share","kind":"text","text":"x"})",
            { err("no connected device to share the clipboard with") },
            { "shareClipboard" },
            { "clipboard: sharing text failed: no connected device to share the clipboard with" } },
        { "offer_file",
            [](FakeNode &n) {
                n.offerAnswer = OfferedFile { "f1", "a.zip", 1234, true };
            },
            R"({"cmd":"offer-file","path":"/tmp/a"})",
            { okWith(R"("name":"a.zip","fileID":"f1","size":1234,"isDir":true)") },
            { "offerFile /tmp/a" },
            {} },
        { "offer_file_failure",
            [](FakeNode &n) {
                n.offerAnswer = P2pResult<OfferedFile>::failure(Error("file offers isn't available in this build yet"));
            },
            R"({"cmd":"offer-file","path":"/tmp/a"})",
            { err("file offers isn't available in this build yet") },
            { "offerFile /tmp/a" },
            {} },
        { "push_update_bad_peer", none, R"({"cmd":"push-update","peer":"x"})", { err("bad peer") }, {}, {} },
        { "push_update",
            none,
            R"({"cmd":"push-update","peer":")" + P2 + R"(","latest":"2.0","notes":"n","url":"u"})",
            { kOk },
            { "sendUpdateNotice " + P2 },
            {} },
        { "push_update_failure",
            [](FakeNode &n) { n.failUpdate = Error("update notices isn't available in this build yet"); },
            R"({"cmd":"push-update","peer":")" + P2 + "\"}",
            { err("update notices isn't available in this build yet") },
            { "sendUpdateNotice " + P2 },
            {} },
        { "sync_pair_add_bad_peer",
            none,
            R"({"cmd":"sync-pair-add","peer":"x","pairId":"p"})",
            { err("bad peer id") },
            {},
            {} },
        { "sync_pair_add",
            none,
            R"({"cmd":"sync-pair-add","peer":")" + P2
                + R"(","pairId":"p1","localRoot":"/l","remoteRoot":"/r","direction":"both"})",
            { kOk },
            { "registerSyncPair p1" },
            { "collabsync: registered pair \"p1\" (local=\"/l\" remote=\"/r\" push=true pull=true)" } },
        { "sync_pair_add_node_failure",
            [](FakeNode &n) { n.failSync = Error("node closed"); },
            R"({"cmd":"sync-pair-add","peer":")" + P2 + R"(","pairId":"p1"})",
            { err("node closed") },
            { "registerSyncPair p1" },
            {} },
        { "sync_pair_remove",
            none,
            R"({"cmd":"sync-pair-remove","pairId":"p1"})",
            { kOk },
            { "removeSyncPair p1" },
            {} },
        { "sync_pair_remove_failure",
            [](FakeNode &n) { n.failSync = Error("nope"); },
            R"({"cmd":"sync-pair-remove","pairId":"p1"})",
            { err("nope") },
            { "removeSyncPair p1" },
            {} },
        { "sync_pair_pause",
            none,
            R"({"cmd":"sync-pair-pause","pairId":"p1"})",
            { kOk },
            { "setSyncPairPaused p1 true" },
            {} },
        { "sync_pair_resume_then_sweeps",
            none,
            R"({"cmd":"sync-pair-resume","pairId":"p1"})",
            { kOk },
            { "setSyncPairPaused p1 false", "reconcile p1" },
            {} },
        { "sync_pair_resume_failure_no_sweep",
            [](FakeNode &n) { n.failSync = Error("nope"); },
            R"({"cmd":"sync-pair-resume","pairId":"p1"})",
            { err("nope") },
            { "setSyncPairPaused p1 false" },
            {} },
        { "sync_reconcile", none, R"({"cmd":"sync-reconcile","pairId":"p1"})", { kOk }, { "reconcile p1" }, {} },
        { "sync_reconcile_failure_logged",
            [](FakeNode &n) { n.failBackground = Error("peer not connected"); },
            R"({"cmd":"sync-reconcile","pairId":"p1"})",
            { kOk },
            { "reconcile p1" },
            { "collabsync: reconcile \"p1\" failed: peer not connected" } },
        { "sync_push_failure_logged",
            [](FakeNode &n) { n.failBackground = Error("unknown sync-pair"); },
            R"({"cmd":"sync-push","pairId":"p1","relPath":"a/b.txt"})",
            { kOk },
            { "pushOne p1 a/b.txt" },
            { "collabsync: push \"a/b.txt\" failed: unknown sync-pair" } },
        { "sync_lock_bad_peer", none, R"({"cmd":"sync-lock","peer":"x"})", { err("bad peer") }, {}, {} },
        { "sync_lock_result_not_reported",
            [](FakeNode &n) { n.failBackground = Error("x"); },
            R"({"cmd":"sync-lock","peer":")" + P2 + R"(","pairId":"p1","relPath":"a","byName":"Ann","acquire":true})",
            { kOk },
            { "sendLock " + P2 + " p1 a Ann true" },
            {} },
        { "share_request_bad_peer", none, R"({"cmd":"sync-share-request","peer":"x"})", { err("bad peer") }, {}, {} },
        { "share_grant_bad_peer", none, R"({"cmd":"sync-share-grant","peer":"x"})", { err("bad peer") }, {}, {} },
        { "share_decline_bad_peer", none, R"({"cmd":"sync-share-decline","peer":"x"})", { err("bad peer") }, {}, {} },
        { "share_request_deferred",
            [](FakeNode &n) { n.failBackground = Error("peer not connected"); },
            R"({"cmd":"sync-share-request","peer":")" + P2 + R"(","pairId":"p1"})",
            { kOk },
            { "sendShareFrame " + P2 + " share-request" },
            { "collabsync: share-request to " + P2 + " deferred: peer not connected" } },
        { "share_grant_deferred",
            [](FakeNode &n) { n.failBackground = Error("e"); },
            R"({"cmd":"sync-share-grant","peer":")" + P2 + R"(","pairId":"p1"})",
            { kOk },
            { "sendShareFrame " + P2 + " share-result" },
            { "collabsync: share-grant to " + P2 + " deferred: e" } },
        { "share_decline_deferred",
            [](FakeNode &n) { n.failBackground = Error("e"); },
            R"({"cmd":"sync-share-decline","peer":")" + P2 + R"(","pairId":"p1"})",
            { kOk },
            { "sendShareFrame " + P2 + " share-result" },
            { "collabsync: share-decline to " + P2 + " deferred: e" } },
        { "share_grant_sent_no_log",
            none,
            R"({"cmd":"sync-share-grant","peer":")" + P2 + R"(","pairId":"p1"})",
            { kOk },
            { "sendShareFrame " + P2 + " share-result" },
            {} },
        { "mount_bad_peer", none, R"({"cmd":"mount","peer":"x"})", { err("bad peer id") }, {}, {} },
        { "mount_unreachable",
            none,
            R"({"cmd":"mount","peer":")" + P2 + "\"}",
            { err("device isn't reachable on this network") },
            { "ensureConnected " + P2 },
            {} },
        { "unmount_never_mounted", none, R"({"cmd":"unmount","peer":"whatever"})", { kOk }, {}, {} },
        { "unknown_command", none, R"({"cmd":"frobnicate"})", { err("unknown command") }, {}, {} },
        { "missing_command", none, R"({})", { err("unknown command") }, {}, {} },
        { "command_case_sensitive", none, R"({"cmd":"Hello"})", { err("unknown command") }, {}, {} },
    };
}

class Commands : public DispatcherTest, public testing::WithParamInterface<CommandCase>
{
};

TEST_P(Commands, ReplyCallsAndLog)
{
    const auto &c = GetParam();
    c.setup(node);
    EXPECT_EQ(send(c.request), c.lines);
    EXPECT_EQ(node.calls, c.calls);
    EXPECT_EQ(logLines(), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    All, Commands, testing::ValuesIn(commandCases()), [](const testing::TestParamInfo<CommandCase> &info) {
        return info.param.name;
    });

// Each command that ends a mount closes the device's listener in the same turn, so the io loop (which an
// open listener keeps busy) runs dry only when it did.
TEST_F(DispatcherTest, MountRepliesPortAndPassAndEachCloserEndsTheListener)
{
    node.reachable = true;
    for (const std::string closer : { "unmount", "disconnect", "forget" }) {
        SCOPED_TRACE(closer);
        const auto out = sendAll({ R"({"cmd":"mount","peer":")" + P2 + "\"}",
            R"({"cmd":"mount","peer":")" + P2 + "\"}",
            R"({"cmd":")" + closer + R"(","peer":")" + P2 + "\"}" });
        ASSERT_EQ(out.size(), 3u);
        const auto first = nlohmann::json::parse(out[0]);
        const auto second = nlohmann::json::parse(out[1]);
        EXPECT_TRUE(first["ok"].get<bool>());
        EXPECT_GT(first["port"].get<int>(), 0);
        EXPECT_EQ(first["pass"].get<std::string>().size(), 32u);
        EXPECT_EQ(second["port"], first["port"]) << "a second mount answers from the open listener";
        EXPECT_EQ(second["pass"], first["pass"]);
        EXPECT_TRUE(nlohmann::json::parse(out[2])["ok"].get<bool>());
        EXPECT_EQ(std::count(node.calls.begin(), node.calls.end(), "ensureConnected " + P2), 1);
        node.calls.clear();
    }
}

TEST_F(DispatcherTest, TimeLimitsPerOperation)
{
    sendAll({ R"({"cmd":"pair","code":"c"})",
        R"({"cmd":"connect-link"})",
        R"({"cmd":"reconnect-addr"})",
        R"({"cmd":"mount","peer":")" + P2 + "\"}",
        R"({"cmd":"push-update","peer":")" + P2 + "\"}",
        R"({"cmd":"fetch-file","peer":"p","id":"i","name":"n"})",
        R"({"cmd":"sync-reconcile","pairId":"p"})",
        R"({"cmd":"sync-push","pairId":"p"})",
        R"({"cmd":"sync-share-decline","peer":")" + P2 + "\"}" });
    const std::map<std::string, std::chrono::seconds> expected = { { "connectByCode", 45s },
        { "dialAndPair", 40s },
        { "dialAddr", 35s },
        { "ensureConnected", 20s },
        { "sendUpdateNotice", 10s },
        { "fetchFile", 12h },
        { "reconcile", 12h },
        { "pushOne", 1h },
        { "sendShareFrame", 30s } };
    for (const auto &[op, limit] : expected) {
        SCOPED_TRACE(op);
        ASSERT_TRUE(node.limits.count(op));
        EXPECT_LE(node.limits[op], limit);
        EXPECT_GT(node.limits[op], limit - 5s); // the limit is the command's, not a default
    }
}

TEST_F(DispatcherTest, FetchFileRepliesFirstThenReportsOnCopies)
{
    node.fetchAnswer = std::string("/stored/a.txt");
    // Both requests are gone by the time their background fetches run.
    const auto lines = sendAll({ R"({"cmd":"fetch-file","peer":")" + P2 + R"(","id":"id-1","name":"a.txt"})",
        R"({"cmd":"fetch-file","peer":")" + P3 + R"(","id":"id-2","name":"<b>.zip","isDir":true})" });
    const std::string pulled = m_dir.string() + "/ruzoda-received/pulled";
    // Both answered at once; the fetches end later, on the values they copied from requests now gone.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], kOk);
    EXPECT_EQ(lines[1], kOk);
    EXPECT_EQ(lines[2],
        R"({"event":"fetch-done","transfer":{"peer":")" + P2
            + R"(","name":"a.txt","dir":"receive","sent":0,"total":0,"done":true,"ok":true,"path":"/stored/a.txt","id":"id-1"}})");
    EXPECT_EQ(lines[3],
        R"({"event":"fetch-done","transfer":{"peer":")" + P3
            + R"(","name":"\u003cb\u003e.zip","dir":"receive","sent":0,"total":0,"done":true,"ok":true,"path":"/stored/a.txt","id":"id-2"}})");
    EXPECT_EQ(node.calls,
        (std::vector<std::string> {
            "fetchFile " + P2 + " id-1 a.txt file " + pulled, "fetchFile " + P3 + " id-2 <b>.zip dir " + pulled }));
}

TEST_F(DispatcherTest, FailedFetchReportsOkFalseWithoutPathAndLogs)
{
    node.fetchAnswer = P2pResult<std::string>::failure(Error("file offers isn't available in this build yet"));
    const auto lines = send(R"({"cmd":"fetch-file","peer":"unreachable","id":"x","name":"b.bin"})");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kOk);
    EXPECT_EQ(lines[1],
        R"({"event":"fetch-done","transfer":{"peer":"unreachable","name":"b.bin","dir":"receive","sent":0,"total":0,"done":true,"ok":false,"id":"x"}})");
    EXPECT_EQ(logLines(),
        (std::vector<std::string> { "fetch-file \"b.bin\" failed: file offers isn't available in this build yet" }));
}

TEST_F(DispatcherTest, SyncPairDirectionSetsTheTwoSwitches)
{
    const std::vector<std::tuple<std::string, bool, bool>> cases = { { "push", true, false },
        { "pull", false, true },
        { "both", true, true },
        { "Push", false, false },
        { "", false, false },
        { "BOTH", false, false } };
    for (const auto &[direction, push, pull] : cases) {
        SCOPED_TRACE(direction);
        node.registered.clear();
        send(R"({"cmd":"sync-pair-add","peer":")" + P2
            + R"(","pairId":"p","localRoot":"/a","remoteRoot":"/b","direction":")" + direction
            + R"(","excludes":["*.tmp"],"propagateDeletes":true})");
        ASSERT_EQ(node.registered.size(), 1u);
        const auto &pair = node.registered[0];
        EXPECT_EQ(pair.push, push);
        EXPECT_EQ(pair.pull, pull);
        EXPECT_EQ(pair.peer, FakeNode::testPeer(2));
        EXPECT_EQ(pair.localRoot, "/a");
        EXPECT_EQ(pair.remoteRoot, "/b");
        EXPECT_EQ(pair.excludes, (std::vector<std::string> { "*.tmp" }));
        EXPECT_TRUE(pair.propagateDeletes);
        EXPECT_FALSE(pair.paused);
    }
}

TEST_F(DispatcherTest, ShareFramesCarryTheRequestValues)
{
    sendAll({ R"({"cmd":"sync-share-request","peer":")" + P2
            + R"(","pairId":"p1","fromName":"Ann","sourceRoot":"/s","name":"Docs","sizeBytes":5000000000,"fileCount":3,"direction":"push","excludes":["x"],"propagateDeletes":true,"boundRoot":"ignored"})",
        R"({"cmd":"sync-share-grant","peer":")" + P2
            + R"(","pairId":"p1","boundRoot":"/b","direction":"pull","byName":"Ben"})",
        R"({"cmd":"sync-share-decline","peer":")" + P2
            + R"(","pairId":"p1","boundRoot":"/b","direction":"pull","byName":"Ben"})" });
    ASSERT_EQ(node.framesSent.size(), 3u);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto &req = node.framesSent[0];
    EXPECT_EQ(req.type, "share-request");
    EXPECT_EQ(req.request.pairId, "p1");
    EXPECT_EQ(req.request.fromName, "Ann");
    EXPECT_EQ(req.request.sourceRoot, "/s");
    EXPECT_EQ(req.request.name, "Docs");
    EXPECT_EQ(req.request.sizeBytes, 5000000000);
    EXPECT_EQ(req.request.fileCount, 3);
    EXPECT_EQ(req.request.direction, "push");
    EXPECT_EQ(req.request.excludes, (std::vector<std::string> { "x" }));
    EXPECT_TRUE(req.request.propagateDeletes);
    EXPECT_NEAR(static_cast<double>(req.request.createdUnix), static_cast<double>(now), 120);
    const auto &grant = node.framesSent[1];
    EXPECT_EQ(grant.type, "share-result");
    EXPECT_TRUE(grant.result.granted);
    EXPECT_EQ(grant.result.boundRoot, "/b");
    EXPECT_EQ(grant.result.direction, "pull");
    EXPECT_EQ(grant.result.byName, "Ben");
    const auto &decline = node.framesSent[2];
    EXPECT_EQ(decline.type, "share-result");
    EXPECT_FALSE(decline.result.granted);
    EXPECT_EQ(decline.result.boundRoot, "");
    EXPECT_EQ(decline.result.direction, "");
    EXPECT_EQ(decline.result.byName, "Ben");
}

TEST_F(DispatcherTest, ClipboardItemBuiltFromTheRequest)
{
    sendAll(
        { R"({"cmd":"clipboard-share","kind":"image","text":"t","data":"iVBORw==","files":[{"name":"a","isDir":true,"data":"aGk=","id":"i","size":9}]})",
            R"({"cmd":"clipboard-share","kind":"files","data":"aGk="})" });
    ASSERT_EQ(node.clipboardSent.size(), 2u);
    const auto &image = node.clipboardSent[0];
    EXPECT_EQ(image.kind, "image");
    EXPECT_EQ(image.text, "t");
    EXPECT_EQ(image.data, (p2p::Bytes { 0x89, 'P', 'N', 'G' }));
    ASSERT_EQ(image.files.size(), 1u);
    EXPECT_EQ(image.files[0].name, "a");
    EXPECT_TRUE(image.files[0].isDir);
    EXPECT_EQ(image.files[0].data, (p2p::Bytes { 'h', 'i' }));
    EXPECT_EQ(image.files[0].id, "i");
    EXPECT_EQ(image.files[0].size, 9);
    EXPECT_EQ(image.from, "");
    EXPECT_EQ(image.unixTime, 0);
    EXPECT_EQ(image.fromPeer, "");
    EXPECT_TRUE(node.clipboardSent[1].data.empty()); // data counts only for images
}

TEST_F(DispatcherTest, PushUpdateNoticeLeavesCurrentEmpty)
{
    send(R"({"cmd":"push-update","peer":")" + P2 + R"(","latest":"2.1","notes":"fixes","url":"https://x"})");
    ASSERT_EQ(node.notices.size(), 1u);
    EXPECT_EQ(node.notices[0].latest, "2.1");
    EXPECT_EQ(node.notices[0].current, "");
    EXPECT_EQ(node.notices[0].notes, "fixes");
    EXPECT_EQ(node.notices[0].url, "https://x");
}

TEST_F(DispatcherTest, SharingLifecycleAndItsFile)
{
    PairedRow ben;
    ben.id = FakeNode::testPeer(2);
    ben.name = "Ben";
    PairedRow cleo;
    cleo.id = FakeNode::testPeer(3);
    cleo.name = "Device " + P3.substr(P3.size() - 6);
    node.paired = { ben, cleo };

    // Nothing made yet: no code key.
    EXPECT_EQ(reply(R"({"cmd":"sharing-status"})"),
        R"({"ok":true,"paused":false,"sharing":false,"pairingOpen":false,"shareDevices":[{"peer":")" + P2
            + R"(","name":"Ben","folders":[]},{"peer":")" + P3 + R"(","name":")" + cleo.name + R"(","folders":[]}]})");

    EXPECT_EQ(reply(R"({"cmd":"open-sharing"})"), okCode("CODE-1"));
    EXPECT_EQ(sharesFile(), R"({"version":2,"code":"CODE-1","pairingOpen":true,"peerShares":{}})");
    EXPECT_TRUE(node.pairingWindow);

    EXPECT_EQ(reply(R"({"cmd":"set-device-shares","peer":")" + P2
                  + R"(","folders":[{"name":"Docs","path":"/d","rw":true},{"name":"Pics","path":"/p"}]})"),
        kOk);
    EXPECT_EQ(sharesFile(),
        R"({"version":2,"code":"CODE-1","pairingOpen":true,"peerShares":{")" + P2
            + R"(":[{"name":"Docs","path":"/d","rw":true},{"name":"Pics","path":"/p","rw":false}]}})");
    EXPECT_EQ(reply(R"({"cmd":"sharing-status"})"),
        R"({"ok":true,"paused":false,"code":"CODE-1","sharing":true,"pairingOpen":true,"shareDevices":[{"peer":")" + P2
            + R"(","name":"Ben","folders":[{"name":"Docs","path":"/d","rw":true},{"name":"Pics","path":"/p","rw":false}]},{"peer":")"
            + P3 + R"(","name":")" + cleo.name + R"(","folders":[]}]})");

    // Closing only the window leaves the sharing flag.
    EXPECT_EQ(reply(R"({"cmd":"close-pairing"})"), kOk);
    EXPECT_NE(reply(R"({"cmd":"sharing-status"})").find(R"("sharing":true,"pairingOpen":false)"), std::string::npos);

    EXPECT_EQ(reply(R"({"cmd":"rotate-code"})"), okCode("ROTATED-2"));
    EXPECT_NE(sharesFile().find(R"("code":"ROTATED-2","pairingOpen":true)"), std::string::npos);

    // An empty list removes the device's list.
    EXPECT_EQ(reply(R"({"cmd":"set-device-shares","peer":")" + P2 + R"(","folders":[]})"), kOk);
    EXPECT_EQ(sharesFile(), R"({"version":2,"code":"ROTATED-2","pairingOpen":true,"peerShares":{}})");

    EXPECT_EQ(reply(R"({"cmd":"stop-sharing"})"), kOk);
    EXPECT_EQ(sharesFile(), R"({"version":2,"code":"","peerShares":{}})");
    // The node still knows the old code; the file doesn't, so the next open makes a new one.
    EXPECT_NE(reply(R"({"cmd":"sharing-status"})").find(R"("code":"ROTATED-2","sharing":false,"pairingOpen":false)"),
        std::string::npos);
    EXPECT_EQ(reply(R"({"cmd":"open-sharing"})"), okCode("CODE-3"));
}

TEST_F(DispatcherTest, OpenSharingReusesTheStoredCodeAndFailureChangesNothing)
{
    std::ofstream(m_dir / "shares.json") << R"({"version":2,"code":"SAVED-CODE","peerShares":{}})";
    node.failStartSharing = Error("no randomness");
    EXPECT_EQ(reply(R"({"cmd":"open-sharing"})"), err("no randomness"));
    EXPECT_FALSE(node.pairingWindow);
    EXPECT_EQ(sharesFile(), R"({"version":2,"code":"SAVED-CODE","peerShares":{}})");
    EXPECT_NE(reply(R"({"cmd":"sharing-status"})").find(R"("sharing":false)"), std::string::npos);

    node.failStartSharing.reset();
    EXPECT_EQ(reply(R"({"cmd":"open-sharing"})"), okCode("SAVED-CODE"));
    EXPECT_EQ(node.calls.back(), "openForPairing");
    EXPECT_EQ(sharesFile(), R"({"version":2,"code":"SAVED-CODE","pairingOpen":true,"peerShares":{}})");
}

// Every command that saves the share state answers with the failed write, and logs it, instead of ok.
TEST_F(DispatcherTest, AShareStateThatCannotBeWrittenFailsTheCommandThatSavesIt)
{
    const std::string file = (m_dir / "shares.json").string();
    std::filesystem::create_directory(file); // rename can never replace a folder
    const std::string cause = "save share state: write " + file + ": Is a directory";
    struct Case {
        const char *name;
        std::string request;
    };
    const std::vector<Case> cases = {
        { "open-sharing", R"({"cmd":"open-sharing"})" },
        { "set-device-shares",
            R"({"cmd":"set-device-shares","peer":")" + P2 + R"(","folders":[{"name":"D","path":"/d"}]})" },
        { "rotate-code", R"({"cmd":"rotate-code"})" },
        { "forget", R"({"cmd":"forget","peer":")" + P2 + "\"}" },
        { "stop-sharing", R"({"cmd":"stop-sharing"})" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reply(c.request), err(cause));
        const auto log = logLines();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), std::string(c.name) + ": " + cause);
    }
    EXPECT_TRUE(std::filesystem::is_directory(file));
    // Sharing that could not be saved is not left open: the window and the flag are as before.
    EXPECT_FALSE(node.pairingWindow);
    EXPECT_NE(reply(R"({"cmd":"sharing-status"})").find(R"("sharing":false,"pairingOpen":false)"), std::string::npos);
}

TEST_F(DispatcherTest, ForgetRewritesTheShareState)
{
    EXPECT_EQ(reply(R"({"cmd":"open-sharing"})"), okCode("CODE-1"));
    send(R"({"cmd":"set-device-shares","peer":")" + P2 + R"(","folders":[{"name":"Docs","path":"/d"}]})");
    ASSERT_NE(sharesFile().find(P2), std::string::npos);
    EXPECT_EQ(reply(R"({"cmd":"forget","peer":")" + P2 + "\"}"), kOk);
    EXPECT_EQ(sharesFile(), R"({"version":2,"code":"CODE-1","pairingOpen":true,"peerShares":{}})");
}

struct ResumeCase {
    std::string name;
    std::string file; // empty: no file
    bool startFails;
    bool resumes;
    std::vector<std::string> calls;
    std::vector<std::string> log;
};

std::vector<ResumeCase> resumeCases()
{
    const auto count = [&](int n) {
        return "resume-sharing: re-advertising the connecting code (" + std::to_string(n) + " device assignment(s))";
    };
    return {
        { "no_file", "", false, false, {}, {} },
        { "undecodable", "{not json", false, false, {}, {} },
        { "code_without_pairing_open", R"({"version":2,"code":"C-1","peerShares":{}})", false, false, {}, {} },
        { "pairing_open_false", R"({"version":2,"code":"C-1","pairingOpen":false})", false, false, {}, {} },
        { "empty_code", R"({"version":2,"code":"","pairingOpen":true})", false, false, {}, {} },
        { "open_with_code",
            R"({"version":2,"code":"C-1","pairingOpen":true})",
            false,
            true,
            { "startSharingWithCode 0 C-1", "openForPairing" },
            { count(0) } },
        { "device_lists_restored",
            R"({"version":2,"code":"C-1","pairingOpen":true,"peerShares":{")" + P2
                + R"(":[{"name":"D","path":"/d","rw":true}],")" + P3 + R"(":[]}})",
            false,
            true,
            { "startSharingWithCode 0 C-1",
                "setSharesForPeer " + P2 + " 1",
                "setSharesForPeer " + P3 + " 0",
                "openForPairing" },
            { count(2) } },
        { "bad_key_skipped_but_counted",
            R"({"version":2,"code":"C-1","pairingOpen":true,"peerShares":{"not-a-peer":[{"name":"x","path":"/x"}],")"
                + P2 + R"(":[{"name":"D","path":"/d"}]}})",
            false,
            true,
            { "startSharingWithCode 0 C-1", "setSharesForPeer " + P2 + " 1", "openForPairing" },
            { count(2) } },
        { "start_fails",
            R"({"version":2,"code":"C-1","pairingOpen":true})",
            true,
            false,
            { "startSharingWithCode 0 C-1" },
            { "resume-sharing: pairing isn't available in this build yet" } },
    };
}

class Resume : public DispatcherTest, public testing::WithParamInterface<ResumeCase>
{
};

TEST_P(Resume, FromDisk)
{
    const auto &c = GetParam();
    if (!c.file.empty())
        std::ofstream(m_dir / "shares.json") << c.file;
    if (c.startFails)
        node.failStartSharing = Error("pairing isn't available in this build yet");
    resumeSharing();
    EXPECT_EQ(node.calls, c.calls);
    EXPECT_EQ(logLines(), c.log);
    const std::string status = reply(R"({"cmd":"sharing-status"})");
    EXPECT_NE(
        status.find(c.resumes ? R"("sharing":true,"pairingOpen":true)" : R"("sharing":false,"pairingOpen":false)"),
        std::string::npos)
        << status;
    if (c.resumes) {
        EXPECT_NE(status.find(R"("code":"C-1")"), std::string::npos) << status;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Resume, testing::ValuesIn(resumeCases()), [](const testing::TestParamInfo<ResumeCase> &info) {
        return info.param.name;
    });

TEST_F(DispatcherTest, ResumedCodeWithoutOpenWindowIsStillReusedByOpenSharing)
{
    std::ofstream(m_dir / "shares.json") << R"({"version":2,"code":"KEEP-CODE"})";
    resumeSharing();
    EXPECT_TRUE(node.calls.empty());
    EXPECT_EQ(reply(R"({"cmd":"open-sharing"})"), okCode("KEEP-CODE"));
}

struct CallbackCase {
    std::string name;
    std::function<void(FakeNode &)> fire;
    std::string line;
    std::vector<std::string> log;
};

TEST_F(DispatcherTest, NodeCallbacksBecomeEventLines)
{
    ClipboardItem clip;
    clip.kind = "text";
    clip.text = "hi";
    clip.from = "Ben \"B\" Mac";
    clip.fromPeer = P2;
    TransferProgress progress;
    progress.peer = FakeNode::testPeer(2);
    progress.name = "movie.mp4";
    progress.direction = "receive";
    progress.sent = 10;
    progress.total = 20;
    const std::vector<CallbackCase> cases = {
        { "clipboard",
            [&](FakeNode &n) { n.onClipboard(clip); },
            R"({"event":"clipboard","clip":{"kind":"text","text":"hi","from":"Ben \"B\" Mac","fromPeer":")" + P2
                + R"("}})",
            { "clipboard: pushed text from \"Ben \\\"B\\\" Mac\"" } },
        { "status", [](FakeNode &n) { n.onConnectionChange(); }, R"({"event":"status"})", {} },
        { "transfer",
            [&](FakeNode &n) { n.onTransfer(progress); },
            R"({"event":"transfer","transfer":{"peer":")" + P2
                + R"(","name":"movie.mp4","dir":"receive","sent":10,"total":20,"done":false,"ok":false}})",
            {} },
        { "sync_status",
            [](FakeNode &n) {
                n.onSyncStatus({ "p", "In sync", 5, 0 });
            },
            R"({"event":"sync-status","syncStatus":{"pairId":"p","state":"In sync","lastSyncedUnix":5,"pendingCount":0}})",
            {} },
        { "sync_issue",
            [](FakeNode &n) {
                n.onSyncIssue({ "p", "m", "" });
            },
            R"({"event":"sync-issue","syncIssue":{"pairId":"p","message":"m"}})",
            {} },
        { "sync_applied",
            [](FakeNode &n) {
                n.onSyncApplied({ "/r", "a", 7 });
            },
            R"({"event":"sync-applied","syncApplied":{"root":"/r","rel":"a","mtimeUnix":7}})",
            {} },
        { "sync_conflict",
            [](FakeNode &n) {
                n.onSyncConflict({ "p", "a", "remote", "" });
            },
            R"({"event":"sync-conflict","syncConflict":{"pairId":"p","rel":"a","keptSide":"remote"}})",
            {} },
        { "sync_lock",
            [](FakeNode &n) {
                n.onLockChange({ "p", {} });
            },
            R"({"event":"sync-lock","lockChange":{"pairId":"p","locks":null}})",
            {} },
        { "sync_delete",
            [](FakeNode &n) {
                n.onSyncDelete({ "/r", "a" });
            },
            R"({"event":"sync-delete","syncDelete":{"root":"/r","rel":"a"}})",
            {} },
        { "share_request",
            [](FakeNode &n) {
                n.onShareRequest({ "PX", { "p", "A", "/s", "D", 1, 2, "push", {}, false, 3 } });
            },
            R"({"event":"sync-share-request","shareRequest":{"peer":"PX","pairId":"p","fromName":"A","sourceRoot":"/s","name":"D","sizeBytes":1,"fileCount":2,"direction":"push","createdUnix":3}})",
            {} },
        { "share_result",
            [](FakeNode &n) {
                n.onShareResult({ "PX", { "p", true, "/b", "", "B" } });
            },
            R"({"event":"sync-share-result","shareResult":{"peer":"PX","pairId":"p","granted":true,"boundRoot":"/b","byName":"B"}})",
            {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_dir / "ravelind.log");
        c.fire(node);
        EXPECT_EQ(takeLines(), std::vector<std::string> { c.line });
        EXPECT_EQ(logLines(), c.log);
    }
}

} // namespace
