#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Cloud/CloudRoots.h"

// What choosing an entry of the simple window's More menu does.
enum class MoreMenuAction {
    None,
    OpenStorageInspector,
    OpenCharts,
    OpenDriveBrowser,
    OpenSnapshots,
    OpenDriveInspector,
    OpenAutomaticMoves,
    // A service-script subcommand, the entry's `argument`.
    RunServiceCommand,
    OpenTransfers,
    OpenAccounts,
    OpenRuzodaDevices,
    OpenRuzodaActivity,
    // Runs the cloud optimiser on the folder in `argument`.
    OptimiseCloudRoot,
    ChooseDrive,
    TransferDrive,
    BackUpDrive,
    ConfirmEject,
    ConfirmUnpair,
    OpenJobInsights,
    OpenLog,
    OpenVerifySetup,
    ShowSetupWizard,
    ConfirmUndo,
    OpenRestorePoints,
    SwitchToAdvanced,
    OpenSettings,
    Restart,
    Quit,
};

struct MoreMenuEntry {
    enum class Kind {
        // Chosen to run `action`.
        Item,
        // A disabled line: the version, a section's header, "No cloud storage detected".
        Label,
        Separator,
        // Opens `submenu`.
        Submenu,
    };

    Kind kind = Kind::Item;
    QString title;
    // The symbol set's name; empty for none.
    QString symbol;
    MoreMenuAction action = MoreMenuAction::None;
    QString argument;
    std::vector<MoreMenuEntry> submenu;
};

// The More menu's entries for one click: what is shown depends on the moment it is built.
class MoreMenuBuilder
{
public:
    struct Inputs {
        // The bundle's short version string; none when it has none.
        std::optional<QString> shortVersion;
        bool ruzodaEnabled = false;
        std::vector<CloudRoot> cloudRoots;
    };

    static std::vector<MoreMenuEntry> entries(const Inputs &inputs);
    // "Velmora v" and the version, or nothing after the "v".
    static QString versionLine(const std::optional<QString> &shortVersion);
};
