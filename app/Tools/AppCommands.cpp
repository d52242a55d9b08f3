/*
 * Puts the catalogue, uninstall, classify, probe and offload functions behind commands of
 * velmora-tool. appCommands() returns the table that ties each name to its handler; a handler
 * checks its arguments, calls the shared code and returns the exit status. Output is made of
 * tab-separated rows, with names and paths escaped before printing. Work that finishes through a
 * callback is waited for inside the handler, so the objects and captured references on its stack
 * stay alive until the work has ended.
 */
#include "AppCommands.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include "AppCatalogue/AppClassifier.h"
#include "AppCatalogue/AppDataDenylist.h"
#include "AppCatalogue/AppDiscovery.h"
#include "AppCatalogue/AppOffloader.h"
#include "AppCatalogue/AppUninstaller.h"
#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppReferenceProbes.h"
#include "AppsWindow/AppsWindowState.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "RelocationCommands.h"

using namespace Qt::StringLiterals;

namespace
{

// Goes through the file system's own encoding and escapes control bytes, so a tab or newline in a
// file name can't split a row.
QByteArray pathText(const QString &path)
{
    return escapeControlBytes(QFile::encodeName(path));
}

QByteArray boolText(bool value)
{
    return value ? "true" : "false";
}

int listApps(const QStringList &arguments)
{
    // The subcommand itself is the first argument, so a size of 1 means that nothing follows it.
    if (arguments.size() != 1) {
        printError(u"usage: velmora-tool apps list"_s);
        return kUsageExit;
    }
    for (const AppEntry &entry : AppDiscovery::scan()) {
        // In UTC, so the output doesn't depend on the time zone of the machine.
        const QByteArray lastUse =
            entry.lastUsed ? entry.lastUsed->toUTC().toString(Qt::ISODate).toUtf8() : QByteArray("never");
        // Eight columns: last use, size in bytes, Apple-signed, running, link, category,
        // identifier and path. An entry without a category gets "-", which keeps the number of
        // columns the same.
        printOut(lastUse + '\t' + QByteArray::number(entry.sizeBytes) + '\t' + boolText(entry.isAppleSigned) + '\t'
            + boolText(entry.isRunning) + '\t' + boolText(entry.isSymlink) + '\t'
            + (entry.category ? rawValue(*entry.category).toUtf8() : QByteArray("-")) + '\t' + escapedUtf8(entry.id)
            + '\t' + pathText(entry.path) + '\n');
    }
    return 0;
}

// The Apps window's caches total: each discovered app's leftover bytes, then their sum.
int cachesTotal(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        printError(u"usage: velmora-tool apps caches-total"_s);
        return kUsageExit;
    }
    qint64 total = 0;
    for (const AppEntry &entry : AppDiscovery::scan()) {
        const qint64 bytes = AppsWindowState::leftoverBytesOf(entry);
        total += bytes;
        printOut(QByteArray::number(bytes) + '\t' + escapedUtf8(entry.id) + '\n');
    }
    // The sum stands alone on the last line, without a tab. Two apps with 300 and 200 bytes give
    // two rows and then 500.
    printOut(QByteArray::number(total) + '\n');
    return 0;
}

int denylist(const QStringList &arguments)
{
    if (arguments.size() != 2) {
        printError(u"usage: velmora-tool apps denylist <path>"_s);
        return kUsageExit;
    }
    // The exit status carries the verdict too, 0 for allowed and 1 for denied, so a script needn't
    // parse the text.
    const DenylistVerdict verdict = AppDataDenylist::shared().verdict(arguments.at(1));
    if (!verdict.isDenied()) {
        printOut("allowed\n");
        return 0;
    }
    // The entry is read here, after the allowed case has returned.
    printOut(escapedUtf8(verdict.entry->appName) + '\t' + escapedUtf8(verdict.entry->reason) + '\n');
    return 1;
}

