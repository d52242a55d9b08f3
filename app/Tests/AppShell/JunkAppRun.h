#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "../JunkCurtain/CurtainHost.h"
#include "AppShell/AppShellHarness.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TrayHost.h"

// The real application for the Zozi Zore runs: on the private X display with a tray host and,
// when asked, a compositor; launched through its splash, with its services offline, until the
// Junk controller is wired.
class JunkAppRun
{
public:
    // Why the run cannot happen here (not on X, a missing program, no tray host, no
    // compositor); none when it can.
    std::optional<std::string> unavailable(bool composited);
    // False when the Junk controller was not wired in time: a whole launch through the splash and
    // the start-up gates, given longer than any one step of a test.
    bool launch(ScopedEnvironment &environment, const QString &home);
    // Asks the application to quit and waits for it.
    void quit(int waitMs);

    std::unique_ptr<AppShellHarness> harness;

private:
    TrayHost m_tray;
    std::unique_ptr<RunningCompositor> m_compositor;
};
