/*
 * Points a store's options at the two state files inside the given home, turns loading at start
 * off and takes over the caller's clock.
 */
#include "Support/HomeJobsOptions.h"

#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

BackgroundJobsStore::Options homeJobsOptions(const TempHome &home, std::function<QDateTime()> clock)
{
    BackgroundJobsStore::Options options;
    options.jobsPath = home.file(u".velmora/state/background-jobs.ndjson"_s);
    options.issuesPath = home.file(u".velmora/state/background-issues.ndjson"_s);
    options.loadAtStart = false;
    options.clock = std::move(clock);
    return options;
}
