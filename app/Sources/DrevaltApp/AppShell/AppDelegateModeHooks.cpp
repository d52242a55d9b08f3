// Stand-ins for the interface modes, the Dock presence, the menus and the tool windows,
// which the main interface and the gates call; each records its call and does the least the
// callers rely on. Replaced, with this file, when those are built.

#include "AppShell/AppDelegate.h"

#include "Platform/NeighbourCallLog.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"

using namespace Qt::StringLiterals;

void AppDelegate::applyDockPresence()
{
    NeighbourCallLog::record(u"AppDelegate.applyDockPresence()"_s);
    const bool inDock = UserDefaults::shared().value(u"ShowAppsInDock"_s).toBool();
    ActivationPolicy::shared().setPolicy(inDock ? ActivationPolicy::Policy::Regular : ActivationPolicy::Policy::Accessory);
}

void AppDelegate::showSimpleWindow(const QString &tab, bool regular)
{
    NeighbourCallLog::record(u"AppDelegate.showSimpleWindow(tab: %1, regular: %2)"_s.arg(tab, regular ? u"true"_s : u"false"_s));
}

bool AppDelegate::simpleWindowIsKey() const
{
    return false;
}

void AppDelegate::showStatusMenu()
{
    NeighbourCallLog::record(u"AppDelegate.showStatusMenu()"_s);
}

void AppDelegate::buildMainMenu()
{
    NeighbourCallLog::record(u"AppDelegate.buildMainMenu()"_s);
}

void AppDelegate::openToolWindow(const QString &opener)
{
    NeighbourCallLog::record(u"AppDelegate."_s + opener);
}
