#include "CollabSync/SyncPairStore.h"

#include "CollabSync/SealedListFile.h"
#include "Foundation/StateFiles.h"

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
    for (const nlohmann::json &element : SealedListFile::load(m_fileURL, m_keepUnreadable)) {
        if (std::optional<SyncPair> pair = SyncPair::fromJson(element))
            m_pairs << std::move(*pair);
        else
            m_keepUnreadable = true;
    }
}

void SyncPairStore::save()
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SyncPair &pair : m_pairs)
        list.push_back(pair.toJson());
    SealedListFile::save(m_fileURL, list, m_keepUnreadable);
}
