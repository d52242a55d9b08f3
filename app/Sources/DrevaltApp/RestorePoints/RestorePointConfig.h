#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The manifest of a restore point's snapshot of the application's own settings and records,
// <ID>.config/config-manifest.json on the drive: what was copied, which record folders were
// seen, what was left out and why.

struct CapturedConfigFile {
    QString originalPath;
    QString relativePath; // inside the configuration folder; the identity
    qint64 sizeBytes = 0;
    QString group = QStringLiteral("Settings");

    friend bool operator==(const CapturedConfigFile &, const CapturedConfigFile &) = default;
};

struct RecordedConfigLocation {
    QString path; // the identity
    qint64 sizeBytes = 0;
    QString group = QStringLiteral("Settings");
    QString label;

    friend bool operator==(const RecordedConfigLocation &, const RecordedConfigLocation &) = default;
};

struct SkippedConfigFile {
    QString path; // the identity
    QString reason;

    friend bool operator==(const SkippedConfigFile &, const SkippedConfigFile &) = default;
};

struct RestorePointConfig {
    qint64 version = 1;
    QDateTime capturedAt;
    std::vector<CapturedConfigFile> copiedFiles;
    std::vector<RecordedConfigLocation> recordedLocations;
    std::vector<SkippedConfigFile> skipped;

    friend bool operator==(const RestorePointConfig &, const RestorePointConfig &) = default;

    // A snapshot that lists nothing at all is not worth showing.
    bool isEmpty() const;

    // Pretty-printed, keys sorted; nothing when a text has no UTF-8 form.
    std::optional<QByteArray> encode() const;
    // Each list stands or falls as a whole; a version or capturedAt of the wrong type fails
    // the manifest. `now` stands in for a missing capturedAt.
    static std::optional<RestorePointConfig> decode(const QByteArray &bytes, const QDateTime &now);
};
