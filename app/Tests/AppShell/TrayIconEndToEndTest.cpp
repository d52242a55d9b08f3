#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "AppShell/AppShellHarness.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/StatusItem.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kTrayIconWaitMs = 20000;

// What the X server says of the tray icon's window: docked in the tray, mapped, as wide as the
// icon and at least as high (the tray gives it the height of its panel).
bool dockedAtSize(XServerFacts::WindowState *state)
{
    QWidget *icon = WidgetChecks::trayIconWindow();
    if (!icon)
        return false;
    *state = XServerFacts::windowState(quint32(icon->winId()));
    return state->embedded && state->viewable && state->geometry.width() == StatusItem::kSize
        && state->geometry.height() >= StatusItem::kSize;
}

std::string described(const XServerFacts::WindowState &state)
{
    std::ostringstream os;
    os << (state.exists ? "" : "no window, ") << (state.embedded ? "embedded" : "not embedded") << ", "
       << (state.viewable ? "viewable" : "not viewable") << ", " << state.geometry.width() << " x "
       << state.geometry.height() << " at " << state.geometry.x() << "," << state.geometry.y();
    return os.str();
}

// The tray icon under the README's tray host (trayer), as a new user meets it: docked at the
// size the tray asks for, still there after windows came and went and the taskbar presence
// changed with them, and answering a real click from the X server.
class TrayIconEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        if (const auto missing = RealPointer::missing())
            GTEST_SKIP() << *missing;
        QString why;
        if (!m_tray.start(&why))
            GTEST_SKIP() << why.toStdString();
        pointServicesAtClosedPort(m_env);
        UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);
        // As main() starts the application.
        ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
    }

    TrayHost m_tray;
    TempHome m_home;
    ScopedEnvironment m_env;
    AppShellHarness m_harness;
};

TEST_F(TrayIconEndToEndTest, TheIconDocksAtItsSizeStaysMappedAndAnswersAClick)
{
    AppDelegate &app = m_harness.delegate();
    app.setUpMainUI();
    XServerFacts::WindowState state;
    EXPECT_TRUE(QTest::qWaitFor([&] { return dockedAtSize(&state); }, kTrayIconWaitMs))
        << "first docking: " << described(state);

    // Windows open and close; the taskbar presence goes regular and back with Settings.
    app.showSimpleWindow(SimpleTab::Home, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.simpleWindow()));
    app.openPreferences();
    ASSERT_NE(app.preferencesWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.preferencesWindow()));
    app.preferencesWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return ActivationPolicy::shared().policy() == ActivationPolicy::Policy::Accessory; }, kTrayIconWaitMs));
    app.simpleWindow()->close();
    QTest::qWait(500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dockedAtSize(&state); }, kTrayIconWaitMs))
        << "after the windows: " << described(state);

    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    const QRect tray = state.geometry.adjusted(-60, -6, 6, 6).intersected(QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(QGuiApplication::primaryScreen()
                    ->grabWindow(0, tray.x(), tray.y(), tray.width(), tray.height())
                    .scaled(tray.size() * 4)
                    .save(folder + u"/tray-icon-docked.png"_s));

    // A click where the X server has the icon brings the closed simple window back.
    ASSERT_FALSE(app.simpleWindow()->isVisible());
    const QPoint centre = state.geometry.center();
    ASSERT_TRUE(RealPointer::xdotool(
        { u"mousemove"_s, QString::number(centre.x()), QString::number(centre.y()), u"click"_s, u"1"_s }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.simpleWindow()->isVisible(); }, kTrayIconWaitMs))
        << "the click on the icon did nothing";
    EXPECT_EQ(m_harness.exits, 0);
}

} // namespace
