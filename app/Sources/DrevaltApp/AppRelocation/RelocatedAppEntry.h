#pragma once

#include <optional>

#include <QString>
#include <QUuid>

// One application the relocation engine moved to the drive, as the registry of relocated apps
// lists it: built from a finished app-move manifest.
struct RelocatedAppEntry {
    QUuid id; // its app-move manifest
    std::optional<QString> bundleID;
    QString displayName;
    QString originalPath; // where the link now stands
    QString nvmePath; // the real bundle on the drive
    qint64 sizeKB = 0;

    friend bool operator==(const RelocatedAppEntry &, const RelocatedAppEntry &) = default;
};
