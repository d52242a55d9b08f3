#include "AppRelocation/VendorReinstallMonitor.h"

#include <algorithm>
#include <set>

#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent>

#include "AppCatalogue/AppBackup.h"
#include "AppCatalogue/AppClassifier.h"
#include "AppCatalogue/AppDiscovery.h"
#include "AppCatalogue/TCCEntitlement.h"
#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/EngineWorkers.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppRelocation/VendorReinstallChecks.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/AppBus.h"
#include "Platform/MountWatcher.h"
#include "Platform/PlatformPaths.h"
#include "Platform/RunningApps.h"
#include "Platform/RunningAppsMonitor.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;
using namespace VendorReinstallChecks;
using Kind = ExternalModification::Kind;

namespace
{

QStringList sortedKeys(const std::vector<TCCEntitlement> &entitlements)
{
    std::set<QString> keys;
    for (const TCCEntitlement &e : entitlements)
        keys.insert(e.key);
    return QStringList(keys.begin(), keys.end());
}

enum class ItemType { Nothing, Link, Other };

ItemType itemType(const QString &path)
{
    if (EngineFiles::isSymlink(path))
        return ItemType::Link;
    return EngineFiles::exists(path) ? ItemType::Other : ItemType::Nothing;
}

bool isKnownAction(const std::optional<QString> &action)
{
    return action && ExternalModification::actionFromRawValue(*action).has_value();
}

} // namespace

VendorReinstallMonitor &VendorReinstallMonitor::shared()
{
    static VendorReinstallMonitor *instance = new VendorReinstallMonitor(AppRelocatorEngine::shared());
    return *instance;
}

