#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ruzoda::p2p
{

using Bytes = std::vector<std::uint8_t>;
using BytesView = std::span<const std::uint8_t>;

inline Bytes toBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string toString(BytesView bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline void append(Bytes &out, BytesView more)
{
    out.insert(out.end(), more.begin(), more.end());
}

std::string toHex(BytesView bytes);

} // namespace ruzoda::p2p
