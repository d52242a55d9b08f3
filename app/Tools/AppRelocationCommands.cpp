/*
 * Backs a group of velmora-tool commands that list, move, restore and watch relocated
 * applications. Each handler checks its arguments, drives shared stores, engines or registries,
 * and returns the process exit code; the table at the end binds handlers to command names. The
 * engines answer through signals, callbacks or a busy flag, so handlers that start work turn a Qt
 * event loop until it is over. Manifests are often loaded both before and after such work, because
 * the difference shows what this run changed. Results go through printOut, usage and failures
 * through printError.
 */
#include "AppRelocationCommands.h"

#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "AppCatalogue/AppClassifier.h"
#include "AppCatalogue/AppDiscovery.h"
#include "AppCommands.h"
#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocator.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppRelocation/VendorReinstallChecks.h"
#include "AppRelocation/VendorReinstallMonitor.h"
#include "Platform/InternetDate.h"
#include "MoverLogPrinter.h"
#include "Platform/AppBus.h"
#include "AppRelocation/BundleVersionInfo.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RecordStores.h"
#include "Foundation/StateFiles.h"
#include "Relocation/MoveManifest.h"
#include "RelocationCommands.h"
#include "RestorePointCommands.h"

using namespace Qt::StringLiterals;

namespace
{

// Names and paths are printed with their control bytes escaped: a line feed in a name
// cannot fake a second manifest line.
int listManifests(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool app-manifests"_s);
        return kUsageExit;
    }
    // Three tabs split a line into four fields: id, phase, display name, and both paths joined by
    // an arrow. An empty store prints nothing and still exits 0.
    for (const AppMoveManifest &manifest : AppManifestStore::shared().loadAll())
        printOut(uuidText(manifest.id).toUtf8() + '\t' + rawValue(manifest.phase).toUtf8() + '\t'
            + escapedUtf8(manifest.displayName) + '\t' + escapedUtf8(manifest.originalPath) + " → "
            + escapedUtf8(manifest.nvmePath) + '\n');
    return 0;
}

// The path is handed over as typed, without the absolute-path step of appMove, and the exit code
// is 0 whatever the summary says.
int bundleVersion(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        printError(u"usage: velmora-tool app-version <bundle>"_s);
        return kUsageExit;
    }
    printOut(escapedUtf8(BundleVersionInfo::read(arguments.first()).summary()) + '\n');
    return 0;
}

// Exit status of a move the checks before it refused: nothing was written.
constexpr int kRefusedExit = 2;

// As the Apps window moves one app: classified, queued with this Mac's Apps folder on the
// drive, run to the end by the engine; its log lines go to standard error as it runs.
int appMove(const QStringList &arguments)
{
    // The flag is found by content, so it may stand before or after the bundle. Repeats do no
    // harm, since removeAll drops every copy before the bundles are counted.
    const bool override = arguments.contains(u"--override"_s);
    // The raw bytes are tested because decoding to a QString can replace bytes that do not fit the
    // encoding, after which the text no longer names the file on disk. This runs before the usage
    // check, so such a name exits 2 even when the argument count is wrong as well.
    for (const QByteArray &raw : rawToolArguments()) {
        if (!isRepresentablePath(raw)) {
            printError(u"app-move: refused: the name "_s + QString::fromLatin1(escapeControlBytes(raw).toPercentEncoding("/"))
                + u" is not valid in this system's file-name encoding; rename the bundle and try again."_s);
            return kRefusedExit;
        }
    }
    QStringList bundles = arguments;
    bundles.removeAll(u"--override"_s);
    if (bundles.size() != 1) {
        printError(u"usage: velmora-tool app-move <bundle> [--override]"_s);
        return kUsageExit;
    }
    // Made absolute against the working directory, then cleaned: from /Applications, both
    // "./Foo.app" and "Foo.app/" become "/Applications/Foo.app". Symbolic links are not resolved
    // here.
    const QString bundle = QDir::cleanPath(QFileInfo(bundles.first()).absoluteFilePath());
    const AppEntry entry = AppDiscovery::buildEntry(bundle, AppDiscovery::runningIdentifiers());
    const AppClassificationResult classification = classifyApp({ entry, bundle, {} });
    // Tier 4 and above is refused even with --override, tier 3 passes only with it, and lower
    // tiers need no flag. The refusal comes before anything is queued.
    if (classification.tier >= 4 || (classification.tier == 3 && !override)) {
        printError(u"app-move: refused (tier "_s + QString::number(classification.tier) + u"): "_s
            + classification.reason);
        return kRefusedExit;
    }
    AppRelocatorEngine &engine = AppRelocatorEngine::shared();
    const QString destination = perMacFolder(drivePath()) + u"/Apps"_s;
    const QUuid id = engine.enqueue(entry, destination, classification, override);
    QEventLoop loop;
    // The signal alone does not end the wait; the engine must also report that it is no longer
    // busy. The loop is entered only while there is work, because a quit sent before exec has no
    // effect and a job already over would leave it waiting for a signal that has passed.
    QObject::connect(&engine, &AppRelocatorEngine::currentJobChanged, &loop, [&] {
        if (!engine.isBusy())
            loop.quit();
    });
    if (engine.isBusy())
        loop.exec();
    // The engine records the move as it commits it: the point is complete, not left half made.
    settleRestorePoint(std::nullopt);
    flushRecordStoresNow();
    // The failure is looked up by the app's id, while the manifest and the printed line use the
    // job id that enqueue returned. No recorded failure counts as success.
    const std::optional<QString> failure = engine.lastFailure(entry.id);
    if (!failure) {
        printOut("done\t" + uuidText(id).toUtf8() + '\n');
        return 0;
    }
    // The manifest file tells two failures apart: exit 1 when one exists under this job's id, exit
    // 2 when none was written.
    printError(u"app-move: "_s + *failure);
    // The checks before the first step write no manifest.
    return QFileInfo::exists(AppManifestStore::url(id)) ? 1 : kRefusedExit;
}

