#pragma once

#include <optional>

#include <QString>

#include "Charts/Views/StorageTimeChart.h"

class QAreaSeries;
class QGraphicsEllipseItem;
class QGraphicsLineItem;
class QLineSeries;

namespace TimeChartItems
{
class Annotation;
} // namespace TimeChartItems

// The cumulative space saved, as a green line over a faint area, in GB or MB saved. The
// cursor is a faint rule with a point and its value above it.
class SavedChart final : public StorageTimeChart
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SavedChart)

public:
    static constexpr int kHeight = 200;

    explicit SavedChart(StorageChartsModel &model, QWidget *parent = nullptr);
    ~SavedChart() override;

    QLineSeries *line() const;
    QAreaSeries *area() const;
    std::optional<double> cursorX() const;
    // The cursor annotation's text while it shows.
    QString annotation() const;

protected:
    void rebuild() override;
    void placeCursor() override;

private:
    QLineSeries *m_line = nullptr;
    QLineSeries *m_upper = nullptr;
    QLineSeries *m_lower = nullptr;
    QAreaSeries *m_area = nullptr;
    QGraphicsLineItem *m_rule = nullptr;
    QGraphicsEllipseItem *m_point = nullptr;
    TimeChartItems::Annotation *m_annotation = nullptr;
};
