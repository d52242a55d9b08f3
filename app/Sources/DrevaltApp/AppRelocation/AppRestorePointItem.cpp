#include "AppRelocation/AppRestorePointItem.h"

#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"

void recordAppRestorePointItem(const AppMoveManifest &manifest, RestoreOp op, RestoreTrigger trigger)
{
    TimeMachineManager &restorePoints = TimeMachineManager::shared();
    if (!restorePoints.enabled() || !RestorePointStore::shared().isAvailable())
        return;
    RestorePointItem item;
    item.id = QUuid::createUuid();
    item.originalPath = manifest.originalPath;
    item.relocatedPath = manifest.nvmePath;
    item.kind = RestoreItemKind::App;
    item.op = op;
    item.sizeKB = manifest.srcSizeKB;
    // A move leaves a link at the old place; a move back a real bundle.
    item.symlinkAtOriginal = op == RestoreOp::Move;
    item.reversible = true;
    item.moveManifestID = manifest.id;
    restorePoints.recordItem(item, trigger);
}
