/*
 * Works out a grid tile's tooltip, click behaviour, size rows and context menu from the tile's
 * record. Whether the app is offloaded is tested before whether it is a symlink, and that order
 * settles which wording and which actions apply. Clicks run the tile's callbacks at once, while
 * the menu hands copies of them to its entries for later. Sizes come from the measurements stored
 * in the tile, which a hover may have to start first.
 */
#include "AppsWindow/AppTile.h"

#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace AppTileRules
{

namespace
{

QString sizeText(std::optional<qint64> bytes)
{
    // Only an absent size reads "Calculating…"; a measured 0 is formatted as a size.
    return bytes ? Formatters::sharedByteCountFormatter().string(*bytes) : u"Calculating…"_s;
}

// The parameters take enabled before destructive, but the entry stores them the other way round.
// Both are bool, so a swap would compile unnoticed.
MenuEntry action(const QString &title, const QString &symbol, const AppTile::Action &run, bool enabled,
    bool destructive = false)
{
    return { MenuEntry::Kind::Action, title, symbol, destructive, enabled, run };
}

MenuEntry divider()
{
    return { MenuEntry::Kind::Divider, {}, {}, false, true, {} };
}

} // namespace

QString tooltip(const AppEntry &app)
{
    if (app.isOffloaded)
        return app.name + u" — offloaded to your fast drive. Right-click to restore it."_s;
    if (app.isSymlink)
        return app.name + u" — relocated to your fast drive. Click to select, double-click to open."_s;
    return app.name + u" — on this Mac. Click to select, double-click to open."_s;
}

void click(const AppTile &tile)
{
    // Calling an empty std::function throws, hence the test of the callback before it is run.
    if (!tile.isBusy && tile.onSelect)
        tile.onSelect();
}

void doubleClick(const AppTile &tile)
{
    if (!tile.isBusy && !tile.app.isOffloaded && tile.onOpen)
        tile.onOpen();
}

bool needsMeasurement(const AppTile &tile)
{
    // One missing size is enough to ask for a measurement, and a running one holds back a second.
    return !tile.app.isOffloaded && !(tile.appSizeBytes && tile.dataSizeBytes) && !tile.isMeasuring;
}

QString appSizeRow(const AppTile &tile)
{
    std::optional<qint64> bytes = tile.appSizeBytes;
    // The measured size wins, even when it is 0. The catalogue's size stands in only from 1 byte
    // up, so an entry recorded with 0 shows "Calculating…" rather than an empty app.
    if (!bytes && tile.app.sizeBytes >= 1)
        bytes = tile.app.sizeBytes;
    return (tile.app.isOffloaded ? u"Archived size: "_s : u"App size: "_s) + sizeText(bytes);
}

QString dataSizeRow(const AppTile &tile)
{
    return u"Data & caches: "_s + sizeText(tile.dataSizeBytes);
}

std::vector<MenuEntry> menu(const AppTile &tile)
{
    const bool on = !tile.isBusy;
    std::vector<MenuEntry> entries;
    if (tile.app.isOffloaded) {
        if (tile.onRestore)
            entries.push_back(action(u"Restore to This Mac"_s, u"arrow.down.app"_s, tile.onRestore, on));
        if (tile.onRemove) {
            entries.push_back(divider());
            entries.push_back(action(u"Remove from Fast Drive…"_s, u"trash"_s, tile.onRemove, on, true));
        }
    } else {
        entries.push_back(action(u"Open"_s, u"arrow.up.forward.app"_s, tile.onOpen, on));
        if (tile.onReveal)
            entries.push_back(action(u"Reveal in Finder"_s, u"folder"_s, tile.onReveal, on));
        entries.push_back(divider());
        // A relocated app can only be moved back from here; moving and offloading are offered for
        // apps still on this Mac.
        if (tile.app.isSymlink) {
            if (tile.onMoveBack)
                entries.push_back(action(u"Move Back to This Mac"_s, u"arrow.uturn.left"_s, tile.onMoveBack, on));
        } else {
            if (tile.onMoveToDrive)
                entries.push_back(
                    action(u"Move to Fast Drive"_s, u"externaldrive.badge.plus"_s, tile.onMoveToDrive, on));
            if (tile.onOffload)
                entries.push_back(action(u"Offload to Fast Drive"_s, u"tray.and.arrow.down"_s, tile.onOffload, on));
        }
        if (tile.onUninstall) {
            entries.push_back(divider());
            entries.push_back(action(u"Uninstall…"_s, u"trash"_s, tile.onUninstall, on, true));
        }
    }
    entries.push_back(divider());
    // The heading is an entry of its own, disabled and without an action.
    entries.push_back({ MenuEntry::Kind::Section, tile.app.name, {}, false, false, {} });
    const bool onDrive = tile.app.isOffloaded || tile.app.isSymlink;
    // The size rows do nothing when chosen; on the drive the first one is shown disabled.
    entries.push_back({ MenuEntry::Kind::SizeRow, appSizeRow(tile), onDrive ? u"externaldrive"_s : u"internaldrive"_s,
        false, !onDrive, [] {} });
    // Offloaded apps get no data row, in step with needsMeasurement, which never asks for their
    // sizes.
    if (!tile.app.isOffloaded)
        entries.push_back({ MenuEntry::Kind::SizeRow, dataSizeRow(tile), u"internaldrive"_s, false, true, [] {} });
    return entries;
}

} // namespace AppTileRules
