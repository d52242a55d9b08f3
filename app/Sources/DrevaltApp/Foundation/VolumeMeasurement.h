#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

// The capacity of the volume that holds a path, at one moment. On Linux nothing is purgeable,
// so the important-use figure is the available one and freeBytes equals availableBytes.
//
// A path on a drive that is not mounted measures the volume under its empty mount-point
// folder (the internal disk): check Platform::isDrivePresent() before measuring the drive.
struct VolumeMeasurement {
    QString path; // exactly as the caller gave it
    qint64 totalBytes = 0;
    qint64 freeBytes = 0; // what the interface calls free; never less than availableBytes
    qint64 availableBytes = 0;
    QDateTime measuredAt; // when the measurement finished

    friend bool operator==(const VolumeMeasurement &, const VolumeMeasurement &) = default;

    // Seconds on a steady clock; the measurement reads it before and after the query.
    using Clock = std::function<double()>;

    // None when the volume query fails. Blocks for as long as the file system takes to
    // answer (a sleeping or failing drive can take seconds): keep it off the main thread.
    // A query slower than a second is written to the log.
    static std::optional<VolumeMeasurement> measure(const QString &path);
    static std::optional<VolumeMeasurement> measure(const QString &path, const Clock &clock);

    // The paths that could be measured, one after another in list order.
    static QMap<QString, VolumeMeasurement> measureAll(const QStringList &paths);
};
