/*
 * Runs the space jobs and configuration checks from the command line and prints what they report.
 * The two script runs share one path: the job store is loaded, the shared runner is started, and
 * streamSpaceRun prints the output, waits for the end and reports the final state as JSON. The
 * store must be loaded before the run starts, because the run's record is added to what the store
 * holds. Steps that finish later are put in sequence by turning the event loop until a future, a
 * runner or a flag says they are done.
 */
#include "SpaceCommands.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <nlohmann/json.hpp>

#include "Foundation/BackgroundJobsStore.h"
#include "Space/FreeSpaceResult.h"
#include "Space/FreeSpaceRunner.h"
#include "Service/StatusModel.h"
#include "Space/ICloudOptimiser.h"
#include "Space/SpotlightHelper.h"
#include "Space/VerifyConfigurationModel.h"

using namespace Qt::StringLiterals;

namespace
{

// The job store as the file holds it, so the run's record adds to the stored one.
void loadSpaceJobStore()
{
    QFuture<void> loading = BackgroundJobsStore::shared().load();
    while (!loading.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// An absent time becomes JSON null instead of a missing key, so a reader finds the same keys
// whether or not the run ever started.
nlohmann::ordered_json optionalTime(const std::optional<QDateTime> &when)
{
    return when ? nlohmann::ordered_json(when->toString(Qt::ISODateWithMs).toStdString()) : nlohmann::ordered_json();
}

// Streams a run's output as it arrives, waits for its end, then prints the final state and
// the kind's job record as one JSON line and flushes the store. The script's status, or 1
// when it could not start.
int streamSpaceRun(ScriptRun &runner, JobKind kind, nlohmann::ordered_json state)
{
    QObject::connect(&runner, &ScriptRun::outputAppended, &runner, [](const QString &text) { printOut(text.toUtf8()); });
    // A launch failure has ended the run already; its text is all there is.
    if (!runner.isRunning())
        printOut(runner.output().toUtf8());
    // The event loop has to turn here: the runner's output and its end can only arrive while
    // events are delivered.
    while (runner.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // These fields are added behind whatever the caller put into `state`. ordered_json keeps
    // insertion order, so an optimiser run's line begins with targetPath.
    state["isRunning"] = runner.isRunning();
    state["exitCode"] = runner.exitCode() ? nlohmann::ordered_json(*runner.exitCode()) : nlohmann::ordered_json();
    state["startedAt"] = optionalTime(runner.startedAt());
    state["finishedAt"] = optionalTime(runner.finishedAt());
    BackgroundJobsStore &jobs = BackgroundJobsStore::shared();
    // Looked up only after the run has ended, so the record it leaves can be found. A kind without
    // a record is written as null.
    const auto record = jobs.jobs().find(kind);
    state["job"] = record == jobs.jobs().end() ? nlohmann::ordered_json() : record->second.toJson();
    printOut(QByteArray::fromStdString(state.dump()) + '\n');
    jobs.flushNow();
    // No code and -1 both become 1, because a process status holds only eight bits and -1 would
    // reach the shell as 255. Other codes pass through: a script that ends with 3 makes this
    // command end with 3.
    const std::optional<int> code = runner.exitCode();
    return !code || *code == -1 ? 1 : *code;
}

// Every entry must stay a pair that starts with a string: nlohmann::json builds an object from
// such a list only if all entries have that form, and an array otherwise. The last two values are
// computed by the summary's methods, the others are its stored fields.
nlohmann::ordered_json summaryJson(const FreeSpaceSummary &s)
{
    return {
        { "startedAt", s.startedAt.toStdString() },
        { "finishedAt", s.finishedAt.toStdString() },
        { "beforeFreeGB", s.beforeFreeGB },
        { "afterFreeGB", s.afterFreeGB },
        { "deltaGB", s.deltaGB },
        { "beforeFreeBytes", s.beforeFreeBytes },
        { "afterFreeBytes", s.afterFreeBytes },
        { "deltaBytes", s.deltaBytes },
        { "filesMoved", s.filesMoved },
        { "cachesCleaned", s.cachesCleaned },
        { "bytesMoved", s.bytesMoved },
        { "bytesCleaned", s.bytesCleaned },
        { "cloudBytesFreed", s.cloudBytesFreed },
        { "appsGB", s.appsGB },
        { "documentsGB", s.documentsGB },
        { "desktopGB", s.desktopGB },
        { "apfsSnapshotCount", s.apfsSnapshotCount },
        { "userHasCacheRule", s.userHasCacheRule },
        { "totalFreedBytes", s.totalFreedBytes() },
        { "headline", s.headline().toStdString() },
    };
}

// The only caller that passes an empty state object, as the run has no parameters to report.
int runFreeSpaceCommand(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool free-space"_s);
        return kUsageExit;
    }
    loadSpaceJobStore();
    FreeSpaceRunner &runner = FreeSpaceRunner::shared();
    runner.run();
    return streamSpaceRun(runner, JobKind::FreeUpSpace, nlohmann::ordered_json::object());
}

int runOptimiseCloudCommand(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        printError(u"usage: velmora-tool optimize-cloud <folder>"_s);
        return kUsageExit;
    }
    // The raw bytes are checked because `arguments` already holds the decoded text, in which a
    // changed name can no longer be noticed. Without this the script could be pointed at a
    // different folder from the one typed. The check comes before the store is loaded or anything
    // is started.
    if (!isRepresentablePath(rawToolArguments().value(0))) {
        printError(u"optimize-cloud: the folder's name cannot be passed on unchanged"_s);
        return kUsageExit;
    }
    loadSpaceJobStore();
    ICloudOptimiser &optimiser = ICloudOptimiser::shared();
    optimiser.run(arguments.first());
    nlohmann::ordered_json state = nlohmann::ordered_json::object();
    state["targetPath"] = arguments.first().toStdString();
    return streamSpaceRun(optimiser, JobKind::OptimiseCloud, std::move(state));
}

// Reads the stored result without starting a run. The exit status is 0 even when there is no
// result; `latest` is null then, so callers have to look at the JSON.
int runFreeSpaceResultCommand(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool free-space-result"_s);
        return kUsageExit;
    }
    FreeSpaceResult &result = FreeSpaceResult::shared();
    result.reload();
    const std::optional<FreeSpaceSummary> latest = result.latest();
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["latest"] = latest ? summaryJson(*latest) : nlohmann::ordered_json();
    out["hasUnacknowledgedResult"] = result.hasUnacknowledgedResult();
    printOut(QByteArray::fromStdString(out.dump()) + '\n');
    return 0;
}

// Takes the flag by reference, since a callback sets the caller's variable while this loop
// delivers events. A copy would stay false and the loop would never end.
void waitForSpaceStep(const bool &done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// There is no default case, so compilers that check switches over enums can point out a new kind.
// Until it gets its own case, such a kind would print as "checking".
QString verifyStateWord(VerifyConfigurationModel::CheckStatus::Kind kind)
{
    using Kind = VerifyConfigurationModel::CheckStatus::Kind;
    switch (kind) {
    case Kind::Ok: return u"ok"_s;
    case Kind::Repaired: return u"repaired"_s;
    case Kind::NeedsAttention: return u"needsAttention"_s;
    case Kind::CouldNotCheck: return u"couldNotCheck"_s;
    case Kind::Pending: return u"pending"_s;
    case Kind::Checking: break;
    }
    return u"checking"_s;
}

// One sweep (and "Fix all" after it), printed as one line per row and the summary; or the
// discard of unfinished app moves, printed as its summary. 1 when something needs attention.
int runVerifyCommand(const QStringList &arguments)
{
    // The whole list is compared, so each option is accepted only alone. With both given, the list
    // has two entries, neither flag is true and the usage error follows.
    const bool fix = arguments == QStringList { u"--fix-all"_s };
    const bool discard = arguments == QStringList { u"--discard"_s };
    if (!arguments.isEmpty() && !fix && !discard) {
        printError(u"usage: velmora-tool verify [--fix-all | --discard]"_s);
        return kUsageExit;
    }
    VerifyConfigurationModel &model = VerifyConfigurationModel::shared();
    // Discarding skips the sweep. It performs the one action, waits for its text, and then checks
    // the same row again, because the text alone does not tell whether anything is left.
    if (discard) {
        bool done = false;
        model.perform(u"discard"_s, u"appRelocator"_s, [&done](const std::optional<QString> &text) {
            printOut((text.value_or(QString()) + u'\n').toUtf8());
            done = true;
        });
        waitForSpaceStep(done);
        // What is left for Resume still needs attention.
        bool checked = false;
        bool left = false;
        model.runCheck(u"appRelocator"_s, [&](const VerifyConfigurationModel::CheckStatus &row) {
            left = row.kind == VerifyConfigurationModel::CheckStatus::Kind::NeedsAttention;
            checked = true;
        });
        waitForSpaceStep(checked);
        return left ? 1 : 0;
    }
    // The status is read to its end before the model gets it, so the sweep does not begin on a
    // status that is still being fetched.
    StatusModel status;
    bool read = false;
    status.refresh([&read] { read = true; });
    waitForSpaceStep(read);
    model.setStatusModel(&status);
    bool swept = false;
    model.runAll([&swept] { swept = true; });
    waitForSpaceStep(swept);
    // Fixing comes after the complete sweep, so it works from the states just found. The rows
    // printed below are read after the fix and show its outcome.
    if (fix) {
        bool fixed = false;
        model.fixAll([&fixed] { fixed = true; });
        waitForSpaceStep(fixed);
    }
    QString out;
    // A row has three tab-separated columns (id, state word, detail) and a fourth only when the
    // model holds an action message for that id. The summary line comes last and has no id column.
    for (const VerifyConfigurationModel::Check &check : model.checks()) {
        out += check.id + u'\t' + verifyStateWord(check.status.kind) + u'\t' + check.status.detail;
        if (const auto toast = model.actionToastByRow().constFind(check.id); toast != model.actionToastByRow().constEnd())
            out += u'\t' + *toast;
        out += u'\n';
    }
    out += model.summaryText() + u'\n';
    printOut(out.toUtf8());
    // Only the needsAttention count decides the status, so a row that is merely "couldNotCheck"
    // shows in the output but does not by itself turn the result into 1.
    return model.statusCounts().needsAttention > 0 ? 1 : 0;
}

// Search indexing off for the volume holding <path>, as administrator. Nothing printed on
// success; the error's sentence and 1 on failure.
int runSpotlightOffCommand(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        printError(u"usage: velmora-tool spotlight-off <path>"_s);
        return kUsageExit;
    }
    if (!isRepresentablePath(rawToolArguments().value(0))) {
        printError(u"spotlight-off: the path's name cannot be passed on unchanged"_s);
        return kUsageExit;
    }
    // The switch runs behind a future. Its result is read only after the loop below has seen it
    // finish, while events keep being delivered in the meantime.
    QFuture<Result<void, SpotlightFailure>> switching = SpotlightHelper::disableSpotlight(arguments.first());
    while (!switching.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const Result<void, SpotlightFailure> result = switching.result();
    if (result.ok())
        return 0;
    printError(errorDescription(result.error()));
    return 1;
}

} // namespace

std::vector<ToolCommand> spaceCommands()
{
    // Each usage string is repeated in the matching function's error line, so the two have to be
    // changed together.
    return {
        { u"free-space"_s, u"free-space"_s, runFreeSpaceCommand },
        { u"optimize-cloud"_s, u"optimize-cloud <folder>"_s, runOptimiseCloudCommand },
        { u"free-space-result"_s, u"free-space-result"_s, runFreeSpaceResultCommand },
        { u"verify"_s, u"verify [--fix-all | --discard]"_s, runVerifyCommand },
        { u"spotlight-off"_s, u"spotlight-off <path>"_s, runSpotlightOffCommand },
    };
}
