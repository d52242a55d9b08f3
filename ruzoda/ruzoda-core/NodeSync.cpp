// The node's folder sync: registered pairs, sweeps and single pushes, the sync stream's handler and the
// receiving side of a push, the baselines and their file.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>

#include "p2p/Core/TaskLog.h"
#include "p2p/Crypto/Hash.h"
#include "ruzoda-core/BeneathFolder.h"
#include "ruzoda-core/DaemonLog.h"
#include "ruzoda-core/FileFetch.h"
#include "ruzoda-core/JsonFrame.h"
#include "ruzoda-core/Node.h"
#include "ruzoda-core/OsFileSource.h"
#include "ruzoda-core/PeerText.h"
#include "ruzoda-core/StateFile.h"
#include "ruzoda-core/Sync.h"
#include "ruzoda-core/SyncCtl.h"
#include "ruzoda-core/SyncPushReader.h"
#include "ruzoda-core/SyncStream.h"
#include "ruzoda-core/UniqueFd.h"
#include "ruzoda-core/WallClock.h"
#include "ruzoda-core/WriteAll.h"

namespace ruzoda
{

using namespace std::chrono_literals;

namespace
{

constexpr auto kBaselineSaveDelay = 3s;

constexpr const char *kUnreadableFolder = "Couldn't read this folder, so nothing was synced or deleted.";
constexpr const char *kClockIssue = "One of these Macs has the wrong date & time, so newest-wins can't be trusted. Please "
                                    "check the clock on the other Mac.";

// The remote folder's manifest: frames until one says no more follow.
struct RemoteManifest {
    std::map<std::string, SyncManifestEntry> entries;
    std::int64_t clock = 0;
};

asio::awaitable<P2pResult<RemoteManifest>> readManifest(p2p::ByteStream &stream)
{
    RemoteManifest out;
    for (;;) {
        auto frame = co_await syncstream::readFrame(stream);
        if (!frame)
            co_return p2p::failWith<RemoteManifest>(frame.error());
        const SyncCtl &f = frame.value();
        if (f.t != syncframe::kManifest)
            co_return p2p::fail<RemoteManifest>("unexpected frame " + syncstream::quoted(f.t));
        for (const auto &e : f.entries)
            out.entries[e.rel] = e;
        if (f.clock != 0)
            out.clock = f.clock;
        if (!f.more)
            co_return out;
    }
}

// After pushes on `stream`, the other side's folder as it lists it now: a push counts once the
// file is listed with the digest of the bytes sent (a peer that lists no digests: the size and time
// sent), since the other side may have declined, discarded or set it aside without a word. None when
// the stream failed.
asio::awaitable<std::optional<RemoteManifest>> listedAfterPushes(
    Context context, p2p::ByteStream &stream, const std::string &remoteRoot, const std::vector<std::string> &excludes)
{
    SyncCtl again = syncstream::frameOf(syncframe::kManifestReq);
    again.root = remoteRoot;
    again.excl = excludes;
    again.clock = wallClockUnix();
    if (auto asked = co_await p2p::within(context, syncstream::sendFrame(stream, again), std::string("sync")); !asked)
        co_return std::nullopt;
    auto read = co_await p2p::within(context, readManifest(stream), std::string("sync"));
    if (!read)
        co_return std::nullopt;
    co_return std::move(read).value();
}

// Ends a sync stream in good order: "bye", up to 30 s for the other side's answer, then the close.
asio::awaitable<void> signOff(Context context, p2p::MuxedStream &stream)
{
    const SyncCtl bye = syncstream::frameOf(syncframe::kBye);
    if (co_await syncstream::sendFrame(stream, bye))
        (void)co_await p2p::within(context.withTimeout(30s), syncstream::readFrame(stream), std::string("sync"));
    (void)co_await stream.close();
}

// The pushed file's entry in `after`; none when the listing failed or lacks it.
std::optional<SyncManifestEntry> listedEntry(const std::optional<RemoteManifest> &after, const std::string &rel)
{
    if (!after)
        return std::nullopt;
    const auto it = after->entries.find(rel);
    if (it == after->entries.end())
        return std::nullopt;
    return it->second;
}

// A folder path compared by its text: repeated and trailing slashes, "." and ".." folded.
std::string cleanFolderPath(const std::string &path)
{
    auto cleaned = OsFileSource::clean(path);
    const std::string body = cleaned ? cleaned.value() : path;
    if (path.starts_with('/'))
        return "/" + body;
    return body.empty() ? "." : body;
}

} // namespace

std::optional<SyncPairReg> Node::syncPairByID(const std::string &pairId) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_syncPairs.find(pairId);
    if (it == m_syncPairs.end())
        return std::nullopt;
    return it->second;
}

