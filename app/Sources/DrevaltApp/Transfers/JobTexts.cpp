/*
 * Turns a job's mode, state, progress and log into display texts and a bar fraction. The functions
 * keep no state between calls. Totals and speeds share the formatter setup in byteCount, so their
 * units agree, and the ETA takes its wording from durationText.
 */
#include "Transfers/JobTexts.h"

#include <cmath>

#include "Platform/ByteCountFormatter.h"

using namespace Qt::StringLiterals;

namespace JobTexts
{

QString modeLabel(JobMode mode)
{
    switch (mode) {
    case JobMode::Copy:
        return u"Copy"_s;
    case JobMode::Move:
        return u"Move"_s;
    case JobMode::SyncOneWay:
        return u"Sync (one-way)"_s;
    case JobMode::Bisync:
        return u"Bidirectional sync"_s;
    }
    return {};
}

QString modeSymbol(JobMode mode)
{
    switch (mode) {
    case JobMode::Copy:
        return u"doc.on.doc"_s;
    case JobMode::Move:
        return u"arrow.right.doc.on.clipboard"_s;
    case JobMode::SyncOneWay:
        return u"arrow.right"_s;
    case JobMode::Bisync:
        return u"arrow.left.arrow.right"_s;
    }
    return {};
}

QString stateLabel(JobState state)
{
    // The general rule below capitalises each word, so it could not give this lower-case wording.
    if (state == JobState::WaitingForDrive)
        return u"Waiting for drive"_s;
    // Empty parts are skipped, so doubled underscores leave no extra blanks: "ab__CD" becomes "Ab
    // Cd".
    QStringList words = rawValue(state).split(u'_', Qt::SkipEmptyParts);
    for (QString &word : words)
        word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(u' ');
}

double progressFraction(const JobProgress &progress)
{
    if (progress.bytesTotal < 1)
        return 0.0;
    // Both counts become doubles before dividing, as integer division would drop the fraction: 3
    // of 4 bytes gives 0.75. A count that overtakes its total stays at 1.
    return std::min(1.0, double(progress.bytesTransferred) / double(progress.bytesTotal));
}

QString byteCount(qint64 bytes)
{
    ByteCountFormatter formatter;
    formatter.countStyle = ByteCountFormatter::CountStyle::File;
    formatter.smallestUnit = ByteCountFormatter::Unit::Bytes;
    formatter.largestUnit = ByteCountFormatter::Unit::GB;
    // A job that has sent nothing yet reads "0 bytes / 12 MB", a figure like its total.
    formatter.allowsNonnumericFormatting = false;
    return formatter.string(bytes);
}

QString byteText(const JobProgress &progress)
{
    return byteCount(progress.bytesTransferred) + u" / "_s + byteCount(progress.bytesTotal);
}

QString speedText(const JobProgress &progress)
{
    const double speed = progress.speedBytesPerSec;
    // NaN fails the first test; 2^63 and beyond fit no byte count.
    if (!(speed > 0) || speed >= 9.2233720368547758e18)
        return u"—"_s;
    return byteCount(qint64(std::trunc(speed))) + u"/s"_s;
}

QString fileText(const JobProgress &progress)
{
    return QString::number(progress.filesTransferred) + u" / "_s + QString::number(progress.filesTotal) + u" files"_s;
}

QString durationText(qint64 seconds)
{
    // Units below the second one are cut off, not rounded: 3725 s gives "1h 02m", losing 5 s.
    if (seconds >= 3600)
        return u"%1h %2m"_s.arg(seconds / 3600).arg((seconds % 3600) / 60, 2, 10, QChar(u'0'));
    if (seconds >= 60)
        return u"%1m %2s"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
    return QString::number(seconds) + u's';
}

QString etaText(const JobProgress &progress)
{
    // A missing ETA is tested first, since reading an empty optional is undefined.
    if (!progress.etaSeconds || *progress.etaSeconds < 1)
        return {};
    return u"• ETA "_s + durationText(*progress.etaSeconds);
}

QString homeRelativePath(const QString &path, const QString &home)
{
    // Every path starts with an empty string, so without the first test an empty home would put
    // "~" before all of them.
    if (!home.isEmpty() && path.startsWith(home))
        return u'~' + path.mid(home.size());
    return path;
}

QString logTail(const QStringList &log, int lines)
{
    // With 250 entries and 200 lines the tail starts at index 50; a shorter log starts at 0 and is
    // joined whole.
    return log.mid(std::max<qsizetype>(0, log.size() - lines)).join(u'\n');
}

} // namespace JobTexts
