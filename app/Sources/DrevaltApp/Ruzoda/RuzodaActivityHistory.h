#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include "Foundation/RuzodaRecords.h"

class DeferredSaver;
class QObject;

// The bridge's activity log and rate history and their file. Main thread only; the file is
// encoded and written on one serial writer from copies, so the main thread never waits for it.
// The log keeps 30 days and at most 5,000 events; each rate list keeps 30 days once it takes
// a new sample.
class RuzodaActivityHistory final
{
public:
    static constexpr double kKeepSeconds = 2592000;
    static constexpr qsizetype kMaxEvents = 5000;
    static constexpr double kSampleSpacing = 30;

    // `owner` parents the writer.
    RuzodaActivityHistory(QString path, QObject *owner);
    ~RuzodaActivityHistory();
    RuzodaActivityHistory(const RuzodaActivityHistory &) = delete;
    RuzodaActivityHistory &operator=(const RuzodaActivityHistory &) = delete;

    // Reads the file once: what is readable and not older than 30 days stays.
    void load(const QDateTime &now);
    void append(Ruzoda::ActivityEvent event, const QDateTime &now);
    // One "all" sample and one per connected status, at most every 30 seconds.
    void sample(const QList<Ruzoda::DeviceStatus> &statuses, const QDateTime &now);
    QFuture<void> saveIfDirty();

    const QList<Ruzoda::ActivityEvent> &log() const;
    const Ruzoda::History &hist() const;
    bool dirty() const;
    QList<Ruzoda::HistSample> samples(const QString &key, double from, double to) const;
    std::optional<double> earliest() const;
    std::optional<Ruzoda::ActivityEvent> lastTransfer(const std::optional<QString> &peer) const;

private:
    QString m_path;
    QList<Ruzoda::ActivityEvent> m_log;
    Ruzoda::History m_hist;
    double m_lastSampleAt = -1e300;
    bool m_storeDirty = false;
    // The file on disk holds entries that could not be read: keep it aside before replacing it.
    std::shared_ptr<std::atomic<bool>> m_setAsidePending;
    DeferredSaver *m_writer = nullptr;
};
