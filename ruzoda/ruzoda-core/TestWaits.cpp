/*
 * Lets environment variables shorten waits and switch on behaviours in test builds; in others they
 * are not even read.
 */
#include "ruzoda-core/TestWaits.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace ruzoda
{

std::chrono::seconds testWait([[maybe_unused]] const char *name, std::chrono::seconds normal)
{
#ifdef VELMORA_TEST_BUILD
    const char *set = std::getenv(name);
    if (!set)
        return normal;
    const std::string_view text(set);
    long long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be the number, so "5s" is refused. With a `normal` of 30, "5" gives 5
    // seconds, while "0" and "31" keep 30.
    if (error == std::errc() && end == text.data() + text.size() && seconds >= 1 && seconds <= normal.count())
        return std::chrono::seconds(seconds);
#endif
    return normal;
}

bool testFlag([[maybe_unused]] const char *name)
{
#ifdef VELMORA_TEST_BUILD
    const char *set = std::getenv(name);
    return set && std::string_view(set) == "1";
#else
    return false;
#endif
}

} // namespace ruzoda
