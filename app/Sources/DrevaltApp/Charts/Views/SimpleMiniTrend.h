#pragma once

#include <optional>
#include <utility>

#include <QChartView>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "Charts/ChartWindow.h"

class ChartInteractionLayer;
class ChartWindowBinding;
class QAreaSeries;
class QDateTimeAxis;
class QGraphicsEllipseItem;
class QGraphicsLineItem;
class QLabel;
class QLineSeries;
class QValueAxis;

namespace MiniTrendItems
{
class Callout;
class DragBand;
} // namespace MiniTrendItems

// One free-space series as a small area-and-line chart under a title row. Hover shows a
// callout; dragging across zooms, a horizontal swipe pans, a pinch zooms about the middle and
// a double click shows the whole series again. The zoom is a window that the caller owns, so
// several charts bound to one window move together.
class SimpleMiniTrend final : public QChartView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleMiniTrend)

public:
    struct Point {
        QUuid id;
        QDateTime date;
        qint64 freeGB = 0;
    };

    // The drag-zoom and double-click reset durations.
    static constexpr int kZoomMilliseconds = 220;
    static constexpr int kResetMilliseconds = 200;

    SimpleMiniTrend(const QString &title,
        const QColor &tint,
        const QString &caption,
        const QList<Point> &points,
        double chartHeight,
        ChartWindowBinding *window,
        QWidget *parent = nullptr);
    ~SimpleMiniTrend() override;

    void setCaption(const QString &caption);
    void setPoints(const QList<Point> &points);
    void setChartHeight(double height);

    QString title() const;
    QString caption() const;
    const QList<Point> &points() const;
    // The date axis's marks as it writes them, evenly spread over its range.
    QStringList dateMarks() const;
    // The points inside the window, as last drawn.
    const QList<Point> &visiblePoints() const;
    const std::optional<Point> &hoveredPoint() const;
    const std::optional<std::pair<double, double>> &dragRange() const;
    ChartInteractionLayer *interactionLayer() const;
    // The chart's own area below the title row, in this view's coordinates.
    QRect chartRect() const;
    // The callout's two lines while a point is hovered; empty otherwise.
    QStringList calloutLines() const;

    // The layer's handlers, as its callbacks call them.
    void hover(std::optional<double> x);
    void scroll(double dx);
    void magnify(double magnification);
    void resetZoom();
    void dragChanged(double from, double to);
    void dragEnded(double from, double to);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();
    void placeHoverItems();
    void placeOverlays();

    QString m_title;
    QColor m_tint;
    QList<Point> m_points;
    double m_chartHeight = 0;
    QPointer<ChartWindowBinding> m_window;
    std::optional<Point> m_hoveredPoint;
    std::optional<std::pair<double, double>> m_dragRange;
    QList<Point> m_visible;

    QWidget *m_titleRow = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_captionLabel = nullptr;
    QLineSeries *m_line = nullptr;
    QLineSeries *m_areaUpper = nullptr;
    QLineSeries *m_areaLower = nullptr;
    QAreaSeries *m_area = nullptr;
    QDateTimeAxis *m_xAxis = nullptr;
    QValueAxis *m_yAxis = nullptr;
    QGraphicsLineItem *m_rule = nullptr;
    QGraphicsEllipseItem *m_dot = nullptr;
    MiniTrendItems::Callout *m_callout = nullptr;
    MiniTrendItems::DragBand *m_band = nullptr;
    ChartInteractionLayer *m_layer = nullptr;
};
