/*
 * Brings the whole application up for a test and takes it down again. The availability check does
 * more than look: it starts the tray host and, when asked, the compositor, which stay up as
 * members, so it has to run before the launch. The launch prepares the environment, the gates and
 * an empty store before the harness exists, then waits for the wiring while events keep running.
 */
#include "AppShell/JunkAppRun.h"

#include <QGuiApplication>
#include <QTest>

#include "AppShell/GatePresses.h"
#include "AppShell/Views/SplashWindow.h"
#include "Junk/JunkStore.h"
#include "JunkCurtain/JunkController.h"
#include "Support/RealPeer.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kJunkLaunchWaitMs = 120000;

} // namespace

std::optional<std::string> JunkAppRun::unavailable(bool composited)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        return "needs the private X display";
    for (const char *program : { "xdotool", "xwininfo", "xclip" }) {
        if (const auto missing = RealPeer::missingProgram(program))
            return *missing;
    }
    QString why;
    if (!m_tray.start(&why))
        return why.toStdString();
    if (composited) {
        m_compositor = std::make_unique<RunningCompositor>();
        if (!m_compositor->running())
            return "xcompmgr did not start";
    }
    return std::nullopt;
}

bool JunkAppRun::launch(ScopedEnvironment &environment, const QString &home)
{
    pointServicesAtClosedPort(environment);
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.2"_s);
    GatePresses::setLegalAccepted(true);
    installReturningUsersService(home);
    JunkStore::shared().removeAll();
    harness = std::make_unique<AppShellHarness>();
    // Set before the delegate hears that launching finished, so that the start already finds this
    // presenter.
    harness->delegate().setSplashPresenter([this](std::function<void()> completion) {
        SplashWindow::show(std::move(completion), [this] { harness->delegate().requestTermination(); }, &harness->model);
    });
    harness->delegate().applicationDidFinishLaunching();
    // On a loaded machine the splash's own limit may end it (it then goes on as offline); the
    // gates and the main interface still follow before the controller is wired.
    return QTest::qWaitFor([&] { return harness->junkController->isWired(); }, kJunkLaunchWaitMs);
}

void JunkAppRun::quit(int waitMs)
{
    // A skipped set-up still reaches this through TearDown, with no harness made.
    if (harness) {
        harness->delegate().requestTermination();
        (void)QTest::qWaitFor([&] { return harness->exits == 1; }, waitMs);
    }
    harness.reset();
}
