#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "AppCatalogue/AppEntry.h"

// One tile of the All Apps grid: the app, whether it is highlighted or busy, the actions the
// window gives it (an absent action has no menu item) and what the tile itself learns while it
// is shown. The window decides the actions; the tile only carries them.
struct AppTile {
    using Action = std::function<void()>;

    AppEntry app;
    bool isSelected = false;
    bool isBusy = false;
    Action onSelect;
    Action onOpen;
    Action onReveal;
    Action onMoveToDrive;
    Action onOffload;
    Action onUninstall;
    Action onMoveBack;
    Action onRestore;
    Action onRemove;
    bool isHovering = false;
    std::optional<qint64> appSizeBytes;
    std::optional<qint64> dataSizeBytes;
    bool isMeasuring = false;
};

// What a tile shows and does, from its record alone.
namespace AppTileRules
{

// "<name> — on this Mac. Click to select, double-click to open." and its moved and offloaded forms.
QString tooltip(const AppEntry &app);

// A single click selects; nothing while the tile is busy or has no onSelect.
void click(const AppTile &tile);
// A double click opens; nothing for an offloaded app or a busy tile.
void doubleClick(const AppTile &tile);

// Whether a hover should start the size measurement now.
bool needsMeasurement(const AppTile &tile);

// One line of the tile's context menu, in order.
struct MenuEntry {
    enum class Kind { Action, Divider, Section, SizeRow };
    Kind kind = Kind::Action;
    QString title;
    QString symbol;
    bool destructive = false;
    bool enabled = true;
    AppTile::Action action;
};
// The action items, then a divider and the section of sizes headed by the app's name. A busy
// tile's menu offers the same items, every action disabled.
std::vector<MenuEntry> menu(const AppTile &tile);
// "App size: 12.3 MB", "Archived size: Calculating…", "Data & caches: 4 KB".
QString appSizeRow(const AppTile &tile);
QString dataSizeRow(const AppTile &tile);

} // namespace AppTileRules
