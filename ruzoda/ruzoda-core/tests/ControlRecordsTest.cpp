#include "ruzoda-core/ControlRecords.h"

#include <gtest/gtest.h>

#include "RepeatedText.h"
#include "ruzoda-core/JsonLine.h"

using namespace ruzoda;

namespace
{

struct DecodeCase {
    const char *name;
    std::string line;
    bool decodes;
};

const std::vector<DecodeCase> kDecodeCases = {
    { "empty", "", false },
    { "blank", "   ", false },
    { "not_json", "hello", false },
    { "truncated", "{\"cmd\":\"hello\"", false },
    { "array", "[1,2]", false },
    { "number", "5", false },
    { "string", "\"status\"", false },
    { "null_top_level_is_zero_record", "null", true },
    { "empty_object", "{}", true },
    { "unknown_keys_ignored", "{\"cmd\":\"status\",\"whatever\":[1,{\"x\":2}],\"CMD\":5}", true },
    { "cmd_number", "{\"cmd\":5}", false },
    { "cmd_bool", "{\"cmd\":true}", false },
    { "cmd_object", "{\"cmd\":{}}", false },
    { "cmd_null_reads_absent", "{\"cmd\":null}", true },
    { "peer_number", "{\"cmd\":\"forget\",\"peer\":12}", false },
    { "isDir_string", "{\"cmd\":\"fetch-file\",\"isDir\":\"true\"}", false },
    { "isDir_number", "{\"cmd\":\"fetch-file\",\"isDir\":1}", false },
    { "acquire_string", "{\"acquire\":\"yes\"}", false },
    { "sizeBytes_fraction", "{\"sizeBytes\":1.5}", false },
    { "sizeBytes_whole_fraction", "{\"sizeBytes\":1.0}", false },
    { "sizeBytes_exponent", "{\"sizeBytes\":1e3}", false },
    { "sizeBytes_beyond_64_bits", "{\"sizeBytes\":18446744073709551615}", false },
    { "sizeBytes_max", "{\"sizeBytes\":9223372036854775807}", true },
    { "sizeBytes_negative", "{\"sizeBytes\":-4}", true },
    { "fileCount_string", "{\"fileCount\":\"3\"}", false },
    { "excludes_not_list", "{\"excludes\":\"*.tmp\"}", false },
    { "excludes_number_item", "{\"excludes\":[\"a\",2]}", false },
    { "folders_item_not_object", "{\"folders\":[\"x\"]}", false },
    { "folder_rw_string", "{\"folders\":[{\"name\":\"a\",\"path\":\"/a\",\"rw\":\"yes\"}]}", false },
    { "folder_unknown_key", "{\"folders\":[{\"name\":\"a\",\"extra\":1}]}", true },
    { "file_size_fraction", "{\"files\":[{\"name\":\"a\",\"size\":2.5}]}", false },
    { "file_data_not_base64", "{\"files\":[{\"name\":\"a\",\"data\":\"***\"}]}", false },
    { "file_data_base64", "{\"files\":[{\"name\":\"a\",\"data\":\"aGk=\"}]}", true },
    { "top_data_not_base64_still_decodes", "{\"cmd\":\"clipboard-share\",\"data\":\"***\"}", true },
};

class RequestDecode : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(RequestDecode, DecodesOrRefuses)
{
    EXPECT_EQ(decodeRequest(GetParam().line).has_value(), GetParam().decodes) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RequestDecode, testing::ValuesIn(kDecodeCases), [](const testing::TestParamInfo<DecodeCase> &info) {
        return std::string(info.param.name);
    });

// `{"cmd":"<cmd>","text":"<padding>"}` of exactly `total` bytes.
std::string requestOfSize(const std::string &cmd, std::size_t total)
{
    const std::string head = "{\"cmd\":\"" + cmd + "\",\"text\":\"";
    const std::string tail = "\"}";
    return head + std::string(total - head.size() - tail.size(), 'p') + tail;
}

// A clipboard-share request whose unknown key holds `count` zeros: the object, its cmd and the array
// are three values more.
std::string valuesLine(std::size_t count)
{
    if (count == 0)
        return R"({"cmd":"clipboard-share","x":[]})";
    return repeatedAfter(R"({"cmd":"clipboard-share","x":[0)", ",0", count - 1) + "]}";
}

// `depth` arrays nested inside an unknown key of a hello request: the object itself is one more level.
std::string nestedIn(std::size_t depth)
{
    return "{\"cmd\":\"hello\",\"extra\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// `depth` objects, each the value of the key "a" of the one around it.
std::string objectsNested(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 1; i < depth; ++i)
        text += "{\"a\":";
    return text + "{}" + std::string(depth - 1, '}');
}

TEST(RequestDecodeLimits, NulDepthAndSizeEachRefuseTheWholeLine)
{
    using namespace std::string_literals;
    const std::size_t plain = kMaxPlainRequestBytes;
    const std::vector<DecodeCase> cases = {
        // The parser would stop at the NUL and run what came before it.
        { "nul_between_requests", "{\"cmd\":\"hello\"}\0{\"cmd\":\"forget\""s, false },
        { "nul_after_request", "{\"cmd\":\"hello\"}\0"s, false },
        { "nul_inside_string", "{\"cmd\":\"hel\0lo\"}"s, false },
        { "escaped_nul_is_text", R"({"cmd":"hello","text":"a\u0000b"})", true },
        { "depth_at_limit", nestedIn(kMaxRequestDepth - 1), true },
        { "depth_past_limit", nestedIn(kMaxRequestDepth), false },
        { "objects_at_limit", objectsNested(kMaxRequestDepth), true },
        { "objects_past_limit", objectsNested(kMaxRequestDepth + 1), false },
        { "array_flood", std::string(100000, '['), false },
        { "plain_command_at_size_limit", requestOfSize("hello", plain), true },
        { "plain_command_past_size_limit", requestOfSize("hello", plain + 1), false },
        { "unknown_command_past_size_limit", requestOfSize("no-such", plain + 1), false },
        { "data_command_past_plain_limit", requestOfSize("clipboard-share", 3 * plain), true },
        { "data_command_at_its_own_limit", requestOfSize("clipboard-share", kMaxDataRequestBytes), true },
        { "data_command_past_its_own_limit", requestOfSize("clipboard-share", kMaxDataRequestBytes + 1), false },
        // A long data line of tiny values is refused by their count, before any of them is built.
        { "values_at_limit", valuesLine(kMaxRequestValues - 3), true },
        { "values_past_limit", valuesLine(kMaxRequestValues - 2), false },
        { "values_flood_within_the_byte_limit", valuesLine(kMaxDataRequestBytes / 2 - 64), false },
        // Only the request's own cmd counts, not one inside another key.
        { "nested_cmd_does_not_lift_the_limit",
            R"({"x":{"cmd":"clipboard-share"},"cmd":"hello","text":")" + std::string(plain, 'p') + "\"}",
            false },
        { "cmd_after_the_data", R"({"text":")" + std::string(plain, 'p') + R"(","cmd":"clipboard-share"})", true },
        { "missing_cmd_past_size_limit", R"({"text":")" + std::string(plain, 'p') + "\"}", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeRequest(c.line).has_value(), c.decodes);
    }
    const auto data = decodeRequest(requestOfSize("clipboard-share", 2 * plain));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text.size(), 2 * plain - std::string(R"({"cmd":"clipboard-share","text":""})").size());
}

