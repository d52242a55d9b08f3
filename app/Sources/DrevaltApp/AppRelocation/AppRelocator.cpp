/*
 * Carries app moves along as a state machine held in each job's manifest phase.
 * resumeFromManifests adopts waiting manifests and turns WaitingForDrive into Copying once the
 * right drive is back; advanceQueue then has stepOnce start work until the slots are full. A copy
 * or verification ends later on the main thread, sets the next phase through updateJob and calls
 * advanceQueue again. The job id ties m_jobs, m_processes and m_hashingTasks together, and an
 * unmount sends a job back to WaitingForDrive from whichever step it had reached.
 */
#include "AppRelocation/AppRelocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/EngineWorkers.h"
#include "AppRelocation/RelocatorLock.h"
#include "Foundation/HeartbeatManager.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "Platform/StrictUtf8.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/MountWatcher.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTexts.h"
#include "Platform/PlatformTools.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/RsyncProgress.h"
#include "Relocation/TreeDigest.h"

using namespace Qt::StringLiterals;
using Source = MoverLogLine::Source;

namespace
{

// Pause between two looks at isBlocked; one of the things it asks about is a lock that another
// process may hold, so a timer asks again.
constexpr std::chrono::milliseconds kBlockedRetry { 1000 };

bool isFinished(AppMovePhase phase)
{
    return phase == AppMovePhase::Done || phase == AppMovePhase::Cancelled || phase == AppMovePhase::Failed;
}

bool isWorking(AppMovePhase phase)
{
    return phase == AppMovePhase::Copying || phase == AppMovePhase::Verifying || phase == AppMovePhase::Linking;
}

// "Copying", "Verifying": the raw value with only its first letter in upper case.
QString phaseTitle(AppMovePhase phase)
{
    const QString raw = rawValue(phase);
    return raw.left(1).toUpper() + raw.mid(1).toLower();
}

// For the log line alone: QProcess gets the plain argument list and needs no quoting. An argument
// a b is shown as "a b", and one without a space is shown unchanged, even when it holds a quote.
QString quotedArgument(const QString &argument)
{
    if (!argument.contains(u' '))
        return argument;
    QString escaped = argument;
    escaped.replace(u"\""_s, u"\\\""_s);
    return u'"' + escaped + u'"';
}

// A NUL would end the path handed to the system early: rsync and the link step would work on
// one of its parents.
bool isStandardAbsolute(const QString &path)
{
    // The path must equal its own standard form, so /Applications/../tmp/A.app is refused rather
    // than cleaned up.
    return path.startsWith(u'/') && !path.contains(QChar(0)) && standardizedPath(path) == path;
}

// Below this Mac's folder on a drive, never that folder itself: rsync writes into whatever
// folder it is given.
bool isInsideDriveFolder(const QString &path)
{
    // The added slash demands something below the folder; a path that ends at the folder's own
    // name does not match.
    return path.contains(perMacFolder(QString()) + u'/');
}

} // namespace

QString rawValue(AppMoveDirection direction)
{
    return direction == AppMoveDirection::ToNVMe ? u"toNVMe"_s : u"fromNVMe"_s;
}

std::optional<AppMoveDirection> appMoveDirectionFromRawValue(const QString &raw)
{
    if (raw == u"toNVMe"_s)
        return AppMoveDirection::ToNVMe;
    if (raw == u"fromNVMe"_s)
        return AppMoveDirection::FromNVMe;
    return std::nullopt;
}

// Carries the worker's findings to the main thread. It is read in a fixed order: cancelled, then
// signatureFailed, then the digests. An early return leaves the later fields at their defaults, so
// an empty digest means "not obtained" and never "equal".
struct AppRelocator::Verification {
    bool cancelled = false;
    bool signatureFailed = false;
    QString signatureText; // what codesign said

    std::optional<QString> source;
    std::optional<QString> destination;
};

