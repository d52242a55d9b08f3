/*
 * Builds the gate prompts, the setup wizard with its model, and the main content view, so callers
 * need none of the concrete view headers except the update prompt's. Each function moves its
 * callbacks into a new view and adds shared services where the view needs them. No parent is
 * passed to the views, so the caller must place each one in a parent or delete it.
 */
#include "AppShell/GateViews.h"

#include "Popover/Views/ContentView.h"
#include "Foundation/FullDiskAccess.h"
#include "Preferences/Views/FullDiskAccessPromptView.h"
#include "Service/Views/ServiceStartPromptView.h"
#include "Setup/Views/LegalAcceptanceView.h"
#include "Setup/Views/SetupWizardView.h"
#include "Setup/WizardModel.h"
#include "Updates/ManifestFetcherV2.h"

namespace GateViews
{

QWidget *updateRequiredPrompt(const ManifestV2 &manifest, const QString &currentVersion,
    UpdateRequiredPromptView::Callbacks callbacks, AutoUpdater &updater)
{
    return new UpdateRequiredPromptView(
        manifest, currentVersion, std::move(callbacks), updater, ManifestFetcherV2::shared());
}

QWidget *legalAcceptance(std::function<void()> accept, std::function<void()> decline)
{
    return new LegalAcceptanceView(std::move(accept), std::move(decline));
}

// The skip callback comes first here, whereas legalAcceptance() takes the positive answer first.
// Both parameters have the same type, so swapped arguments would still compile.
QWidget *fullDiskAccessPrompt(std::function<void()> skip, std::function<void()> granted)
{
    return new FullDiskAccessPromptView(std::move(skip), std::move(granted), FullDiskAccess::shared());
}

WizardModel *newWizardModel(QObject *parent)
{
    return new WizardModel(parent);
}

QWidget *setupWizard(WizardModel *model, std::function<void()> finish)
{
    return new SetupWizardView(model, std::move(finish));
}

QWidget *serviceStartPrompt(std::function<void()> serviceLoaded, std::function<void()> quit, StatusModel *model)
{
    return new ServiceStartPromptView(std::move(serviceLoaded), std::move(quit), model);
}

QWidget *contentView(StatusModel *model, ContentViewActions actions, ContentViewStores stores)
{
    return new ContentView(model, std::move(actions), std::move(stores));
}

} // namespace GateViews
