#include "AppRelocation/AppRestorePointItem.h"

#include "Relocation/RestorePointRecorder.h"

void recordAppRestorePointItem(const AppMoveManifest &manifest, RestoreOp op, RestoreTrigger trigger)
{
    RestorePointRecorder &restorePoints = RestorePointRecorder::shared();
    if (!restorePoints.recording())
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