AppRelocator &AppRelocator::shared()
{
    // Never deleted, so no destructor runs for this instance at exit; the aboutToQuit connection
    // made in the constructor is what ends its rsync processes and hashing.
    static AppRelocator *instance = new AppRelocator(AppRelocatorEngine::shared());
    return *instance;
}

AppRelocator::AppRelocator(AppRelocatorEngine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    // Adoption comes last in this constructor: it may start copies at once, and by then the ledger
    // is loaded, the rsync probe has been asked for and the unmount and quit handlers are
    // connected.
    loadLedger();
    RsyncSupport::prewarm();
    m_mountWatcher = new MountWatcher(this);
    connect(m_mountWatcher, &MountWatcher::mounted, this, [this] { resumeFromManifests(); });
    connect(m_mountWatcher, &MountWatcher::unmounted, this, [this] { handleVolumeUnmount(); });
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppRelocator::terminateAll);
    // A job the engine finishes or a recovery that ends frees the queue.
    connect(&m_engine, &AppRelocatorEngine::currentJobChanged, this, [this] {
        // The engine also emits this when a job starts or when more of its jobs still wait.
        // advanceQueue then finds isBlocked true and leaves a retry behind, so the signal need not
        // say which case it is.
        if (!m_jobs.empty())
            advanceQueue();
    });
    resumeFromManifests();
}

AppRelocator::~AppRelocator()
{
    terminateAll();
    for (auto &[id, process] : m_processes) {
        // Disconnected before the wait, because waitForFinished can emit finished, and that
        // handler would erase from m_processes while this loop walks it. The QProcess objects are
        // children of this object and are deleted with it.
        process->disconnect(this);
        process->waitForFinished(2000);
    }
}

// ---- Published state ----

const std::vector<AppMoveJob> &AppRelocator::pendingJobs() const
{
    return m_jobs;
}

const std::map<QString, AppOp> &AppRelocator::activeOps() const
{
    return m_activeOps;
}

void AppRelocator::setActiveOp(const QString &bundleID, const AppOp &op)
{
    m_activeOps[bundleID] = op;
    Q_EMIT activeOpsChanged();
}

const std::vector<MovedApp> &AppRelocator::moved() const
{
    return m_ledger.moved();
}

bool AppRelocator::ledgerLoadWasClean() const
{
    return m_ledger.loadWasClean();
}

bool AppRelocator::hasUnfinishedJobs() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const AppMoveJob &j) { return !isFinished(j.manifest.phase); });
}

bool AppRelocator::hasActiveWork() const
{
    // The maps are asked as well as the phases: after an unmount a job is already WaitingForDrive
    // while its rsync is still shutting down.
    return !m_processes.empty() || !m_hashingTasks.empty()
        || std::any_of(m_jobs.begin(), m_jobs.end(), [](const AppMoveJob &j) { return isWorking(j.manifest.phase); });
}

void AppRelocator::loadLedger()
{
    m_ledger.load();
    Q_EMIT movedChanged();
}

void AppRelocator::saveLedger()
{
    m_ledger.save();
}

// The pointer leads into m_jobs and becomes invalid when resumeFromManifests appends a job. Keep
// the id across anything that may run other code, and look the job up again.
AppMoveJob *AppRelocator::job(const QUuid &id)
{
    for (AppMoveJob &j : m_jobs) {
        if (j.id() == id)
            return &j;
    }
    return nullptr;
}

QString AppRelocator::source(const AppMoveJob &job) const
{
    return job.direction == AppMoveDirection::ToNVMe ? job.manifest.originalPath : job.manifest.nvmePath;
}

QString AppRelocator::destination(const AppMoveJob &job) const
{
    // Copying back goes to a sibling of the app's place, for example
    // /Applications/A.app.restoring, since /Applications/A.app itself is still the link while the
    // copy is made and verified.
    return job.direction == AppMoveDirection::ToNVMe ? job.manifest.nvmePath : job.manifest.originalPath + u".restoring"_s;
}

QString AppRelocator::driveFolder(const AppMoveJob &job)
{
    return QFileInfo(job.manifest.nvmePath).path();
}

