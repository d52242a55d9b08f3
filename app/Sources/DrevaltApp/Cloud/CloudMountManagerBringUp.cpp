// The bring-up, its supervision and the automatic repair.
#include "Cloud/CloudMountManager.h"

#include <algorithm>
#include <csignal>
#include <memory>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "Cloud/PeerMounts.h"
#include "Cloud/RcloneClient.h"
#include "Foundation/ServiceStartupModel.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/MountTable.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

using Startup = ServiceStartupModel;

// Both limits count UTF-16 units of a failure text: up to 300 go into the log line of a failed
// mount, up to 140 into the sentence shown to the user and into the log line of a member left out.
constexpr qsizetype kLogExcerpt = 300;
constexpr qsizetype kSentenceExcerpt = 140;
constexpr auto kHealthInterval = std::chrono::milliseconds(3000);
constexpr auto kMountPoll = std::chrono::milliseconds(120);
constexpr auto kMountLimit = std::chrono::milliseconds(25000);
// Multiplied by the repair count in scheduleRepair(), so the first repair waits 2 s and the second
// 4 s.
constexpr auto kRepairPauseStep = std::chrono::milliseconds(2000);

// A pool of its own for the blocking steps here, locating rclone and deleting cache folders, so
// that a long deletion takes no thread from Qt's global pool.
QThreadPool &purgePool()
{
    static QThreadPool pool;
    return pool;
}

// The status travels as a plain int because bringUpFailed() is declared that way in the header,
// which does not know the startup model's enum; bringUpFailed() casts it back.
std::pair<int, QString> row(Startup::Status status, const QString &detail)
{
    return { static_cast<int>(status), detail };
}

// Trimmed of white space and line breaks at both ends.
QString trimmedOutput(const QString &output)
{
    return output.trimmed();
}

// An id that names exactly one folder directly inside a cache base.
bool isPlainMemberName(const QString &id)
{
    // The id is appended to a cache path whose folder is then removed recursively. An empty id or
    // "." would name the base itself, ".." its parent, and a slash would reach a deeper folder or
    // another tree.
    if (id.isEmpty() || id == u"."_s || id == u".."_s || id.contains(u'/'))
        return false;
    return std::none_of(id.cbegin(), id.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// True when the member's cache metadata holds a file written through the volume and not yet
// uploaded: rclone sends it at its next start, so it must stay.
bool holdsUnsentFile(const QString &metaFolder)
{
    // A member without a metadata folder gives an iterator with no items, so the result is false
    // and its cache may go. Links are not listed, so the answer rests on real files below this
    // folder.
    QDirIterator it(metaFolder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A metadata file that cannot be read might describe an unsent file, so it counts as one
        // and the cache is kept.
        if (!file.open(QIODevice::ReadOnly))
            return true;
        const QJsonDocument meta = QJsonDocument::fromJson(file.read(1 << 20));
        if (meta.isObject() && meta.object().value(u"Dirty"_s).toBool(false))
            return true;
    }
    return false;
}

// The server's cache of what cannot be served: folders of members left out, and files at the
// top of the combined volume that no member could ever receive. The ids whose cache holds
// unsent files are kept and returned.
QStringList purgeCache(const QString &cache, const QString &combineRemote, const QStringList &excluded)
{
    // The unsent check runs for all ids before anything is deleted. The loop below clears "vfs",
    // which holds the file contents, before "vfsMeta", so a check made along the way could come
    // after the data was already gone.
    QStringList kept;
    const QString metaBase = cache + u"/vfsMeta/"_s + combineRemote;
    for (const QString &id : excluded) {
        if (isPlainMemberName(id) && holdsUnsentFile(metaBase + u'/' + id))
            kept.append(id);
    }
    for (const QString &sub : { u"vfs"_s, u"vfsMeta"_s }) {
        const QString base = cache + u'/' + sub + u'/' + combineRemote;
        // Empty when the base does not exist, and then no member folder is removed. Comparing
        // resolved paths also keeps the test below true when a folder above the base is itself a
        // link.
        const QString canonicalBase = QFileInfo(base).canonicalFilePath();
        for (const QString &id : excluded) {
            if (!isPlainMemberName(id) || kept.contains(id))
                continue;
            const QFileInfo target(base + u'/' + id);
            // Never through a link: only a real folder whose parent is the base itself.
            if (canonicalBase.isEmpty() || target.isSymLink() || !target.isDir()
                || QFileInfo(target.absolutePath()).canonicalFilePath() != canonicalBase)
                continue;
            QDir(target.filePath()).removeRecursively();
        }
        // Hidden brings in names such as .DS_Store, and System brings in broken links and special
        // files, which Qt leaves out otherwise.
        const QFileInfoList items = QDir(base).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &item : items) {
            // Real folders stay, because at this level they are the caches of members. A link is
            // removed as a link; what it points to is not touched.
            if (!item.isDir() || item.isSymLink())
                QFile::remove(item.filePath());
        }
    }
    return kept;
}

} // namespace

