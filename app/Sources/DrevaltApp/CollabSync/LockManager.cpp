/*
 * Turns lock files found in a pair's folder into messages for the partner, and keeps the partner's
 * own locks for display. Changed paths are mapped to document names and compared with the held
 * set, so a message goes out only when a document's state flips. The first message starts a
 * repeating timer that announces held locks again and removes itself once none are left. Partner
 * locks take a separate path: each incoming list replaces the previous one for its pair.
 */
#include "CollabSync/LockManager.h"

#include <algorithm>

#include <QFileInfo>
#include <QTimer>

#include "CollabSync/SyncCommands.h"
#include "CollabSync/SyncNames.h"
#include "CollabSync/SyncPairStore.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

// The document name a lock file's name stands for; empty when it is no lock file.
QString documentName(const QString &name)
{
    // The prefix has 7 characters, so ".~lock.plan.odt#" with its 16 yields the 8 characters
    // "plan.odt". A name with nothing between prefix and "#" is refused.
    static const QString kOfficePrefix = u".~lock."_s;
    if (name.startsWith(kOfficePrefix) && name.endsWith(u'#') && name.size() > kOfficePrefix.size())
        return name.mid(kOfficePrefix.size(), name.size() - kOfficePrefix.size() - 1);
    // Six characters is the shortest swap name, such as ".a.swp".
    if (!name.startsWith(u'.') || name.size() < 6)
        return {};
    // An editor's swap file: ".<name>.sw" and one more character.
    const qsizetype swap = name.lastIndexOf(u".sw"_s);
    // The ".sw" must start exactly four characters before the end. In ".notes.txt.swp" it starts
    // at 10 of 14, which gives "notes.txt"; a name that goes on after the swap suffix is refused.
    if (swap < 1 || swap != name.size() - 4)
        return {};
    return name.mid(1, swap - 1);
}

} // namespace

LockManager &LockManager::shared()
{
    // Never deleted, so it stays valid for the whole process.
    static LockManager *instance = new LockManager(
        Options { &SyncPairStore::shared(), &SyncCommands::shared(), [] { return QDateTime::currentDateTimeUtc(); } });
    return *instance;
}

LockManager::LockManager(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

LockManager::~LockManager() = default;

const QHash<QString, QList<LockManager::LockInfo>> &LockManager::partnerLocks() const
{
    return m_partnerLocks;
}

const QHash<QString, QSet<QString>> &LockManager::held() const
{
    return m_held;
}

// The pointer itself is the state: refreshTick() clears it when it stops the timer.
bool LockManager::refreshTimerRunning() const
{
    return m_refreshTimer != nullptr;
}

std::optional<QString> LockManager::lockedDocument(const QString &lockFilePath, const QString &root)
{
    const QString base = standardizedPath(root);
    const QString path = standardizedPath(lockFilePath);
    // Comparing with the slash added keeps a sibling such as "/u/project2" out of "/u/project".
    if (base.isEmpty() || !path.startsWith(base + u'/'))
        return std::nullopt;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString document = documentName(path.mid(slash + 1));
    if (document.isEmpty())
        return std::nullopt;
    // The document is taken to lie beside its lock file. With root "/u/p",
    // "/u/p/sub/.notes.txt.swp" gives "sub/notes.txt".
    const QString documentPath = path.left(slash + 1) + document;
    return documentPath.mid(base.size() + 1);
}

void LockManager::scanLockFiles(const QString &pairID, const QStringList &paths)
{
    const std::optional<SyncPair> pair = m_options.store->pair(pairID);
    if (!pair || !pair->isActive())
        return;
    bool sent = false;
    for (const QString &path : paths) {
        const std::optional<QString> document = lockedDocument(path, pair->localRoot);
        if (!document)
            continue;
        // The disk is asked now, as the batch holds only paths and not what happened to them. A
        // lock file that came and went before this point is therefore never announced.
        const bool present = QFileInfo::exists(path);
        // Uses value(), which adds no empty entry for a pair that holds nothing.
        const bool isHeld = m_held.value(pairID).contains(*document);
        if (present && !isHeld) {
            m_held[pairID].insert(*document);
            sendLock(pair->peerID, pairID, *document, true);
            sent = true;
        } else if (!present && isHeld) {
            // The set may become empty but keeps its entry; refreshTick() clears such entries.
            m_held[pairID].remove(*document);
            sendLock(pair->peerID, pairID, *document, false);
            sent = true;
        }
    }
    // A release also starts the timer if none runs; its first tick then finds nothing held and
    // stops it.
    if (sent)
        ensureRefreshTimer();
}

void LockManager::applyPartnerLocks(const QString &pairID, const QList<LockInfo> &locks)
{
    const qint64 now = m_options.clock().toSecsSinceEpoch();
    QList<LockInfo> fresh;
    for (const LockInfo &lock : locks) {
        // The limit itself still counts: with a lease of 90 seconds a lock 90 seconds old is kept
        // and one of 91 is dropped.
        if (now - lock.sinceUnix <= leaseSec)
            fresh << lock;
    }
    // No entry is kept for a pair without locks, so an empty or wholly stale list clears what was
    // shown before.
    if (fresh.isEmpty()) {
        m_partnerLocks.remove(pairID);
    } else {
        std::stable_sort(fresh.begin(), fresh.end(),
            [](const LockInfo &a, const LockInfo &b) { return a.relPath < b.relPath; });
        m_partnerLocks.insert(pairID, fresh);
    }
    // Emitted for every list that arrives, even one equal to the last.
    emit partnerLocksChanged();
}

// Sends plain acquires again and leaves m_held unchanged.
void LockManager::refreshHeldLocks()
{
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        const std::optional<SyncPair> pair = m_options.store->pair(it.key());
        if (!pair)
            continue;
        for (const QString &document : it.value())
            sendLock(pair->peerID, it.key(), document, true);
    }
}

void LockManager::refreshTick()
{
    // Empty sets must go first, or the check below would keep the timer alive with nothing to
    // announce.
    m_held.removeIf([](const auto &entry) { return entry.value().isEmpty(); });
    if (!m_held.isEmpty()) {
        refreshHeldLocks();
        return;
    }
    if (m_refreshTimer) {
        // deleteLater because this runs inside the timer's own timeout signal. Clearing the
        // pointer lets ensureRefreshTimer() create a new timer for the next lock.
        m_refreshTimer->deleteLater();
        m_refreshTimer = nullptr;
    }
}

QList<LockManager::LockInfo> LockManager::locks(const QString &peerID) const
{
    QSet<QString> ids;
    for (const SyncPair &pair : m_options.store->pairsForPeer(peerID))
        ids.insert(pair.id);
    // Sorted within each pair only; the order of the pairs follows the set and is not fixed.
    QList<LockInfo> found;
    for (const QString &id : ids)
        found += m_partnerLocks.value(id);
    return found;
}

void LockManager::ensureRefreshTimer()
{
    if (m_refreshTimer)
        return;
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(TestHooks::scaled(kRefreshInterval));
    connect(m_refreshTimer, &QTimer::timeout, this, &LockManager::refreshTick);
    m_refreshTimer->start();
}

void LockManager::sendLock(const QString &peerID, const QString &pairID, const QString &relPath, bool acquire)
{
    m_options.commands->syncLock(peerID, pairID, relPath, SyncNames::thisMacName(), acquire);
}

// Covers the same three fields as equality, so equal locks hash alike.
size_t qHash(const LockManager::LockInfo &lock, size_t seed)
{
    return qHashMulti(seed, lock.relPath, lock.byName, lock.sinceUnix);
}
