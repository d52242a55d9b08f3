#include "ruzoda-core/Heartbeat.h"

#include <asio/co_spawn.hpp>

#include "p2p/Core/TaskLog.h"
#include "ruzoda-core/Debug.h"
#include "ruzoda-core/JsonFrame.h"
#include "ruzoda-core/Node.h"
#include "ruzoda-core/PeerText.h"

namespace ruzoda
{

using namespace std::chrono_literals;

namespace
{

constexpr auto kHeartbeatLimit = 10s;

// Strict reading: present members of the wrong type make the frame garbage.
bool readText(const nlohmann::json &frame, const char *key, std::string &into)
{
    auto it = frame.find(key);
    if (it == frame.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    into = it->get<std::string>();
    return true;
}

bool readTexts(const nlohmann::json &frame, const char *key, std::vector<std::string> &into)
{
    auto it = frame.find(key);
    if (it == frame.end() || it->is_null())
        return true;
    if (!it->is_array())
        return false;
    for (const auto &item : *it) {
        if (!item.is_string())
            return false;
        into.push_back(item.get<std::string>());
    }
    return true;
}

} // namespace

nlohmann::json heartbeatJson(const Heartbeat &beat)
{
    nlohmann::json frame = { { "paused", beat.paused } };
    putNonEmpty(frame, "version", beat.version);
    putNonEmpty(frame, "product", beat.product);
    if (!beat.caps.empty())
        frame["caps"] = beat.caps;
    return frame;
}

std::optional<Heartbeat> parseHeartbeat(const nlohmann::json &frame)
{
    if (!frame.is_object())
        return std::nullopt;
    Heartbeat beat;
    if (auto it = frame.find("paused"); it != frame.end() && !it->is_null()) {
        if (!it->is_boolean())
            return std::nullopt;
        beat.paused = it->get<bool>();
    }
    if (!readText(frame, "version", beat.version) || !readText(frame, "product", beat.product)
        || !readTexts(frame, "caps", beat.caps))
        return std::nullopt;
    return beat;
}

nlohmann::json updateNoticeJson(const UpdateNotice &notice)
{
    nlohmann::json frame = { { "latest", notice.latest } };
    putNonEmpty(frame, "current", notice.current);
    putNonEmpty(frame, "notes", notice.notes);
    putNonEmpty(frame, "url", notice.url);
    return frame;
}

std::optional<UpdateNotice> parseUpdateNotice(const nlohmann::json &frame)
{
    if (!frame.is_object())
        return std::nullopt;
    UpdateNotice notice;
    if (!readText(frame, "latest", notice.latest) || !readText(frame, "current", notice.current)
        || !readText(frame, "notes", notice.notes) || !readText(frame, "url", notice.url))
        return std::nullopt;
    return notice;
}

Heartbeat Node::myHeartbeat() const
{
    std::lock_guard lock(m_mutex);
    return { m_paused, m_version, m_product, m_localCaps };
}

void Node::recordHeartbeat(const PeerId &peer, const Heartbeat &beat)
{
    bool capsChanged = false;
    {
        std::lock_guard lock(m_mutex);
        m_peersPaused[peer] = beat.paused;
        m_lastBeat[peer] =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        if (!beat.version.empty())
            m_versions[peer] = beat.version;
        if (!beat.product.empty())
            m_products[peer] = beat.product;
        if (!beat.caps.empty()) {
            auto &stored = m_caps[peer];
            capsChanged = stored != beat.caps;
            if (capsChanged)
                stored = beat.caps;
        }
    }
    if (capsChanged)
        persistMeta();
}

asio::awaitable<void> Node::handleHeartbeat(std::shared_ptr<p2p::MuxedStream> stream)
{
    const PeerId peer = stream->remotePeer();
    if (!isPinned(peer)) {
        // Not a paired device: nothing it sent is read.
        stream->reset();
        co_return;
    }
    auto frame = co_await readJSON(*stream);
    std::optional<Heartbeat> beat;
    if (frame)
        beat = parseHeartbeat(frame.value());
    if (!beat) {
        stream->reset();
        co_return;
    }
    recordHeartbeat(peer, *beat);
    (void)co_await writeJSON(*stream, heartbeatJson(myHeartbeat()));
    (void)co_await stream->close();
}

asio::awaitable<void> Node::exchangeHeartbeat(Context context, PeerId peer, Heartbeat beat)
{
    auto host = m_host;
    auto opened = co_await host->newStream(context, peer, only(kProtocolHeartbeat));
    if (!opened)
        co_return;
    auto stream = opened.value();
    // Any failure ends this device's exchange quietly; the stream is closed in every case.
    auto exchange = [](std::shared_ptr<p2p::MuxedStream> s,
                        Heartbeat mine) -> asio::awaitable<p2p::P2pResult<Heartbeat>> {
        if (auto sent = co_await writeJSON(*s, heartbeatJson(mine)); !sent)
            co_return p2p::failWith<Heartbeat>(sent.error());
        auto answer = co_await readJSON(*s);
        if (!answer)
            co_return p2p::failWith<Heartbeat>(answer.error());
        auto parsed = parseHeartbeat(answer.value());
        if (!parsed)
            co_return p2p::fail<Heartbeat>("bad heartbeat");
        co_return p2p::P2pResult<Heartbeat>(*parsed);
    };
    auto answer = co_await p2p::within(context, exchange(stream, std::move(beat)), std::string("heartbeat"));
    if (answer)
        recordHeartbeat(peer, answer.value());
    stream->reset();
}

asio::awaitable<P2pResult<void>> Node::sendHeartbeats()
{
    std::vector<PeerId> peers;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            co_return p2p::ok();
        peers.assign(m_pinned.begin(), m_pinned.end());
    }
    const Heartbeat beat = myHeartbeat();
    auto self = shared_from_this();
    for (const auto &peer : peers)
        if (isConnected(peer))
            asio::co_spawn(
                m_executor,
                [](std::shared_ptr<Node> node, PeerId p, Heartbeat b) -> asio::awaitable<void> {
                    co_await node->exchangeHeartbeat(Context::background().withTimeout(kHeartbeatLimit), p, b);
                }(self, peer, beat),
                p2p::logTaskFailure);
    co_return p2p::ok();
}

asio::awaitable<void> Node::handleUpdate(std::shared_ptr<p2p::MuxedStream> stream)
{
    if (!isPinned(stream->remotePeer())) {
        stream->reset();
        co_return;
    }
    // The daemon takes no action on a notice it receives; a garbage one is dropped the same way.
    auto frame = co_await readJSON(*stream);
    if (frame && parseUpdateNotice(frame.value()) && debugLogOn())
        debugLog("update: notice from " + shortPeer(stream->remotePeer()));
    stream->reset();
}

asio::awaitable<P2pResult<void>> Node::sendUpdateNotice(Context context, PeerId peer, UpdateNotice notice)
{
    auto host = m_host;
    auto opened = co_await host->newStream(context, peer, only(kProtocolUpdate));
    if (!opened)
        co_return p2p::failWith(opened.error());
    auto stream = opened.value();
    auto sent = co_await writeJSON(*stream, updateNoticeJson(notice));
    if (sent)
        (void)co_await stream->closeWrite();
    else
        stream->reset();
    co_return sent;
}

} // namespace ruzoda
