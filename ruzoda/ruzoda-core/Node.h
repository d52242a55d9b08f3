#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "p2p/Core/Context.h"
#include "p2p/Discovery/DiscoveredPeers.h"
#include "p2p/Host/Host.h"
#include "ruzoda-core/BeneathFolder.h"
#include "ruzoda-core/Clipboard.h"
#include "ruzoda-core/Connection.h"
#include "ruzoda-core/FileFetch.h"
#include "ruzoda-core/Gater.h"
#include "ruzoda-core/Heartbeat.h"
#include "ruzoda-core/NodeControl.h"
#include "ruzoda-core/Pair.h"
#include "ruzoda-core/Rendezvous.h"
#include "ruzoda-core/SyncBaseline.h"
#include "ruzoda-core/SyncCtl.h"
#include "ruzoda-core/SyncLock.h"
#include "ruzoda-core/SyncTemporaries.h"
#include "ruzoda-core/WorkerPool.h"

namespace ruzoda::p2p
{
class AsyncSignal;
class KadDht;
class MdnsService;
class RelayClient;
class AutonatClient;
class HolePuncher;
class PortMapper;
}

namespace ruzoda::webdav
{
class DavLockSystem;
}

namespace ruzoda
{

class SyncApplier;
class SyncPushReader;

// The timing of the background loops: the clock they read and how they wait. Tests step both.
struct LoopClock {
    using Clock = std::chrono::steady_clock;
    std::function<Clock::time_point()> now = Clock::now;
    // Waits the duration on the calling coroutine's executor; the loop also ends it when the node closes.
    std::function<asio::awaitable<void>(Clock::duration)> sleep;
};

struct NodeOptions {
    std::string stateDir;
    bool localOnly = true;
    // The daemon's log (always written): the start line naming what this build leaves out, relay notes.
    LogFn log;
    // RUZODA_RELAY_ADDRS.
    std::string relaySetting;
    // The rendezvous broker's base address; empty: no broker request at all. Unused when local only.
    std::string rendezvousUrl;
    // The DHT's bootstrap peers (`dhtBootstrapSetting`), comma-separated. Unused when local only.
    std::string bootstrapSetting;
    std::function<std::string()> hostName;
    // All interfaces, ports chosen by the system. Tests outside a network namespace bind loopback only.
    std::vector<std::string> listenAddrs { "/ip4/0.0.0.0/tcp/0", "/ip6/::/tcp/0", "/ip4/0.0.0.0/udp/0/quic-v1",
        "/ip6/::/udp/0/quic-v1" };
    LoopClock clock;
};

// Paired devices are redialled every 8 seconds for the first 70 seconds after start, then every 40.
class ReconnectSchedule
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kEarlyPeriod = std::chrono::seconds(8);
    static constexpr auto kLatePeriod = std::chrono::seconds(40);
    static constexpr auto kEarlyPhase = std::chrono::seconds(70);

    explicit ReconnectSchedule(Clock::time_point start)
        : m_lateFrom(start + kEarlyPhase)
    {
    }
    // The wait after a round that ended at `now`.
    Clock::duration next(Clock::time_point now)
    {
        if (m_period == kEarlyPeriod && now > m_lateFrom)
            m_period = kLatePeriod;
        return m_period;
    }

private:
    Clock::time_point m_lateFrom;
    Clock::duration m_period = kEarlyPeriod;
};

// The bridge node: one libp2p host with this device's stable identity, plus the bridge state the
// daemon's commands read and change. One mutex guards the state; it is held only while fields are read
// or changed, never across network I/O or a callback (callbacks are read under it and called after).
// Always owned by a shared_ptr: the host's callbacks and the loops hold weak references.
class Node final : public NodeControl, public std::enable_shared_from_this<Node>
{
public:
    static constexpr const char *kProtocolClipboard = "/velmora/ruzoda/1.0.0/clipboard";
    static constexpr const char *kProtocolUpdate = "/velmora/ruzoda/1.0.0/update";
    static constexpr const char *kProtocolHeartbeat = "/velmora/ruzoda/1.0.0/heartbeat";
    static constexpr const char *kProtocolFileFetch = "/velmora/ruzoda/1.0.0/filefetch";
    static constexpr const char *kProtocolSync = "/velmora/ruzoda/1.0.0/sync";
    static constexpr const char *kProtocolPair = "/velmora/ruzoda/1.0.0/pair";
    static constexpr const char *kProtocolSftp = "/velmora/ruzoda/1.0.0/sftp";
    static constexpr const char *kProtocolWebDav = "/velmora/ruzoda/1.0.0/webdav";
    static constexpr const char *kMdnsService = "velmora-bridge";
    static constexpr const char *kProtectTag = "vl-pinned";

