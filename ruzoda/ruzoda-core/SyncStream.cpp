/*
 * Holds the steps for talking over a sync stream and for opening a pair's folder. Outgoing frames
 * pass through encodeSyncCtl to the JSON writer, incoming ones through the JSON reader to
 * decodeSyncCtl, so a failed read and a malformed frame reach the caller in the same result type.
 */
#include "ruzoda-core/SyncStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "ruzoda-core/DaemonLog.h"
#include "ruzoda-core/JsonFrame.h"

namespace ruzoda::syncstream
{

std::string quoted(const std::string &text)
{
    return formatLog("%q", { LogValue(text) });
}

std::string lastElement(const std::string &rel)
{
    // A trailing slash gives an empty name.
    const auto slash = rel.find_last_of('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

SyncCtl frameOf(const char *type)
{
    SyncCtl f;
    f.t = type;
    return f;
}

asio::awaitable<p2p::P2pResult<void>> sendFrame(p2p::ByteStream &stream, const SyncCtl &frame)
{
    co_return co_await writeJSON(stream, encodeSyncCtl(frame));
}

asio::awaitable<p2p::P2pResult<SyncCtl>> readFrame(p2p::ByteStream &stream)
{
    auto json = co_await readJSON(stream);
    if (!json)
        co_return p2p::failWith<SyncCtl>(json.error());
    co_return decodeSyncCtl(json.value());
}

std::unique_ptr<std::uint8_t[]> chunkBuffer(std::size_t bytes)
{
    // std::make_unique would zero the bytes, hence the plain `new[]`; a request for 0 still gets
    // one byte.
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[std::max<std::size_t>(bytes, 1)]);
}

asio::awaitable<p2p::P2pResult<void>> discard(p2p::ByteStream &stream, std::int64_t n)
{
    const std::size_t capacity = static_cast<std::size_t>(std::min<std::int64_t>(n, kChunk));
    const auto buffer = chunkBuffer(capacity);
    while (n > 0) {
        // Asks for no more than is left, because the bytes after that belong to the next frame.
        // For 300 KiB it asks for 256 KiB, then for the remaining 44; short reads only add rounds.
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(n, kChunk));
        auto got = co_await stream.readSome(std::span<std::uint8_t>(buffer.get(), want));
        if (!got)
            co_return p2p::failWith(got.error());
        n -= static_cast<std::int64_t>(got.value());
    }
    co_return p2p::ok();
}

p2p::P2pResult<BeneathFolder> openSyncRoot(const std::string &root)
{
    // A NUL would cut the path short once it is passed on as a C string, and so name another
    // folder.
    if (root.empty() || root.find('\0') != std::string::npos)
        return p2p::fail<BeneathFolder>("folder " + quoted(root) + ": " + std::strerror(EINVAL));
    auto opened = BeneathFolder::openFollowing(root);
    if (!opened)
        return p2p::fail<BeneathFolder>("folder " + root + ": " + opened.error().text);
    return opened;
}

} // namespace ruzoda::syncstream
