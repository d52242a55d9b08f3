#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "p2p/Core/Error.h"
#include "p2p/Core/ByteStream.h"
#include "ruzoda-core/BeneathFolder.h"
#include "ruzoda-core/SyncCtl.h"

namespace ruzoda::syncstream
{

// What both ends of a sync stream share in the node: frames, raw bytes, the pair's folder.

// Bytes of a file read or written at a time.
inline constexpr std::size_t kChunk = 256 * 1024;

std::string quoted(const std::string &text);
// The last path element ("a/b/c" → "c").
std::string lastElement(const std::string &rel);
SyncCtl frameOf(const char *type);
asio::awaitable<p2p::P2pResult<void>> sendFrame(p2p::ByteStream &stream, const SyncCtl &frame);
asio::awaitable<p2p::P2pResult<SyncCtl>> readFrame(p2p::ByteStream &stream);
// A chunk's buffer, not zeroed first: a sweep of many files takes one per file on each side.
std::unique_ptr<std::uint8_t[]> chunkBuffer(std::size_t bytes);
// Reads and drops exactly n bytes, so the next frame is read in step.
asio::awaitable<p2p::P2pResult<void>> discard(p2p::ByteStream &stream, std::int64_t n);
// The folder of a pair, which may itself be reached through a link; what lies beneath it never leads out.
p2p::P2pResult<BeneathFolder> openSyncRoot(const std::string &root);

} // namespace ruzoda::syncstream
