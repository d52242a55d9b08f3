/*
 * Drives restore points from the console through one subcommand whose first word picks a verb.
 * Listing reads the store directly; the other verbs go through the shared manager, which answers
 * by callbacks and state that change as events are handled. A handler therefore starts its
 * operation, spins the event loop until the callback or a state test says it is over, and prints
 * afterwards. Recorded moves collect in the manager's open batch, so verbs that may fill it also
 * wait until it is closed and the manager has settled. Other commands can close or abandon that
 * batch through settleRestorePoint.
 */
#include "RestorePointCommands.h"

#include <QCoreApplication>

#include "AppRelocation/AppRelocatorEngine.h"
#include "Relocation/AutoSyncManager.h"
#include "Relocation/AutoSyncStore.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoveManifest.h"
#include "Relocation/RelocatedItemsStore.h"
#include "RestorePoints/DaemonRelocationImporter.h"
#include "MoverLogPrinter.h"
#include "RelocationCommands.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"

using namespace Qt::StringLiterals;

namespace
{

// Also the code for a point that is not known, and equal to the 1 of a failed rollback; the
// printed text tells them apart.
constexpr int kUnavailableExit = 1;

// Printed for an unknown verb and for a wrong record call. The other verbs print a shorter line of
// their own, so a change of syntax has to be made in both places.
const QString kRestorePointsUsage =
    u"restore-points list | record <originalPath> <relocatedPath> --kind folder|app --trigger T "
    "[--manifest ID] [--size-kb N] [--then <originalPath> <relocatedPath> …] | checkpoint | reload | "
    "rollback <ID|latest> | preview <ID> | restore-settings <ID> | import --trigger T --since <time> [--until <time>]"_s;

// One line per point: id, status, trigger, item count, summary.
void printPoints(const std::vector<RestorePoint> &points)
{
    for (const RestorePoint &point : points)
        printOut(uuidText(point.id).toUtf8() + '\t' + rawValue(point.status).toUtf8() + '\t'
            + rawValue(point.trigger).toUtf8() + '\t' + QByteArray::number(qsizetype(point.items.size())) + '\t'
            + escapedUtf8(point.summary) + '\n');
}

// The condition is tested before the first wait, so one that already holds returns at once. There
// is no time limit, and the loop sleeps until an event arrives: the condition must be one that
// handling events can change.
void awaitUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The manager, its first reload behind it.
TimeMachineManager &settledManager()
{
    TimeMachineManager &manager = TimeMachineManager::shared();
    // One pass over the pending events lets work queued at the manager's creation begin. Without
    // it isSettling could be read before that work had started.
    QCoreApplication::processEvents();
    awaitUntil([&] { return !manager.isSettling(); });
    return manager;
}

} // namespace

// Ends the batch that a command's moves have opened. With a reason it is abandoned at once;
// without one it is completed and the call waits for the manager to settle. With no open batch
// neither way changes a point.
void settleRestorePoint(const std::optional<QString> &abandonReason)
{
    if (abandonReason) {
        // No event may run now: a move stopped at --until would go on to its next phase. The
        // point was opened while the move ran, so the manager holds it already.
        TimeMachineManager &manager = TimeMachineManager::shared();
        if (manager.openBatch())
            manager.abandonOpenBatch(*abandonReason);
        return;
    }
    TimeMachineManager &manager = settledManager();
    if (!manager.openBatch())
        return;
    // Completes the batch now instead of waiting for its quiet time to run out.
    manager.completeActivePoint();
    awaitUntil([&] { return !manager.isSettling(); });
}