bool isLink(const QString &path)
{
    struct stat info {
    };
    // lstat describes the link itself where stat would follow it. A path that can't be read counts
    // as no link.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// As the Apps window builds it: the bundle (where a link leads, for a relocated app), the link
// itself to delete in place, then the leftovers of the bundle's name and identifier.
std::optional<AppUninstaller::Plan> planFor(const QString &bundle)
{
    // Made absolute without resolving links: the link's own path is needed below, to find its move
    // record and to delete it.
    const QString given = standardizedPath(QFileInfo(bundle).absoluteFilePath());
    const bool linked = isLink(given);
    // For a link that leads nowhere the canonical path is empty, and the plan then ends as
    // "nothing there".
    const QString real = linked ? QFileInfo(given).canonicalFilePath() : given;
    std::optional<AppUninstaller::Item> appItem =
        real.isEmpty() ? std::nullopt : AppUninstaller::appBundleItem(real, false);
    if (!appItem)
        return std::nullopt;
    // Built from the real bundle, so name and identifier come from the app even when a link was
    // given. The set of running apps is left empty.
    const AppEntry entry = AppDiscovery::buildEntry(real, {});
    AppUninstaller::Plan plan { QUuid::createUuid(), entry.name, entry.bundleID, std::nullopt, { *appItem } };
    // The move record of the link's app goes with it, as the window's plan of a moved app has it.
    if (linked) {
        // A record fits when its move is done, it started at the link's path and its copy resolves
        // to the same bundle. If /Applications/X.app links to /mnt/d/X.app, that is the record
        // with these two as original and moved path; a record of another copy of the app is passed
        // over.
        for (const AppMoveManifest &record : AppManifestStore::shared().loadAll()) {
            if (record.phase == AppMovePhase::Done && standardizedPath(record.originalPath) == given
                && QFileInfo(record.nvmePath).canonicalFilePath() == real) {
                plan.recordID = record.id;
                break;
            }
        }
    }
    // The size is 0 because the bytes belong to the bundle, which is an item of its own. The
    // target the link has now is stored with the item.
    if (linked)
        plan.items.push_back({ QUuid::createUuid(),
            given,
            u"Leftover shortcut in /Applications"_s,
            0,
            false,
            true,
            AppUninstaller::linkTarget(given) });
    for (AppUninstaller::Item &item : AppUninstaller::findLeftovers(entry.name, entry.bundleID))
        plan.items.push_back(std::move(item));
    return plan;
}

int uninstallApp(const QStringList &arguments)
{
    // value(0) gives an empty string when there are no arguments, so the check of the size can
    // come afterwards.
    const bool run = arguments.value(0) == u"run"_s;
    if (arguments.size() != 2 || (!run && arguments.value(0) != u"plan"_s)) {
        printError(u"usage: velmora-tool uninstall plan|run <bundle>"_s);
        return kUsageExit;
    }
    const std::optional<AppUninstaller::Plan> plan = planFor(arguments.at(1));
    if (!plan) {
        printError(u"uninstall: nothing is at "_s + arguments.at(1));
        return 1;
    }
    // The plan form stops here: it prints label, size and path of each item and changes nothing.
    if (!run) {
        for (const AppUninstaller::Item &item : plan->items)
            printOut(
                escapedUtf8(item.label) + '\t' + QByteArray::number(item.sizeBytes) + '\t' + pathText(item.url) + '\n');
        return 0;
    }
    // Handed to both operations below, so it has to outlive the two waits.
    QObject context;
    const bool quit =
        waitFor<bool>([&](auto done) { AppUninstaller::quitApp(plan->bundleID, &context, std::move(done)); });
    // Reported, but not the end of the run: the removal is still started, and its result sets the
    // exit status.
    if (!quit)
        printError(u"uninstall: the app is still running"_s);
    // waitFor turns the callback into a return value. Every item of the plan is passed on, as
    // there is no one here to deselect any.
    const AppUninstaller::RemovalResult result = waitFor<AppUninstaller::RemovalResult>(
        [&](auto done) { AppUninstaller::perform(*plan, plan->items, &context, std::move(done)); });
    for (const QString &label : result.removed)
        printOut("removed\t" + escapedUtf8(label) + '\n');
    for (const QString &label : result.failed)
        printOut("failed\t" + escapedUtf8(label) + '\n');
    if (result.notice)
        printOut("notice\t" + escapedUtf8(*result.notice) + '\n');
    // A notice counts against success even when no item is listed as failed.
    const bool succeeded = result.failed.isEmpty() && !result.notice;
    // The move record goes last and just after a full success, so after a partial removal it still
    // describes what is left.
    if (succeeded && plan->recordID)
        AppManifestStore::shared().deleteManifest(*plan->recordID);
    return succeeded ? 0 : 1;
}

// As the Apps window does for one row: the entry as discovery builds it, the Dock set given.
int classifyBundle(const QStringList &arguments)
{
    const QString usage = u"usage: velmora-tool classify <bundle> [--dock-pinned id,...]"_s;
    QSet<QString> pinned;
    QStringList bundles;
    // The option may stand before or after the bundle, and repeated ones add up: "--dock-pinned
    // a,b X.app" gives the set a, b and one bundle. Without a value behind it the option is taken
    // as a bundle, so "X.app --dock-pinned" counts two and ends in the usage text.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == u"--dock-pinned"_s && i + 1 < arguments.size()) {
            for (const QString &id : arguments.at(++i).split(u',', Qt::SkipEmptyParts))
                pinned.insert(id);
        } else {
            bundles << arguments.at(i);
        }
    }
    if (bundles.size() != 1) {
        printError(usage);
        return kUsageExit;
    }
    const QString bundle = QDir::cleanPath(QFileInfo(bundles.first()).absoluteFilePath());
    // Unlike the uninstall plan, this passes the identifiers of the running apps, so the entry
    // reflects whether the app is open.
    const AppEntry entry = AppDiscovery::buildEntry(bundle, AppDiscovery::runningIdentifiers());
    const AppClassificationResult result = classifyApp({ entry, bundle, pinned });
    // Each row starts with a word for its kind, as the rows that follow differ in columns and some
    // kinds may be missing or repeated.
    printOut("tier\t" + QByteArray::number(result.tier) + '\t' + escapedUtf8(result.reason) + '\n');
    const UpdateFramework kind = result.updateFramework.framework;
    printOut("updater\t" + UpdateFrameworks::rawValue(kind).toUtf8() + '\t'
        + escapedUtf8(UpdateFrameworks::displayName(kind)) + '\n');
    // A QMap is walked in the order of its keys, so the detail rows come out the same each time.
    const QMap<QString, QString> &details = result.updateFramework.details;
    for (auto it = details.cbegin(); it != details.cend(); ++it)
        printOut("detail\t" + escapedUtf8(it.key()) + '\t' + escapedUtf8(it.value()) + '\n');
    printOut("permissions\t" + escapedUtf8(result.tccEntitlements.joinedDisplayNames()) + '\n');
    for (const BundleLoadCommand &command : result.dependencyReport.problematicLoadCommands())
        printOut("load\t" + BundleLoadCommand::rawValue(command.kind).toUtf8() + '\t'
            + escapedUtf8(command.binaryRelativePath) + '\t' + escapedUtf8(command.loadPath) + '\n');
    for (const HelperToolReference &reference : result.helperReport.references)
        printOut("helper\t" + HelperToolReference::rawValue(reference.kind).toUtf8() + '\t'
            + escapedUtf8(reference.label) + '\t' + pathText(reference.programPath) + '\t'
            + pathText(reference.plistPath) + '\n');
    return 0;
}

