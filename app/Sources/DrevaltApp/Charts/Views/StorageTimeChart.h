#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <QChartView>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QStringList>

#include "Charts/StorageChartsModel.h"

class ChartInteractionLayer;
class QDateTimeAxis;
class QValueAxis;
class ValueAxisLabels;

namespace TimeChartItems
{
class DragBand;
} // namespace TimeChartItems

// What the two time charts of the storage charts window share: the date axis over the model's
// domain, a value axis whose labels the chart writes itself, and the interaction overlay that
// feeds the model's handlers. The drawing of the marks is each chart's own.
class StorageTimeChart : public QChartView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageTimeChart)

public:
    ~StorageTimeChart() override;

    ChartInteractionLayer *interactionLayer() const;
    // The date under fraction f of the overlay's width W: the overlay covers the whole chart,
    // so f × W − P is the x inside the plot area (P its left edge), read on the date axis.
    // None while the plot has no width.
    std::optional<QDateTime> dateAt(double fraction) const;
    // Where a date and value are drawn, in this view's coordinates.
    QPointF positionOf(const QDateTime &date, double value) const;
    QRectF plotArea() const;
    QDateTimeAxis *dateAxis() const;
    QValueAxis *valueAxis() const;
    // The value axis labels as drawn, left then right, bottom to top.
    QStringList leftLabels() const;
    QStringList rightLabels() const;
    QList<double> rightLabelValues() const;
    // The drag band's two edges in overlay points while a drag is in progress.
    std::optional<std::pair<double, double>> band() const;

protected:
    StorageTimeChart(StorageChartsModel &model, int chartHeight, QWidget *parent);

    // Re-draws the marks from the model (domain, data or scale changed).
    virtual void rebuild() = 0;
    // Places the cursor marks for the model's cursor snapshot.
    virtual void placeCursor() = 0;
    // The span drawn while the model has no domain (no snapshots at all); none: a zero span
    // around now.
    virtual std::optional<StorageChartsModel::DateSpan> domainWithoutSnapshots() const;

    ValueAxisLabels &valueLabels() const;
    // Where `date` lies across the plot, in chart coordinates.
    double plotX(const QDateTime &date) const;
    // Whether a mark at chart x `x` stands inside the plot.
    bool insidePlot(double x) const;
    // The date axis on the model's shown domain, else on domainWithoutSnapshots() (a zero span
    // widened by a minute).
    void applyDomain();
    QFont captionFont() const;
    // The one curve of the line and area marks through `samples` (x in milliseconds).
    static QList<QPointF> curve(const QList<QPointF> &samples);
    // A pen of `colour`'s gradient, as line marks draw.
    static QPen gradientPen(const QColor &colour, double width = 2);
    // The domain, the marks and the cursor, all again.
    void redrawAll();

    void resizeEvent(QResizeEvent *event) override;

    StorageChartsModel &m_model;

private:
    void placeOverlay();

    QDateTimeAxis *m_dateAxis = nullptr;
    QValueAxis *m_valueAxis = nullptr;
    std::unique_ptr<ValueAxisLabels> m_labels;
    TimeChartItems::DragBand *m_band = nullptr;
    ChartInteractionLayer *m_layer = nullptr;
};
