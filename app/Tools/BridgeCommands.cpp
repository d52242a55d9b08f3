#include "BridgeCommands.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFuture>
#include <QPointer>
#include <QTimer>

#include "Foundation/ThenWhileAlive.h"
#include "Junk/JunkStore.h"
#include "Platform/Pasteboard.h"
#include "Ruzoda/RuzodaManager.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kBridgeUsage =
    u"bridge start | bridge call '<json>' [--timeout <s>] | "
    "bridge set local-only|auto-detect|keep-connected <value> | bridge set clipboard <peer> "
    "<on|off> | bridge activity | "
    "bridge status [--wait <s>] | bridge devices | bridge pair <code> | "
    "bridge forget|disconnect|mount <peer> | bridge share <peer> <folder>... | bridge clipboard"_s;

constexpr double kDefaultCallLimit = 30;
constexpr qsizetype kMaxInputLine = 64 * 1024 * 1024;

void printJsonLine(const nlohmann::json &value)
{
    printOut(QByteArray::fromStdString(value.dump()) + '\n');
    std::fflush(stdout);
}

nlohmann::json jsonText(const std::optional<QString> &value)
{
    return value ? nlohmann::json(value->toStdString()) : nlohmann::json(nullptr);
}

nlohmann::json eventJson(const RuzodaManager::ActivityEvent &e)
{
    return { { "id", e.id.toString(QUuid::WithoutBraces).toUpper().toStdString() },
        { "date", e.date },
        { "kind", RuzodaManager::ActivityEvent::rawText(e.kind).toStdString() },
        { "peer", e.peer.toStdString() },
        { "name", e.name.toStdString() },
        { "text", e.text.toStdString() },
        { "category", e.category.toStdString() },
        { "fileCount", e.fileCount } };
}

// Waits in the event loop for the future, continuations on the main thread included.
template <typename T> void waitForFuture(const QFuture<T> &future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::processEvents();
}

// Prints {"changed": <property>, "value": <its new value>} for every published change.
void printChanges(RuzodaManager &m)
{
    const auto on = [&m](auto signal, const char *name, auto value) {
        QObject::connect(&m, signal, &m, [&m, name, value] {
            printJsonLine({ { "changed", name }, { "value", value(m) } });
        });
    };
    on(&RuzodaManager::devicesChanged, "devices", [](RuzodaManager &r) {
        nlohmann::json peers = nlohmann::json::array();
        for (const RuzodaManager::Device &d : r.devices())
            peers.push_back(d.peer.toStdString());
        return peers;
    });
    on(&RuzodaManager::statusesChanged, "statuses", [](RuzodaManager &r) {
        nlohmann::json list = nlohmann::json::array();
        for (const RuzodaManager::DeviceStatus &s : r.statuses())
            list.push_back({ { "peer", s.peer.toStdString() }, { "connected", s.connected },
                { "confirm", s.confirm.toStdString() } });
        return list;
    });
    on(&RuzodaManager::sharingCodeChanged, "sharingCode", [](RuzodaManager &r) { return jsonText(r.sharingCode()); });
    on(&RuzodaManager::pairingOpenChanged, "pairingOpen", [](RuzodaManager &r) {
        return nlohmann::json(r.pairingOpen());
    });
    on(&RuzodaManager::shareErrorChanged, "shareError", [](RuzodaManager &r) { return jsonText(r.shareError()); });
    on(&RuzodaManager::shareDevicesChanged, "shareDevices", [](RuzodaManager &r) {
        return nlohmann::json(r.shareDevices().size());
    });
    on(&RuzodaManager::pendingPairingsChanged, "pendingPairings", [](RuzodaManager &r) {
        return nlohmann::json(r.pendingPairings().size());
    });
    on(&RuzodaManager::directLinkChanged, "directLink", [](RuzodaManager &r) {
        return nlohmann::json(r.directLink().toStdString());
    });
    on(&RuzodaManager::directReachableChanged, "directReachable", [](RuzodaManager &r) {
        return nlohmann::json(r.directReachable());
    });
    on(&RuzodaManager::userPausedChanged, "userPaused", [](RuzodaManager &r) {
        return nlohmann::json(r.userPaused());
    });
    on(&RuzodaManager::transferRateChanged, "transferRate", [](RuzodaManager &r) {
        return nlohmann::json(r.transferRate());
    });
    on(&RuzodaManager::localNetworkOnlyChanged, "localNetworkOnly", [](RuzodaManager &r) {
        return nlohmann::json(r.localNetworkOnly());
    });
    on(&RuzodaManager::autoDetectChanged, "autoDetect", [](RuzodaManager &r) {
        return nlohmann::json(r.autoDetect());
    });
    on(&RuzodaManager::keepConnectedMinutesChanged, "keepConnectedMinutes", [](RuzodaManager &r) {
        return nlohmann::json(r.keepConnectedMinutes());
    });
    on(&RuzodaManager::autoDisconnectAtChanged, "autoDisconnectAt", [](RuzodaManager &r) {
        return r.autoDisconnectAt() ? nlohmann::json(r.autoDisconnectAt()->toString(Qt::ISODateWithMs).toStdString())
                                    : nlohmann::json(nullptr);
    });
    on(&RuzodaManager::activityLogChanged, "activityLog", [](RuzodaManager &r) {
        return nlohmann::json(r.activityLog().size());
    });
}

