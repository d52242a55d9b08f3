#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUuid>

#include "AppCatalogue/AppClassifier.h"
#include "AppCatalogue/BundleDependencyScanner.h"
#include "AppCatalogue/HelperToolScanner.h"
#include "AppCatalogue/TCCEntitlement.h"
#include "AppCatalogue/UpdateFramework.h"

// Where an app move stands, by its raw values: writing, copying, verifying, linking, done,
// cancelled, failed, waitingForDrive. Which phases count as finished is the readers' business.
enum class AppMovePhase { Writing, Copying, Verifying, Linking, Done, Cancelled, Failed, WaitingForDrive };

QString rawValue(AppMovePhase phase);
// Exact match of the eight raw values; none for any other text.
std::optional<AppMovePhase> appMovePhaseFromRawValue(const QString &raw);

// One health probe of a relocated app. No operation of ours adds them; read ones are kept.
struct HealthProbeRecord {
    // Raw values pass, warn, fail, unknown. Decoding reads any other text as Unknown.
    enum class Outcome { Pass, Warn, Fail, Unknown };

    QDateTime at;
    Outcome result = Outcome::Unknown;
    QMap<QString, QString> details;

    static QString rawValue(Outcome outcome);
    static std::optional<Outcome> outcomeFromRawValue(const QString &raw);

    friend bool operator==(const HealthProbeRecord &, const HealthProbeRecord &) = default;
};

size_t qHash(const HealthProbeRecord &record, size_t seed = 0) noexcept;

// One thermal pause of a move. No operation of ours adds them; read ones are kept.
struct ThermalPauseRecord {
    QDateTime startedAt;
    QDateTime endedAt;
    qint64 durationMs = 0;

    friend bool operator==(const ThermalPauseRecord &, const ThermalPauseRecord &) = default;
};

size_t qHash(const ThermalPauseRecord &record, size_t seed = 0) noexcept;

// One change noticed on a relocated app after its move. `kind` and `actionTaken` are stored as
// text so a value written by a newer version survives a rewrite.
struct ExternalModification {
    enum class Kind {
        SymlinkReplacedByFolder,
        SymlinkMissing,
        RerelocateBlockedTier4,
        RerelocateNeedsEntitlementReview,
        RerelocateFailed,
        NvmeBundleMissing,
        SymlinkRestored,
        BundleRestoredFromBackup,
    };
    // No action yet means the entry is unresolved.
    enum class Action { Reapplied, KeptNew, DeletedNvme, Forgot };

    QDateTime detectedAt;
    QString kind;
    std::optional<QString> actionTaken;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString &raw);
    static QString rawValue(Action action);
    static std::optional<Action> actionFromRawValue(const QString &raw);

    friend bool operator==(const ExternalModification &, const ExternalModification &) = default;
};

size_t qHash(const ExternalModification &modification, size_t seed = 0) noexcept;

// The journal record of one app move, state/app-moves/<id>.json. Identified by `id`; no equality
// of its own. The manifest store is the only code that turns it into a file and back.
struct AppMoveManifest {
    static constexpr qint64 kCurrentVersion = 2;

    QUuid id;
    qint64 version = kCurrentVersion;
    QString originalPath;
    // Empty until the reserve step.
    QString nvmePath;
    std::optional<QString> bundleID;
    QString displayName;
    std::optional<QString> driveUUID;
    qint64 srcSizeKB = 0;
    QDateTime startedAt;
    QDateTime updatedAt;
    std::optional<QDateTime> completedAt;
    AppMovePhase phase = AppMovePhase::Writing;
    std::optional<QString> lastError;
    std::optional<QString> statusMessage;
    double fractionAtLastWrite = 0;
    std::optional<QString> srcContentHash;
    std::optional<QString> dstContentHash;
    std::optional<std::vector<TCCEntitlement>> tccEntitlements;
    std::optional<UpdateFramework> updateFramework;
    std::optional<QMap<QString, QString>> updateFrameworkDetails;
    std::optional<QString> selfUpdaterBackupPath;
    std::optional<std::vector<HelperToolReference>> helperReferences;
    std::optional<bool> hadQuarantineXattr;
    std::optional<QString> caseSensitivitySource;
    std::optional<QString> caseSensitivityDest;
    std::optional<QString> rpathScanResult;
    std::optional<std::vector<BundleLoadCommand>> rpathScanDetails;
    std::optional<std::vector<ExternalModification>> externalModifications;
    std::optional<std::vector<ThermalPauseRecord>> thermalPauses;
    std::optional<bool> migratedFromV1;
    std::optional<std::vector<HealthProbeRecord>> healthProbes;
    std::optional<qint64> tierAtMove;
    std::optional<QString> tierReasonAtMove;
    std::optional<bool> overrideAccepted;
    std::optional<qint64> consecutiveReRelocateFailures;
    std::optional<QDateTime> nextReRelocateAttemptAt;
    // True on a move back's record (cancelled) while the app is at its place again but its
    // copy at nvmePath is not yet removed: the drive went before the copy could go.
    std::optional<bool> driveCopyToRemove;
    // The drive copy's identity (device, inode and birth time of its top folder), taken when the
    // move made that folder: what stands at nvmePath is this record's copy only while it matches.
    std::optional<qint64> nvmeDevice;
    std::optional<qint64> nvmeInode;
    std::optional<qint64> nvmeBirth;

    // The record a new move starts with: phase writing, no drive path yet, the size in whole KiB
    // (truncated), the tier, its reason and the probes' findings from the classification.
    static AppMoveManifest fresh(const QUuid &jobID,
        const AppEntry &entry,
        const AppClassificationResult &classification,
        bool overrideAccepted,
        const QDateTime &now);

    // The JSON keys in declaration order; every reader and writer of the folder shares them.
    static const std::vector<const char *> &codingKeys();

    // Pretty-printed with sorted keys (nested objects too), empty optionals left out, dates in
    // UTC to the second, the id upper case. None when it has no JSON form: a fraction that is
    // not finite, or a text that is not valid Unicode.
    std::optional<QByteArray> encode() const;
    // None unless every required key is present, non-null and of its type, every optional key
    // is absent, null or of its type, dates are whole seconds with Z or a numeric offset and the
    // phase is one of the eight. Unknown keys are dropped.
    static std::optional<AppMoveManifest> decode(const QByteArray &bytes);
};
