#include "AutoSyncCommands.h"

#include <QCoreApplication>
#include <QTimer>

#include "Platform/InternetDate.h"
#include "Relocation/AutoSyncManager.h"
#include "Relocation/AutoSyncStore.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoveManifest.h"
#include "RelocationCommands.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr const char16_t *kAutoSyncUsage =
    u"autosync register <internalPath> <nvmeDestParent> | list | run [--interval S] [--scans N]";

QByteArray summaryLine(const AutoSyncManager::ScanSummary &s)
{
    const QString line = u"scannedAt=%1 policies=%2 candidates=%3 inUse=%4 queued=%5 bytes=%6 drive=%7"_s
                             .arg(s.scannedAt ? InternetDate::format(*s.scannedAt) : u"-"_s)
                             .arg(s.policiesScanned)
                             .arg(s.candidatesFound)
                             .arg(s.skippedInUse)
                             .arg(s.filesQueued)
                             .arg(s.bytesQueued)
                             .arg(s.driveConnected ? u"connected"_s : u"missing"_s);
    return line.toUtf8() + '\n';
}

bool allSettled(const LocalFolderMover &mover)
{
    return std::all_of(
        mover.jobs().begin(), mover.jobs().end(), [](const MoveJob &job) { return isTerminal(job.manifest.phase); });
}

int autoSyncRun(const QStringList &arguments)
{
    int intervalSeconds = 60;
    int scans = 1;
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        bool ok = false;
        const int value = arguments.value(i + 1).toInt(&ok);
        if (!ok || value < 1 || i + 1 >= arguments.size()) {
            printError(u"usage: velmora-tool "_s + QString::fromUtf16(kAutoSyncUsage));
            return kUsageExit;
        }
        if (arguments.at(i) == u"--interval"_s)
            intervalSeconds = value;
        else if (arguments.at(i) == u"--scans"_s)
            scans = value;
        else {
            printError(u"usage: velmora-tool "_s + QString::fromUtf16(kAutoSyncUsage));
            return kUsageExit;
        }
    }
    LocalFolderMover &mover = LocalFolderMover::shared();
    AutoSyncManager manager(&mover, AutoSyncStore::shared(),
        { .scanIntervalMs = intervalSeconds * 1000, .oneShotDelayMs = intervalSeconds * 1000, .failureFile = {} });
    int done = 0;
    QObject::connect(&manager, &AutoSyncManager::scanFinished, [&] {
        printOut(summaryLine(manager.lastScan()));
        ++done;
    });
    manager.runScan();
    while (done < scans)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The queued moves finish before the tool ends, so nothing is left half done.
    while (!allSettled(mover))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}

int autosync(const QStringList &arguments)
{
    const QString verb = arguments.value(0);
    if (verb == u"register"_s && arguments.size() == 3) {
        AutoSyncManager manager(nullptr, AutoSyncStore::shared(), { .scanIntervalMs = 3'600'000, .oneShotDelayMs = 3'600'000, .failureFile = {} });
        const std::size_t before = manager.policies().size();
        const std::optional<AutoSyncPolicy> existing = manager.policy(arguments.at(1));
        manager.registerPolicy(arguments.at(1), arguments.at(2));
        const std::optional<AutoSyncPolicy> now = manager.policy(arguments.at(1));
        if (!now || (!existing && manager.policies().size() == before))
            return 1;
        printOut(uuidText(now->id).toUtf8() + '\n');
        return 0;
    }
    if (verb == u"list"_s && arguments.size() == 1) {
        AutoSyncManager manager(nullptr, AutoSyncStore::shared(), { .scanIntervalMs = 3'600'000, .oneShotDelayMs = 3'600'000, .failureFile = {} });
        for (const AutoSyncPolicy &p : manager.policies())
            printOut(uuidText(p.id).toUtf8() + '\t' + (p.enabled ? "enabled" : "disabled") + '\t'
                + escapedUtf8(p.internalPath) + '\t' + escapedUtf8(p.nvmeDestParent) + '\t'
                + QByteArray::number(p.totalFilesMoved) + '\t' + QByteArray::number(p.totalBytesMoved) + '\n');
        return 0;
    }
    if (verb == u"run"_s)
        return autoSyncRun(arguments.mid(1));
    printError(u"usage: velmora-tool "_s + QString::fromUtf16(kAutoSyncUsage));
    return kUsageExit;
}

} // namespace

std::vector<ToolCommand> autoSyncCommands()
{
    return { { u"autosync"_s, QString::fromUtf16(kAutoSyncUsage), autosync } };
}
