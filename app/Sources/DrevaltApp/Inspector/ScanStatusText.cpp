/*
 * Builds the status line from the scan's current state; running is tested first, so a "done" phase
 * that arrives before the script exits still reads as scanning.
 */
#include "Inspector/ScanStatusText.h"

#include "Inspector/SizeTexts.h"
#include "Inspector/StorageScan.h"

using namespace Qt::StringLiterals;

QString scanStatusText(const StorageScan &scan)
{
    const QString count = QString::number(scan.rows().size());
    if (scan.isRunning())
        return u"Scanning… "_s + count + u" paths found so far"_s;
    if (scan.phase() == StorageScan::kDonePhase)
        return u"Scan complete · "_s + formatBytes(scan.totalBytes()) + u" across "_s + count + u" paths"_s;
    return count + u" paths"_s;
}
