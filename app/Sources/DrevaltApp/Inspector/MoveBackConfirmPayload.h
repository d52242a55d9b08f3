#pragma once

#include <QUuid>

#include "Foundation/FolderInUseProbe.h"
#include "Inspector/AppsInUseSection.h"
#include "Relocation/RelocatedItem.h"

// What the move-back confirmation shows, prepared by the relocated-items panel: a fresh id per
// preparation, the holders of open files in the drive copy (with their processes' start times)
// and the regular files found at the original location.
struct MoveBackConfirmPayload {
    QUuid id = QUuid::createUuid();
    RelocatedItem item;
    FolderInUseProbe::Entries appsInUse;
    AppsInUseSection::StartTimes startTimes;
    int newFileCount = 0;
    qint64 newFileBytes = 0;
};
