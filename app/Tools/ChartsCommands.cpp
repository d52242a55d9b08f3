#include "ChartsCommands.h"

#include <QCoreApplication>
#include <QFuture>

#include "Charts/HistoryStore.h"
#include "Charts/SnapshotWriter.h"
#include "Foundation/BackgroundJobsStore.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr const char16_t *kUsage = u"history record [--force] | show";

template <typename T> void await(const QFuture<T> &future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

int usage()
{
    printError(u"usage: velmora-tool "_s + QString::fromUtf16(kUsage));
    return kUsageExit;
}

// The repair check, then one recording as the writer's tick (or the care routine, with
// --force) makes it: prints the line written, or the failure.
int record(bool force)
{
    SnapshotWriter &writer = SnapshotWriter::shared();
    writer.loadLastWrittenHourKey();
    await(writer.repairAndReload());
    const QFuture<SnapshotWriter::Recording> recording = writer.recordSnapshot(force);
    await(recording);
    const SnapshotWriter::Recording result = recording.result();
    BackgroundJobsStore::flushSharedNow();
    switch (result.outcome) {
    case SnapshotWriter::Recording::Outcome::Written:
        printOut(result.line + '\n');
        return 0;
    case SnapshotWriter::Recording::Outcome::AlreadyRecorded:
        printError(u"This hour is already recorded."_s);
        return 0;
    case SnapshotWriter::Recording::Outcome::Busy:
    case SnapshotWriter::Recording::Outcome::Failed:
        break;
    }
    printError(u"Couldn't record this hour's storage usage. "_s + result.error);
    return 1;
}

// Every sample loaded, oldest first, one canonical line each.
int show()
{
    HistoryStore &store = HistoryStore::shared();
    await(store.load());
    for (const HistorySnapshot &snapshot : store.snapshots()) {
        if (const std::optional<std::string> line = snapshot.toLine())
            printOut(QByteArray::fromStdString(*line) + '\n');
    }
    return 0;
}

int history(const QStringList &arguments)
{
    const QString verb = arguments.value(0);
    if (verb == u"record"_s && arguments.size() == 1)
        return record(false);
    if (verb == u"record"_s && arguments.size() == 2 && arguments.at(1) == u"--force"_s)
        return record(true);
    if (verb == u"show"_s && arguments.size() == 1)
        return show();
    return usage();
}

} // namespace

std::vector<ToolCommand> chartsCommands()
{
    return { { u"history"_s, QString::fromUtf16(kUsage), history } };
}