    // Builds and starts the node; errors carry the failing step ("state dir: …", "libp2p host: …").
    static P2pResult<std::shared_ptr<Node>> create(const asio::any_io_executor &executor, NodeOptions options);
    ~Node() override;
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    PeerId peerId() const override;
    std::vector<p2p::Multiaddr> listenAddrs() const override;
    std::string name() const override;
    const std::string &appId() const
    {
        return m_appId;
    }
    const std::string &stateDir() const
    {
        return m_stateDir;
    }
    std::shared_ptr<p2p::Host> host() const
    {
        return m_host;
    }

    void setVersion(const std::string &version) override;
    void setProduct(const std::string &product) override;
    void setCaps(const std::vector<std::string> &caps) override;
    void setAutoDetect(bool on) override;
    bool autoDetectOn() const;

    std::vector<PairedRow> listPaired() override;
    BandwidthRates bandwidthRates() const override;

    void pause() override;
    void resume() override;
    bool paused() const override;
    asio::awaitable<P2pResult<void>> sendHeartbeats() override;

    void openForPairing() override;
    void closePairing() override;
    bool pairingOpen() const override;
    asio::awaitable<Result<PairedPeer, PairFailure>> connectByCode(
        Context context, std::string code, LogFn log) override;
    std::vector<PendingEntry> pendingConfirmations() override;
    bool confirmPairing(const PeerId &peer);
    bool rejectPairing(const PeerId &peer);
    asio::awaitable<bool> confirmPairingById(std::string id) override;
    asio::awaitable<bool> rejectPairingById(std::string id) override;
    asio::awaitable<P2pResult<void>> unpair(PeerId peer) override;
    P2pResult<void> disconnect(PeerId peer) override;

    // The initiator's exchange with a connected or dialable peer; pins it on success and returns its name.
    asio::awaitable<P2pResult<std::string>> pair(Context context, PeerId peer, std::string code);
    // The six digits both devices show for this device and the peer.
    std::string confirmationCode(const PeerId &peer) const;

    // Paired devices: pinning writes pinned.json and paired-names.json. This node's own id is never
    // pinned; pinning lifts reconnect suppression.
    void pin(const PeerId &peer, const std::string &name);
    bool isPinned(const PeerId &peer) const;
    void allowReconnect(const PeerId &peer);
    bool reconnectSuppressed(const PeerId &peer) const;
    bool isConnected(const PeerId &peer) const;
    // The connection manager never trims this peer's connections (a paired device that is connected).
    bool isProtected(const PeerId &peer) const;

    // Facts of the peer's first current connection; none when it has none.
    std::optional<ConnDetail> connDetail(const PeerId &peer) const;
    // The file-serving streams' slots (claim a stream, then a session; release both at the end).
    bool claimStream(const PeerId &peer);
    void releaseStream(const PeerId &peer);
    bool claimSession(const PeerId &peer);
    void releaseSession(const PeerId &peer);

    Heartbeat myHeartbeat() const;
    void recordHeartbeat(const PeerId &peer, const Heartbeat &beat);

    // The broker's entries under the code's key and under the peer's key (nothing unless auto-detect is
    // on); found addresses go to the peer store for 10 minutes.
    asio::awaitable<std::vector<p2p::AddrInfo>> lookupRendezvous(std::string code);
    asio::awaitable<std::optional<p2p::AddrInfo>> lookupPeerAddrs(PeerId peer);

    // This node's public and relayed addresses, each ending in its own /p2p/ id, in the host's order.
    std::vector<std::string> reachableAddrs() const;
    P2pResult<DirectLinkInfo> directLink() override;
    asio::awaitable<P2pResult<PairedPeer>> dialAndPair(Context context, std::string link, std::string code) override;
    asio::awaitable<P2pResult<PeerId>> dialAddr(Context context, std::string link) override;