bool AppRelocator::isDrivable(const AppMoveManifest &manifest)
{
    return manifest.phase == AppMovePhase::WaitingForDrive && !manifest.nvmePath.isEmpty()
        && isStandardAbsolute(manifest.nvmePath) && isInsideDriveFolder(manifest.nvmePath)
        && isStandardAbsolute(manifest.originalPath) && EngineFiles::isCanonicalAppPath(manifest.originalPath);
}

// ---- Adoption and the queue ----

void AppRelocator::resumeFromManifests()
{
    bool added = false;
    for (AppMoveManifest &manifest : AppManifestStore::shared().loadAll()) {
        // A job already held wins over its file: its manifest in memory may be newer, as progress
        // and status texts are not written each time they change. This also makes repeated calls
        // harmless.
        if (job(manifest.id))
            continue;
        // Finished ones are held and never touched; other unfinished ones are the engine's or recovery's.
        if (!isFinished(manifest.phase) && !isDrivable(manifest))
            continue;
        AppMoveJob adopted;
        // The direction is worked out from the disk: a link at the original place means the app
        // lives on the drive and is on its way back, anything else means it is on its way out.
        // This must be read before the manifest is moved from on the next line.
        adopted.direction = EngineFiles::isSymlink(manifest.originalPath) ? AppMoveDirection::FromNVMe : AppMoveDirection::ToNVMe;
        adopted.manifest = std::move(manifest);
        m_jobs.push_back(std::move(adopted));
        added = true;
    }
    if (added)
        Q_EMIT pendingJobsChanged();
    // Adoption above goes ahead even when blocked, but no phase changes until the block is gone.
    // The retry comes back to this method and not to advanceQueue, so the drive checks below still
    // get their turn.
    if (isBlocked()) {
        retryLater();
        return;
    }
    // The ids are gathered first because the loop below changes phases, emits signals and can fail
    // a job, which runs advanceQueue in the middle of it.
    std::vector<QUuid> waiting;
    for (const AppMoveJob &j : m_jobs) {
        if (j.manifest.phase == AppMovePhase::WaitingForDrive)
            waiting.push_back(j.id());
    }
    for (const QUuid &id : waiting) {
        if (driveReadyForResume(id))
            updateJob(id, AppMovePhase::Copying);
    }
    advanceQueue();
}

// Has three outcomes, not two: true lets the copy start, false leaves the job waiting, and false
// after fail() ends it for good because another drive is mounted in its place.
bool AppRelocator::driveReadyForResume(const QUuid &id)
{
    AppMoveJob *j = job(id);
    if (!j)
        return false;
    const AppMoveManifest &m = j->manifest;
    // Either the copy or the folder that would hold it is proof enough that the drive is mounted;
    // with neither there, the job goes on waiting.
    if (!EngineFiles::exists(m.nvmePath) && !QFileInfo(driveFolder(*j)).isDir())
        return false;
    if (!m.driveUUID)
        return true;
    const std::optional<QString> current = currentDriveUUID();
    if (current == m.driveUUID)
        return true;
    // No UUID because the marker cannot be read just now says nothing about which drive this is,
    // so the job stays waiting. No UUID although the marker gives no read failure counts as a
    // mismatch, reported as current=unknown.
    if (!current && driveMarkerFailsToRead())
        return false;
    fail(id,
        u"Destination drive UUID mismatch (manifest=%1, current=%2). Refusing to resume."_s.arg(
            *m.driveUUID, current.value_or(u"unknown"_s)));
    return false;
}

bool AppRelocator::isBlocked() const
{
    return m_engine.isBusy() || m_engine.isRecovering() || RelocatorLock::shared().isHeldByAnyProcess();
}

void AppRelocator::retryLater()
{
    // One timer serves all callers: a second call while it is pending adds nothing. With no
    // unfinished job the polling stops, and a later mount or engine signal starts it again.
    if (m_retryPending || !hasUnfinishedJobs())
        return;
    m_retryPending = true;
    QTimer::singleShot(kBlockedRetry, this, [this] {
        m_retryPending = false;
        resumeFromManifests();
    });
}

