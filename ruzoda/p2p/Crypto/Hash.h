#pragma once

#include <array>

#include "p2p/Core/Bytes.h"

namespace ruzoda::p2p
{

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(BytesView data);

// SHA-256 over data that arrives in pieces.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void update(BytesView data);
    Digest final();

private:
    void *m_ctx;
};
Digest hmacSha256(BytesView key, BytesView data);

} // namespace ruzoda::p2p