std::optional<SyncPairReg> Node::syncPairInbound(const PeerId &peer, const std::string &root) const
{
    const std::string wanted = cleanFolderPath(root);
    std::lock_guard lock(m_mutex);
    for (const auto &[id, pair] : m_syncPairs)
        if (pair.peer == peer && !pair.paused && cleanFolderPath(pair.localRoot) == wanted)
            return pair;
    return std::nullopt;
}

P2pResult<void> Node::registerSyncPair(SyncPairReg pair)
{
    if (pair.pairId.empty())
        return p2p::ok();
    const std::string root = pair.localRoot;
    const std::vector<std::string> excludes = pair.excludes;
    {
        std::lock_guard lock(m_mutex);
        m_syncPairs[pair.pairId] = std::move(pair);
    }
    // Pairs are registered again after every start: what a killed daemon left half written goes now.
    asio::co_spawn(m_executor, sweepStaleTemporaries(root, excludes), p2p::logTaskFailure);
    return p2p::ok();
}

asio::awaitable<void> Node::removeStaleTemporaries(std::string root, std::vector<std::string> found)
{
    if (found.empty())
        co_return;
    auto held = m_temporaries;
    auto work = [held, root, found] {
        held->removeUnheldBeneath(root, found);
        return true;
    };
    (void)co_await m_workers->run(std::move(work));
}

asio::awaitable<void> Node::sweepStaleTemporaries(std::string root, std::vector<std::string> excludes)
{
    auto held = m_temporaries;
    auto work = [held, root, excludes] {
        held->removeUnheldBeneath(root, buildManifest(root, excludes).temporaries);
        return true;
    };
    (void)co_await m_workers->run(std::move(work));
}

P2pResult<void> Node::removeSyncPair(const std::string &pairId)
{
    {
        std::lock_guard lock(m_mutex);
        m_syncPairs.erase(pairId);
        m_partnerLocks.removePair(pairId);
        m_baselines.removePair(pairId);
        m_localDigests.erase(pairId);
        m_keptAside.erase(pairId);
    }
    scheduleBaselineSave();
    return p2p::ok();
}

P2pResult<void> Node::setSyncPairPaused(const std::string &pairId, bool paused)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_syncPairs.find(pairId); it != m_syncPairs.end())
        it->second.paused = paused;
    return p2p::ok();
}

// Baselines.

void Node::loadBaselines()
{
    if (m_stateDir.empty())
        return;
    const auto read = readStateFile(m_stateDir + "/" + SyncBaselines::kFileName);
    if (!read || !read.value())
        return;
    auto decoded = SyncBaselines::decode(*read.value());
    std::lock_guard lock(m_mutex);
    if (decoded)
        m_baselines = std::move(*decoded);
    else
        m_baselinesUnreadable = true; // kept aside before the next write replaces it
}

std::optional<std::string> Node::baselineGet(const std::string &pairId, const std::string &rel) const
{
    std::lock_guard lock(m_mutex);
    return m_baselines.get(pairId, rel);
}

void Node::baselineSet(const std::string &pairId, const std::string &rel, const std::string &digest)
{
    {
        std::lock_guard lock(m_mutex);
        m_baselines.set(pairId, rel, digest);
    }
    scheduleBaselineSave();
}

