/*
 * Reads the system clock in whole seconds; a test build adds an offset taken from the environment
 * on first use and kept for the rest of the process.
 */
#include "ruzoda-core/WallClock.h"

#include <chrono>
#include <cstdlib>
#include <string>

namespace ruzoda
{

namespace
{

#ifdef VELMORA_TEST_BUILD
std::int64_t testOffset()
{
    static const std::int64_t offset = [] {
        const char *text = std::getenv("RUZODA_TEST_WALL_CLOCK_OFFSET");
        if (!text || !*text)
            return std::int64_t(0);
        char *end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        // Trailing characters void the whole value: "86400" gives 86400, "86400s" gives 0.
        return *end == '\0' ? std::int64_t(value) : std::int64_t(0);
    }();
    return offset;
}
#endif

} // namespace

std::int64_t wallClockUnix()
{
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
#ifdef VELMORA_TEST_BUILD
    return now + testOffset();
#else
    return now;
#endif
}

} // namespace ruzoda
