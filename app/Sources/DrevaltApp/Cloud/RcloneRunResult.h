#pragma once

#include <QString>

// How one rclone command ended: ok exactly when it exited with status 0; output is its
// standard output and standard error, each decoded as UTF-8 (a stream that is not counts as
// empty), the non-empty ones joined by one line feed, standard output first.
struct RcloneRunResult {
    bool ok = false;
    QString output;

    friend bool operator==(const RcloneRunResult &, const RcloneRunResult &) = default;
};
