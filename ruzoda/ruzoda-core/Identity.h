#pragma once

#include <optional>
#include <string>

#include "p2p/Crypto/PrivateKey.h"

namespace ruzoda
{

// The device's private key in "identity.key" (libp2p protobuf form, mode 0600), made when the file does not
// exist. A file that does not decode, or exists but cannot be read, fails and is never replaced: a damaged
// or unreadable key must not silently give the device a new identity.
p2p::P2pResult<p2p::PrivateKey> loadOrCreateIdentity(const std::string &stateDir);

// The installation id in "appid": kept when it holds at least 16 characters after trimming, else 32 fresh
// lowercase hexadecimal digits written with mode 0600 (a failed write is ignored). Empty when no random
// bytes can be had.
std::string loadOrCreateAppId(const std::string &stateDir);

// `count` bytes from the system's secure random source.
std::optional<std::string> secureRandomBytes(std::size_t count);

} // namespace ruzoda
