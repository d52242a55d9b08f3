#pragma once

#include <optional>

#include <QDateTime>

#include "AppRelocation/AppRelocationStartup.h"

// Stands in until the subsystem is built: reports what a test sets.
class VendorReinstallMonitorFake final : public VendorReinstallMonitor
{
public:
    // The instance VendorReinstallMonitor::shared() hands out.
    static VendorReinstallMonitorFake &instance();

    int waitingOnQuitCount() const override;
    int pendingEntitlementReviewCount() const override;
    std::optional<QDateTime> lastSweepAt() const override;

    int waitingOnQuit = 0;
    int pendingEntitlementReview = 0;
    std::optional<QDateTime> lastSweep;
};
