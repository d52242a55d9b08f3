// The mover's copy: preparing the destination, running rsync and taking in its output.
#include "Relocation/LocalFolderMover.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/statvfs.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "Foundation/StateFiles.h"
#include "Platform/DrivePresence.h"
#include "Platform/PlatformTexts.h"
#include "Platform/PlatformTools.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoveBackStaging.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverShared.h"
#include "Relocation/MoverTexts.h"
#include "Relocation/PosixAcl.h"
#include "Relocation/RelocatedCopyGuard.h"
#include "Relocation/RemovalGuard.h"
#include "Relocation/RsyncCopyRun.h"
#include "Relocation/RsyncTempFolder.h"

using namespace Qt::StringLiterals;
using Source = MoverLogLine::Source;

using namespace MoverShared;

namespace
{

const QString kHashingStatus = u"Hashing source + destination for integrity check…"_s;
const QString kNothingWasChanged = u". Nothing was changed."_s;
// Below this the drive counts as full after a failed copy (rsync removes its partial file).
constexpr qint64 kFullDriveBytes = 1 << 20;

// Whether the volume holding `path` has (almost) no space left for an unprivileged writer.
bool volumeFull(const QString &path)
{
    struct statvfs facts {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &facts) != 0)
        return false;
    return static_cast<qint64>(facts.f_bavail) * static_cast<qint64>(facts.f_frsize) < kFullDriveBytes;
}

// A folder with nothing in it, hidden entries included.
bool isEmptyFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink()
        && QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// One thread of its own for the flushes behind running copies: a flush that takes long holds
// no slot of the shared pool, which the checks of other moves need. Never destroyed; the
// application object's end waits a bounded while for a flush still running.
QThreadPool &writeBehindThread()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        qAddPostRoutine([] { writeBehindThread().waitForDone(5000); });
        return created;
    }();
    return *pool;
}

