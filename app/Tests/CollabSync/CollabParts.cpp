/*
 * Builds the stores, the lock manager and the engine options around one test home and one movable
 * clock, joined by pointers to members, so a CollabParts must outlive the engine made from it.
 */
#include "CollabSync/CollabParts.h"

#include "Support/HomeJobsOptions.h"

using namespace Qt::StringLiterals;

// Members are initialized in the order of their declaration: `home` comes first, since the paths
// of the others derive from it.
CollabParts::CollabParts()
    : store(state(u"collab-sync/pairs.enc"_s))
    , conflictLog(state(u"collab-sync/conflict-log.json"_s))
    , locks({ &store, &commands, clock() })
    , jobs(homeJobsOptions(home, clock()))
{
}

QString CollabParts::state(const QString &name) const
{
    return home.file(u".velmora/state/"_s + name);
}

std::function<QDateTime()> CollabParts::clock()
{
    // Reads `now` at each call, so a later move reaches all holders.
    return [this] { return now; };
}

CollabSyncEngine::Options CollabParts::engineOptions(CollabSyncEngine::Deliver deliver, std::function<bool()> enabled)
{
    return { &store, &commands, &conflictLog, &locks, &jobs, std::move(deliver), clock(), std::move(enabled) };
}
