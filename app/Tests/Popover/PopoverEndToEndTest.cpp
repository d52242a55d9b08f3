// A new user's first popover: the real gates, tray icon, installer, launchctl stand-in and
// service script, on a real ext4 drive that is pulled at the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "AppShell/AppShellHarness.h"
#include "AppShell/GatePresses.h"
#include "AppShell/Views/GateWindow.h"
#include "AppShell/Views/SplashWindow.h"
#include "Foundation/Launchctl.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/StatusItem.h"
#include "Popover/Views/ActionsSection.h"
#include "Popover/Views/CapacityCardsView.h"
#include "Popover/Views/ContentView.h"
#include "Popover/Views/HeaderView.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/StatusRowsView.h"
#include "Service/Installer.h"
#include "Service/StatusModel.h"
#include "Support/AwaitCompletion.h"
#include "Support/DriveFixture.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using WidgetChecks::trayIconWindow;

namespace
{

constexpr int kWaitMs = 60000;

void screenshot(QWidget &popover, const QString &name)
{
    QTest::qWait(300);
    WidgetChecks::saveScreenshot(popover, name);
}

class PopoverEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        VELMORA_REQUIRE_DRIVE(m_drive);
        QString why;
        if (!m_tray.start(&why))
            GTEST_SKIP() << why.toStdString();
        pointServicesAtClosedPort(m_env);
        m_env.set("VELMORA_TEST_TIME_SCALE", u"0.2"_s);
        m_harness.delegate().setSplashPresenter([this](std::function<void()> completion) {
            SplashWindow::show(
                std::move(completion), [this] { m_harness.delegate().requestTermination(); }, &m_harness.model);
        });
    }
    void TearDown() override
    {
        const QString plist = m_home.file(u"Library/LaunchAgents/com.velmora.service.plist"_s);
        if (QFileInfo::exists(plist))
            awaitCompletion([&](QObject *c, ProcessCompletion done) { launchctlUnload(plist, c, done); });
    }

    AppDelegate &delegate()
    {
        return m_harness.delegate();
    }
    ContentView *content()
    {
        return qobject_cast<ContentView *>(delegate().popover()->content());
    }
    QString row(const QString &label)
    {
        for (const auto &r : content()->statusRows()->rows())
            if (r.label == label)
                return r.value;
        return {};
    }
    // The drive prepared for this Mac as the wizard's drive step does, and a configuration that
    // names it, ticks every second, runs no daily rules and tries a lost drive only once, with
    // no pause after the try.
    void prepareDrive()
    {
        Installer installer;
        bool done = false;
        Installer::DrivePreparation prepared;
        installer.prepareDrive(m_drive.path(), [&](const Installer::DrivePreparation &p) {
            prepared = p;
            done = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
        ASSERT_TRUE(prepared.succeeded) << prepared.output.toStdString();
        QDir().mkpath(m_home.file(u".velmora"_s));
        QFile file(m_home.file(u".velmora/velmora.conf"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("NVMe=\"" + m_drive.path().toUtf8()
            + "\"\nWATCH_INTERVAL_SECS=1\nAUTO_RELOCATE_DAILY=0\nREMOUNT_RETRIES=1\nREMOUNT_BACKOFF_SECS=0\n");
    }

    DriveFixture m_drive;
    TrayHost m_tray;
    TempHome m_home;
    ScopedEnvironment m_env;
    AppShellHarness m_harness;
};

TEST_F(PopoverEndToEndTest, ANewUserInstallsTheServiceFromThePopoverAndWatchesTheDrive)
{
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    prepareDrive();
    GatePresses::setLegalAccepted(false);
    delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return delegate().legalAcceptanceWindow() && delegate().legalAcceptanceWindow()->isVisible(); },
        kWaitMs));
    GatePresses::pressLegalAccept(delegate().legalAcceptanceWindow()->content());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return delegate().wizardWindow() && delegate().wizardWindow()->isVisible(); }, kWaitMs));
    delegate().wizardWindow()->close();

    QWidget *icon = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconWindow()) != nullptr; }, kWaitMs)) << "no tray icon";
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().statusItem()->geometry().isValid(); }, kWaitMs));
    QTest::qWait(300);
    ASSERT_NE(content(), nullptr);
    QList<ContentView::ServiceArea> seen;
    const auto sample = [&] {
        if (seen.isEmpty() || seen.last() != content()->serviceArea())
            seen << content()->serviceArea();
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, sample);
    watch.start(10);

    QTest::mouseClick(icon, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().popover()->isShown(); }, kWaitMs));
    ASSERT_EQ(content()->serviceArea(), ContentView::ServiceArea::InstallPanel);
    screenshot(*delegate().popover(), u"popover-e2e-install-panel"_s);

    // The panel installs by itself; the model finds the service and its first status.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content()->serviceArea() == ContentView::ServiceArea::Running; },
        kWaitMs))
        << "area " << int(content()->serviceArea());
    // The wait can see the change before the watch's next tick does.
    sample();
    EXPECT_TRUE(QFileInfo::exists(m_home.file(u".velmora/velmora.sh"_s)));
    EXPECT_EQ(seen.value(0), ContentView::ServiceArea::InstallPanel);
    EXPECT_EQ(seen.last(), ContentView::ServiceArea::Running);
    // Whatever showed between install and running, it was the waiting (or stopped) state.
    for (const ContentView::ServiceArea a : seen.mid(1, seen.size() - 2))
        EXPECT_NE(a, ContentView::ServiceArea::InstallPanel);

    StatusModel &model = *delegate().model();
    const auto driveReady = [&] { return model.status() && model.status()->mounted && model.status()->markerOk; };
    ASSERT_TRUE(QTest::qWaitFor(driveReady, kWaitMs)) << content()->header()->statusText().toStdString();
    QTest::qWait(100);
    EXPECT_EQ(content()->capacityCards()->driveCard().usage->text().contains(u" used of "_s), true);
    EXPECT_EQ(row(u"NVMe"_s), u"Mounted at "_s + m_drive.path());
    screenshot(*delegate().popover(), u"popover-e2e-running"_s);

    ActionsSection *actions = content()->actionsSection();
    ASSERT_TRUE(actions->button(u"Run Rules Only"_s)->isEnabled());
    QTest::mouseClick(actions->button(u"Pause"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions->button(u"Resume"_s) != nullptr; }, kWaitMs));
    EXPECT_EQ(row(u"Auto-actions"_s), u"Paused"_s);
    EXPECT_FALSE(actions->button(u"Run Rules Only"_s)->isEnabled());
    EXPECT_FALSE(actions->button(u"Clean App Caches"_s)->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.actionsInFlight().isEmpty(); }, kWaitMs));
    QTest::mouseClick(actions->button(u"Resume"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions->button(u"Pause"_s) != nullptr; }, kWaitMs));
    EXPECT_NE(row(u"Auto-actions"_s), u"Paused"_s);
    EXPECT_TRUE(actions->button(u"Run Rules Only"_s)->isEnabled());
    EXPECT_TRUE(actions->button(u"Clean App Caches"_s)->isEnabled());

    // Pulled: the next status write says so.
    ASSERT_TRUE(m_drive.unplug());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return content()->header()->statusText() == u"External drive disconnected"_s
                  && content()->capacityCards()->driveCard().usage->text() == u"Not mounted"_s; },
        kWaitMs))
        << content()->header()->statusText().toStdString();
    EXPECT_EQ(content()->capacityCards()->driveCard().free->text(), u"\u2014"_s);
    screenshot(*delegate().popover(), u"popover-e2e-unplugged"_s);
}

} // namespace
