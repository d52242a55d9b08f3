#pragma once

#include <cstdint>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// The 12-byte yamux header (version, type, flags, stream id, length), big-endian, with no I/O.
struct YamuxFrame {
    enum class Type : std::uint8_t { Data = 0, WindowUpdate = 1, Ping = 2, GoAway = 3 };
    static constexpr std::uint16_t kSyn = 1;
    static constexpr std::uint16_t kAck = 2;
    static constexpr std::uint16_t kFin = 4;
    static constexpr std::uint16_t kRst = 8;
    static constexpr std::size_t kHeaderLength = 12;
    static constexpr std::uint32_t kGoAwayNormal = 0;
    static constexpr std::uint32_t kGoAwayProtocolError = 1;
    static constexpr std::uint32_t kGoAwayInternalError = 2;

    Type type = Type::Data;
    std::uint16_t flags = 0;
    std::uint32_t streamId = 0;
    std::uint32_t length = 0; // data length, window delta, ping value or go-away code

    static P2pResult<YamuxFrame> parseHeader(BytesView header);
    void encodeHeader(std::uint8_t *out) const;
    Bytes encode() const;

    static YamuxFrame data(std::uint32_t id, std::uint16_t flags, std::uint32_t length);
    static YamuxFrame windowUpdate(std::uint32_t id, std::uint16_t flags, std::uint32_t delta);
    static YamuxFrame ping(std::uint16_t flags, std::uint32_t value);
    static YamuxFrame goAway(std::uint32_t code);
};

} // namespace ruzoda::p2p
