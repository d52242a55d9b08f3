#pragma once

#include <memory>
#include <vector>

#include "AppRelocation/AppRelocationStartup.h"

class AppRelocatorEngine;

// What the application shell starts of the app relocation engine: launch recovery through the
// engine itself, the registry's reload, the vendor-reinstall monitor and the rsync app
// relocator, whose unfinished jobs the status item counts.
class AppRelocationServices final : public AppRelocationStartup
{
public:
    explicit AppRelocationServices(AppRelocatorEngine &engine);

    void recoverPendingManifests(std::function<void()> done) override;
    void reloadRegistry(std::function<void()> done) override;
    void startVendorReinstallMonitor() override;
    void stopVendorReinstallMonitor() override;
    bool hasUnfinishedPendingJobs() const override;
    void observePendingJobs(std::function<void()> changed) override;

private:
    void startRelocator();

    AppRelocatorEngine &m_engine;
    // Gone with this object: a recovery that ends after the shell has gone calls no one.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    bool m_relocatorStarted = false;
    // Kept until the relocator exists.
    std::vector<std::function<void()>> m_observers;
};
