// A separate program over the shared record stores, for what must survive the end of a process:
//   records_probe record [--no-flush]   records a transfer and two runs of one outcome (the second
//                                       held back by the throttle), then quits at once, through
//                                       the quit hook unless --no-flush
//   records_probe report                refreshes, loads and prints today's bytes moved out by
//                                       the storage inspector and the file-moves run count
#include <cstdio>

#include <QCoreApplication>
#include <QFutureSynchronizer>
#include <QStringList>
#include <QTimer>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/RecordStores.h"
#include "Foundation/TransferEventStore.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (!args.isEmpty() && args[0] == QLatin1String("record")) {
        if (!args.contains(QLatin1String("--no-flush")))
            QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { flushRecordStoresNow(); });
        TransferEventStore::shared().record(TransferService::StorageInspector, TransferDirection::Out, 5000);
        BackgroundJobsStore::shared().recordRun(JobKind::FileMoves, JobOutcome::Ok, QStringLiteral("Moved"), 1, 5000);
        BackgroundJobsStore::shared().recordRun(JobKind::FileMoves, JobOutcome::Ok, QStringLiteral("Moved"), 1, 5000);
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return QCoreApplication::exec();
    }
    if (args.size() == 1 && args[0] == QLatin1String("report")) {
        TransferEventStore &events = TransferEventStore::shared();
        BackgroundJobsStore &jobs = BackgroundJobsStore::shared();
        QTimer::singleShot(0, &app, [&] {
            // Both stores started reading when they were created; their answers come back in turn.
            events.refresh().then(&app, [&] { return jobs.load(); }).unwrap().then(&app, [&] {
                const QDateTime now = QDateTime::currentDateTime();
                qint64 today = 0;
                for (const DailyServiceTotals &day : events.dailyTotals(TransferDirection::Out, now.addDays(-1), now)) {
                    if (day.day == now.date().startOfDay() && day.totals.contains(TransferService::StorageInspector))
                        today = day.totals.at(TransferService::StorageInspector);
                }
                const auto moves = jobs.jobs().find(JobKind::FileMoves);
                const qint64 runs = moves == jobs.jobs().end() ? 0 : moves->second.totalRuns;
                std::printf("today=%lld runs=%lld\n", static_cast<long long>(today), static_cast<long long>(runs));
                QCoreApplication::quit();
            });
        });
        return QCoreApplication::exec();
    }
    std::fprintf(stderr, "usage: records_probe record [--no-flush] | report\n");
    return 2;
}
