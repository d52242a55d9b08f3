#include "AppRelocationCommands.h"

#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AppCatalogue/AppClassifier.h"
#include "AppCatalogue/AppDiscovery.h"
#include "AppCommands.h"
#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/BundleVersionInfo.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RecordStores.h"
#include "Foundation/StateFiles.h"
#include "Relocation/MoveManifest.h"
#include "RelocationCommands.h"

using namespace Qt::StringLiterals;

namespace
{

// Names and paths are printed with their control bytes escaped: a line feed in a name
// cannot fake a second manifest line.
QByteArray text(const QString &value)
{
    return escapeControlBytes(value.toUtf8());
}

int listManifests(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool app-manifests"_s);
        return kUsageExit;
    }
    for (const AppMoveManifest &manifest : AppManifestStore::shared().loadAll())
        printOut(uuidText(manifest.id).toUtf8() + '\t' + rawValue(manifest.phase).toUtf8() + '\t'
            + text(manifest.displayName) + '\t' + text(manifest.originalPath) + " → " + text(manifest.nvmePath) + '\n');
    return 0;
}

int bundleVersion(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        printError(u"usage: velmora-tool app-version <bundle>"_s);
        return kUsageExit;
    }
    printOut(text(BundleVersionInfo::read(arguments.first()).summary()) + '\n');
    return 0;
}

// Exit status of a move the checks before it refused: nothing was written.
constexpr int kRefusedExit = 2;

// As the Apps window moves one app: classified, queued with this Mac's Apps folder on the
// drive, run to the end by the engine; its log lines go to standard error as it runs.
int appMove(const QStringList &arguments)
{
    const bool override = arguments.contains(u"--override"_s);
    QStringList bundles = arguments;
    bundles.removeAll(u"--override"_s);
    if (bundles.size() != 1) {
        printError(u"usage: velmora-tool app-move <bundle> [--override]"_s);
        return kUsageExit;
    }
    const QString bundle = QDir::cleanPath(QFileInfo(bundles.first()).absoluteFilePath());
    const AppEntry entry = AppDiscovery::buildEntry(bundle, AppDiscovery::runningIdentifiers());
    const AppClassificationResult classification = classifyApp({ entry, bundle, {} });
    if (classification.tier >= 4 || (classification.tier == 3 && !override)) {
        printError(u"app-move: refused (tier "_s + QString::number(classification.tier) + u"): "_s
            + classification.reason);
        return kRefusedExit;
    }
    AppRelocatorEngine &engine = AppRelocatorEngine::shared();
    const QString destination = perMacFolder(drivePath()) + u"/Apps"_s;
    const QUuid id = engine.enqueue(entry, destination, classification, override);
    QEventLoop loop;
    QObject::connect(&engine, &AppRelocatorEngine::currentJobChanged, &loop, [&] {
        if (!engine.isBusy())
            loop.quit();
    });
    if (engine.isBusy())
        loop.exec();
    flushRecordStoresNow();
    const std::optional<QString> failure = engine.lastFailure(entry.id);
    if (!failure) {
        printOut("done\t" + uuidText(id).toUtf8() + '\n');
        return 0;
    }
    printError(u"app-move: "_s + *failure);
    // The checks before the first step write no manifest.
    return QFileInfo::exists(AppManifestStore::url(id)) ? 1 : kRefusedExit;
}

int appMoveBack(const QStringList &arguments)
{
    const bool forRollback = arguments.contains(u"--for-rollback"_s);
    QStringList ids = arguments;
    ids.removeAll(u"--for-rollback"_s);
    const QUuid id = ids.size() == 1 ? QUuid::fromString(ids.first()) : QUuid();
    if (id.isNull()) {
        printError(u"usage: velmora-tool app-move-back <manifest-id> [--for-rollback]"_s);
        return kUsageExit;
    }
    const std::optional<QString> error = waitFor<std::optional<QString>>(
        [&](auto done) { AppRelocatorEngine::shared().moveBackWithLock(id, forRollback, std::move(done)); });
    flushRecordStoresNow();
    if (error) {
        printError(u"app-move-back: "_s + *error);
        return 1;
    }
    printOut("restored\t" + uuidText(id).toUtf8() + '\n');
    return 0;
}

int appRecover(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool app-recover"_s);
        return kUsageExit;
    }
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
            printOut(uuidText(manifest.id).toUtf8() + '\t' + text(*manifest.lastError) + '\n');
    }
    return 0;
}

} // namespace

std::vector<ToolCommand> appRelocationCommands()
{
    return {
        { u"app-manifests"_s, u"app-manifests"_s, listManifests },
        { u"app-version"_s, u"app-version <bundle>"_s, bundleVersion },
        { u"app-move"_s, u"app-move <bundle> [--override]"_s, appMove },
        { u"app-move-back"_s, u"app-move-back <manifest-id> [--for-rollback]"_s, appMoveBack },
        { u"app-recover"_s, u"app-recover"_s, appRecover },
    };
}