    P2pResult<void> startSharingWithCode(std::vector<SharedFolder> defaults, std::string code) override;
    std::string code() const override;
    P2pResult<std::string> rotateCode() override;
    void setSharesForPeer(PeerId peer, std::vector<SharedFolder> folders) override;
    std::vector<SharedFolder> sharesForPeer(const PeerId &peer) const;
    std::vector<std::pair<PeerId, std::vector<SharedFolder>>> allPeerShares() const override;
    void clearAllPeerShares() override;

    asio::awaitable<P2pResult<void>> shareClipboardTo(std::string peer, ClipboardItem item) override;
    asio::awaitable<P2pResult<void>> shareClipboard(ClipboardItem item) override;
    asio::awaitable<P2pResult<OfferedFile>> offerFile(std::string path) override;
    asio::awaitable<P2pResult<std::string>> fetchFile(
        Context context, std::string peer, std::string id, std::string name, bool isDir, std::string destDir) override;
    asio::awaitable<P2pResult<void>> sendUpdateNotice(Context context, PeerId peer, UpdateNotice notice) override;

    P2pResult<void> registerSyncPair(SyncPairReg pair) override;
    P2pResult<void> removeSyncPair(const std::string &pairId) override;
    P2pResult<void> setSyncPairPaused(const std::string &pairId, bool paused) override;
    asio::awaitable<P2pResult<void>> reconcile(Context context, std::string pairId) override;
    asio::awaitable<P2pResult<void>> pushOne(Context context, std::string pairId, std::string relPath) override;
    asio::awaitable<P2pResult<void>> sendLock(
        PeerId peer, std::string pairId, std::string relPath, std::string byName, bool acquire) override;
    asio::awaitable<P2pResult<void>> sendShareFrame(Context context, PeerId peer, ShareFrame frame) override;
    asio::awaitable<P2pResult<void>> ensureConnected(Context context, PeerId peer) override;
    asio::awaitable<P2pResult<std::shared_ptr<p2p::ByteStream>>> dialWebDAV(Context context, std::string peer) override;

    // Folder sync: the pair of that identifier; the pair serving a stream of the peer about its folder
    // `root` (not paused, paths compared cleaned); the partner's live locks in a pair.
    std::optional<SyncPairReg> syncPairByID(const std::string &pairId) const;
    std::optional<SyncPairReg> syncPairInbound(const PeerId &peer, const std::string &root) const;
    std::vector<LockView> lockedSet(const std::string &pairId) const;

    // Hands a transfer report to the progress callback (read under the mutex, called after it).
    void emitProgress(const TransferProgress &progress);
    // The incoming clipboard rate limit, on the loop clock: counts the item when it allows it.
    bool allowClipIngest(const PeerId &peer);

    void setOnClipboard(std::function<void(const ClipboardItem &)> callback) override;
    void setOnConnectionChange(std::function<void()> callback) override;
    void setOnTransferProgress(std::function<void(const TransferProgress &)> callback) override;
    void setOnSyncStatus(std::function<void(const SyncStatus &)> callback) override;
    void setOnSyncIssue(std::function<void(const SyncIssue &)> callback) override;
    void setOnSyncApplied(std::function<void(const SyncApplied &)> callback) override;
    void setOnSyncConflict(std::function<void(const SyncConflict &)> callback) override;
    void setOnLockChange(std::function<void(const LockChange &)> callback) override;
    void setOnSyncDelete(std::function<void(const SyncDelete &)> callback) override;
    void setOnShareRequest(std::function<void(const ShareRequestFrom &)> callback) override;
    void setOnShareResult(std::function<void(const ShareResultFrom &)> callback) override;

    // Cancels the loops, closes discovery, then the host. Call on the node's executor.
    void close() override;

    // A peer the local-network discovery reported: recorded, and dialled when it is a paired device that
    // is not connected and not suppressed.
    void handlePeerFound(const p2p::AddrInfo &info);
    std::vector<p2p::AddrInfo> discovered() const;
    // One reconnect pass over the paired devices that are not connected.
    asio::awaitable<void> reconnectPinned(Context context);
    const std::vector<p2p::AddrInfo> &staticRelays() const
    {
        return m_staticRelays;
    }

