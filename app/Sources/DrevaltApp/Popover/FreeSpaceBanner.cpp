/*
 * Turns the summary of a free-space run into what the popover shows: a state that picks the
 * banner's colour and symbol, a line of detail, and a list of tips. The state comes first, and the
 * tint and icon follow from it alone. The tips also weigh figures fresher than the summary, when
 * the caller has them. Everything is computed from the arguments.
 */
#include "Popover/FreeSpaceBanner.h"

#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace FreeSpaceBanner
{

// Orange means that nothing was moved or cleaned, whatever the byte count says. Three files moved
// with 0 bytes freed give Blue; the same with 1 byte freed gives Green.
State state(const FreeSpaceSummary &summary)
{
    if (summary.filesMoved == 0 && summary.cachesCleaned == 0)
        return State::Orange;
    return summary.totalFreedBytes() > 0 ? State::Green : State::Blue;
}

PopoverColour tint(State state)
{
    switch (state) {
    case State::Green:
        return PopoverColour::Green;
    case State::Blue:
        return PopoverColour::Blue;
    case State::Orange:
        break;
    }
    return PopoverColour::Orange;
}

QString icon(State state)
{
    switch (state) {
    case State::Green:
        return u"checkmark.seal.fill"_s;
    case State::Blue:
        return u"sparkles"_s;
    case State::Orange:
        break;
    }
    return u"info.circle.fill"_s;
}

QString detailLine(const FreeSpaceSummary &summary)
{
    QString line = summary.finishedAt.isEmpty() ? u"run finished"_s : summary.finishedAt;
    const qint64 total = summary.totalFreedBytes();
    // A run that did nothing shows only its time. A total below zero still adds the free space but
    // no figure in brackets.
    if (total == 0 && summary.filesMoved == 0 && summary.cachesCleaned == 0)
        return line;
    const ByteCountFormatter &bytes = Formatters::sharedByteCountFormatter();
    line += u" \u00b7 internal free at run end: "_s + bytes.string(summary.afterFreeBytes);
    if (total > 0)
        line += u" (+"_s + bytes.string(total) + u")"_s;
    return line;
}

std::vector<Tip> tips(const FreeSpaceSummary &summary, std::optional<qint64> liveAppsGB, SnapshotList snapshots,
    bool systemSettingsAvailable)
{
    std::vector<Tip> found;
    // The live figure wins even when it is lower: 12 live against 40 in the summary gives no tip.
    // The limit of 30 is inclusive.
    const qint64 appsGB = liveAppsGB.value_or(summary.appsGB);
    if (appsGB >= 30) {
        found.push_back({ Tip::Action::OpenApps, u"app.badge"_s,
            u"/Applications uses "_s + QString::number(appsGB) + u" GB"_s, u"Open Apps window"_s,
            u"Velmora's Apps window lets you relocate large apps to NVMe with a symlink \u2014 same as the cache rule, "
            u"but for /Applications."_s });
    }
    if (summary.documentsGB >= 30) {
        found.push_back({ Tip::Action::OpenTier, u"rectangle.split.2x1"_s,
            u"Documents uses "_s + QString::number(summary.documentsGB) + u" GB \u2014 move large subfolders to NVMe"_s,
            u"Open Tier"_s,
            u"Velmora's Tier window lets you relocate Documents subfolders to NVMe with per-file symlinks. Best for "
            u"local working sets, project archives, downloaded media that doesn't need iCloud sync."_s });
        // Nested because its text continues the Documents tip above with "…or" and would make no
        // sense alone.
        if (systemSettingsAvailable) {
            found.push_back({ Tip::Action::OpenICloudSettings, u"icloud.and.arrow.down"_s,
                u"\u2026or if Documents is iCloud-synced, evict downloaded copies"_s, u"Open iCloud settings"_s,
                u"macOS 14+ no longer exposes the brctl evict subcommand the daemon used to dehydrate iCloud files. "
                u"Toggle System Settings \u2192 Apple Account \u2192 iCloud \u2192 iCloud Drive \u2192 Optimise Mac "
                u"Storage. macOS will evict downloaded copies under space pressure."_s });
        }
    }
    // The summary decides whether there are enough snapshots; the loaded list corrects the number.
    // With 9 in the summary, an unloaded list shows 9, a loaded one with 2 shows 2, and a loaded
    // empty one removes the tip.
    if (summary.apfsSnapshotCount > 4 && (!snapshots.loadedOnce || snapshots.count > 0)) {
        const qint64 shown = snapshots.loadedOnce ? snapshots.count : summary.apfsSnapshotCount;
        found.push_back({ Tip::Action::ManageSnapshots, u"internaldrive"_s,
            QString::number(shown) + u" APFS local snapshots"_s, u"Manage snapshots"_s,
            u"Open the in-app snapshot manager: see which snapshots are already on Time Machine vs local-only, delete "
            u"safely with one click, or aggressively reclaim N GB without leaving Velmora."_s });
    }
    return found;
}

} // namespace FreeSpaceBanner