namespace
{

// An item with its trigger, which the manager takes as a separate argument. The default trigger
// never leaves parseItem, because a group without --trigger is refused.
struct Recorded {
    RestorePointItem item;
    RestoreTrigger trigger = RestoreTrigger::Tier;
};

// One item from `<originalPath> <relocatedPath> --kind K --trigger T [--manifest ID] [--size-kb N]`.
std::optional<Recorded> parseItem(const QStringList &words)
{
    // The first two words are taken as paths whatever they look like; options start at index 2.
    if (words.size() < 2)
        return std::nullopt;
    Recorded recorded;
    recorded.item.id = QUuid::createUuid();
    recorded.item.originalPath = words.at(0);
    recorded.item.relocatedPath = words.at(1);
    std::optional<RestoreItemKind> kind;
    std::optional<RestoreTrigger> trigger;
    // Options come in pairs. In "/a /b --kind app --trigger" the word at index 4 has no partner,
    // so the whole group is refused. When an option is repeated, the last value counts.
    for (qsizetype i = 2; i < words.size(); i += 2) {
        if (i + 1 >= words.size())
            return std::nullopt;
        const QString &option = words.at(i);
        const QString &value = words.at(i + 1);
        if (option == u"--kind"_s) {
            kind = restoreItemKind(value);
            if (!kind)
                return std::nullopt;
        } else if (option == u"--trigger"_s) {
            trigger = restoreTrigger(value);
            if (!trigger)
                return std::nullopt;
        } else if (option == u"--manifest"_s) {
            const QUuid id = QUuid::fromString(value);
            // QUuid also reads the form in braces, which has 38 characters. The length test admits
            // just the plain one: 32 hex digits and 4 hyphens make 36.
            if (id.isNull() || value.size() != 36)
                return std::nullopt;
            recorded.item.moveManifestID = id;
        } else if (option == u"--size-kb"_s) {
            bool ok = false;
            // A failed conversion gives 0 as well, so ok is what separates bad text from a real
            // size of 0.
            recorded.item.sizeKB = value.toLongLong(&ok);
            if (!ok || recorded.item.sizeKB < 0)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!kind || !trigger)
        return std::nullopt;
    recorded.item.kind = *kind;
    recorded.item.op = RestoreOp::Move;
    // Folders are recorded as having a symlink at the original path, apps as having none.
    recorded.item.symlinkAtOriginal = *kind == RestoreItemKind::Folder;
    recorded.trigger = *trigger;
    return recorded;
}

// Prints the error itself, so callers just return the exit code. They call it after checking their
// words, so a usage mistake is reported even when the drive is away.
bool storeMissing()
{
    if (RestorePointStore::shared().isAvailable())
        return false;
    printError(u"velmora-tool: no restore points here: the drive at "_s + RestorePointStore::drivePath()
        + u" is not mounted or has no folder for this computer"_s);
    return true;
}

int listPoints(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool restore-points list"_s);
        return kUsageExit;
    }
    if (storeMissing())
        return kUnavailableExit;
    // The dereference relies on the storeMissing test before it; keep that order.
    printPoints(RestorePointStore::loadAll(*RestorePointStore::shared().restorePointsDirectory()));
    return 0;
}

int recordPoint(const QStringList &arguments)
{
    std::vector<Recorded> items;
    QStringList group;
    // The loop runs one step past the end so that the last group is closed by the same code as one
    // ended by --then. With 13 words and --then at index 6, groups close at i = 6 and i = 13. An
    // empty group, from no words or a trailing --then, fails in parseItem.
    for (qsizetype i = 0; i <= arguments.size(); ++i) {
        if (i < arguments.size() && arguments.at(i) != u"--then"_s) {
            group.append(arguments.at(i));
            continue;
        }
        const std::optional<Recorded> parsed = parseItem(group);
        if (!parsed) {
            printError(u"usage: velmora-tool "_s + kRestorePointsUsage);
            return kUsageExit;
        }
        items.push_back(*parsed);
        group.clear();
    }
    if (storeMissing())
        return kUnavailableExit;
    TimeMachineManager &manager = settledManager();
    // Recording starts only after all groups have parsed, so a mistake in a later group leaves
    // nothing recorded.
    for (const Recorded &recorded : items)
        manager.recordItem(recorded.item, recorded.trigger);
    // The batch completes after its quiet time, once its folder moves have settled.
    awaitUntil([&] { return !manager.openBatch() && !manager.isSettling(); });
    printPoints(manager.points());
    return 0;
}

int checkpoint(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool restore-points checkpoint"_s);
        return kUsageExit;
    }
    if (storeMissing())
        return kUnavailableExit;
    // Listing only: an inventory without a mover, which never queues a move.
    AutoSyncManager autoSync(nullptr, AutoSyncStore::shared(), {});
    RelocatedItemsStore inventory(nullptr, autoSync);
    TimeMachineManager &manager = settledManager();
    // The manager reaches the inventory through four callbacks: whether it is busy, start a scan,
    // the folder manifests, and the app records. The last returns an empty list, so relocated apps
    // are not reported to it here.
    manager.setRelocatedInventory(RelocatedInventory {
        [&] { return inventory.isRefreshing(); },
        [&] { inventory.refresh(); },
        [&] {
            std::vector<MoveManifest> folders;
            for (const RelocatedItem &item : inventory.items())
                folders.push_back(item.manifest);
            return folders;
        },
        [] { return std::vector<RelocatedAppRecord> {}; },
    });
    // The optional doubles as the completion flag. A count of 0 is a valid answer and must end the
    // wait too.
    std::optional<int> saved;
    manager.createRestorePoint([&](int count) { saved = count; });
    awaitUntil([&] { return saved.has_value(); });
    printOut(QByteArray::number(*saved) + '\n');
    return 0;
}

