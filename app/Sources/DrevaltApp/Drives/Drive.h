#pragma once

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

    friend bool operator==(const Drive &, const Drive &) = default;
};
