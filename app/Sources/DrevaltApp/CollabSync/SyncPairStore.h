#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "CollabSync/SyncPair.h"

// This Mac's sync pairs, kept sealed in ~/.velmora/state/collab-sync/pairs.enc (0600 in a 0700
// folder) and rewritten whole, at once, after every change. The file is read once, at
// creation. Pairs are decoded one by one: a damaged pair costs only itself. When one was
// skipped, or the file is there but does not open or decode, it is kept once as
// pairs.enc.unreadable-<UTC stamp> before the first save replaces it, so a changed machine
// key or a damaged record never silently drops the user's pairs. Lives on the main thread;
// failures to write are not reported (the list in memory keeps the change and the next one
// writes it all again).
class SyncPairStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncPairStore)

public:
    // Created on first use for the home of that moment, kept for the life of the process.
    static SyncPairStore &shared();
    // <home>/.velmora/state/collab-sync/pairs.enc for the current home.
    static QString standardUrl();

    // Loads `fileURL` at once.
    explicit SyncPairStore(QString fileURL, QObject *parent = nullptr);

    QString fileURL() const;

    // In stored order: a new pair goes to the end, a replaced one keeps its place.
    const QList<SyncPair> &pairs() const;
    // Replaces the whole list (one change notice); the caller then calls save().
    void setPairs(QList<SyncPair> pairs);
    // The first pair with this id.
    std::optional<SyncPair> pair(const QString &id) const;
    QList<SyncPair> pairsForPeer(const QString &peerID) const;

    // Replaces the first pair with the same id in place, else appends; then saves.
    void upsert(const SyncPair &pair);
    // Each changes the first pair with this id and saves; no such pair: no change, no save.
    void setPaused(const QString &id, bool paused);
    void setLastSynced(const QString &id, qint64 unixTime);

    void save();

signals:
    // After every change of pairs().
    void pairsChanged();

private:
    void load();
    qsizetype indexOf(const QString &id) const;
    void changeOne(const QString &id, const std::function<void(SyncPair &)> &change);

    QString m_fileURL;
    QList<SyncPair> m_pairs;
    // The file holds something this load could not take in: it is kept aside before the
    // first save writes over it.
    bool m_keepUnreadable = false;
};
