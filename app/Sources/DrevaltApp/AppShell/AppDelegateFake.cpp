/*
 * Registers itself as the application delegate when built, then keeps requested tabs in call
 * order, repeats included.
 */
#include "AppShell/AppDelegateFake.h"

AppDelegateFake::AppDelegateFake()
{
    setApplicationDelegate(this);
}

AppDelegateFake::~AppDelegateFake() = default;

void AppDelegateFake::openPreferences(const QString &tab)
{
    m_openedTabs.append(tab);
}

QStringList AppDelegateFake::openedTabs() const
{
    return m_openedTabs;
}
