#pragma once

#include <QString>

// How one rclone command ended: ok exactly when it exited with status 0; output is its
// standard output and standard error, each decoded as UTF-8 (a stream that is not counts as
// empty), the non-empty ones joined by one line feed, standard output first. The two streams
// are also kept apart: a command whose answer is data (JSON) is read from standard output
// alone, since rclone writes its log lines, at any level the user's environment asks for, to
// standard error.
struct RcloneRunResult {
    bool ok = false;
    QString output;
    QString standardOutput;
    QString standardError;
    // The exit status; -1 when rclone did not run (or the command was refused).
    int exitStatus = -1;
    // Why the program could not be started; empty when it was.
    QString launchError;

    friend bool operator==(const RcloneRunResult &, const RcloneRunResult &) = default;
};
