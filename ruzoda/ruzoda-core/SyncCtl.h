#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "p2p/Core/Error.h"

namespace ruzoda
{

// The frames of the sync stream, each one JSON frame (JsonFrame.h). A "push" frame is followed by
// exactly `size` raw bytes of the file.
namespace syncframe
{
inline constexpr const char *kManifestReq = "manifest-req";
inline constexpr const char *kManifest = "manifest";
inline constexpr const char *kPush = "push";
inline constexpr const char *kDelete = "delete";
inline constexpr const char *kBye = "bye";
inline constexpr const char *kDone = "done";
inline constexpr const char *kShareRequest = "share-request";
inline constexpr const char *kShareResult = "share-result";
inline constexpr const char *kLockAcquire = "lock-acquire";
inline constexpr const char *kLockRelease = "lock-release";
inline constexpr const char *kShareAck = "share-ack";
} // namespace syncframe

// Manifest frames stay far below the 1 MiB frame limit with this many entries.
inline constexpr std::size_t kManifestFrameEntries = 500;

// One file of a folder as the other side sees it.
struct SyncManifestEntry {
    std::string rel; // "/" between elements
    std::int64_t size = 0;
    std::int64_t mtimeUnix = 0;
    // The content's digest: named only in a two-way pair's listing that answers pushes, for the pushed
    // files; empty otherwise, and from peers that never name it.
    std::string hash;

    bool operator==(const SyncManifestEntry &) const = default;
};

// One frame; every member is left out of the JSON when empty, false or zero, except `t`.
struct SyncCtl {
    std::string t;
    std::string root;
    std::vector<std::string> excl;
    std::vector<SyncManifestEntry> entries;
    bool more = false;
    std::string rel;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    std::int64_t clock = 0;
    // A push's: the digest of the version the pushing side last agreed on for the file, so the receiving
    // side tells an edit made on top of what it holds from one made beside it. Older peers send none.
    std::string base;
    std::optional<nlohmann::json> payload; // the body of a share or lock frame, as it came
};

// A path under "rel", and under "relBytes" its bytes in base64 when they are not UTF-8 (the text then has
// U+FFFD in place of the odd bytes and may name another file); relOf reads it back, bytes first.
void putRel(nlohmann::json &object, const std::string &rel);
std::string relOf(const nlohmann::json &object);

nlohmann::json encodeSyncCtl(const SyncCtl &frame);
// Members of the wrong type fail the frame ("bad sync frame: bad <key>"); a null reads as absent. Manifest
// entries whose path could not name a file inside the folder, or whose size is negative, are skipped.
p2p::P2pResult<SyncCtl> decodeSyncCtl(const nlohmann::json &json);

// A relative path another device may name inside a folder: not empty, not absolute, no NUL and no ".."
// element.
bool isSafeRel(const std::string &rel);

} // namespace ruzoda
