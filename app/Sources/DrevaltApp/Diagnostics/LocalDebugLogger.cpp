/*
 * Switches a local diagnostic capture on and off for a targeted installation and writes its
 * snapshots. applyTargets() decides from the targets, the PIN and the stored consent, then calls
 * start() or stop(); acceptConsent() records the consent first and runs the same decision. While
 * active, a timer calls writeSnapshot(), which empties the line ring on the calling thread and
 * leaves building, writing and pruning to static functions on the global pool. The ring is guarded
 * by a mutex; consent and the daemon's debug flag are kept in the user defaults.
 */
#include "Diagnostics/LocalDebugLogger.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "Diagnostics/ApplicationIdentifier.h"
#include "Diagnostics/DebugLogUploader.h"
#include "Diagnostics/DebugPin.h"
#include "Platform/AtomicFile.h"
#include "Platform/InternetDate.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/MachineInfo.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Platform/UserDefaults.h"
#include "Ruzoda/HelperChannel.h"
#include "Ruzoda/RuzodaManager.h"
#include "Service/StatusModel.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;

namespace
{

// Far past any status file the service writes; a larger one is left out of the snapshot.
constexpr qint64 kStatusFileLimit = 4 * 1024 * 1024;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Uses lstat, so a link is described itself and not its target; a failure, such as a missing path,
// gives no value. The word struct is needed because the function stat() hides the type of that
// name.
std::optional<struct stat> facts(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

// Whole milliseconds in UTC: 10 s and 250,000,000 ns give 10,250 ms.
QDateTime modifiedAt(const struct stat &info)
{
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

// The regular files below `folder`, hidden ones and links left out; none when it cannot be listed.
std::optional<QList<LocalDebugLogger::Entry>> listCaptures(const QString &folder)
{
    // lstat also turns away a capture folder that is itself a link, so neither sizing nor pruning
    // works through one.
    const std::optional<struct stat> top = facts(folder);
    if (!top || !S_ISDIR(top->st_mode))
        return std::nullopt;
    QList<LocalDebugLogger::Entry> entries;
    // Without FollowSymlinks the walk never leaves the folder through a link.
    QDirIterator walk(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        // A file that vanished since it was listed has no facts and is skipped; folders are walked
        // but not counted.
        const std::optional<struct stat> info = facts(path);
        if (!info || !S_ISREG(info->st_mode))
            continue;
        // st_blocks counts units of 512 bytes, so this is the space taken on disk, not the length:
        // a 100-byte file holding 8 blocks counts as 4096.
        entries.append({ path, static_cast<qint64>(info->st_blocks) * 512, modifiedAt(*info) });
    }
    return entries;
}

} // namespace

// The lookups are functions, so the ID, PIN and manifest are read when they are needed, not when
// the logger is built.
LocalDebugLogger::Services LocalDebugLogger::Services::standard()
{
    return { [] { return ::applicationID(); },
        [] { return currentDebugPIN(); },
        []() -> std::optional<QList<ManifestV2::DebugTargetEntry>> {
            const std::optional<ManifestV2> &manifest = ManifestFetcherV2::shared().manifest();
            if (!manifest)
                return std::nullopt;
            return manifest->debugTargets;
        },
        &RuzodaManager::shared().channel() };
}

// The application object becomes the parent and deletes the logger with itself, so first use must
// come after the application exists and no use may follow its end.
LocalDebugLogger &LocalDebugLogger::shared()
{
    static LocalDebugLogger *instance = new LocalDebugLogger(Services::standard(), QCoreApplication::instance());
    return *instance;
}

void LocalDebugLogger::followManifests()
{
    // shared() is called inside the two functions, so registering them creates no logger.
    ManifestFetcherV2::setDebugCapture({
        [](const std::optional<QList<ManifestV2::DebugTargetEntry>> &targets) { shared().applyTargets(targets); },
        [] {
            const LocalDebugLogger &logger = shared();
            return logger.isActive() || logger.pendingConsent();
        },
    });
}

LocalDebugLogger::LocalDebugLogger(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

LocalDebugLogger::~LocalDebugLogger() = default;

bool LocalDebugLogger::isActive() const
{
    return m_active;
}

bool LocalDebugLogger::pendingConsent() const
{
    return m_pendingConsent;
}

// Can be called again with the same targets: start() and stop() are reached only on a change of
// state, so a repeat restarts no timer and writes no extra snapshot. No list at all counts as not
// targeted.
void LocalDebugLogger::applyTargets(const std::optional<QList<ManifestV2::DebugTargetEntry>> &targets)
{
    const QString id = m_services.applicationID();
    const QString pin = m_services.debugUploadPIN();
    bool targeted = false;
    if (targets) {
        // Only the first entry for this installation counts.
        const auto entry = std::find_if(targets->cbegin(), targets->cend(),
            [&](const ManifestV2::DebugTargetEntry &candidate) { return candidate.applicationID == id; });
        if (entry != targets->cend()) {
            // An entry that cannot be opened counts as no target, and a later duplicate for the
            // same ID is not tried. If the current PIN were 4711, an entry opening to 4711 would
            // target this installation and one opening to 4712 would not.
            const std::optional<QString> sealed = DebugLogUploader::openPinEntry(entry->pinCiphertext, entry->pinNonce, id);
            targeted = sealed && *sealed == pin;
        }
    }
    if (targeted && hasConsent()) {
        if (!m_active)
            start();
        setPendingConsent(false);
    } else {
        if (m_active)
            stop();
        setPendingConsent(targeted);
    }
}

void LocalDebugLogger::acceptConsent()
{
    // Stored before applyTargets(), which reads it back through hasConsent(); in the other order
    // capture would not start. If the manifest no longer targets this installation, the consent
    // stays stored but capture stays off.
    UserDefaults::shared().setValue(key(kConsentDefaultsKey), m_services.debugUploadPIN());
    setPendingConsent(false);
    applyTargets(m_services.currentTargets());
}

// Consent holds for one PIN value: after the PIN changes the stored one no longer matches, so the
// next applyTargets() stops capture and, if the installation is still targeted, waits for consent
// anew.
bool LocalDebugLogger::hasConsent() const
{
    const QVariant stored = UserDefaults::shared().value(key(kConsentDefaultsKey));
    return stored.isValid() && stored.toString() == m_services.debugUploadPIN();
}

void LocalDebugLogger::start()
{
    if (m_active)
        return;
    // isActiveChanged goes out here, before the timer exists, so a directly connected slot sees
    // isActive() true but no snapshotInterval() yet.
    setActive(true);
    m_nsLogTapInstalled = true;
    (void)AtomicFile::createFolders(captureFolder(), 0700);
    // The timer first fires after a whole interval, so this call supplies the snapshot at the
    // start.
    writeSnapshot();
    m_timer = new QTimer(this);
    // Coarse: the system may batch the wake-up; late by seconds, well within the minute allowed.
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    m_timer->setInterval(TestHooks::scaled(kSnapshotInterval));
    connect(m_timer, &QTimer::timeout, this, [this] { writeSnapshot(); });
    m_timer->start();
    setDaemonDebug(true);
    SystemLog::write(u"[LocalDebugLogger] started — capturing to "_s + QDir(captureFolder()).absolutePath());
}

// A snapshot already handed to the pool is not cancelled; it can still write its file and prune
// after the state has changed.
void LocalDebugLogger::stop()
{
    if (!m_active)
        return;
    setActive(false);
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        // Cleared so that snapshotInterval() reports nothing and a later start() builds a new
        // timer.
        m_timer = nullptr;
    }
    setDaemonDebug(false);
    SystemLog::write(u"[LocalDebugLogger] stopped"_s);
}

void LocalDebugLogger::setDaemonDebug(bool on)
{
    UserDefaults &defaults = UserDefaults::shared();
    // The comparison is with the stored flag, not with memory, so a value left by an earlier run
    // counts: if it is already on, start() restarts no daemon.
    if (defaults.value(key(kRuzodaDebugActiveKey), false).toBool() == on)
        return;
    defaults.setValue(key(kRuzodaDebugActiveKey), on);
    // Set first, so the daemon started again reads the new value.
    if (m_services.channel)
        m_services.channel->restartIfRunning();
}

// Touches neither the active flag nor the timer: while capture runs, the next snapshot creates the
// folder again, so stop() belongs before this call.
void LocalDebugLogger::purgeCaptures()
{
    const QString folder = captureFolder();
    if (facts(folder)) {
        // removeRecursively() never follows a link out of the folder.
        QDir dir(folder);
        if (dir.removeRecursively())
            SystemLog::write(u"[LocalDebugLogger] purged capture dir"_s);
        else
            SystemLog::write(u"[LocalDebugLogger] purge failed: "_s + QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Removed even when the folder could not be deleted, so the next applyTargets() finds no
    // consent whatever became of the files.
    UserDefaults::shared().remove(key(kConsentDefaultsKey));
}

qint64 LocalDebugLogger::captureFolderSize()
{
    const std::optional<QList<Entry>> entries = listCaptures(captureFolder());
    if (!entries)
        return 0;
    qint64 total = 0;
    for (const Entry &entry : *entries)
        total += entry.size;
    return total;
}

QString LocalDebugLogger::captureFolder()
{
    return QDir::homePath() + u"/.velmora/debug-capture"_s;
}

// Lines leave the ring before the file is written, so each goes into one snapshot at most, even if
// the write fails.
QFuture<void> LocalDebugLogger::writeSnapshot()
{
    const QString folder = captureFolder();
    // Colons become hyphens for the file name, so 12:30:05 turns into 12-30-05. Two snapshots with
    // the same stamp would share one name.
    const QString stamp = InternetDate::format(QDateTime::currentDateTimeUtc()).replace(u':', u'-');
    const QString target = folder + u"/snapshot-"_s + stamp + u".json"_s;
    // Drained here, so the work holds nothing of the logger's.
    QFuture<void> done = QtConcurrent::run(QThreadPool::globalInstance(), [folder, target, lines = drainRing()] {
        persistSnapshot(target, buildSnapshot(), lines);
        // Pruned after the write, so the new file counts towards the limit; as the newest it comes
        // last in line for deletion.
        pruneCaptures(folder, kCaptureLimitBytes);
    });
    thenWhileAlive(done, this, [this] { emit snapshotDone(); });
    return done;
}

// Optional facts that cannot be read are left out, not written as null, so a reader has to test
// for those keys. No member is touched, which lets this run on the pool.
nlohmann::json LocalDebugLogger::buildSnapshot()
{
    const MachineInfo::Sources sources = MachineInfo::systemSources();
    nlohmann::json snapshot = nlohmann::json::object();
    snapshot["snapshot_at"] = InternetDate::format(QDateTime::currentDateTimeUtc()).toStdString();
    if (const std::optional<double> uptime = MachineInfo::uptimeSeconds(sources))
        snapshot["uptime_seconds"] = *uptime;
    nlohmann::json process = nlohmann::json::object();
    process["pid"] = static_cast<qint64>(::getpid());
    process["thermal_state"] = MachineInfo::thermalState(sources);
    process["thread_count"] = MachineInfo::activeProcessorCount(sources);
    if (const auto memory = MachineInfo::physicalMemoryBytes(sources))
        process["physical_memory_bytes"] = static_cast<std::uint64_t>(*memory);
    if (const auto resident = MachineInfo::residentMemoryBytes(sources))
        process["resident_set_bytes"] = static_cast<std::uint64_t>(*resident);
    snapshot["process"] = std::move(process);
    if (const Result<QByteArray, FileError> status = StoreFileReader::read(stateURL(u"status.json"_s), kStatusFileLimit)) {
        const QByteArray &bytes = status.value();
        // The last argument turns exceptions off: malformed text yields a discarded value, and
        // then, as with JSON that is not an object, daemon_status is left out.
        nlohmann::json parsed = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object())
            snapshot["daemon_status"] = std::move(parsed);
    }
    snapshot["launch_agent_plist_present"] = QFileInfo::exists(StatusModel::agentPlistPath());
    // When the script is a link, this is the time of the link itself, not of its target.
    if (const std::optional<struct stat> script = facts(StatusModel::scriptPath()))
        snapshot["installed_daemon_mtime"] = InternetDate::format(modifiedAt(*script)).toStdString();
    return snapshot;
}

// Works on its own copy of `payload`, so adding recent_logs does not change the caller's object.
// The folder is created on each write, which also brings it back after a purge.
void LocalDebugLogger::persistSnapshot(const QString &target, nlohmann::json payload, const QStringList &lines)
{
    (void)AtomicFile::createFolders(QFileInfo(target).path(), 0700);
    if (!lines.isEmpty()) {
        nlohmann::json recent = nlohmann::json::array();
        for (const QString &line : lines)
            recent.push_back(line.toStdString());
        payload["recent_logs"] = std::move(recent);
    }
    // nlohmann's objects keep their keys sorted; text that is not UTF-8 becomes U+FFFD.
    const std::string text = payload.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    (void)AtomicFile::write(target, QByteArray::fromStdString(text));
}

// Goes by modification time, with equal times kept in listing order. With a limit of 25 MiB and
// files of 10, 10 and 8 MiB from oldest to newest, the first removal takes the total from 28 to 18
// and the walk ends. A total equal to the limit removes nothing.
void LocalDebugLogger::pruneCaptures(const QString &folder, qint64 limit)
{
    std::optional<QList<Entry>> entries = listCaptures(folder);
    if (!entries)
        return;
    qint64 total = 0;
    for (const Entry &entry : *entries)
        total += entry.size;
    if (total <= limit)
        return;
    std::stable_sort(entries->begin(), entries->end(),
        [](const Entry &a, const Entry &b) { return a.modified < b.modified; });
    for (const Entry &entry : *entries) {
        if (total <= limit)
            break;
        ::unlink(QFile::encodeName(entry.url).constData());
        // Counted as gone even when the removal failed, so the walk ends.
        total -= entry.size;
    }
}

// Takes the same lock as drainRing(), so a line lands whole in either this snapshot or a later
// one.
void LocalDebugLogger::appendToRing(const QString &line)
{
    std::lock_guard lock(m_ringMutex);
    m_logRing.append(line);
}

QStringList LocalDebugLogger::drainRing()
{
    std::lock_guard lock(m_ringMutex);
    QStringList lines;
    // Swapping keeps the lock short, as no line is copied; the emptied ring then reserves the old
    // capacity, so as many lines can follow without growing it.
    lines.swap(m_logRing);
    m_logRing.reserve(lines.capacity());
    return lines;
}

// The timer exists only between start() and stop(), so a null one means that no capture is
// running.
std::optional<std::chrono::milliseconds> LocalDebugLogger::snapshotInterval() const
{
    if (!m_timer || !m_timer->isActive())
        return std::nullopt;
    return std::chrono::milliseconds(m_timer->interval());
}

// The flag is set before the signal goes out, so slots read the new state through isActive(); an
// unchanged value emits nothing.
void LocalDebugLogger::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit isActiveChanged(active);
}

// Keeps the same order as setActive(), so applyTargets() can call it on each run without emitting
// repeats.
void LocalDebugLogger::setPendingConsent(bool pending)
{
    if (m_pendingConsent == pending)
        return;
    m_pendingConsent = pending;
    emit pendingConsentChanged(pending);
}
