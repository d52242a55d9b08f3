#pragma once

#include <string_view>

namespace ruzoda
{

// The text without white space (blank, tab, line breaks, vertical tab, form feed) at either end.
std::string_view trimSpace(std::string_view text);

} // namespace ruzoda
