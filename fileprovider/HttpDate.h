#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "Entry.h"

// The fixed-length HTTP date (IMF-fixdate), "Sun, 06 Nov 1994 08:49:37 GMT": English names
// whatever the locale, GMT (or UTC) only. None for any other form. Safe from any thread.
std::optional<Timestamp> parseHttpDate(std::string_view text);