// Serves until standard input ends. It is read on a thread of its own: a file or the null
// device cannot be watched by the event loop. A line `ownLine` takes is the caller's; any other
// line that is a JSON object is sent as a request and its reply printed as {"reply": ...}
// ({"reply": null} without one).
void holdUntilInputEnds(RuzodaManager &manager, std::function<bool(const QByteArray &)> ownLine = {})
{
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    QPointer<RuzodaManager> target(&manager);
    std::thread([guard, target, ownLine] {
        char buffer[4096];
        QByteArray pending;
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
            if (n < 0)
                continue;
            pending.append(buffer, n);
            // A line that never ends is no request; it may not hold the memory either.
            if (pending.size() > kMaxInputLine && !pending.contains('\n'))
                pending.clear();
            for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                QMetaObject::invokeMethod(ThenWhileAliveDetail::relay(), [target, line, ownLine] {
                    if (ownLine && ownLine(line))
                        return;
                    nlohmann::json request = nlohmann::json::parse(line.constBegin(), line.constEnd(), nullptr, false);
                    if (!target || !request.is_object())
                        return;
                    thenWhileAlive(target->call(std::move(request), kDefaultCallLimit),
                        target.data(),
                        [](std::optional<nlohmann::json> reply) {
                            printJsonLine({ { "reply", reply ? *reply : nlohmann::json(nullptr) } });
                        });
                });
            }
        }
        QMetaObject::invokeMethod(ThenWhileAliveDetail::relay(), [guard] {
            if (guard)
                guard->quit();
        });
    }).detach();
    loop.exec();
}

int bridgeStart(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool bridge start"_s);
        return kUsageExit;
    }
    RuzodaManager &manager = RuzodaManager::shared();
    printChanges(manager);
    manager.startIfPaired();
    manager.restoreSharingAtLaunch();

    holdUntilInputEnds(manager);
    manager.stop();
    waitForFuture(manager.saveActivityIfDirty());
    return 0;
}

int bridgeCall(const QStringList &arguments)
{
    const QString usage = u"usage: velmora-tool bridge call '<json>' [--timeout <s>]"_s;
    double limit = kDefaultCallLimit;
    if (arguments.size() == 3 && arguments.at(1) == u"--timeout"_s) {
        bool ok = false;
        limit = arguments.at(2).toDouble(&ok);
        if (!ok || !(limit >= 0)) {
            printError(usage);
            return kUsageExit;
        }
    } else if (arguments.size() != 1) {
        printError(usage);
        return kUsageExit;
    }
    const QByteArray body = arguments.at(0).toUtf8();
    nlohmann::json request = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        printError(u"velmora-tool bridge call: the request is not a JSON object"_s);
        return kUsageExit;
    }
    RuzodaManager &manager = RuzodaManager::shared();
    const QFuture<std::optional<nlohmann::json>> reply = manager.call(std::move(request), limit);
    waitForFuture(reply);
    const std::optional<nlohmann::json> got = reply.result();
    manager.stop();
    if (!got) {
        printOut("no reply\n");
        return 1;
    }
    printJsonLine(*got);
    return 0;
}