// What one bring-up carries from step to step, kept alive by the callbacks that hold the shared
// pointer. The lists narrow on the way: active holds the entries switched on, members drops the
// devices that are offline, usable drops what failed its probe. The promise is finished once, by
// bringUpFailed() or bringUpSucceeded().
struct CloudMountManager::BringUpRun {
    bool reportStartup = false;
    QString rclone;
    QList<Entry> active;
    QList<Entry> members;
    QHash<QString, bool> reachable;
    QList<Entry> usable;
    QString cache;
    QString mountPoint;
    qint64 serveLogStart = 0;
    QPromise<void> promise;
};

// Equality covers the message too, so a second failure with another sentence is still signalled,
// while repeating the same status is silent.
void CloudMountManager::setStatus(const Status &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

// Unlike setStatus(), this signals even when the value stays the same.
void CloudMountManager::setEntryStatus(const QString &id, EntryStatus status)
{
    m_entryStatus.insert(id, status);
    Q_EMIT entryStatusChanged();
}

void CloudMountManager::setMountPointValue(const std::optional<QString> &point)
{
    if (m_mountPoint == point)
        return;
    m_mountPoint = point;
    Q_EMIT mountPointChanged();
}

// The returned future finishes after a failure as well as after a success, so a caller has to read
// status() to tell them apart. The cached home is refreshed first because the list of entries
// built in the next step depends on it.
QFuture<void> CloudMountManager::bringUp(bool reportStartup)
{
    auto run = std::make_shared<BringUpRun>();
    run->reportStartup = reportStartup;
    run->promise.start();
    QFuture<void> future = run->promise.future();
    if (reportStartup)
        Startup::shared().begin(Startup::Service::CloudDrive, u"Mounting…"_s);
    thenWhileAlive(refreshCachedHome(), this, [this, run] { bringUpLocate(run); });
    return future;
}

// The one failing end of a bring-up. stopServer is true just for failures after m_serve was set;
// earlier steps have no server of their own to end. Without a row the start-up checklist is left
// as it is.
void CloudMountManager::bringUpFailed(std::shared_ptr<BringUpRun> run,
    const QString &message,
    std::optional<std::pair<int, QString>> startupRow,
    const QString &logLine,
    bool stopServer)
{
    if (stopServer)
        stopServe();
    log(logLine);
    setStatus(Status::failed(message));
    if (run->reportStartup && startupRow)
        Startup::shared().set(Startup::Service::CloudDrive, static_cast<Startup::Status>(startupRow->first), startupRow->second);
    run->promise.finish();
}

void CloudMountManager::bringUpLocate(std::shared_ptr<BringUpRun> run)
{
    log(u"bringUp: begin"_s);
    thenWhileAlive(QtConcurrent::run(&purgePool(), [] { return RcloneClient::locateRclone(); }),
        this,
        [this, run](const std::optional<QString> &rclone) {
            if (!rclone) {
                bringUpFailed(run, u"rclone isn't available"_s, row(Startup::Status::Failed, u"rclone unavailable"_s),
                    u"ABORT: rclone not located"_s, false);
                return;
            }
            run->rclone = *rclone;
            // Taken once per run: the later steps work on this copy, so a switch changed meanwhile
            // does not alter the set halfway through.
            run->active = activeEntries();
            QStringList ids;
            for (const Entry &entry : run->active)
                ids.append(entry.id);
            log(u"bringUp: "_s + QString::number(ids.size()) + u" entries enabled: "_s + ids.join(u", "_s));
            if (run->active.isEmpty()) {
                bringUpFailed(run, u"Nothing selected to mount"_s, row(Startup::Status::Warn, u"Nothing selected"_s),
                    u"ABORT: nothing selected"_s, false);
                return;
            }
            setStatus(Status::mounting());
            // This computer's folder is never probed, so it is online from the start; the others
            // stay on Checking until a device answer or a probe settles them.
            for (const Entry &entry : run->active)
                setEntryStatus(entry.id, entry.isLocal ? EntryStatus::Online : EntryStatus::Checking);
            bringUpDevices(run, 0);
        });
}

// Walks the active entries in order and asks one device at a time. Entries without a peer are
// taken over at once; a peer ends the loop, and settle resumes it at the next index. With folder,
// account, device, device, the call from index 0 adds two members and waits at 2, and the answer
// continues at 3.
void CloudMountManager::bringUpDevices(std::shared_ptr<BringUpRun> run, qsizetype index)
{
    for (; index < run->active.size(); ++index) {
        const Entry &entry = run->active[index];
        if (!entry.peer) {
            run->members.append(entry);
            continue;
        }
        const auto settle = [this, run, index](const std::optional<QString> &remote) {
            // A copy, because the remote is known for this session only; the entry in active keeps
            // its original value.
            Entry member = run->active[index];
            if (remote) {
                member.remote = *remote;
                run->members.append(member);
                setEntryStatus(member.id, EntryStatus::Online);
                log(u"ruzoda: "_s + member.id + u" reachable → "_s + *remote);
            } else {
                setEntryStatus(member.id, EntryStatus::Unavailable);
                log(u"ruzoda: "_s + member.id + u" offline — excluded this session"_s);
            }
            bringUpDevices(run, index + 1);
        };
        // Without the bridge every device is settled as offline, and the other members still go on
        // to be mounted.
        if (!m_peers) {
            settle(std::nullopt);
            return;
        }
        thenWhileAlive(m_peers->mountPeer(*entry.peer), this, settle);
        return;
    }
    bringUpProbe(run, 0, false);
}

// Probes the members one after the other, each at most twice. A first failure calls this again
// with the same index and second set, so a brief fault does not cost the member its place; a
// second failure records it as unreachable and moves on with second cleared.
void CloudMountManager::bringUpProbe(std::shared_ptr<BringUpRun> run, qsizetype index, bool second)
{
    for (; index < run->members.size(); ++index) {
        const Entry &member = run->members[index];
        if (member.isLocal || !member.remote)
            continue;
        // Every kind: one account rclone cannot even set up (bad keys, a removed bucket) would
        // otherwise fail the whole combined volume, the drive folder with it.
        thenWhileAlive(probeFailure(*member.remote, run->rclone),
            this,
            [this, run, index, second](const std::optional<QString> &failure) {
                if (failure && !second) {
                    bringUpProbe(run, index, true);
                    return;
                }
                const Entry &probed = run->members[index];
                if (failure)
                    log(u"preflight: "_s + probed.id + u" left out this session — "_s
                        + failure->left(kSentenceExcerpt));
                run->reachable.insert(probed.id, !failure);
                bringUpProbe(run, index + 1, false);
            });
        return;
    }
    QStringList unreachable;
    for (const Entry &member : run->members) {
        if (member.isLocal) {
            run->usable.append(member);
            continue;
        }
        // A member that is neither local nor has a remote was skipped by the loop above and has no
        // key here, so the default makes it unreachable.
        const bool reachable = run->reachable.value(member.id, false);
        if (reachable)
            run->usable.append(member);
        else
            unreachable.append(member.id);
        // This can turn a device back from Online to Unavailable: its mount was answered in the
        // step before, but its remote failed both listings.
        setEntryStatus(member.id, reachable ? EntryStatus::Online : EntryStatus::Unavailable);
    }
    log(u"preflight: "_s + QString::number(run->usable.size()) + u'/' + QString::number(run->members.size())
        + u" usable; unreachable: "_s + (unreachable.isEmpty() ? u"none"_s : unreachable.join(u", "_s)));
    // The local folder alone is enough to go on; this is reached when there is none and no remote
    // answered either.
    if (run->usable.isEmpty()) {
        bringUpFailed(run, u"No account could be reached"_s, row(Startup::Status::Failed, u"none reachable"_s),
            u"ABORT: no account reachable"_s, false);
        return;
    }
    bringUpConfigure(run);
}

void CloudMountManager::bringUpConfigure(std::shared_ptr<BringUpRun> run)
{
    thenWhileAlive(buildConfig(run->rclone, run->usable), this, [this, run](const std::optional<QString> &failure) {
        if (failure) {
            bringUpFailed(run, *failure, row(Startup::Status::Failed, u"config failed"_s),
                u"ABORT: buildConfig failed — "_s + *failure, false);
            return;
        }
        run->cache = cacheFolder();
        QStringList excluded;
        // Everything switched on but not usable: devices found offline and members that failed the
        // probe. Entries the user switched off are not in active, so their cache is not touched
        // here.
        for (const Entry &entry : run->active) {
            if (std::none_of(run->usable.cbegin(), run->usable.cend(), [&](const Entry &u) { return u.id == entry.id; }))
                excluded.append(entry.id);
        }
        excluded.sort();
        // Copied for the pool thread, since the manager's own members may be read on the main
        // thread only. The mount starts from the completion below, so rclone does not open the
        // cache while folders are being deleted from it.
        const QString cache = run->cache;
        const QString combine = m_combineRemote;
        thenWhileAlive(QtConcurrent::run(
                           &purgePool(), [cache, combine, excluded] { return purgeCache(cache, combine, excluded); }),
            this,
            [this, run, excluded](const QStringList &kept) {
                for (const QString &id : kept)
                    log(u"kept unsent cache for "_s + id);
                if (!excluded.isEmpty())
                    log(u"purged stale VFS cache for excluded upstreams: "_s + excluded.join(u", "_s) + u" (+ root junk)"_s);
                else
                    log(u"purged un-flushable combine-root cache files (e.g. .DS_Store)"_s);
                bringUpMount(run);
            });
    });
}

void CloudMountManager::bringUpMount(std::shared_ptr<BringUpRun> run)
{
    // Linux: rclone mounts the volume itself on the chosen point; there is no port.
    run->mountPoint = chooseMountPoint();
    thenWhileAlive(resetMountFolder(run->mountPoint), this, [this, run] {
        const QString mountFailure = u"Couldn't mount the drive: "_s;
        if (const std::optional<QString> reason = m_backend.unavailableReason()) {
            bringUpFailed(run, mountFailure + *reason, row(Startup::Status::Failed, u"mount failed"_s),
                u"ABORT: mount rc=-1 — "_s + *reason, false);
            return;
        }
        // Opening it here creates the log with its 0600 mode before QProcess opens the same path
        // by name. When this fails, the server's output goes to the null device instead and the
        // mount still proceeds.
        const std::optional<UniqueFd> output = openAppendHandle(serveLogFilePath());
        // The log is appended to across runs. Its size before the start marks where this server's
        // output begins, so a failure does not quote an older run.
        run->serveLogStart = QFileInfo(serveLogFilePath()).size();
        log(u"serve stdout/stderr → "_s + QDir::homePath() + u"/.velmora/state/cloud-serve.log"_s);
        log(u"starting rclone mount on "_s + run->mountPoint + u"  cache="_s + run->cache + u"  upstreams="_s
            + QString::number(run->usable.size()));
        const CloudVolumeBackend::Command command
            = m_backend.serverCommand(run->rclone, m_combineRemote, 0, run->cache, run->mountPoint);
        auto *process = new QProcess(this);
        process->setProgram(command.program);
        process->setArguments(command.arguments);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(output ? serveLogFilePath() : QProcess::nullDevice(), QIODevice::Append);
        // Its own session and no parent-death signal: the mount outlives a crash, for adoption.
        process->setChildProcessModifier([] { ::setsid(); });
        QPointer<CloudMountManager> self(this);
        // Connected before the start so that no exit is missed. An exit before m_serve is set
        // below does not match and is ignored; one during the wait for the mount is dropped by
        // serverDidExit(), which acts in the Mounted state only, and is found by the poll instead.
        connect(process, &QProcess::finished, this, [self, process] {
            if (self && self->m_serve == process)
                // Still this volume's server when the call comes: a teardown that ran between
                // its end and the call has stopped it and kept the volume on, which no repair
                // may undo.
                QTimer::singleShot(0, self, [self, server = QPointer<QProcess>(process)] {
                    if (self && server && self->m_serve == server)
                        self->serverDidExit();
                });
        });
        process->start();
        // Blocks without a time limit until the program has started or failed to. On failure
        // m_serve was not yet set, so the process object is released here and there is no server
        // to stop.
        if (!process->waitForStarted(-1)) {
            const QString error = process->errorString();
            process->deleteLater();
            bringUpFailed(run, u"Couldn't start the cloud server"_s, std::nullopt, u"ABORT: proc.run() threw — "_s + error, false);
            return;
        }
        m_serve = process;
        m_servePID = static_cast<qint32>(process->processId());
        bringUpWaitForMount(run);
    });
}

// Checks every 120 ms until the mount appears, the server ends or the limit passes. rclone stays
// in the foreground as the server, so a successful start shows in the mount table and not in an
// exit code.
void CloudMountManager::bringUpWaitForMount(std::shared_ptr<BringUpRun> run)
{
    auto *poll = new QTimer(this);
    poll->setInterval(kMountPoll);
    auto deadline = std::make_shared<QDeadlineTimer>(TestHooks::scaled(kMountLimit));
    // Becomes null if the process object is deleted during the wait; the poll then counts the
    // server as not running and reports -1 as its exit code.
    QPointer<QProcess> process(m_serve);
    connect(poll, &QTimer::timeout, this, [this, run, poll, deadline, process] {
        const bool running = process && process->state() != QProcess::NotRunning;
        const std::optional<Platform::MountRecord> there = Platform::mountedOn(Platform::mountTable(), run->mountPoint);
        // Both parts are needed: the mount of a server that died can stay in the table, and
        // another file system may be mounted on the same point.
        if (running && there && there->type == u"fuse.rclone"_s) {
            // deleteLater() and not delete, because this lambda is running from the timer's own
            // signal and still uses its captures afterwards.
            poll->deleteLater();
            log(u"mount ready at "_s + run->mountPoint);
            bringUpSucceeded(run);
            return;
        }
        if (!running) {
            poll->deleteLater();
            // The program could not be run at all (gone, not executable): not a mount failure.
            if (process && process->error() == QProcess::FailedToStart) {
                bringUpFailed(run, u"Couldn't start the cloud server"_s, std::nullopt,
                    u"ABORT: proc.run() threw — "_s + process->errorString(), true);
                return;
            }
            QFile serveLog(serveLogFilePath());
            QString output;
            if (serveLog.open(QIODevice::ReadOnly) && serveLog.seek(run->serveLogStart))
                output = trimmedOutput(QString::fromUtf8(serveLog.readAll()));
            const int status = process ? process->exitCode() : -1;
            bringUpFailed(run, u"Couldn't mount the drive: "_s + output.left(kSentenceExcerpt),
                row(Startup::Status::Failed, u"mount failed"_s),
                u"ABORT: mount rc="_s + QString::number(status) + u" — "_s + output.left(kLogExcerpt), true);
            return;
        }
        // The server is known to be running here, since the branch above returned otherwise, so
        // the failure also has to stop it.
        if (deadline->hasExpired()) {
            poll->deleteLater();
            bringUpFailed(run, u"The cloud server didn't start"_s, std::nullopt,
                u"ABORT: mount didn't appear at "_s + run->mountPoint + u" within 25s (running=true) — see rclone log above"_s,
                true);
        }
    });
    poll->start();
}

// The mount point is set before the status, so a handler of statusChanged() that sees Mounted can
// already read it. The timer comes after the status because healthTick() does nothing in another
// state. Clearing m_autoRepairs gives the next outage its full number of repairs.
void CloudMountManager::bringUpSucceeded(std::shared_ptr<BringUpRun> run)
{
    setMountPointValue(run->mountPoint);
    setStatus(Status::mounted());
    m_autoRepairs = 0;
    // The record adoptRunningServer() needs to take over this server and mount after a restart of
    // the application.
    writeState(m_servePID.value_or(0), m_backend.statePort(0), run->mountPoint);
    startHealthTimer();
    // Counts probe failures only, as offline devices never became members. With four active
    // entries, one device offline and one account failing its probe, members is 3, usable is 2 and
    // the result is 1.
    const int unavailable = int(run->members.size() - run->usable.size());
    if (run->reportStartup)
        reportMounted(unavailable);
    log(u"MOUNTED at "_s + run->mountPoint + u"  ("_s + QString::number(run->usable.size()) + u" folders, "_s
        + QString::number(unavailable) + u" unavailable)"_s);
    run->promise.finish();
}

void CloudMountManager::reportMounted(int unavailable)
{
    Startup::shared().set(Startup::Service::CloudDrive, Startup::Status::Ok,
        unavailable == 0 ? u"mounted"_s : u"mounted ("_s + QString::number(unavailable) + u" unavailable)"_s);
}

void CloudMountManager::stopHealthTimer()
{
    if (m_healthTimer) {
        m_healthTimer->stop();
        // Deferred deletion keeps the timer valid when the call comes out of its own timeout.
        m_healthTimer->deleteLater();
        m_healthTimer = nullptr;
    }
}

void CloudMountManager::startHealthTimer()
{
    // Ends an earlier timer first, so at most one is ticking.
    stopHealthTimer();
    m_healthTimer = new QTimer(this);
    m_healthTimer->setInterval(TestHooks::scaled(kHealthInterval));
    m_healthTimer->setTimerType(Qt::CoarseTimer);
    connect(m_healthTimer, &QTimer::timeout, this, &CloudMountManager::healthTick);
    m_healthTimer->start();
}

// Watches for a server that is gone. An adopted server has no QProcess and so no finished signal,
// which makes this the way its end is noticed. The Mounted check also keeps one exit from being
// counted twice: whichever of this and serverDidExit() comes first sets Repairing, and the other
// then returns.
void CloudMountManager::healthTick()
{
    if (!m_enabled || m_status != Status::mounted() || m_tearingDown)
        return;
    bool gone = false;
    if (m_serve)
        gone = m_serve->state() == QProcess::NotRunning;
    else
        // A pid alone may be another program's by now.
        gone = !m_servePID || !m_backend.isServerProcess(*m_servePID, m_combineRemote);
    if (!gone)
        return;
    log(u"healthTick: serve gone — repairing"_s);
    scheduleRepair();
}

void CloudMountManager::serverDidExit()
{
    if (m_enabled && !m_tearingDown && m_status == Status::mounted())
        scheduleRepair();
}

// Runs a repair as two queued operations, tear-down and bring-up, with the pause between them
// outside the queue, so a switch change or remount can run during it. With the limit of 2, a
// volume that stays busy is tried after 2 s and again after 4 s, and the third call ends in Failed
// with the stopped message.
void CloudMountManager::scheduleRepair()
{
    if (m_autoRepairs >= m_maxAutoRepairs) {
        setStatus(Status::failed(QString::fromUtf16(kStoppedMessage)));
        return;
    }
    ++m_autoRepairs;
    setStatus(Status::repairing());
    const auto pause = TestHooks::scaled(kRepairPauseStep * m_autoRepairs);
    QPointer<CloudMountManager> self(this);
    enqueue([self, pause]() -> QFuture<void> {
        if (!self)
            return QtFuture::makeReadyFuture();
        // true keeps the drive switched on; otherwise the m_enabled test after the pause would end
        // the repair.
        return thenWhileAlive(self->tearDown(true), self, [self, pause](bool down) {
            QTimer::singleShot(pause, self, [self, down] {
                if (!self || !self->m_enabled)
                    return;
                // The volume was still busy and everything was kept, so a new server cannot be
                // started yet. Trying again uses up another repair, which bounds the loop.
                if (!down) {
                    self->scheduleRepair();
                    return;
                }
                self->enqueue([self]() -> QFuture<void> {
                    // A switch change or remount that ran meanwhile has settled the volume.
                    if (!self || !self->m_enabled || self->m_status != Status::repairing() || self->m_mountPoint)
                        return QtFuture::makeReadyFuture();
                    return self->bringUp(false);
                });
            });
        });
    });
}
