/*
 * Turns yamux headers into their 12 wire bytes and back, holding no state. The session's read loop
 * hands each received header to parseHeader and checks the length against its limits itself.
 * Outgoing frames are built by the factories and written by encodeHeader straight into a send
 * batch.
 */
#include "p2p/Muxer/YamuxFrame.h"

namespace ruzoda::p2p
{

namespace
{
std::uint32_t be32(const std::uint8_t *p)
{
    // Widened before shifting: a byte promotes to signed int, where a top byte of 0x80 or more
    // would reach the sign bit.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void put32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
} // namespace

P2pResult<YamuxFrame> YamuxFrame::parseHeader(BytesView header)
{
    // Must come first, as the fixed offsets below are read unchecked.
    if (header.size() != kHeaderLength)
        return fail<YamuxFrame>("yamux header must be 12 bytes");
    if (header[0] != 0)
        return fail<YamuxFrame>("yamux version " + std::to_string(header[0]) + " is not supported");
    if (header[1] > static_cast<std::uint8_t>(Type::GoAway))
        return fail<YamuxFrame>("unknown yamux frame type " + std::to_string(header[1]));
    YamuxFrame frame;
    frame.type = static_cast<Type>(header[1]);
    // Bytes 00 05 give 5, kSyn with kFin; unknown bits are kept.
    frame.flags = static_cast<std::uint16_t>((header[2] << 8) | header[3]);
    frame.streamId = be32(header.data() + 4);
    frame.length = be32(header.data() + 8);
    // Stream 0 on Data or WindowUpdate passes here; the session's handleFrame refuses it.
    if ((frame.type == Type::Ping || frame.type == Type::GoAway) && frame.streamId != 0)
        return fail<YamuxFrame>("yamux session frame names a stream");
    return frame;
}

// The caller provides kHeaderLength writable bytes at out.
void YamuxFrame::encodeHeader(std::uint8_t *out) const
{
    out[0] = 0;
    out[1] = static_cast<std::uint8_t>(type);
    out[2] = static_cast<std::uint8_t>(flags >> 8);
    out[3] = static_cast<std::uint8_t>(flags);
    put32(out + 4, streamId);
    put32(out + 8, length);
}

Bytes YamuxFrame::encode() const
{
    Bytes out(kHeaderLength);
    encodeHeader(out.data());
    return out;
}

YamuxFrame YamuxFrame::data(std::uint32_t id, std::uint16_t flags, std::uint32_t length)
{
    return { Type::Data, flags, id, length };
}

YamuxFrame YamuxFrame::windowUpdate(std::uint32_t id, std::uint16_t flags, std::uint32_t delta)
{
    return { Type::WindowUpdate, flags, id, delta };
}

YamuxFrame YamuxFrame::ping(std::uint16_t flags, std::uint32_t value)
{
    return { Type::Ping, flags, 0, value };
}

YamuxFrame YamuxFrame::goAway(std::uint32_t code)
{
    return { Type::GoAway, 0, 0, code };
}

} // namespace ruzoda::p2p
