/*
 * Builds whole messages out of a stream that hands over bytes in pieces of any size. The
 * length-prefixed reader combines the varint and exact readers, and the writer produces the same
 * framing. Stream errors are passed on to the caller as results.
 */
#include "p2p/Core/ByteStream.h"

#include "p2p/Encoding/Varint.h"

namespace ruzoda::p2p
{

// With n of 0 it returns empty without touching the stream. An end before the first byte keeps the
// stream's own error; only a partly read message is called truncated.
asio::awaitable<P2pResult<Bytes>> readExact(ByteStream &stream, std::size_t n)
{
    Bytes out(n);
    std::size_t got = 0;
    while (got < n) {
        auto r = co_await stream.readSome(std::span(out).subspan(got));
        if (!r) {
            if (r.error().kind == Error::Kind::Eof && got > 0)
                co_return failWith<Bytes>(Error("message is truncated", Error::Kind::Eof));
            co_return failWith<Bytes>(r.error());
        }
        got += r.value();
    }
    co_return out;
}

// For 300 the bytes are 0xAC 0x02: after the first, decoding reports truncation and the loop reads
// on; after the second it yields 300. Errors other than truncation end the loop, as more bytes
// could not help.
asio::awaitable<P2pResult<std::uint64_t>> readVarint(ByteStream &stream)
{
    Bytes bytes;
    while (true) {
        std::uint8_t byte = 0;
        auto r = co_await stream.readSome(std::span(&byte, 1));
        if (!r) {
            if (r.error().kind == Error::Kind::Eof && !bytes.empty())
                co_return failWith<std::uint64_t>(Error("varint is truncated", Error::Kind::Eof));
            co_return failWith<std::uint64_t>(r.error());
        }
        bytes.push_back(byte);
        auto decoded = Varint::decode(bytes);
        if (decoded)
            co_return decoded.value().value;
        if (!Varint::isTruncated(decoded.error()))
            co_return failWith<std::uint64_t>(decoded.error());
    }
}

asio::awaitable<P2pResult<Bytes>> readLengthPrefixed(ByteStream &stream, std::size_t max)
{
    auto length = co_await readVarint(stream);
    if (!length)
        co_return failWith<Bytes>(length.error());
    // Checked before readExact() allocates, so the peer's claimed length cannot demand more than
    // max bytes of memory.
    if (length.value() > max)
        co_return fail<Bytes>(
            "message of " + std::to_string(length.value()) + " bytes is over the limit of " + std::to_string(max));
    co_return co_await readExact(stream, static_cast<std::size_t>(length.value()));
}

asio::awaitable<P2pResult<void>> writeLengthPrefixed(ByteStream &stream, BytesView data)
{
    // Prefix and data go out as one buffer in a single write.
    Bytes frame = Varint::encode(data.size());
    append(frame, data);
    co_return co_await stream.write(frame);
}

asio::awaitable<P2pResult<Bytes>> readToEnd(ByteStream &stream, std::size_t max)
{
    Bytes out;
    std::uint8_t buffer[16384];
    while (true) {
        auto r = co_await stream.readSome(buffer);
        if (!r) {
            if (r.error().kind == Error::Kind::Eof)
                co_return out;
            co_return failWith<Bytes>(r.error());
        }
        // Exactly max bytes are accepted; the check comes before the insert, so the result never
        // grows past max.
        if (out.size() + r.value() > max)
            co_return fail<Bytes>("message is over the limit of " + std::to_string(max) + " bytes");
        out.insert(out.end(), buffer, buffer + r.value());
    }
}

} // namespace ruzoda::p2p
