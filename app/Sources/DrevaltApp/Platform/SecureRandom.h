#pragma once

#include <optional>

#include <QByteArray>

// Bytes from the system's cryptographically secure generator (OpenSSL's RAND_bytes).
namespace SecureRandom
{

// Nothing when the generator fails; callers never fall back to a weaker source.
std::optional<QByteArray> bytes(int count);

} // namespace SecureRandom
