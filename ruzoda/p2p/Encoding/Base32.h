#pragma once

#include <string>
#include <string_view>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// RFC 4648 base32 without padding, lower case as multibase's "b" writes it; decoding takes either case.
class Base32
{
public:
    static std::string encode(BytesView bytes);
    // The same five-bit grouping over another 32-symbol alphabet (the connecting codes use one).
    static std::string encode(BytesView bytes, std::string_view alphabet);
    static P2pResult<Bytes> decode(std::string_view text);
};

} // namespace ruzoda::p2p
