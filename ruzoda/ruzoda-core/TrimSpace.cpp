/*
 * Cuts white space off both ends and returns a view into the caller's characters, which must
 * outlive it.
 */
#include "ruzoda-core/TrimSpace.h"

namespace ruzoda
{

std::string_view trimSpace(std::string_view text)
{
    constexpr std::string_view kBlank = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

} // namespace ruzoda
