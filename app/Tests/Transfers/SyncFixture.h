#pragma once

#include <memory>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "CloudFixtures.h"
#include "Foundation/HeartbeatManager.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/TransferEventStore.h"
#include "Transfers/SyncManager.h"

// A home with its own rclone configuration, record stores in it and a sync manager over its
// jobs file, the clock in the test's hand.
class SyncFixture : public ::testing::Test
{
protected:
    SyncFixture()
    {
        BackgroundJobsStore::Options jobs;
        jobs.jobsPath = home.file(QStringLiteral(".velmora/state/background-jobs.ndjson"));
        jobs.issuesPath = home.file(QStringLiteral(".velmora/state/background-issues.ndjson"));
        jobs.clock = [] { return QDateTime::currentDateTimeUtc(); };
        jobs.loadAtStart = true;
        backgroundJobs = std::make_unique<BackgroundJobsStore>(jobs);
        TransferEventStore::Options events;
        events.path = home.file(QStringLiteral(".velmora/state/transfer-events.ndjson"));
        events.clock = [] { return QDateTime::currentDateTimeUtc(); };
        events.refreshAtStart = false;
        transferEvents = std::make_unique<TransferEventStore>(events);
        HeartbeatManager::shared().resetForTesting();
    }
    ~SyncFixture() override
    {
        // Children of the manager end with it; nothing is left running into the next test.
        if (manager)
            manager->stopAllForQuit();
    }

    SyncManager::Options options(bool services = false) const
    {
        SyncManager::Options o = SyncManager::Options::standard();
        o.startServices = services;
        o.clock = [this] { return now; };
        o.backgroundJobs = backgroundJobs.get();
        o.transferEvents = transferEvents.get();
        return o;
    }
    SyncManager &open(bool services = false)
    {
        manager = std::make_unique<SyncManager>(options(services));
        return *manager;
    }
    std::shared_ptr<SyncJob> job(JobMode mode, const QString &source, const QString &destination) const
    {
        auto made = std::make_shared<SyncJob>(mode, source, destination, now);
        return made;
    }
    // Turns the event loop until the job is in the state.
    static bool waitForState(const SyncJob &job, JobState state, int timeoutMs = 120000)
    {
        return QTest::qWaitFor([&job, state] { return job.state() == state; }, timeoutMs);
    }
    // Files under `path`, relative, sorted.
    static QStringList tree(const QString &path);
    // The transfers this test process started that still run (its servers not counted).
    static int rcloneChildren();
    // `rclone serve webdav` of the folder, configured as the account "dav".
    std::unique_ptr<WebDavServer> serveAccount(const QString &folder) const;
    // A folder with `files` files of `bytes` bytes each.
    QString sourceTree(const QString &relative, int files, int bytes) const;

    CloudHome home;
    QDateTime now = QDateTime::currentDateTimeUtc();
    std::unique_ptr<BackgroundJobsStore> backgroundJobs;
    std::unique_ptr<TransferEventStore> transferEvents;
    std::unique_ptr<SyncManager> manager;
};
