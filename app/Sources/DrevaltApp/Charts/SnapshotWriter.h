#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QMap>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThreadPool>

class BackgroundJobsStore;
class HistoryStore;
class QTimer;

// Records the storage history: about once per clock hour (by the local hour) it measures the
// internal disk and the drive, takes the bytes freed so far and the day's folder sizes, and
// appends one line to ~/.velmora/state/history.ndjson, keeping the newest 720. The drive is
// measured only while it is mounted; otherwise its two figures are 0.
//
// One recording runs at a time: a tick during one returns at once, and a forced recording
// waits for it and then records, so a forced line is never lost. Main thread; the measuring
// and the file work run on a worker of its own.
class SnapshotWriter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SnapshotWriter)

public:
    static constexpr int kMaxRows = 720;
    static constexpr std::chrono::seconds kTickInterval { 300 };
    static constexpr auto kLastWrittenHourKey = u"SnapshotWriter.lastWrittenHourKey";
    static constexpr auto kLastDirDayKey = u"SnapshotWriter.lastDirDayKey";

    using Clock = std::function<QDateTime()>;

    struct Options {
        // Now; tests set the hour.
        Clock clock;
        // None: the shared stores, looked up when first needed.
        HistoryStore *history = nullptr;
        BackgroundJobsStore *jobs = nullptr;
        // The timer's period; none: 300 seconds, shortened by the test time scale.
        std::optional<std::chrono::milliseconds> tickInterval;
    };

    struct Recording {
        enum class Outcome {
            Written,
            AlreadyRecorded, // this hour has its line
            Busy, // another recording was running
            Failed,
        };
        Outcome outcome = Outcome::Failed;
        QByteArray line; // the line appended, without its line feed
        QString error; // the failure's description
    };

    static SnapshotWriter &shared();

    // The system clock and the shared stores.
    SnapshotWriter();
    explicit SnapshotWriter(Options options, QObject *parent = nullptr);
    ~SnapshotWriter() override;

    // Once: repairs the file (first run only) and reloads the history, then records the current
    // hour when it has no line yet; from then on tick() runs every 300 seconds.
    void start();
    bool isStarted() const;
    // Records when the current hour has no line yet (and no recording is running).
    void tick();
    // Measures and appends one line; with `force` also in an hour already recorded. The future
    // ends once the line is written and the history store has reloaded it.
    QFuture<Recording> recordSnapshot(bool force);

    // start()'s first steps, for the headless tool as well: the hour key from the user's
    // defaults, and the one-time repair followed by a reload of the history store.
    void loadLastWrittenHourKey();
    QFuture<void> repairAndReload();

    const std::optional<QString> &lastWrittenHourKey() const;
    bool isRecording() const;

    // "2026-03-01-14": the local year, month, day and hour.
    static QString hourKey(const QDateTime &time);
    // "2026-03-01": the local day.
    static QString dayKey(const QDateTime &time);

Q_SIGNALS:
    void started();

private:
    struct Volumes {
        qint64 internalFreeGB = 0;
        qint64 internalTotalGB = 0;
        qint64 nvmeFreeGB = 0;
        qint64 nvmeTotalGB = 0;
    };
    using Promise = std::shared_ptr<QPromise<Recording>>;

    HistoryStore &history() const;
    BackgroundJobsStore &jobs() const;
    QDateTime now() const;
    static QFuture<Recording> ready(Recording::Outcome outcome);
    static Volumes measureVolumes();

    // Reloads the history store, then runs `then` (main thread).
    void afterLoad(std::function<void()> then);
    void whenFinished(const QFuture<void> &future, std::function<void()> then);
    // The one-time repair and a reload, with no recording meanwhile; then `next`.
    void repairThen(std::function<void()> next);
    void record(Promise promise);
    void dirSizesForToday(const QDateTime &now, std::function<void(QMap<QString, qint64>)> then);
    void finish(Promise promise, const QString &key, Recording recording);
    void runNextWaiting();

    Options m_options;
    QThreadPool m_pool;
    QTimer *m_timer = nullptr;
    std::optional<QString> m_lastWrittenHourKey;
    bool m_busy = false;
    std::deque<Promise> m_waitingForced;
};
