// The run of one job: SyncManager's start, the output it follows, the end it records and the
// removal of the source after success.
#include "Transfers/SyncManager.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QtConcurrent>

#include "Cloud/RcloneClient.h"
#include "Foundation/HeartbeatManager.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/RecordJson.h"
#include "Foundation/ThenWhileAlive.h"
#include "Foundation/TransferEventStore.h"
#include "Platform/ByteCountFormatter.h"
#include "Transfers/MoveConflictListing.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kTailLines = 5;
constexpr int kPurgeOutputExcerpt = 300;

// An rclone endpoint inside an account, as the statistics count it.
bool isRemoteEndpoint(const QString &location)
{
    // "gdrive:photos" counts as remote, "/data/a:b" does not: a leading slash marks a local path
    // even when a name in it holds a colon.
    return location.contains(u':') && !location.startsWith(u'/');
}

// A line rclone printed at info or debug level; anything else counts against removing the source.
bool isQuietLine(const QString &line)
{
    // rclone's JSON log puts the level first; the common lines need no parsing.
    if (line.startsWith(u"{\"level\":\"info\","_s) || line.startsWith(u"{\"level\":\"debug\","_s))
        return true;
    // Reached by lines whose level is not the first key, and by plain text. What does not parse as
    // an object, or has no level, counts as trouble, so an unknown line keeps the source rather
    // than letting it be removed.
    const nlohmann::json parsed = RecordJson::parse(line.toUtf8());
    if (parsed.is_discarded() || !parsed.is_object())
        return false;
    const std::optional<QString> level = RecordJson::string(parsed, "level");
    return level == u"info"_s || level == u"debug"_s;
}

// A link anywhere in a local source: rclone skips links, so what they lead to was never copied.
bool localTreeHoldsLink(const QString &source)
{
    // The link test comes before isDir(), which follows links: a source that is itself a link to a
    // folder would otherwise pass as a plain folder.
    const QFileInfo root(source);
    if (root.isSymLink())
        return true;
    if (!root.isDir())
        return false;
    // Hidden and System widen the walk to dot files and to links whose target is gone. Without
    // FollowSymlinks the walk reports a linked folder but does not enter it, so a link loop cannot
    // trap it.
    QDirIterator walk(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        if (walk.fileInfo().isSymLink())
            return true;
    }
    return false;
}

// What the removal worker brings back to the main thread. When skipped holds a reason, no removal
// was tried and the other two fields say nothing.
struct PurgeOutcome {
    std::optional<QString> skipped;
    bool ok = false;
    QString output;
};

// The folders under a moved local folder, and the folder itself, that the move left empty,
// deepest first. Links are not followed and rmdir removes no folder that still holds anything
// (a file rclone left, say), so nothing but empty folders goes. The count removed.
int removeEmptiedFolders(const QString &root)
{
    namespace fs = std::filesystem;
    const fs::path top(QFile::encodeName(root).toStdString());
    std::error_code error;
    // symlink_status looks at the path itself, so a root that is a link is refused along with one
    // that is missing or a file.
    if (!fs::is_directory(fs::symlink_status(top, error)))
        return 0;
    std::vector<fs::path> folders;
    fs::recursive_directory_iterator walk(top, fs::directory_options::skip_permission_denied, error);
    // An error while stepping ends the walk, and the folders found up to then are still tried. The
    // status check below has its own error code, so one unreadable entry does not stop the rest.
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        std::error_code statError;
        if (fs::is_directory(walk->symlink_status(statError)) && !statError)
            folders.push_back(walk->path());
    }
    // A folder's path is longer than that of the folder holding it, so sorting by length puts
    // children first: "/m/a/b" goes before "/m/a", which rmdir could not remove while b was still
    // inside.
    std::sort(folders.begin(), folders.end(), [](const fs::path &a, const fs::path &b) {
        return a.native().size() > b.native().size();
    });
    // Added after the sort, since the root can be empty only once the folders under it are gone.
    folders.push_back(top);
    int removed = 0;
    for (const fs::path &folder : folders) {
        if (::rmdir(folder.c_str()) == 0)
            ++removed;
    }
    return removed;
}

QString byteText(qint64 bytes)
{
    ByteCountFormatter formatter;
    formatter.countStyle = ByteCountFormatter::CountStyle::File;
    formatter.smallestUnit = ByteCountFormatter::Unit::Bytes;
    formatter.largestUnit = ByteCountFormatter::Unit::GB;
    return formatter.string(bytes);
}

} // namespace

