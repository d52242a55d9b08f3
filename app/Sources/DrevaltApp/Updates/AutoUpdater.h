#pragma once

// The application's self-updater. The application shell's view of it.
class AutoUpdater
{
public:
    virtual ~AutoUpdater() = default;
    // Starts the download of a newer build the manifest offers, unless that version is
    // already being downloaded or ready.
    virtual void autoDownloadIfNeeded() = 0;
};
