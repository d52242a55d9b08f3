#pragma once

#include <csignal>
#include <vector>

#include <QDir>
#include <QFile>

#include "Foundation/BackgroundJobsStore.h"
#include "RestorePoints/DaemonRelocationImporter.h"

// The runners' tests: what reached the importer, the job store's record of a kind, and the
// processes of a group still alive.
namespace SpaceRunnerChecks
{

// Keeps each import request instead of reading the log; the importer's own tests read it.
class RecordingImporter final : public DaemonRelocationImporter
{
public:
    struct Call {
        RestoreTrigger trigger;
        QDateTime since;
        std::optional<QDateTime> until;
    };
    void importDaemonActions(RestoreTrigger trigger, const QDateTime &since, const std::optional<QDateTime> &until,
        QObject *, std::function<void()> done) override
    {
        calls.push_back({ trigger, since, until });
        if (done)
            done();
    }
    std::vector<Call> calls;
};

inline BackgroundJob jobOf(JobKind kind)
{
    const auto &jobs = BackgroundJobsStore::shared().jobs();
    const auto it = jobs.find(kind);
    return it == jobs.end() ? BackgroundJob::fresh(kind) : it->second;
}

inline bool isRunningKind(JobKind kind)
{
    return BackgroundJobsStore::shared().runningKinds().count(kind) > 0;
}

// Processes of group `group` that have not ended (zombies count as ended).
inline int livingInGroup(qint64 group)
{
    int living = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // After the name: state, ppid, pgrp.
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z" && fields[0] != "X")
            ++living;
    }
    return living;
}

} // namespace SpaceRunnerChecks