// This and the two getters below prefer the store given in the options and otherwise look up the
// shared one at the time of the call, so a manager with its own stores leaves the shared ones
// alone.
BackgroundJobsStore &SyncManager::backgroundJobs() const
{
    return m_options.backgroundJobs ? *m_options.backgroundJobs : BackgroundJobsStore::shared();
}

TransferEventStore &SyncManager::transferEvents() const
{
    return m_options.transferEvents ? *m_options.transferEvents : TransferEventStore::shared();
}

HeartbeatManager &SyncManager::heartbeat() const
{
    return m_options.heartbeat ? *m_options.heartbeat : HeartbeatManager::shared();
}

void SyncManager::startJob(const std::shared_ptr<SyncJob> &job)
{
    // What an earlier run of the same job found no longer holds. Left in place, the old list would
    // make handleJobExit end a clean new run as one with conflicts.
    job->keptConflicts.clear();
    if (!job->conflictFilterFile.isEmpty())
        QFile::remove(std::exchange(job->conflictFilterFile, QString()));
    // Only a move with --update skips files (and rclone then deletes them from the source).
    if (job->mode == JobMode::Move && !job->resumesStoppedRun && !job->overwritesSameNames && !job->dryRun) {
        prepareMove(job);
        return;
    }
    launchJob(job);
}

void SyncManager::prepareMove(const std::shared_ptr<SyncJob> &job)
{
    // The state is set and saved before the listing begins, and the listing's continuation goes on
    // only if it still finds Preparing.
    setState(*job, JobState::Preparing);
    job->clearLog();
    save();
    const std::optional<QString> rclone = RcloneClient::locateRclone();
    if (!rclone) {
        launchJob(job); // fails there, with its own text
        return;
    }
    // The worker gets copies of the values it needs and not the job, which belongs to the main
    // thread and may change while the listing runs.
    QFuture<MoveConflictListing::Conflicts> listing = QtConcurrent::run(
        [rclone = *rclone, source = job->source, destination = job->destination, file = job->isFileItem] {
            return MoveConflictListing::unsentFiles(rclone, source, destination, file);
        });
    thenWhileAlive(listing, this, [this, job](MoveConflictListing::Conflicts found) {
        // The job may have been paused or cancelled during the listing. Its new state stands and
        // nothing is launched, but the queue is run again for the jobs still waiting.
        if (job->state() != JobState::Preparing || m_quitting) {
            processQueue();
            return;
        }
        // Without a complete answer it is unknown which files the move would skip and then delete,
        // so the job fails before anything is moved.
        if (found.problem) {
            setState(*job, JobState::Failed);
            job->errorMessage = *found.problem;
            job->completedAt = now();
            save();
            processQueue();
            return;
        }
        // Kept on the job until the run ends: handleJobExit reads it to tell a full move from one
        // that left files behind, even when rclone exits with 0.
        job->keptConflicts = found.paths;
        if (!found.paths.isEmpty()) {
            job->appendLog(u"Left at the source, newer at the destination: "_s + found.paths.join(u", "_s), kLogCap);
            const std::optional<QString> filter =
                job->isFileItem ? std::nullopt : MoveConflictListing::writeFilter(found.paths);
            if (!filter) {
                // A single file, or names no filter can hold: nothing is moved.
                endWithConflicts(*job);
                job->completedAt = now();
                save();
                processQueue();
                return;
            }
            job->conflictFilterFile = *filter;
        }
        launchJob(job);
    });
}

void SyncManager::endWithConflicts(SyncJob &run)
{
    // Called for a move that was never launched and for one that ended with exit code 0. Both
    // count as failed, which also keeps handleJobExit from removing the source. The caller sets
    // completedAt and saves.
    setState(run, JobState::Failed);
    const qsizetype count = run.keptConflicts.size();
    // With seven conflicts the message counts 7, names the first five and closes with "…".
    QStringList shown = run.keptConflicts.mid(0, 5);
    if (count > 5)
        shown.append(u"…"_s);
    run.errorMessage = QString::number(count) + (count == 1 ? u" file was"_s : u" files were"_s)
        + u" left at the source, since the destination holds a newer version ("_s + shown.join(u", "_s)
        + u"). Everything else was moved. Compare them, then move or remove them yourself."_s;
    // Said only of files that still stand there: one the run took after all is named as gone.
    QStringList gone;
    if (run.mode == JobMode::Move && !run.dryRun && !isRemoteEndpoint(run.source)) {
        for (const QString &kept : run.keptConflicts) {
            // A single-file job's source is the file itself, while a folder's conflicts are named
            // relative to the source.
            const QString path = run.isFileItem ? run.source : run.source + u'/' + kept;
            // exists() follows links and is false for one whose target is gone, so isSymLink() is
            // asked as well: such a link still stands at the source.
            if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
                gone.append(kept);
        }
    }
    // The loss is put in front of the usual text, so it comes first in the error message and in
    // both records made from it below.
    if (!gone.isEmpty())
        run.errorMessage = QString::number(gone.size()) + (gone.size() == 1 ? u" file"_s : u" files"_s)
            + u" that should have been left at the source, since the destination holds a newer version, "_s
            + (gone.size() == 1 ? u"is"_s : u"are"_s) + u" gone from it ("_s + gone.mid(0, 5).join(u", "_s)
            + (gone.size() > 5 ? u", …"_s : QString()) + u"); only the destination's version is left. "_s + *run.errorMessage;
    backgroundJobs().recordRun(JobKind::CloudTransfers, JobOutcome::Failed, *run.errorMessage, 0, 0);
    backgroundJobs().recordIssue(JobKind::CloudTransfers, *run.errorMessage, run.source);
}