std::optional<bool> onOff(const QString &value)
{
    if (value == u"on"_s || value == u"true"_s || value == u"1"_s)
        return true;
    if (value == u"off"_s || value == u"false"_s || value == u"0"_s)
        return false;
    return std::nullopt;
}

int bridgeSet(const QStringList &arguments)
{
    const QString usage = u"usage: velmora-tool bridge set local-only|auto-detect <on|off> | keep-connected <minutes> "
                          "| clipboard <peer> <on|off>"_s;
    if (arguments.size() == 3 && arguments.at(0) == u"clipboard"_s) {
        const std::optional<bool> on = onOff(arguments.at(2));
        if (!on) {
            printError(usage);
            return kUsageExit;
        }
        RuzodaManager &manager = RuzodaManager::shared();
        manager.setClipboardSharing(arguments.at(1), *on);
        nlohmann::json peers = nlohmann::json::array();
        for (const QString &peer : manager.clipboardPeers())
            peers.push_back(peer.toStdString());
        printJsonLine({ { "clipboardPeers", peers } });
        return 0;
    }
    if (arguments.size() != 2) {
        printError(usage);
        return kUsageExit;
    }
    RuzodaManager &manager = RuzodaManager::shared();
    const QString &name = arguments.at(0);
    if (name == u"keep-connected"_s) {
        bool ok = false;
        const int minutes = arguments.at(1).toInt(&ok);
        if (!ok) {
            printError(usage);
            return kUsageExit;
        }
        manager.setKeepConnectedMinutes(minutes);
        printJsonLine({ { "keepConnectedMinutes", manager.keepConnectedMinutes() } });
        return 0;
    }
    const std::optional<bool> on = onOff(arguments.at(1));
    if (!on || (name != u"local-only"_s && name != u"auto-detect"_s)) {
        printError(usage);
        return kUsageExit;
    }
    waitForFuture(name == u"local-only"_s ? manager.setLocalNetworkOnly(*on) : manager.setAutoDetect(*on));
    printJsonLine({ { "localNetworkOnly", manager.localNetworkOnly() },
        { "autoDetect", manager.autoDetect() },
        { "directLink", manager.directLink().toStdString() },
        { "directReachable", manager.directReachable() } });
    manager.stop();
    return 0;
}

int activity(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool bridge activity"_s);
        return kUsageExit;
    }
    for (const RuzodaManager::ActivityEvent &event : RuzodaManager::shared().activityLog())
        printJsonLine(eventJson(event));
    return 0;
}

nlohmann::json statusJson(const RuzodaManager::DeviceStatus &s)
{
    return { { "peer", s.peer.toStdString() },
        { "name", s.name.toStdString() },
        { "connected", s.connected },
        { "linkReady", s.linkReady },
        { "confirm", s.confirm.toStdString() },
        { "ip", s.ip.toStdString() },
        { "overLAN", s.overLAN },
        { "transport", s.transport.toStdString() },
        { "paused", s.paused },
        { "version", s.version.toStdString() },
        { "lastBeat", s.lastBeat } };
}

nlohmann::json devicesJson(const RuzodaManager &manager)
{
    nlohmann::json list = nlohmann::json::array();
    for (const RuzodaManager::Device &d : manager.devices())
        list.push_back({ { "peer", d.peer.toStdString() }, { "name", d.name.toStdString() } });
    return list;
}