int reloadPoints(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool restore-points reload"_s);
        return kUsageExit;
    }
    if (storeMissing())
        return kUnavailableExit;
    TimeMachineManager &manager = settledManager();
    bool done = false;
    // This is a second reload, since settledManager has already waited out the first. Its own
    // callback marks the end.
    manager.reloadFromStore([&] { done = true; });
    awaitUntil([&] { return done; });
    printPoints(manager.points());
    return 0;
}

std::optional<QUuid> pointID(const QString &text)
{
    const QUuid id = QUuid::fromString(text);
    // Text that cannot be parsed gives a null UUID, and the length test again admits only the
    // plain 36-character form.
    if (id.isNull() || text.size() != 36)
        return std::nullopt;
    return id;
}

void printConflicts(const std::vector<RollbackConflict> &conflicts)
{
    for (const RollbackConflict &conflict : conflicts)
        printOut(escapedUtf8(conflict.originalPath) + '\t' + escapedUtf8(conflict.message) + '\n');
}

// The rollback's message and its conflicts; the move-back copies it started are waited for,
// and the batch they make is completed, before the tool ends.
int rollBackToPoint(const QStringList &arguments)
{
    const bool latest = arguments.size() == 1 && arguments.at(0) == u"latest"_s;
    // The word "latest" is never parsed as an ID, so an empty optional without it means a wrong
    // call. Past the usage check, the ID is present whenever latest is false.
    const std::optional<QUuid> id = arguments.size() == 1 && !latest ? pointID(arguments.at(0)) : std::nullopt;
    if (!latest && !id) {
        printError(u"usage: velmora-tool restore-points rollback <ID|latest>"_s);
        return kUsageExit;
    }
    if (storeMissing())
        return kUnavailableExit;
    TimeMachineManager &manager = settledManager();
    // The same shared mover is asked for active jobs at the end, which is how the copies started
    // by the rollback are waited for.
    LocalFolderMover &mover = LocalFolderMover::shared();
    // The copies back need the rsync that the application has probed for before any rollback.
    awaitRsyncProbe();
    // App items go back through the same engine as in the application.
    TimeMachineManager::connectAppMoveBack(AppRelocatorEngine::shared());
    std::optional<RollbackResult> result;
    // The result is copied, because the reference is only good during the callback while the
    // printing comes later.
    const auto done = [&](const RollbackResult &r) { result = r; };
    if (latest)
        manager.rollBackLatest(done);
    else
        manager.rollBack(*id, done);
    awaitUntil([&] { return result.has_value(); });
    printOut(escapedUtf8(result->message) + '\n');
    printConflicts(result->conflicts);
    // The callback may arrive while copies are still running. All three conditions are tested
    // together, because a finished copy can leave the batch open and a closed batch can leave the
    // manager settling.
    awaitUntil([&] { return !mover.hasActiveJobs() && !manager.openBatch() && !manager.isSettling(); });
    return result->succeeded ? 0 : 1;
}

int preview(const QStringList &arguments)
{
    const std::optional<QUuid> id = arguments.size() == 1 ? pointID(arguments.at(0)) : std::nullopt;
    if (!id) {
        printError(u"usage: velmora-tool restore-points preview <ID>"_s);
        return kUsageExit;
    }
    if (storeMissing())
        return kUnavailableExit;
    TimeMachineManager &manager = settledManager();
    const std::vector<RestorePoint> &points = manager.points();
    // An unknown ID is caught here, so that empty output with exit 0 can mean a known point
    // without conflicts.
    if (std::none_of(points.begin(), points.end(), [&](const RestorePoint &p) { return p.id == *id; })) {
        printError(u"velmora-tool: no restore point "_s + uuidText(*id));
        return kUnavailableExit;
    }
    std::optional<std::vector<RollbackConflict>> conflicts;
    manager.rollbackConflicts(*id, [&](std::vector<RollbackConflict> found) { conflicts = std::move(found); });
    awaitUntil([&] { return conflicts.has_value(); });
    printConflicts(*conflicts);
    // Conflicts do not change the exit code; a caller has to look at the lines printed.
    return 0;
}