int appMoveBack(const QStringList &arguments)
{
    const bool forRollback = arguments.contains(u"--for-rollback"_s);
    QStringList ids = arguments;
    ids.removeAll(u"--for-rollback"_s);
    // A wrong number of ids and text that is not a UUID both end as the null id, so the single
    // test below covers both.
    const QUuid id = ids.size() == 1 ? QUuid::fromString(ids.first()) : QUuid();
    if (id.isNull()) {
        printError(u"usage: velmora-tool app-move-back <manifest-id> [--for-rollback]"_s);
        return kUsageExit;
    }
    // The answer is itself an optional, empty on success and a message on failure. The optional
    // inside waitFor is a separate one that only tells whether the callback has run.
    const std::optional<QString> error = waitFor<std::optional<QString>>(
        [&](auto done) { AppRelocatorEngine::shared().moveBackWithLock(id, forRollback, std::move(done)); });
    // Settled and flushed after a failed move back too, before the error is looked at.
    settleRestorePoint(std::nullopt);
    flushRecordStoresNow();
    if (error) {
        printError(u"app-move-back: "_s + *error);
        return 1;
    }
    printOut("restored\t" + uuidText(id).toUtf8() + '\n');
    return 0;
}

// Prints the count the engine reports as handled, then the error of each move that this run turned
// from open to failed. The exit code is 0 even then, so a caller has to read the lines.
int appRecover(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool app-recover"_s);
        return kUsageExit;
    }
    // Collected before recovery starts, since afterwards a move that failed just now looks like
    // one that failed long ago. If A was already Failed and B was still open, and both are Failed
    // afterwards, only B can be printed.
    std::set<QUuid> open;
    for (const AppMoveManifest &manifest : AppManifestStore::shared().loadAll()) {
        if (manifest.phase != AppMovePhase::Done && manifest.phase != AppMovePhase::Cancelled
            && manifest.phase != AppMovePhase::Failed)
            open.insert(manifest.id);
    }
    const int handled = waitFor<int>(
        [](auto done) { AppRelocatorEngine::shared().recoverPendingManifests(std::move(done)); });
    printOut(QByteArray::number(handled) + '\n');
    // The moves this run closed; a rejected one is still open and prints nothing.
    for (const AppMoveManifest &manifest : AppManifestStore::shared().loadAll()) {
        if (open.contains(manifest.id) && manifest.phase == AppMovePhase::Failed && manifest.lastError)
            printOut(uuidText(manifest.id).toUtf8() + '\t' + escapedUtf8(*manifest.lastError) + '\n');
    }
    return 0;
}

// The relocated apps as the registry lists them, newest first.
int appRegistry(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool app-registry"_s);
        return kUsageExit;
    }
    RelocatedAppRegistry &registry = RelocatedAppRegistry::shared();
    // Read again first, so the listing does not rest on what the shared object held before.
    registry.reload();
    for (const RelocatedAppEntry &entry : registry.entries()) {
        // A line has five tab-separated fields, and a sixth, "modified", only while an external
        // modification is unresolved.
        printOut(uuidText(entry.id).toUtf8() + '\t' + InternetDate::format(entry.relocatedAt).toUtf8() + "\ttier "
            + QByteArray::number(entry.tier) + '\t' + escapedUtf8(entry.displayName) + '\t'
            + escapedUtf8(entry.originalPath) + " → " + escapedUtf8(entry.nvmePath)
            + (entry.hasUnresolvedExternalModification ? "\tmodified" : "") + '\n');
    }
    return 0;
}

// Runs until the engine has no job left, so a move the watch queued is not cut off.
void awaitEngineIdle(AppRelocatorEngine &engine)
{
    // Polls every 100 ms instead of waiting for a signal. The timer keeps firing, so a job that
    // ends just before exec is still noticed at the next tick.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!engine.isBusy())
            loop.quit();
    });
    poll.start(100);
    if (engine.isBusy())
        loop.exec();
}

