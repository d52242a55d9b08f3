#pragma once

#include "Updates/AutoUpdater.h"

// Stands in for the launch-time background download and its ready update until they are
// built: does the least it promises and records each call in NeighbourCallLog.
class AutoUpdaterFake final : public AutoUpdater
{
public:
    void autoDownloadIfNeeded() override;
    std::optional<QString> readyToInstallVersion() const override;
    void installReadyUpdate() override;
    void observeChanges(std::function<void()> changed) override;

    // Sets the waiting update's version (none: nothing waits) and announces the change.
    void setReadyToInstall(std::optional<QString> version);

private:
    std::optional<QString> m_ready;
    std::function<void()> m_changed;
};
