#pragma once

#include <functional>
#include <optional>

#include <QString>

// The application's self-updater. The application shell's view of it.
class AutoUpdater
{
public:
    virtual ~AutoUpdater() = default;
    // Starts the download of a newer build the manifest offers, unless that version is
    // already being downloaded or ready.
    virtual void autoDownloadIfNeeded() = 0;
    // The version text of a downloaded, verified update waiting to be installed; none otherwise.
    virtual std::optional<QString> readyToInstallVersion() const = 0;
    // Installs the ready update and relaunches; nothing without one.
    virtual void installReadyUpdate() = 0;
    // `changed` runs on the main thread at every change; one observer.
    virtual void observeChanges(std::function<void()> changed) = 0;
};
