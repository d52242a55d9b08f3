#pragma once

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include "AppShell/AppShellHarness.h"
#include "Support/DriveFixture.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"

class ContentView;
class QWidget;

// A new user's first popover through the real application: the real gates, tray icon,
// installer, launchctl stand-in and service script, on a real ext4 drive.
class PopoverEndToEndFixture : public ::testing::Test
{
protected:
    static constexpr int kWaitMs = 60000;

    // Every service address at a closed port, and the application's waits scaled down.
    PopoverEndToEndFixture();
    // The harness is made here: a derived fixture sets its addresses and bundle up first.
    void SetUp() override;
    void TearDown() override;

    AppDelegate &delegate();
    ContentView *content();
    // The value of the popover's status row with that label.
    QString row(const QString &label);
    // The drive prepared for this Mac as the wizard's drive step does, and a configuration that
    // names it, ticks every second, runs no daily rules and tries a lost drive only once, with
    // no pause after the try.
    void prepareDrive();
    // Launches as a new user does: the legal terms accepted with the X server's pointer, the
    // wizard closed, the tray icon docked and placed; `icon` is its window. `whileTermsShow`
    // runs once the terms window is up, before they are accepted: windows the application opens
    // meanwhile are dealt with first, so none covers the terms as they are clicked.
    void launchPastTheGates(QWidget *&icon, const std::function<void()> &whileTermsShow = {});
    // Past the gates, the popover opened from the icon; its panel installs the service by
    // itself, then the drive shows mounted and marked.
    void openPopoverOnTheReadyDrive(QWidget *&icon);

    DriveFixture m_drive;
    TrayHost m_tray;
    TempHome m_home;
    ScopedEnvironment m_env;
    std::unique_ptr<AppShellHarness> m_harness;
};

namespace PopoverEndToEnd
{

// What the X server shows of `window` once its last change is painted, as screenshots/<name>.png.
void shootScreen(QWidget &window, const QString &name);
// The shown top-level windows titled `title`.
QList<QWidget *> windowsTitled(const QString &title);
// A real click of the X server's pointer at the middle of `widget`, once its window is the
// uppermost one there.
bool clickOnScreen(const QWidget &widget);

} // namespace PopoverEndToEnd
