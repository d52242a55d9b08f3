/*
 * Opens the application's windows one at a time on an X display and checks in the image of the
 * screen that each is really painted. A table of cases holds, for each window, the call that opens
 * it, a way to find it and the window that must lie beneath. The fixture brings up the desktop,
 * the tray host and the settings before the main UI. The test body then shows the window beneath,
 * opens the case's own and polls the screen. Settings go through the shared UserDefaults, so
 * set-up marks the welcome sheet as seen and the sheet's own case takes that back.
 */
#include <functional>
#include <memory>
#include <tuple>
#include <ostream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "AppShell/AppShellHarness.h"
#include "Drives/TransferMode.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "SimpleRoot/Views/SimpleWelcomeView.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/RealPeer.h"
#include "Support/RootWindowPixels.h"
#include "Support/RunningDesktop.h"
#include "Support/TrayHost.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// The limit holds for each wait, not for the whole test. A wait ends as soon as its condition is
// met, so a high limit costs time just when something fails.
constexpr int kWindowsOnScreenWaitMs = 20000;

// The visible top-level window with that title; null when none is.
QWidget *windowTitled(const QString &title)
{
    // Hidden windows are passed over, so one that exists but was never shown does not count as
    // open. The title must match exactly, including the dash, so a changed window title has to be
    // changed in the table too.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    }
    return nullptr;
}

enum class Under { Nothing, SimpleWindow, AppsWindow };

struct WindowCase {
    const char *name;
    // This value also sets the default of overAnother below, so a row that names a window beneath
    // need not set the flag. The welcome sheet is the exception: nothing is shown in advance, but
    // opening it brings up the simple window as well, so its row passes true.
    Under under;
    std::function<void(AppDelegate &)> open;
    // The window that open() shows.
    std::function<QWidget *(AppDelegate &)> shown;
    // It opens wholly over another window of ours (a sheet over its window).
    bool overAnother = under != Under::Nothing;

