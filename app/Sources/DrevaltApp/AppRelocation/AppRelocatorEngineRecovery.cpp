// Launch recovery: every app move that a crash or a vanished drive interrupted is put back the
// way it was before the move, one after the other; the quarantines of committed moves are
// reclaimed once, on a worker, meanwhile.
#include <memory>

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

// Only an absolute path that, with "." and ".." resolved, lies in one of the application folders.
bool isCanonical(const QString &originalPath)
{
    if (!originalPath.startsWith(u'/'))
        return false;
    const QString standard = standardizedPath(originalPath) + u'/';
    const QStringList roots { PlatformPaths::applicationsFolder(),
        PlatformPaths::userApplicationsFolder(),
        PlatformPaths::setappFolder(),
        PlatformPaths::utilitiesFolder() };
    for (const QString &root : roots) {
        const QString prefix = root.endsWith(u'/') ? root : root + u'/';
        if (standard.startsWith(prefix) && standard.size() > prefix.size())
            return true;
    }
    return false;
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

void AppRelocatorEngine::recoverPendingManifests(std::function<void(int handled)> done)
{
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
                if (!isCanonical(manifest.originalPath)) {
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