int AppRelocator::activeCount() const
{
    return static_cast<int>(m_processes.size() + m_hashingTasks.size());
}

void AppRelocator::advanceQueue()
{
    // Steps started below can fail on the spot, and fail() calls this method again. The inner call
    // only leaves a note, and the outer loop makes another round, so the recursion stays flat and
    // no step is started twice.
    if (m_advancing) {
        m_advanceAgain = true;
        return;
    }
    if (isBlocked()) {
        retryLater();
        return;
    }
    // The probe of the rsync program runs once per process; copies wait for its answer.
    if (!RsyncSupport::hasProbed()) {
        RsyncSupport::prewarm();
        QTimer::singleShot(50, this, [this] { advanceQueue(); });
        return;
    }
    m_advancing = true;
    do {
        // Cleared before the round and not after it, so that a request made during the round is
        // kept.
        m_advanceAgain = false;
        std::vector<QUuid> writing;
        for (const AppMoveJob &j : m_jobs) {
            if (j.manifest.phase == AppMovePhase::Writing)
                writing.push_back(j.id());
        }
        for (const QUuid &id : writing)
            updateJob(id, AppMovePhase::Copying);
        // This ends because a started step either fills a slot or changes the job's phase;
        // stepOnce would otherwise pick the same job again without end. A job in Linking fills no
        // slot here, yet waits for a free one like the others.
        while (activeCount() < kMaxActiveJobs && stepOnce()) {
        }
    } while (m_advanceAgain);
    m_advancing = false;
}

// Starts the next step of one job; false when nothing is left to start.
bool AppRelocator::stepOnce()
{
    for (const AppMoveJob &j : m_jobs) {
        // A job in Copying whose process is in the map is already being served. The three loops
        // also set the priority: waiting copies first, then verifications, then links.
        if (j.manifest.phase == AppMovePhase::Copying && !m_processes.count(j.id())) {
            startCopy(j.id());
            return true;
        }
    }
    for (const AppMoveJob &j : m_jobs) {
        if (j.manifest.phase == AppMovePhase::Verifying && !m_hashingTasks.count(j.id())) {
            startVerification(j.id());
            return true;
        }
    }
    for (const AppMoveJob &j : m_jobs) {
        if (j.manifest.phase == AppMovePhase::Linking) {
            performLink(j.id());
            return true;
        }
    }
    return false;
}

// ---- The copy ----

