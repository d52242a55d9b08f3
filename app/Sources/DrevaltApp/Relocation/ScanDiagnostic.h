#pragma once

#include <QString>
#include <QStringList>

// What one scan of the relocated items found, for the line under the list.
struct ScanDiagnostic {
    bool nvmeMounted = false;
    QString nvmePath;
    QString perMacFolderPath;
    bool perMacFolderExists = false;
    QStringList layoutsFound; // Home, System, Other, Relocated, in that order
    int manifestCount = 0;
    int manifestActive = 0;
    int dirsWalked = 0;
    int walkActive = 0;
    int walkOrphaned = 0;
    int walkUnlinked = 0;
    bool timedOut = false;
    double elapsedSeconds = 0;

    friend bool operator==(const ScanDiagnostic &, const ScanDiagnostic &) = default;

    // The one-line account of the scan.
    QString summary() const;
};
