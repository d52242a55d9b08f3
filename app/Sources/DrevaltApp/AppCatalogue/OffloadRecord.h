#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The phase an offload record is in. Only `Done` is ever written; the others are read.
enum class OffloadPhase { Preparing, Copying, Removing, Done, Failed, WaitingForDrive };

// Raw texts: "preparing", "copying", "removing", "done", "failed", "waitingForDrive".
QString rawValue(OffloadPhase phase);
// Exact match only.
std::optional<OffloadPhase> offloadPhase(const QString &raw);

// One offloaded application: where its bundle and data came from and where their copies lie
// on the drive. Stored as ~/.velmora/state/offloads/<stem>.json and, beside the copies, as
// offload.json. A record never changes once written.
struct OffloadRecord {
    struct Archived {
        QString originalPath; // on this computer
        QString archivedPath; // its copy on the drive
        bool isBundle = false;
        qint64 sizeBytes = 0;

        friend bool operator==(const Archived &, const Archived &) = default;
    };

    QString id; // the bundle identifier, else the path the app had
    std::optional<QString> bundleID;
    QString displayName;
    QString originalBundlePath;
    QString archiveDir;
    std::vector<Archived> items;
    QDateTime offloadedAt; // UTC, whole seconds
    qint64 version = 1;
    OffloadPhase phase = OffloadPhase::Done;

    static constexpr qint64 kCurrentVersion = 2;

    friend bool operator==(const OffloadRecord &, const OffloadRecord &) = default;

    // Pretty-printed, keys sorted, dates to the whole second in UTC; none when a text has no
    // UTF-8 form.
    std::optional<QByteArray> encode() const;
    // None for anything but a whole record: a required key missing or of another type, an
    // unknown phase, a date with a fraction or without its zone, bytes that are no JSON.
    static std::optional<OffloadRecord> decode(const QByteArray &bytes);
};
