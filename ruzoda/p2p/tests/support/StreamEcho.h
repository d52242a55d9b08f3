#pragma once

// The echo tests' data: a pattern that differs by stream and position, written and read back
// over one stream while both ends keep a SHA-256 of what passed.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "p2p/Core/ByteStream.h"
#include "p2p/Crypto/Hash.h"

namespace ruzoda::p2p::test
{

// A misplaced or repeated piece changes the digest.
inline void pattern(std::uint64_t seed, std::uint64_t offset, std::span<std::uint8_t> out)
{
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint64_t x = seed * 0x9e3779b97f4a7c15ull + (offset + i) / 8 + 1;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        out[i] = static_cast<std::uint8_t>(x >> (8 * ((offset + i) % 8)));
    }
}

// Writes `size` bytes of the pattern, then FIN; "" or what failed. The stream is held by value
// so it lives as long as the coroutine.
template <typename StreamPtr>
asio::awaitable<std::string> echoWriter(StreamPtr stream, std::uint64_t seed, std::uint64_t size, Digest &sent)
{
    Sha256 hash;
    std::vector<std::uint8_t> chunk(100 * 1000);
    for (std::uint64_t pos = 0; pos < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - pos));
        pattern(seed, pos, std::span(chunk.data(), n));
        hash.update(BytesView(chunk.data(), n));
        if (auto w = co_await stream->write(BytesView(chunk.data(), n)); !w)
            co_return "write: " + w.error().text;
        pos += n;
    }
    sent = hash.final();
    if (auto c = co_await stream->closeWrite(); !c)
        co_return "closeWrite: " + c.error().text;
    co_return std::string();
}

// Reads to the peer's FIN; "" or what failed.
template <typename StreamPtr>
asio::awaitable<std::string> echoReader(StreamPtr stream, Digest &received, std::uint64_t &receivedBytes)
{
    Sha256 hash;
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (true) {
        auto n = co_await stream->readSome(buffer);
        if (!n) {
            received = hash.final();
            co_return n.error().kind == Error::Kind::Eof ? std::string() : "read: " + n.error().text;
        }
        hash.update(BytesView(buffer.data(), n.value()));
        receivedBytes += n.value();
    }
}

// Writes `payload`, then FIN, and reads what comes back up to the peer's FIN (at most `max`).
template <typename Stream>
asio::awaitable<P2pResult<Bytes>> sendAndReadBack(Stream &stream, const Bytes &payload, std::size_t max)
{
    if (auto w = co_await stream.write(payload); !w)
        co_return failWith<Bytes>(w.error());
    if (auto f = co_await stream.closeWrite(); !f)
        co_return failWith<Bytes>(f.error());
    co_return co_await readToEnd(stream, max);
}

} // namespace ruzoda::p2p::test
