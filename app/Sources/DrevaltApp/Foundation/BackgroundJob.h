#pragma once

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QList>
#include <QString>

#include "Foundation/BackgroundIssue.h"
#include "Foundation/TransferEvent.h"

// The kinds of background job, in the order the job insights list them.
enum class JobKind {
    AutoSync,
    FileMoves,
    AppsRelocator,
    CloudTransfers,
    FreeUpSpace,
    OptimiseCloud,
    LocalSnapshots,
    UsageHistory,
    StorageWatch,
    DriveTransfer,
    TimeMachine,
    CleanupDiscovery,
    CollabSync,
};

inline constexpr std::array<JobKind, 13> kAllJobKinds {
    JobKind::AutoSync,
    JobKind::FileMoves,
    JobKind::AppsRelocator,
    JobKind::CloudTransfers,
    JobKind::FreeUpSpace,
    JobKind::OptimiseCloud,
    JobKind::LocalSnapshots,
    JobKind::UsageHistory,
    JobKind::StorageWatch,
    JobKind::DriveTransfer,
    JobKind::TimeMachine,
    JobKind::CleanupDiscovery,
    JobKind::CollabSync,
};

QString rawValue(JobKind kind);
std::optional<JobKind> jobKindFromRaw(const QString &raw);
// The name shown to the user, the symbol drawn beside it, what the job does and when it runs.
QString title(JobKind kind);
QString symbolName(JobKind kind);
QString detail(JobKind kind);
QString cadence(JobKind kind);
// The feature a new issue of the kind receives.
TransferService issueFeature(JobKind kind);

// How a run ended: ok and partial count as successes, failed as a failure, skipped as neither.
enum class JobOutcome { Ok, Partial, Failed, Skipped };

QString rawValue(JobOutcome outcome);
std::optional<JobOutcome> jobOutcomeFromRaw(const QString &raw);

// The record of one kind: its last run and running totals, and its recurring problems.
struct BackgroundJob {
    JobKind kind = JobKind::AutoSync;
    std::optional<QDateTime> lastRunAt;
    std::optional<JobOutcome> lastOutcome;
    std::optional<QString> lastSummary;
    qint64 totalRuns = 0;
    qint64 succeeded = 0;
    qint64 failed = 0;
    qint64 itemsHandled = 0;
    qint64 bytesHandled = 0;
    QList<BackgroundIssue> issues;

    // A fresh record: nothing run, nothing counted, no issues.
    static BackgroundJob fresh(JobKind kind);

    // The optional fields are left out when absent; dates RFC 3339 UTC to the second.
    nlohmann::ordered_json toJson() const;
    // Nothing when a required key is missing, a raw value is unknown, a counter is not a
    // 64-bit whole number, a date has fractional seconds or any issue does not decode.
    static std::optional<BackgroundJob> fromJson(const nlohmann::json &json);
    static std::optional<BackgroundJob> fromLine(const QByteArray &line);

    friend bool operator==(const BackgroundJob &, const BackgroundJob &) = default;
};