TEST(JsonLine, DepthIsCheckedBeforeAnythingIsBuilt)
{
    EXPECT_TRUE(parseJsonWithin("[[1]]", 2));
    EXPECT_FALSE(parseJsonWithin("[[[1]]]", 2));
    EXPECT_TRUE(parseJsonWithin("{\"a\":{\"b\":[]}}", 3));
    EXPECT_FALSE(parseJsonWithin("{\"a\":{\"b\":[]}}", 2));
    EXPECT_TRUE(parseJsonWithin("7", 0));
    EXPECT_FALSE(parseJsonWithin("[]", 0));
    EXPECT_FALSE(parseJsonWithin("[1,", 4));
    EXPECT_FALSE(parseJsonWithin("", 4));
    // Depth counts nesting, not how many containers there are.
    std::string wide = "[";
    for (int i = 0; i < 1000; ++i)
        wide += "[],";
    wide += "[]]";
    EXPECT_TRUE(parseJsonWithin(wide, 2));
    // Ten million levels are refused at the third, without building any of them.
    EXPECT_FALSE(parseJsonWithin(std::string(10'000'000, '['), 2));
}

TEST(JsonLine, PeeksOnlyTheTopLevelKey)
{
    EXPECT_EQ(peekTopLevelString(R"({"cmd":"a"})", "cmd", 4), std::optional<std::string>("a"));
    EXPECT_EQ(
        peekTopLevelString(R"({"x":{"cmd":"inner"},"cmd":"outer"})", "cmd", 4), std::optional<std::string>("outer"));
    EXPECT_EQ(peekTopLevelString(R"({"x":{"cmd":"inner"}})", "cmd", 4), std::nullopt);
    EXPECT_EQ(peekTopLevelString(R"([{"cmd":"in-array"}])", "cmd", 4), std::nullopt);
    EXPECT_EQ(peekTopLevelString(R"({"cmd":5})", "cmd", 4), std::nullopt);
    EXPECT_EQ(peekTopLevelString(R"({"other":"cmd","v":"x"})", "cmd", 4), std::nullopt);
    EXPECT_EQ(peekTopLevelString(R"({"cmd":["a"],"v":"x"})", "cmd", 4), std::nullopt);
    EXPECT_EQ(peekTopLevelString(std::string("{\"cmd\":\"a\"}\0", 12), "cmd", 4), std::nullopt);
}

