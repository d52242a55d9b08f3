/*
 * Implements the node interface without any networking: most operations append a text line to
 * calls and then answer from a public field the test filled in beforehand. Operations that take a
 * named Context also store the time they had left. Some coroutines first suspend in yieldOnce(),
 * so their records appear only after the executor has resumed them. Inside these methods m_mu
 * guards calls, limits and shares. The setOn... methods just store the callback, which a test then
 * invokes itself to imitate something coming from the node.
 */
#include "FakeNode.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "p2p/Crypto/PrivateKey.h"

using namespace ruzoda;

namespace
{

// Turns an optional scripted error into a result: the error wins when set, otherwise the value is
// returned. The value is a by-value parameter, so passing a field such as pairedPeer leaves that
// field intact for the next call.
template <typename T> P2pResult<T> failOr(const std::optional<Error> &failure, T value)
{
    if (failure)
        return P2pResult<T>::failure(*failure);
    return value;
}

// The overload for operations that have no value to return, picked by the number of arguments.
P2pResult<void> failOr(const std::optional<Error> &failure)
{
    if (failure)
        return P2pResult<void>::failure(*failure);
    return {};
}

// Background operations suspend once, so they go on after the command that started them has returned and
// its request is gone: only values the task copied are still there.
asio::awaitable<void> yieldOnce()
{
    // post() never runs its handler inline, so the rest of the awaiting coroutine is queued on its
    // own executor and the current handler finishes first.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

} // namespace

// The node itself takes seed 1, so a test needs other seeds for its remote peers; testPeer(1)
// equals self.
FakeNode::FakeNode()
    : self(testPeer(1))
{
}

PeerId FakeNode::testPeer(int seed)
{
    // The seed byte is repeated to fill the whole key seed. Only the low 8 bits count, so 257
    // gives the same peer as 1.
    p2p::Bytes bytes(p2p::PrivateKey::kSeedSize, static_cast<std::uint8_t>(seed));
    return PeerId::fromPublicKey(p2p::PrivateKey::fromSeed(bytes).value().publicKey());
}

void FakeNode::record(std::string call)
{
    // std::mutex isn't recursive, so record() must not be called while m_mu is held. That is why
    // setSharesForPeer() and clearAllPeerShares() record before they lock.
    const std::lock_guard lock(m_mu);
    calls.push_back(std::move(call));
}

void FakeNode::recordLimit(const std::string &op, const Context &context)
{
    const std::lock_guard lock(m_mu);
    // Stores the time left at this moment, not the deadline. A context made with 30 s and used 5
    // ms later gives 29.995 s, so tests should compare with some tolerance. A later call of the
    // same operation overwrites the entry.
    limits[op] = context.deadline() - Context::Clock::now();
}

PeerId FakeNode::peerId() const
{
    return self;
}
std::vector<p2p::Multiaddr> FakeNode::listenAddrs() const
{
    return addrs;
}
std::string FakeNode::name() const
{
    return "fake";
}
void FakeNode::setVersion(const std::string &version)
{
    record("setVersion " + version);
}
void FakeNode::setProduct(const std::string &product)
{
    record("setProduct " + product);
}
void FakeNode::setCaps(const std::vector<std::string> &caps)
{
    // Each item brings its own leading space: "a" and "b" are recorded as "setCaps a b", and an
    // empty list as plain "setCaps".
    std::string all;
    for (const auto &c : caps)
        all += " " + c;
    record("setCaps" + all);
}
void FakeNode::setAutoDetect(bool on)
{
    record(std::string("setAutoDetect ") + (on ? "true" : "false"));
}
std::vector<PairedRow> FakeNode::listPaired()
{
    return paired;
}
BandwidthRates FakeNode::bandwidthRates() const
{
    return rates;
}
void FakeNode::pause()
{
    record("pause");
    pausedFlag = true;
}
void FakeNode::resume()
{
    record("resume");
    pausedFlag = false;
}
bool FakeNode::paused() const
{
    return pausedFlag;
}
asio::awaitable<P2pResult<void>> FakeNode::sendHeartbeats()
{
    record("sendHeartbeats");
    co_return P2pResult<void>();
}
void FakeNode::openForPairing()
{
    record("openForPairing");
    pairingWindow = true;
}
void FakeNode::closePairing()
{
    record("closePairing");
    pairingWindow = false;
}
bool FakeNode::pairingOpen() const
{
    return pairingWindow;
}
asio::awaitable<Result<PairedPeer, PairFailure>> FakeNode::connectByCode(Context context, std::string code, LogFn log)
{
    // Limit and call are recorded before the scripted answer is chosen, so they are there for
    // failed attempts too.
    recordLimit("connectByCode", context);
    record("connectByCode " + code);
    // An empty log function is allowed. Otherwise it gets one line before the result, whether that
    // is a success or a failure.
    if (log)
        log("connect-by-code: trying");
    if (failConnectByCode)
        co_return Result<PairedPeer, PairFailure>::failure(*failConnectByCode);
    co_return pairedPeer;
}
std::vector<PendingEntry> FakeNode::pendingConfirmations()
{
    return pending;
}
asio::awaitable<bool> FakeNode::confirmPairingById(std::string id)
{
    record("confirmPairingById " + id);
    // The answer doesn't depend on the id, and pending is left as it is; a test that wants the
    // entry gone must remove it.
    co_return confirmAnswer;
}
asio::awaitable<bool> FakeNode::rejectPairingById(std::string id)
{
    record("rejectPairingById " + id);
    // Rejecting has a fixed answer, unlike confirming.
    co_return false;
}
asio::awaitable<P2pResult<void>> FakeNode::unpair(PeerId peer)
{
    record("unpair " + peer.toString());
    {
        // The inner block limits the lock to the erase. The peer's shares are removed even when
        // failUnpair makes the answer a failure.
        const std::lock_guard lock(m_mu);
        std::erase_if(shares, [&](const auto &e) { return e.first == peer; });
    }
    co_return failOr(failUnpair);
}
P2pResult<void> FakeNode::disconnect(PeerId peer)
{
    record("disconnect " + peer.toString());
    // Fails on every call, with no field to change that, so callers get to show how they carry on
    // after the error.
    return P2pResult<void>::failure(Error("closing: ignored by the daemon"));
}
P2pResult<DirectLinkInfo> FakeNode::directLink()
{
    record("directLink");
    return directLinkAnswer;
}
asio::awaitable<P2pResult<PairedPeer>> FakeNode::dialAndPair(Context context, std::string link, std::string code)
{
    recordLimit("dialAndPair", context);
    record("dialAndPair " + link + " " + code);
    co_return failOr(failDial, pairedPeer);
}
asio::awaitable<P2pResult<PeerId>> FakeNode::dialAddr(Context context, std::string link)
{
    recordLimit("dialAddr", context);
    record("dialAddr " + link);
    // Uses the same scripted peer as dialAndPair() but returns only its id.
    co_return failOr(failDial, pairedPeer.peer);
}
P2pResult<void> FakeNode::startSharingWithCode(std::vector<SharedFolder> defaults, std::string code)
{
    // Folders are recorded as a count, not by content. Two folders and an empty code give
    // "startSharingWithCode 2 " with a trailing space.
    record("startSharingWithCode " + std::to_string(defaults.size()) + " " + code);
    if (failStartSharing)
        return P2pResult<void>::failure(*failStartSharing);
    // Only an empty code uses up a number. On a new node the first such call gives "CODE-1"; a
    // code passed in is kept unchanged.
    currentCode = code.empty() ? "CODE-" + std::to_string(++codeCounter) : code;
    return {};
}
std::string FakeNode::code() const
{
    return currentCode;
}
P2pResult<std::string> FakeNode::rotateCode()
{
    record("rotateCode");
    // A scripted failure returns before the counter moves, so the current code stays valid.
    if (failRotate)
        return P2pResult<std::string>::failure(*failRotate);
    // The counter is shared with startSharingWithCode(): after "CODE-1" the first rotation gives
    // "ROTATED-2".
    currentCode = "ROTATED-" + std::to_string(++codeCounter);
    return currentCode;
}
void FakeNode::setSharesForPeer(PeerId peer, std::vector<SharedFolder> folders)
{
    record("setSharesForPeer " + peer.toString() + " " + std::to_string(folders.size()));
    const std::lock_guard lock(m_mu);
    // Erasing first keeps at most one entry per peer. An empty folder list therefore just removes
    // the peer, and a replaced entry moves to the end.
    std::erase_if(shares, [&](const auto &e) { return e.first == peer; });
    if (!folders.empty())
        shares.emplace_back(peer, std::move(folders));
}
std::vector<std::pair<PeerId, std::vector<SharedFolder>>> FakeNode::allPeerShares() const
{
    const std::lock_guard lock(m_mu);
    // The copy is made while the lock is held, so the caller can go through it without locking.
    return shares;
}
void FakeNode::clearAllPeerShares()
{
    record("clearAllPeerShares");
    const std::lock_guard lock(m_mu);
    shares.clear();
}
asio::awaitable<P2pResult<void>> FakeNode::shareClipboardTo(std::string peer, ClipboardItem item)
{
    record("shareClipboardTo " + peer);
    // The item is kept even when failClipboard is set; its content appears here only, not in
    // calls.
    clipboardSent.push_back(std::move(item));
    co_return failOr(failClipboard);
}
asio::awaitable<P2pResult<void>> FakeNode::shareClipboard(ClipboardItem item)
{
    record("shareClipboard");
    clipboardSent.push_back(std::move(item));
    co_return failOr(failClipboard);
}
asio::awaitable<P2pResult<OfferedFile>> FakeNode::offerFile(std::string path)
{
    record("offerFile " + path);
    co_return offerAnswer;
}
asio::awaitable<P2pResult<std::string>> FakeNode::fetchFile(
    Context context, std::string peer, std::string id, std::string name, bool isDir, std::string destDir)
{
    // All parameters are by value and live in the coroutine frame, so they are still valid after
    // this suspension.
    co_await yieldOnce();
    // Measured after the suspension, so time spent waiting in the executor's queue is already
    // taken off.
    recordLimit("fetchFile", context);
    record("fetchFile " + peer + " " + id + " " + name + " " + (isDir ? "dir" : "file") + " " + destDir);
    co_return fetchAnswer;
}
asio::awaitable<P2pResult<void>> FakeNode::sendUpdateNotice(Context context, PeerId peer, UpdateNotice notice)
{
    recordLimit("sendUpdateNotice", context);
    record("sendUpdateNotice " + peer.toString());
    notices.push_back(std::move(notice));
    co_return failOr(failUpdate);
}
P2pResult<void> FakeNode::registerSyncPair(SyncPairReg pair)
{
    record("registerSyncPair " + pair.pairId);
    // The move comes last because the record above still reads pairId. The pair is kept even when
    // failSync is set.
    registered.push_back(std::move(pair));
    return failOr(failSync);
}
P2pResult<void> FakeNode::removeSyncPair(const std::string &pairId)
{
    record("removeSyncPair " + pairId);
    return failOr(failSync);
}
P2pResult<void> FakeNode::setSyncPairPaused(const std::string &pairId, bool paused)
{
    record("setSyncPairPaused " + pairId + (paused ? " true" : " false"));
    return failOr(failSync);
}
asio::awaitable<P2pResult<void>> FakeNode::reconcile(Context context, std::string pairId)
{
    co_await yieldOnce();
    recordLimit("reconcile", context);
    record("reconcile " + pairId);
    co_return failOr(failBackground);
}
asio::awaitable<P2pResult<void>> FakeNode::pushOne(Context context, std::string pairId, std::string relPath)
{
    co_await yieldOnce();
    recordLimit("pushOne", context);
    record("pushOne " + pairId + " " + relPath);
    co_return failOr(failBackground);
}
asio::awaitable<P2pResult<void>> FakeNode::sendLock(
    PeerId peer, std::string pairId, std::string relPath, std::string byName, bool acquire)
{
    co_await yieldOnce();
    // This operation has no Context, so it leaves no entry in limits.
    record(
        "sendLock " + peer.toString() + " " + pairId + " " + relPath + " " + byName + (acquire ? " true" : " false"));
    co_return failOr(failBackground);
}
asio::awaitable<P2pResult<void>> FakeNode::sendShareFrame(Context context, PeerId peer, ShareFrame frame)
{
    co_await yieldOnce();
    recordLimit("sendShareFrame", context);
    record("sendShareFrame " + peer.toString() + " " + frame.type);
    // frame.type had to be read for the record before this move.
    framesSent.push_back(std::move(frame));
    co_return failOr(failBackground);
}
asio::awaitable<P2pResult<void>> FakeNode::ensureConnected(Context context, PeerId peer)
{
    recordLimit("ensureConnected", context);
    record("ensureConnected " + peer.toString());
    // reachable is false by default, so a test must set it for this to succeed.
    if (!reachable)
        co_return P2pResult<void>::failure(Error("device not connected"));
    co_return P2pResult<void>();
}
asio::awaitable<P2pResult<std::shared_ptr<ruzoda::p2p::ByteStream>>> FakeNode::dialWebDAV(
    Context, std::string peer)
{
    co_await yieldOnce();
    record("dialWebDAV " + peer);
    // The function is called anew for each dial, so a test can hand out a fresh stream or a
    // failure each time.
    if (!webDavStream)
        co_return P2pResult<std::shared_ptr<ruzoda::p2p::ByteStream>>::failure(Error("peer not connected"));
    co_return webDavStream();
}
void FakeNode::setOnClipboard(std::function<void(const ClipboardItem &)> callback)
{
    // A new registration replaces the earlier one, and nothing is added to calls; the setters
    // below work the same way.
    onClipboard = std::move(callback);
}
void FakeNode::setOnConnectionChange(std::function<void()> callback)
{
    onConnectionChange = std::move(callback);
}
void FakeNode::setOnTransferProgress(std::function<void(const TransferProgress &)> callback)
{
    onTransfer = std::move(callback);
}
void FakeNode::setOnSyncStatus(std::function<void(const SyncStatus &)> callback)
{
    onSyncStatus = std::move(callback);
}
void FakeNode::setOnSyncIssue(std::function<void(const SyncIssue &)> callback)
{
    onSyncIssue = std::move(callback);
}
void FakeNode::setOnSyncApplied(std::function<void(const SyncApplied &)> callback)
{
    onSyncApplied = std::move(callback);
}
void FakeNode::setOnSyncConflict(std::function<void(const SyncConflict &)> callback)
{
    onSyncConflict = std::move(callback);
}
void FakeNode::setOnLockChange(std::function<void(const LockChange &)> callback)
{
    onLockChange = std::move(callback);
}
void FakeNode::setOnSyncDelete(std::function<void(const SyncDelete &)> callback)
{
    onSyncDelete = std::move(callback);
}
void FakeNode::setOnShareRequest(std::function<void(const ShareRequestFrom &)> callback)
{
    onShareRequest = std::move(callback);
}
void FakeNode::setOnShareResult(std::function<void(const ShareResultFrom &)> callback)
{
    onShareResult = std::move(callback);
}
void FakeNode::close()
{
    record("close");
    closed = true;
    // Runs after the record and the flag, and with m_mu released, so the hook already finds
    // "close" in calls and may itself call methods that lock, such as allPeerShares().
    if (onClose)
        onClose(*this);
}
