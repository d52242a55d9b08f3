#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

#include "Relocation/AutoSyncManager.h"
#include "Relocation/AutoSyncPolicy.h"

// The auto-sync texts of the relocated-items panel: the summary line, its last-scan line and
// the per-folder icon's help text. `now` is the moment the texts are for.
class RelativeDateFormatter;

namespace AutoSyncTexts
{

// The relative phrasing of the scan list and the relocated-items panel, full units, made once.
const RelativeDateFormatter &relativeDateFormatter();

// "Auto-sync: no folders enrolled. …" for none, else "Auto-sync: 1 of 2 active".
QString summary(int active, int total);
// "Last scan 5 minutes ago · queued 3 files · skipped 2 in use"; none before the first scan.
std::optional<QString> lastScan(const AutoSyncManager::ScanSummary &scan, const QDateTime &now);
QString helpText(const AutoSyncPolicy &policy, const QDateTime &now);

} // namespace AutoSyncTexts
