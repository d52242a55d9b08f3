#pragma once

#include <map>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include "Platform/Result.h"

// Why a body is not a signed manifest: the member at fault and what is wrong with it, or
// what is wrong with the body as a whole.
struct ManifestDecodeError {
    QString description;
};

// The signed remote manifest: the current release, behaviour switches, support contacts and
// debug targets. Records compare member by member.
struct ManifestV2 {
    struct TelemetryToggles {
        bool crash = false;
        bool perf = false;
        bool events = false;
        qint64 perfSampleMinutes = 0;
        bool operator==(const TelemetryToggles &) const = default;
    };

    struct Behaviour {
        bool autoCheckUpdates = false;
        qint64 autoCheckUpdatesIntervalHours = 0;
        TelemetryToggles telemetry;
        std::map<QString, bool> featureFlags;
        std::optional<qint64> maxDevices;
        bool operator==(const Behaviour &) const = default;
    };

    struct Support {
        QString email;
        std::optional<QUrl> docsURL;
        std::optional<QUrl> statusURL;
        bool operator==(const Support &) const = default;
    };

    struct DebugTargetEntry {
        QString applicationID;
        QString pinCiphertext;
        QString pinNonce;
        bool operator==(const DebugTargetEntry &) const = default;
    };

    QString version;
    std::optional<qint64> build;
    std::optional<QString> releasedAt;
    std::optional<QString> minSupportedAppVersion;
    std::optional<QString> deprecatedBelow;
    std::optional<QUrl> downloadURL;
    std::optional<QUrl> releaseNotesURL;
    std::optional<QString> sha256;
    Behaviour behaviour;
    Support support;
    // Absent and empty differ: absent leaves debug capture to its default, empty stops it.
    std::optional<QList<DebugTargetEntry>> debugTargets;
    std::optional<QString> issuedAt;
    std::optional<QString> expiresAt;
    std::optional<QString> signature;

    bool operator==(const ManifestV2 &) const = default;

    // Members the record does not name are ignored; any fault fails the whole body.
    static Result<ManifestV2, ManifestDecodeError> decode(const QByteArray &body);
};
