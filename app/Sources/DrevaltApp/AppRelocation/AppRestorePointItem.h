#pragma once

#include "AppCatalogue/AppMoveManifest.h"
#include "Relocation/RestorePoint.h"

// Adds an app move or move back to the open restore point, when restore points are recorded
// and the drive holds their folder; otherwise nothing. Main thread.
void recordAppRestorePointItem(const AppMoveManifest &manifest, RestoreOp op, RestoreTrigger trigger);
