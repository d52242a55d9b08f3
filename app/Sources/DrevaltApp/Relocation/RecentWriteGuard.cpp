/*
 * Compares modification times with a cutoff and stops at the first one later than it. A single
 * file is judged by its own time; for a folder, its own time comes first and then the visible
 * regular files below it, in name order. Both outcomes are built by small helpers, and a recent
 * one carries the finished refusal text. Failures to stat or open the source give a report that is
 * not recent, with zero files scanned.
 */
#include "Relocation/RecentWriteGuard.h"

#include <cmath>
#include <cstring>
#include <fts.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kNanosecondsPerSecond = 1000000000;
const QString kTopLevel = u"(top-level directory)"_s;

qint64 nanoseconds(const struct timespec &time)
{
    return static_cast<qint64>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

QDateTime dateOf(const struct timespec &time)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time.tv_sec) * 1000 + time.tv_nsec / 1000000, Qt::UTC);
}

RecentWriteReport notRecent(int windowHours, qint64 scanned)
{
    RecentWriteReport report;
    report.windowHours = windowHours;
    report.filesScanned = scanned;
    return report;
}

// item goes into the report and named into the message; they differ only for the source folder
// itself, which is reported under a fixed label but named in the text.
RecentWriteReport recent(
    int windowHours, qint64 scanned, const QString &item, const QString &named, const struct timespec &time)
{
    RecentWriteReport report;
    report.isRecent = true;
    report.windowHours = windowHours;
    report.filesScanned = scanned;
    report.recentItem = item;
    report.recentItemModified = dateOf(time);
    report.message = recentWriteMessage(named, *report.recentItemModified, windowHours);
    return report;
}

// Same order on every run, so the first recent file found is always the same one.
int byName(const FTSENT **a, const FTSENT **b)
{
    return std::strcmp((*a)->fts_name, (*b)->fts_name);
}

// Units are cut off, not rounded: 7260 seconds read "2h 1m ago", 7230 read "2h ago" and 90000 read
// "1d ago".
QString ageText(qint64 seconds)
{
    if (seconds < 60)
        return QString::number(seconds) + u"s ago"_s;
    if (seconds < 3600)
        return QString::number(seconds / 60) + u"m ago"_s;
    if (seconds < 86400) {
        const qint64 minutes = (seconds % 3600) / 60;
        if (minutes >= 1)
            return QString::number(seconds / 3600) + u"h "_s + QString::number(minutes) + u"m ago"_s;
        return QString::number(seconds / 3600) + u"h ago"_s;
    }
    return QString::number(seconds / 86400) + u"d ago"_s;
}

} // namespace

RecentWriteReport scanForRecentWrites(const QString &source, int windowHours)
{
    // A window below one hour turns the check off before the source is touched.
    if (windowHours < 1)
        return notRecent(windowHours, 0);
    struct timespec now {
    };
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Widened before multiplying, because the product in nanoseconds doesn't fit an int even for
    // one hour.
    const qint64 cutoff = nanoseconds(now) - static_cast<qint64>(windowHours) * 3600 * kNanosecondsPerSecond;

    const QByteArray encoded = QFile::encodeName(source);
    struct stat st {
    };
    if (encoded.isEmpty() || ::stat(encoded.constData(), &st) != 0)
        return notRecent(windowHours, 0);
    const QString sourceName = QFileInfo(source).fileName();
    if (!S_ISDIR(st.st_mode)) {
        if (nanoseconds(st.st_mtim) > cutoff)
            return recent(windowHours, 1, sourceName, sourceName, st.st_mtim);
        return notRecent(windowHours, 1);
    }

    char *roots[] = { const_cast<char *>(encoded.constData()), nullptr };
    // FTS_COMFOLLOW follows a source that is itself a link, as the stat above did, while links
    // further down stay links. FTS_NOCHDIR leaves the working directory of the process alone.
    FTS *fts = ::fts_open(roots, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR, byName);
    if (!fts)
        return notRecent(windowHours, 0);
    if (nanoseconds(st.st_mtim) > cutoff) {
        ::fts_close(fts);
        return recent(windowHours, 0, kTopLevel, sourceName, st.st_mtim);
    }
    const QByteArray prefix = encoded.endsWith('/') ? encoded : encoded + '/';
    qint64 scanned = 0;
    while (FTSENT *entry = ::fts_read(fts)) {
        // Passed over before the hidden test, so a source whose own name starts with a dot is
        // still walked.
        if (entry->fts_level == 0)
            continue;
        // FTS_SKIP keeps the walk out of a hidden folder; without it, the visible names inside
        // would be tested.
        if (entry->fts_name[0] == '.') {
            if (entry->fts_info == FTS_D)
                ::fts_set(fts, entry, FTS_SKIP);
            continue;
        }
        if (entry->fts_info != FTS_F)
            continue; // folders, links, specials and unreadable entries
        ++scanned;
        if (nanoseconds(entry->fts_statp->st_mtim) <= cutoff)
            continue;
        // The path and time are copied out before fts_close, which frees the entry they come from.
        const QByteArray path(entry->fts_path, static_cast<qsizetype>(entry->fts_pathlen));
        const QString item = path.startsWith(prefix) ? QFile::decodeName(path.mid(prefix.size()))
                                                     : QFile::decodeName(QByteArray(entry->fts_name));
        const struct timespec modified = entry->fts_statp->st_mtim;
        ::fts_close(fts);
        return recent(windowHours, scanned, item, item, modified);
    }
    ::fts_close(fts);
    return notRecent(windowHours, scanned);
}

QString recentWriteMessage(const QString &item, const QDateTime &modified, int windowHours)
{
    return recentWriteMessage(item, modified, windowHours, QDateTime::currentDateTimeUtc());
}

QString recentWriteMessage(const QString &item, const QDateTime &modified, int windowHours, const QDateTime &now)
{
    // A modification time in the future would give a negative age; it counts as just now.
    const double age = std::max(0.0, static_cast<double>(modified.msecsTo(now)) / 1000.0);
    // Rounded up so the wait is not understated: a window of 24 hours and an age of 5400 seconds
    // leave 22.5, told as 23 hours. Zero or less, when the window has run out by now, reads
    // "shortly".
    const double hoursToWait = std::ceil(static_cast<double>(windowHours) - age / 3600.0);
    QString wait;
    if (hoursToWait < 1)
        wait = u"Try again shortly."_s;
    else if (hoursToWait == 1)
        wait = u"Try again in about 1 hour."_s;
    else
        wait = u"Try again in about "_s + QString::number(static_cast<qint64>(hoursToWait)) + u" hours."_s;
    return u"Recent activity detected in source: "_s + item + u" was modified "_s + ageText(static_cast<qint64>(age))
        + u". "_s + u"The mover refuses to start while the source is still being written. "_s + wait
        + u" To override, enable \u201CBypass recent-write guard\u201D in Tier preferences."_s;
}