namespace
{

std::int64_t nanosOf(const timespec &t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

void Node::noteLocalDigest(const std::string &pairId, const std::string &rel, const struct stat &st, const std::string &digest)
{
    std::lock_guard lock(m_mutex);
    if (m_syncPairs.count(pairId) == 0)
        return;
    m_localDigests[pairId][rel] = LocalDigest { static_cast<std::int64_t>(st.st_size),
        static_cast<std::uint64_t>(st.st_ino), nanosOf(st.st_mtim), nanosOf(st.st_ctim), digest };
}

asio::awaitable<std::optional<std::string>> Node::localDigest(
    const SyncPairReg &pair, const BeneathFolder &root, const std::string &rel)
{
    if (!isSafeRel(rel))
        co_return std::nullopt;
    auto fd = std::make_shared<UniqueFd>(root.openBeneath(rel, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {
    };
    if (fd->get() < 0 || ::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
        co_return std::nullopt;
    {
        std::lock_guard lock(m_mutex);
        const auto pairDigests = m_localDigests.find(pair.pairId);
        if (pairDigests != m_localDigests.end()) {
            const auto known = pairDigests->second.find(rel);
            if (known != pairDigests->second.end() && known->second.size == st.st_size
                && known->second.inode == st.st_ino && known->second.mtimeNs == nanosOf(st.st_mtim)
                && known->second.ctimeNs == nanosOf(st.st_ctim))
                co_return known->second.digest;
        }
    }
    auto work = [fd] { return hashFd(fd->get()); };
    const auto digest = std::move(*co_await m_workers->run(std::move(work)));
    if (!digest)
        co_return std::nullopt;
    noteLocalDigest(pair.pairId, rel, st, digest.value());
    co_return digest.value();
}

asio::awaitable<bool> Node::changedSinceAgreed(const SyncPairReg &pair, const BeneathFolder &root, const std::string &rel)
{
    const auto baseline = baselineGet(pair.pairId, rel);
    if (!baseline)
        co_return false;
    const auto digest = co_await localDigest(pair, root, rel);
    co_return digest && *digest != *baseline;
}

asio::awaitable<Node::PushAnswer> Node::answerToPush(
    const SyncPairReg &pair, const std::optional<SyncManifestEntry> &listed, const PushOutcome &pushed)
{
    if (!listed)
        co_return PushAnswer::Refused;
    if (listed->hash.empty()) {
        // A peer that names no digests: the size and time sent are all there is to go by.
        const bool taken = listed->size == pushed.sent.size && listed->mtimeUnix == pushed.sent.mtimeUnix;
        co_return taken ? PushAnswer::Taken : PushAnswer::Refused;
    }
    if (listed->hash == pushed.digest)
        co_return PushAnswer::Taken;
    // Turned down, yet both may hold the same now: the other side's own push of the file reached this
    // side meanwhile.
    const auto root = syncstream::openSyncRoot(pair.localRoot);
    if (!root)
        co_return PushAnswer::Refused;
    const auto here = co_await localDigest(pair, root.value(), pushed.sent.rel);
    co_return here && *here == listed->hash ? PushAnswer::Settled : PushAnswer::Refused;
}

void Node::scheduleBaselineSave()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_baselines.dirty() || m_baselineSavePending || m_closed)
            return;
        m_baselineSavePending = true;
    }
    // Written at most every few seconds: a sweep of many files changes the map once per file.
    asio::co_spawn(m_executor, saveBaselinesLater(weak_from_this(), m_options.clock), p2p::logTaskFailure);
}

asio::awaitable<void> Node::saveBaselinesLater(std::weak_ptr<Node> weak, LoopClock clock)
{
    co_await clock.sleep(kBaselineSaveDelay);
    if (auto node = weak.lock())
        node->saveBaselines();
}

void Node::saveBaselines()
{
    if (m_stateDir.empty())
        return;
    std::string text;
    bool unreadable = false;
    {
        std::lock_guard lock(m_mutex);
        m_baselineSavePending = false;
        if (!m_baselines.takeDirty())
            return;
        text = m_baselines.encode();
        unreadable = std::exchange(m_baselinesUnreadable, false);
    }
    const std::string path = m_stateDir + "/" + SyncBaselines::kFileName;
    if (unreadable)
        keepAsideUndecodable(path, [](const std::string &t) { return SyncBaselines::decode(t).has_value(); });
    if (auto written = writeStateFile(path, text, 0600); !written) {
        log("collabsync: save " + std::string(SyncBaselines::kFileName) + ": " + written.error().text);
        std::lock_guard lock(m_mutex);
        m_baselines.markDirty(); // the next change writes again
    }
}

// Reports.

void Node::emitSyncStatus(const std::string &pairId, const std::string &state, std::int64_t lastSynced)
{
    std::function<void(const SyncStatus &)> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_onSyncStatus;
    }
    if (callback)
        callback(SyncStatus { pairId, state, lastSynced, 0 });
}

void Node::emitSyncIssue(const std::string &pairId, const std::string &message, const std::string &pathHint)
{
    std::function<void(const SyncIssue &)> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_onSyncIssue;
    }
    if (callback)
        callback(SyncIssue { pairId, message, pathHint });
}

