#pragma once

#include <QStringList>

#include "AppShell/PreferencesOpener.h"

// Stands in for the application delegate until it is built: registers itself while it lives
// and records the preferences panes it was asked to open instead of showing a window.
class AppDelegateFake final : public PreferencesOpener
{
public:
    AppDelegateFake();
    ~AppDelegateFake() override;
    AppDelegateFake(const AppDelegateFake &) = delete;
    AppDelegateFake &operator=(const AppDelegateFake &) = delete;

    void openPreferences(const QString &tab) override;
    QStringList openedTabs() const;

private:
    QStringList m_openedTabs;
};