void SyncManager::launchJob(const std::shared_ptr<SyncJob> &job)
{
    setState(*job, JobState::Running);
    job->startedAt = now();
    job->clearLog();
    save();
    backgroundJobs().insertRunningKind(JobKind::CloudTransfers);
    // The count must exist before rclone starts, because appendLog counts trouble only for jobs
    // that have an entry here.
    m_troubleLines[job->id] = 0;

    // The callbacks hold the manager weakly and the job by id. Each queued call checks the guard
    // again when it runs, and the methods look the id up in the list, so a job removed meanwhile
    // is not touched.
    const QPointer<SyncManager> guard(this);
    const QUuid id = job->id;
    // rclone logs a line per file: the lines that arrive before the event loop turns again go
    // over in one call, not one call each. The process lives on this thread, as does the list.
    auto unsent = std::make_shared<QStringList>();
    const auto started = RcloneClient::startTransfer(
        *job,
        [guard, id](const JobProgress &progress) {
            QMetaObject::invokeMethod(
                guard, [guard, id, progress] { if (guard) guard->applyProgress(progress, id); }, Qt::QueuedConnection);
        },
        [guard, id, unsent](const QString &line) {
            unsent->append(line);
            // The first line of a batch queues the call and later ones just join the list. If 40
            // lines arrive before the loop turns, one call delivers all 40. Emptying the list
            // there lets the next line queue a new call.
            if (unsent->size() > 1)
                return;
            QMetaObject::invokeMethod(
                guard,
                [guard, id, unsent] {
                    const QStringList lines = std::exchange(*unsent, {});
                    for (const QString &line : lines) {
                        if (guard)
                            guard->appendLog(line, id);
                    }
                },
                Qt::QueuedConnection);
        },
        [guard, id](int status, bool signalled) {
            QMetaObject::invokeMethod(
                guard,
                [guard, id, status, signalled] { if (guard) guard->handleJobExit(id, status, signalled); },
                Qt::QueuedConnection);
        },
        this);
    // No process exists, so handleJobExit will not run for this job: its failure, its end time and
    // the turn of the queue are dealt with here.
    if (!started) {
        m_troubleLines.erase(id);
        setState(*job, JobState::Failed);
        job->errorMessage = message(started.error());
        job->completedAt = now();
        save();
        processQueue();
        return;
    }
    // The exit arrives as a queued call, so it cannot be handled before the process is entered
    // here, even if rclone ends at once.
    m_processes[id] = started.value();
}

void SyncManager::applyProgress(const JobProgress &progress, const QUuid &jobID)
{
    // Progress may still be queued when its job leaves the list; it is then dropped.
    if (const auto listed = job(jobID))
        listed->setProgress(progress);
}

void SyncManager::appendLog(const QString &line, const QUuid &jobID)
{
    const auto listed = job(jobID);
    if (!listed)
        return;
    // Counted apart from the stored log, so the decision about the source does not depend on how
    // many lines the log keeps.
    if (const auto counted = m_troubleLines.find(jobID); counted != m_troubleLines.end() && !isQuietLine(line))
        ++counted->second;
    listed->appendLog(line, kLogCap);
}