TEST(RequestDecodeValues, EveryKnownKeyLandsInItsField)
{
    const auto r =
        decodeRequest(R"({"cmd":"sync-share-request","code":"C","peer":"P","kind":"image","text":"T",)"
                      R"("data":"aGk=","files":[{"name":"f","isDir":true,"data":"aGk=","id":"i","size":7}],)"
                      R"("latest":"2","notes":"n","url":"u","folders":[{"name":"F","path":"/p","rw":true}],)"
                      R"("id":"ID","path":"/x","name":"N","isDir":true,"link":"L","pairId":"pr",)"
                      R"("localRoot":"lr","remoteRoot":"rr","direction":"both","excludes":["a","b"],)"
                      R"("propagateDeletes":true,"relPath":"rp","fromName":"fn","sourceRoot":"sr",)"
                      R"("sizeBytes":9007199254740993,"fileCount":12,"boundRoot":"br","byName":"bn","acquire":true})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cmd, "sync-share-request");
    EXPECT_EQ(r->code, "C");
    EXPECT_EQ(r->peer, "P");
    EXPECT_EQ(r->kind, "image");
    EXPECT_EQ(r->text, "T");
    EXPECT_EQ(r->data, "aGk=");
    ASSERT_EQ(r->files.size(), 1u);
    EXPECT_EQ(r->files[0].name, "f");
    EXPECT_TRUE(r->files[0].isDir);
    EXPECT_EQ(r->files[0].data, (p2p::Bytes { 'h', 'i' }));
    EXPECT_EQ(r->files[0].id, "i");
    EXPECT_EQ(r->files[0].size, 7);
    EXPECT_EQ(r->latest, "2");
    EXPECT_EQ(r->notes, "n");
    EXPECT_EQ(r->url, "u");
    ASSERT_EQ(r->folders.size(), 1u);
    EXPECT_EQ(r->folders[0].name, "F");
    EXPECT_EQ(r->folders[0].path, "/p");
    EXPECT_TRUE(r->folders[0].rw);
    EXPECT_EQ(r->id, "ID");
    EXPECT_EQ(r->path, "/x");
    EXPECT_EQ(r->name, "N");
    EXPECT_TRUE(r->isDir);
    EXPECT_EQ(r->link, "L");
    EXPECT_EQ(r->pairId, "pr");
    EXPECT_EQ(r->localRoot, "lr");
    EXPECT_EQ(r->remoteRoot, "rr");
    EXPECT_EQ(r->direction, "both");
    EXPECT_EQ(r->excludes, (std::vector<std::string> { "a", "b" }));
    EXPECT_TRUE(r->propagateDeletes);
    EXPECT_EQ(r->relPath, "rp");
    EXPECT_EQ(r->fromName, "fn");
    EXPECT_EQ(r->sourceRoot, "sr");
    EXPECT_EQ(r->sizeBytes, 9007199254740993); // above 2^53: must not pass through a double
    EXPECT_EQ(r->fileCount, 12);
    EXPECT_EQ(r->boundRoot, "br");
    EXPECT_EQ(r->byName, "bn");
    EXPECT_TRUE(r->acquire);
}

struct EncodeCase {
    const char *name;
    nlohmann::ordered_json value;
    std::string expected;
};

TEST(JsonLine, EscapesMarkupAndReplacesInvalidUtf8)
{
    const std::vector<EncodeCase> cases = {
        { "markup", { { "t", "<a href=\"x\">&</a>" } }, R"({"t":"\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e"})" },
        { "markup_in_key", { { "<k>", 1 } }, R"({"\u003ck\u003e":1})" },
        { "control_chars", { { "t", std::string("a\nb\t\x01") } }, R"({"t":"a\nb\t\u0001"})" },
        { "unicode_kept", { { "t", "café 東京 …" } }, "{\"t\":\"café 東京 …\"}" },
        { "invalid_utf8", { { "t", std::string("ok\xff\xfe!") } }, "{\"t\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD!\"}" },
        { "truncated_sequence", { { "t", std::string("x\xE6\x9D") } }, "{\"t\":\"x\xEF\xBF\xBD\"}" },
        { "empty_object", nlohmann::ordered_json::object(), "{}" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeJson(c.value), c.expected);
    }
}

TEST(JsonLine, RatesPrintWithoutFractionWhenWhole)
{
    EXPECT_EQ(encodeJson({ { "r", jsonRate(100.0) } }), R"({"r":100})");
    EXPECT_EQ(encodeJson({ { "r", jsonRate(1234.5) } }), R"({"r":1234.5})");
    EXPECT_EQ(encodeJson({ { "r", jsonRate(0.25) } }), R"({"r":0.25})");
}

TEST(ReplyRecord, PlainSuccessAndErrorCarryTheAlwaysKeys)
{
    EXPECT_EQ(encodeJson(toJson(ControlReply::success())),
        R"({"ok":true,"paused":false,"sharing":false,"pairingOpen":false})");
    EXPECT_EQ(encodeJson(toJson(ControlReply::failure("bad request"))),
        R"({"ok":false,"error":"bad request","paused":false,"sharing":false,"pairingOpen":false})");
}

TEST(ReplyRecord, EveryKeyInOrder)
{
    ControlReply r;
    r.ok = true;
    r.error = "e";
    r.reason = "wrong-code";
    r.peer = "P";
    r.name = "N";
    r.port = 4321;
    r.pass = "S";
    PairedRow d;
    d.id = PeerId::parse("12D3KooWJWoaqZhDaoEFshF7Rh1bpY9ohihFhzcW6d69Lr2NASuq").value();
    d.name = "Device x";
    r.devices = { d };
    r.fileId = "F";
    r.size = 9;
    r.isDir = true;
    r.link = "vlb1:x";
    r.reachable = true;
    r.rateIn = 1.5;
    r.rateOut = 2;
    r.paused = true;
    r.code = "C";
    r.sharing = true;
    r.pairingOpen = true;
    r.shareDevices = { { "D", "Device x", {} } };
    r.pending = { { "I", "Dev", "123456" } };
    EXPECT_EQ(encodeJson(toJson(r)),
        R"({"ok":true,"error":"e","reason":"wrong-code","peer":"P","name":"N","port":4321,"pass":"S",)"
        R"("devices":[{"peer":"12D3KooWJWoaqZhDaoEFshF7Rh1bpY9ohihFhzcW6d69Lr2NASuq","name":"Device x","connected":false,"confirm":"","overLAN":false,"relayed":false,"paused":false}],)"
        R"("fileID":"F","size":9,"isDir":true,"link":"vlb1:x","reachable":true,"rateIn":1.5,"rateOut":2,"paused":true,)"
        R"("code":"C","sharing":true,"pairingOpen":true,"shareDevices":[{"peer":"D","name":"Device x","folders":[]}],)"
        R"("pending":[{"id":"I","name":"Dev","sas":"123456"}]})");
}

TEST(ReplyRecord, DeviceInfoWritesIfSetKeysOnlyWhenSet)
{
    PairedRow d;
    d.id = PeerId::parse("12D3KooWRndVhVZPCiQwHBBBdg769GyrPUW13zxwqQyf9r3ANaba").value();
    d.name = "Mac";
    d.connected = true;
    d.confirm = "042042";
    d.ip = "10.0.0.2";
    d.transport = "TCP";
    d.overLan = true;
    d.relayed = true;
    d.paused = true;
    d.version = "1.2";
    d.product = "velmora";
    d.collabSync = true;
    d.lastBeatUnix = 1700000000;
    d.rateIn = 10;
    d.rateOut = 0.5;
    d.totalIn = 100;
    d.totalOut = 200;
    EXPECT_EQ(encodeJson(toJson(d)),
        R"({"peer":"12D3KooWRndVhVZPCiQwHBBBdg769GyrPUW13zxwqQyf9r3ANaba","name":"Mac","connected":true,"confirm":"042042","ip":"10.0.0.2","transport":"TCP",)"
        R"("overLAN":true,"relayed":true,"paused":true,"version":"1.2","product":"velmora","collabSync":true,)"
        R"("lastBeat":1700000000,"rateIn":10,"rateOut":0.5,"totalIn":100,"totalOut":200})");
}

struct EventCase {
    const char *name;
    nlohmann::ordered_json event;
    std::string expected;
};

std::vector<EventCase> eventCases()
{
    ClipboardItem text;
    text.kind = "text";
    text.text = "<b>hi</b> & bye";
    text.from = "Anna's Mac";
    text.fromPeer = "12D3KooP";
    ClipboardItem image;
    image.kind = "image";
    image.data = { 0x89, 'P', 'N', 'G' };
    image.unixTime = 1700000001;
    ClipboardItem files;
    files.kind = "files";
    files.files = { { "a.txt", false, { 'h', 'i' }, "id1", 2 }, { "dir", true, {}, "", 0 } };
    ClipboardItem empty;
    ClipboardItem badUtf8;
    badUtf8.kind = "text";
    badUtf8.text = std::string("a\xC3(b");
    badUtf8.from = std::string("\xff");

    TransferEvent t { "P", "f.bin", "send", 0, 0, false, false, "", "" };
    TransferEvent fetched { "P", "f.bin", "receive", 0, 0, true, true, "/s/ruzoda-received/pulled/f.bin", "id9" };
    TransferEvent fetchFailed { "P", "f.bin", "receive", 0, 0, true, false, "", "id9" };

    ShareRequest req { "pair1", "Anna", "/src", "Docs", 0, 0, "push", {}, false, 1700000002 };
    ShareRequest fullReq { "pair1", "Anna", "/src", "Docs", 5000000000, 3, "both", { "*.tmp" }, true, 1700000002 };

    return {
        { "clipboard_text",
            clipboardEvent(text),
            R"({"event":"clipboard","clip":{"kind":"text","text":"\u003cb\u003ehi\u003c/b\u003e \u0026 bye","from":"Anna's Mac","fromPeer":"12D3KooP"}})" },
        { "clipboard_image",
            clipboardEvent(image),
            R"({"event":"clipboard","clip":{"kind":"image","data":"iVBORw==","unix":1700000001}})" },
        { "clipboard_files",
            clipboardEvent(files),
            R"({"event":"clipboard","clip":{"kind":"files","files":[{"name":"a.txt","isDir":false,"data":"aGk=","id":"id1","size":2},{"name":"dir","isDir":true}]}})" },
        { "clipboard_empty", clipboardEvent(empty), R"({"event":"clipboard","clip":{"kind":""}})" },
        { "clipboard_invalid_utf8",
            clipboardEvent(badUtf8),
            "{\"event\":\"clipboard\",\"clip\":{\"kind\":\"text\",\"text\":\"a\xEF\xBF\xBD(b\",\"from\":"
            "\"\xEF\xBF\xBD\"}}" },
        { "status", statusEvent(), R"({"event":"status"})" },
        { "transfer_zero",
            transferEvent(t),
            R"({"event":"transfer","transfer":{"peer":"P","name":"f.bin","dir":"send","sent":0,"total":0,"done":false,"ok":false}})" },
        { "fetch_done_ok",
            fetchDoneEvent(fetched),
            R"({"event":"fetch-done","transfer":{"peer":"P","name":"f.bin","dir":"receive","sent":0,"total":0,"done":true,"ok":true,"path":"/s/ruzoda-received/pulled/f.bin","id":"id9"}})" },
        { "fetch_done_failed",
            fetchDoneEvent(fetchFailed),
            R"({"event":"fetch-done","transfer":{"peer":"P","name":"f.bin","dir":"receive","sent":0,"total":0,"done":true,"ok":false,"id":"id9"}})" },
        { "sync_status_zero",
            syncStatusEvent({ "p", "Waiting", 0, 0 }),
            R"({"event":"sync-status","syncStatus":{"pairId":"p","state":"Waiting","lastSyncedUnix":0,"pendingCount":0}})" },
        { "sync_status",
            syncStatusEvent({ "p", "Syncing…", 1700000000, 4 }),
            R"({"event":"sync-status","syncStatus":{"pairId":"p","state":"Syncing…","lastSyncedUnix":1700000000,"pendingCount":4}})" },
        { "sync_issue_no_hint",
            syncIssueEvent({ "p", "disk full", "" }),
            R"({"event":"sync-issue","syncIssue":{"pairId":"p","message":"disk full"}})" },
        { "sync_issue_hint",
            syncIssueEvent({ "p", "m", "a/<b>" }),
            R"({"event":"sync-issue","syncIssue":{"pairId":"p","message":"m","pathHint":"a/\u003cb\u003e"}})" },
        { "sync_applied_zero",
            syncAppliedEvent({ "", "", 0 }),
            R"({"event":"sync-applied","syncApplied":{"root":"","rel":"","mtimeUnix":0}})" },
        { "sync_conflict_no_copy",
            syncConflictEvent({ "p", "a.txt", "remote", "" }),
            R"({"event":"sync-conflict","syncConflict":{"pairId":"p","rel":"a.txt","keptSide":"remote"}})" },
        { "sync_conflict_copy",
            syncConflictEvent({ "p", "a.txt", "remote", "/r/a.conflict-h-x.txt" }),
            R"({"event":"sync-conflict","syncConflict":{"pairId":"p","rel":"a.txt","keptSide":"remote","conflictCopyPath":"/r/a.conflict-h-x.txt"}})" },
        { "sync_lock_none_is_null",
            syncLockEvent({ "p", {} }),
            R"({"event":"sync-lock","lockChange":{"pairId":"p","locks":null}})" },
        { "sync_lock",
            syncLockEvent({ "p", { { "a.txt", "Anna", 1700000003 }, { "b", "", 0 } } }),
            R"({"event":"sync-lock","lockChange":{"pairId":"p","locks":[{"rel":"a.txt","by":"Anna","sinceUnix":1700000003},{"rel":"b","by":"","sinceUnix":0}]}})" },
        { "sync_delete",
            syncDeleteEvent({ "/r", "gone & done" }),
            R"({"event":"sync-delete","syncDelete":{"root":"/r","rel":"gone \u0026 done"}})" },
        { "share_request_minimal",
            shareRequestEvent({ "P", req }),
            R"({"event":"sync-share-request","shareRequest":{"peer":"P","pairId":"pair1","fromName":"Anna","sourceRoot":"/src","name":"Docs","sizeBytes":0,"fileCount":0,"direction":"push","createdUnix":1700000002}})" },
        { "share_request_full",
            shareRequestEvent({ "P", fullReq }),
            R"({"event":"sync-share-request","shareRequest":{"peer":"P","pairId":"pair1","fromName":"Anna","sourceRoot":"/src","name":"Docs","sizeBytes":5000000000,"fileCount":3,"direction":"both","excludes":["*.tmp"],"propagateDeletes":true,"createdUnix":1700000002}})" },
        { "share_result_declined",
            shareResultEvent({ "P", { "pair1", false, "", "", "" } }),
            R"({"event":"sync-share-result","shareResult":{"peer":"P","pairId":"pair1","granted":false}})" },
        { "share_result_granted",
            shareResultEvent({ "P", { "pair1", true, "/dst", "pull", "Ben" } }),
            R"({"event":"sync-share-result","shareResult":{"peer":"P","pairId":"pair1","granted":true,"boundRoot":"/dst","direction":"pull","byName":"Ben"}})" },
    };
}

TEST(EventRecord, EveryEventAsItsLine)
{
    for (const auto &c : eventCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeJson(c.event), c.expected);
    }
}

TEST(Base64, StandardWithPaddingOnly)
{
    EXPECT_EQ(decodeStdBase64("aGk="), (p2p::Bytes { 'h', 'i' }));
    EXPECT_EQ(decodeStdBase64(""), p2p::Bytes {});
    EXPECT_FALSE(decodeStdBase64("aGk")); // padding missing
    EXPECT_FALSE(decodeStdBase64("a-_=")); // URL alphabet
    EXPECT_FALSE(decodeStdBase64("****"));
}

} // namespace
