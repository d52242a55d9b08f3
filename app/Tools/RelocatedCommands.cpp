/*
 * Gives the console the relocated-items inventory and the settings backups as subcommands, each a
 * function that takes its words and returns the exit code. The item commands scan first, find
 * their item by source path, and then let the store act on it. Stores finish work through the Qt
 * event loop, so the code spins that loop until they are idle before it reads a result or lets
 * them go out of scope. Moving back goes further and runs the application loop, ending when
 * signals from the mover and the store show the job is over.
 */
#include "RelocatedCommands.h"

#include <csignal>

#include <QCoreApplication>

#include "Foundation/PerMacFolder.h"
#include "MoverLogPrinter.h"
#include "Platform/AppLifecycle.h"
#include "Relocation/AutoSyncManager.h"
#include "Relocation/AutoSyncStore.h"
#include "Relocation/BackupStore.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/RelocatedItemsStore.h"
#include "RelocationCommands.h"

using namespace Qt::StringLiterals;

namespace
{

// Starts a scan and returns once it has ended. The loop sleeps between events instead of polling,
// and other queued events are handled inside this call too.
void awaitScan(RelocatedItemsStore &store)
{
    store.refresh();
    while (store.isRefreshing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Both paths are standardized before the comparison, so two spellings with the same standard form
// match. The item comes back as a copy, which stays valid when a later scan replaces the store's
// list.
std::optional<RelocatedItem> itemAt(const RelocatedItemsStore &store, const QString &source)
{
    for (const RelocatedItem &item : store.items()) {
        if (standardizedPath(item.manifest.src) == standardizedPath(source))
            return item;
    }
    return std::nullopt;
}

int listRelocated(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool relocated"_s);
        return kUsageExit;
    }
    // Listing only: a manager without a mover, which never queues a move.
    AutoSyncManager autoSync(nullptr, AutoSyncStore::shared(), {});
    RelocatedItemsStore store(nullptr, autoSync);
    awaitScan(store);
    for (const RelocatedItem &item : store.items()) {
        // Three tab-separated fields, with both paths escaped so that a tab or line feed in a name
        // cannot split the record.
        printOut(rawValue(item.integrity).toUtf8() + '\t' + escapedUtf8(item.manifest.src) + '\t'
            + escapedUtf8(item.manifest.finalDst) + '\n');
        // A relinked folder whose files have a copy but no path left at home (a relink stopped
        // between its steps by an older build): the count, for a resume or a move back.
        if (item.linksMissing > 0)
            printOut("linksMissing\t" + escapedUtf8(item.manifest.src) + '\t' + QByteArray::number(item.linksMissing)
                + '\n');
    }
    // The last line is the scan summary, not an item; it is printed for an empty list as well.
    printOut(escapedUtf8(store.lastScanDiagnostic().summary()) + '\n');
    return 0;
}

// Exit codes: 0 moved back, 1 refused or failed, 2 cancelled, kTerminatedExit when a signal other
// than SIGINT stops it.
int moveBack(const QStringList &arguments)
{
    QStringList positional = arguments;
    // removeAll takes the flag out wherever it stands, so "--force /a" and "/a --force" both leave
    // the single word "/a".
    const bool force = positional.removeAll(u"--force"_s) > 0;
    if (positional.size() != 1) {
        printError(u"usage: velmora-tool move-back <src> [--force]"_s);
        return kUsageExit;
    }
    awaitRsyncProbe();
    MoverLogPrinter printer;
    AppLifecycle lifecycle;
    ManifestStore::shared();
    // Declaration order matters: the store and the auto-sync manager refer to the mover, and
    // reverse destruction removes them before it.
    LocalFolderMover mover;
    AutoSyncManager autoSync(&mover, AutoSyncStore::shared(), {});
    RelocatedItemsStore store(&mover, autoSync);
    awaitScan(store);
    const std::optional<RelocatedItem> item = itemAt(store, positional.first());
    if (!item) {
        printError(u"Nothing relocated is listed at "_s + positional.first() + u'.');
        return 1;
    }
    const Result<QUuid, RelocatedItemsStore::MoveBackError> started = store.moveBack(*item, force, std::nullopt);
    printer.flush();
    if (!started) {
        printError(started.error().message());
        return 1;
    }
    const QUuid id = started.value();
    // -1 means undecided. The first outcome found by check stays, whatever signals follow.
    int exitCode = -1;
    // Done once the store has let go of the item: its records are dropped and the list is
    // scanned again by then.
    const auto check = [&] {
        if (exitCode >= 0)
            return;
        // A job the mover no longer knows counts as cancelled. So in the Failed branch the job is
        // present and can be dereferenced.
        const std::optional<MoveJob> job = mover.job(id);
        const MovePhase phase = job ? job->manifest.phase : MovePhase::Cancelled;
        if (phase == MovePhase::Failed) {
            printError(job->manifest.lastError.value_or(QString()));
            exitCode = 1;
        } else if (phase == MovePhase::Cancelled) {
            exitCode = 2;
        } else if (phase == MovePhase::Done && !store.moveBackInProgress().count(item->id()) && !store.isRefreshing()) {
            exitCode = 0;
        }
        if (exitCode >= 0)
            QCoreApplication::exit(exitCode);
    };
    // Success depends on the job phase, the in-progress set and the scan, which change separately.
    // Check therefore listens to all three, and the last change decides.
    QObject::connect(&mover, &LocalFolderMover::jobsChanged, &store, check);
    QObject::connect(&store, &RelocatedItemsStore::moveBackInProgressChanged, &store, check);
    QObject::connect(&store, &RelocatedItemsStore::itemsChanged, &store, check);
    // SIGINT cancels the job and keeps the loop running, so check can still report the
    // cancellation. Other signals stop the mover and leave at once.
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &mover, [&](int signalNumber) {
        if (signalNumber == SIGINT) {
            mover.cancel(id);
            return;
        }
        mover.handleAppTermination();
        printer.flush();
        QCoreApplication::exit(kTerminatedExit);
    });
    // A job that ended before the connections were made may send no further signal, so the state
    // is tested once by hand. QCoreApplication::exit does nothing without a running loop, which is
    // why exitCode is looked at before exec is entered.
    check();
    const int result = exitCode >= 0 ? exitCode : QCoreApplication::exec();
    mover.handleAppTermination();
    printer.flush();
    while (store.isRefreshing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return result;
}

int deleteBroken(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        printError(u"usage: velmora-tool delete-broken <src>"_s);
        return kUsageExit;
    }
    MoverLogPrinter printer;
    // Listing only: a manager without a mover, which never queues a move.
    AutoSyncManager autoSync(nullptr, AutoSyncStore::shared(), {});
    RelocatedItemsStore store(nullptr, autoSync);
    awaitScan(store);
    const std::optional<RelocatedItem> item = itemAt(store, arguments.first());
    if (!item) {
        printError(u"Nothing relocated is listed at "_s + arguments.first() + u'.');
        return 1;
    }
    const Result<void, RelocatedItemsStore::DeleteError> deleted = store.deleteBroken(*item);
    // The wait comes before the outcome is reported, so neither return leaves a scan running in a
    // store about to be destroyed.
    while (store.isRefreshing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    printer.flush();
    if (!deleted) {
        printError(deleted.error().message());
        return 1;
    }
    return 0;
}

int backups(const QStringList &arguments)
{
    // No word at all means list. A known verb with the wrong number of words falls through to the
    // usage line.
    const QString verb = arguments.value(0, u"list"_s);
    BackupStore store;
    if (verb == u"list"_s && arguments.size() <= 1) {
        store.refresh();
        for (const BackupRecord &record : store.records())
            printOut(record.date.toString(u"yyyy-MM-dd"_s).toUtf8() + '\t'
                + escapedUtf8(record.host.value_or(QString())) + '\t' + escapedUtf8(record.version.value_or(QString()))
                + '\t' + escapedUtf8(record.folder) + '\n');
        if (store.records().empty())
            printOut(escapedUtf8(store.emptyReason().sentence()) + '\n');
        return 0;
    }
    if (verb == u"now"_s && arguments.size() == 1) {
        bool done = false;
        // The callback writes to a local by reference, which holds because the loop below does not
        // end before it has run.
        store.backupNow([&done] { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        printOut(escapedUtf8(store.lastManualResult().value_or(QString())) + '\n');
        return store.lastManualSucceeded() ? 0 : 1;
    }
    if (verb == u"restore"_s && arguments.size() == 2) {
        // A value here is the error text; an empty optional means the restore succeeded.
        if (const std::optional<QString> error = store.restore(arguments.at(1))) {
            printError(*error);
            return 1;
        }
        return 0;
    }
    printError(u"usage: velmora-tool backups [list|now|restore <folder>]"_s);
    return kUsageExit;
}

} // namespace

// The usage texts are separate literals from those the handlers print, so change both together.
std::vector<ToolCommand> relocatedCommands()
{
    return {
        { u"relocated"_s, u"relocated"_s, listRelocated },
        { u"move-back"_s, u"move-back <src> [--force]"_s, moveBack },
        { u"delete-broken"_s, u"delete-broken <src>"_s, deleteBroken },
        { u"backups"_s, u"backups [list|now|restore <folder>]"_s, backups },
    };
}