// One refresh; true when the daemon answered it.
bool refreshOnce(RuzodaManager &manager)
{
    bool answered = false;
    const QMetaObject::Connection seen =
        QObject::connect(&manager, &RuzodaManager::statusesChanged, &manager, [&answered] { answered = true; });
    waitForFuture(manager.refreshStatus());
    QObject::disconnect(seen);
    return answered;
}

bool allRememberedLinked(const RuzodaManager &manager)
{
    for (const RuzodaManager::Device &d : manager.devices()) {
        const std::optional<RuzodaManager::DeviceStatus> s = manager.device(d.peer);
        if (!s || !s->connected || !s->linkReady)
            return false;
    }
    return true;
}

// Refreshes until every remembered device is connected and its link ready, or `seconds` pass.
bool refreshUntilLinked(RuzodaManager &manager, double seconds)
{
    QElapsedTimer timer;
    timer.start();
    bool answered = refreshOnce(manager);
    while (!allRememberedLinked(manager) && timer.elapsed() < qint64(seconds * 1000)) {
        QEventLoop pause;
        QTimer::singleShot(250, &pause, &QEventLoop::quit);
        pause.exec();
        answered = refreshOnce(manager) || answered;
    }
    return answered;
}

int bridgeStatus(const QStringList &arguments)
{
    double wait = 0;
    if (arguments.size() == 2 && arguments.at(0) == u"--wait"_s) {
        bool ok = false;
        wait = arguments.at(1).toDouble(&ok);
        if (!ok || !(wait >= 0)) {
            printError(u"usage: velmora-tool bridge status [--wait <s>]"_s);
            return kUsageExit;
        }
    } else if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool bridge status [--wait <s>]"_s);
        return kUsageExit;
    }
    RuzodaManager &manager = RuzodaManager::shared();
    const bool answered = refreshUntilLinked(manager, wait);
    nlohmann::json list = nlohmann::json::array();
    for (const RuzodaManager::DeviceStatus &s : manager.statuses())
        list.push_back(statusJson(s));
    printJsonLine(
        { { "statuses", list }, { "userPaused", manager.userPaused() }, { "transferRate", manager.transferRate() } });
    manager.stop();
    return answered ? 0 : 1;
}

int bridgeDevices(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool bridge devices"_s);
        return kUsageExit;
    }
    printJsonLine({ { "devices", devicesJson(RuzodaManager::shared()) } });
    return 0;
}

int pairCommand(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        printError(u"usage: velmora-tool bridge pair <code>"_s);
        return kUsageExit;
    }
    RuzodaManager &manager = RuzodaManager::shared();
    const QFuture<std::optional<QString>> paired = manager.pair(arguments.at(0));
    waitForFuture(paired);
    const std::optional<QString> peer = paired.result();
    waitForFuture(manager.saveActivityIfDirty());
    manager.stop();
    if (!peer) {
        printJsonLine({ { "error", jsonText(manager.lastError()) } });
        return 1;
    }
    printJsonLine({ { "peer", peer->toStdString() }, { "devices", devicesJson(manager) } });
    return 0;
}

int deviceAction(const QString &action, const QStringList &arguments)
{
    if (arguments.size() != 1) {
        printError(u"usage: velmora-tool bridge "_s + action + u" <peer>"_s);
        return kUsageExit;
    }
    const QString peer = arguments.at(0);
    RuzodaManager &manager = RuzodaManager::shared();
    int exit = 0;
    if (action == u"forget"_s) {
        manager.beginInFlight(RuzodaManager::RuzodaAction::Forget, peer);
        printJsonLine({ { "peer", peer.toStdString() }, { "text", jsonText(manager.statusText(peer)) } });
        waitForFuture(manager.forget(peer));
        const bool gone = std::none_of(manager.devices().cbegin(), manager.devices().cend(),
            [&](const RuzodaManager::Device &d) { return d.peer == peer; });
        printJsonLine({ { "devices", devicesJson(manager) } });
        exit = gone ? 0 : 1;
    } else if (action == u"disconnect"_s) {
        // A fresh daemon finds its devices again first: wait until this one's link is up.
        refreshUntilLinked(manager, 30);
        manager.beginInFlight(RuzodaManager::RuzodaAction::Disconnect, peer);
        printJsonLine({ { "peer", peer.toStdString() }, { "text", jsonText(manager.statusText(peer)) } });
        waitForFuture(manager.disconnect(peer));
        const std::optional<RuzodaManager::DeviceStatus> after = manager.device(peer);
        const bool down = !after || !after->connected;
        printJsonLine(
            { { "peer", peer.toStdString() }, { "connected", !down }, { "text", jsonText(manager.statusText(peer)) } });
        exit = down ? 0 : 1;
    } else {
        const QFuture<std::optional<QString>> mounted = manager.mountPeer(peer);
        waitForFuture(mounted);
        const std::optional<QString> remote = mounted.result();
        printJsonLine({ { "peer", peer.toStdString() }, { "remote", jsonText(remote) } });
        exit = remote ? 0 : 1;
        // The remote reaches the device through this daemon's relay: it serves until the
        // input ends.
        if (remote)
            holdUntilInputEnds(manager);
    }
    waitForFuture(manager.saveActivityIfDirty());
    manager.stop();
    return exit;
}

