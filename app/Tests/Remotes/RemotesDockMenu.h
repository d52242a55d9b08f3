#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "Cloud/CloudMountManager.h"
#include "Cloud/RemoteManager.h"
#include "Remotes/Views/RemotesWindowView.h"
#include "Support/RealPointer.h"

// The action of `menu` with this text, or null.
inline QAction *remotesMenuItem(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A click with the X server's pointer on the middle of `widget`.
inline bool clickOn(const QWidget &widget)
{
    return RealPointer::moveTo(widget, widget.rect().center()) && RealPointer::click();
}

// "Cloud Accounts…" from the Dock menu's "More…"; the view once its window is on screen.
inline RemotesWindowView *openRemotesFromDockMenu(AppDelegate &delegate, int timeoutMs)
{
    std::unique_ptr<QMenu> dock(delegate.applicationDockMenu());
    QAction *more = remotesMenuItem(dock.get(), QStringLiteral("More…"));
    EXPECT_TRUE(more && more->menu());
    if (!more || !more->menu())
        return nullptr;
    QAction *accounts = remotesMenuItem(more->menu(), QStringLiteral("Cloud Accounts…"));
    EXPECT_NE(accounts, nullptr);
    if (!accounts)
        return nullptr;
    accounts->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.remotesWindow() != nullptr; }, timeoutMs));
    QWidget *window = delegate.remotesWindow();
    if (!window)
        return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return window->findChild<RemotesWindowView *>();
}

// Ends the application of `harness` as quitting does: its mounts down first, then fresh shared
// stores for the next start.
inline void stopRemotesHarness(std::unique_ptr<AppShellHarness> &harness)
{
    if (harness)
        CloudMountManager::shared().shutdownNow();
    harness.reset();
    CloudMountManager::resetSharedForTesting();
    RemoteManager::resetSharedForTesting();
}
