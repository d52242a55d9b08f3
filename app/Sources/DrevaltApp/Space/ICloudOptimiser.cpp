/*
 * Runs the script's optimize-icloud subcommand on one folder through ScriptRun, which owns the
 * child and the published state; ended() then files the outcome with BackgroundJobsStore.
 */
#include "Space/ICloudOptimiser.h"

#include "Foundation/BackgroundJobsStore.h"

using namespace Qt::StringLiterals;

ICloudOptimiser::ICloudOptimiser(QObject *parent)
    : ScriptRun(JobKind::OptimiseCloud, u"optimize-icloud"_s, parent)
{
}

ICloudOptimiser::~ICloudOptimiser() = default;

ICloudOptimiser &ICloudOptimiser::shared()
{
    // Kept for the life of the process, so quitting never stops a run.
    static auto *optimiser = new ICloudOptimiser;
    return *optimiser;
}

void ICloudOptimiser::run(const QString &path)
{
    // Checked before anything is written, so a refused call leaves targetPath() naming the folder
    // of the run in progress.
    if (busy())
        return;
    m_targetPath = path;
    begin();
    launch({ u"optimize-icloud"_s, path });
}

void ICloudOptimiser::ended(int status)
{
    BackgroundJobsStore &jobs = BackgroundJobsStore::shared();
    if (status == 0) {
        jobs.recordRun(
            JobKind::OptimiseCloud, JobOutcome::Ok, u"Made cloud files online-only to free up local space."_s, 0, 0);
        return;
    }
    // Any nonzero status lands here, a signal's number included; a failed launch does not, since
    // launch() never calls ended().
    jobs.recordRun(JobKind::OptimiseCloud, JobOutcome::Failed, u"Couldn't finish making cloud files online-only."_s, 0, 0);
    jobs.recordIssue(
        JobKind::OptimiseCloud, u"Optimising cloud storage didn't finish. Your files are safe; you can try again."_s);
}
