#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "ruzoda-core/BeneathFolder.h"

namespace ruzoda
{

// Reads the files a sync stream pushes, in the order they go out, on a thread of its own, and takes
// each one's SHA-256 on the way: the io thread only sends, while the disk and the digest work a few
// files ahead. At most `kAheadBytes` wait to be sent, so memory stays bounded. Each file is read once,
// and its digest is that of exactly the bytes handed over.
class SyncPushReader
{
public:
    static constexpr std::size_t kAheadBytes = 8 * 1024 * 1024;

    // For each file, in order: `Failed` alone when it could not be opened as a regular file beneath the
    // folder; else `Opened`, its `Chunk`s, then `End` (all of it was read) or `Failed` (it could not be
    // read to the size it had when opened).
    struct Piece {
        enum class Kind { Opened, Chunk, End, Failed };
        Kind kind = Kind::Failed;
        struct stat st {
        }; // Opened
        std::unique_ptr<std::uint8_t[]> bytes; // Chunk
        std::size_t size = 0;
        std::string digest; // End: 64 lowercase hexadecimal characters
        std::string error; // Failed
    };

    SyncPushReader(const asio::any_io_executor &executor, BeneathFolder root, std::vector<std::string> rels);
    // Stops reading (a file being read is left after its current chunk) and waits for the thread.
    ~SyncPushReader();
    SyncPushReader(const SyncPushReader &) = delete;
    SyncPushReader &operator=(const SyncPushReader &) = delete;

    // The next piece; none when the waiting coroutine was cancelled.
    asio::awaitable<std::optional<Piece>> next();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace ruzoda
