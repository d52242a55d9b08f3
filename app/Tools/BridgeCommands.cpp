#include "BridgeCommands.h"

#include <cstdio>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QPointer>

#include "Foundation/ThenWhileAlive.h"
#include "Ruzoda/RuzodaManager.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

const QString kUsage = u"bridge start | bridge call '<json>' [--timeout <s>] | "
                       "bridge set local-only|auto-detect|keep-connected <value> | bridge activity"_s;

constexpr double kDefaultCallLimit = 30;

void printLine(const json &value)
{
    printOut(QByteArray::fromStdString(value.dump()) + '\n');
    std::fflush(stdout);
}

json text(const std::optional<QString> &value)
{
    return value ? json(value->toStdString()) : json(nullptr);
}

json eventJson(const RuzodaManager::ActivityEvent &e)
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
template <typename T> void waitFor(const QFuture<T> &future)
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
            printLine({ { "changed", name }, { "value", value(m) } });
        });
    };
    on(&RuzodaManager::devicesChanged, "devices", [](RuzodaManager &r) {
        json peers = json::array();
        for (const RuzodaManager::Device &d : r.devices())
            peers.push_back(d.peer.toStdString());
        return peers;
    });
    on(&RuzodaManager::statusesChanged, "statuses", [](RuzodaManager &r) {
        json list = json::array();
        for (const RuzodaManager::DeviceStatus &s : r.statuses())
            list.push_back({ { "peer", s.peer.toStdString() }, { "connected", s.connected } });
        return list;
    });
    on(&RuzodaManager::sharingCodeChanged, "sharingCode", [](RuzodaManager &r) { return text(r.sharingCode()); });
    on(&RuzodaManager::pairingOpenChanged, "pairingOpen", [](RuzodaManager &r) { return json(r.pairingOpen()); });
    on(&RuzodaManager::shareErrorChanged, "shareError", [](RuzodaManager &r) { return text(r.shareError()); });
    on(&RuzodaManager::shareDevicesChanged, "shareDevices", [](RuzodaManager &r) {
        return json(r.shareDevices().size());
    });
    on(&RuzodaManager::pendingPairingsChanged, "pendingPairings", [](RuzodaManager &r) {
        return json(r.pendingPairings().size());
    });
    on(&RuzodaManager::directLinkChanged, "directLink", [](RuzodaManager &r) {
        return json(r.directLink().toStdString());
    });
    on(&RuzodaManager::directReachableChanged, "directReachable", [](RuzodaManager &r) {
        return json(r.directReachable());
    });
    on(&RuzodaManager::userPausedChanged, "userPaused", [](RuzodaManager &r) { return json(r.userPaused()); });
    on(&RuzodaManager::transferRateChanged, "transferRate", [](RuzodaManager &r) { return json(r.transferRate()); });
    on(&RuzodaManager::localNetworkOnlyChanged, "localNetworkOnly", [](RuzodaManager &r) {
        return json(r.localNetworkOnly());
    });
    on(&RuzodaManager::autoDetectChanged, "autoDetect", [](RuzodaManager &r) { return json(r.autoDetect()); });
    on(&RuzodaManager::keepConnectedMinutesChanged, "keepConnectedMinutes", [](RuzodaManager &r) {
        return json(r.keepConnectedMinutes());
    });
    on(&RuzodaManager::autoDisconnectAtChanged, "autoDisconnectAt", [](RuzodaManager &r) {
        return r.autoDisconnectAt() ? json(r.autoDisconnectAt()->toString(Qt::ISODateWithMs).toStdString())
                                    : json(nullptr);
    });
    on(&RuzodaManager::activityLogChanged, "activityLog", [](RuzodaManager &r) {
        return json(r.activityLog().size());
    });
}

int start(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool bridge start"_s);
        return kUsageExit;
    }
    RuzodaManager &manager = RuzodaManager::shared();
    printChanges(manager);
    manager.startIfPaired();
    manager.restoreSharingAtLaunch();

    // Standard input is read on a thread of its own: a file or the null device cannot be
    // watched by the event loop.
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    std::thread([guard] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
        }
        QMetaObject::invokeMethod(ThenWhileAliveDetail::relay(), [guard] {
            if (guard)
                guard->quit();
        });
    }).detach();
    loop.exec();
    manager.stop();
    waitFor(manager.saveActivityIfDirty());
    return 0;
}

int call(const QStringList &arguments)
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
    json request = json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        printError(u"velmora-tool bridge call: the request is not a JSON object"_s);
        return kUsageExit;
    }
    RuzodaManager &manager = RuzodaManager::shared();
    const QFuture<std::optional<json>> reply = manager.call(std::move(request), limit);
    waitFor(reply);
    const std::optional<json> got = reply.result();
    manager.stop();
    if (!got) {
        printOut("no reply\n");
        return 1;
    }
    printLine(*got);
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

int set(const QStringList &arguments)
{
    const QString usage =
        u"usage: velmora-tool bridge set local-only|auto-detect <on|off> | keep-connected <minutes>"_s;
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
        printLine({ { "keepConnectedMinutes", manager.keepConnectedMinutes() } });
        return 0;
    }
    const std::optional<bool> on = onOff(arguments.at(1));
    if (!on || (name != u"local-only"_s && name != u"auto-detect"_s)) {
        printError(usage);
        return kUsageExit;
    }
    waitFor(name == u"local-only"_s ? manager.setLocalNetworkOnly(*on) : manager.setAutoDetect(*on));
    printLine({ { "localNetworkOnly", manager.localNetworkOnly() },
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
        printLine(eventJson(event));
    return 0;
}

int bridge(const QStringList &arguments)
{
    const QString sub = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if (sub == u"start"_s)
        return start(rest);
    if (sub == u"call"_s)
        return call(rest);
    if (sub == u"set"_s)
        return set(rest);
    if (sub == u"activity"_s)
        return activity(rest);
    printError(u"usage: velmora-tool "_s + kUsage);
    return kUsageExit;
}

} // namespace

std::vector<ToolCommand> bridgeCommands()
{
    return { { u"bridge"_s, kUsage, bridge } };
}