void SyncManager::handleJobExit(const QUuid &jobID, int status, bool killedBySignal)
{
    // While quitting, an ending process changes no job: the states stay as they were, with no
    // failure recorded.
    if (m_quitting)
        return;
    const std::shared_ptr<SyncJob> listed = job(jobID);
    // The process is let go even when its job has left the list. deleteLater() is used rather than
    // delete, as the object may still have events pending.
    if (const auto process = m_processes.find(jobID); process != m_processes.end()) {
        if (process->second)
            process->second->deleteLater();
        m_processes.erase(process);
    }
    if (!listed) {
        m_troubleLines.erase(jobID);
        return;
    }
    SyncJob &run = *listed;
    // A paused job's process ends too, but that is not the end of its run: no outcome, end time or
    // history is recorded, and its filter file stays until startJob clears it.
    if (run.state() != JobState::Paused) {
        if (status != 0 && killedBySignal) {
            setState(run, JobState::Canceled);
            backgroundJobs().recordRun(JobKind::CloudTransfers, JobOutcome::Skipped,
                u"A cloud transfer was cancelled."_s, 0, 0);
        } else if (status != 0) {
            // A job whose state was already changed, to Canceled for instance, keeps that state,
            // and its non-zero exit is not reported as a failure.
            if (run.state() == JobState::Running) {
                setState(run, JobState::Failed);
                const QString explained = explainRcloneFailure(status, run.log(), run.destination);
                run.errorMessage = explained;
                // The history gets the short form. For a missing bucket the text is cut at the
                // first blank line followed by "rclone", leaving the opening sentence; the general
                // text has no such break before its own "rclone" and is normally kept whole.
                const qsizetype cut = explained.indexOf(u"\n\nrclone"_s);
                const QString summary = (cut < 0 ? explained : explained.left(cut)).trimmed();
                backgroundJobs().recordRun(JobKind::CloudTransfers, JobOutcome::Failed, summary, 0, 0);
                backgroundJobs().recordIssue(JobKind::CloudTransfers, summary, run.source);
            }
        } else if (!run.keptConflicts.isEmpty()) {
            endWithConflicts(run);
        } else {
            finishSuccessfulRun(run);
        }
        if (!run.conflictFilterFile.isEmpty())
            QFile::remove(std::exchange(run.conflictFilterFile, QString()));
        backgroundJobs().removeRunningKind(JobKind::CloudTransfers);
        run.completedAt = now();
        // A failed or cancelled run keeps the flag, so a resumed move that is started again still
        // goes straight to launchJob without a new listing.
        if (run.state() == JobState::Completed)
            run.resumesStoppedRun = false;
        // Must come before the trouble count is erased below, since purgeSource reads it to decide
        // whether the source may go.
        if (run.state() == JobState::Completed && run.postSuccessAction == SyncJob::PostSuccessAction::PurgeSource)
            purgeSource(listed);
        save();
    }
    m_troubleLines.erase(jobID);
    // Last, when the process entry is gone and the job has its final state, so the queue is judged
    // by what is really still running.
    processQueue();
}

void SyncManager::finishSuccessfulRun(SyncJob &run)
{
    // rclone's own removal of emptied folders leaves the moved folder itself on some backends.
    if (run.mode == JobMode::Move && run.removesEmptiedSourceFolders && !run.isFileItem && !run.dryRun
        && !isRemoteEndpoint(run.source)) {
        if (const int removed = removeEmptiedFolders(run.source))
            run.appendLog(u"Removed "_s + QString::number(removed) + u" emptied source folder(s)."_s, kLogCap);
    }
    setState(run, JobState::Completed);
    JobProgress progress = run.progress();
    // The last progress report may fall short of the total, so a completed job is set to full.
    progress.bytesTransferred = progress.bytesTotal;
    run.setProgress(progress);
    const qint64 bytes = progress.bytesTotal;
    if (bytes > 0) {
        heartbeat().recordDataTransferred(bytes);
        // In means from an account to a local path. Local to remote counts as Out, and so does a
        // transfer between two accounts.
        const bool inward = isRemoteEndpoint(run.source) && !isRemoteEndpoint(run.destination);
        transferEvents().record(
            TransferService::CloudSync, inward ? TransferDirection::In : TransferDirection::Out, bytes);
    }
    // A run with no bytes, such as one that found everything up to date, is still recorded as one
    // finished transfer; just the byte statistics above leave it out.
    const QString summary = bytes < 1 ? u"Finished a cloud transfer."_s
                                      : u"Finished a cloud transfer of "_s + byteText(bytes) + u"."_s;
    backgroundJobs().recordRun(JobKind::CloudTransfers, JobOutcome::Ok, summary, 1, bytes);
}

