#include "RestorePointCommands.h"

#include <QCoreApplication>

#include "Relocation/AutoSyncManager.h"
#include "Relocation/AutoSyncStore.h"
#include "Relocation/MoveManifest.h"
#include "Relocation/RelocatedItemsStore.h"
#include "RelocationCommands.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kUnavailableExit = 1;

const QString kUsage =
    u"restore-points list | record <originalPath> <relocatedPath> --kind folder|app --trigger T "
    "[--manifest ID] [--size-kb N] [--then <originalPath> <relocatedPath> …] | checkpoint | reload"_s;

QByteArray escaped(const QString &text)
{
    return escapeControlBytes(text.toUtf8());
}

// One line per point: id, status, trigger, item count, summary.
void printPoints(const std::vector<RestorePoint> &points)
{
    for (const RestorePoint &point : points)
        printOut(uuidText(point.id).toUtf8() + '\t' + rawValue(point.status).toUtf8() + '\t'
            + rawValue(point.trigger).toUtf8() + '\t' + QByteArray::number(qsizetype(point.items.size())) + '\t'
            + escaped(point.summary) + '\n');
}

void awaitUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The manager, its first reload behind it.
TimeMachineManager &settledManager()
{
    TimeMachineManager &manager = TimeMachineManager::shared();
    QCoreApplication::processEvents();
    awaitUntil([&] { return !manager.isSettling(); });
    return manager;
}

struct Recorded {
    RestorePointItem item;
    RestoreTrigger trigger = RestoreTrigger::Tier;
};

// One item from `<originalPath> <relocatedPath> --kind K --trigger T [--manifest ID] [--size-kb N]`.
std::optional<Recorded> parseItem(const QStringList &words)
{
    if (words.size() < 2)
        return std::nullopt;
    Recorded recorded;
    recorded.item.id = QUuid::createUuid();
    recorded.item.originalPath = words.at(0);
    recorded.item.relocatedPath = words.at(1);
    std::optional<RestoreItemKind> kind;
    std::optional<RestoreTrigger> trigger;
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
            if (id.isNull() || value.size() != 36)
                return std::nullopt;
            recorded.item.moveManifestID = id;
        } else if (option == u"--size-kb"_s) {
            bool ok = false;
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
    recorded.item.symlinkAtOriginal = *kind == RestoreItemKind::Folder;
    recorded.trigger = *trigger;
    return recorded;
}

bool storeMissing()
{
    if (RestorePointStore::shared().isAvailable())
        return false;
    printError(u"velmora-tool: no restore points here: the drive at "_s + RestorePointStore::drivePath()
        + u" is not mounted or has no folder for this computer"_s);
    return true;
}

int list(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool restore-points list"_s);
        return kUsageExit;
    }
    if (storeMissing())
        return kUnavailableExit;
    printPoints(RestorePointStore::loadAll(*RestorePointStore::shared().restorePointsDirectory()));
    return 0;
}

int record(const QStringList &arguments)
{
    std::vector<Recorded> items;
    QStringList group;
    for (qsizetype i = 0; i <= arguments.size(); ++i) {
        if (i < arguments.size() && arguments.at(i) != u"--then"_s) {
            group.append(arguments.at(i));
            continue;
        }
        const std::optional<Recorded> parsed = parseItem(group);
        if (!parsed) {
            printError(u"usage: velmora-tool "_s + kUsage);
            return kUsageExit;
        }
        items.push_back(*parsed);
        group.clear();
    }
    if (storeMissing())
        return kUnavailableExit;
    TimeMachineManager &manager = settledManager();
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
    std::optional<int> saved;
    manager.createRestorePoint([&](int count) { saved = count; });
    awaitUntil([&] { return saved.has_value(); });
    printOut(QByteArray::number(*saved) + '\n');
    return 0;
}

int reload(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool restore-points reload"_s);
        return kUsageExit;
    }
    if (storeMissing())
        return kUnavailableExit;
    TimeMachineManager &manager = settledManager();
    bool done = false;
    manager.reloadFromStore([&] { done = true; });
    awaitUntil([&] { return done; });
    printPoints(manager.points());
    return 0;
}

int restorePoints(const QStringList &arguments)
{
    const QString sub = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if (sub == u"list"_s)
        return list(rest);
    if (sub == u"record"_s)
        return record(rest);
    if (sub == u"checkpoint"_s)
        return checkpoint(rest);
    if (sub == u"reload"_s)
        return reload(rest);
    printError(u"usage: velmora-tool "_s + kUsage);
    return kUsageExit;
}

} // namespace

std::vector<ToolCommand> restorePointCommands()
{
    return { ToolCommand { u"restore-points"_s, kUsage, restorePoints } };
}
