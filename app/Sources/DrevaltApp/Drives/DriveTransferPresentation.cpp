/*
 * Turns the transfer phase, the job record, the pre-check and the benchmark into the stage, texts,
 * rows and button states of the window. The functions hold no state and change nothing, so the
 * same inputs give the same answer and they can be called in any order. Two rules are shared
 * between them: what counts as a slow drive, which steers the start action, the prompt text and
 * the speed row alike, and how bytes become gigabytes. A running switch is passed separately from
 * the phase, and where both are given it takes precedence.
 */
#include "Drives/DriveTransferPresentation.h"

#include "Drives/DriveSizes.h"

using namespace Qt::StringLiterals;

namespace DriveTransferPresentation
{

namespace
{

// A double, so that dividing by it keeps the fraction gigabytes() needs for rounding.
constexpr double kBytesPerGigabyte = 1000000000.0;

const QString kBlockSymbol = u"xmark.octagon.fill"_s;
const QString kWarnSymbol = u"exclamationmark.triangle.fill"_s;

// Any verdict other than exactly "ok" counts as slow, an empty one included. No benchmark at all
// counts as not slow, so a speed test without a result does not force a confirmation.
bool isSlow(const std::optional<Benchmark> &benchmark)
{
    return benchmark && benchmark->verdict != u"ok"_s;
}

} // namespace

ModeTexts texts(TransferMode mode)
{
    if (mode == TransferMode::Backup) {
        return {
            .symbol = u"externaldrive.badge.plus"_s,
            .title = u"Backup Drive"_s,
            .subtitle = u"Copy everything to another drive as a backup. Your current drive stays active."_s,
            .startButton = u"Back Up…"_s,
            .confirmButton = u"Back Up Anyway"_s,
            .copyingTitle = u"Backing up…"_s,
            .emptyStateLine = u"Plug in an external drive to back up to."_s,
        };
    }
    // Every mode other than Backup gets the transfer wording.
    return {
        .symbol = u"arrow.left.arrow.right.square.fill"_s,
        .title = u"Transfer Drive"_s,
        .subtitle =
            u"Copy everything to another drive, then switch over to it. Your current drive keeps a full copy."_s,
        .startButton = u"Transfer…"_s,
        .confirmButton = u"Transfer Anyway"_s,
        .copyingTitle = u"Copying to the new drive…"_s,
        .emptyStateLine = u"Plug in an external drive to transfer to."_s,
    };
}

// The switch is tested first, so a phase of Done stays on the progress stage until the switch has
// ended. A failed job without a switch goes back to the picker.
Stage stage(bool isSwitching, DriveTransferPhase phase)
{
    // A live job is shown whatever the window was opened for.
    if (isSwitching || holdsMoves(phase))
        return Stage::Progress;
    return phase == DriveTransferPhase::Done ? Stage::Finished : Stage::Picker;
}

QString phaseTitle(bool isSwitching, DriveTransferPhase phase, TransferMode mode)
{
    // Overrides the phase, which may still say Copied while the switch is under way.
    if (isSwitching)
        return u"Switching to the new drive…"_s;
    switch (phase) {
    case DriveTransferPhase::Preflighting:
        return u"Getting ready…"_s;
    case DriveTransferPhase::Copying:
        return texts(mode).copyingTitle;
    case DriveTransferPhase::Verifying:
        return u"Checking the copy…"_s;
    case DriveTransferPhase::Copied:
        return u"Copy verified — switching over…"_s;
    case DriveTransferPhase::Switching:
        return u"Switching to the new drive…"_s;
    case DriveTransferPhase::Failed:
        return u"Couldn't finish"_s;
    case DriveTransferPhase::Paused:
        return u"Paused"_s;
    case DriveTransferPhase::WaitingForDrive:
        return u"Waiting for the drive…"_s;
    // Listed instead of using a default label, so the compiler can warn when a new phase has no
    // title. These two share the neutral text below.
    case DriveTransferPhase::Idle:
    case DriveTransferPhase::Done:
        break;
    }
    return u"Working…"_s;
}

// Shows at most two units and drops the rest: 59 gives "59s", 60 gives "1m 0s", and 7384 gives "2h
// 3m" because 7384 % 3600 is 184 and 184 / 60 is 3. A negative count takes the first branch and
// keeps its sign.
QString timeLeft(qint64 seconds)
{
    if (seconds < 60)
        return u"%1s"_s.arg(seconds);
    if (seconds < 3600)
        return u"%1m %2s"_s.arg(seconds / 60).arg(seconds % 60);
    return u"%1h %2m"_s.arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QList<Drive> candidates(const QList<Drive> &drives)
{
    QList<Drive> result;
    for (const Drive &drive : drives) {
        // The location is compared exactly, case included.
        if (!drive.is_current && drive.location != u"Internal"_s)
            result.append(drive);
    }
    return result;
}

// Searches the list it is given without applying the candidates() filter, and returns a copy, so
// the result stays valid when the list is replaced.
std::optional<Drive> selectedDrive(const QList<Drive> &drives, const std::optional<QString> &selectedPath)
{
    if (!selectedPath)
        return std::nullopt;
    for (const Drive &drive : drives) {
        if (drive.path == *selectedPath)
            return drive;
    }
    return std::nullopt;
}

bool startEnabled(bool hasSelectedDrive, const std::optional<TransferCheck> &check, bool isStarting, bool isChecking)
{
    return hasSelectedDrive && !(check && check->isBlocked()) && !isStarting && !isChecking;
}

// A warning or a slow drive is enough for a confirmation. A check without warnings starts directly
// when the verdict is "ok" or when no benchmark is held. Blocked checks are not handled here;
// startEnabled() stops those earlier.
StartAction startAction(const std::optional<TransferCheck> &check, const std::optional<Benchmark> &benchmark)
{
    if (!check)
        return StartAction::Nothing;
    if (!check->isWarning() && !isSlow(benchmark))
        return StartAction::Start;
    return StartAction::Confirm;
}

QString continueMessage(const TransferCheck &check, const std::optional<Benchmark> &benchmark)
{
    QStringList lines = check.reasons + check.warnings;
    // isSlow() is true only when a benchmark is held, which makes reading through it below valid.
    if (isSlow(benchmark))
        lines.append(u"This drive is slow (%1 MB/s write). The copy may take a while."_s.arg(benchmark->write_mbps));
    return lines.join(u'\n');
}

// Looks for the word anywhere in the answer, in any case, so "Transfer Started" is accepted.
// Anything else, an empty answer included, is treated as an error text.
bool startAccepted(const QString &answer)
{
    return answer.contains(u"started"_s, Qt::CaseInsensitive);
}

QString startErrorText(const QString &answer)
{
    return answer.trimmed();
}

QString driveLine(const Drive &drive)
{
    return DriveSizes::freeText(drive) + u" free of "_s + DriveSizes::totalText(drive) + u" · "_s + drive.filesystem;
}

InfoRow verdictHeader(const TransferCheck &check)
{
    // Blocked is tested before warning, so a check that is both gets the red header.
    if (check.isBlocked())
        return { kBlockSymbol, Tone::Red, u"This drive can't be used."_s };
    if (check.isWarning())
        return { kWarnSymbol, Tone::Orange, u"This drive can be used, with cautions."_s };
    return { u"checkmark.seal.fill"_s, Tone::Green, u"This drive looks good."_s };
}

// The header and the space row are present for every check. The speed row uses the same slow test
// as startAction(), so an orange speed matches the confirmation the user will get.
QList<InfoRow> checkRows(const TransferCheck &check, const std::optional<Benchmark> &benchmark)
{
    QList<InfoRow> rows { verdictHeader(check) };
    for (const QString &reason : check.reasons)
        rows.append(InfoRow { kBlockSymbol, Tone::Red, reason });
    for (const QString &warning : check.warnings)
        rows.append(InfoRow { kWarnSymbol, Tone::Orange, warning });
    if (benchmark) {
        const QString speed =
            u"Speed: %1 MB/s write · %2 MB/s read"_s.arg(benchmark->write_mbps).arg(benchmark->read_mbps);
        if (isSlow(benchmark))
            rows.append(InfoRow { u"tortoise.fill"_s, Tone::Orange, speed });
        else
            rows.append(InfoRow { u"speedometer"_s, Tone::Secondary, speed });
    }
    rows.append(InfoRow { u"internaldrive"_s,
        Tone::Secondary,
        u"Needs about %1 GB · %2 GB free on this drive"_s.arg(
            gigabytes(check.sourceBytes), gigabytes(check.freeBytes)) });
    return rows;
}

// "%.0f" rounds instead of truncating: 1,600,000,000 bytes give "2" and 400,000,000 give "0", so a
// small job can read as zero gigabytes.
QString gigabytes(qint64 bytes)
{
    return QString::asprintf("%.0f", double(bytes) / kBytesPerGigabyte);
}

// The cast matches the "%lld" format. The value is not clamped, so 105 would read "105%".
QString percentText(int percent)
{
    return QString::asprintf("%lld", static_cast<long long>(percent)) + u'%';
}

// Both figures are rounded on their own and only the total carries the unit: 1,200,000,000 of
// 500,000,000,000 reads "1 / 500 GB".
QString copiedText(qint64 bytesDone, qint64 bytesTotal)
{
    return gigabytes(bytesDone) + u" / "_s + gigabytes(bytesTotal) + u" GB"_s;
}

bool showsStatistics(DriveTransferPhase phase, bool hasJob)
{
    return hasJob && (phase == DriveTransferPhase::Copying || phase == DriveTransferPhase::Verifying);
}

std::optional<InfoRow> problemRow(const std::optional<QString> &switchError,
    DriveTransferPhase phase,
    const std::optional<DriveTransferJobState> &job)
{
    std::optional<QString> failure = switchError;
    // The switch's error wins over the job's. The job's lastError counts as a failure only in the
    // Failed phase, so text left there during copying is not shown as one.
    if (!failure && phase == DriveTransferPhase::Failed && job)
        failure = job->lastError;
    // An empty text is no failure to show, and falls through to the waiting case.
    if (failure && !failure->isEmpty())
        return InfoRow { kWarnSymbol, Tone::Orange, *failure };
    // While waiting, lastError serves as the explanation; the fixed sentence is used only when
    // there is no job record.
    if (phase == DriveTransferPhase::WaitingForDrive)
        return InfoRow {
            u"bolt.horizontal.circle"_s, Tone::Orange, job ? job->lastError : u"Waiting for the drive to reconnect."_s
        };
    return std::nullopt;
}

bool showsPause(DriveTransferPhase phase)
{
    // A job waiting for its drive can be paused too, but one that is preflighting or verifying
    // cannot.
    return phase == DriveTransferPhase::Copying || phase == DriveTransferPhase::WaitingForDrive;
}

bool showsResume(DriveTransferPhase phase)
{
    return phase == DriveTransferPhase::Paused;
}

bool showsCancel(DriveTransferPhase phase, bool isSwitching)
{
    // Either sign of a switch withdraws the button, since the flag can be set while the phase is
    // still Copied. The test also passes for Idle and Done, so it does not by itself say that a
    // job exists.
    return phase != DriveTransferPhase::Switching && !isSwitching;
}

QString finishedTitle(bool isBackup)
{
    return isBackup ? u"Backup complete"_s : u"Now using the new drive"_s;
}

QString finishedText(bool isBackup)
{
    return isBackup ? u"A full copy now lives on the other drive. Your current drive is unchanged."_s
                    : u"Everything was copied and verified, and Velmora switched over. Your old drive still has a "
                      u"full copy — nothing was deleted."_s;
}

QString revealPath(const std::optional<DriveTransferJobState> &job)
{
    // Both parts are required: with only one, the joined path would name the wrong folder.
    // "/Volumes/B" and "x" give "/Volumes/B/x".
    if (!job || job->destRoot.isEmpty() || job->velmName.isEmpty())
        return {};
    return job->destRoot + u'/' + job->velmName;
}

} // namespace DriveTransferPresentation
