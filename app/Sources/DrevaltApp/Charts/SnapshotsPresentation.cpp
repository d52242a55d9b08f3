/*
 * Computes the window's figures and builds its sentences from plain values, with no state kept
 * between calls. The reclaim estimate and the custom amount's bounds come from relocated items and
 * reclaimable bytes; the text functions then put such numbers into words through the two byte
 * formatters and snapshotCount(). Results of a reclaim prefer the tool's own output and fall back
 * to a fixed sentence, and backup states map to a symbol with two texts.
 */
#include "Charts/SnapshotsPresentation.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace SnapshotsPresentation
{

namespace
{

// Indexed by the number of divisions by 1000; scaled() starts at 1, so "B" is not reached through
// it.
const char *const kUnits[] = { "B", "KB", "MB", "GB", "TB" };

// The value divided by 1000 once, then again while it is at least 1000, four times at most.
std::pair<double, const char *> scaled(qint64 bytes)
{
    double value = double(bytes) / 1000.0;
    int unit = 1;
    // 12,345,678,900 bytes start as 12,345,678.9 KB and pass 12,345.7 MB to stop at 12.3 GB. The
    // bound on unit keeps the index inside kUnits.
    while (value >= 1000.0 && unit < 4) {
        value /= 1000.0;
        ++unit;
    }
    return { value, kUnits[unit] };
}

// Cuts the fraction for display: 12.9 reads as 12.
QString wholePart(double value)
{
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

} // namespace

qint64 pinnedBytesEstimate(const std::vector<RelocatedItem> &items, double lastReclaimAtEpoch)
{
    // Left empty when there was no reclaim, which switches off the completion-time test below and
    // lets relocations of any age count.
    std::optional<QDateTime> cutoff;
    if (lastReclaimAtEpoch > 0)
        cutoff = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(lastReclaimAtEpoch * 1000.0)));
    qint64 total = 0;
    for (const RelocatedItem &item : items) {
        if (item.integrity == RelocatedItem::Integrity::Missing || item.integrity == RelocatedItem::Integrity::Empty)
            continue;
        // An item completed in the same millisecond as the reclaim is taken as covered by it,
        // hence <= and not <.
        if (cutoff && item.manifest.completedAt && *item.manifest.completedAt <= *cutoff)
            continue;
        // The size is in units of 1024 bytes: 2048 adds 2,097,152. Zero or negative sizes add
        // nothing, so they cannot lower the total.
        if (item.manifest.srcSizeKB >= 1)
            total += item.manifest.srcSizeKB * 1024;
    }
    return total;
}

double customReclaimCeilingGB(const std::optional<qint64> &reclaimableBytes)
{
    if (!reclaimableBytes || *reclaimableBytes < 1)
        return 500;
    // 12,300,000,001 bytes give 13, and 700 GB is held at 500. Even a single byte gives 1, so the
    // ceiling never falls below the smallest amount clampCustomReclaim() aims for.
    return std::clamp(std::ceil(double(*reclaimableBytes) / 1e9), 1.0, 500.0);
}

double clampCustomReclaim(double gigabytes, double ceilingGB)
{
    // The ceiling is applied last and wins if it lies below 1. With customReclaimCeilingGB()'s
    // result the amount ends between 1 and that ceiling.
    return std::min(std::max(gigabytes, 1.0), ceilingGB);
}

QString formatBytes(qint64 bytes)
{
    // Negative counts take this branch too and are printed as plain bytes.
    if (bytes < 1000)
        return QString::number(bytes) + u" B"_s;
    const auto [value, unit] = scaled(bytes);
    return QString::asprintf("%.1f %s", value, unit);
}

QString formatBytesRounded(qint64 bytes)
{
    if (bytes < 1000)
        return QString::number(bytes) + u" B"_s;
    // Kilobytes are cut and larger units rounded: 1,999 bytes read "1 KB", while 1,999,999 read "2
    // MB".
    if (bytes < 1'000'000)
        return QString::number(bytes / 1000) + u" KB"_s;
    const auto [value, unit] = scaled(bytes);
    // 2,500,000 bytes scale to 2.5 and read "3 MB".
    return QString::asprintf("%.0f %s", std::round(value), unit);
}

std::vector<LocalSnapshot> backedUpSnapshots(
    const std::vector<LocalSnapshot> &snapshots, const std::optional<TimeMachineDestination> &destination)
{
    std::vector<LocalSnapshot> list;
    // An Undetermined state does not match, so snapshots whose backup status is unknown stay out
    // of the list.
    std::copy_if(snapshots.begin(), snapshots.end(), std::back_inserter(list), [&](const LocalSnapshot &snapshot) {
        return snapshot.backupState(destination) == SnapshotBackupState::BackedUp;
    });
    return list;
}

QString snapshotCount(qsizetype count)
{
    // Zero takes the plural: "0 snapshots".
    return QString::number(count) + (count == 1 ? u" snapshot"_s : u" snapshots"_s);
}

