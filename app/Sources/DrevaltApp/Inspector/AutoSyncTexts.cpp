/*
 * Builds the auto-sync wording from counts, a scan summary or a policy, plus the caller's `now`.
 * Nothing is kept between calls except one shared date formatter, through which both the last-scan
 * line and the help text phrase their times, so the two read alike. Queued, skipped and moved
 * counts are left out of a text while they are zero.
 */
#include "Inspector/AutoSyncTexts.h"

#include <QStringList>

#include "Inspector/SizeTexts.h"
#include "Platform/RelativeDateFormatter.h"

using namespace Qt::StringLiterals;

namespace AutoSyncTexts
{

const RelativeDateFormatter &relativeDateFormatter()
{
    // Built on the first call and reused after that, so the returned reference stays valid for
    // later callers.
    static const RelativeDateFormatter formatter = [] {
        RelativeDateFormatter f;
        f.unitsStyle = RelativeDateFormatter::UnitsStyle::Full;
        return f;
    }();
    return formatter;
}

namespace
{

QString plural(qint64 count, const QString &noun)
{
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : u"s"_s);
}

} // namespace

QString summary(int active, int total)
{
    if (total == 0)
        return u"Auto-sync: no folders enrolled. Toggle is on the Move to NVMe sheet."_s;
    return u"Auto-sync: %1 of %2 active"_s.arg(active).arg(total);
}

std::optional<QString> lastScan(const AutoSyncManager::ScanSummary &scan, const QDateTime &now)
{
    if (!scan.scannedAt)
        return std::nullopt;
    QStringList parts { u"Last scan "_s + relativeDateFormatter().localizedString(*scan.scannedAt, now) };
    if (scan.filesQueued > 0)
        parts << u"queued "_s + plural(scan.filesQueued, u"file"_s);
    if (scan.skippedInUse > 0)
        parts << u"skipped "_s + QString::number(scan.skippedInUse) + u" in use"_s;
    // With 3 files queued and 0 in use there are two parts and one separator; a zero count leaves
    // no stray dot.
    return parts.join(u" · "_s);
}

QString helpText(const AutoSyncPolicy &policy, const QDateTime &now)
{
    QStringList lines;
    if (policy.enabled)
        lines << u"Auto-sync is ON for this folder."_s
              << u"New files apps write here will be moved to NVMe in the background when no app is using them."_s;
    else
        lines << u"Auto-sync is paused for this folder."_s << u"Click to resume."_s;
    lines << (policy.lastScanAt ? u"Last scan: "_s + relativeDateFormatter().localizedString(*policy.lastScanAt, now)
                                : u"Last scan: not yet run"_s);
    if (policy.totalFilesMoved >= 1)
        lines << u"Moved so far: "_s + plural(policy.totalFilesMoved, u"file"_s) + u" ("_s
                + formatBytes(policy.totalBytesMoved) + u')';
    // The empty string turns into a blank line above the click hint once the lines are joined.
    lines << QString() << (policy.enabled ? u"Click to pause."_s : u"Click to resume."_s);
    return lines.join(u'\n');
}

} // namespace AutoSyncTexts
