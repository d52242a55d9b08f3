#pragma once

#include <memory>

#include <QtGlobal>

class QChart;
class QChartView;
class QDateTimeAxis;
class QValueAxis;
class ValueAxisLabels;

// The ground the activity window's three charts share: a bare chart with a date axis of four
// marks along the bottom and a value axis whose labels the chart writes itself.
namespace ActivityChartAxes
{

struct Axes {
    QChart *chart = nullptr;
    QDateTimeAxis *dates = nullptr;
    QValueAxis *values = nullptr;
    std::unique_ptr<ValueAxisLabels> labels;
};

Axes install(QChartView &view);
// The date axis over [lower, upper] in milliseconds since 1970, its labels to the second
// while the span is an hour or less.
void setDateRange(QDateTimeAxis &dates, qint64 lower, qint64 upper);

} // namespace ActivityChartAxes
