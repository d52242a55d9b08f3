#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// Unsigned varint as multiformats defines it: LEB128, minimal, at most 9 bytes (63 bits).
class Varint
{
public:
    static constexpr std::size_t kMaxBytes = 9;

    struct Decoded {
        std::uint64_t value = 0;
        std::size_t length = 0;
    };

    static void encode(std::uint64_t value, Bytes &out);
    static Bytes encode(std::uint64_t value);
    // Fails on overlong, non-minimal and truncated input; "truncated" is the one a stream reader retries.
    static P2pResult<Decoded> decode(BytesView input);
    static bool isTruncated(const Error &error);
};

} // namespace ruzoda::p2p
