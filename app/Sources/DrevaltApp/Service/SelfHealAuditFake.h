#pragma once

#include "Service/SelfHealAudit.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog. Its run completes on the next turn of the event loop.
class SelfHealAuditFake final : public SelfHealAudit
{
public:
    void run(std::function<void(const std::optional<QString> &summary)> done) override;
    bool isWatchTimerRunning() const override;
    void installObservers() override;
    void setCurrentInterval(double seconds) override;
    void scheduleWatchTimer() override;

    void setSummary(const std::optional<QString> &summary);

private:
    std::optional<QString> m_summary;
    double m_interval = 0;
    bool m_running = false;
};
