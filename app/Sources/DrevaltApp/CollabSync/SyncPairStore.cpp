#include "CollabSync/SyncPairStore.h"

#include <QFileInfo>

#include "Foundation/AtomicFile.h"
#include "Foundation/RecordJson.h"
#include "Foundation/StateFiles.h"
#include "Foundation/UserConfigCrypto.h"

using namespace Qt::StringLiterals;

SyncPairStore &SyncPairStore::shared()
{
    // Never destroyed: it lives for the whole process and saves at every change.
    static SyncPairStore *instance = new SyncPairStore(standardUrl());
    return *instance;
}

QString SyncPairStore::standardUrl()
{
    return stateURL(u"collab-sync/pairs.enc"_s);
}

SyncPairStore::SyncPairStore(QString fileURL, QObject *parent)
    : QObject(parent)
    , m_fileURL(std::move(fileURL))
{
    load();
}

QString SyncPairStore::fileURL() const
{
    return m_fileURL;
}

const QList<SyncPair> &SyncPairStore::pairs() const
{
    return m_pairs;
}

void SyncPairStore::setPairs(QList<SyncPair> pairs)
{
    m_pairs = std::move(pairs);
    emit pairsChanged();
}

qsizetype SyncPairStore::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_pairs.size(); ++i) {
        if (m_pairs[i].id == id)
            return i;
    }
    return -1;
}

std::optional<SyncPair> SyncPairStore::pair(const QString &id) const
{
    const qsizetype at = indexOf(id);
    if (at < 0)
        return std::nullopt;
    return m_pairs[at];
}

QList<SyncPair> SyncPairStore::pairsForPeer(const QString &peerID) const
{
    QList<SyncPair> found;
    for (const SyncPair &pair : m_pairs) {
        if (pair.peerID == peerID)
            found << pair;
    }
    return found;
}

void SyncPairStore::upsert(const SyncPair &pair)
{
    const qsizetype at = indexOf(pair.id);
    if (at < 0)
        m_pairs.append(pair);
    else
        m_pairs[at] = pair;
    emit pairsChanged();
    save();
}

void SyncPairStore::changeOne(const QString &id, const std::function<void(SyncPair &)> &change)
{
    const qsizetype at = indexOf(id);
    if (at < 0)
        return;
    change(m_pairs[at]);
    emit pairsChanged();
    save();
}

void SyncPairStore::setPaused(const QString &id, bool paused)
{
    changeOne(id, [paused](SyncPair &pair) { pair.paused = paused; });
}

void SyncPairStore::setLastSynced(const QString &id, qint64 unixTime)
{
    changeOne(id, [unixTime](SyncPair &pair) { pair.lastSyncedUnix = unixTime; });
}

void SyncPairStore::load()
{
    const auto opened = UserConfigCrypto::readAndOpen(m_fileURL);
    if (!opened) {
        // There, but unreadable or sealed under a key this machine no longer derives.
        m_keepUnreadable = true;
        return;
    }
    if (!opened.value())
        return;
    const nlohmann::json document = RecordJson::parse(*opened.value());
    if (document.is_discarded() || !document.is_array()) {
        m_keepUnreadable = true;
        return;
    }
    for (const nlohmann::json &element : document) {
        if (std::optional<SyncPair> pair = SyncPair::fromJson(element))
            m_pairs << std::move(*pair);
        else
            m_keepUnreadable = true;
    }
}

void SyncPairStore::save()
{
    AtomicFile::createFolders(QFileInfo(m_fileURL).path(), 0700);
    if (m_keepUnreadable) {
        // Kept once, before our list takes its place; should that fail, nothing is written over it.
        if (!AtomicFile::setAsideUnreadable(m_fileURL))
            return;
        m_keepUnreadable = false;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SyncPair &pair : m_pairs)
        list.push_back(pair.toJson());
    const std::string text = list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    UserConfigCrypto::sealAndWrite(QByteArray::fromStdString(text), m_fileURL);
}
