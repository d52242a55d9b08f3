// The node's side of peer mounts: reaching a device and opening WebDAV streams to it.
#include <chrono>

#include <asio/experimental/awaitable_operators.hpp>

#include "ruzoda-core/Node.h"

namespace ruzoda
{

namespace
{

using namespace std::chrono_literals;
constexpr auto kConnectedPoll = 500ms;

} // namespace

asio::awaitable<P2pResult<void>> Node::ensureConnected(Context context, PeerId peer)
{
    using namespace asio::experimental::awaitable_operators;
    if (isConnected(peer))
        co_return p2p::ok();
    auto host = m_host;
    // Every dial goes through the host, so the gater applies: a device suppressed after `disconnect`
    // stays unreachable here.
    for (const auto &found : discovered()) {
        if (found.id != peer)
            continue;
        const auto dialled = co_await host->connect(context, found);
        if (dialled)
            co_return p2p::ok();
    }
    // The DHT step (internet mode; local-only nodes have no DHT): where the device says it is now.
    auto onDht = co_await findPeerOnDht(context, peer);
    if (onDht && !onDht.value().addrs.empty()) {
        const auto dialled = co_await host->connect(context, onDht.value());
        if (dialled)
            co_return p2p::ok();
    }
    if (autoDetectOn()) {
        const auto listed = co_await lookupPeerAddrs(peer);
        if (listed && !listed->addrs.empty()) {
            const auto dialled = co_await host->connect(context, *listed);
            if (dialled)
                co_return p2p::ok();
        }
    }
    while (!context.cancelled() && !context.expired()) {
        if (isConnected(peer))
            co_return p2p::ok();
        co_await (m_options.clock.sleep(kConnectedPoll) || context.wait());
    }
    if (isConnected(peer))
        co_return p2p::ok();
    co_return p2p::fail<void>("device not connected: " + context.reason());
}

asio::awaitable<P2pResult<std::shared_ptr<p2p::ByteStream>>> Node::dialWebDAV(Context context, std::string peerText)
{
    using Out = P2pResult<std::shared_ptr<p2p::ByteStream>>;
    auto peer = PeerId::parse(peerText);
    if (!peer)
        co_return p2p::failWith<std::shared_ptr<p2p::ByteStream>>(peer.error());
    auto host = m_host;
    auto stream = co_await host->newStream(context, peer.value(), only(kProtocolWebDav));
    if (!stream)
        co_return p2p::failWith<std::shared_ptr<p2p::ByteStream>>(stream.error());
    co_return Out(std::shared_ptr<p2p::ByteStream>(stream.value()));
}

} // namespace ruzoda
