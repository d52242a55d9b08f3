#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "p2p/Core/ByteStream.h"
#include "p2p/Core/Bytes.h"
#include "p2p/Core/Context.h"
#include "p2p/Core/Error.h"
#include "p2p/Multiaddr/Multiaddr.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda
{

// What the daemon's control channel needs of the bridge node. The daemon reaches the node only through
// this interface, so the dispatcher can be driven by a fake in tests. All awaitables run on the daemon's
// one io_context; the plain calls lock the node's mutex around field access only and may be called from
// the request loop while node tasks run.

using p2p::Context;
using p2p::Error;
using p2p::P2pResult;
using p2p::PeerId;

// One finished log message (no time stamp, no line end); the daemon's log writes it to ravelind.log.
using LogFn = std::function<void(const std::string &message)>;

// Operations whose work comes with a later build fail with notAvailable(<feature>), whose text is
// "<feature> isn't available in this build yet". One word per feature, so every operation of a feature
// says the same.
inline constexpr const char *kFeatureDirectLinks = "direct links";

inline Error notAvailable(const std::string &feature)
{
    return Error(feature + " isn't available in this build yet");
}

// One file of a clipboard item.
struct ClipFile {
    std::string name;
    bool isDir = false;
    p2p::Bytes data;
    std::string id;
    std::int64_t size = 0;
};

// A clipboard item: sent by clipboard-share, received in the clipboard callback.
struct ClipboardItem {
    std::string kind; // "text", "image" or "files"; other kinds travel unchanged
    std::string text;
    p2p::Bytes data; // image bytes
    std::vector<ClipFile> files;
    std::string from; // sender's device name
    std::int64_t unixTime = 0; // sender's time, Unix seconds; zero when the daemon sends
    std::string fromPeer; // sender's peer id text, set by the receiving node
};

// A local folder shared with one device. The daemon leaves the file source to the node.
struct SharedFolder {
    std::string name;
    std::string path;
    bool readWrite = false;
};

// One paired device as `status` shows it (the node fills the live connection facts).
struct PairedRow {
    PeerId id;
    std::string name; // the name it gave, or "Device " + the last 6 characters of its id text
    bool connected = false;
    std::string confirm; // six-digit confirmation code of this pair of devices
    std::string ip;
    std::string transport; // "QUIC", "WebSocket" or "TCP"
    bool overLan = false;
    bool relayed = false;
    bool paused = false; // the device reported itself paused
    std::string version;
    std::string product;
    bool collabSync = false;
    std::int64_t lastBeatUnix = 0;
    double rateIn = 0;
    double rateOut = 0;
    std::int64_t totalIn = 0;
    std::int64_t totalOut = 0;
};

// An incoming pairing awaiting the user's confirmation.
struct PendingEntry {
    PeerId id;
    std::string name; // or "Device " + the last 6 characters of its id text
    std::string sas; // six-digit code to compare on both screens
    std::string version;
};

// Node-wide receive and send rates over all connections, bytes per second.
struct BandwidthRates {
    double rateIn = 0;
    double rateOut = 0;
};

// One transfer progress report.
struct TransferProgress {
    PeerId peer;
    std::string name;
    std::string direction; // "send" or "receive"
    std::int64_t sent = 0;
    std::int64_t total = 0;
    bool done = false;
    bool ok = false;
};

// A device reached and paired by code or direct link.
struct PairedPeer {
    PeerId peer;
    std::string name;
};

// A failed pairing by code: the text and the reason tag ("wrong-code", "unreachable" or empty).
struct PairFailure {
    std::string text;
    std::string reason;
};

struct DirectLinkInfo {
    std::string link; // "vlb1:…", empty without a public or relayed address
    bool reachable = false;
};

// A new file offer.
struct OfferedFile {
    std::string fileId;
    std::string name;
    std::int64_t size = 0;
    bool isDir = false;
};

struct UpdateNotice {
    std::string latest;
    std::string current;
    std::string notes;
    std::string url;
};

// One registered sync pair.
struct SyncPairReg {
    std::string pairId;
    PeerId peer;
    std::string localRoot;
    std::string remoteRoot;
    bool push = false;
    bool pull = false;
    std::vector<std::string> excludes;
    bool propagateDeletes = false;
    bool paused = false;
};

// A device's request to share one of its folders for sync.
struct ShareRequest {
    std::string pairId;
    std::string fromName;
    std::string sourceRoot;
    std::string name;
    std::int64_t sizeBytes = 0;
    std::int64_t fileCount = 0;
    std::string direction;
    std::vector<std::string> excludes;
    bool propagateDeletes = false;
    std::int64_t createdUnix = 0;
};

// A device's answer to a share request.
struct ShareResult {
    std::string pairId;
    bool granted = false;
    std::string boundRoot;
    std::string direction;
    std::string byName;
};

// One frame for sendShareFrame: "share-request" carries `request`, "share-result" carries `result`.
struct ShareFrame {
    std::string type;
    ShareRequest request;
    ShareResult result;
};

// One of the peer's editing locks.
struct LockView {
    std::string rel;
    std::string by;
    std::int64_t sinceUnix = 0;
};

struct SyncStatus {
    std::string pairId;
    std::string state; // "Syncing…", "Waiting", "In sync" or "Needs attention"
    std::int64_t lastSyncedUnix = 0;
    std::int64_t pendingCount = 0;
};

struct SyncIssue {
    std::string pairId;
    std::string message;
    std::string pathHint;
};

struct SyncApplied {
    std::string root;
    std::string rel;
    std::int64_t mtimeUnix = 0;
};

struct SyncConflict {
    std::string pairId;
    std::string rel;
    std::string keptSide;
    std::string conflictCopyPath;
};

struct SyncDelete {
    std::string root;
    std::string rel;
};

struct LockChange {
    std::string pairId;
    std::vector<LockView> locks; // empty: no live lock left
};

// The peer id text of the asking or answering device comes first in the share callbacks.
struct ShareRequestFrom {
    std::string peer;
    ShareRequest request;
};

struct ShareResultFrom {
    std::string peer;
    ShareResult result;
};

class NodeControl
{
public:
    virtual ~NodeControl() = default;

    // Identity and addresses.
    virtual PeerId peerId() const = 0;
    virtual std::vector<p2p::Multiaddr> listenAddrs() const = 0;
    virtual std::string name() const = 0;

    // Settings the daemon passes at start.
    virtual void setVersion(const std::string &version) = 0;
    virtual void setProduct(const std::string &product) = 0;
    virtual void setCaps(const std::vector<std::string> &caps) = 0;
    virtual void setAutoDetect(bool on) = 0;

    // Paired devices and the node's totals.
    virtual std::vector<PairedRow> listPaired() = 0;
    virtual BandwidthRates bandwidthRates() const = 0;

    // Pause.
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual bool paused() const = 0;
    // Tells every connected paired device the current state at once.
    virtual asio::awaitable<P2pResult<void>> sendHeartbeats() = 0;

    // Pairing window and pairing.
    virtual void openForPairing() = 0;
    // Also closes the connections of peers that are not paired.
    virtual void closePairing() = 0;
    virtual bool pairingOpen() const = 0;
    // Keeps trying until the context ends; `log` gets the attempt's own lines.
    virtual asio::awaitable<Result<PairedPeer, PairFailure>> connectByCode(
        Context context, std::string code, LogFn log) = 0;
    // Drops entries older than 10 minutes while listing.
    virtual std::vector<PendingEntry> pendingConfirmations() = 0;
    // `id` is a peer id text; a text that does not decode is "nothing pending".
    virtual asio::awaitable<bool> confirmPairingById(std::string id) = 0;
    virtual asio::awaitable<bool> rejectPairingById(std::string id) = 0;
    virtual asio::awaitable<P2pResult<void>> unpair(PeerId peer) = 0;
    // Suppresses reconnection to the peer, then closes its connections.
    virtual P2pResult<void> disconnect(PeerId peer) = 0;

    // Direct links.
    virtual P2pResult<DirectLinkInfo> directLink() = 0;
    virtual asio::awaitable<P2pResult<PairedPeer>> dialAndPair(Context context, std::string link, std::string code) = 0;
    virtual asio::awaitable<P2pResult<PeerId>> dialAddr(Context context, std::string link) = 0;

    // Sharing and the connecting code. An empty code makes a new one; a failure changes nothing.
    virtual P2pResult<void> startSharingWithCode(std::vector<SharedFolder> defaults, std::string code) = 0;
    virtual std::string code() const = 0; // empty before sharing was ever started
    virtual P2pResult<std::string> rotateCode() = 0;
    // An empty list removes the device's list.
    virtual void setSharesForPeer(PeerId peer, std::vector<SharedFolder> folders) = 0;
    virtual std::vector<std::pair<PeerId, std::vector<SharedFolder>>> allPeerShares() const = 0;
    virtual void clearAllPeerShares() = 0;

    // Clipboard: to one device (peer id text, decoded by the node) or to every connected paired device.
    virtual asio::awaitable<P2pResult<void>> shareClipboardTo(std::string peer, ClipboardItem item) = 0;
    virtual asio::awaitable<P2pResult<void>> shareClipboard(ClipboardItem item) = 0;

    // Offered files. fetchFile returns the path where the result was stored.
    // Folder sizes are summed on a worker thread, so the node keeps serving meanwhile.
    virtual asio::awaitable<P2pResult<OfferedFile>> offerFile(std::string path) = 0;
    virtual asio::awaitable<P2pResult<std::string>> fetchFile(
        Context context, std::string peer, std::string id, std::string name, bool isDir, std::string destDir) = 0;

    // Update notices.
    virtual asio::awaitable<P2pResult<void>> sendUpdateNotice(Context context, PeerId peer, UpdateNotice notice) = 0;

    // Collaborative sync.
    virtual P2pResult<void> registerSyncPair(SyncPairReg pair) = 0;
    virtual P2pResult<void> removeSyncPair(const std::string &pairId) = 0;
    virtual P2pResult<void> setSyncPairPaused(const std::string &pairId, bool paused) = 0;
    virtual asio::awaitable<P2pResult<void>> reconcile(Context context, std::string pairId) = 0;
    virtual asio::awaitable<P2pResult<void>> pushOne(Context context, std::string pairId, std::string relPath) = 0;
    virtual asio::awaitable<P2pResult<void>> sendLock(
        PeerId peer, std::string pairId, std::string relPath, std::string byName, bool acquire) = 0;
    virtual asio::awaitable<P2pResult<void>> sendShareFrame(Context context, PeerId peer, ShareFrame frame) = 0;

    // Peer mounts: makes sure a connection to the device exists within the context.
    virtual asio::awaitable<P2pResult<void>> ensureConnected(Context context, PeerId peer) = 0;
    // A WebDAV stream to the device named by the peer id text (a text that does not decode is the error).
    virtual asio::awaitable<P2pResult<std::shared_ptr<p2p::ByteStream>>> dialWebDAV(
        Context context, std::string peer) = 0;

    // Callbacks; each is stored under the node's mutex and called after it is released, on node tasks.
    virtual void setOnClipboard(std::function<void(const ClipboardItem &)> callback) = 0;
    // Any connection of the node opened or closed.
    virtual void setOnConnectionChange(std::function<void()> callback) = 0;
    virtual void setOnTransferProgress(std::function<void(const TransferProgress &)> callback) = 0;
    virtual void setOnSyncStatus(std::function<void(const SyncStatus &)> callback) = 0;
    virtual void setOnSyncIssue(std::function<void(const SyncIssue &)> callback) = 0;
    virtual void setOnSyncApplied(std::function<void(const SyncApplied &)> callback) = 0;
    virtual void setOnSyncConflict(std::function<void(const SyncConflict &)> callback) = 0;
    virtual void setOnLockChange(std::function<void(const LockChange &)> callback) = 0;
    virtual void setOnSyncDelete(std::function<void(const SyncDelete &)> callback) = 0;
    virtual void setOnShareRequest(std::function<void(const ShareRequestFrom &)> callback) = 0;
    virtual void setOnShareResult(std::function<void(const ShareResultFrom &)> callback) = 0;

    // Stops loops, discovery and the host, in that order.
    virtual void close() = 0;
};

// Builds and starts the node (state folder created 0700, identity and app id loaded or made, host
// listening). `log` receives the node's start lines; errors carry the failing step's text.
// Shared, so the node's own tasks can hold weak references that outlive the daemon's.
P2pResult<std::shared_ptr<NodeControl>> newNode(
    const asio::any_io_executor &executor, const std::string &stateDir, bool localOnly, LogFn log);

// Sends the node's own trace lines (connections, gater, discovery) to `log`; without it they are dropped.
void setNodeDebugLog(LogFn log);

} // namespace ruzoda
