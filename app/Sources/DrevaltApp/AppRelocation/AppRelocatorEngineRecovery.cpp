// Launch recovery: every app move that a crash or a vanished drive interrupted is put back the
// way it was before the move, one after the other; the quarantines of committed moves are
// reclaimed once, on a worker, meanwhile.
#include <memory>
#include <set>

#include <QPointer>
#include <QtConcurrent>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocator.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/EngineWorkers.h"
#include "AppRelocation/NineStepMachine.h"
#include "AppRelocation/RecoveryDriver.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/PlatformPaths.h"
#include "Platform/SystemLog.h"
#include "Platform/Xattr.h"
#include "Relocation/MoveManifest.h"
#include "Relocation/RemovalGuard.h"

using namespace Qt::StringLiterals;

namespace
{

bool isPending(AppMovePhase phase)
{
    return phase == AppMovePhase::Writing || phase == AppMovePhase::Copying || phase == AppMovePhase::Verifying
        || phase == AppMovePhase::Linking || phase == AppMovePhase::WaitingForDrive;
}

// A failed move whose rollback found no drive leaves its copy there once the drive is back,
// and that copy blocks every new move of the app. It is this move's copy when no other
// manifest names the place, the bundle is whole at its old place again and the copy carries
// no other move's mark; then it goes.
void removeLeftoverCopies(const std::vector<AppMoveManifest> &failed)
{
    for (const AppMoveManifest &manifest : failed) {
        const QString copy = manifest.nvmePath;
        const QString original = manifest.originalPath;
        if (!EngineFiles::exists(copy) || EngineFiles::isSymlink(original) || !EngineFiles::isDirectory(original))
            continue;
        if (!isSafeRemovalTarget(copy, true))
            continue;
        const auto mark = Xattr::get(copy, QString::fromLatin1(NineStepMachine::kRelocatedAttribute), Xattr::Links::NoFollow);
        if (mark && !mark.value().isEmpty() && mark.value() != uuidText(manifest.id).toUtf8())
            continue;
        if (const auto removed = EngineFiles::removeItem(copy); removed)
            SystemLog::write(u"AppRelocatorEngine.recoverPendingManifests: removed the drive copy "_s + copy
                + u" left by failed move "_s + uuidText(manifest.id));
        else
            SystemLog::write(u"AppRelocatorEngine.recoverPendingManifests: failed to remove the drive copy "_s + copy
                + u" left by failed move "_s + uuidText(manifest.id) + u": "_s + removed.error());
    }
}

// A rejected manifest is never acted on, yet one left in place would still count as a move
// in progress (a drive switch waits for it for good): it goes where nothing reads it.
void setAsideRejected(const std::vector<QUuid> &rejected)
{
    for (const QUuid &id : rejected) {
        const QStringList moved = AppManifestStore::shared().setAside(id);
        if (!moved.isEmpty())
            SystemLog::write(u"AppRelocatorEngine.recoverPendingManifests: set aside rejected manifest "_s
                + uuidText(id) + u" as "_s + moved.join(u", "_s));
    }
}

void recoverEach(
    std::shared_ptr<const std::vector<AppMoveManifest>> pending, std::size_t index, std::function<void(int)> done)
{
    if (index == pending->size()) {
        done(int(index));
        return;
    }
    RecoveryDriver::recoverAtLaunch(
        (*pending)[index], [pending, index, done] { recoverEach(pending, index + 1, done); });
}

} // namespace

bool AppRelocatorEngine::isRecovering() const
{
    return m_recoveries > 0;
}

void AppRelocatorEngine::recoverPendingManifests(std::function<void(int handled)> userDone)
{
    ++m_recoveries;
    const std::function<void(int)> done = [self = QPointer(this), userDone = std::move(userDone)](int handled) {
        if (self)
            --self->m_recoveries;
        userDone(handled);
    };
    thenWhileAlive(
        AppManifestStore::shared().loadAllInBackground(), this, [this, done](std::vector<AppMoveManifest> manifests) {
            std::set<QString> committed;
            for (const AppMoveManifest &manifest : manifests) {
                if (manifest.phase == AppMovePhase::Done && !manifest.nvmePath.isEmpty() && manifest.bundleID
                    && EngineFiles::exists(manifest.nvmePath))
                    committed.insert(*manifest.bundleID);
            }
            // Not awaited: the recovery goes on while the reclaim runs.
            (void)QtConcurrent::run(&engineWorkers(), [committed] { reclaimCommittedQuarantines(committed); });
            std::set<QString> named;
            for (const AppMoveManifest &manifest : manifests) {
                if (manifest.phase != AppMovePhase::Failed && !manifest.nvmePath.isEmpty())
                    named.insert(standardizedPath(manifest.nvmePath));
            }
            std::vector<AppMoveManifest> failed;
            for (const AppMoveManifest &manifest : manifests) {
                if (manifest.phase == AppMovePhase::Failed && !manifest.nvmePath.isEmpty()
                    && EngineFiles::isCanonicalAppPath(manifest.originalPath)
                    && !named.contains(standardizedPath(manifest.nvmePath)))
                    failed.push_back(manifest);
            }
            auto pending = std::make_shared<std::vector<AppMoveManifest>>();
            std::vector<QUuid> rejected;
            for (AppMoveManifest &manifest : manifests) {
                if (!isPending(manifest.phase))
                    continue;
                if (!EngineFiles::isCanonicalAppPath(manifest.originalPath)) {
                    SystemLog::write(u"AppRelocatorEngine.recoverPendingManifests: rejecting manifest "_s
                        + uuidText(manifest.id) + u" — originalPath "_s + manifest.originalPath
                        + u" does not resolve under any canonical /Applications root"_s);
                    rejected.push_back(manifest.id);
                    continue;
                }
                // A move parked for its drive with the app whole at its place is the app
                // relocator's to carry on after the replug, not one to undo.
                if (AppRelocator::isDrivable(manifest) && EngineFiles::isDirectory(manifest.originalPath)
                    && !EngineFiles::isSymlink(manifest.originalPath))
                    continue;
                pending->push_back(std::move(manifest));
            }
            // The leftovers first, then one manifest after the other, each on the main thread
            // once its file work is done.
            if (failed.empty() && rejected.empty()) {
                recoverEach(pending, 0, done);
                return;
            }
            thenWhileAlive(QtConcurrent::run(&engineWorkers(),
                               [failed, rejected] {
                                   setAsideRejected(rejected);
                                   removeLeftoverCopies(failed);
                               }),
                this,
                [pending, done] { recoverEach(pending, 0, done); });
        });
}
