#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "AppShell/AppShellHarness.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "SimpleRoot/Views/SimpleWelcomeView.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kWindowsOnScreenWaitMs = 20000;

// The visible top-level window with that title; null when none is.
QWidget *windowTitled(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    }
    return nullptr;
}

enum class Under { Nothing, SimpleWindow, AppsWindow };

struct WindowCase {
    const char *name;
    Under under;
    std::function<void(AppDelegate &)> open;
    // The window that open() shows.
    std::function<QWidget *(AppDelegate &)> shown;

    friend void PrintTo(const WindowCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

std::function<QWidget *(AppDelegate &)> titled(const QString &title)
{
    return [title](AppDelegate &) {
        return windowTitled(title);
    };
}

// The simple window's welcome sheet, once it is up.
QWidget *welcomeSheet(AppDelegate &app)
{
    QWidget *simple = app.simpleWindow();
    auto *sheet = simple ? simple->findChild<SimpleWelcomeView *>() : nullptr;
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

const WindowCase kWindowCases[] = {
    { "SettingsAlone",
        Under::Nothing,
        [](AppDelegate &app) { app.openPreferences(); },
        titled(u"Velmora — Settings"_s) },
    { "SettingsOverTheSimpleWindow",
        Under::SimpleWindow,
        [](AppDelegate &app) { app.openPreferences(); },
        titled(u"Velmora — Settings"_s) },
    { "AboutAlone", Under::Nothing, [](AppDelegate &app) { app.menuAbout(); }, titled(u"About Velmora"_s) },
    { "AboutOverTheSimpleWindow",
        Under::SimpleWindow,
        [](AppDelegate &app) { app.menuAbout(); },
        titled(u"About Velmora"_s) },
    { "StorageInspectorAlone",
        Under::Nothing,
        [](AppDelegate &app) { app.openStorageInspector(); },
        titled(u"Velmora — Storage Inspector"_s) },
    { "StorageInspectorOverTheSimpleWindow",
        Under::SimpleWindow,
        [](AppDelegate &app) { app.openStorageInspector(); },
        titled(u"Velmora — Storage Inspector"_s) },
    { "TransfersAlone",
        Under::Nothing,
        [](AppDelegate &app) { app.openTransfersWindow(); },
        titled(u"Velmora — Transfers"_s) },
    { "TransfersOverApps",
        Under::AppsWindow,
        [](AppDelegate &app) { app.openTransfersWindow(); },
        titled(u"Velmora — Transfers"_s) },
    { "RestorePointsOverTheSimpleWindow",
        Under::SimpleWindow,
        [](AppDelegate &app) { app.openRestorePointsWindow(); },
        titled(u"Velmora — Restore Points"_s) },
    { "WelcomeSheetOnTheSimpleWindow",
        Under::Nothing,
        [](AppDelegate &app) {
            UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, false);
            app.showSimpleWindow(SimpleTab::Home, false);
        },
        welcomeSheet },
};

// Windows of an accessory application (no taskbar entry, as main() starts it) on the tests'
// X display with the README's tray host: each one the user opens, alone or over a larger window
// of ours, shows painted on the X server, not black.
class WindowsOnScreenEndToEndTest : public ::testing::TestWithParam<WindowCase>
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        QString why;
        if (!m_tray.start(&why))
            GTEST_SKIP() << why.toStdString();
        pointServicesAtClosedPort(m_env);
        UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);
        ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
        m_harness.delegate().setUpMainUI();
    }

    void TearDown() override
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            window->close();
    }

    // Shows the larger window the case opens over and waits until the screen shows it.
    QWidget *showUnder(Under under)
    {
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

    TrayHost m_tray;
    TempHome m_home;
    ScopedEnvironment m_env;
    AppShellHarness m_harness;
};

TEST_P(WindowsOnScreenEndToEndTest, TheWindowShowsPaintedOnTheXServer)
{
    const WindowCase &c = GetParam();
    AppDelegate &app = m_harness.delegate();
    if (c.under != Under::Nothing) {
        QWidget *under = showUnder(c.under);
        ASSERT_NE(under, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(under));
        ASSERT_TRUE(QTest::qWaitFor([&] { return XServerFacts::shownPainted(under); }, kWindowsOnScreenWaitMs))
            << "the window beneath is black";
    }
    c.open(app);
    QWidget *window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = c.shown(app)) != nullptr; }, kWindowsOnScreenWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Whatever the application does to its windows after showing them has been done by now.
    QTest::qWait(500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return XServerFacts::shownPainted(window); }, 5000))
        << "black on screen: " << XServerFacts::blackShare(window->geometry()) << " of it";
    WidgetChecks::saveScreenImage(u"windows-"_s + QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(Windows,
    WindowsOnScreenEndToEndTest,
    ::testing::ValuesIn(kWindowCases),
    [](const ::testing::TestParamInfo<WindowCase> &info) { return std::string(info.param.name); });

} // namespace
