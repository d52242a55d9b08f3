#pragma once

#include "Drives/TransferMode.h"

// What the Home tab asks of the window that hosts it: its own Apps tab and the tool windows
// of the application shell. A host whose opener is gone does nothing.
class HomeHost
{
public:
    virtual ~HomeHost() = default;
    // Switches the hosting window to its Apps tab.
    virtual void showAppsTab() = 0;
    virtual void openAppsWindow() = 0;
    virtual void openDriveTransfer(TransferMode mode) = 0;
    virtual void chooseDrive() = 0;
    virtual void openDriveBrowser() = 0;
    virtual void openStorageInspector() = 0;
    virtual void openCharts() = 0;
    virtual void openTransfers() = 0;
    virtual void openAccounts() = 0;
    virtual void openSnapshots() = 0;
    virtual void openJobInsights() = 0;
    virtual void openAutomaticMoves() = 0;
    virtual void openQuietHours() = 0;
    virtual void openFullDiskAccess() = 0;
    // The setup wizard again, for a reinstall of the service and the drive.
    virtual void showSetupWizard() = 0;
};
