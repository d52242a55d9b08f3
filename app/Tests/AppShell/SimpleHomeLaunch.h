#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "AppShell/GatePresses.h"
#include "Notifications/NotificationCenterStore.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/UserDefaults.h"
#include "SimpleHome/Views/SimpleHomeView.h"
#include "SimpleHome/Views/NotificationBubble.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/DriveFixture.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"

// The service set up on a marked drive, for the computer the tests name "Lab", with the
// bundled scripts installed, the legal gate and the welcome passed: the Home tab as a user who
// finished setup meets it. Fails the test when the script does not see the marked drive.
inline void prepareHomeOverMarkedDrive(const DriveFixture &drive, const TempHome &home, ScopedEnvironment &env, ScriptHarness &script)
{
    using namespace Qt::StringLiterals;
    pointServicesAtClosedPort(env);
    installBundledScripts(home.path());
    GatePresses::setLegalAccepted(true);
    UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);
    script.writeConfig(u"NVMe=\""_s + drive.path() + u"\"\nREMOUNT_RETRIES=1\nREMOUNT_BACKOFF_SECS=0\n"_s);
    ScriptHarness::markWorkingFolder(drive.path());
    env.set("PATH", script.environment().value(u"PATH"_s));
    env.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    script.setEnv(u"VELMORA_TEST_COMPUTER_NAME"_s, u"Lab"_s);
    const ScriptHarness::Result json = script.run({ u"json"_s });
    ASSERT_EQ(json.status, 0) << json.output.toStdString();
    ASSERT_TRUE(json.output.contains(u"\"marker_ok\": true"_s)) << json.output.toStdString();
}

// A new user's Home tab in `home`: the service installed from the bundle's scripts with a
// configuration without rules, the legal gate and the welcome passed, and no drive set up yet
// (the default drive folder is there, unmounted and unmarked).
inline void prepareHomeWithoutDrive(const TempHome &home, ScopedEnvironment &env)
{
    using namespace Qt::StringLiterals;
    pointServicesAtClosedPort(env);
    installBundledScripts(home.path());
    GatePresses::setLegalAccepted(true);
    UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);
    const QString drive = home.file(u"Volumes/NVMe"_s);
    ASSERT_TRUE(QDir().mkpath(drive));
    writeFile(home.file(u".velmora/state/status.json"_s), statusFile(drive, false, false));
    writeFile(home.file(u".velmora/velmora.conf"_s), "NVMe=\"" + drive.toUtf8() + "\"\nRULES=(\n)\n");
}

// The application launched in `harness` and its simple window on its Home tab; null when the
// window or its Home tab did not come within `waitMs`.
inline SimpleHomeView *launchSimpleHome(std::unique_ptr<AppShellHarness> &harness, int waitMs)
{
    harness = std::make_unique<AppShellHarness>();
    AppDelegate &app = harness->delegate();
    app.setUpMainUI();
    app.showSimpleWindow(SimpleTab::Home, true);
    if (!QTest::qWaitFor([&] { return app.simpleWindow() && app.simpleWindow()->isVisible(); }, waitMs))
        return nullptr;
    auto *root = app.simpleWindow()->findChild<SimpleRootView *>();
    auto *home = root ? qobject_cast<SimpleHomeView *>(root->content()->tabView()) : nullptr;
    if (!home || !QTest::qWaitForWindowExposed(app.simpleWindow()))
        return nullptr;
    return home;
}

// The notification bubble, when it opened by itself, closed as a user closes it: while it is
// presented a click anywhere else only closes it.
inline bool closeNotificationBubble(SimpleHomeView *home, int waitMs)
{
    using namespace Qt::StringLiterals;
    NotificationCenterStore &centre = NotificationCenterStore::shared();
    if (!centre.isPresented())
        return true;
    auto *bubble = home->findChild<NotificationBubble *>(u"NotificationBubble"_s);
    auto *close = bubble ? bubble->findChild<QWidget *>(u"CloseButton"_s) : nullptr;
    return close && QTest::qWaitFor([&] { return close->isVisible(); }, waitMs)
        && RealPointer::moveTo(*close, close->rect().center()) && RealPointer::click()
        && QTest::qWaitFor([&] { return !centre.isPresented(); }, waitMs);
}

// The Home tab over the service on a marked drive, on the private X display with real pointer
// input; skipped where the display, the pointer or a drive mount is missing.
class HomeOverMarkedDriveTest : public ::testing::Test
{
protected:
    HomeOverMarkedDriveTest() = default;
    explicit HomeOverMarkedDriveTest(const DriveFixture::Options &drive)
        : m_drive(drive)
    {
    }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the private X display";
        REQUIRE_REAL_PEER(RealPointer::missing());
        VELMORA_REQUIRE_DRIVE(m_drive);
        NeighbourCallLog::clear();
        prepareHomeOverMarkedDrive(m_drive, m_home, m_env, m_script);
    }

    DriveFixture m_drive;
    TempHome m_home;
    ScopedEnvironment m_env;
    ScriptHarness m_script { m_home };
    std::unique_ptr<AppShellHarness> m_harness;
};
