#pragma once

#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>

class StatusModel;

// What the popover's content asks of the application, in the order the content is given them.
struct ContentViewActions {
    std::function<void()> openLog;
    std::function<void()> openRulesAndConfig;
    std::function<void()> openDriveInspector;
    std::function<void()> openHelp;
    std::function<void(const QString &title, const QString &name)> openLegalDocument;
    std::function<void()> chooseDrive;
    std::function<void()> transferToNewDrive;
    std::function<void()> backUpDrive;
    std::function<void()> openTransfers;
    std::function<void()> openCloudAccounts;
    std::function<void()> openSetupWizard;
    std::function<void()> openUninstaller;
    std::function<void()> openSettings;
    std::function<void()> switchToSimpleMode;
    std::function<void()> openStorageInspector;
    std::function<void()> openApps;
    std::function<void()> openTwoPane;
    std::function<void()> openCharts;
    std::function<void()> openJobInsights;
    std::function<void()> openFeedback;
    std::function<void(double height)> reportContentHeight;
    std::function<void()> closePopover;
    std::function<void()> quit;
};

// Stands in for the popover's content until it is built: a heading and the status model's
// drive path; the actions are reachable through actions().
class ContentViewFake final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentViewFake)

public:
    ContentViewFake(StatusModel *model, ContentViewActions actions, QWidget *parent = nullptr);

    // Hooks: the user presses a button of the content; the content's height changes.
    const ContentViewActions &actions() const;
    void reportContentHeight(double height) const;

private:
    QPointer<StatusModel> m_model;
    ContentViewActions m_actions;
};
