#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

class AppRelocatorEngine;

// What the Apps window shows of the move engine's queue: the banner over the tab content, the
// badge and tint of an app's row. Nothing here keeps state; every answer is read from the
// engine at the moment of asking, so the views follow the engine as it publishes.
namespace MoveQueueRules
{

inline constexpr const char16_t *kFailureHint = u"Click for the reason and how to fix it.";
inline constexpr const char16_t *kViewDetails = u"View details";
inline constexpr const char16_t *kFailedBadge = u"Failed — see details";
inline constexpr const char16_t *kFailedBadgeTooltip =
    u"This app couldn’t be moved. Click for the reason and how to fix it.";
inline constexpr const char16_t *kNoDrivePath = u"NVMe path unknown. Refresh the status and try again.";

// Where one app stands in the engine, as its row shows it.
struct QueueStatus {
    enum class Kind { None, Waiting, Running, Failed };
    Kind kind = Kind::None;
    // Waiting: jobs before it in the queue (0 = next up).
    int ahead = 0;

    friend bool operator==(const QueueStatus &, const QueueStatus &) = default;
};

// Running or waiting from the engine's position; otherwise Failed when the app's last move
// failed; otherwise None.
QueueStatus queueStatus(const AppRelocatorEngine &engine, const QString &appID);
// "Waiting (next up)" for 0, else "Waiting (<k> ahead)".
QString waitingBadgeLabel(int ahead);
// Seconds since the current job started; none without a start.
std::optional<double> elapsedSeconds(const AppRelocatorEngine &engine, const QDateTime &now);
// By elapsed time alone, not by the engine's step.
QString runningPhaseText(std::optional<double> elapsed);

// The banner shows while the engine works and, after a batch with failures, until the next.
bool showsBanner(bool isBusy, int batchFailed);
enum class BannerTone { Busy, Failed, Clear };
BannerTone bannerTone(bool isBusy, int batchFailed);
// A click opens Job Insights only when idle after failures.
bool bannerOpensJobInsights(bool isBusy, int batchFailed);

// "Moving <name>…" for the current job, "Moving apps…" between two jobs.
QString currentMoveTitle(const AppRelocatorEngine &engine);
// "Starting…" before the first job counts, else "<position> of <total>", the position never
// past the total.
QString batchCounterText(int total, int done);
// "· <n> failed", none without failures.
std::optional<QString> batchFailedText(int failed);
// The red banner's sentence once a batch with failures has ended.
QString batchFailureSummary(int failed, int total, int done);
// The finished share of the batch, truncated to a whole per cent, while busy; none otherwise.
std::optional<QString> batchPercentText(bool isBusy, int total, int done);
// "View details" stands where the percentage does not.
bool showsViewDetails(bool isBusy, int total, int failed);

} // namespace MoveQueueRules
