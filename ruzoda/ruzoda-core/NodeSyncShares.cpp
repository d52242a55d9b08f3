// The node's share requests, share results and partner locks: single frames on sync streams of their own.
#include "p2p/Core/TaskLog.h"
#include "ruzoda-core/DaemonLog.h"
#include "ruzoda-core/JsonFrame.h"
#include "ruzoda-core/Node.h"
#include "ruzoda-core/PeerText.h"
#include "ruzoda-core/SyncCtl.h"
#include "ruzoda-core/SyncGrant.h"
#include "ruzoda-core/SyncLock.h"
#include "ruzoda-core/WallClock.h"

namespace ruzoda
{

using namespace std::chrono_literals;

namespace
{

// How long a lock frame waits for its acknowledgement before it is let go.
constexpr auto kLockAckWait = 30s;

// Writes the frame, then waits for one answer and returns that answer's type alone; whatever else
// it carried is dropped. An error from the write, the read or the decoding is passed on as it
// came. There is no time limit in here, so callers run it under p2p::within, and the stream is
// held by reference, so the caller must keep it alive until this ends.
asio::awaitable<P2pResult<std::string>> exchangeOneFrame(p2p::ByteStream &stream, nlohmann::json frame)
{
    if (auto sent = co_await writeJSON(stream, frame); !sent)
        co_return p2p::failWith<std::string>(sent.error());
    auto answer = co_await readJSON(stream);
    if (!answer)
        co_return p2p::failWith<std::string>(answer.error());
    auto decoded = decodeSyncCtl(answer.value());
    if (!decoded)
        co_return p2p::failWith<std::string>(decoded.error());
    co_return decoded.value().t;
}

} // namespace

// Succeeds only when the peer answers kShareAck. The caller's context bounds both the opening of
// the stream and the exchange on it.
asio::awaitable<P2pResult<void>> Node::sendShareFrame(Context context, PeerId peer, ShareFrame frame)
{
    SyncCtl ctl;
    ctl.t = frame.type;
    // The type picks which half of the ShareFrame is encoded; the other half is ignored. Another
    // type is turned down here, before a stream is opened for it.
    if (frame.type == syncframe::kShareRequest)
        ctl.payload = encodeShareRequest(frame.request);
    else if (frame.type == syncframe::kShareResult)
        ctl.payload = encodeShareResult(frame.result);
    else
        co_return p2p::fail<void>("unknown share frame " + formatLog("%q", { LogValue(frame.type) }));
    const auto protocols = only(kProtocolSync);
    auto opened = co_await m_host->newStream(context, peer, protocols);
    if (!opened)
        co_return p2p::failWith(opened.error().wrap("peer unreachable"));
    auto stream = opened.value();
    const nlohmann::json wire = encodeSyncCtl(ctl);
    auto answered = co_await p2p::within(context, exchangeOneFrame(*stream, wire), std::string("share frame"));
    if (!answered) {
        stream->reset();
        co_return p2p::failWith(answered.error());
    }
    (void)co_await stream->close();
    // A frame that decodes but has another type, such as kDone, is still a failure, though the
    // exchange itself went through.
    if (answered.value() != syncframe::kShareAck)
        co_return p2p::fail<void>("unexpected ack " + formatLog("%q", { LogValue(answered.value()) }));
    co_return p2p::ok();
}

// serveSyncFrames calls this for kShareRequest and kShareResult alone, so whatever is not a
// request is decoded as a result. The stream is finished here on both paths, and the caller reads
// no more from it.
asio::awaitable<void> Node::handleShareFrame(std::shared_ptr<p2p::MuxedStream> stream, const SyncCtl &frame)
{
    const PeerId peer = stream->remotePeer();
    // A frame without a payload reaches the decoder as JSON null, so the empty optional is never
    // dereferenced.
    const nlohmann::json payload = frame.payload.value_or(nlohmann::json());
    std::optional<Error> bad;
    if (frame.t == syncframe::kShareRequest) {
        auto request = decodeShareRequest(payload);
        if (request) {
            std::function<void(const ShareRequestFrom &)> callback;
            {
                // The callback is copied under the lock and called after it is released, so it can
                // call methods that take m_mutex, such as lockedSet.
                std::lock_guard lock(m_mutex);
                callback = m_onShareRequest;
            }
            if (callback)
                callback(ShareRequestFrom { peer.toString(), request.value() });
        } else {
            bad = request.error();
        }
    } else {
        auto result = decodeShareResult(payload);
        if (result) {
            std::function<void(const ShareResultFrom &)> callback;
            {
                std::lock_guard lock(m_mutex);
                callback = m_onShareResult;
            }
            if (callback)
                callback(ShareResultFrom { peer.toString(), result.value() });
        } else {
            bad = result.error();
        }
    }
    if (bad) {
        // Refused: the sender's wait for its acknowledgement fails.
        log("collabsync: bad " + frame.t + " from " + shortPeer(peer) + ": " + bad->text);
        stream->reset();
        co_return;
    }
    // The acknowledgement says that the payload decoded and that the callback, if one is set, has
    // returned. It carries no decision on the request: that travels as a kShareResult frame.
    SyncCtl ack;
    ack.t = syncframe::kShareAck;
    (void)co_await writeJSON(*stream, encodeSyncCtl(ack));
    (void)co_await stream->close();
}

// Success means the frame was written, not that the peer applied it. The strings are taken by
// value because the coroutine uses them after it may have been suspended.
asio::awaitable<P2pResult<void>> Node::sendLock(
    PeerId peer, std::string pairId, std::string relPath, std::string byName, bool acquire)
{
    SyncCtl ctl;
    ctl.t = acquire ? syncframe::kLockAcquire : syncframe::kLockRelease;
    ctl.payload = encodeLockMsg(LockMsg { pairId, relPath, byName });
    // One context serves the opening, the write and the wait for the answer, so they share the 30
    // s instead of getting 30 s each.
    const Context context = m_background.withTimeout(kLockAckWait);
    const auto protocols = only(kProtocolSync);
    auto opened = co_await m_host->newStream(context, peer, protocols);
    if (!opened)
        co_return p2p::failWith(opened.error());
    auto stream = opened.value();
    const nlohmann::json wire = encodeSyncCtl(ctl);
    if (auto sent = co_await p2p::within(context, writeJSON(*stream, wire), std::string("lock")); !sent) {
        stream->reset();
        co_return p2p::failWith(sent.error());
    }
    // The acknowledgement, whatever it is, or the stream's end, or the wait's: the frame went out.
    (void)co_await p2p::within(context, readJSON(*stream), std::string("lock"));
    (void)co_await stream->close();
    co_return p2p::ok();
}

// Frames that don't fit are dropped without a word, and serveSyncFrames acknowledges them all the
// same, so the sender can't tell a dropped frame from an applied one.
void Node::handleLockFrame(const PeerId &peer, const SyncCtl &frame)
{
    auto msg = decodeLockMsg(frame.payload.value_or(nlohmann::json()));
    if (!msg || msg.value().pairId.empty() || msg.value().rel.empty())
        return;
    const LockMsg &m = msg.value();
    LockChange change;
    std::function<void(const LockChange &)> callback;
    {
        std::lock_guard lock(m_mutex);
        auto pair = m_syncPairs.find(m.pairId);
        // The pair must be registered here with this very peer; a peer naming another peer's pair
        // changes nothing.
        if (pair == m_syncPairs.end() || pair->second.peer != peer)
            return;
        // The same reading serves acquire and the listing below, so the reported set is that of
        // the moment of the change.
        const auto now = m_options.clock.now();
        if (frame.t == syncframe::kLockAcquire)
            m_partnerLocks.acquire(m.pairId, m.rel, m.by, now, wallClockUnix());
        else
            m_partnerLocks.release(m.pairId, m.rel);
        // Carries the pair's whole set of locks after the change, not the difference, and is taken
        // under the same lock as the change so that no other frame comes between them.
        change = LockChange { m.pairId, m_partnerLocks.locked(m.pairId, now) };
        callback = m_onLockChange;
    }
    if (callback)
        callback(change);
}

// Judged at the time of the call. It takes m_mutex itself, so it must not be called with that lock
// held.
std::vector<LockView> Node::lockedSet(const std::string &pairId) const
{
    std::lock_guard lock(m_mutex);
    return m_partnerLocks.locked(pairId, m_options.clock.now());
}

} // namespace ruzoda
