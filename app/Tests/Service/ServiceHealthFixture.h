#pragma once

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "Service/InstallerHarness.h"
#include "Service/SelfHealAudit.h"
#include "Service/ServiceHealth.h"
#include "Service/StatusModel.h"
#include "Support/FileChecks.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"

// A HOME with the bundle's service script installed (its agent not yet written), the shared
// audit and health rows as a fresh launch has them, and a real status model the rows read.
// The launchctl stand-in runs the real script; the agent is unloaded at the end.
class ServiceHealthFixture : public ::testing::Test
{
protected:
    static constexpr int kWaitMs = 60000;

    void SetUp() override
    {
        QDir().mkpath(m_home.file(QStringLiteral(".velmora/state")));
        m_script.setEnv(QStringLiteral("VL_WATCH_TICK_SECS"), QStringLiteral("1"));
        const QString installed = m_home.file(QStringLiteral(".velmora/velmora.sh"));
        writeFile(installed, FileChecks::contentOf(m_bundle.scripts() + QStringLiteral("/velmora.sh")));
        ::chmod(QFile::encodeName(installed).constData(), 0700);
        SelfHealAudit::shared().resetForTesting();
        ServiceHealth::shared().resetForTesting();
        m_model = std::make_unique<StatusModel>(nullptr, [](const QString &) { return std::nullopt; });
        ServiceHealth::setStatusModel(m_model.get());
    }

    void TearDown() override
    {
        if (QFileInfo::exists(plist()))
            runLaunchctl({ QStringLiteral("unload"), plist() });
        ServiceHealth::shared().resetForTesting();
        SelfHealAudit::shared().resetForTesting();
    }

    QString plist() const
    {
        return m_home.file(QStringLiteral("Library/LaunchAgents/com.velmora.service.plist"));
    }

    void configureDrive(const QString &path)
    {
        m_script.writeConfig(QStringLiteral("NVMe=\"") + path + QStringLiteral("\"\n"));
    }

    // The model asks launchd afresh and reads the status file.
    void refreshModel()
    {
        m_model->setLastServiceLoadedCheck(QDateTime());
        bool done = false;
        m_model->refresh([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
    }

    // Waits for a status file written after `since`.
    bool statusWrittenSince(const QDateTime &since) const
    {
        const QString status = m_home.file(QStringLiteral(".velmora/state/status.json"));
        return QTest::qWaitFor(
            [&] { return QFileInfo::exists(status) && QFileInfo(status).lastModified() > since; }, kWaitMs);
    }

    static QDateTime now()
    {
        return QDateTime::currentDateTime().addMSecs(-10);
    }

    TempHome m_home;
    InstallerBundle m_bundle;
    ScriptHarness m_script { m_home };
    std::unique_ptr<StatusModel> m_model;
};