void Node::emitSyncApplied(const SyncApplied &applied)
{
    std::function<void(const SyncApplied &)> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_onSyncApplied;
    }
    if (callback)
        callback(applied);
}

void Node::emitSyncDelete(const SyncDelete &deletion)
{
    std::function<void(const SyncDelete &)> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_onSyncDelete;
    }
    if (callback)
        callback(deletion);
}

void Node::emitSyncConflict(const SyncConflict &conflict)
{
    std::function<void(const SyncConflict &)> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_onSyncConflict;
    }
    if (callback)
        callback(conflict);
}

// Sweeps and pushes.

asio::awaitable<Node::PushOutcome> Node::pushFile(
    p2p::ByteStream &stream, const SyncPairReg &pair, SyncPushReader &reader, const std::string &rel)
{
    PushOutcome out;
    out.kind = PushOutcome::Kind::StreamBroken;
    auto opened = co_await reader.next();
    if (!opened) {
        out.error = Error("push " + syncstream::quoted(rel) + ": cancelled");
        co_return out;
    }
    if (opened->kind != SyncPushReader::Piece::Kind::Opened) {
        out.kind = PushOutcome::Kind::NotSent;
        out.error = Error(opened->error);
        co_return out;
    }
    const struct stat st = opened->st;
    SyncCtl push = syncstream::frameOf(syncframe::kPush);
    push.root = pair.remoteRoot;
    push.rel = rel;
    push.size = st.st_size;
    push.mtime = st.st_mtim.tv_sec;
    push.base = baselineGet(pair.pairId, rel).value_or("");
    out.sent = SyncManifestEntry { rel, push.size, push.mtime, {} };
    if (auto sent = co_await syncstream::sendFrame(stream, push); !sent) {
        out.error = sent.error();
        co_return out;
    }
    const std::string name = syncstream::lastElement(rel);
    emitProgress({ pair.peer, name, "send", 0, push.size, false, false });
    std::int64_t done = 0;
    // The reader took the digest of exactly the bytes handed over: what the other side holds once it has
    // them all.
    std::string sentDigest;
    while (sentDigest.empty()) {
        auto piece = co_await reader.next();
        if (!piece || piece->kind == SyncPushReader::Piece::Kind::Failed) {
            // Shorter than announced: the receiver can only be told by the stream's end.
            emitProgress({ pair.peer, name, "send", done, push.size, true, false });
            out.error = Error(piece ? piece->error : "push " + syncstream::quoted(rel) + ": cancelled");
            co_return out;
        }
        if (piece->kind == SyncPushReader::Piece::Kind::End) {
            sentDigest = piece->digest;
            break;
        }
        const p2p::BytesView chunk(piece->bytes.get(), piece->size);
        if (auto wrote = co_await stream.write(chunk); !wrote) {
            emitProgress({ pair.peer, name, "send", done, push.size, true, false });
            out.error = wrote.error();
            co_return out;
        }
        done += static_cast<std::int64_t>(piece->size);
        emitProgress({ pair.peer, name, "send", done, push.size, false, false });
    }
    emitProgress({ pair.peer, name, "send", push.size, push.size, true, true });
    // Agreed only once the other side lists these very bytes: taken as agreed now, a push it turned
    // down (its own edit is newer) or one crossing its own push would let the other side's edit replace
    // this one without a conflict copy.
    noteLocalDigest(pair.pairId, rel, st, sentDigest);
    out.digest = sentDigest;
    out.kind = PushOutcome::Kind::Sent;
    co_return out;
}

