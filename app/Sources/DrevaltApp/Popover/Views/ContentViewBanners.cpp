// The free-space result block of ContentView.
#include "Popover/Views/ContentView.h"

#include "Charts/SnapshotManager.h"
#include "Platform/PlatformTools.h"
#include "Platform/Workspace.h"
#include "Popover/Views/FreeSpaceResultBlock.h"
#include "Space/FreeSpaceResult.h"

using namespace Qt::StringLiterals;

void ContentView::renderFreeSpaceResult()
{
    const FreeSpaceResult *result = m_stores.freeSpace;
    const std::optional<FreeSpaceSummary> summary = result ? result->latest() : std::nullopt;
    const bool shown = summary && result->hasUnacknowledgedResult();
    if (shown) {
        const SnapshotManager &snapshots = SnapshotManager::shared();
        const FreeSpaceBanner::SnapshotList list { snapshots.hasLoadedOnce(), int(snapshots.snapshots().size()) };
        m_resultBlock->render(*summary,
            FreeSpaceBanner::tips(*summary, result->liveAppsGB(), list, PlatformTools::opensSystemSettingsPanes()));
    }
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
        if (!Workspace::shared().open(u"x-apple.systempreferences:com.apple.preferences.AppleIDPrefPane?aaiCloud"_s))
            Workspace::shared().open(u"x-apple.systempreferences:com.apple.preferences.AppleIDPrefPane"_s);
        return;
    case Action::ManageSnapshots:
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
