/*
 * Asks the account script and rclone about the cloud accounts and keeps the decoded lists.
 * Refreshing, testing and removing go through runHelper; listFolders starts rclone itself. Their
 * futures finish once the reply has been handled, whether or not it decodes, so success is read
 * from the lists or the result and not from the future. m_loads counts overlapping refreshes and
 * drives loading, while rclonePath and the account limits only compute from what is already known.
 */
#include "Cloud/RemoteManager.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QPromise>
#include <QVariantMap>

#include "Cloud/RcloneClient.h"
#include "Cloud/RemoteMetadata.h"
#include "Foundation/ProcessRunner.h"
#include "Foundation/RecordJson.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/AppBus.h"
#include "Platform/ProcessEngine.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

RemoteManager *s_sharedRemoteManager = nullptr;

constexpr auto kBridgePrefix = u"VLRuzoda_";
constexpr int kDefaultAccountLimit = 5;

// The last argument turns exceptions off. Malformed text gives a discarded value, which is neither
// an object nor an array, so the type tests of the callers turn it away.
nlohmann::json parseReply(const QString &reply)
{
    return nlohmann::json::parse(reply.toStdString(), nullptr, false);
}

// The folder names of an lsjson listing; empty unless every element is a whole entry.
QStringList folderNames(const QByteArray &bytes)
{
    const nlohmann::json entries = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (entries.is_discarded() || !entries.is_array())
        return {};
    QStringList folders;
    for (const nlohmann::json &entry : entries) {
        // Path must be there for the entry to count as whole, but only Name goes into the answer.
        const std::optional<QString> path = RecordJson::string(entry, "Path");
        const std::optional<QString> name = RecordJson::string(entry, "Name");
        const nlohmann::json *isDir = entry.is_object() ? RecordJson::field(entry, "IsDir") : nullptr;
        if (!path || !name || !isDir || !isDir->is_boolean())
            return {};
        if (isDir->get<bool>())
            folders.append(*name);
    }
    return folders;
}

} // namespace

RemoteManager &RemoteManager::shared()
{
    if (!s_sharedRemoteManager)
        s_sharedRemoteManager = new RemoteManager;
    return *s_sharedRemoteManager;
}

#ifdef VELMORA_TEST_BUILD
void RemoteManager::resetSharedForTesting()
{
    delete s_sharedRemoteManager;
    s_sharedRemoteManager = nullptr;
}
#endif

RemoteManager::RemoteManager(QObject *parent)
    : QObject(parent)
{
}

RemoteManager::~RemoteManager() = default;

const QList<Remote> &RemoteManager::remotes() const
{
    return m_remotes;
}

const QList<RemoteType> &RemoteManager::availableTypes() const
{
    return m_availableTypes;
}

bool RemoteManager::loading() const
{
    return m_loads > 0;
}

QList<Remote> RemoteManager::userRemotes() const
{
    QList<Remote> shown;
    for (const Remote &remote : m_remotes) {
        if (!isApplicationRemote(remote.name))
            shown.append(remote);
    }
    return shown;
}

// Two names must match in full, the third kind by its beginning alone.
bool RemoteManager::isApplicationRemote(const QString &name)
{
    return name == u"VelmoraCloud"_s || name == u"VelmoraLocal"_s || name.startsWith(QStringView(kBridgePrefix));
}

QString RemoteManager::helperScriptPath()
{
    return QDir::homePath() + u"/.velmora/rclone-helper.sh"_s;
}

void RemoteManager::runHelper(const QStringList &args, std::function<void(const ProcessResult &)> done)
{
    // Through the time hook, so a test of the limit need not wait the whole minute.
    const std::chrono::milliseconds limit
        = TestHooks::scaled(std::chrono::milliseconds(static_cast<int>(kHelperTimeoutSeconds * 1000)));
    // The limit travels in milliseconds for the hook and is turned back into seconds here:
    // unscaled, 60000 ms becomes 60.0.
    runScript(helperScriptPath(), args, std::chrono::duration<double>(limit).count(), {}, this, std::move(done));
}

void RemoteManager::applyRemotes(const QString &reply)
{
    const std::optional<QList<Remote>> decoded = RecordJson::decodeLossy<Remote>(parseReply(reply), Remote::fromJson);
    if (!decoded)
        return;
    m_remotes = *decoded;
    // Emitted for each reply that decodes, even when the accounts are the same as before.
    emit remotesChanged();
}

void RemoteManager::applyTypes(const QString &reply)
{
    const nlohmann::json array = parseReply(reply);
    if (!array.is_array())
        return;
    // Gathered in a local list first, so a fault in a late element leaves the previous catalogue
    // untouched.
    QList<RemoteType> types;
    for (const nlohmann::json &element : array) {
        const std::optional<RemoteType> type = RemoteType::fromJson(element);
        if (!type)
            return; // one faulty element spoils the catalogue
        types.append(*type);
    }
    m_availableTypes = types;
    emit availableTypesChanged();
}

// Signals only on the step from 0 to 1, as loadEnded does on the step from 1 to 0, so two
// overlapping refreshes give one signal at the start and one at the end. Each call needs exactly
// one loadEnded after it; without that the count never gets back to 0 and loading stays on.
void RemoteManager::loadStarted()
{
    if (++m_loads == 1)
        emit loadingChanged();
}

void RemoteManager::loadEnded()
{
    if (--m_loads == 0)
        emit loadingChanged();
}

