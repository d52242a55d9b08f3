#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "Drives/Drive.h"
#include "Drives/DriveRecords.h"
#include "Drives/DriveSelectorModel.h"
#include "Drives/DriveTransferJob.h"
#include "Drives/TransferCheck.h"
#include "Drives/TransferMode.h"

// What the drive transfer window shows and allows, worked out from the transfer model and the
// window's own state without any widget, so that every rule can be checked on its own.
namespace DriveTransferPresentation
{

using Tone = DriveSelectorModel::Tone;

enum class Stage { Picker, Progress, Finished };
// What pressing the start button does.
enum class StartAction { Nothing, Start, Confirm };

// One line of the detail panel or the progress stage: a symbol in a colour and a text.
struct InfoRow {
    QString symbol;
    Tone tone = Tone::Secondary;
    QString text;

    friend bool operator==(const InfoRow &, const InfoRow &) = default;
};

// The mode's own words and symbol.
struct ModeTexts {
    QString symbol;
    QString title;
    QString subtitle;
    QString startButton;
    QString confirmButton;
    QString copyingTitle;
    QString emptyStateLine;
};
ModeTexts texts(TransferMode mode);

// The progress stage while a job is live or a switch runs, the finished stage once it is
// done, else (idle, failed or a phase the model does not know) the picker.
Stage stage(bool isSwitching, DriveTransferPhase phase);
QString phaseTitle(bool isSwitching, DriveTransferPhase phase, TransferMode mode);
// 45s, 2m 5s, 2h 3m.
QString timeLeft(qint64 seconds);

// The drives the user may pick: neither the current one nor one the system calls "Internal".
QList<Drive> candidates(const QList<Drive> &drives);
// The first drive of the whole list with that path.
std::optional<Drive> selectedDrive(const QList<Drive> &drives, const std::optional<QString> &selectedPath);

bool startEnabled(bool hasSelectedDrive, const std::optional<TransferCheck> &check, bool isStarting, bool isChecking);
StartAction startAction(const std::optional<TransferCheck> &check, const std::optional<Benchmark> &benchmark);
// The "Continue anyway?" message: reasons, warnings, then the slow-drive line; empty when
// there is nothing to say.
QString continueMessage(const TransferCheck &check, const std::optional<Benchmark> &benchmark);
// Whether the service's answer to a start request says a job started.
bool startAccepted(const QString &answer);
// The answer as the footer shows it.
QString startErrorText(const QString &answer);

// "<free> GB free of <total> GB · <filesystem>", mebibytes over 1,024, truncated.
QString driveLine(const Drive &drive);
// The verdict header, then a row per reason and warning, the speed row when a benchmark is
// held, and last the space row.
InfoRow verdictHeader(const TransferCheck &check);
QList<InfoRow> checkRows(const TransferCheck &check, const std::optional<Benchmark> &benchmark);

// Bytes as whole decimal gigabytes, rounded to the nearest.
QString gigabytes(qint64 bytes);
QString percentText(int percent);
// "<done> / <total> GB".
QString copiedText(qint64 bytesDone, qint64 bytesTotal);
bool showsStatistics(DriveTransferPhase phase, bool hasJob);
// The orange line under the progress: the switch's or the job's failure, else the wait for
// the drive; none otherwise.
std::optional<InfoRow> problemRow(const std::optional<QString> &switchError,
    DriveTransferPhase phase,
    const std::optional<DriveTransferJobState> &job);
bool showsPause(DriveTransferPhase phase);
bool showsResume(DriveTransferPhase phase);
bool showsCancel(DriveTransferPhase phase, bool isSwitching);

QString finishedTitle(bool isBackup);
QString finishedText(bool isBackup);
// The finished job's destination working folder; empty when either part is missing.
QString revealPath(const std::optional<DriveTransferJobState> &job);

} // namespace DriveTransferPresentation
