/*
 * Minimizes the application's simple window on an X display and checks that a reopen request
 * brings it back painted, no longer minimized and holding the keyboard. SetUp() skips when the
 * display or a helper is missing, then writes simple mode and the accessory policy before it
 * builds the main UI. The parameter carries the reopen call, so one test body serves both ways in.
 * Window state is read from the X server as well as from the widget, because Qt's own view of a
 * window can lag behind the server's.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include "AppShell/AppShellHarness.h"
#include "Foundation/DesktopActions.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Support/RealPeer.h"
#include "Support/RootWindowPixels.h"
#include "Support/RunningDesktop.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kReopenWaitMs = 20000;

struct ReopenCase {
    const char *name;
    // A plain function pointer is enough because the table's lambdas capture nothing; the test
    // passes in its own delegate.
    void (*reopen)(AppDelegate &);
};

const ReopenCase kReopenCases[] = {
    // What a second launch sends the running instance.
    { "SecondLaunch", [](AppDelegate &app) { app.handleInstanceMessage(QString::fromUtf16(DesktopActions::kReopen)); } },
    // What a click on the tray icon does in simple mode.
    { "TrayClick", [](AppDelegate &app) { app.togglePopover(); } },
};

// Whether the X input focus is in `window` (itself or a window inside it).
bool focusIn(quint32 window)
{
    const quint32 focus = XServerFacts::inputFocus();
    if (focus == window)
        return true;
    // The focus may rest on an inner window with an id of its own. What counts is that its
    // rectangle lies wholly within the window's; the window tree is not walked.
    const QRect area = XServerFacts::windowState(window).geometry;
    const XServerFacts::WindowState focused = XServerFacts::windowState(focus);
    return focused.exists && area.contains(focused.geometry);
}

// The simple window of an accessory application (no taskbar entry) minimized with the window
// manager's own request, as its title-bar button sends it, comes back on the user's next ask:
// shown, painted, in front and with the keyboard.
class SimpleWindowReopenEndToEndTest : public ::testing::TestWithParam<ReopenCase>
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
        QString why;
        // Has to run before a window is shown, since it carries out the minimize request that
        // xdotool sends.
        m_windowManager = std::make_unique<RunningWindowManager>();
        ASSERT_TRUE(m_windowManager->running()) << "openbox did not manage the display";
        if (!m_tray.start(&why))
            GTEST_SKIP() << why.toStdString();
        pointServicesAtClosedPort(m_env);
        UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);
        UserDefaults::shared().setValue(u"UIMode"_s, u"simple"_s);
        ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
        m_harness.delegate().setUpMainUI();
    }

    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the windows close while the delegate
        // and the window manager still exist.
        for (QWidget *window : QApplication::topLevelWidgets())
            window->close();
    }

    // A pointer, so that the window manager starts in SetUp() after the platform checks and not
    // when the fixture is constructed. Being declared first, it is destroyed last.
    std::unique_ptr<RunningWindowManager> m_windowManager;
    TrayHost m_tray;
    TempHome m_home;
    ScopedEnvironment m_env;
    AppShellHarness m_harness;
};

TEST_P(SimpleWindowReopenEndToEndTest, AMinimizedSimpleWindowComesBack)
{
    AppDelegate &app = m_harness.delegate();
    app.showSimpleWindow(SimpleTab::Home, false);
    QWidget *simple = app.simpleWindow();
    ASSERT_NE(simple, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(simple));
    const quint32 id = quint32(simple->winId());
    QString why;
    ASSERT_TRUE(QTest::qWaitFor([&] { return RootWindowPixels::shownPainted(id, &why); }, kReopenWaitMs))
        << why.toStdString();

    QProcess minimize;
    minimize.start(u"xdotool"_s, { u"windowminimize"_s, QString::number(id) });
    ASSERT_TRUE(minimize.waitForFinished(kReopenWaitMs) && minimize.exitCode() == 0);
    // Qt learns of the change from an X event, so widget and server must both report it before the
    // reopen; otherwise the request could meet a window that still counts as shown.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return simple->isMinimized() && !XServerFacts::windowState(id).viewable; }, kReopenWaitMs))
        << "the window manager never minimized the window";

    GetParam().reopen(app);
    EXPECT_TRUE(QTest::qWaitFor([&] { return RootWindowPixels::shownPainted(id, &why); }, kReopenWaitMs))
        << why.toStdString();
    EXPECT_FALSE(simple->isMinimized());
    EXPECT_TRUE(QTest::qWaitFor([&] { return focusIn(id); }, kReopenWaitMs)) << "the keyboard is elsewhere";
}

INSTANTIATE_TEST_SUITE_P(Reopen,
    SimpleWindowReopenEndToEndTest,
    ::testing::ValuesIn(kReopenCases),
    [](const ::testing::TestParamInfo<ReopenCase> &info) { return std::string(info.param.name); });

} // namespace