int appProbe(const QStringList &arguments)
{
    // The whole list is compared, so an extra argument leads to the usage text as well.
    const bool dock = arguments == QStringList { u"--dock"_s };
    if (!dock && arguments != QStringList { u"--launchd"_s }) {
        printError(u"usage: velmora-tool app-probe --dock|--launchd"_s);
        return kUsageExit;
    }
    const QSet<QString> found =
        dock ? AppReferenceProbes::dockPinnedBundleIdentifiers() : AppReferenceProbes::launchdReferencedAppPaths();
    // A set has no fixed order; sorting makes two runs comparable. The Dock items are identifiers
    // and the launchd items are paths, which is why they are escaped differently below.
    QStringList sorted(found.cbegin(), found.cend());
    sorted.sort();
    for (const QString &item : sorted)
        printOut((dock ? escapedUtf8(item) : pathText(item)) + '\n');
    return 0;
}

// A plain UTF-16 literal, so it can be constexpr; it is turned into a QString where it is printed.
constexpr auto kOffloadUsage =
    u"usage: velmora-tool offload <bundle> [--drive P] | offload list | offload restore|remove <id> [--drive P]";

// Runs one offloader operation to its end, printing each status line as it is shown; the
// last error, when there is one, is printed last and makes the exit status 1.
int runOffloader(const std::function<void(AppOffloader &, std::function<void()>)> &start)
{
    AppOffloader &offloader = AppOffloader::shared();
    // Set before the operation starts, so the offloader can delete a move record in the course of
    // it.
    offloader.setManifestDelete([](const QUuid &id) { AppManifestStore::shared().deleteManifest(id); });
    const auto printStatus = [&offloader] {
        if (offloader.statusText())
            printOut(escapedUtf8(*offloader.statusText()) + '\n');
    };
    const QMetaObject::Connection watch =
        QObject::connect(&offloader, &AppOffloader::statusTextChanged, &offloader, printStatus);
    QEventLoop loop;
    // The operation may call back before start() returns. A quit() on a loop that isn't running
    // yet has no effect, and the exec() after it would wait for ever, so the flag decides whether
    // to enter the loop at all.
    bool ended = false;
    start(offloader, [&ended, &loop] {
        ended = true;
        loop.quit();
    });
    if (!ended)
        loop.exec();
    // The offloader is shared and outlives this call; with the connection left in place, a second
    // run would print each status twice.
    QObject::disconnect(watch);
    // Done before the error check, so the job state is written out after a failure too.
    BackgroundJobsStore::flushSharedNow();
    if (offloader.lastError()) {
        printError(*offloader.lastError());
        return 1;
    }
    return 0;
}