bool isNonEmptyFolderAt(int parent, const char *name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool found = false;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Below two open folders (closed here), the first name that is a folder on one side and
// something else on the other; rsync would stop on it halfway, or put a folder over a file.
std::optional<MoveTypeConflict> typeConflictBelow(int sourceFd, int destinationFd)
{
    DIR *dir = ::fdopendir(sourceFd);
    if (!dir) {
        ::close(sourceFd);
        ::close(destinationFd);
        return std::nullopt;
    }
    std::optional<MoveTypeConflict> conflict;
    while (!conflict) {
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat own {};
        struct stat there {};
        if (::fstatat(::dirfd(dir), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0
            || ::fstatat(destinationFd, entry->d_name, &there, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (S_ISDIR(own.st_mode) != S_ISDIR(there.st_mode)) {
            conflict = MoveTypeConflict { name, S_ISDIR(own.st_mode) };
        } else if (S_ISDIR(own.st_mode)) {
            const int sub = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int subThere = ::openat(destinationFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0 && subThere >= 0) {
                if ((conflict = typeConflictBelow(sub, subThere)))
                    conflict->relative = name + u'/' + conflict->relative;
            } else {
                if (sub >= 0)
                    ::close(sub);
                if (subThere >= 0)
                    ::close(subThere);
            }
        }
    }
    ::closedir(dir);
    ::close(destinationFd);
    return conflict;
}

} // namespace

std::optional<MoveTypeConflict> LocalFolderMover::typeConflict(const QString &source, const QString &destination)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(destination);
    struct stat own {};
    struct stat there {};
    // A link at the destination is the move's own business (a relocated folder coming back).
    if (::lstat(src.constData(), &own) != 0 || ::lstat(dst.constData(), &there) != 0 || !S_ISDIR(there.st_mode))
        return std::nullopt;
    if (!S_ISDIR(own.st_mode))
        return isNonEmptyFolderAt(AT_FDCWD, dst.constData()) ? std::optional(MoveTypeConflict { QString(), false })
                                                             : std::nullopt;
    const int sourceFd = ::open(src.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int destinationFd = ::open(dst.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sourceFd < 0 || destinationFd < 0) {
        if (sourceFd >= 0)
            ::close(sourceFd);
        if (destinationFd >= 0)
            ::close(destinationFd);
        return std::nullopt;
    }
    return typeConflictBelow(sourceFd, destinationFd);
}

void LocalFolderMover::prepareAndStartCopy(std::size_t index)
{
    const MoveManifest manifest = m_jobs[index].manifest;
    const QUuid id = manifest.id;
    const QString drive = drivePath();
    if (const std::optional<QString> mismatch = driveMismatch(manifest)) {
        fail(id, *mismatch);
        return;
    }
    if (const std::optional<QString> problem = sourceProblem(manifest)) {
        fail(id, *problem);
        return;
    }
    // Also for a parent on the drive without a recorded UUID: a bare mount point is a
    // folder on the internal disk.
    const bool onDrive = manifest.driveUUID || isUnder(manifest.dstParent, drive);
    if (onDrive && !Platform::isDrivePresent(drive)) {
        wait(id, u"NVMe drive not mounted."_s);
        return;
    }
    if (!QDir().mkpath(manifest.dstParent)) {
        if (onDrive && !Platform::isDrivePresent(drive))
            wait(id, u"NVMe drive disconnected while preparing destination."_s);
        else
            fail(id,
                u"Could not create destination parent "_s + manifest.dstParent + u": "_s
                    + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    if (!QFileInfo(manifest.dstParent).isDir()) {
        fail(id,
            u"Destination parent "_s + manifest.dstParent
                + u" doesn't exist after createDirectory succeeded — refusing to spawn rsync."_s);
        return;
    }
    // Nothing is written to the destination that the journal could not follow.
    if (!journal(id))
        return;

    // The scan for links into the destination runs before any wipe or copy.
    // So is the search of an overwritten destination for relocated copies, which the wipe would take.
    const CancelFlag cancel = std::make_shared<std::atomic_bool>(false);
    m_prepTasks[id] = cancel;
    QPointer<LocalFolderMover> self(this);
    const QString source = manifest.src;
    const QString finalDst = manifest.finalDst;
    const bool overwrites = manifest.conflictPolicy == MoveConflictPolicy::Override;
    std::vector<MoveManifest> listed;
    if (overwrites)
        listed = listedRecords();
    // A drive (or an rsync) that cannot keep ACLs is found out before anything is copied.
    const std::optional<RsyncSupport> rsync = RsyncSupport::current();
    const bool rsyncKeepsAcls = rsync && !rsync->lacksAcls;
    const QString dstParent = manifest.dstParent;
    QThreadPool::globalInstance()->start(
        [self, id, source, finalDst, dstParent, overwrites, rsyncKeepsAcls, listed = std::move(listed)] {
            PrepFindings findings;
            findings.linksIntoDestination = RelocatedCopyGuard::linksInto(source, finalDst);
            if (!findings.linksIntoDestination && overwrites && existsAt(finalDst))
                findings.relocatedCopy = RelocatedCopyGuard::relocatedCopyWithin(
                    finalDst, RelocatedCopyGuard::withStoredRecords(listed), id);
            if (!rsyncKeepsAcls || !PosixAcl::volumeKeepsAcls(dstParent))
                findings.unkeptAcl = PosixAcl::firstWithAcl(source);
            if (!overwrites)
                findings.typeConflict = typeConflict(source, finalDst);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, id, findings] {
                    if (self)
                        self->afterSourceScan(id, findings);
                },
                Qt::QueuedConnection);
        });
}

std::vector<MoveManifest> LocalFolderMover::listedRecords() const
{
    std::vector<MoveManifest> records;
    records.reserve(m_jobs.size());
    for (const MoveJob &listed : m_jobs)
        records.push_back(listed.manifest);
    return records;
}

// rsync's temporaries go to a folder of the job's own, recorded before any copy: a killed copy's
// half-written file is never left among the files it copies into. Claimed only once the move is
// going to copy, so a refused move leaves nothing beside its destination.
bool LocalFolderMover::claimRsyncTemporaries(const QUuid &jobID)
{
    const std::optional<std::size_t> index = indexOf(jobID);
    if (!index)
        return false;
    MoveManifest &manifest = m_jobs[*index].manifest;
    if (const std::optional<QString> problem = RsyncTempFolder::claim(manifest)) {
        const QString drive = drivePath();
        const bool onDrive = manifest.driveUUID || isUnder(manifest.dstParent, drive);
        if (onDrive && !Platform::isDrivePresent(drive))
            wait(jobID, u"NVMe drive disconnected while preparing destination."_s);
        else
            fail(jobID, *problem + kNothingWasChanged);
        return false;
    }
    return journal(jobID);
}

void LocalFolderMover::afterSourceScan(const QUuid &jobID, const PrepFindings &findings)
{
    m_prepTasks.erase(jobID);
    const std::optional<std::size_t> index = indexOf(jobID);
    if (!index || m_jobs[*index].manifest.phase != MovePhase::Copying) {
        scheduleWork();
        return;
    }
    const MoveManifest manifest = m_jobs[*index].manifest;
    if (findings.linksIntoDestination) {
        fail(jobID,
            u"Already relocated: the files in "_s + manifest.src + u" are links into "_s + manifest.finalDst
                + u". Nothing was changed."_s);
        return;
    }
    // A copy whose original is gone (or, for a resumed job, emptied) may be the only one:
    // neither wiped nor copied over.
    const bool sourceGone = !existsAt(manifest.src);
    const bool resumedEmpty = m_resumed.contains(jobID) && isEmptyFolder(manifest.src);
    if ((sourceGone || resumedEmpty) && existsAt(manifest.finalDst)) {
        fail(jobID,
            u"The original at "_s + manifest.src + (sourceGone ? u" is missing"_s : u" is empty"_s)
                + u", so the copy was kept as it is at "_s + manifest.finalDst + u". Nothing was changed."_s);
        return;
    }
    // Refused rather than moved without them: after the source goes, a grant would be gone for good.
    if (findings.unkeptAcl) {
        log(Source::Phase, u"REFUSED move of ACLs the destination cannot keep: "_s + *findings.unkeptAcl, jobID);
        fail(jobID, MoverTexts::aclsNotKeptMessage(manifest.src, *findings.unkeptAcl));
        return;
    }
    if (const std::optional<QString> staging = MoveBackStaging::stagingOf(manifest, drivePath())) {
        if (claimRsyncTemporaries(jobID))
            prepareStaging(jobID, *staging, manifest.finalDst, QFileInfo(manifest.src).isDir());
        return;
    }
    // A merge stopped halfway by a folder standing where a file goes would leave the
    // destination part merged: found before anything is copied.
    if (findings.typeConflict) {
        log(Source::Phase, u"REFUSED merge over a type conflict: "_s + findings.typeConflict->relative, jobID);
        fail(jobID,
            MoverTexts::typeConflictMessage(manifest.src, manifest.finalDst, findings.typeConflict->relative,
                findings.typeConflict->folderAtSource));
        return;
    }
    if (manifest.conflictPolicy != MoveConflictPolicy::Override || !existsAt(manifest.finalDst)) {
        if (claimRsyncTemporaries(jobID))
            spawnRsync(*index);
        return;
    }
    // An overwrite never takes a relocated folder's copy (its original is links into it, or
    // gone); nor does it go to another name, since callers follow the copy at its own path.
    if (findings.relocatedCopy) {
        log(Source::Phase,
            u"REFUSED override wipe of a destination holding a relocated copy: "_s + *findings.relocatedCopy,
            jobID);
        fail(jobID, MoverTexts::relocatedDestinationMessage(manifest.finalDst, *findings.relocatedCopy));
        return;
    }
    if (!isSafeRemovalTarget(manifest.finalDst, manifest.triggerSource == MoveTriggerSource::AutoSync)) {
        log(Source::Phase, u"REFUSED override wipe of unsafe destination: "_s + manifest.finalDst, jobID);
        fail(jobID, u"Couldn't prepare the destination safely, so nothing was changed. Your original is untouched."_s);
        return;
    }
    if (const std::optional<QString> mismatch = driveMismatch(manifest)) {
        fail(jobID, *mismatch);
        return;
    }
    if (!claimRsyncTemporaries(jobID))
        return;
    const QString rm = PlatformTools::path(Tool::Rm);
    log(Source::Command, commandLine(rm, { u"-rf"_s, manifest.finalDst }), jobID);
    setStatusMessage(jobID, u"Override: removing existing destination…"_s);
    m_destinationTouched.insert(jobID);
    m_prepTasks[jobID] = std::make_shared<std::atomic_bool>(false);
    QPointer<LocalFolderMover> self(this);
    const QString finalDst = manifest.finalDst;
    QThreadPool::globalInstance()->start([self, jobID, rm, finalDst] {
        runToolAndWait(rm, { u"-rf"_s, finalDst });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, jobID] {
                if (!self)
                    return;
                self->m_prepTasks.erase(jobID);
                const std::optional<std::size_t> index = self->indexOf(jobID);
                if (index && self->m_jobs[*index].manifest.phase == MovePhase::Copying)
                    self->spawnRsync(*index);
                else
                    self->scheduleWork();
            },
            Qt::QueuedConnection);
    });
}

void LocalFolderMover::prepareStaging(const QUuid &jobID, const QString &staging, const QString &original, bool folder)
{
    const std::optional<RsyncSupport> rsync = RsyncSupport::current();
    if (!rsync) {
        fail(jobID, PlatformTexts::rsyncUnavailableText());
        return;
    }
    m_prepTasks[jobID] = std::make_shared<std::atomic_bool>(false);
    QPointer<LocalFolderMover> self(this);
    const std::optional<std::size_t> index = indexOf(jobID);
    const std::optional<QString> temporaries =
        index ? RsyncTempFolder::option(m_jobs[*index].manifest) : std::optional<QString>();
    QThreadPool::globalInstance()->start([self, jobID, staging, original, folder, path = rsync->path, temporaries] {
        const std::optional<QString> problem = MoveBackStaging::prepare(staging, original, folder, path, temporaries);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, jobID, problem] {
                if (!self)
                    return;
                self->m_prepTasks.erase(jobID);
                const std::optional<std::size_t> index = self->indexOf(jobID);
                if (!index || self->m_jobs[*index].manifest.phase != MovePhase::Copying)
                    self->scheduleWork();
                else if (problem)
                    self->fail(jobID, *problem + u". Your original is untouched."_s);
                else
                    self->spawnRsync(*index);
            },
            Qt::QueuedConnection);
    });
}

