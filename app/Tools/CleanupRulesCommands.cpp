/*
 * Prints the cleanup rules of a configuration file, runs the cleanup discovery or applies a
 * decision to a generated rule, and reports the cloud usage of folders. Both cleanup paths wait
 * for the shared jobs store to load, hand it to a CleanupCoordinator and flush it before
 * returning. Work that answers by signal is connected first, then started, then awaited in
 * processEventsUntil. Records go out as tab-separated lines.
 */
#include "CleanupRulesCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include "CleanupRules/CleanupCoordinator.h"
#include "CleanupRules/CleanupDiscovery.h"
#include "CleanupRules/CloudUsageProbe.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "CleanupRules/RulesArray.h"
#include "Foundation/BackgroundJobsStore.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr const char16_t *kRulesUsage = u"rules list [<config>]";
constexpr const char16_t *kCleanupUsage = u"cleanup run [--propose-only] | cleanup approve|dismiss|restore <id>";
constexpr const char16_t *kCloudUsage = u"cloud-usage <path>...";

QByteArray columnsLine(const QStringList &columns)
{
    return columns.join(u'\t').toUtf8() + '\n';
}

// One row a line: manual or auto, then the five columns, tab-separated.
QByteArray rowLine(const QString &part, const RuleRow &row)
{
    return columnsLine({ part, row.action, row.source, row.dest, QString::number(row.ageDays), row.extras });
}

int rules(const QStringList &arguments)
{
    if (arguments.isEmpty() || arguments.first() != u"list"_s || arguments.size() > 2) {
        printError(u"usage: velmora-tool "_s + QString::fromUtf16(kRulesUsage));
        return kUsageExit;
    }
    // HOME from the environment comes first and Qt's home directory is used only when that
    // variable is unset, so the command follows a HOME set for it.
    const QString config = arguments.size() == 2
        ? arguments.at(1)
        : qEnvironmentVariable("HOME", QDir::homePath()) + u"/.velmora/velmora.conf"_s;
    RulesArray array(config);
    array.load();
    // Checked before the rows are printed, so a failed load gives the error alone and no partial
    // list.
    if (array.lastError()) {
        printError(*array.lastError());
        return 1;
    }
    for (const RuleRow &row : array.rows())
        printOut(rowLine(u"manual"_s, row));
    for (const RuleRow &row : array.autoRows())
        printOut(rowLine(u"auto"_s, row));
    return 0;
}

// Sleeps until an event arrives and then tests again, so the condition has to change along with an
// event on this thread. A condition that already holds returns without waiting.
void processEventsUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The shared jobs store once its file is read, so a run recorded now is not replaced by it.
BackgroundJobsStore &loadedJobs()
{
    BackgroundJobsStore &jobs = BackgroundJobsStore::shared();
    processEventsUntil([&jobs] { return jobs.initialLoadComplete(); });
    return jobs;
}

int cleanupRun(bool proposeOnly)
{
    BackgroundJobsStore &jobs = loadedJobs();
    CleanupCoordinator::Options options;
    options.jobs = &jobs;
    // Set only for --propose-only; otherwise the coordinator gets the default its options come
    // with.
    if (proposeOnly)
        options.proposeOnly = [] {
            return true;
        };
    CleanupCoordinator coordinator(std::move(options));
    QList<CleanupSource> sources;
    bool finished = false;
    // Connected before run, so a finish announced inside run is caught too. The sources are copied
    // because they are printed after the signal has passed.
    QObject::connect(&coordinator, &CleanupCoordinator::runFinished, [&](const QList<CleanupSource> &reviewed) {
        sources = reviewed;
        finished = true;
    });
    coordinator.run();
    processEventsUntil([&finished] { return finished; });
    for (const CleanupSource &source : sources)
        printOut(columnsLine({ rawValue(source.category), QString::number(source.bytes), source.path }));
    // Goes through all the rules in the coordinator's store, not a list of what this run added.
    for (const GeneratedRule &rule : coordinator.store().rules())
        printOut(columnsLine({ rawValue(rule.status), QString::number(int(rule.tier)), rule.id }));
    printOut(coordinator.reviewSummary().toUtf8() + '\n');
    // The job entry and its summary may each be absent, and then this line is left out.
    const auto job = jobs.jobs().find(JobKind::CleanupDiscovery);
    if (job != jobs.jobs().end() && job->second.lastSummary)
        printOut(job->second.lastSummary->toUtf8() + '\n');
    jobs.flushNow();
    return 0;
}

// Applies the decision to the shared store first, then gives that same store to a coordinator made
// only to write the rules file, so the file is written from the new state. cleanup lets just three
// words through, which is why the last branch can stand for restore. The id is not checked here;
// the exit status tells whether the file was written.
int cleanupDecide(const QString &decision, const QString &id)
{
    BackgroundJobsStore &jobs = loadedJobs();
    GeneratedRulesStore &store = GeneratedRulesStore::shared();
    if (decision == u"approve"_s)
        store.setStatus(GeneratedRuleStatus::Approved, id);
    else if (decision == u"dismiss"_s)
        store.dismiss(id);
    else
        store.restore(id);
    CleanupCoordinator::Options options;
    options.store = &store;
    options.jobs = &jobs;
    CleanupCoordinator coordinator(std::move(options));
    const bool written = coordinator.writeRulesFile();
    jobs.flushNow();
    if (written)
        return 0;
    printError(u"Couldn't update the rules file. "_s + CleanupCoordinator::configPath());
    return 1;
}

int cleanup(const QStringList &arguments)
{
    // With at most two arguments and the second one checked, a count of 2 can only mean
    // --propose-only, so the count is passed as the flag.
    if (arguments.value(0) == u"run"_s && arguments.size() <= 2
        && (arguments.size() == 1 || arguments.at(1) == u"--propose-only"_s))
        return cleanupRun(arguments.size() == 2);
    static const QStringList kDecisions = { u"approve"_s, u"dismiss"_s, u"restore"_s };
    if (arguments.size() == 2 && kDecisions.contains(arguments.first()))
        return cleanupDecide(arguments.first(), arguments.at(1));
    printError(u"usage: velmora-tool "_s + QString::fromUtf16(kCleanupUsage));
    return kUsageExit;
}

int cloudUsage(const QStringList &paths)
{
    if (paths.isEmpty()) {
        printError(u"usage: velmora-tool "_s + QString::fromUtf16(kCloudUsage));
        return kUsageExit;
    }
    CloudUsageProbe probe;
    bool published = false;
    QObject::connect(&probe, &CloudUsageProbe::lastRefreshChanged, [&published] { published = true; });
    probe.refresh(paths);
    processEventsUntil([&published] { return published; });
    // Follows the arguments and not the probe's map, so the lines keep the order given and a path
    // without a size still gets its line, with "-" in the first column.
    for (const QString &path : paths) {
        const std::optional<qint64> bytes = probe.sizesByPath().value(path);
        printOut(columnsLine({ bytes ? QString::number(*bytes) : u"-"_s, path }));
    }
    return 0;
}

} // namespace

std::vector<ToolCommand> cleanupRulesCommands()
{
    return {
        ToolCommand { u"cleanup"_s, QString::fromUtf16(kCleanupUsage), cleanup },
        ToolCommand { u"cloud-usage"_s, QString::fromUtf16(kCloudUsage), cloudUsage },
        ToolCommand { u"rules"_s, QString::fromUtf16(kRulesUsage), rules },
    };
}
