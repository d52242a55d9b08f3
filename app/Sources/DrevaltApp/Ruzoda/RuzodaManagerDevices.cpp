// Pairing by code, forgetting, disconnecting and mounting a paired device's shared folders as
// an rclone WebDAV remote.
#include <algorithm>

#include <QCryptographicHash>
#include <QtConcurrent/QtConcurrentRun>

#include "Cloud/RcloneClient.h"
#include "Foundation/ProcessRunner.h"
#include "Foundation/RecordJson.h"
#include "Foundation/ThenWhileAlive.h"
#include "Ruzoda/RuzodaManager.h"
#include "Ruzoda/RuzodaReplies.h"

using namespace Qt::StringLiterals;
using RuzodaReplies::okTrue;

namespace
{

constexpr double kPairLimit = 60;
constexpr double kForgetLimit = 10;
constexpr double kMountLimit = 30;
// rclone runs have no limit of their own in the written behaviour; a stuck one must not hold the
// mount forever.
constexpr double kRcloneLimit = 120;
// The readable start of a remote's name; the digest after it tells apart devices whose ids
// begin alike (every id of one key type shares its first characters).
constexpr int kRemotePrefixLength = 12;
constexpr int kRemoteDigestLength = 16;
// The user name the daemon's loopback relay expects with the reply's password.
const QString kRelayUser = u"ruzoda"_s;

template <typename T> std::shared_ptr<QPromise<T>> startedResult()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template <typename T> void finishWith(const std::shared_ptr<QPromise<T>> &promise, T value)
{
    promise->addResult(std::move(value));
    promise->finish();
}

// Peer ids are base58 texts: only they may become part of an rclone remote name.
bool isPeerText(const QString &peer)
{
    static const QString kAlphabet = u"123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"_s;
    return !peer.isEmpty() && peer.size() <= 128
        && std::all_of(peer.cbegin(), peer.cend(), [](QChar c) { return kAlphabet.contains(c); });
}

// The reply's port when it is an integer a TCP port can be.
std::optional<int> relayPort(const nlohmann::json &reply)
{
    const nlohmann::json *port = RecordJson::field(reply, "port");
    if (!port || !port->is_number_integer())
        return std::nullopt;
    const qint64 value = RecordJson::int64(reply, "port").value_or(0);
    if (value < 1 || value > 65535)
        return std::nullopt;
    return int(value);
}

} // namespace

void RuzodaManager::setPairing(bool pairing)
{
    if (m_pairing == pairing)
        return;
    m_pairing = pairing;
    emit pairingChanged();
}

void RuzodaManager::setLastError(std::optional<QString> error)
{
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    emit lastErrorChanged();
}

QFuture<std::optional<QString>> RuzodaManager::pair(const QString &code)
{
    auto done = startedResult<std::optional<QString>>();
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) {
        finishWith(done, std::optional<QString>());
        return done->future();
    }
    setPairing(true);
    setLastError(std::nullopt);
    thenWhileAlive(call({ { "cmd", "pair" }, { "code", trimmed.toStdString() } }, kPairLimit),
        this,
        [this, done](std::optional<Object> reply) {
            const auto fail = [this, done](std::optional<QString> error) {
                if (error)
                    setLastError(std::move(error));
                setPairing(false);
                finishWith(done, std::optional<QString>());
            };
            if (!reply)
                return fail(RuzodaReplies::unreachable());
            if (const std::optional<QString> error = RecordJson::string(*reply, "error")) {
                setLastError(friendlyRuzodaError(*error));
                if (RecordJson::string(*reply, "reason") != u"unreachable"_s)
                    return fail(std::nullopt);
                thenWhileAlive(openSharing(), this, [this, fail] {
                    setReverseConnectGuidance(true);
                    fail(std::nullopt);
                });
                return;
            }
            const std::optional<QString> peer = RecordJson::string(*reply, "peer");
            if (!Ruzoda::boolOrFalse(*reply, "ok") || !peer)
                return fail(u"Pairing didn't complete."_s);
            QString name = Ruzoda::textOrEmpty(*reply, "name");
            if (name.isEmpty())
                name = u"Device"_s;
            const auto known =
                std::find_if(m_devices.begin(), m_devices.end(), [&](const Device &d) { return d.peer == *peer; });
            if (known != m_devices.end()) {
                known->name = name;
            } else {
                const int limit = pairedDeviceLimit();
                if (m_devices.size() >= limit) {
                    // Undo the daemon's pairing: this Mac keeps no more devices than the limit.
                    (void)call({ { "cmd", "forget" }, { "peer", peer->toStdString() } }, kForgetLimit);
                    return fail(u"You can pair up to "_s + QString::number(limit) + u" device"_s
                        + (limit == 1 ? QString() : u"s"_s) + u" with this Mac. Remove one first."_s);
                }
                m_devices.append(Device { *peer, name, Ruzoda::referenceSeconds(now()), false });
            }
            emit devicesChanged();
            saveDevices();
            updateClipboardWatch();
            startRemountIfIdle();
            setPairing(false);
            finishWith(done, peer);
        });
    return done->future();
}

