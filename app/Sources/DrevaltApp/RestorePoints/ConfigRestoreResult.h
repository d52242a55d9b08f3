#pragma once

#include <optional>
#include <vector>

#include <QString>

// What putting a point's settings snapshot back came to; in memory only.
struct ConfigRestoreResult {
    bool success = false; // at least one file was put back
    int restoredCount = 0;
    std::vector<QString> skippedNotes; // one sentence per file not put back, in manifest order
    QString message;
    std::optional<QString> backupPath; // set when a current file was backed up

    friend bool operator==(const ConfigRestoreResult &, const ConfigRestoreResult &) = default;

    // "This restore point didn’t capture any settings."
    static const ConfigRestoreResult &nothingCaptured();
    // "Connect your fast drive to restore settings."
    static const ConfigRestoreResult &driveNotConnected();
};
