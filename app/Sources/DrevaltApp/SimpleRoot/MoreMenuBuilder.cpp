/*
 * Builds the More menu as plain data: a flat list of labels, separators, items and one submenu, in
 * display order. Nothing is run here; an item carries an action and, where that needs one, a text
 * argument for whoever handles the choice. The inputs affect the version line, the optional device
 * items and the cloud submenu, while the other entries are fixed.
 */
#include "SimpleRoot/MoreMenuBuilder.h"

using namespace Qt::StringLiterals;

namespace
{

// The argument tells apart items that share an action: it is the command name for
// RunServiceCommand and the folder's path for OptimiseCloudRoot. Other items leave it empty.
MoreMenuEntry item(const QString &title, const QString &symbol, MoreMenuAction action, const QString &argument = {})
{
    return MoreMenuEntry { MoreMenuEntry::Kind::Item, title, symbol, action, argument, {} };
}

// A text line with the action None, used for section headings, the version and the empty cloud
// list.
MoreMenuEntry label(const QString &title)
{
    return MoreMenuEntry { MoreMenuEntry::Kind::Label, title, {}, MoreMenuAction::None, {}, {} };
}

MoreMenuEntry separator()
{
    return MoreMenuEntry { MoreMenuEntry::Kind::Separator, {}, {}, MoreMenuAction::None, {}, {} };
}

MoreMenuEntry cloudSubmenu(const std::vector<CloudRoot> &roots)
{
    MoreMenuEntry entry {
        MoreMenuEntry::Kind::Submenu, u"Optimize Cloud Storage…"_s, u"icloud.and.arrow.down"_s, {}, {}, {}
    };
    // The root's label is what the user reads, and its path travels as the argument. Roots keep
    // the order they were given in.
    for (const CloudRoot &root : roots)
        entry.submenu.push_back(item(root.label, {}, MoreMenuAction::OptimiseCloudRoot, root.path));
    // The submenu thus has at least one entry, even when no root was found.
    if (entry.submenu.empty())
        entry.submenu.push_back(label(u"No cloud storage detected"_s));
    return entry;
}

} // namespace

QString MoreMenuBuilder::versionLine(const std::optional<QString> &shortVersion)
{
    // With no version given, the line ends after the "v".
    return u"Velmora v"_s + shortVersion.value_or(QString());
}

std::vector<MoreMenuEntry> MoreMenuBuilder::entries(const Inputs &inputs)
{
    using A = MoreMenuAction;
    std::vector<MoreMenuEntry> menu {
        label(versionLine(inputs.shortVersion)),
        separator(),
        label(u"Storage"_s),
        item(u"What's Using Space…"_s, u"magnifyingglass"_s, A::OpenStorageInspector),
        item(u"Storage Charts…"_s, u"chart.xyaxis.line"_s, A::OpenCharts),
        item(u"Browse Both Drives…"_s, u"rectangle.split.2x1"_s, A::OpenDriveBrowser),
        item(u"Local Snapshots…"_s, u"clock.arrow.circlepath"_s, A::OpenSnapshots),
        item(u"Inspect Fast Drive…"_s, u"internaldrive"_s, A::OpenDriveInspector),
        separator(),
        label(u"Automation & Cloud"_s),
        item(u"Automatic Moves…"_s, u"wand.and.stars"_s, A::OpenAutomaticMoves),
        item(u"Run Moves Now"_s, u"play.circle"_s, A::RunServiceCommand, u"relocate-now"_s),
        item(u"Transfers…"_s, u"cloud"_s, A::OpenTransfers),
        item(u"Connect Accounts…"_s, u"person.crop.circle.badge.plus"_s, A::OpenAccounts),
    };
    // These two have to be added between the lists, as an initialiser list cannot leave entries
    // out. They land after the accounts item and before the cloud submenu, still under the
    // Automation & Cloud heading, because the next separator comes after that submenu.
    if (inputs.ruzodaEnabled) {
        menu.push_back(item(u"Devices (Ruzoda)…"_s, u"laptopcomputer.and.arrow.down"_s, A::OpenRuzodaDevices));
        menu.push_back(item(u"Ruzoda Activity…"_s, u"dot.radiowaves.left.and.right"_s, A::OpenRuzodaActivity));
    }
    const std::vector<MoreMenuEntry> rest {
        cloudSubmenu(inputs.cloudRoots),
        separator(),
        label(u"Drives"_s),
        item(u"Set Up / Choose External Drive…"_s, u"externaldrive.badge.plus"_s, A::ChooseDrive),
        item(u"Transfer to a New Drive…"_s, u"arrow.left.arrow.right"_s, A::TransferDrive),
        item(u"Back Up to Another Drive…"_s, u"externaldrive.badge.plus"_s, A::BackUpDrive),
        item(u"Remount Drive"_s, u"arrow.triangle.2.circlepath"_s, A::RunServiceCommand, u"remount"_s),
        item(u"Eject Drive…"_s, u"eject"_s, A::ConfirmEject),
        item(u"Unpair External Drive…"_s, u"externaldrive.badge.xmark"_s, A::ConfirmUnpair),
        separator(),
        label(u"Activity & Maintenance"_s),
        item(u"Background Activity…"_s, u"list.bullet.rectangle"_s, A::OpenJobInsights),
        item(u"Activity Log…"_s, u"doc.text.magnifyingglass"_s, A::OpenLog),
        item(u"Clean App Caches"_s, u"trash.circle"_s, A::RunServiceCommand, u"clean-app-caches"_s),
        item(u"Preview Next Run (Dry Run)"_s, u"eye"_s, A::RunServiceCommand, u"dry-run"_s),
        item(u"Verify Setup…"_s, u"checkmark.shield"_s, A::OpenVerifySetup),
        item(u"Set Up / Reinstall…"_s, u"wand.and.rays"_s, A::ShowSetupWizard),
        item(u"Undo Last Batch…"_s, u"arrow.uturn.backward"_s, A::ConfirmUndo),
        item(u"Restore Points…"_s, u"clock.arrow.2.circlepath"_s, A::OpenRestorePoints),
        separator(),
        item(u"Switch to Advanced View"_s, u"rectangle.2.swap"_s, A::SwitchToAdvanced),
        item(u"Settings…"_s, u"gearshape"_s, A::OpenSettings),
        separator(),
        item(u"Restart Velmora"_s, u"arrow.clockwise"_s, A::Restart),
        item(u"Quit Velmora"_s, u"power"_s, A::Quit),
    };
    // Appended after the optional items, so the order of the whole menu is the first list, those
    // items, then this one.
    menu.insert(menu.end(), rest.begin(), rest.end());
    return menu;
}
