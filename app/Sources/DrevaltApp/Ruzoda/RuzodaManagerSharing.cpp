// This Mac's side of pairing and folder sharing: the pairing window, the connection code,
// answers to waiting devices and the folders shared with each paired device.
#include <QFileInfo>

#include "Foundation/RecordJson.h"
#include "Foundation/ThenWhileAlive.h"
#include "Ruzoda/RuzodaManager.h"
#include "Ruzoda/RuzodaReplies.h"

using namespace Qt::StringLiterals;
using RuzodaReplies::startedPromise;

namespace
{

constexpr double kOpenForPairingLimit = 15;
constexpr double kRotateLimit = 20;
constexpr double kConfirmLimit = 30;
constexpr double kRejectLimit = 15;
constexpr double kSharesLimit = 20;

} // namespace

bool RuzodaManager::shareReplyFailed(const std::optional<Object> &reply)
{
    if (!reply) {
        setShareError(RuzodaReplies::unreachable());
        return true;
    }
    if (const std::optional<QString> error = RecordJson::string(*reply, "error")) {
        setShareError(friendlyRuzodaError(*error));
        return true;
    }
    return false;
}

QFuture<void> RuzodaManager::openForPairing()
{
    auto done = startedPromise();
    setShareError(std::nullopt);
    thenWhileAlive(call({ { "cmd", "open-for-pairing" } }, kOpenForPairingLimit), this, [this, done](std::optional<Object>) {
        setPairingOpen(true);
        thenWhileAlive(refreshSharing(), this, [done] { done->finish(); });
    });
    return done->future();
}

QFuture<void> RuzodaManager::rotateCode()
{
    auto done = startedPromise();
    setShareError(std::nullopt);
    thenWhileAlive(call({ { "cmd", "rotate-code" } }, kRotateLimit), this, [this, done](std::optional<Object> reply) {
        if (shareReplyFailed(reply))
            return done->finish();
        const QString code = Ruzoda::textOrEmpty(*reply, "code");
        if (!code.isEmpty())
            setSharingCode(code);
        thenWhileAlive(refreshSharing(), this, [done] { done->finish(); });
    });
    return done->future();
}

QFuture<void> RuzodaManager::confirmPairing(const QString &id)
{
    auto done = startedPromise();
    setShareError(std::nullopt);
    thenWhileAlive(call({ { "cmd", "confirm-pairing" }, { "id", id.toStdString() } }, kConfirmLimit),
        this,
        [this, done](std::optional<Object> reply) {
            if (!reply) {
                setShareError(RuzodaReplies::unreachable());
                return done->finish();
            }
            if (const std::optional<QString> error = RecordJson::string(*reply, "error"))
                setShareError(friendlyRuzodaError(*error));
            // Also after an error, so the waiting list is fresh.
            thenWhileAlive(refreshSharing(), this, [done] { done->finish(); });
        });
    return done->future();
}

QFuture<void> RuzodaManager::rejectPairing(const QString &id)
{
    auto done = startedPromise();
    thenWhileAlive(call({ { "cmd", "reject-pairing" }, { "id", id.toStdString() } }, kRejectLimit),
        this,
        [this, done](std::optional<Object>) { thenWhileAlive(refreshSharing(), this, [done] { done->finish(); }); });
    return done->future();
}

QFuture<void> RuzodaManager::setDeviceShares(const QString &peer, const QList<SharedFolder> &folders)
{
    auto done = startedPromise();
    setShareError(std::nullopt);
    const Object request = { { "cmd", "set-device-shares" }, { "peer", peer.toStdString() },
        { "folders", wireFolders(folders) } };
    thenWhileAlive(call(request, kSharesLimit), this, [this, done](std::optional<Object> reply) {
        if (shareReplyFailed(reply))
            return done->finish();
        thenWhileAlive(refreshSharing(), this, [done] { done->finish(); });
    });
    return done->future();
}

QList<RuzodaManager::SharedFolder> RuzodaManager::sharedFolders(const QString &peer) const
{
    for (const ShareDevice &device : m_shareDevices) {
        if (device.peer == peer)
            return device.folders;
    }
    return {};
}

// Each edit takes the device's list when its turn comes, after the edit before it has been
// sent and the list refreshed: two edits made before the daemon answers the first must not
// both start from the same list, or the second would send the first one's change away.
QFuture<void> RuzodaManager::queueShareEdit(std::function<QFuture<void>()> edit)
{
    auto done = startedPromise();
    m_shareEdits.emplace_back(std::move(edit), done);
    runNextShareEdit();
    return done->future();
}

void RuzodaManager::runNextShareEdit()
{
    if (m_shareEditRunning || m_shareEdits.empty())
        return;
    auto [edit, done] = std::move(m_shareEdits.front());
    m_shareEdits.pop_front();
    m_shareEditRunning = true;
    thenWhileAlive(edit(), this, [this, done = done] {
        m_shareEditRunning = false;
        done->finish();
        runNextShareEdit();
    });
}

QFuture<void> RuzodaManager::addSharedFolder(const QString &peer, const QString &path, bool readWrite)
{
    return queueShareEdit([this, peer, path, readWrite] {
        QList<SharedFolder> folders = sharedFolders(peer);
        if (std::any_of(folders.cbegin(), folders.cend(), [&](const SharedFolder &f) { return f.id == path; }))
            return QtFuture::makeReadyFuture();
        folders.append(SharedFolder { path, QFileInfo(path).fileName(), path, readWrite });
        return setDeviceShares(peer, folders);
    });
}

QFuture<void> RuzodaManager::addSharedFolders(const QString &peer, const QStringList &paths, bool readWrite)
{
    return queueShareEdit([this, peer, paths, readWrite] {
        QList<SharedFolder> folders = sharedFolders(peer);
        const qsizetype before = folders.size();
        for (const QString &path : paths)
            if (std::none_of(folders.cbegin(), folders.cend(), [&](const SharedFolder &f) { return f.id == path; }))
                folders.append(SharedFolder { path, QFileInfo(path).fileName(), path, readWrite });
        if (folders.size() == before)
            return QtFuture::makeReadyFuture();
        return setDeviceShares(peer, folders);
    });
}

QFuture<void> RuzodaManager::removeSharedFolder(const QString &peer, const QString &id)
{
    return queueShareEdit([this, peer, id] {
        QList<SharedFolder> folders = sharedFolders(peer);
        folders.removeIf([&](const SharedFolder &f) { return f.id == id; });
        return setDeviceShares(peer, folders);
    });
}

QFuture<void> RuzodaManager::setSharedFolderReadWrite(const QString &peer, const QString &id, bool readWrite)
{
    return queueShareEdit([this, peer, id, readWrite] {
        QList<SharedFolder> folders = sharedFolders(peer);
        const auto found =
            std::find_if(folders.begin(), folders.end(), [&](const SharedFolder &f) { return f.id == id; });
        if (found == folders.end())
            return QtFuture::makeReadyFuture();
        found->readWrite = readWrite;
        return setDeviceShares(peer, folders);
    });
}

nlohmann::json RuzodaManager::wireFolders(const QList<SharedFolder> &folders)
{
    nlohmann::json out = nlohmann::json::array();
    for (const SharedFolder &folder : folders)
        out.push_back({ { "name", folder.name.toStdString() }, { "path", folder.path.toStdString() },
            { "rw", folder.readWrite } });
    return out;
}
