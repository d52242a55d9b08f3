#pragma once

#include <QString>
#include <QStringList>

#include "Cloud/SyncJob.h"

// What the job row and the detail pane write about a job, computed from the job alone so
// every text can be checked without a window.
namespace JobTexts
{

QString modeLabel(JobMode mode);
QString modeSymbol(JobMode mode);
// "Waiting for drive", else the raw value with "_" as blanks and each word capitalised.
QString stateLabel(JobState state);

// bytesTransferred / bytesTotal capped at 1; 0 while the total is below 1.
double progressFraction(const JobProgress &progress);
// One count in the file style, bytes up to GB (a terabyte stays in GB).
QString byteCount(qint64 bytes);
// "<done> / <total>".
QString byteText(const JobProgress &progress);
// The whole bytes per second and "/s"; "—" for zero, a negative or a count no integer holds.
QString speedText(const JobProgress &progress);
// "<done> / <total> files", plain integers.
QString fileText(const JobProgress &progress);
// "59s", "1m 00s", "1h 00m".
QString durationText(qint64 seconds);
// "• ETA " and the duration; empty without an ETA of at least 1 s.
QString etaText(const JobProgress &progress);

// The home prefix as "~", by a plain text-prefix test (so /home/meg under /home/me reads
// ~g); any other path unchanged.
QString homeRelativePath(const QString &path, const QString &home);
// The last `lines` log lines joined by line feeds.
QString logTail(const QStringList &log, int lines = 200);

} // namespace JobTexts
