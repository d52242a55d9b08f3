// A user whose service is stopped starts the application: the start-service prompt comes up,
// Return starts the real watch loop of the installed script under the launchctl stand-in, the
// status model follows the drive, and a killed loop is brought back by the next audit.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "AppShell/GatePresses.h"
#include "AppShell/Views/GateWindow.h"
#include "Platform/PlatformTools.h"
#include "Platform/Views/StatusItem.h"
#include "Service/Installer.h"
#include "Service/SelfHealAudit.h"
#include "Service/StatusModel.h"
#include "Support/DriveFixture.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kServiceStartWaitMs = 60000;

class ServiceStartEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pointServicesAtClosedPort(m_env);
        GatePresses::setLegalAccepted(true);
        m_realLaunchctl = PlatformTools::path(Tool::Launchctl);
        // launchd refuses to load the agent while this file exists, as it now and then does.
        const QString wrapper = m_home.file(u"bin/launchctl"_s);
        writeFile(wrapper,
            (u"#!/bin/bash\nif [ \"$1\" = load ] && [ -e '"_s + refusal()
                + u"' ]; then echo 'Load failed: 5: Input/output error'; exit 5; fi\nexec '"_s + m_realLaunchctl
                + u"' \"$@\"\n"_s)
                .toUtf8());
        QFile::setPermissions(wrapper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        PlatformTools::setToolPathForTesting(Tool::Launchctl, wrapper);
    }

    void TearDown() override
    {
        QProcess::execute(m_realLaunchctl, { u"unload"_s, plist() });
        PlatformTools::setToolPathForTesting(Tool::Launchctl, std::nullopt);
    }

    QString refusal() const
    {
        return m_home.file(u"refuse-load"_s);
    }
    QString plist() const
    {
        return m_home.file(u"Library/LaunchAgents/com.velmora.service.plist"_s);
    }
    int jobPid() const
    {
        return serviceJobPid(m_realLaunchctl);
    }

    DriveFixture m_drive;
    TempHome m_home;
    ScopedEnvironment m_env;
    QString m_realLaunchctl;
};

TEST_F(ServiceStartEndToEndTest, ReturnStartsTheStoppedServiceAndTheAuditBringsAKilledLoopBack)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    // Installed as the installer leaves it, the drive chosen, the loop ticking every 2 s; an
    // unplugged drive gets one remount attempt without the 5-s pauses between three.
    installBundledScripts(m_home.path());
    writeFile(m_home.file(u".velmora/velmora.conf"_s),
        (u"NVMe=\""_s + m_drive.path() + u"\"\nWATCH_INTERVAL_SECS=2\nREMOUNT_RETRIES=1\nREMOUNT_BACKOFF_SECS=0\n"_s)
            .toUtf8());
    AppShellHarness harness;
    writeFile(plist(), Installer().launchAgentText());
    writeFile(refusal(), "");

    harness.delegate().runStartupGates();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return harness.delegate().serviceStartWindow() && harness.delegate().serviceStartWindow()->isVisible(); },
        kServiceStartWaitMs));
    GateWindow *window = harness.delegate().serviceStartWindow();
    EXPECT_EQ(window->windowTitle(), u"Velmora — Start Service"_s);
    // The audit tried and was refused.
    ASSERT_TRUE(harness.selfHealAudit->lastReport());
    EXPECT_EQ(harness.selfHealAudit->lastReport()->results[3].detail,
        u"couldn't reload LaunchAgent (5): Load failed: 5: Input/output error"_s);
    WidgetChecks::saveScreenshot(*window, u"service-start-gate"_s);

    // launchd takes it now; the user presses Return.
    QFile::remove(refusal());
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.delegate().statusItem() != nullptr; }, kServiceStartWaitMs));
    EXPECT_EQ(harness.delegate().serviceStartWindow(), nullptr);
    StatusModel &model = *harness.delegate().model();
    EXPECT_TRUE(model.serviceLoaded());
    EXPECT_GT(jobPid(), 0);

    // The loop ticks: the drive shows mounted, and unplugged at the next tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() && model.status()->mounted; }, kServiceStartWaitMs));
    ASSERT_TRUE(m_drive.unplug());
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.status() && !model.status()->mounted; }, kServiceStartWaitMs));

    // Killed: the next audit run starts it again.
    const int pid = jobPid();
    ASSERT_GT(pid, 0);
    ::kill(-pid, SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobPid() == 0; }, kServiceStartWaitMs));
    // A loaded machine's script can take longer than a user's 5 s to report in: 30 s here, within
    // the wait for the report. The 5-s verdict itself is the silent-service audit test's.
    harness.selfHealAudit->setStatusReportChecksForTesting(60);
    std::optional<SelfHealAudit::Report> report;
    harness.selfHealAudit->run([&](const SelfHealAudit::Report &r) { report = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return report.has_value(); }, kServiceStartWaitMs));
    EXPECT_EQ(report->results[3].detail, u"was crashed (exit=137), now running"_s);
    EXPECT_GT(jobPid(), 0);
}

} // namespace
