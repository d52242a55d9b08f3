#pragma once

#include <QString>

// The names the two Macs of a pair give each other.
namespace SyncNames
{

// The partner, when a record or event names no one.
inline constexpr auto kOtherMac = u"the other Mac";

// This Mac's name in its answers and locks: the computer name, read afresh, else "This Mac".
QString thisMacName();

} // namespace SyncNames
