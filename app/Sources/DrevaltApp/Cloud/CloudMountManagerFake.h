#pragma once

#include "Cloud/CloudLaunch.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class CloudMountManagerFake final : public CloudLaunch
{
public:
    void refreshRemotes(std::function<void()> done) override;
    void startIfEnabled(bool forceNFS) override;
    bool enabled() const override;
    void bringUpFileProvider() override;
    void disableForTerminate(std::function<void()> completion) override;
    void shutdownNow() override;
    void refreshRemoteManager() override;
    void refreshCloudRoots() override;
    void refreshCloudRoots(std::function<void()> done) override;
    bool remounting() const override;
    void setRemounting(bool remounting) override;
    // Records the call and ends the repair at once.
    void remountRepair() override;
    void setEnabled(bool enabled)
    {
        m_enabled = enabled;
    }
    // The file-provider teardown never calls its completion.
    void setTeardownHangs(bool hangs)
    {
        m_teardownHangs = hangs;
    }

private:
    bool m_enabled = false;
    bool m_teardownHangs = false;
    bool m_remounting = false;
};