    // The DHT (none when local only): the code's key is advertised while the pairing window is open;
    // searches by code and by peer id.
    std::shared_ptr<p2p::KadDht> dht() const
    {
        return m_dht;
    }
    void startAdvertisingCode();
    void stopAdvertisingCode();
    // Hands each peer advertising the code's key to `found` (own id and peers without addresses left
    // out, addresses kept 10 minutes) until the search or the context ends; false at once without a DHT
    // or with an empty code.
    asio::awaitable<bool> findByCode(Context context, std::string code, std::function<void(const p2p::AddrInfo &)> found);
    // The peer's addresses from the DHT within 25 seconds (less when the context ends sooner); "no dht"
    // when local only.
    asio::awaitable<P2pResult<p2p::AddrInfo>> findPeerOnDht(Context context, PeerId peer);

    // Circuit relay (internet mode): while no address of this device is reachable from the internet,
    // auto-relay holds reservations at up to kMaxReservations relays from `relayCandidates`.
    static constexpr std::size_t kMaxReservations = 2;
    std::shared_ptr<p2p::RelayClient> relayClient() const
    {
        return m_relay;
    }
    // Whether peers outside can dial this device: what AutoNAT's dial-backs found, and while they have
    // found nothing, whether it has an address the internet could reach.
    bool hasPublicAddr() const;
    // The AutoNAT client (internet mode), set once the node has started.
    std::shared_ptr<p2p::AutonatClient> autonat() const;
    // UPnP IGD port mapping (internet mode): one mapping per IPv4 TCP listen port, its external address
    // among the host's (source kUpnpSource) while it holds; removed at close.
    static constexpr const char *kUpnpSource = "upnp";
    std::shared_ptr<p2p::PortMapper> portMapper() const
    {
        return m_portMapper;
    }
    // The relay peer source: the static relays (addresses kept 10 minutes), then the DHT's routing-table
    // peers whose addresses are known and whose identify lists the relay's hop protocol; at most n.
    std::vector<p2p::AddrInfo> relayCandidates(std::size_t n) const;

private:
    class ProtectNotifiee;
    class ConnNotifiee;

