/*
 * Declares factory functions that hand back plain QWidget pointers, plus the wizard model that
 * setupWizard() takes. The model is made separately and given a parent, so its lifetime need not
 * follow the wizard view's.
 */
#pragma once

#include <functional>

#include <QString>

#include "Popover/Views/ContentViewActions.h"
#include "Updates/Views/UpdateRequiredPromptView.h"

// These types appear below only as pointers or references, so forward declarations are enough.
// UpdateRequiredPromptView needs its full header because its nested Callbacks type cannot be
// forward declared.
class AutoUpdater;
class QWidget;
class StatusModel;
class WizardModel;
struct ManifestV2;

// The views the start-up gates and the main interface host, each made in one place.
namespace GateViews
{

QWidget *updateRequiredPrompt(const ManifestV2 &manifest, const QString &currentVersion,
    UpdateRequiredPromptView::Callbacks callbacks, AutoUpdater &updater);
QWidget *legalAcceptance(std::function<void()> accept, std::function<void()> decline);
QWidget *fullDiskAccessPrompt(std::function<void()> skip, std::function<void()> granted);
WizardModel *newWizardModel(QObject *parent);
QWidget *setupWizard(WizardModel *model, std::function<void()> finish);
QWidget *serviceStartPrompt(std::function<void()> serviceLoaded, std::function<void()> quit, StatusModel *model);
QWidget *contentView(StatusModel *model, ContentViewActions actions, ContentViewStores stores);

} // namespace GateViews
