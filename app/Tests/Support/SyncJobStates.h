#pragma once

#include <memory>

#include <QDir>
#include <QStringList>

#include "Transfers/SyncManager.h"

// A manager that starts nothing by itself (no load, timer or observers), its jobs file in
// the current home.
inline SyncManager::Options quietSyncManagerOptions()
{
    SyncManager::Options options = SyncManager::Options::standard();
    options.startServices = false;
    return options;
}

// One local copy job per state text, in order, each in that state as a view would see it.
inline SyncManager::JobList jobsInStates(const QStringList &states)
{
    SyncManager::JobList jobs;
    int n = 0;
    for (const QString &raw : states) {
        auto job = std::make_shared<SyncJob>(JobMode::Copy, QDir::homePath() + QStringLiteral("/from%1").arg(n),
            QDir::homePath() + QStringLiteral("/to%1").arg(n));
        ++n;
        job->setState(jobStateFromRaw(raw).value_or(JobState::Queued));
        jobs.append(job);
    }
    return jobs;
}