void AppRelocator::startCopy(const QUuid &id)
{
    AppMoveJob *j = job(id);
    if (!j)
        return;
    const AppMoveManifest &m = j->manifest;
    if (m.driveUUID) {
        // Looked at again because the job may have waited for a slot since driveReadyForResume.
        // The test is milder here: just a known and different UUID stops the copy, while an
        // unknown one lets it go on.
        if (const std::optional<QString> current = currentDriveUUID(); current && *current != *m.driveUUID) {
            fail(id, u"NVMe UUID mismatch (%1 vs %2). Refusing to proceed."_s.arg(*m.driveUUID, *current));
            return;
        }
    }
    const QString from = source(*j);
    const QString to = destination(*j);
    // Never a drive folder on the internal disk: with the drive gone its mount point is bare.
    if (!QFileInfo(driveFolder(*j)).isDir()) {
        updateJob(id, AppMovePhase::WaitingForDrive, u"NVMe disconnected during copy. Will resume on reconnect."_s);
        return;
    }
    (void)EngineFiles::createFolders(QFileInfo(to).path());
    const std::optional<RsyncSupport> rsync = RsyncSupport::current();
    if (!rsync) {
        fail(id, PlatformTexts::appRelocationRsyncRequiredText());
        return;
    }
    const QStringList arguments = rsync->arguments(from, to, true, false);
    QStringList shown;
    for (const QString &argument : arguments)
        shown << quotedArgument(argument);
    log(id, Source::Command, rsync->path + u' ' + shown.join(u' '));

    auto *process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps rsync's output in one fixed form whatever the user's language, as RsyncProgress::parse
    // has to read it.
    environment.insert(u"LC_ALL"_s, u"C"_s);
    process->setProcessEnvironment(environment);
    process->setProgram(rsync->path);
    process->setArguments(arguments);
    connect(process, &QProcess::readyReadStandardOutput, this, [this, id, process] { readOutput(id, process, false); });
    connect(process, &QProcess::readyReadStandardError, this, [this, id, process] { readOutput(id, process, true); });
    connect(process, &QProcess::finished, this, [this, id, process](int code, QProcess::ExitStatus) {
        // Both channels are emptied before the exit is handled, so the last lines reach the log
        // ahead of the phase change.
        readOutput(id, process, false);
        readOutput(id, process, true);
        // A process that crashed must never pass for a finished copy: exit code 0 with CrashExit
        // becomes -1, which rsyncDidExit treats as a failure. A code other than 0 is passed on as
        // it is.
        rsyncDidExit(id, code == 0 && process->exitStatus() == QProcess::CrashExit ? -1 : code);
    });
    connect(process, &QProcess::errorOccurred, this, [this, id, process](QProcess::ProcessError error) {
        // Other errors, a crash among them, are followed by finished, which does the clean-up. A
        // process that failed to start never emits finished, so its entry is erased here;
        // otherwise it would hold a slot for ever.
        if (error != QProcess::FailedToStart)
            return;
        const QString description = process->errorString();
        m_processes.erase(id);
        // Not deleted directly: this handler runs inside the process's own signal, possibly within
        // start(), and startCopy still reads the process after that.
        process->deleteLater();
        log(id, Source::RsyncError, u"failed to spawn rsync: "_s + description);
        fail(id, u"Failed to start rsync: "_s + description);
    });
    setStatus(id, j->direction == AppMoveDirection::ToNVMe ? u"Copying to NVMe…"_s : u"Copying back to /Applications…"_s);
    // Entered before start(), so a failure reported from within start() finds the entry to erase.
    m_processes[id] = process;
    // A copy started again saves its steps again.
    m_savedPercent.erase(id);
    process->start();
    if (process->state() != QProcess::NotRunning && process->processId() > 0)
        log(id, Source::Info, u"rsync started (pid %1)"_s.arg(process->processId()));
}

void AppRelocator::readOutput(const QUuid &id, QProcess *process, bool errors)
{
    const QByteArray data = errors ? process->readAllStandardError() : process->readAllStandardOutput();
    if (data.isEmpty())
        return;
    // Output that is not UTF-8 is dropped whole.
    const std::optional<QString> text = decodeStrictUtf8(data);
    if (!text)
        return;
    // rsync redraws its progress line with a carriage return and no newline, so both characters
    // end a piece. Empty pieces, as between \r and \n, are skipped.
    static const QRegularExpression breaks(u"[\r\n]"_s);
    for (const QString &piece : text->split(breaks, Qt::SkipEmptyParts)) {
        if (errors) {
            log(id, Source::RsyncError, piece);
            continue;
        }
        if (const std::optional<RsyncProgressInfo> progress = RsyncProgress::parse(piece))
            updateProgress(id, std::min(progress->fraction, 1.0));
        log(id, Source::Rsync, piece);
    }
}

void AppRelocator::updateProgress(const QUuid &id, double fraction)
{
    AppMoveJob *j = job(id);
    if (!j)
        return;
    // Kept in memory for every progress line, saved or not, so the next save for whatever reason
    // carries the latest value.
    j->manifest.fractionAtLastWrite = fraction;
    // The file is rewritten once per whole 5 % step, on its first line: rsync gives a line per
    // file, and each synced rewrite waits for the disk, thousands of times for many small files.
    const int percent = static_cast<int>(fraction * 100);
    // A fraction of 0.37 gives 37 and is not saved; 0.352 gives 35 and is saved, and 0.358 right
    // after it gives 35 again and is skipped.
    if (percent % 5 != 0)
        return;
    const auto [saved, first] = m_savedPercent.try_emplace(id, percent);
    if (!first && saved->second == percent)
        return;
    saved->second = percent;
    AppManifestStore::shared().save(j->manifest);
}

