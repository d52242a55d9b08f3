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
#include "ruzoda-core/UniqueFd.h"
#include "ruzoda-core/WallClock.h"
#include "ruzoda-core/WriteAll.h"

namespace ruzoda
{

using namespace std::chrono_literals;

namespace
{

constexpr std::size_t kChunk = 256 * 1024;
constexpr auto kBaselineSaveDelay = 3s;

constexpr const char *kUnreadableFolder = "Couldn't read this folder, so nothing was synced or deleted.";
constexpr const char *kClockIssue = "One of these Macs has the wrong date & time, so newest-wins can't be trusted. Please "
                                    "check the clock on the other Mac.";

std::string quoted(const std::string &text)
{
    return formatLog("%q", { LogValue(text) });
}

std::string lastElement(const std::string &rel)
{
    const auto slash = rel.find_last_of('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

SyncCtl frameOf(const char *type)
{
    SyncCtl f;
    f.t = type;
    return f;
}

asio::awaitable<P2pResult<void>> sendFrame(p2p::ByteStream &stream, const SyncCtl &frame)
{
    co_return co_await writeJSON(stream, encodeSyncCtl(frame));
}

asio::awaitable<P2pResult<SyncCtl>> readFrame(p2p::ByteStream &stream)
{
    auto json = co_await readJSON(stream);
    if (!json)
        co_return p2p::failWith<SyncCtl>(json.error());
    co_return decodeSyncCtl(json.value());
}

// A chunk's buffer, not zeroed first: a sweep of many files takes one per file on each side.
std::unique_ptr<std::uint8_t[]> chunkBuffer(std::size_t bytes)
{
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[std::max<std::size_t>(bytes, 1)]);
}

// Reads and drops exactly n bytes, so the next frame is read in step.
asio::awaitable<P2pResult<void>> discard(p2p::ByteStream &stream, std::int64_t n)
{
    const std::size_t capacity = static_cast<std::size_t>(std::min<std::int64_t>(n, kChunk));
    const auto buffer = chunkBuffer(capacity);
    while (n > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(n, kChunk));
        auto got = co_await stream.readSome(std::span<std::uint8_t>(buffer.get(), want));
        if (!got)
            co_return p2p::failWith(got.error());
        n -= static_cast<std::int64_t>(got.value());
    }
    co_return p2p::ok();
}

// The remote folder's manifest: frames until one says no more follow.
struct RemoteManifest {
    std::map<std::string, SyncManifestEntry> entries;
    std::int64_t clock = 0;
};

asio::awaitable<P2pResult<RemoteManifest>> readManifest(p2p::ByteStream &stream)
{
    RemoteManifest out;
    for (;;) {
        auto frame = co_await readFrame(stream);
        if (!frame)
            co_return p2p::failWith<RemoteManifest>(frame.error());
        const SyncCtl &f = frame.value();
        if (f.t != syncframe::kManifest)
            co_return p2p::fail<RemoteManifest>("unexpected frame " + quoted(f.t));
        for (const auto &e : f.entries)
            out.entries[e.rel] = e;
        if (f.clock != 0)
            out.clock = f.clock;
        if (!f.more)
            co_return out;
    }
}

// After pushes on `stream`, the other side's folder as it lists it now: a push counts once the
// file is listed with the size and time that were sent, since the other side may have declined
// or discarded it without a word. None when the stream failed.
asio::awaitable<std::optional<RemoteManifest>> listedAfterPushes(
    Context context, p2p::ByteStream &stream, const std::string &remoteRoot, const std::vector<std::string> &excludes)
{
    SyncCtl again = frameOf(syncframe::kManifestReq);
    again.root = remoteRoot;
    again.excl = excludes;
    again.clock = wallClockUnix();
    if (auto asked = co_await p2p::within(context, sendFrame(stream, again), std::string("sync")); !asked)
        co_return std::nullopt;
    auto read = co_await p2p::within(context, readManifest(stream), std::string("sync"));
    if (!read)
        co_return std::nullopt;
    co_return std::move(read).value();
}

// Whether `after` lists the pushed file as it was sent.
bool listedAsSent(const std::optional<RemoteManifest> &after, const SyncManifestEntry &sent)
{
    if (!after)
        return false;
    const auto it = after->entries.find(sent.rel);
    return it != after->entries.end() && it->second.size == sent.size && it->second.mtimeUnix == sent.mtimeUnix;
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

// The folder of a pair, which may itself be reached through a link; what lies beneath it never leads out.
P2pResult<BeneathFolder> openSyncRoot(const std::string &root)
{
    if (root.empty() || root.find('\0') != std::string::npos)
        return p2p::fail<BeneathFolder>("folder " + quoted(root) + ": " + std::strerror(EINVAL));
    auto opened = BeneathFolder::openFollowing(root);
    if (!opened)
        return p2p::fail<BeneathFolder>("folder " + root + ": " + opened.error().text);
    return opened;
}

} // namespace

namespace
{

// Whether the path names something inside the folder, reached beneath it.
bool insideFolder(const std::string &root, const std::string &rel)
{
    auto cleaned = OsFileSource::clean(rel);
    if (!cleaned || cleaned.value().empty())
        return false;
    auto folder = openSyncRoot(root);
    if (!folder)
        return false;
    UniqueFd fd(folder.value().openBeneath(cleaned.value(), O_PATH | O_NOFOLLOW));
    return fd.get() >= 0;
}

// Where a pushed file goes: its folder (made when missing) opened beneath the pair's folder, its name
// there, and what stands there now.
struct PushTarget {
    std::shared_ptr<UniqueFd> dirFd;
    std::string rel; // cleaned
    std::string dir; // "" for the folder itself
    std::string name;
    bool exists = false;
    struct stat st {
    };
};

P2pResult<PushTarget> preparePushTarget(const std::string &localRoot, const std::string &wireRel)
{
    // Nothing is ever created in place of a missing folder: a drive that is not there must not fill the
    // empty mount point it left.
    auto root = openSyncRoot(localRoot);
    if (!root)
        return p2p::fail<PushTarget>("discarded: " + root.error().text);
    auto cleaned = OsFileSource::clean(wireRel);
    if (!cleaned || cleaned.value().empty())
        return p2p::fail<PushTarget>("discarded: " + std::string(std::strerror(EACCES)));
    PushTarget t;
    t.rel = cleaned.value();
    const auto slash = t.rel.find_last_of('/');
    t.dir = slash == std::string::npos ? "" : t.rel.substr(0, slash);
    t.name = slash == std::string::npos ? t.rel : t.rel.substr(slash + 1);
    // Readable, so the worker threads can hash and copy through it.
    t.dirFd = std::make_shared<UniqueFd>(root.value().openBeneath(t.dir.empty() ? "." : t.dir, O_RDONLY | O_DIRECTORY));
    if (t.dirFd->get() == -ENOENT) {
        OsFileSource source(root.value().path());
        if (auto made = source.mkdir(t.dir); !made)
            return p2p::fail<PushTarget>("create folder " + t.dir + ": " + made.error().message());
        t.dirFd->reset(root.value().openBeneath(t.dir, O_RDONLY | O_DIRECTORY));
    }
    if (t.dirFd->get() < 0) {
        const int code = -t.dirFd->get();
        return p2p::fail<PushTarget>(
            "discarded: " + std::string(std::strerror(code == EXDEV || code == ELOOP ? EACCES : code)));
    }
    t.exists = ::fstatat(t.dirFd->get(), t.name.c_str(), &t.st, AT_SYMLINK_NOFOLLOW) == 0;
    if (t.exists && S_ISDIR(t.st.st_mode))
        return p2p::fail<PushTarget>("discarded: a folder stands at " + t.rel);
    if (t.exists && !S_ISREG(t.st.st_mode))
        return p2p::fail<PushTarget>("discarded: not a regular file at " + t.rel);
    return t;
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
    std::lock_guard lock(m_mutex);
    m_syncPairs[pair.pairId] = std::move(pair);
    return p2p::ok();
}

P2pResult<void> Node::removeSyncPair(const std::string &pairId)
{
    {
        std::lock_guard lock(m_mutex);
        m_syncPairs.erase(pairId);
        m_partnerLocks.removePair(pairId);
        m_baselines.removePair(pairId);
        m_localDigests.erase(pairId);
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

void Node::baselineRestore(const std::string &pairId, const std::string &rel, const std::optional<std::string> &prior)
{
    {
        std::lock_guard lock(m_mutex);
        if (prior)
            m_baselines.set(pairId, rel, *prior);
        else
            m_baselines.remove(pairId, rel);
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

asio::awaitable<bool> Node::changedSinceAgreed(const SyncPairReg &pair, const BeneathFolder &root, const std::string &rel)
{
    const auto baseline = baselineGet(pair.pairId, rel);
    if (!baseline || !isSafeRel(rel))
        co_return false;
    auto fd = std::make_shared<UniqueFd>(root.openBeneath(rel, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {
    };
    if (fd->get() < 0 || ::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
        co_return false;
    {
        std::lock_guard lock(m_mutex);
        const auto pairDigests = m_localDigests.find(pair.pairId);
        if (pairDigests != m_localDigests.end()) {
            const auto known = pairDigests->second.find(rel);
            if (known != pairDigests->second.end() && known->second.size == st.st_size
                && known->second.inode == st.st_ino && known->second.mtimeNs == nanosOf(st.st_mtim)
                && known->second.ctimeNs == nanosOf(st.st_ctim))
                co_return known->second.digest != *baseline;
        }
    }
    auto work = [fd] { return hashFd(fd->get()); };
    const auto digest = std::move(*co_await m_workers->run(std::move(work)));
    if (!digest)
        co_return false;
    noteLocalDigest(pair.pairId, rel, st, digest.value());
    co_return digest.value() != *baseline;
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
    p2p::ByteStream &stream, const SyncPairReg &pair, const BeneathFolder &root, const std::string &rel)
{
    PushOutcome out;
    const auto notSent = [&](const std::string &text) {
        out.kind = PushOutcome::Kind::NotSent;
        out.error = Error(text);
        return out;
    };
    if (!isSafeRel(rel))
        co_return notSent("push " + quoted(rel) + ": not a path inside the folder");
    UniqueFd fd(root.openBeneath(rel, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0)
        co_return notSent("open " + rel + ": " + std::strerror(-fd.get()));
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        co_return notSent("open " + rel + ": not a regular file");
    SyncCtl push = frameOf(syncframe::kPush);
    push.root = pair.remoteRoot;
    push.rel = rel;
    push.size = st.st_size;
    push.mtime = st.st_mtim.tv_sec;
    out.sent = SyncManifestEntry { rel, push.size, push.mtime, {} };
    out.kind = PushOutcome::Kind::StreamBroken;
    if (auto sent = co_await sendFrame(stream, push); !sent) {
        out.error = sent.error();
        co_return out;
    }
    const std::string name = lastElement(rel);
    emitProgress({ pair.peer, name, "send", 0, push.size, false, false });
    // The digest of exactly the bytes that go out: what the other side holds once it has them all.
    p2p::Sha256 digest;
    const auto buffer = chunkBuffer(static_cast<std::size_t>(std::min<std::int64_t>(push.size, kChunk)));
    std::int64_t done = 0;
    while (done < push.size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(push.size - done, kChunk));
        const ssize_t n = ::pread(fd.get(), buffer.get(), want, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Shorter than announced: the receiver can only be told by the stream's end.
            emitProgress({ pair.peer, name, "send", done, push.size, true, false });
            out.error = Error(n < 0 ? "read " + rel + ": " + std::strerror(errno)
                                    : "read " + rel + ": the file became shorter while it was sent");
            co_return out;
        }
        const p2p::BytesView chunk(buffer.get(), static_cast<std::size_t>(n));
        if (auto wrote = co_await stream.write(chunk); !wrote) {
            emitProgress({ pair.peer, name, "send", done, push.size, true, false });
            out.error = wrote.error();
            co_return out;
        }
        digest.update(chunk);
        done += n;
        emitProgress({ pair.peer, name, "send", done, push.size, false, false });
    }
    emitProgress({ pair.peer, name, "send", push.size, push.size, true, true });
    const auto hash = digest.final();
    const std::string sentDigest = p2p::toHex(p2p::BytesView(hash.data(), hash.size()));
    baselineSet(pair.pairId, rel, sentDigest);
    noteLocalDigest(pair.pairId, rel, st, sentDigest);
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
    SyncCtl request = frameOf(syncframe::kManifestReq);
    request.root = pair.remoteRoot;
    request.excl = pair.excludes;
    request.clock = localClock;
    if (auto sent = co_await p2p::within(context, sendFrame(*stream, request), std::string("sync")); !sent)
        co_return broken(sent.error());
    auto remoteRead = co_await p2p::within(context, readManifest(*stream), std::string("sync"));
    if (!remoteRead)
        co_return broken(remoteRead.error());
    const RemoteManifest remote = std::move(remoteRead).value();

    const std::int64_t skew = remote.clock != 0 ? remote.clock - localClock : 0;
    const bool trusted = !(remote.clock != 0 && (skew > 86400 || skew < -86400));
    if (!trusted)
        emitSyncIssue(pairId, kClockIssue, "");

    std::vector<SyncManifestEntry> sent;
    // What each sent file's baseline was before its push: a push the other side turned down agreed on
    // nothing, so its baseline goes back (else that side's edit would later overwrite this one's
    // without a conflict copy).
    std::map<std::string, std::optional<std::string>> priorBaselines;
    std::int64_t failed = 0;
    bool streamUsable = true;
    // Opened once for the sweep; each file is still reached beneath it.
    auto root = pair.push ? openSyncRoot(pair.localRoot) : p2p::fail<BeneathFolder>("");
    if (pair.push && !root) {
        stream->reset();
        emitSyncIssue(pairId, kUnreadableFolder, pair.localRoot);
        emitSyncStatus(pairId, "Needs attention", wallClockUnix());
        co_return p2p::failWith(root.error());
    }
    if (pair.push) {
        for (const auto &entry : local.entries) {
            if (context.cancelled() || context.expired())
                co_return broken(Error("sync: " + context.reason(), Error::Kind::Timeout));
            auto it = remote.entries.find(entry.rel);
            const SyncManifestEntry *there = it == remote.entries.end() ? nullptr : &it->second;
            bool push = shouldPush(entry, there, trusted, skew);
            // Same size, times a moment apart: only the content tells an edit from an unchanged file.
            if (!push && sameOnlyBySizeAndTime(entry, there, trusted, skew))
                push = co_await changedSinceAgreed(pair, root.value(), entry.rel);
            if (!push)
                continue;
            const auto prior = baselineGet(pair.pairId, entry.rel);
            const PushOutcome pushed = co_await pushFile(*stream, pair, root.value(), entry.rel);
            if (pushed.kind == PushOutcome::Kind::Sent) {
                sent.push_back(pushed.sent);
                priorBaselines[entry.rel] = prior;
                continue;
            }
            ++failed;
            log(formatLog("collabsync: push %q failed: %v", { LogValue(entry.rel), LogValue(pushed.error.text) }));
            if (pushed.kind == PushOutcome::Kind::StreamBroken) {
                // The receiver is out of step with this stream: it ends here, and what was sent on it
                // can no longer be checked.
                streamUsable = false;
                break;
            }
        }
    }
    if (streamUsable && pair.propagateDeletes && pair.push && !pair.pull && !local.incomplete && !local.entries.empty()) {
        std::set<std::string> present;
        for (const auto &e : local.entries)
            present.insert(e.rel);
        for (const auto &[rel, entry] : remote.entries) {
            if (present.count(rel))
                continue;
            SyncCtl del = frameOf(syncframe::kDelete);
            del.root = pair.remoteRoot;
            del.rel = rel;
            (void)co_await sendFrame(*stream, del);
        }
    }

    std::int64_t pushed = 0;
    if (streamUsable && !sent.empty()) {
        const std::optional<RemoteManifest> after = co_await listedAfterPushes(context, *stream, pair.remoteRoot, pair.excludes);
        streamUsable = after.has_value();
        for (const auto &s : sent) {
            if (listedAsSent(after, s)) {
                ++pushed;
            } else {
                ++failed;
                if (after)
                    baselineRestore(pair.pairId, s.rel, priorBaselines[s.rel]);
            }
        }
    } else if (!sent.empty()) {
        failed += static_cast<std::int64_t>(sent.size());
    }

    if (streamUsable) {
        const SyncCtl bye = frameOf(syncframe::kBye);
        if (co_await sendFrame(*stream, bye))
            (void)co_await p2p::within(context.withTimeout(30s), readFrame(*stream), std::string("sync"));
        (void)co_await stream->close();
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
    if (pair.paused || !pair.push)
        co_return p2p::ok();
    if (!isConnected(pair.peer))
        co_return p2p::fail<void>("peer not connected");
    auto root = openSyncRoot(pair.localRoot);
    if (!root)
        co_return p2p::failWith(root.error());
    const auto protocols = only(kProtocolSync);
    auto opened = co_await m_host->newStream(context, pair.peer, protocols);
    if (!opened)
        co_return p2p::failWith(opened.error());
    auto stream = opened.value();
    const auto prior = baselineGet(pair.pairId, relPath);
    const PushOutcome pushed = co_await pushFile(*stream, pair, root.value(), relPath);
    if (pushed.kind == PushOutcome::Kind::StreamBroken) {
        stream->reset();
        co_return p2p::failWith(pushed.error);
    }
    if (pushed.kind == PushOutcome::Kind::Sent) {
        // As in a sweep: a push the other side declined (its own copy is newer) agreed on nothing,
        // and taking it as agreed would let that side's edit later replace this one without a
        // conflict copy.
        const std::optional<RemoteManifest> after = co_await listedAfterPushes(context, *stream, pair.remoteRoot, pair.excludes);
        const bool taken = listedAsSent(after, pushed.sent);
        if (!taken)
            baselineRestore(pair.pairId, relPath, prior);
        if (!after) {
            stream->reset();
            co_return p2p::fail<void>("the other side did not list its folder after it");
        }
        if (!taken) {
            const SyncCtl bye = frameOf(syncframe::kBye);
            if (co_await sendFrame(*stream, bye))
                (void)co_await p2p::within(context.withTimeout(30s), readFrame(*stream), std::string("sync"));
            (void)co_await stream->close();
            co_return p2p::fail<void>("declined by the other side");
        }
    }
    const SyncCtl bye = frameOf(syncframe::kBye);
    if (co_await sendFrame(*stream, bye))
        (void)co_await p2p::within(context.withTimeout(30s), readFrame(*stream), std::string("sync"));
    (void)co_await stream->close();
    if (pushed.kind != PushOutcome::Kind::Sent)
        co_return p2p::failWith(pushed.error);
    co_return p2p::ok();
}

// Serving the sync stream.

asio::awaitable<void> Node::handleCollabSync(std::shared_ptr<p2p::MuxedStream> stream)
{
    const PeerId peer = stream->remotePeer();
    if (paused() || !isPinned(peer)) {
        stream->reset();
        co_return;
    }
    for (;;) {
        auto read = co_await readFrame(*stream);
        if (!read) {
            if (read.error().kind == Error::Kind::Eof)
                (void)co_await stream->close();
            else
                stream->reset();
            co_return;
        }
        const SyncCtl frame = std::move(read).value();
        if (frame.t == syncframe::kPush) {
            if (frame.size < 0) {
                stream->reset(); // no way to find the next frame
                co_return;
            }
            const auto pair = syncPairInbound(peer, frame.root);
            if (pair && pair->pull) {
                auto received = co_await receivePush(*stream, *pair, frame);
                if (!received) {
                    log(formatLog("collabsync: receive %q failed: %v", { LogValue(frame.rel), LogValue(received.error().text) }));
                    if (received.error().kind == Error::Kind::Eof || received.error().kind == Error::Kind::Reset) {
                        stream->reset();
                        co_return;
                    }
                }
            } else if (!(co_await discard(*stream, frame.size))) {
                stream->reset();
                co_return;
            }
        } else if (frame.t == syncframe::kDelete) {
            const auto pair = syncPairInbound(peer, frame.root);
            if (pair && pair->pull && pair->propagateDeletes && !pair->push && insideFolder(pair->localRoot, frame.rel))
                emitSyncDelete({ pair->localRoot, frame.rel });
        } else if (frame.t == syncframe::kManifestReq) {
            const auto pair = syncPairInbound(peer, frame.root);
            if (!pair) {
                log(formatLog("collabsync: refused manifest for unregistered root %q from %s",
                    { LogValue(frame.root), LogValue(shortPeer(peer)) }));
                stream->reset();
                co_return;
            }
            const std::string root = pair->localRoot;
            const std::vector<std::string> excludes = pair->excludes;
            auto work = [root, excludes] { return buildManifest(root, excludes); };
            const LocalManifest manifest = std::move(*co_await m_workers->run(std::move(work)));
            const std::int64_t clock = wallClockUnix();
            std::size_t at = 0;
            do {
                SyncCtl reply = frameOf(syncframe::kManifest);
                const std::size_t n = std::min(kManifestFrameEntries, manifest.entries.size() - at);
                reply.entries.assign(manifest.entries.begin() + static_cast<std::ptrdiff_t>(at),
                    manifest.entries.begin() + static_cast<std::ptrdiff_t>(at + n));
                at += n;
                reply.more = at < manifest.entries.size();
                reply.clock = clock;
                if (!(co_await sendFrame(*stream, reply))) {
                    stream->reset();
                    co_return;
                }
            } while (at < manifest.entries.size());
        } else if (frame.t == syncframe::kBye) {
            const SyncCtl done = frameOf(syncframe::kDone);
            (void)co_await sendFrame(*stream, done);
            (void)co_await stream->close();
            co_return;
        } else if (frame.t == syncframe::kShareRequest || frame.t == syncframe::kShareResult) {
            co_await handleShareFrame(stream, frame);
            co_return;
        } else if (frame.t == syncframe::kLockAcquire || frame.t == syncframe::kLockRelease) {
            handleLockFrame(peer, frame);
            const SyncCtl ack = frameOf(syncframe::kShareAck);
            (void)co_await sendFrame(*stream, ack);
            (void)co_await stream->close();
            co_return;
        } else {
            (void)co_await stream->close();
            co_return;
        }
    }
}

asio::awaitable<P2pResult<void>> Node::receivePush(p2p::ByteStream &stream, const SyncPairReg &pair, const SyncCtl &frame)
{
    const std::int64_t size = frame.size;
    auto prepared = preparePushTarget(pair.localRoot, frame.rel);
    if (!prepared) {
        // Read all the same, so the next frame is read in step.
        auto dropped = co_await discard(stream, size);
        if (!dropped)
            co_return p2p::failWith(dropped.error());
        co_return p2p::failWith(prepared.error());
    }
    const PushTarget target = std::move(prepared).value();
    const auto dirFd = target.dirFd;
    const std::string &rel = target.rel;
    const std::string &dir = target.dir;
    const std::string &name = target.name;
    const bool exists = target.exists;
    if (exists && target.st.st_mtim.tv_sec >= frame.mtime) {
        // Not older: declined. The local copy is what both now start from.
        auto dropped = co_await discard(stream, size);
        if (!dropped)
            co_return p2p::failWith(dropped.error());
        auto work = [dirFd, name] { return hashFileAt(dirFd->get(), name); };
        const auto local = std::move(*co_await m_workers->run(std::move(work)));
        // A two-way pair's own edit not yet agreed on stays so: this side's sweep pushes it next, and the
        // other side's conflict rule then sees both edits. Taking it as agreed lost the other's edit.
        const auto baseline = baselineGet(pair.pairId, rel);
        const bool ownEditPending = pair.push && pair.pull && local && baseline && *baseline != local.value();
        if (local && !ownEditPending)
            baselineSet(pair.pairId, rel, local.value());
        co_return p2p::ok();
    }

    auto random = newOfferId();
    UniqueFd part;
    std::string partName;
    if (random) {
        // Four random bytes are enough to keep two deliveries of one file apart. A name near the folder's
        // limit leaves no room for the suffix: a short hidden name, which no manifest lists, stands in.
        const std::string suffix = ".sync-" + random.value().substr(0, 8) + ".part";
        const long nameMax = ::fpathconf(dirFd->get(), _PC_NAME_MAX);
        const std::size_t limit = nameMax > 0 ? static_cast<std::size_t>(nameMax) : NAME_MAX;
        partName = name.size() + suffix.size() <= limit ? name + suffix : suffix;
        part.reset(::openat(dirFd->get(), partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    }
    if (part.get() < 0) {
        const std::string cause = random ? "create " + partName + ": " + std::strerror(errno) : random.error().text;
        auto dropped = co_await discard(stream, size);
        if (!dropped)
            co_return p2p::failWith(dropped.error());
        co_return p2p::fail<void>(cause);
    }
    const auto dropPart = [&] {
        part.reset(-1);
        ::unlinkat(dirFd->get(), partName.c_str(), 0);
    };

    const std::string shown = lastElement(rel);
    emitProgress({ pair.peer, shown, "receive", 0, size, false, false });
    p2p::Sha256 digest;
    const auto buffer = chunkBuffer(static_cast<std::size_t>(std::min<std::int64_t>(size, kChunk)));
    std::int64_t got = 0;
    std::optional<std::string> writeError;
    while (got < size) {
        // The chunk is filled before it is written and reported: one write and one progress report per
        // chunk, not one per piece the stream hands over.
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size - got, kChunk));
        std::size_t filled = 0;
        while (filled < want) {
            auto n = co_await stream.readSome(std::span<std::uint8_t>(buffer.get() + filled, want - filled));
            if (!n) {
                const std::int64_t at = got + static_cast<std::int64_t>(filled);
                dropPart();
                emitProgress({ pair.peer, shown, "receive", at, size, true, false });
                // The sender ended or reset the stream inside the file (it shrank there, or went away).
                co_return p2p::failWith(Error("short read " + std::to_string(at) + "/" + std::to_string(size), n.error().kind));
            }
            filled += n.value();
        }
        const std::string_view bytes(reinterpret_cast<const char *>(buffer.get()), filled);
        if (!writeError && !writeAll(part.get(), bytes))
            writeError = std::string("write ") + partName + ": " + std::strerror(errno);
        digest.update(p2p::BytesView(buffer.get(), filled));
        got += static_cast<std::int64_t>(filled);
        emitProgress({ pair.peer, shown, "receive", got, size, false, false });
    }
    if (writeError) {
        dropPart();
        emitProgress({ pair.peer, shown, "receive", got, size, true, false });
        co_return p2p::fail<void>(*writeError);
    }
    const struct timespec times[2] = { { frame.mtime, 0 }, { frame.mtime, 0 } };
    if (::futimens(part.get(), times) != 0 || ::close(part.release()) != 0) {
        const std::string cause = std::strerror(errno);
        dropPart();
        emitProgress({ pair.peer, shown, "receive", got, size, true, false });
        co_return p2p::fail<void>("finish " + partName + ": " + cause);
    }
    const auto hash = digest.final();
    const std::string incoming = p2p::toHex(p2p::BytesView(hash.data(), hash.size()));

    if (pair.push && pair.pull && exists) {
        auto work = [dirFd, name] { return hashFileAt(dirFd->get(), name); };
        const auto local = std::move(*co_await m_workers->run(std::move(work)));
        const auto baseline = baselineGet(pair.pairId, rel);
        if (local && isConflict(baseline, local.value(), incoming, target.st.st_mtim.tv_sec, frame.mtime)) {
            const std::string copyName = conflictCopyName(name, conflictHost(), std::time(nullptr));
            auto copy = [dirFd, name, copyName] { return copyFilePreservingAt(dirFd->get(), name, copyName); };
            const auto copied = std::move(*co_await m_workers->run(std::move(copy)));
            if (!copied) {
                // The local edit stays where it is rather than being lost without a copy.
                dropPart();
                emitProgress({ pair.peer, shown, "receive", got, size, true, false });
                emitSyncIssue(pair.pairId,
                    "Couldn't keep a copy of “" + shown + "” before replacing it, so it was left as it is.",
                    rel);
                co_return p2p::fail<void>("conflict copy: " + copied.error().text);
            }
            const std::string copyPath = pair.localRoot + "/" + (dir.empty() ? "" : dir + "/") + copyName;
            emitSyncConflict({ pair.pairId, rel, "remote", copyPath });
            emitSyncIssue(pair.pairId,
                "Both Macs changed “" + shown + "”. Kept the newer version and saved the other copy next to it.",
                rel);
        }
    }
    if (::renameat(dirFd->get(), partName.c_str(), dirFd->get(), name.c_str()) != 0) {
        const std::string cause = std::strerror(errno);
        dropPart();
        emitProgress({ pair.peer, shown, "receive", got, size, true, false });
        co_return p2p::fail<void>("rename " + partName + ": " + cause);
    }
    baselineSet(pair.pairId, rel, incoming);
    emitProgress({ pair.peer, shown, "receive", size, size, true, true });
    emitSyncApplied({ pair.localRoot, frame.rel, frame.mtime });
    co_return p2p::ok();
}

} // namespace ruzoda
