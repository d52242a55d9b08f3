#pragma once

#include <string>
#include <string_view>

#include "p2p/Core/Bytes.h"

namespace ruzoda::p2p::test
{

inline Bytes hex(std::string_view text)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

} // namespace ruzoda::p2p::test
