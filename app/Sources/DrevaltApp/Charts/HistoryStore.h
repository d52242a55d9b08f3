#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "Charts/HistorySnapshot.h"

// The storage history as the charts and the home card show it: every sample of
// ~/.velmora/state/history.ndjson, oldest first. It changes only when load() is called.
// Lives on the main thread; the file is read and parsed on a worker.
class HistoryStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryStore)

public:
    // Created on first use, kept for the life of the process. The file is looked up under the
    // home of each load().
    static HistoryStore &shared();

    explicit HistoryStore(QObject *parent = nullptr);
    ~HistoryStore() override;

    const QList<HistorySnapshot> &snapshots() const;
    const std::optional<QDateTime> &lastRefresh() const;
    // Always none: a missing or unreadable file is an empty history, not an error.
    const std::optional<QString> &loadError() const;
    // The newest sample; none while the list is empty.
    std::optional<HistorySnapshot> latest() const;

    // Re-reads the whole file and publishes it. The future finishes once the result is
    // published, so callers can read the list from its continuation. When loads overlap, a
    // later one's result is never replaced by an earlier one's.
    QFuture<void> load();

    // <home>/.velmora/state/history.ndjson
    static QString filePath();
    // The samples of a file's bytes, sorted by time with ties in file order. Bytes that are
    // not UTF-8 as a whole give none.
    static QList<HistorySnapshot> parse(const QByteArray &bytes);
    // The file read and parsed; a missing or unreadable file gives an empty list.
    static QList<HistorySnapshot> readFile(const QString &path);

Q_SIGNALS:
    void changed();

private:
    QThreadPool m_pool;
    QList<HistorySnapshot> m_snapshots;
    std::optional<QDateTime> m_lastRefresh;
    std::optional<QString> m_loadError;
    quint64 m_loadsStarted = 0;
    quint64 m_loadPublished = 0;
};