asio::awaitable<P2pResult<void>> Node::reconcile(Context context, std::string pairId)
{
    const auto found = syncPairByID(pairId);
    if (!found)
        co_return p2p::fail<void>("unknown sync-pair");
    const SyncPairReg pair = *found;
    if (pair.paused)
        co_return p2p::ok();
    if (!isConnected(pair.peer)) {
        emitSyncStatus(pairId, "Waiting", 0);
        co_return p2p::ok();
    }
    emitSyncStatus(pairId, "Syncing…", 0);

    // The local folder is read before anything is sent: a folder that is gone (a drive pulled) or can't
    // be read must never look like a folder whose files were all deleted.
    LocalManifest local;
    {
        const std::string root = pair.localRoot;
        const std::vector<std::string> excludes = pair.excludes;
        const bool walk = pair.push;
        auto work = [root, excludes, walk] {
            if (walk)
                return buildManifest(root, excludes);
            LocalManifest probe;
            probe.rootError = readableFolderError(root);
            return probe;
        };
        local = std::move(*co_await m_workers->run(std::move(work)));
    }
    if (!local.rootError.empty()) {
        emitSyncIssue(pairId, kUnreadableFolder, pair.localRoot);
        emitSyncStatus(pairId, "Needs attention", wallClockUnix());
        co_return p2p::fail<void>(local.rootError);
    }
    co_await removeStaleTemporaries(pair.localRoot, std::move(local.temporaries));

    const auto protocols = only(kProtocolSync);
    auto opened = co_await m_host->newStream(context, pair.peer, protocols);
    if (!opened) {
        emitSyncStatus(pairId, "Waiting", 0);
        co_return p2p::failWith(opened.error());
    }
    auto stream = opened.value();
    const auto broken = [&stream](const Error &error) {
        stream->reset();
        return p2p::failWith(error);
    };

    const std::int64_t localClock = wallClockUnix();
    SyncCtl request = syncstream::frameOf(syncframe::kManifestReq);
    request.root = pair.remoteRoot;
    request.excl = pair.excludes;
    request.clock = localClock;
    if (auto sent = co_await p2p::within(context, syncstream::sendFrame(*stream, request), std::string("sync")); !sent)
        co_return broken(sent.error());
    auto remoteRead = co_await p2p::within(context, readManifest(*stream), std::string("sync"));
    if (!remoteRead)
        co_return broken(remoteRead.error());
    const RemoteManifest remote = std::move(remoteRead).value();

    const std::int64_t skew = remote.clock != 0 ? remote.clock - localClock : 0;
    const bool trusted = !(remote.clock != 0 && (skew > 86400 || skew < -86400));
    if (!trusted)
        emitSyncIssue(pairId, kClockIssue, "");

    std::vector<PushOutcome> sent;
    std::int64_t failed = 0;
    bool streamUsable = true;
    // Opened once for the sweep; each file is still reached beneath it.
    auto root = pair.push ? syncstream::openSyncRoot(pair.localRoot) : p2p::fail<BeneathFolder>("");
    if (pair.push && !root) {
        stream->reset();
        emitSyncIssue(pairId, kUnreadableFolder, pair.localRoot);
        emitSyncStatus(pairId, "Needs attention", wallClockUnix());
        co_return p2p::failWith(root.error());
    }
    if (pair.push) {
        // Which files go out is settled first, so that they can be read and hashed ahead of the stream.
        std::vector<std::string> toPush;
        for (const auto &entry : local.entries) {
            if (context.cancelled() || context.expired())
                co_return broken(Error("sync: " + context.reason(), Error::Kind::Timeout));
            auto it = remote.entries.find(entry.rel);
            const SyncManifestEntry *there = it == remote.entries.end() ? nullptr : &it->second;
            bool push = shouldPush(entry, there, trusted, skew);
            if (there && pair.pull && baselineGet(pair.pairId, entry.rel)) {
                // Both sides send and agreed on this file once: what this side has to offer is an edit
                // since then, whatever the times say (the same bytes written again on either side
                // change its time, not its content).
                push = co_await changedSinceAgreed(pair, root.value(), entry.rel);
            } else if (!push && sameOnlyBySizeAndTime(entry, there, trusted, skew)) {
                // Same size, times a moment apart: only the content tells an edit from an unchanged file.
                push = co_await changedSinceAgreed(pair, root.value(), entry.rel);
            }
            if (push)
                toPush.push_back(entry.rel);
        }
        std::optional<SyncPushReader> reader;
        if (!toPush.empty())
            reader.emplace(m_executor, std::move(root).value(), toPush);
        for (const auto &rel : toPush) {
            if (context.cancelled() || context.expired())
                co_return broken(Error("sync: " + context.reason(), Error::Kind::Timeout));
            PushOutcome pushed = co_await pushFile(*stream, pair, *reader, rel);
            if (pushed.kind == PushOutcome::Kind::Sent) {
                sent.push_back(std::move(pushed));
                continue;
            }
            ++failed;
            log(formatLog("collabsync: push %q failed: %v", { LogValue(rel), LogValue(pushed.error.text) }));
            if (pushed.kind == PushOutcome::Kind::StreamBroken) {
                // The receiver is out of step with this stream: it ends here, and what was sent on it
                // can no longer be checked.
                streamUsable = false;
                break;
            }
        }
    }
    noteSweepPushed(pairId);
    if (streamUsable && pair.propagateDeletes && pair.push && !pair.pull && !local.incomplete && !local.entries.empty()) {
        std::set<std::string> present;
        for (const auto &e : local.entries)
            present.insert(e.rel);
        for (const auto &[rel, entry] : remote.entries) {
            if (present.count(rel))
                continue;
            SyncCtl del = syncstream::frameOf(syncframe::kDelete);
            del.root = pair.remoteRoot;
            del.rel = rel;
            (void)co_await syncstream::sendFrame(*stream, del);
        }
    }

    std::int64_t pushed = 0;
    if (streamUsable && !sent.empty()) {
        const std::optional<RemoteManifest> after = co_await listedAfterPushes(context, *stream, pair.remoteRoot, pair.excludes);
        streamUsable = after.has_value();
        for (const auto &s : sent) {
            switch (co_await answerToPush(pair, listedEntry(after, s.sent.rel), s)) {
            case PushAnswer::Taken:
                baselineSet(pair.pairId, s.sent.rel, s.digest);
                ++pushed;
                break;
            case PushAnswer::Settled:
                break;
            case PushAnswer::Refused:
                ++failed;
                break;
            }
        }
    } else if (!sent.empty()) {
        failed += static_cast<std::int64_t>(sent.size());
    }

    if (streamUsable) {
        co_await signOff(context, *stream);
    } else {
        stream->reset();
    }

    const std::int64_t now = wallClockUnix();
    if (failed == 0) {
        emitSyncStatus(pairId, "In sync", now);
    } else {
        emitSyncIssue(pairId,
            "Couldn't sync " + std::to_string(failed) + " file(s) this time; will try again when something changes.",
            "");
        emitSyncStatus(pairId, "Needs attention", now);
    }
    log("collabsync: sweep " + pairId + " done (pushed=" + std::to_string(pushed) + " failed=" + std::to_string(failed)
        + " remote=" + std::to_string(remote.entries.size()) + ")");
    co_return p2p::ok();
}

