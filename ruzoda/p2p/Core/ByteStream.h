#pragma once

#include <cstddef>
#include <span>

#include <asio/awaitable.hpp>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// A reliable, ordered byte stream: the TCP socket, the Noise-secured connection on it, and each yamux
// stream are one, so multistream-select and the protocols run on any of them.
class ByteStream
{
public:
    virtual ~ByteStream() = default;
    // At least one byte, or an error (Kind::Eof after the peer's orderly end, Kind::Reset after a reset).
    virtual asio::awaitable<P2pResult<std::size_t>> readSome(std::span<std::uint8_t> buffer) = 0;
    virtual asio::awaitable<P2pResult<void>> write(BytesView data) = 0;
    // As write, handing the buffer over: a stream that queues what it sends may keep it instead of a copy.
    virtual asio::awaitable<P2pResult<void>> writeOwned(Bytes data)
    {
        co_return co_await write(BytesView(data));
    }
    // Ends this side's writing; the peer reads the end after all data.
    virtual asio::awaitable<P2pResult<void>> closeWrite() = 0;
    // Ends the stream abruptly in both directions.
    virtual void reset() = 0;
};

// Exactly n bytes; an end before them is a "truncated" Kind::Eof error.
asio::awaitable<P2pResult<Bytes>> readExact(ByteStream &stream, std::size_t n);
// One unsigned varint read byte by byte, so nothing after it is consumed.
asio::awaitable<P2pResult<std::uint64_t>> readVarint(ByteStream &stream);
// A varint length then that many bytes; lengths above max are refused before reading.
asio::awaitable<P2pResult<Bytes>> readLengthPrefixed(ByteStream &stream, std::size_t max);
asio::awaitable<P2pResult<void>> writeLengthPrefixed(ByteStream &stream, BytesView data);
// Everything up to the peer's end, at most max bytes.
asio::awaitable<P2pResult<Bytes>> readToEnd(ByteStream &stream, std::size_t max);

} // namespace ruzoda::p2p
