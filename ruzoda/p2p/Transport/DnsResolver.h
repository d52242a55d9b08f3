#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Context.h"
#include "p2p/Multiaddr/Multiaddr.h"

namespace ruzoda::p2p
{

// DNS multiaddresses through the system's resolver: "/dns4/<name>…", "/dns6/<name>…" and "/dns/<name>…"
// become the same address with each IP of the name (getaddrinfo), and "/dnsaddr/<name>…" becomes the
// addresses the TXT records of "_dnsaddr.<name>" list ("dnsaddr=<multiaddr>", res_nquery), followed
// into nested dnsaddr names a few levels deep. A dnsaddr with a peer id keeps only the records of
// that peer. Lookups block, so the awaitable form runs them on a thread of their own.
class DnsResolver
{
public:
    static constexpr std::size_t kMaxResults = 32;
    static constexpr int kMaxDepth = 4;

    static bool isDns(const Multiaddr &addr);
    // Blocking; addresses without a DNS part come back as they are. Names that do not resolve give
    // nothing, never an error the caller must handle.
    static std::vector<Multiaddr> resolveBlocking(const Multiaddr &addr);
    // On a thread of its own; the result when the context ends first is empty.
    static asio::awaitable<std::vector<Multiaddr>> resolve(Context context, Multiaddr addr);
};

} // namespace ruzoda::p2p
