// Launch recovery: every app move that a crash or a vanished drive interrupted is put back the
// way it was before the move, one after the other; the quarantines of committed moves are
// reclaimed once, on a worker, meanwhile.
#include <memory>

#include <QPointer>
#include <QtConcurrent>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/EngineFiles.h"
#include "AppRelocation/EngineWorkers.h"
#include "AppRelocation/RecoveryDriver.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/PlatformPaths.h"
#include "Platform/SystemLog.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;

namespace
{

bool isPending(AppMovePhase phase)
{
    return phase == AppMovePhase::Writing || phase == AppMovePhase::Copying || phase == AppMovePhase::Verifying
        || phase == AppMovePhase::Linking || phase == AppMovePhase::WaitingForDrive;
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
            auto pending = std::make_shared<std::vector<AppMoveManifest>>();
            for (AppMoveManifest &manifest : manifests) {
                if (!isPending(manifest.phase))
                    continue;
                if (!EngineFiles::isCanonicalAppPath(manifest.originalPath)) {
                    SystemLog::write(u"AppRelocatorEngine.recoverPendingManifests: rejecting manifest "_s
                        + uuidText(manifest.id) + u" — originalPath "_s + manifest.originalPath
                        + u" does not resolve under any canonical /Applications root"_s);
                    continue;
                }
                pending->push_back(std::move(manifest));
            }
            // One manifest after the other, each on the main thread once its file work is done.
            recoverEach(pending, 0, done);
        });
}
