#include "CollabSync/CollabParts.h"

using namespace Qt::StringLiterals;

namespace
{

BackgroundJobsStore::Options jobOptions(const TempHome &home, std::function<QDateTime()> clock)
{
    BackgroundJobsStore::Options options;
    options.jobsPath = home.file(u".velmora/state/background-jobs.ndjson"_s);
    options.issuesPath = home.file(u".velmora/state/background-issues.ndjson"_s);
    options.loadAtStart = false;
    options.clock = std::move(clock);
    return options;
}

} // namespace

CollabParts::CollabParts()
    : store(state(u"collab-sync/pairs.enc"_s))
    , conflictLog(state(u"collab-sync/conflict-log.json"_s))
    , locks({ &store, &commands, clock() })
    , jobs(jobOptions(home, clock()))
{
}

QString CollabParts::state(const QString &name) const
{
    return home.file(u".velmora/state/"_s + name);
}

std::function<QDateTime()> CollabParts::clock()
{
    return [this] { return now; };
}

CollabSyncEngine::Options CollabParts::engineOptions(CollabSyncEngine::Deliver deliver, std::function<bool()> enabled)
{
    return { &store, &commands, &conflictLog, &locks, &jobs, std::move(deliver), clock(), std::move(enabled) };
}
