/*
 * Turns the relocation engine's queue state and the batch counters into the texts, tones and
 * yes-or-no answers the row badge and the banner show. The row side starts at queueStatus, whose
 * count of jobs ahead is the number waitingBadgeLabel words. The banner side mostly takes plain
 * busy, total, done and failed values, so figures passed to several of these functions should come
 * from the same moment, or tone, text and click can disagree.
 */
#include "AppsWindow/MoveQueueRules.h"

#include <algorithm>
#include <cmath>

#include "AppRelocation/AppRelocatorEngine.h"

using namespace Qt::StringLiterals;

namespace MoveQueueRules
{

QueueStatus queueStatus(const AppRelocatorEngine &engine, const QString &appID)
{
    // The live position is asked before the last failure, so an app queued again after a failed
    // move shows as waiting or running, not as failed.
    if (const std::optional<EngineQueuePosition> position = engine.queuePosition(appID)) {
        if (position->kind == EngineQueuePosition::Kind::Running)
            return { QueueStatus::Kind::Running, 0 };
        return { QueueStatus::Kind::Waiting, position->ahead };
    }
    if (engine.lastFailure(appID))
        return { QueueStatus::Kind::Failed, 0 };
    return {};
}

QString waitingBadgeLabel(int ahead)
{
    if (ahead == 0)
        return u"Waiting (next up)"_s;
    return u"Waiting ("_s + QString::number(ahead) + u" ahead)"_s;
}

std::optional<double> elapsedSeconds(const AppRelocatorEngine &engine, const QDateTime &now)
{
    const std::optional<QDateTime> &started = engine.currentJobStartedAt();
    if (!started)
        return std::nullopt;
    // The division is done in double and keeps fractions: 1500 ms gives 1.5. The result is
    // negative when now lies before the start.
    return double(started->msecsTo(now)) / 1000.0;
}

QString runningPhaseText(std::optional<double> elapsed)
{
    if (!elapsed)
        return u"Moving to NVMe…"_s;
    // A negative elapsed time, as after the clock was set back, also ends here.
    if (*elapsed < 10)
        return u"Preparing…"_s;
    if (*elapsed < 60)
        return u"Copying to NVMe…"_s;
    if (*elapsed < 120)
        return u"Wrapping up…"_s;
    // Whole seconds are cut before the split, so 125.9 becomes 125 and reads "2m 5s elapsed".
    const auto seconds = static_cast<qint64>(std::trunc(*elapsed));
    return u"Still working… ("_s + QString::number(seconds / 60) + u"m "_s + QString::number(seconds % 60)
        + u"s elapsed)"_s;
}

bool showsBanner(bool isBusy, int batchFailed)
{
    return isBusy || batchFailed > 0;
}

BannerTone bannerTone(bool isBusy, int batchFailed)
{
    if (isBusy)
        return BannerTone::Busy;
    return batchFailed >= 1 ? BannerTone::Failed : BannerTone::Clear;
}

bool bannerOpensJobInsights(bool isBusy, int batchFailed)
{
    return !isBusy && batchFailed >= 1;
}

QString currentMoveTitle(const AppRelocatorEngine &engine)
{
    if (const std::optional<EngineJob> &job = engine.currentJob())
        return u"Moving "_s + job->entry.name + u"…"_s;
    return u"Moving apps…"_s;
}

QString batchCounterText(int total, int done)
{
    if (total < 1)
        return u"Starting…"_s;
    // The job under way is the one after those done: 2 done of 5 reads "3 of 5". With all 5 done,
    // min holds it at "5 of 5".
    return QString::number(std::min(total, done + 1)) + u" of "_s + QString::number(total);
}

std::optional<QString> batchFailedText(int failed)
{
    if (failed < 1)
        return std::nullopt;
    return u"· "_s + QString::number(failed) + u" failed"_s;
}

QString batchFailureSummary(int failed, int total, int done)
{
    if (failed == total)
        return u"Couldn’t move "_s + (failed == 1 ? u"this app"_s : u"these "_s + QString::number(failed) + u" apps"_s)
            + u"."_s;
    // The done count includes the failed jobs, so they are taken off: 5 done with 2 failed reads
    // "Moved 3 of 5".
    return u"Moved "_s + QString::number(done - failed) + u" of "_s + QString::number(total) + u" — "_s
        + QString::number(failed) + u" couldn’t be moved."_s;
}

std::optional<QString> batchPercentText(bool isBusy, int total, int done)
{
    if (!isBusy || total < 1)
        return std::nullopt;
    // The guard above keeps total at 1 or more, so this never divides by zero; 2 done of 3 gives
    // 66.67 and shows "66%".
    const double share = double(done) / double(total) * 100.0;
    return QString::number(static_cast<qint64>(std::trunc(share))) + u"%"_s;
}

bool showsViewDetails(bool isBusy, int total, int failed)
{
    // Only the presence of a percentage matters here, not its value, so 0 stands in for the done
    // count.
    return !batchPercentText(isBusy, total, 0) && failed >= 1;
}

} // namespace MoveQueueRules