QString holdingText(qint64 reclaimableBytes, qsizetype count)
{
    return u"Holding about "_s + formatBytes(reclaimableBytes) + u" you can reclaim · "_s + snapshotCount(count);
}

QString deleteAllTooltip(qsizetype backedUpCount)
{
    return u"Removes every snapshot that has already been archived to the Time Machine destination. "_s
        + snapshotCount(backedUpCount) + u" match."_s;
}

QString cardTitle(qint64 estimate)
{
    return formatBytes(estimate) + u" freed by past relocations may still be pinned"_s;
}

QString cardDetail(qsizetype folderCount)
{
    return QString::number(folderCount) + (folderCount == 1 ? u" folder sits"_s : u" folders sit"_s)
        + u" on NVMe but their internal blocks haven't shown up in `df` yet — local snapshots from before the move "
          u"are still holding them. Reclaim now to expire enough snapshots to surface the freed space."_s;
}

QString cardButtonTooltip(qint64 estimate)
{
    // The estimate is printed as a bare byte count because it stands as an argument of the quoted
    // command.
    return u"Run tmutil thinlocalsnapshots / "_s + QString::number(estimate)
        + u" 4 — APFS will expire enough local snapshots to free this much space."_s;
}

QString customReclaimTooltip(double gigabytes)
{
    return u"Ask APFS to expire enough local snapshots to free "_s + wholePart(gigabytes)
        + u" GB of purgeable space. Uses tmutil's highest-urgency thin level."_s;
}

QString deleteAllResult(int deleted, qsizetype listed, qsizetype failures)
{
    // The noun follows the number listed, not the number deleted: "Deleted 1 of 3 backed-up
    // snapshots."
    QString text = u"Deleted "_s + QString::number(deleted) + u" of "_s + QString::number(listed)
        + (listed == 1 ? u" backed-up snapshot."_s : u" backed-up snapshots."_s);
    if (failures > 0)
        text += u" "_s + QString::number(failures) + u" failed."_s;
    return text;
}

QString nothingToDeleteText()
{
    return u"Nothing to delete — no snapshots are already backed up."_s;
}

QString pinnedReclaimResult(const QString &output, qint64 amount)
{
    // Output of blanks alone counts as none and gets the fallback sentence with the requested
    // amount.
    const QString trimmed = output.trimmed();
    if (!trimmed.isEmpty())
        return u"Reclaim done: "_s + trimmed;
    return u"Reclaim of "_s + formatBytesRounded(amount)
        + u" requested. macOS expired snapshots as needed — re-check df."_s;
}

QString customReclaimResult(const QString &output, double gigabytes)
{
    // Unlike pinnedReclaimResult(), the tool's output is returned without a lead-in.
    const QString trimmed = output.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    return u"Thin requested for "_s + wholePart(gigabytes) + u" GB. macOS expired snapshots as needed."_s;
}

StateLook stateLook(SnapshotBackupState state)
{
    // There is no default case, so compilers that check enum switches can point out a newly added
    // state. Undetermined leaves the switch for the return below, as would a value outside the
    // enum, and so gets the cautious texts.
    switch (state) {
    case SnapshotBackupState::BackedUp:
        return { u"checkmark.seal.fill"_s,
            u"Already backed up to Time Machine — safe to delete."_s,
            u"This snapshot has already been archived to your Time Machine destination. Deleting reclaims the space "
            u"without losing data."_s };
    case SnapshotBackupState::NotBackedUp:
        return { u"exclamationmark.triangle.fill"_s,
            u"Local only — not yet on Time Machine. Deleting will lose state."_s,
            u"This snapshot has NOT been backed up to Time Machine yet. Deleting it will lose any state that hasn't "
            u"been archived."_s };
    case SnapshotBackupState::RequiredByMacOS:
        return { u"lock.fill"_s,
            u"macOS system update snapshot — required, cannot be deleted."_s,
            u"This snapshot is required by macOS for system updates. Velmora refuses to delete it."_s };
    case SnapshotBackupState::Undetermined:
        break;
    }
    return { u"questionmark.circle.fill"_s,
        u"Couldn't determine backup status — treat as local only."_s,
        u"Backup status couldn't be determined. Proceeding with delete will reclaim the space; if Time Machine hasn't "
        u"backed up since this snapshot was taken, the state is lost."_s };
}

QString rawValue(SnapshotBackupState state)
{
    // Built like stateLook(): whatever matches no named case reads "undetermined".
    switch (state) {
    case SnapshotBackupState::BackedUp:
        return u"backedUp"_s;
    case SnapshotBackupState::NotBackedUp:
        return u"notBackedUp"_s;
    case SnapshotBackupState::RequiredByMacOS:
        return u"requiredByMacOS"_s;
    case SnapshotBackupState::Undetermined:
        break;
    }
    return u"undetermined"_s;
}

} // namespace SnapshotsPresentation