    Node(const asio::any_io_executor &executor, NodeOptions options);
    // A protocol list built outside the coroutine that proposes it (a braced list inside one trips GCC 12).
    static std::vector<std::string> only(const char *protocol)
    {
        return { protocol };
    }
    P2pResult<void> start(p2p::PrivateKey identity);
    std::optional<Gater::Facts> gaterFacts(const PeerId &peer) const;
    void loadPinned();
    void persistPinned();
    void persistMeta();
    // Stores the non-empty facts and rewrites paired-meta.json.
    void storePeerFacts(const PeerId &peer, const PairFacts &facts);
    PairFacts ownFacts() const;
    bool pairOverLan(const PeerId &peer) const;
    std::string pairSourceOf(const p2p::MuxedStream &stream) const;
    asio::awaitable<void> handlePair(std::shared_ptr<p2p::MuxedStream> stream);
    asio::awaitable<void> handleHeartbeat(std::shared_ptr<p2p::MuxedStream> stream);
    asio::awaitable<void> exchangeHeartbeat(Context context, PeerId peer, Heartbeat beat);
    asio::awaitable<void> handleUpdate(std::shared_ptr<p2p::MuxedStream> stream);
    asio::awaitable<void> handleClipboard(std::shared_ptr<p2p::MuxedStream> stream);
    // One clipboard stream to the device within the context: the frame, then the stream's close.
    asio::awaitable<P2pResult<void>> sendClipboardTo(Context context, PeerId peer, ClipboardItem item);
    asio::awaitable<void> handleFileFetch(std::shared_ptr<p2p::MuxedStream> stream);
    // The shared folders' streams: admitted (not paused, paired, a stream slot, the session) and served
    // over the device's share list as it is when the stream arrives.
    asio::awaitable<void> handleSFTP(std::shared_ptr<p2p::MuxedStream> stream);
    asio::awaitable<void> handleWebDAV(std::shared_ptr<p2p::MuxedStream> stream);
    // Claims the stream and session slots; false (the stream reset) when the peer may not be served.
    bool admitShareStream(const std::shared_ptr<p2p::MuxedStream> &stream);
    std::shared_ptr<webdav::DavLockSystem> davLocksFor(const PeerId &peer);
    // Resets the open file-serving streams of the peer, of every peer when null: a session serves the
    // share list it started with, so one whose list lost a folder or write access must not go on.
    void endShareStreams(const PeerId *peer);
    // Offers from offers.json: those past 24 hours or whose path is gone are dropped (and the file
    // rewritten then). Runs at start, before any stream is served.
    void loadOffers();
    // Writes offers.json; call with the mutex held. Failures leave the offers in memory only.
    void saveOffersLocked();
    // Folder sync (NodeSync, NodeSyncShares).
    struct PushOutcome {
        enum class Kind {
            Sent,
            NotSent, // nothing went out: the stream is still in step
            StreamBroken, // the stream can't be used for another frame
        } kind = Kind::NotSent;
        Error error;
        SyncManifestEntry sent; // the size and time announced
        std::string digest; // of exactly the bytes sent
    };
    // What the other side's listing after a push says of it: it holds what was sent, it holds what this
    // side holds now (a push of the other direction settled the file meanwhile), or neither.
    enum class PushAnswer { Taken, Settled, Refused };
    asio::awaitable<PushAnswer> answerToPush(
        const SyncPairReg &pair, const std::optional<SyncManifestEntry> &listed, const PushOutcome &pushed);
    // Sends `rel`, the next file `reader` hands over.
    asio::awaitable<PushOutcome> pushFile(
        p2p::ByteStream &stream, const SyncPairReg &pair, SyncPushReader &reader, const std::string &rel);
    asio::awaitable<void> handleCollabSync(std::shared_ptr<p2p::MuxedStream> stream);
    asio::awaitable<void> serveSyncFrames(std::shared_ptr<p2p::MuxedStream> stream, std::unique_ptr<SyncApplier> &applier);
    // Holds a received push, where a test asks for it, until this node's own sweep of the pair has sent its
    // pushes: two sweeps at one moment, each side's push crossing the other's, in a fixed order.
    asio::awaitable<void> holdReceiveForOwnSweep(const std::string &pairId);
    void noteSweepPushed(const std::string &pairId);
    // Fills in the digest of each listed file among `rels` as this side holds it now.
    asio::awaitable<void> nameDigests(
        const SyncPairReg &pair, const std::set<std::string> &rels, std::vector<SyncManifestEntry> &entries);
    // Reads a pushed file off the stream and hands it, chunk by chunk, to the applier; fails only when the
    // stream does (or the wait for room was cancelled). What the disk work meets is logged there.
    asio::awaitable<P2pResult<void>> receivePush(
        p2p::ByteStream &stream, const SyncPairReg &pair, const SyncCtl &frame, SyncApplier &applier);
    // The applier thread's steps of one received file (NodeSyncReceive).
    struct IncomingPush;
    void beginReceive(IncomingPush &in);
    bool receivedThoughNotOlder(IncomingPush &in);
    void writeReceived(IncomingPush &in, const std::uint8_t *bytes, std::size_t n);
    void abandonReceive(IncomingPush &in, std::int64_t at);
    void finishReceive(IncomingPush &in);
    static bool localStays(std::int64_t localMtime, const std::string &localDigest, std::int64_t incomingMtime,
        const std::string &incomingDigest);
    // The local copy stays in place, newer: the pushed version is kept beside it as the conflict copy.
    void keepIncomingAside(IncomingPush &in, const std::string &localDigest, const std::string &incoming);
    asio::awaitable<void> handleShareFrame(std::shared_ptr<p2p::MuxedStream> stream, const SyncCtl &frame);
    void handleLockFrame(const PeerId &peer, const SyncCtl &frame);
    void emitSyncStatus(const std::string &pairId, const std::string &state, std::int64_t lastSynced);
    void emitSyncIssue(const std::string &pairId, const std::string &message, const std::string &pathHint);
    void emitSyncApplied(const SyncApplied &applied);
    void emitSyncDelete(const SyncDelete &deletion);
    void emitSyncConflict(const SyncConflict &conflict);
    // sync-baselines.json: loaded at start, written a few seconds after a change and when the node closes.
    void loadBaselines();
    std::optional<std::string> baselineGet(const std::string &pairId, const std::string &rel) const;
    void baselineSet(const std::string &pairId, const std::string &rel, const std::string &digest);
    // Whether the local file differs from what both sides last agreed on; false without a baseline or
    // when the file can't be read. Hashes only a file whose stamp changed since it was last hashed.
    asio::awaitable<bool> changedSinceAgreed(const SyncPairReg &pair, const BeneathFolder &root, const std::string &rel);
    // The digest of the pair's local file; none when it is not a regular file or can't be read. Hashes only
    // a file whose stamp changed since it was last hashed.
    asio::awaitable<std::optional<std::string>> localDigest(
        const SyncPairReg &pair, const BeneathFolder &root, const std::string &rel);
    void noteLocalDigest(
        const std::string &pairId, const std::string &rel, const struct stat &st, const std::string &digest);
    void scheduleBaselineSave();
    // Removes the temporaries `found` lists beneath `root` that no receive of this process holds (a
    // partial left by a killed daemon), on the worker pool.
    asio::awaitable<void> removeStaleTemporaries(std::string root, std::vector<std::string> found);
    // The same for a folder not walked yet (a pair just registered).
    asio::awaitable<void> sweepStaleTemporaries(std::string root, std::vector<std::string> excludes);
    // Holds the node only once the wait is over, so a node let go of meanwhile is freed.
    static asio::awaitable<void> saveBaselinesLater(std::weak_ptr<Node> weak, LoopClock clock);
    void saveBaselines();
    asio::awaitable<P2pResult<std::string>> runFetch(Context context, PeerId peer, FetchRequest request);
    // A direct link's peer, refused when it is this device; then dialled with its addresses.
    P2pResult<p2p::AddrInfo> linkedPeer(const std::string &link) const;
    asio::awaitable<P2pResult<void>> dialLinked(Context context, p2p::AddrInfo peer);
    void registerServeHandlers();
    void startLoops();
    asio::awaitable<void> reconnectLoop(Context background);
    asio::awaitable<void> heartbeatLoop(Context background);
    asio::awaitable<void> rendezvousLoop(Context background);
    // The broker: this node's entry, its reports, and lookups by code key and by peer key. Each does
    // nothing unless auto-detect is on (never in local-only mode).
    RvEntry ownEntry(const std::vector<std::string> &addrs) const;
    asio::awaitable<void> reportRendezvousOnce();
    asio::awaitable<void> reconnectRemote(Context context, PeerId peer);

