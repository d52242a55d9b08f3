/*
 * Records and shows storage history, and lists, deletes and thins local snapshots, from the
 * command line. history and snapshotsCommand match the verb together with the exact number of
 * arguments, and anything else ends in chartsUsage. The stores and managers are shared objects
 * that answer through futures or callbacks, so each operation starts its work and then processes
 * events until the answer is in. Listing and deleting refresh the snapshot manager first, because
 * they work from the list and destination it holds.
 */
#include "ChartsCommands.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFuture>

#include "Charts/HistoryStore.h"
#include "Foundation/SnapshotManager.h"
#include "Charts/SnapshotWriter.h"
#include "Charts/SnapshotsPresentation.h"
#include "Foundation/BackgroundJobsStore.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr const char16_t *kHistoryUsage = u"history record [--force] | show";
constexpr const char16_t *kSnapshotsUsage
    = u"snapshots list | delete <name> | delete-backed-up | thin <bytes> <urgency>";

// Events must keep flowing during the wait, so the finished state is tested again after each pass
// over them instead of blocking on the future.
template <typename T> void awaitFuture(const QFuture<T> &future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

int chartsUsage(const char16_t *line = kHistoryUsage)
{
    printError(u"usage: velmora-tool "_s + QString::fromUtf16(line));
    return kUsageExit;
}

// Until `done` is set by a callback of the manager's.
void awaitFlag(const bool &done)
{
    // The flag is taken by reference, so each test sees what the callback stored; if the callback
    // ran before this call, the wait ends at once.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

void refreshSnapshots()
{
    bool done = false;
    SnapshotManager::shared().refresh([&done] { done = true; });
    awaitFlag(done);
}

// The repair check, then one recording as the writer's tick (or the care routine, with
// --force) makes it: prints the line written, or the failure.
int recordHistory(bool force)
{
    SnapshotWriter &writer = SnapshotWriter::shared();
    // The last written hour is loaded and the repair has finished before the recording starts, so
    // the recording does not overlap with either.
    writer.loadLastWrittenHourKey();
    awaitFuture(writer.repairAndReload());
    const QFuture<SnapshotWriter::Recording> recording = writer.recordSnapshot(force);
    awaitFuture(recording);
    const SnapshotWriter::Recording result = recording.result();
    // Flushed before the outcome is looked at, so the failing paths go through it as well as the
    // successful ones.
    BackgroundJobsStore::flushSharedNow();
    switch (result.outcome) {
    case SnapshotWriter::Recording::Outcome::Written:
        printOut(result.line + '\n');
        return 0;
    // An hour already recorded is no failure: the note goes to standard error, standard output
    // stays empty and the exit status is 0.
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
int showHistory()
{
    HistoryStore &store = HistoryStore::shared();
    awaitFuture(store.load());
    for (const HistorySnapshot &snapshot : store.snapshots()) {
        if (const std::optional<std::string> line = snapshot.toLine())
            printOut(QByteArray::fromStdString(*line) + '\n');
    }
    return 0;
}

int history(const QStringList &arguments)
{
    // value(0) gives an empty text for an empty list, so the bare command reaches the usage line
    // without a bounds check.
    const QString verb = arguments.value(0);
    if (verb == u"record"_s && arguments.size() == 1)
        return recordHistory(false);
    if (verb == u"record"_s && arguments.size() == 2 && arguments.at(1) == u"--force"_s)
        return recordHistory(true);
    if (verb == u"show"_s && arguments.size() == 1)
        return showHistory();
    return chartsUsage();
}

// One line a snapshot (state, identifier, name, tab-separated), then the destination and the
// reclaimable space.
int listSnapshots()
{
    refreshSnapshots();
    const SnapshotManager &manager = SnapshotManager::shared();
    for (const LocalSnapshot &snapshot : manager.snapshots()) {
        printOut((SnapshotsPresentation::rawValue(snapshot.backupState(manager.destination())) + u'\t'
            + snapshot.identifier + u'\t' + snapshot.name + u'\n')
                .toUtf8());
    }
    // Stays "none" without a destination. Otherwise the text grows by the parts that are known:
    // the name, the mount point when it is not empty, and the latest backup in ISO form.
    QString destination = u"none"_s;
    if (const std::optional<TimeMachineDestination> &d = manager.destination()) {
        destination = d->name + (d->mountPoint.isEmpty() ? QString() : u" · "_s + d->mountPoint);
        if (d->latestBackup)
            destination += u" · latest backup "_s + d->latestBackup->toString(Qt::ISODate);
    }
    printOut((u"destination: "_s + destination + u'\n').toUtf8());
    const std::optional<qint64> reclaimable = manager.reclaimableBytes();
    printOut((u"reclaimable: "_s + (reclaimable ? QString::number(*reclaimable) : u"none"_s) + u'\n').toUtf8());
    return 0;
}

// Needs an exact match in the refreshed list and takes the first one. The list is a reference into
// the manager, so the entry found is handed over before any further events run that could change
// the list.
int deleteNamed(const QString &name)
{
    refreshSnapshots();
    const std::vector<LocalSnapshot> &list = SnapshotManager::shared().snapshots();
    const auto found = std::find_if(list.begin(), list.end(), [&](const LocalSnapshot &s) { return s.name == name; });
    if (found == list.end()) {
        printError(u"No local snapshot is named "_s + name + u"."_s);
        return 1;
    }
    bool done = false;
    SnapshotManager::DeleteResult result;
    SnapshotManager::shared().deleteSnapshot(*found, nullptr, [&](SnapshotManager::DeleteResult r) {
        result = r;
        done = true;
    });
    awaitFlag(done);
    // A set result carries the error; an empty one means the deletion went through.
    if (result) {
        printError(result->message());
        return 1;
    }
    printOut((u"Deleted "_s + name + u'\n').toUtf8());
    return 0;
}

// Keeps its own list of the backed-up snapshots, since its size is still needed for the summary
// after the deletions. With nothing to delete it says so and exits 0. With 5 listed and 2
// failures, the summary is built from the deleted count, 5 and 2, each failure gets a line on
// standard error, and the exit status is 1.
int deleteBackedUp()
{
    refreshSnapshots();
    const SnapshotManager &manager = SnapshotManager::shared();
    const std::vector<LocalSnapshot> backedUp
        = SnapshotsPresentation::backedUpSnapshots(manager.snapshots(), manager.destination());
    if (backedUp.empty()) {
        printOut((SnapshotsPresentation::nothingToDeleteText() + u'\n').toUtf8());
        return 0;
    }
    // Empty until the callback delivers, so the result itself serves as the flag to wait for.
    std::optional<SnapshotManager::DeleteAllResult> result;
    SnapshotManager::shared().deleteAll(backedUp, nullptr, [&](SnapshotManager::DeleteAllResult r) { result = r; });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    printOut((SnapshotsPresentation::deleteAllResult(
                  result->deleted, qsizetype(backedUp.size()), qsizetype(result->failures.size()))
        + u'\n')
            .toUtf8());
    for (const auto &[snapshot, error] : result->failures)
        printError(snapshot.name + u": "_s + error.message());
    return result->failures.empty() ? 0 : 1;
}

// Both texts must parse as whole numbers before any thinning starts: 1000000 and 2 are passed on,
// whereas 10G fails and brings the usage line.
int thin(const QString &bytesText, const QString &urgencyText)
{
    bool bytesOk = false;
    bool urgencyOk = false;
    const qint64 bytes = bytesText.toLongLong(&bytesOk);
    const int urgency = urgencyText.toInt(&urgencyOk);
    if (!bytesOk || !urgencyOk)
        return chartsUsage(kSnapshotsUsage);
    std::optional<SnapshotManager::ThinResult> result;
    SnapshotManager::shared().thinLocalSnapshots(
        bytes, urgency, nullptr, [&](SnapshotManager::ThinResult r) { result = r; });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    BackgroundJobsStore::flushSharedNow();
    // There are two layers here: the optional says that the answer has arrived, and the result
    // inside it says whether the thinning worked.
    if (!*result) {
        printError(result->error().message());
        return 1;
    }
    printOut(result->value().toUtf8());
    return 0;
}

int snapshotsCommand(const QStringList &arguments)
{
    const QString verb = arguments.value(0);
    if (verb == u"list"_s && arguments.size() == 1)
        return listSnapshots();
    if (verb == u"delete"_s && arguments.size() == 2)
        return deleteNamed(arguments.at(1));
    if (verb == u"delete-backed-up"_s && arguments.size() == 1)
        return deleteBackedUp();
    if (verb == u"thin"_s && arguments.size() == 3)
        return thin(arguments.at(1), arguments.at(2));
    return chartsUsage(kSnapshotsUsage);
}

} // namespace

std::vector<ToolCommand> chartsCommands()
{
    return { { u"history"_s, QString::fromUtf16(kHistoryUsage), history },
        { u"snapshots"_s, QString::fromUtf16(kSnapshotsUsage), snapshotsCommand } };
}
