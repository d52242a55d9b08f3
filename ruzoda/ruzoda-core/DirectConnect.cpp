/*
 * Builds the direct link this device hands out and dials the peer named by a link or address the
 * user pastes. Going out, the host's addresses are filtered by reachability, ordered, cut to a few
 * and packed into the link text. Coming in, linkedPeer parses the text and refuses this device's
 * own id, and dialLinked then stores the addresses and connects. dialAndPair goes on from there to
 * pairing with a code, while dialAddr accepts a pinned peer and stops once connected.
 */
#include "ruzoda-core/DirectConnect.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "p2p/Encoding/Base64.h"
#include "ruzoda-core/Node.h"
#include "ruzoda-core/TrimSpace.h"

namespace ruzoda
{

namespace
{

using namespace std::chrono_literals;

constexpr std::size_t kMaxDirectAddrs = 4;
// Outlasts the 30 s dial, so the addresses are still in the peerstore when pairing follows the
// connect.
constexpr auto kLinkAddrTtl = 600s;
constexpr auto kLinkDialLimit = 30s;
constexpr const char *kOwnLink = "that link points back at this device";

} // namespace

bool reachableFromInternet(const p2p::Multiaddr &addr)
{
    if (addr.isPublic())
        return true;
#ifdef VELMORA_TEST_BUILD
    // Tests route documentation-range subnets between namespaces and let them stand for the internet.
    static const bool documentationRangesPublic = [] {
        // Read once, at the first address that is not public; a later change to the variable has
        // no effect in the same process.
        const char *on = std::getenv("RUZODA_TEST_DOC_RANGES_PUBLIC");
        return on && std::string(on) == "1";
    }();
    if (documentationRangesPublic)
        if (const auto ip = addr.valueText(p2p::Multiaddr::Code::Ip4))
            for (const char *range : { "192.0.2.", "198.51.100.", "203.0.113." })
                if (ip->starts_with(range))
                    return true;
#endif
    return false;
}

// The prefix decides the form. Text starting with it must decode as a link and never falls back to
// being read as an address, so a damaged link gets the link's own error text.
p2p::P2pResult<ParsedLink> parseDirectLink(const std::string &input)
{
    const std::string text(trimSpace(input));
    if (text.empty())
        return p2p::fail<ParsedLink>("paste the other device's direct link first");
    if (text.starts_with(kDirectLinkPrefix)) {
        auto decoded =
            p2p::Base64::decodeUrl(std::string_view(text).substr(std::string_view(kDirectLinkPrefix).size()));
        if (!decoded)
            return p2p::fail<ParsedLink>("that direct link is malformed");
        // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested
        // next.
        const auto payload = nlohmann::json::parse(decoded.value().begin(), decoded.value().end(), nullptr, false);
        if (payload.is_discarded() || !payload.is_object())
            return p2p::fail<ParsedLink>("that direct link is malformed");
        ParsedLink link;
        // A missing or null name is allowed and leaves link.name empty; any other type that is not
        // a string rejects the link.
        if (auto name = payload.find("name"); name != payload.end() && !name->is_null()) {
            if (!name->is_string())
                return p2p::fail<ParsedLink>("that direct link is malformed");
            link.name = name->get<std::string>();
        }
        std::vector<p2p::Multiaddr> addrs;
        if (auto list = payload.find("addrs"); list != payload.end() && !list->is_null()) {
            if (!list->is_array())
                return p2p::fail<ParsedLink>("that direct link is malformed");
            // Entries that are not strings or do not parse are skipped, so one address in a form
            // this device doesn't know leaves the others usable.
            for (const auto &item : *list)
                if (item.is_string())
                    if (auto addr = p2p::Multiaddr::parse(item.get<std::string>()))
                        addrs.push_back(addr.value());
        }
        // An address without a peer id fails the whole grouping, as the stack's grouping does.
        for (const auto &addr : addrs)
            if (!addr.splitPeer().second)
                return p2p::fail<ParsedLink>("that direct link has no usable address");
        const auto peers = p2p::AddrInfo::group(addrs);
        if (peers.empty())
            return p2p::fail<ParsedLink>("that direct link has no usable address");
        // One peer is dialled per link: addresses grouped under any further peer id are dropped.
        link.peer = peers.front();
        return p2p::P2pResult<ParsedLink>(std::move(link));
    }
    auto addr = p2p::Multiaddr::parse(text);
    if (!addr)
        return p2p::fail<ParsedLink>("that's not a valid direct link or address");
    auto info = p2p::AddrInfo::fromMultiaddr(addr.value());
    if (!info || !addr.value().splitPeer().second)
        return p2p::fail<ParsedLink>("that address is missing the device id");
    return p2p::P2pResult<ParsedLink>(ParsedLink { info.value(), {} });
}

// Two passes keep each group's order. With tcp1, quic1, tcp2, quic2, quic3 the result is quic1,
// quic2, quic3, tcp1, tcp2, and the cut to 4 drops tcp2.
std::vector<std::string> bestDirectAddrs(const std::vector<std::string> &addrs)
{
    std::vector<std::string> out;
    for (const auto &a : addrs)
        if (a.find("quic") != std::string::npos)
            out.push_back(a);
    for (const auto &a : addrs)
        if (a.find("quic") == std::string::npos)
            out.push_back(a);
    if (out.size() > kMaxDirectAddrs)
        out.resize(kMaxDirectAddrs);
    return out;
}

std::string encodeDirectLink(const std::string &id, const std::string &name, const std::vector<std::string> &addrs)
{
    nlohmann::ordered_json payload = { { "id", id } };
    if (!name.empty())
        payload["name"] = name;
    payload["addrs"] = addrs;
    // dump would throw on a string that is not valid UTF-8; the replace handler puts U+FFFD there
    // instead, so an odd device name can't stop the link from being made.
    const std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return kDirectLinkPrefix + p2p::Base64::encodeUrl(p2p::toBytes(text));
}

// Circuit addresses count whatever their IP is. Each address gets /p2p/ and this device's id
// appended, which parseDirectLink requires on the other side.
std::vector<std::string> Node::reachableAddrs() const
{
    const PeerId self = m_host->id();
    auto own = p2p::Multiaddr::parse("/p2p/" + self.toString());
    if (!own)
        return {};
    std::vector<std::string> out;
    for (const auto &addr : m_host->addrs())
        if (addr.hasCircuit() || reachableFromInternet(addr))
            out.push_back(addr.encapsulate(own.value()).toString());
    return out;
}

// Having no reachable address is a success with an empty link and reachable set to false, so
// callers must look at the flag and not just at the result.
P2pResult<DirectLinkInfo> Node::directLink()
{
    const auto best = bestDirectAddrs(reachableAddrs());
    if (best.empty())
        return P2pResult<DirectLinkInfo>(DirectLinkInfo { "", false });
    return P2pResult<DirectLinkInfo>(DirectLinkInfo { encodeDirectLink(m_host->id().toString(), m_name, best), true });
}

P2pResult<p2p::AddrInfo> Node::linkedPeer(const std::string &link) const
{
    auto parsed = parseDirectLink(link);
    if (!parsed)
        return p2p::failWith<p2p::AddrInfo>(parsed.error());
    if (parsed.value().peer.id == m_host->id())
        return p2p::fail<p2p::AddrInfo>(kOwnLink);
    return P2pResult<p2p::AddrInfo>(parsed.value().peer);
}

// The peer is taken by value because the coroutine outlives the call expression. The 30 s limit is
// set on top of whatever limit the caller's context carries.
asio::awaitable<P2pResult<void>> Node::dialLinked(Context context, p2p::AddrInfo peer)
{
    auto host = m_host;
    host->peerstore().addAddrs(peer.id, peer.addrs, kLinkAddrTtl);
    co_return co_await host->connect(context.withTimeout(kLinkDialLimit), peer);
}

asio::awaitable<P2pResult<PairedPeer>> Node::dialAndPair(Context context, std::string link, std::string code)
{
    auto linked = linkedPeer(link);
    if (!linked)
        co_return p2p::failWith<PairedPeer>(linked.error());
    const p2p::AddrInfo peer = linked.value();
    auto connected = co_await dialLinked(context, peer);
    if (!connected)
        co_return p2p::fail<PairedPeer>(
            "couldn't reach that address — the other device may be behind carrier NAT (a phone hotspot). Try "
            "connecting FROM that device to THIS one instead: "
            + connected.error().text);
    auto name = co_await pair(context, peer.id, code);
    if (!name)
        co_return p2p::failWith<PairedPeer>(name.error());
    co_return P2pResult<PairedPeer>(PairedPeer { peer.id, name.value() });
}

asio::awaitable<P2pResult<PeerId>> Node::dialAddr(Context context, std::string link)
{
    auto linked = linkedPeer(link);
    if (!linked)
        co_return p2p::failWith<PeerId>(linked.error());
    const p2p::AddrInfo peer = linked.value();
    // Checked before dialling, so an address for an unpaired device causes no connection and adds
    // nothing to the peerstore.
    if (!isPinned(peer.id))
        co_return p2p::fail<PeerId>(
            "that address is for a device you haven't paired yet — use Pair / Connect by address first");
    auto connected = co_await dialLinked(context, peer);
    if (!connected)
        co_return p2p::fail<PeerId>("couldn't reach that address — make sure it's the device's CURRENT address (it "
                                    "changes when the device moves networks): "
            + connected.error().text);
    co_return P2pResult<PeerId>(peer.id);
}

} // namespace ruzoda