int offloadCommand(const QStringList &given)
{
    QStringList arguments = given;
    QString drive = drivePath();
    // The option is taken out wherever it stands, so the checks below see just the verb and its
    // argument: "restore ID --drive /mnt/d" becomes "restore ID" with the drive /mnt/d. Without
    // the option the drive is the one from drivePath().
    if (const qsizetype at = arguments.indexOf(u"--drive"_s); at >= 0) {
        if (at + 1 >= arguments.size()) {
            printError(QString::fromUtf16(kOffloadUsage));
            return kUsageExit;
        }
        drive = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    const QString verb = arguments.value(0);
    if (verb == u"list"_s && arguments.size() == 1) {
        const AppOffloader &offloader = AppOffloader::shared();
        for (const OffloadRecord &record : offloader.records())
            printOut(escapedUtf8(record.id) + '\t' + escapedUtf8(record.displayName) + '\t'
                + QByteArray::number(record.items.size()) + '\t' + pathText(record.archiveDir) + '\n');
        // Comes after the rows, so the records that could be read are printed even when there is
        // an error.
        if (offloader.lastError()) {
            printError(*offloader.lastError());
            return 1;
        }
        return 0;
    }
    if ((verb == u"restore"_s || verb == u"remove"_s) && arguments.size() == 2) {
        const std::vector<OffloadRecord> &records = AppOffloader::shared().records();
        const auto found = std::find_if(
            records.begin(), records.end(), [&arguments](const OffloadRecord &r) { return r.id == arguments.at(1); });
        if (found == records.end()) {
            printError(u"offload: no offloaded app has the id "_s + arguments.at(1));
            return 1;
        }
        // A copy, because the list belongs to the offloader and may change while the record is
        // being restored or removed. The lambda below holds a reference to it, which is valid
        // since runOffloader() returns after the operation has ended.
        const OffloadRecord record = *found;
        return runOffloader([&](AppOffloader &offloader, std::function<void()> done) {
            if (verb == u"restore"_s)
                offloader.restore(record, drive, std::move(done));
            else
                offloader.removeOffloaded(record, drive, std::move(done));
        });
    }
    // What remains is the form with a bundle path. The verbs are excluded, so that "offload
    // restore" without an id gives the usage text and isn't taken for a file; a bundle of such a
    // name can still be given as "./restore".
    if (arguments.size() != 1 || verb.isEmpty() || verb == u"list"_s || verb == u"restore"_s || verb == u"remove"_s) {
        printError(QString::fromUtf16(kOffloadUsage));
        return kUsageExit;
    }
    const QString bundle = standardizedPath(QFileInfo(verb).absoluteFilePath());
    const AppEntry entry = AppDiscovery::buildEntry(bundle, {});
    return runOffloader(
        [&](AppOffloader &offloader, std::function<void()> done) { offloader.offload(entry, drive, std::move(done)); });
}

} // namespace

// Each entry holds the command's name, its usage text and its handler. The handlers get the
// arguments behind the command name, so for a command with subcommands the first one is the
// subcommand.
std::vector<ToolCommand> appCommands()
{
    return {
        { u"apps"_s,
            u"apps list | apps denylist <path> | apps caches-total"_s,
            [](const QStringList &arguments) {
                // The list is passed on whole, with the subcommand still in front; the size checks
                // of the three functions count on that.
                if (arguments.value(0) == u"list"_s)
                    return listApps(arguments);
                if (arguments.value(0) == u"caches-total"_s)
                    return cachesTotal(arguments);
                if (arguments.value(0) == u"denylist"_s)
                    return denylist(arguments);
                printError(u"usage: velmora-tool apps list | apps denylist <path> | apps caches-total"_s);
                return kUsageExit;
            } },
        { u"uninstall"_s, u"uninstall plan|run <bundle>"_s, uninstallApp },
        { u"classify"_s, u"classify <bundle> [--dock-pinned id,...]"_s, classifyBundle },
        { u"app-probe"_s, u"app-probe --dock|--launchd"_s, appProbe },
        { u"offload"_s,
            u"offload <bundle> [--drive P] | offload list | offload restore|remove <id> [--drive P]"_s,
            offloadCommand },
    };
}
