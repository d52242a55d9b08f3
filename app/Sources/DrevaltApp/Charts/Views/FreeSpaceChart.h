#pragma once

#include <QStringList>

#include "Charts/Views/StorageTimeChart.h"

class QGraphicsLineItem;
class QLineSeries;
class QScatterSeries;

namespace TimeChartItems
{
class Tooltip;
} // namespace TimeChartItems

// Free space over time: the internal disk in blue on the left axis and the drive in green,
// scaled onto the same plot, with its own gigabytes on the right axis. The cursor is a dashed
// rule with a read-out in the top-trailing corner.
class FreeSpaceChart final : public StorageTimeChart
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FreeSpaceChart)

public:
    static constexpr int kHeight = 260;
    static constexpr double kTooltipWidth = 180;
    // A point mark's symbol size: its area in square points, as the chart framework counts it.
    static constexpr double kPointSize = 8;
    // The diameter of a circle of that area.
    static double pointDiameter();

    explicit FreeSpaceChart(StorageChartsModel &model, QWidget *parent = nullptr);
    ~FreeSpaceChart() override;

    QLineSeries *internalSeries() const;
    QLineSeries *nvmeSeries() const;
    QScatterSeries *internalPoints() const;
    QScatterSeries *nvmePoints() const;
    // The cursor rule's x in this view while it shows.
    std::optional<double> cursorX() const;
    // The tooltip's lines (date, "Internal", its value, "NVMe", its value) while it shows.
    QStringList tooltipLines() const;
    QRectF tooltipRect() const;

protected:
    void rebuild() override;
    void placeCursor() override;
    // The last calendar day up to now.
    std::optional<StorageChartsModel::DateSpan> domainWithoutSnapshots() const override;

private:
    QLineSeries *m_internal = nullptr;
    QLineSeries *m_nvme = nullptr;
    QScatterSeries *m_internalPoints = nullptr;
    QScatterSeries *m_nvmePoints = nullptr;
    QGraphicsLineItem *m_rule = nullptr;
    TimeChartItems::Tooltip *m_tooltip = nullptr;
};
