#pragma once

#include <atomic>
#include <functional>

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "CollabSync/ConflictRecord.h"

// This Mac's log of collaborative-sync conflicts, newest first, kept as a plain JSON list in
// ~/.velmora/state/collab-sync/conflict-log.json (0600 in a 0700 folder). The file is read once,
// at creation, record by record: a damaged record costs only itself. When one was skipped, or
// what is there is no regular file of at most maxFileBytes (a link is not followed, a FIFO not
// opened) or does not read or parse, it is kept once as
// conflict-log.json.unreadable-<UTC stamp> before the first write replaces it.
//
// records is read and changed on the main thread. Every save() copies the list there and
// queues the write of that copy on one serial worker ("collab.conflictlog.io"), so the file
// always ends with the last save's copy. Write failures are not reported: the list in memory
// keeps the change and the next save writes it all again.
class ConflictLogStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConflictLogStore)

public:
    // Posted on AppBus to bring the Collab Sync window forward.
    static constexpr auto openCollabSync = u"velmora.openCollabSync";
    // The most records the log keeps after an addition.
    static constexpr qsizetype cap = 500;
    // Many times what `cap` records take; a larger file is not the log's own and is moved
    // aside unread.
    static constexpr qint64 maxFileBytes = 16LL * 1024 * 1024;

    // Created on first use for the home of that moment, kept for the life of the process.
    static ConflictLogStore &shared();
    // <home>/.velmora/state/collab-sync/conflict-log.json for the current home.
    static QString standardUrl();

    // Loads `fileURL` at once.
    explicit ConflictLogStore(QString fileURL, QObject *parent = nullptr);
    // Waits for the queued writes.
    ~ConflictLogStore() override;

    QString fileURL() const;

    const QList<ConflictRecord> &records() const;
    // Replaces the whole list (clearing the history, for one); the caller then calls save().
    void setRecords(QList<ConflictRecord> records);
    // The records whose resolved is false, in log order.
    QList<ConflictRecord> unresolved() const;
    int unresolvedCount() const;

    // Replaces the first record with the same id in place, else inserts it at the front; then
    // trims the oldest beyond `cap` and saves.
    void add(const ConflictRecord &record);
    // Sets resolved on the first record with this id and saves; an unknown id changes nothing.
    void markResolved(const QString &id);
    void save();

    // `changed` runs on the main thread after every change of records; one such observer
    // (the notification centre). An empty function ends it.
    void observeChanges(std::function<void()> changed);

    // Blocks until every queued write has run.
    void waitForWrites();

signals:
    void recordsChanged();

private:
    void load();
    void changed();

    QString m_fileURL;
    QList<ConflictRecord> m_records;
    std::function<void()> m_observer;
    // The file holds something this load could not take in; read and cleared by the worker.
    std::atomic<bool> m_keepUnreadable = false;
    QThreadPool m_io;
};