QFuture<void> RemoteManager::refresh()
{
    // A QPromise can be moved but not copied, while std::function needs a callable it can copy, so
    // the callbacks share the promise through a pointer.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    loadStarted();
    runHelper({ u"remotes-list"_s }, [this, promise](const ProcessResult &listed) {
        applyRemotes(listed.output);
        // Started inside the first callback, so the script runs one command at a time. The types
        // are asked for even when the account list did not decode.
        runHelper({ u"remote-types"_s }, [this, promise](const ProcessResult &typed) {
            applyTypes(typed.output);
            loadEnded();
            promise->finish();
        });
    });
    return promise->future();
}

QFuture<void> RemoteManager::refreshAccounts()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    loadStarted();
    runHelper({ u"remotes-list"_s }, [this, promise](const ProcessResult &listed) {
        applyRemotes(listed.output);
        loadEnded();
        promise->finish();
    });
    return promise->future();
}

QFuture<std::pair<bool, QString>> RemoteManager::testRemote(const QString &name)
{
    auto promise = std::make_shared<QPromise<std::pair<bool, QString>>>();
    promise->start();
    runHelper({ u"remote-test"_s, name }, [promise](const ProcessResult &tested) {
        // A reply such as {"ok": true, "message": "fine"} gives true and "fine". If ok is a text
        // or message is missing, the raw output is handed back with false, so the user still sees
        // what the script printed.
        const nlohmann::json reply = parseReply(tested.output);
        const nlohmann::json *ok = reply.is_object() ? RecordJson::field(reply, "ok") : nullptr;
        const std::optional<QString> message = reply.is_object() ? RecordJson::string(reply, "message") : std::nullopt;
        if (ok && ok->is_boolean() && message)
            promise->addResult(std::pair { ok->get<bool>(), *message });
        else
            promise->addResult(std::pair { false, tested.output.left(kTestMessageLength) });
        promise->finish();
    });
    return promise->future();
}

QFuture<void> RemoteManager::removeRemote(const QString &name)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The script's result is not looked at; the refreshed list shows whether the account is gone.
    // The promise finishes after that refresh, so whoever waits on it finds the lists already
    // brought up to date.
    runHelper({ u"remote-remove"_s, name },
        [this, promise](const ProcessResult &) { thenWhileAlive(refresh(), this, [promise] { promise->finish(); }); });
    return promise->future();
}

QFuture<QStringList> RemoteManager::listFolders(const QString &remote, const QString &path)
{
    const std::optional<QString> rclone = RcloneClient::locateRclone();
    // A remote name that RcloneClient refuses as option-like ends here, before it becomes part of
    // an argument.
    if (!rclone || RcloneClient::refuseOptionLike({ remote }))
        return QtFuture::makeReadyFuture(QStringList());
    auto promise = std::make_shared<QPromise<QStringList>>();
    promise->start();
    ProcessEngine::Request request;
    request.launchPath = *rclone;
    request.args = { u"lsjson"_s, u"--dirs-only"_s, remote + u':' + path };
    // Log lines mixed into the output would break the JSON and make the whole listing come out
    // empty, so standard error is kept apart and dropped.
    request.mergeStderr = false;
    request.discardStderr = true;
    ProcessEngine::shared().start(std::move(request), [promise](ProcessEngine::Finished listed) {
        // A program that ran but printed no JSON array also ends as an empty list, because
        // folderNames turns its output away.
        promise->addResult(listed.launched ? folderNames(listed.output) : QStringList());
        promise->finish();
    });
    return promise->future();
}

QString RemoteManager::rclonePath(const QString &path, const QString &remote, const QString &type)
{
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path.at(start) == u'/')
        ++start;
    // Stopping at start keeps a path of nothing but slashes from running past the other end: "///"
    // leaves an empty inner path. "/a/b/" ends with start 1 and end 4, which is "a/b"; for remote
    // "r" that gives "r:a/b", or "r:k/a/b" on an S3 account with default bucket "k".
    while (end > start && path.at(end - 1) == u'/')
        --end;
    const QString inner = path.mid(start, end - start);
    if (type == u"s3"_s) {
        if (const std::optional<QString> bucket = RemoteMetadata::shared().defaultBucket(remote))
            return remote + u':' + *bucket + (inner.isEmpty() ? QString() : u'/' + inner);
    }
    return remote + u':' + inner;
}

const QMap<QString, int> &RemoteManager::accountLimits()
{
    static const QMap<QString, int> limits {
        { u"drive"_s, 5 },
        { u"googlephotos"_s, 3 },
        { u"s3"_s, 10 },
        { u"ftp"_s, 10 },
        { u"sftp"_s, 10 },
    };
    return limits;
}

int RemoteManager::accountLimit(const QString &typeId)
{
    return accountLimits().value(typeId, kDefaultAccountLimit);
}

bool RemoteManager::atAccountLimit(const QString &typeId) const
{
    const auto count = std::count_if(
        m_remotes.cbegin(), m_remotes.cend(), [&typeId](const Remote &remote) { return remote.type == typeId; });
    // Reaching the limit already counts: with the limit of 3 for "googlephotos", the third account
    // makes this true.
    return count >= accountLimit(typeId);
}

void RemoteManager::postRemoteBucketChanged(const QString &remoteName, const std::optional<QString> &newBucket)
{
    QVariantMap info { { u"remoteName"_s, remoteName } };
    // The key is put in for a cleared bucket too, with an invalid QVariant as its value, so a
    // listener can tell "cleared" from a message that says nothing about the bucket.
    info.insert(u"newBucket"_s, newBucket ? QVariant(*newBucket) : QVariant());
    AppBus::shared().post(QString::fromUtf16(kRemoteBucketChanged), {}, info);
}
