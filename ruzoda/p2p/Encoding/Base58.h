#pragma once

#include <string>
#include <string_view>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// base58btc (the Bitcoin alphabet), the text form of peer ids.
class Base58
{
public:
    static std::string encode(BytesView bytes);
    static P2pResult<Bytes> decode(std::string_view text);
};

} // namespace ruzoda::p2p
