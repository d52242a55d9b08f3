#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "Platform/Views/NeighbourViewFake.h"

class QLabel;

// Stands in for the simple window's view until it is built: shows its tab, follows
// Velmora.simpleShowTab and Velmora.simpleToggleTab, and offers one button per action the
// delegate hands it. Records its construction in NeighbourCallLog.
class SimpleRootViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleRootViewFake)

public:
    enum class Tab { Home, Apps, ZoziZore };

    // What the view asks of the application; an empty action does nothing.
    struct Actions {
        std::function<void()> switchToAdvanced;
        std::function<void()> settings;
        std::function<void(bool backup)> driveTransfer;
        std::function<void()> chooseDrive;
        std::function<void()> twoPane;
        std::function<void()> storageInspector;
        std::function<void()> charts;
        std::function<void()> transfers;
        std::function<void()> cloudAccounts;
        std::function<void()> localSnapshots;
        std::function<void()> restorePoints;
        std::function<void()> apps;
        std::function<void()> jobInsights;
        std::function<void()> rulesAndConfiguration;
        std::function<void()> quietHoursSettings;
        std::function<void()> fullDiskAccessPrompt;
        std::function<void()> log;
        std::function<void()> verifyConfiguration;
        std::function<void()> driveInspector;
    };

    // "Home", "Apps", "Zozi Zore".
    static QString tabName(Tab tab);
    static std::optional<Tab> tabNamed(const QString &name);

    SimpleRootViewFake(
        QObject *statusModel, Tab initialTab, bool welcomeSeen, Actions actions, QWidget *parent = nullptr);

    Tab tab() const;
    bool welcomeSeen() const;

private:
    void selectTab(Tab tab);

    QLabel *m_tabLabel = nullptr;
    Tab m_tab = Tab::Home;
    bool m_welcomeSeen = false;
    Actions m_actions;
};
