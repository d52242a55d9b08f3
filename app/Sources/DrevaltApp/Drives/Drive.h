#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

// One external drive as the drive lists show it; identified by its mount path. Sizes are in
// mebibytes.
struct Drive {
    QString name;
    QString path;
    QString filesystem;
    QString protocol;
    QString removable;
    QString location;
    QString device;
    QString uuid;
    qint64 free_mb = 0;
    qint64 total_mb = 0;
    bool is_current = false;
    bool has_marker = false;
    // The same sizes in bytes, as measured for Inspect; none from a listing without them.
    std::optional<qint64> free_bytes;
    std::optional<qint64> total_bytes;

    friend bool operator==(const Drive &, const Drive &) = default;
};