    asio::awaitable<void> dialFound(p2p::AddrInfo info);
    // Internet mode: the DHT client over the host, bootstrapped in the background.
    void startDht();
    // Internet mode: the relay client, the auto-relay loop and hole punching over relayed connections.
    void startRelay();
    asio::awaitable<void> autoRelayLoop(Context background);
    void startPortMapping();
    void log(const std::string &line) const;

    // Set during construction, only read afterwards.
    asio::any_io_executor m_executor;
    NodeOptions m_options;
    std::string m_stateDir;
    std::string m_name;
    std::string m_appId;
    bool m_localOnly = true;
    std::shared_ptr<p2p::Host> m_host;
    std::shared_ptr<p2p::ConnManager> m_connManager;
    std::shared_ptr<p2p::BandwidthCounter> m_bandwidth;
    std::shared_ptr<Gater> m_gater;
    std::shared_ptr<p2p::MdnsService> m_mdns;
    std::shared_ptr<p2p::KadDht> m_dht;
    std::shared_ptr<p2p::RelayClient> m_relay;
    std::shared_ptr<p2p::HolePuncher> m_puncher;
    std::shared_ptr<p2p::AutonatClient> m_autonat;
    std::shared_ptr<p2p::PortMapper> m_portMapper;
    std::vector<p2p::AddrInfo> m_staticRelays;
    std::shared_ptr<BrokerClient> m_broker;
    Context m_background;

