#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include "AppCatalogue/UpdateFramework.h"

struct AppMoveManifest;

// One application the relocation engine moved to the drive, as the registry of relocated apps
// lists it: built from a finished app-move manifest.
struct RelocatedAppEntry {
    QUuid id; // its app-move manifest
    std::optional<QString> bundleID;
    QString displayName;
    QString originalPath; // where the link now stands
    QString nvmePath; // the real bundle on the drive
    qint64 sizeKB = 0;
    QDateTime relocatedAt; // completedAt, else startedAt
    qint64 tier = 1; // tierAtMove, 1 when not recorded
    std::optional<UpdateFramework> updateFramework;
    // Some change noticed after the move has had no action taken yet.
    bool hasUnresolvedExternalModification = false;

    static RelocatedAppEntry fromManifest(const AppMoveManifest &manifest);

    friend bool operator==(const RelocatedAppEntry &, const RelocatedAppEntry &) = default;
};
