// The node's shared folders: the sftp and webdav stream handlers and the devices' WebDAV locks.
#include "ruzoda-core/Node.h"
#include "ruzoda-core/Protocols/Sftp/SftpSession.h"
#include "ruzoda-core/Protocols/WebDav/DavFileSystem.h"
#include "ruzoda-core/Protocols/WebDav/DavLocks.h"
#include "ruzoda-core/Protocols/WebDav/WebDavSession.h"

namespace ruzoda
{

namespace
{

// Releases the session, then the stream slot, however serving ends.
class ServeSlots
{
public:
    // Build one only after admitShareStream returned true: the destructor gives back both claims
    // without checking that they were made.
    ServeSlots(Node &node, PeerId peer)
        : m_node(node)
        , m_peer(std::move(peer))
    {
    }
    ~ServeSlots()
    {
        m_node.releaseSession(m_peer);
        m_node.releaseStream(m_peer);
    }
    // A copy would give the same two claims back twice.
    ServeSlots(const ServeSlots &) = delete;
    ServeSlots &operator=(const ServeSlots &) = delete;

private:
    Node &m_node;
    PeerId m_peer;
};

} // namespace

// True leaves the caller owing one releaseSession and one releaseStream; on false the stream is
// already reset and no claim is left.
bool Node::admitShareStream(const std::shared_ptr<p2p::MuxedStream> &stream)
{
    const PeerId peer = stream->remotePeer();
    // claimStream comes last, so a paused node or an unpinned peer is turned away before a slot is
    // taken.
    if (paused() || !isPinned(peer) || !claimStream(peer)) {
        stream->reset();
        return false;
    }
    if (!claimSession(peer)) {
        stream->reset();
        releaseStream(peer);
        return false;
    }
    std::lock_guard lock(m_mutex);
    auto &open = m_shareStreams[peer];
    // Entries are weak and finished streams leave theirs behind, so each admission clears the
    // peer's dead ones.
    std::erase_if(open, [](const std::weak_ptr<p2p::MuxedStream> &s) { return s.expired(); });
    open.push_back(stream);
    return true;
}

// A null peer ends the share streams of every peer.
void Node::endShareStreams(const PeerId *peer)
{
    // Strong references keep the streams alive until they are reset below, after m_mutex is let
    // go.
    std::vector<std::shared_ptr<p2p::MuxedStream>> ending;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_shareStreams.begin(); it != m_shareStreams.end();) {
            if (peer && it->first != *peer) {
                ++it;
                continue;
            }
            for (const auto &weak : it->second)
                if (auto stream = weak.lock())
                    ending.push_back(std::move(stream));
            it = m_shareStreams.erase(it);
        }
    }
    for (const auto &stream : ending)
        stream->reset();
}

// Made on first request and then kept in the map, so a peer's later streams meet the locks its
// earlier ones took.
std::shared_ptr<webdav::DavLockSystem> Node::davLocksFor(const PeerId &peer)
{
    std::lock_guard lock(m_mutex);
    auto &locks = m_davLocks[peer];
    if (!locks)
        locks = std::make_shared<webdav::DavLockSystem>();
    return locks;
}

asio::awaitable<void> Node::handleWebDAV(std::shared_ptr<p2p::MuxedStream> stream)
{
    if (!admitShareStream(stream))
        co_return;
    const PeerId peer = stream->remotePeer();
    // Declared before the session, so the session is destroyed first and the claims are released
    // after it, also when run() throws.
    ServeSlots slots(*this, peer);
    webdav::WebDavSession session(
        *stream, webdav::DavFileSystem(sharesForPeer(peer)), davLocksFor(peer), m_workers.get());
    co_await session.run();
    co_await stream->close();
}

asio::awaitable<void> Node::handleSFTP(std::shared_ptr<p2p::MuxedStream> stream)
{
    if (!admitShareStream(stream))
        co_return;
    const PeerId peer = stream->remotePeer();
    ServeSlots slots(*this, peer);
    sftp::SftpSession session(*stream, sharesForPeer(peer));
    co_await session.run();
    co_await stream->close();
}

} // namespace ruzoda
