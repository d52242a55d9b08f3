/*
 * Holds the constant wording and ranks of the background features, and the small list operations
 * on job records that the answers are built from. No state is kept: the current time comes in as
 * an argument, and only sortJobs changes the list it is given. Filtering, sorting and wording are
 * separate steps that a caller chains.
 */
#include "Assistant/BackgroundJobLines.h"

#include <algorithm>

#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace ActivitySummary
{

// lineOf indexes by enum value, so a row's position must equal its JobKind's value; a new kind
// needs its row at the same place.
const std::array<KindLine, 13> kKindLines { {
    { JobKind::AutoSync, u"Copying new files to your fast drive…", 8 },
    { JobKind::FileMoves, u"Moving files between your drives…", 3 },
    { JobKind::AppsRelocator, u"Relocating an app to your fast drive…", 4 },
    { JobKind::CloudTransfers, u"Syncing files with your cloud accounts…", 5 },
    { JobKind::FreeUpSpace, u"Freeing up space on your Mac…", 2 },
    { JobKind::OptimiseCloud, u"Making cloud files online-only to save space…", 6 },
    { JobKind::LocalSnapshots, u"Reclaiming space from old local backups…", 7 },
    { JobKind::UsageHistory, u"Updating your storage history…", 9 },
    { JobKind::StorageWatch, u"Checking your free space…", 10 },
    { JobKind::DriveTransfer, u"Copying everything to another drive…", 1 },
    { JobKind::TimeMachine, u"Recording a restore point…", std::nullopt },
    { JobKind::CleanupDiscovery, u"Reviewing cleanup suggestions…", std::nullopt },
    { JobKind::CollabSync, u"Syncing a shared folder with your other Mac…", std::nullopt },
} };

const KindLine &lineOf(JobKind kind)
{
    // Unchecked access: the kind must be a declared enumerator below 13.
    return kKindLines[static_cast<std::size_t>(kind)];
}

QList<BackgroundJob> attentionJobs(const QList<BackgroundJob> &allJobs)
{
    QList<BackgroundJob> attention;
    for (const BackgroundJob &job : allJobs) {
        // One reason is enough, so a job that ended well but recorded an issue is still listed.
        if (!job.issues.isEmpty() || job.lastOutcome == JobOutcome::Failed)
            attention << job;
    }
    return attention;
}

QString relativeRunText(const std::optional<QDateTime> &date, const QDateTime &now)
{
    if (!date)
        return u"not yet"_s;
    // A run is in the past, also one stamped a moment ahead of this clock.
    return Formatters::relativeDateFormatter(RelativeDateFormatter::UnitsStyle::Abbreviated).pastString(*date, now);
}

QStringList backgroundJobRows(const std::set<JobKind> &kinds)
{
    QStringList rows;
    for (JobKind kind : kinds)
        rows << title(kind);
    return rows;
}

void sortJobs(QList<BackgroundJob> &jobs)
{
    // Two undated records compare false both ways, as the strict ordering behind stable_sort
    // requires.
    std::stable_sort(jobs.begin(), jobs.end(), [](const BackgroundJob &a, const BackgroundJob &b) {
        if (!b.lastRunAt)
            return a.lastRunAt.has_value();
        return a.lastRunAt && *a.lastRunAt > *b.lastRunAt;
    });
}

} // namespace ActivitySummary
