#include "AppRelocation/NineStepMachine.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent>

#include "AppCatalogue/AppBackup.h"
#include "AppCatalogue/AppCopyIdentity.h"
#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRestorePointItem.h"
#include "AppRelocation/BundleFileOperations.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/EngineWorkers.h"
#include "Foundation/HeartbeatManager.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/PrivilegedSession.h"
#include "Foundation/StateFiles.h"
#include "Foundation/ThenWhileAlive.h"
#include "Foundation/TransferEventStore.h"
#include "Platform/AppBus.h"
#include "Platform/DrivePresence.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Platform/Xattr.h"
#include "Relocation/CaseCollisionGuard.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoveManifest.h"
#include "Relocation/RemovalGuard.h"

using namespace Qt::StringLiterals;

namespace
{

// The size tolerance of the copy check: 4,096 bytes for small bundles, 0.1 % from 4,096,000 on.
constexpr qint64 kSmallBundleBytes = 4'096'000;
constexpr qint64 kSmallTolerance = 4'096;

QString caseLabel(VolumeCaseSensitivity sensitivity)
{
    switch (sensitivity) {
    case VolumeCaseSensitivity::CaseInsensitive:
        return u"case_insensitive_apfs"_s;
    case VolumeCaseSensitivity::CaseSensitive:
        return u"case_sensitive_apfs"_s;
    case VolumeCaseSensitivity::Undetermined:
        break;
    }
    return u"unknown"_s;
}

bool isSelfUpdater(const std::optional<UpdateFramework> &framework)
{
    return framework == UpdateFramework::Sparkle1 || framework == UpdateFramework::Sparkle2App
        || framework == UpdateFramework::CustomSparkle || framework == UpdateFramework::SquirrelShipIt;
}

// What the worker measured of the source and its copy.
struct CopyCheck {
    BundleMetrics source;
    BundleMetrics copy;
    // The first entry that is missing, extra or of another type, size or link target.
    std::optional<QString> difference;
};

const QString kDriveLost = u"NVMe disconnected during copy."_s;

std::optional<dev_t> driveDeviceOf(const QString &path)
{
    struct stat facts {
    };
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return std::nullopt;
    return facts.st_dev;
}

// A volume identity only when it is one: the marker of a drive whose identity could not be read
// when it was set up says "unknown", and any two such drives would look alike.
std::optional<QString> knownDriveUUID(const std::optional<QString> &uuid)
{
    if (!uuid || uuid->isEmpty() || uuid->compare(u"unknown"_s, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return uuid;
}

QDateTime wholeSecondsNow()
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

} // namespace

std::shared_ptr<NineStepMachine> NineStepMachine::create(const EngineJob &job)
{
    return std::shared_ptr<NineStepMachine>(new NineStepMachine(job));
}

NineStepMachine::NineStepMachine(const EngineJob &job)
    : m_job(job)
    , m_manifest(AppMoveManifest::fresh(job.id, job.entry, job.classification, job.overrideAccepted, wholeSecondsNow()))
{
}

const EngineJob &NineStepMachine::job() const
{
    return m_job;
}

NineStepMachine::~NineStepMachine()
{
    if (m_sourceFolder >= 0)
        ::close(m_sourceFolder);
    if (m_destinationFolder >= 0)
        ::close(m_destinationFolder);
}

void NineStepMachine::pinSourceFolder()
{
    if (m_sourceFolderPinned)
        return;
    m_sourceFolderPinned = true;
    const QByteArray folder = QFile::encodeName(QFileInfo(sourcePath()).path());
    m_sourceFolder = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder that was a link before the move began is the user's own arrangement: what it
    // leads to then is what is held.
    if (m_sourceFolder < 0 && errno == ELOOP) {
        m_sourceFolder = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_sourceFolderFollowed = m_sourceFolder >= 0;
    }
}

QString NineStepMachine::pinnedSourcePath() const
{
    if (m_sourceFolder < 0)
        return sourcePath();
    // The copy program is another process: it reaches this one's descriptor by its number.
    return u"/proc/"_s + QString::number(::getpid()) + u"/fd/"_s + QString::number(m_sourceFolder) + u'/'
        + QFileInfo(sourcePath()).fileName();
}

std::optional<QString> NineStepMachine::sourceFolderSwap() const
{
    // A step run on its own, outside run(), has nothing held to compare with.
    if (!m_sourceFolderPinned)
        return std::nullopt;
    const QString folder = QFileInfo(sourcePath()).path();
    struct stat held {
    };
    struct stat now {
    };
    const QByteArray path = QFile::encodeName(folder);
    const int looked = m_sourceFolderFollowed ? ::stat(path.constData(), &now) : ::lstat(path.constData(), &now);
    if (m_sourceFolder < 0 || ::fstat(m_sourceFolder, &held) != 0 || looked != 0 || !S_ISDIR(now.st_mode)
        || now.st_dev != held.st_dev || now.st_ino != held.st_ino)
        return EngineError::message(
            u"The folder "_s + folder + u" was replaced while the app was being moved; nothing was moved."_s)
            .description();
    return std::nullopt;
}

std::optional<QString> NineStepMachine::holdDestinationFolder()
{
    const QString notOnDrive = EngineError::message(
        u"The destination "_s + destinationFolder() + u" is not a folder on the drive."_s)
                                   .description();
    const QString root = standardizedPath(driveRoot());
    const QString folder = standardizedPath(destinationFolder());
    if (!isStrictlyBelow(folder, root))
        return notOnDrive;
    // The root is the mount point as configured; below it only real folders of its device.
    int held = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat rootFacts {
    };
    if (held < 0 || ::fstat(held, &rootFacts) != 0) {
        if (held >= 0)
            ::close(held);
        return notOnDrive;
    }
    for (const QString &part : folder.mid(root.size()).split(u'/', Qt::SkipEmptyParts)) {
        const int next =
            ::openat(held, QFile::encodeName(part).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(held);
        held = next;
        struct stat facts {
        };
        if (held < 0 || ::fstat(held, &facts) != 0 || facts.st_dev != rootFacts.st_dev) {
            if (held >= 0)
                ::close(held);
            return notOnDrive;
        }
    }
    if (m_destinationFolder >= 0)
        ::close(m_destinationFolder);
    m_destinationFolder = held;
    return std::nullopt;
}

QString NineStepMachine::heldDestinationPath() const
{
    if (m_destinationFolder < 0)
        return destinationPath();
    return u"/proc/"_s + QString::number(::getpid()) + u"/fd/"_s + QString::number(m_destinationFolder) + u'/'
        + QFileInfo(sourcePath()).fileName();
}

std::optional<QString> NineStepMachine::claimCopy()
{
    if (m_destinationFolder < 0) {
        if (auto unheld = holdDestinationFolder())
            return unheld;
    }
    const QString name = QFileInfo(sourcePath()).fileName();
    // Making the folder is the check and the claim in one: a copy another user or record made
    // there in the meantime is never written into, nor taken for this move's.
    if (m_destinationFolder < 0 || name.isEmpty())
        return EngineError::message(u"The destination "_s + destinationFolder() + u" is not a folder on the drive."_s)
            .description();
    if (::mkdirat(m_destinationFolder, QFile::encodeName(name).constData(), 0755) != 0) {
        if (errno == EEXIST)
            return EngineError::nvmeCopyExists(destinationPath()).description();
        return EngineError::message(u"Couldn't make "_s + destinationPath() + u": "_s
            + QString::fromLocal8Bit(std::strerror(errno)))
            .description();
    }
    const std::optional<AppCopyIdentity> made = appCopyIdentityAt(m_destinationFolder, name);
    if (!made)
        return EngineError::message(u"Couldn't read "_s + destinationPath() + u" once made."_s).description();
    recordCopyIdentity(m_manifest, *made);
    save();
    return std::nullopt;
}

std::optional<QString> NineStepMachine::destinationSwap() const
{
    if (m_destinationFolder < 0)
        return std::nullopt;
    const QString folder = destinationFolder();
    struct stat held {
    };
    struct stat now {
    };
    const bool sameFolder = ::fstat(m_destinationFolder, &held) == 0
        && ::lstat(QFile::encodeName(folder).constData(), &now) == 0 && S_ISDIR(now.st_mode)
        && now.st_dev == held.st_dev && now.st_ino == held.st_ino
        && isRealFolderChainBelow(driveRoot(), destinationPath());
    // Once made, the copy must be the one made, both inside the held folder and by its path.
    const std::optional<AppCopyIdentity> recorded = recordedCopyIdentity(m_manifest);
    const bool sameCopy = !recorded
        || (appCopyIdentityAt(m_destinationFolder, QFileInfo(sourcePath()).fileName()) == recorded
            && appCopyIdentity(destinationPath()) == recorded);
    if (sameFolder && sameCopy)
        return std::nullopt;
    return EngineError::message(
        u"The folder "_s + folder + u" was replaced while the app was being moved; nothing was moved."_s)
        .description();
}

const AppMoveManifest &NineStepMachine::manifest() const
{
    return m_manifest;
}

QString NineStepMachine::sourcePath() const
{
    return m_job.entry.path;
}

QString NineStepMachine::destinationFolder() const
{
    return m_job.destDir;
}

QString NineStepMachine::workingFolder() const
{
    return QFileInfo(m_job.destDir).path();
}

QString NineStepMachine::driveRoot() const
{
    const QString drive = standardizedPath(drivePath());
    if (isStrictlyBelow(standardizedPath(destinationFolder()), drive))
        return drive;
    return QFileInfo(workingFolder()).path();
}

QString NineStepMachine::destinationPath() const
{
    return m_job.destDir + u'/' + QFileInfo(sourcePath()).fileName();
}

QString NineStepMachine::quarantinePrefix(const std::optional<QString> &bundleID)
{
    // One file-name part whatever the identifier holds: "/" or ".." must not lead elsewhere.
    QString part = bundleID ? AppOffloader::recordFileStem(*bundleID) : QString();
    if (part.isEmpty() || part == u"."_s || part == u".."_s)
        part = u"unknown"_s;
    return part + u'.';
}

QString NineStepMachine::quarantineDateText(const QDateTime &at)
{
    return at.toUTC().toString(u"yyyy-MM-dd'T'HH-mm-ss'Z'"_s);
}

QString NineStepMachine::quarantineURL() const
{
    return AppRelocatorEngine::quarantineRoot() + quarantinePrefix(m_manifest.bundleID)
        + quarantineDateText(m_manifest.startedAt);
}

bool NineStepMachine::driveRootIsMounted() const
{
    // A destination the service's drive does not hold (never the Apps window's) has no mount
    // point of its own to check.
    const QString root = driveRoot();
    if (!isStrictlyBelow(standardizedPath(destinationFolder()), standardizedPath(drivePath())))
        return true;
    const std::optional<dev_t> drive = driveDeviceOf(root);
    return Platform::isDrivePresent(root) && drive && drive != driveDeviceOf(QDir::homePath());
}

std::optional<QString> NineStepMachine::driveLoss()
{
    const QString root = driveRoot();
    bool lost = !driveRootIsMounted();
    if (!lost && knownDriveUUID(m_manifest.driveUUID)) {
        // An identity that can't be read now is no match for the one recorded.
        const std::optional<QString> current = knownDriveUUID(currentDriveUUID());
        lost = !current || *current != *m_manifest.driveUUID;
    }
    if (!lost)
        return std::nullopt;
    m_driveLost = true;
    SystemLog::write(u"AppRelocatorEngine: the drive at "_s + root + u" is gone; "_s + m_manifest.displayName
        + u" stays where it was."_s);
    return EngineError::message(kDriveLost).description();
}

std::optional<QString> NineStepMachine::offTrack()
{
    if (auto lost = driveLoss())
        return lost;
    if (auto swapped = sourceFolderSwap())
        return swapped;
    return destinationSwap();
}

void NineStepMachine::save()
{
    AppManifestStore::shared().save(m_manifest);
}

std::optional<EngineError> NineStepMachine::preflight() const
{
    const QString source = sourcePath();
    if (!EngineFiles::exists(source))
        return std::optional(EngineError::sourceMissing(source));
    struct stat facts {
    };
    if (::lstat(QFile::encodeName(source).constData(), &facts) != 0 || (facts.st_mode & S_IFMT) == 0)
        return std::optional(EngineError::notAppBundle(source));
    if (S_ISLNK(facts.st_mode))
        return std::optional(EngineError::alreadySymlink(source));
    if (!S_ISDIR(facts.st_mode))
        return std::optional(EngineError::notAppBundle(source));
    // A dangling link at the copy's place is something too: it is never replaced.
    const QString copy = destinationPath();
    if (::lstat(QFile::encodeName(copy).constData(), &facts) == 0)
        return std::optional(EngineError::nvmeCopyExists(copy));
    // Under a bare mount point the layout may be a folder of the internal disk.
    if (!driveRootIsMounted())
        return std::optional(EngineError::message(u"NVMe drive not mounted."_s));
    if (!EngineFiles::isDirectory(workingFolder()))
        return std::optional(EngineError::nvmeFolderMissing(workingFolder()));
    return std::nullopt;
}

void NineStepMachine::run(Done done)
{
    if (const std::optional<EngineError> refused = preflight()) {
        const QString reason = refused->description();
        QTimer::singleShot(0, QCoreApplication::instance(), [done, reason] { done(Failure { reason, true }); });
        return;
    }
    pinSourceFolder();
    if (const std::optional<QString> swapped = sourceFolderSwap()) {
        const QString reason = *swapped;
        QTimer::singleShot(0, QCoreApplication::instance(), [done, reason] { done(Failure { reason, true }); });
        return;
    }
    runFrom(0, std::move(done));
}

void NineStepMachine::runFrom(std::size_t index, Done done)
{
    using Step = void (NineStepMachine::*)(Next);
    static constexpr std::array<Step, 9> kSteps { &NineStepMachine::step1Record,
        &NineStepMachine::step2Reserve,
        &NineStepMachine::step3Copy,
        &NineStepMachine::step4Verify,
        &NineStepMachine::step5Quarantine,
        &NineStepMachine::step6Link,
        &NineStepMachine::step7,
        &NineStepMachine::step8Probe,
        &NineStepMachine::step9Commit };
    if (index == kSteps.size()) {
        done(std::nullopt);
        return;
    }
    auto self = shared_from_this();
    (this->*kSteps[index])([self, index, done](std::optional<QString> error) {
        if (!error) {
            self->runFrom(index + 1, done);
            return;
        }
        const QString reason = *error;
        self->rollback(reason, [done, reason] { done(Failure { reason, false }); });
    });
}

namespace
{

// Continues on the main thread with the program's outcome: none, or the error's sentence.
void awaitProgram(const QString &executable,
    const QStringList &args,
    double limit,
    const QString &shortName,
    std::function<void(std::optional<QString>)> then)
{
    thenWhileAlive(EngineSubprocess::runSubprocess(executable, args, limit, shortName),
        QCoreApplication::instance(),
        [then = std::move(then)](Result<QString, SubprocessError> outcome) {
            then(outcome ? std::nullopt : std::optional(describe(outcome.error())));
        });
}

template <typename T> void awaitWorker(std::function<T()> work, std::function<void(T)> then)
{
    thenWhileAlive(QtConcurrent::run(&engineWorkers(), std::move(work)), QCoreApplication::instance(), std::move(then));
}

} // namespace

void NineStepMachine::step1Record(Next next)
{
    m_manifest.phase = AppMovePhase::Writing;
    save();
    const auto attribute = Xattr::get(sourcePath(), QString::fromLatin1(kQuarantineAttribute));
    m_manifest.hadQuarantineXattr = attribute && !attribute.value().isEmpty();
    save();
    next(std::nullopt);
}

void NineStepMachine::step2Reserve(Next next)
{
    // The copy goes only through real folders of the drive: a link planted for the working
    // or the apps folder would send it to the internal disk, and the original would then go.
    if (const auto lost = driveLoss()) {
        next(lost);
        return;
    }
    const QString root = driveRoot();
    const auto onDrive = [&] {
        // The bundle's own place, not there yet, makes every folder above it one to check.
        return isRealFolderChainBelow(root, destinationPath());
    };
    if (!onDrive()) {
        next(EngineError::message(u"The destination "_s + destinationFolder() + u" is not a folder on the drive."_s)
                .description());
        return;
    }
    if (const auto made = EngineFiles::createFolders(destinationFolder()); !made) {
        next(made.error());
        return;
    }
    if (!onDrive()) {
        next(EngineError::message(u"The destination "_s + destinationFolder() + u" is not a folder on the drive."_s)
                .description());
        return;
    }
    if (const auto unheld = holdDestinationFolder()) {
        next(unheld);
        return;
    }
    if (const auto lost = driveLoss()) {
        next(lost);
        return;
    }
    const QString marker = workingFolder() + u"/.metadata_never_index"_s;
    if (QFileInfo(marker).isFile()) {
        QFile::remove(marker);
        SystemLog::write(u"AppRelocatorEngine.step2Reserve: removed stale Spotlight-exclusion marker at "_s + marker);
    }
    AppMoveManifest reserved = m_manifest;
    reserved.nvmePath = destinationPath();
    reserved.version = AppMoveManifest::kCurrentVersion;
    reserved.updatedAt = QDateTime::currentDateTimeUtc();
    reserved.selfUpdaterBackupPath.reset();
    reserved.consecutiveReRelocateFailures.reset();
    reserved.nextReRelocateAttemptAt.reset();
    // The volume the copy goes to, so that every later check (and a resume after a replug)
    // knows another drive at the same mount point for what it is.
    if (!knownDriveUUID(reserved.driveUUID))
        reserved.driveUUID = knownDriveUUID(currentDriveUUID());
    m_manifest = std::move(reserved);

    const VolumeCaseSensitivity source = caseSensitivity(volumeRootPath(sourcePath()).value_or(u"/"_s));
    const VolumeCaseSensitivity destination = caseSensitivity(destinationFolder());
    std::vector<CaseCollision> collisions;
    if (source == VolumeCaseSensitivity::CaseInsensitive && destination == VolumeCaseSensitivity::CaseSensitive)
        collisions = findCaseCollisions(sourcePath());
    m_manifest.caseSensitivitySource = caseLabel(source);
    m_manifest.caseSensitivityDest = caseLabel(destination);
    if (source == VolumeCaseSensitivity::Undetermined || destination == VolumeCaseSensitivity::Undetermined
        || !collisions.empty()) {
        next(EngineError::message(caseCheckMessage(source, destination, collisions)).description());
        return;
    }
    m_manifest.phase = AppMovePhase::Copying;
    save();
    next(std::nullopt);
}

void NineStepMachine::step3Copy(Next next)
{
    if (const auto stopped = offTrack()) {
        next(stopped);
        return;
    }
    if (const auto refused = claimCopy()) {
        next(refused);
        return;
    }
    auto self = shared_from_this();
    awaitProgram(PlatformTools::path(Tool::Ditto),
        { u"--rsrc"_s, u"--noqtn"_s, pinnedSourcePath(), heldDestinationPath() },
        EngineSubprocess::kCopyLimitSeconds,
        u"ditto"_s,
        [self, next](std::optional<QString> error) {
            // A copy that "succeeded" onto a bare mount point went to the internal disk.
            // The path the later steps use must still lead to what was copied, too.
            if (const auto stopped = self->offTrack()) {
                next(stopped);
                return;
            }
            next(error);
        });
}

void NineStepMachine::step4Verify(Next next)
{
    m_manifest.phase = AppMovePhase::Verifying;
    save();
    const QString source = sourcePath();
    const QString copy = destinationPath();
    auto self = shared_from_this();
    awaitWorker<CopyCheck>(
        [source, copy] {
            BundleFileOperations::removeXattrRecursive(QString::fromLatin1(kQuarantineAttribute), copy);
            CopyCheck check {
                BundleFileOperations::bundleMetrics(source), BundleFileOperations::bundleMetrics(copy), {}
            };
            // Counts and sizes alone let a truncated file through; the tree must match entry by entry.
            if (check.source.fileCount == check.copy.fileCount)
                check.difference = BundleFileOperations::copyDifference(source, copy);
            return check;
        },
        [self, next](CopyCheck check) {
            // A copy that is no longer there because the drive went is a lost drive, not a
            // bad copy: the user is told the drive disconnected.
            if (const auto lost = self->driveLoss()) {
                next(lost);
                return;
            }
            if (!EngineFiles::isDirectory(self->destinationFolder())) {
                next(EngineError::message(kDriveLost).description());
                return;
            }
            if (check.source.fileCount != check.copy.fileCount) {
                next(EngineError::fileCountMismatch(check.source.fileCount, check.copy.fileCount).description());
                return;
            }
            const qint64 sourceBytes = check.source.totalBytes;
            const qint64 difference = std::llabs(sourceBytes - check.copy.totalBytes);
            const bool within =
                sourceBytes < kSmallBundleBytes ? difference <= kSmallTolerance : difference <= sourceBytes / 1000;
            if (!within || check.difference) {
                if (check.difference)
                    SystemLog::write(
                        u"AppRelocatorEngine.step4Verify: copy differs from source at "_s + *check.difference);
                next(EngineError::sizeMismatch(sourceBytes, check.copy.totalBytes).description());
                return;
            }
            self->save();
            next(std::nullopt);
        });
}

void NineStepMachine::step5Quarantine(Next next)
{
    // The original goes aside only while its verified copy is within reach, and only the
    // original that was copied.
    if (const auto stopped = offTrack()) {
        next(stopped);
        return;
    }
    const QString source = sourcePath();
    const QString quarantine = quarantineURL();
    auto self = shared_from_this();
    const auto linking = [self, next] {
        self->m_manifest.phase = AppMovePhase::Linking;
        self->save();
        next(std::nullopt);
    };
    if (!EngineFiles::exists(source) && EngineFiles::exists(quarantine)) {
        linking();
        return;
    }
    if (const auto made = EngineFiles::createFolders(QFileInfo(quarantine).path()); !made) {
        next(made.error());
        return;
    }
    // A move across volumes copies the whole bundle, and the administrator prompt waits for
    // the user: both on a worker.
    awaitWorker<std::optional<EngineFiles::Outcome>>(
        [source, quarantine]() -> std::optional<EngineFiles::Outcome> {
            const EngineFiles::Outcome moved = EngineFiles::moveItem(source, quarantine);
            if (moved || EngineFiles::isWritable(source))
                return moved;
            switch (PrivilegedSession::shared().moveAsRoot(source, quarantine)) {
            case PrivilegedOutcome::Success:
                return EngineFiles::Outcome {};
            case PrivilegedOutcome::Cancelled:
                return std::nullopt;
            case PrivilegedOutcome::Failed:
                break;
            }
            return moved;
        },
        [linking, next](std::optional<EngineFiles::Outcome> moved) {
            if (!moved) {
                next(EngineError::adminPromptCancelled().description());
                return;
            }
            if (!*moved) {
                next(moved->error());
                return;
            }
            linking();
        });
}

void NineStepMachine::step6Link(Next next)
{
    if (const auto stopped = offTrack()) {
        next(stopped);
        return;
    }
    if (const auto linked = EngineFiles::createSymlink(sourcePath(), destinationPath()); !linked) {
        next(linked.error());
        return;
    }
    // Lands on the copy's top folder; a drive without attributes (vfat) simply has none.
    Xattr::set(
        sourcePath(), QString::fromLatin1(kRelocatedAttribute), uuidText(m_manifest.id).toUtf8(), Xattr::Links::Follow);
    next(std::nullopt);
}

void NineStepMachine::step7(Next next)
{
    const QString source = sourcePath();
    awaitProgram(PlatformTools::path(Tool::Lsregister),
        { u"-f"_s, source },
        EngineSubprocess::kRegisterLimitSeconds,
        u"lsregister"_s,
        [source, next](std::optional<QString> error) {
            if (error) {
                next(error);
                return;
            }
            awaitProgram(PlatformTools::path(Tool::Mdimport),
                { u"-i"_s, source },
                EngineSubprocess::kIndexLimitSeconds,
                u"mdimport"_s,
                [next](std::optional<QString> error) {
                    if (error)
                        SystemLog::write(u"AppRelocatorEngine.step7: mdimport failed (non-fatal): "_s + *error);
                    awaitProgram(PlatformTools::path(Tool::Killall),
                        { u"Dock"_s },
                        EngineSubprocess::kDockLimitSeconds,
                        u"killall-Dock"_s,
                        [next](std::optional<QString> error) {
                            if (error)
                                SystemLog::write(
                                    u"AppRelocatorEngine.step7: Dock refresh failed (non-fatal): "_s + *error);
                            next(std::nullopt);
                        });
                });
        });
}

void NineStepMachine::step8Probe(Next next)
{
    awaitProgram(PlatformTools::path(Tool::Mdls),
        { u"-name"_s, u"kMDItemCFBundleIdentifier"_s, sourcePath() },
        EngineSubprocess::kProbeLimitSeconds,
        u"mdls"_s,
        std::move(next));
}

void NineStepMachine::step9Commit(Next next)
{
    m_manifest.phase = AppMovePhase::Done;
    m_manifest.completedAt = QDateTime::currentDateTimeUtc();
    m_manifest.fractionAtLastWrite = 1;
    save();
    for (const AppMoveManifest &other : AppManifestStore::shared().loadAll()) {
        if (other.id == m_manifest.id || other.phase != AppMovePhase::Done
            || other.originalPath != m_manifest.originalPath || other.nvmePath != m_manifest.nvmePath)
            continue;
        AppManifestStore::shared().deleteManifest(other.id);
        SystemLog::write(u"AppRelocatorEngine.step9Commit: pruned stale duplicate manifest "_s + uuidText(other.id)
            + u" for "_s + m_manifest.displayName + u"."_s);
    }
    auto self = shared_from_this();
    const QString quarantine = quarantineURL();
    const bool backUp = isSelfUpdater(m_manifest.updateFramework);
    const QString copy = m_manifest.nvmePath;
    const QUuid id = m_manifest.id;
    // The purge may wait for an administrator prompt and the backup for the zip tool.
    awaitWorker<std::optional<QString>>(
        [quarantine, backUp, copy, id] {
            AppRelocatorEngine::purgeQuarantineDir(quarantine);
            return backUp ? AppBackup::backup(copy, id) : std::nullopt;
        },
        [self, next](std::optional<QString> backup) {
            if (backup) {
                self->m_manifest.selfUpdaterBackupPath = backup;
                self->save();
                SystemLog::write(u"AppRelocatorEngine: backed up self-updating app "_s + self->m_manifest.displayName
                    + u" to external drive."_s);
            }
            self->recordCommit();
            next(std::nullopt);
        });
}

void NineStepMachine::recordCommit()
{
    const qint64 bytes = m_manifest.srcSizeKB * 1024;
    if (bytes > 0) {
        HeartbeatManager &heartbeat = HeartbeatManager::shared();
        heartbeat.recordDataTransferred(bytes);
        heartbeat.recordStorageSaved(bytes);
        TransferEventStore::shared().record(TransferService::AppsRelocator, TransferDirection::Out, bytes);
    }
    recordAppRestorePointItem(m_manifest, RestoreOp::Move, RestoreTrigger::AppMove);
    AppBus::shared().post(AppRelocatorEngine::kDidCompleteMove,
        {},
        { { u"manifestID"_s, QVariant::fromValue(m_manifest.id) }, { u"success"_s, true } });
}

AppRelocatorEngine::JobRunner AppRelocatorEngine::nineStepRunner()
{
    return [](const EngineJob &job, std::function<void(std::optional<QString>)> done) {
        NineStepMachine::create(job)->run([done = std::move(done)](std::optional<NineStepMachine::Failure> failure) {
            done(failure ? std::optional(failure->reason) : std::nullopt);
        });
    };
}
