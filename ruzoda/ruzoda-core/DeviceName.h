#pragma once

#include <string>

namespace ruzoda
{

// This device's name as peers see it: the host name trimmed, a final ".local" cut off, "Device" when
// nothing is left.
std::string deviceName(const std::string &hostName);
// The system's host name; empty when it cannot be had.
std::string systemHostName();

} // namespace ruzoda