QFuture<void> RuzodaManager::forget(const QString &peer)
{
    auto done = RuzodaReplies::startedPromise();
    thenWhileAlive(call({ { "cmd", "forget" }, { "peer", peer.toStdString() } }, kForgetLimit),
        this,
        [this, peer, done](std::optional<Object>) {
            const auto samePeer = [&](const auto &record) { return record.peer == peer; };
            if (m_devices.removeIf(samePeer) > 0)
                emit devicesChanged();
            if (m_statuses.removeIf(samePeer) > 0)
                emit statusesChanged();
            if (m_inFlight.erase(peer) + m_inFlightStarted.erase(peer) > 0)
                emit inFlightChanged();
            saveDevices();
            pruneClipboardPeers();
            updateClipboardWatch();
            startRemountIfIdle();
            done->finish();
        });
    return done->future();
}

QFuture<void> RuzodaManager::disconnect(const QString &peer)
{
    auto done = RuzodaReplies::startedPromise();
    thenWhileAlive(call({ { "cmd", "disconnect" }, { "peer", peer.toStdString() } }, kForgetLimit),
        this,
        [this, done](std::optional<Object>) { thenWhileAlive(refreshStatus(), this, [done] { done->finish(); }); });
    return done->future();
}

QFuture<void> RuzodaManager::mountAndRefresh(const QString &peer)
{
    auto done = RuzodaReplies::startedPromise();
    thenWhileAlive(mountPeer(peer), this, [this, done](std::optional<QString>) {
        thenWhileAlive(refreshStatus(), this, [this, done] {
            rearmAutoDisconnect(true);
            startRemountIfIdle();
            done->finish();
        });
    });
    return done->future();
}

QString RuzodaManager::remoteName(const QString &peer)
{
    const QByteArray digest = QCryptographicHash::hash(peer.toUtf8(), QCryptographicHash::Sha256).toHex();
    return u"VLRuzoda_"_s + peer.left(kRemotePrefixLength) + u'_'
        + QString::fromLatin1(digest.left(kRemoteDigestLength));
}

QFuture<std::optional<QString>> RuzodaManager::mountPeer(const QString &peer)
{
    auto done = startedResult<std::optional<QString>>();
    thenWhileAlive(call({ { "cmd", "mount" }, { "peer", peer.toStdString() } }, kMountLimit),
        this,
        [this, peer, done](std::optional<Object> reply) {
            const std::optional<int> port = okTrue(reply) ? relayPort(*reply) : std::nullopt;
            if (!port || !isPeerText(peer))
                return finishWith(done, std::optional<QString>());
            // The relay's password, when it asks for one; it never reaches a command line or a log.
            const std::optional<QString> pass = RecordJson::string(*reply, "pass");
            // Locating rclone may search the command path: off the main thread.
            thenWhileAlive(QtConcurrent::run([] { return RcloneClient::locateRclone(); }),
                this,
                [this, peer, port, pass, done](std::optional<QString> rclone) {
                    if (!rclone)
                        return finishWith(done, std::optional<QString>());
                    const QString name = remoteName(peer);
                    const QString url = u"http://127.0.0.1:"_s + QString::number(*port);
                    runProcess(*rclone,
                        { u"config"_s, u"delete"_s, name },
                        kRcloneLimit,
                        {},
                        this,
                        [this, rclone, name, url, pass, done](const ProcessResult &) {
                            if (pass && !pass->isEmpty()) {
                                const RcloneClient::Pairs params { { u"url"_s, url }, { u"vendor"_s, u"other"_s },
                                    { u"user"_s, kRelayUser }, { u"pass"_s, *pass } };
                                thenWhileAlive(RcloneClient::configCreate(name, u"webdav"_s, params),
                                    this,
                                    [name, done](const RcloneRunResult &created) {
                                        finishWith(done, created.ok ? std::optional<QString>(name) : std::nullopt);
                                    });
                                return;
                            }
                            runProcess(*rclone,
                                { u"config"_s, u"create"_s, name, u"webdav"_s, u"url="_s + url, u"vendor=other"_s,
                                    u"--non-interactive"_s },
                                kRcloneLimit,
                                {},
                                this,
                                [name, done](const ProcessResult &created) {
                                    finishWith(
                                        done, created.status == 0 ? std::optional<QString>(name) : std::nullopt);
                                });
                        });
                });
        });
    return done->future();
}