void LocalFolderMover::spawnRsync(std::size_t index)
{
    const MoveManifest manifest = m_jobs[index].manifest;
    const QUuid id = manifest.id;
    const std::optional<RsyncSupport> rsync = RsyncSupport::current();
    if (!rsync) {
        fail(id, PlatformTexts::rsyncUnavailableText());
        return;
    }
    QStringList arguments = rsync->arguments(manifest.src,
        MoveBackStaging::copyTarget(manifest),
        false,
        manifest.conflictPolicy == MoveConflictPolicy::MergeKeepNewer);
    // Back from a lost drive, what the copy holds may differ where sizes and times match. A move
    // back's staging starts as links to home's files: one of the same size and time as the
    // drive's is no copy of it, and the drive's bytes must land before the drive's copy goes.
    if (m_afterLoss.contains(id) || MoveBackStaging::stagingOf(manifest, drivePath()))
        arguments.insert(arguments.size() - 2, u"--checksum"_s);
    if (manifest.rsyncTempInode) {
        const std::optional<QString> temporaries = RsyncTempFolder::option(manifest);
        if (!temporaries) {
            // Gone or replaced since the claim: rsync would write where this job cannot tell its own.
            fail(id,
                u"Something unexpected is in the way at "_s + RsyncTempFolder::pathOf(manifest) + kNothingWasChanged);
            return;
        }
        arguments.insert(arguments.size() - 2, *temporaries);
    }
    // rsync's pipes are drained on the run's own thread: a busy main thread never holds the copy back.
    auto *run = new RsyncCopyRun(rsync->path, arguments, static_cast<int>(manifest.fractionAtLastWrite * 100), this);
    log(Source::Command, commandLine(rsync->path, arguments), id);
    connect(run, &RsyncCopyRun::batchReady, this, [this, id](const RsyncOutputBatch &batch) {
        takeRsyncBatch(id, batch);
    });
    connect(run, &RsyncCopyRun::finished, this, [this, run, id](int code) {
        run->deleteLater();
        // A job that ended while its rsync still ran (cancelled) left its temporaries to now.
        const std::optional<MoveJob> ended = job(id);
        if (ended && isTerminal(ended->manifest.phase))
            removeRsyncTemporaries(ended->manifest);
        if (m_stoppedCopies.erase(run) > 0) {
            m_processes.erase(id);
            releaseClaimOnceIdle(id);
            log(Source::Info, u"rsync exited with code "_s + QString::number(code), id);
            scheduleWork();
            return;
        }
        handleRsyncExit(id, code);
    });
    m_destinationTouched.insert(id);
    m_rsyncNoSpace.erase(id);
    m_processes[id] = run;
    QString reason;
    if (!run->start(&reason)) {
        m_processes.erase(id);
        run->disconnect(this);
        run->deleteLater();
        log(Source::RsyncError, u"failed to spawn rsync: "_s + reason, id);
        fail(id, u"Failed to start rsync: "_s + reason);
        return;
    }
    log(Source::Info, u"rsync started (pid "_s + QString::number(run->processId()) + u')', id);
}

