#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "p2p/Core/ByteStream.h"
#include "p2p/Core/Error.h"
#include "p2p/Peer/PeerId.h"
#include "ruzoda-core/NodeControl.h"

namespace ruzoda
{

// The clipboard stream carries one frame: a 4-byte big-endian length, then the JSON of one item.
inline constexpr std::int64_t kMaxClipItemBytes = 134217728; // content size a sender accepts to share
inline constexpr std::size_t kMaxClipSendFrame = 134217728;
inline constexpr std::size_t kMaxClipRecvFrame = 67108864;
inline constexpr std::size_t kClipPiece = 524288;
// Frames from this size on report progress after every piece.
inline constexpr std::size_t kLargeClipFrame = 2097152;
inline constexpr const char *kIncomingFile = "incoming file";

using ProgressFn = std::function<void(const TransferProgress &)>;

// "name" of the one file, "files", "<n> items", "an image", or "text" for every other kind.
std::string clipLabel(const ClipboardItem &item);
// Bytes of text, image and every file's name and content.
std::int64_t clipContentSize(const ClipboardItem &item);

// The peer wire form: `kind` always, `text`, `data`, `files`, `from` and `unix` only when set; the
// sender's peer id never travels. Byte strings are written as base64 straight into the text, so a large
// item is not held twice more while it is encoded.
std::string encodeClipboardItem(const ClipboardItem &item);
// None when the text is not an object of that form (a member of the wrong type, `data` not base64).
std::optional<ClipboardItem> decodeClipboardItem(std::string_view json);

// Writes one frame in 512 KiB pieces; progress (for "files" and "image" only) goes to `progress`.
asio::awaitable<p2p::P2pResult<void>> sendClipboardFrame(
    p2p::ByteStream &stream, const p2p::PeerId &target, const ClipboardItem &item, const ProgressFn &progress);
// Reads one frame of at most `maxLength` bytes from `remote`, reporting the progress of large frames.
asio::awaitable<p2p::P2pResult<ClipboardItem>> recvClipboardFrame(
    p2p::ByteStream &stream, std::size_t maxLength, const p2p::PeerId &remote, const ProgressFn &progress);

// At most 30 accepted items per device in any 60 seconds; refused items do not count. Not locked: the
// node calls it under its mutex with its loop clock.
class ClipIngestLimiter
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxItems = 30;
    static constexpr auto kWindow = std::chrono::seconds(60);

    bool allow(const p2p::PeerId &peer, Clock::time_point now);

private:
    std::map<p2p::PeerId, std::deque<Clock::time_point>> m_times;
};

} // namespace ruzoda