    // GoogleTest finds this function by argument lookup and prints the name in its messages.
    // Without it a failing parameter would appear as raw bytes.
    friend void PrintTo(const WindowCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The lookup runs anew at each poll, because the window may not exist until some time after
// open(). The title is captured by value since the returned function outlives the call.
std::function<QWidget *(AppDelegate &)> titled(const QString &title)
{
    return [title](AppDelegate &) {
        return windowTitled(title);
    };
}

// The simple window's welcome sheet, once it is up.
QWidget *welcomeSheet(AppDelegate &app)
{
    // The sheet is a child of the simple window, so it is searched for there by type and not by
    // title. A missing window, a missing sheet and a hidden sheet all give null, which the
    // caller's poll takes as "not yet".
    QWidget *simple = app.simpleWindow();
    auto *sheet = simple ? simple->findChild<SimpleWelcomeView *>() : nullptr;
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

// A tool window that open() shows, by its title, over the simple window.
WindowCase overSimple(const char *name, std::function<void(AppDelegate &)> open, const QString &title)
{
    return { name, Under::SimpleWindow, std::move(open), titled(title) };
}

// A row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores. The string at the end of a row is the exact window title to wait for.
const WindowCase kWindowCases[] = {
    { "SettingsAlone",
        Under::Nothing,
        [](AppDelegate &app) { app.openPreferences(); },
        titled(u"Velmora — Settings"_s) },
    overSimple("SettingsOverTheSimpleWindow", [](AppDelegate &app) { app.openPreferences(); }, u"Velmora — Settings"_s),
    { "AboutAlone", Under::Nothing, [](AppDelegate &app) { app.menuAbout(); }, titled(u"About Velmora"_s) },
    overSimple("AboutOverTheSimpleWindow", [](AppDelegate &app) { app.menuAbout(); }, u"About Velmora"_s),
    { "StorageInspectorAlone",
        Under::Nothing,
        [](AppDelegate &app) { app.openStorageInspector(); },
        titled(u"Velmora — Storage Inspector"_s) },
    overSimple("StorageInspectorOverTheSimpleWindow",
        [](AppDelegate &app) { app.openStorageInspector(); },
        u"Velmora — Storage Inspector"_s),
    { "TransfersAlone",
        Under::Nothing,
        [](AppDelegate &app) { app.openTransfersWindow(); },
        titled(u"Velmora — Transfers"_s) },
    { "TransfersOverApps",
        Under::AppsWindow,
        [](AppDelegate &app) { app.openTransfersWindow(); },
        titled(u"Velmora — Transfers"_s) },
    overSimple("TransfersOverTheSimpleWindow",
        [](AppDelegate &app) { app.openTransfersWindow(); },
        u"Velmora — Transfers"_s),
    overSimple("RestorePointsOverTheSimpleWindow",
        [](AppDelegate &app) { app.openRestorePointsWindow(); },
        u"Velmora — Restore Points"_s),
    overSimple("ChartsOverTheSimpleWindow", [](AppDelegate &app) { app.openChartsWindow(); }, u"Velmora — Charts"_s),
    overSimple("TwoPaneOverTheSimpleWindow", [](AppDelegate &app) { app.openTwoPaneWindow(); }, u"Velmora — Tier"_s),
    overSimple("LocalSnapshotsOverTheSimpleWindow",
        [](AppDelegate &app) { app.openLocalSnapshotsWindow(); },
        u"Velmora — Local Snapshots"_s),
    overSimple("InspectOverTheSimpleWindow", [](AppDelegate &app) { app.openInspectWindow(); }, u"Velmora — Inspect"_s),
    overSimple("RulesOverTheSimpleWindow",
        [](AppDelegate &app) { app.openRulesWindow(); },
        u"Velmora — Rules & Config"_s),
    overSimple("RemotesOverTheSimpleWindow",
        [](AppDelegate &app) { app.openRemotesWindow(std::nullopt); },
        u"Velmora — Remotes & Accounts"_s),
    overSimple("RuzodaActivityOverTheSimpleWindow",
        [](AppDelegate &app) { app.openRuzodaActivityWindow(); },
        u"Velmora — Ruzoda Activity"_s),
    overSimple("ChooseDriveOverTheSimpleWindow",
        [](AppDelegate &app) { app.openDriveSelector(); },
        u"Velmora — Choose Drive"_s),
    overSimple("TransferDriveOverTheSimpleWindow",
        [](AppDelegate &app) { app.openDriveTransferWindow(TransferMode::Transfer); },
        u"Velmora — Transfer Drive"_s),
    overSimple("BackupDriveOverTheSimpleWindow",
        [](AppDelegate &app) { app.openDriveTransferWindow(TransferMode::Backup); },
        u"Velmora — Backup Drive"_s),
    overSimple("JobInsightsOverTheSimpleWindow",
        [](AppDelegate &app) { app.openJobInsights(); },
        u"Velmora — Job Insights"_s),
    overSimple("LogOverTheSimpleWindow", [](AppDelegate &app) { app.openLogWindow(); }, u"Velmora — Log"_s),
    overSimple("VerifyConfigurationOverTheSimpleWindow",
        [](AppDelegate &app) { app.openVerifyConfiguration(); },
        u"Velmora — Verify Configuration"_s),
    overSimple("SetupWizardOverTheSimpleWindow", [](AppDelegate &app) { app.showSetupWizard(); }, u"Velmora Setup"_s),
    { "WelcomeSheetOnTheSimpleWindow",
        Under::Nothing,
        [](AppDelegate &app) {
            // Set-up has marked the sheet as seen, so the flag is cleared before the window is
            // shown. In the other order the window would open with the sheet still marked as seen.
            UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, false);
            app.showSimpleWindow(SimpleTab::Home, false);
        },
        welcomeSheet,
        true },
};

enum class Desktop { BareServer, Openbox };

// Windows of an accessory application (no taskbar entry, as main() starts it) on the tests'
// X display with the README's tray host, with no window manager and with openbox: each one the
// user opens, alone or wholly over a larger window of ours, shows painted in the root window's
// image (what a screenshot of the screen reads), not black.
class WindowsOnScreenEndToEndTest : public ::testing::TestWithParam<std::tuple<WindowCase, Desktop>>
{
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown() still does. The members
        // are already built by then, so the fixture is whole in either case.
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
        QString why;
        // The window manager starts before the tray host and before setUpMainUI(), so it is there
        // when the first window appears. Its failure fails the test, while a tray host that cannot
        // start skips it.
        if (std::get<Desktop>(GetParam()) == Desktop::Openbox) {
            m_windowManager = std::make_unique<RunningWindowManager>();
            ASSERT_TRUE(m_windowManager->running()) << "openbox did not manage the display";
        }
        if (!m_tray.start(&why))
            GTEST_SKIP() << why.toStdString();
        // The environment, the settings and the activation policy are set before setUpMainUI(), so
        // the main UI comes up with them in force.
        pointServicesAtClosedPort(m_env);
        UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);
        ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
        m_harness.delegate().setUpMainUI();
    }