// The restore's message, then one note a line; exit 0 when a file was put back.
int restoreSettings(const QStringList &arguments)
{
    const std::optional<QUuid> id = arguments.size() == 1 ? pointID(arguments.at(0)) : std::nullopt;
    if (!id) {
        printError(u"usage: velmora-tool restore-points restore-settings <ID>"_s);
        return kUsageExit;
    }
    // This verb does not call storeMissing, so message and exit code rest on the result of
    // restoreConfig alone.
    TimeMachineManager &manager = settledManager();
    std::optional<ConfigRestoreResult> result;
    manager.restoreConfig(*id, [&](const ConfigRestoreResult &r) { result = r; });
    awaitUntil([&] { return result.has_value(); });
    printOut(escapedUtf8(result->message) + '\n');
    for (const QString &note : result->skippedNotes)
        printOut(escapedUtf8(note) + '\n');
    return result->success ? 0 : 1;
}

// ISO 8601, or the actions log's own local "yyyy-MM-dd HH:mm:ss".
std::optional<QDateTime> timeArgument(const QString &text)
{
    // A time without an offset is read as local time in both forms; an ISO time ending in Z is
    // UTC.
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        time = QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss"_s);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// Records the service's moves of the window into the open batch, as the features that ran
// the service do, then lists the points once the batch has completed.
int importActions(const QStringList &arguments)
{
    std::optional<RestoreTrigger> trigger;
    std::optional<QDateTime> since;
    std::optional<QDateTime> until;
    // Words must come in pairs, so an odd count is refused before any is read, and the loop stops
    // at the first bad pair.
    bool valid = arguments.size() % 2 == 0;
    for (qsizetype i = 0; valid && i + 1 < arguments.size(); i += 2) {
        const QString &option = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        // The test for an unset value sends a repeated option to the last branch, which refuses
        // it; record, by contrast, takes the last one. The assignment inside the condition stores
        // the parsed value and checks it in one step.
        if (option == u"--trigger"_s && !trigger)
            valid = (trigger = restoreTrigger(value)).has_value();
        else if (option == u"--since"_s && !since)
            valid = (since = timeArgument(value)).has_value();
        else if (option == u"--until"_s && !until)
            valid = (until = timeArgument(value)).has_value();
        else
            valid = false;
    }
    // An empty list passes the pair test, so the required trigger and start time are checked here.
    // Without --until the window is passed on with no end.
    if (!valid || !trigger || !since) {
        printError(u"usage: velmora-tool restore-points import --trigger T --since <time> [--until <time>]"_s);
        return kUsageExit;
    }
    if (storeMissing())
        return kUnavailableExit;
    TimeMachineManager &manager = settledManager();
    bool done = false;
    // The context object lives until this function returns, which is after the callback has run.
    QObject context;
    DaemonRelocationImporter::shared().importDaemonActions(*trigger, *since, until, &context, [&] { done = true; });
    // The import has to finish first: before it has recorded anything there may be no open batch,
    // and the second wait would then end too early.
    awaitUntil([&] { return done; });
    awaitUntil([&] { return !manager.openBatch() && !manager.isSettling(); });
    printPoints(manager.points());
    return 0;
}

int restorePoints(const QStringList &arguments)
{
    // value and mid accept an empty list, so a call without a verb reaches the usage line at the
    // end.
    const QString sub = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if (sub == u"list"_s)
        return listPoints(rest);
    if (sub == u"record"_s)
        return recordPoint(rest);
    if (sub == u"checkpoint"_s)
        return checkpoint(rest);
    if (sub == u"reload"_s)
        return reloadPoints(rest);
    if (sub == u"rollback"_s)
        return rollBackToPoint(rest);
    if (sub == u"preview"_s)
        return preview(rest);
    if (sub == u"restore-settings"_s)
        return restoreSettings(rest);
    if (sub == u"import"_s)
        return importActions(rest);
    printError(u"usage: velmora-tool "_s + kRestorePointsUsage);
    return kUsageExit;
}

} // namespace

// A single entry is registered; the verbs are told apart inside restorePoints, so a new one needs
// a branch there and a place in the usage text.
std::vector<ToolCommand> restorePointCommands()
{
    return { ToolCommand { u"restore-points"_s, kRestorePointsUsage, restorePoints } };
}
