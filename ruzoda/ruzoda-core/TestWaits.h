#pragma once

#include <chrono>

namespace ruzoda
{

// A wait a test may shorten: in a test build the environment variable `name` (whole seconds, 1 up to
// `normal`) replaces `normal`; any other value, and every other build, keeps `normal`. Read once per call.
std::chrono::seconds testWait(const char *name, std::chrono::seconds normal);

// A behaviour a test may switch on: in a test build, whether the environment variable `name` is "1";
// false in every other build.
bool testFlag(const char *name);

} // namespace ruzoda