void AppRelocator::rsyncDidExit(const QUuid &id, int status)
{
    // Erased before the phase is looked at, so the slot is free on each path below, the one for a
    // job already set waiting included.
    if (const auto found = m_processes.find(id); found != m_processes.end()) {
        found->second->deleteLater();
        m_processes.erase(found);
    }
    AppMoveJob *j = job(id);
    if (!j || j->manifest.phase != AppMovePhase::Copying) {
        // The drive went away meanwhile: the unmount has set the job waiting.
        advanceQueue();
        return;
    }
    if (status == 0)
        updateJob(id, AppMovePhase::Verifying, std::nullopt, u"Verifying signature + hash…"_s);
    else if (QFileInfo(driveFolder(*j)).isDir())
        fail(id, u"rsync exited with code %1. Original preserved."_s.arg(status));
    else
        updateJob(id, AppMovePhase::WaitingForDrive, u"NVMe disconnected during copy. Will resume on reconnect."_s);
    advanceQueue();
}

// ---- Verification ----

void AppRelocator::startVerification(const QUuid &id)
{
    AppMoveJob *j = job(id);
    if (!j)
        return;
    // The flag is shared by the map and the worker, so it stays valid for the worker after the map
    // entry is erased.
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_hashingTasks[id] = cancelled;
    setStatus(id, u"Verifying code signature…"_s);
    const QString from = source(*j);
    const QString to = destination(*j);
    // The worker only carries this pointer along; it is tested on the main thread, where the
    // relocator lives, so the object cannot vanish between the test and the call.
    QPointer<AppRelocator> self(this);
    // Status changes hop to the main thread; the relay outlives any relocator.
    const auto status = [self, id](const QString &message) {
        QMetaObject::invokeMethod(ThenWhileAliveDetail::relay(), [self, id, message] {
            if (self)
                self->setStatus(id, message);
        });
    };
    auto work = [from, to, cancelled, status] {
        Verification result;
        // codesign's verdict on one tree: none when it verifies, else what codesign said.
        const auto unverified = [](const QString &path) -> std::optional<QString> {
            QProcess codesign;
            codesign.setProgram(PlatformTools::path(Tool::Codesign));
            codesign.setArguments({ u"--verify"_s, u"--deep"_s, u"--strict"_s, path });
            codesign.setProcessChannelMode(QProcess::MergedChannels);
            codesign.start();
            const bool started = codesign.waitForStarted(-1);
            if (started)
                codesign.waitForFinished(-1);
            if (started && codesign.exitStatus() == QProcess::NormalExit && codesign.exitCode() == 0)
                return std::nullopt;
            return started ? QString::fromUtf8(codesign.readAll()).trimmed() : codesign.errorString();
        };
        // The original is examined only if the copy does not verify, so a good copy costs one
        // codesign run. Original good and copy bad fails the job; both bad leaves the decision to
        // the digests.
        std::optional<QString> copyUnverified = unverified(to);
        // A copy is held to the original's standard: an app that was never signed (the first
        // pass moves those too) is judged by its contents alone, below.
        if (copyUnverified && unverified(from))
            copyUnverified.reset();
        // codesign is waited for without a limit and does not see the flag, so a cancellation
        // during it is noticed here. The digests are given the test themselves.
        if (*cancelled) {
            result.cancelled = true;
            return result;
        }
        if (copyUnverified) {
            result.signatureFailed = true;
            result.signatureText = *copyUnverified;
            return result;
        }
        const CancelTest isCancelled = [cancelled] { return cancelled->load(); };
        status(u"Hashing source…"_s);
        result.source = treeDigest(from, {}, isCancelled);
        if (*cancelled) {
            result.cancelled = true;
            return result;
        }
        status(u"Hashing destination…"_s);
        result.destination = treeDigest(to, {}, isCancelled);
        result.cancelled = *cancelled;
        return result;
    };
    thenWhileAlive(QtConcurrent::run(&engineWorkers(), std::move(work)), this, [this, id, cancelled](Verification result) {
        // A cancelled task leaves the job to whoever cancelled it.
        if (result.cancelled)
            return;
        // The flags are compared, not just the ids: the same job may have been cancelled, copied
        // again and put under a new verification, whose entry has to stay.
        if (const auto found = m_hashingTasks.find(id); found != m_hashingTasks.end() && found->second == cancelled)
            m_hashingTasks.erase(found);
        if (result.signatureFailed) {
            if (!result.signatureText.isEmpty())
                log(id, Source::RsyncError, u"codesign: "_s + result.signatureText.left(500));
            rollBackDestination(id,
                u"Code-signature verification failed on the copy. Rolled back the destination; original preserved."_s);
            return;
        }
        compareHashes(id, result.source, result.destination);
    });
}

