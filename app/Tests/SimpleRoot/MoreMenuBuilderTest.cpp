/*
 * Checks the More menu as plain data, with no widget or window involved. Inputs go into
 * MoreMenuBuilder::entries(), which gives back a tree of entries. One helper flattens that tree to
 * text, so order, separators and disabled lines can be compared at once, and another picks a
 * single entry by title for its symbol, action and argument. The builder takes its version, bridge
 * flag and cloud roots from the inputs, so each test states the situation it needs.
 */
#include "SimpleRoot/MoreMenuBuilder.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace Qt::StringLiterals;

namespace
{

// The menu as lines: "—" a separator, "[x]" a disabled line, "x > a | b" a submenu.
QStringList lines(const std::vector<MoreMenuEntry> &entries)
{
    // Symbols, actions and arguments are left out of the text, so tests that care about them look
    // at the entry itself.
    QStringList out;
    for (const MoreMenuEntry &entry : entries) {
        switch (entry.kind) {
        case MoreMenuEntry::Kind::Separator:
            out << u"—"_s;
            break;
        case MoreMenuEntry::Kind::Label:
            out << u"["_s + entry.title + u"]"_s;
            break;
        case MoreMenuEntry::Kind::Item:
            out << entry.title;
            break;
        case MoreMenuEntry::Kind::Submenu:
            // The submenu goes through the same function, so a disabled line inside it also shows
            // in brackets, as in "Optimize Cloud Storage… > [No cloud storage detected]".
            out << entry.title + u" > "_s + lines(entry.submenu).join(u" | "_s);
            break;
        }
    }
    return out;
}

// Returns the first entry with this exact title, or null. It searches the top level and does not
// go into submenus. The result points into the given vector and is valid as long as that vector
// is.
const MoreMenuEntry *find(const std::vector<MoreMenuEntry> &entries, const QString &title)
{
    for (const MoreMenuEntry &entry : entries) {
        if (entry.title == title)
            return &entry;
    }
    return nullptr;
}

TEST(MoreMenuBuilderTest, SectionsInOrderWithTheBridgeAndTwoCloudRoots)
{
    // Both optional parts are switched on here, so the expected list shows where the bridge's two
    // items and the cloud roots go among the fixed items.
    MoreMenuBuilder::Inputs inputs;
    inputs.shortVersion = u"2.4.1"_s;
    inputs.ruzodaEnabled = true;
    inputs.cloudRoots = { { u"Dropbox"_s, u"/home/u/Dropbox"_s }, { u"Google Drive"_s, u"/home/u/gdrive"_s } };
    const QStringList expected {
        u"[Velmora v2.4.1]"_s,
        u"—"_s,
        u"[Storage]"_s,
        u"What's Using Space…"_s,
        u"Storage Charts…"_s,
        u"Browse Both Drives…"_s,
        u"Local Snapshots…"_s,
        u"Inspect Fast Drive…"_s,
        u"—"_s,
        u"[Automation & Cloud]"_s,
        u"Automatic Moves…"_s,
        u"Run Moves Now"_s,
        u"Transfers…"_s,
        u"Connect Accounts…"_s,
        u"Devices (Ruzoda)…"_s,
        u"Ruzoda Activity…"_s,
        u"Optimize Cloud Storage… > Dropbox | Google Drive"_s,
        u"—"_s,
        u"[Drives]"_s,
        u"Set Up / Choose External Drive…"_s,
        u"Transfer to a New Drive…"_s,
        u"Back Up to Another Drive…"_s,
        u"Remount Drive"_s,
        u"Eject Drive…"_s,
        u"Unpair External Drive…"_s,
        u"—"_s,
        u"[Activity & Maintenance]"_s,
        u"Background Activity…"_s,
        u"Activity Log…"_s,
        u"Clean App Caches"_s,
        u"Preview Next Run (Dry Run)"_s,
        u"Verify Setup…"_s,
        u"Set Up / Reinstall…"_s,
        u"Undo Last Batch…"_s,
        u"Restore Points…"_s,
        u"—"_s,
        u"Switch to Advanced View"_s,
        u"Settings…"_s,
        u"—"_s,
        u"Restart Velmora"_s,
        u"Quit Velmora"_s,
    };
    const std::vector<MoreMenuEntry> entries = MoreMenuBuilder::entries(inputs);
    // Comparing the whole list catches a missing, extra or moved line, including a doubled
    // separator.
    EXPECT_EQ(lines(entries), expected);
    const MoreMenuEntry *cloud = find(entries, u"Optimize Cloud Storage…"_s);
    ASSERT_NE(cloud, nullptr);
    // The label is just what the user reads. The folder to work on travels in the argument, so two
    // roots share one action and differ by path.
    EXPECT_EQ(cloud->submenu[1].action, MoreMenuAction::OptimiseCloudRoot);
    EXPECT_EQ(cloud->submenu[1].argument, u"/home/u/gdrive"_s);
}

// Without the bridge, "Connect Accounts…" is followed directly by the cloud entry; without
// roots the submenu says so; without a version the line ends at the "v".
TEST(MoreMenuBuilderTest, NoBridgeNoRootsNoVersion)
{
    // Default inputs stand for the barest case: no version text, bridge off and an empty list of
    // roots.
    const std::vector<MoreMenuEntry> entries = MoreMenuBuilder::entries({});
    const QStringList menu = lines(entries);
    EXPECT_EQ(menu.first(), u"[Velmora v]"_s);
    const qsizetype accounts = menu.indexOf(u"Connect Accounts…"_s);
    ASSERT_GE(accounts, 0);
    // value() gives an empty string past the end, so a menu that stops too early fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(menu.value(accounts + 1), u"Optimize Cloud Storage… > [No cloud storage detected]"_s);
    EXPECT_FALSE(menu.contains(u"Devices (Ruzoda)…"_s));
    EXPECT_FALSE(menu.contains(u"Ruzoda Activity…"_s));
}

// Odd labels still make items, each with its own folder.
TEST(MoreMenuBuilderTest, EmptyAndLongRootLabelsStillBuild)
{
    MoreMenuBuilder::Inputs inputs;
    // Far longer than a menu could show, to prove that the builder passes a label on in full and
    // leaves any shortening to others.
    const QString longLabel(5000, u'x');
    inputs.cloudRoots = { { QString(), u"/a"_s }, { longLabel, u"/b"_s } };
    const MoreMenuEntry *cloud = find(MoreMenuBuilder::entries(inputs), u"Optimize Cloud Storage…"_s);
    ASSERT_NE(cloud, nullptr);
    ASSERT_EQ(cloud->submenu.size(), 2u);
    EXPECT_EQ(cloud->submenu[0].argument, u"/a"_s);
    EXPECT_EQ(cloud->submenu[1].title, longLabel);
}

// One expected item. The command is compared with the entry's argument and is empty for items that
// do not run a service command.
struct SymbolCase {
    const char *title;
    const char *symbol;
    MoreMenuAction action;
    const char *command;
};

TEST(MoreMenuBuilderTest, ItemsCarryTheirSymbolsActionsAndCommands)
{
    const SymbolCase cases[] = {
        { "Run Moves Now", "play.circle", MoreMenuAction::RunServiceCommand, "relocate-now" },
        { "Remount Drive", "arrow.triangle.2.circlepath", MoreMenuAction::RunServiceCommand, "remount" },
        { "Clean App Caches", "trash.circle", MoreMenuAction::RunServiceCommand, "clean-app-caches" },
        { "Preview Next Run (Dry Run)", "eye", MoreMenuAction::RunServiceCommand, "dry-run" },
        { "Back Up to Another Drive…", "externaldrive.badge.plus", MoreMenuAction::BackUpDrive, "" },
        { "Set Up / Choose External Drive…", "externaldrive.badge.plus", MoreMenuAction::ChooseDrive, "" },
        { "Eject Drive…", "eject", MoreMenuAction::ConfirmEject, "" },
        { "Switch to Advanced View", "rectangle.2.swap", MoreMenuAction::SwitchToAdvanced, "" },
        { "Quit Velmora", "power", MoreMenuAction::Quit, "" },
    };
    const std::vector<MoreMenuEntry> entries = MoreMenuBuilder::entries({});
    for (const SymbolCase &c : cases) {
        SCOPED_TRACE(c.title);
        // The titles contain "…", which is more than one byte in UTF-8, so they must be decoded as
        // such to match.
        const MoreMenuEntry *entry = find(entries, QString::fromUtf8(c.title));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(entry->action, c.action);
        // QString treats null and empty as equal, so an empty command also matches an argument
        // that was never set.
        EXPECT_EQ(entry->argument, QString::fromUtf8(c.command));
    }
}

} // namespace
