/*
 * Derives the percentage, fill height and texts of a storage gauge from two optional figures and a
 * connected flag. Percentage and fill both start from usedRatio() and clamp it themselves. The
 * tooltip and the detail lines ask hasFigures() first, which is what lets them read both figures
 * without testing them again.
 */
#include "SimpleHome/GaugeFigures.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace
{

constexpr double kStubHeight = 4;

} // namespace

bool GaugeReading::hasFigures() const
{
    return isConnected && freeGB && totalGB && *totalGB > 0;
}

std::int64_t GaugeReading::usedGB() const
{
    if (!freeGB || !totalGB)
        return 0;
    // Saturating: absurd figures from the status file must not overflow.
    std::int64_t used = 0;
    // The subtraction can overflow only when the signs differ. A negative free figure pushes the
    // result past the top and gives the maximum; otherwise it fell below the bottom and gives 0.
    if (__builtin_sub_overflow(*totalGB, *freeGB, &used))
        return *freeGB < 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    // More free than total, such as 600 of 500, counts as nothing used.
    return std::max<std::int64_t>(used, 0);
}

std::optional<double> GaugeReading::usedRatio() const
{
    if (!freeGB || !totalGB || *totalGB <= 0)
        return std::nullopt;
    // Both figures become doubles before the subtraction, so it cannot overflow. 125 free of 500
    // gives 0.75, while 600 free of 500 gives −0.2, which callers clamp.
    return (double(*totalGB) - double(*freeGB)) / double(*totalGB);
}

int GaugeReading::usedPercentage() const
{
    const std::optional<double> ratio = usedRatio();
    if (!ratio || !(*ratio >= 0))
        return 0;
    // 3 free of 8 is 0.625, so 62.5 rounds to 63.
    return int(std::round(std::min(*ratio, 1.0) * 100));
}

QString GaugeReading::percentageText() const
{
    if (!isConnected)
        return u"—"_s;
    // Only the connection is tested, so a connected gauge without figures reads "0%".
    return QString::number(usedPercentage()) + u'%';
}

std::optional<double> GaugeReading::fillHeight(double barHeight) const
{
    if (!isConnected)
        return std::nullopt;
    const std::optional<double> ratio = usedRatio();
    const double fraction = ratio && *ratio >= 0 ? std::min(*ratio, 1.0) : 0;
    // A ratio of 0.02 on a 100-point bar would fill 2 points and is raised to 4; a missing or
    // negative ratio shows the same stub.
    return std::max(barHeight * fraction, kStubHeight);
}

QString GaugeReading::tooltipText() const
{
    if (!hasFigures())
        return title + u" — not connected"_s;
    return u"%1 — %2 GB free of %3 GB (%4 GB used)"_s.arg(title).arg(*freeGB).arg(*totalGB).arg(usedGB());
}

QStringList GaugeReading::detailLines() const
{
    if (!hasFigures())
        return { u"Not connected"_s };
    return {
        u"%1 GB free"_s.arg(*freeGB),
        u"%1 GB used · %2 GB total"_s.arg(usedGB()).arg(*totalGB),
        u"%1% full"_s.arg(usedPercentage()),
    };
}

GaugeReading GaugeReading::mac(const std::optional<ServiceStatus> &status)
{
    // The Mac counts as connected even without a status, so its percentage never becomes a dash.
    GaugeReading reading { u"Your Mac"_s, u"Mac"_s, std::nullopt, std::nullopt, true };
    if (status) {
        reading.freeGB = status->internalFreeGb;
        reading.totalGB = status->internalTotalGb;
    }
    return reading;
}

GaugeReading GaugeReading::drive(const std::optional<ServiceStatus> &status)
{
    GaugeReading reading { u"External drive"_s, u"Drive"_s, std::nullopt, std::nullopt, false };
    if (status) {
        reading.freeGB = status->nvmeFreeGb;
        reading.totalGB = status->nvmeTotalGb;
        // The mount state alone decides the connection; the figures are copied whether or not the
        // drive is mounted.
        reading.isConnected = status->mounted;
    }
    return reading;
}
