#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>

#include "Relocation/ManifestStore.h"

// The record a finished move of `source` into `driveFolder` leaves: a link in the source's
// place, the folder under its own name on the drive. Saved in this HOME's store when `save`.
inline MoveManifest recordedMove(const QString &source, const QString &driveFolder)
{
    MoveManifest moved;
    moved.id = QUuid::createUuid();
    moved.src = source;
    moved.dstParent = driveFolder;
    moved.finalDst = driveFolder + u'/' + QFileInfo(source).fileName();
    moved.startedAt = QDateTime::currentDateTimeUtc();
    moved.updatedAt = moved.startedAt;
    moved.phase = MovePhase::Done;
    moved.replaceSourceWithSymlink = true;
    return moved;
}
