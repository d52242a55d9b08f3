#pragma once

#include <cstdint>

namespace ruzoda
{

// Whole seconds since the Unix epoch, as times on the wire and in the state files are kept. A test
// build adds RUZODA_TEST_WALL_CLOCK_OFFSET seconds (read once), so a test can stand a day later.
std::int64_t wallClockUnix();

} // namespace ruzoda
