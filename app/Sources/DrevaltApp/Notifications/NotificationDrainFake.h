#pragma once

#include "Notifications/NotificationDrain.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class NotificationDrainFake final : public NotificationDrain
{
public:
    void startWarningMonitor() override;
    void stopWarningMonitor() override;
    void deliver(const QString &title, const QString &body, const QString &threadID, const QString &severity) override;
    void activate() override;
};
