#include "RuzodaViews/Views/ActivityChartAxes.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QValueAxis>

#include "Charts/Views/BareChart.h"
#include "Charts/Views/ChartsPalette.h"
#include "Charts/Views/ValueAxisLabels.h"

using namespace Qt::StringLiterals;

namespace ActivityChartAxes
{

namespace
{

constexpr int kAxisDateMarks = 4;
constexpr qint64 kSecondsLabelSpan = 3'600'000;
// Room left of the plot for the widest rate label ("999.9 KB/s").
constexpr int kExtraGutter = 18;

} // namespace

Axes install(QChartView &view)
{
    Axes axes;
    axes.chart = BareChart::install(view, QMargins(ValueAxisLabels::kGutter + kExtraGutter, 4, 8, 0));
    const QFont caption = ChartsPalette::font(view, 10);
    const QColor grid = ChartsPalette::withOpacity(ChartsPalette::primary(view), 0.1);
    axes.dates = new QDateTimeAxis(axes.chart);
    axes.dates->setTickCount(kAxisDateMarks);
    axes.dates->setFormat(u"HH:mm:ss"_s);
    axes.dates->setLabelsFont(caption);
    axes.dates->setLabelsColor(ChartsPalette::secondary(view));
    axes.dates->setGridLineColor(grid);
    axes.dates->setLinePenColor(grid);
    axes.values = new QValueAxis(axes.chart);
    axes.values->setGridLineColor(grid);
    axes.values->setLineVisible(false);
    axes.labels = std::make_unique<ValueAxisLabels>(*axes.chart, *axes.values, caption);
    axes.chart->addAxis(axes.dates, Qt::AlignBottom);
    axes.chart->addAxis(axes.values, Qt::AlignLeft);
    return axes;
}

void setDateRange(QDateTimeAxis &dates, qint64 lower, qint64 upper)
{
    // Marks at least a second apart, so no two read the same time: a span of a second or two
    // (two samples just taken) reaches back from its end.
    constexpr qint64 kLeastSpan = (kAxisDateMarks - 1) * 1000;
    if (upper - lower < kLeastSpan)
        lower = upper - kLeastSpan;
    dates.setFormat(upper - lower > kSecondsLabelSpan ? u"HH:mm"_s : u"HH:mm:ss"_s);
    dates.setRange(QDateTime::fromMSecsSinceEpoch(lower).toLocalTime(), QDateTime::fromMSecsSinceEpoch(upper).toLocalTime());
}

} // namespace ActivityChartAxes
