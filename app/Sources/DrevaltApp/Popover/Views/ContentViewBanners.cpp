// The banners of ContentView: Full Disk Access, the legacy mount entry and the free-space result.
#include "Popover/Views/ContentView.h"

#include <QVBoxLayout>

#include "Foundation/SnapshotManager.h"
#include "Foundation/FstabAuditor.h"
#include "Foundation/FullDiskAccess.h"
#include "Service/StatusModel.h"
#include "Platform/PlatformTools.h"
#include "Platform/Workspace.h"
#include "Popover/Views/FreeSpaceResultBlock.h"
#include "Popover/Views/PopoverPalette.h"
#include "Popover/Views/TopBanner.h"
#include "Space/FreeSpaceResult.h"

using namespace Qt::StringLiterals;

// Draws the latest free-space summary and shows its place while that result is unacknowledged. A
// null store or one without a summary gives nullopt, which hides the place. The block is filled
// before the place turns visible, so it appears with the current figures.
void ContentView::renderFreeSpaceResult()
{
    const FreeSpaceResult *result = m_stores.freeSpace;
    const std::optional<FreeSpaceSummary> summary = result ? result->latest() : std::nullopt;
    // The summary can hold a value only when the store is non-null, so this test also guards the
    // uses of the store below.
    const bool shown = summary && result->hasUnacknowledgedResult();
    if (shown) {
        const SnapshotManager &snapshots = SnapshotManager::shared();
        // The flag goes with the count because a count of 0 alone can't tell an empty list from
        // one that hasn't been loaded yet.
        const FreeSpaceBanner::SnapshotList list { snapshots.hasLoadedOnce(), int(snapshots.snapshots().size()) };
        m_resultBlock->render(*summary,
            FreeSpaceBanner::tips(*summary, result->liveAppsGB(), list, PlatformTools::opensSystemSettingsPanes()));
    }
    // Asked relative to the running view, as isVisible() is false whenever an ancestor is hidden,
    // and a closed popover would then pass for a hidden banner. The call is made only on a real
    // change.
    if (m_resultBannerPlace->isVisibleTo(m_runningView) != shown)
        m_resultBannerPlace->setVisible(shown);
}

void ContentView::runTip(FreeSpaceBanner::Tip::Action action)
{
    using Action = FreeSpaceBanner::Tip::Action;
    switch (action) {
    case Action::OpenApps:
        if (m_actions.openApps)
            m_actions.openApps();
        return;
    case Action::OpenTier:
        if (m_actions.openTwoPane)
            m_actions.openTwoPane();
        return;
    case Action::OpenICloudSettings:
        // The first address aims at the iCloud section of the Apple ID pane. When open() returns
        // false, the pane itself is tried, and that second result is ignored.
        if (!Workspace::shared().open(u"x-apple.systempreferences:com.apple.preferences.AppleIDPrefPane?aaiCloud"_s))
            Workspace::shared().open(u"x-apple.systempreferences:com.apple.preferences.AppleIDPrefPane"_s);
        return;
    case Action::ManageSnapshots:
        // This window's hook comes with the stores, not with the actions as the two above do;
        // unset, the tip does nothing.
        if (m_stores.openLocalSnapshots)
            m_stores.openLocalSnapshots();
        return;
    }
}

FreeSpaceResultBlock *ContentView::freeSpaceResultBlock() const
{
    return m_resultBlock;
}

QWidget *ContentView::freeSpaceResultPlace() const
{
    return m_resultBannerPlace;
}

// Makes both banners, children of the sections container, with the access banner above the mount
// one. It has to run before renderTopBanners(), which uses both pointers unchecked.
void ContentView::buildTopBanners(QVBoxLayout *sections)
{
    m_fullDiskAccessBanner = new TopBanner({ QColor(0xff, 0xcc, 0x00), u"exclamationmark.shield.fill"_s,
        u"Full Disk Access not granted"_s, u"Opens System Settings \u2192 Privacy & Security \u2192 Full Disk Access."_s,
        u"arrow.up.forward.app"_s,
        u"Velmora needs Full Disk Access to read protected folders without per-folder TCC prompts. Click to open "
        u"System Settings \u2192 Privacy & Security \u2192 Full Disk Access \u2014 then add Velmora to the list "
        u"and toggle it on."_s },
        m_containerSections);
    m_fullDiskAccessBanner->setObjectName(u"fullDiskAccessBannerPlace"_s);
    connect(m_fullDiskAccessBanner, &QAbstractButton::clicked, this, [] {
        // The result is not awaited: the banner goes when the probe reports the access.
        Workspace::shared().open(u"x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"_s);
    });
    sections->addWidget(m_fullDiskAccessBanner);

    m_legacyMountBanner = new TopBanner({ PopoverPalette::colour(PopoverColour::Orange, palette()),
        u"externaldrive.trianglebadge.exclamationmark"_s, u"Legacy fstab entry detected"_s,
        u"Can prevent your encrypted drive from auto-mounting at boot. Click to remove."_s, u"chevron.right"_s,
        u"An /etc/fstab entry from an earlier Velmora install pins the NVMe mount point in a way that interferes "
        u"with FileVault-encrypted volumes. Click to open Preferences \u2192 Advanced and remove it."_s },
        m_containerSections);
    m_legacyMountBanner->setObjectName(u"legacyMountBannerPlace"_s);
    // The click changes no fstab entry here; it only asks the application for Settings.
    connect(m_legacyMountBanner, &QAbstractButton::clicked, this, [this] {
        if (m_actions.openSettings)
            m_actions.openSettings();
    });
    sections->addWidget(m_legacyMountBanner);
}

void ContentView::renderTopBanners()
{
    // Here the access probe answers granted and a drive's fstab line is the user's own, so
    // neither banner shows unless a test turns the platform's switches on.
    const bool installed = m_model && m_model->serviceInstalled();
    // Three conditions must hold, and the access probe is asked last. A null model counts as not
    // installed, so the banner stays hidden then even if access is missing.
    m_fullDiskAccessBanner->setVisible(
        PlatformTools::opensSystemSettingsPanes() && installed && !FullDiskAccess::shared().isGranted());
    // Independent of the model: a leftover entry is reported even when no service is installed.
    m_legacyMountBanner->setVisible(PlatformTools::offersLegacyFstabRemoval() && FstabAuditor::shared().hasLegacyEntry());
}

TopBanner *ContentView::fullDiskAccessBanner() const
{
    return m_fullDiskAccessBanner;
}

TopBanner *ContentView::legacyMountBanner() const
{
    return m_legacyMountBanner;
}
