#pragma once

#include <string>
#include <string_view>

#include "p2p/Core/Error.h"

namespace ruzoda
{

// A fresh connecting code: "XXXX-XXXX-XXXX" over the 32 symbols "0123456789ABCDEFGHJKMNPQRSTVWXYZ",
// 60 random bits. Fails when the system's secure random source does.
p2p::P2pResult<std::string> newConnectingCode();

// The code formed from 15 random bytes (the first 12 of their 24 base-32 characters).
std::string connectingCodeFromBytes(std::string_view random15);

} // namespace ruzoda