asio::awaitable<P2pResult<void>> Node::pushOne(Context context, std::string pairId, std::string relPath)
{
    const auto found = syncPairByID(pairId);
    if (!found)
        co_return p2p::fail<void>("unknown sync-pair");
    const SyncPairReg pair = *found;
    // A receive's temporary is never a file of its own, whoever saw it appear.
    if (pair.paused || !pair.push || isSyncTemporaryName(syncstream::lastElement(relPath)))
        co_return p2p::ok();
    if (!isConnected(pair.peer))
        co_return p2p::fail<void>("peer not connected");
    auto root = syncstream::openSyncRoot(pair.localRoot);
    if (!root)
        co_return p2p::failWith(root.error());
    const auto protocols = only(kProtocolSync);
    auto opened = co_await m_host->newStream(context, pair.peer, protocols);
    if (!opened)
        co_return p2p::failWith(opened.error());
    auto stream = opened.value();
    SyncPushReader reader(m_executor, std::move(root).value(), { relPath });
    const PushOutcome pushed = co_await pushFile(*stream, pair, reader, relPath);
    if (pushed.kind == PushOutcome::Kind::StreamBroken) {
        stream->reset();
        co_return p2p::failWith(pushed.error);
    }
    if (pushed.kind == PushOutcome::Kind::Sent) {
        // As in a sweep: agreed only once the other side lists what was sent.
        const std::optional<RemoteManifest> after = co_await listedAfterPushes(context, *stream, pair.remoteRoot, pair.excludes);
        const PushAnswer answer = co_await answerToPush(pair, listedEntry(after, relPath), pushed);
        if (answer == PushAnswer::Taken)
            baselineSet(pair.pairId, relPath, pushed.digest);
        const bool taken = answer != PushAnswer::Refused;
        if (!after) {
            stream->reset();
            co_return p2p::fail<void>("the other side did not list its folder after it");
        }
        if (!taken) {
            co_await signOff(context, *stream);
            co_return p2p::fail<void>("declined by the other side");
        }
    }
    co_await signOff(context, *stream);
    if (pushed.kind != PushOutcome::Kind::Sent)
        co_return p2p::failWith(pushed.error);
    co_return p2p::ok();
}

} // namespace ruzoda