// Adds the folders to a device's shares all at once, read-only, as the Devices tab does for
// the folders chosen in one panel; then prints the device's folders as the manager has them.
int bridgeShare(const QStringList &arguments)
{
    if (arguments.size() < 2) {
        printError(u"usage: velmora-tool bridge share <peer> <folder>..."_s);
        return kUsageExit;
    }
    const QString peer = arguments.at(0);
    RuzodaManager &manager = RuzodaManager::shared();
    QList<QFuture<void>> edits;
    for (const QString &folder : arguments.mid(1))
        edits.append(manager.addSharedFolder(peer, folder, false));
    for (const QFuture<void> &edit : edits)
        waitForFuture(edit);
    nlohmann::json folders = nlohmann::json::array();
    for (const RuzodaManager::SharedFolder &folder : manager.sharedFolders(peer))
        folders.push_back({ { "path", folder.path.toStdString() },
            { "name", folder.name.toStdString() },
            { "rw", folder.readWrite } });
    printJsonLine(
        { { "peer", peer.toStdString() }, { "folders", folders }, { "shareError", jsonText(manager.shareError()) } });
    manager.stop();
    return manager.shareError() ? 1 : 0;
}

// Shares this display's clipboard with the marked devices and takes what they share, printing
// each new activity entry, each offered placeholder and each finished fetch, until the input
// ends (its lines are requests, as for start, or "fetch <fileID>" for an offered file).
int bridgeClipboard(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool bridge clipboard"_s);
        return kUsageExit;
    }
    if (!Pasteboard::isWatchable()) {
        printError(u"bridge clipboard: this display's clipboard cannot be watched"_s);
        return 1;
    }
    RuzodaManager &manager = RuzodaManager::shared();
    std::optional<QUuid> lastPrinted;
    if (!manager.activityLog().isEmpty())
        lastPrinted = manager.activityLog().last().id;
    QObject::connect(&manager, &RuzodaManager::activityLogChanged, &manager, [&manager, &lastPrinted] {
        const QList<RuzodaManager::ActivityEvent> &log = manager.activityLog();
        // The log drops its oldest entries at its cap: find the last one printed from the end.
        qsizetype next = 0;
        for (qsizetype i = log.size() - 1; i >= 0 && lastPrinted; --i) {
            if (log.at(i).id == *lastPrinted) {
                next = i + 1;
                break;
            }
        }
        for (qsizetype i = next; i < log.size(); ++i)
            printJsonLine(eventJson(log.at(i)));
        if (!log.isEmpty())
            lastPrinted = log.last().id;
    });
    // Each placeholder of a device's offer is shown once, with the ID a fetch line names.
    JunkStore &junk = JunkStore::shared();
    auto shown = std::make_shared<std::set<QString>>();
    QObject::connect(&junk, &JunkStore::itemsChanged, &manager, [&junk, shown] {
        for (const JunkItem &item : junk.items()) {
            if (item.ruzodaState != u"shadow"_s || !item.ruzodaFileID || !shown->insert(*item.ruzodaFileID).second)
                continue;
            printJsonLine({ { "offered",
                { { "fileID", item.ruzodaFileID->toStdString() },
                    { "name", jsonText(item.fileRefName) },
                    { "peer", jsonText(item.ruzodaPeer) },
                    { "size", item.ruzodaSizeBytes },
                    { "isDir", item.ruzodaIsDir } } } });
        }
    });
    QObject::connect(&manager, &RuzodaManager::daemonEvent, &manager, [](const nlohmann::json &event) {
        if (!event.is_object() || event.value("event", "") != "fetch-done" || !event.contains("transfer")
            || !event["transfer"].is_object())
            return;
        const nlohmann::json &done = event["transfer"];
        printJsonLine({ { "fetched", done.value("id", "") },
            { "ok", done.value("ok", false) },
            { "path", done.value("path", "") } });
    });
    manager.startIfPaired();
    // The watch shares with connected devices only: learn which are.
    waitForFuture(manager.refreshStatus());
    manager.updateClipboardWatch();
    printJsonLine({ { "watching", manager.clipWatchRunning() } });
    // "fetch <fileID>" asks the offering device for that placeholder's file.
    holdUntilInputEnds(manager, [&manager, &junk](const QByteArray &line) {
        if (!line.startsWith("fetch "))
            return false;
        const QString fileID = QString::fromUtf8(line.mid(6)).trimmed();
        const QList<JunkItem> &items = junk.items();
        const auto found = std::find_if(
            items.cbegin(), items.cend(), [&fileID](const JunkItem &item) { return item.ruzodaFileID == fileID; });
        const JunkItem *scrap = found == items.cend() ? nullptr : &*found;
        if (fileID.isEmpty() || !scrap || scrap->ruzodaState != u"shadow"_s || !scrap->ruzodaPeer) {
            printJsonLine({ { "fetch", fileID.toStdString() }, { "error", "no offered file with this ID" } });
            return true;
        }
        const JunkItem copy = *scrap;
        // A refusal shows as a new last error; the outcome of an accepted fetch is its "fetched" line.
        const std::optional<QString> before = manager.lastError();
        thenWhileAlive(manager.fetchOfferedFile(*copy.ruzodaPeer, fileID, copy), &manager, [&manager, fileID, before] {
            const std::optional<QString> after = manager.lastError();
            printJsonLine({ { "fetch", fileID.toStdString() },
                { "error", after != before ? jsonText(after) : nlohmann::json(nullptr) } });
        });
        return true;
    });
    manager.stop();
    waitForFuture(manager.saveActivityIfDirty());
    return 0;
}

