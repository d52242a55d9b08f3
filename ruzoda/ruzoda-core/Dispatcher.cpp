/*
 * Answers the daemon's control commands: each request is looked up by name in a table, run against
 * the node and turned into one reply. Short commands finish before the reply, while long ones
 * (fetches, sweeps, pushes, share frames) queue a task with spawn that handle starts once the
 * reply is out. Node events travel the other way, through registerCallbacks to the daemon's
 * output. Commands that change sharing also write a snapshot of the node's code and folder
 * assignments to the state directory, which resumeSharingFromDisk reads to bring sharing back.
 */
#include "ruzoda-core/Dispatcher.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include <asio/co_spawn.hpp>

#include "p2p/Core/TaskLog.h"
#include "ruzoda-core/TestWaits.h"

namespace ruzoda
{

namespace
{

using namespace std::chrono_literals;

// Limits for one command's work. Those for pair, connect-link, reconnect-addr, mount and
// push-update also bound how long the reply can take, since these commands await their work; the
// others belong to background tasks.
constexpr auto kPairLimit = 45s;
// Above the 30 s cap that Node::dialLinked puts on the dial, so a slow connect still leaves about
// 10 s for the pairing itself.
constexpr auto kConnectLinkLimit = 40s;
constexpr auto kReconnectAddrLimit = 35s;
constexpr auto kMountReachLimit = 20s;
constexpr auto kPushUpdateLimit = 10s;
constexpr auto kFetchLimit = 12h;
constexpr auto kReconcileLimit = 12h;
constexpr auto kPushOneLimit = 1h;
constexpr auto kShareFrameLimit = 30s;
// Appended straight to the state directory, hence the leading slash: "/s" becomes
// "/s/ruzoda-received/pulled".
constexpr const char *kPulledFolder = "/ruzoda-received/pulled";

constexpr const char *kBadPeerId = "bad peer id";
constexpr const char *kBadPeer = "bad peer";
constexpr const char *kUnknownCommand = "unknown command";
constexpr const char *kBadImageData = "bad image data";
constexpr const char *kNothingPending = "no pairing awaiting confirmation for that device";

// The clock starts at this call, so background tasks call it inside their own body: time spent
// waiting for the reply is not taken from their limit.
Context within(std::chrono::steady_clock::duration limit)
{
    return Context::background().withTimeout(limit);
}

// Wall-clock time, not the steady clock used for limits, because the value is sent to another
// device.
std::int64_t nowUnix()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<SharedFolder> toShared(const std::vector<WireFolder> &folders)
{
    std::vector<SharedFolder> shared;
    for (const auto &f : folders)
        shared.push_back({ f.name, f.path, f.rw });
    return shared;
}

std::vector<WireFolder> toWire(const std::vector<SharedFolder> &folders)
{
    std::vector<WireFolder> wire;
    for (const auto &f : folders)
        wire.push_back({ f.name, f.path, f.readWrite });
    return wire;
}

ControlReply fromResult(const P2pResult<void> &result)
{
    return result ? ControlReply::success() : ControlReply::failure(result.error().text);
}

} // namespace

// Members are initialised from m_stateDir and m_executor, not from the parameters, which have been
// moved from by then. This needs both to be declared before m_shares and m_mounts in the class.
Dispatcher::Dispatcher(
    NodeControl &node, DaemonOutput &out, const DaemonLog &log, std::string stateDir, asio::any_io_executor executor)
    : m_node(node)
    , m_out(out)
    , m_log(log)
    , m_stateDir(std::move(stateDir))
    , m_shares(m_stateDir)
    , m_executor(std::move(executor))
    , m_mounts(node, m_executor)
{
}

// Takes the request by value: it lives in this coroutine's frame, so the references passed to the
// handlers stay valid across their awaits. Commands must come one at a time, because m_background
// is shared and a second call would clear the tasks the first has queued.
asio::awaitable<void> Dispatcher::handle(ControlRequest request)
{
    m_background.clear(); // nothing left over from a command that failed midway
    m_out.reply(co_await dispatch(request));
    // Background work starts only now, so its events can't overtake the reply.
    auto tasks = std::move(m_background);
    // A moved-from vector is in an unspecified state, so it is emptied explicitly.
    m_background.clear();
    for (auto &task : tasks)
        asio::co_spawn(m_executor, std::move(task), [](std::exception_ptr error) {
            // A detached task has no caller to receive its exception, so it is handed to the task
            // log here.
            if (error)
                p2p::logTaskFailure(error);
        });
}

// The flag says whether the user has sharing switched on. It is kept apart from the node's pairing
// window and is what persistShares writes as pairingOpen.
bool Dispatcher::sharing() const
{
    const std::lock_guard lock(m_shareMu);
    return m_sharing;
}

void Dispatcher::setSharing(bool on)
{
    const std::lock_guard lock(m_shareMu);
    m_sharing = on;
}

// The function holds a pointer to the log and nothing of the dispatcher, so the log must outlive
// each copy the node keeps.
LogFn Dispatcher::logFn() const
{
    const DaemonLog *log = &m_log;
    return [log](const std::string &message) {
        log->write(message);
    };
}

// Queues without running: an asio awaitable does nothing until it is awaited or spawned, which
// handle does after the reply. Tasks must own their strings, since the request may be gone by
// then; they hold references just to the node, output and log.
void Dispatcher::spawn(asio::awaitable<void> task)
{
    m_background.push_back(std::move(task));
}

// Finds the handler by the command's exact name; an unknown name gets a failure reply and touches
// nothing.
asio::awaitable<ControlReply> Dispatcher::dispatch(const ControlRequest &r)
{
    using Handler = std::function<asio::awaitable<ControlReply>(Dispatcher &, const ControlRequest &)>;
    // Plain steps wrapped once so the table holds one handler type.
    const auto now = [](ControlReply (*step)(Dispatcher &, const ControlRequest &)) -> Handler {
        // The step pointer is a capture read when the coroutine runs. That is sound because the
        // lambda is stored in the static table, which outlives the call.
        return [step](Dispatcher &d, const ControlRequest &q) -> asio::awaitable<ControlReply> {
            co_return step(d, q);
        };
    };
    // Built on the first command and shared by later ones. Handlers get the dispatcher as an
    // argument and must not capture this, or the table would stay tied to the first instance.
    static const std::map<std::string, Handler> commands = {
        { "hello", now([](Dispatcher &d, const ControlRequest &) {
             auto reply = ControlReply::success();
             reply.peer = d.m_node.peerId().toString();
             return reply;
         }) },
        { "status", now([](Dispatcher &d, const ControlRequest &) { return d.statusReply(); }) },
        { "pause", now([](Dispatcher &d, const ControlRequest &) {
             d.m_node.pause();
             return d.pauseChanged();
         }) },
        { "resume", now([](Dispatcher &d, const ControlRequest &) {
             d.m_node.resume();
             return d.pauseChanged();
         }) },
        { "pair",
            [](Dispatcher &d, const ControlRequest &q) {
                return d.pair(q);
            } },
        { "open-for-pairing", now([](Dispatcher &d, const ControlRequest &) {
             // This and close-pairing change just the node's window: the sharing flag and the
             // saved state stay as they are. open-sharing and stop-sharing are the commands that
             // change those too.
             d.m_node.openForPairing();
             return ControlReply::success();
         }) },
        { "close-pairing", now([](Dispatcher &d, const ControlRequest &) {
             d.m_node.closePairing();
             return ControlReply::success();
         }) },
        { "pending-pairings", now([](Dispatcher &d, const ControlRequest &) {
             auto reply = ControlReply::success();
             for (const auto &p : d.m_node.pendingConfirmations())
                 reply.pending.push_back({ p.id.toString(), p.name, p.sas });
             return reply;
         }) },
        { "confirm-pairing",
            [](Dispatcher &d, const ControlRequest &q) -> asio::awaitable<ControlReply> {
                // False from the node is reported as nothing pending for that id. Rejecting,
                // below, succeeds either way.
                if (co_await d.m_node.confirmPairingById(q.id))
                    co_return ControlReply::success();
                co_return ControlReply::failure(kNothingPending);
            } },
        { "reject-pairing",
            [](Dispatcher &d, const ControlRequest &q) -> asio::awaitable<ControlReply> {
                co_await d.m_node.rejectPairingById(q.id);
                co_return ControlReply::success();
            } },
        { "forget",
            [](Dispatcher &d, const ControlRequest &q) -> asio::awaitable<ControlReply> {
                auto peer = PeerId::parse(q.peer);
                if (!peer)
                    co_return ControlReply::failure(kBadPeerId);
                // The mount listener goes first, so no local mount is left open to a device that
                // is being unpaired.
                d.m_mounts.closeListener(q.peer);
                const auto unpaired = co_await d.m_node.unpair(peer.value());
                // The state is saved even when unpair failed, so the file follows what the node
                // now holds. If both fail, the reply carries the unpair error, as the earlier one.
                const auto saved = d.persistShares("forget");
                co_return fromResult(unpaired ? saved : unpaired);
            } },
        { "disconnect", now([](Dispatcher &d, const ControlRequest &q) {
             auto peer = PeerId::parse(q.peer);
             if (!peer)
                 return ControlReply::failure(kBadPeerId);
             // Closes the local mount too, but leaves the pairing and the saved folders alone,
             // unlike forget.
             d.m_mounts.closeListener(q.peer);
             d.m_node.disconnect(peer.value()); // an error closing the connections changes nothing here
             return ControlReply::success();
         }) },
        { "direct-link", now([](Dispatcher &d, const ControlRequest &) {
             auto info = d.m_node.directLink();
             if (!info)
                 return ControlReply::failure(info.error().text);
             auto reply = ControlReply::success();
             reply.link = info.value().link;
             reply.reachable = info.value().reachable;
             return reply;
         }) },
        { "connect-link",
            [](Dispatcher &d, const ControlRequest &q) {
                return d.connectLink(q);
            } },
        { "reconnect-addr",
            [](Dispatcher &d, const ControlRequest &q) {
                return d.reconnectAddr(q);
            } },
        { "open-sharing", now([](Dispatcher &d, const ControlRequest &) { return d.openSharing(); }) },
        { "stop-sharing", now([](Dispatcher &d, const ControlRequest &) { return d.stopSharing(); }) },
        { "rotate-code", now([](Dispatcher &d, const ControlRequest &) {
             auto code = d.m_node.rotateCode();
             if (!code)
                 return ControlReply::failure(code.error().text);
             // The new code is handed out only once it is on disk; otherwise the user could pass
             // on a code that the next start would not resume.
             if (const auto saved = d.persistShares("rotate-code"); !saved)
                 return fromResult(saved);
             auto reply = ControlReply::success();
             reply.code = code.value();
             return reply;
         }) },
        { "set-device-shares", now([](Dispatcher &d, const ControlRequest &q) {
             auto peer = PeerId::parse(q.peer);
             if (!peer)
                 return ControlReply::failure(kBadPeerId);
             // Replaces the node's list first, because persistShares takes its snapshot from the
             // node and not from the request.
             d.m_node.setSharesForPeer(peer.value(), toShared(q.folders));
             return fromResult(d.persistShares("set-device-shares"));
         }) },
        { "sharing-status", now([](Dispatcher &d, const ControlRequest &) { return d.sharingStatus(); }) },
        { "clipboard-share",
            [](Dispatcher &d, const ControlRequest &q) {
                return d.clipboardShare(q);
            } },
        { "offer-file",
            [](Dispatcher &d, const ControlRequest &q) -> asio::awaitable<ControlReply> {
                auto offer = co_await d.m_node.offerFile(q.path);
                if (!offer)
                    co_return ControlReply::failure(offer.error().text);
                auto reply = ControlReply::success();
                reply.fileId = offer.value().fileId;
                reply.name = offer.value().name;
                reply.size = offer.value().size;
                reply.isDir = offer.value().isDir;
                co_return reply;
            } },
        { "fetch-file", now([](Dispatcher &d, const ControlRequest &q) { return d.fetchFile(q); }) },
        { "push-update",
            [](Dispatcher &d, const ControlRequest &q) -> asio::awaitable<ControlReply> {
                auto peer = PeerId::parse(q.peer);
                if (!peer)
                    co_return ControlReply::failure(kBadPeer);
                UpdateNotice notice { q.latest, "", q.notes, q.url };
                // Awaited in the command, so the caller learns whether the notice went out, at the
                // cost of a reply that may take up to 10 s.
                co_return fromResult(
                    co_await d.m_node.sendUpdateNotice(within(kPushUpdateLimit), peer.value(), std::move(notice)));
            } },
        { "sync-pair-add", now([](Dispatcher &d, const ControlRequest &q) { return d.syncPairAdd(q); }) },
        { "sync-pair-remove",
            now([](Dispatcher &d, const ControlRequest &q) { return fromResult(d.m_node.removeSyncPair(q.pairId)); }) },
        { "sync-pair-pause", now([](Dispatcher &d, const ControlRequest &q) {
             return fromResult(d.m_node.setSyncPairPaused(q.pairId, true));
         }) },
        { "sync-pair-resume", now([](Dispatcher &d, const ControlRequest &q) {
             // The pause is lifted before the sweep is queued. A pair that could not be resumed
             // gets no sweep, and the caller sees the error.
             const auto resumed = d.m_node.setSyncPairPaused(q.pairId, false);
             if (!resumed)
                 return fromResult(resumed);
             d.startReconcile(q.pairId);
             return ControlReply::success();
         }) },
        { "sync-reconcile", now([](Dispatcher &d, const ControlRequest &q) {
             // Success here means the sweep was queued. A failure in the sweep itself, such as for
             // an unknown pair, shows up just in the log.
             d.startReconcile(q.pairId);
             return ControlReply::success();
         }) },
        { "sync-push", now([](Dispatcher &d, const ControlRequest &q) {
             // The lambda has no captures and takes what it needs as parameters. Coroutine
             // parameters are copied into the frame, while captures would die with the temporary
             // lambda before the task runs.
             d.spawn([](NodeControl &node, const DaemonLog &log, std::string pairId, std::string relPath)
                         -> asio::awaitable<void> {
                 const auto pushed = co_await node.pushOne(within(kPushOneLimit), pairId, relPath);
                 if (!pushed)
                     log.logf("collabsync: push %q failed: %v", relPath, pushed.error().text);
             }(d.m_node, d.m_log, q.pairId, q.relPath));
             return ControlReply::success();
         }) },
        { "sync-lock", now([](Dispatcher &d, const ControlRequest &q) {
             auto peer = PeerId::parse(q.peer);
             if (!peer)
                 return ControlReply::failure(kBadPeer);
             d.spawn([](NodeControl &node,
                         PeerId peer,
                         std::string pairId,
                         std::string relPath,
                         std::string byName,
                         bool acquire) -> asio::awaitable<void> {
                 co_await node.sendLock(peer, pairId, relPath, byName, acquire); // not reported
             }(d.m_node, peer.value(), q.pairId, q.relPath, q.byName, q.acquire));
             return ControlReply::success();
         }) },
        { "sync-share-request", now([](Dispatcher &d, const ControlRequest &q) { return d.shareFrame(q); }) },
        { "sync-share-grant", now([](Dispatcher &d, const ControlRequest &q) { return d.shareFrame(q); }) },
        { "sync-share-decline", now([](Dispatcher &d, const ControlRequest &q) { return d.shareFrame(q); }) },
        { "mount",
            [](Dispatcher &d, const ControlRequest &q) {
                return d.mount(q);
            } },
        { "unmount", now([](Dispatcher &d, const ControlRequest &q) {
             // The peer text goes to the listener table as it came, without parsing, and the reply
             // is success whatever it names.
             d.m_mounts.closeListener(q.peer);
             return ControlReply::success();
         }) },
    };
    const auto command = commands.find(r.cmd);
    if (command == commands.end())
        co_return ControlReply::failure(kUnknownCommand);
    co_return co_await command->second(*this, r);
}

ControlReply Dispatcher::statusReply()
{
    auto reply = ControlReply::success();
    reply.devices = m_node.listPaired();
    const auto rates = m_node.bandwidthRates();
    reply.rateIn = rates.rateIn;
    reply.rateOut = rates.rateOut;
    reply.paused = m_node.paused();
    return reply;
}

// Shared by pause and resume, after the node has changed state. The reply already shows the new
// paused value, and the heartbeats go out once it is sent.
ControlReply Dispatcher::pauseChanged()
{
    spawn([](NodeControl &node) -> asio::awaitable<void> {
        co_await node.sendHeartbeats();
    }(m_node));
    return statusReply();
}

// Joins two node lists by the peer's text id. Each paired device gets a row, with an empty folder
// list if nothing is assigned; assignments for a peer that is no longer paired are left out.
ControlReply Dispatcher::sharingStatus()
{
    auto reply = ControlReply::success();
    reply.sharing = sharing();
    std::map<std::string, std::vector<WireFolder>> folders;
    for (const auto &[peer, list] : m_node.allPeerShares())
        folders[peer.toString()] = toWire(list);
    for (const auto &row : m_node.listPaired()) {
        const std::string id = row.id.toString();
        const auto found = folders.find(id);
        reply.shareDevices.push_back(
            { id, row.name, found == folders.end() ? std::vector<WireFolder> {} : found->second });
    }
    reply.code = m_node.code();
    reply.pairingOpen = m_node.pairingOpen();
    return reply;
}

// Common ending of pair and connect-link. The log gets the shortened id, the reply the full one,
// which later commands need as their peer.
ControlReply Dispatcher::pairedReply(const char *command, const PairedPeer &paired)
{
    const std::string id = paired.peer.toString();
    m_log.logf(std::string(command) + ": SUCCESS with %s (%q)", shortLogId(id), paired.name);
    auto reply = ControlReply::success();
    reply.peer = id;
    reply.name = paired.name;
    return reply;
}

asio::awaitable<ControlReply> Dispatcher::pair(const ControlRequest &r)
{
    // The length is logged and not the code, since whoever has the code can pair.
    m_log.logf("pair: begin (code length %d)", r.code.size());
    // A test of an attempt that finds no one may shorten the limit.
    const auto limit = testWait("RUZODA_TEST_PAIR_LIMIT_SECONDS", kPairLimit);
    auto paired = co_await m_node.connectByCode(within(limit), r.code, logFn());
    if (!paired) {
        m_log.logf("pair: giving up — %s (reason=%q)", paired.error().text, paired.error().reason);
        auto reply = ControlReply::failure(paired.error().text);
        // The reason travels beside the text so that the application can tell kinds of failure
        // apart without matching the message.
        reply.reason = paired.error().reason;
        co_return reply;
    }
    co_return pairedReply("pair", paired.value());
}

asio::awaitable<ControlReply> Dispatcher::connectLink(const ControlRequest &r)
{
    m_log.logf("connect-link: begin (code length %d)", r.code.size());
    auto paired = co_await m_node.dialAndPair(within(kConnectLinkLimit), r.link, r.code);
    if (!paired) {
        m_log.logf("connect-link: %v", paired.error().text);
        co_return ControlReply::failure(paired.error().text);
    }
    co_return pairedReply("connect-link", paired.value());
}

// Reconnects a device that is already paired, so no code is involved: dialAddr refuses a peer that
// is not pinned, and that refusal becomes the failure text here.
asio::awaitable<ControlReply> Dispatcher::reconnectAddr(const ControlRequest &r)
{
    m_log.write("reconnect-addr: begin");
    auto peer = co_await m_node.dialAddr(within(kReconnectAddrLimit), r.link);
    if (!peer) {
        m_log.logf("reconnect-addr: %v", peer.error().text);
        co_return ControlReply::failure(peer.error().text);
    }
    const std::string id = peer.value().toString();
    m_log.logf("reconnect-addr: SUCCESS with %s", shortLogId(id));
    auto reply = ControlReply::success();
    reply.peer = id;
    co_return reply;
}

// Reuses the stored code when there is one, so devices that were given it can still use it. With
// no stored state an empty code is passed, and the reply reads the code in force back from the
// node.
ControlReply Dispatcher::openSharing()
{
    const auto stored = m_shares.load();
    const auto started = m_node.startSharingWithCode({}, stored ? stored->code : std::string());
    if (!started)
        return ControlReply::failure(started.error().text);
    // Both values are read before anything is opened, so that a failed save can restore exactly
    // what was there. If the window was already open and sharing off, it stays open and sharing
    // goes back to off.
    const bool wasOpen = m_node.pairingOpen();
    const bool wasSharing = sharing();
    m_node.openForPairing();
    // Must come before persistShares, which takes pairingOpen from this flag; the other way round
    // the file would say closed and the next start would not resume.
    setSharing(true);
    if (const auto saved = persistShares("open-sharing"); !saved) {
        // A window the next start would not reopen, while the application was told sharing failed, would
        // let devices pair unseen: put both back as they were.
        if (!wasOpen)
            m_node.closePairing();
        setSharing(wasSharing);
        return fromResult(saved);
    }
    auto reply = ControlReply::success();
    reply.code = m_node.code();
    return reply;
}

// Writes a default ShareState and not a snapshot of the node, so the current code is not carried
// over into the file. The node is closed first: even if the write fails and the command reports
// it, sharing has stopped for this run.
ControlReply Dispatcher::stopSharing()
{
    m_node.clearAllPeerShares();
    m_node.closePairing();
    setSharing(false);
    return fromResult(saveShares("stop-sharing", ShareState {}));
}

asio::awaitable<ControlReply> Dispatcher::clipboardShare(const ControlRequest &r)
{
    ClipboardItem item;
    item.kind = r.kind;
    item.text = r.text;
    // Data is decoded for images alone, and bad base64 fails the command before anything is
    // shared. An image with empty data passes through with no bytes.
    if (r.kind == "image" && !r.data.empty()) {
        auto bytes = decodeStdBase64(r.data);
        if (!bytes)
            co_return ControlReply::failure(kBadImageData);
        item.data = std::move(*bytes);
    }
    for (const auto &f : r.files)
        item.files.push_back({ f.name, f.isDir, f.data, f.id, f.size });
    // Two plain awaits: GCC 12 miscompiles co_await inside a conditional expression.
    P2pResult<void> shared = p2p::ok();
    // An empty peer means the request names no single device, so the item goes through the general
    // share call.
    if (r.peer.empty())
        shared = co_await m_node.shareClipboard(std::move(item));
    else
        shared = co_await m_node.shareClipboardTo(r.peer, std::move(item));
    // The app shows the copy as sent either way: the log says when it did not go.
    if (!shared)
        m_log.logf("clipboard: sharing %s failed: %v", r.kind, shared.error().text);
    co_return fromResult(shared);
}

// Replies at once; the outcome comes later as a fetch-done event carrying the request's id. The
// event is sent on failure as well, with ok false and no path, so a listener is not left waiting.
ControlReply Dispatcher::fetchFile(const ControlRequest &r)
{
    spawn([](NodeControl &node,
              DaemonOutput &out,
              const DaemonLog &log,
              std::string peer,
              std::string id,
              std::string name,
              bool isDir,
              std::string destDir) -> asio::awaitable<void> {
        const auto stored = co_await node.fetchFile(within(kFetchLimit), peer, id, name, isDir, destDir);
        TransferEvent done;
        done.peer = peer;
        done.name = name;
        done.id = id;
        done.dir = "receive";
        done.done = true;
        done.ok = stored.ok();
        if (stored)
            done.path = stored.value();
        // The log line goes first: whoever hears fetch-done may read the log at once.
        if (!stored)
            log.logf("fetch-file %q failed: %v", name, stored.error().text);
        out.emit(fetchDoneEvent(done));
    }(m_node, m_out, m_log, r.peer, r.id, r.name, r.isDir, m_stateDir + kPulledFolder));
    return ControlReply::success();
}

ControlReply Dispatcher::syncPairAdd(const ControlRequest &r)
{
    auto peer = PeerId::parse(r.peer);
    if (!peer)
        return ControlReply::failure(kBadPeerId);
    SyncPairReg pair;
    pair.pairId = r.pairId;
    pair.peer = peer.value();
    pair.localRoot = r.localRoot;
    pair.remoteRoot = r.remoteRoot;
    // "both" sets the two flags, "push" or "pull" sets one. Any other text sets neither, and the
    // pair is still passed to the node, which decides.
    pair.push = r.direction == "push" || r.direction == "both";
    pair.pull = r.direction == "pull" || r.direction == "both";
    pair.excludes = r.excludes;
    pair.propagateDeletes = r.propagateDeletes;
    // Copied out because pair is moved into the node before the log line needs them.
    const bool push = pair.push, pull = pair.pull;
    const auto registered = m_node.registerSyncPair(std::move(pair));
    if (!registered)
        return fromResult(registered);
    m_log.logf("collabsync: registered pair %q (local=%q remote=%q push=%v pull=%v)",
        r.pairId,
        r.localRoot,
        r.remoteRoot,
        push,
        pull);
    return ControlReply::success();
}

void Dispatcher::startReconcile(std::string pairId)
{
    spawn([](NodeControl &node, const DaemonLog &log, std::string pairId) -> asio::awaitable<void> {
        const auto swept = co_await node.reconcile(within(kReconcileLimit), pairId);
        if (!swept)
            log.logf("collabsync: reconcile %q failed: %v", pairId, swept.error().text);
    }(m_node, m_log, std::move(pairId)));
}

// One builder for the three share commands. Grant and decline both go out as "share-result" and
// differ in the accepted flag; a decline leaves the root and direction empty. The else branch
// takes whatever is not a request or a grant, so a new command routed here needs its own branch.
ControlReply Dispatcher::shareFrame(const ControlRequest &r)
{
    auto peer = PeerId::parse(r.peer);
    if (!peer)
        return ControlReply::failure(kBadPeer);
    ShareFrame frame;
    std::string what;
    if (r.cmd == "sync-share-request") {
        frame.type = "share-request";
        frame.request = { r.pairId,
            r.fromName,
            r.sourceRoot,
            r.name,
            r.sizeBytes,
            r.fileCount,
            r.direction,
            r.excludes,
            r.propagateDeletes,
            nowUnix() };
        what = "share-request";
    } else if (r.cmd == "sync-share-grant") {
        frame.type = "share-result";
        frame.result = { r.pairId, true, r.boundRoot, r.direction, r.byName };
        what = "share-grant";
    } else {
        frame.type = "share-result";
        frame.result = { r.pairId, false, "", "", r.byName };
        what = "share-decline";
    }
    // The reply means the frame was queued. A device that can't be reached leads to a log line,
    // not to a failed command.
    spawn([](NodeControl &node,
              const DaemonLog &log,
              PeerId peer,
              std::string peerText,
              ShareFrame frame,
              std::string what) -> asio::awaitable<void> {
        const auto sent = co_await node.sendShareFrame(within(kShareFrameLimit), peer, std::move(frame));
        if (!sent)
            log.write("collabsync: " + what + " to " + peerText + " deferred: " + sent.error().text);
    }(m_node, m_log, peer.value(), r.peer, std::move(frame), std::move(what)));
    return ControlReply::success();
}

// Awaits until the device is reached or the limit runs out, then returns the port and password of
// the local listener, which the caller needs to attach the mount. unmount, forget and disconnect
// close that listener.
asio::awaitable<ControlReply> Dispatcher::mount(const ControlRequest &r)
{
    // A test of a device that cannot be reached may shorten the limit.
    const auto mounted = co_await m_mounts.mount(r.peer, testWait("RUZODA_TEST_MOUNT_REACH_SECONDS", kMountReachLimit));
    if (!mounted)
        co_return ControlReply::failure(mounted.error());
    auto reply = ControlReply::success();
    reply.port = mounted.value().port;
    reply.pass = mounted.value().pass;
    co_return reply;
}

// Connects the node's events to the daemon's output. The callbacks hold plain pointers to the
// output and the log, so both must outlive the node's use of them, and they may run on the node's
// threads.
void Dispatcher::registerCallbacks()
{
    DaemonOutput *out = &m_out;
    const DaemonLog *log = &m_log;
    m_node.setOnClipboard([out, log](const ClipboardItem &item) {
        out->emit(clipboardEvent(item));
        log->logf("clipboard: pushed %s from %q", item.kind, item.from);
    });
    m_node.setOnConnectionChange([out] { out->emit(statusEvent()); });
    // A sweep reports each of its files a few times over, from more than one thread: the peer's text is
    // made once per peer, not once per report.
    struct PeerTexts {
        std::mutex mu;
        std::optional<PeerId> peer;
        std::string text;
    };
    // The cache is held by shared_ptr so that copies of the callback use one mutex and one entry.
    // It remembers the last peer alone: reports for A, A, B, A make the text three times.
    m_node.setOnTransferProgress([out, texts = std::make_shared<PeerTexts>()](const TransferProgress &p) {
        TransferEvent t;
        {
            const std::lock_guard lock(texts->mu);
            // An empty optional differs from any peer, so the first report fills the entry. The
            // text is set before the peer: if making it threw, the entry would not claim text it
            // doesn't have.
            if (texts->peer != p.peer) {
                texts->text = p.peer.toString();
                texts->peer = p.peer;
            }
            // Copied under the lock, as another thread may replace the text right after. The event
            // is emitted outside it, so slow output doesn't hold up other reports.
            t.peer = texts->text;
        }
        t.name = p.name;
        t.dir = p.direction;
        t.sent = p.sent;
        t.total = p.total;
        t.done = p.done;
        t.ok = p.ok;
        out->emit(transferEvent(t));
    });
    m_node.setOnSyncStatus([out](const SyncStatus &s) { out->emit(syncStatusEvent(s)); });
    m_node.setOnSyncIssue([out](const SyncIssue &s) { out->emit(syncIssueEvent(s)); });
    m_node.setOnSyncApplied([out](const SyncApplied &s) { out->emit(syncAppliedEvent(s)); });
    m_node.setOnSyncConflict([out](const SyncConflict &s) { out->emit(syncConflictEvent(s)); });
    m_node.setOnLockChange([out](const LockChange &s) { out->emit(syncLockEvent(s)); });
    m_node.setOnSyncDelete([out](const SyncDelete &s) { out->emit(syncDeleteEvent(s)); });
    m_node.setOnShareRequest([out](const ShareRequestFrom &s) { out->emit(shareRequestEvent(s)); });
    m_node.setOnShareResult([out](const ShareResultFrom &s) { out->emit(shareResultEvent(s)); });
}

// Brings sharing back at start without a command. It does nothing unless the file was saved with
// sharing on and holds a code, so after stop-sharing nothing reopens by itself.
void Dispatcher::resumeSharingFromDisk()
{
    const auto stored = m_shares.load();
    if (!stored || !stored->pairingOpen || stored->code.empty())
        return;
    const auto started = m_node.startSharingWithCode({}, stored->code);
    if (!started) {
        m_log.logf("resume-sharing: %v", started.error().text);
        return;
    }
    // Folders are assigned before the pairing window opens. A key that no longer parses as a peer
    // id is skipped, and the rest are still restored.
    for (const auto &[key, folders] : stored->peerShares) {
        auto peer = PeerId::parse(key);
        if (peer)
            m_node.setSharesForPeer(peer.value(), toShared(folders));
    }
    m_node.openForPairing();
    setSharing(true);
    m_log.logf(
        "resume-sharing: re-advertising the connecting code (%d device assignment(s))", stored->peerShares.size());
}

// Writes a full snapshot taken from the node, so callers change the node and the sharing flag
// first and save last. The command name is used for the log line alone.
P2pResult<void> Dispatcher::persistShares(const char *command)
{
    ShareState state;
    state.code = m_node.code();
    for (const auto &[peer, folders] : m_node.allPeerShares())
        state.peerShares[peer.toString()] = toWire(folders);
    // Taken from the sharing flag and not from the node's window, so a window closed by
    // close-pairing while sharing is on is still saved as open.
    state.pairingOpen = sharing();
    return saveShares(command, state);
}

// Callers must pass the result on: openSharing undoes its changes because of it, and the other
// commands put it in their reply.
P2pResult<void> Dispatcher::saveShares(const char *command, const ShareState &state)
{
    auto saved = m_shares.save(state);
    if (saved)
        return saved;
    // What the file says is what the next start resumes: a write that failed is the command's failure.
    const p2p::Error error = saved.error().wrap("save share state");
    m_log.logf("%s: %v", command, error.text);
    return p2p::failWith(error);
}

} // namespace ruzoda