void AppRelocator::compareHashes(
    const QUuid &id, const std::optional<QString> &sourceDigest, const std::optional<QString> &destinationDigest)
{
    AppMoveJob *j = job(id);
    // An unmount may have put the job back to waiting; its digests are then dropped, and the copy
    // and the verification are done again later.
    if (!j || j->manifest.phase != AppMovePhase::Verifying) {
        advanceQueue();
        return;
    }
    // Saved before the verdict, so the manifest keeps both digests of a failed comparison too.
    j->manifest.srcContentHash = sourceDigest;
    j->manifest.dstContentHash = destinationDigest;
    AppManifestStore::shared().save(j->manifest);
    if (sourceDigest && destinationDigest && *sourceDigest == *destinationDigest) {
        updateJob(id, AppMovePhase::Linking, std::nullopt, u"Replacing original with symlink…"_s);
        advanceQueue();
    } else if (sourceDigest && destinationDigest) {
        // Only the first 12 characters of each digest go into the message; the comparison above
        // used them whole.
        rollBackDestination(id,
            u"Content hash mismatch (%1 vs %2). Rolled back destination; original preserved."_s.arg(
                sourceDigest->left(12), destinationDigest->left(12)));
    } else {
        rollBackDestination(id, u"Could not hash one or both sides for integrity check."_s);
    }
}

void AppRelocator::rollBackDestination(const QUuid &id, const QString &message)
{
    AppMoveJob *j = job(id);
    if (!j)
        return;
    const QString target = destination(*j);
    // The drive side only inside a managed root; the .restoring copy sits beside the app.
    if (j->direction == AppMoveDirection::FromNVMe || isInPerMacFolder(standardizedPath(target)))
        (void)EngineFiles::removeItem(target);
    else
        log(id, Source::RsyncError, u"REFUSED unsafe NVMe delete (not under a managed root): "_s + target);
    fail(id, message);
    advanceQueue();
}

// ---- Job state ----

