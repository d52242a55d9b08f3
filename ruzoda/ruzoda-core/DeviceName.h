#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ruzoda
{

// This device's name as peers see it: the host name trimmed, a final ".local" cut off, "Device" when
// nothing is left.
std::string deviceName(const std::string &hostName);
// A paired device's name as another device sent it, fit to store and show: control characters
// (C0, DEL, C1), bidirectional overrides, isolates and marks and bytes that are not UTF-8 removed,
// white space trimmed, at most kPeerNameLimit characters.
inline constexpr std::size_t kPeerNameLimit = 64;
std::string peerNameFromWire(std::string_view name);
// The system's host name; empty when it cannot be had.
std::string systemHostName();

} // namespace ruzoda
