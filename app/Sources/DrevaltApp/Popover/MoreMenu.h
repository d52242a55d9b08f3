#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Popover/PopoverStatusRules.h"

// The More panel's column as data: which rows show, their titles, symbols and states, the
// submenus' fixed items and the texts the menus' operations show. The widgets draw this.
namespace MoreMenu
{

enum class Action {
    TransferDrive,
    BackupDrive,
    ChooseDrive,
    Remount,
    Eject,
    Unpair,
    LocalSnapshots,
    RestorePoints,
    StorageInspector,
    Apps,
    ZoziZore,
    UpdateFromDMG,
    Tier,
    Charts,
    CloudAccounts,
    RuzodaDevices,
    RuzodaActivity,
    JobInsights,
    SwitchToIntelligence,
    Settings,
    ShareExperience,
};

struct MenuRow {
    Action action;
    QString symbol;
    QString title;
    bool busy = false;
    bool enabled = true;
    bool destructive = false;
    std::optional<PopoverColour> tint;
};

// A piece of the column, top to bottom; the message line follows the last one.
struct Piece {
    enum class Kind { SectionTitle, Row, Divider, CloudSubmenu, LegalSubmenu, MaintenanceSubmenu };
    Kind kind;
    std::optional<MenuRow> row;
    QString title; // a section title's text (as given; drawn upper-cased) or a submenu's
    QString symbol; // a submenu's
};

struct Inputs {
    bool driveMarked = false;
    bool driveMounted = false;
    bool remountBusy = false;
    bool ejectBusy = false;
    int cloudAccounts = 0;
    int jobsNeedingAttention = 0;
    bool junkOpen = true;
    bool bridgeEnabled = false;
};

std::vector<Piece> column(const Inputs &in);

// "<base> (N)…" when N > 0, else "<base>…".
QString countedTitle(const QString &base, int count);

struct LegalDocument {
    QString title;
    QString resource;
};
// In menu order; a divider comes before the last.
const std::vector<LegalDocument> &legalDocuments();

struct UpdateItem {
    QString title;
    QString symbol;
    bool enabled = true;
};
UpdateItem updateItem(bool checking, bool updateAvailable, const std::optional<QString> &manifestVersion);
// The message an update check ends with.
QString updateCheckMessage(
    bool updateAvailable, const std::optional<QString> &manifestVersion, const std::optional<QString> &error);

QString startAtLoginTitle(bool enabled);
QString startAtLoginSymbol(bool enabled);
QString startAtLoginMessage(bool enabled);

// The eject confirmation's message, naming the volume that will go.
QString ejectMessage(const QString &drivePath);

} // namespace MoreMenu
