#pragma once

#include <vector>

#include "Transfers/SyncManager.h"

// Stands in until the subsystem is built: knows no sync jobs unless a test gives it their states.
class SyncManagerFake final : public SyncManager
{
public:
    // The instance SyncManager::shared() hands out.
    static SyncManagerFake &instance();

    int jobCount() const override;
    QStringList jobStates() const override;
    void observeJobs(std::function<void()> changed) override;

    void setJobStates(const QStringList &states);

private:
    QStringList m_states;
    std::vector<std::function<void()>> m_observers;
};
