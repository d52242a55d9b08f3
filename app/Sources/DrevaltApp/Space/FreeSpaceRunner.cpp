#include "Space/FreeSpaceRunner.h"

#include <ctime>

#include "Foundation/BackgroundJobsStore.h"
#include "RestorePoints/DaemonRelocationImporter.h"
#include "Space/FreeSpaceResult.h"

using namespace Qt::StringLiterals;

namespace
{

// The clock the kernel stamps file times with: a summary written after a run began is never
// older than this reading taken at its start.
qint64 coarseRealtimeNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

FreeSpaceRunner::FreeSpaceRunner(FreeSpaceResult *result, DaemonRelocationImporter *importer, QObject *parent)
    : ScriptRun(JobKind::FreeUpSpace, u"free-space"_s, parent)
    , m_result(result)
    , m_importer(importer)
{
}

FreeSpaceRunner::~FreeSpaceRunner() = default;

FreeSpaceRunner &FreeSpaceRunner::shared()
{
    // Kept for the life of the process, so quitting never stops a run.
    static auto *runner = new FreeSpaceRunner;
    return *runner;
}

FreeSpaceResult &FreeSpaceRunner::result() const
{
    return m_result ? *m_result : FreeSpaceResult::shared();
}

void FreeSpaceRunner::run()
{
    const bool suppress = std::exchange(m_suppressRestorePointImport, false);
    if (busy())
        return;
    m_runStartedCoarseNs = coarseRealtimeNs();
    m_runSuppressesImport = suppress;
    begin();
    launch({ u"free-space"_s });
}

void FreeSpaceRunner::ended(int status)
{
    FreeSpaceResult &freeSpace = result();
    freeSpace.reload();

    // Only a summary written during this run speaks for it; an older one is an earlier run's.
    std::optional<FreeSpaceSummary> summary = freeSpace.latest();
    const std::optional<FreeSpaceResult::FileTime> written = freeSpace.fileModTime();
    if (!written || *written < m_runStartedCoarseNs)
        summary.reset();

    JobOutcome outcome = status == 0 ? JobOutcome::Skipped : JobOutcome::Failed;
    QString text = status == 0 ? u"Finished freeing up space."_s : u"Couldn't finish freeing up space."_s;
    qint64 items = 0;
    qint64 bytes = 0;
    if (summary) {
        const qint64 total = summary->totalFreedBytes();
        text = summary->headline();
        items = summary->filesMoved;
        bytes = std::max<qint64>(total, 0);
        if (status == 0 && (total > 0 || summary->filesMoved > 0 || summary->cachesCleaned > 0))
            outcome = JobOutcome::Ok;
    }
    BackgroundJobsStore::shared().recordRun(JobKind::FreeUpSpace, outcome, text, items, bytes);

    if (!m_runSuppressesImport && status == 0 && summary && summary->filesMoved > 0) {
        DaemonRelocationImporter &importer = m_importer ? *m_importer : DaemonRelocationImporter::shared();
        importer.importDaemonActions(
            RestoreTrigger::FreeUpSpace, startedAt().value_or(QDateTime()), QDateTime::currentDateTime(), this, [] {});
    }
}