// One coalesced step for everything rsync printed since the last: the log gets every line,
// the job its latest progress and file.
void LocalFolderMover::takeRsyncBatch(const QUuid &jobID, const RsyncOutputBatch &batch)
{
    if (batch.noSpace)
        m_rsyncNoSpace.insert(jobID);
    if (batch.progress) {
        m_rsyncStats[jobID] = *batch.progress;
        recordFraction(jobID, batch.progress->fraction, batch.journalStep);
    }
    if (batch.currentFile)
        m_rsyncCurrentFile[jobID] = *batch.currentFile;
    MoverLog::shared().appendBatch(batch.lines, jobID);
    writeBehind(jobID);
}

void LocalFolderMover::writeBehind(const QUuid &jobID)
{
    // The copy is written out to its drive while rsync goes on, one flush at a time, so that
    // the flush before the check finds little left. It guarantees nothing: that flush does.
    const std::optional<std::size_t> index = indexOf(jobID);
    if (!index || !m_processes.contains(jobID) || !m_writingBehind.insert(jobID).second)
        return;
    QPointer<LocalFolderMover> self(this);
    writeBehindThread().start([self, jobID, parent = m_jobs[*index].manifest.dstParent] {
        (void)flushCopyToDrive(parent);
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [self, jobID] {
                    if (self)
                        self->m_writingBehind.erase(jobID);
                },
                Qt::QueuedConnection);
    });
}