    mutable std::mutex m_mutex;
    std::string m_version;
    std::string m_product;
    std::vector<std::string> m_localCaps;
    std::string m_code;
    std::vector<SharedFolder> m_shares;
    std::map<PeerId, std::vector<SharedFolder>> m_peerShares;
    // WebDAV locks per paired device, shared by its streams; dropped when the device is forgotten.
    std::map<PeerId, std::shared_ptr<webdav::DavLockSystem>> m_davLocks;
    // The open sftp and webdav streams of each device, for endShareStreams.
    std::map<PeerId, std::vector<std::weak_ptr<p2p::MuxedStream>>> m_shareStreams;
    bool m_paused = false;
    bool m_pairingOpen = false;
    bool m_autoDetect = false;
    bool m_serveHandlers = false;
    bool m_closed = false;
    std::set<PeerId> m_pinned;
    std::map<PeerId, std::string> m_names;
    std::map<PeerId, std::string> m_versions;
    std::map<PeerId, std::string> m_products;
    std::map<PeerId, std::string> m_appIds;
    std::map<PeerId, std::vector<std::string>> m_caps;
    std::map<PeerId, bool> m_peersPaused;
    std::map<PeerId, std::int64_t> m_lastBeat;
    // Bounded and expiring: a flood of findings must not grow the node (paired devices always fit).
    p2p::DiscoveredPeers m_discovered;
    std::set<PeerId> m_noReconnect;
    // Ends the current advertisement of the code's key (advCancel).
    std::optional<Context> m_advertising;
    // Auto-relay: relays being reserved or held, and when each last failed.
    std::set<PeerId> m_relaysInUse;
    std::map<PeerId, LoopClock::Clock::time_point> m_relayFailed;
    PairLimiter m_pairLimiter;
    // Internet pairings waiting for this device's user.
    struct PendingPair {
        PairFacts facts;
        std::string confirm;
        LoopClock::Clock::time_point at;
    };
    std::map<PeerId, PendingPair> m_pendingConfirm;
    StreamSlots m_slots;
    ClipIngestLimiter m_clipIngest;
    struct Offer {
        std::string path;
        std::string name;
        std::int64_t size = 0;
        bool isDir = false;
        std::int64_t at = 0; // Unix seconds
    };
    std::map<std::string, Offer> m_offered;
    bool m_offersUnreadable = false; // offers.json did not decode: kept aside before the next write
    // Fetches running, by destination folder and id: a second fetch of one waits for the first.
    struct RunningFetch;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<RunningFetch>> m_fetches;
    std::map<std::string, SyncPairReg> m_syncPairs;
    SyncBaselines m_baselines;
    // A pair's local files as last hashed: the stamp (size, inode, modification and change times in
    // nanoseconds) and the digest, so that an unchanged file is never hashed again for a sweep.
    struct LocalDigest {
        std::int64_t size = 0;
        std::uint64_t inode = 0;
        std::int64_t mtimeNs = 0;
        std::int64_t ctimeNs = 0;
        std::string digest;
    };
    std::map<std::string, std::map<std::string, LocalDigest>> m_localDigests;
    // By pair and path, the local and pushed digests of the last pushed version kept beside a newer local
    // edit, so the same push again makes no second copy.
    std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>> m_keptAside;
    // The test seam of holdReceiveForOwnSweep: on, the pairs swept since the start, and their wake-up.
    bool m_holdReceivesForOwnSweep = false;
    std::set<std::string> m_sweptPairs;
    std::unique_ptr<p2p::AsyncSignal> m_sweptPair;
    bool m_baselinesUnreadable = false; // sync-baselines.json did not decode: kept aside before the next write
    bool m_baselineSavePending = false;
    PartnerLocks m_partnerLocks;
    std::shared_ptr<HeldTemporaries> m_temporaries = std::make_shared<HeldTemporaries>();
    std::unique_ptr<WorkerPool> m_workers;
    std::shared_ptr<ConnNotifiee> m_connNotifiee;
    std::shared_ptr<ProtectNotifiee> m_protectNotifiee;
    std::function<void(const ClipboardItem &)> m_onClipboard;
    std::function<void(const TransferProgress &)> m_onTransferProgress;
    std::function<void(const SyncStatus &)> m_onSyncStatus;
    std::function<void(const SyncIssue &)> m_onSyncIssue;
    std::function<void(const SyncApplied &)> m_onSyncApplied;
    std::function<void(const SyncConflict &)> m_onSyncConflict;
    std::function<void(const LockChange &)> m_onLockChange;
    std::function<void(const SyncDelete &)> m_onSyncDelete;
    std::function<void(const ShareRequestFrom &)> m_onShareRequest;
    std::function<void(const ShareResultFrom &)> m_onShareResult;
};

} // namespace ruzoda
