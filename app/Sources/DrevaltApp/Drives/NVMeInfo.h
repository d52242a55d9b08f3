#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What the service script's nvme-info reports about the managed drive. Sizes are whole
// decimal gigabytes, the drive's also in bytes; the drive's are absent while it is not mounted.
struct NVMeInfo {
    QString mount_path;
    bool mounted = false;
    bool marker_ok = false;
    QString filesystem;
    QString volume_uuid;
    QString device;
    std::optional<qint64> free_gb;
    std::optional<qint64> total_gb;
    std::optional<qint64> free_bytes;
    std::optional<qint64> total_bytes;
    QString marker_initialized;
    QString marker_host;
    bool fstab_pin = false;
    qint64 internal_free_gb = 0;
    qint64 internal_total_gb = 0;

    friend bool operator==(const NVMeInfo &, const NVMeInfo &) = default;

    // The whole of the script's output must be one JSON object: text around it, a missing
    // required key or a value of the wrong type (a fraction where an integer belongs) gives
    // nothing. The drive's sizes may be null or missing; unknown keys are ignored.
    static std::optional<NVMeInfo> decode(const QString &output);
    // The keys, compact; the drive's sizes left out when absent.
    QByteArray encode() const;

    // The line under the status card's title.
    QString summary() const;
};
