#pragma once

#include <string_view>

namespace ruzoda
{

// Writes every byte, retrying after signals and short writes; false when the descriptor refuses more.
bool writeAll(int fd, std::string_view bytes);

} // namespace ruzoda
