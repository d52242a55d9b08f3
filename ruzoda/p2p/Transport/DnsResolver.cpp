/*
 * Expands an address by replacing its first DNS component and repeating until none is left. Host
 * names go through getaddrinfo and dnsaddr names through TXT records, whose addresses re-enter the
 * same recursion. One output list is shared by all branches, which makes the result limit and the
 * removal of duplicates hold for the whole lookup. The awaitable form runs this on a detached
 * thread and polls for its result.
 */
#include "p2p/Transport/DnsResolver.h"
#include "p2p/Transport/DnsaddrRecords.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>
#include <thread>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace ruzoda::p2p
{

namespace
{

// The longest wait between checks, so a finished lookup or a cancelled context is noticed about
// this late.
constexpr auto kPollPeriod = std::chrono::milliseconds(20);

bool isDnsCode(Multiaddr::Code code)
{
    return code == Multiaddr::Code::Dns || code == Multiaddr::Code::Dns4 || code == Multiaddr::Code::Dns6
        || code == Multiaddr::Code::DnsAddr;
}

// The address with its first component replaced by the IP.
Multiaddr withIp(const Multiaddr &addr, std::size_t index, const sockaddr *sa)
{
    // Works on a copy and swaps just the one component, so ports, transports and a peer id around
    // it stay.
    std::vector<Multiaddr::Component> parts = addr.components();
    if (sa->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(sa);
        // Socket addresses hold the IP in network byte order, which is copied byte for byte
        // without swapping.
        const auto *b = reinterpret_cast<const std::uint8_t *>(&in->sin_addr);
        parts[index] = { Multiaddr::Code::Ip4, Bytes(b, b + 4) };
    } else {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(sa);
        const auto *b = reinterpret_cast<const std::uint8_t *>(&in6->sin6_addr);
        parts[index] = { Multiaddr::Code::Ip6, Bytes(b, b + 16) };
    }
    return Multiaddr::fromComponents(parts);
}

std::vector<Multiaddr> resolveHost(const Multiaddr &addr, std::size_t index)
{
    const auto &c = addr.components()[index];
    const std::string name = toString(c.value);
    addrinfo hints {};
    hints.ai_family = c.code == Multiaddr::Code::Dns4 ? AF_INET : c.code == Multiaddr::Code::Dns6 ? AF_INET6 : AF_UNSPEC;
    // Without a socket type getaddrinfo would list the same IP once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    std::vector<Multiaddr> out;
    // A failed lookup leaves nothing to free, hence the early return.
    if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return out;
    for (addrinfo *i = found; i && out.size() < DnsResolver::kMaxResults; i = i->ai_next) {
        if (i->ai_family != AF_INET && i->ai_family != AF_INET6)
            continue;
        auto resolved = withIp(addr, index, i->ai_addr);
        if (std::find(out.begin(), out.end(), resolved) == out.end())
            out.push_back(std::move(resolved));
    }
    freeaddrinfo(found);
    return out;
}

// Declared ahead because it and resolveDnsaddr call each other.
void resolveInto(const Multiaddr &addr, int depth, std::vector<Multiaddr> &out);

void resolveDnsaddr(const Multiaddr &addr, std::size_t index, int depth, std::vector<Multiaddr> &out)
{
    const std::string name = "_dnsaddr." + toString(addr.components()[index].value);
    // The peer id at the end of the address, if it has one; it filters the records below.
    const auto wanted = addr.splitPeer().second;
    // A resolver state of its own, so lookups on several threads do not share one.
    struct __res_state state {};
    if (res_ninit(&state) != 0)
        return;
    std::vector<std::uint8_t> answer(kMaxDnsAnswer);
    const int n = res_nquery(&state, name.c_str(), ns_c_in, ns_t_txt, answer.data(), static_cast<int>(answer.size()));
    res_nclose(&state);
    // res_nquery may report the full answer's length even when it did not fit; such a cut-off
    // answer is dropped rather than parsed.
    if (n <= 0 || static_cast<std::size_t>(n) > answer.size())
        return;
    for (const auto &text : dnsaddrTexts(BytesView(answer.data(), static_cast<std::size_t>(n)))) {
        if (out.size() >= DnsResolver::kMaxResults)
            return;
        // One unreadable record is skipped, and the others still count.
        auto listed = Multiaddr::parse(text);
        if (!listed)
            continue;
        if (wanted && listed.value().splitPeer().second != wanted)
            continue;
        resolveInto(listed.value(), depth + 1, out);
    }
}

// Adds an address without DNS parts to `out`, or expands its first DNS part and calls itself on
// each result.
void resolveInto(const Multiaddr &addr, int depth, std::vector<Multiaddr> &out)
{
    const auto &parts = addr.components();
    std::size_t index = 0;
    while (index < parts.size() && !isDnsCode(parts[index].code))
        ++index;
    if (index == parts.size()) {
        if (out.size() < DnsResolver::kMaxResults && std::find(out.begin(), out.end(), addr) == out.end())
            out.push_back(addr);
        return;
    }
    // Depth starts at 0, so DNS parts are expanded at depths 0 to 3. An address that still has one
    // at depth 4 is dropped, which ends records that point at each other. Host lookups use up a
    // level too.
    if (depth >= DnsResolver::kMaxDepth)
        return;
    if (parts[index].code == Multiaddr::Code::DnsAddr) {
        resolveDnsaddr(addr, index, depth, out);
        return;
    }
    for (const auto &r : resolveHost(addr, index))
        resolveInto(r, depth + 1, out);
}

} // namespace

bool DnsResolver::isDns(const Multiaddr &addr)
{
    for (const auto &c : addr.components())
        if (isDnsCode(c.code))
            return true;
    return false;
}

std::vector<Multiaddr> DnsResolver::resolveBlocking(const Multiaddr &addr)
{
    std::vector<Multiaddr> out;
    resolveInto(addr, 0, out);
    return out;
}

asio::awaitable<std::vector<Multiaddr>> DnsResolver::resolve(Context context, Multiaddr addr)
{
    if (!isDns(addr))
        co_return std::vector<Multiaddr> { addr };
    // Shared by the thread and the coroutine. The lookup cannot be interrupted, so the thread may
    // finish after the coroutine has gone; the last owner frees this.
    struct Pending {
        std::mutex mutex;
        bool done = false;
        std::vector<Multiaddr> result;
    };
    auto pending = std::make_shared<Pending>();
    std::thread([pending, addr] {
        // The lookup runs before the lock is taken, so polling never waits for DNS.
        auto result = resolveBlocking(addr);
        std::lock_guard lock(pending->mutex);
        pending->result = std::move(result);
        pending->done = true;
    }).detach();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!context.cancelled() && !context.expired()) {
        {
            // The lock is released before the timer wait: a mutex must not be held across a
            // suspension, which may resume on another thread.
            std::lock_guard lock(pending->mutex);
            if (pending->done)
                co_return std::move(pending->result);
        }
        timer.expires_after(kPollPeriod);
        // A timer error comes back as a value instead of an exception, and the loop then checks
        // the context again.
        co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    co_return std::vector<Multiaddr>();
}

} // namespace ruzoda::p2p