    void TearDown() override
    {
        // A failed ASSERT leaves the test body early but not this function, so windows of a broken
        // case are closed as well and do not cover those of the next.
        for (QWidget *window : QApplication::topLevelWidgets())
            window->close();
    }

    // Shows the larger window the case opens over and waits until the screen shows it.
    QWidget *showUnder(Under under)
    {
        // The window is returned as soon as it has been asked for, and the waiting for its pixels
        // is done in the test body. The Apps window is found by title, so null comes back if it is
        // not visible at once, and the test then stops.
        AppDelegate &app = m_harness.delegate();
        switch (under) {
        case Under::Nothing:
            return nullptr;
        case Under::SimpleWindow:
            app.showSimpleWindow(SimpleTab::Home, false);
            return app.simpleWindow();
        case Under::AppsWindow:
            app.openAppsWindow();
            return windowTitled(u"Velmora — Apps"_s);
        }
        return nullptr;
    }

    // Members are built from top to bottom and destroyed from bottom to top. The harness therefore
    // starts inside the temporary home and goes first, while the tray host and the window manager
    // are still alive.
    std::unique_ptr<RunningWindowManager> m_windowManager;
    TrayHost m_tray;
    TempHome m_home;
    ScopedEnvironment m_env;
    AppShellHarness m_harness;
};

TEST_P(WindowsOnScreenEndToEndTest, TheWindowShowsPaintedOnTheXServer)
{
    const WindowCase &c = std::get<WindowCase>(GetParam());
    AppDelegate &app = m_harness.delegate();
    QString why;
    if (c.under != Under::Nothing) {
        QWidget *under = showUnder(c.under);
        ASSERT_NE(under, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(under));
        // The window beneath must be painted before the next one opens. Otherwise a black area
        // later on could come from either of the two.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return RootWindowPixels::shownPainted(quint32(under->winId()), &why); }, kWindowsOnScreenWaitMs))
            << "the window beneath: " << why.toStdString();
    }
    c.open(app);
    QWidget *window = nullptr;
    // The condition also stores the window it found, so the last successful lookup is the one used
    // below. It starts as null and stays so if the wait runs out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = c.shown(app)) != nullptr; }, kWindowsOnScreenWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Whatever the application does to its windows after showing them has been done by now.
    QTest::qWait(500);
    // The id is read after the pause, because Qt may replace a native window when its flags or
    // parent change, and an earlier id would then name a window that is gone.
    const quint32 id = quint32(window->winId());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return c.overAnother ? RootWindowPixels::shownPaintedOverAnother(id, &why)
                                 : RootWindowPixels::shownPainted(id, &why);
        },
        kWindowsOnScreenWaitMs))
        << why.toStdString();
    // The check above is an EXPECT, so the picture is saved after a failure too, when it is most
    // useful.
    WidgetChecks::saveScreenImage(u"windows-"_s + QString::fromLatin1(c.name));
}

// Combine() pairs each row with both desktops, so one new row adds two tests. The row "AboutAlone"
// becomes "AboutAlone" on the bare server and "AboutAloneWithOpenbox" under openbox.
INSTANTIATE_TEST_SUITE_P(Windows,
    WindowsOnScreenEndToEndTest,
    ::testing::Combine(::testing::ValuesIn(kWindowCases), ::testing::Values(Desktop::BareServer, Desktop::Openbox)),
    [](const ::testing::TestParamInfo<std::tuple<WindowCase, Desktop>> &info) {
        return std::string(std::get<WindowCase>(info.param).name)
            + (std::get<Desktop>(info.param) == Desktop::Openbox ? "WithOpenbox" : "");
    });

} // namespace