void AppRelocator::updateJob(
    const QUuid &id, AppMovePhase phase, const std::optional<QString> &lastError, const std::optional<QString> &statusMessage)
{
    AppMoveJob *j = job(id);
    if (!j)
        return;
    AppMoveManifest &m = j->manifest;
    const AppMovePhase previous = m.phase;
    m.phase = phase;
    // Both texts are replaced on each call, so leaving an argument out clears the old text: a job
    // that resumes loses its "disconnected" error without further code.
    m.lastError = lastError;
    m.statusMessage = statusMessage;
    m.updatedAt = QDateTime::currentDateTimeUtc();
    if (phase == AppMovePhase::Done) {
        m.completedAt = m.updatedAt;
        m.fractionAtLastWrite = 1.0;
        // Counted on the change into Done alone, so a repeated call adds nothing. The size is in
        // units of 1024 bytes: 2048 becomes 2,097,152 bytes.
        if (previous != AppMovePhase::Done && m.srcSizeKB > 0)
            HeartbeatManager::shared().recordDataTransferred(m.srcSizeKB * 1024);
    } else {
        AppManifestStore::shared().save(m);
    }
    if (previous != phase) {
        QString line = rawValue(previous) + u" → "_s + rawValue(phase);
        if (statusMessage)
            line += u" · "_s + *statusMessage;
        if (lastError)
            line += u" · ERROR: "_s + *lastError;
        log(id, Source::Phase, line);
    }
    if (m.bundleID) {
        // A finished job takes its entry out of the window's map. Otherwise the status message is
        // shown or, without one, the phase's title, as in "Copying…".
        if (isFinished(phase)) {
            if (m_activeOps.erase(*m.bundleID))
                Q_EMIT activeOpsChanged();
        } else {
            updateOpStatus(*m.bundleID, statusMessage.value_or(phaseTitle(phase) + u"…"_s));
        }
    }
    Q_EMIT pendingJobsChanged();
}

// Every failure goes through here, and it also moves the queue on, so one failed job does not hold
// up the next.
void AppRelocator::fail(const QUuid &id, const QString &error)
{
    updateJob(id, AppMovePhase::Failed, error);
    advanceQueue();
}

void AppRelocator::setStatus(const QUuid &id, const QString &message)
{
    AppMoveJob *j = job(id);
    if (!j)
        return;
    // Changed in memory without a save; the text reaches the manifest file with the next save made
    // for another reason.
    j->manifest.statusMessage = message;
    if (j->manifest.bundleID)
        updateOpStatus(*j->manifest.bundleID, message);
    Q_EMIT pendingJobsChanged();
}

void AppRelocator::updateOpStatus(const QString &bundleID, const QString &text)
{
    const auto found = m_activeOps.find(bundleID);
    // Never adds an entry: an app that nobody registered through setActiveOp gets no status, which
    // is normal for jobs resumed by themselves.
    if (found == m_activeOps.end())
        return;
    found->second.status = text;
    Q_EMIT activeOpsChanged();
}

void AppRelocator::log(const QUuid &id, Source source, const QString &text)
{
    MoverLog::shared().append(source, text, id);
}

// ---- The drive going and the process ending ----

void AppRelocator::handleVolumeUnmount()
{
    std::vector<QUuid> gone;
    for (const AppMoveJob &j : m_jobs) {
        // A job already waiting keeps its text: any volume's unmount lands here.
        if (!isFinished(j.manifest.phase) && j.manifest.phase != AppMovePhase::WaitingForDrive
            && !QFileInfo(driveFolder(j)).isDir())
            gone.push_back(j.id());
    }
    for (const QUuid &id : gone) {
        // terminate only asks, so the entry stays and keeps its slot until rsync has exited. By
        // then the phase is WaitingForDrive, and rsyncDidExit does not take the exit for a
        // failure.
        if (const auto found = m_processes.find(id); found != m_processes.end())
            found->second->terminate();
        if (const auto found = m_hashingTasks.find(id); found != m_hashingTasks.end()) {
            *found->second = true;
            // Erased at once, unlike a process: the worker drops its result when it sees the flag,
            // and its continuation then leaves the map alone.
            m_hashingTasks.erase(found);
        }
        updateJob(id, AppMovePhase::WaitingForDrive, u"NVMe disappeared mid-move. Will resume on reconnect."_s);
    }
}

// Phases are left as they are, and the process entries stay in the map, as the destructor goes on
// to wait for them.
void AppRelocator::terminateAll()
{
    for (auto &[id, process] : m_processes) {
        if (process->state() != QProcess::NotRunning)
            process->terminate();
    }
    for (auto &[id, cancelled] : m_hashingTasks)
        *cancelled = true;
    m_hashingTasks.clear();
}

// Output is thrown away and there is no time limit, so a program that hangs holds up the calling
// thread. A crash gives -1 just as a failed start does.
int AppRelocator::runAndWait(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return -1;
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
