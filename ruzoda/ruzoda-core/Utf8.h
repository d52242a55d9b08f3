#pragma once

#include <cstddef>
#include <string_view>

namespace ruzoda
{

// Length of the valid UTF-8 sequence at s[i] (1 for ASCII), or 0 when the byte there starts none.
std::size_t utf8Length(std::string_view s, std::size_t i);

bool isValidUtf8(std::string_view s);

} // namespace ruzoda