void SyncManager::purgeSource(const std::shared_ptr<SyncJob> &job)
{
    job->appendLog(u"Post-success: purging source at "_s + job->source + u"…"_s, kLogCap);
    // rclone skips links with a warning and still exits 0; a dry run or a two-way sync copied
    // nothing one-way. Removing the source then would lose what never arrived.
    std::optional<QString> skipped;
    if (job->dryRun)
        skipped = u"this was a dry run."_s;
    else if (job->mode != JobMode::Copy && job->mode != JobMode::SyncOneWay)
        skipped = u"only copy and one-way sync jobs remove their source."_s;
    else if (m_troubleLines[job->id] > 0)
        skipped = u"rclone reported warnings or errors during the transfer."_s;
    // These checks need nothing but the job and the count, so they are settled here; the search
    // for links has to read the whole tree and is left to the worker.
    if (skipped) {
        job->appendLog(u"Source purge skipped: "_s + *skipped, kLogCap);
        return;
    }
    const QString source = job->source;
    const bool fileItem = job->isFileItem;
    const bool local = !isRemoteEndpoint(source);
    QFuture<PurgeOutcome> purge = QtConcurrent::run([source, fileItem, local] {
        // Checked right before the removal and for local sources alone. One link anywhere keeps
        // the whole source, since there is no removal of just the copied part.
        if (local && localTreeHoldsLink(source))
            return PurgeOutcome { u"the source holds symbolic links, which rclone does not copy."_s, false, {} };
        QFuture<RcloneRunResult> removal = fileItem ? RcloneClient::deleteFile(source) : RcloneClient::purge(source);
        removal.waitForFinished();
        // A future that was cancelled finishes without a result, and reading one from it would be
        // an error.
        const RcloneRunResult result = removal.resultCount() > 0 ? removal.result() : RcloneRunResult {};
        return PurgeOutcome { std::nullopt, result.ok, result.output };
    });
    // Raised before the continuation is attached and lowered first thing inside it, on the main
    // thread both times, so the counter needs no lock.
    ++m_purgesRunning;
    // The job is held to the end, listed or not.
    thenWhileAlive(purge, this, [this, job](PurgeOutcome outcome) {
        --m_purgesRunning;
        if (outcome.skipped)
            job->appendLog(u"Source purge skipped: "_s + *outcome.skipped, kLogCap);
        else
            recordPurgeResult(outcome.ok, outcome.output, *job);
        Q_EMIT changed();
    });
}

void SyncManager::recordPurgeResult(bool ok, const QString &output, SyncJob &job)
{
    job.appendLog(ok ? u"Source purged successfully."_s : u"Source purge failed: "_s + output.left(kPurgeOutputExcerpt),
        kLogCap);
}

QString SyncManager::explainRcloneFailure(int status, const QStringList &log, const QString &destination)
{
    // With three log lines the start would be -2, so it is held at 0 and all three are shown.
    const QString tail = log.mid(std::max<qsizetype>(0, log.size() - kTailLines)).join(u'\n');
    const QString general = u"rclone exited with code "_s + QString::number(status) + u". Last log lines:\n"_s + tail;
    // The bucket text is for destinations inside an account, and the error is looked for in the
    // last five lines, not in the whole log.
    if (!tail.contains(u"NoSuchBucket"_s) || !destination.contains(u':'))
        return general;
    // Split at the first colon: "s3:photos/2024" gives the account "s3" and the bucket "photos",
    // while "s3:" leaves the bucket empty and gets the text asking for one.
    const qsizetype colon = destination.indexOf(u':');
    QStringList pieces;
    for (const QString &piece : { destination.left(colon), destination.mid(colon + 1) }) {
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    const QString account = pieces.value(0, u"(unknown)"_s);
    const QString rest = pieces.value(1);
    const QStringList parts = rest.split(u'/', Qt::SkipEmptyParts);
    const QString bucket = parts.value(0);
    const QString detail = bucket.isEmpty()
        ? u"rclone needs a bucket name as the first path component (`remote:bucket/key`)."_s
        : u"rclone parsed `"_s + bucket + u"` as the bucket name, but no bucket with that name exists on `"_s + account
            + u"`."_s;
    // The general text goes last, so the exit code and log lines stay readable in the job's
    // message. handleJobExit cuts its summary out of this layout, so a change to the blank lines
    // changes what the history shows.
    return u"Transfer failed because the S3 bucket couldn't be found.\n\n"_s + detail
        + u"\n\nFix: open Preferences → Accounts → "_s + account
        + u" → Edit, set the **Bucket** field to your actual S3 bucket name, and re-run this transfer. Velmora will "
          u"prepend the bucket on every future path."_s
        + u"\n\n"_s + general;
}
