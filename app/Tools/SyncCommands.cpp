/*
 * Adds, lists, schedules and runs sync jobs from the command line. Adding, listing and ticking use
 * a manager that has no slot to run anything, so they only change or print the queue and then
 * return. Running uses a manager with the standard options, prints state changes and log lines as
 * its signals arrive, and stays in the application's event loop until no job is waiting or active,
 * a termination request comes or the time limit passes. Its exit status sums up how the jobs that
 * ended during the run went.
 */
#include "SyncCommands.h"

#include <csignal>
#include <map>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>

#include "Cloud/RcloneClient.h"
#include "Cloud/RemoteManager.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/TransferEventStore.h"
#include "Platform/AppLifecycle.h"
#include "RelocationCommands.h"
#include "Transfers/SyncManager.h"

using namespace Qt::StringLiterals;

namespace
{

// Exit statuses of `sync run`. A failed job outranks a canceled one, and a timeout is reported as
// such whatever the jobs did before it.
constexpr int kFailedExit = 1;
constexpr int kCanceledExit = 2;
constexpr int kTimeoutExit = 3;

const QString kSyncUsage =
    u"sync add <mode> <source> <destination> [--bwlimit L] [--transfers N] [--checkers N] "
    "[--dry-run] [--resync] [--schedule none|hourly:N|daily:HH:MM|weekly:D:HH:MM|monthly:D:HH:MM] "
    "[--purge-source] [--file-item] | sync list | sync tick | sync run [--timeout S]"_s;

// Prints one line. Control bytes are escaped before the newline is added, so that newline stays a
// real line end while those inside a path or log line do not split the output.
void say(const QString &text)
{
    printOut(escapeControlBytes(text.toUtf8()) + '\n');
}

// Turns the event loop until the future has finished.
void loopUntilFinished(QFuture<void> future)
{
    if (future.isFinished())
        return;
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    // Connected before the future is set, so the finish cannot slip by unnoticed. The second
    // isFinished() check skips the loop if the future finished meanwhile; if it finishes after
    // that check, the watcher's signal is delivered inside the loop and ends it.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
}

// The command line as the application builds it: the accounts known (their types choose
// --checksum) and the program's flags asked.
void prepareCommandLines()
{
    // Starts as a finished future, so the last wait returns at once when no rclone is found.
    // Otherwise the probe is already under way while the accounts are refreshed. Its bool is
    // dropped, since only its completion matters here.
    QFuture<void> probed = QtFuture::makeReadyFuture();
    if (const std::optional<QString> rclone = RcloneClient::locateRclone())
        probed = RcloneClient::probePartialSuffix(*rclone).then([](bool) {});
    loopUntilFinished(RemoteManager::shared().refreshAccounts());
    loopUntilFinished(probed);
}

// The whole text must be a decimal number: "12" gives 12, while "12x" and an empty text give
// nothing. Negative numbers parse too, which is why the timeout tests the sign itself.
std::optional<qint64> parsedNumber(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// none, hourly:N, daily:HH:MM, weekly:D:HH:MM (1 = Sunday) or monthly:D:HH:MM.
std::optional<Schedule> scheduleOf(const QString &text)
{
    // split() returns at least one part even for an empty text, so reading part 0 below is valid.
    // The parts after it must all be numbers, or the whole schedule is refused.
    const QStringList parts = text.split(u':');
    QList<qint64> values;
    for (const QString &part : parts.mid(1)) {
        const std::optional<qint64> value = parsedNumber(part);
        if (!value)
            return std::nullopt;
        values.append(*value);
    }
    // The kind and the number of values must both match. "weekly:2:09:30" gives the values 2, 9
    // and 30 and becomes weekly(2, 9, 30); "daily:9" has one value instead of two and gives
    // nothing, as does "none:1".
    const QString &kind = parts.at(0);
    if (kind == u"none"_s && values.isEmpty())
        return Schedule::none();
    if (kind == u"hourly"_s && values.size() == 1)
        return Schedule::hourly(values[0]);
    if (kind == u"daily"_s && values.size() == 2)
        return Schedule::daily(values[0], values[1]);
    if (kind == u"weekly"_s && values.size() == 3)
        return Schedule::weekly(values[0], values[1], values[2]);
    if (kind == u"monthly"_s && values.size() == 3)
        return Schedule::monthly(values[0], values[1], values[2]);
    return std::nullopt;
}

// A manager over the home's jobs file that starts nothing by itself: with no slot, an added
// or scheduled job stays queued for `sync run`.
std::unique_ptr<SyncManager> holdingManager()
{
    SyncManager::Options options = SyncManager::Options::standard();
    options.startServices = false;
    options.maxConcurrent = 0;
    auto manager = std::make_unique<SyncManager>(options);
    manager->load();
    return manager;
}

int syncUsage()
{
    printError(u"usage: velmora-tool "_s + kSyncUsage);
    return kUsageExit;
}

// Builds the job completely from the arguments before a manager exists, so a bad mode, option or
// value returns without touching the queue. The first three arguments are positional and options
// start at index 3.
int syncAdd(const QStringList &args)
{
    if (args.size() < 3)
        return syncUsage();
    const std::optional<JobMode> mode = jobModeFromRaw(args[0]);
    if (!mode) {
        printError(u"velmora-tool: unknown mode "_s + args[0] + u" (copy, move, sync_one_way, bisync)"_s);
        return kUsageExit;
    }
    auto job = std::make_shared<SyncJob>(*mode, args[1], args[2]);
    for (qsizetype i = 3; i < args.size(); ++i) {
        const QString &option = args[i];
        // An option that needs a value takes the next argument and moves `i` past it. With four
        // arguments and --bwlimit at index 3, 4 < 4 is false, so no branch matches and the usage
        // error follows.
        const bool hasValue = i + 1 < args.size();
        if (option == u"--dry-run"_s) {
            job->dryRun = true;
        } else if (option == u"--resync"_s) {
            job->bisyncResync = true;
        } else if (option == u"--purge-source"_s) {
            job->postSuccessAction = SyncJob::PostSuccessAction::PurgeSource;
        } else if (option == u"--file-item"_s) {
            job->isFileItem = true;
        } else if (option == u"--bwlimit"_s && hasValue) {
            job->bandwidthLimit = args[++i];
        } else if ((option == u"--transfers"_s || option == u"--checkers"_s) && hasValue) {
            const std::optional<qint64> value = parsedNumber(args[++i]);
            if (!value)
                return syncUsage();
            (option == u"--transfers"_s ? job->transfers : job->checkers) = *value;
        } else if (option == u"--schedule"_s && hasValue) {
            const std::optional<Schedule> schedule = scheduleOf(args[++i]);
            if (!schedule)
                return syncUsage();
            job->schedule = *schedule;
        } else {
            return syncUsage();
        }
    }
    const std::unique_ptr<SyncManager> manager = holdingManager();
    manager->enqueue(job);
    // The job is looked up by its id to learn whether enqueue() took it: a job that was turned
    // away is not in the manager, and the lookup gives null. The state printed is that of the
    // listed job, not of the local one.
    const std::shared_ptr<SyncJob> listed = manager->job(job->id);
    if (!listed) {
        printError(u"velmora-tool: a job with this source, destination and mode is already pending"_s);
        return 1;
    }
    say(job->id.toString(QUuid::WithoutBraces) + u' ' + rawValue(listed->state()));
    return 0;
}

int syncList()
{
    const std::unique_ptr<SyncManager> manager = holdingManager();
    for (const auto &job : manager->jobs()) {
        QString line = job->id.toString(QUuid::WithoutBraces) + u' ' + rawValue(job->state()) + u' '
            + rawValue(job->mode) + u' ' + job->source + u' ' + job->destination;
        // Only the first line of an error message is shown, which keeps the listing to one short
        // line per job.
        if (job->errorMessage)
            line += u" — "_s + job->errorMessage->section(u'\n', 0, 0);
        say(line);
    }
    return 0;
}

int syncTick()
{
    const std::unique_ptr<SyncManager> manager = holdingManager();
    // The count is taken before the schedules are checked, and the difference is the number of
    // runs created. From 4 jobs to 6 it prints 2. The new runs stay queued, as this manager has no
    // slot.
    const qsizetype before = manager->jobs().size();
    manager->checkSchedules();
    say(u"created %1 scheduled run(s)"_s.arg(manager->jobs().size() - before));
    return 0;
}

// True when no job is queued, preparing, running or waiting for its drive, and so also for an
// empty list. A job waiting for a drive that is not there keeps `sync run` alive until the drive
// comes, a termination request or the timeout.
bool nothingLeft(const SyncManager &manager)
{
    return std::none_of(manager.jobs().cbegin(), manager.jobs().cend(), [](const auto &job) {
        const JobState state = job->state();
        return state == JobState::Queued || state == JobState::Preparing || state == JobState::Running
            || state == JobState::WaitingForDrive;
    });
}

int syncRun(const QStringList &args)
{
    std::optional<int> timeoutSeconds;
    if (args.size() == 2 && args[0] == u"--timeout"_s) {
        const std::optional<qint64> seconds = parsedNumber(args[1]);
        if (!seconds || *seconds <= 0)
            return syncUsage();
        timeoutSeconds = int(*seconds);
    } else if (!args.isEmpty()) {
        return syncUsage();
    }
    // Done before the manager exists, so no job can start with a command line built without the
    // account types and the probed flags.
    prepareCommandLines();
    AppLifecycle lifecycle;
    SyncManager manager(SyncManager::Options::standard());
    // How each job that ended during this run ended.
    std::map<QUuid, JobState> ended;
    QObject::connect(&manager, &SyncManager::jobStateChanged, &manager, [&](const QUuid &id, JobState state) {
        say(u"["_s + id.toString(QUuid::WithoutBraces) + u"] state "_s + rawValue(state));
        // Only final states are kept. A job that leaves one again, for example when it is retried,
        // is erased below, so an earlier failure no longer counts once the job completes.
        if (state == JobState::Completed || state == JobState::Failed || state == JobState::Canceled) {
            ended[id] = state;
            // The run's record is written right after its state changes.
            QMetaObject::invokeMethod(
                &manager,
                [id] {
                    const auto &records = BackgroundJobsStore::shared().jobs();
                    const auto record = records.find(JobKind::CloudTransfers);
                    if (record != records.end() && record->second.lastSummary)
                        say(u"["_s + id.toString(QUuid::WithoutBraces) + u"] run: "_s + *record->second.lastSummary);
                },
                Qt::QueuedConnection);
        } else
            ended.erase(id);
    });
    QObject::connect(&manager, &SyncManager::jobLogAppended, &manager, [](const QUuid &id, const QString &line) {
        say(u"["_s + id.toString(QUuid::WithoutBraces) + u"] "_s + line);
    });
    // The map is ordered by job id and not by time, so the result must not depend on order. A
    // failure always sets 1, and a cancellation sets 2 only while the code is 0: canceled then
    // failed gives 1, and so does failed then canceled.
    const auto result = [&ended] {
        int code = 0;
        for (const auto &[id, state] : ended) {
            if (state == JobState::Failed)
                code = kFailedExit;
            else if (state == JobState::Canceled && code == 0)
                code = kCanceledExit;
        }
        return code;
    };
    const auto finishIfDone = [&] {
        // A purge still under way finishes before the process ends.
        if (nothingLeft(manager) && !manager.purgeInProgress())
            QCoreApplication::exit(result());
    };
    // Queued, so the check runs after the code that emitted the signal has returned and sees the
    // manager's settled state, not one in the middle of a change.
    QObject::connect(&manager, &SyncManager::changed, &manager, finishIfDone, Qt::QueuedConnection);
    // The jobs are stopped before the loop is told to exit, and the status is kTerminatedExit even
    // if a job has already failed.
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &manager, [&manager](int) {
        manager.stopAllForQuit();
        QCoreApplication::exit(kTerminatedExit);
    });
    QTimer deadline;
    if (timeoutSeconds) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &manager, [&manager] {
            manager.stopAllForQuit();
            QCoreApplication::exit(kTimeoutExit);
        });
        deadline.start(*timeoutSeconds * 1000);
    }
    manager.processQueue();
    // Covers a queue with nothing to run, where no change signal might ever come and exec() would
    // wait for good. It is queued because an exit() called before exec() has started has no
    // effect.
    QMetaObject::invokeMethod(&manager, finishIfDone, Qt::QueuedConnection);
    const int code = QCoreApplication::exec();
    // The run records are written late by design; a headless run ends at once.
    BackgroundJobsStore::flushSharedNow();
    TransferEventStore::flushSharedNow();
    return code;
}

int syncCommand(const QStringList &args)
{
    // `list` and `tick` accept no further arguments, while `add` and `run` get the rest and judge
    // it themselves. Whatever matches no verb ends in the usage error.
    if (args.isEmpty())
        return syncUsage();
    const QString verb = args[0];
    if (verb == u"add"_s)
        return syncAdd(args.mid(1));
    if (verb == u"list"_s && args.size() == 1)
        return syncList();
    if (verb == u"tick"_s && args.size() == 1)
        return syncTick();
    if (verb == u"run"_s)
        return syncRun(args.mid(1));
    return syncUsage();
}

} // namespace

std::vector<ToolCommand> syncCommands()
{
    return { { u"sync"_s, kSyncUsage, syncCommand } };
}