int bridgeCommand(const QStringList &arguments)
{
    const QString sub = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if (sub == u"start"_s)
        return bridgeStart(rest);
    if (sub == u"call"_s)
        return bridgeCall(rest);
    if (sub == u"set"_s)
        return bridgeSet(rest);
    if (sub == u"activity"_s)
        return activity(rest);
    if (sub == u"status"_s)
        return bridgeStatus(rest);
    if (sub == u"devices"_s)
        return bridgeDevices(rest);
    if (sub == u"pair"_s)
        return pairCommand(rest);
    if (sub == u"forget"_s || sub == u"disconnect"_s || sub == u"mount"_s)
        return deviceAction(sub, rest);
    if (sub == u"clipboard"_s)
        return bridgeClipboard(rest);
    if (sub == u"share"_s)
        return bridgeShare(rest);
    printError(u"usage: velmora-tool "_s + kBridgeUsage);
    return kUsageExit;
}

} // namespace

bool isBridgeClipboardCommand(const QStringList &arguments)
{
    return arguments.size() >= 3 && arguments.at(1) == u"bridge"_s && arguments.at(2) == u"clipboard"_s;
}

std::vector<ToolCommand> bridgeCommands()
{
    return { { u"bridge"_s, kBridgeUsage, bridgeCommand } };
}
