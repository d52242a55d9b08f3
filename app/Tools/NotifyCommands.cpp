/*
 * Runs one notification drain or one storage check and stays alive until the work that follows has
 * settled. Both commands start asynchronous work and process events through settleWhileBusy.
 * Running out of time is not reported, so apart from usage errors the exit status is 0.
 */
#include "NotifyCommands.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/NotificationDrain.h"
#include "Notifications/StorageWarningMonitor.h"
#include "Platform/UserNotifier.h"

using namespace Qt::StringLiterals;

namespace
{

// Long enough for a notification server that answers, and for one that times out.
constexpr int kSettleMs = 15000;

// Returns nothing, so a caller that must tell a timeout from an end has to test its condition
// again.
void settleWhileBusy(const std::function<bool()> &busy, int limitMs = kSettleMs)
{
    QDeadlineTimer deadline(limitMs);
    while (busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

int notify(const QStringList &arguments)
{
    if (arguments != QStringList { u"drain"_s }) {
        printError(u"usage: velmora-tool notify drain"_s);
        return kUsageExit;
    }
    NotificationDrain::shared().drainNotificationQueue();
    settleWhileBusy([] { return UserNotifier::shared().hasPendingWork(); });
    return 0;
}

int storageWatch(const QStringList &arguments)
{
    QStringList rest = arguments;
    // Takes --once out wherever it stands and demands exactly one, leaving only the optional path
    // pair to check.
    if (rest.removeAll(u"--once"_s) != 1) {
        printError(u"usage: velmora-tool storage-watch --once [--path P]"_s);
        return kUsageExit;
    }
    StorageWarningMonitor::Options options = StorageWarningMonitor::Options::standard();
    if (rest.size() == 2 && rest.first() == u"--path"_s) {
        options.measuredPath = rest.at(1);
    } else if (!rest.isEmpty()) {
        printError(u"usage: velmora-tool storage-watch --once [--path P]"_s);
        return kUsageExit;
    }
    BackgroundJobsStore &jobs = BackgroundJobsStore::shared();
    // The monitor is created only after this wait for the jobs store's first load.
    settleWhileBusy([&] { return !jobs.initialLoadComplete(); });
    StorageWarningMonitor monitor(options);
    // Started and stopped as the application does: the persisted state is restored first.
    bool done = false;
    // Connected before the start, so a check that ends during startMonitoring is not missed.
    QObject::connect(&monitor, &StorageWarningMonitor::checked, &monitor, [&] { done = true; });
    monitor.startMonitoring();
    settleWhileBusy([&] { return !done; }, 60000);
    monitor.stopMonitoring();
    printOut(StorageWarningMonitor::rawValue(monitor.warnState()).toUtf8() + '\n');
    // A check may have set off relocations or notifications. They get up to 620000 milliseconds,
    // or 10 minutes 20 seconds, before the jobs are flushed.
    settleWhileBusy(
        [&] { return monitor.relocationsRunning() > 0 || UserNotifier::shared().hasPendingWork(); }, 620000);
    jobs.flushNow();
    return 0;
}

} // namespace

std::vector<ToolCommand> notifyCommands()
{
    std::vector<ToolCommand> commands;
    commands.push_back({ u"notify"_s, u"notify drain"_s, notify });
    commands.push_back({ u"storage-watch"_s, u"storage-watch --once [--path P]"_s, storageWatch });
    return commands;
}
