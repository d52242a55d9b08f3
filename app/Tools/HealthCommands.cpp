/*
 * Prints the service-health rows, and records or sends the usage heartbeat, from the command line.
 * Both commands turn the event loop through one helper that stops at a condition or a deadline.
 * Health needs a status model that has answered and a reloaded free-space summary before its rows
 * are refreshed. The heartbeat command either adds to the pending counters and returns, or starts
 * the manager and reports each result as it arrives.
 */
#include "HealthCommands.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "Foundation/HeartbeatManager.h"
#include "Service/ServiceHealth.h"
#include "Service/StatusModel.h"
#include "Space/FreeSpaceResult.h"

using namespace Qt::StringLiterals;

namespace
{

QString lightText(ServiceHealth::Light light)
{
    switch (light) {
    case ServiceHealth::Light::Green:
        return u"green"_s;
    case ServiceHealth::Light::Yellow:
        return u"yellow"_s;
    case ServiceHealth::Light::Red:
        return u"red"_s;
    }
    // Reached only by a value outside the enumerators, which prints as an empty first field.
    return {};
}

// Turns the event loop until `done` holds or the deadline passes.
bool waitUntilDone(const std::function<bool()> &done, QDeadlineTimer deadline)
{
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The condition is asked once more, so work that finished in the last turn before the deadline
    // still counts.
    return done();
}

// health: one line per row, "light<TAB>title<TAB>status<TAB>detail".
int runHealth(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool health"_s);
        return kUsageExit;
    }
    StatusModel model;
    // The shared health object works from this model, so it is set before the rows are refreshed.
    ServiceHealth::setStatusModel(&model);
    bool read = false;
    model.refresh([&] { read = true; });
    if (!waitUntilDone([&] { return read; }, QDeadlineTimer(120000))) {
        printError(u"health: the status model did not answer"_s);
        return 1;
    }
    // The last free-space summary, as the application reads it at launch.
    FreeSpaceResult::shared().reload();
    ServiceHealth &health = ServiceHealth::shared();
    health.refresh();
    for (const ServiceHealth::Row &row : health.rows()) {
        // A row without a detail still ends in its tab, so the field stays in place and empty.
        printOut((lightText(row.light) + u'\t' + ServiceHealth::title(row.id) + u'\t' + row.status + u'\t'
            + row.detail.value_or(QString()) + u'\n')
                     .toUtf8());
    }
    // The model is a local, so the shared object lets go of it before it is destroyed.
    ServiceHealth::setStatusModel(nullptr);
    return 0;
}

void printCounters(const HeartbeatManager &heartbeat)
{
    printOut((u"pending saved="_s + QString::number(heartbeat.pendingStorageSavedBytes()) + u" transferred="_s
        + QString::number(heartbeat.pendingDataTransferredBytes()) + u'\n')
                 .toUtf8());
}

// heartbeat record-saved|record-transferred <bytes> | run [--for S]
int runHeartbeat(const QStringList &arguments)
{
    const QString usage = u"usage: velmora-tool heartbeat record-saved|record-transferred <bytes> | run [--for S]"_s;
    HeartbeatManager &heartbeat = HeartbeatManager::shared();
    if (arguments.size() == 2 && (arguments[0] == u"record-saved"_s || arguments[0] == u"record-transferred"_s)) {
        bool ok = false;
        const qint64 bytes = arguments[1].toLongLong(&ok);
        // Text that is not a whole number, or does not fit in 64 bits, clears `ok`, and nothing is
        // recorded.
        if (!ok) {
            printError(usage);
            return kUsageExit;
        }
        if (arguments[0] == u"record-saved"_s)
            heartbeat.recordStorageSaved(bytes);
        else
            heartbeat.recordDataTransferred(bytes);
        printCounters(heartbeat);
        return 0;
    }
    if (arguments.isEmpty() || arguments[0] != u"run"_s) {
        printError(usage);
        return kUsageExit;
    }
    // Without --for: until the first report has ended.
    std::optional<double> forSeconds;
    if (arguments.size() == 3 && arguments[1] == u"--for"_s) {
        bool ok = false;
        forSeconds = arguments[2].toDouble(&ok);
        if (!ok || *forSeconds < 0) {
            printError(usage);
            return kUsageExit;
        }
    } else if (arguments.size() != 1) {
        printError(usage);
        return kUsageExit;
    }
    int reports = 0;
    bool lastOk = false;
    // Connected before start(), so a report that ends at once is still counted.
    QObject::connect(&heartbeat, &HeartbeatManager::reportFinished, &heartbeat, [&](bool ok) {
        ++reports;
        lastOk = ok;
        printOut((u"heartbeat "_s + (ok ? u"ok"_s : u"failed"_s) + u'\n').toUtf8());
        printCounters(heartbeat);
    });
    heartbeat.start();
    if (forSeconds) {
        // The condition never holds, so the time alone ends the wait: `--for 1.5` runs for 1500
        // ms, however many reports finish.
        waitUntilDone([] { return false; }, QDeadlineTimer(qint64(*forSeconds * 1000)));
    } else if (!waitUntilDone([&] { return reports > 0; }, QDeadlineTimer(QDeadlineTimer::Forever))) {
        return 1;
    }
    // The last report decides: a failure followed by a success gives 0. A timed run in which no
    // report finished gives 1.
    return reports > 0 && lastOk ? 0 : 1;
}

} // namespace

std::vector<ToolCommand> healthCommands()
{
    return {
        { u"health"_s, u"health"_s, runHealth },
        { u"heartbeat"_s, u"heartbeat record-saved|record-transferred <bytes> | run [--for S]"_s, runHeartbeat },
    };
}