void LocalFolderMover::recordFraction(const QUuid &jobID, double fraction, bool journalStep)
{
    const std::optional<std::size_t> index = indexOf(jobID);
    if (!index)
        return;
    m_jobs[*index].manifest.fractionAtLastWrite = fraction;
    publish();
    // Journalled once at each step of 5 %: a save is a synced write.
    if (journalStep)
        ManifestStore::shared().save(m_jobs[*index].manifest);
}

void LocalFolderMover::handleRsyncExit(const QUuid &jobID, int status)
{
    m_processes.erase(jobID);
    releaseClaimOnceIdle(jobID);
    log(Source::Info, u"rsync exited with code "_s + QString::number(status), jobID);
    const std::optional<std::size_t> index = indexOf(jobID);
    if (!index)
        return;
    const MoveManifest manifest = m_jobs[*index].manifest;
    if (manifest.phase != MovePhase::Copying) {
        scheduleWork();
        return;
    }
    if (status == 0) {
        transition(jobID, MovePhase::Hashing, std::nullopt, kHashingStatus);
    } else {
        const QString drive = drivePath();
        const bool onDrive = manifest.driveUUID || isUnder(manifest.dstParent, drive);
        const bool parentThere =
            existsAt(manifest.dstParent) && (!onDrive || Platform::isDrivePresent(drive)) && !driveLost(manifest);
        // rsync's own file-I/O codes have their sentence whatever the cause; the full-drive
        // sentence is for the other codes a full drive ends a copy with.
        const bool ioCode = status == 11 || status == 12;
        const bool full =
            !ioCode && (m_rsyncNoSpace.contains(jobID) || (parentThere && volumeFull(manifest.dstParent)));
        if (parentThere && full)
            transition(jobID, MovePhase::Failed, MoverTexts::driveFullMessage(manifest.src));
        else if (parentThere)
            transition(jobID, MovePhase::Failed, MoverTexts::rsyncFailureMessage(status, manifest.src));
        else
            transition(jobID,
                MovePhase::WaitingForDrive,
                u"Destination drive disconnected during copy. Will resume on reconnect."_s);
    }
    scheduleWork();
}
