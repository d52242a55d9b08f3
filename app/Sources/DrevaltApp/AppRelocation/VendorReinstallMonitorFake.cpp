#include "AppRelocation/VendorReinstallMonitorFake.h"

VendorReinstallMonitor &VendorReinstallMonitor::shared()
{
    return VendorReinstallMonitorFake::instance();
}

VendorReinstallMonitorFake &VendorReinstallMonitorFake::instance()
{
    static VendorReinstallMonitorFake *fake = new VendorReinstallMonitorFake;
    return *fake;
}

int VendorReinstallMonitorFake::waitingOnQuitCount() const
{
    return waitingOnQuit;
}

int VendorReinstallMonitorFake::pendingEntitlementReviewCount() const
{
    return pendingEntitlementReview;
}

std::optional<QDateTime> VendorReinstallMonitorFake::lastSweepAt() const
{
    return lastSweep;
}
