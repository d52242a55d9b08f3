/*
 * Builds the strings for the storage charts from values passed in, keeping no state between calls.
 * Numbers are formatted with asprintf, so the decimal separator is a point in every locale. The
 * axis formatters expect a value already divided into its unit and only choose precision and
 * suffix.
 */
#include "Charts/StorageChartTexts.h"

#include <algorithm>
#include <limits>

#include "Platform/RelativeDateFormatter.h"

using namespace Qt::StringLiterals;

namespace
{

QString integer(long long value)
{
    return QString::asprintf("%lld", value);
}

} // namespace

namespace StorageChartTexts
{

QString savedValue(double v, bool inGB)
{
    // Precision is chosen before rounding, so 0.996 prints as "1.00" and 9.96 as "10.0".
    const char *format = v < 1 ? "%.2f %s" : v < 10 ? "%.1f %s" : "%.0f %s";
    return QString::asprintf(format, v, inGB ? "GB" : "MB");
}

QString transferAxis(double v, bool inGB)
{
    if (inGB)
        return QString::asprintf(v < 1 ? "%.2f GB" : v < 10 ? "%.1f GB" : "%.0f GB", v);
    // Decimal step, unlike the 1,024 in directorySize(): 0.25 reads "250 KB".
    if (v < 1)
        return QString::asprintf("%.0f KB", v * 1000);
    return QString::asprintf(v < 10 ? "%.2f MB" : v < 100 ? "%.1f MB" : "%.0f MB", v);
}

QString directorySize(qint64 megabytes)
{
    if (megabytes < 1024)
        return integer(megabytes) + u" MB"_s;
    return QString::asprintf("%.1f GB", double(megabytes) / 1024);
}

QString serviceLabel(TransferService service)
{
    switch (service) {
    case TransferService::StorageInspector:
        return u"Storage Inspector"_s;
    case TransferService::Tier:
        return u"Tier"_s;
    case TransferService::AppsRelocator:
        return u"Apps Relocator"_s;
    case TransferService::AutoSync:
        return u"Auto-sync"_s;
    case TransferService::CloudSync:
        return u"Cloud sync"_s;
    case TransferService::FreeUpSpace:
        return u"Free Up Space"_s;
    case TransferService::Unknown:
        break;
    }
    // Reached by Unknown and by a value outside the enumerators.
    return u"Other"_s;
}

UsedFree usedFree(qint64 totalGB, qint64 freeGB)
{
    UsedFree block;
    // Overflow-safe: a free figure past the total (or wild values) reads as nothing used.
    const qint64 difference = (freeGB < 0 || totalGB >= freeGB) ? totalGB - freeGB : 0;
    block.used = difference < 1 ? 0 : difference;
    block.free = freeGB;
    // The sum saturates at the largest qint64 instead of overflowing.
    const qint64 sum = (block.free > 0 && block.used > std::numeric_limits<qint64>::max() - block.free)
        ? std::numeric_limits<qint64>::max()
        : block.used + block.free;
    // The total is rebuilt from used and free, not taken from totalGB: total 100 with free 150
    // gives used 0 and shown 150. The floor of 1 keeps the division below away from zero.
    block.shown = sum < 2 ? 1 : sum;
    block.fraction = std::clamp(double(block.used) / double(block.shown), 0.0, 1.0);
    block.text = integer(block.used) + u" GB used · "_s + integer(block.free) + u" GB free · "_s + integer(block.shown)
        + u" GB total"_s;
    return block;
}

QString headerCaption(const std::optional<QDateTime> &lastRefresh, qsizetype snapshots, const QDateTime &now)
{
    if (!lastRefresh)
        return u"Hourly storage snapshots collected by Velmora."_s;
    RelativeDateFormatter relative;
    relative.unitsStyle = RelativeDateFormatter::UnitsStyle::Full;
    relative.dateTimeStyle = RelativeDateFormatter::DateTimeStyle::Named;
    return u"Loaded "_s + relative.localizedString(*lastRefresh, now) + u" · "_s + QString::number(snapshots)
        + u" snapshot"_s + (snapshots == 1 ? QString() : u"s"_s);
}

QString tooltipInternal(qint64 internalFreeGB)
{
    return integer(internalFreeGB) + u" GB"_s;
}

QString tooltipNvme(qint64 nvmeFreeGB, qint64 nvmeTotalGB)
{
    // The test is on the total, so a measured drive that is full still reads "0 GB".
    if (nvmeTotalGB < 1)
        return u"—"_s;
    return integer(nvmeFreeGB) + u" GB"_s;
}

} // namespace StorageChartTexts
