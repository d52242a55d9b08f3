#pragma once

#include <functional>

#include <QDateTime>
#include <QString>

#include "CollabSync/CollabSyncEngine.h"
#include "CollabSync/ConflictLogStore.h"
#include "CollabSync/LockManager.h"
#include "Support/RecordingSyncCommands.h"
#include "CollabSync/SyncPairStore.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Support/TempHome.h"

// The real parts of collaborative sync in a test home of their own, over the recording command
// channel, all reading one clock the test moves.
struct CollabParts {
    CollabParts();

    // <home>/.velmora/state/<name>.
    QString state(const QString &name) const;
    std::function<QDateTime()> clock();
    // The engine's options over these parts.
    CollabSyncEngine::Options engineOptions(
        CollabSyncEngine::Deliver deliver = {}, std::function<bool()> enabled = [] { return true; });

    TempHome home;
    QDateTime now = QDateTime::currentDateTimeUtc();
    SyncPairStore store;
    RecordingSyncCommands commands;
    ConflictLogStore conflictLog;
    LockManager locks;
    BackgroundJobsStore jobs;
};
