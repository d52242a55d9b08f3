#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Popover/PopoverStatusRules.h"
#include "Space/FreeSpaceResult.h"

// The free-space result banner and the "Want more space?" tips under it, from the last summary.
namespace FreeSpaceBanner
{

enum class State { Green, Blue, Orange };

State state(const FreeSpaceSummary &summary);
PopoverColour tint(State state);
QString icon(State state);
// When the run finished, with the free space at its end and what it freed when there is any.
QString detailLine(const FreeSpaceSummary &summary);

struct Tip {
    enum class Action { OpenApps, OpenTier, OpenICloudSettings, ManageSnapshots };
    Action action;
    QString symbol;
    QString text;
    QString actionLabel;
    QString tooltip;
};

struct SnapshotList {
    bool loadedOnce = false;
    int count = 0;
};

// The tips that apply, in order; the card shows while there is one. Without a settings
// application to open (this platform) the iCloud settings tip is left out.
std::vector<Tip> tips(const FreeSpaceSummary &summary, std::optional<qint64> liveAppsGB, SnapshotList snapshots,
    bool systemSettingsAvailable);

} // namespace FreeSpaceBanner