VendorReinstallMonitor::VendorReinstallMonitor(AppRelocatorEngine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

VendorReinstallMonitor::~VendorReinstallMonitor()
{
    stop();
}

void VendorReinstallMonitor::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

// ---- Lifecycle ----

void VendorReinstallMonitor::start()
{
    if (m_sweepTimer)
        return;
    QTimer::singleShot(0, this, [this] { sweep(); });
    m_sweepTimer = new QTimer(this);
    m_sweepTimer->setInterval(TestHooks::scaled(std::chrono::milliseconds(kSweepInterval)));
    connect(m_sweepTimer, &QTimer::timeout, this, &VendorReinstallMonitor::triggerSweep);
    m_sweepTimer->start();
    m_mountWatcher = new MountWatcher(this);
    connect(m_mountWatcher, &MountWatcher::mounted, this, &VendorReinstallMonitor::triggerSweep);
    m_runningAppObserver = connect(&RunningAppsMonitor::shared(),
        &RunningAppsMonitor::applicationTerminated,
        this,
        &VendorReinstallMonitor::handleAppTerminated);
    m_engineCompleteObserver = new QObject(this);
    AppBus::shared().observe(AppRelocatorEngine::kDidCompleteMove,
        m_engineCompleteObserver,
        [this](const BusNotification &notification) { handleEngineCompletion(notification.userInfo); });
}

void VendorReinstallMonitor::stop()
{
    delete m_sweepTimer;
    m_sweepTimer = nullptr;
    delete m_mountWatcher;
    m_mountWatcher = nullptr;
    disconnect(m_runningAppObserver);
    m_runningAppObserver = {};
    delete m_engineCompleteObserver;
    m_engineCompleteObserver = nullptr;
    const bool hadWaiting = !m_waitingOnQuit.empty();
    m_waitingOnQuit.clear();
    m_inFlightRerelocs.clear();
    if (hadWaiting)
        Q_EMIT waitingOnQuitChanged();
}

bool VendorReinstallMonitor::isRunning() const
{
    return m_sweepTimer != nullptr;
}

void VendorReinstallMonitor::triggerSweep()
{
    QTimer::singleShot(0, this, [this] { sweep(); });
}

// ---- State ----

bool VendorReinstallMonitor::isSweeping() const
{
    return m_isSweeping;
}

std::optional<QDateTime> VendorReinstallMonitor::lastSweepAt() const
{
    return m_lastSweepAt;
}

const std::map<QString, VendorReinstallMonitor::PendingReRelocate> &VendorReinstallMonitor::waitingOnQuit() const
{
    return m_waitingOnQuit;
}

const std::map<QString, VendorReinstallMonitor::PendingEntitlementReview> &
VendorReinstallMonitor::pendingEntitlementReview() const
{
    return m_pendingEntitlementReview;
}

void VendorReinstallMonitor::setWaitingOnQuit(std::map<QString, PendingReRelocate> waiting)
{
    m_waitingOnQuit = std::move(waiting);
    Q_EMIT waitingOnQuitChanged();
}

void VendorReinstallMonitor::setPendingEntitlementReview(std::map<QString, PendingEntitlementReview> reviews)
{
    m_pendingEntitlementReview = std::move(reviews);
    Q_EMIT pendingEntitlementReviewChanged();
}

int VendorReinstallMonitor::waitingOnQuitCount() const
{
    return static_cast<int>(m_waitingOnQuit.size());
}

int VendorReinstallMonitor::pendingEntitlementReviewCount() const
{
    return static_cast<int>(m_pendingEntitlementReview.size());
}

const std::map<QUuid, VendorReinstallMonitor::InFlightRereloc> &VendorReinstallMonitor::inFlightRerelocs() const
{
    return m_inFlightRerelocs;
}

#ifdef VELMORA_TEST_BUILD
void VendorReinstallMonitor::resetForTesting()
{
    stop();
    m_pendingEntitlementReview.clear();
    m_lastSweepAt.reset();
    m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}
#endif

// ---- Sweeps ----

void VendorReinstallMonitor::sweep(std::function<void()> done)
{
    if (m_isSweeping) {
        if (done)
            done();
        return;
    }
    if (done)
        m_sweepWaiters.push_back(std::move(done));
    m_isSweeping = true;
    Q_EMIT isSweepingChanged();
    auto manifests = std::make_shared<std::vector<AppMoveManifest>>();
    for (AppMoveManifest &manifest : AppManifestStore::shared().loadAll()) {
        if (manifest.phase == AppMovePhase::Done)
            manifests->push_back(std::move(manifest));
    }
    sweepNext(manifests, 0, m_clock());
}

void VendorReinstallMonitor::sweepNext(
    std::shared_ptr<std::vector<AppMoveManifest>> manifests, std::size_t index, QDateTime now)
{
    if (index >= manifests->size()) {
        finishSweep();
        return;
    }
    inspect((*manifests)[index], now, [this, manifests, index, now] {
        // Queued, so one sweep over many apps does not nest its calls.
        QTimer::singleShot(0, this, [this, manifests, index, now] { sweepNext(manifests, index + 1, now); });
    });
}

void VendorReinstallMonitor::finishSweep()
{
    m_isSweeping = false;
    m_lastSweepAt = m_clock();
    // The kind's one record is what Job Insights shows: a routine check must not hide the
    // last move, offload or uninstall the user made.
    BackgroundJobsStore &jobs = BackgroundJobsStore::shared();
    const QString note = u"Checked for reinstalled apps that need relocating again."_s;
    const auto record = jobs.jobs().find(JobKind::AppsRelocator);
    const std::optional<QString> last = record == jobs.jobs().end() ? std::nullopt : record->second.lastSummary;
    if (!last || last->isEmpty() || *last == note)
        jobs.noteStatus(JobKind::AppsRelocator, JobOutcome::Ok, note);
    Q_EMIT isSweepingChanged();
    Q_EMIT lastSweepAtChanged();
    std::vector<std::function<void()>> waiters;
    waiters.swap(m_sweepWaiters);
    for (const auto &waiter : waiters)
        waiter();
}

void VendorReinstallMonitor::inspect(AppMoveManifest manifest, const QDateTime &now, Step done)
{
    const QString applications = PlatformPaths::applicationsFolder();
    const QString prefix = applications.endsWith(u'/') ? applications : applications + u'/';
    if (!manifest.originalPath.startsWith(u'/') || !standardizedPath(manifest.originalPath).startsWith(prefix)) {
        done();
        return;
    }
    // An app the engine is moving is between states on purpose: its place may be empty for a moment.
    if (engineIsMoving(manifest.originalPath)) {
        done();
        return;
    }
    switch (itemType(manifest.originalPath)) {
    case ItemType::Nothing:
        switch (nvmeBundleState(manifest)) {
        case NvmeBundleState::Intact:
            if (EngineFiles::createSymlink(manifest.originalPath, manifest.nvmePath)) {
                recordModification(manifest, Kind::SymlinkRestored);
            } else {
                recordModification(manifest, Kind::NvmeBundleMissing);
                post(kAppDamaged, appDamaged(manifest));
            }
            break;
        case NvmeBundleState::MissingOrEmpty:
            recordModification(manifest, Kind::SymlinkMissing);
            post(kAppDamaged, appDamaged(manifest));
            break;
        case NvmeBundleState::FolderMissing:
            // Most likely the drive is unplugged: nothing to tell the user yet.
            recordModification(manifest, Kind::SymlinkMissing);
            break;
        }
        reloadRegistry();
        done();
        return;
    case ItemType::Link:
        inspectLink(std::move(manifest), std::move(done));
        return;
    case ItemType::Other:
        inspectReinstall(std::move(manifest), now, std::move(done));
        return;
    }
}

void VendorReinstallMonitor::inspectLink(AppMoveManifest manifest, Step done)
{
    if (nvmeBundleState(manifest) != NvmeBundleState::MissingOrEmpty) {
        done();
        return;
    }
    const auto reportDamaged = [this](AppMoveManifest manifest, const Step &done) {
        const auto &mods = manifest.externalModifications;
        if (mods && !mods->empty() && mods->back().kind == ExternalModification::rawValue(Kind::NvmeBundleMissing)
            && !isKnownAction(mods->back().actionTaken)) {
            // Already reported, and nothing has changed since.
            done();
            return;
        }
        recordModification(manifest, Kind::NvmeBundleMissing);
        post(kAppDamaged, appDamaged(manifest));
        reloadRegistry();
        done();
    };
    const QString backup = manifest.selfUpdaterBackupPath.value_or(QString());
    if (backup.isEmpty()) {
        reportDamaged(std::move(manifest), done);
        return;
    }
    thenWhileAlive(QtConcurrent::run(&engineWorkers(), [backup, nvme = manifest.nvmePath] {
        return AppBackup::restore(backup, nvme);
    }),
        this,
        [this, manifest, done, reportDamaged](bool restored) mutable {
            if (!restored) {
                reportDamaged(std::move(manifest), done);
                return;
            }
            recordModification(manifest, Kind::BundleRestoredFromBackup);
            post(kAppRestored, appRestored(manifest));
            reloadRegistry();
            done();
        });
}

void VendorReinstallMonitor::inspectReinstall(AppMoveManifest manifest, const QDateTime &now, Step done)
{
    const std::vector<ExternalModification> mods = manifest.externalModifications.value_or(std::vector<ExternalModification> {});
    if (std::any_of(mods.begin(), mods.end(), [](const ExternalModification &m) {
            return m.actionTaken == ExternalModification::rawValue(ExternalModification::Action::Forgot);
        })) {
        done();
        return;
    }
    if (manifest.bundleID
        && (m_pendingEntitlementReview.count(*manifest.bundleID) || m_waitingOnQuit.count(*manifest.bundleID))) {
        done();
        return;
    }
    const bool unresolved = std::any_of(mods.begin(), mods.end(), [](const ExternalModification &m) {
        return !m.actionTaken.has_value();
    });
    if (unresolved) {
        if (manifest.nextReRelocateAttemptAt && *manifest.nextReRelocateAttemptAt > now) {
            done();
            return;
        }
        handleReinstall(std::move(manifest), std::move(done));
        return;
    }
    recordModification(manifest, Kind::SymlinkReplacedByFolder);
    post(kReinstallDetected, reinstallDetected(manifest));
    reloadRegistry();
    handleReinstall(std::move(manifest), std::move(done));
}

// ---- Re-relocation ----

void VendorReinstallMonitor::handleReinstall(AppMoveManifest manifest, Step done)
{
    if (!manifest.bundleID || manifest.bundleID->isEmpty()) {
        done();
        return;
    }
    struct Found {
        QStringList requested;
        QList<RunningBundleApplication> running;
    };
    // codesign may take its full time limit and /proc is read whole: both off the main thread.
    thenWhileAlive(QtConcurrent::run(&engineWorkers(), [path = manifest.originalPath, bundleID = *manifest.bundleID] {
        std::vector<TCCEntitlement> read = TCCEntitlement::fromInfoPlist(path);
        for (TCCEntitlement &e : TCCEntitlement::fromCodesign(path))
            read.push_back(std::move(e));
        return Found { sortedKeys(TCCEntitlement::deduplicated(read)), RunningApps::bundleApplications(bundleID) };
    }),
        this,
        [this, manifest, done](Found found) mutable {
            const QStringList previous = sortedKeys(manifest.tccEntitlements.value_or(std::vector<TCCEntitlement> {}));
            QStringList added;
            for (const QString &key : found.requested) {
                if (!previous.contains(key))
                    added.push_back(key);
            }
            const QString bundleID = *manifest.bundleID;
            const QDateTime now = m_clock();
            if (!added.isEmpty()) {
                m_pendingEntitlementReview[bundleID]
                    = { manifest.id, bundleID, manifest.displayName, previous, found.requested, now };
                Q_EMIT pendingEntitlementReviewChanged();
                recordModification(manifest, Kind::RerelocateNeedsEntitlementReview);
                post(kNeedsEntitlementReview, needsEntitlementReview(manifest, added));
                reloadRegistry();
                done();
                return;
            }
            bool watched = false;
            for (const RunningBundleApplication &app : found.running)
                watched = RunningAppsMonitor::shared().watch(app) || watched;
            if (watched) {
                m_waitingOnQuit[bundleID] = { manifest.id, bundleID, manifest.displayName, now };
                Q_EMIT waitingOnQuitChanged();
                done();
                return;
            }
            reRelocate(std::move(manifest), std::move(done));
        });
}

bool VendorReinstallMonitor::engineIsMoving(const QString &originalPath) const
{
    const auto moving = [place = standardizedPath(originalPath)](const EngineJob &job) {
        return standardizedPath(job.entry.path) == place;
    };
    return (m_engine.currentJob() && moving(*m_engine.currentJob()))
        || std::any_of(m_engine.queue().begin(), m_engine.queue().end(), moving);
}

void VendorReinstallMonitor::reRelocate(AppMoveManifest manifest, Step userDone)
{
    // One preparation per app at a time: a sweep and a quit may both get here.
    if (!m_preparing.insert(manifest.id).second) {
        userDone();
        return;
    }
    const Step done = [this, id = manifest.id, userDone = std::move(userDone)] {
        m_preparing.erase(id);
        userDone();
    };
    const QString path = manifest.originalPath;
    AppDiscovery::entry(path, this, [this, manifest, done](AppEntry entry) mutable {
        if (!EngineFiles::isDirectory(manifest.originalPath) || EngineFiles::isSymlink(manifest.originalPath)) {
            // The bundle went away while it was read: nothing to move.
            recordReRelocateFailure(manifest);
            done();
            return;
        }
        thenWhileAlive(QtConcurrent::run(&engineWorkers(),
                           [entry, path = manifest.originalPath] {
                               return classifyApp(ClassifierInput { entry, path, {} });
                           }),
            this,
            [this, manifest, entry, done](AppClassificationResult classification) mutable {
                if (classification.tier == 4) {
                    recordModification(manifest, Kind::RerelocateBlockedTier4);
                    reloadRegistry();
                    done();
                    return;
                }
                // Already on its way (the user's move, or one queued a moment ago): its copy is not stale.
                if (engineIsMoving(manifest.originalPath)) {
                    done();
                    return;
                }
                const QString nvme = manifest.nvmePath;
                if (!nvme.isEmpty() && (EngineFiles::exists(nvme) || EngineFiles::isSymlink(nvme))) {
                    // The stale copy would stop the engine's pre-check; only a managed place is cleared.
                    const auto removed = isInPerMacFolder(standardizedPath(nvme))
                        ? EngineFiles::removeItem(nvme)
                        : EngineFiles::Outcome::failure(u"REFUSED unsafe NVMe delete (not under a managed root)"_s);
                    if (removed)
                        SystemLog::write(u"VendorReinstallMonitor: removed stale NVMe copy at "_s + nvme
                            + u" to allow re-relocate"_s);
                    else
                        SystemLog::write(u"VendorReinstallMonitor: failed to remove stale NVMe copy at "_s + nvme
                            + u": "_s + removed.error() + u" — re-relocate will likely fail pre-flight"_s);
                }
                const QUuid jobID = m_engine.enqueue(entry, QFileInfo(nvme).path(), classification, true);
                if (manifest.bundleID)
                    m_inFlightRerelocs[jobID] = { manifest.id, *manifest.bundleID, m_clock() };
                done();
            });
    });
}

void VendorReinstallMonitor::handleAppTerminated(const QString &bundleID)
{
    if (bundleID.isEmpty())
        return;
    const auto found = m_waitingOnQuit.find(bundleID);
    if (found == m_waitingOnQuit.end())
        return;
    const QUuid manifestID = found->second.manifestID;
    m_waitingOnQuit.erase(found);
    Q_EMIT waitingOnQuitChanged();
    QTimer::singleShot(0, this, [this, manifestID] {
        for (AppMoveManifest &manifest : AppManifestStore::shared().loadAll()) {
            if (manifest.id == manifestID) {
                reRelocate(std::move(manifest), [] {});
                return;
            }
        }
    });
}

void VendorReinstallMonitor::handleEngineCompletion(const QVariantMap &userInfo)
{
    const QVariant id = userInfo.value(u"manifestID"_s);
    const QVariant success = userInfo.value(u"success"_s);
    if (id.typeId() != QMetaType::QUuid || success.typeId() != QMetaType::Bool)
        return;
    const auto found = m_inFlightRerelocs.find(id.toUuid());
    if (found == m_inFlightRerelocs.end())
        return;
    const QUuid source = found->second.sourceManifestID;
    m_inFlightRerelocs.erase(found);
    std::optional<AppMoveManifest> manifest;
    for (AppMoveManifest &m : AppManifestStore::shared().loadAll()) {
        if (m.id == source)
            manifest = std::move(m);
    }
    if (!manifest)
        return;
    if (success.toBool()) {
        if (manifest->externalModifications) {
            auto &mods = *manifest->externalModifications;
            for (auto it = mods.rbegin(); it != mods.rend(); ++it) {
                if (!it->actionTaken) {
                    it->actionTaken = ExternalModification::rawValue(ExternalModification::Action::Reapplied);
                    break;
                }
            }
        }
        manifest->consecutiveReRelocateFailures = 0;
        manifest->nextReRelocateAttemptAt.reset();
        manifest->updatedAt = m_clock();
        AppManifestStore::shared().save(*manifest);
    } else {
        recordReRelocateFailure(*manifest);
    }
    QTimer::singleShot(0, this, [this] { reloadRegistry(); });
}

// ---- Records ----

void VendorReinstallMonitor::recordModification(AppMoveManifest &manifest, Kind kind)
{
    const QDateTime now = m_clock();
    if (!manifest.externalModifications)
        manifest.externalModifications.emplace();
    manifest.externalModifications->push_back({ now, ExternalModification::rawValue(kind), std::nullopt });
    manifest.updatedAt = now;
    AppManifestStore::shared().save(manifest);
}

void VendorReinstallMonitor::recordReRelocateFailure(AppMoveManifest manifest)
{
    const qint64 before = manifest.consecutiveReRelocateFailures.value_or(0);
    const QDateTime now = m_clock();
    manifest.consecutiveReRelocateFailures = before + 1;
    manifest.nextReRelocateAttemptAt = now.addSecs(reRelocateDelaySeconds(before));
    recordModification(manifest, Kind::RerelocateFailed);
}

void VendorReinstallMonitor::post(const QString &name, const QVariantMap &userInfo)
{
    AppBus::shared().post(name, {}, userInfo);
}

void VendorReinstallMonitor::reloadRegistry()
{
    RelocatedAppRegistry::shared().reload();
}
