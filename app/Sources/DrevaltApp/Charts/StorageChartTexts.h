#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include "Foundation/TransferEvent.h"

// The texts of the storage charts' cards, axes and read-outs.
namespace StorageChartTexts
{

// The saved chart's axis and cursor value `v` in its unit: "0.50 GB", "2.5 MB", "12 GB".
QString savedValue(double v, bool inGB);
// The transfer charts' axis value `v` in their unit: "%.2f GB" … "%.0f GB"; in megabytes a
// value below 1 reads in kilobytes ("500 KB"), then "%.2f MB", "%.1f MB", "%.0f MB".
QString transferAxis(double v, bool inGB);
// A monitored folder's size: "512 MB" below 1,024 MB, else "1.5 GB" (MB / 1,024).
QString directorySize(qint64 megabytes);
// The legend label of a feature: "Storage Inspector" … "Other".
QString serviceLabel(TransferService service);

// One drive of the used-versus-free card.
struct UsedFree {
    qint64 used = 0;
    qint64 free = 0;
    qint64 shown = 1;
    // The blue part of the bar, 0 to 1.
    double fraction = 0;
    // "120 GB used · 80 GB free · 200 GB total"
    QString text;
};
UsedFree usedFree(qint64 totalGB, qint64 freeGB);

// The window's header line: "Loaded 5 minutes ago · 12 snapshots", or the standing caption
// before the first load.
QString headerCaption(const std::optional<QDateTime> &lastRefresh, qsizetype snapshots, const QDateTime &now);

// The cursor tooltip's value rows: "182 GB"; the drive reads "—" when it was not measured
// (a total below 1 GB).
QString tooltipInternal(qint64 internalFreeGB);
QString tooltipNvme(qint64 nvmeFreeGB, qint64 nvmeTotalGB);

} // namespace StorageChartTexts