// One sweep of the reinstall watch, then what it recorded in the manifests and posted.
int reinstallWatch(const QStringList &arguments)
{
    if (arguments != QStringList { u"--once"_s }) {
        printError(u"usage: velmora-tool reinstall-watch --once"_s);
        return kUsageExit;
    }
    // New modifications are later found by position, which relies on the list growing at its end.
    // With 2 entries before the sweep and 3 after, only index 2 is printed.
    std::map<QUuid, std::size_t> before;
    for (const AppMoveManifest &manifest : AppManifestStore::shared().loadAll())
        before[manifest.id] = manifest.externalModifications ? manifest.externalModifications->size() : 0;
    QObject observer;
    QList<QByteArray> notices;
    for (const QString &name : { VendorReinstallChecks::kReinstallDetected,
             VendorReinstallChecks::kNeedsEntitlementReview,
             VendorReinstallChecks::kAppDamaged,
             VendorReinstallChecks::kAppRestored }) {
        // Observed before the sweep starts, so that notices posted during it are caught. They are
        // gathered rather than printed at once, which puts them after the manifest lines; the name
        // is captured by copy because the loop variable changes.
        AppBus::shared().observe(name, &observer, [&notices, name](const BusNotification &n) {
            notices << "notice\t" + name.toUtf8() + '\t' + escapedUtf8(n.userInfo.value(u"threadID"_s).toString())
                    + '\t' + escapedUtf8(n.userInfo.value(u"title"_s).toString()) + '\n';
        });
    }
    VendorReinstallMonitor &monitor = VendorReinstallMonitor::shared();
    // The sweep's callback carries no value, so a constant true is passed on to give waitFor the
    // answer it waits for.
    waitFor<bool>([&](auto done) { monitor.sweep([done] { done(true); }); });
    awaitEngineIdle(AppRelocatorEngine::shared());
    flushRecordStoresNow();
    for (const AppMoveManifest &manifest : AppManifestStore::shared().loadAll()) {
        if (!manifest.externalModifications)
            continue;
        const auto &mods = *manifest.externalModifications;
        // A manifest that was not there before the sweep starts at 0, so all its modifications
        // count as new.
        const auto known = before.find(manifest.id);
        for (std::size_t i = known == before.end() ? 0 : known->second; i < mods.size(); ++i)
            printOut(uuidText(manifest.id).toUtf8() + '\t' + escapedUtf8(mods[i].kind) + '\t'
                + escapedUtf8(manifest.displayName) + '\n');
    }
    for (const QByteArray &line : notices)
        printOut(line);
    return 0;
}

// The rsync relocator over the stored manifests: adopted, run until no job of its own works,
// its log printed as it goes. Exit 1 when a job failed in this run.
int runAppRelocator(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool app-relocator"_s);
        return kUsageExit;
    }
    awaitRsyncProbe();
    MoverLogPrinter printer;
    // Remembered so that failures left by earlier runs do not set the exit code again; only a job
    // not already Failed at this point can make it 1.
    std::set<QUuid> failedBefore;
    for (const AppMoveManifest &manifest : AppManifestStore::shared().loadAll()) {
        if (manifest.phase == AppMovePhase::Failed)
            failedBefore.insert(manifest.id);
    }
    AppRelocator &relocator = AppRelocator::shared();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!relocator.hasActiveWork())
            loop.quit();
    });
    poll.start(100);
    if (relocator.hasActiveWork())
        loop.exec();
    // Whatever the printer still holds goes out before the job lines.
    printer.flush();
    flushRecordStoresNow();
    bool failed = false;
    for (const AppMoveJob &job : relocator.pendingJobs()) {
        // Three fields, plus a fourth with the error text when one is recorded. The error is
        // tested apart from the phase, so it can appear beside any phase.
        printOut(uuidText(job.id()).toUtf8() + '\t' + rawValue(job.manifest.phase).toUtf8() + '\t'
            + escapedUtf8(job.manifest.displayName)
            + (job.manifest.lastError ? '\t' + escapedUtf8(*job.manifest.lastError) : QByteArray()) + '\n');
        if (job.manifest.phase == AppMovePhase::Failed && !failedBefore.contains(job.id()))
            failed = true;
    }
    return failed ? 1 : 0;
}

} // namespace

// The usage texts here repeat those the handlers print on bad arguments, so a change to a
// command's arguments has to be made in both places.
std::vector<ToolCommand> appRelocationCommands()
{
    return {
        { u"app-manifests"_s, u"app-manifests"_s, listManifests },
        { u"app-version"_s, u"app-version <bundle>"_s, bundleVersion },
        { u"app-move"_s, u"app-move <bundle> [--override]"_s, appMove },
        { u"app-move-back"_s, u"app-move-back <manifest-id> [--for-rollback]"_s, appMoveBack },
        { u"app-recover"_s, u"app-recover"_s, appRecover },
        { u"app-registry"_s, u"app-registry"_s, appRegistry },
        { u"reinstall-watch"_s, u"reinstall-watch --once"_s, reinstallWatch },
        { u"app-relocator"_s, u"app-relocator"_s, runAppRelocator },
    };
}
