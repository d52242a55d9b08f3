#include "CollabCommands.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include <QEventLoop>
#include <QFile>

#include "CollabSync/CollabGates.h"
#include "CollabSync/CollabSyncEngine.h"
#include "CollabSync/ConflictLogStore.h"
#include "CollabSync/GrantBroker.h"
#include "CollabSync/LockManager.h"
#include "CollabSync/SyncAuditResult.h"
#include "Platform/AppLifecycle.h"
#include "Ruzoda/HelperChannel.h"
#include "Ruzoda/RuzodaManager.h"
#include "Ruzoda/RuzodaSyncCommands.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kCollabUsage = "collab audit <path> [--exclude <pattern>]... | collab run"_L1;

int collabUsage(const QString &reason)
{
    printError(u"collab: "_s + reason + u" (usage: velmora-tool "_s + kCollabUsage + u')');
    return kUsageExit;
}

// One field a line; exit 1 when the folder is refused.
int audit(const QStringList &arguments)
{
    std::optional<QString> path;
    QStringList excludes;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--exclude"_s) {
            if (i + 1 >= arguments.size())
                return collabUsage(u"--exclude needs a pattern"_s);
            excludes << arguments.at(++i);
        } else if (!path) {
            path = argument;
        } else {
            return collabUsage(u"audit takes one path"_s);
        }
    }
    if (!path)
        return collabUsage(u"audit needs a path"_s);
    QFuture<SyncAuditResult> future = SyncAuditResult::audit(*path, excludes);
    future.waitForFinished();
    const SyncAuditResult result = future.result();
    QByteArray out;
    out += "path: " + QFile::encodeName(result.path) + '\n';
    out += "sizeBytes: " + QByteArray::number(result.sizeBytes) + '\n';
    out += "fileCount: " + QByteArray::number(result.fileCount) + '\n';
    out += "skippedCount: " + QByteArray::number(result.skippedCount) + '\n';
    out += QByteArray("isLarge: ") + (result.isLarge ? "true" : "false") + '\n';
    if (result.blockReason)
        out += "blockReason: " + result.blockReason->toUtf8() + '\n';
    printOut(out);
    return result.blockReason ? 1 : 0;
}

template <typename Json> void printJsonMember(const char *key, const Json &value)
{
    Json line;
    line[key] = value;
    printOut(QByteArray::fromStdString(line.dump()) + '\n');
    std::fflush(stdout);
}

// The engine, broker and lock manager on the bridge manager's daemon connection, as the
// application runs them, until SIGTERM, SIGINT or SIGHUP: one line {"sent": command} for each
// command sent and {"handled": event} for each collaborative-sync event handled.
int collabRun(const QStringList &arguments)
{
    if (!arguments.isEmpty())
        return collabUsage(u"run takes no arguments"_s);
    // First, so a signal that comes while the parts start still ends the run cleanly.
    AppLifecycle lifecycle;
    QEventLoop loop;
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &loop, &QEventLoop::quit);

    RuzodaSyncCommands::shared().setObserver(
        [](const nlohmann::ordered_json &command) { printJsonMember("sent", command); });
    RuzodaManager &manager = RuzodaManager::shared();
    QObject::connect(&manager, &RuzodaManager::syncEventHandled, &manager, [](const nlohmann::json &event) {
        printJsonMember("handled", event);
    });
    manager.channel().ensureRunningQueued();
    // The steps of a status refresh, once: register and reconcile the active pairs, send again
    // what the partner has not answered, renew the locks held.
    if (collabSyncFeatureEnabled()) {
        CollabSyncEngine::shared().reconcileWatchers();
        CollabSyncEngine::shared().reconcileAll();
        GrantBroker::shared().resendPending();
        LockManager::shared().refreshHeldLocks();
    } else {
        printError(u"collab: collaborative sync is off; events are still handled"_s);
    }
    loop.exec();
    manager.stop();
    // A conflict recorded just before the signal is still on its way to the log.
    ConflictLogStore::shared().waitForWrites();
    return 0;
}

int collab(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return collabUsage(u"a subcommand is needed"_s);
    if (arguments.first() == u"audit"_s)
        return audit(arguments.mid(1));
    if (arguments.first() == u"run"_s)
        return collabRun(arguments.mid(1));
    return collabUsage(u"unknown subcommand "_s + arguments.first());
}

} // namespace

std::vector<ToolCommand> collabCommands()
{
    std::vector<ToolCommand> commands;
    commands.push_back({ u"collab"_s, QString(kCollabUsage), collab });
    return commands;
}
