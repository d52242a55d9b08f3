#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include "Foundation/TransferEvent.h"

class DeferredSaver;

// The finished transfers of every feature, for the storage charts: kept in memory while the
// application runs and appended in batches, a second after recording, to
// ~/.velmora/state/transfer-events.ndjson, which is trimmed to the last 90 days once it passes
// 100,000 bytes. Lives on the main thread; all file work runs on a worker.
class TransferEventStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferEventStore)

public:
    using Clock = std::function<QDateTime()>;

    struct Options {
        QString path;
        Clock clock;
        std::chrono::milliseconds flushDelay { 1000 };
        // Starts refresh() at creation, as the shared instance does.
        bool refreshAtStart = true;

        // The file under the current home, the system clock.
        static Options standard();
    };

    static constexpr qint64 kTrimThresholdBytes = 100000;
    static constexpr int kKeepDays = 90;

    // Created on first use under the home of that moment, kept for the life of the process.
    static TransferEventStore &shared();
    // flushNow() on the shared instance when it has been created; else nothing.
    static void flushSharedNow();

    explicit TransferEventStore(Options options, QObject *parent = nullptr);
    ~TransferEventStore() override;

    // What the last refresh read, then what was recorded since, in recording order.
    const QList<TransferEvent> &events() const;
    const std::optional<QDateTime> &lastRefresh() const;

    // Stamps the event with the current time; the disk is touched later, on the worker.
    void record(TransferService service, TransferDirection direction, qint64 bytes);
    void scheduleFlush();
    // Appends what is pending; the future ends when the append has finished.
    QFuture<void> flush();
    // Replaces events() with the file's content.
    QFuture<void> refresh();

    // Bytes per local day and service of the events in [from, to] (both ends included),
    // earliest day first, in the time zone in effect at the call.
    QList<DailyServiceTotals> dailyTotals(
        TransferDirection direction, const QDateTime &from, const QDateTime &to) const;
    // The services with at least one such event, in case order.
    QList<TransferService> activeServices(
        TransferDirection direction, const QDateTime &from, const QDateTime &to) const;

    // For the quit path: appends everything recorded and not yet written and waits for the
    // worker at most `budget`. True when all was written in time.
    bool flushNow(std::chrono::milliseconds budget = std::chrono::milliseconds(3000));

    // The file operations; they touch no store state and refuse to run on the main thread.
    static QList<TransferEvent> loadEvents(const QString &path);
    static void appendEvents(const QList<TransferEvent> &batch, const QString &path);
    // Keeps the lines that do not decode and the events of the last `keepingDays` days, byte
    // for byte; drops decodable events older than that. A file that is not UTF-8 is left alone.
    static void pruneEvents(
        const QString &path, int keepingDays, const QDateTime &now = QDateTime::currentDateTimeUtc());

Q_SIGNALS:
    void eventsChanged();
    void lastRefreshChanged();

private:
    std::function<void()> takeBatch();

    Options m_options;
    QList<TransferEvent> m_events;
    std::optional<QDateTime> m_lastRefresh;
    QList<TransferEvent> m_pendingWrites;
    DeferredSaver *m_saver = nullptr;
};
