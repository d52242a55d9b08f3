#pragma once

#include <optional>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/VendorReinstallChecks.h"
#include "AppRelocation/VendorReinstallMonitor.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/AppBus.h"
#include "Platform/PlatformPaths.h"
#include "Support/AppSystemRoot.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

// The fixture apps' identifier, this process's own: the watch asks every process on the
// machine whether the app runs, and other tests run fixture apps of their own.
inline const QString kViewerID = QStringLiteral("com.example.viewer.p") + QString::number(::getpid());

// The reinstall watch over real files: a system root whose /Applications holds the links, a
// loop-mounted drive with this Mac's Apps folder, the watch's own clock, and an engine whose
// runner records each queued move and ends it as the test says, announcing the end as the
// nine-step machine does.
class VendorReinstallMonitorFixture : public ::testing::Test
{
protected:
    static constexpr int kWaitMs = 30000;

    VendorReinstallMonitorFixture()
        : m_drive(DriveFixture::Options { .sizeMiB = 64 })
        , m_engine([this](const EngineJob &job, std::function<void(std::optional<QString>)> done) {
            queued.push_back(job);
            const std::optional<QString> failure = failJobs ? std::optional(QStringLiteral("copy failed")) : std::nullopt;
            AppBus::shared().post(AppRelocatorEngine::kDidCompleteMove,
                {},
                { { QStringLiteral("manifestID"), QVariant::fromValue(job.id) },
                    { QStringLiteral("success"), !failure } });
            done(failure);
        })
        , m_monitor(m_engine)
    {
    }

    void SetUp() override
    {
        VELMORA_REQUIRE_DRIVE(m_drive);
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(PlatformPaths::applicationsFolder()));
        ASSERT_TRUE(QDir().mkpath(appsOnDrive()));
        ASSERT_TRUE(QDir().mkpath(m_home.file(QStringLiteral(".velmora/state"))));
        ASSERT_TRUE(TreeFiles::writeFile(m_home.file(QStringLiteral(".velmora/state/status.json")),
            QByteArray(R"({"nvme_path":")") + m_drive.path().toUtf8() + "\"}"));
        m_engine.setLockTimeoutSeconds(5);
        m_monitor.setClock([this] { return now; });
        using namespace VendorReinstallChecks;
        for (const QString &name : { kReinstallDetected, kNeedsEntitlementReview, kAppDamaged, kAppRestored }) {
            AppBus::shared().observe(name, &m_observer, [this, name](const BusNotification &n) {
                notices.push_back({ name, n.userInfo });
            });
        }
    }

    QString appsOnDrive() const
    {
        return perMacFolder(m_drive.path()) + QStringLiteral("/Apps");
    }

    // An app the engine moved: the bundle on the drive, a link in /Applications, a done manifest.
    AppMoveManifest relocated(const FixtureApp::Options &options)
    {
        const FixtureApp copy(appsOnDrive(), options);
        EXPECT_TRUE(copy.isValid());
        AppMoveManifest m;
        m.id = QUuid::createUuid();
        m.originalPath = PlatformPaths::applicationsFolder() + QLatin1Char('/') + options.name + QStringLiteral(".app");
        m.nvmePath = copy.path();
        if (!options.identifier.isEmpty())
            m.bundleID = options.identifier;
        m.displayName = options.name;
        m.srcSizeKB = 20;
        m.startedAt = now.addSecs(-3600);
        m.completedAt = now.addSecs(-3500);
        m.phase = AppMovePhase::Done;
        EXPECT_TRUE(QFile::link(m.nvmePath, m.originalPath));
        AppManifestStore::shared().save(m);
        return m;
    }

    AppMoveManifest stored(const QUuid &id) const
    {
        for (AppMoveManifest &m : AppManifestStore::shared().loadAll()) {
            if (m.id == id)
                return std::move(m);
        }
        ADD_FAILURE() << "no manifest " << id.toString().toStdString();
        return {};
    }
    QStringList kinds(const QUuid &id) const
    {
        QStringList list;
        for (const ExternalModification &m : stored(id).externalModifications.value_or(std::vector<ExternalModification> {}))
            list << m.kind;
        return list;
    }
    QStringList noticeNames() const
    {
        QStringList names;
        for (const auto &[name, info] : notices)
            names << name;
        return names;
    }

    // One whole sweep.
    bool sweep()
    {
        bool done = false;
        m_monitor.sweep([&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, kWaitMs);
    }
    bool awaitEngineIdle()
    {
        return QTest::qWaitFor([this] { return !m_engine.isBusy(); }, kWaitMs);
    }

    TempHome m_home;
    AppSystemRoot m_root;
    DriveFixture m_drive;
    QDateTime now = QDateTime(QDate(2026, 4, 1), QTime(12, 0), Qt::UTC);
    bool failJobs = false;
    std::vector<EngineJob> queued;
    std::vector<std::pair<QString, QVariantMap>> notices;
    AppRelocatorEngine m_engine;
    VendorReinstallMonitor m_monitor;
    QObject m_observer;
};
