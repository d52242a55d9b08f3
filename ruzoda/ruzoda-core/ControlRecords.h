#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ruzoda-core/Clipboard.h"
#include "ruzoda-core/NodeControl.h"

namespace ruzoda
{

// One file of a clipboard-share request; `data` arrives as standard base64 text.
struct WireFile {
    std::string name;
    bool isDir = false;
    p2p::Bytes data;
    std::string id;
    std::int64_t size = 0;
};

// One shared folder as the channel and shares.json carry it.
struct WireFolder {
    std::string name;
    std::string path;
    bool rw = false;
};

// One request line. Absent keys read as empty, zero or false.
struct ControlRequest {
    std::string cmd;
    std::string code;
    std::string peer;
    std::string kind;
    std::string text;
    std::string data;
    std::vector<WireFile> files;
    std::string latest;
    std::string notes;
    std::string url;
    std::vector<WireFolder> folders;
    std::string id;
    std::string path;
    std::string name;
    bool isDir = false;
    std::string link;
    std::string pairId;
    std::string localRoot;
    std::string remoteRoot;
    std::string direction;
    std::vector<std::string> excludes;
    bool propagateDeletes = false;
    std::string relPath;
    // relPath's bytes in base64, sent beside its text when the name is not UTF-8 (the text then names
    // its U+FFFD twin); decodeRequest puts them in relPath.
    std::string relPathBytes;
    std::string fromName;
    std::string sourceRoot;
    std::int64_t sizeBytes = 0;
    std::int64_t fileCount = 0;
    std::string boundRoot;
    std::string byName;
    bool acquire = false;
};

// Requests are flat: an object, its lists and their objects. Extra nesting is allowed for unknown keys.
inline constexpr std::size_t kMaxRequestDepth = 8;
// Only commands that carry data (clipboard items) may be longer than this.
inline constexpr std::size_t kMaxPlainRequestBytes = 1024 * 1024;
// A data command's line: the largest clipboard item a sender shares (kMaxClipItemBytes of content) as
// base64 (180,005,548 bytes in all), plus a plain line's room for everything else.
inline constexpr std::size_t kMaxDataRequestBytes
    = (static_cast<std::size_t>(kMaxClipItemBytes) + 2) / 3 * 4 + kMaxPlainRequestBytes;
// No more values than a plain line can hold ("0," each): the data exemption adds bytes, not values, so
// a long line of tiny values can't make the parser build hundreds of millions of them.
inline constexpr std::size_t kMaxRequestValues = kMaxPlainRequestBytes / 2;

// None for an empty line, text that is not JSON, or a known key holding a value of the wrong type
// (a fraction for an integer included); also for a line with a NUL byte, one nesting deeper than
// kMaxRequestDepth, one holding more than kMaxRequestValues values, one longer than kMaxDataRequestBytes
// or one longer than kMaxPlainRequestBytes whose command carries no data; all are refused before the
// line is parsed whole. Unknown
// keys are ignored; null reads as absent.
std::optional<ControlRequest> decodeRequest(std::string_view line);

struct DeviceShares {
    std::string peer;
    std::string name;
    std::vector<WireFolder> folders;
};

struct PendingView {
    std::string id;
    std::string name;
    std::string sas;
};

// One reply line; keys marked "if set" in the channel are left out when empty, zero or false.
struct ControlReply {
    bool ok = false;
    std::string error;
    std::string reason;
    std::string peer;
    std::string name;
    int port = 0;
    std::string pass; // the mount listener's secret
    std::vector<PairedRow> devices; // written as `deviceInfo` records
    std::string fileId;
    std::int64_t size = 0;
    bool isDir = false;
    std::string link;
    bool reachable = false;
    double rateIn = 0;
    double rateOut = 0;
    bool paused = false;
    std::string code;
    bool sharing = false;
    bool pairingOpen = false;
    std::vector<DeviceShares> shareDevices;
    std::vector<PendingView> pending;

    static ControlReply success()
    {
        ControlReply r;
        r.ok = true;
        return r;
    }
    static ControlReply failure(std::string text)
    {
        ControlReply r;
        r.error = std::move(text);
        return r;
    }
};

nlohmann::ordered_json toJson(const ControlReply &reply);
nlohmann::ordered_json toJson(const PairedRow &device);
nlohmann::ordered_json toJson(const WireFolder &folder);
nlohmann::ordered_json toJson(const std::vector<WireFolder> &folders);
// One folder object into `folder`: a null key is left as it is, a key of the wrong type is false and
// unknown keys are skipped, as in a request.
bool decodeWireFolder(const nlohmann::json &value, WireFolder &folder);

// The transfer payload of `transfer` and `fetch-done`.
struct TransferEvent {
    std::string peer;
    std::string name;
    std::string dir;
    std::int64_t sent = 0;
    std::int64_t total = 0;
    bool done = false;
    bool ok = false;
    std::string path;
    std::string id;
};

// The event line builders, one per event; each returns the whole object with `event` first.
nlohmann::ordered_json clipboardEvent(const ClipboardItem &item);
nlohmann::ordered_json statusEvent();
nlohmann::ordered_json transferEvent(const TransferEvent &transfer);
nlohmann::ordered_json fetchDoneEvent(const TransferEvent &transfer);
nlohmann::ordered_json syncStatusEvent(const SyncStatus &status);
nlohmann::ordered_json syncIssueEvent(const SyncIssue &issue);
nlohmann::ordered_json syncAppliedEvent(const SyncApplied &applied);
nlohmann::ordered_json syncConflictEvent(const SyncConflict &conflict);
nlohmann::ordered_json syncLockEvent(const LockChange &change);
nlohmann::ordered_json syncDeleteEvent(const SyncDelete &deletion);
nlohmann::ordered_json shareRequestEvent(const ShareRequestFrom &request);
nlohmann::ordered_json shareResultEvent(const ShareResultFrom &result);

// Standard base64 with padding, as the channel carries bytes; none when the text isn't that.
std::optional<p2p::Bytes> decodeStdBase64(std::string_view text);
std::string encodeStdBase64(const p2p::Bytes &bytes);

} // namespace ruzoda
