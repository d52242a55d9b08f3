/*
 * Each override appends one fixed text to a shared public string list and has no other effect, so
 * a test can check which actions were asked for, how often and in what order, with a single list
 * comparison. The list is not emptied between actions, so earlier entries stay in it until the
 * test clears them.
 */
#pragma once

#include <QStringList>

#include "SimpleHome/HomeHost.h"

// A Home tab host that records each action asked of it by name, in order.
class RecordingHost final : public HomeHost
{
public:
    void showAppsTab() override { calls << QStringLiteral("showAppsTab"); }
    void openAppsWindow() override { calls << QStringLiteral("openAppsWindow"); }
    void openDriveTransfer(TransferMode mode) override
    {
        // The mode is part of the recorded text, so the two uses of one opener can be told apart.
        calls << (mode == TransferMode::Backup ? QStringLiteral("openDriveTransfer(backup)") : QStringLiteral("openDriveTransfer(transfer)"));
    }
    void chooseDrive() override { calls << QStringLiteral("chooseDrive"); }
    void openDriveBrowser() override { calls << QStringLiteral("openDriveBrowser"); }
    void openStorageInspector() override { calls << QStringLiteral("openStorageInspector"); }
    void openCharts() override { calls << QStringLiteral("openCharts"); }
    void openTransfers() override { calls << QStringLiteral("openTransfers"); }
    void openAccounts() override { calls << QStringLiteral("openAccounts"); }
    void openSnapshots() override { calls << QStringLiteral("openSnapshots"); }
    void openJobInsights() override { calls << QStringLiteral("openJobInsights"); }
    void openAutomaticMoves() override { calls << QStringLiteral("openAutomaticMoves"); }
    void openQuietHours() override { calls << QStringLiteral("openQuietHours"); }
    void openFullDiskAccess() override { calls << QStringLiteral("openFullDiskAccess"); }
    void showSetupWizard() override { calls << QStringLiteral("showSetupWizard"); }

    QStringList calls;
};
